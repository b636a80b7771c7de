// The network source of the historical-log, trace and alarm windows against
// a scripted station channel: the state rows, repeated and refused
// requests, short records, the switch to a backup server, and the alarm
// window's acknowledge series (the list of an acknowledge-all, a comment
// the server asks for through the project's comment screen or the built-in
// dialog, used for the rest of the series), refusal and sound, the log-on
// of a window whose screen is captured, and the log-on text of a copy
// served to a network client.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/drawing/viewers/ViewerCmdTargets.h"
#include "runtime/drawing/viewers/ViewerStation.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using logwndtest::U8;

using namespace scriptedstation;

namespace {

// An alarm record from its fields by number (1-based); the others empty.
CString AlarmRecord(const std::map<int, CString>& fields) {
    CString record;
    for (int n = 1; n <= 23; ++n) {
        if (n > 1) record += u"\x01";
        auto it = fields.find(n);
        if (it != fields.end()) record += it->second;
    }
    return record;
}

// A server whose alarms each want a comment: an acknowledge-all answers the
// list of alarms; the comments given are collected.
std::function<Outcome(const Sent&)> CommentingServer(const CString& list, std::vector<CString>& comments) {
    return [list, &comments](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_FETCH) return Nothing();
            if (r.code != VIEWERNET_ALARM_ACK) return Reply(1);
            if (r.param1 == 0xFFFFFFFFu) return Reply(1, list);
            if (r.param1 == 0xFFFFFFFEu) return Reply(1);
            if (r.text.IsEmpty()) return Reply(1043, u"Pump tripped|help|ON|10:00|");
            comments.push_back(r.text);
            return Reply(1);
        });
    };
}

}  // namespace

class NetSource : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = &script;
        SetViewerStationChannelFactory(MakeChannel);
        screen = std::make_unique<logwndtest::ViewScreen>();
    }
    void TearDown() override {
        if (log) log->StopRuntime();
        log.reset();
        if (trace) trace->StopRuntime();
        trace.reset();
        if (alarm) alarm->StopRuntime();
        alarm.reset();
        screen.reset();
        SetViewerStationChannelFactory(nullptr);
        CDrawAlarmWnd::GetHooks().AckComment = nullptr;
        g_script = nullptr;
    }
    CDrawHisLogWnd& MakeLog(const char16_t* backup = u"") {
        log = std::make_unique<CDrawHisLogWnd>(RECT{0, 0, 600, 300});
        log->SetScreen(screen.get());
        log->NetworkServer = u"Main";
        log->BackupServer = backup;
        log->RecalcPosition(nullptr, FALSE);
        return *log;
    }
    // The alarms' log, maxCount rows (the window's own when 0).
    CDrawHisLogWnd& MakeAlarmLog(DWORD maxCount = 0) {
        CDrawHisLogWnd& w = MakeLog();
        w.EventType = HISLOG_ALARMS;
        if (maxCount) w.MaxCount = maxCount;
        return w;
    }
    // Timer services until the load ends (at most a few hundred).
    void Serve(CLogWindowBase& w) {
        for (int i = 0; i < 500 && w.IsLoading(); ++i) w.OnVariableValueChanged(nullptr);
    }
    static CString Cell(CListWindowFrame& w, int row, int kind) {
        CReportCtrl* c = w.GetControl();
        return c->GetItemText(c->GetRowItem(row), kind);
    }
    static int RowCount(CListWindowFrame& w) { return w.GetControl()->GetRowCount(); }

    CDrawAlarmWnd& MakeAlarms(const char16_t* backup = u"") {
        alarm = std::make_unique<CDrawAlarmWnd>(RECT{0, 0, 600, 300});
        alarm->SetScreen(screen.get());
        alarm->BlinkTime = 0;
        alarm->RefreshTime = 0;
        alarm->NetworkServer = u"Main";
        alarm->BackupServer = backup;
        alarm->FilterArea = u"Pumps";
        alarm->RecalcPosition(nullptr, FALSE);
        return *alarm;
    }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) alarm->ProcessPendingChanges();
    }
    CDrawTraceDBWnd& MakeTrace() {
        trace = std::make_unique<CDrawTraceDBWnd>(RECT{0, 0, 600, 300});
        trace->SetScreen(screen.get());
        trace->NetworkServer = u"Main";
        trace->Variable = u"Level";
        trace->RecalcPosition(nullptr, FALSE);
        return *trace;
    }
    static std::vector<CString> TabFields(const CString& text) {
        std::vector<CString> fields;
        int start = 0;
        for (int tab; (tab = text.Find(u'\t', start)) >= 0; start = tab + 1)
            fields.push_back(text.Mid(start, tab - start));
        fields.push_back(text.Mid(start));
        return fields;
    }
    // A new alarm window logs on and acknowledges all; its series runs.
    CDrawAlarmWnd& AcknowledgeAll() {
        CDrawAlarmWnd& w = MakeAlarms();
        EXPECT_TRUE(w.StartRuntime(TRUE));
        Cycles(5);
        EXPECT_TRUE(w.Net.loggedOn);
        w.AckAllAlarms();
        Cycles(20);
        return w;
    }

    Script script;
    std::unique_ptr<logwndtest::ViewScreen> screen;
    std::unique_ptr<CDrawHisLogWnd> log;
    std::unique_ptr<CDrawTraceDBWnd> trace;
    std::unique_ptr<CDrawAlarmWnd> alarm;
};

