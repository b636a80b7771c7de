// CThreadInterface: the life-cycle interface through which the project
// document starts, runs and stops every thread-owning manager.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>

class CString;

// The status text and the progress bar of a long start or stop (the
// project's start-up dialog is both). Either may be absent; a manager then
// shows nothing.
class IStatusTextWindow {
public:
    virtual void SetStatusText(const CString& text) = 0;

protected:
    ~IStatusTextWindow() = default;
};

class IProgressBar {
public:
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
    virtual void StepIt() = 0;

protected:
    ~IProgressBar() = default;
};

// A stop that is polled until it ends shows its wait text once for each wait,
// not again at every poll: the status line then names the wait once and the
// bar steps once for it.
class CWaitText {
public:
    // True when the text of this wait is to be shown now.
    bool First(UINT id) { return m_shown.exchange(id) != id; }
    // The wait is over; the next one shows its text again.
    void End() { m_shown = 0; }

private:
    std::atomic<UINT> m_shown{0};
};

class CThreadInterface {
public:
    virtual ~CThreadInterface() = default;

    // Start: the status window and progress bar may be null (headless).
    virtual BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
        m_nRunning = 1;
        return TRUE;
    }
    // Run, stop request and wait take the same two, also possibly null.
    virtual void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) {}
    virtual void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) {
        m_nRunning = 0;
    }
    // One non-blocking step; TRUE once everything has stopped, else the
    // caller calls again.
    virtual BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) {
        return TRUE;
    }
    virtual BOOL PreStopNotice(BOOL flag) { return TRUE; }

    LONG RunningWord() const { return m_nRunning; }

protected:
    std::atomic<LONG> m_nRunning{0};
};
