// Historical-log and trace windows at run time: the buttons and keys, the
// bar layout, and their pictures as a network client's copy paints them.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace logwndtest;

namespace {

CDBVariableDoc*& TheDatabase() {
    static CDBVariableDoc* database = nullptr;
    return database;
}

const char kHisLogColumns[] =
    " (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),EventCol nvarchar(24),"
    "EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),CommCol nvarchar(255),DurCol Integer,"
    "UniID Integer,TraID Integer)";

class LogWndRun : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        GetGlobalData().m_bRunning = true;
        root = std::make_unique<testutil::ScopedDataRoot>("logwndrun");
        hislog = std::make_unique<SqliteFile>(*root, "hislog.sdf");
        hislog->Exec(std::string("CREATE TABLE Alarms") + kHisLogColumns);
        trace = std::make_unique<SqliteFile>(*root, "trace.sdf");
        trace->Exec(
            "CREATE TABLE Level (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
            "ActionCol nvarchar(255),BeforeCol Float,AfterCol Float,ValueCol Float,QualityCol nvarchar(24),"
            "TimeStampCol DateTime,TagNameCol nvarchar(255),TagGroupNameCol nvarchar(255),TagDescCol nvarchar(255))");
        link.file = u"\\hislog.sdf";
        InstallHistoryViewerProject(&link);
        database = std::make_unique<CDBVariableDoc>();
        database->TraceSettings.UseRoDuvariDI = 0;
        database->TraceSettings.Dsn = u"\\trace";
        TheDatabase() = database.get();
        rtdb::DatabaseServices services;
        services.GetProjectDatabase = [](CWdeDoc*) { return TheDatabase(); };
        rtdb::SetDatabaseServices(services);
        screen = std::make_unique<ViewScreen>();
    }
    void TearDown() override {
        screen.reset();
        InstallHistoryViewerProject(nullptr);
        rtdb::SetDatabaseServices({});
        TheDatabase() = nullptr;
        database.reset();
        hislog.reset();
        trace.reset();
        root.reset();
        GetGlobalData().m_bRunning = false;
        CoUninitialize();
    }
    void AddAlarm(int minute, const std::string& event, const std::string& text, int id, int transaction,
                  int hour = 10) {
        const double local = DayNumber(2010, 1, 1, hour, minute, 0);
        hislog->Exec("INSERT INTO Alarms VALUES (" + ExactNum(local - 1.0 / 24) + ",0," + ExactNum(local) + ",'op'," +
                     Quote(event) + ",30000," + Quote(text) + ",'Tank 1','', 65," + std::to_string(id) + "," +
                     std::to_string(transaction) + ")");
    }
    void AddTrace(int minute, const std::string& user, double value, int hour = 10) {
        const double local = DayNumber(2010, 1, 1, hour, minute, 0);
        trace->Exec("INSERT INTO Level VALUES (" + ExactNum(local - 1.0 / 24) + ",0," + ExactNum(local) + "," +
                    Quote(user) + ",'Script'," + Num(value - 1) + "," + Num(value) + "," + Num(value) + ",'Good'," +
                    ExactNum(local) + ",'Level','Plant','Tank level')");
    }
    template <class W>
    static void Drain(W& w) {
        for (int i = 0; w.IsLoading() && i < 1000; ++i) w.LoadStep();
    }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    static void UseTestFonts(CListWindowFrame& w) {
        const char16_t face[] = u"DejaVu Sans";
        std::copy(std::begin(face), std::end(face), w.ListFont.lfFaceName);
        w.ListFont.lfHeight = -12;
        LOGFONTW title{};
        title.lfHeight = -13;
        std::copy(std::begin(face), std::end(face), title.lfFaceName);
        w.SetLogFont(title);
    }
    static std::string Paint(CDrawObj& w, int width, int height, const std::string& golden) {
        testgdi::Canvas canvas(width, height);
        canvas.FillWhite();
        w.Draw(canvas.dc);
        return testgolden::CompareGolden(canvas.bmp, golden);
    }
    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<SqliteFile> hislog, trace;
    std::unique_ptr<CDBVariableDoc> database;
    FakeHistoryProject link;
    std::unique_ptr<ViewScreen> screen;
};