TEST_F(NetSource, LogRowsRequestRepeatsWhileTheServerGathersAndShowsEachRecord) {
    int gathering = 2;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent&) {
            if (gathering-- > 0) return Reply(5);
            // A full record, a short one, and a last one without its end.
            return Reply(1, u"2026-01-05 10:00:00\x01"
                            u"5\x01"
                            u"Bob\x01"
                            u"System\x01"
                            u"Started\x01"
                            u"d1\x01"
                            u"0\x01"
                            u"3\x01"
                            u"c\x01"
                            u"0\x01"
                            u"0\x02"
                            u"2026-01-05 09:00:00\x01"
                            u"0\x01"
                            u"Ann\x02"
                            u"2026-01-05 08:00:00\x01"
                            u"0\x01"
                            u"Eve\x01"
                            u"System\x01"
                            u"Last");
        });
    };
    CDrawHisLogWnd& w = MakeLog();
    w.EventType = HISLOG_SYSTEM;
    w.FilterUser = u"B'ob";
    w.MaxCount = 50;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Connecting to the server...");
    Serve(w);
    EXPECT_FALSE(w.IsLoading());
    EXPECT_FALSE(screen->IsTimed(&w));
    EXPECT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 3);
    // The log-on text carries the local user; the request its filter as text.
    EXPECT_EQ(U8(script.sent[0].text).substr(0, 6), "op\tpw\t");
    EXPECT_EQ(script.sent[0].param1, kViewerClientType);
    const Sent& rows = script.sent[1];
    EXPECT_EQ(rows.param1, 50u);
    EXPECT_EQ(rows.param2, 7u);
    EXPECT_EQ(U8(rows.text), "0||B'ob||0|0.000000|0.000000||0");
    ASSERT_EQ(RowCount(w), 3);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Started");
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_USER)), "Bob");
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_EVENTNUM)), "3");
    EXPECT_EQ(U8(Cell(w, 1, HISLOG_FIELD_USER)), "Ann");
    EXPECT_TRUE(Cell(w, 1, HISLOG_FIELD_TEXT).IsEmpty());
    EXPECT_EQ(U8(Cell(w, 2, HISLOG_FIELD_TEXT)), "Last");

    // The next loads take the same session: no log-off, no new log-on (the
    // server would log five lines for each).
    for (int load = 0; load < 3; ++load) {
        ASSERT_TRUE(w.LoadData());
        Serve(w);
        ASSERT_EQ(RowCount(w), 3);
    }
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGOFF), 0);
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 1);
    EXPECT_EQ(script.sent.back().param2, 7u);
    // The window's end logs its session off.
    w.StopRuntime();
    log.reset();
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGOFF), 1);
}

// A server that started again no longer knows the kept session and refuses
// the rows request: the window logs on anew once and shows the rows; a
// refusal on a fresh session is the server's answer.
TEST_F(NetSource, LogKeptSessionThatTheServerLostIsReplacedOnce) {
    UINT session = 7;
    bool refuseAll = false;
    script.answer = [&](const Sent& s) {
        if (s.code == VIEWERNET_LOGON) return Reply(1, CString(plat::Format(u"%u", session)));
        if (refuseAll || s.param2 != session) return Reply(2);
        return Reply(1, u"a\x01"
                        u"0\x01op\x01"
                        u"ALARM ON\x01Tank");
    };
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    ASSERT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
    session = 8;  // the server's new run
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 2);
    EXPECT_EQ(script.sent.back().param2, 8u);
    refuseAll = true;
    session = 9;
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Unknown server answer");
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 3);
    EXPECT_FALSE(w.IsLoading());
}

// A script that sets the filter and refreshes as its screen opens finds the
// first load running, its request already with the server: the refresh is
// refused, but its rows are loaded once that load has ended, not left to
// the script's next refresh. A refresh that asks for the same rows, or one
// before the request went out, loads nothing more.
TEST_F(NetSource, ARefreshWithANewFilterDuringALoadLoadsItsRowsAfterIt) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (U8(r.text).find("ALARM ACK") != std::string::npos)
                return Reply(1, u"2026-01-05 10:00:00\x01"
                                u"0\x01op\x01"
                                u"ALARM ACK\x01Tank");
            return Reply(1, u"2026-01-05 10:00:00\x01"
                            u"0\x01op\x01"
                            u"ALARM ACK\x01Tank\x02"
                            u"2026-01-05 09:00:00\x01"
                            u"0\x01\x01"
                            u"ALARM ON\x01Tank");
        });
    };
    CDrawHisLogWnd& w = MakeAlarmLog(10);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // Before the request goes out, a new filter needs no second load.
    w.FilterUser = u"op";
    EXPECT_FALSE(w.LoadData());
    for (int i = 0; i < 50 && CountCode(script, VIEWERNET_HISLOG_ROWS) == 0; ++i) w.OnVariableValueChanged(nullptr);
    ASSERT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 1);
    EXPECT_EQ(U8(script.sent.back().text), "1||op||0|0.000000|0.000000||0");
    EXPECT_FALSE(w.LoadData());  // the same rows: nothing more
    w.FilterEvent = u"ALARM ACK";
    EXPECT_FALSE(w.LoadData());
    EXPECT_TRUE(w.IsLoading());
    Serve(w);
    ASSERT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 2);
    EXPECT_EQ(U8(script.sent.back().text), "1|ALARM ACK|op||0|0.000000|0.000000||0");
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_EVENT)), "ALARM ACK");
    // Another row count is another request too.
    ASSERT_TRUE(w.LoadData());
    for (int i = 0; i < 50 && CountCode(script, VIEWERNET_HISLOG_ROWS) == 2; ++i) w.OnVariableValueChanged(nullptr);
    w.MaxCount = 5;
    EXPECT_FALSE(w.LoadData());
    Serve(w);
    ASSERT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 4);
    EXPECT_EQ(script.sent.back().param1, 5u);
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 1);
}

