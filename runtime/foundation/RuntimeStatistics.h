// Run-time statistics and script-state reports: lists of "item" elements
// with "key" and "value" inside one "node" element, written into an XML
// archive for a network client. The statistics keys are string-table IDs
// (16500 to 16553) whose texts name the counters.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/OleDateTime.h"

#include <functional>
#include <optional>
#include <vector>

namespace markup {
class CMarkupArchive;
}

inline constexpr UINT kFirstStatisticId = 16500;
inline constexpr UINT kLastStatisticId = 16553;

// Where the counters come from. The parts of the program that own them fill
// the entries; an entry left empty stands for a part the program lacks.
struct RuntimeStatisticSources {
    // Queue counts of a worker thread, asked while it is pinned; nullopt when
    // the thread cannot be pinned (written "-").
    std::function<std::optional<UINT>()> historicalLogQueue, traceQueue, dataLoggerQueue;
    // Current and peak expression counts of the pinned evaluator thread.
    std::function<std::optional<std::pair<UINT, UINT>>()> expressions;
    // Plain counts (16504-16516, 16518, 16520, 16522, 16524 in table order).
    std::function<UINT()> inUseVariables, dynamicVariables, activeUsers, alarms, alarmSubscriptions, loadedScripts,
        loadedScreens, loadedAccelerators, loadedMenus, inUseBytes, inUseBits, peakInUseBytes, tcpClients, udpClients,
        httpClients, localClients, webClients;
    // Outgoing messages of a transport; nullopt when it does not exist (empty value).
    std::function<std::optional<UINT>()> tcpOutgoing, udpOutgoing, httpOutgoing, localOutgoing;
    std::function<bool()> projectRunning;
    // Live and peak count of the fixed-size pool of a row 16526-16553.
    std::function<std::optional<std::pair<UINT, UINT>>(UINT id)> pool;
};

// The value text of one statistic; empty outside 16500-16553.
void GetStatisticText(const RuntimeStatisticSources& sources, CString& text, UINT id);
void WriteRuntimeStatistics(const RuntimeStatisticSources& sources, markup::CMarkupArchive& archive);

// One project script as the report sees it.
struct ScriptState {
    CString Name;
    bool Loaded = false;  // has an executer
    bool Error = false;
    CString ErrorText;
    bool Running = false, Paused = false;
    COleDateTime StartTime;  // while running
    COleDateTimeSpan TotalRunTime;  // otherwise
};
CString ScriptStateText(const ScriptState& script, const COleDateTime& now);
void WriteScriptStates(const std::vector<ScriptState>& scripts, markup::CMarkupArchive& archive);

// The duration with the format of string 725 ("%H:%M:%S").
void FormatRunTime(const COleDateTimeSpan& span, CString& text);