std::vector<int> ShownKinds(CListWindowFrame& w) {
    std::vector<int> kinds;
    CReportCtrl* control = w.GetControl();
    for (int c = 0; control && c < control->GetColumnCount(); ++c) kinds.push_back(control->GetColumnSubItem(c));
    return kinds;
}

// The alarms' log and the trace of "Level" side by side on the screen.
struct AlarmLogAndLevelTrace {
    template <class Screen>
    explicit AlarmLogAndLevelTrace(Screen* screen) {
        log.SetScreen(screen);
        log.RecalcPosition(nullptr, FALSE);
        log.EventType = HISLOG_ALARMS;
        trace.SetScreen(screen);
        trace.Variable = u"Level";
        trace.RecalcPosition(nullptr, FALSE);
    }
    CDrawHisLogWnd log{RECT{0, 0, 400, 300}};
    CDrawTraceDBWnd trace{RECT{0, 0, 400, 300}};
};

TEST_F(LogWndRun, NewWindowsShowTheirDefaultColumns) {
    CDrawHisLogWnd log(RECT{0, 0, 400, 300});
    log.SetScreen(screen.get());
    log.Columns[HISLOG_FIELD_EVENT].position = 8;  // beyond the window's fields: never shown
    log.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(log.StartRuntime(TRUE));
    EXPECT_EQ(ShownKinds(log),
              (std::vector<int>{HISLOG_FIELD_TEXT, HISLOG_FIELD_TIME, HISLOG_FIELD_USER, HISLOG_FIELD_DESC}));
    EXPECT_EQ(log.GetControl()->GetSubItem(HISLOG_FIELD_DESC).caption, u"Description");
    EXPECT_NE(log.GetControl()->GetStyle() & RCS_TREE, 0u);
    log.StopRuntime();
    CDrawTraceDBWnd trace(RECT{0, 0, 400, 300});
    trace.SetScreen(screen.get());
    trace.Variable = u"Level";
    trace.Columns[TRACE_FIELD_VARNAME].position = 11;
    trace.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(trace.StartRuntime(TRUE));
    EXPECT_EQ(ShownKinds(trace), (std::vector<int>{TRACE_FIELD_TIME, TRACE_FIELD_USER, TRACE_FIELD_ACTION,
                                                   TRACE_FIELD_VALUE, TRACE_FIELD_QUALITY}));
    EXPECT_EQ(trace.GetControl()->GetStyle() & RCS_TREE, 0u);  // a flat list
    trace.StopRuntime();
}

TEST_F(LogWndRun, RefreshButtonAndF5LoadAgain) {
    AddAlarm(0, "ALARM ON", "Level high", 1, 1);
    CDrawHisLogWnd w(RECT{0, 0, 400, 300});
    w.SetScreen(screen.get());
    w.RecalcPosition(nullptr, FALSE);
    w.EventType = HISLOG_ALARMS;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Drain(w);
    ASSERT_EQ(w.GetControl()->GetItemCount(), 1);
    // Two buttons share the bottom tenth: 29 pixels of 298, 199 wide each.
    const RECT refresh = w.ButtonRects[LOGWND_BUTTON_REFRESH], filter = w.ButtonRects[LOGWND_BUTTON_FILTER];
    EXPECT_EQ(refresh.bottom - refresh.top, 29);
    EXPECT_EQ(refresh.right - refresh.left, 199);
    EXPECT_EQ(filter.left, refresh.right);

    AddAlarm(1, "ALARM ON", "Pump fault", 2, 1);
    // A press released off the button runs nothing.
    w.OnLButtonDown(MK_LBUTTON, Centre(refresh));
    w.OnMouseMove(MK_LBUTTON, POINT{10, 10});
    w.OnLButtonUp(0, POINT{10, 10});
    EXPECT_FALSE(w.IsLoading());
    // Released on it: one load.
    w.OnLButtonDown(MK_LBUTTON, Centre(refresh));
    EXPECT_FALSE(w.IsLoading());
    w.OnLButtonUp(0, Centre(refresh));
    EXPECT_TRUE(w.IsLoading());
    Drain(w);
    EXPECT_EQ(w.GetControl()->GetItemCount(), 2);
    // F5 of the focused window loads as well.
    AddAlarm(2, "ALARM ON", "Door open", 3, 1);
    w.HasFocus = 1;
    w.OnKeyDown(VK_F5, 1, 0);
    EXPECT_TRUE(w.IsLoading());
    Drain(w);
    EXPECT_EQ(w.GetControl()->GetItemCount(), 3);
    EXPECT_EQ(w.GetControl()->GetItemText(0, HISLOG_FIELD_TEXT), u"Door open");

    // Refresh off: the Filter button fills the bar.
    w.Buttons[LOGWND_BUTTON_REFRESH].show = false;
    w.RecalcLayout(TRUE);
    EXPECT_TRUE(IsRectEmpty(&w.ButtonRects[LOGWND_BUTTON_REFRESH]));
    EXPECT_EQ(w.ButtonRects[LOGWND_BUTTON_FILTER].right - w.ButtonRects[LOGWND_BUTTON_FILTER].left, 398);
    w.StopRuntime();
}

