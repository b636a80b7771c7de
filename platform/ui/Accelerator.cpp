// Accelerator tables and their translation into commands.
#include "platform/platform.h"

#include "platform/ui/Accelerator.h"

#include <algorithm>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
// Keeps accelerator tables in one process-wide store and matches key messages against them.
// Registered resources are templates: the first load of a name copies its entries into a table of
// its own, and later loads return that same handle until the name is registered again. Tables made
// directly from an array live in the same map and can be destroyed. One mutex guards the whole
// store, and it is released before a command is sent to a window.
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif

namespace {

struct Tables {
    std::mutex lock;
    std::map<UINT_PTR, std::vector<ACCEL>> tables;
    std::map<std::u16string, std::vector<ACCEL>> resources;
    std::map<std::u16string, HACCEL> loaded;  // shared, never destroyed
    // Because the number only grows, a stale handle fails the lookup instead of reaching a table
    // made later.
    UINT_PTR next = 0x40000;  // handles are not reused
};
Tables& T() {
    // The store is allocated once and not freed, so it stays usable while other static objects are
    // being destroyed at exit.
    static Tables* t = new Tables;
    return *t;
}

// A resource name: numeric ids as "#n", names upper-cased (resource names
// do not depend on case).
std::u16string ResourceKey(LPCWSTR name) {
    const auto v = reinterpret_cast<UINT_PTR>(name);
    // MAKEINTRESOURCE puts the id in the pointer value itself, so anything below 0x10000 must not
    // be read as a string. Id 5 becomes "#5", the same key as the string "#5".
    if (v < 0x10000) {
        std::u16string k = u"#";
        for (char c : std::to_string(v)) k += static_cast<char16_t>(c);
        return k;
    }
    std::u16string k(name);
    // Only the letters a to z are folded: "MainKeys" and "MAINKEYS" share a key, while accented
    // letters still have to match exactly.
    for (char16_t& c : k)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return k;
}

// The caller must hold t.lock, since both the counter and the map change here.
HACCEL MakeLocked(Tables& t, std::vector<ACCEL> entries) {
    const UINT_PTR id = t.next++;
    t.tables[id] = std::move(entries);
    return reinterpret_cast<HACCEL>(id);
}

// The high bit of GetKeyState means the key is down; the low bit is the toggle state and is masked
// out.
bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The entries of a table (under its lock), or null with the last error set.
const std::vector<ACCEL>* EntriesLocked(Tables& t, HACCEL h) {
    auto it = t.tables.find(reinterpret_cast<UINT_PTR>(h));
    // The pointer refers into the map, so it may be used only while the lock is held; another
    // thread could erase the table afterwards.
    if (it != t.tables.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL paccel, int cAccel) {
    if (!paccel || cAccel <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    return MakeLocked(t, std::vector<ACCEL>(paccel, paccel + cAccel));
}

BOOL DestroyAcceleratorTable(HACCEL h) {
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    // A table shared through LoadAcceleratorsW may have other users, so destroying it reports
    // success and leaves it in place.
    for (const auto& [name, shared] : t.loaded)
        if (shared == h) return TRUE;
    return t.tables.erase(reinterpret_cast<UINT_PTR>(h)) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL h, LPACCEL dst, int n) {
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    const std::vector<ACCEL>* entries = EntriesLocked(t, h);
    if (!entries) return 0;
    const int count = static_cast<int>(entries->size());
    if (!dst) return count;
    // The count is held between 0 and the table's size: a table of 5 entries copied with n = 3
    // gives 3, and a negative n gives 0.
    const int copied = std::max(0, std::min(n, count));
    std::copy_n(entries->begin(), copied, dst);
    return copied;
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Tables& t = T();
    const std::u16string key = ResourceKey(name);
    std::lock_guard<std::mutex> g(t.lock);
    if (auto it = t.loaded.find(key); it != t.loaded.end()) return it->second;
    auto res = t.resources.find(key);
    if (res == t.resources.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The new table gets its own copy of the entries, so registering the name again does not alter
    // what this handle translates.
    HACCEL h = MakeLocked(t, res->second);
    t.loaded[key] = h;
    return h;
}

int TranslateAcceleratorW(HWND hWnd, HACCEL h, LPMSG msg) {
    if (!msg || !hWnd) return 0;
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool chr = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !chr) return 0;
    std::vector<ACCEL> entries;
    {
        Tables& t = T();
        std::lock_guard<std::mutex> g(t.lock);
        const std::vector<ACCEL>* found = EntriesLocked(t, h);
        if (!found) return 0;
        // The entries are copied so that the lock is free during SendMessageW below. The window
        // procedure may call back into these functions, and locking this non-recursive mutex twice
        // on one thread would deadlock.
        entries = *found;
    }
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    // Alt: for characters the message kind tells (WM_SYSCHAR comes with Alt).
    const bool alt = key ? Down(VK_MENU) : m == WM_SYSCHAR;
    for (const ACCEL& a : entries) {
        const bool virt = (a.fVirt & FVIRTKEY) != 0;
        // Virtual-key entries match key-down messages and character entries match character
        // messages, so one table can hold both without mixing them up.
        if (virt != key || a.key != static_cast<WORD>(msg->wParam)) continue;
        if (((a.fVirt & FALT) != 0) != alt) continue;
        // Modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is down too.
        // Character entries skip this test for Shift and Ctrl, whose effect is already in the
        // character.
        if (virt && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl)) continue;
        // The window's thread answers; a window of another thread is sent to.
        SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

namespace plat {

void RegisterAcceleratorResource(LPCWSTR name, const ACCEL* entries, int count) {
    if (!name || !entries || count <= 0) return;
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    const std::u16string key = ResourceKey(name);
    t.resources[key] = std::vector<ACCEL>(entries, entries + count);
    t.loaded.erase(key);  // later loads see the new entries; a handle given out stays valid
}

}  // namespace plat
