// COXInstanceManager: the toolkit's count of the running instances of one
// program, across processes, with a maximum that the first instance sets
// and the activation of the previous instance when a further one is
// refused. An instance is a manager object alive in a live process, so a
// crashed instance stops counting at once.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>
#include <functional>
#include <string>

class COXInstanceManager {
public:
    // The name identifies the program; every instance must use the same one.
    explicit COXInstanceManager(LPCWSTR pszUniqueName);
    ~COXInstanceManager();
    COXInstanceManager(const COXInstanceManager&) = delete;
    COXInstanceManager& operator=(const COXInstanceManager&) = delete;

    // The running instances, this one included.
    int GetNumberOfInstances() const;
    // The maximum is shared by all instances; 0 or less means no limit.
    BOOL SetMaxAllowedInstances(int nMaxAllowedInstances);
    int GetMaxAllowedInstances() const;
    // TRUE while the instances do not exceed the maximum. Otherwise FALSE,
    // after the previous instance was asked to come to the front when
    // bActivatePrevious is set.
    BOOL CheckMaxAllowedInstances(BOOL bActivatePrevious = TRUE);
    // Asks the oldest other instance to bring its main window to the front;
    // FALSE when there is none.
    BOOL ActivatePreviousInstance();

    // What this instance does when another one asks it to come to the
    // front. It runs on the manager's own thread ("instance-front"), so it
    // should only post to the UI thread.
    void SetActivationHandler(std::function<void()> handler);

    // The number of instance places; a further instance gets none and is
    // still counted as one over the maximum.
    static constexpr int kMaxSlots = 256;

private:
    std::u16string SlotName(int slot) const;
    static DWORD WINAPI WatchActivation(LPVOID self);

    std::u16string m_name;
    int m_slot = -1;
    HANDLE m_hSlot = nullptr;  // the named mutex that marks this instance as running
    HANDLE m_hActivate = nullptr;  // signalled by a later instance
    // Ends the watcher, which is then woken through its own activation
    // event: a wait on that one shared event blocks, where a wait that also
    // took a local event would poll the shared one.
    std::atomic<bool> m_quit{false};
    HANDLE m_hWatcher = nullptr;
    HANDLE m_hState = nullptr;  // the shared maximum
    volatile DWORD* m_pState = nullptr;
    std::function<void()> m_onActivate;  // set before the watcher can call it, or guarded by m_lock
    CRITICAL_SECTION m_lock;
};
