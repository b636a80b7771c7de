// The alarm window against the project's real alarms: rows follow the
// alarm thread's changes one per tick, posted clicks select rows and the
// bar's buttons and hot keys acknowledge, reset and comment them, a click on
// a header sorts, the filter keeps rows out; the window's picture; and the
// acknowledges of a copy served to each type of client.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"
#include "tests/runtime/drawing/viewers/AlarmWndTestSupport.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/RecordingWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace alarmtest;
using namespace alarmwndtest;

TEST_F(AlarmWndRun, RowsFollowTheAlarmsAndTheOperatorAcknowledgesResetsAndComments) {
    CDrawAlarmWnd& w = Make();
    w.Columns[CDrawAlarmWnd::fieldStatus].position = 5;
    Start();
    EXPECT_EQ(Rows(), 0);
    // Selection buttons wait for a selection.
    EXPECT_EQ(w.EnabledBits, 0x1Au);
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    // One row per tick.
    w.ProcessPendingChanges();
    EXPECT_EQ(Rows(), 1);
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    // Time ON descending: the later alarm on top; both texts as the thresholds say.
    std::vector<CString> texts{Cell(0, 0), Cell(1, 0)};
    std::sort(texts.begin(), texts.end(), [](const CString& a, const CString& b) { return a.Str() < b.Str(); });
    EXPECT_EQ(texts[0], u"Pump tripped");
    EXPECT_EQ(texts[1], u"Tank high");
    EXPECT_EQ(Cell(0, CDrawAlarmWnd::fieldStatus), u"ON");
    EXPECT_TRUE(Cell(0, CDrawAlarmWnd::fieldDuration).IsEmpty());

    // A click selects the pump's row; Ack Sel acknowledges it alone.
    const int pumpRow = Cell(0, 0) == u"Pump tripped" ? 0 : 1;
    ClickRow(pumpRow);
    ASSERT_EQ(Control().GetSelectedItems(nullptr, 0), 1);
    EXPECT_EQ(w.EnabledBits & 0x05u, 0x05u);
    ClickButton(CDrawAlarmWnd::buttonAckSel);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMACK));
    ASSERT_TRUE(TickUntil([&] {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 0) == u"Pump tripped") return Cell(r, CDrawAlarmWnd::fieldStatus) == u"ACK";
        return false;
    }));
    EXPECT_EQ(Threshold(1)->GetStatus(), enum_ALARMON);

    // A press moved off the button runs nothing.
    const RECT& all = w.ButtonRects[CDrawAlarmWnd::buttonAckAll];
    w.OnLButtonDown(MK_LBUTTON, POINT{(all.left + all.right) / 2, (all.top + all.bottom) / 2});
    w.OnMouseMove(MK_LBUTTON, POINT{all.left - 50, all.top - 50});
    EXPECT_EQ(w.PushedBits, 0u);
    w.OnLButtonUp(0, POINT{all.left - 50, all.top - 50});
    Sleep(100);
    EXPECT_EQ(Threshold(1)->GetStatus(), enum_ALARMON);

    // The hot key M comments the selected alarm.
    CDrawAlarmWnd::GetHooks().EditComment = [](CDrawAlarmWnd&, const CString& text, CString& comment) {
        comment = text + u": valve checked";
        return static_cast<int>(IDOK);
    };
    for (int r = 0; r < Rows(); ++r)
        if (Cell(r, 0) == u"Pump tripped") {
            Control().ClearSelection();
            ClickRow(r);
        }
    w.OnKeyDown('M', 1, 0);
    CDrawAlarmWnd::GetHooks().EditComment = nullptr;
    EXPECT_EQ(Threshold(0)->GetState().lastComment, u"Pump tripped: valve checked");
    EXPECT_EQ(Threshold(1)->GetState().lastComment, u"");

    // Off and acknowledged: the hot key R resets it and the row goes
    // (status mask 15 keeps no row of a reset alarm).
    Set(u"Pump", 0);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMOFFACKED));
    ASSERT_TRUE(TickUntil([&] {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 0) == u"Pump tripped") return !Cell(r, CDrawAlarmWnd::fieldDuration).IsEmpty();
        return false;
    }));
    for (int r = 0; r < Rows(); ++r)
        if (Cell(r, 0) == u"Pump tripped") {
            Control().ClearSelection();
            ClickRow(r);
        }
    w.OnKeyDown('R', 1, 0);
    ASSERT_TRUE(WaitStatus(0, enum_NOALARM));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    EXPECT_EQ(Cell(0, 0), u"Tank high");
    // Nothing selected any more: the selection buttons are off again.
    EXPECT_EQ(w.EnabledBits & 0x05u, 0u);

    // The hot key A with nothing selected acknowledges nothing.
    w.OnKeyDown('A', 1, 0);
    Sleep(100);
    EXPECT_EQ(Threshold(1)->GetStatus(), enum_ALARMON);
    // The Ack All button acknowledges the rest.
    ClickButton(CDrawAlarmWnd::buttonAckAll);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMACK));
}

