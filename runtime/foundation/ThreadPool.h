// A fixed set of worker threads that run queued requests from a bounded
// first-in first-out queue, with the small event and semaphore wrappers it
// is built on.
#pragma once

#include "platform/win32/Sync.h"

#include <atomic>
#include <deque>
#include <exception>
#include <vector>

class ThreadPool;

class EventException : public std::exception {
public:
    const char* what() const noexcept override { return "event cannot be created"; }
};

class SemaphoreException : public std::exception {
public:
    const char* what() const noexcept override { return "semaphore cannot be created"; }
};

class ThreadPoolShutdownException : public std::exception {
public:
    const char* what() const noexcept override { return "thread pool is not running"; }
};

// Owns one event handle.
class Event {
public:
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    virtual ~Event();
    virtual void Set() = 0;
    HANDLE Handle() const { return m_hEvent; }

protected:
    Event() = default;
    HANDLE m_hEvent = nullptr;
};

// Stays signalled once set, until reset.
class ManualEvent : public Event {
public:
    explicit ManualEvent(BOOL initialState = FALSE);
    void Set() override;
    void Reset();
    DWORD Wait(DWORD ms = INFINITE);
};

class Semaphore {
public:
    Semaphore(LONG initialCount, LONG maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    BOOL Release(LONG count = 1);
    DWORD Wait(DWORD ms = INFINITE);
    HANDLE Handle() const { return m_hSemaphore; }

private:
    HANDLE m_hSemaphore = nullptr;
};

// One unit of work. With auto-delete set, the pool deletes it after it ran.
class ThreadRequest {
public:
    explicit ThreadRequest(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}
    virtual ~ThreadRequest() = default;
    virtual void Execute(DWORD threadId) = 0;

    bool m_bAutoDelete;
    ThreadPool* m_pPool = nullptr;
};

class ThreadPool {
public:
    // threadCount -1: one worker per processor. Raises SemaphoreException or
    // EventException when the primitives cannot be created.
    ThreadPool(int threadCount, UINT queueLimit);
    // Neither stops the threads nor deletes queued requests: call Shutdown
    // first.
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts the workers once; returns how many were started.
    int Start();
    // Blocks while the queue is full. Raises ThreadPoolShutdownException on
    // a pool that is not running; the caller then keeps the request.
    void QueueRequest(ThreadRequest* request);
    // Lets every worker finish the requests queued before, then waits up to
    // 30 s for each and terminates one that does not end.
    void Shutdown();

    bool IsRunning() const { return m_bRunning; }
    int ThreadCount() const { return m_nThreadCount; }

protected:
    virtual void OnThreadStart(DWORD threadId);
    virtual void OnThreadExit(DWORD threadId);

private:
    static DWORD WINAPI WorkerEntry(LPVOID self);
    DWORD WorkerLoop();
    void Enqueue(ThreadRequest* request);

    std::atomic<bool> m_bRunning{false};
    std::vector<HANDLE> m_threads;
    int m_nThreadCount;
    UINT m_nQueueLimit;
    std::deque<ThreadRequest*> m_queue;
    Semaphore m_workSemaphore;
    CRITICAL_SECTION m_lock;
    ManualEvent m_roomEvent;
};
