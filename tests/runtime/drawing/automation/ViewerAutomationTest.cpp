// The alarm, historical-log and trace windows' own automation objects by
// name: settings from a table with their range checks, columns hidden and
// moved, widths taken at the next layout, and the members that act checked
// by what they do: selection and acknowledge of real alarms, a query run
// again on a SQLite log with the filters a script set.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/drawing/viewers/ViewerCmdTargets.h"
#include "tests/runtime/drawing/automation/MemberCases.h"
#include "tests/runtime/drawing/viewers/AlarmWndTestSupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

using namespace membercases;
using testutil::VBool;
using testutil::VBstr;
using testutil::VDate;
using testutil::VI2;
using testutil::VI4;

namespace {

// A VARIANT with a byte in it for the SpinSize row of the alarm window's table. A plain number
// owns no memory, so nobody has to call VariantClear on it.
VARIANT VUI1(BYTE x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI1;
    v.bVal = x;
    return v;
}

// Adds nothing to the alarm window fixture; the name of its own keeps these cases in a separate
// suite.
class AlarmWndAutomation : public alarmwndtest::AlarmWndRun {};

}  // namespace

// A row of the table gives the member, the value put, the HRESULT expected from the put, and the
// number or text read back afterwards. A refused put has to leave the old value: ButtonPos 4 fails
// and still reads barBottom, then 0 is taken and reads 0.
TEST_F(AlarmWndAutomation, SettingsFromATable) {
    CDrawAlarmWnd& w = Make();
    IDispatch* d = NamedItem(w, u"AlarmWndInterface");
    ASSERT_NE(d, nullptr);
    // Asked for twice, the window hands out the same object, so a script may compare or keep the
    // pointer.
    EXPECT_EQ(NamedItem(w, u"AlarmWndInterface"), d);
    // S_OK does not mean that a value was kept. OPCAEServer takes "srv" and still reads empty,
    // MaxOPCAEEvents takes 9 and reads 0. RefreshTimePoll loses its upper bits: 70000 comes back
    // as 4464. A true flag reads -1, the number behind VARIANT_TRUE. Rows on the same member
    // depend on their order, because the refused value comes before the accepted one and must read
    // as the default.
    Members(d, {
                   {u"ButtonPos", VI2(4), DISP_E_EXCEPTION, CListWindowFrame::barBottom},
                   {u"ButtonPos", VI2(0), S_OK, 0},
                   {u"ButtonSize", VI2(3), DISP_E_EXCEPTION, 0},
                   {u"ButtonSize", VI2(2), S_OK, 2},
                   {u"AlarmFilterSeverityCondition", VI2(3), DISP_E_EXCEPTION, 0},
                   {u"AlarmFilterSeverityCondition", VI2(2), S_OK, 2},
                   {u"AlarmFilterSeverity", VI4(5), S_OK, 5},
                   {u"AlarmFilterMask", VI2(31), S_OK, 31},
                   {u"AreaFilter", VBstr(u"Pu*"), S_OK, 0, u"Pu*"},
                   {u"RefreshTimePoll", VI4(70000), S_OK, 70000 - 65536},  // kept in 16 bits
                   {u"BlinkTime", VI4(250), S_OK, 250},
                   {u"ShowAckAllBtn", VBool(false), S_OK, 0},
                   {u"ResetAllSelBtnText", VBstr(u"Reset them"), S_OK, 0, u"Reset them"},
                   {u"ShowHelpBtn", VBool(false), S_OK, 0},
                   {u"HisLogTextColor", VI4(0x0000FF), S_OK, 0x0000FF},
                   {u"SubItemTextWidth", VI2(120), S_OK, 120},
                   {u"OPCAEServer", VBstr(u"srv"), S_OK, 0, u""},
                   {u"MaxOPCAEEvents", VI4(9), S_OK, 0},
                   // A plain alarm window has none of the banner's settings.
                   {u"HasSpin", VBool(true), S_OK, 0},
                   {u"SpinSize", VUI1(5), S_OK, 0},
                   {u"ScrollTime", VI4(100), S_OK, 0},
                   {u"GraphicButtons", VBool(true), S_OK, -1},
               });
    // The window's own fields are read as well, so a property that merely remembered its value
    // inside the automation object would not pass.
    EXPECT_EQ(w.FilterArea, u"Pu*");
    EXPECT_FALSE(w.Buttons[CDrawAlarmWnd::buttonAckAll].show);
    EXPECT_EQ(w.Buttons[CDrawAlarmWnd::buttonResetAll].caption, u"Reset them");
    EXPECT_EQ(w.TextHisCol, 0x0000FFu);
    EXPECT_TRUE(w.IconButtons);
}