TEST_F(AlarmWndRun, AHeaderClickSortsAndTheFilterKeepsRowsOut) {
    CDrawAlarmWnd& w = Make();
    Start();
    ASSERT_NO_FATAL_FAILURE(BothAlarmsListed());
    // A click on the Severity header sorts ascending, a second descending.
    const int column = Control().FindSubItemColumn(CDrawAlarmWnd::fieldSeverity);
    ASSERT_GE(column, 0);
    RECT item{};
    Control().Header().SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    for (const char16_t* first : {u"2", u"5"}) {
        Control().Header().PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Control().Header().PostMessage(WM_LBUTTONUP, 0, at);
        Pump();
        EXPECT_EQ(Cell(0, CDrawAlarmWnd::fieldSeverity), first);
    }

    // Severity at least 3 keeps the tank alone; the area filter "pu*" the pump.
    struct Case {
        DWORD severity;
        BYTE condition;
        const char16_t* area;
        const char16_t* shown;
    } cases[] = {
        {3, 2, u"", u"Tank high"},
        {3, 1, u"", u"Pump tripped"},
        {5, 0, u"", u"Tank high"},
        {0, 0, u"pu*", u"Pump tripped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.severity) + " " + std::to_string(c.condition));
        w.FilterSeverity = c.severity;
        w.FilterCondition = c.condition;
        w.FilterArea = c.area;
        w.Refresh();
        ASSERT_TRUE(TickUntil([&] { return Rows() == 1 && Cell(0, 0) == c.shown; }));
    }
}

TEST_F(AlarmWndRun, ANewAlarmBlinksUntilItIsSelected) {
    CDrawAlarmWnd& w = Make();
    w.BlinkTime = 1;
    Start();
    Set(u"Pump", 1);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(Threshold(0)->HasOption(ALARM_OPT_BLINK_ON_NEW));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    auto back = [&] {
        ReportItemInfo info;
        info.mask = RCIF_BACKCOLOR;
        info.item = Control().GetRowItem(0);
        Control().GetItem(&info);
        return info.backColour;
    };
    // Without blink colours the row shows inverted colours in the "on" phase.
    bool on = false, off = false;
    EXPECT_TRUE(TickUntil([&] {
        Sleep(2);
        on = on || back() == static_cast<int>(w.Pen.lopnColor);
        off = off || back() == static_cast<int>(w.Brush.lbColor);
        return on && off;
    }));
    ClickRow(0);
    ASSERT_EQ(Control().GetSelectedItems(nullptr, 0), 1);
    const int held = back();
    for (int i = 0; i < 20; ++i) {
        Sleep(2);
        w.ProcessPendingChanges();
        EXPECT_EQ(back(), held);
    }
}

// A row is deleted and inserted again whenever its alarm changes, its
// comment too: a selected row stays selected through that, by the button and
// by M, and so do the selection's buttons; the other row stays unselected.
TEST_F(AlarmWndRun, ARowKeepsItsSelectionWhenItsAlarmChanges) {
    CDrawAlarmWnd& w = Make();
    Start();
    ASSERT_NO_FATAL_FAILURE(BothAlarmsListed());
    const auto pumpRow = [&] {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 0) == u"Pump tripped") return r;
        return -1;
    };
    const auto pumpSelected = [&] {
        const int r = pumpRow();
        return r >= 0 && (Control().GetItemState(r) & RCIS_SELECTED) != 0 &&
               Control().GetSelectedItems(nullptr, 0) == 1;
    };
    ClickRow(pumpRow());
    ASSERT_TRUE(pumpSelected());
    const DWORD comment = 1u << CDrawAlarmWnd::buttonComment;
    EXPECT_EQ(w.EnabledBits & comment, comment);
    CDrawAlarmWnd::GetHooks().EditComment = [](CDrawAlarmWnd&, const CString&, CString& comment) {
        comment += u"checked;";
        return static_cast<int>(IDOK);
    };
    const struct {
        const char* road;
        std::function<void()> act;
        const char16_t* comment;
    } roads[] = {
        {"the comment button", [&] { ClickButton(CDrawAlarmWnd::buttonComment); }, u"checked;"},
        {"the key M", [&] { w.OnKeyDown('M', 1, 0); }, u"checked;checked;"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // A mark that only the row's new insertion takes away.
        Control().SetItemText(Control().GetRowItem(pumpRow()), CDrawAlarmWnd::fieldSeverity, u"-");
        road.act();
        EXPECT_EQ(Threshold(0)->GetState().lastComment, CString(road.comment));
        // The changed alarm's row comes back, still selected.
        ASSERT_TRUE(TickUntil([&] { return pumpRow() >= 0 && Cell(pumpRow(), CDrawAlarmWnd::fieldSeverity) == u"2"; }));
        EXPECT_TRUE(pumpSelected());
        EXPECT_EQ(w.EnabledBits & comment, comment);
    }
    CDrawAlarmWnd::GetHooks().EditComment = nullptr;
    // A change of state, acknowledged by Ack Sel: selected still.
    ClickButton(CDrawAlarmWnd::buttonAckSel);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMACK));
    ASSERT_TRUE(TickUntil([&] { return pumpRow() >= 0 && Cell(pumpRow(), CDrawAlarmWnd::fieldStatus) == u"ACK"; }));
    EXPECT_TRUE(pumpSelected());
    EXPECT_EQ(w.EnabledBits & 0x05u, 0x05u);
    // The unselected row changes and stays unselected.
    ClickButton(CDrawAlarmWnd::buttonAckAll);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMACK));
    ASSERT_TRUE(TickUntil([&] {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 0) == u"Tank high") return Cell(r, CDrawAlarmWnd::fieldStatus) == u"ACK";
        return false;
    }));
    EXPECT_TRUE(pumpSelected());
}

