// The trend's threads: a framework worker thread running one loop of its
// trend (sampling, the recording file, long operations) until that loop ends.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CTrendThread : public CSafeWinThreadPointer {
public:
    CTrendThread(const char* name, std::function<void()> body) : Name(name), Body(std::move(body)) {
        m_bAutoDelete = FALSE;
    }
    BOOL InitInstance() override;
    int Run() override;
    // Starts the thread; null when it could not be created.
    static CTrendThread* Start(const char* name, std::function<void()> body);
    // Waits up to timeoutMs for the loop to end and deletes the thread
    // object. FALSE when it did not end: the object is then kept apart and
    // deleted once the thread has ended (thread is null either way).
    static BOOL Join(CTrendThread*& thread, DWORD timeoutMs);
    // Deletes the kept threads that have ended since.
    static void Reap();
    // The kept threads still running (after a reap).
    static size_t KeptCount();

private:
    const char* Name;
    std::function<void()> Body;
};

// What the trend and its worker thread share. The worker touches the trend
// only while it holds Gate, and lets go of it around every call that may
// block for long (a query, a fetch, a file read). A screen that cannot wait
// for the worker marks it abandoned, takes the gate and hands the worker
// what a blocked call still uses (the history database); the worker unwinds
// at its next turn (taking the gate back, or a CheckAbandoned in a long
// loop) and never touches the trend again.
struct CTrendWorkerShare {
    std::mutex Gate;
    std::atomic<bool> Abandoned{false};
    std::shared_ptr<void> Kept;
};

// Thrown on the worker when it takes the gate back after being abandoned;
// caught at the top of the worker's loop.
struct CTrendWorkerAbandoned {};

namespace trendworker {
// The share of the worker running on this thread, or null.
CTrendWorkerShare* Current();
void SetCurrent(CTrendWorkerShare* share, std::unique_lock<std::mutex>* gate);
void ReleaseGate();
// Takes the gate back; throws CTrendWorkerAbandoned when abandoned meanwhile.
void RetakeGate();
// In a long loop that holds the gate: throws CTrendWorkerAbandoned when the
// screen waits to take it.
void CheckAbandoned();

// Runs a call that may block for long with the trend let go (see above).
template <class F>
auto Blocking(F&& call) {
    if (!Current()) return call();
    ReleaseGate();
    try {
        auto result = call();
        RetakeGate();
        return result;
    } catch (CTrendWorkerAbandoned&) {
        throw;
    } catch (...) {
        RetakeGate();
        throw;
    }
}
}  // namespace trendworker
