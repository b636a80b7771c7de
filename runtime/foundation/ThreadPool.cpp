// The thread pool: workers wait on a semaphore that counts queued requests,
// producers wait on an event that is reset while the queue is full.
#include "platform/platform.h"

#include "runtime/foundation/ThreadPool.h"

#include <algorithm>
#include <thread>

namespace {

// Raised by the pill that ends one worker at shutdown.
struct SuicideException {};

class SuicidePill : public ThreadRequest {
public:
    void Execute(DWORD) override { throw SuicideException(); }
};

constexpr DWORD kShutdownWaitMs = 30000;

}  // namespace

Event::~Event() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

ManualEvent::ManualEvent(BOOL initialState) {
    m_hEvent = CreateEventW(nullptr, TRUE, initialState, nullptr);
    if (!m_hEvent) throw EventException();
}

void ManualEvent::Set() { SetEvent(m_hEvent); }
void ManualEvent::Reset() { ResetEvent(m_hEvent); }
DWORD ManualEvent::Wait(DWORD ms) { return WaitForSingleObject(m_hEvent, ms); }

Semaphore::Semaphore(LONG initialCount, LONG maximumCount) {
    m_hSemaphore = CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
    if (!m_hSemaphore) throw SemaphoreException();
}

Semaphore::~Semaphore() {
    if (m_hSemaphore) CloseHandle(m_hSemaphore);
}

BOOL Semaphore::Release(LONG count) { return ReleaseSemaphore(m_hSemaphore, count, nullptr); }
DWORD Semaphore::Wait(DWORD ms) { return WaitForSingleObject(m_hSemaphore, ms); }

ThreadPool::ThreadPool(int threadCount, UINT queueLimit)
    : m_nThreadCount(threadCount), m_nQueueLimit(std::max<UINT>(queueLimit, 1)),
      // One count per queued request, so the queue limit bounds the count.
      m_workSemaphore(0, static_cast<LONG>(std::max<UINT>(queueLimit, 100))), m_roomEvent(TRUE) {
    if (m_nThreadCount <= 0) m_nThreadCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    InitializeCriticalSection(&m_lock);
    m_threads.reserve(static_cast<size_t>(m_nThreadCount));
}

ThreadPool::~ThreadPool() { DeleteCriticalSection(&m_lock); }

void ThreadPool::OnThreadStart(DWORD) {}
void ThreadPool::OnThreadExit(DWORD) {}

int ThreadPool::Start() {
    if (m_bRunning) return static_cast<int>(m_threads.size());
    size_t first = m_threads.size();
    for (int i = 0; i < m_nThreadCount; ++i) {
        HANDLE h = ::CreateThread(nullptr, 0, WorkerEntry, this, CREATE_SUSPENDED, nullptr);
        if (!h) continue;
        ::SetThreadPriority(h, THREAD_PRIORITY_NORMAL);
        m_threads.push_back(h);
    }
    for (size_t i = first; i < m_threads.size(); ++i) ::ResumeThread(m_threads[i]);
    m_bRunning = true;
    return static_cast<int>(m_threads.size() - first);
}

DWORD WINAPI ThreadPool::WorkerEntry(LPVOID self) { return static_cast<ThreadPool*>(self)->WorkerLoop(); }

DWORD ThreadPool::WorkerLoop() {
    plat::SetThreadName("ThreadPool");
    DWORD self = GetCurrentThreadId();
    try {
        OnThreadStart(self);
    } catch (...) {
        return 0;
    }
    for (;;) {
        m_workSemaphore.Wait();
        EnterCriticalSection(&m_lock);
        if (m_queue.empty()) {
            LeaveCriticalSection(&m_lock);
            continue;
        }
        ThreadRequest* request = m_queue.front();
        m_queue.pop_front();
        request->m_pPool = this;
        m_roomEvent.Set();
        LeaveCriticalSection(&m_lock);
        bool autoDelete = request->m_bAutoDelete;
        try {
            request->Execute(self);
        } catch (const SuicideException&) {
            if (autoDelete) delete request;
            OnThreadExit(self);
            return 0;
        } catch (...) {
            // A failing request must not take its worker with it.
        }
        if (autoDelete) delete request;
    }
}

void ThreadPool::Enqueue(ThreadRequest* request) {
    // Several producers may wake on the same room; the one that finds the
    // queue full again under the lock waits for the next.
    for (;;) {
        m_roomEvent.Wait();
        EnterCriticalSection(&m_lock);
        if (m_queue.size() < m_nQueueLimit) break;
        m_roomEvent.Reset();
        LeaveCriticalSection(&m_lock);
    }
    m_queue.push_back(request);
    if (m_queue.size() >= m_nQueueLimit) m_roomEvent.Reset();
    m_workSemaphore.Release();
    LeaveCriticalSection(&m_lock);
}

void ThreadPool::QueueRequest(ThreadRequest* request) {
    if (!m_bRunning) throw ThreadPoolShutdownException();
    Enqueue(request);
}

void ThreadPool::Shutdown() {
    if (!m_bRunning) return;
    // The pills queue behind the requests already waiting, which run first.
    for (size_t i = 0; i < m_threads.size(); ++i) Enqueue(new SuicidePill());
    m_bRunning = false;
    for (HANDLE& h : m_threads) {
        if (!h) continue;
        if (WaitForSingleObject(h, kShutdownWaitMs) != WAIT_OBJECT_0) TerminateThread(h, 1);
        CloseHandle(h);
        h = nullptr;
    }
}
