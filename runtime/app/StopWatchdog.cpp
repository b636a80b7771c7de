// The stop's watchdog (see StopWatchdog.h).
#include "platform/platform.h"

#include "runtime/app/StopWatchdog.h"

#include <cstdio>

#include <unistd.h>

namespace {

// A request the main thread takes in its loop or in any modal loop; one it
// has not taken in this time is held by code that no longer returns to a
// loop.
constexpr DWORD kTakenWithinMs = 10000;
// The stop's waits share a budget that ends well within 10 s; three times
// that is a stop that will not end.
constexpr DWORD kFinishedWithinMs = 30000;

}  // namespace

CStopWatchdog::CStopWatchdog(DWORD takenWithinMs, DWORD finishedWithinMs, EndAction end)
    : m_takenWithin(takenWithinMs), m_finishedWithin(finishedWithinMs), m_end(std::move(end)) {}

CStopWatchdog::~CStopWatchdog() {
    {
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

CStopWatchdog& CStopWatchdog::Process() {
    // Never destroyed: it may have to end the program while the static
    // objects are already going.
    static CStopWatchdog* watchdog = [] {
        auto* w = new CStopWatchdog(kTakenWithinMs, kFinishedWithinMs, [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(nullptr);
            _exit(1);
        });
        w->m_enabled = false;
        return w;
    }();
    return *watchdog;
}

void CStopWatchdog::Enable() {
    std::lock_guard guard(m_lock);
    m_enabled = true;
}

void CStopWatchdog::SetBounds(DWORD takenWithinMs, DWORD finishedWithinMs) {
    {
        std::lock_guard guard(m_lock);
        m_takenWithin = takenWithinMs;
        m_finishedWithin = finishedWithinMs;
    }
    m_changed.notify_all();
}

void CStopWatchdog::SetStallAction(DWORD afterMs, std::function<void()> action) {
    {
        std::lock_guard guard(m_lock);
        m_stallAfter = afterMs;
        m_stall = std::move(action);
    }
    m_changed.notify_all();
}

void CStopWatchdog::StartThread() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void CStopWatchdog::RequestPosted() {
    {
        std::lock_guard guard(m_lock);
        if (!m_enabled || m_state != State::Idle) return;
        m_state = State::Requested;
        m_since = std::chrono::steady_clock::now();
        StartThread();
    }
    m_changed.notify_all();
}

void CStopWatchdog::StopStarted() {
    {
        std::lock_guard guard(m_lock);
        if (!m_enabled || m_state == State::Stopping || m_state == State::Over) return;
        m_state = State::Stopping;
        m_since = std::chrono::steady_clock::now();
        StartThread();
    }
    m_changed.notify_all();
}

void CStopWatchdog::StopFinished() {
    {
        std::lock_guard guard(m_lock);
        if (!m_enabled) return;
        m_state = State::Over;
    }
    m_changed.notify_all();
}

bool CStopWatchdog::Watching() {
    std::lock_guard guard(m_lock);
    return m_state == State::Requested || m_state == State::Stopping;
}

void CStopWatchdog::Run() {
    plat::SetThreadName("stop-watchdog");
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [&] { return m_quit || m_state == State::Requested || m_state == State::Stopping; });
        if (m_quit) return;
        const State watched = m_state;
        const auto since = m_since;
        const DWORD bound = watched == State::Requested ? m_takenWithin : m_finishedWithin;
        const auto deadline = since + std::chrono::milliseconds(bound);
        if (watched == State::Requested && m_stall && m_stallAfter < bound) {
            const auto stallAt = since + std::chrono::milliseconds(m_stallAfter);
            if (m_changed.wait_until(guard, stallAt, [&] { return m_quit || m_state != watched || m_since != since; }))
                continue;
            const std::function<void()> stall = m_stall;
            guard.unlock();
            stall();
            guard.lock();
            if (m_quit || m_state != watched || m_since != since) continue;
        }
        // Until the bound passes, or the stop moves on (taken, over).
        if (m_changed.wait_until(guard, deadline, [&] { return m_quit || m_state != watched || m_since != since; }))
            continue;
        m_state = State::Over;
        char line[200];
        if (watched == State::Requested)
            std::snprintf(line, sizeof line,
                          "The main thread did not take the stop request within %lu s: the program ends now, "
                          "without the stop",
                          static_cast<unsigned long>((bound + 999) / 1000));
        else
            std::snprintf(line, sizeof line,
                          "The stop did not finish within %lu s of its start: the program ends now, without the "
                          "rest of the stop",
                          static_cast<unsigned long>((bound + 999) / 1000));
        const EndAction end = m_end;
        guard.unlock();
        end(line);
        guard.lock();
    }
}
