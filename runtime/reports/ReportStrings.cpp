// The reports' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/reports/ReportStrings.h"

#include "runtime/commands/CommandStrings.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kReportStrings[] = {
    {IDS_REPORT_QUERY_FAILED, u"The query  '%s' execution failed with error '%s'."},
    {IDS_REPORT_PRINT_FAILED, u"Failed to print embedded report '%s' !"},
    {IDS_REPORT_TYPE_TEXT, u"Embedded Reports"},
    {IDS_REPORT_NOT_ALL_PRINTED, u"Not all data sent to printer (cause: connection errors) !"},
    {IDS_SPOOLER_STOPPING, u"Stopping Spooler manager..."},
    {IDS_SPOOLER_BUFFER_FULL, u"The Spooler Buffer has reached the maximum value. Entry '%s' has been removed"},
    {IDS_SPOOLER_NO_THREAD, u"Cannot start Spooler Thread"},
    {IDS_SPOOLER_ERROR, u"Spooler error : %s"},
    {IDS_SPOOLER_COM_ERROR, u"Spooler COM error : %s"},
    {IDS_SPOOLER_SAVE_FAILED, u"Failed to save the Spooler status to the file '%s'"},
    {IDS_REPORT_NO_PRINTER, u"The printer '%s' does not exist: embedded report '%s' not printed !"},
    {IDS_REPORT_QUEUE_REFUSED, u"The printer queue '%s' refused the job: %s"},
    {IDS_REPORT_FILE_REFUSED, u"The report file '%s' could not be written: %s"},
    {IDS_REPORT_FILE_UNREADABLE, u"The embedded report file '%s' cannot be read: %s"},
    {IDS_REPORT_FILE_EMPTY, u"The embedded report file '%s' is empty"},
    {IDS_REPORT_FILE_NOT_XML, u"The embedded report file '%s' is not an XML document"},
    {IDS_REPORT_FILE_NO_REPORT, u"The file '%s' holds no embedded report"},
    // A filter period that is none of the named ones.
    {8399, u"Custom"},
    // The names of the event types on a printed line.
    {30000, u"ALARM ON"},
    {30001, u"ALARM OFF"},
    {30002, u"ALARM ACK"},
    {30003, u"MESSAGE ON"},
    {30004, u"MESSAGE OFF"},
    {30005, u"Com. Driver"},
    {30006, u"System"},
    {30007, u"ALARM RESET"},
    {30008, u"Trace"},
};
}  // namespace

void RegisterReportStrings() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStringResources(kReportStrings);
        // The names of the filter periods are the commands'.
        RegisterCommandStrings();
    });
}
