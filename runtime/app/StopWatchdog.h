// The stop's watchdog: a stop request that the main thread does not take in
// time (code that no longer returns to a message loop), and a stop that was
// taken (a stop signal's request, the main window's close) but does not
// finish in time (a handler that never returns, a loop starved of its
// messages), end the program with a line on stderr instead of holding the
// panel for good.
#pragma once

#include "platform/win32/Types.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CStopWatchdog {
public:
    // Called with the line once a bound has passed; the process's watchdog
    // writes it to stderr and ends the program with code 1.
    using EndAction = std::function<void(const std::string& line)>;

    CStopWatchdog(DWORD takenWithinMs, DWORD finishedWithinMs, EndAction end);
    ~CStopWatchdog();
    CStopWatchdog(const CStopWatchdog&) = delete;
    CStopWatchdog& operator=(const CStopWatchdog&) = delete;

    // The program's own; it watches only once the program takes stop
    // signals (CKivXCEApp::InstallExitRequestHandler), so that a test that
    // closes a frame is never ended by it.
    static CStopWatchdog& Process();
    void Enable();
    void SetBounds(DWORD takenWithinMs, DWORD finishedWithinMs);
    // Called once, off the main thread, when a request has waited this long
    // untaken (a script looping in a handler on the main thread): it may
    // free the main thread before the first bound ends the program.
    void SetStallAction(DWORD afterMs, std::function<void()> action);

    // A stop request was posted to the main thread: it must be taken within
    // the first bound. A later request changes nothing.
    void RequestPosted();
    // The stop began (the request was taken, or the main window closes): it
    // must be over within the second bound from now. Once per program.
    void StopStarted();
    // The program's stop is over; nothing is watched any more.
    void StopFinished();
    // A bound is being watched.
    bool Watching();

private:
    enum class State { Idle, Requested, Stopping, Over };
    void Run();
    void StartThread();

    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    bool m_enabled = true;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_since;
    DWORD m_takenWithin, m_finishedWithin;
    EndAction m_end;
    DWORD m_stallAfter = 0;
    std::function<void()> m_stall;
    std::thread m_thread;
};
