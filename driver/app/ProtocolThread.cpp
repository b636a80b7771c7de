// The protocol threads: job queues, selection and execution, the socket of
// the TCP/IP stations and the connection supervision of the dial-up ones.
#include "platform/platform.h"

#include "driver/app/ProtocolThread.h"

#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TCPIPStation.h"
#include "driver/app/TarkonDriverApp.h"

#include <algorithm>
#include <chrono>

using tarkon::CSafeWinThreadPointer;
// Runs a station's jobs one at a time on the station's own thread. Callers put jobs into a read or
// a write queue, a posted WM_KICKIDLE wakes the idle loop, and an idle turn takes a job, executes
// it and then releases it or queues it again. queueMutex guards the queues and is held briefly;
// executionLock is held for the whole run of a job. A caller that waits for its job sleeps on
// jobDoneEvent with queueMutex released. The dial-up thread replaces the idle turn with one that
// brings the line up before it runs jobs and drops it after a quiet period.
IMPLEMENT_DYNCREATE(CProtocolThread, CSafeWinThreadPointer)
IMPLEMENT_DYNCREATE(CTCPIPProtocolThread, CProtocolThread)
IMPLEMENT_DYNCREATE(CTCPIPRASProtocolThread, CTCPIPProtocolThread)

CProtocolThread::CProtocolThread() {
    InitializeCriticalSection(&executionLock);
    // Both events are manual-reset: stopEvent stays set for later waits once quitting has begun,
    // and jobDoneEvent is reset by QueueJob before it waits.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    jobDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CProtocolThread::~CProtocolThread() {
    CloseHandle(stopEvent);
    CloseHandle(jobDoneEvent);
    DeleteCriticalSection(&executionLock);
}

// The station must be assigned before the thread starts; without one the start fails and OnStart
// does not run.
BOOL CProtocolThread::InitInstance() {
    if (!CSafeWinThreadPointer::InitInstance() || !station) return FALSE;
    OnStart();
    return TRUE;
}

int CProtocolThread::ExitInstance() {
    OnEnd();
    return CSafeWinThreadPointer::ExitInstance();
}

BOOL CProtocolThread::PostQuit() {
    // Set before the quit is posted, so that an idle turn sitting in its WaitTime pause ends at
    // once and does not start another job.
    SetEvent(stopEvent);
    return CSafeWinThreadPointer::PostQuit();
}

BOOL CProtocolThread::RetryPostQuit(DWORD timeout, DWORD interval) {
    SetEvent(stopEvent);
    return CSafeWinThreadPointer::RetryPostQuit(timeout, interval);
}

// Clears the job pointers but leaves the queues, so jobs queued before the start still run.
void CProtocolThread::OnStart() {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    currentJob = nullptr;
    awaitedJob = nullptr;
}

void CProtocolThread::OnEnd() {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    currentJob = nullptr;
    awaitedJob = nullptr;
}

// The running job has been taken out of its queue and does not count here.
bool CProtocolThread::HasQueuedJobs() {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    return !readQueue.empty() || !writeQueue.empty();
}

CJob* CProtocolThread::AwaitedJob() {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    return awaitedJob;
}

// A critical section has no owner object to release it during unwinding, so the catch block leaves
// it before rethrowing. Otherwise a job that throws would block the next EnterExecution from
// another thread.
void CProtocolThread::ProcessJobsLocked() {
    EnterCriticalSection(&executionLock);
    try {
        ProcessJobs();
    } catch (...) {
        LeaveCriticalSection(&executionLock);
        throw;
    }
    LeaveCriticalSection(&executionLock);
}

BOOL CProtocolThread::OnIdle(LONG count) {
    BOOL r = CSafeWinThreadPointer::OnIdle(count);
    if (!HasPendingWork()) return r;
    // Jobs run after the base class has finished its own idle work. The wait both paces the jobs
    // by WaitTime and watches for the stop; a set stopEvent skips the job.
    if (!r && HasQueuedJobs()) {
        CTarkonDriverApp* app = GetDriverApp();
        DWORD wait = app ? app->WaitTime : 0;
        if (WaitForSingleObject(stopEvent, wait) == WAIT_TIMEOUT) {
            ProcessJobsLocked();
            r = HasQueuedJobs();
        }
    }
    // QueueJob reads this to decide whether the loop still turns by itself or needs a kick.
    lastIdleResult = r;
    return r;
}

