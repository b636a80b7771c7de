// Lists, streams, wait objects, threads and the thread pool.
#include "platform/platform.h"

#include "runtime/msgconnect/MCUtils.h"

#include "platform/win32/File.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Unicode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

namespace {
// Orders by address, so by default a list finds an item only by the same pointer, whatever it
// points to.
long long ComparePointers(const void* a, const void* b) {
    return static_cast<long long>(reinterpret_cast<intptr_t>(a) - reinterpret_cast<intptr_t>(b));
}
long long CompareStrings(const void* a, const void* b) {
    return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
// Removal hook of the string list, which owns its copies.
void FreeItem(void* item) { free(item); }
// capacity * 1.33 rounded to the nearest integer.
long long Third(long long capacity) { return std::llround(double(capacity) * 1.33); }
}  // namespace

MCList::MCList() : m_compare(ComparePointers) {}

MCList::~MCList() {
    Clear();
    free(m_items);
}

// Adds about 1.33 times the old capacity to it. From 0 the step is 32; from 32 it is 43, giving
// 75; from 75 it is 100, giving 175.
void MCList::Grow() {
    long long g = Third(m_capacity);
    if (g < 1)
        g = 32;
    else if (g - m_capacity < 1)
        g = 1;
    // Computed in 64 bits, so the limit is tested before the value is narrowed to int. When the
    // limit throws, the old array is still in place.
    const long long capacity = m_capacity + g;
    if (capacity > 0x3FFFFFFF) throw EMCError(MCError_OutOfMemory);
    auto* items = static_cast<void**>(AllocBuffer(capacity * int64_t(sizeof(void*))));
    if (m_count) memcpy(items, m_items, sizeof(void*) * size_t(m_count));
    free(m_items);
    m_items = items;
    m_capacity = int(capacity);
}

// Returns the index, or -1 for a null item or an index outside 0 to m_count. A refused duplicate
// returns 0, which looks the same as an insertion at the front, so callers that care must check
// further.
int MCList::Insert(int index, void* item) {
    if (index < 0 || index > m_count || !item) return -1;
    if (!m_allowDuplicates && IndexOf(item) >= 0) return 0;
    if (m_count == m_capacity) Grow();
    memmove(m_items + index + 1, m_items + index, sizeof(void*) * size_t(m_count - index));
    m_items[index] = item;
    ++m_count;
    return index;
}

// Binary search for the first item not less than the given one, so the list must be sorted by
// m_compare. In 10, 20, 20, 30 a search for 20 returns 1 with found set, and one for 25 returns 3,
// the place to insert it.
int MCList::Find(void* item, bool& found) const {
    int lo = 0, hi = m_count - 1;
    found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const long long c = m_compare(m_items[mid], item);
        if (c < 0)
            lo = mid + 1;
        else {
            if (c == 0) found = true;
            // Going on to the left after a match is what leads to the first of several equal
            // items.
            hi = mid - 1;
        }
    }
    return lo;
}

// A sorted list places the item by Find, ahead of its equals; otherwise it goes to the end.
// Calling Insert directly does not check the order that Find depends on.
int MCList::Add(void* item) {
    if (m_sorted && m_compare) {
        bool found = false;
        return Insert(Find(item, found), item);
    }
    return Insert(m_count, item);
}

void* MCList::Get(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }

// Takes the item out without running the removal hooks, so the caller is left holding it. Delete
// is the variant that runs them.
void* MCList::Extract(int index) {
    if (index < 0 || index >= m_count) return nullptr;
    void* item = m_items[index];
    memmove(m_items + index, m_items + index + 1, sizeof(void*) * size_t(m_count - index - 1));
    --m_count;
    return item;
}

void MCList::Delete(int index) {
    if (index < 0 || index >= m_count) return;
    void* item = Extract(index);
    // The hooks run after the item has left the array, so a hook that frees it leaves no dangling
    // entry behind.
    if (m_onRemove1) m_onRemove1(item);
    if (m_onRemove2) m_onRemove2(item);
}

int MCList::Remove(void* item) {
    const int index = IndexOf(item);
    if (index < 0) return 0;
    Delete(index);
    return 1;
}

// Equality is decided by m_compare, so a string list finds a text by its content and not by its
// pointer.
int MCList::IndexOf(void* item) const {
    if (!item || !m_compare) return -1;
    if (m_sorted) {
        bool found = false;
        const int index = Find(item, found);
        return found ? index : -1;
    }
    for (int i = 0; i < m_count; ++i)
        if (m_compare(m_items[i], item) == 0) return i;
    return -1;
}

