// The manager thread of the data loggers: the cyclic visit of the started
// definitions and the remote log requests.
#include "platform/platform.h"

#include "runtime/logging/DataLoggerManagerThread.h"

#include "platform/mfc/File.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"

#include <algorithm>

// Runs the idle loop that visits the report definitions in turn and answers log list and export
// requests. OnIdle calls Step, which serves a pending request first and then steps one definition.
// A requester leaves a pointer to its own data and an event under m_requestLock; ServeRequests
// picks them up and sets the event when the work is done. Step does nothing while WorkCount is
// below 1, so InitInstance raises it, while ExitInstance and the destructor serve what is left
// without that test.
IMPLEMENT_DYNCREATE(CDataLoggerManagerThread, CSafeWinThreadPointer)

CDataLoggerManagerThread::CDataLoggerManagerThread() { RegisterLoggingStrings(); }

// A request that came after the thread's end is still answered.
CDataLoggerManagerThread::~CDataLoggerManagerThread() { ServeRequests(); }

BOOL CDataLoggerManagerThread::InitInstance() {
    plat::SetThreadName("shmi-dl-manager");
    CSafeWinThreadPointer::InitInstance();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        GetGlobalData().LogSystemMessage(IDS_DL_OLE_INIT_FAILED, 2);
        return FALSE;
    }
    m_comStarted = true;
    // Makes the first Step start at the head of Definitions instead of using an iterator that was
    // never set.
    m_nextValid = false;
    // The thread counts itself in: the schedules run from the start, whether
    // or not another component raises the count as well.
    SignalWork(TRUE);
    return TRUE;
}

int CDataLoggerManagerThread::ExitInstance() {
    // A requester waits without limit: what came in during the stop is
    // served before the thread goes.
    ServeRequests();
    // Balances only a CoInitializeEx that succeeded on this thread.
    if (m_comStarted) CoUninitialize();
    m_comStarted = false;
    return CSafeWinThreadPointer::ExitInstance();
}

LONG CDataLoggerManagerThread::SignalWork(BOOL add) {
    if (!add) return --WorkCount;
    const LONG count = ++WorkCount;
    // Only the change from 0 to 1 marks the schedules as suspended; going from 1 to 2 leaves
    // running schedules alone.
    if (count == 1) {
        for (CReport* r : Definitions) r->ScheduleSuspended = true;
        if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
    }
    return count;
}

// Only the pointer is kept, so the list must stay alive and untouched by the caller until the
// event is set. The posted message wakes a thread that waits in its message loop.
void CDataLoggerManagerThread::RequestAvailableLogs(std::vector<DataLoggerLogDescriptor>* list, HANDLE done) {
    {
        std::lock_guard guard(m_requestLock);
        m_availableLogs = list;
        m_requestDone = done;
    }
    if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CDataLoggerManagerThread::RequestExportLogs(const std::vector<CString>* tables, HANDLE done) {
    {
        std::lock_guard guard(m_requestLock);
        m_exportLogs = tables;
        m_requestDone = done;
    }
    if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CDataLoggerManagerThread::QueueLogExport(const TrelviUtils::IO::LogExportRequest& request, HANDLE doneEvent) {
    RequestExportLogs(&request.DataLoggerNames, doneEvent);
}

void CDataLoggerManagerThread::QueueLogList(std::vector<TrelviUtils::IO::LogDescriptor>& logs, HANDLE doneEvent) {
    RequestAvailableLogs(&logs, doneEvent);
}

void CDataLoggerManagerThread::ServeRequests() {
    std::vector<DataLoggerLogDescriptor>* available;
    const std::vector<CString>* exports;
    HANDLE done;
    {
        // The request is taken out under the lock and worked on without it, so a slow export does
        // not block the placing of a request.
        std::lock_guard guard(m_requestLock);
        available = m_availableLogs;
        exports = m_exportLogs;
        done = m_requestDone;
        if (available)
            m_availableLogs = nullptr;
        else if (exports)
            m_exportLogs = nullptr;
        if (available || exports) m_requestDone = nullptr;
    }
    if (available) {
        for (CReport* r : Definitions) {
            DataLoggerLogDescriptor d;
            d.Name = r->GetTableName();
            CFileStatus status;
            // A definition whose path is empty or names no existing file is still listed, with
            // LastModified left blank.
            const CString file = r->InMemory() ? r->GetIMDBTableFilePath(u".dat") : r->ConnectionString;
            if (!file.IsEmpty() && CFile::GetStatus(file.GetString(), status)) {
                SYSTEMTIME st{};
                FileTimeToSystemTime(&status.m_mtime, &st);
                d.LastModified.Format(u"%04d-%02d-%02dT%02d:%02dZ", int(st.wYear), int(st.wMonth), int(st.wDay),
                                      int(st.wHour), int(st.wMinute));
            }
            available->push_back(d);
        }
    } else if (exports) {
        // Names are compared in their quoted form. A name that matches no definition is skipped,
        // and the event is still set.
        for (CReport* r : Definitions)
            if (std::find(exports->begin(), exports->end(), r->QuotedTableName) != exports->end())
                r->ExportToLogsFolder();
    } else {
        return;
    }
    // Comes last: the waiting requester may free its list as soon as it wakes.
    if (done) SetEvent(done);
}

BOOL CDataLoggerManagerThread::Step() {
    if (WorkCount.load() < 1) return FALSE;
    ServeRequests();
    // Wraps around: three definitions are visited 1, 2, 3, 1 over four passes. With an empty list
    // begin equals end, so nothing is visited and the result is still TRUE.
    if (!m_nextValid || m_next == Definitions.end()) {
        m_next = Definitions.begin();
        m_nextValid = true;
    }
    if (m_next != Definitions.end()) {
        CReport* r = *m_next;
        // Moved on before the call, so m_next no longer refers to the definition being stepped.
        ++m_next;
        r->OnManagerStep();
    }
    return TRUE;
}

BOOL CDataLoggerManagerThread::OnIdle(LONG count) {
    const BOOL more = CSafeWinThreadPointer::OnIdle(count);
    if (!Step()) return more;
    // Returning TRUE asks for another idle pass at once; without this pause the thread would spin.
    // A dormant thread returns the base's answer instead and can block on its queue.
    if (!more) Sleep(10);
    return TRUE;
}