// The server goes away (it restarts) with the rows request out and the
// channel never reports its outcome: past the answer limit the load ends
// with the time-out row, so the script's next refresh asks again, on a new
// channel and log-on, and gets the restarted server's rows. The lost
// request's answer, should it still come, leaves the shown rows alone. A
// server the network client stops counting in use ends the load the same
// way.
TEST_F(NetSource, ALoadWhoseAnswerNeverComesEndsSoTheNextRefreshAsksAgain) {
    bool away = false;
    script.answerLimit = 50;
    script.answer = [&](const Sent& s) {
        if (away) return Nothing();
        return LogOnOr(s, [&](const Sent&) {
            return Reply(1, u"2026-01-05 10:00:00\x01"
                            u"0\x01operator\x01"
                            u"ALARM ACK\x01Tank");
        });
    };
    CDrawHisLogWnd& w = MakeAlarmLog(10);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    ASSERT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");

    away = true;
    ASSERT_TRUE(w.LoadData());
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return !w.IsLoading();
        },
        10000));
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Main'");
    EXPECT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 2);
    // The lost request's late answer.
    static_cast<IViewerStationClient&>(w).OnServerReply(VIEWERNET_HISLOG_ROWS, 10, 1,
                                                        u"2026-01-05 10:00:00\x01"
                                                        u"0\x01operator\x01"
                                                        u"ALARM ACK\x01Late");
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Main'");

    away = false;
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    EXPECT_FALSE(w.IsLoading());
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
    EXPECT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 3);
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 2);
    EXPECT_EQ(script.channels, 2);

    // A log-on whose answer never comes ends the load too.
    away = true;
    w.DisconnectNetworkServer();
    ASSERT_TRUE(w.LoadData());
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return !w.IsLoading();
        },
        10000));
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 3);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Main'");

    away = false;
    script.inUse = false;
    ASSERT_TRUE(w.LoadData());
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            w.OnVariableValueChanged(nullptr);
            return !w.IsLoading();
        },
        10000));
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Main'");
    script.inUse = true;
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
}

// The screen's timer is slow to come back on a busy station: the step that
// takes the rows answer leaves the state row until the next step shows the
// first record in its place, so the list never stands with neither rows nor
// a state. An answer taken only after the answer limit had passed is shown
// too, not given up as a lost request's time-out.
TEST_F(NetSource, ARowsAnswerIsShownInPlaceOfTheStateRowHoweverLateItIsTaken) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent&) {
            return Reply(1, u"2026-01-05 10:00:00\x01"
                            u"0\x01operator\x01"
                            u"ALARM ACK\x01Tank\x02"
                            u"2026-01-05 09:00:00\x01"
                            u"0\x01operator\x01"
                            u"ALARM ACK\x01Pump");
        });
    };
    CDrawHisLogWnd& w = MakeAlarmLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    for (int load = 0; load < 2; ++load) {
        if (load == 1) {
            // The next load's answer is taken once the limit has passed.
            script.answerLimit = 0;
            ASSERT_TRUE(w.LoadData());
        }
        std::vector<int> counts;
        for (int i = 0; i < 50 && w.IsLoading(); ++i) {
            const DWORD before = GetTickCount();
            if (load == 1 && !w.Net.sentRequest.IsEmpty()) {
                ASSERT_TRUE(testutil::WaitUntil([&] { return GetTickCount() != before; }, 5000));
            }
            w.OnVariableValueChanged(nullptr);
            counts.push_back(RowCount(w));
        }
        SCOPED_TRACE(load);
        EXPECT_FALSE(w.IsLoading());
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 0);
        ASSERT_EQ(RowCount(w), 2);
        EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
        EXPECT_EQ(U8(Cell(w, 1, HISLOG_FIELD_TEXT)), "Pump");
    }
    EXPECT_EQ(CountCode(script, VIEWERNET_HISLOG_ROWS), 2);
    EXPECT_EQ(script.channels, 1);
}

// With the console trace on, a load that ends writes the rows it shows on
// the System page, cells as the clipboard has them; with the trace off
// nothing is written.
TEST_F(NetSource, AnEndedLoadTracesItsRowsWhileTheTraceIsOn) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent&) {
            return Reply(1, u"2026-01-05 10:00:00\x01"
                            u"5\x01"
                            u"Bob\x01"
                            u"System\x01"
                            u"Started\x01"
                            u"d1\x02"
                            u"2026-01-05 09:00:00\x01"
                            u"0\x01"
                            u"Ann\x01"
                            u"System\x01"
                            u"Stopped");
        });
    };
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    CDrawHisLogWnd& w = MakeLog();
    w.Name = u"Remote";
    w.Columns[HISLOG_FIELD_TIME].position = -1;  // shown in the station's zone
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    ASSERT_EQ(RowCount(w), 2);
    EXPECT_TRUE(system.lines.empty());

    SetLogWindowRowTrace(true);
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    SetLogWindowRowTrace(false);
    std::vector<std::string> lines;
    for (const auto& l : system.lines) lines.push_back(plat::ToUtf8(l.text));
    // Event text, user, description in their shown order.
    EXPECT_EQ(lines, (std::vector<std::string>{"Remote: 2 rows", "Remote row 1:  Started\tBob\td1",
                                               "Remote row 2:  Stopped\tAnn\t"}));
}

TEST_F(NetSource, LogStateRowsForEmptyRefusedAndUnboundLoads) {
    struct Case {
        Outcome rows;
        const char* row;
        int column;
        bool milliseconds = false;
    } cases[] = {
        {Reply(1), "No Messages", HISLOG_FIELD_TIME},
        {Reply(1), "No Messages", HISLOG_FIELD_TIME, true},  // no ".000" after it
        {Reply(3), "Unknown server answer", HISLOG_FIELD_TEXT},
        {TimedOut(), "Timeout connecting to the server 'Main'", HISLOG_FIELD_TEXT},
    };
    for (const Case& c : cases) {
        script = Script{};
        script.answer = [&](const Sent& s) { return LogOnOr(s, [&](const Sent&) { return c.rows; }); };
        CDrawHisLogWnd& w = MakeLog();
        w.IncludeMilliseconds = c.milliseconds;
        ASSERT_TRUE(w.StartRuntime(TRUE));
        Serve(w);
        ASSERT_EQ(RowCount(w), 1) << c.row;
        EXPECT_EQ(U8(Cell(w, 0, c.column)), c.row);
        w.StopRuntime();
        log.reset();
    }
    // Without a channel (the network client does not run): nothing at all.
    SetViewerStationChannelFactory([](CDrawObj&, IViewerStationClient&, const CString&, const CString&) {
        return std::unique_ptr<IViewerStationChannel>();
    });
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_FALSE(w.IsLoading());
    EXPECT_EQ(RowCount(w), 0);
}

