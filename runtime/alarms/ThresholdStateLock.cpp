// The threshold state lock: its waits, and the evaluator's plain holds.
#include "platform/platform.h"

#include "runtime/alarms/ThresholdStateLock.h"

#include <chrono>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

void Pause(unsigned round) {
    if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else if (round < 128) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The process's own expedited barrier, registered once: without it nobody
// becomes the evaluator, so nobody needs the barrier. ThreadSanitizer knows
// nothing of the kernel's barrier and would take every plain hold for a
// race: under it every thread takes the exchange.
bool BarrierReady() {
#if defined(__linux__) && defined(SYS_membarrier) && !defined(__SANITIZE_THREAD__)
    static const bool ready = [] {
        const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return ready;
#else
    return false;
#endif
}

// Every running thread of the process passes a full barrier.
void BarrierOnEveryThread() {
#if defined(__linux__) && defined(SYS_membarrier)
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
    // Cannot fail once registered; the slow global one is as sound.
    while (syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) != 0) std::this_thread::yield();
#endif
}

// Other threads' holds: their count (low half) and how many began (high
// half), so the evaluator sees both a hold and one that came and went.
std::atomic<uint64_t> s_holds{0};
constexpr uint64_t kBegun = uint64_t(1) << 32;
// Taken by whoever changes the mode, so that a barrier is made once and no
// thread goes on before it is made.
std::mutex s_modeLock;
std::atomic<bool> s_claimed{false};
uint64_t s_seen = 0;  // the evaluator's last look at s_holds

}  // namespace

void CThresholdStateLock::Wait(uintptr_t me) {
    for (unsigned round = 0;; ++round) {
        uintptr_t idle = 0;
        if (m_owner.load(std::memory_order_relaxed) == 0 &&
            m_owner.compare_exchange_weak(idle, me, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        Pause(round);
    }
}

void CThresholdStateLock::Enter() {
    s_holds.fetch_add(kBegun + 1, std::memory_order_seq_cst);
    if (s_shared.load(std::memory_order_seq_cst) != kShared) Share();
    for (unsigned round = 0; m_plain.load(std::memory_order_acquire); ++round) Pause(round);
}

bool CThresholdStateLock::TryEnter() {
    s_holds.fetch_add(kBegun + 1, std::memory_order_seq_cst);
    if (s_shared.load(std::memory_order_seq_cst) != kShared) Share();
    if (!m_plain.load(std::memory_order_acquire)) return true;
    m_owner.store(0, std::memory_order_release);
    Leave();
    return false;
}

void CThresholdStateLock::Leave() { s_holds.fetch_sub(1, std::memory_order_release); }

void CThresholdStateLock::Share() {
    std::lock_guard guard(s_modeLock);
    if (s_shared.load(std::memory_order_relaxed) == kShared) return;
    s_shared.store(kSharing, std::memory_order_seq_cst);
    // From here the evaluator's next look sees the mode, and a plain hold
    // it began before is seen by the caller's wait.
    if (BarrierReady()) BarrierOnEveryThread();
    s_shared.store(kShared, std::memory_order_release);
}

void CThresholdStateLock::Calm() {
    const uint64_t holds = s_holds.load(std::memory_order_acquire);
    if (holds != s_seen) {
        s_seen = holds;
        return;
    }
    if (uint32_t(holds) != 0) return;
    std::unique_lock guard(s_modeLock, std::try_to_lock);
    if (!guard) return;
    s_shared.store(kPlain, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A thread that began a hold before the mode went back saw it shared.
    if (s_holds.load(std::memory_order_seq_cst) != holds) s_shared.store(kShared, std::memory_order_relaxed);
}

CThresholdStateLock::Evaluator::Evaluator() {
    if (!BarrierReady() || s_claimed.exchange(true)) return;
    m_claimed = true;
    s_seen = s_holds.load(std::memory_order_acquire);
    t_evaluator = true;
}

CThresholdStateLock::Evaluator::~Evaluator() {
    if (!m_claimed) return;
    t_evaluator = false;
    s_claimed.store(false, std::memory_order_release);
}