std::vector<CString> g_opened;

TEST_F(AlarmWndRun, HelpOpensTheVariablesDocumentAndSoundToggles) {
    CDrawAlarmWnd& w = Make();
    Start();
    m_db[u"Pump"]->HtmlFile = u"PumpHelp.html";
    m_db[u"Level"]->AviFile = u"Level.avi";
    ASSERT_NO_FATAL_FAILURE(BothAlarmsListed());
    g_opened.clear();
    CDrawAlarmWnd::GetHooks().OpenDocument = [](const CString& file) -> INT_PTR {
        g_opened.push_back(file);
        return 42;
    };
    // Nothing selected: nothing opens.
    EXPECT_FALSE(w.OpenSelectedHelp());
    ClickRow(0);
    Control().Select(1, 0, TRUE, FALSE, TRUE, TRUE);
    ASSERT_EQ(Control().GetSelectedItems(nullptr, 0), 2);
    w.OnKeyDown('H', 1, 0);
    CDrawAlarmWnd::GetHooks().OpenDocument = nullptr;
    ASSERT_EQ(g_opened.size(), 2u);
    std::vector<std::u16string> names;
    for (const CString& f : g_opened) names.push_back(f.Str());
    std::sort(names.begin(), names.end());
    // An empty HtmlFile falls back to the AviFile.
    EXPECT_NE(names[0].find(u"Level.avi"), std::u16string::npos);
    EXPECT_NE(names[1].find(u"PumpHelp.html"), std::u16string::npos);

    // The hot key S switches the project's alarm sound; the button follows.
    const bool before = m_manager.IsAlarmSoundOn(nullptr);
    EXPECT_EQ((w.CheckedBits & (1u << CDrawAlarmWnd::buttonSound)) != 0, before);
    w.OnKeyDown('S', 1, 0);
    EXPECT_EQ(m_manager.IsAlarmSoundOn(nullptr), !before);
    w.ProcessPendingChanges();
    EXPECT_EQ((w.CheckedBits & (1u << CDrawAlarmWnd::buttonSound)) != 0, !before);
}