void MCList::Clear() {
    // Going from the end means no remaining items have to be moved.
    for (int i = m_count - 1; i >= 0; --i) Delete(i);
}

MCStringList::MCStringList() {
    m_onRemove1 = FreeItem;
    m_compare = CompareStrings;
}

MCStringList::~MCStringList() { Clear(); }

// Stores a copy, so the caller keeps its own text. Null is refused with -1.
int MCStringList::Add(void* text) {
    if (!text) return -1;
    const size_t n = strlen(static_cast<const char*>(text));
    char* copy = static_cast<char*>(AllocBuffer(int64_t(n) + 1));
    memcpy(copy, text, n);
    const int r = MCList::Add(copy);
    // A result of 0 means either that the copy went to the front or that it was refused as a
    // duplicate. Looking at item 0 tells which, and a copy that was not stored is freed.
    if (r < 0 || (r == 0 && Get(0) != copy)) free(copy);
    return r;
}

// Memory stream.

MCMemStream::~MCMemStream() { Clear(); }

void MCMemStream::Clear() {
    // A buffer given through SetBuffer belongs to the caller and is only let go.
    if (!m_external) free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_external = false;
    MCStream::Clear();
}

// Here n is the number of extra bytes needed. The step is a third of the capacity, but at least 32
// and at least n: capacity 100 with n 10 becomes 133, and capacity 0 with n 100 becomes 100. A
// borrowed buffer cannot grow, which returns 0.
uint32_t MCMemStream::Grow(long long n) {
    if (m_external || n < 1) return 0;
    long long g = Third(m_capacity) - m_capacity;
    if (g < 32) g = 32;
    if (g < n) g = n;
    const long long capacity = m_capacity + g;
    // Sizes and positions are 32-bit, so a larger capacity could not be represented.
    if (capacity > 0xFFFFFFFFll) throw EMCError(MCError_OutOfMemory);
    auto* buffer = static_cast<uint8_t*>(AllocBuffer(capacity));
    if (m_size) memcpy(buffer, m_buffer, m_size);
    free(m_buffer);
    m_buffer = buffer;
    m_capacity = uint32_t(capacity);
    return uint32_t(g);
}

// Moving past the end of an owned buffer grows it and extends the size. A borrowed one stops at
// its end: with size 10, position 50 becomes 10. A negative position changes nothing.
uint32_t MCMemStream::SetPosition(long long p) {
    if (p < 0) return m_position;
    if (m_external && p > m_size) p = m_size;
    if (p > m_capacity) Grow(p - m_capacity);
    if (p > m_capacity) p = m_capacity;
    if (p > m_size) m_size = uint32_t(p);
    m_position = uint32_t(p);
    return m_position;
}

uint32_t MCMemStream::Read(void* buffer, long long n) {
    // The position test also keeps the unsigned subtraction on the following line from wrapping.
    if (n < 1 || m_position >= m_size) return 0;
    const uint32_t count = uint32_t(std::min<long long>(n, m_size - m_position));
    memcpy(buffer, m_buffer + m_position, count);
    m_position += count;
    return count;
}

uint32_t MCMemStream::Write(const void* buffer, long long n) {
    if (n < 1) return 0;
    if (m_position + n > m_capacity) Grow(m_position + n - m_capacity);
    // Matters for a borrowed buffer, where Grow did nothing: with capacity 8 and position 6,
    // writing 5 bytes stores 2 and returns 2. Callers learn of a short write only from the result.
    const long long fits = std::min<long long>(n, int64_t(m_capacity) - m_position);
    if (fits < 1) return 0;
    memcpy(m_buffer + m_position, buffer, size_t(fits));
    m_position += uint32_t(fits);
    if (m_position > m_size) m_size = m_position;
    return uint32_t(fits);
}

// Borrows the buffer, which must outlive its use here. Capacity equals size, so reading covers all
// of it and writing cannot go past it. A null buffer or negative length leaves the stream empty.
void MCMemStream::SetBuffer(void* buffer, long long n) {
    Clear();
    if (n >= 0 && buffer) {
        m_buffer = static_cast<uint8_t*>(buffer);
        m_size = m_capacity = uint32_t(n);
        m_external = true;
    }
}

// Temporary-file stream.

