// The run-time statistics and script-state reports.
#include "platform/platform.h"

#include "runtime/foundation/RuntimeStatistics.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <map>
#include <mutex>

namespace {

// Turns run-time counters and script states into value texts and writes them as key/value items
// into an XML archive. GetStatisticText picks the source callback that belongs to an ID and
// formats its answer; WriteRuntimeStatistics collects the answers for the whole ID range.
// WriteScriptStates does the same for scripts through ScriptStateText, and both lists end in
// WriteItems. The string resources must be registered before a text is loaded, so the functions
// that load one call RegisterStrings first. Apart from that one-time registration no state is kept
// between calls.
const StringResource kStrings[] = {
    {16500, u"Log entries to flush"},
    {16501, u"Trace entries to flush"},
    {16502, u"Data Loggers entries to flush"},
    {16503, u"OPC Server # Clients connected"},
    {16504, u"# 'In Use' Variables (Tag)"},
    {16505, u"# Dynamic Variables (Tag)"},
    {16506, u"# Active Users"},
    {16507, u"# Expressions"},
    {16508, u"# Alarms"},
    {16509, u"# Alarm Subscriptions"},
    {16510, u"# Loaded Scripts"},
    {16511, u"# Loaded Screens"},
    {16512, u"# Loaded Accelerators"},
    {16513, u"# Loaded Menus"},
    {16514, u"# Variable Bytes in use"},
    {16515, u"# Peek Variable Bytes used"},
    {16516, u"# TCP Clients"},
    {16517, u"# TCP Outgoing Messages"},
    {16518, u"# UDP Clients"},
    {16519, u"# UDP Outgoing Messages"},
    {16520, u"# HTTP Clients"},
    {16521, u"# HTTP Outgoing Messages"},
    {16522, u"# Local Clients"},
    {16523, u"# Local Outgoing Messages"},
    {16524, u"# Web Clients connected"},
    {16525, u"Project Running"},
    {16526, u"# Heap Manager : Draw Rectangles"},
    {16527, u"# Heap Manager : Draw Alarm Wnds"},
    {16528, u"# Heap Manager : Draw HisLog Wnds"},
    {16529, u"# Heap Manager : Draw DataLogger-Recipe Wnds"},
    {16530, u"# Heap Manager : Draw Trace Wnds"},
    {16531, u"# Heap Manager : Draw Buttons"},
    {16532, u"# Heap Manager : Draw Charts"},
    {16533, u"# Heap Manager : Draw Polygons-Polylines"},
    {16534, u"# Heap Manager : Draw Ole Objects"},
    {16535, u"# Heap Manager : Draw Ocx Objects"},
    {16536, u"# Heap Manager : Draw Grouped Objects"},
    {16537, u"# Heap Manager : Draw Embedded Views"},
    {16538, u"# Heap Manager : Draw Trends"},
    {16539, u"# Heap Manager : Draw Gauges"},
    {16540, u"# Heap Manager : Draw Displays"},
    {16541, u"# Heap Manager : Draw Tab Wnds"},
    {16542, u"# Heap Manager : Draw Hour Selectors"},
    {16543, u"# Heap Manager : Draw ListBoxes"},
    {16544, u"# Heap Manager : Draw GridBoxes"},
    {16545, u"# Heap Manager : Draw Dynamics"},
    {16546, u"# Heap Manager : Variables"},
    {16547, u"# Heap Manager : Alarms"},
    {16548, u"# Heap Manager : OPC Servers"},
    {16549, u"# Heap Manager : OPC Groups"},
    {16550, u"# Heap Manager : OPC Items"},
    {16551, u"# Heap Manager : Draw Scripts"},
    {16552, u"# Heap Manager : Alarm Scripts"},
    {16553, u"# Heap Manager : Draw Alarm Banners"},
    {25783, u"Stopped"},
    {25798, u"Paused"},
};

// Threads that arrive together wait in call_once until both tables are registered, so none goes on
// with half of the strings. Later and nested calls, such as ScriptStateText calling FormatRunTime,
// register nothing again.
void RegisterStrings() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterFoundationStrings();
        RegisterStringResources(kStrings);
    });
}

CString Count(UINT n) { return plat::Format(u"%u", n); }
// A current count of 3 with a peak of 10 gives "3 (10)".
CString Pair(UINT current, UINT peak) { return plat::Format(u"%u (%u)", current, peak); }

// A missing callback reads as 0, so the report cannot tell an absent part from one that counts
// nothing.
UINT Ask(const std::function<UINT()>& f) { return f ? f() : 0; }

// A missing callback and a nullopt answer both give "-"; a queue that was asked and is empty gives
// "0".
CString Pinned(const std::function<std::optional<UINT>()>& f) {
    const std::optional<UINT> n = f ? f() : std::nullopt;
    return n ? Count(*n) : CString(u"-");
}

// Differs from Pinned only in the fallback, which is an empty text instead of "-".
CString Optional(const std::function<std::optional<UINT>()>& f) {
    const std::optional<UINT> n = f ? f() : std::nullopt;
    return n ? Count(*n) : CString();
}

// Leaves the archive at the level where it found it, because IntoElem is paired with OutOfElem. An
// empty list still writes an empty node.
void WriteItems(markup::CMarkupArchive& archive, const std::vector<std::pair<CString, CString>>& items) {
    archive.AddElem(u"node");
    archive.IntoElem();
    for (const auto& [key, value] : items) {
        archive.AddElem(u"item");
        // Attributes go to the element added last, so both must be set before the next AddElem.
        archive.SetAttrib(u"key", key.GetString());
        archive.SetAttrib(u"value", value.GetString());
    }
    archive.OutOfElem();
}

}  // namespace

