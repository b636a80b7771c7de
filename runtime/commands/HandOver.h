// The record shared by a caller that handed a command to the main thread and
// the copy that waits in the main-thread list: the main thread stores the
// action's result in it, and the caller waits for that result.
#pragma once

#include "platform/win32/Types.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace commands {

struct HandOver {
    // Stores the result once (later calls change nothing); ran tells whether
    // the action was carried out.
    void Finish(BOOL result, bool ran) {
        std::lock_guard guard(lock);
        if (done) return;
        done = true;
        value = result;
        executed = ran;
        changed.notify_all();
    }
    // True when the waiting caller gave up: the copy is then not run.
    bool IsAbandoned() {
        std::lock_guard guard(lock);
        return abandoned;
    }
    // Waits for the result while keepWaiting holds (asked every 100 ms); a
    // caller that stops waiting gets FALSE and the copy is dropped unrun.
    BOOL Wait(const std::function<bool()>& keepWaiting) {
        std::unique_lock guard(lock);
        for (;;) {
            if (changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) return value;
            guard.unlock();
            const bool more = keepWaiting();
            guard.lock();
            if (done) return value;
            if (!more) {
                abandoned = true;
                return FALSE;
            }
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    bool done = false, executed = false, abandoned = false;
    BOOL value = FALSE;
};

}  // namespace commands
