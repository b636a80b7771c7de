// List boxes: stored forms, rows from the list text, selection from and to
// the variable, refused presses, and the picture.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace controltest;

namespace {

// Copies the row texts in the order of Rows, so one comparison checks number, content and order of
// the rows at once.
std::vector<std::u16string> Texts(const CDrawListBox& list) {
    std::vector<std::u16string> out;
    for (const auto& row : list.Rows) out.push_back(row.text.Str());
    return out;
}

// Tests on this fixture either build the shared list with Make and Start, or leave it null and use
// a list of their own inside a view window. What a test changes between Make and Start, such as
// SortItems or ListVariable, is in place when the runtime starts.
class ListRun : public ControlTest {
protected:
    // Replaces the held list, so a reference from an earlier call dangles afterwards. The runtime
    // is not started here.
    CDrawListBox& Make(const char16_t* var, const char16_t* data) {
        list = std::make_unique<CDrawListBox>(RECT{0, 0, 100, 80});
        list->SetScreen(&screen);
        list->Variable = var;
        list->ListData = data;
        list->HasFocus = 1;
        return *list;
    }
    void Start() {
        list->RecalcPosition(nullptr, FALSE);
        list->StartRuntime(TRUE);
    }
    void TearDown() override {
        // The list stops and goes before the base class tears down, while the screen it points to
        // still exists. The pointer is null in tests that made their own list.
        if (list) list->StopRuntime();
        list.reset();
        // The observer is global; left in place it would go on counting beeps for later tests.
        plat::SetBeepObserver(nullptr);
        ControlTest::TearDown();
    }
    // A point two pixels below the top edge of a row. It counts from the top of the control, so it
    // hits the wanted row only while the list is not scrolled.
    POINT RowPoint(int row) const { return POINT{20, list->ControlRect.top + row * list->RowHeight() + 2}; }
    std::unique_ptr<CDrawListBox> list;
};

}  // namespace

TEST(ListBoxForm, HandWrittenXmlAndTheBinaryForm) {
    const CString doc = u"<obj kind=\"ListBox\"><listbox x=\"4\" y=\"5\" width=\"90\" height=\"60\"/><Border>0</Border>"
                        u"<style ShowControl=\"0\" Clickable=\"true\" SortItems=\"1\" InvertSelection=\"x\"/>"
                        u"<Execution ListData=\"a|b\" Variable=\"Sel\"/></obj>";
    auto object = LoadXML(doc);
    auto* l = dynamic_cast<CDrawListBox*>(object.get());
    // The assertion ends the test if the kind was not recognised, before the null pointer is used.
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Border, 0);
    EXPECT_FALSE(l->ShowControl);
    EXPECT_TRUE(l->SortItems);
    // The value "x" is no spelling of true, so it reads as false, while "1" for SortItems reads as
    // true.
    EXPECT_FALSE(l->InvertSelection);
    EXPECT_EQ(l->ListData, u"a|b");
    EXPECT_EQ(l->Variable, u"Sel");
    EXPECT_EQ(l->ListVariable, u"");
    // The form stores a width, the rectangle a right edge: x 4 plus width 90 gives 94.
    EXPECT_EQ(l->LogicalRect.right, 94);
    CString name;
    l->ObjectNumber = 3;
    l->GetName(name);
    EXPECT_EQ(name, u"List Box3");

    GetGlobalData().m_bRunning = true;
    // At 96 dots per inch 16 pixels are 16 * 72 / 96 = 12 points, and loading has to turn them
    // back into -16. A conversion missed on one side would show as -12 or another height.
    l->ListFont.lfHeight = -16;  // 12 points: stored in points
    CDrawListBox copy;
    LoadBinary(copy, SaveBinary(*l));
    auto back = LoadXML(SaveXML(*l, u"ListBox"));
    // The global flag is cleared before the checks, so the assertion on the reloaded object cannot
    // leave it set for other tests.
    GetGlobalData().m_bRunning = false;
    EXPECT_EQ(copy.ListData, u"a|b");
    EXPECT_EQ(copy.Variable, u"Sel");
    EXPECT_TRUE(copy.SortItems);
    EXPECT_EQ(copy.ListFont.lfHeight, -16);
    // No face was set above, so this is the default one.
    EXPECT_EQ(std::u16string(copy.ListFont.lfFaceName), u"Tahoma");
    auto* x = dynamic_cast<CDrawListBox*>(back.get());
    ASSERT_TRUE(x);
    EXPECT_EQ(x->ListFont.lfHeight, -16);
    EXPECT_FALSE(x->ShowControl);
}