// A screen closed while its windows still load (the rows come one a tick)
// and opened again: each window loads afresh and shows the rows written
// meanwhile; the historical log used to keep its unfinished load and
// refuse every later one (the start, F5, the Refresh button), frozen.
TEST_F(LogWndRun, AWindowStoppedWhileItLoadsLoadsAgainAtItsNextStart) {
    for (int minute = 0; minute < 3; ++minute) {
        AddAlarm(minute, "ALARM ON", "Level high " + std::to_string(minute), minute + 1, 1);
        AddTrace(minute, "op", 10 + minute);
    }
    AlarmLogAndLevelTrace pair(screen.get());
    CDrawHisLogWnd& log = pair.log;
    CDrawTraceDBWnd& trace = pair.trace;
    CLogWindowBase* windows[] = {&log, &trace};
    for (CLogWindowBase* w : windows) {
        SCOPED_TRACE(w == &log ? "historical log" : "trace");
        ASSERT_TRUE(w->StartRuntime(TRUE));
        ASSERT_TRUE(w->IsLoading());
        w->LoadStep();  // one row shown, two to come
        w->StopRuntime();
        EXPECT_FALSE(w->IsLoading()) << "the load outlived its window's stop";
    }
    AddAlarm(3, "ALARM ON", "Level high 3", 4, 1);
    AddTrace(3, "op", 13);
    for (CLogWindowBase* w : windows) {
        SCOPED_TRACE(w == &log ? "historical log" : "trace");
        ASSERT_TRUE(w->StartRuntime(FALSE));
        EXPECT_TRUE(w->IsLoading()) << "the next start did not load";
        Drain(*w);
        EXPECT_EQ(w->GetControl()->GetItemCount(), 4);
        w->StopRuntime();
    }
}

// A click on the time column's header sorts the rows by their times: 9:59
// before 10:01, though "1/1/2010 10:01:00 AM" comes first as a text. The
// other columns sort by their texts.
TEST_F(LogWndRun, TheTimeColumnSortsByTimeNotByItsText) {
    const struct { int hour, minute; } times[] = {{9, 59}, {10, 1}, {9, 58}};
    for (const auto& t : times) {
        const int id = t.hour * 100 + t.minute;
        AddAlarm(t.minute, "ALARM ON", "Level " + std::to_string(id), id, 1, t.hour);
        AddTrace(t.minute, "op" + std::to_string(id), id, t.hour);
    }
    AlarmLogAndLevelTrace pair(screen.get());
    CDrawHisLogWnd& log = pair.log;
    CDrawTraceDBWnd& trace = pair.trace;
    const struct {
        CLogWindowBase* w;
        int time, other;
    } cases[] = {{&log, HISLOG_FIELD_TIME, HISLOG_FIELD_TEXT}, {&trace, TRACE_FIELD_TIME, TRACE_FIELD_USER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w == &log ? "historical log" : "trace");
        ASSERT_TRUE(c.w->StartRuntime(TRUE));
        Drain(*c.w);
        CReportCtrl* control = c.w->GetControl();
        ASSERT_EQ(control->GetRowCount(), 3);
        const auto column = [&](int kind) {
            std::vector<CString> texts;
            for (int r = 0; r < control->GetRowCount(); ++r)
                texts.push_back(control->GetItemText(control->GetRowItem(r), kind));
            return texts;
        };
        const std::vector<CString> newestFirst = column(c.time);
        ASSERT_NE(newestFirst[0].Find(u"10:01"), -1) << U8(newestFirst[0]);
        control->SortItems(c.time, TRUE);
        EXPECT_EQ(column(c.time), (std::vector<CString>{newestFirst[2], newestFirst[1], newestFirst[0]}));
        control->SortItems(c.time, FALSE);
        EXPECT_EQ(column(c.time), newestFirst);
        control->SortItems(c.other, TRUE);
        std::vector<CString> texts = column(c.other), sorted = texts;
        std::sort(sorted.begin(), sorted.end(), [](const CString& a, const CString& b) {
            return std::u16string_view(a.GetString()) < std::u16string_view(b.GetString());
        });
        EXPECT_EQ(texts, sorted);
        c.w->StopRuntime();
    }
}

