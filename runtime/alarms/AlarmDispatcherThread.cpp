// The alarm dispatcher link: records of alarm events and custom messages
// for every recipient, written into the dispatcher's queue; the dispatcher
// program is started when its queue is missing.
#include "platform/platform.h"

#include "runtime/alarms/AlarmDispatcherThread.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/alarms/XQueue.h"
#include "runtime/alarms/XQueueLayout.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/HostProcess.h"
#include "platform/win32/File.h"
#include "platform/win32/RegularFile.h"
#include "runtime/foundation/StringTable.h"
#include "platform/win32/Process.h"
#include "platform/ui/WinUser.h"

#include <algorithm>
#include <optional>

IMPLEMENT_DYNCREATE(CAlarmDispatcherThread, CSafeWinThreadPointer)

namespace {

// The first of a work list, taken under its lock; more tells whether others
// wait. The lists are the dispatcher thread's, but the stop and the exit
// count and take them from other threads under their locks.
template <class T>
std::optional<T> TakeFirst(std::mutex& lock, std::deque<T>& list, bool& more) {
    std::lock_guard guard(lock);
    more = false;
    if (list.empty()) return std::nullopt;
    std::optional<T> first(std::move(list.front()));
    list.pop_front();
    more = !list.empty();
    return first;
}

const UINT kEventTexts[4] = {EVENT_ALARM_ON_TYPE, EVENT_ALARM_ACK_TYPE, EVENT_ALARM_RESET_TYPE, EVENT_ALARM_OFF_TYPE};

CString Media(int kind) { return kind < DISPATCH_EMAIL_ON ? u"sms" : u"email"; }
CString EventText(int kind) { return FormatResourceString(kEventTexts[kind & 3]); }

// The users of a group: the first of each name, in character-code order.
void OrderUsers(std::vector<AlarmRecipientUser>& users) {
    std::vector<AlarmRecipientUser> unique;
    for (const AlarmRecipientUser& u : users)
        if (std::none_of(unique.begin(), unique.end(), [&](const AlarmRecipientUser& v) { return v.name == u.name; }))
            unique.push_back(u);
    std::stable_sort(unique.begin(), unique.end(), [](const AlarmRecipientUser& a, const AlarmRecipientUser& b) {
        return a.name.Str() < b.name.Str();
    });
    users.swap(unique);
}

}  // namespace

CAlarmDispatcherThread::CAlarmDispatcherThread() : m_abort(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
CAlarmDispatcherThread::CAlarmDispatcherThread(CAlarmManager* manager) : CAlarmDispatcherThread() { Manager = manager; }

CAlarmDispatcherThread::~CAlarmDispatcherThread() {
    if (m_abort) CloseHandle(m_abort);
}

CString CAlarmDispatcherThread::EffectiveQueueName(const CString& queueName) {
    return queueName.IsEmpty() ? CString(xqueue::InstanceQueueName(u"AlrmDsptchMessages").c_str()) : queueName;
}

size_t CAlarmDispatcherThread::WaitingCount() {
    size_t n = 0;
    {
        std::lock_guard guard(m_requestLock);
        n += m_requests.size() + m_work.size();
    }
    std::lock_guard guard(m_customLock);
    return n + m_customRequests.size() + m_customWork.size();
}

BOOL CAlarmDispatcherThread::InitInstance() {
    plat::SetThreadName("shmi-dispatch");
    RegisterAlarmStrings();
    m_keptWaiting = HasKeptRecords(QueueName);
    // The dispatcher is watched also while no dispatch comes: one that ends
    // or stops reading is noticed with its records still in the queue.
    m_watchTimer = SetTimer(nullptr, 0, 1000, nullptr);
    StartCallWatcher();
    if (!OpenQueue()) GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_MISSING, LOG_COLOUR_NORMAL);
    return TRUE;
}