TEST(ListBoxRows, ListTextGivesRows) {
    struct Case {
        const char16_t* data;
        std::vector<std::u16string> rows;
    };
    // A separator ends a row. Two in a row therefore keep an empty row between them, but one at
    // the end opens no further row: "a|b|" has two rows, and "|" alone has one empty row.
    const Case cases[] = {
        {u"a||b", {u"a", u"", u"b"}},
        {u"a|b|", {u"a", u"b"}},
        {u"|", {u""}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        CDrawListBox l(RECT{0, 0, 50, 50});
        l.ListData = c.data;
        // Filling works from ListData alone, with no screen set and no runtime started.
        l.RefillList();
        EXPECT_EQ(Texts(l), c.rows) << plat::ToUtf8(std::u16string_view(c.data));
    }
    // A removed and added row carries the count before the addition.
    CDrawListBox l;
    l.ListData = u"x|y|z";
    l.RefillList();
    EXPECT_TRUE(l.RemoveString(u"x"));
    // Only y and z are left at this point, so nothing matches and the removal reports failure.
    EXPECT_FALSE(l.RemoveString(u"X"));
    l.AddString(u"w");
    // With y and z left the count is 2, so w carries 2. A number that ran on from the first
    // filling would have been 3.
    EXPECT_EQ(l.Rows.back().data, 2u);
}

// The number in the variable is a row's data value, its place in the list text, and not its place
// on the screen. Sorting may therefore move rows without changing what is written or selected.
TEST_F(ListRun, NumericSelectionWritesTheRowNumber) {
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "in order");
        CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_SIGNWORD);
        Write(sel, 1);
        CDrawListBox& l = Make(u"Sel", u"Red|Green|Blue");
        l.SortItems = sorted;
        Start();
        CString text;
        ASSERT_TRUE(l.GetSelectedText(text));
        // Value 1 means Green in both passes, as it is second in the list text. It is also second
        // when sorted.
        EXPECT_EQ(text, u"Green");
        if (sorted) {
            EXPECT_EQ(Texts(l), (std::vector<std::u16string>{u"Blue", u"Green", u"Red"}));
        }
        // This row tells the two numbers apart: sorted, Blue is shown at row 0 but still writes 2,
        // its place in "Red|Green|Blue".
        const int blue = sorted ? 0 : 2;
        l.OnLButtonDown(0, RowPoint(blue));
        EXPECT_EQ(Read(sel), 2.0);
        // A boolean true selects the row with data value 1.
        list->StopRuntime();
        // The list goes before the variable it is bound to is deleted. Clearing the screen's
        // variables then lets the next pass add its own Sel to an empty screen.
        list.reset();
        delete sel;
        screen.variables.clear();
    }
}

// With a string variable the row text is the value, and it is compared with case: "Green" finds
// row 1, "green" finds none and leaves the selection at -1 instead of keeping the old row.
TEST_F(ListRun, TextSelectionWritesAndFindsTheRowText) {
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_STRING);
    CDrawListBox& l = Make(u"Sel", u"Red|Green|Blue");
    Start();
    l.OnLButtonDown(0, RowPoint(2));
    EXPECT_EQ(ReadText(sel), u"Blue");
    WriteText(sel, u"Green");
    // The selection is checked after a tick, which brings the value written from outside to the
    // list.
    Tick();
    EXPECT_EQ(l.Selected, 1);
    WriteText(sel, u"green");
    Tick();
    EXPECT_EQ(l.Selected, -1);
}

