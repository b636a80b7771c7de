// The text reports' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/reports/TextReportStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Puts the text reports' messages into the program's string table. One call enters the fixed table
// as a whole, then offers two shared texts one at a time, each added only when its id has no text
// yet. A once flag keeps later calls from registering anything again.
const StringResource kTextReportStrings[] = {
    {IDS_TXTREPORT_CANNOT_OPEN_DB, u"TXT Report - Cannot open DB for Datalogger %s"},
    {IDS_TXTREPORT_NO_VIEWER, u"TXT Report - View application not found"},
    {IDS_TXTREPORT_NO_PRINTER, u"TXT Report - Printer not available"},
    {IDS_TXTREPORT_TEMPLATE_ERROR, u"TXT Report - Error opening the report file (%s)"},
    {IDS_TXTREPORT_SAVE_ERROR, u"TXT Report - Error saving the report file (%s)"},
    {IDS_TXTREPORT_APPEND_ERROR, u"TXT Report - Error appending the report file (%s)"},
    {IDS_TXTREPORT_NOT_PRINTABLE, u"TXT Report - Print of this report is not supported. %s (bad command:%s)"},
    {IDS_TXTREPORT_MAX_PAGES, u"TXT Report - Max number of pages exceeded for the command '%s'"},
    {IDS_TXTREPORT_OTHER_DATA, u"Other data are present..."},
    {IDS_TXTREPORT_BAD_FORMAT, u"TXT Report - Format string not correct. Format: %s Field: %s"},
};
}  // namespace

void RegisterTextReportStrings() {
    // A thread that calls during the first registration waits until it has finished, so the texts
    // are in place for both on return.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStringResources(kTextReportStrings);
        // Shared texts of the program that a test may run without.
        static const StringResource shared[] = {
            {IDS_TXTREPORT_WAITING, u"Waiting for process '%s'"},
            {IDS_TXTREPORT_DEFAULT_ALARM_TABLE, u"Alarms"},
        };
        // Checked per entry: if id 573 already has a text and 7240 has none, only "Alarms" is
        // added.
        for (const StringResource& s : shared)
            if (!HasStringResource(s.id)) RegisterStringResources(&s, 1);
    });
}
