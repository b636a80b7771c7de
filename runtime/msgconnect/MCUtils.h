// The framework's support classes: pointer and string lists, byte streams in
// memory or in a temporary file, wait objects, a thread with cooperative
// termination on the foundation's thread base, and a pool of worker threads
// that run jobs.
#pragma once

#include "platform/win32/Sync.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/msgconnect/MCBase.h"

#include <atomic>
#include <cstdint>

namespace MsgConnect {

typedef void (*MCListRemoveProc)(void* item);
typedef long long (*MCListCompareProc)(const void* a, const void* b);

class MCList : public MCObject {
public:
    MCList();
    ~MCList() override;
    MCList(const MCList&) = delete;
    MCList& operator=(const MCList&) = delete;

    virtual int Add(void* item);
    virtual void* Get(int index) const;
    // -1 refused, 0 duplicate not added, else the index.
    int Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);
    int IndexOf(void* item) const;
    void Clear();
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    // Takes an item out without calling the removal callbacks.
    void* Extract(int index);

    bool m_allowDuplicates = true;
    bool m_sorted = false;
    MCListRemoveProc m_onRemove1 = nullptr;
    MCListRemoveProc m_onRemove2 = nullptr;
    MCListCompareProc m_compare;

protected:
    // Sorted search: the first index whose item is not smaller; found tells
    // whether it compares equal.
    int Find(void* item, bool& found) const;
    void Grow();
    void** m_items = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};

class MCStringList : public MCList {
public:
    MCStringList();
    ~MCStringList() override;
    // Stores a copy of the text.
    int Add(void* text) override;
    int AddCopy(const char* text) { return Add(const_cast<char*>(text)); }
    const char* GetString(int index) const { return static_cast<const char*>(Get(index)); }
};

class MCStream : public MCObject {
public:
    virtual uint32_t GetSize() { return m_size; }
    virtual uint32_t GetPosition() { return m_position; }
    virtual uint32_t SetPosition(long long position) = 0;
    virtual uint32_t Read(void* buffer, long long n) = 0;
    virtual uint32_t Write(const void* buffer, long long n) = 0;
    virtual void Clear() { m_size = m_position = 0; }
    // Reads exactly n bytes or reports false.
    bool ReadExact(void* buffer, uint32_t n) { return Read(buffer, n) == n; }
    uint32_t Remaining() {
        const uint32_t size = GetSize(), pos = GetPosition();
        return pos < size ? size - pos : 0;
    }

protected:
    uint32_t m_size = 0;
    uint32_t m_position = 0;
};

class MCMemStream : public MCStream {
public:
    MCMemStream() = default;
    ~MCMemStream() override;
    uint32_t SetPosition(long long position) override;
    uint32_t Read(void* buffer, long long n) override;
    uint32_t Write(const void* buffer, long long n) override;
    void Clear() override;
    uint32_t Grow(long long n);
    // Makes room for n bytes in all at once, where the size is known before
    // the writes: growing by a third from 32 bytes took four allocations
    // and copies for a frame of a few hundred bytes.
    void Reserve(long long n) {
        if (n > m_capacity) Grow(n - m_capacity);
    }
    void SetBuffer(void* buffer, long long n);
    uint8_t* Data() { return m_buffer; }
    uint32_t Capacity() const { return m_capacity; }

private:
    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    bool m_external = false;
};

class MCTmpFileStream : public MCStream {
public:
    // Raises EMCError with the system error code when the file cannot be made.
    explicit MCTmpFileStream(const char* folder);
    ~MCTmpFileStream() override;
    uint32_t GetSize() override;
    uint32_t GetPosition() override;
    uint32_t SetPosition(long long position) override;
    uint32_t Read(void* buffer, long long n) override;
    uint32_t Write(const void* buffer, long long n) override;
    void Clear() override;

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    char16_t* m_name = nullptr;
};

enum MCWaitResult { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };

class MCSynchroObject : public MCObject {
public:
    MCSynchroObject() = default;
    ~MCSynchroObject() override;
    MCSynchroObject(const MCSynchroObject&) = delete;
    MCSynchroObject& operator=(const MCSynchroObject&) = delete;
    virtual MCWaitResult WaitFor(DWORD ms);
    HANDLE Handle() const { return m_handle; }

protected:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

class MCEvent : public MCSynchroObject {
public:
    MCEvent(bool manualReset, const char* name);
    void Set();
    void Reset();
};

class MCThread : public MCObject, public CSafeWinThreadPointer {
public:
    // The OS thread is always created suspended; EMCError 19 on failure.
    explicit MCThread(bool createSuspended, const char* name = nullptr);
    ~MCThread() override;

    virtual void Shutdown();
    virtual void Execute() = 0;
    virtual void Start();
    virtual void Terminate() { m_terminated = true; }
    void Resume();

    bool Terminated() const { return m_terminated; }
    bool Finished() const { return m_finished; }
    std::atomic<bool> m_freeOnFinish{false};
    MCObject* m_auxiliary = nullptr;

    BOOL InitInstance() override;
    int Run() override;
    void Delete() override;
    // Runs on the thread as it ends, whether Execute ran or not.
    virtual void Finishing() {}

protected:
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    bool m_createdSuspended;
    std::atomic<bool> m_suspended{true};
    char* m_name = nullptr;
};

class MCThreadJob : public MCObject {
public:
    MCThreadJob() = default;
    ~MCThreadJob() override;
    MCThreadJob(const MCThreadJob&) = delete;
    MCThreadJob& operator=(const MCThreadJob&) = delete;
    virtual void Run() = 0;
    void SetName(const char* text) { SetOwnedText(m_name, text); }
    const char* Name() const { return m_name; }
    MCThread* m_thread = nullptr;

protected:
    char* m_name = nullptr;
};

class MCThreadPool;
class MCWorkerThread;

class MCThreadFactory {
public:
    virtual ~MCThreadFactory() = default;
    virtual MCWorkerThread* CreateThread(MCThreadPool* pool, int threadCount, int queueLength) = 0;
};

class MCJobErrorHandler {
public:
    virtual ~MCJobErrorHandler() = default;
    virtual void HandleError(MCThreadJob* job, MCThreadPool* pool) = 0;
};

class MCWorkerThread : public MCThread {
public:
    explicit MCWorkerThread(MCThreadPool* pool);
    void Execute() override;
    void Finishing() override;
    MCThreadJob* CurrentJob() { return m_job; }

protected:
    MCThreadPool* m_pool;
    MCThreadJob* m_job = nullptr;  // under the pool lock
};

class MCThreadPool : public MCObject {
public:
    MCThreadPool();
    ~MCThreadPool() override;
    MCThreadPool(const MCThreadPool&) = delete;
    MCThreadPool& operator=(const MCThreadPool&) = delete;

    void AddJob(MCThreadJob* job);
    void StopAll();
    void CancelJob(MCThreadJob* job);
    // True while the job waits in the queue.
    bool IsQueued(MCThreadJob* job);
    int ThreadCount();
    int BusyCount();
    long StartedCount();

    int m_minThreads = 0;
    int m_maxThreads = 0;
    DWORD m_idleTime = 5000;
    MCThreadFactory* m_factory = nullptr;
    MCJobErrorHandler* m_errorHandler = nullptr;

private:
    friend class MCWorkerThread;
    CRITICAL_SECTION m_lock;
    HANDLE m_semaphore;
    MCList m_threads;
    MCList m_queue;
    long m_started = 0;
    int m_busy = 0;
};

// A lock guard for the critical sections of the framework.
class MCLock {
public:
    explicit MCLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~MCLock() { LeaveCriticalSection(&m_cs); }
    MCLock(const MCLock&) = delete;
    MCLock& operator=(const MCLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

}  // namespace MsgConnect