// The text is emptied first, so an ID that sets nothing below yields an empty value and not the
// caller's old content.
void GetStatisticText(const RuntimeStatisticSources& s, CString& text, UINT id) {
    RegisterStrings();
    text.Empty();
    switch (id) {
    case 16500: text = Pinned(s.historicalLogQueue); return;
    case 16501: text = Pinned(s.traceQueue); return;
    case 16502: text = Pinned(s.dataLoggerQueue); return;
    // No source is asked for this row; its value is a fixed "-".
    case 16503: text = CString(u"-"); return;
    case 16504: text = Count(Ask(s.inUseVariables)); return;
    case 16505: text = Count(Ask(s.dynamicVariables)); return;
    case 16506: text = Count(Ask(s.activeUsers)); return;
    case 16507: {
        const auto pair = s.expressions ? s.expressions() : std::nullopt;
        text = pair ? Pair(pair->first, pair->second) : CString(u"-");
        return;
    }
    case 16508: text = Count(Ask(s.alarms)); return;
    case 16509: text = Count(Ask(s.alarmSubscriptions)); return;
    case 16510: text = Count(Ask(s.loadedScripts)); return;
    case 16511: text = Count(Ask(s.loadedScreens)); return;
    case 16512: text = Count(Ask(s.loadedAccelerators)); return;
    case 16513: text = Count(Ask(s.loadedMenus)); return;
    // Bits are rounded up to whole bytes before they are added: 100 bytes and 9 bits give 100 + (9
    // + 7) / 8 = 102.
    case 16514: text = Count(Ask(s.inUseBytes) + (Ask(s.inUseBits) + 7) / 8); return;
    case 16515: text = Count(Ask(s.peakInUseBytes)); return;
    case 16516: text = Count(Ask(s.tcpClients)); return;
    case 16517: text = Optional(s.tcpOutgoing); return;
    case 16518: text = Count(Ask(s.udpClients)); return;
    case 16519: text = Optional(s.udpOutgoing); return;
    case 16520: text = Count(Ask(s.httpClients)); return;
    case 16521: text = Optional(s.httpOutgoing); return;
    case 16522: text = Count(Ask(s.localClients)); return;
    case 16523: text = Optional(s.localOutgoing); return;
    case 16524: text = Count(Ask(s.webClients)); return;
    // A missing projectRunning callback counts as not running.
    case 16525: text = FormatResourceString((s.projectRunning && s.projectRunning()) ? 65031 : 65032); return;
    case 16532:  // charts and OLE objects have no pool of their own
    // Returning here keeps both IDs away from the pool lookup below, whatever the callback would
    // answer.
    case 16534: return;
    default: break;
    }
    // IDs outside the table also get here and fail the range test, so pool is asked only about its
    // own rows. Its nullopt leaves the text empty.
    if (id >= 16526 && id <= kLastStatisticId && s.pool) {
        if (const auto pair = s.pool(id)) text = Pair(pair->first, pair->second);
    }
}

// Writes 54 items in ascending ID order, with the decimal ID as key. An ID without a value still
// gets its item, so the set of keys is the same in every report.
void WriteRuntimeStatistics(const RuntimeStatisticSources& sources, markup::CMarkupArchive& archive) {
    std::vector<std::pair<CString, CString>> items;
    for (UINT id = kFirstStatisticId; id <= kLastStatisticId; ++id) {
        CString text;
        GetStatisticText(sources, text, id);
        items.emplace_back(Count(id), text);
    }
    WriteItems(archive, items);
}

void FormatRunTime(const COleDateTimeSpan& span, CString& text) {
    RegisterStrings();
    // The raw text: run through the formatter its %S would be taken as an argument.
    text = FormatDuration(span, LoadStringResource(725), CString());
}

// The order of the tests decides which state wins: not loaded hides an error, and an error hides
// running or stopped. These first two return without a duration.
CString ScriptStateText(const ScriptState& script, const COleDateTime& now) {
    RegisterStrings();
    if (!script.Loaded) return FormatResourceString(314);
    if (script.Error) return FormatResourceString(25804, script.ErrorText);
    // Paused matters only while Running is set; with Running false the text is "Stopped" even if
    // Paused is true.
    CString state = FormatResourceString(script.Running ? (script.Paused ? 25798 : 25781) : 25783);
    CString duration;
    // A paused script still counts as running here, so its pause is part of the duration. Started
    // at 10:00:00 and asked at 10:01:30, it shows 90 seconds; a stopped one shows its stored
    // total.
    FormatRunTime(script.Running ? now - script.StartTime : script.TotalRunTime, duration);
    return state + FormatResourceString(25816, duration);
}

// The map sorts the report by name and keeps one entry per name; of scripts with equal names the
// last in the vector wins. The time is read once, so all running durations refer to the same
// moment.
void WriteScriptStates(const std::vector<ScriptState>& scripts, markup::CMarkupArchive& archive) {
    std::map<std::u16string, CString> byName;
    const COleDateTime now = COleDateTime::GetCurrentTime();
    for (const auto& s : scripts) byName[s.Name.Str()] = ScriptStateText(s, now);
    std::vector<std::pair<CString, CString>> items;
    for (const auto& [name, text] : byName) items.emplace_back(CString(name), text);
    WriteItems(archive, items);
}