int CAlarmDispatcherThread::ExitInstance() {
    if (m_watchTimer) KillTimer(nullptr, m_watchTimer);
    m_watchTimer = 0;
    if (!m_queue) {
        // Closed after a failed write: what the queue still holds unread is
        // looked at all the same (nothing is written into it).
        QueueCall call(*this);
        m_queue = std::make_unique<CXQueue>();
        if (m_queue->Open(EffectiveQueueName().GetString()) != xqueue::XQ_OK) m_queue.reset();
    }
    if (m_queue) {
        // A dispatcher that serves is given a bounded time to read what it
        // has (unless the stop has waited for it already); what it leaves
        // is kept, so that its end loses none of it.
        const DWORD start = GetTickCount();
        while (!m_stopGaveUp && !DispatcherGone() && m_queue->OldestUnread() != xqueue::kNone &&
               GetTickCount() - start < StopDeliveryMs)
            Sleep(20);
        KeepUnread(u"Dispatcher Alarm : the stop came before the alarm dispatcher had read everything", true);
    }
    CloseQueue();
    KeepUnsent();
    // What the queue did not take before the stop is kept as its records
    // for the next start, which sends them first.
    if (WaitingCount()) KeepWaitingRecords();
    if (m_process.hProcess) {
        // The program ends on WM_QUIT to its main thread (or, where that
        // cannot be posted, when its last client has left); one that has
        // not ended within 5 s is ended.
        PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
        if (m_process.hThread) CloseHandle(m_process.hThread);
        // One that never served this thread (stopped while it started) has
        // nothing of it to finish: the stop does not wait for it.
        if (WaitForSingleObject(m_process.hProcess, m_attached ? 5000 : 200) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, UINT(-1));
        CloseHandle(m_process.hProcess);
        m_process = PROCESS_INFORMATION{};
        m_startedPid = 0;
    }
    StopCallWatcher();
    return CSafeWinThreadPointer::ExitInstance();
}

void CAlarmDispatcherThread::StartCallWatcher() {
    m_callWatcher = std::thread([this] { WatchQueueCalls(); });
}

void CAlarmDispatcherThread::StopCallWatcher() {
    {
        std::lock_guard guard(m_callWatchLock);
        m_callWatchStop = true;
    }
    m_callWatchWake.notify_all();
    if (m_callWatcher.joinable()) m_callWatcher.join();
}

void CAlarmDispatcherThread::WatchQueueCalls() {
    plat::SetThreadName("shmi-dispwatch");
    // Longer than a write may take by the queue's own bounds (the write
    // token, free blocks, the write mutex) and than the watch of a hung one.
    const DWORD bound = StallMs + 15000;
    DWORD ended = 0;
    std::unique_lock guard(m_callWatchLock);
    while (!m_callWatchStop) {
        m_callWatchWake.wait_for(guard, std::chrono::milliseconds(250));
        const DWORD since = m_queueCallSince.load();
        const DWORD pid = m_startedPid.load();
        if (!since || !pid || pid == ended || GetTickCount() - since < bound) continue;
        ended = pid;
        CString line;
        line.Format(u"Dispatcher Alarm : the alarm dispatcher (process %u) has held its queue for %.1f s and was "
                    u"ended",
                    unsigned(pid), (GetTickCount() - since) / 1000.0);
        GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        plat::EndProgramProcess(pid, m_programName, 1000);
    }
}

bool CAlarmDispatcherThread::HasWork() {
    bool alarms, custom;
    {
        std::lock_guard guard(m_requestLock);
        alarms = !m_requests.empty() || !m_work.empty();
    }
    {
        std::lock_guard guard(m_customLock);
        custom = !m_customRequests.empty() || !m_customWork.empty();
    }
    return alarms || custom;
}