bool CProtocolThread::Contains(const std::deque<CJob*>& queue, CJob* job) {
    return std::find(queue.begin(), queue.end(), job) != queue.end();
}

void CProtocolThread::Remove(std::deque<CJob*>& queue, CJob* job) {
    queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
}

// Writes go first. writeRun counts the writes since the last read: with both queues filled, writes
// are taken at counts 0 to 4, and at 5 a read is taken and the count returns to 0. Writes made
// while no read waited count too, so after seven of them the next read to arrive goes first. On
// empty queues the result is null and fromReadQueue is not set.
CJob* CProtocolThread::GetNextJob(bool& fromReadQueue) {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    if (readQueue.empty() && writeQueue.empty()) return nullptr;
    CJob* job = nullptr;
    if (writeQueue.empty() || (writeRun > 4 && !readQueue.empty())) {
        job = readQueue.front();
        readQueue.pop_front();
        writeRun = 0;
        fromReadQueue = true;
    } else {
        job = writeQueue.front();
        writeQueue.pop_front();
        ++writeRun;
        fromReadQueue = false;
    }
    return job;
}

bool CProtocolThread::QueueJob(CJob* job, bool toFront, DWORD waitMs) {
    if (!job) return false;
    // When the queues stay locked for 5 ms the caller gets false and the job is unchanged, neither
    // queued nor flagged.
    std::unique_lock<std::recursive_timed_mutex> guard(queueMutex, std::chrono::milliseconds(5));
    if (!guard.owns_lock()) return false;
    bool added = false;
    // The running job is not put into a queue; ProcessJobs decides after Execute where it goes.
    // Its writeRequested stays set for that decision.
    if (job != currentJob) {
        const bool inRead = Contains(readQueue, job);
        const bool inWrite = Contains(writeQueue, job);
        auto put = [&](std::deque<CJob*>& q) {
            if (toFront)
                q.push_front(job);
            else
                q.push_back(job);
        };
        // These branches keep a job in one queue at a time. writeRequested is used up when the job
        // enters the write queue, so a later read poll of the same job does not count as a write.
        if (!inRead && !inWrite) {
            if (job->writeRequested) {
                put(writeQueue);
                job->writeRequested = 0;
            } else {
                put(readQueue);
            }
            added = true;
        } else if (inRead && !inWrite) {
            if (job->writeRequested) {
                Remove(readQueue, job);
                put(writeQueue);
                job->writeRequested = 0;
            } else if (toFront) {
                Remove(readQueue, job);
                readQueue.push_front(job);
            }
        } else {
            // A job already waiting to write stays a write even if this call asked for a read.
            if (toFront) {
                Remove(writeQueue, job);
                writeQueue.push_front(job);
            }
            job->writeRequested = 0;
            Remove(readQueue, job);
        }
    }
    job->queued = 1;
    const size_t queuedJobs = readQueue.size() + writeQueue.size();
    if (waitMs == 0) {
        // A kick is needed when the job is the sole one queued or the last idle turn reported no
        // more work; in other cases the loop is still turning and finds the job itself.
        if (added && (queuedJobs == 1 || !lastIdleResult)) PostThreadMessage(WM_KICKIDLE, 0, 0);
        return true;
    }
    CJob* previous = awaitedJob;
    awaitedJob = job;
    // Reset while queueMutex is still held: the protocol thread cannot take the newly queued job
    // and signal its end before the reset, which would lose the signal.
    ResetEvent(jobDoneEvent);
    if (added && queuedJobs == 1) PostThreadMessage(WM_KICKIDLE, 0, 0);
    // The protocol thread needs this mutex to take the job, so waiting with it held would run into
    // the time-out.
    guard.unlock();
    const bool done = WaitForSingleObject(jobDoneEvent, waitMs) == WAIT_OBJECT_0;
    guard.lock();
    // Restoring the previous value lets one wait nest inside another. After a time-out the job
    // stays queued and can still run later.
    awaitedJob = previous;
    return done;
}

