// The threshold state lock: its wait, and the marks of the threads that hold it.
#include "platform/platform.h"

#include "runtime/alarms/ThresholdStateLock.h"

#include <chrono>
#include <thread>

void CThresholdStateLock::Wait(uintptr_t me) {
    for (unsigned round = 0;; ++round) {
        uintptr_t idle = 0;
        if (m_owner.load(std::memory_order_relaxed) == 0 &&
            m_owner.compare_exchange_weak(idle, me, std::memory_order_acquire, std::memory_order_relaxed))
            return;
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
}
