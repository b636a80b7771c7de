// Worker threads that did not end within their owner's wait: kept aside
// rather than killed or leaked, and deleted once they have ended.
#pragma once

#include "platform/win32/Sync.h"

#include <cstddef>
#include <mutex>
#include <vector>

template <class Thread>
class LingeringThreads {
public:
    // Deletes the thread once it ends within the wait, else keeps it; the
    // pointer is cleared either way. True when it ended.
    bool Join(Thread*& thread, DWORD timeoutMs) {
        if (!thread) return true;
        const bool ended = WaitForSingleObject(thread->m_hThread, timeoutMs) == WAIT_OBJECT_0;
        if (ended) {
            delete thread;
        } else {
            std::lock_guard guard(m_lock);
            m_threads.push_back(thread);
        }
        thread = nullptr;
        return ended;
    }
    // Deletes the kept threads that have ended since.
    void Reap() {
        std::lock_guard guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (WaitForSingleObject((*it)->m_hThread, 0) == WAIT_OBJECT_0) {
                delete *it;
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    size_t Count() {
        Reap();
        std::lock_guard guard(m_lock);
        return m_threads.size();
    }

private:
    std::mutex m_lock;
    std::vector<Thread*> m_threads;
};