MCTmpFileStream::MCTmpFileStream(const char* folder) {
    std::u16string wide = plat::FromUtf8(folder ? folder : "");
    m_name = new char16_t[MAX_PATH + 1]();
    // With 0 as the unique number, Windows picks a free name and creates the file, so from here on
    // there is a file to delete.
    if (!GetTempFileNameW(wide.c_str(), u"mc", 0, m_name)) {
        const int code = int(GetLastError());
        delete[] m_name;
        m_name = nullptr;
        throw EMCError(code ? code : MCError_Unexpected);
    }
    m_file = CreateFileW(m_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        // The error is read before DeleteFileW, which could replace it. A constructor that throws
        // gets no destructor call, so the file and the name are cleaned up by hand.
        const int code = int(GetLastError());
        DeleteFileW(m_name);
        delete[] m_name;
        m_name = nullptr;
        throw EMCError(code ? code : MCError_Unexpected);
    }
}

MCTmpFileStream::~MCTmpFileStream() { Clear(); }

void MCTmpFileStream::Clear() {
    // The file was opened without sharing, so it must be closed before it can be deleted.
    // Afterwards the invalid handle makes the other methods return 0.
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (m_name) DeleteFileW(m_name);
    delete[] m_name;
    m_name = nullptr;
    MCStream::Clear();
}

uint32_t MCTmpFileStream::GetSize() {
    if (m_file == INVALID_HANDLE_VALUE) return 0;
    return GetFileSize(m_file, nullptr);
}

uint32_t MCTmpFileStream::GetPosition() {
    if (m_file == INVALID_HANDLE_VALUE) return 0;
    return SetFilePointer(m_file, 0, nullptr, FILE_CURRENT);
}

uint32_t MCTmpFileStream::SetPosition(long long p) {
    // SetFilePointer gets only a signed 32-bit distance here, so positions above 0x7FFFFFFF or
    // below 0 leave the pointer where it is and return the current place.
    if (m_file == INVALID_HANDLE_VALUE || p < 0 || p > 0x7FFFFFFF) return GetPosition();
    return SetFilePointer(m_file, LONG(p), nullptr, FILE_BEGIN);
}

// A failed read and the end of the file both return 0.
uint32_t MCTmpFileStream::Read(void* buffer, long long n) {
    DWORD done = 0;
    if (m_file == INVALID_HANDLE_VALUE || n < 1 || n > 0x7FFFFFFF) return 0;
    if (!ReadFile(m_file, buffer, DWORD(n), &done, nullptr)) return 0;
    return done;
}

uint32_t MCTmpFileStream::Write(const void* buffer, long long n) {
    DWORD done = 0;
    if (m_file == INVALID_HANDLE_VALUE || n < 1 || n > 0x7FFFFFFF) return 0;
    if (!WriteFile(m_file, buffer, DWORD(n), &done, nullptr)) return 0;
    return done;
}

// Wait objects.

MCSynchroObject::~MCSynchroObject() {
    // Both null and INVALID_HANDLE_VALUE mean there is no handle to close.
    if (m_handle != INVALID_HANDLE_VALUE && m_handle) CloseHandle(m_handle);
}

MCWaitResult MCSynchroObject::WaitFor(DWORD ms) {
    switch (WaitForSingleObject(m_handle, ms)) {
    case WAIT_OBJECT_0: return wrSignaled;
    case WAIT_TIMEOUT: return wrTimeout;
    case WAIT_ABANDONED: return wrAbandoned;
    default: return wrError;
    }
}

MCEvent::MCEvent(bool manualReset, const char* name) {
    std::u16string wide = name ? plat::FromUtf8(name) : std::u16string();
    m_handle = CreateEventW(nullptr, manualReset, FALSE, name ? wide.c_str() : nullptr);
    if (!m_handle) {
        // The base destructor still runs when this constructor throws, and it skips this value.
        m_handle = INVALID_HANDLE_VALUE;
        throw EMCError(int(GetLastError()));
    }
}

void MCEvent::Set() { SetEvent(m_handle); }
void MCEvent::Reset() { ResetEvent(m_handle); }

// Thread.

MCThread::MCThread(bool createSuspended, const char* name) : m_createdSuspended(createSuspended) {
    SetOwnedText(m_name, name);
    // The system thread is created suspended whatever the caller asked for, so it cannot enter Run
    // while derived constructors are still working. Start or Resume lets it go.
    if (!CreateThread(CREATE_SUSPENDED)) {
        free(m_name);
        m_name = nullptr;
        throw EMCError(MCError_ThreadCreate);
    }
}

