// The process-wide table behind HANDLE values.
#include "platform/platform.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace plat {
namespace {

struct HandleTable {
    // Every wait and every set looks its handles up here: the looks share
    // the lock, new and closed handles take it alone.
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Handle values are multiples of 4 like the platform's, and never 0 or -1.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors
    return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleTable& t = Table();
    std::lock_guard<std::shared_mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    if (t.next == 0 || t.next == static_cast<uintptr_t>(-1) - 3) t.next = 0x1000;
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    HandleTable& t = Table();
    std::shared_lock<std::shared_mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.entries.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

size_t OpenHandleCount() {
    HandleTable& t = Table();
    std::shared_lock<std::shared_mutex> guard(t.lock);
    return t.entries.size();
}

}  // namespace plat

BOOL CloseHandle(HANDLE h) {
    std::shared_ptr<plat::KernelObject> victim;  // released outside the lock
    {
        auto& t = plat::Table();
        std::lock_guard<std::shared_mutex> guard(t.lock);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(h));
        if (it == t.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        victim = std::move(it->second);
        t.entries.erase(it);
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE hSource, HANDLE, LPHANDLE lpTarget, DWORD, BOOL, DWORD dwOptions) {
    auto obj = plat::LookupHandle(hSource);
    if (!obj || !lpTarget) {
        SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpTarget = plat::RegisterHandle(obj);
    if (dwOptions & DUPLICATE_CLOSE_SOURCE) CloseHandle(hSource);
    return TRUE;
}
