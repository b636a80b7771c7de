// The history of the selected alarm: the alarm's logged events as child rows
// of its row, from the project's historical log (written with the sqlite3
// library) or from the server's log over a scripted channel, grouped by
// transaction with placeholders for occurrences whose ON event was not read.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/drawing/viewers/ViewerCmdTargets.h"
#include "tests/runtime/drawing/viewers/AlarmWndTestSupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace alarmwndtest;
using logwndtest::ExactNum;
using logwndtest::Quote;
using logwndtest::U8;

namespace {

const char kHisLogColumns[] =
    " (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),EventCol nvarchar(24),"
    "EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),CommCol nvarchar(255),DurCol Integer,"
    "UniID Integer,TraID Integer)";

// The rows under an alarm row, each as "level|text|on|ack|off|reset|duration".
std::vector<std::string> HistoryRows(CReportCtrl& c, int alarmRow) {
    std::vector<std::string> out;
    const structITEM* stored = c.GetItemStruct(c.GetRowItem(alarmRow), 0, 0);
    const ReportTreeNode* alarm = stored ? c.GetTreeNode(stored->treeNode) : nullptr;
    auto add = [&](const ReportTreeNode* n, int level) {
        std::string row = std::to_string(level);
        for (int kind : {CDrawAlarmWnd::fieldText, CDrawAlarmWnd::fieldOn, CDrawAlarmWnd::fieldAck,
                         CDrawAlarmWnd::fieldOff, CDrawAlarmWnd::fieldReset, CDrawAlarmWnd::fieldDuration})
            row += "|" + U8(c.GetItemText(n->item, kind));
        out.push_back(row);
    };
    for (HREPORTNODE h = alarm ? alarm->firstChild : 0; h;) {
        const ReportTreeNode* n = c.GetTreeNode(h);
        add(n, 2);
        for (HREPORTNODE k = n->firstChild; k;) {
            const ReportTreeNode* kn = c.GetTreeNode(k);
            add(kn, 3);
            k = kn->next;
        }
        h = n->next;
    }
    return out;
}

}  // namespace

class AlarmHistory : public AlarmWndRun {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        AlarmWndRun::SetUp();
        log = std::make_unique<logwndtest::SqliteFile>(m_root, "hislog.sdf");
        log->Exec(std::string("CREATE TABLE Alarms") + kHisLogColumns);
        project.file = u"\\hislog.sdf";
        InstallHistoryViewerProject(&project);
    }
    void TearDown() override {
        InstallHistoryViewerProject(nullptr);
        AlarmWndRun::TearDown();
        log.reset();
        CoUninitialize();
    }
    void Event(int minute, const std::string& event, DWORD id, DWORD transaction, int duration = 0) {
        const double local = logwndtest::DayNumber(2010, 1, 1, 10, minute, 0);
        log->Exec("INSERT INTO Alarms VALUES (" + ExactNum(local - 1.0 / 24) + ",7," + ExactNum(local) + ",'op'," +
                  Quote(event) + ",0,'Pump tripped','','', " + std::to_string(duration) + "," + std::to_string(id) +
                  "," + std::to_string(transaction) + ")");
    }
    std::unique_ptr<logwndtest::SqliteFile> log;
    logwndtest::FakeHistoryProject project;
};

