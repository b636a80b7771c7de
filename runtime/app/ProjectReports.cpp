// The project's embedded reports: the report commands' entry points, and
// what the reports ask of the project (IReportProject).
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/WinApp.h"
#include "runtime/app/AppStrings.h"
#include "runtime/app/EventLog.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/reports/Spooling.h"

#include <mutex>

namespace {

// Both report commands log this message id with the report's name when GetEmbeddedReport returns
// null.
constexpr UINT kReportNotFound = 1462;

// A report command's embedded-report mode as the report's own mode; 0 for
// a mode that is none of them.
LONG ReportModeOfCommand(LONG mode) {
    // Two command modes share the save: 24 and 25 both give REPORT_MODE_SAVE. A mode such as 26
    // gives 0, which the caller logs and answers with FALSE.
    switch (mode) {
    case 22: return REPORT_MODE_VIEW;
    case 23: return REPORT_MODE_PRINT;
    case 24:
    case 25: return REPORT_MODE_SAVE;
    default: return 0;
    }
}

// The same mapping for the other command's own numbering. The two are not interchangeable: 22
// means view above but gives 0 here.
LONG ReportModeOfAlarmCommand(LONG mode) {
    switch (mode) {
    case 11: return REPORT_MODE_VIEW;
    case 12: return REPORT_MODE_PRINT;
    case 13:
    case 14: return REPORT_MODE_SAVE;
    default: return 0;
    }
}

// Holds no state: the project comes in as an argument, so one instance serves all projects. Where
// a project is passed, a null one is answered with a null pointer, a default log or false.
class CAppReportProject : public IReportProject {
public:
    CDocTemplate* GetReportTemplate(bool ownWindow) override {
        auto* app = dynamic_cast<CKivXCEApp*>(AfxGetApp());
        if (!app) return nullptr;
        // The casts give both branches of the conditional one common pointer type.
        return ownWindow ? static_cast<CDocTemplate*>(app->GetReportTemplateNotMDI())
                         : static_cast<CDocTemplate*>(app->GetReportTemplate());
    }
    CReport* FindDataLogger(CWdeDoc* project, const CString& name) override {
        return project ? FindProjectDataLogger(*project, name) : nullptr;
    }
    // With an in-memory log the connection string stays empty; the table and column names are
    // filled in either way.
    ReportHistoricalLog GetHistoricalLog(CWdeDoc* project) override {
        ReportHistoricalLog log;
        if (!project) return log;
        log.inMemory = project->UseRoDuvariDI;
        // The historical log's user is not given a password by the user
        // list: its file opens without one, as the log's own writer does.
        if (!log.inMemory) log.connectionString = project->GetHisLogConnectionString();
        CStringList tables;
        project->GetHisLogTableNames(tables);
        POSITION pos = tables.GetHeadPosition();
        // The tables are taken by position: alarm, driver, system. These three reads rely on the
        // list holding at least three names, in that order.
        log.alarmTable = tables.GetNext(pos);
        log.driverTable = tables.GetNext(pos);
        log.systemTable = tables.GetNext(pos);
        CStringList columns;
        project->GetHisLogColumnNames(columns, FALSE);
        CString names[12];
        pos = columns.GetHeadPosition();
        // A short column list is allowed: once the position runs out, the remaining names stay
        // empty.
        for (CString& name : names) name = pos ? columns.GetNext(pos) : CString();
        // The indexes follow the order in which GetHisLogColumnNames lists the columns, so a
        // change there must be matched here. With a list of ten names, the duration column (9) is
        // filled and the unique id column (10) is empty.
        log.timeColumn = names[0];
        log.localTimeColumn = names[2];
        log.durationColumn = names[9];
        log.uniqueIdColumn = names[10];
        return log;
    }
    bool GetAlarmStatistics(CWdeDoc* project, DWORD uniqueId, ReportAlarmStatistics& out) override {
        // A missing project, alarm manager or threshold ends in the same false, with out left
        // untouched.
        CAlarmManager* alarms = project ? project->GetAlarmManager() : nullptr;
        CAlarmThresholdObject* threshold = alarms ? alarms->FindUniqueId(uniqueId) : nullptr;
        if (!threshold) return false;
        // The state is copied once, so the four figures come from a single GetState call.
        const ThresholdState state = threshold->GetState();
        out.totalTimeOn = state.totalTimeOn;
        out.numOn = state.totNumOn;
        out.numAck = state.totNumAck;
        out.numReset = state.totNumReset;
        return true;
    }
};

// The event log hands the spooler the events it is to print.
class CSpoolerLink : public IEventSpooler {
public:
    explicit CSpoolerLink(CSpooling& spooler) : m_spooler(spooler) {}
    void PrintEvent(DWORD type, const CString& text, const SYSTEMTIME* time) override {
        m_spooler.PrintEvent(type, text, time);
    }

private:
    // Not owned. CreateSpooler makes the spooler before the link and DeleteSpooler deletes it
    // after the link, which keeps this reference valid.
    CSpooling& m_spooler;
};

}  // namespace