TEST_F(ListRun, ListVariableRefillsAndDisabledListRefusesPresses) {
    CDBVariableObj* rows = AddVariable(u"Rows", enum_VAR_TYPE_STRING);
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_SIGNWORD);
    WriteText(rows, u"one|two");
    CDrawListBox& l = Make(u"Sel", u"");
    l.ListVariable = u"Rows";
    Start();
    EXPECT_EQ(Texts(l), (std::vector<std::u16string>{u"one", u"two"}));
    WriteText(rows, u"one|two|three");
    Tick();
    EXPECT_EQ(l.Rows.size(), 3u);

    // A static can be used by a lambda without captures. It keeps its value when the test is
    // repeated in one process, hence the separate reset.
    static int beeps;
    beeps = 0;
    plat::SetBeepObserver([](UINT) { ++beeps; });
    l.Enabled = 0;
    l.OnLButtonDown(0, RowPoint(1));
    EXPECT_EQ(beeps, 1);
    // The press was on row 1, so a 1 here or a moved selection would mean it got through. Sel
    // still holds 0, which keeps row 0 selected.
    EXPECT_EQ(Read(sel), 0.0);
    EXPECT_EQ(l.Selected, 0);
}

TEST(ListBoxPaint, MatchesItsGoldenPicture) {
    testgdi::Canvas canvas(120, 90);
    canvas.FillWhite();
    CDrawListBox l(RECT{10, 5, 110, 85});
    LOGFONTW font{};
    font.lfHeight = -12;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    l.SetLogFont(font);
    // The rows have a font of their own besides the one from SetLogFont. Both get the same face,
    // so the picture does not depend on the default face. std::end takes in the terminating zero.
    std::copy(std::begin(face), std::end(face), l.ListFont.lfFaceName);
    l.ListFont.lfHeight = -11;
    // Colours are stored as blue, green, red from the high byte down: 0xFFFFF0 is a very pale cyan
    // and the pen's 0x400000 a dark blue.
    l.Brush = LOGBRUSH{BS_SOLID, 0xFFFFF0, 0};
    l.Pen.lopnColor = 0x400000;
    l.Text = u"Pumps";
    l.ListData = u"P1|P2|P3";
    l.RefillList();
    // Set after the refill and without a runtime or a variable, so the picture shows P2 as the
    // selected row.
    l.Selected = 1;
    l.RecalcPosition(nullptr, FALSE);
    l.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/listbox_caption_rows"), "");
}

namespace {
// A screen with a real window, in which a list keeps its rows in a report control. The window has
// to be created by the test, and destroyed after the list has stopped.
class ViewScreen : public VariableScreen {
public:
    CWnd* GetViewWindow() override { return &view; }
    CWnd view;
};
}  // namespace

TEST_F(ListRun, RowsLiveInTheReportControlWhileTheScreenHasAView) {
    ViewScreen viewScreen;
    ASSERT_TRUE(viewScreen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                         CRect(0, 0, 300, 200), nullptr, 0));
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_SIGNWORD);
    // Both screens now refer to the same variable objects. The copy is cleared at the end, so the
    // fixture's screen alone still lists them.
    viewScreen.variables = screen.variables;
    Write(sel, 1);
    CDrawListBox l(RECT{10, 10, 110, 90});
    l.SetScreen(&viewScreen);
    l.Variable = u"Sel";
    l.ListData = u"Red|Green|Blue";
    l.RecalcPosition(nullptr, FALSE);
    l.StartRuntime(TRUE);
    CReportCtrl* control = l.GetControl();
    ASSERT_TRUE(control && control->GetSafeHwnd());
    ASSERT_EQ(control->GetItemCount(), 3);
    EXPECT_EQ(control->GetItemText(2, 0), u"Blue");
    EXPECT_EQ(control->GetNextSelectedItem(-2), 1);
    // The operator selects in the control: the row is written.
    control->Select(2, 2, TRUE, FALSE, FALSE, TRUE);
    EXPECT_EQ(Read(sel), 2.0);
    EXPECT_EQ(l.Selected, 2);
    // A disabled list refuses presses in the control.
    static int beeps;
    beeps = 0;
    plat::SetBeepObserver([](UINT) { ++beeps; });
    l.Enabled = 0;
    // The notification is built by hand and passed straight to the handler. The result 1 together
    // with the beep marks the press as refused.
    ReportNotifyInfo click;
    click.hdr.code = RCN_ITEMCLICK;
    click.item = 0;
    EXPECT_EQ(l.OnReportNotify(&click.hdr), 1);
    EXPECT_EQ(beeps, 1);
    l.StopRuntime();
    sel = nullptr;
    viewScreen.variables.clear();
    viewScreen.view.DestroyWindow();
}

