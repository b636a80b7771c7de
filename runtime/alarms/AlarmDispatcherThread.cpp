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
#include "platform/win32/Unicode.h"
#include "platform/ui/WinUser.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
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

CAlarmDispatcherThread::CAlarmDispatcherThread()
    : m_maxEntryBytes(xqueue::kDispatcherMaxMessage), m_abort(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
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
    // A dispatcher seen not to read (in the stop's wait, or by the watch)
    // is not waited for again at its end.
    bool stalled = m_stopGaveUp || m_stallReported;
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
        if (!DispatcherGone() && m_queue->OldestUnread() != xqueue::kNone) stalled = true;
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
        // nothing of it to finish, and one that reads nothing would not read
        // the request either: the stop does not wait for them.
        const DWORD wait = stalled ? 0 : m_attached ? 5000 : 200;
        if (stalled && WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0)
            GetGlobalData().LogSystemText(
                CString(plat::Format(u"Dispatcher Alarm : the alarm dispatcher (process %u) does not read and was "
                                     u"ended at the stop",
                                     unsigned(m_process.dwProcessId))),
                LOG_COLOUR_ALARM);
        if (WaitForSingleObject(m_process.hProcess, wait) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, UINT(-1));
            WaitForSingleObject(m_process.hProcess, 1000);
        }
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
        const ULONGLONG since = m_queueCallSince.load();
        // The one this thread started, else the queue's server (a
        // dispatcher started by hand, stopped while it held the queue).
        DWORD pid = m_startedPid.load();
        if (!pid) pid = m_queueServer.load();
        if (!(since & kCallActive) || !pid || pid == ended) continue;
        // A call may begin on the dispatcher thread after this tick was
        // taken: it has lasted 0 ms, not 584 million years.
        const ULONGLONG held = CallHeldMs(since & ~kCallActive, Ticks.load()());
        if (held < bound) continue;
        ended = pid;
        CString line;
        line.Format(u"Dispatcher Alarm : the alarm dispatcher (process %u) has held its queue for %.1f s and was "
                    u"ended",
                    unsigned(pid), held / 1000.0);
        GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        plat::EndProgramProcess(pid, ProgramFileName(), 1000);
    }
}