BOOL CAlarmDispatcherThread::PostQuit() {
    DWORD first = 0;
    const DWORD now = GetTickCount() | 1;
    if (m_stopTick.compare_exchange_strong(first, now)) first = now;
    // Waiting records go out first while the queue can take them (or the
    // dispatcher just started is about to make it), for a bounded time: a
    // dispatcher that reads nothing never holds the stop.
    const bool work = HasWork();
    if (PendingWork() > 0 && (m_queueOpen || m_programStarting) && work && now - first < StopDeliveryMs) return FALSE;
    // The dispatcher had its time: the exit does not wait for it again.
    if (work) m_stopGaveUp = true;
    // A write or a start that is waiting gives up now.
    SetEvent(m_abort);
    return CSafeWinThreadPointer::PostQuit();
}

void CAlarmDispatcherThread::QueueDispatch(CAlarmThresholdObject* threshold, int kind) {
    bool wake;
    {
        std::lock_guard guard(m_requestLock);
        m_requests.emplace_back(threshold, kind);
        wake = m_requests.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmDispatcherThread::QueueCustomMessage(const CString& media, const CString& text, const CString& recipient,
                                                DWORD severity) {
    bool wake;
    {
        std::lock_guard guard(m_customLock);
        m_customRequests.push_back(DispatcherCustomMessage{media, text, recipient, severity});
        wake = m_customRequests.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmDispatcherThread::CloseQueue() {
    {
        QueueCall call(*this);
        m_queue.reset();
    }
    m_queueOpen = false;
}

bool CAlarmDispatcherThread::TryOpen() {
    m_queue = std::make_unique<CXQueue>();
    m_queue->AbortEvent = m_abort;
    int opened;
    {
        QueueCall call(*this);
        opened = m_queue->Open(EffectiveQueueName().GetString());
    }
    if (opened == xqueue::XQ_OK) {
        if (EndStaleDispatcher()) {
            CloseQueue();
            return false;
        }
        m_queueOpen = true;
        m_attached = true;
        m_programStarting = false;
        SendKeptRecords();
        return m_queue != nullptr;
    }
    CloseQueue();
    return false;
}

// A dispatcher whose runtime has gone (killed, or ended at once) and that
// did not end with it serves nobody: it is ended (only a process of the
// dispatcher's program), and this thread starts its own.
bool CAlarmDispatcherThread::EndStaleDispatcher() {
    const uint32_t server = m_queue->Header(xqueue::HDR_SERVER_PROCESS);
    const uint32_t starter = m_queue->Header(xqueue::HDR_SERVER_STARTER);
    if (!server || !starter || plat::IsProcessRunning(starter)) return false;
    std::string program = ProgramPath.IsEmpty() ? std::string("Dispatcher") : plat::MapProgramPath(ProgramPath.Str());
    if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
    // Its queue is not used either way: the dispatcher this thread starts
    // sets it up anew.
    m_queue->Close();
    if (!plat::EndProgramProcess(server, program, 2000)) return true;
    GetGlobalData().LogSystemText(
        CString(plat::Format(u"Dispatcher Alarm : a dispatcher left by an ended runtime (process %u) was ended",
                             unsigned(server))),
        LOG_COLOUR_MESSAGE);
    return true;
}

// With a console of its own (a process group of its own here), the
// dispatcher does not end with a Ctrl+C in this program's terminal: this
// thread ends it after the last dispatch of the stop.
bool CAlarmDispatcherThread::StartProgram() {
    std::u16string arguments = u"/r";
    PROCESS_INFORMATION started{};
    CString shown;
    BOOL ok;
    if (!ProgramPath.IsEmpty()) {
        shown = ProgramPath;
        ok = CreateProcessW(ProgramPath.GetString(), arguments.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                            nullptr, nullptr, nullptr, &started);
    } else {
        // Beside this program, also when the data root lies elsewhere (the
        // folder then has no path below the root).
        const std::string host = plat::ProgramFolder() + "/Dispatcher";
        shown = CString(plat::FromUtf8(host).c_str());
        ok = plat::CreateHostProcess(host, arguments.data(), &started, CREATE_NEW_CONSOLE);
    }
    if (!ok) {
        const DWORD error = GetLastError();
        if (!m_startFailureReported)
            GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_START_FAILED, LOG_COLOUR_ALARM, shown, int(error));
        m_startFailureReported = true;
        return false;
    }
    m_startFailureReported = false;
    m_process = started;
    std::string program =
        ProgramPath.IsEmpty() ? plat::ProgramFolder() + "/Dispatcher" : plat::MapProgramPath(ProgramPath.Str());
    if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
    {
        std::lock_guard guard(m_callWatchLock);
        m_programName = program;
    }
    m_startedPid = started.dwProcessId;
    return true;
}

BOOL CAlarmDispatcherThread::OpenQueue() {
    CloseQueue();
    if (TryOpen()) return TRUE;

    // A program this thread started and that still runs is not started again.
    if (!m_process.hProcess || WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0) {
        if (m_process.hProcess) {
            CloseHandle(m_process.hProcess);
            if (m_process.hThread) CloseHandle(m_process.hThread);
            m_process = PROCESS_INFORMATION{};
            m_startedPid = 0;
        }
        if (!StartProgram()) return FALSE;
    }
    // The queue is taken as soon as the program has made it; a stop ends
    // the wait.
    m_programStarting = true;
    const DWORD start = GetTickCount();
    for (;;) {
        if (TryOpen()) return TRUE;
        if (GetTickCount() - start >= StartWaitMs || WaitForSingleObject(m_abort, 20) == WAIT_OBJECT_0) break;
        if (m_process.hProcess && WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0) break;  // it ended
    }
    m_programStarting = false;
    return TryOpen() ? TRUE : FALSE;
}

// ---- Records kept for a later dispatcher --------------------------------------------------

namespace {

// The lock of a data root's kept file: runtimes of one data root under other
// instance names share it.
class KeptFileLock {
public:
    KeptFileLock()
        : m_mutex(CreateMutexW(nullptr, FALSE, xqueue::KeyedName(u"AlrmDsptchKept", plat::DataRoot()).c_str())) {
        const DWORD wait = m_mutex ? WaitForSingleObject(m_mutex, 10000) : WAIT_FAILED;
        m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~KeptFileLock() {
        if (m_held) ReleaseMutex(m_mutex);
        if (m_mutex) CloseHandle(m_mutex);
    }
    KeptFileLock(const KeptFileLock&) = delete;
    KeptFileLock& operator=(const KeptFileLock&) = delete;

private:
    HANDLE m_mutex;
    bool m_held = false;
};

CString SafeFileName(CString name) {
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':') name.SetAt(i, u'_');
    return name;
}

// The record of a queue entry ("%07d %08X: %d <record>").
CString RecordOfEntry(const std::vector<uint8_t>& message) {
    std::u16string text;
    for (size_t i = 0; i + 1 < message.size(); i += 2) {
        const char16_t c = char16_t(message[i] | message[i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    const size_t colon = text.find(u": ");
    if (colon == std::u16string::npos) return CString(text.c_str());
    size_t at = colon + 2, length = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') length = length * 10 + (text[at++] - u'0');
    if (at < text.size() && text[at] == u' ') ++at;
    return CString(text.substr(at, length).c_str());
}

}  // namespace

bool CAlarmDispatcherThread::HasKeptRecords(const CString& queueName) {
    return GetFileAttributesW(KeptRecordsPathOf(queueName).GetString()) != INVALID_FILE_ATTRIBUTES;
}

// Keyed by the data root alone (the file lies in it), not by the instance
// name that the default queue's name holds: a start under another instance
// name sends what this one kept.
CString CAlarmDispatcherThread::KeptRecordsPathOf(const CString& queueName) {
    return u"\\" + SafeFileName(queueName.IsEmpty() ? CString(u"AlrmDsptchMessages") : queueName) + u".kept";
}

bool CAlarmDispatcherThread::AppendKeptRecords(const std::vector<CString>& records) {
    if (records.empty()) return true;
    KeptFileLock lock;
    std::string bytes, cause;
    const std::string host = plat::MapPath(KeptRecordsPath().GetString());
    if (host.empty()) return false;
    if (GetFileAttributesW(KeptRecordsPath().GetString()) != INVALID_FILE_ATTRIBUTES &&
        !plat::ReadRegularFile(host, kMaxKeptBytes, &bytes, &cause))
        return false;  // a file that cannot be read is not replaced
    for (const CString& record : records) bytes += record.ToUtf8() + "\n";
    if (bytes.size() > kMaxKeptBytes || !plat::WriteFileAtomic(KeptRecordsPath().Str(), bytes.data(), bytes.size()))
        return false;
    m_keptWaiting = true;
    return true;
}

void CAlarmDispatcherThread::KeepWaitingRecords() {
    std::deque<std::pair<CAlarmThresholdObject*, int>> alarms;
    std::deque<DispatcherCustomMessage> custom;
    {
        std::lock_guard guard(m_requestLock);
        alarms.swap(m_work);
        for (auto& r : m_requests) alarms.push_back(r);
        m_requests.clear();
    }
    {
        std::lock_guard guard(m_customLock);
        custom.swap(m_customWork);
        for (auto& r : m_customRequests) custom.push_back(r);
        m_customRequests.clear();
    }
    // The records as they would have gone to the queue, after those kept
    // before.
    std::vector<CString> records;
    m_keep = &records;
    for (const auto& [threshold, kind] : alarms) DispatchAlarm(threshold, kind);
    for (const DispatcherCustomMessage& message : custom) DispatchCustomMessage(message);
    m_keep = nullptr;
    if (records.empty()) return;
    if (AppendKeptRecords(records))
        GetGlobalData().LogSystemText(
            FormatResourceString(IDS_ALARM_DISPATCHER_KEPT, int(records.size()), KeptRecordsPath()), LOG_COLOUR_ALARM);
    else
        GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_DROPPED, LOG_COLOUR_ALARM, KeptRecordsPath(),
                                         int(records.size()));
}

void CAlarmDispatcherThread::KeepUnread(const CString& why, bool onlyWhenUnread) {
    std::vector<std::vector<uint8_t>> messages;
    {
        QueueCall call(*this);
        if (!m_queue || m_queue->TakeUnread(messages) != xqueue::XQ_OK) messages.clear();
    }
    std::vector<CString> records;
    for (const std::vector<uint8_t>& message : messages) records.push_back(RecordOfEntry(message));
    if (records.empty() && (onlyWhenUnread || why.IsEmpty())) return;
    const bool kept = AppendKeptRecords(records);
    CString line = why;
    if (!records.empty()) {
        const CString count =
            kept ? FormatResourceString(IDS_ALARM_DISPATCHER_UNREAD_KEPT, int(records.size()), KeptRecordsPath())
                 : FormatResourceString(IDS_ALARM_DISPATCHER_DROPPED, KeptRecordsPath(), int(records.size()));
        line = line.IsEmpty() ? count : line + u": " + count;
    }
    GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
}

void CAlarmDispatcherThread::KeepUnsent() {
    if (m_unsent.empty()) return;
    std::vector<CString> records;
    records.swap(m_unsent);
    if (AppendKeptRecords(records))
        GetGlobalData().LogSystemText(
            FormatResourceString(IDS_ALARM_DISPATCHER_UNSENT_KEPT, int(records.size()), KeptRecordsPath()),
            LOG_COLOUR_ALARM);
    else
        GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_DROPPED, LOG_COLOUR_ALARM, KeptRecordsPath(),
                                         int(records.size()));
}

void CAlarmDispatcherThread::SendKeptRecords() {
    KeptFileLock lock;
    // A file an earlier version named after the instance's queue joins it.
    if (QueueName.IsEmpty()) {
        const CString legacy = u"\\" + SafeFileName(EffectiveQueueName(CString())) + u".kept";
        std::string old, cause;
        const std::string legacyHost = plat::MapPath(legacy.GetString());
        if (!legacyHost.empty() && GetFileAttributesW(legacy.GetString()) != INVALID_FILE_ATTRIBUTES &&
            plat::ReadRegularFile(legacyHost, kMaxKeptBytes, &old, &cause)) {
            std::string current;
            const std::string host = plat::MapPath(KeptRecordsPath().GetString());
            if (GetFileAttributesW(KeptRecordsPath().GetString()) == INVALID_FILE_ATTRIBUTES ||
                plat::ReadRegularFile(host, kMaxKeptBytes, &current, &cause)) {
                current = old + current;
                if (plat::WriteFileAtomic(KeptRecordsPath().Str(), current.data(), current.size()))
                    DeleteFileW(legacy.GetString());
            }
        }
    }
    const std::string host = plat::MapPath(KeptRecordsPath().GetString());
    std::string bytes, cause;
    if (host.empty() || GetFileAttributesW(KeptRecordsPath().GetString()) == INVALID_FILE_ATTRIBUTES) {
        m_keptWaiting = false;
        return;
    }
    if (!plat::ReadRegularFile(host, kMaxKeptBytes, &bytes, &cause)) return;
    size_t sent = 0, at = 0;
    int error = xqueue::XQ_OK;
    while (at < bytes.size()) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        const CString record(plat::FromUtf8(bytes.substr(at, end - at)).c_str());
        if (!record.IsEmpty() && (error = WriteRecord(record)) != xqueue::XQ_OK) break;
        at = end + 1;
        ++sent;
    }
    // What the queue did not take stays for the next try.
    const std::string rest = at < bytes.size() ? bytes.substr(at) : std::string();
    if (rest.empty()) {
        DeleteFileW(KeptRecordsPath().GetString());
        m_keptWaiting = false;
    } else {
        plat::WriteFileAtomic(KeptRecordsPath().Str(), rest.data(), rest.size());
    }
    if (sent) GetGlobalData().LogSystemText(FormatResourceString(IDS_ALARM_DISPATCHER_SENT_KEPT, int(sent)));
    if (error != xqueue::XQ_OK) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_ERROR, LOG_COLOUR_ALARM, LONG(error), KeptRecordsPath(),
                                         CString(), CString(), CString());
        CloseQueue();
    }
}

// ---- Watching the dispatcher ----------------------------------------------------------------

bool CAlarmDispatcherThread::DispatcherGone() const {
    if (m_process.hProcess) return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
    // One this thread did not start: the stand-in names its process in the
    // queue.
    const uint32_t server = m_queue ? m_queue->Header(xqueue::HDR_SERVER_PROCESS) : 0;
    return server != 0 && !plat::IsProcessRunning(server);
}

bool CAlarmDispatcherThread::WatchDispatcher() {
    const DWORD now = GetTickCount();
    const uint32_t oldest = m_queue->OldestUnread();
    if (oldest == xqueue::kNone) {
        m_stallWatched = false;
        m_stallReported = false;
    } else if (!m_stallWatched || oldest != m_stallId) {
        m_stallWatched = true;
        m_stallReported = false;
        m_stallId = oldest;
        m_stallSince = now;
    }
    const bool gone = DispatcherGone();
    const bool stalled = !gone && m_stallWatched && now - m_stallSince >= StallMs;
    // One that hangs and cannot be ended was said already.
    if ((!gone && !stalled) || (stalled && m_stallReported)) return false;
    const uint32_t server = m_queue->Header(xqueue::HDR_SERVER_PROCESS);
    const DWORD pid = m_process.hProcess ? GetProcessId(m_process.hProcess) : server;
    CString why;
    if (gone) {
        why.Format(u"Dispatcher Alarm : the alarm dispatcher (process %u) has ended", unsigned(pid));
    } else {
        // One this thread started, or the stand-in that names its process,
        // is ended and started again.
        bool ended = false;
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, UINT(-1));
            ended = WaitForSingleObject(m_process.hProcess, 5000) == WAIT_OBJECT_0;
        } else if (server) {
            std::string program =
                ProgramPath.IsEmpty() ? std::string("Dispatcher") : plat::MapProgramPath(ProgramPath.Str());
            if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
            ended = plat::EndProgramProcess(server, program, 2000);
        }
        if (!ended) {
            // Its records stay in its queue, for it to read when it goes on;
            // a stop keeps what it has still not read.
            m_stallReported = true;
            CString line;
            line.Format(u"Dispatcher Alarm : the alarm dispatcher has read nothing for %.1f s: its records wait in "
                        u"its queue",
                        StallMs / 1000.0);
            GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
            return false;
        }
        why.Format(u"Dispatcher Alarm : the alarm dispatcher (process %u) has read nothing for %.1f s and was ended",
                   unsigned(pid), StallMs / 1000.0);
    }
    m_stallWatched = false;
    KeepUnread(why, false);
    CloseQueue();
    return true;
}

