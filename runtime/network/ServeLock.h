// The network server's serve lock. The main thread's pass, and every request
// that may change what requests are served from, hold it alone (again and
// again on the thread that holds it: the pass dispatches requests); a read
// that changes nothing but its own source's stamps shares it with the
// other connections' reads. Writers come first: a hundred connections that
// read without pause must not keep the main thread out of its pass.
#pragma once

#include <atomic>
#include <pthread.h>
#include <thread>

class CServeLock {
public:
    CServeLock() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&m_lock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~CServeLock() { pthread_rwlock_destroy(&m_lock); }
    CServeLock(const CServeLock&) = delete;
    CServeLock& operator=(const CServeLock&) = delete;

    void lock() {
        if (HeldHere()) {
            ++m_depth;
            return;
        }
        pthread_rwlock_wrlock(&m_lock);
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_depth = 1;
    }
    void unlock() {
        if (--m_depth > 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        pthread_rwlock_unlock(&m_lock);
    }
    // Shared holds do not nest (a waiting writer would block the second).
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&m_lock) == 0; }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }
    // Only the holder itself can find its own id here.
    bool HeldHere() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    pthread_rwlock_t m_lock;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;  // the owner's alone
};