// Position and width behave differently here: a position put by a script moves the control's
// column at once, a width stays in the settings until RecalcLayout.
TEST_F(AlarmWndAutomation, ColumnsHideMoveAndTakeTheirWidthAtTheNextLayout) {
    CDrawAlarmWnd& w = Make();
    Start();
    ASSERT_NE(w.GetControl(), nullptr);
    IDispatch* d = NamedItem(w, u"AlarmWndInterface");
    CReportCtrl& c = Control();
    // The column has to be on show beforehand, or hiding it with -1 would prove nothing.
    ASSERT_GE(c.FindSubItemColumn(CDrawAlarmWnd::fieldOn), 0);
    // -1 hides the column and 0 brings the same one back. The places are then filled from the
    // left, 0, 1, 2, so a later move does not push away a column already placed.
    Members(d, {
                   {u"SubItemOnPos", VI2(-1), S_OK, -1},
                   {u"SubItemOnPos", VI2(0), S_OK, 0},
                   {u"SubItemStatusPos", VI2(1), S_OK, 1},
                   {u"SubItemImagePos", VI2(2), S_OK, 2},
               });
    EXPECT_EQ(c.GetColumnSubItem(0), CDrawAlarmWnd::fieldOn);
    EXPECT_EQ(c.GetColumnSubItem(1), CDrawAlarmWnd::fieldStatus);
    EXPECT_EQ(c.GetColumnSubItem(2), CDrawAlarmWnd::fieldImage);

    // Remembered before the put, to show below that the property already reads 120 while the
    // control still has its old width.
    const int width = c.GetSubItem(CDrawAlarmWnd::fieldText).width;
    Members(d, {{u"SubItemTextWidth", VI2(120), S_OK, 120}});
    EXPECT_EQ(c.GetSubItem(CDrawAlarmWnd::fieldText).width, width);
    // Switched off before RecalcLayout, since the check that follows expects exactly the
    // configured 120 in the control.
    w.AutoLayout = false;
    EXPECT_EQ(Method(d, u"RecalcLayout"), -1);
    EXPECT_EQ(c.GetSubItem(CDrawAlarmWnd::fieldText).width, 120);
}