// A log window read again while its server stays away shows the failure at
// every load, not the rows of before, and logs it once; the server back,
// its rows come at the next load.
TEST_F(NetSource, LogReadAgainWhileItsServerIsAwayShowsTheFailureLoggedOnce) {
    bool down = false;
    script.answer = [&](const Sent& s) {
        if (down) return TimedOut();
        return LogOnOr(s, [&](const Sent&) {
            return Reply(1, u"a\x01"
                            u"0\x01op\x01"
                            u"ALARM ON\x01Tank");
        });
    };
    logwndtest::DbmsPage page(IDS_PAGE_NET_CLIENT);
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    ASSERT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
    down = true;
    for (int load = 0; load < 3; ++load) {
        ASSERT_TRUE(w.LoadData());
        Serve(w);
        ASSERT_EQ(RowCount(w), 1);
        EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Main'");
    }
    EXPECT_EQ(page.lines.size(), 1u);
    down = false;
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Tank");
}

TEST_F(NetSource, LogSwitchesToTheBackupOnceAndBack) {
    bool backupAnswers = false;
    script.answer = [&](const Sent& s) {
        if (s.server == u"Main" || !backupAnswers) return TimedOut();
        return LogOnOr(s, [](const Sent&) {
            return Reply(1, u"x\x01"
                            u"0\x01"
                            u"Ann\x01"
                            u"System\x01"
                            u"From backup");
        });
    };
    CDrawHisLogWnd& w = MakeLog(u"Spare");
    // Both away: the main server's time-out, one restart on the backup, whose
    // time-out ends the load on the main server again.
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "Timeout connecting to the server 'Spare'");
    EXPECT_EQ(U8(w.Net.channel->GetServerName()), "Main");
    EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 2);
    // The backup answers: the main server's time-out, then its rows.
    backupAnswers = true;
    ASSERT_TRUE(w.LoadData());
    Serve(w);
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, HISLOG_FIELD_TEXT)), "From backup");
    EXPECT_EQ(U8(script.sent[2].server), "Main");
    // A new server name unbinds the window; the next load binds anew.
    const int made = script.channels;
    w.DisconnectNetworkServer();
    w.NetworkServer = u"Other";
    ASSERT_TRUE(w.LoadData());
    EXPECT_EQ(script.channels, made + 1);
}

TEST_F(NetSource, TraceRowsByTheServersBuild) {
    UINT build = 1152, session = 9;
    script.answer = [&](const Sent& s) {
        if (s.code == VIEWERNET_LOGON) return Reply(1, CString(plat::Format(u"%u|%u", session, build)));
        if (s.param2 != session) return Reply(2);
        return Reply(1, u"2026-01-05 10:00:00\x01"
                        u"0\x01"
                        u"Bob\x01"
                        u"Write\x01"
                        u"1\x01"
                        u"2\x01"
                        u"2\x01"
                        u"Good\x01"
                        u"\x01"
                        u"Tank:Level\x01"
                        u"G\x01"
                        u"Level");
    };
    trace = std::make_unique<CDrawTraceDBWnd>(RECT{0, 0, 600, 300});
    trace->SetScreen(screen.get());
    trace->NetworkServer = u"Main";
    trace->Variable = u"Tank:Level";
    trace->FilterUseTimeStamp = true;
    trace->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(trace->StartRuntime(TRUE));
    // The flat list shows the state row too.
    EXPECT_EQ(U8(Cell(*trace, 0, TRACE_FIELD_TIME)), "Connecting to the server...");
    Serve(*trace);
    EXPECT_EQ(U8(script.sent.back().text), "Tank:Level||0.000000|0.000000|||||1");
    ASSERT_EQ(RowCount(*trace), 1);
    EXPECT_EQ(U8(Cell(*trace, 0, TRACE_FIELD_USER)), "Bob");
    EXPECT_EQ(U8(Cell(*trace, 0, TRACE_FIELD_VARNAME)), "Tank:Level");
    // An older server in its place (the kept session is unknown to it): five
    // fields, a member's colon as "_".
    build = 1083;
    session = 10;
    ASSERT_TRUE(trace->LoadData());
    Serve(*trace);
    EXPECT_EQ(U8(script.sent.back().text), "Tank_Level||0.000000|0.000000|");
}

TEST_F(NetSource, AlarmRecordsBecomeRowsAndLeaveWithAnEmptyStatus) {
    std::deque<CString> fetches{AlarmRecord({{1, u"101"},
                                             {2, u"Pump tripped"},
                                             {3, u"Check the pump"},
                                             {13, u"2"},
                                             {14, u"3"},
                                             {16, u"255"},
                                             {17, u"65535"},
                                             {20, u"1"}}) +
                                    u"\x02" + AlarmRecord({{1, u"102"}, {2, u"Tank high"}, {13, u"5"}, {14, u"4"}}),
                                u"101\x01\x02"};
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_MONITOR) return Reply(1);
            if (r.code == VIEWERNET_ALARM_FETCH) {
                if (fetches.empty()) return Nothing();
                CString next = fetches.front();
                fetches.pop_front();
                return Reply(1, next);
            }
            return Reply(1);
        });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    EXPECT_EQ(U8(Cell(w, 0, 0)), "Connecting to the server...");
    Cycles(20);
    // The log-on announces the build; monitoring carries the filter.
    EXPECT_NE(U8(script.sent[0].text).find("\t\t1152\t0"), std::string::npos);
    EXPECT_EQ(script.sent[1].code, VIEWERNET_ALARM_MONITOR);
    EXPECT_EQ(script.sent[1].param1, 15u);
    EXPECT_EQ(U8(script.sent[1].text), "Pumps\t\t0\t0");
    EXPECT_EQ(script.sent[2].param1, 0xFFFFFFFFu);
    // The second fetch removed the pump's row; the tank's stays.
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, 0)), "Tank high");
    EXPECT_EQ(U8(Cell(w, 0, CDrawAlarmWnd::fieldStatus)), "ACK");
    EXPECT_EQ(U8(Cell(w, 0, CDrawAlarmWnd::fieldSeverity)), "5");
    EXPECT_EQ(w.Net.helpTexts[101], u"Check the pump");
    // The removal's record is stored as the alarm's blink record.
    ASSERT_EQ(w.Net.blink.count(101), 1u);
    EXPECT_FALSE(w.Net.blink[101].blink);
    EXPECT_EQ(w.Net.blink[102].status, 4u);
    EXPECT_EQ(w.Net.blink[102].blinkText, 0xFFFFFFFFu);
}

