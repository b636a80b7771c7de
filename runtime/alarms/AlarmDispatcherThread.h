// CAlarmDispatcherThread: the link to the outside alarm dispatcher. It
// turns alarm events and custom messages into records, writes them into the
// dispatcher's shared-memory queue and starts the dispatcher program when
// the queue does not exist. No record is dropped: one the queue refuses,
// those a dispatcher that ended or reads nothing left in its queue, and the
// dispatches a stop could not hand over (after a bounded wait) are kept in
// a file of the data root and sent first once a dispatcher serves again.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win32/Process.h"
#include "platform/win32/QueueBound.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CAlarmThresholdObject;
class CAlarmManager;
class CXQueue;
struct AlarmRecipientUser;

// Dispatch kinds: SMS 0-3, e-mail 4-7, each ON, ACK, RESET, OFF.
enum : int {
    DISPATCH_SMS_ON = 0,
    DISPATCH_SMS_ACK = 1,
    DISPATCH_SMS_RESET = 2,
    DISPATCH_SMS_OFF = 3,
    DISPATCH_EMAIL_ON = 4,
    DISPATCH_EMAIL_ACK = 5,
    DISPATCH_EMAIL_RESET = 6,
    DISPATCH_EMAIL_OFF = 7,
};

struct DispatcherCustomMessage {
    CString media, text, recipient;
    DWORD severity = 0;
};

class CAlarmDispatcherThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CAlarmDispatcherThread)
public:
    CAlarmDispatcherThread();
    explicit CAlarmDispatcherThread(CAlarmManager* manager);
    ~CAlarmDispatcherThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    BOOL PostQuit() override;

    void QueueDispatch(CAlarmThresholdObject* threshold, int kind);
    // False, with a line that names it, when the message is longer than the
    // dispatcher's queue takes: it could never be sent.
    bool QueueCustomMessage(const CString& media, const CString& text, const CString& recipient, DWORD severity);
    BOOL OpenQueue();
    BOOL DispatchAlarm(CAlarmThresholdObject* threshold, int kind);
    BOOL DispatchCustomMessage(const DispatcherCustomMessage& message);
    bool HasWork();
    // The bounds of the alarm dispatches and the messages waiting for the
    // dispatcher (tests use small ones): while it is missing or held up,
    // newer ones are dropped and counted (a message's call answers False).
    plat::QueueBound AlarmLimit, CustomLimit;

    // The record of one recipient (or of the group) and its queue entry.
    static CString FormatRecord(const CString& media, const CString& text, DWORD severity, const CString& group,
                                const CString& recipient, const AlarmRecipientUser* user);
    static CString FormatEntry(const CString& record, DWORD threadId);
    // The bytes of a record's queue entry (UTF-16LE with its zero).
    static size_t EntryBytes(const CString& record);
    // Whether a line of the kept file has the form of a record: UTF-8 without
    // control characters (its line breaks escaped), media, text, a decimal
    // severity and the fields after it, "|0" at its end.
    static bool IsRecordForm(const std::string& line);
    // A record as a log line names it: its media, recipient and first words.
    static CString NameOfRecord(const CString& record);
    // The first words of a text, "..." where it was cut.
    static CString FirstWords(const CString& text);
    // How long a queue call that began at `start` has lasted at `now` (the
    // tick count of the watcher); 0 when the call began after `now`.
    static ULONGLONG CallHeldMs(ULONGLONG start, ULONGLONG now) { return now > start ? now - start : 0; }
    // The message text of an alarm dispatch for the user.
    CString BuildAlarmText(CAlarmThresholdObject* threshold, int kind, const CString& user);

    CAlarmManager* Manager = nullptr;
    // The dispatcher program: "Dispatcher.exe" beside this program unless
    // set (tests). Started with "/r".
    CString ProgramPath;
    // The queue; the data root's "AlrmDsptchMessages" queue
    // (xqueue::InstanceQueueName) unless set (tests).
    CString QueueName;
    // How long the queue is awaited after starting the program (10 s; tests
    // shorten it); it is taken as soon as it is there, and a stop ends the
    // wait.
    DWORD StartWaitMs = 10000;
    // How long a stop waits for dispatches that the queue does not take
    // (a dispatcher that reads nothing); then they are kept for the next
    // start with a message and the thread ends.
    DWORD StopDeliveryMs = 2000;
    // How long the oldest record of the queue may stay unread before the
    // dispatcher counts as reading nothing: one this thread started is then
    // ended and started again; either way what it has not read is kept.
    DWORD StallMs = 10000;
    // The tick source (GetTickCount64) of the queue-call watch: tests set
    // their own.
    std::atomic<ULONGLONG (*)()> Ticks{&GetTickCount64};
    // Whether a stop kept records for the queue (empty: the default one).
    static bool HasKeptRecords(const CString& queueName);
    // The dispatches still waiting (alarm and custom), for the stop's texts.
    size_t WaitingCount();