// A column left at its default width (-1) starts wide enough for its
// caption and a typical entry: times, counts and states take less than the
// control's 200 pixels, the alarm text keeps them.
TEST(AlarmWndFrame, DefaultColumnsFitTheirCaptionAndATypicalEntry) {
    CDrawAlarmWnd w(RECT{0, 0, 400, 300});
    const int time = w.GetDefaultFieldWidth(CDrawAlarmWnd::fieldOn);
    EXPECT_GT(time, 60);
    EXPECT_LT(time, 200);
    EXPECT_LT(w.GetDefaultFieldWidth(CDrawAlarmWnd::fieldSeverity), time);
    EXPECT_EQ(w.GetDefaultFieldWidth(CDrawAlarmWnd::fieldText), 200);
}

TEST(AlarmWndFrame, LayoutSplitsTitleBarAndList) {
    CDrawAlarmWnd w(RECT{0, 0, 400, 300});
    w.RecalcPosition(nullptr, FALSE);
    // No title; the bar is the bottom tenth, eight buttons side by side.
    EXPECT_TRUE(IsRectEmpty(&w.TitleRect));
    const RECT& first = w.ButtonRects[0];
    EXPECT_EQ(first.bottom - first.top, 298 / 10);
    EXPECT_EQ(first.right - first.left, 398 / 8);
    EXPECT_EQ(w.ControlRect.bottom, first.top);
    // Bar on the left, a third wide; help and comment need a local source.
    w.BarPos = CListWindowFrame::barLeft;
    w.BarSize = 2;
    w.NetworkServer = u"Remote";
    w.RecalcPosition(nullptr, FALSE);
    EXPECT_TRUE(IsRectEmpty(&w.ButtonRects[CDrawAlarmWnd::buttonHelp]));
    EXPECT_TRUE(IsRectEmpty(&w.ButtonRects[CDrawAlarmWnd::buttonComment]));
    EXPECT_EQ(w.ButtonRects[0].right, 1 + 398 / 3);
    EXPECT_EQ(w.ControlRect.left, w.ButtonRects[0].right);
    EXPECT_EQ(w.ButtonRects[0].bottom - w.ButtonRects[0].top, 298 / 6);
}

TEST_F(AlarmWndRun, ColumnsFollowTheSettingsAndTheLayoutIsTakenBack) {
    CDrawAlarmWnd& w = Make();
    for (ListColumnSetting& c : w.Columns) c.position = -1;
    w.Columns[CDrawAlarmWnd::fieldSeverity].position = 0;
    w.Columns[CDrawAlarmWnd::fieldText].position = 0;
    w.Columns[CDrawAlarmWnd::fieldTotalNumAck].position = 14;
    w.Columns[CDrawAlarmWnd::fieldText].width = 100;
    w.AutoLayout = false;
    w.ZoomX = 1.5;
    w.ApplyColumnSettings();
    CReportCtrl& c = Control();
    // Same position: both, the lower kind first; 14 is never shown.
    ASSERT_EQ(c.GetColumnCount(), 2);
    EXPECT_EQ(c.GetColumnSubItem(0), CDrawAlarmWnd::fieldText);
    EXPECT_EQ(c.GetColumnSubItem(1), CDrawAlarmWnd::fieldSeverity);
    EXPECT_EQ(c.GetSubItem(CDrawAlarmWnd::fieldText).width, 150);
    // The layout goes back into the settings, unzoomed.
    w.MapColumnIndexes();
    w.StoreColumnWidths();
    EXPECT_EQ(w.Columns[CDrawAlarmWnd::fieldSeverity].position, 1);
    EXPECT_EQ(w.Columns[CDrawAlarmWnd::fieldTotalNumAck].position, -1);
    EXPECT_EQ(w.Columns[CDrawAlarmWnd::fieldText].width, 100);
    // The last column may not be dragged away.
    for (ListColumnSetting& s : w.Columns) s.position = -1;
    w.Columns[CDrawAlarmWnd::fieldText].position = 0;
    w.ApplyColumnSettings();
    ReportNotifyInfo drag;
    drag.hdr.code = RCN_BEGINDRAG;
    EXPECT_TRUE(w.OnReportNotify(&drag.hdr));
}