// A server's record of a changed alarm replaces its row; the row keeps the
// operator's selection, and the other row stays unselected.
TEST_F(NetSource, AServerRowKeepsItsSelectionWhenItsAlarmChanges) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) { return r.code == VIEWERNET_ALARM_FETCH ? Nothing() : Reply(1); });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(20);
    ASSERT_TRUE(w.Net.loggedOn);
    w.ApplyServerRecord(AlarmRecord({{1, u"101"}, {2, u"Pump tripped"}, {14, u"3"}}));
    w.ApplyServerRecord(AlarmRecord({{1, u"102"}, {2, u"Tank high"}, {14, u"3"}}));
    CReportCtrl& control = *w.GetControl();
    const auto rowOf = [&](const char* text) {
        for (int r = 0; r < RowCount(w); ++r)
            if (U8(Cell(w, r, 0)) == text) return r;
        return -1;
    };
    ASSERT_GE(rowOf("Pump tripped"), 0);
    ASSERT_GE(rowOf("Tank high"), 0);
    control.Select(rowOf("Pump tripped"), rowOf("Pump tripped"), TRUE, FALSE, FALSE, TRUE);
    ASSERT_EQ(w.SelectedAlarmIds(), std::vector<DWORD>{101});
    for (const char* status : {"4", "1"}) {
        SCOPED_TRACE(status);
        w.ApplyServerRecord(AlarmRecord({{1, u"101"}, {2, u"Pump tripped"}, {14, CString(status)}}));
        w.ApplyServerRecord(AlarmRecord({{1, u"102"}, {2, u"Tank high"}, {14, CString(status)}}));
        ASSERT_GE(rowOf("Pump tripped"), 0);
        EXPECT_EQ(w.SelectedAlarmIds(), std::vector<DWORD>{101});
        EXPECT_NE(control.GetItemState(rowOf("Pump tripped")) & RCIS_SELECTED, 0u);
        EXPECT_EQ(control.GetFocusRow(), rowOf("Pump tripped"));
        EXPECT_EQ(w.EnabledBits & 0x01u, 0x01u);
    }
}

// A server whose link cannot be made or broke is said in words, in the
// window across its row (not cut at a column) and on the "Network Client"
// page; another transport error keeps its code. Both window kinds.
TEST_F(NetSource, AServerThatCannotBeReachedIsSaidInWordsAcrossTheRow) {
    struct Case {
        UINT error;
        const char* text;
    } cases[] = {
        {206, "The server 'Main' does not answer (transport error 206)"},
        {10061, "The server 'Main' does not answer (transport error 10061)"},
        {14, "Delivery transport error code '14'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        script = Script{};
        script.answer = [&](const Sent&) { return TransportError(c.error); };
        logwndtest::DbmsPage page(IDS_PAGE_NET_CLIENT);
        CDrawHisLogWnd& l = MakeLog();
        l.FlatGrid = true;
        ASSERT_TRUE(l.StartRuntime(TRUE));
        Serve(l);
        ASSERT_EQ(RowCount(l), 1);
        EXPECT_EQ(U8(Cell(l, 0, HISLOG_FIELD_TEXT)), c.text);
        EXPECT_EQ(l.GetControl()->GetCaptionSubItem(l.GetControl()->GetRowItem(0)), 0);
        CDrawAlarmWnd& a = MakeAlarms();
        ASSERT_TRUE(a.StartRuntime(TRUE));
        Cycles(5);
        ASSERT_EQ(RowCount(a), 1);
        EXPECT_EQ(U8(Cell(a, 0, 0)), c.text);
        EXPECT_EQ(a.GetControl()->GetCaptionSubItem(a.GetControl()->GetRowItem(0)), 0);
        std::vector<std::string> lines;
        for (const auto& line : page.lines) lines.push_back(U8(line.text));
        EXPECT_EQ(lines, (std::vector<std::string>{c.text, c.text}));
        l.StopRuntime();
        log.reset();
        a.StopRuntime();
        alarm.reset();
    }
}

// The duration of an alarm that went off is the window's own, OFF - ON in
// its format, as on the server's station; an alarm still on has none, and
// a time that does not read leaves the server's text.
TEST_F(NetSource, AlarmDurationIsShownInTheWindowsFormat) {
    const CString records =
        AlarmRecord({{1, u"1"},
                     {2, u"Off"},
                     {4, u"2026-01-05 10:00:00"},
                     {8, u"2026-01-05 10:01:05"},
                     {10, u"0,00:01:05"},
                     {14, u"1"}}) +
        u"\x02" + AlarmRecord({{1, u"2"}, {2, u"On"}, {4, u"2026-01-05 10:00:00"}, {14, u"3"}}) + u"\x02" +
        AlarmRecord({{1, u"3"}, {2, u"Odd"}, {4, u"soon"}, {8, u"later"}, {10, u"0,00:00:09"}, {14, u"1"}}) + u"\x02" +
        // The times in whole seconds and their milliseconds: 1.131 s, as the
        // server's own window shows it (the seconds alone would say 2).
        AlarmRecord({{1, u"4"},
                     {2, u"Brief"},
                     {4, u"2026-01-05 10:00:00"},
                     {5, u"969"},
                     {8, u"2026-01-05 10:00:02"},
                     {9, u"100"},
                     {10, u"0,00:00:01"},
                     {14, u"1"}});
    bool sent = false;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code != VIEWERNET_ALARM_FETCH) return Reply(1);
            if (std::exchange(sent, true)) return Nothing();
            return Reply(1, records);
        });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    w.FormatDurationText = u"%M min %S s";
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(20);
    ASSERT_EQ(RowCount(w), 4);
    std::map<std::string, std::string> durations;
    for (int row = 0; row < 4; ++row) durations[U8(Cell(w, row, 0))] = U8(Cell(w, row, CDrawAlarmWnd::fieldDuration));
    EXPECT_EQ(durations["Off"], "01 min 05 s");
    EXPECT_EQ(durations["On"], "");
    EXPECT_EQ(durations["Odd"], "0,00:00:09");
    EXPECT_EQ(durations["Brief"], "00 min 01 s");
}