// Newest first from the log: an occurrence whose ON event is older than
// what was read gets a placeholder, a later ON completes its own
// placeholder, MESSAGE OFF makes a MESSAGE ON one, and transaction 0 stands
// directly under the alarm. A second run shows the same rows once; the
// automation method runs it without the script event.
TEST_F(AlarmHistory, LocalEventsBecomeOccurrencesWithTheirEvents) {
    CDrawAlarmWnd& w = Make();
    w.Columns[CDrawAlarmWnd::fieldAck].position = 2;
    w.Columns[CDrawAlarmWnd::fieldOff].position = 3;
    Start();
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    const DWORD id = Threshold(0)->GetState().uniqueId;
    ASSERT_NE(id, 0u);
    Event(1, "ALARM ON", id, 8);
    Event(2, "ALARM ACK", id, 7);  // its ON is not in the log
    Event(3, "ALARM OFF", id, 8, 120);
    Event(4, "MESSAGE OFF", id, 9, 5);
    Event(5, "ALARM RESET", id, 0);
    Event(6, "ALARM ON", id + 1, 10);  // another alarm
    // Without a selection nothing happens.
    EXPECT_TRUE(w.GetSelHistory());
    EXPECT_EQ(Rows(), 1);
    ClickRow(0);
    CAlarmWndCmdTarget automation(&w);
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(automation.GetSelHistory());
        // Times as the log gives them (the station's local time).
        EXPECT_EQ(HistoryRows(Control(), 0), (std::vector<std::string>{
                                                 "2|ALARM RESET||||1/1/2010 10:05:00 AM|",
                                                 "2|MESSAGE ON|||||",
                                                 "3|MESSAGE OFF|||1/1/2010 10:04:00 AM||5",
                                                 "2|ALARM ON|1/1/2010 10:01:00 AM||||",
                                                 "3|ALARM OFF|||1/1/2010 10:03:00 AM||120",
                                                 "2|ALARM ON|||||",
                                                 "3|ALARM ACK||1/1/2010 10:02:00 AM|||",
                                             }))
            << run;
    }
    // A history row is no alarm: selected alone, it has no history.
    Control().ClearSelection();
    Control().Select(1, 1, TRUE, FALSE, FALSE, TRUE);
    EXPECT_TRUE(w.GetSelHistory());
    EXPECT_EQ(HistoryRows(Control(), 0).size(), 7u);
}

// A history row whose transaction equals another alarm's handle is passed
// over when that alarm's row is looked up: the other alarm gets its own row
// and the window goes on updating (the lookup once returned the history row
// again and again).
TEST_F(AlarmHistory, AHistoryRowIsNoOtherAlarmsRow) {
    CDrawAlarmWnd& w = Make();
    Start();
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    const DWORD id = Threshold(0)->GetState().uniqueId;
    const DWORD other = Threshold(1)->GetHandle();
    ASSERT_NE(other, 0u);
    Event(1, "ALARM ON", id, other);
    Event(2, "ALARM ACK", id, other);
    ClickRow(0);
    ASSERT_TRUE(w.GetSelHistory());
    ASSERT_EQ(HistoryRows(Control(), 0).size(), 2u);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    const auto tankRows = [&] {
        int n = 0;
        for (int row = 0; row < Rows(); ++row) n += Cell(row, CDrawAlarmWnd::fieldText) == u"Tank high";
        return n;
    };
    EXPECT_TRUE(TickUntil([&] { return tankRows() == 1; }));
}

// An occurrence's row shows the second its alarm's row shows for the same
// time, whatever the milliseconds: the log's time in whole seconds (it was
// the nearest second, 4:17:30 beside the alarm's 4:17:29), the milliseconds
// after it when the window shows them.
TEST_F(AlarmHistory, AnOccurrenceShowsTheSecondOfItsAlarmsTimeOn) {
    CDrawAlarmWnd& w = Make();
    Start();
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    const DWORD id = Threshold(0)->GetState().uniqueId;
    ClickRow(0);
    for (const bool milliseconds : {false, true}) {
        w.IncludeMilliseconds = milliseconds;
        for (const WORD ms : {0, 499, 500, 969}) {
            SCOPED_TRACE(std::to_string(ms) + (milliseconds ? " ms shown" : " ms hidden"));
            log->Exec("DELETE FROM Alarms");
            const double local = logwndtest::DayNumber(2026, 12, 31, 16, 17, 29) + ms / 86400000.0;
            log->Exec("INSERT INTO Alarms VALUES (" + ExactNum(local) + "," + std::to_string(ms) + "," +
                      ExactNum(local) + ",'op','ALARM ON',0,'Pump tripped','','',0," + std::to_string(id) + ",3)");
            ASSERT_TRUE(w.GetSelHistory());
            const std::vector<std::string> rows = HistoryRows(Control(), 0);
            ASSERT_EQ(rows.size(), 1u);
            const SYSTEMTIME on{2026, 12, 4, 31, 16, 17, 29, ms};
            const std::string shown = U8(w.FormatAlarmTime(on));
            EXPECT_EQ(shown, milliseconds ? plat::Format("12/31/2026 4:17:29 PM.%03u", unsigned(ms))
                                          : std::string("12/31/2026 4:17:29 PM"));
            EXPECT_EQ(rows[0], "2|ALARM ON|" + shown + "||||");
        }
    }
}