// The edit box owns a list as its drop-down. A pick in that list's control has to reach the
// variable and the edit text, and then close the list. Closing hides the control window but keeps
// the objects, which are still used in the checks after it.
TEST_F(ListRun, DropDownControlWindowFollowsTheComboBox) {
    ViewScreen viewScreen;
    ASSERT_TRUE(viewScreen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                         CRect(0, 0, 300, 200), nullptr, 0));
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_STRING);
    viewScreen.variables = screen.variables;
    CDrawEditObj e(RECT{0, 0, 120, 100});
    e.SetScreen(&viewScreen);
    e.Var = u"Sel";
    e.HasList = true;
    e.ListData = u"Red|Green";
    e.HasFocus = 1;
    e.RecalcPosition(nullptr, FALSE);
    e.StartRuntime(TRUE);
    e.OnKeyDown(VK_DOWN, 1, 0);  // a navigation key opens the list
    ASSERT_TRUE(e.DropDown && e.DropDown->GetControl());
    EXPECT_TRUE(e.DropDown->GetControl()->IsWindowVisible());
    e.DropDown->GetControl()->Select(1, 1, TRUE, FALSE, FALSE, TRUE);  // the operator picks Green
    EXPECT_EQ(ReadText(sel), u"Green");
    EXPECT_EQ(e.Text, u"Green");
    EXPECT_FALSE(e.DropDown->IsVisible());
    EXPECT_FALSE(e.DropDown->GetControl()->IsWindowVisible());
    e.StopRuntime();
    viewScreen.variables.clear();
    viewScreen.view.DestroyWindow();
}

namespace {
// The list needs its control by now. The structure starts zeroed, so a window without scroll
// information reads as position 0.
int ScrollPosition(CDrawListBox& l) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ::GetScrollInfo(l.GetControl()->GetSafeHwnd(), SB_VERT, &si);
    return si.nPos;
}
}  // namespace

// A drag scrolls one line against the finger; a fast flick keeps scrolling
// at growing intervals until they pass 250 ms or the rows end; a slow one
// stops when the finger lifts.
// A finger dragged over the rows in the control scrolls them with it, as
// the control reports the drag at the screen's gesture pace.
TEST_F(ListRun, ADragInTheControlScrollsTheRows) {
    class PacedScreen : public ViewScreen {
    public:
        double GetGestureThreshold() const override { return 1; }  // a report each millisecond
    } viewScreen;
    ASSERT_TRUE(viewScreen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                         CRect(0, 0, 300, 200), nullptr, 0));
    // A guard rather than plain assignments, as a failed assertion leaves the test early. The list
    // is declared later and so is destroyed while the flag is still set.
    struct Running {
        Running() { GetGlobalData().m_bRunning = true; }
        ~Running() { GetGlobalData().m_bRunning = false; }
    } running;
    CDrawListBox l(RECT{10, 10, 110, 90});
    l.SetScreen(&viewScreen);
    CString data;
    // Builds R0 to R39, far more rows than a box 80 pixels high can show, so there is something to
    // scroll.
    for (int i = 0; i < 40; ++i) data += CString(i ? u"|R" : u"R") + CString(std::to_string(i));
    l.ListData = data;
    l.RecalcPosition(nullptr, FALSE);
    l.StartRuntime(TRUE);
    ASSERT_TRUE(l.GetControl() && l.GetControl()->GetSafeHwnd());
    CReportCtrl& control = *l.GetControl();
    // Waits for the tick count to change, so that time has passed between press and move. Without
    // it both could fall on the same tick and the move would come too early for a report.
    const auto nextTick = [] {
        const DWORD start = GetTickCount();
        testutil::WaitUntil([&] { return GetTickCount() != start; }, 5000);
    };
    control.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
    nextTick();
    control.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 20));
    EXPECT_EQ(ScrollPosition(l), 1) << "finger up: a line down";
    control.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(40, 20));
    l.StopRuntime();
    viewScreen.view.DestroyWindow();
}

