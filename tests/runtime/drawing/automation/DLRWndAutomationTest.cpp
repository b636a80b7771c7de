// The data-logger window's own automation object by name: every member at
// the dispatch id scripts compiled against the type library use, settings
// from a table with their range checks, the fields' columns hidden and
// moved, widths taken at the next layout, and the members that act checked
// by what they do on a logger table.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DLRWndCmdTarget.h"
#include "tests/runtime/drawing/automation/MemberCases.h"
#include "tests/runtime/drawing/datawnd/DLRWndTestSupport.h"

#include <gtest/gtest.h>

using namespace membercases;
using testutil::VBool;
using testutil::VBstr;
using testutil::VDate;
using testutil::VI2;
using testutil::VI4;
using trendtest::Time;

namespace {

// Adds nothing to DLRWndFixture; the separate name only groups these tests.
class DLRWndAutomation : public dlrwndtest::DLRWndFixture {};

}  // namespace

TEST_F(DLRWndAutomation, EveryMemberAtItsId) {
    CDrawDLRWnd& w = MakeWindow();
    IDispatch* d = NamedItem(w, u"DLRWndInterface");
    ASSERT_NE(d, nullptr);
    // Compiled scripts store the number and not the name, so an id may never be given to another
    // member. The numbers have gaps, such as 5 and 10, and do not follow the grouping:
    // SubItemReason has 24 although its neighbours have 12 and 13.
    const std::pair<const char16_t*, DISPID> ids[] = {
        {u"EditCopy", 1},
        {u"Refresh", 2},
        {u"EditLayout", 3},
        {u"Query", 4},
        {u"MaxCount", 6},
        {u"Project", 7},
        {u"AutoLayout", 8},
        {u"RecalcLayout", 9},
        {u"Clickable", 11},
        {u"SubItemTime", 12},
        {u"SubItemUser", 13},
        {u"SubItemReason", 24},
        {u"SubItemTimePos", 16},
        {u"SubItemUserPos", 17},
        {u"SubItemReasonPos", 25},
        {u"SubItemTimeWidth", 20},
        {u"SubItemUserWidth", 21},
        {u"SubItemReasonWidth", 26},
        {u"IncludeMilliseconds", 23},
        {u"DLR", 27},
        {u"NetworkServerName", 28},
        {u"FilterUser", 29},
        {u"FilterFromDate", 30},
        {u"FilterToDate", 31},
        {u"SortBy", 32},
        {u"ShowRefreshBtn", 33},
        {u"ShowFilterBtn", 34},
        {u"ShowPrintBtn", 35},
        {u"ButtonSize", 36},
        {u"ButtonPos", 37},
        {u"RefreshBtnText", 38},
        {u"FilterBtnText", 39},
        {u"PrintBtnText", 40},
        {u"LoadExtSettings", 41},
        {u"SaveExtSettings", 42},
        {u"ExtSettingsFile", 43},
        {u"NetworkBackupServerName", 44},
        {u"GraphicButtons", 45},
    };
    for (const auto& [name, expected] : ids) {
        SCOPED_TRACE(CString(name).ToUtf8());
        // Starts as unknown so that a lookup that leaves the id alone cannot pass by chance.
        DISPID id = DISPID_UNKNOWN;
        // GetIDsOfNames takes an array of non-const strings, hence the cast; one name is asked for
        // per call.
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, expected);
    }
    // Names are matched without regard to case.
    DISPID id = 0;
    LPOLESTR lower[] = {const_cast<LPOLESTR>(u"dlr")};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, lower, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 27);
}