// A transaction's row is made at its latest event, read first, and gets its
// opening time when the opening is read: the rows stay newest first by the
// times they show, in the tree and in the flat list, on every load.
TEST_F(LogWndRun, HisLogRowsStayNewestFirstByTheirShownTimes) {
    AddAlarm(10, "ALARM ON", "Level high", 3, 1);
    AddAlarm(12, "ALARM OFF", "Level high", 3, 1);
    AddAlarm(16, "ALARM ON", "Feed pump running", 1, 2);
    AddAlarm(17, "MESSAGE ON", "Feed pump stopped", 2, 3);
    AddAlarm(18, "ALARM OFF", "Feed pump running", 1, 2);
    for (const bool flat : {false, true}) {
        CDrawHisLogWnd w(RECT{0, 0, 400, 300});
        w.SetScreen(screen.get());
        w.RecalcPosition(nullptr, FALSE);
        w.EventType = HISLOG_ALARMS;
        w.FlatGrid = flat;
        w.FormatDateTime = u"%M";
        ASSERT_TRUE(w.StartRuntime(TRUE));
        for (int load = 0; load < 2; ++load) {
            if (load) {
                ASSERT_TRUE(w.LoadData());
            }
            Drain(w);
            CReportCtrl* c = w.GetControl();
            std::vector<std::string> shown;
            for (int row = 0; row < c->GetRowCount(); ++row) {
                const int item = c->GetRowItem(row);
                const bool parent = (c->GetItemState(row) & (RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT)) != 0;
                shown.push_back(U8(c->GetItemText(item, HISLOG_FIELD_TIME)) + (parent ? "+" : ""));
            }
            const std::vector<std::string> expected = flat ? std::vector<std::string>{"18", "17", "16", "12", "10"}
                                                           : std::vector<std::string>{"17", "16+", "10+"};
            EXPECT_EQ(shown, expected) << (flat ? "flat" : "tree") << ", load " << load;
        }
        w.StopRuntime();
    }
}

TEST_F(LogWndRun, HisLogWindowMatchesItsGoldenPicture) {
    screen->clientCopy = true;  // the window paints the hidden control itself
    screen->region = {true, 60, CString()};  // the client's local time is the station's
    AddAlarm(0, "ALARM ON", "Level high", 1, 1);
    AddAlarm(3, "ALARM OFF", "Level high", 1, 1);
    AddAlarm(5, "ALARM ON", "Pump fault", 2, 1);
    CDrawHisLogWnd w(RECT{0, 0, 600, 260});
    w.SetScreen(screen.get());
    w.EventType = HISLOG_ALARMS;
    w.FormatDateTime = u"%Y-%m-%d %H:%M:%S";
    w.AutoLayout = false;
    w.Columns[HISLOG_FIELD_TEXT].width = 150;
    w.Columns[HISLOG_FIELD_TIME].width = 150;
    w.Columns[HISLOG_FIELD_USER].width = 60;
    w.Columns[HISLOG_FIELD_DURATION].position = 4;
    w.Columns[HISLOG_FIELD_DURATION].width = 90;
    w.Columns[HISLOG_FIELD_DESC].width = 100;
    // Plain colours: the test installs no system colours.
    w.Brush.lbColor = 0xFFFFFF;
    w.Pen.lopnColor = 0x000000;
    w.Text = u"Historical log";
    UseTestFonts(w);
    w.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Drain(w);
    ASSERT_EQ(w.GetControl()->GetItemCount(), 3);
    EXPECT_EQ(w.GetControl()->GetItemText(0, HISLOG_FIELD_TIME), u"2010-01-01 10:05:00");
    // The client's copy lays out no Filter button; F2 does nothing there.
    EXPECT_TRUE(IsRectEmpty(&w.ButtonRects[LOGWND_BUTTON_FILTER]));
    w.HasFocus = 1;
    EXPECT_TRUE(w.OnKeyDown(VK_F2, 1, 0));
    EXPECT_FALSE(w.IsLoading());
    EXPECT_EQ(Paint(w, 620, 280, "drawing/hislogwnd_rows"), "");
    w.StopRuntime();
}