private:
    // Writes one record; one the queue can never take (too long for it) is
    // said and dropped, one a failed write did not hand over is kept.
    void SendRecord(const CString& record, const CString& errorSource, const CString& errorRecipient,
                    const CString& media, const CString& status);
    // The largest entry the queue takes: the open queue's, or the
    // dispatcher's default before one was open.
    std::atomic<uint32_t> m_maxEntryBytes;
    bool Refuse(const CString& record, const CString& context);
    // A record of the current dispatch was refused and said: its other
    // recipients' records, refused alike, are not said again.
    bool m_refusalSaid = false;
    // Writes the queue entry of one record: the queue's error code.
    int WriteRecord(const CString& record);
    // Resolves the recipient: FALSE when it is neither a group nor a user.
    bool ResolveRecipient(const CString& recipient, bool& isGroup, std::vector<AlarmRecipientUser>& users);

    // Says a bound's first drop and, once its queue drained, the count.
    void ReportLimits();
    static size_t MessageBytes(const DispatcherCustomMessage& m) {
        return sizeof(m) + size_t(m.media.GetLength() + m.text.GetLength() + m.recipient.GetLength()) * 2;
    }
    std::mutex m_requestLock;
    std::deque<std::pair<CAlarmThresholdObject*, int>> m_requests, m_work;
    std::mutex m_customLock;
    std::deque<DispatcherCustomMessage> m_customRequests, m_customWork;
    bool TryOpen();
    void CloseQueue();
    // The records the queue did not take: kept in a file of the data root
    // (named after the queue, the default one's after its plain name, so
    // that any start on the data root finds it), sent first once the queue
    // opens again.
    CString KeptRecordsPath() const { return KeptRecordsPathOf(QueueName); }
    static CString KeptRecordsPathOf(const CString& queueName);
    // Appends to the kept file, under a lock of the data root; false (with
    // nothing written) when the file cannot take them.
    bool AppendKeptRecords(const std::vector<CString>& records);
    void KeepWaitingRecords();
    void SendKeptRecords();
    // Reads the kept file (under its lock). One that cannot be read (too
    // large, a FIFO, a folder) is said and set aside, and the records that
    // can be read from it are taken: false only when it cannot be moved.
    bool ReadKeptFile(std::string& bytes);
    // Appends lines that can never be sent to the file beside the kept one,
    // so that nothing is lost: its name, empty when it could not take them.
    CString SetAsideLines(const std::vector<std::string>& lines);
    // Keeps what the queue holds unread, with the line that says why (only
    // when something was unread, if asked).
    void KeepUnread(const CString& why, bool onlyWhenUnread);
    // The records of the failed writes of this pass go to the kept file.
    void KeepUnsent();
    // Whether the dispatcher is gone or reads nothing; if so, what it has
    // not read is kept, the queue is closed (the next pass opens it again
    // and starts the dispatcher when needed) and the result is true.
    bool WatchDispatcher();
    bool DispatcherGone() const;
    static constexpr size_t kMaxKeptBytes = 4u << 20;
    // While set, records are collected here rather than written.
    std::vector<CString>* m_keep = nullptr;
    // Records whose write failed in this pass.
    std::vector<CString> m_unsent;
    // A kept file waits to be sent.
    bool m_keptWaiting = false;
    // A kept file that can be neither read nor moved aside was said.
    bool m_keptUnreadableSaid = false;
    // The oldest unread message seen, and since when.
    bool m_stallWatched = false;
    uint32_t m_stallId = 0;
    DWORD m_stallSince = 0;
    bool m_stallReported = false;
    UINT_PTR m_watchTimer = 0;
    // The program was started and its queue is awaited.
    std::atomic<bool> m_programStarting{false};
    // The queue was open at least once in this run.
    bool m_attached = false;
    // Starts the dispatcher program; a failure is reported once, with the
    // program's name, until a start succeeds.
    bool StartProgram();
    bool Aborted() const { return WaitForSingleObject(m_abort, 0) == WAIT_OBJECT_0; }
    CString EffectiveQueueName() const { return EffectiveQueueName(QueueName); }
    static CString EffectiveQueueName(const CString& queueName);
    bool EndStaleDispatcher();

    // A dispatcher stopped while it holds one of the queue's process-shared
    // locks (which only its death frees) would hold this thread inside a
    // queue call for good, where no watch of its own runs: a watcher thread
    // ends the dispatcher this thread started once a call lasts longer
    // than any bound of the queue allows.
    class QueueCall {
    public:
        explicit QueueCall(CAlarmDispatcherThread& t) : m_t(t) { t.m_queueCallSince = kCallActive | t.Ticks.load()(); }
        ~QueueCall() { m_t.m_queueCallSince = 0; }
        QueueCall(const QueueCall&) = delete;
        QueueCall& operator=(const QueueCall&) = delete;

    private:
        CAlarmDispatcherThread& m_t;
    };
    void StartCallWatcher();
    void StopCallWatcher();
    void WatchQueueCalls();
    // The tick (GetTickCount64) at which the current queue call began, with
    // kCallActive set; 0 when none runs.
    static constexpr ULONGLONG kCallActive = 1ull << 63;
    std::atomic<ULONGLONG> m_queueCallSince{0};
    // The process of the dispatcher this thread started (0: none), for the
    // watcher.
    std::atomic<DWORD> m_startedPid{0};
    // The server process named by the queue's header, for the watcher.
    std::atomic<DWORD> m_queueServer{0};
    std::string ProgramFileName() const;
    std::thread m_callWatcher;
    std::mutex m_callWatchLock;
    std::condition_variable m_callWatchWake;
    bool m_callWatchStop = false;

    std::unique_ptr<CXQueue> m_queue;
    // Whether m_queue is open, for the stop request on another thread.
    std::atomic<bool> m_queueOpen{false};
    PROCESS_INFORMATION m_process{};
    // Set (manual reset) once the stop gives up on the waiting dispatches:
    // ends the waits on the queue and on the program's start.
    HANDLE m_abort = nullptr;
    // The tick (GetTickCount64) of the first stop request, 0 before.
    std::atomic<ULONGLONG> m_stopTick{0};
    // The stop gave up waiting for dispatches the queue did not take.
    std::atomic<bool> m_stopGaveUp{false};
    // A failed start of the program is reported once, not at every pass.
    bool m_startFailureReported = false;
};