// The file name of the dispatcher's program, by which a process is told to
// be one before it is ended.
std::string CAlarmDispatcherThread::ProgramFileName() const {
    std::string program = ProgramPath.IsEmpty() ? std::string("Dispatcher") : plat::MapProgramPath(ProgramPath.Str());
    if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
    return program;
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
    ULONGLONG first = 0;
    const ULONGLONG now = GetTickCount64();
    if (m_stopTick.compare_exchange_strong(first, now)) first = now;
    // Waiting records go out first while the queue can take them (or the
    // dispatcher just started is about to make it), for a bounded time: a
    // dispatcher that reads nothing never holds the stop.
    const bool work = HasWork();
    if (PendingWork() > 0 && (m_queueOpen || m_programStarting) && work && CallHeldMs(first, now) < StopDeliveryMs)
        return FALSE;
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
        if (!AlarmLimit.Admit(sizeof(std::pair<CAlarmThresholdObject*, int>))) return;
        m_requests.emplace_back(threshold, kind);
        wake = m_requests.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

bool CAlarmDispatcherThread::QueueCustomMessage(const CString& media, const CString& text, const CString& recipient,
                                                DWORD severity) {
    // Its smallest record (a user with no phone or address): a message the
    // queue cannot take would otherwise be kept and tried for ever.
    const AlarmRecipientUser bare;
    const CString smallest = FormatRecord(media, text, severity, CString(), recipient, &bare);
    if (EntryBytes(smallest) > m_maxEntryBytes) {
        Refuse(smallest, CString());
        return false;
    }
    bool wake;
    {
        DispatcherCustomMessage message{media, text, recipient, severity};
        std::lock_guard guard(m_customLock);
        if (!CustomLimit.Admit(MessageBytes(message))) return false;
        m_customRequests.push_back(std::move(message));
        wake = m_customRequests.size() == 1;
    }
    if (wake) PostThreadMessage(WM_KICKIDLE, 0, 0);
    return true;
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
    m_queueServer = 0;
    int opened;
    {
        QueueCall call(*this);
        opened = m_queue->Map(EffectiveQueueName().GetString());
    }
    if (opened == xqueue::XQ_OK) {
        // Before its synchronisation objects: a dispatcher left stopped by
        // its ended runtime may hold one of them for good.
        if (EndStaleDispatcher()) {
            CloseQueue();
            return false;
        }
        m_queueServer = m_queue->Header(xqueue::HDR_SERVER_PROCESS);
        QueueCall call(*this);
        opened = m_queue->Attach();
    }
    if (opened == xqueue::XQ_OK) {
        m_queueOpen = true;
        m_attached = true;
        if (const uint32_t max = m_queue->MaxMessageBytes()) m_maxEntryBytes = max;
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
    // Its queue is not used either way: the dispatcher this thread starts
    // sets it up anew.
    m_queue->Close();
    if (!plat::EndProgramProcess(server, ProgramFileName(), 2000)) return true;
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

// A record's line in the kept file: a line break in its text (a script's
// message may hold one) is written as ESC "n" (ESC "r" for a carriage
// return, ESC ESC for ESC itself), so that the record stays one line.
constexpr char kEscape = '\x1B';

std::string KeptLine(const CString& record) {
    std::string line;
    for (const char c : record.ToUtf8()) {
        if (c == '\n' || c == '\r' || c == kEscape) {
            line += kEscape;
            line += c == '\n' ? 'n' : c == '\r' ? 'r' : kEscape;
        } else {
            line += c;
        }
    }
    return line;
}

CString RecordOfKeptLine(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != kEscape || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const char next = line[++i];
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return CString(plat::FromUtf8(text).c_str());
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
    std::string bytes;
    if (plat::MapPath(KeptRecordsPath().GetString()).empty() || !ReadKeptFile(bytes)) return false;
    for (const CString& record : records) bytes += KeptLine(record) + "\n";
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
        AlarmLimit.Cleared();
    }
    {
        std::lock_guard guard(m_customLock);
        custom.swap(m_customWork);
        for (auto& r : m_customRequests) custom.push_back(r);
        m_customRequests.clear();
        CustomLimit.Cleared();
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
    std::string bytes;
    if (plat::MapPath(KeptRecordsPath().GetString()).empty() ||
        GetFileAttributesW(KeptRecordsPath().GetString()) == INVALID_FILE_ATTRIBUTES) {
        m_keptWaiting = false;
        return;
    }
    // One that cannot even be moved aside stays for the next try.
    if (!ReadKeptFile(bytes)) return;
    if (bytes.empty()) {
        // Empty, or set aside with nothing to read in it.
        if (GetFileAttributesW(KeptRecordsPath().GetString()) != INVALID_FILE_ATTRIBUTES)
            DeleteFileW(KeptRecordsPath().GetString());
        m_keptWaiting = false;
        return;
    }
    size_t sent = 0, at = 0;
    int error = xqueue::XQ_OK;
    // Lines that can never be sent: damaged ones (not the form of a record:
    // a cut line would text a wrong number) and those the queue cannot
    // take. They are set aside, and the others go on.
    std::vector<std::string> aside;
    size_t damaged = 0;
    std::vector<CString> refused;
    while (at < bytes.size()) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string line = bytes.substr(at, end - at);
        if (!line.empty()) {
            if (!IsRecordForm(line)) {
                aside.push_back(line);
                ++damaged;
            } else {
                const CString record = RecordOfKeptLine(line);
                if (EntryBytes(record) > m_maxEntryBytes) {
                    aside.push_back(line);
                    refused.push_back(record);
                } else if ((error = WriteRecord(record)) == xqueue::XQ_INVALID) {
                    aside.push_back(line);
                    refused.push_back(record);
                    error = xqueue::XQ_OK;
                } else if (error != xqueue::XQ_OK) {
                    break;
                } else {
                    ++sent;
                }
            }
        }
        at = end + 1;
    }
    // What the queue did not take stays for the next try.
    const std::string rest = at < bytes.size() ? bytes.substr(at) : std::string();
    if (rest.empty()) {
        DeleteFileW(KeptRecordsPath().GetString());
        m_keptWaiting = false;
    } else {
        plat::WriteFileAtomic(KeptRecordsPath().Str(), rest.data(), rest.size());
    }
    if (!aside.empty()) {
        const CString where = SetAsideLines(aside);
        const CString kept = where.IsEmpty() ? CString(u"they are dropped (the file beside it cannot take them)")
                                             : u"they are set aside in '" + where + u"'";
        for (const CString& record : refused) Refuse(record, u"kept in '" + KeptRecordsPath() + u"'");
        if (damaged)
            GetGlobalData().LogSystemText(
                CString(plat::Format(u"Dispatcher Alarm : %d lines of '%s' are not alarm dispatcher records and are "
                                     u"not sent: %s",
                                     int(damaged), KeptRecordsPath().GetString(), kept.GetString())),
                LOG_COLOUR_ALARM);
        if (!refused.empty() && !where.IsEmpty())
            GetGlobalData().LogSystemText(CString(plat::Format(u"Dispatcher Alarm : %d kept records the queue "
                                                               u"cannot take are set aside in '%s'",
                                                               int(refused.size()), where.GetString())),
                                          LOG_COLOUR_ALARM);
    }
    if (sent) GetGlobalData().LogSystemText(FormatResourceString(IDS_ALARM_DISPATCHER_SENT_KEPT, int(sent)));
    if (error != xqueue::XQ_OK) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_ERROR, LOG_COLOUR_ALARM, LONG(error), KeptRecordsPath(),
                                         CString(), CString(), CString());
        CloseQueue();
    }
}