// AutoLayout fits columns too wide for the list by taking the room from the
// free texts, down to their captions: the time, the user and the event keep
// what their texts need (the Station's history). Where they do not fit
// even beside the narrowest free texts, every column gives up its share.
TEST_F(LogWndRun, AutoLayoutTakesTheRoomFromTheFreeTextsFirst) {
    struct Row {
        int width;
        bool fitted;  // the time, user and event columns keep their widths
    };
    for (const Row& r : {Row{780, true}, Row{320, false}}) {
        SCOPED_TRACE(r.width);
        CDrawHisLogWnd w(RECT{0, 0, r.width, 190});
        w.SetScreen(screen.get());
        w.FormatDateTime = u"%Y-%m-%d %H:%M:%S";
        w.IncludeMilliseconds = true;
        w.BarSize = enum_fbz_medium;
        w.BarPos = CListWindowFrame::barRight;
        const int positions[HISLOG_FIELD_COUNT] = {3, 0, 1, 2, 4, -1, -1, -1};  // text, time, user, event, desc
        for (int kind = 0; kind < HISLOG_FIELD_COUNT; ++kind) w.Columns[size_t(kind)].position = positions[kind];
        UseTestFonts(w);
        w.RecalcPosition(nullptr, FALSE);
        ASSERT_TRUE(w.StartRuntime(TRUE));
        Drain(w);
        w.OnVariableValueChanged(nullptr);  // the refresh cycle lays the columns out
        CReportCtrl* c = w.GetControl();
        ASSERT_NE(c, nullptr);
        RECT client{};
        c->GetClientRect(&client);
        int sum = 0;
        for (int col = 0; col < c->GetColumnCount(); ++col) sum += c->GetSubItem(c->GetColumnSubItem(col)).width;
        EXPECT_EQ(sum, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL)) << "the columns fill the list";
        for (int kind : {HISLOG_FIELD_TIME, HISLOG_FIELD_USER, HISLOG_FIELD_EVENT}) {
            // The first column (the time) also holds the tree's level.
            const int width = c->GetSubItem(kind).width,
                      needs = w.GetDefaultFieldWidth(kind) + (kind == HISLOG_FIELD_TIME ? c->GetTreeIndent() : 0);
            if (r.fitted)
                EXPECT_GE(width, needs) << "field " << kind;
            else
                EXPECT_LT(width, needs) << "field " << kind;
        }
        EXPECT_GT(c->GetTreeIndent(), 0) << "the history's rows are a tree";
        for (int kind : {HISLOG_FIELD_TEXT, HISLOG_FIELD_DESC}) {
            EXPECT_LT(c->GetSubItem(kind).width, 200) << "field " << kind;
            if (r.fitted) {
                EXPECT_GE(c->GetSubItem(kind).width, w.GetLeastFieldWidth(kind)) << "field " << kind;
            }
        }
        w.StopRuntime();
    }
}

TEST_F(LogWndRun, TraceWindowMatchesItsGoldenPicture) {
    screen->clientCopy = true;
    screen->region = {true, 60, CString()};
    AddTrace(0, "Ann", 10.5);
    AddTrace(1, "Bob", 12.25);
    AddTrace(2, "Cid", 7);
    CDrawTraceDBWnd w(RECT{0, 0, 600, 240});
    w.SetScreen(screen.get());
    w.Variable = u"Level";
    w.AutoLayout = false;
    for (ListColumnSetting& c : w.Columns) c.width = 100;
    w.Columns[TRACE_FIELD_TIME].width = 150;
    w.Text = u"Trace of Level";
    UseTestFonts(w);
    w.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Drain(w);
    ASSERT_EQ(w.GetControl()->GetItemCount(), 3);
    EXPECT_EQ(w.GetControl()->GetItemText(0, TRACE_FIELD_TIME), u"2010-01-01 10:02:00");
    EXPECT_EQ(Paint(w, 620, 260, "drawing/tracewnd_rows"), "");
    w.StopRuntime();
}