// AutoLayout keeps the times, numbers and states whole as long as the alarm
// text can give up room: down to its caption, then below it (Main's narrow
// window); only a list too narrow for even that cuts every column.
TEST_F(AlarmWndRun, AutoLayoutCutsTheAlarmTextBeforeTheTime) {
    enum Fit { kWithCaption, kBelowCaption, kAllCut };
    struct Row {
        int width;
        Fit fit;
    };
    const int fitted[] = {CDrawAlarmWnd::fieldOn, CDrawAlarmWnd::fieldDuration, CDrawAlarmWnd::fieldSeverity,
                          CDrawAlarmWnd::fieldCondition};
    for (const Row& r : {Row{640, kWithCaption}, Row{540, kBelowCaption}, Row{400, kAllCut}}) {
        SCOPED_TRACE(r.width);
        m_window = std::make_unique<CDrawAlarmWnd>(RECT{0, 0, r.width, 120});
        CDrawAlarmWnd& w = *m_window;
        w.SetScreen(&m_screen);
        const char16_t face[] = u"DejaVu Sans";
        std::copy(std::begin(face), std::end(face), w.ListFont.lfFaceName);
        w.ListFont.lfHeight = -12;
        w.RecalcPosition(nullptr, FALSE);
        Start();
        w.OnVariableValueChanged(nullptr);  // the refresh cycle lays the columns out
        CReportCtrl& c = Control();
        ASSERT_EQ(c.GetColumnCount(), 5);
        ASSERT_EQ(c.GetColumnSubItem(0), CDrawAlarmWnd::fieldText);
        RECT client{};
        c.GetClientRect(&client);
        int sum = 0;
        for (int col = 0; col < c.GetColumnCount(); ++col) sum += c.GetSubItem(c.GetColumnSubItem(col)).width;
        EXPECT_EQ(sum, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL)) << "the columns fill the list";
        for (int kind : fitted) {
            if (r.fit == kAllCut)
                EXPECT_LT(c.GetSubItem(kind).width, w.GetDefaultFieldWidth(kind)) << "field " << kind;
            else
                EXPECT_GE(c.GetSubItem(kind).width, w.GetDefaultFieldWidth(kind)) << "field " << kind;
        }
        // The first column also holds the tree's level.
        const int text = c.GetSubItem(CDrawAlarmWnd::fieldText).width - c.GetTreeIndent(),
                  caption = w.GetLeastFieldWidth(CDrawAlarmWnd::fieldText);
        EXPECT_GT(c.GetTreeIndent(), 0);
        if (r.fit == kWithCaption) {
            EXPECT_GE(text, caption);
        }
        if (r.fit == kBelowCaption) {
            EXPECT_LT(text, caption);
            EXPECT_GE(text, 25);
        }
        w.StopRuntime();
        m_window.reset();
    }
}

TEST_F(AlarmWndRun, MatchesItsGoldenPicture) {
    m_screen.clientCopy = true;  // the window paints the hidden control itself
    CDrawAlarmWnd& w = Make();
    for (ListColumnSetting& c : w.Columns) c.position = -1;
    w.Columns[CDrawAlarmWnd::fieldText] = ListColumnSetting{CString(), 0, 180};
    w.Columns[CDrawAlarmWnd::fieldSeverity] = ListColumnSetting{CString(), 1, 80};
    w.Columns[CDrawAlarmWnd::fieldStatus] = ListColumnSetting{CString(), 2, 80};
    w.Columns[CDrawAlarmWnd::fieldCondition] = ListColumnSetting{CString(), 3, 80};
    w.AutoLayout = false;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), w.ListFont.lfFaceName);
    w.ListFont.lfHeight = -12;
    w.Text = u"Plant alarms";
    LOGFONTW title{};
    title.lfHeight = -13;
    std::copy(std::begin(face), std::end(face), title.lfFaceName);
    w.SetLogFont(title);
    w.RecalcPosition(nullptr, FALSE);
    Start();
    // Severity ascending gives a fixed order whatever the clock says.
    Control().Header().SetSortColumn(Control().FindSubItemColumn(CDrawAlarmWnd::fieldSeverity), TRUE);
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    m_manager.AckAlarms({Threshold(1)}, false, nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(WaitStatus(1, enum_ALARMACK));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2 && Cell(1, CDrawAlarmWnd::fieldStatus) == u"ACK"; }));
    testgdi::Canvas canvas(620, 320);
    canvas.FillWhite();
    w.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/alarmwnd_rows_buttons"), "");
}

