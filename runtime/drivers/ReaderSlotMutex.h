// A reader-writer lock for tables that every device write reads and hardly
// anything changes (the cookie table, a driver's name cache). One shared
// mutex makes all writer threads of all drivers bounce its cache line; here
// each thread reads through a slot of its own and a writer takes every slot.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <shared_mutex>

namespace drivers {

class CReaderSlotMutex {
public:
    void lock_shared() { m_slots[ThreadSlot()].lock.lock_shared(); }
    void unlock_shared() { m_slots[ThreadSlot()].lock.unlock_shared(); }
    // Always in the same order, so two writers cannot deadlock.
    void lock() {
        for (Slot& s : m_slots) s.lock.lock();
    }
    void unlock() {
        for (Slot& s : m_slots) s.lock.unlock();
    }

private:
    static constexpr unsigned kSlots = 16;
    struct alignas(64) Slot {
        std::shared_mutex lock;
    };
    // Fixed for the life of a thread, so an unlock finds the slot its lock took.
    static unsigned ThreadSlot() {
        static std::atomic<unsigned> next{0};
        thread_local const unsigned mine = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return mine;
    }
    Slot m_slots[kSlots];
};

}  // namespace drivers