// The trace window's filter dialog offers the trace columns to sort by and,
// for a table that several variables share, their names and distinct groups
// (dots as backslashes; a member takes its structure's group). OK takes the
// values, drops a script's query and loads; Cancel changes nothing; a
// served copy only tells its client.
namespace {
struct FilterSeen {
    int runs = 0;
    std::vector<CString> sorts, names, groups;
    BYTE utc = 0;
};
FilterSeen g_seen;
INT_PTR ChooseFlowOfBob(CDBFilter& d) {
    ++g_seen.runs;
    g_seen.sorts = d.m_sortByChoices;
    g_seen.names = d.m_tagNameChoices;
    g_seen.groups = d.m_tagGroupChoices;
    g_seen.utc = d.m_bDatesInUtc;
    d.m_strUser = u"Bob";
    d.m_strTagName = u"Flow";
    d.m_strTagGroup = u"Plant\\Tanks";
    d.m_bUseTimeStamp = 1;
    return IDOK;
}
INT_PTR CancelFilter(CDBFilter&) {
    ++g_seen.runs;
    return IDCANCEL;
}
}  // namespace

TEST_F(LogWndRun, TraceFilterDialogOffersASharedTablesVariables) {
    std::vector<std::unique_ptr<CDBVariableObj>> variables;
    auto add = [&](const char16_t* name, const char16_t* table, const char16_t* group, CDBVariableObj* parent) {
        auto v = std::make_unique<CDBVariableObj>();
        v->Name = name;
        v->TraceTableName = table;
        v->Group = group;
        v->StructParent = parent;
        database->AllVariables.AddTail(v.get());
        variables.push_back(std::move(v));
        return variables.back().get();
    };
    CDBVariableObj* pump = add(u"Pump", u"", u"Utilities", nullptr);
    add(u"Level", u"Shared", u"Plant.Tanks", nullptr);
    add(u"Flow", u"Shared", u"Plant.Tanks", nullptr);
    add(u"Speed", u"Shared", u"", pump);
    add(u"Other", u"Own", u"Elsewhere", nullptr);
    CDrawTraceDBWnd w(RECT{0, 0, 600, 240});
    w.SetScreen(screen.get());
    w.Variable = u"Shared";
    w.RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(w.StartRuntime(TRUE));
    Drain(w);
    w.Query = u"SELECT 1";
    g_seen = FilterSeen{};
    CLogWindowBase::SetFilterDialogRunner(CancelFilter);
    w.ShowFilterDialog();
    EXPECT_EQ(w.Query, u"SELECT 1");
    CLogWindowBase::SetFilterDialogRunner(ChooseFlowOfBob);
    w.ShowFilterDialog();
    EXPECT_EQ(g_seen.runs, 2);
    ASSERT_EQ(g_seen.sorts.size(), 13u);
    EXPECT_EQ(g_seen.sorts[1], u"LocalCol");
    EXPECT_EQ(g_seen.sorts[12], u"TagDescCol");
    EXPECT_EQ(g_seen.names, (std::vector<CString>{u"Level", u"Flow", u"Pump:Speed"}));
    EXPECT_EQ(g_seen.groups, (std::vector<CString>{u"Plant\\Tanks", u"Utilities"}));
    EXPECT_EQ(g_seen.utc, 0);
    EXPECT_TRUE(w.Query.IsEmpty());
    EXPECT_EQ(w.FilterUser, u"Bob");
    EXPECT_EQ(w.FilterVarName, u"Flow");
    EXPECT_TRUE(w.FilterUseTimeStamp);
    EXPECT_NE(w.GetLoadQuery(nullptr).Find(u"'Flow'"), -1);
    // A served copy: no dialog.
    screen->clientCopy = true;
    w.ShowFilterDialog();
    EXPECT_EQ(g_seen.runs, 2);
    screen->clientCopy = false;
    CLogWindowBase::SetFilterDialogRunner(nullptr);
    w.StopRuntime();
    database->AllVariables.RemoveAll();
}

}  // namespace
