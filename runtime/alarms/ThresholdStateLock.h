// CThresholdStateLock: the recursive lock of a threshold's run-time state.
// Whoever changes the state holds it (the alarm thread's transitions, an
// operator's acknowledge on the UI thread, scripts, the network server), and
// callers outside hold it across a read and a change of their own. Its
// release is a plain release store, not the exchange a mutex's release is:
// a transition of 10,000 alarms in a round pays one fence an alarm, not two.
// The price is that a waiter cannot be woken: it spins briefly, then yields,
// then looks again every 100 us. Holds are short and seldom contended (an
// acknowledge against the alarm thread's transition of the same threshold).
#pragma once

#include <atomic>
#include <cstdint>

class CThresholdStateLock {
public:
    CThresholdStateLock() = default;
    CThresholdStateLock(const CThresholdStateLock&) = delete;
    CThresholdStateLock& operator=(const CThresholdStateLock&) = delete;

    void lock() {
        const uintptr_t me = Self();
        // Taken at the first try nearly always; a failed exchange hands back
        // the holder, and only this thread stores its own mark, so that says
        // whether it holds the lock already.
        uintptr_t holder = 0;
        if (m_owner.compare_exchange_strong(holder, me, std::memory_order_acquire, std::memory_order_relaxed)) return;
        if (holder == me) {
            ++m_depth;
            return;
        }
        Wait(me);
    }
    bool try_lock() {
        const uintptr_t me = Self();
        if (m_owner.load(std::memory_order_relaxed) == me) {
            ++m_depth;
            return true;
        }
        uintptr_t idle = 0;
        return m_owner.compare_exchange_strong(idle, me, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        // A first hold's release, the common one, falls through.
        if (__builtin_expect(m_depth == 0, 1))
            m_owner.store(0, std::memory_order_release);
        else
            --m_depth;
    }

private:
    // The calling thread's mark, the same in every module of the process:
    // its thread pointer (what pthread_self returns), read without a call.
    static uintptr_t Self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
    void Wait(uintptr_t me);

    std::atomic<uintptr_t> m_owner{0};
    // The holder's holds beyond its first: 0 whenever the lock is free, so
    // a first hold (the common one) stores nothing here.
    unsigned m_depth = 0;
};