BOOL CAlarmDispatcherThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0) return base;
    {
        std::lock_guard guard(m_requestLock);
        for (auto& r : m_requests) m_work.push_back(r);
        m_requests.clear();
    }
    {
        std::lock_guard guard(m_customLock);
        for (auto& r : m_customRequests) m_customWork.push_back(r);
        m_customRequests.clear();
    }
    // Once the stop has given up on them, waiting dispatches are left for
    // the exit to count.
    if (Aborted()) return base;
    if (m_queue) WatchDispatcher();
    if (!m_queue) {
        // The dispatcher is started (again) when something waits for it.
        if (m_work.empty() && m_customWork.empty() && !m_keptWaiting) return base;
        if (!OpenQueue()) return base;
    }
    BOOL result = base;
    bool more = false;
    if (auto alarm = TakeFirst(m_requestLock, m_work, more)) {
        DispatchAlarm(alarm->first, alarm->second);
        if (more) result = TRUE;
    }
    if (auto message = TakeFirst(m_customLock, m_customWork, more)) {
        DispatchCustomMessage(*message);
        if (more) result = TRUE;
    }
    KeepUnsent();
    return result;
}

// ---- Records ------------------------------------------------------------------------------

CString CAlarmDispatcherThread::FormatRecord(const CString& media, const CString& text, DWORD severity,
                                             const CString& group, const CString& recipient,
                                             const AlarmRecipientUser* user) {
    const CString none;
    CString record;
    record.Format(u"%s|%s|%u|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|0", media.GetString(), text.GetString(), severity,
                  group.GetString(), user ? recipient.GetString() : u"", user ? user->countryCode.GetString() : u"",
                  user ? user->areaCode.GetString() : u"", user ? user->phoneNumber.GetString() : u"", u"", u"", u"",
                  u"", u"", u"", user ? user->email.GetString() : u"", u"");
    return record;
}