MCThread::~MCThread() { Shutdown(); }

// Runs on the new thread. Returning TRUE lets the thread base go on to Run.
BOOL MCThread::InitInstance() {
    plat::SetThreadName(m_name ? m_name : "shmi-msgconnect");
    return TRUE;
}

// A thread terminated before it started skips Execute but still runs Finishing and sets the flag,
// so cleanup does not depend on Execute having run.
int MCThread::Run() {
    if (!m_terminated) {
        try {
            Execute();
        } catch (...) {
            // The thread ends quietly; its owner sees the finished flag.
        }
    }
    Finishing();
    m_finished = true;
    return 0;
}

// With m_freeOnFinish set the object deletes itself when the thread ends; otherwise it stays until
// its owner deletes it.
void MCThread::Delete() {
    if (m_freeOnFinish) delete this;
}

void MCThread::Start() {
    if (!m_createdSuspended) Resume();
}

void MCThread::Resume() {
    const DWORD previous = ResumeThread();
    if (previous == DWORD(-1)) throw EMCError(MCError_ThreadResume);
    // ResumeThread returns the earlier suspend count, so only 1 means that the thread is now
    // running.
    if (previous == 1) m_suspended = false;
}

// Stops the thread, waits for its end and frees what it used. It clears the pointers, so the
// several destructors that call it can do so in turn.
void MCThread::Shutdown() {
    // A thread that deletes itself comes here on its own thread, where waiting for its own end
    // would never return.
    if (m_hThread && GetCurrentThreadId() != m_nThreadID) {
        if (!m_finished) {
            Terminate();
            // A suspended thread could not end and the wait would hang. Once resumed, Run sees the
            // terminate flag and skips Execute.
            if (m_suspended) {
                ResumeThread();
                m_suspended = false;
            }
        }
        // The finished flag is set before the thread base is done with this
        // object: the thread itself must have ended before it is deleted.
        WaitForSingleObject(m_hThread, INFINITE);
    }
    // The thread names itself from this text when it starts.
    free(m_name);
    m_name = nullptr;
    delete m_auxiliary;
    m_auxiliary = nullptr;
}

MCThreadJob::~MCThreadJob() { free(m_name); }

// Worker thread and pool.

MCWorkerThread::MCWorkerThread(MCThreadPool* pool) : MCThread(true, "shmi-mcworker"), m_pool(pool) {
    // Workers delete themselves at the end of their thread; CancelJob clears this for a worker it
    // wants to wait for.
    m_freeOnFinish = true;
}

// Each semaphore count stands for a queued job or for a wake-up from StopAll or CancelJob. A
// worker that finds no job, or times out, ends if the pool has more threads than its minimum.
void MCWorkerThread::Execute() {
    MCThreadPool& pool = *m_pool;
    while (!m_terminated) {
        bool idle = false;
        const DWORD w = WaitForSingleObject(pool.m_semaphore, pool.m_idleTime);
        if (w == WAIT_OBJECT_0) {
            MCThreadJob* job = nullptr;
            {
                MCLock guard(pool.m_lock);
                if (pool.m_queue.Count() == 0 || m_terminated)
                    idle = true;
                else {
                    // Counted under the same lock that takes the job out, so AddJob sees the busy
                    // count and the queue length in step.
                    ++pool.m_busy;
                    job = static_cast<MCThreadJob*>(pool.m_queue.Extract(0));
                    ++pool.m_started;
                    m_job = job;
                }
            }
            if (job) {
                job->m_thread = this;
                try {
                    job->Run();
                } catch (...) {
                    // An exception from a job goes to the handler, if one is set, and the worker
                    // carries on with the next job.
                    if (pool.m_errorHandler) pool.m_errorHandler->HandleError(job, &pool);
                }
                MCLock guard(pool.m_lock);
                if (pool.m_busy > 0) --pool.m_busy;
                // Cleared under the lock before the job is deleted, so CancelJob cannot match a
                // pointer to a job that is gone.
                m_job = nullptr;
                delete job;
            }
        } else
            idle = true;
        if (idle) {
            MCLock guard(pool.m_lock);
            if (pool.m_threads.Count() > pool.m_minThreads || m_terminated) Terminate();
        }
    }
}

// Removes the worker from the pool's list, which is what StopAll waits for.
void MCWorkerThread::Finishing() {
    // Also when the thread was stopped before its loop ever ran.
    MCLock guard(m_pool->m_lock);
    delete m_job;
    m_job = nullptr;
    // The list holds MCThread pointers and compares addresses, so the same cast is needed here as
    // when the worker was added.
    m_pool->m_threads.Remove(static_cast<MCThread*>(this));
}

