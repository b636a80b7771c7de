// CDataLoggerManagerThread: the second worker thread of a running project's
// data loggers and recipes. It visits the started definitions one per pass
// (record-on-time schedule, write-back of command variables) and serves the
// remote log list and export that the project hands to it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <list>
#include <mutex>
#include <vector>

class CReport;
class ILoggingProject;

// One log of the remote log list.
using DataLoggerLogDescriptor = TrelviUtils::IO::LogDescriptor;

class CDataLoggerManagerThread : public CSafeWinThreadPointer, public TrelviUtils::IO::ILogExporter {
    DECLARE_DYNCREATE(CDataLoggerManagerThread)
public:
    CDataLoggerManagerThread();
    ~CDataLoggerManagerThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    // TRUE counts one worker in; the first one re-aligns every schedule.
    LONG SignalWork(BOOL add) override;

    // One pass (the thread's own; tests drive it directly). FALSE while the
    // thread is dormant.
    BOOL Step();
    // The requests: placed by the project, which then waits on the event.
    // One request is in flight at a time; the thread serves it between two
    // steps, and at its end whatever is still pending.
    void RequestAvailableLogs(std::vector<DataLoggerLogDescriptor>* list, HANDLE done);
    void RequestExportLogs(const std::vector<CString>* tables, HANDLE done);
    // The same through the log export: the data-logger part of the request
    // (the quoted table names).
    void QueueLogExport(const TrelviUtils::IO::LogExportRequest& request, HANDLE doneEvent) override;
    void QueueLogList(std::vector<TrelviUtils::IO::LogDescriptor>& logs, HANDLE doneEvent) override;

    std::atomic<LONG> WorkCount{0};
    ILoggingProject* Document = nullptr;
    std::list<CReport*> Definitions;

private:
    void ServeRequests();
    std::mutex m_requestLock;
    std::vector<DataLoggerLogDescriptor>* m_availableLogs = nullptr;
    const std::vector<CString>* m_exportLogs = nullptr;
    HANDLE m_requestDone = nullptr;
    std::list<CReport*>::iterator m_next;
    bool m_nextValid = false;
    bool m_comStarted = false;
};