// A server that stops answering shows as the time-out's status row, logged
// once however often it is asked again; when it runs again the window logs
// on by itself and lists its alarms, without a Refresh.
TEST_F(NetSource, AlarmWindowAsksAStoppedServerAgainUntilItAnswers) {
    bool down = false;
    script.answer = [&](const Sent& s) {
        if (down) return TimedOut();
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_FETCH) return Reply(1, AlarmRecord({{1, u"7"}, {2, u"Tank"}, {14, u"3"}}));
            return Reply(1);
        });
    };
    logwndtest::DbmsPage page(IDS_PAGE_NET_CLIENT);
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(20);
    ASSERT_EQ(RowCount(w), 1);
    ASSERT_EQ(U8(Cell(w, 0, 0)), "Tank");

    down = true;
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            Cycles(1);
            return U8(Cell(w, 0, 0)).find("Timeout connecting to the server") == 0;
        },
        10000));
    const int logons = CountCode(script, VIEWERNET_LOGON);
    // Asked again while down: still the status row, one log line.
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            Cycles(1);
            return CountCode(script, VIEWERNET_LOGON) > logons + 1;
        },
        10000));
    EXPECT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, 0)).find("Timeout connecting to the server"), 0u);
    EXPECT_EQ(page.lines.size(), 1u);

    down = false;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Cycles(1);
            return RowCount(w) == 1 && U8(Cell(w, 0, 0)) == "Tank";
        },
        10000));
}

// Rows left shown while the window is between two sessions (logged off,
// as at a change of user): an acknowledge of them sends nothing and says
// it did not acknowledge; logged on again it goes to the server.
TEST_F(NetSource, AnAcknowledgeBetweenTwoSessionsIsNotCountedAsDone) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_FETCH) return Reply(1, AlarmRecord({{1, u"7"}, {2, u"Tank"}, {14, u"3"}}));
            return Reply(1);
        });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(20);
    ASSERT_EQ(RowCount(w), 1);
    w.LogOffServer();
    ASSERT_EQ(RowCount(w), 1);
    ASSERT_NE(w.GetControl(), nullptr);
    w.GetControl()->Select(0, 0, TRUE, FALSE, FALSE, FALSE);
    EXPECT_FALSE(w.AckSelectedAlarms());
    EXPECT_EQ(CountCode(script, VIEWERNET_ALARM_ACK), 0);
    Cycles(20);
    ASSERT_EQ(RowCount(w), 1);
    ASSERT_NE(w.GetControl(), nullptr);
    w.GetControl()->Select(0, 0, TRUE, FALSE, FALSE, FALSE);
    EXPECT_TRUE(w.AckSelectedAlarms());
    EXPECT_GE(CountCode(script, VIEWERNET_ALARM_ACK), 1);
}

// The server writes an alarm's unset colours as -1: the row takes the
// window's pen and brush for them, as the server's own window does; a set
// colour is taken as it stands.
TEST_F(NetSource, AlarmRowsOfUnsetColoursTakeTheWindowsColours) {
    const CString records = AlarmRecord({{1, u"7"},
                                         {2, u"Tank level above its limit"},
                                         {13, u"3"},
                                         {14, u"3"},
                                         {16, u"-1"},
                                         {17, u"-1"},
                                         {18, u"-1"},
                                         {19, u"-1"},
                                         {20, u"0"}}) +
                            u"\x02" +
                            AlarmRecord({{1, u"8"}, {2, u"Pump tripped"}, {13, u"1"}, {14, u"3"}, {16, u"255"}});
    bool sent = false;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_FETCH) {
                if (std::exchange(sent, true)) return Nothing();
                return Reply(1, records);
            }
            return Reply(1);
        });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    w.Pen.lopnColor = 0x0000FF;
    w.Brush.lbColor = 0x000000;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(20);
    ASSERT_EQ(RowCount(w), 2);
    CReportCtrl* c = w.GetControl();
    for (int row = 0; row < 2; ++row) {
        ReportItemInfo info;
        info.mask = RCIF_TEXTCOLOR;
        info.item = c->GetRowItem(row);
        info.subItem = CDrawAlarmWnd::fieldText;
        ASSERT_TRUE(c->GetItem(&info));
        const structITEM* stored = c->GetItemStruct(info.item, 0, 0);
        ASSERT_NE(stored, nullptr);
        if (U8(Cell(w, row, 0)) == "Tank level above its limit") {
            EXPECT_EQ(info.textColour, 0x0000FF);
            EXPECT_EQ(stored->backColour, 0x000000);
        } else {
            EXPECT_EQ(info.textColour, 255);
        }
    }
    EXPECT_EQ(w.Net.blink[7].text, 0xFFFFFFFFu);
    EXPECT_EQ(w.Net.blink[7].blinkBack, 0xFFFFFFFFu);
}