// Goes from an empty list to two real alarms, because the members answer differently: SelectAll
// gives the number of rows it selected, AckSelectedAlarms 0 when there was nothing to acknowledge
// and -1 when there was.
TEST_F(AlarmWndAutomation, SelectAndAcknowledgeTheAlarmsOfTheList) {
    CDrawAlarmWnd& w = Make();
    Start();
    IDispatch* d = NamedItem(w, u"AlarmWndInterface");
    EXPECT_EQ(Method(d, u"SelectAll"), 0);
    EXPECT_EQ(Method(d, u"AckSelectedAlarms"), 0);  // nothing selected
    // With no selection either an empty variant or a null object pointer is accepted; a script
    // sees no alarm in both cases.
    testutil::Call none;
    testutil::Invoke(none, d, u"GetSelectedAlarm", DISPATCH_METHOD, {});
    EXPECT_TRUE(none.result.vt == VT_EMPTY || !none.result.pdispVal);

    // These two values raise one alarm each. The status is awaited first and the rows after it, as
    // the list follows the alarms with later ticks; counting straight after Set could find fewer
    // than two.
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    EXPECT_EQ(Method(d, u"GetNumTotalAlarms"), 2);
    EXPECT_EQ(Method(d, u"SelectAll"), 2);

    // The first selected row's alarm, with a reference for the script.
    testutil::Call alarm;
    testutil::Invoke(alarm, d, u"GetSelectedAlarm", DISPATCH_METHOD, {});
    ASSERT_EQ(alarm.result.vt, VT_DISPATCH);
    ASSERT_NE(alarm.result.pdispVal, nullptr);
    // -1 starts the search before the first row, so this is the topmost selected row, the one
    // GetSelectedAlarm has to answer with.
    CAlarmThresholdObject* first = w.RowThreshold(Control().GetNextSelectedItem(-1));
    ASSERT_NE(first, nullptr);
    // FALSE asks for the pointer without adding a reference, so the test has nothing to release
    // for it.
    IDispatch* own = first->GetIDispatch(FALSE);
    EXPECT_EQ(alarm.result.pdispVal, own);

    // Both alarms were selected by SelectAll above, so both must reach the acknowledged status,
    // not just the first.
    EXPECT_EQ(Method(d, u"AckSelectedAlarms"), -1);
    EXPECT_TRUE(WaitStatus(0, enum_ALARMACK));
    EXPECT_TRUE(WaitStatus(1, enum_ALARMACK));
    EXPECT_EQ(Method(d, u"Refresh"), -1);
}

// A script can keep the automation object longer than the window lives. The object then has to
// answer with an error instead of reaching into the destroyed window.
TEST_F(AlarmWndAutomation, AHeldObjectIsRefusedOnceTheWindowIsGone) {
    CDrawAlarmWnd& w = Make();
    IDispatch* d = NamedItem(w, u"AlarmWndInterface");
    // This reference keeps the object itself alive past the reset; without it the call below would
    // go through a dangling pointer. The reference w is dead after the reset too and is not used
    // again.
    d->AddRef();
    m_window.reset();
    testutil::Call c;
    testutil::Invoke(c, d, u"BlinkTime", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, E_UNEXPECTED);
    d->Release();
}

// ---- historical-log and trace windows ---------------------------------------------------------

namespace {

using namespace logwndtest;

// Gives the log windows a real SQLite file with three system messages, reached through a fake
// project link, and a screen to stand on. The windows are made stopped; a test that needs rows
// calls StartRuntime and then Serve.
class LogWndAutomation : public ::testing::Test {
protected:
    // The order matters: the data root comes before the file created in it, and the tables are
    // filled before the project link makes the file known to the windows.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        GetGlobalData().m_bRunning = true;
        root = std::make_unique<testutil::ScopedDataRoot>("logwndauto");
        file = std::make_unique<SqliteFile>(*root, "hislog.sdf");
        for (const char* table : {"Alarms", "Drivers", "SysMsgs"})
            file->Exec(std::string("CREATE TABLE ") + table +
                       " (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
                       "EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),"
                       "CommCol nvarchar(255),DurCol Integer,UniID Integer,TraID Integer)");
        // Three messages at 10:00, 10:01 and 10:02, the middle one by Bob. Filtering on Bob
        // therefore leaves exactly "Message 1", and a limit of 2 drops one row.
        for (int i = 0; i < 3; ++i) {
            const double local = DayNumber(2010, 1, 1, 10, i, 0);
            file->Exec("INSERT INTO SysMsgs VALUES (" + Num(local) + ",0," + Num(local) + "," +
                       Quote(i == 1 ? "Bob" : "sys") + ",'System',30006," + Quote("Message " + std::to_string(i)) +
                       ",'desc','note',0,0,0)");
        }
        link.file = u"\\hislog.sdf";
        InstallHistoryViewerProject(&link);
        screen = std::make_unique<ViewScreen>();
    }
    // Undoes SetUp backwards. The link is taken out while the member it points to still exists,
    // and the database goes before the folder that holds it.
    void TearDown() override {
        screen.reset();
        InstallHistoryViewerProject(nullptr);
        file.reset();
        root.reset();
        GetGlobalData().m_bRunning = false;
        CoUninitialize();
    }
    template <class Window>
    std::unique_ptr<Window> Make() {
        // The screen is set before the position is worked out, and the caller owns the window,
        // which must go before TearDown destroys the screen.
        auto w = std::make_unique<Window>(RECT{0, 0, 400, 300});
        w->SetScreen(screen.get());
        w->RecalcPosition(nullptr, FALSE);
        return w;
    }
    // Serves the window's load until it ends; the number of rows shown.
    int Serve(CLogWindowBase& w) {
        // The bound of 10000 steps makes a load that never ends fail on its row count instead of
        // hanging the test run.
        for (int steps = 0; w.IsLoading() && steps < 10000; ++steps) w.LoadStep();
        CReportCtrl* c = w.GetControl();
        // -1 tells a window without a control from one with an empty list, which gives 0.
        return c ? c->GetItemCount() : -1;
    }
    std::unique_ptr<testutil::ScopedDataRoot> root;
    std::unique_ptr<SqliteFile> file;
    // Installed by its address, so it is a member that stays in place until TearDown installs
    // nullptr.
    FakeHistoryProject link;
    std::unique_ptr<ViewScreen> screen;
};

}  // namespace