MCThreadPool::MCThreadPool() {
    InitializeCriticalSection(&m_lock);
    m_semaphore = CreateSemaphoreW(nullptr, 0, 2147483647, nullptr);
}

MCThreadPool::~MCThreadPool() {
    // Workers use the semaphore and the lock until they end, so all must be gone before either is
    // released.
    StopAll();
    CloseHandle(m_semaphore);
    DeleteCriticalSection(&m_lock);
}

void MCThreadPool::AddJob(MCThreadJob* job) {
    MCWorkerThread* started = nullptr;
    {
        MCLock guard(m_lock);
        const int free = m_threads.Count() - m_busy;
        // A new worker starts only when the free ones are already spoken for by queued jobs. With
        // 4 threads and 3 busy, an empty queue starts none, but one waiting job does. A maximum of
        // 0 means no limit.
        if (free <= m_queue.Count() && (m_maxThreads == 0 || m_threads.Count() < m_maxThreads) && m_factory) {
            started = m_factory->CreateThread(this, m_threads.Count(), m_queue.Count());
            if (started) {
                // Listed before it is resumed, so Finishing finds it even if it ends at once.
                m_threads.Add(static_cast<MCThread*>(started));
                started->Resume();
            }
        }
        m_queue.Add(job);
    }
    // Released after the job is queued, so a woken worker finds it, and outside the lock, so that
    // worker need not wait for it.
    ReleaseSemaphore(m_semaphore, 1, nullptr);
}

void MCThreadPool::StopAll() {
    // A job added while the stop waits (a connection accepted just now)
    // gets a worker of its own: it is stopped too, or the stop would wait
    // for that job's own end.
    for (;;) {
        int count = 0;
        {
            MCLock guard(m_lock);
            while (m_queue.Count()) m_queue.Extract(0);
            if (m_threads.Count() == 0) break;
            for (int i = 0; i < m_threads.Count(); ++i) {
                auto* t = static_cast<MCThread*>(m_threads.Get(i));
                // Workers already told to stop are skipped, so each gets one wake-up and later
                // rounds only wait for the list to empty.
                if (t->Terminated()) continue;
                t->Terminate();
                ++count;
            }
        }
        if (count) ReleaseSemaphore(m_semaphore, count, nullptr);
        // Sleeps without the lock, which the workers need to leave the list.
        Sleep(1);
    }
    MCLock guard(m_lock);
    m_busy = 0;
}

// A running job is waited for and then deleted by its worker. A job still in the queue is only
// taken out, and the caller keeps it.
void MCThreadPool::CancelJob(MCThreadJob* job) {
    MCWorkerThread* worker = nullptr;
    {
        MCLock guard(m_lock);
        for (int i = 0; i < m_threads.Count(); ++i) {
            auto* t = static_cast<MCWorkerThread*>(static_cast<MCThread*>(m_threads.Get(i)));
            if (t->CurrentJob() == job) {
                worker = t;
                break;
            }
        }
        if (worker) {
            // Changed under the lock while the worker is still listed, so it cannot delete itself
            // before the wait and the delete below.
            worker->m_freeOnFinish = false;
            worker->Terminate();
        }
    }
    if (worker) {
        ReleaseSemaphore(m_semaphore, 1, nullptr);
        // Waits outside the lock, because the worker must take that lock to finish its job and
        // leave the list.
        WaitForSingleObject(worker->m_hThread, INFINITE);
    }
    {
        MCLock guard(m_lock);
        const int i = m_queue.IndexOf(job);
        if (i >= 0) m_queue.Extract(i);
    }
    delete worker;
}

// True only while the job waits; a worker takes it out of the queue before running it.
bool MCThreadPool::IsQueued(MCThreadJob* job) {
    MCLock guard(m_lock);
    return m_queue.IndexOf(job) >= 0;
}

int MCThreadPool::ThreadCount() {
    MCLock guard(m_lock);
    return m_threads.Count();
}

int MCThreadPool::BusyCount() {
    MCLock guard(m_lock);
    return m_busy;
}

// Counts the jobs ever taken by a worker. StopAll resets the busy count but not this one.
long MCThreadPool::StartedCount() {
    MCLock guard(m_lock);
    return m_started;
}

}  // namespace MsgConnect
