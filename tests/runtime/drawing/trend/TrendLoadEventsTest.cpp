// The script events of a history load and of an import, run by the Basic
// engine: their order, their arguments, the veto of the "next" events, and
// nothing at all while a worker does the loading.
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"

#include "platform/basic/EngineObject.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "tests/runtime/drawing/trend/ScriptedTrend.h"

namespace trendtest {
namespace {

using CSysLog = testutil::SysLogLines;

const char16_t* const kHandlers =
    u"Sub OnRecordsetQueryStart()\r\n  Debug.Print \"start\"\r\nEnd Sub\r\n"
    u"Sub OnRecordsetMoveNext(NumRecord As Long, bRet As Boolean)\r\n"
    u"  Debug.Print \"next \" & NumRecord\r\n"
    u"  If NumRecord = 3 Then bRet = False\r\n"
    u"End Sub\r\n"
    u"Sub OnRecordsetQueryEnd()\r\n  Debug.Print \"end\"\r\nEnd Sub\r\n"
    u"Sub OnErrorRecordset(RecordsetError As String)\r\n  Debug.Print \"error \" & Len(RecordsetError)\r\nEnd Sub\r\n"
    u"Sub OnImportStart()\r\n  Debug.Print \"import\"\r\nEnd Sub\r\n"
    u"Sub OnImportNext(NumRecord As Long, bRet As Boolean)\r\n"
    u"  Debug.Print \"line \" & NumRecord\r\n"
    u"  If NumRecord = 2 Then bRet = False\r\n"
    u"End Sub\r\n"
    u"Sub OnImportEnd()\r\n  Debug.Print \"imported\"\r\nEnd Sub\r\n";

class TrendLoadEvents : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        plat::basic::RegisterBasicEngineClass();
        InstallDrawScriptHost();
        InstallProjectLink(&log);
    }
    void TearDown() override {
        if (trend) trend->StopScript();
        trend.reset();
        CDrawSaxBasicObj::FreeThreadObjects();
        InstallProjectLink(nullptr);
        UninstallDrawScriptHost();
        HistoryFixture::TearDown();
    }
    CScriptedTrend& Trend(DWORD samples, bool linked = true) {
        trend = std::make_unique<CScriptedTrend>(kHandlers);
        CScriptedTrend& t = *trend;
        t.SetScreen(&screen);
        t.samples = samples;
        if (linked) t.logger = u"Line";
        t.ShowTimeArea = t.ShowLegend = 0;
        CTrendObj level;
        level.name = u"Lvl";
        t.AddPen(level);
        t.RecalcPosition(nullptr, FALSE);
        t.samples = samples;
        t.TimeStamps.assign(samples, SYSTEMTIME{});
        for (CTrendObj& p : t.Pens) p.ResizeValues(samples);
        if (linked) {
            EXPECT_TRUE(t.LinkToDataLogger(FALSE));
        }
        return t;
    }
    CSysLog log;
    std::unique_ptr<CScriptedTrend> trend;
};

TEST_F(TrendLoadEvents, LoadEventsInOrderAndTheVetoEndsTheLoad) {
    CReport* logger = MakeLogger(false);
    for (WORD s = 0; s < 6; ++s) AddRow(*logger, Time(2026, 3, 10, 12, 0, s), s, 1);
    CScriptedTrend& t = Trend(20);
    ASSERT_TRUE(t.LoadHistory(FALSE));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"start", "next 1", "next 2", "next 3", "end"}));
    EXPECT_EQ(t.ValidSamples, 3u);
    EXPECT_EQ(t.Pens.front().Values[0], 5.0);  // newest first

    // A failing statement (a table without the logger's columns) reaches
    // OnErrorRecordset with the error text.
    log.lines.clear();
    Exec(*logger, u"DROP TABLE " + logger->QuotedTableName);
    Exec(*logger, u"CREATE TABLE " + logger->QuotedTableName + u" (Other Integer)");
    t.LoadHistory(FALSE);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.Texts()[0], "start");
    EXPECT_EQ(log.Texts()[1].rfind("error ", 0), 0u);
    EXPECT_NE(log.Texts()[1], "error 0");
    EXPECT_EQ(log.Texts()[2], "end");

    // A load that the worker makes fires none of them.
    log.lines.clear();
    t.LoadOnSeparateThread = 1;
    t.LoadHistory(FALSE);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(TrendLoadEvents, ImportEventsAndTheVetoClearsTheVetoedLine) {
    CScriptedTrend& t = Trend(20, false);
    t.sep = u';';
    t.ShowDate = 0;
    const CString text = u"Time;Lvl\r\n12:00:01;1\r\n12:00:02;2\r\n12:00:03;3\r\n12:00:04;4\r\n";
    ASSERT_TRUE(t.ImportCSVText(text, 0, 20));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"import", "line 1", "line 2", "imported"}));
    // The first line kept is the newest; the vetoed second one is cleared.
    EXPECT_EQ(t.ValidSamples, 1u);
    EXPECT_EQ(t.Pens.front().Values[0], 4.0);
    EXPECT_EQ(t.Pens.front().Values[1], 0.0);
}

}  // namespace
}  // namespace trendtest