TEST_F(LogWndAutomation, HisLogSettingsFromATable) {
    auto w = Make<CDrawHisLogWnd>();
    IDispatch* d = NamedItem(*w, u"HisLogWndInterface");
    ASSERT_NE(d, nullptr);
    const DATE from = COleDateTime(2010, 1, 1, 10, 0, 30);
    // The print members are accepted without effect: ShowPrintBtn reads 0 after true, PrintBtnText
    // and ReportFile stay empty. The limits show in pairs, such as ButtonPos, where 4 is refused
    // and 3 is taken.
    Members(d, {
                   {u"ButtonSize", VI2(3), DISP_E_EXCEPTION, 0},
                   {u"ButtonSize", VI2(2), S_OK, 2},
                   {u"ButtonPos", VI2(4), DISP_E_EXCEPTION, CListWindowFrame::barBottom},
                   {u"ButtonPos", VI2(3), S_OK, 3},
                   {u"FilterEventTypeColCondition", VI2(4), DISP_E_EXCEPTION, 0},
                   {u"FilterEventTypeColCondition", VI2(3), S_OK, 3},
                   {u"EventType", VI2(7), S_OK, 7},  // unchecked
                   {u"ShowPrintBtn", VBool(true), S_OK, 0},
                   {u"PrintBtnText", VBstr(u"Print"), S_OK, 0, u""},
                   {u"ReportFile", VBstr(u"r.rpt"), S_OK, 0, u""},
                   {u"ShowFilterBtn", VBool(false), S_OK, 0},
                   {u"RefreshBtnText", VBstr(u"Again"), S_OK, 0, u"Again"},
                   {u"MaxCount", VI4(50), S_OK, 50},
                   {u"Project", VBstr(u"Child"), S_OK, 0, u"Child"},
                   {u"FilterFromDate", VDate(from), S_OK, from},
                   {u"FilterUniqueID", VI4(12), S_OK, 12},
                   {u"FormatDuration", VBstr(u"%H:%M"), S_OK, 0, u"%H:%M"},
                   {u"ShowFlatGrid", VBool(true), S_OK, -1},
                   {u"NetworkServerName", VBstr(u"Station2"), S_OK, 0, u"Station2"},
                   {u"SubItemComment", VBstr(u"Note"), S_OK, 0, u"Note"},
                   {u"SubItemCommentWidth", VI2(90), S_OK, 90},
                   {u"SubItemEventIdWidth", VI2(70), S_OK, 70},
               });
    // Reading the right number back is not enough, the date must also be marked valid.
    EXPECT_EQ(w->FilterFromDate.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(w->Columns[HISLOG_FIELD_COMMENT].caption, u"Note");
    // SubItemEventId is the script's name for the column the code calls HISLOG_FIELD_EVENT.
    EXPECT_EQ(w->Columns[HISLOG_FIELD_EVENT].width, 70);
    EXPECT_FALSE(w->Buttons[LOGWND_BUTTON_FILTER].show);
    EXPECT_EQ(w->NetworkServer, u"Station2");
    // The type library's names of 52 and 53 are not what scripts call.
    DISPID id = 0;
    LPOLESTR name[] = {const_cast<LPOLESTR>(u"SetSubItemCommentPos")};
    EXPECT_NE(d->GetIDsOfNames(GUID_NULL, name, 1, 0, &id), S_OK);
}

TEST_F(LogWndAutomation, HisLogColumnsAndTheQueryAScriptSets) {
    auto w = Make<CDrawHisLogWnd>();
    ASSERT_TRUE(w->StartRuntime(TRUE));
    EXPECT_EQ(Serve(*w), 3);
    IDispatch* d = NamedItem(*w, u"HisLogWndInterface");
    CReportCtrl& c = *w->GetControl();

    // Hidden, while the configured position reads as it was.
    const int userPos = w->Columns[HISLOG_FIELD_USER].position;
    ASSERT_GE(c.FindSubItemColumn(HISLOG_FIELD_USER), 0);
    // Unlike the alarm window, which reads -1 after hiding, this one goes on reading the
    // configured position; the column is gone from the control alone.
    Members(d, {{u"SubItemUserPos", VI2(-1), S_OK, double(userPos)}});
    EXPECT_LT(c.FindSubItemColumn(HISLOG_FIELD_USER), 0);
    // A width waits for the layout.
    const int width = c.GetSubItem(HISLOG_FIELD_TIME).width;
    Members(d, {{u"SubItemTimeWidth", VI2(200), S_OK, 200}});
    EXPECT_EQ(c.GetSubItem(HISLOG_FIELD_TIME).width, width);
    // The layout is built from the configured columns, so it brings the new width of 200 and also
    // undoes the hiding above.
    w->AutoLayout = false;
    EXPECT_EQ(Method(d, u"RecalcLayout"), -1);
    EXPECT_EQ(c.GetSubItem(HISLOG_FIELD_TIME).width, 200);
    EXPECT_GE(c.FindSubItemColumn(HISLOG_FIELD_USER), 0);  // the configured columns again

    // The filters take effect at the next query.
    Members(d, {{u"FilterUser", VBstr(u"Bob"), S_OK, 0, u"Bob"}});
    // Still three rows: putting FilterUser changes a setting and leaves the list alone until
    // Refresh.
    EXPECT_EQ(c.GetItemCount(), 3);
    EXPECT_EQ(Method(d, u"Refresh"), -1);
    EXPECT_EQ(Serve(*w), 1);
    EXPECT_EQ(c.GetItemText(0, HISLOG_FIELD_TEXT), u"Message 1");
    // An empty user means no condition on the user, so all three messages qualify again and
    // MaxCount cuts them to two.
    Members(d, {{u"FilterUser", VBstr(u""), S_OK, 0, u""}, {u"MaxCount", VI4(2), S_OK, 2}});
    EXPECT_EQ(Method(d, u"Refresh"), -1);
    EXPECT_EQ(Serve(*w), 2);
    EXPECT_EQ(Method(d, u"EditCopy"), -1);
    w->StopRuntime();
}

// The column chooser is a window of its own: the screen left (it stays
// loaded) takes it out of sight too, closed as the operator closes it; the
// screen shown again opens it again only when asked.
TEST_F(LogWndAutomation, TheColumnChooserGoesWithItsScreen) {
    // Derived to reach the window's FieldChooser from the test. The pointer, then the handle, then
    // the visibility are checked, so a chooser never opened or already destroyed counts as not
    // shown.
    struct Window : CDrawHisLogWnd {
        using CDrawHisLogWnd::CDrawHisLogWnd;
        bool ChooserShown() { return FieldChooser && FieldChooser->GetSafeHwnd() && FieldChooser->IsWindowVisible(); }
    };
    auto w = Make<Window>();
    ASSERT_TRUE(w->StartRuntime(TRUE));
    Serve(*w);
    IDispatch* d = NamedItem(*w, u"HisLogWndInterface");
    ASSERT_EQ(Method(d, u"EditLayout"), -1);
    ASSERT_TRUE(w->ChooserShown());
    w->OnScreenHidden();
    EXPECT_FALSE(w->ChooserShown());
    w->OnScreenHidden();  // nothing open: nothing happens
    EXPECT_FALSE(w->ChooserShown());
    EXPECT_EQ(Method(d, u"EditLayout"), -1);
    EXPECT_TRUE(w->ChooserShown());
    w->StopRuntime();
}

TEST_F(LogWndAutomation, EditLayoutOnAClientCopyOpensNothing) {
    // Declared before the window, and so destroyed after it, because the window is given its
    // address.
    ViewScreen client;
    client.clientCopy = true;
    CDrawHisLogWnd w(RECT{0, 0, 400, 300});
    w.SetScreen(&client);
    w.RecalcPosition(nullptr, FALSE);
    IDispatch* d = NamedItem(w, u"HisLogWndInterface");
    // The answer 0 stands against the -1 of a chooser that did open on an ordinary screen.
    EXPECT_EQ(Method(d, u"EditLayout"), 0);
}

TEST_F(LogWndAutomation, TraceSettingsAndColumnsFromATable) {
    auto w = Make<CDrawTraceDBWnd>();
    IDispatch* d = NamedItem(*w, u"TraceDBWndInterface");
    ASSERT_NE(d, nullptr);
    // Shares the button rules of the other log window but keeps its own columns. ShowPrintBtn and
    // FileReport are again accepted and read back as off and empty.
    Members(d, {
                   {u"Variable", VBstr(u"Level"), S_OK, 0, u"Level"},
                   {u"ButtonSize", VI2(3), DISP_E_EXCEPTION, 0},
                   {u"ButtonPos", VI2(2), S_OK, 2},
                   {u"ShowPrintBtn", VBool(true), S_OK, 0},
                   {u"FileReport", VBstr(u"x"), S_OK, 0, u""},
                   {u"NetworkBackupServerName", VBstr(u"Backup"), S_OK, 0, u"Backup"},
                   {u"SubItemVarGroup", VBstr(u"Group"), S_OK, 0, u"Group"},
                   {u"SubItemVarDescWidth", VI2(33), S_OK, 33},
                   {u"SubItemTimeStampWidth", VI2(44), S_OK, 44},
                   {u"IncludeMilliseconds", VBool(true), S_OK, -1},
                   {u"GraphicButtons", VBool(true), S_OK, -1},
               });
    EXPECT_EQ(w->Variable, u"Level");
    EXPECT_EQ(w->Columns[TRACE_FIELD_VARGROUP].caption, u"Group");
    EXPECT_EQ(w->Columns[TRACE_FIELD_VARDESC].width, 33);
    EXPECT_EQ(w->Columns[TRACE_FIELD_TIMESTAMP].width, 44);
    EXPECT_EQ(w->BackupServer, u"Backup");
    // Ids the trace interface leaves out answer nothing.
    for (const char16_t* missing : {u"EventType", u"FilterEvent", u"SubItemText"}) {
        // Any result but S_OK will do. The name is cast because GetIDsOfNames takes non-const
        // strings.
        DISPID id = 0;
        LPOLESTR name[] = {const_cast<LPOLESTR>(missing)};
        EXPECT_NE(d->GetIDsOfNames(GUID_NULL, name, 1, 0, &id), S_OK) << CString(missing).ToUtf8();
    }

    // The same promise as for the alarm window: the held object outlives the window and refuses
    // the call.
    d->AddRef();
    w.reset();
    testutil::Call c;
    testutil::Invoke(c, d, u"Variable", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, E_UNEXPECTED);
    d->Release();
}
