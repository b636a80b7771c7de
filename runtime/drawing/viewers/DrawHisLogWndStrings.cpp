// The historical-log and trace windows' built-in texts, registered once with
// the program's string table, and the caption ids of their field kinds.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {

// Holds the texts as pairs of id and string, enters them into the program's string table and maps
// a field kind to the id of its default caption. Register first, then load a caption by the id.
const StringResource kLogWindowStrings[] = {
    {IDS_VIEWER_REFRESH, u"Refresh (F5)"},
    {IDS_VIEWER_FILTER, u"Filter (F2)"},
    {IDS_HISLOG_TYPE, u"Log Window"},
    {IDS_TRACE_TYPE, u"TraceDB Window"},
    {IDS_DURATION_FORMAT, u"%D,%H:%M:%S"},
    {30000, u"ALARM ON"},
    {30001, u"ALARM OFF"},
    {30002, u"ALARM ACK"},
    {30003, u"MESSAGE ON"},
    {30004, u"MESSAGE OFF"},
    {30007, u"ALARM RESET"},
    {63970, u"Event Text"},
    {63971, u"Event Time"},
    {63972, u"User"},
    {63973, u"Event Id"},
    {63977, u"Description"},
    {63978, u"Duration"},
    {63979, u"EventNum"},
    {63987, u"Comment"},
    {63980, u"Event Time"},
    {63981, u"User"},
    {63982, u"Action"},
    {63983, u"Before"},
    {63984, u"After"},
    {63985, u"Value"},
    {63986, u"Quality"},
    {63988, u"TimeStamp"},
    {63989, u"Variable Name"},
    {63990, u"Variable Group"},
    {63991, u"Variable Description"},
};

// Indexed by field kind, not sorted by id: kind 6 gives 63979, kind 7 gives 63987.
const UINT kHisLogCaptions[] = {63970, 63971, 63972, 63973, 63977, 63978, 63979, 63987};
const UINT kTraceCaptions[] = {63980, 63981, 63982, 63983, 63984, 63985, 63986, 63988, 63989, 63990, 63991};

}  // namespace

// A kind outside 0 to 7 gives 0 instead of reading past the array; the bound must follow the
// array's length.
UINT HisLogCaptionId(int kind) { return kind >= 0 && kind < 8 ? kHisLogCaptions[kind] : 0; }
UINT TraceCaptionId(int kind) { return kind >= 0 && kind < 11 ? kTraceCaptions[kind] : 0; }

void RegisterLogWindowStrings() {
    // Every trace window's constructor comes through here; later calls register nothing.
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kLogWindowStrings); });
}