// A log that does not open answers 0 and a line on the DBMS page.
TEST_F(AlarmHistory, ALogThatDoesNotOpenAnswersZero) {
    project.file.Empty();
    logwndtest::DbmsPage page;
    CDrawAlarmWnd& w = Make();
    Start();
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    ClickRow(0);
    EXPECT_FALSE(w.GetSelHistory());
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(U8(CString(page.lines[0].text)).rfind("Cannot open DBMS DSN=", 0), 0u);
}

// ---- a server's alarm --------------------------------------------------------------------------

using namespace scriptedstation;

namespace {
CString Record(const char* time, const char* event, const char* duration, DWORD uid, DWORD transaction) {
    CString r;
    r.Format(u"%s\x01"
             u"0\x01"
             u"op\x01%s\x01"
             u"text\x01"
             u"desc\x01%s\x01"
             u"0\x01\x01%lu\x01%lu",
             CString(time).GetString(), CString(event).GetString(), CString(duration).GetString(), (unsigned long)uid,
             (unsigned long)transaction);
    return r;
}
}  // namespace

// The server's log rows of the alarm arrive after a "still gathering"
// answer; their universal times show in the viewer's zone. The request
// names the alarm table and the alarm's unique id.
TEST(AlarmHistoryNet, TheServersRowsOfTheAlarm) {
    Script script;
    g_script = &script;
    SetViewerStationChannelFactory(MakeChannel);
    logwndtest::ViewScreen screen;
    const int offset = GetGlobalData().m_nUTCOffsetMinutes;
    GetGlobalData().m_nUTCOffsetMinutes = 60;
    int gathering = 1;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_FETCH)
                return Reply(1, CString(u"42\x01"
                                        u"Pump tripped\x01\x01"
                                        u"2026-01-01 10:00:00\x01\x01\x01\x01\x01"
                                        u"\x01\x01\x01\x01"
                                        u"3\x01"
                                        u"3"));
            if (r.code != VIEWERNET_HISLOG_ROWS) return Reply(1);
            if (gathering-- > 0) return Reply(5);
            return Reply(1, Record("2026-01-01 09:10:00", "ALARM OFF", "60", 42, 3) + u"\x02" +
                                Record("2026-01-01 09:09:00", "ALARM ON", "0", 42, 3));
        });
    };
    {
        CDrawAlarmWnd w(RECT{0, 0, 600, 300});
        w.SetScreen(&screen);
        w.NetworkServer = u"Main";
        w.RefreshTime = 0;
        w.BlinkTime = 0;
        w.Columns[CDrawAlarmWnd::fieldOff].position = 2;
        w.RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(w.StartRuntime(TRUE));
        CReportCtrl& c = *w.GetControl();
        for (int i = 0; i < 30 && !(c.GetRowCount() == 1 && c.GetItemText(c.GetRowItem(0), 0) == u"Pump tripped"); ++i)
            w.ProcessPendingChanges();
        ASSERT_EQ(c.GetRowCount(), 1);
        c.Select(0, 0, TRUE, FALSE, FALSE, TRUE);
        EXPECT_TRUE(w.GetSelHistory());
        EXPECT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 2);
        for (const Sent& s : script.sent)
            if (s.code == VIEWERNET_HISLOG_ROWS) {
                EXPECT_EQ(U8(s.text), "1||||0|0.000000|0.000000||42");
            }
        const std::vector<std::string> rows = HistoryRows(c, 0);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], "2|ALARM ON|2026-01-01 10:09:00||||");
        EXPECT_EQ(rows[1], "3|ALARM OFF|||2026-01-01 10:10:00||60");
        w.StopRuntime();
    }
    SetViewerStationChannelFactory(nullptr);
    g_script = nullptr;
    GetGlobalData().m_nUTCOffsetMinutes = offset;
}
