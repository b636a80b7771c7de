// CThresholdStateLock: the recursive lock of a threshold's run-time state.
// Whoever changes the state holds it (the alarm thread's transitions, an
// operator's acknowledge on the UI thread, scripts, the network server), and
// callers outside hold it across a read and a change of their own. Its
// release is a plain release store, not the exchange a mutex's release is.
// The price is that a waiter cannot be woken: it spins briefly, then yields,
// then looks again every 100 us. Holds are short and seldom contended (an
// acknowledge against the alarm thread's transition of the same threshold).
//
// The evaluating thread (the alarm thread, one at a time in the process:
// `Evaluator`) takes it without a locked instruction, which would wait for
// every store before it at each of its thousands of transitions a round: it
// marks its hold with a plain store and then looks whether another thread
// may be taking state locks. Another thread pays for that: before its first
// hold since the evaluator last found it quiet, it makes every thread of the
// process pass a full barrier (membarrier), so that from then on the
// evaluator sees it and takes the exchange as everyone does; it then waits
// for an evaluator's hold begun before it to end. The evaluator goes back to
// plain stores between evaluations once no other thread held a state lock
// since its last look (`Evaluator::Idle`). Without the kernel's barrier
// every thread takes the exchange.
#pragma once

#include <atomic>
#include <cstdint>

class CThresholdStateLock {
public:
    CThresholdStateLock() = default;
    CThresholdStateLock(const CThresholdStateLock&) = delete;
    CThresholdStateLock& operator=(const CThresholdStateLock&) = delete;

    void lock() {
        if (t_evaluator && TakeAsEvaluator()) return;
        const uintptr_t me = Self();
        // Taken at the first try nearly always; a failed exchange hands back
        // the holder, and only this thread stores its own mark, so that says
        // whether it holds the lock already.
        uintptr_t holder = 0;
        if (m_owner.compare_exchange_strong(holder, me, std::memory_order_acquire, std::memory_order_relaxed)) {
            if (!t_evaluator) Enter();
            return;
        }
        if (holder == me) {
            ++m_depth;
            return;
        }
        Wait(me);
        if (!t_evaluator) Enter();
    }
    bool try_lock() {
        if (t_evaluator && TakeAsEvaluator()) return true;
        const uintptr_t me = Self();
        if (m_owner.load(std::memory_order_relaxed) == me) {
            ++m_depth;
            return true;
        }
        uintptr_t idle = 0;
        if (!m_owner.compare_exchange_strong(idle, me, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        return t_evaluator || TryEnter();
    }
    void unlock() {
        // A first hold's release, the common one, falls through.
        if (__builtin_expect(m_depth != 0, 0)) {
            --m_depth;
            return;
        }
        if (t_evaluator && m_plain.load(std::memory_order_relaxed)) {
            m_plain.store(false, std::memory_order_release);
            return;
        }
        m_owner.store(0, std::memory_order_release);
        if (!t_evaluator) Leave();
    }

    // A hold whose holder keeps how it was taken and gives that back to its
    // release (a transition's): the evaluator's plain first hold is then
    // given back by its one store, without the general release's looks at
    // the depth, the thread and the mark.
    enum class Hold : uint8_t { kPlain, kOther };
    [[gnu::always_inline]] Hold Take() {
        if (__builtin_expect(t_evaluator && !m_plain.load(std::memory_order_relaxed), 1)) {
            m_plain.store(true, std::memory_order_relaxed);
            // As in TakeAsEvaluator: the other side's barrier orders the two.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (__builtin_expect(s_shared.load(std::memory_order_relaxed) == kPlain, 1)) return Hold::kPlain;
            m_plain.store(false, std::memory_order_relaxed);
        }
        lock();
        return Hold::kOther;
    }
    // A plain first hold's holds within it were all given back (each
    // counted in the depth): its mark alone is left.
    [[gnu::always_inline]] void Release(Hold hold) {
        if (__builtin_expect(hold == Hold::kPlain, 1)) {
            m_plain.store(false, std::memory_order_release);
            return;
        }
        unlock();
    }

    // The calling thread evaluates alarms: it takes state locks by plain
    // stores while no other thread takes one. One thread at a time; a second
    // (or a process whose kernel has no barrier for it) takes them as any
    // other thread does. Made and ended on the same thread, holding none.
    class Evaluator {
    public:
        Evaluator();
        ~Evaluator();
        Evaluator(const Evaluator&) = delete;
        Evaluator& operator=(const Evaluator&) = delete;
        // Between evaluations: back to plain stores once no other thread
        // held a state lock since the last look.
        static void Idle() {
            if (t_evaluator && s_shared.load(std::memory_order_relaxed) == kShared) Calm();
        }
        // The calling thread's next hold is a plain one.
        static bool Plain() { return t_evaluator && s_shared.load(std::memory_order_relaxed) == kPlain; }

    private:
        bool m_claimed = false;
    };

private:
    enum : int { kPlain = 0, kSharing = 1, kShared = 2 };

    // The thread pointer (what pthread_self returns), read without a call.
    static uintptr_t Self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
    [[gnu::always_inline]] bool TakeAsEvaluator() {
        if (m_plain.load(std::memory_order_relaxed)) {
            ++m_depth;
            return true;
        }
        m_plain.store(true, std::memory_order_relaxed);
        // Only the compiler is kept from moving the look before the mark:
        // another thread's barrier orders the two for the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (__builtin_expect(s_shared.load(std::memory_order_relaxed) == kPlain, 1)) return true;
        m_plain.store(false, std::memory_order_relaxed);
        return false;
    }
    void Wait(uintptr_t me);
    // Another thread's first hold: counted, the evaluator told, and its
    // plain hold waited for. TryEnter gives the lock back instead of waiting.
    void Enter();
    bool TryEnter();
    void Leave();
    static void Share();
    static void Calm();

    std::atomic<uintptr_t> m_owner{0};
    // The holder's holds beyond its first: 0 whenever the lock is free, so
    // a first hold (the common one) stores nothing here.
    uint16_t m_depth = 0;
    // The evaluator's plain hold; only the evaluator writes it.
    std::atomic<bool> m_plain{false};

    // This thread is the evaluator (in the program's own static block, as
    // the alarms live in programs, never in a module loaded later).
    static inline thread_local bool t_evaluator [[gnu::tls_model("local-exec")]] = false;
    // kPlain: the evaluator holds by plain stores; kSharing: another thread
    // is making the barrier; kShared: every thread takes the exchange.
    static inline std::atomic<int> s_shared{kPlain};
};
