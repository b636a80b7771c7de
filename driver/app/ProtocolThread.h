// The protocol threads of the stations: CProtocolThread keeps a read queue
// and a write queue of due jobs, takes one job at a time (at most five
// writes in a row while reads wait) and executes it under its execution
// lock; CTCPIPProtocolThread adds the socket of a TCP/IP station;
// CTCPIPRASProtocolThread adds the dial-up supervision of a dial-up station.
#pragma once

#include "driver/app/ThreadBase.h"
#include "platform/net/Winsock.h"

#include <deque>
#include <mutex>
#include <vector>

class CJob;
class CStation;
class CTCPIPRASStation;

class CProtocolThread : public tarkon::CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CProtocolThread)
public:
    CProtocolThread();
    ~CProtocolThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    BOOL PostQuit() override;
    BOOL RetryPostQuit(DWORD timeout, DWORD interval) override;

    virtual void OnStart();
    virtual void OnEnd();
    // One job, selected and executed; the caller holds the execution lock.
    virtual void ProcessJobs();
    // FALSE when the queues are busy for 5 ms, or when waitMs passed before
    // the job ran.
    virtual bool QueueJob(CJob* job, bool toFront, DWORD waitMs);
    virtual void QueueJobs(const std::vector<CJob*>& jobs);
    virtual CJob* GetNextJob(bool& fromReadQueue);
    virtual void PromoteJob(CJob* job);

    // Runs ProcessJobs under the execution lock.
    void ProcessJobsLocked();
    bool HasQueuedJobs();
    CJob* AwaitedJob();
    void EnterExecution() { EnterCriticalSection(&executionLock); }
    void LeaveExecution() { LeaveCriticalSection(&executionLock); }

    CStation* station = nullptr;

protected:
    // Puts a job that did not run back at the tail of its queue.
    void PutBack(CJob* job, bool atHead);
    void SignalJobDone() { SetEvent(jobDoneEvent); }
    static bool Contains(const std::deque<CJob*>& queue, CJob* job);
    static void Remove(std::deque<CJob*>& queue, CJob* job);

    CRITICAL_SECTION executionLock;
    std::recursive_timed_mutex queueMutex;
    std::deque<CJob*> readQueue;
    CJob* currentJob = nullptr;
    CJob* awaitedJob = nullptr;
    HANDLE stopEvent = nullptr;
    HANDLE jobDoneEvent = nullptr;
    std::deque<CJob*> writeQueue;
    DWORD writeRun = 0;
    BOOL lastIdleResult = FALSE;
};

// The station's socket on its protocol thread.
class CSocketClient {
public:
    ~CSocketClient() { Close(); }
    // A blocking connect with the time-out, from bindAddress:bindPort when
    // bindAddress is not empty; false with the error stored.
    bool Connect(const std::string& host, int port, DWORD timeoutMs, const std::string& bindAddress = std::string(),
                 int bindPort = 0);
    // Waits up to timeoutMs for data; the byte count, 0 when the peer closed
    // or nothing came (error set), -1 on a socket error.
    int Receive(BYTE* buffer, int length, DWORD timeoutMs);
    bool Send(const BYTE* bytes, int length, DWORD timeoutMs);
    // One send call: the bytes it took (waiting up to timeoutMs for room),
    // 0 with the error stored when it took none.
    int SendSome(const BYTE* bytes, int length, DWORD timeoutMs);
    // Open, and not closed by the peer.
    bool IsConnected() const;
    bool HasPendingInput() const;
    void Close();
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }
    int LastError() const { return m_error; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_error = 0;
};

class CTCPIPProtocolThread : public CProtocolThread {
    DECLARE_DYNCREATE(CTCPIPProtocolThread)
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    CSocketClient& Socket() { return m_socket; }

private:
    CSocketClient m_socket;
};

class CTCPIPRASProtocolThread : public CTCPIPProtocolThread {
    DECLARE_DYNCREATE(CTCPIPRASProtocolThread)
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;

protected:
    CTCPIPRASStation* dialUpStation = nullptr;
    DWORD lastActivity = 0;
    DWORD failedDials = 0;
};