// A script that names another server or backup leaves the server: the
// window logs off, forgets the alarms' help texts and blink records and
// deletes its rows.
TEST_F(NetSource, ANewServerNameFromAScriptLeavesTheServerAndItsRows) {
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code != VIEWERNET_ALARM_FETCH) return Reply(1);
            return Reply(
                1, AlarmRecord({{1, u"101"}, {2, u"Pump tripped"}, {3, u"Check the pump"}, {13, u"2"}, {14, u"3"}}));
        });
    };
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "NetworkBackupServerName" : "NetworkServer");
        CDrawAlarmWnd& w = MakeAlarms();
        ASSERT_TRUE(w.StartRuntime(TRUE));
        Cycles(20);
        ASSERT_EQ(RowCount(w), 1);
        ASSERT_FALSE(w.Net.helpTexts.empty());
        ASSERT_FALSE(w.Net.blink.empty());
        const int logOffs = CountCode(script, VIEWERNET_LOGOFF);
        CAlarmWndCmdTarget automation(&w);
        if (backup)
            automation.SetNetworkBackupServerName(u"Spare");
        else
            automation.SetNetworkServer(u"Other");
        EXPECT_FALSE(w.Net.bound);
        EXPECT_EQ(RowCount(w), 0);
        EXPECT_TRUE(w.Net.helpTexts.empty());
        EXPECT_TRUE(w.Net.blink.empty());
        EXPECT_GT(CountCode(script, VIEWERNET_LOGOFF), logOffs);
        EXPECT_EQ(U8(w.NetworkServer), backup ? "Main" : "Other");
        EXPECT_EQ(U8(w.BackupServer), backup ? "Spare" : "");
        w.StopRuntime();
        alarm.reset();
    }
}

TEST_F(NetSource, AlarmAcknowledgeSeriesAsksOneCommentForAll) {
    std::vector<CString> comments;
    script.answer = CommentingServer(u"101|x|102", comments);
    static int asked = 0;
    asked = 0;
    CDrawAlarmWnd::GetHooks().AckComment = [](CDrawAlarmWnd&, const CString& title, const CString& help, const CString&,
                                              const CString& on, const CString&, CString& comment, bool& forAll) {
        ++asked;
        EXPECT_EQ(title, u"Pump tripped");
        EXPECT_EQ(help, u"help");
        EXPECT_EQ(on, u"10:00");
        comment = u"Checked";
        forAll = true;
        return IDOK;
    };
    CDrawAlarmWnd& w = AcknowledgeAll();
    // The server's list became single acknowledges and the end of the series;
    // the first prompt's comment served the second alarm too.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(comments, (std::vector<CString>{u"Checked", u"Checked"}));
    EXPECT_EQ(CountCode(script, VIEWERNET_ALARM_ACK), 1 + 2 + 2 + 1);
    EXPECT_TRUE(w.Net.storedComment.IsEmpty());
}

// A server that wants a comment for each alarm of an acknowledge-all: the
// project's comment screen answers first (asked again when confirmed
// empty); without one, the built-in dialog.
TEST_F(NetSource, AlarmCommentsComeFromTheProjectsCommentScreen) {
    std::vector<CString> comments;
    script.answer = CommentingServer(u"101|102", comments);
    static int dialogs = 0;
    CDrawAlarmWnd::GetHooks().AckComment = [](CDrawAlarmWnd&, const CString&, const CString&, const CString&,
                                              const CString&, const CString&, CString& comment, bool& forAll) {
        ++dialogs;
        comment = u"From the dialog";
        forAll = false;
        return IDOK;
    };
    using Answer = testutil::ScriptedCommentEntry::Answer;
    const struct {
        const char* what;
        std::vector<Answer> answers;
        std::vector<CString> sent;
        size_t prompts;
        int dialogs;
    } rows[] = {
        {"confirmed without a comment: asked again",
         {{1, u"", false}, {1, u"Shut", false}, {1, u"Open", false}},
         {u"Shut", u"Open"},
         3,
         0},
        {"one comment for all", {{1, u"Both", true}}, {u"Both", u"Both"}, 1, 0},
        {"cancelled: the rest of the series asks nothing", {{0, u"", false}}, {}, 1, 0},
        {"no comment screen: the built-in dialog",
         {{-1, u"", false}, {-1, u"", false}},
         {u"From the dialog", u"From the dialog"},
         2,
         2},
    };
    testutil::ScriptedCommentEntry entry;
    entry.noAnswer = 0;
    InstallOperatorEntry(&entry);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        entry.answers.assign(r.answers.begin(), r.answers.end());
        entry.shown.clear();
        comments.clear();
        dialogs = 0;
        CDrawAlarmWnd& w = AcknowledgeAll();
        EXPECT_EQ(comments, r.sent);
        ASSERT_EQ(entry.shown.size(), r.prompts);
        const auto& shown = entry.shown[0];
        EXPECT_EQ(shown.title + u"/" + shown.state + u"/" + shown.help + u"/" + shown.timeOn,
                  u"Pump tripped/ON/help/10:00")
            << "title, state, help, time on";
        EXPECT_EQ(dialogs, r.dialogs);
        EXPECT_TRUE(w.Net.storedComment.IsEmpty()) << "the series' end clears it";
        w.StopRuntime();
        alarm.reset();
    }
    InstallOperatorEntry(nullptr);
}

