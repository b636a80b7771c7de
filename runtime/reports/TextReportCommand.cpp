// The text-report actions of the Report and Alarm commands: one CTextReport
// per command on the running project's document.
#include "platform/platform.h"

#include "runtime/reports/TextReport.h"

#include "runtime/commands/CommandServices.h"

namespace {

// The database layer needs COM on the thread that opens the data source; a
// command may run on a thread that did not start it (an event's, a
// scheduler's). Ended after the report has let its connection go.
class ThreadCom {
public:
    ThreadCom() : m_started(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ThreadCom() {
        if (m_started) CoUninitialize();
    }
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;

private:
    bool m_started;
};

}  // namespace

int RunTextReportRequest(const TextReportRequest& r, CWdeDoc* document, CString& error) {
    const ThreadCom com;
    CTextReport report;
    report.m_pDocument = document;
    report.m_pOwner = r.caller;
    const UINT pages = r.print.maxPages;
    int result = 0;
    switch (r.kind) {
    case TextReportRequest::View: result = report.ViewReport(r.templateFile, r.dataSource, r.query, pages); break;
    case TextReportRequest::Print:
        result =
            report.PrintReport(r.templateFile, r.dataSource, r.query, pages, r.print.leftMargin, r.print.rightMargin,
                               r.print.topMargin, r.print.bottomMargin, r.print.showPrintDialog ? TRUE : FALSE,
                               r.print.landscape ? TRUE : FALSE, r.print.printerName);
        break;
    case TextReportRequest::Save:
        result = report.SaveReport(r.templateFile, r.destinationFile, r.dataSource, r.query, pages);
        break;
    case TextReportRequest::Append:
        result = report.AppendReport(r.templateFile, r.destinationFile, r.dataSource, r.query, pages);
        break;
    }
    if (result < 0) error = report.GetErrorMessage(result);
    return result;
}