CString CAlarmDispatcherThread::FormatEntry(const CString& record, DWORD threadId) {
    CString entry;
    entry.Format(u"%07d %08X: %d %s", 1, threadId, record.GetLength(), record.GetString());
    return entry;
}

CString CAlarmDispatcherThread::BuildAlarmText(CAlarmThresholdObject* t, int kind, const CString& user) {
    IAlarmProject* project = Manager ? Manager->GetProject() : nullptr;
    CString text;
    if (!t->DispatchingText.IsEmpty()) {
        if (!project || !project->GetStringFromID(t->DispatchingText, text, user)) text = t->DispatchingText;
    }
    if (text.IsEmpty()) {
        CString help;
        t->GetDisplayTexts(text, help, user.IsEmpty() ? nullptr : &user);
    }
    const CString projectName = project ? project->GetProjectName() : CString();
    const CString event = EventText(kind);
    if (kind < DISPATCH_EMAIL_ON) return projectName + u" " + event + u" " + text;
    CAlarmObject* alarm = t->Owner;
    CString subject;
    if (!t->Area.IsEmpty())
        subject = t->Area + u" - ";
    else if (alarm && !alarm->Area.IsEmpty())
        subject = alarm->Area + u" - ";
    if (alarm) subject += alarm->Device.IsEmpty() ? alarm->m_strName : alarm->Device;
    subject += u" - " + event;
    CString result = projectName + u"~" + subject + u"~" + text;
    if (!t->Attachment.IsEmpty()) {
        CString attachments = t->Attachment;
        attachments.Replace(u';', u'~');
        result += u"~" + attachments;
    }
    return result;
}