bool CAlarmDispatcherThread::ReadKeptFile(std::string& bytes) {
    bytes.clear();
    const CString path = KeptRecordsPath();
    const std::string host = plat::MapPath(path.GetString());
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return true;
    std::string cause;
    if (plat::ReadRegularFile(host, kMaxKeptBytes, &bytes, &cause)) return true;
    bytes.clear();
    // Moved aside (a FIFO or a folder too: it is never opened), so that new
    // records can be kept again.
    CString aside;
    for (int n = 1; n < 1000; ++n) {
        aside = path + (n == 1 ? CString(u".unreadable") : CString(plat::Format(u".unreadable%d", n).c_str()));
        if (GetFileAttributesW(aside.GetString()) == INVALID_FILE_ATTRIBUTES) break;
    }
    if (!MoveFileW(path.GetString(), aside.GetString())) {
        if (!m_keptUnreadableSaid)
            GetGlobalData().LogSystemText(
                CString(plat::Format(u"Dispatcher Alarm : the kept records file '%s' cannot be read (%s) nor moved "
                                     u"aside",
                                     path.GetString(), plat::FromUtf8(cause).c_str())),
                LOG_COLOUR_ALARM);
        m_keptUnreadableSaid = true;
        return false;
    }
    m_keptUnreadableSaid = false;
    // A regular file too large (a damaged line in it): its records are
    // read line by line, each of a record's bound at most.
    size_t taken = 0;
    const bool regular = plat::NotARegularFile(plat::MapPath(aside.GetString()), false).empty();
    if (regular) {
        std::ifstream file(plat::MapPath(aside.GetString()), std::ios::binary);
        const size_t lineBound = size_t(m_maxEntryBytes) * 2;
        std::string line;
        char c;
        bool tooLong = false;
        while (file.get(c)) {
            if (c != '\n') {
                if (line.size() < lineBound)
                    line += c;
                else
                    tooLong = true;
                continue;
            }
            if (!tooLong && IsRecordForm(line) && bytes.size() + line.size() + 1 <= kMaxKeptBytes) {
                bytes += line + "\n";
                ++taken;
            }
            line.clear();
            tooLong = false;
        }
        if (!tooLong && IsRecordForm(line) && bytes.size() + line.size() + 1 <= kMaxKeptBytes) {
            bytes += line + "\n";
            ++taken;
        }
        if (!bytes.empty() && !plat::WriteFileAtomic(path.Str(), bytes.data(), bytes.size())) {
            bytes.clear();
            taken = 0;
        }
    }
    CString line(plat::Format(u"Dispatcher Alarm : the kept records file '%s' cannot be read (%s): it is set aside "
                              u"as '%s'",
                              path.GetString(), plat::FromUtf8(cause).c_str(), aside.GetString()));
    if (regular) line += CString(plat::Format(u"; %d records read from it are sent", int(taken)));
    GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
    return true;
}

