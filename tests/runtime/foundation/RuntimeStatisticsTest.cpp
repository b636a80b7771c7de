// The run-time statistics and script-state reports as XML.
#include "platform/platform.h"

#include "runtime/foundation/RuntimeStatistics.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The items of a report by key.
std::map<std::string, std::string> Items(markup::CMarkupArchive& archive) {
    std::map<std::string, std::string> items;
    archive.ResetPos();
    EXPECT_TRUE(archive.FindElem(u"node"));
    archive.IntoElem();
    while (archive.FindElem(u"item")) items[archive.GetAttrib(u"key").ToUtf8()] = archive.GetAttrib(u"value").ToUtf8();
    return items;
}

TEST(RuntimeStatistics, ReportItems) {
    RuntimeStatisticSources s;
    s.traceQueue = [] { return std::optional<UINT>(12); };
    s.inUseVariables = [] { return 7u; };
    s.inUseBytes = [] { return 10u; };
    s.inUseBits = [] { return 9u; };
    s.udpOutgoing = [] { return std::optional<UINT>(); };
    s.tcpOutgoing = [] { return std::optional<UINT>(3); };
    s.expressions = [] { return std::optional<std::pair<UINT, UINT>>({2, 5}); };
    s.projectRunning = [] { return true; };
    s.pool = [](UINT id) -> std::optional<std::pair<UINT, UINT>> {
        if (id == 16548) return std::pair<UINT, UINT>{1, 2};
        if (id == 16549) return std::pair<UINT, UINT>{3, 4};
        if (id == 16550) return std::pair<UINT, UINT>{5, 6};
        return std::pair<UINT, UINT>{0, 0};
    };
    markup::CMarkupArchive archive(markup::CMarkupArchive::ArchiveWrite);
    WriteRuntimeStatistics(s, archive);
    auto items = Items(archive);
    EXPECT_EQ(items.size(), 54u);
    const std::pair<const char*, const char*> expected[] = {
        {"16500", "-"},  // historical-log thread not there: cannot be pinned
        {"16501", "12"},    {"16503", "-"},     {"16504", "7"},     {"16507", "2 (5)"}, {"16514", "12"},
        {"16517", "3"},     {"16519", ""},      {"16525", "Yes"},   {"16532", ""},      {"16534", ""},
        {"16548", "1 (2)"}, {"16549", "3 (4)"}, {"16550", "5 (6)"}, {"16546", "0 (0)"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(items[key], value) << key;
    CString text = u"x";
    GetStatisticText(s, text, 16499);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(RuntimeStatistics, ScriptStates) {
    ScriptState stopped;
    stopped.Name = u"Main";
    stopped.Loaded = true;
    stopped.TotalRunTime = COleDateTimeSpan(0, 1, 2, 3);
    ScriptState unknown;
    unknown.Name = u"Idle";
    ScriptState failed;
    failed.Name = u"Bad";
    failed.Loaded = true;
    failed.Error = true;
    failed.ErrorText = u"line 3";
    ScriptState paused = stopped;
    paused.Name = u"Wait";
    paused.Running = paused.Paused = true;
    paused.StartTime = COleDateTime(2024, 1, 1, 10, 0, 0);
    EXPECT_EQ(ScriptStateText(paused, COleDateTime(2024, 1, 1, 10, 0, 30)).ToUtf8(), "Paused (Tot.Time 00:00:30)");

    markup::CMarkupArchive archive(markup::CMarkupArchive::ArchiveWrite);
    WriteScriptStates({stopped, unknown, failed}, archive);
    auto items = Items(archive);
    EXPECT_EQ(items["Main"], "Stopped (Tot.Time 01:02:03)");
    EXPECT_EQ(items["Idle"], "<Unknown>");
    EXPECT_EQ(items["Bad"], "Error (line 3)");
}

}  // namespace