bool CAlarmDispatcherThread::ResolveRecipient(const CString& recipient, bool& isGroup,
                                              std::vector<AlarmRecipientUser>& users) {
    users.clear();
    IAlarmProject* project = Manager ? Manager->GetProject() : nullptr;
    if (!project) return false;
    if (project->FindRecipientGroup(recipient, users)) {
        isGroup = true;
        OrderUsers(users);
        return true;
    }
    AlarmRecipientUser user;
    if (!project->FindRecipientUser(recipient, user)) return false;
    isGroup = false;
    users.push_back(user);
    return true;
}

int CAlarmDispatcherThread::WriteRecord(const CString& record) {
    const CString entry = FormatEntry(record, GetCurrentThreadId());
    if (!m_queue || !m_queue->IsOpen()) return xqueue::XQ_NOT_OPEN;
    if (entry.IsEmpty()) return xqueue::XQ_INVALID;
    // UTF-16LE with the terminating zero.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(entry.GetLength() + 1) * 2);
    for (char16_t c : entry.Str()) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    QueueCall call(*this);
    return m_queue->Write(bytes.data(), DWORD(bytes.size()));
}

bool CAlarmDispatcherThread::SendRecord(const CString& record, const CString& errorSource,
                                        const CString& errorRecipient, const CString& media, const CString& status) {
    if (m_keep) {
        m_keep->push_back(record);
        return true;
    }
    const int error = WriteRecord(record);
    if (error == xqueue::XQ_OK) return true;
    GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_ERROR, LOG_COLOUR_ALARM, LONG(error), errorSource,
                                     errorRecipient, media, status);
    // The record is kept, not dropped: the next pass opens the queue again
    // (and starts the dispatcher if needed) and sends the kept ones first.
    m_unsent.push_back(record);
    CloseQueue();
    return false;
}