// Acknowledges given on a copy served to a web client (types 7777 to 7779)
// count as commented: an alarm that asks for a comment is acknowledged with
// no prompt and no notice to the main window. The other clients and the
// station's own screen prompt. The alarm of another area is left alone and
// carries no mark afterwards.
namespace {
struct AckFromClient {
    int32_t clientType;  // 0: the station's own screen
    bool all;
};
void PrintTo(const AckFromClient& c, std::ostream* os) {
    *os << "type " << c.clientType << (c.all ? ", all" : ", selected");
}
}  // namespace

class AlarmWndAckFromClient : public AlarmWndRun, public ::testing::WithParamInterface<AckFromClient> {};

TEST_P(AlarmWndAckFromClient, WebClientsAcknowledgeWithoutACommentPrompt) {
    const AckFromClient c = GetParam();
    const bool web = c.clientType >= 7777 && c.clientType <= 7779;
    testutil::RecordingWindow frame(WM_APP_ACK_COMMENT);
    ASSERT_NE(frame.Handle(), nullptr);
    m_project.mainWindow = frame.Handle();
    m_screen.clientCopy = c.clientType != 0;
    m_screen.clientType = c.clientType;
    CDrawAlarmWnd& w = Make();
    w.FilterArea = u"Pumps";
    Threshold(0)->CommentOnAck = true;
    Threshold(1)->CommentOnAck = true;
    Start();
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(WaitStatus(0, enum_ALARMON));
    ASSERT_TRUE(WaitStatus(1, enum_ALARMON));
    ASSERT_TRUE(TickUntil([&] { return Rows() == 1; }));
    if (c.all) {
        w.AckAllAlarms();
    } else {
        Control().Select(0, 0, TRUE, FALSE, FALSE, FALSE);
        ASSERT_TRUE(w.AckSelectedAlarms());
    }

    CAlarmThresholdObject* pump = Threshold(0);
    // Seen in the window's procedure: the fixture's waits pump this thread.
    const auto prompted = [&] {
        testutil::PumpPending();
        return !frame.Received().empty();
    };
    if (web) {
        ASSERT_TRUE(WaitStatus(0, enum_ALARMACK));
        // The acknowledge clears both marks last.
        ASSERT_TRUE(testutil::WaitUntil([&] { return !pump->CommentGiven && !pump->AckAllMark; }, 10000));
        EXPECT_FALSE(prompted()) << "no prompt, no notice";
    } else {
        ASSERT_TRUE(testutil::WaitUntil(prompted, 10000));
        EXPECT_EQ(frame.Received().front().first, WPARAM(pump->GetHandle())) << "the comment prompt";
        EXPECT_EQ(pump->GetStatus(), enum_ALARMON) << "waits for the comment";
    }
    CAlarmThresholdObject* tank = Threshold(1);
    EXPECT_EQ(tank->GetStatus(), enum_ALARMON);
    EXPECT_FALSE(tank->CommentGiven);
    EXPECT_FALSE(tank->AckAllMark);
    m_project.mainWindow = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    ClientTypes, AlarmWndAckFromClient,
    ::testing::Values(AckFromClient{0, false}, AckFromClient{0, true}, AckFromClient{7777, false},
                      AckFromClient{7777, true}, AckFromClient{7778, false}, AckFromClient{7778, true},
                      AckFromClient{7779, false}, AckFromClient{7779, true}, AckFromClient{7780, false},
                      AckFromClient{7780, true}, AckFromClient{7781, false}, AckFromClient{7781, true}),
    [](const ::testing::TestParamInfo<AckFromClient>& info) {
        return (info.param.clientType ? "Client" + std::to_string(info.param.clientType) : std::string("Station")) +
               (info.param.all ? "All" : "Selected");
    });

