// The instance manager. Each instance holds a named mutex "<name>.slot.<n>"
// of the first free place n; the platform drops a named object whose
// holders have all ended, so counting the places that can be opened counts
// the live instances. The maximum lives in a small named section, and each
// instance waits on its own named event for a later instance's request to
// come to the front.
#include "platform/platform.h"

#include "platform/ui/OXInstanceManager.h"

#include <atomic>
#include <vector>

namespace plat {
// Which of the names have the shared record of a named object now (live, or
// left behind): one look at the records' folder in place of an open attempt
// each. True for every name when it cannot tell. Sync.cpp.
std::vector<bool> NamedObjectsPresent(const std::vector<std::u16string>& names);
}  // namespace plat

namespace {
std::u16string Numbered(const std::u16string& name, const char16_t* kind, int n) {
    return name + kind + plat::FromUtf8(std::to_string(n));
}

DWORD LoadShared(volatile DWORD* p) { return std::atomic_ref<DWORD>(*const_cast<DWORD*>(p)).load(); }
void StoreShared(volatile DWORD* p, DWORD v) { std::atomic_ref<DWORD>(*const_cast<DWORD*>(p)).store(v); }
}  // namespace

COXInstanceManager::COXInstanceManager(LPCWSTR pszUniqueName) : m_name(pszUniqueName ? pszUniqueName : u"") {
    InitializeCriticalSection(&m_lock);
    m_hState = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                  (m_name + u".state").c_str());
    if (m_hState) m_pState = static_cast<volatile DWORD*>(MapViewOfFile(m_hState, FILE_MAP_WRITE, 0, 0, 0));
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        HANDLE h = CreateMutexW(nullptr, FALSE, SlotName(slot).c_str());
        if (!h) continue;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            continue;
        }
        m_slot = slot;
        m_hSlot = h;
        break;
    }
    if (m_slot < 0) return;
    m_hActivate = CreateEventW(nullptr, FALSE, FALSE, Numbered(m_name, u".activate.", m_slot).c_str());
    if (m_hActivate) m_hWatcher = CreateThread(nullptr, 0, &WatchActivation, this, 0, nullptr);
}

COXInstanceManager::~COXInstanceManager() {
    if (m_hWatcher) {
        m_quit = true;
        SetEvent(m_hActivate);
        WaitForSingleObject(m_hWatcher, INFINITE);
        CloseHandle(m_hWatcher);
    }
    if (m_hActivate) CloseHandle(m_hActivate);
    if (m_hSlot) CloseHandle(m_hSlot);
    if (m_pState) UnmapViewOfFile(const_cast<DWORD*>(m_pState));
    if (m_hState) CloseHandle(m_hState);
    DeleteCriticalSection(&m_lock);
}

std::u16string COXInstanceManager::SlotName(int slot) const { return Numbered(m_name, u".slot.", slot); }

int COXInstanceManager::GetNumberOfInstances() const {
    int count = m_slot < 0 ? 1 : 0;  // an instance without a place still runs
    std::vector<std::u16string> names;
    for (int slot = 0; slot < kMaxSlots; ++slot) names.push_back(SlotName(slot));
    // Only the places whose record is there can be open.
    const std::vector<bool> present = plat::NamedObjectsPresent(names);
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        if (slot == m_slot) {
            ++count;
            continue;
        }
        if (!present[slot]) continue;
        if (HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, names[slot].c_str())) {
            ++count;
            CloseHandle(h);
        }
    }
    return count;
}

BOOL COXInstanceManager::SetMaxAllowedInstances(int nMaxAllowedInstances) {
    if (!m_pState) return FALSE;
    StoreShared(m_pState, static_cast<DWORD>(nMaxAllowedInstances < 0 ? 0 : nMaxAllowedInstances));
    return TRUE;
}

int COXInstanceManager::GetMaxAllowedInstances() const { return m_pState ? static_cast<int>(LoadShared(m_pState)) : 0; }

BOOL COXInstanceManager::CheckMaxAllowedInstances(BOOL bActivatePrevious) {
    const int maximum = GetMaxAllowedInstances();
    if (maximum <= 0 || GetNumberOfInstances() <= maximum) return TRUE;
    if (bActivatePrevious) ActivatePreviousInstance();
    return FALSE;
}

BOOL COXInstanceManager::ActivatePreviousInstance() {
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        if (slot == m_slot) continue;
        HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, SlotName(slot).c_str());
        if (!running) continue;
        CloseHandle(running);
        HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Numbered(m_name, u".activate.", slot).c_str());
        if (!event) continue;  // the instance is just starting or ending
        SetEvent(event);
        CloseHandle(event);
        return TRUE;
    }
    return FALSE;
}

void COXInstanceManager::SetActivationHandler(std::function<void()> handler) {
    EnterCriticalSection(&m_lock);
    m_onActivate = std::move(handler);
    LeaveCriticalSection(&m_lock);
}

DWORD WINAPI COXInstanceManager::WatchActivation(LPVOID param) {
    plat::SetThreadName("instance-front");
    auto* self = static_cast<COXInstanceManager*>(param);
    for (;;) {
        if (WaitForSingleObject(self->m_hActivate, INFINITE) != WAIT_OBJECT_0 || self->m_quit) return 0;
        EnterCriticalSection(&self->m_lock);
        const std::function<void()> handler = self->m_onActivate;
        LeaveCriticalSection(&self->m_lock);
        if (handler) handler();
    }
}