// While the screen is captured or printed its objects get only a few passes
// without the view's timers: the log-on is waited for within one pass.
TEST_F(NetSource, ACapturedScreensLogWindowsWaitForTheLogOn) {
    const struct {
        const char* what;
        bool trace, offScreen;
        Outcome logOn;
        int rowsRequests;
        const char* row;
    } rows[] = {
        {"on the screen: the log-on's reply comes with a later pass", false, false, Reply(1, u"7|1152"), 0,
         "Connecting to the server..."},
        {"captured: logged on and the rows asked for at once", false, true, Reply(1, u"7|1152"), 1,
         "Fetching data from server..."},
        {"captured trace window", true, true, Reply(1, u"7|1152"), 1, nullptr},
        {"captured, the log-on times out", false, true, TimedOut(), 0, "Timeout connecting to the server 'Main'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        script = Script{};
        script.answer = [&](const Sent& s) { return s.code == VIEWERNET_LOGON ? r.logOn : Nothing(); };
        screen->offScreen = r.offScreen;
        CLogWindowBase* w = nullptr;
        if (r.trace) {
            w = &MakeTrace();
        } else {
            w = &MakeLog();
        }
        ASSERT_TRUE(w->StartRuntime(TRUE));
        w->OnVariableValueChanged(nullptr);
        EXPECT_EQ(CountCode(script, VIEWERNET_LOGON), 1);
        EXPECT_EQ(CountCode(script, r.trace ? VIEWERNET_TRACE_ROWS : VIEWERNET_HISLOG_ROWS), r.rowsRequests);
        if (r.row) {
            ASSERT_EQ(RowCount(*w), 1);
            EXPECT_EQ(U8(Cell(*w, 0, HISLOG_FIELD_TEXT)), r.row);
        }
        w->StopRuntime();
        log.reset();
        trace.reset();
    }
}

// The log-on names the locale and offset of the client a served copy runs
// for, each as far as the client told it, else the station's own: in the
// alarm window's text and in the log windows' (shared with the data-logger
// window).
TEST_F(NetSource, TheLogOnTextCarriesTheServedClientsLocaleAndOffset) {
    const CString stationLocale = GetGlobalData().LocaleName();
    const int stationOffset = GetGlobalData().m_nUTCOffsetMinutes;
    ASSERT_NE(stationLocale, CString(u"ne-NP"));
    ASSERT_NE(stationOffset, 345);
    const IDrawScreen::ClientRegion told{true, 345, u"ne-NP"};
    const struct {
        const char* what;
        bool copy;
        IDrawScreen::ClientRegion region;
        CString locale;
        int offset;
    } rows[] = {
        {"the station's own screen", false, told, stationLocale, stationOffset},
        {"a served copy", true, told, u"ne-NP", 345},
        {"a client that told its offset only", true, {true, -210, CString()}, stationLocale, -210},
        {"a client that told nothing", true, {}, stationLocale, stationOffset},
    };
    enum Kind { Alarms, Log, Trace };
    for (const auto& r : rows)
        for (Kind kind : {Alarms, Log, Trace}) {
            SCOPED_TRACE(std::string(r.what) + " / window " + std::to_string(int(kind)));
            script = Script{};
            script.answer = [](const Sent& s) { return LogOnOr(s, [](const Sent&) { return Nothing(); }); };
            screen->clientCopy = r.copy;
            screen->region = r.region;
            CDrawObj* w = kind == Alarms ? static_cast<CDrawObj*>(&MakeAlarms())
                          : kind == Log  ? static_cast<CDrawObj*>(&MakeLog())
                                         : static_cast<CDrawObj*>(&MakeTrace());
            ASSERT_TRUE(w->StartRuntime(TRUE));
            w->OnVariableValueChanged(nullptr);
            ASSERT_EQ(CountCode(script, VIEWERNET_LOGON), 1);
            const std::vector<CString> fields = TabFields(script.sent[0].text);
            ASSERT_EQ(fields.size(), kind == Alarms ? 10u : 7u);
            EXPECT_EQ(fields[5], r.locale);
            EXPECT_EQ(U8(fields[6]), std::to_string(r.offset));
            w->StopRuntime();
            alarm.reset();
            log.reset();
            trace.reset();
        }
}

TEST_F(NetSource, AlarmRefusalAndServerSound) {
    bool serves = true;
    script.answer = [&](const Sent& s) {
        return LogOnOr(s, [&](const Sent& r) {
            if (r.code == VIEWERNET_ALARM_MONITOR) return serves ? Reply(1) : Reply(15);
            if (r.code == VIEWERNET_ALARM_FETCH) return Nothing();
            return Reply(1);
        });
    };
    CDrawAlarmWnd& w = MakeAlarms();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Cycles(5);
    // Toggle sound: the server's sound monitoring, on and off again.
    w.ToggleSound();
    Cycles(2);
    EXPECT_TRUE(w.Net.serverSound);
    w.ToggleSound();
    Cycles(2);
    EXPECT_FALSE(w.Net.serverSound);
    EXPECT_EQ(CountCode(script, VIEWERNET_SOUND_ON), 1);
    EXPECT_EQ(CountCode(script, VIEWERNET_SOUND_OFF), 1);
    // A server that does not serve alarms, without a backup.
    serves = false;
    w.Refresh();
    Cycles(10);
    ASSERT_EQ(RowCount(w), 1);
    EXPECT_EQ(U8(Cell(w, 0, 0)), "Secondary Server is not available anymore...");
    EXPECT_FALSE(screen->IsTimed(&w));
}

namespace {
int g_filterRuns = 0;
INT_PTR ChooseBob(CDBFilter& dialog) {
    ++g_filterRuns;
    EXPECT_EQ(dialog.m_sortByChoices.size(), 10u);
    EXPECT_EQ(dialog.m_eventTypeChoices.front(), u"ALARM ON");
    EXPECT_EQ(dialog.m_strUser, u"Ann");
    dialog.m_strUser = u"Bob";
    dialog.m_nSeverity = 4;
    dialog.m_nSeverityConditionIndex = 2;
    return IDOK;
}
INT_PTR Cancel(CDBFilter&) {
    ++g_filterRuns;
    return IDCANCEL;
}
}  // namespace

TEST_F(NetSource, FilterDialogDropsTheCustomQueryAndLoadsWithItsValues) {
    script.answer = [&](const Sent& s) { return LogOnOr(s, [](const Sent&) { return Reply(1); }); };
    g_filterRuns = 0;
    CDrawHisLogWnd& w = MakeLog();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Serve(w);
    w.FilterUser = u"Ann";
    w.Query = u"SELECT 1";
    CDrawHisLogWnd::SetFilterDialogRunner(Cancel);
    w.ShowFilterDialog();
    EXPECT_EQ(w.Query, u"SELECT 1");
    EXPECT_FALSE(w.IsLoading());
    CDrawHisLogWnd::SetFilterDialogRunner(ChooseBob);
    w.ShowFilterDialog();
    EXPECT_TRUE(w.Query.IsEmpty());
    EXPECT_TRUE(w.IsLoading());
    Serve(w);
    EXPECT_EQ(U8(script.sent.back().text), "0||Bob|4|2|0.000000|0.000000||0");
    // A copy served to a network client only tells its client.
    screen->clientCopy = true;
    w.ShowFilterDialog();
    EXPECT_EQ(g_filterRuns, 2);
    screen->clientCopy = false;
    CDrawHisLogWnd::SetFilterDialogRunner(nullptr);
}