CString CAlarmDispatcherThread::SetAsideLines(const std::vector<std::string>& lines) {
    const CString path = KeptRecordsPath() + u".unsent";
    std::string bytes, cause;
    const std::string host = plat::MapPath(path.GetString());
    if (host.empty()) return CString();
    if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES &&
        !plat::ReadRegularFile(host, kMaxKeptBytes, &bytes, &cause))
        return CString();
    for (const std::string& line : lines) bytes += line + "\n";
    if (bytes.size() > kMaxKeptBytes || !plat::WriteFileAtomic(path.Str(), bytes.data(), bytes.size()))
        return CString();
    return path;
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
            ended = plat::EndProgramProcess(server, ProgramFileName(), 2000);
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
    // Also while the dispatcher is missing.
    ReportLimits();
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
        {
            std::lock_guard guard(m_requestLock);
            AlarmLimit.Left(sizeof(*alarm));
        }
        DispatchAlarm(alarm->first, alarm->second);
        if (more) result = TRUE;
    }
    if (auto message = TakeFirst(m_customLock, m_customWork, more)) {
        {
            std::lock_guard guard(m_customLock);
            CustomLimit.Left(MessageBytes(*message));
        }
        DispatchCustomMessage(*message);
        if (more) result = TRUE;
    }
    KeepUnsent();
    ReportLimits();
    return result;
}

void CAlarmDispatcherThread::ReportLimits() {
    struct Line {
        std::mutex& lock;
        plat::QueueBound& limit;
        const char16_t* what;
    };
    for (const Line& l : {Line{m_requestLock, AlarmLimit, u"the alarm dispatches"},
                          Line{m_customLock, CustomLimit, u"the alarm dispatcher's messages"}}) {
        bool first;
        uint64_t dropped;
        {
            std::lock_guard guard(l.lock);
            first = l.limit.TakeFirstDrop();
            dropped = l.limit.TakeDrained();
        }
        if (first) GetGlobalData().LogSystemText(CString(l.limit.FullText(l.what).c_str()), LOG_COLOUR_ALARM);
        if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(l.what, dropped).c_str()));
    }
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

size_t CAlarmDispatcherThread::EntryBytes(const CString& record) {
    return (size_t(FormatEntry(record, 0).GetLength()) + 1) * 2;
}