BOOL CAlarmDispatcherThread::DispatchAlarm(CAlarmThresholdObject* t, int kind) {
    CString source;
    t->GetSourceText(source);
    bool isGroup = false;
    std::vector<AlarmRecipientUser> users;
    if (!ResolveRecipient(t->Recipient, isGroup, users)) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_RECIPIENT_MISSING, LOG_COLOUR_ALARM, t->Recipient, source);
        return TRUE;
    }
    const CString media = Media(kind), event = EventText(kind);
    const DWORD severity = t->Severity;
    const CString group = isGroup ? t->Recipient : CString();
    for (const AlarmRecipientUser& user : users)
        SendRecord(FormatRecord(media, BuildAlarmText(t, kind, user.name), severity, group, t->Recipient, &user),
                   source, t->Recipient, media, event);
    if (isGroup)
        SendRecord(FormatRecord(media, BuildAlarmText(t, kind, CString()), severity, group, t->Recipient, nullptr),
                   source, t->Recipient, media, event);
    return TRUE;
}

BOOL CAlarmDispatcherThread::DispatchCustomMessage(const DispatcherCustomMessage& m) {
    bool isGroup = false;
    std::vector<AlarmRecipientUser> users;
    if (!ResolveRecipient(m.recipient, isGroup, users)) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_RECIPIENT_MISSING, LOG_COLOUR_ALARM, m.recipient, m.media);
        return TRUE;
    }
    const CString group = isGroup ? m.recipient : CString();
    const CString source = m.media + u" - " + m.text;
    for (const AlarmRecipientUser& user : users)
        SendRecord(FormatRecord(m.media, m.text, m.severity, group, m.recipient, &user), source, m.recipient, m.media,
                   CString());
    if (isGroup)
        SendRecord(FormatRecord(m.media, m.text, m.severity, group, m.recipient, nullptr), source, m.recipient, m.media,
                   CString());
    return TRUE;
}
