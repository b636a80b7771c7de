// CThreadInterface: the life-cycle interface through which the project
// document starts, runs and stops every thread-owning manager.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>

class CThreadInterface {
public:
    virtual ~CThreadInterface() = default;

    // Start: the status window and progress bar may be null (headless).
    virtual BOOL StartThreads(void* statusWnd, void* progressBar) {
        m_nRunning = 1;
        return TRUE;
    }
    virtual void ResumeThreads() {}
    virtual void RequestStop() { m_nRunning = 0; }
    // One non-blocking step; TRUE once everything has stopped, else the
    // caller calls again.
    virtual BOOL WaitStopped() { return TRUE; }
    virtual BOOL PreStopNotice(BOOL flag) { return TRUE; }

    LONG RunningWord() const { return m_nRunning; }

protected:
    std::atomic<LONG> m_nRunning{0};
};