namespace {

// The wheel over a focused window scrolls its rows, three a notch, at the
// station and on a copy served to a client (whose control stays hidden);
// beside the list, or without the focus, it does nothing.
class AlarmWndWheel : public AlarmWndRun, public ::testing::WithParamInterface<bool> {};

TEST_P(AlarmWndWheel, TheWheelScrollsTheRows) {
    m_screen.clientCopy = GetParam();
    // A list of about one row below its header.
    m_window = std::make_unique<CDrawAlarmWnd>(RECT{10, 10, 610, 56});
    m_window->SetScreen(&m_screen);
    m_window->BlinkTime = 0;
    m_window->RecalcPosition(nullptr, FALSE);
    Start();
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    const RECT& list = m_window->ControlRect;
    const POINT over{(list.left + list.right) / 2, list.bottom - 4};
    EXPECT_EQ(Control().GetTopIndex(), 0);
    m_window->OnMouseWheel(0, 0, -120, over);
    Pump();
    EXPECT_EQ(Control().GetTopIndex(), 1);
    m_window->OnMouseWheel(0, 0, 120, over);
    Pump();
    EXPECT_EQ(Control().GetTopIndex(), 0);
    // Beside the list (on the button bar), and without the focus.
    const RECT& bar = m_window->ButtonRects[0];
    m_window->OnMouseWheel(0, 0, -120, POINT{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2});
    Pump();
    EXPECT_EQ(Control().GetTopIndex(), 0);
    m_window->HasFocus = 0;
    m_window->OnMouseWheel(0, 0, -120, over);
    Pump();
    EXPECT_EQ(Control().GetTopIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(StationAndClientCopy, AlarmWndWheel, ::testing::Bool());

// A finger dragged over the rows moves them with it; a press that does not
// move only selects; a project with gestures off leaves the rows in place.
TEST_F(AlarmWndRun, ADragOnTheRowsScrollsThemAndAPressSelects) {
    m_screen.gestureThreshold = 1;  // a report each millisecond
    m_window = std::make_unique<CDrawAlarmWnd>(RECT{10, 10, 610, 56});
    m_window->SetScreen(&m_screen);
    m_window->BlinkTime = 0;
    m_window->RecalcPosition(nullptr, FALSE);
    Start();
    Set(u"Pump", 1);
    Set(u"Level", 60);
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    RECT row{};
    Control().GetItemRect(Control().GetRowItem(0), 0, &row);
    const int x = (row.left + row.right) / 2, y = (row.top + row.bottom) / 2;
    const auto nextTick = [] {
        const DWORD start = GetTickCount();
        testutil::WaitUntil([&] { return GetTickCount() != start; }, 5000);
    };
    const auto drag = [&](int dy) {
        Control().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        nextTick();
        Control().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + dy));
        Control().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y + dy));
        Pump();
    };
    ASSERT_EQ(0, Control().GetTopIndex());
    drag(-12);
    EXPECT_EQ(1, Control().GetTopIndex()) << "finger up: the rows follow it up";
    drag(12);
    EXPECT_EQ(0, Control().GetTopIndex()) << "finger down: back to the top";
    drag(0);
    EXPECT_EQ(0, Control().GetTopIndex());
    EXPECT_EQ(Control().GetRowItem(0), Control().GetNextSelectedItem(-2)) << "a still press selects";
    // Gestures off: the interval is taken anew when the run starts.
    m_window->StopRuntime();
    m_screen.gestureThreshold = 0;
    Start();
    ASSERT_TRUE(TickUntil([&] { return Rows() == 2; }));
    EXPECT_EQ(0u, Control().m_dwHoldInterval);
    drag(-12);
    EXPECT_EQ(0, Control().GetTopIndex());
}

}  // namespace