// Appends the jobs as they come: duplicates are not looked for, writeRequested is not examined and
// queued is not set, so this is left to the caller. One kick covers the whole batch.
void CProtocolThread::QueueJobs(const std::vector<CJob*>& jobs) {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    const bool wasEmpty = readQueue.empty();
    readQueue.insert(readQueue.end(), jobs.begin(), jobs.end());
    if (wasEmpty && !jobs.empty()) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

// Moves a waiting read to the tail of the write queue, where GetNextJob prefers it, without making
// it a write: writeRequested is cleared. A job in neither queue, such as the running one, is left
// alone.
void CProtocolThread::PromoteJob(CJob* job) {
    if (!job || !job->queued) return;
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    const bool inRead = Contains(readQueue, job);
    const bool inWrite = Contains(writeQueue, job);
    if (inWrite && !inRead) {
        job->writeRequested = 0;
    } else if (inRead && !inWrite) {
        writeQueue.push_back(job);
        job->writeRequested = 0;
        Remove(readQueue, job);
    }
}

void CProtocolThread::PutBack(CJob* job, bool atHead) {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    // The queue follows writeRequested as it stands now, not the queue the job was taken from.
    std::deque<CJob*>& q = job->writeRequested ? writeQueue : readQueue;
    job->writeRequested = 0;
    if (atHead)
        q.push_front(job);
    else
        q.push_back(job);
}

void CProtocolThread::ProcessJobs() {
    CJob* saved = currentJob;
    // The destructor restores currentJob on every way out, including an exception from Execute,
    // and puts back the outer job if this call was nested.
    struct Restore {
        CProtocolThread& t;
        CJob* job;
        ~Restore() {
            std::lock_guard<std::recursive_timed_mutex> guard(t.queueMutex);
            t.currentJob = job;
        }
    } restore{*this, saved};
    bool fromRead = false;
    CJob* job = GetNextJob(fromRead);
    if (!job) return;
    {
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        currentJob = job;
    }
    CTarkonDriverApp* app = GetDriverApp();
    const bool suspendInError = app && app->SuspendTasksInError;
    const DWORD holdBack = app ? app->DefRefreshTimeNotInUse : 0;
    CStation* s = job->station;
    if (s) {
        bool held = false;
        bool suspended = false;
        // The quality is set once, on the first held job, and not again while it already reads 8.
        if (s->GetStateVariableBit(CStation::StateSuspended, suspended) && suspended) {
            if (s->GetQuality() != 8) s->SetQualityAndReset(8, true);
            held = true;
        } else if (!suspendInError) {
            // Hold-back per job here, per station in the next branch; a holdBack of 0 turns both
            // off. The unsigned difference survives the wrap of GetTickCount: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms.
            held = job->inError && holdBack != 0 && GetTickCount() - job->lastExecution < holdBack;
        } else {
            held = s->IsInError() && holdBack != 0 && GetTickCount() - s->errorTime < holdBack;
        }
        if (held) {
            // A held job goes to the tail so that others get their turn. A waiter in QueueJob is
            // woken although nothing ran, and the short sleep keeps a queue of held jobs from
            // spinning the loop.
            PutBack(job, false);
            SignalJobDone();
            Sleep(1);
            return;
        }
    }
    const bool again = job->Execute();
    // currentJob is cleared before JobReleased because QueueJob does not queue a job that is still
    // current. Whether the job was awaited is noted beforehand, so the job is not touched after
    // the application has it back.
    auto release = [&] {
        {
            std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
            currentJob = nullptr;
        }
        const bool awaited = job == awaitedJob;
        if (app) app->JobReleased(job);
        if (awaited) SignalJobDone();
    };
    // Such a job is released after one run whatever Execute returned, and is not used afterwards.
    if (job->state & CJob::AutoDelete) {
        release();
        return;
    }
    if (!suspendInError) {
        if (!again) {
            release();
            return;
        }
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        readQueue.push_back(job);
    } else if (s && s->IsInError() && again) {
        // With the station in error the job keeps its place at the head, so the order of the jobs
        // survives until the station answers again.
        PutBack(job, true);
    } else if ((!again && !job->writeRequested) || job == awaitedJob) {
        release();
        return;
    } else {
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        readQueue.push_back(job);
    }
    // Reached by the paths that queued the job again; release signals for itself.
    if (job == awaitedJob) SignalJobDone();
}

bool CSocketClient::Connect(const std::string& host, int port, DWORD timeoutMs, const std::string& bindAddress,
                            int bindPort) {
    Close();
    uint32_t address = 0;
    if (!plat::ResolveHostV4(host.c_str(), &address)) {
        m_error = 11001;  // host not found
        return false;
    }
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) {
        m_error = WSAGetLastError();
        return false;
    }
    if (!bindAddress.empty()) {
        uint32_t local = 0;
        if (!plat::ResolveHostV4(bindAddress.c_str(), &local)) {
            m_error = WSAEADDRNOTAVAIL;
            Close();
            return false;
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(uint16_t(bindPort));
        from.sin_addr.s_addr = local;
        if (bind(m_socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            m_error = WSAGetLastError();
            Close();
            return false;
        }
    }
    // With a non-blocking socket, connect returns at once and WaitSocket limits the wait to
    // timeoutMs. The socket stays non-blocking, and the send loops count on that when they handle
    // WSAEWOULDBLOCK.
    ULONG nonBlocking = 1;
    ioctlsocket(m_socket, LONG(FIONBIO), &nonBlocking);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = address;
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) {
            m_error = e;
            Close();
            return false;
        }
        if (plat::WaitSocket(m_socket, true, timeoutMs) != 1) {
            m_error = WSAETIMEDOUT;
            Close();
            return false;
        }
        // A writable socket means that the attempt has ended, not that it succeeded; SO_ERROR
        // holds the outcome, such as a refusal.
        int soError = 0;
        int len = sizeof soError;
        getsockopt(m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        if (soError != 0) {
            m_error = soError;
            Close();
            return false;
        }
    }
    m_error = 0;
    return true;
}

bool CSocketClient::IsConnected() const {
    if (m_socket == INVALID_SOCKET) return false;
    // Readable with nothing to read: the peer has closed (or the link failed).
    const int w = plat::WaitSocket(m_socket, false, 0);
    if (w < 0) return false;
    if (w == 0) return true;
    // Nothing is consumed. Unread bytes count as connected even if the peer has closed since, so
    // its last answer can still be received.
    ULONG waiting = 0;
    return ioctlsocket(m_socket, LONG(FIONREAD), &waiting) == 0 && waiting > 0;
}

bool CSocketClient::HasPendingInput() const {
    if (m_socket == INVALID_SOCKET) return false;
    ULONG waiting = 0;
    return ioctlsocket(m_socket, LONG(FIONREAD), &waiting) == 0 && waiting > 0;
}

int CSocketClient::SendSome(const BYTE* bytes, int length, DWORD timeoutMs) {
    if (m_socket == INVALID_SOCKET) {
        m_error = WSAENOTSOCK;
        return 0;
    }
    for (;;) {
        const int r = send(m_socket, reinterpret_cast<const char*>(bytes), length, 0);
        if (r > 0) return r;
        const int e = WSAGetLastError();
        if (r < 0 && e == WSAEWOULDBLOCK && plat::WaitSocket(m_socket, true, timeoutMs) == 1) continue;
        // A send buffer that stays full is reported as a time-out. A missing system error becomes
        // WSAECONNRESET, so a result of 0 comes with a nonzero error.
        m_error = r < 0 && e == WSAEWOULDBLOCK ? WSAETIMEDOUT : (e ? e : WSAECONNRESET);
        return 0;
    }
}

// May return fewer bytes than asked. A time-out and a close by the peer both give 0; LastError
// tells them apart as WSAETIMEDOUT and WSAECONNRESET. The socket stays open in both cases.
int CSocketClient::Receive(BYTE* buffer, int length, DWORD timeoutMs) {
    if (m_socket == INVALID_SOCKET) {
        m_error = WSAENOTSOCK;
        return -1;
    }
    int w = plat::WaitSocket(m_socket, false, timeoutMs);
    if (w == 0) {
        m_error = WSAETIMEDOUT;
        return 0;
    }
    if (w < 0) {
        m_error = WSAGetLastError();
        return -1;
    }
    int r = recv(m_socket, reinterpret_cast<char*>(buffer), length, 0);
    if (r > 0) return r;
    m_error = r == 0 ? WSAECONNRESET : WSAGetLastError();
    return r == 0 ? 0 : -1;
}

// The time-out applies to each wait for room, so a long send can take longer in total. After
// false, part of the bytes may have gone out and the caller is not told how many. A full buffer
// leaves WSAEWOULDBLOCK here, not the WSAETIMEDOUT of SendSome.
bool CSocketClient::Send(const BYTE* bytes, int length, DWORD timeoutMs) {
    int sent = 0;
    while (sent < length) {
        if (m_socket == INVALID_SOCKET) {
            m_error = WSAENOTSOCK;
            return false;
        }
        int r = send(m_socket, reinterpret_cast<const char*>(bytes + sent), length - sent, 0);
        if (r > 0) {
            sent += r;
            continue;
        }
        int e = WSAGetLastError();
        if (r < 0 && e == WSAEWOULDBLOCK && plat::WaitSocket(m_socket, true, timeoutMs) == 1) continue;
        m_error = e ? e : WSAECONNRESET;
        return false;
    }
    return true;
}

// May be called repeatedly. m_error is kept, so Connect can store its error and then close.
void CSocketClient::Close() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

BOOL CTCPIPProtocolThread::InitInstance() { return CProtocolThread::InitInstance(); }

int CTCPIPProtocolThread::ExitInstance() {
    m_socket.Close();
    return CProtocolThread::ExitInstance();
}

BOOL CTCPIPRASProtocolThread::InitInstance() {
    if (!CTCPIPProtocolThread::InitInstance()) return FALSE;
    // Null when the station is of another class; OnIdle then runs jobs without looking at a line.
    dialUpStation = dynamic_cast<CTCPIPRASStation*>(station);
    if (station) station->SetQualityAndReset(8, true);
    lastActivity = GetTickCount();
    return TRUE;
}

int CTCPIPRASProtocolThread::ExitInstance() {
    if (dialUpStation) {
        dialUpStation->CloseConnectingDialog();
        dialUpStation->HangUp();
    }
    return CTCPIPProtocolThread::ExitInstance();
}

BOOL CTCPIPRASProtocolThread::OnIdle(LONG count) {
    // Calls the base of CProtocolThread directly, because CProtocolThread::OnIdle would run a job
    // without checking that the line is up.
    BOOL r = CSafeWinThreadPointer::OnIdle(count);
    if (!HasPendingWork() || r) return r;
    CTarkonDriverApp* app = GetDriverApp();
    if (app && app->IsShuttingDown()) {
        lastIdleResult = FALSE;
        return FALSE;
    }
    if (WaitForSingleObject(stopEvent, app ? app->WaitTime : 0) != WAIT_TIMEOUT) return r;
    CTCPIPRASStation* s = dialUpStation;
    const auto bitOf = [s](WORD bit) {
        bool value = false;
        return s && s->GetStateVariableBit(bit, value) && value;
    };
    const auto setBit = [s](WORD bit, bool value) {
        if (s) s->SetStateVariableBit(value, bit);
    };
    const auto goodToInitial = [s](bool mark) {
        if (s && s->GetQuality() == 192) s->SetQualityAndReset(8, mark);
    };
    const bool dials = s && s->EnableRASCallOnThisStation;
    if (dials && bitOf(CStation::StateDial)) {
        s->Dial();
        setBit(CStation::StateDial, false);
        setBit(CStation::StateSuspended, false);
    }
    // Handled after the dial command, so when both bits are set the line ends hung up and the
    // station suspended.
    if (s && bitOf(CStation::StateHangUp)) {
        s->HangUp();
        setBit(CStation::StateHangUp, false);
        setBit(CStation::StateSuspended, true);
        setBit(CStation::StateDialUpInUse, false);
        goodToInitial(true);
    }
    if (HasQueuedJobs()) {
        // A station that does not dial counts as connected. The branches below for a state under 1
        // are therefore reached with a dialling station, and s is not null there.
        const int state = dials ? s->GetConnectStatus() : 1;
        if (state >= 1) {
            if (dials) setBit(CStation::StateDialUpInUse, true);
            if (s) s->CloseConnectingDialog();
            failedDials = 0;
            lastActivity = GetTickCount();
            ProcessJobsLocked();
            // Taken again after the job, so that the quiet period starts at its end and a long job
            // does not use it up.
            lastActivity = GetTickCount();
            Sleep(1);
        } else if (state < 0) {
            // A dial that does not come up within 40 s is given up.
            SYSTEMTIME st{};
            GetLocalTime(&st);
            DATE now = 0;
            SystemTimeToVariantTime(&st, &now);
            // A DATE counts days, so 86400 turns the difference into seconds: 0.0005 days are 43.2
            // s and end the attempt.
            if (s->HasConnection() && (now - s->StartConnectionTime) * 86400.0 > 40.0) {
                s->HangUp();
                setBit(CStation::StateDialUpInUse, false);
            }
        } else {
            setBit(CStation::StateDialUpInUse, false);
            if (!s->DialOnlyOnCommand && !bitOf(CStation::StateSuspended)) {
                // With Retries at 3, three turns that find the line down dial again and the fourth
                // gives up and reports the error.
                if (++failedDials <= s->Retries) {
                    s->Dial();
                } else {
                    s->HangUp();
                    setBit(CStation::StateDialUpInUse, false);
                    s->ReportResult(true, s->LastRASErrorNumber, s->LastRASErrorString, false, 0);
                    failedDials = 0;
                    // The read jobs go back to the application and poll again
                    // only after the pause.
                    std::vector<CJob*> released;
                    {
                        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
                        // The list is taken under the lock, but the jobs are handed back without
                        // it. Queued writes stay where they are.
                        released.assign(readQueue.begin(), readQueue.end());
                        readQueue.clear();
                    }
                    const DWORD until = GetTickCount() + std::max<DWORD>(s->RetryAfterSecs, 1) * 1000;
                    for (CJob* job : released) {
                        job->lastExecution = GetTickCount();
                        // The pause is at least one second; a tick sum that wraps to exactly 0 is
                        // stored as 1.
                        job->pollingPausedUntil = until ? until : 1;
                        if (app) app->JobReleased(job);
                    }
                }
            }
        }
        // Jobs are still due or were just run, so the loop keeps turning and looks at the line
        // again without a new message.
        lastIdleResult = TRUE;
        return TRUE;
    }
    // Idle: a dialling station lets its link go when it is gone or unused.
    // A station that does not dial keeps its state between polls.
    if (!dials) {
        lastIdleResult = r;
        return r;
    }
    if (s->GetConnectStatus() == 0) {
        s->CloseConnectingDialog();
        s->HangUp();
        setBit(CStation::StateDialUpInUse, false);
        goodToInitial(false);
        lastIdleResult = r;
        return r;
    }
    // Counted from the end of the last job. A station that dials only on command keeps its line
    // until it is told to hang up.
    if (!s->DialOnlyOnCommand && GetTickCount() - lastActivity > s->DisconnectAfterSecs * 1000) {
        failedDials = 0;
        s->HangUp();
        setBit(CStation::StateDialUpInUse, false);
        goodToInitial(false);
        lastIdleResult = r;
        return r;
    }
    // The line is up but unused: the loop keeps turning, slowed to about 10 ms, so that the
    // disconnect time is noticed without a message arriving.
    Sleep(10);
    lastIdleResult = TRUE;
    return TRUE;
}