TEST_F(ListRun, GesturesScrollLinesAndFlicksKeepScrolling) {
    struct Case {
        int rows, startLine, dy;
        float seconds;
        // 0 stands for no flick at all, and -1 for a flick that runs until the last line.
        int linesAfterFlick;  // the lines the flick scrolls after the drag's own
    } cases[] = {
        {40, 0, -30, 0.1f, 7},  // 300 px/s: intervals 66, 82, 102, 127, 158, 197, 246 ms, then 307 stops it
        {40, 0, -5, 0.1f, 0},  // 50 px/s, below the threshold of 100
        {12, 0, -30, 0.1f, -1},  // the rows end first: up to the last line
        {40, 6, 30, 0.1f, 5},  // upwards, to the first line
    };
    for (const Case& c : cases) {
        ViewScreen viewScreen;
        ASSERT_TRUE(viewScreen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                             CRect(0, 0, 300, 200), nullptr, 0));
        CDrawListBox l(RECT{10, 10, 110, 90});
        l.SetScreen(&viewScreen);
        CString data;
        for (int i = 0; i < c.rows; ++i) data += CString(i ? u"|R" : u"R") + CString(std::to_string(i));
        l.ListData = data;
        l.RecalcPosition(nullptr, FALSE);
        l.StartRuntime(TRUE);
        ASSERT_TRUE(l.GetControl() && l.GetControl()->GetSafeHwnd());
        HWND hwnd = l.GetControl()->GetSafeHwnd();
        for (int i = 0; i < c.startLine; ++i) ::SendMessageW(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        ASSERT_TRUE(::GetScrollInfo(hwnd, SB_VERT, &si));
        // The highest position the bar can reach is the one that shows the last page: with nMax 11
        // and a page of 4 it is 11 - 3 = 8. The page is unsigned, so it is cast before 1 is taken
        // off, and a page of 0 takes off nothing.
        const int last = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
        ASSERT_GT(last, 0);
        const int start = ScrollPosition(l);
        ASSERT_EQ(start, c.startLine);

        const POINT from{50, 60}, to{50, 60 + c.dy};
        EXPECT_TRUE(l.FireGestureEvent(1, 0, from.x, from.y, to.x, to.y, c.seconds));
        const int dragged = start + (c.dy < 0 ? 1 : -1);
        EXPECT_EQ(ScrollPosition(l), dragged);
        const bool flick = c.linesAfterFlick != 0;
        // The lift passes 0 seconds, so the time for the speed is that of the drag before it: 30
        // pixels in 0.1 s make 300 px/s and start a flick, 5 pixels make 50 and do not.
        EXPECT_EQ(l.FireGestureEvent(0, 0, from.x, from.y, to.x, to.y, 0), flick ? TRUE : FALSE);
        EXPECT_EQ(l.KineticDirection != CDrawListBox::kineticNone, flick);
        // The screen's timer calls come without a variable: a line each
        // time the interval has passed, nothing within it.
        const int sign = c.dy < 0 ? 1 : -1;
        // The limit of 100 steps keeps a flick that never stops from hanging the test.
        for (int steps = 0; l.KineticDirection != CDrawListBox::kineticNone && steps < 100; ++steps) {
            const int before = ScrollPosition(l);
            l.OnVariableValueChanged(nullptr);
            // The call that ends the flick does not scroll, so it must not be checked for a new
            // line.
            if (l.KineticDirection == CDrawListBox::kineticNone) break;
            EXPECT_EQ(ScrollPosition(l), before + sign);
            // A second step at once reports the flick as running but moves nothing, since the
            // interval has just begun. Past 250 ms the flick is due to end, so this check is left
            // out.
            if (l.KineticInterval <= 250) {
                EXPECT_TRUE(l.KineticScrollStep());
                EXPECT_EQ(ScrollPosition(l), before + sign);
            }
            // Moves the last step into the past by one more than the interval, so the next call
            // finds it elapsed without any real waiting.
            l.KineticTick -= l.KineticInterval + 1;
        }
        EXPECT_FALSE(l.KineticScrollStep());
        // The first case ends at 0 + 1 + 7 = 8. The last starts at 6, is dragged to 5 and flicks
        // five lines up to 0.
        const int expected = c.linesAfterFlick >= 0 ? dragged + sign * c.linesAfterFlick : last;
        EXPECT_EQ(ScrollPosition(l), expected) << c.rows << " " << c.dy;
        EXPECT_EQ(l.KineticDirection, CDrawListBox::kineticNone);
        l.StopRuntime();
        viewScreen.view.DestroyWindow();
    }
}
