// The reports' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/reports/ReportStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kReportStrings[] = {
    {IDS_REPORT_QUERY_FAILED, u"The query  '%s' execution failed with error '%s'."},
    {IDS_REPORT_PRINT_FAILED, u"Failed to print embedded report '%s' !"},
    {IDS_REPORT_TYPE_TEXT, u"Embedded Reports"},
    {IDS_REPORT_NOT_ALL_PRINTED, u"Not all data sent to printer (cause: connection errors) !"},
};
} // namespace

void RegisterReportStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kReportStrings); });
}
