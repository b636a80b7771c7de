// A property owner for tests that holds variables in use and wakes the test
// on each of their changes, so a test waits for a value or a number of
// changes instead of sleeping.
#pragma once

#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace testutil {

class CVariableWatcher : public CPropertyBaseUpdater {
public:
    CVariableWatcher() { m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    ~CVariableWatcher() override { CloseHandle(m_event); }
    int GetObjectInfo(CString& name, CString& typeText, BOOL) override {
        name = u"Watcher";
        typeText = u"Test";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override {
        ++changes;
        SetEvent(m_event);
    }
    // Waits until the condition holds; false after the time-out.
    bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (!condition()) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            WaitForSingleObject(m_event, std::min<DWORD>(timeoutMs - spent, 200));
        }
        return true;
    }
    // Waits for the given number of changes; false after the time-out.
    bool WaitForChanges(int count, DWORD timeoutMs) {
        return WaitUntil([&] { return changes >= count; }, timeoutMs);
    }
    std::atomic<int> changes{0};

private:
    HANDLE m_event;
};

}  // namespace testutil