TEST_F(DLRWndAutomation, SettingsFromATable) {
    CDrawDLRWnd& w = MakeWindow();
    IDispatch* d = NamedItem(w, u"DLRWndInterface");
    ASSERT_NE(d, nullptr);
    // Asking again returns the same object, so the window keeps one automation object and does not
    // make one per request.
    EXPECT_EQ(NamedItem(w, u"DLRWndInterface"), d);
    const DATE from = COleDateTime(2010, 1, 1, 10, 0, 30), to = COleDateTime(2010, 1, 2, 0, 0, 0);
    // A row puts a value, expects a result code and then compares what the member reads back. Rows
    // run in order on one window, so a refused put shows the earlier value: ButtonPos 4 and -1
    // both leave barBottom, and only then does 1 take effect. True reads back as -1, the
    // automation form of true. The print button's members accept a put but still read 0 and an
    // empty text.
    Members(d, {
                   {u"ButtonPos", VI2(4), DISP_E_EXCEPTION, CListWindowFrame::barBottom},
                   {u"ButtonPos", VI2(-1), DISP_E_EXCEPTION, CListWindowFrame::barBottom},
                   {u"ButtonPos", VI2(1), S_OK, 1},
                   {u"ButtonSize", VI2(3), DISP_E_EXCEPTION, 0},
                   {u"ButtonSize", VI2(2), S_OK, 2},
                   {u"ShowPrintBtn", VBool(true), S_OK, 0},
                   {u"PrintBtnText", VBstr(u"Print"), S_OK, 0, u""},
                   {u"ShowFilterBtn", VBool(false), S_OK, 0},
                   {u"RefreshBtnText", VBstr(u"Again"), S_OK, 0, u"Again"},
                   {u"FilterBtnText", VBstr(u"Pick"), S_OK, 0, u"Pick"},
                   {u"MaxCount", VI4(50), S_OK, 50},
                   {u"Project", VBstr(u"Child"), S_OK, 0, u"Child"},
                   {u"Query", VBstr(u"SELECT * FROM Line"), S_OK, 0, u"SELECT * FROM Line"},
                   {u"FilterUser", VBstr(u"Bob"), S_OK, 0, u"Bob"},
                   {u"FilterFromDate", VDate(from), S_OK, from},
                   {u"FilterToDate", VDate(to), S_OK, to},
                   {u"SortBy", VBstr(u"Amount"), S_OK, 0, u"Amount"},
                   {u"IncludeMilliseconds", VBool(true), S_OK, -1},
                   {u"AutoLayout", VBool(false), S_OK, 0},
                   {u"Clickable", VBool(false), S_OK, 0},
                   {u"GraphicButtons", VBool(true), S_OK, -1},
                   {u"SubItemReason", VBstr(u"Why"), S_OK, 0, u"Why"},
                   {u"SubItemTimeWidth", VI2(120), S_OK, 120},
                   {u"NetworkServerName", VBstr(u"Station2"), S_OK, 0, u"Station2"},
                   {u"NetworkBackupServerName", VBstr(u"Station3"), S_OK, 0, u"Station3"},
                   {u"ExtSettingsFile", VBstr(u"dlr.sxml"), S_OK, 0, u"dlr.sxml"},
                   {u"DLR", VBstr(u"Other"), S_OK, 0, u"Other"},
               });
    // The remaining checks look at the window's own fields, to prove that the puts reached it and
    // were not just remembered by the automation object.
    EXPECT_EQ(w.BarPos, CListWindowFrame::barTop);
    EXPECT_FALSE(w.Buttons[LOGWND_BUTTON_FILTER].show);
    EXPECT_EQ(w.Buttons[LOGWND_BUTTON_REFRESH].caption, u"Again");
    EXPECT_EQ(w.FilterFromDate.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(w.Columns[DLR_FIELD_REASON].caption, u"Why");
    EXPECT_EQ(w.Columns[DLR_FIELD_TIME].width, 120);
    EXPECT_EQ(w.BackupServer, u"Station3");
    EXPECT_TRUE(w.IconButtons);
    // Another logger: its columns come in their natural order.
    EXPECT_FALSE(w.UseMapPositions);
}

TEST_F(DLRWndAutomation, FieldsHideMoveAndTakeTheirWidthAtTheNextLayout) {
    MakeLogger(false);
    CDrawDLRWnd& w = MakeWindow();
    // With automatic layout off, a width that is put stays pending until RecalcLayout is called
    // below.
    w.AutoLayout = false;
    ASSERT_TRUE(w.StartRuntime(TRUE));
    IDispatch* d = NamedItem(w, u"DLRWndInterface");
    CReportCtrl& c = *w.GetControl();
    // Position -1 hides a field's column. Hiding the user field leaves time and reason; putting it
    // back at 0 moves time to 1 and reason to 2. The last two rows put nothing and only read the
    // positions.
    Members(d, {
                   {u"SubItemReasonPos", VI2(2), S_OK, 2},
                   {u"SubItemUserPos", VI2(-1), S_OK, -1},
                   {u"SubItemUserPos", VI2(0), S_OK, 0},
                   // The others are mapped again after each move.
                   {u"SubItemTimePos", {}, S_OK, 1},
                   {u"SubItemReasonPos", {}, S_OK, 2},
               });
    EXPECT_EQ(c.GetColumnSubItem(0), DLR_FIELD_USER);
    EXPECT_EQ(c.GetColumnSubItem(1), DLR_FIELD_TIME);
    EXPECT_EQ(c.GetColumnSubItem(2), DLR_FIELD_REASON);
    Members(d, {{u"SubItemReasonPos", VI2(-1), S_OK, -1}});
    // A hidden field has no column in the control, which the search reports as a negative index.
    EXPECT_LT(c.FindSubItemColumn(DLR_FIELD_REASON), 0);

    // The width is taken before the put so the next check can show that the control still has it.
    // Only RecalcLayout carries the 130 over to the column.
    const int width = c.GetSubItem(DLR_FIELD_TIME).width;
    Members(d, {{u"SubItemTimeWidth", VI2(130), S_OK, 130}});
    EXPECT_EQ(c.GetSubItem(DLR_FIELD_TIME).width, width);
    EXPECT_EQ(Method(d, u"RecalcLayout"), -1);
    EXPECT_EQ(c.GetSubItem(DLR_FIELD_TIME).width, 130);
}

TEST_F(DLRWndAutomation, TheMembersThatAct) {
    CReport& r = *MakeLogger(false);
    for (WORD i = 0; i < 4; ++i) AddRow(r, Time(2010, 1, 1, 10, i, 0), i, i);
    CDrawDLRWnd& w = MakeWindow();
    ASSERT_TRUE(w.StartRuntime(TRUE));
    // Lets the rows requested at the start arrive first; a refresh is refused while a request is
    // still open.
    Serve(w);
    IDispatch* d = NamedItem(w, u"DLRWndInterface");

    // A refresh with the filter a script set; refused while rows arrive.
    Members(d, {{u"MaxCount", VI4(2), S_OK, 2}});
    // The first call starts a query and returns true. The second comes before its rows have been
    // served and returns 0. Serving then delivers 2 of the 4 rows, because MaxCount was set to 2.
    EXPECT_EQ(Method(d, u"Refresh"), -1);
    EXPECT_EQ(Method(d, u"Refresh"), 0);
    EXPECT_EQ(Serve(w), 2);
    EXPECT_EQ(Method(d, u"EditCopy"), -1);
    EXPECT_EQ(Method(d, u"RecalcLayout"), -1);

    // A script's query that is not a read of this logger is refused.
    Members(d, {{u"Query", VBstr(u"DELETE FROM Line"), S_OK, 0, u"DELETE FROM Line"}});
    // The property takes any text, and the check comes when the query is to run. The count of 4
    // afterwards proves that nothing was deleted.
    EXPECT_EQ(Method(d, u"Refresh"), 0);
    EXPECT_EQ(SqliteRows(u"SELECT count(*) FROM Line"), (std::vector<std::string>{"4"}));

    // A logger that does not exist lists nothing.
    Members(d, {{u"Query", VBstr(u""), S_OK, 0, u""}, {u"DLR", VBstr(u"Nope"), S_OK, 0, u"Nope"}});
    // The query was emptied together with the change of logger, so this refusal comes from the
    // unknown name and not from the refused text before it.
    EXPECT_EQ(w.GetFoundLogger(), nullptr);
    EXPECT_EQ(Method(d, u"Refresh"), 0);

    // A new server name unbinds the window from the old one.
    w.NetworkServer = u"Station2";
    // Binding is done directly on the window, so there is a connection for the script's put to
    // undo. Both the bound flag and the entry in the station registry have to go, or the registry
    // would keep a window that no longer belongs to the old server.
    w.ConnectNetworkServer();
    ASSERT_TRUE(w.Net.bound);
    EXPECT_TRUE(CViewerStationRegistry::Get().Contains(&w));
    Members(d, {{u"NetworkServerName", VBstr(u"Station3"), S_OK, 0, u"Station3"}});
    EXPECT_FALSE(w.Net.bound);
    EXPECT_FALSE(CViewerStationRegistry::Get().Contains(&w));

    // The layout editor opens nowhere on a copy served to a network client.
    view->clientCopy = true;
    EXPECT_EQ(Method(d, u"EditLayout"), 0);
}

TEST_F(DLRWndAutomation, TheGenericInterfaceHandsItOutAndAHeldOneIsRefusedOnceTheWindowIsGone) {
    CDrawDLRWnd& w = MakeWindow();
    IDispatch* generic = w.GetIDispatch(FALSE);
    testutil::Call own;
    // GetObjectInterface is called as a method without arguments and must return the very object
    // that the name lookup gives.
    testutil::Invoke(own, generic, u"GetObjectInterface", DISPATCH_METHOD, {});
    ASSERT_EQ(own.result.vt, VT_DISPATCH);
    IDispatch* d = own.result.pdispVal;
    EXPECT_EQ(d, NamedItem(w, u"DLRWndInterface"));
    // The extra reference keeps the automation object alive past its window, as a script holding
    // it in a variable would.
    d->AddRef();
    // Destroys the window, so neither w nor the generic interface may be used from here on.
    windows.clear();
    testutil::Call c;
    testutil::Invoke(c, d, u"MaxCount", DISPATCH_PROPERTYGET, {});
    // The object outlives its window but has to notice that it is gone and answer E_UNEXPECTED
    // instead of reaching into freed memory.
    EXPECT_EQ(c.hr, E_UNEXPECTED);
    d->Release();
}