bool CAlarmDispatcherThread::IsRecordForm(const std::string& line) {
    if (line.size() < 18 || !plat::IsValidUtf8(line)) return false;
    if (std::any_of(line.begin(), line.end(), [](char c) { return uint8_t(c) < 0x20 && c != '\t' && c != kEscape; }))
        return false;
    std::vector<std::string_view> fields;
    const std::string_view text(line);
    for (size_t at = 0;;) {
        const size_t bar = text.find('|', at);
        fields.push_back(text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    // The message text may hold "|" itself: the fields after it are
    // counted from the end.
    const size_t n = fields.size();
    if (n < 17 || fields[n - 1] != "0" || fields[0].empty()) return false;
    if (!std::all_of(fields[0].begin(), fields[0].end(),
                     [](char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.'; }))
        return false;
    const std::string_view severity = fields[n - 15];
    if (severity.empty() || severity.size() > 10 ||
        !std::all_of(severity.begin(), severity.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoull(std::string(severity)) > 0xFFFFFFFFull)
        return false;
    for (size_t i = n - 9; i <= n - 4; ++i)
        if (!fields[i].empty()) return false;
    return fields[n - 2].empty();
}

CString CAlarmDispatcherThread::FirstWords(const CString& text) {
    constexpr int kWords = 40;
    if (text.GetLength() <= kWords) return text;
    std::u16string cut = text.Str().substr(0, kWords);
    if (const size_t blank = cut.find_last_of(u' '); blank != std::u16string::npos && blank > kWords / 2)
        cut.erase(blank);
    while (!cut.empty() && cut.back() == u' ') cut.pop_back();
    return CString((cut + u"...").c_str());
}

CString CAlarmDispatcherThread::NameOfRecord(const CString& record) {
    std::vector<std::u16string> fields;
    const std::u16string& text = record.Str();
    for (size_t at = 0;;) {
        const size_t bar = text.find(u'|', at);
        fields.push_back(text.substr(at, bar == std::u16string::npos ? std::u16string::npos : bar - at));
        if (bar == std::u16string::npos) break;
        at = bar + 1;
    }
    const size_t n = fields.size();
    if (n < 17) return u"'" + FirstWords(record) + u"'";
    std::u16string message = fields[1];
    for (size_t i = 2; i + 15 < n; ++i) message += u"|" + fields[i];
    // The user (field 5), else the group (field 4) of a group record.
    const std::u16string& to = !fields[n - 13].empty() ? fields[n - 13] : fields[n - 14];
    return CString((fields[0] + u" for '" + to + u"' '").c_str()) + FirstWords(CString(message.c_str())) + u"'";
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

bool CAlarmDispatcherThread::Refuse(const CString& record, const CString& context) {
    CString line;
    line.Format(u"Dispatcher Alarm : the record %s%s is longer than the alarm dispatcher's queue takes (%u bytes, at "
                u"most %u): it is not sent",
                NameOfRecord(record).GetString(), context.IsEmpty() ? u"" : (u" " + context).GetString(),
                unsigned(EntryBytes(record)), unsigned(m_maxEntryBytes.load()));
    GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
    return false;
}

void CAlarmDispatcherThread::SendRecord(const CString& record, const CString& errorSource,
                                        const CString& errorRecipient, const CString& media, const CString& status) {
    // No queue takes it, now or later: kept, it would stop every record
    // after it.
    if (EntryBytes(record) > m_maxEntryBytes) {
        if (!m_refusalSaid) Refuse(record, CString());
        m_refusalSaid = true;
        return;
    }
    if (m_keep) {
        m_keep->push_back(record);
        return;
    }
    const int error = WriteRecord(record);
    if (error == xqueue::XQ_OK) return;
    if (error == xqueue::XQ_INVALID) {
        if (!m_refusalSaid) Refuse(record, CString());
        m_refusalSaid = true;
        return;
    }
    GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_ERROR, LOG_COLOUR_ALARM, LONG(error), errorSource,
                                     errorRecipient, media, status);
    // The record is kept, not dropped: the next pass opens the queue again
    // (and starts the dispatcher if needed) and sends the kept ones first.
    m_unsent.push_back(record);
    CloseQueue();
}

BOOL CAlarmDispatcherThread::DispatchAlarm(CAlarmThresholdObject* t, int kind) {
    m_refusalSaid = false;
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
    m_refusalSaid = false;
    bool isGroup = false;
    std::vector<AlarmRecipientUser> users;
    if (!ResolveRecipient(m.recipient, isGroup, users)) {
        GetGlobalData().LogSystemMessage(IDS_ALARM_RECIPIENT_MISSING, LOG_COLOUR_ALARM, m.recipient, m.media);
        return TRUE;
    }
    const CString group = isGroup ? m.recipient : CString();
    const CString source = m.media + u" - " + FirstWords(m.text);
    for (const AlarmRecipientUser& user : users)
        SendRecord(FormatRecord(m.media, m.text, m.severity, group, m.recipient, &user), source, m.recipient, m.media,
                   CString());
    if (isGroup)
        SendRecord(FormatRecord(m.media, m.text, m.severity, group, m.recipient, nullptr), source, m.recipient, m.media,
                   CString());
    return TRUE;
}