void CWdeDoc::CreateSpooler() {
    m_pSpooling = new CSpooling(this);
    m_pSpoolerLink = new CSpoolerLink(*m_pSpooling);
    if (m_pEventLog) m_pEventLog->SetSpooler(m_pSpoolerLink);
}

// Undoes CreateSpooler in reverse: the event log lets go of the link first, then the link goes,
// then the spooler it refers to. The pointers are cleared, so a second call finds nothing to
// delete.
void CWdeDoc::DeleteSpooler() {
    if (m_pEventLog) m_pEventLog->SetSpooler(nullptr);
    delete m_pSpoolerLink;
    m_pSpoolerLink = nullptr;
    delete m_pSpooling;
    m_pSpooling = nullptr;
}

void InstallReportProject() {
    // Built on the first call and kept until the program ends, so the installed pointer stays
    // valid. A repeated call installs the same object.
    static CAppReportProject project;
    SetReportProject(&project);
}

// Consumes the caller's list from the head. With a valid mode, an empty list runs nothing and
// answers TRUE.
BOOL CWdeDoc::ExecuteEmbeddedReportCommand(CStringList& reports, const EmbeddedReportsRequest& values, LONG mode) {
    RegisterAppStrings();
    // The reports of one command are one print job: no other report prints
    // in between.
    std::lock_guard job(CResourceEmbReport::GetPrintJobLock());
    // Read before the loop, because the loop shortens the list. Three reports are run as 1 of 3, 2
    // of 3 and 3 of 3.
    const LONG count = LONG(reports.GetCount());
    const LONG reportMode = ReportModeOfCommand(mode);
    // A mode that runs no report does not answer success.
    if (reportMode == 0) {
        GetGlobalData().LogSystemMessage(IDS_APP_REPORT_MODE_INVALID, LOG_COLOUR_ALARM, LONG(mode),
                                         count ? reports.GetHead() : CString());
        return FALSE;
    }
    // One local copy is passed by address to each report in turn. Should a run change it, the next
    // report sees the change and the caller's request does not.
    PrintSettings print = values.print;
    LONG index = 0;
    BOOL result = TRUE;
    while (!reports.IsEmpty()) {
        const CString name = reports.RemoveHead();
        ++index;
        CResourceEmbReport* report = GetEmbeddedReport(name);
        // An unknown name ends the batch. With A, B, C and no B, A has already run, C stays in the
        // caller's list, and the print job is abandoned below.
        if (!report) {
            GetGlobalData().LogSystemMessage(kReportNotFound, LOG_COLOUR_ALARM, name);
            result = FALSE;
            break;
        }
        const CString* query = values.query.IsEmpty() ? nullptr : &values.query;
        if (!report->RunReportCommand(query, values.referencePeriod, nullptr, nullptr, nullptr, reportMode,
                                      values.outputFile, &print, nullptr, 0, index, count)) {
            result = FALSE;
            break;
        }
    }
    // A batch that ended before its last report keeps nothing of its job.
    if (!result) CEmbReportView::AbandonPrintJob();
    return result;
}

BOOL CWdeDoc::ExecuteReportDataCommand(const CString& name, const StatisticsReportRequest& values, LONG mode) {
    RegisterAppStrings();
    CResourceEmbReport* report = GetEmbeddedReport(name);
    if (!report) {
        GetGlobalData().LogSystemMessage(kReportNotFound, LOG_COLOUR_ALARM, name);
        return FALSE;
    }
    const LONG reportMode = ReportModeOfAlarmCommand(mode);
    if (reportMode == 0) {
        GetGlobalData().LogSystemMessage(IDS_APP_REPORT_MODE_INVALID, LOG_COLOUR_ALARM, LONG(mode), name);
        return FALSE;
    }
    // RunReportCommand takes the duration and both times by address, so they are locals that last
    // until it returns.
    const COleDateTimeSpan duration(values.duration);
    const COleDateTime from(values.start), to(values.end);
    PrintSettings print = values.print;
    // Taken only after the name and mode checks, so a refused command does not wait for another
    // print job. It is held until the report returns.
    std::lock_guard job(CResourceEmbReport::GetPrintJobLock());
    // This is a single report, not part of a batch: -1 stands where the batch command passes its
    // index and count.
    return report->RunReportCommand(nullptr, values.period, &duration, &from, &to, reportMode, values.outputFile,
                                    &print, nullptr, 0, -1, -1);
}
