// The hour selector's list of one day's ranges: typed times, the list
// filled from the scheduler or from the hour row, written back, the
// columns, the entry pads, the language refresh, the stored forms with
// every setting, the script members over them, and the conversation with
// another station's server.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/runtime/drawing/automation/MemberCases.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Builds one list entry from plain numbers: Range(6, 0, 14, 0) is 06:00 to 14:00. Without the last
// two arguments the range names no variable and no value.
CHourListRange Range(int sh, int sm, int eh, int em, const char16_t* variable = u"", const char16_t* value = u"") {
    CHourListRange r;
    r.startHour = sh;
    r.startMinute = sm;
    r.endHour = eh;
    r.endMinute = em;
    r.variable = variable;
    r.value = value;
    return r;
}

// A scheduler link held in memory. A name has to be in names to be read, but all names share the
// one plan and the seven day lists, and the holidays flag is ignored. Switching the scheduler
// therefore changes which name is in use, not the data read. The counters let a test tell a real
// store from none.
class ListSchedulers : public IHourSchedulerLink {
public:
    bool ReadPlan(CWdeDoc*, const CString& name, bool, BYTE* packed, bool& hasHolidays) override {
        // An unknown name fails the read without touching the buffer, which is how a test gets a
        // selector without a scheduler.
        if (!names.count(name)) return false;
        std::memcpy(packed, plan, kHourPlanPackedBytes);
        hasHolidays = false;
        return true;
    }
    bool WritePlan(CWdeDoc*, const CString&, bool, const CHourWeekPlan& p) override {
        p.PackInto(plan);
        ++planWrites;
        return true;
    }
    bool CanWrite(CWdeDoc*, const CString&) override { return true; }
    bool ReadDayList(CWdeDoc*, const CString& name, bool, int day, std::vector<CHourListRange>& out) override {
        if (!names.count(name)) return false;
        // A known scheduler with no ranges still succeeds and hands back an empty list. That is
        // different from a failed read: the selector then takes the ranges from the hour row.
        out = lists[day];
        return true;
    }
    bool WriteDayList(CWdeDoc*, const CString&, bool, int day, const std::vector<CHourListRange>& r) override {
        lists[day] = r;
        ++listWrites;
        return true;
    }
    CString SchedulerNames(CWdeDoc*) override {
        CString out;
        // The names come out joined by "|" in the map's sorted order, so adding Night to ShiftOn
        // gives "Night|ShiftOn".
        for (const auto& [n, runtime] : names) out += (out.IsEmpty() ? CString() : CString(u"|")) + n;
        return out;
    }
    // The count is tested first because indexing a map inserts a missing key; asking about an
    // unknown name would otherwise create that scheduler.
    bool IsRuntimeScheduler(CWdeDoc*, const CString& name) override { return names.count(name) && names[name]; }
    bool AddScheduler(CWdeDoc*, const CString& name, bool asSunday) override {
        // A name already present is refused and keeps its flag. A new one is marked as a runtime
        // scheduler, and the Sunday choice is kept for the test to look at.
        if (names.count(name)) return false;
        names[name] = true;
        lastAsSunday = asSunday;
        return true;
    }
    bool RemoveScheduler(CWdeDoc*, const CString& name) override { return names.erase(name) > 0; }
    bool DecodePlanText(const CString& text, BYTE* packed) override {
        if (text != u"PLAN") return false;
        // A byte holds two hours, the even hour in the low four bits, with one bit for each
        // quarter. 0x0F everywhere therefore means that the even hours are fully on and the odd
        // ones off: hour 0 reads 15, hour 1 reads 0.
        std::memset(packed, 0x0F, kHourPlanPackedBytes);
        return true;
    }
    // Only byte 4 is put into the text, Monday's hours 8 and 9. Both hours full give 15 | 15 << 4,
    // so the text is "B255".
    CString EncodePlanText(const BYTE* packed) override { return CString(plat::Format(u"B%u", packed[4])); }
    CString EncodePlanItems(const HourWeekLists& week, bool) override {
        return CString(plat::Format(u"ITEMS%u", static_cast<unsigned>(week[0].size())));
    }

    // The one scheduler present from the start; false says it is not a runtime scheduler.
    std::map<CString, bool> names{{u"ShiftOn", false}};
    // Twelve bytes a day starting with Monday, so the byte for a day and hour is day * 12 + hour /
    // 2. Tuesday 08:00 is in byte 16.
    BYTE plan[kHourPlanPackedBytes] = {};
    std::vector<CHourListRange> lists[7];
    int planWrites = 0, listWrites = 0;
    bool lastAsSunday = false;
};

// Keeps each text and answers OK at once, so an announcement never stops a test and can be counted
// afterwards.
class Messages : public IMessageBox {
public:
    int Show(const CString& text, UINT, UINT) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<CString> shown;
};

// An operator who types whatever the test put into typed. It records the text the pad was opened
// with, the character limit, and which of the two text entries was called.
class Pads : public testutil::PadEntry {
public:
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT maxChars) override {
        lastLimit = maxChars;
        shownText = value;
        openedTyped = false;
        value = typed;  // the first key replaces the selected text
        return TRUE;
    }
    // As the pad opened by a key: the keys go on after it.
    BOOL AlphaNumericEntryTyped(CString& value, BOOL, const char16_t*, UINT maxChars) override {
        lastLimit = maxChars;
        shownText = value;
        openedTyped = true;
        value += typed;
        return TRUE;
    }
    BOOL NumericEntry(double& value, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        value = 1;
        return TRUE;
    }
    CString typed, shownText;
    bool openedTyped = false;
    // Starts at 99, which is neither of the limits the tests expect (5 and 0), so a pad that was
    // never opened cannot pass for one.
    UINT lastLimit = 99;
};

// A selector on a view screen, set up as a list, with the scheduler link, message box and operator
// entry replaced by the members below. Tests change the link's data or the box's settings first,
// then call Start, then type into cells and look at the grid and the link.
class HourList : public ::testing::Test {
protected:
    void SetUp() override {
        // The link, the message box and the entry are installed globally, outside the box, so they
        // are in place before the box exists and TearDown has to take them out again.
        CDrawHourSelector::SetSchedulerLink(&link);
        InstallMessageBox(&messages);
        InstallOperatorEntry(&pads);
        view = std::make_unique<logwndtest::ViewScreen>();
        box = std::make_unique<CDrawHourSelector>(RECT{0, 0, 480, 280});
        box->SetScreen(view.get());
        box->scheduler = u"ShiftOn";
        // Mode 1 works with the list. The tests set 0 for the hour grid alone and 2 where they
        // switch between the two views.
        box->editmode = 1;
        box->Pen.lopnColor = RGB(0, 0, 0);
        box->Brush.lbColor = RGB(230, 230, 230);
        box->ErrorString = u"Bad time";
        // Comes last, so the first layout is made with the settings above.
        box->RecalcPosition(nullptr, FALSE);
    }
    void TearDown() override {
        // The box goes first, while the screen and the services it was given still exist; only
        // then are those withdrawn.
        box.reset();
        view.reset();
        InstallOperatorEntry(nullptr);
        InstallMessageBox(nullptr);
        CDrawHourSelector::SetSchedulerLink(nullptr);
    }
    // Starts the box and returns its list grid. The day is set to Monday and the list filled
    // again, so that the result does not depend on the day the start selects. Data for the link
    // has to be in place before this call.
    CGridCtrl& Start() {
        EXPECT_TRUE(box->StartRuntime(TRUE));
        box->CurrentDay = 0;
        box->FillList();
        CGridCtrl* grid = box->GetListGrid();
        EXPECT_NE(nullptr, grid);
        return *grid;
    }
    // Types into a cell as the screen's entry hands it over.
    void Type(CGridCtrl& grid, int row, int col, const char16_t* text) {
        // FireTextChanged carries no cell, so the focus decides where the text goes. The text
        // passes the same checks as the operator's, unlike SetItemText, which writes the cell
        // directly.
        grid.SetFocusCell(row, col);
        box->FireTextChanged(text);
    }
    ListSchedulers link;
    Messages messages;
    Pads pads;
    std::unique_ptr<logwndtest::ViewScreen> view;
    std::unique_ptr<CDrawHourSelector> box;
};

// Without a separator the last two digits are the minutes, and one digit alone is a whole hour:
// "730" is 7:30, "7" is 7:00. An hour of -1 in the table marks a refusal, where the function
// returns false and sets both outputs to -1.
TEST(HourListTimes, TypedTimesReadOrAreRefused) {
    struct Case {
        const char16_t* typed;
        int hour, minute;
    } cases[] = {{u"7", 7, 0},       {u"730", 7, 30},   {u"0730", 7, 30},   {u"23:59", 23, 59},
                 {u"7:5", 7, 5},     {u"2460", -1, -1}, {u"12345", -1, -1}, {u"25:00", -1, -1},
                 {u"12:60", -1, -1}, {u"", -1, -1},     {u"ab", -1, -1},    {u"7:", -1, -1}};
    for (const Case& c : cases) {
        // Both start at 0, so the -1 expected after a refusal shows that the function wrote them.
        int h = 0, m = 0;
        const bool ok = CDrawHourSelector::ParseTypedTime(c.typed, h, m);
        EXPECT_EQ(c.hour >= 0, ok) << CString(c.typed).ToUtf8();
        EXPECT_EQ(c.hour, h) << CString(c.typed).ToUtf8();
        EXPECT_EQ(c.minute, m) << CString(c.typed).ToUtf8();
    }
    int h = 0, m = 0;
    EXPECT_FALSE(CDrawHourSelector::ParseTime(u"7", h, m)) << "a stored time has its separator";
    EXPECT_EQ(CString(u"07:05"), CDrawHourSelector::FormatTime(7, 5));
    // A missing minute leaves the hour alone; a missing hour gives an empty text, whatever the
    // minute is.
    EXPECT_EQ(CString(u"07"), CDrawHourSelector::FormatTime(7, -1));
    EXPECT_EQ(CString(), CDrawHourSelector::FormatTime(-1, 5));
}

TEST_F(HourList, StoredRangesFillTheListUnmodified) {
    link.lists[0] = {Range(6, 0, 14, 0), Range(22, 0, 23, 59)};
    CGridCtrl& grid = Start();
    // Twenty rows for ranges and the header row. The columns are the row number, the start and the
    // end, and an unused row still shows its number.
    EXPECT_EQ(21, grid.GetRowCount());
    EXPECT_EQ(3, grid.GetColumnCount());
    EXPECT_EQ("06:00", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("23:59", grid.GetItemText(2, 2).ToUtf8());
    EXPECT_EQ("", grid.GetItemText(3, 1).ToUtf8());
    EXPECT_EQ("Start", grid.GetItemText(0, 1).ToUtf8());
    EXPECT_EQ("3", grid.GetItemText(3, 0).ToUtf8());
    EXPECT_FALSE(box->IsModified());
}

TEST_F(HourList, AnEmptyListTakesTheRangesOfTheHourRow) {
    // Monday 08:30-10:30 (masks 12, 15, 3) and 20:00 to the day's end.
    link.plan[4] = 12 | 15 << 4;  // hours 8 and 9
    link.plan[5] = 3;
    link.plan[10] = 15 | 15 << 4;
    link.plan[11] = 15 | 15 << 4;
    CGridCtrl& grid = Start();
    EXPECT_EQ("08:30", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("10:30", grid.GetItemText(1, 2).ToUtf8());
    EXPECT_EQ("20:00", grid.GetItemText(2, 1).ToUtf8());
    EXPECT_EQ("23:59", grid.GetItemText(2, 2).ToUtf8());
    EXPECT_TRUE(box->IsModified()) << "derived ranges are still to be stored";
}

TEST_F(HourList, TypedTimesAreCheckedAndTheListIsWrittenBack) {
    // The messages are counted right through the test, so each step shows whether it announced
    // something: a bare hour, equal times and a cleared cell stay silent, while a start after the
    // end and unreadable times each add one.
    CGridCtrl& grid = Start();
    Type(grid, 1, 1, u"7");
    Type(grid, 1, 2, u"730");
    EXPECT_EQ("07:00", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("07:30", grid.GetItemText(1, 2).ToUtf8());
    EXPECT_TRUE(messages.shown.empty());
    Type(grid, 1, 1, u"07:30");
    EXPECT_TRUE(messages.shown.empty()) << "a start equal to the end is accepted";
    Type(grid, 1, 1, u"07:31");
    ASSERT_EQ(1u, messages.shown.size());
    EXPECT_EQ("Bad time", messages.shown[0].ToUtf8());
    // The mask drops the top byte and leaves the three colour parts, here a dark red.
    EXPECT_EQ(0x000080u, grid.GetItemBkColour(1, 1) & 0xFFFFFF) << "start after end: refused look";
    Type(grid, 2, 1, u"2460");
    EXPECT_EQ(2u, messages.shown.size());
    EXPECT_EQ("", grid.GetItemText(2, 1).ToUtf8()) << "an invalid time leaves the cell";
    Type(grid, 2, 1, u"9");
    Type(grid, 2, 1, u"25:99");
    ASSERT_EQ(3u, messages.shown.size());
    EXPECT_EQ("09:00", grid.GetItemText(2, 1).ToUtf8()) << "a refused time keeps the cell's text";
    Type(grid, 2, 1, u"");
    EXPECT_EQ(3u, messages.shown.size()) << "clearing never announces";
    // Puts the start before the end again. Row 1 now reads 06:00 to 07:30 and row 2 is empty, so
    // saving is possible and stores exactly one range.
    Type(grid, 1, 1, u"6");
    EXPECT_TRUE(box->IsModified());
    EXPECT_TRUE(box->Save());
    ASSERT_EQ(1u, link.lists[0].size());
    EXPECT_EQ(6, link.lists[0][0].startHour);
    EXPECT_EQ(30, link.lists[0][0].endMinute);
    EXPECT_FALSE(box->IsModified());
    EXPECT_EQ(GRID_DEFAULT_COLOUR, grid.GetItemBkColour(1, 1)) << "written back: default colours";
    // A list without a valid start stores one range without times.
    Type(grid, 1, 1, u"");
    // The stored list has one entry without times instead of none. An empty list would be filled
    // from the hour row at the next read, so the difference matters for a day that was cleared on
    // purpose.
    EXPECT_TRUE(box->Save());
    ASSERT_EQ(1u, link.lists[0].size());
    EXPECT_FALSE(link.lists[0][0].IsComplete());
    EXPECT_EQ(-1, link.lists[0][0].startHour);
}

// A relayout (a move, a zoom, a script's RecalcLayout) keeps what the
// operator typed and has not saved.
TEST_F(HourList, ARelayoutKeepsUnsavedEdits) {
    CGridCtrl& grid = Start();
    Type(grid, 1, 1, u"7");
    Type(grid, 1, 2, u"730");
    ASSERT_TRUE(box->IsModified());
    box->RecalcLayout(TRUE);
    // Three changes of layout in a row: in place, moved by 10 and 5, and zoomed to 1.5. The grid
    // reference from Start is used afterwards, so the same control has to last through them.
    RECT moved = box->LogicalRect;
    OffsetRect(&moved, 10, 5);
    box->SetLogicalRect(moved);
    box->ZoomX = box->ZoomY = 1.5;
    box->RecalcLayout(TRUE);
    EXPECT_EQ("07:00", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("07:30", grid.GetItemText(1, 2).ToUtf8());
    EXPECT_TRUE(box->IsModified());
    EXPECT_TRUE(box->Save());
    ASSERT_EQ(1u, link.lists[0].size());
    EXPECT_EQ(7, link.lists[0][0].startHour);
    EXPECT_EQ(30, link.lists[0][0].endMinute);
}

// Number, start and end are fixed columns; the variable and value columns come after them in that
// order. With both on, column 3 is "Tag" and there are 5 columns; with the value alone, column 3
// is "Value".
TEST_F(HourList, ColumnsFollowTheSettings) {
    Start();
    struct Case {
        bool variable, value;
        int columns;
        const char* third;
    } cases[] = {{true, false, 4, "Tag"}, {false, true, 4, "Value"}, {true, true, 5, "Tag"}, {false, false, 3, ""}};
    for (const Case& c : cases) {
        box->ShowColumVariable = c.variable;
        box->ShowColumValue = c.value;
        box->RefreshListGrid();
        CGridCtrl* grid = box->GetListGrid();
        ASSERT_NE(nullptr, grid);
        EXPECT_EQ(c.columns, grid->GetColumnCount());
        if (c.columns > 3) {
            EXPECT_EQ(c.third, grid->GetItemText(0, 3).ToUtf8());
        }
    }
    // The number column has to grow with the row count. Its expected width is measured here in the
    // box's own scaled font, for a text one digit longer than 150, plus 4.
    box->MaxRow = 150;
    box->RefreshListGrid();
    EXPECT_EQ(151, box->GetListGrid()->GetRowCount());
    LOGFONTW lf{};
    box->GetScaledLogFont(lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"1500", 4, &size);
    // A font still selected into a device context must not be deleted, so the old one is put back
    // first.
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    EXPECT_EQ(size.cx + 4, box->GetListGrid()->GetColumnWidth(0));
}

TEST_F(HourList, DayLabelsSaveAndChangeTheDay) {
    link.lists[1] = {Range(9, 0, 10, 0)};
    CGridCtrl& grid = Start();
    Type(grid, 1, 1, u"5");
    Type(grid, 1, 2, u"6");
    int hour = 0, day = 0;
    // Hour -1 stands for the day label left of the hours. The row comes from Tuesday's cell origin
    // and the x position from the left edge of the hour area, each 3 inwards.
    const POINT tuesday = box->CellOrigin(-1, 1);
    POINT p{box->GetHourArea().left + 3, tuesday.y + 3};
    ASSERT_TRUE(box->HitTestCell(p, hour, day));
    // The click is given as press and release at the same point. Monday's unsaved 05:00 to 06:00
    // must reach the link before the grid is filled with Tuesday's 09:00.
    box->OnLButtonDown(0, p);
    box->OnLButtonUp(0, p);
    EXPECT_EQ(1, box->CurrentDay);
    ASSERT_EQ(1u, link.lists[0].size()) << "Monday's edits were saved first";
    EXPECT_EQ(5, link.lists[0][0].startHour);
    EXPECT_EQ("09:00", grid.GetItemText(1, 1).ToUtf8());
}

TEST_F(HourList, EntryPadsEditTheFocusedCell) {
    box->PromptPad = true;
    CGridCtrl& grid = Start();
    EXPECT_TRUE(box->UsesOwnEntry());
    // The pad works on the focused cell. "815" goes through the same reading as typed text and
    // ends up as 08:15.
    grid.SetFocusCell(1, 1);
    pads.typed = u"815";
    EXPECT_TRUE(box->OpenEntryPad());
    EXPECT_EQ(5u, pads.lastLimit) << "times take at most 5 characters";
    EXPECT_EQ("08:15", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_TRUE(box->IsModified());
    box->ShowColumValue = true;
    // With the variable column off, the value column is column 3. It takes free text, so the pad
    // gets the limit 0 instead of the 5 for a time.
    box->RefreshListGrid();
    grid.SetFocusCell(1, 3);
    pads.typed = u"42";
    EXPECT_TRUE(box->OpenEntryPad());
    EXPECT_EQ(0u, pads.lastLimit);
    EXPECT_EQ("42", grid.GetItemText(1, 3).ToUtf8());
    grid.SetFocusCell(-1, -1);
    EXPECT_FALSE(box->OpenEntryPad()) << "no focused cell, no pad";
}

TEST_F(HourList, ThePadStartsWithTheKeyThatOpenedIt) {
    // The screen hands the edit over as it does for every object with its
    // own entry: after the grid asked for it. The pad's keys follow.
    box->PromptPad = true;
    link.lists[0] = {Range(6, 0, 7, 0)};
    CGridCtrl& grid = Start();
    // The shown column is the text the pad opens with, keys is what follows. After a digit the
    // keys are appended: "1" and "630" make "1630", read as 16:30. After Return the cell's 06:00
    // is shown and replaced by "0715".
    const struct {
        const char* what;
        UINT message;
        WPARAM key;
        const char16_t* keys;
        const char* shown;
        bool typed;
        const char* cell;
    } cases[] = {
        {"a digit starts the time", WM_CHAR, '1', u"630", "1", true, "16:30"},
        {"Return edits the cell's text", WM_KEYDOWN, VK_RETURN, u"0715", "06:00", false, "07:15"},
        {"a digit after Return", WM_CHAR, '2', u"0:45", "2", true, "20:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same text, since the case before has changed the cell.
        grid.SetItemText(1, 1, u"06:00");
        grid.SetFocusCell(1, 1);
        // The message goes to the grid first, so the key is known by the time BeginEdit opens the
        // pad. Without it BeginEdit could not tell a digit from Return.
        grid.SendMessage(c.message, c.key, 1);
        pads.typed = c.keys;
        box->BeginEdit(TRUE);
        EXPECT_EQ(c.shown, pads.shownText.ToUtf8());
        EXPECT_EQ(c.typed, pads.openedTyped);
        EXPECT_EQ(c.cell, grid.GetItemText(1, 1).ToUtf8());
    }
    // A script's pad shows the cell, whatever was typed before.
    grid.SetItemText(1, 1, u"06:00");
    // This 9 is left waiting on purpose: OpenEntryPad must ignore it, show 06:00 and let "1630"
    // replace it.
    grid.SendMessage(WM_CHAR, '9', 1);
    pads.typed = u"1630";
    EXPECT_TRUE(box->OpenEntryPad());
    EXPECT_EQ("06:00", pads.shownText.ToUtf8());
    EXPECT_FALSE(pads.openedTyped);
    EXPECT_EQ("16:30", grid.GetItemText(1, 1).ToUtf8());
}

TEST_F(HourList, BackInTheHourGridTheWeekShowsAndOnlyAnEmptyCurrentDayIsEdited) {
    box->editmode = 2;
    link.lists[0] = {Range(6, 0, 7, 0)};
    link.lists[3] = {Range(20, 0, 21, 30)};
    // Day 1 times 12 bytes plus 4 is Tuesday's byte for hours 8 and 9; 15 fills hour 8 and leaves
    // hour 9 empty.
    link.plan[1 * 12 + 4] = 15;  // Tuesday 08:00-08:59
    Start();
    box->SwitchGridMode();
    EXPECT_FALSE(box->IsListMode());
    // The whole week as the scheduler runs it: Tuesday's quarters,
    // Thursday's range, nothing on Wednesday; Monday, the listed day, shows
    // its range and takes no clicks, nor does another day.
    EXPECT_EQ(15, box->Plan.At(1, 8));
    EXPECT_EQ(15, box->Plan.At(3, 20));
    EXPECT_EQ(3, box->Plan.At(3, 21));
    EXPECT_EQ(0, box->Plan.At(2, 8));
    EXPECT_EQ(0, box->Plan.At(0, 5));
    EXPECT_EQ(15, box->Plan.At(0, 6));
    EXPECT_EQ(0, box->Plan.At(0, 7));
    // Neither click may do anything: Monday is the current day but holds a range, and Tuesday is
    // not the current day.
    box->ToggleCells(5, 0, true);
    box->ToggleCells(8, 1, true);
    EXPECT_EQ(0, box->Plan.At(0, 5));
    EXPECT_EQ(15, box->Plan.At(1, 8));
    // Wednesday holds no ranges: its row is the grid's to edit, and Save
    // stores that row alone (Thursday's range stays a range).
    box->SwitchGridMode();
    // The day is changed while the list shows and the list is filled again, so that the next
    // switch opens the grid with Wednesday as the day to edit.
    box->CurrentDay = 2;
    box->FillList();
    box->SwitchGridMode();
    EXPECT_EQ(15, box->Plan.At(1, 8));
    box->ToggleCells(5, 2, true);
    EXPECT_EQ(15, box->Plan.At(2, 5));
    BYTE before[kHourPlanPackedBytes];
    std::memcpy(before, link.plan, sizeof before);
    EXPECT_TRUE(box->Save());
    // Bytes of the other days must be as before. If the ranges shown in the grid were saved as
    // bits, Thursday's bytes would change here.
    for (int i = 0; i < kHourPlanPackedBytes; ++i)
        if (i / 12 != 2) {
            EXPECT_EQ(before[i], link.plan[i]) << "byte " << i;
        }
    // Hour 5 is in byte 2 of its day, and as an odd hour it takes the upper four bits: 15 << 4 is
    // 240.
    EXPECT_EQ(15 << 4, link.plan[2 * 12 + 2]);
}

// Cells changed in the hour grid and not saved are not lost on the way to
// the list: it lists the edited row, Save stores it, and a row switched
// off stores an empty day.
TEST_F(HourList, TheListTakesTheHourGridsEdits) {
    box->editmode = 2;
    CGridCtrl& grid = Start();
    box->SwitchGridMode();
    ASSERT_FALSE(box->IsListMode());
    // One click fills an empty hour, a second one on the same hour leaves its first quarter. Hour
    // 8 full and hour 9 with 1 join up to 08:00 to 09:15.
    box->ToggleCells(8, 0, true);  // 08:00-08:59
    box->ToggleCells(9, 0, true);
    box->ToggleCells(9, 0, true);  // 09:00-09:14
    ASSERT_TRUE(box->IsModified());
    box->SwitchGridMode();
    ASSERT_TRUE(box->IsListMode());
    EXPECT_EQ("08:00", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_EQ("09:15", grid.GetItemText(1, 2).ToUtf8());
    EXPECT_TRUE(box->IsModified());
    EXPECT_TRUE(box->Save());
    ASSERT_EQ(1u, link.lists[0].size());
    EXPECT_EQ(8, link.lists[0][0].startHour);
    EXPECT_EQ(9, link.lists[0][0].endHour);
    EXPECT_EQ(15, link.lists[0][0].endMinute);
    // Tuesday's row on and then off again in the grid: an empty day.
    link.lists[1].clear();
    box->CurrentDay = 1;
    box->FillList();
    box->SwitchGridMode();
    // Hour -1 switches the whole row: the first call turns Tuesday on, the second off. The row is
    // empty again but counts as edited, so saving has to store it as an empty day.
    box->ToggleCells(-1, 1, true);
    box->ToggleCells(-1, 1, true);
    ASSERT_EQ(0, box->Plan.At(1, 0));
    box->SwitchGridMode();
    EXPECT_EQ("", grid.GetItemText(1, 1).ToUtf8());
    EXPECT_TRUE(box->Save());
    ASSERT_EQ(1u, link.lists[1].size());
    EXPECT_EQ(-1, link.lists[1][0].startHour) << "a day stored empty";
}

// Ranges the list only derived from the hour row are not stored by a
// switch of the view: the hour grid shows that row as it is.
TEST_F(HourList, SwitchingWithoutEditsKeepsTheHourRow) {
    box->editmode = 2;
    link.plan[4] = 12 | 15 << 4;  // Monday 08:30-09:59
    CGridCtrl& grid = Start();
    EXPECT_EQ("08:30", grid.GetItemText(1, 1).ToUtf8());
    box->SwitchGridMode();
    // The derived ranges leave the box modified, as another test shows, but a switch of view alone
    // must not turn them into a stored list.
    EXPECT_EQ(0, link.listWrites);
    EXPECT_EQ(12, box->Plan.At(0, 8));
    EXPECT_EQ(15, box->Plan.At(0, 9));
    EXPECT_EQ(0, box->Plan.At(1, 9));
    // An edit is stored on the way out.
    box->SwitchGridMode();
    // Shortens the derived range to 09:15. This is a real edit, so the switch that follows writes
    // the list exactly once.
    Type(grid, 1, 2, u"915");
    box->SwitchGridMode();
    ASSERT_EQ(1, link.listWrites);
    EXPECT_EQ(15, link.lists[0][0].endMinute);
    // The day holds ranges now (08:30-09:15) beside its bits (08:30-09:59):
    // shown, not edited in the grid.
    EXPECT_EQ(12, box->Plan.At(0, 8));
    EXPECT_EQ(15, box->Plan.At(0, 9));
    box->ToggleCells(9, 0, true);
    EXPECT_EQ(15, box->Plan.At(0, 9));
    EXPECT_EQ(0, box->Plan.At(1, 8));
}

TEST_F(HourList, SchedulersAddedAndRemovedThroughTheDropDown) {
    box->ShowComboScheduler = box->ShowAddBtn = box->ShowRemoveBtn = true;
    // The layout has to run again after the switches are set, as it provides the drop-down and the
    // buttons that the test looks at.
    box->RecalcLayout(TRUE);
    Start();
    CDrawEditObj* selector = box->GetSchedulerBox();
    ASSERT_NE(nullptr, selector);
    EXPECT_EQ("ShiftOn", selector->Text.ToUtf8());
    EXPECT_FALSE(IsRectEmpty(&box->GetButtonRect(HOURBTN_ADD)));
    selector->Text = u"Night";
    // Setting Text alone tells the box nothing; this call reports the change. Night is unknown to
    // the link, which is what enables the Add button.
    box->OnComboSelChange(selector);
    EXPECT_TRUE(box->IsButtonEnabled(HOURBTN_ADD)) << "a typed new name may be added";
    box->AddScheduler();
    EXPECT_TRUE(link.names.count(u"Night"));
    EXPECT_TRUE(link.lastAsSunday) << "without a Holidays button holidays count as Sunday";
    EXPECT_EQ("Night", box->GetWorkingScheduler().ToUtf8());
    EXPECT_TRUE(box->HasScheduler());
    EXPECT_TRUE(box->IsButtonEnabled(HOURBTN_REMOVE));
    EXPECT_FALSE(box->IsButtonEnabled(HOURBTN_ADD));
    box->AddScheduler();
    // ShiftOn and Night. The first Add made Night the working scheduler and enabled Remove, and
    // the removal below goes back to ShiftOn.
    EXPECT_EQ(2u, link.names.size()) << "a second Add of the name changes nothing";
    box->RemoveScheduler();
    EXPECT_FALSE(link.names.count(u"Night"));
    EXPECT_EQ("ShiftOn", box->GetWorkingScheduler().ToUtf8());
    link.names.clear();
    selector->Text = u"ShiftOn";
    // The link now knows ShiftOn alone, as a runtime scheduler, so removing it leaves no names.
    // The drop-down then shows the configured name, and Add stays disabled for it.
    link.names[u"ShiftOn"] = true;
    box->RemoveScheduler();
    EXPECT_EQ("ShiftOn", selector->Text.ToUtf8()) << "the last one gone: the configured name";
    EXPECT_FALSE(box->IsButtonEnabled(HOURBTN_ADD));
}

TEST_F(HourList, ALanguageChangeStoresOnlyEdits) {
    box->editmode = 0;
    box->ShowComboScheduler = true;
    box->RecalcLayout(TRUE);
    ASSERT_TRUE(box->StartRuntime(TRUE));
    // The language refresh stores edits before it rebuilds the box. The count of plan writes is 0
    // while nothing was edited and becomes 1 after one cell was changed.
    box->OnLanguageChanged();
    EXPECT_EQ(0, link.planWrites) << "nothing edited: no plan file rewritten";
    box->ToggleCells(3, 1, true);
    box->OnLanguageChanged();
    EXPECT_EQ(1, link.planWrites);
    EXPECT_TRUE(box->HasScheduler());
}

TEST_F(HourList, EverySettingSurvivesBothStoredForms) {
    // The values are set once on the box and then compared by one function after three trips: the
    // binary record, the XML and CopyFrom. A new setting belongs both here and in check, otherwise
    // its loss goes unnoticed.
    box->NetworkServer = u"Plant";
    box->BackupServer = u"Spare";
    box->ValueErrorString = u"%d..%d";
    box->Project = u"Child";
    box->ShowControl = true;
    box->editmode = 2;
    box->PromptPad = box->IconBtn = box->ShowAddBtn = box->ShowRemoveBtn = true;
    box->ShowComboScheduler = box->ShowColumValue = box->ShowColumVariable = true;
    box->GridModeBtnText = u"G";
    box->AddBtnText = u"A";
    box->RemoveBtnText = u"R";
    box->StartTimeColText = u"From";
    box->EndTimeColText = u"To";
    box->ValueColText = u"Val";
    box->VariableColText = u"Var";
    box->MaxRow = 7;
    auto check = [&](const CDrawHourSelector& b) {
        EXPECT_EQ("Plant", b.NetworkServer.ToUtf8());
        EXPECT_EQ("Spare", b.BackupServer.ToUtf8());
        EXPECT_EQ("Bad time", b.ErrorString.ToUtf8());
        EXPECT_EQ("%d..%d", b.ValueErrorString.ToUtf8());
        EXPECT_EQ("Child", b.Project.ToUtf8());
        EXPECT_TRUE(b.ShowControl && b.PromptPad && b.IconBtn && b.ShowAddBtn && b.ShowRemoveBtn);
        EXPECT_TRUE(b.ShowComboScheduler && b.ShowColumValue && b.ShowColumVariable);
        EXPECT_EQ(2, b.editmode);
        EXPECT_EQ("G", b.GridModeBtnText.ToUtf8());
        EXPECT_EQ("A", b.AddBtnText.ToUtf8());
        EXPECT_EQ("R", b.RemoveBtnText.ToUtf8());
        EXPECT_EQ("From", b.StartTimeColText.ToUtf8());
        EXPECT_EQ("To", b.EndTimeColText.ToUtf8());
        EXPECT_EQ("Val", b.ValueColText.ToUtf8());
        EXPECT_EQ("Var", b.VariableColText.ToUtf8());
        EXPECT_EQ(7u, b.MaxRow);
    };
    {
        CMemFile file;
        {
            // The archive buffers what it writes and flushes when it is destroyed, so this inner
            // block has to end before the file is read from its beginning.
            CArchive out(&file, CArchive::store);
            box->Serialize(out);
        }
        file.SeekToBegin();
        CDrawHourSelector back;
        CArchive in(&file, CArchive::load);
        back.Serialize(in);
        check(back);
    }
    {
        markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
        box->SerializeXML(out);
        markup::CMarkupArchive in(0);
        // The reader gets the document as text from the writer, so the settings pass through real
        // XML and are not shared in memory.
        ASSERT_TRUE(in.SetDoc(out.GetDoc().GetString()));
        CDrawHourSelector back;
        back.SerializeXML(in);
        check(back);
    }
    CDrawHourSelector copy;
    copy.CopyFrom(*box, nullptr);
    check(copy);
}

TEST_F(HourList, PaintedList) {
    box->Text = u"Shift plan";
    link.lists[0] = {Range(6, 0, 14, 0), Range(22, 0, 23, 59)};
    CGridCtrl& grid = Start();
    box->Running = 0;  // no marker of the present day in the picture
    // Painted by the object, as for a screen served to a network client.
    grid.ShowWindow(SW_HIDE);
    // The canvas has the size of the box, 480 by 280, so the picture holds the whole control.
    testgdi::Canvas canvas(480, 280);
    box->Draw(canvas.dc);
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "datawnd/hourselector-list");
}

// ---- script members ---------------------------------------------------------------------------

using membercases::kRefused;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;
using testutil::VI4;

IDispatch* Interface(CDrawHourSelector& box) { return membercases::NamedItem(box, u"HourSelectorInterface"); }

// Scripts may hold on to a member's number, so the order of this table is part of the interface:
// the first name has id 1 and each next one is one higher, which makes EditMode 18 and MaxRow 32.
// A new member belongs at the end, as one put in between would shift those after it.
TEST_F(HourList, EveryScriptMemberAtItsId) {
    IDispatch* d = Interface(*box);
    ASSERT_NE(nullptr, d);
    const char16_t* const members[] = {
        u"ColorSelCell",
        u"Border",
        u"Scheduler",
        u"ShowSaveBtn",
        u"ShowCancelBtn",
        u"ButtonSize",
        u"ButtonPos",
        u"SaveBtnText",
        u"CancelBtnText",
        u"DaysText",
        u"NetworkServerName",
        u"Save",
        u"Cancel",
        u"RecalcLayout",
        u"ShowHolidaysBtn",
        u"HolidaysBtnText",
        u"Project",
        u"EditMode",
        u"ErrorString",
        u"GridModeBtnText",
        u"AddBtnText",
        u"RemoveBtnText",
        u"StartTimeColText",
        u"EndTimeColText",
        u"ValueColText",
        u"VariableColText",
        u"ShowAddBtn",
        u"ShowRemoveBtn",
        u"ShowComboScheduler",
        u"ShowColumValue",
        u"ShowColumVariable",
        u"MaxRow",
        u"LoadExtSettings",
        u"SaveExtSettings",
        u"ExtSettingsFile",
        u"ValueErrorString",
        u"PromptPad",
        u"NetworkBackupServerName",
        u"GraphicButtons",
    };
    DISPID expected = 1;
    for (const char16_t* name : members) {
        SCOPED_TRACE(CString(name).ToUtf8());
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(S_OK, d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
        // The expected number goes up even when a name fails, so one wrong member does not make
        // the ones after it fail as well.
        EXPECT_EQ(expected++, id);
    }
}

// Each row puts a value and gives the expected result code and what the member reads afterwards. A
// refused value must leave the old one: MaxRow stays 20 after 0, -1 and 10001, and EditMode stays
// 1 after 3. Day texts have the indexes 0 to 7, so 8 and -1 are refused. A true switch reads back
// as -1, the automation value for true.
TEST_F(HourList, ScriptSettingsFromATable) {
    IDispatch* d = Interface(*box);
    ASSERT_NE(nullptr, d);
    membercases::Members(d, {
                                {u"MaxRow", VI2(0), DISP_E_EXCEPTION, 20},
                                {u"MaxRow", VI2(-1), DISP_E_EXCEPTION, 20},
                                {u"MaxRow", VI2(10001), DISP_E_EXCEPTION, 20},
                                {u"MaxRow", VI2(1), S_OK, 1},
                                {u"MaxRow", VI4(12), S_OK, 12},
                                {u"EditMode", VI2(3), DISP_E_EXCEPTION, 1},
                                {u"Border", VI2(9), S_OK, 9},
                                {u"DaysText", VBstr(u"Sun"), S_OK, 0, u"Sun", 7},
                                {u"DaysText", VBstr(u"X"), DISP_E_EXCEPTION, kRefused, nullptr, 8},
                                {u"DaysText", VBstr(u"X"), DISP_E_EXCEPTION, kRefused, nullptr, -1},
                                {u"ErrorString", VBstr(u"Bad range"), S_OK, 0, u"Bad range"},
                                {u"ValueErrorString", VBstr(u"Bad value"), S_OK, 0, u"Bad value"},
                                {u"GridModeBtnText", VBstr(u"Grid"), S_OK, 0, u"Grid"},
                                {u"AddBtnText", VBstr(u"New"), S_OK, 0, u"New"},
                                {u"RemoveBtnText", VBstr(u"Drop"), S_OK, 0, u"Drop"},
                                {u"StartTimeColText", VBstr(u"From"), S_OK, 0, u"From"},
                                {u"EndTimeColText", VBstr(u"To"), S_OK, 0, u"To"},
                                {u"ValueColText", VBstr(u"Set"), S_OK, 0, u"Set"},
                                {u"VariableColText", VBstr(u"Point"), S_OK, 0, u"Point"},
                                {u"ShowAddBtn", VBool(true), S_OK, -1},
                                {u"ShowRemoveBtn", VBool(true), S_OK, -1},
                                {u"ShowComboScheduler", VBool(true), S_OK, -1},
                                {u"ShowColumValue", VBool(true), S_OK, -1},
                                {u"ShowColumVariable", VBool(true), S_OK, -1},
                                {u"ShowColumVariable", VBool(false), S_OK, 0},
                                {u"PromptPad", VBool(true), S_OK, -1},
                                {u"GraphicButtons", VBool(true), S_OK, -1},
                                {u"NetworkServerName", VBstr(u"Plant"), S_OK, 0, u"Plant"},
                                {u"NetworkBackupServerName", VBstr(u"Spare"), S_OK, 0, u"Spare"},
                                {u"Scheduler", {}, S_OK, 0, u"ShiftOn"},
                            });
    // The fields are checked as well, so a member that only remembered its own value for reading
    // would fail.
    EXPECT_EQ(12u, box->MaxRow);
    EXPECT_EQ(9, box->border);
    EXPECT_EQ("Sun", box->Day[7].ToUtf8());
    EXPECT_TRUE(box->ShowAddBtn && box->ShowRemoveBtn && box->ShowComboScheduler && box->ShowColumValue);
    EXPECT_FALSE(box->ShowColumVariable);
    EXPECT_TRUE(box->PromptPad && box->IconBtn);
    EXPECT_EQ("Spare", box->BackupServer.ToUtf8());
    // Captions and headers take effect at the next layout.
    box->ShowColumVariable = true;
    // The server names set by the table are removed before the start; with them the box would turn
    // to another station instead of the link.
    box->NetworkServer.Empty();
    box->BackupServer.Empty();
    CGridCtrl& grid = Start();
    EXPECT_EQ("From", grid.GetItemText(0, 1).ToUtf8());
    EXPECT_EQ("Point", grid.GetItemText(0, 3).ToUtf8());
    EXPECT_EQ("Set", grid.GetItemText(0, 4).ToUtf8());
    // MaxRow was left at 12 by the table, and the header row makes 13.
    EXPECT_EQ(13, grid.GetRowCount());
}

// With the drop-down a scripted name is shown as a chosen row would be; an
// unknown one stays typed, to be added; without it the plan loads at once.
TEST_F(HourList, ScriptedCaptionsHeadersAndRowsShowAtOnce) {
    link.lists[0] = {Range(6, 0, 7, 0)};
    CGridCtrl& grid = Start();
    IDispatch* d = Interface(*box);
    const struct {
        const char16_t* name;
        int row, col;  // the grid cell that shows it, or -1 for a caption
    } texts[] = {
        {u"StartTimeColText", 0, 1}, {u"EndTimeColText", 0, 2}, {u"SaveBtnText", -1, -1}, {u"GridModeBtnText", -1, -1}};
    for (const auto& t : texts) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        // Emptied in each round, so that a repaint found below belongs to this one change.
        view->hints.clear();
        membercases::Members(d, {{t.name, VBstr(u"Shown"), S_OK, 0, u"Shown"}});
        if (t.row >= 0) {
            EXPECT_EQ("Shown", grid.GetItemText(t.row, t.col).ToUtf8());
        }
        EXPECT_FALSE(view->hints.empty()) << "repainted";
    }
    // Fewer rows keep the operator's edits above the cut; without edits
    // the list is read again to its new length.
    Type(grid, 2, 1, u"0900");
    membercases::Members(d, {{u"MaxRow", VI2(3), S_OK, 3}});
    ASSERT_EQ(4, grid.GetRowCount());
    EXPECT_EQ("09:00", grid.GetItemText(2, 1).ToUtf8());
    EXPECT_EQ("3", grid.GetItemText(3, 0).ToUtf8());
    EXPECT_TRUE(grid.GetModified(2, 1));
    // Stores the edits, so nothing is pending any more and the next change of MaxRow may read the
    // list from the scheduler again.
    box->ApplyListToScheduler();
    membercases::Members(d, {{u"MaxRow", VI2(1), S_OK, 1}});
    ASSERT_EQ(2, grid.GetRowCount());
    EXPECT_EQ("06:00", grid.GetItemText(1, 1).ToUtf8());
}

TEST_F(HourList, AScriptedSchedulerGoesThroughTheDropDown) {
    // Known to the link before the layout and the start, so a script can choose it in the same way
    // as a row of the drop-down.
    link.names[u"Night"] = false;
    box->ShowComboScheduler = box->ShowAddBtn = true;
    box->RecalcLayout(TRUE);
    Start();
    IDispatch* d = Interface(*box);
    CDrawEditObj* selector = box->GetSchedulerBox();
    ASSERT_NE(nullptr, selector);
    // With the drop-down the script's name becomes the working scheduler, while the configured
    // field keeps ShiftOn. The update guard must be back at 0 afterwards, or later changes could
    // be taken for the box's own.
    membercases::Members(d, {{u"Scheduler", VBstr(u"Night"), S_OK, 0, u"Night"}});
    EXPECT_EQ("Night", selector->Text.ToUtf8());
    EXPECT_NE(nullptr, selector->DropDown);
    EXPECT_EQ(0, selector->UpdateGuard);
    EXPECT_TRUE(box->HasScheduler());
    EXPECT_EQ("ShiftOn", box->scheduler.ToUtf8()) << "the stored setting stays";
    // The call succeeds, but the name is unknown: it stays in the drop-down as typed text with Add
    // enabled, and the member goes on reading Night, the scheduler in use.
    membercases::Members(d, {{u"Scheduler", VBstr(u"Nobody"), S_OK, 0, u"Night"}});
    EXPECT_EQ("Nobody", selector->Text.ToUtf8());
    EXPECT_TRUE(box->IsButtonEnabled(HOURBTN_ADD));

    // A second selector without the drop-down. Here the script's name goes into the scheduler
    // field itself, and the plan is loaded in the same call.
    auto plain = std::make_unique<CDrawHourSelector>(RECT{0, 0, 480, 280});
    plain->SetScreen(view.get());
    plain->scheduler = u"Other";
    plain->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(plain->StartRuntime(TRUE));
    EXPECT_FALSE(plain->HasScheduler());
    d = Interface(*plain);
    membercases::Members(d, {{u"Scheduler", VBstr(u"ShiftOn"), S_OK, 0, u"ShiftOn"}});
    EXPECT_TRUE(plain->HasScheduler());
    EXPECT_EQ("ShiftOn", plain->scheduler.ToUtf8());
    EXPECT_NE(kHourCellUnavailable, plain->Plan.At(0, 0));
    plain->ToggleCells(0, 0, true);
    ASSERT_TRUE(plain->IsModified());
    membercases::Members(d, {{u"Scheduler", VBstr(u"Night"), S_OK, 0, u"Night"}});
    EXPECT_TRUE(plain->HasScheduler());
    EXPECT_FALSE(plain->IsModified()) << "the edits are dropped";
    plain.reset();
}

// ---- another station's scheduler --------------------------------------------------------------

class HourListRemote : public HourList {
protected:
    void SetUp() override {
        HourList::SetUp();
        scriptedstation::g_script = &script;
        SetViewerStationChannelFactory(scriptedstation::MakeChannel);
        box->NetworkServer = u"Plant";
        // The lambda reads the fixture's members at each request, so a test changes the server's
        // behaviour just by setting away, busy or timeOutSave between steps.
        script.answer = [this](const scriptedstation::Sent& s) {
            scriptedstation::Outcome o{scriptedstation::Outcome::Reply, 1, CString()};
            // Comes before all else, because a server that is away does not answer the log-on
            // either.
            if (away) return away == 1 ? scriptedstation::TimedOut() : scriptedstation::TransportError(206);
            if (s.code == VIEWERNET_LOGON) o.text = logOn;
            if (s.code == HOURNET_GET_PLAN) o.text = u"PLAN";
            if (s.code == HOURNET_SCHEDULERS) {
                // Result 5 tells the box to ask again. With busy at 3 the first three requests get
                // 5 and the fourth gets 1; after that the counter is below zero and the answer
                // stays 1.
                o.result = busy-- > 0 ? 5 : 1;
                o.text = u"ShiftOn|Night";
            }
            if (s.code == HOURNET_SET_PLAN && timeOutSave) o.kind = scriptedstation::Outcome::Timeout;
            if (s.code == HOURNET_VALUE_CHECK) o.text = valueAnswer;
            return o;
        };
    }
    void TearDown() override {
        // The box is destroyed while the channel factory and the script still exist, in case it
        // has something left to send. The base TearDown then resets an empty pointer, which does
        // nothing.
        box.reset();
        SetViewerStationChannelFactory(nullptr);
        scriptedstation::g_script = nullptr;
        HourList::TearDown();
    }
    // Each call lets the box take up what has arrived and go on with its conversation. Four are
    // enough for most of the exchanges here.
    void Pump(int times = 4) {
        for (int i = 0; i < times; ++i) box->OnVariableValueChanged(nullptr);
    }
    std::vector<UINT> Codes() const {
        std::vector<UINT> out;
        for (const auto& s : script.sent) out.push_back(s.code);
        return out;
    }
    scriptedstation::Script script;
    // The first number comes back as the second parameter of later requests. The second one
    // decides whether value checks are sent: 1055 gets them, 1054 does not.
    CString logOn = u"57|1152";
    int busy = 0;
    bool timeOutSave = false;
    // The server does not answer: 1 a time-out, 2 a transport error.
    int away = 0;
    // The verdict, then the lower and the upper limit, which go into the error text when the
    // verdict is FALSE.
    CString valueAnswer = u"TRUE|0|100";
};

TEST_F(HourListRemote, ThePlanComesFromTheServerAndGoesBack) {
    box->editmode = 0;
    ASSERT_TRUE(box->StartRuntime(TRUE));
    Pump();
    // The bit map, then the ranges the grid draws over it, in one session.
    EXPECT_EQ((std::vector<UINT>{VIEWERNET_LOGON, HOURNET_GET_PLAN, HOURNET_GET_PLAN, VIEWERNET_LOGOFF}), Codes());
    // The first parameter separates the two reads: 0 asks for the bits, 2 for the ranges. Both go
    // out under a single log-on.
    EXPECT_EQ(0u, script.sent[1].param1);
    EXPECT_EQ(2u, script.sent[2].param1);
    for (int i : {1, 2}) {
        EXPECT_EQ("ShiftOn", script.sent[i].text.ToUtf8());
        EXPECT_EQ(57u, script.sent[i].param2) << "the log-on number";
    }
    EXPECT_EQ(15, box->Plan.At(0, 0));
    EXPECT_EQ(0, box->Plan.At(0, 1));
    script.sent.clear();
    box->Project = u"Child";
    // Moves to the holiday plan, which is loaded anew from the server. Pump has to finish that
    // before the cell is changed, or the load would meet an edited plan.
    box->SwitchHolidays();
    Pump();
    box->ToggleCells(9, 0, true);
    EXPECT_TRUE(box->Save());
    Pump();
    ASSERT_GE(script.sent.size(), 2u);
    // The last request is the log-off, so the save is the one before it; the size check above
    // keeps this index in range.
    const auto& set = script.sent[script.sent.size() - 2];
    EXPECT_EQ(HOURNET_SET_PLAN, set.code);
    EXPECT_EQ(1u, set.param1) << "holidays";
    // The project comes before the scheduler with "|", the plan follows after a tab. Hour 8 came
    // as 15 and the click filled hour 9, so the byte is 15 | 240, that is 255.
    EXPECT_EQ("Child|ShiftOn\tB255", set.text.ToUtf8()) << "hour 8 from the server, hour 9 edited";
    EXPECT_FALSE(box->IsModified());
}

TEST_F(HourListRemote, AnUnansweredSaveLeavesThePlanToBeStored) {
    box->editmode = 0;
    ASSERT_TRUE(box->StartRuntime(TRUE));
    Pump();
    timeOutSave = true;
    box->ToggleCells(8, 0, true);
    // Save returns true because the request went out. Only the server's answer clears the modified
    // state, and here it never comes.
    EXPECT_TRUE(box->Save());
    Pump();
    EXPECT_TRUE(box->IsModified()) << "the server never took the plan";
}

// A server that stops answering: the plan is unavailable while it is away,
// the failure said once however often the selector asks again, and the
// plan shows again by itself once the server answers, loaded when the
// screen opens or on Holidays. An edited plan whose save got no answer
// stays edited: nothing is loaded over it.
TEST_F(HourListRemote, AServerThatStopsAnsweringIsSaidOnceAndThePlanComesBack) {
    // Collects the lines written to the system page, where the failure is announced.
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    const auto logOns = [&] { return scriptedstation::CountCode(script, VIEWERNET_LOGON); };
    struct Case {
        const char* name;
        int away;
        const char* said;
    } cases[] = {
        {"time-out, the grid at the start", 1, "Timeout connecting to the server 'Plant'"},
        {"transport error on Holidays", 2, "Delivery transport error code '206'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        away = c.away;
        system.lines.clear();
        // Both cases use one box. The first finds it stopped and starts it; the second finds it
        // running and causes a new load through Holidays.
        if (!box->Running) {
            box->editmode = 0;
            ASSERT_TRUE(box->StartRuntime(TRUE));
        } else {
            box->SwitchHolidays();
            ASSERT_TRUE(box->HolidaysMode);
        }
        const int asked = logOns();
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                Pump(1);
                // Two more log-ons than at the start of the wait prove that the box tried again by
                // itself. The single line expected below therefore means that the repeat was kept
                // quiet.
                return logOns() >= asked + 2;
            },
            10000))
            << "asked again while away";
        Pump();
        EXPECT_EQ(kHourCellUnavailable, box->Plan.At(0, 0));
        ASSERT_EQ(1u, system.lines.size());
        EXPECT_EQ(c.said, CString(system.lines[0].text).ToUtf8());
        away = 0;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                Pump(1);
                // Finished means that no new attempt is due, no plan is being read and the session
                // is closed. Checking only one of them could end the wait in the middle of a load.
                return box->Net.retryAt == 0 && !box->Net.planLoading && !box->Net.loggedOn;
            },
            10000));
        EXPECT_EQ(VIEWERNET_LOGOFF, script.sent.back().code) << "the plan loaded and the session closed";
        EXPECT_EQ(15, box->Plan.At(0, 0)) << "the server's plan";
        EXPECT_TRUE(box->MirrorPlanInView());
        // (The script's ranges do not read, which is said too.)
        EXPECT_EQ(1, std::count_if(system.lines.begin(), system.lines.end(),
                                   [&](const auto& l) { return CString(l.text).ToUtf8() == c.said; }));
    }

    // A save the server never answered keeps its edits: no load is made
    // over them, now or later.
    timeOutSave = true;
    box->ToggleCells(8, 0, true);
    EXPECT_TRUE(box->Save());
    Pump();
    EXPECT_TRUE(box->IsModified());
    EXPECT_EQ(0u, box->Net.retryAt) << "no load waits";
    EXPECT_NE(HOURNET_GET_PLAN, script.sent.back().code);
}

// With a backup server, a save that got no answer keeps its edits (no
// plan is loaded over them) and goes to the backup when saved again.
TEST_F(HourListRemote, AnUnansweredSaveWithABackupKeepsItsEdits) {
    box->editmode = 0;
    box->BackupServer = u"Spare";
    ASSERT_TRUE(box->StartRuntime(TRUE));
    Pump();
    ASSERT_EQ(15, box->Plan.At(0, 0));
    timeOutSave = true;
    box->ToggleCells(8, 0, true);
    const BYTE edited = box->Plan.At(8, 0);
    // Cleared after the first load, so the counts below cover only the two saves: no plan may be
    // read, and there must be two store requests.
    script.sent.clear();
    EXPECT_TRUE(box->Save());
    Pump();
    EXPECT_TRUE(box->IsModified());
    EXPECT_EQ(edited, box->Plan.At(8, 0));
    EXPECT_EQ(0, scriptedstation::CountCode(script, HOURNET_GET_PLAN));
    timeOutSave = false;
    EXPECT_TRUE(box->Save());
    Pump();
    EXPECT_FALSE(box->IsModified());
    ASSERT_EQ(2, scriptedstation::CountCode(script, HOURNET_SET_PLAN));
    // The request before the closing log-off is the second save, and it carries the backup's name.
    // The first one got no answer from the server in use.
    EXPECT_EQ("Spare", script.sent[script.sent.size() - 2].server.ToUtf8());
}

TEST_F(HourListRemote, ListsAskAgainWhileTheServerCollects) {
    box->ShowComboScheduler = true;
    box->Project = u"Child";
    box->RecalcLayout(TRUE);
    ASSERT_TRUE(box->StartRuntime(TRUE));
    Pump();
    script.sent.clear();
    // Three answers say that the server is still collecting, so the drop-down has to ask four
    // times, each time with the project as the text. Its list is filled from the last answer.
    busy = 3;
    box->OnComboDropDown(box->GetSchedulerBox());
    Pump(8);
    int lists = 0;
    for (const auto& s : script.sent)
        if (s.code == HOURNET_SCHEDULERS) {
            ++lists;
            EXPECT_EQ("Child", s.text.ToUtf8());
        }
    EXPECT_EQ(4, lists);
    EXPECT_EQ("ShiftOn|Night", box->GetSchedulerBox()->ListData.ToUtf8());
}

TEST_F(HourListRemote, OldServersGetNoValueRequests) {
    box->ShowColumVariable = box->ShowColumValue = true;
    box->PromptPad = true;
    for (const char16_t* answer : {u"57|1054", u"57|1055"}) {
        logOn = answer;
        // The number from the log-on is learned when the box starts, so it is stopped and started
        // again for each answer.
        box->StopRuntime();
        CGridCtrl& grid = Start();
        Pump();
        script.sent.clear();
        // Column 3 holds the variable and column 4 the value. The variable is written directly,
        // and only the value goes through the typed path that may ask the server.
        grid.SetItemText(1, 3, u"Level");
        grid.SetFocusCell(1, 4);
        box->FireTextChanged(u"12");
        Pump();
        bool asked = false;
        for (const auto& s : script.sent) asked = asked || s.code == HOURNET_VALUE_CHECK;
        EXPECT_EQ(CString(answer) == u"57|1055", asked) << CString(answer).ToUtf8();
        // The typed value stays in the cell in both rounds, whether the server was asked about it
        // or not.
        EXPECT_EQ("12", grid.GetItemText(1, 4).ToUtf8());
    }
}

TEST_F(HourListRemote, RefusedValuesAreAnnouncedWithTheirLimits) {
    box->ShowColumVariable = box->ShowColumValue = true;
    valueAnswer = u"FALSE|0.5|99.9";
    CGridCtrl& grid = Start();
    Pump();
    // The configured text is filled with the limits 0.5 and 99.9. A whole-number conversion cuts
    // off the fraction, so "%d to %d" shows 0 to 99. "%%" prints a percent sign and uses up no
    // limit, which is why "%d%% of %d %d" gives "0% of 99 %d".
    struct Case {
        const char16_t* configured;
        const char* shown;
    } cases[] = {{u"from %d to %d", "from 0 to 99"},
                 {u"%.1f..%.1f", "0.5..99.9"},
                 {u"%s and %f", "%s and %f"},  // with a text conversion: as written
                 {u"%s %d %n", "%s 0 %n"},  // only number conversions take a limit
                 {u"%d%% of %d %d", "0% of 99 %d"}};  // two limits at most
    // Each case takes a row of its own, so the refused colour found there cannot come from an
    // earlier case.
    int row = 1;
    for (const Case& c : cases) {
        box->ValueErrorString = c.configured;
        messages.shown.clear();
        grid.SetItemText(row, 3, u"Level");
        grid.SetFocusCell(row, 4);
        box->FireTextChanged(u"150");
        Pump();
        ASSERT_EQ(1u, messages.shown.size()) << CString(c.configured).ToUtf8();
        EXPECT_EQ(c.shown, messages.shown[0].ToUtf8());
        EXPECT_EQ(0x000080u, grid.GetItemBkColour(row, 4) & 0xFFFFFF);
        ++row;
    }
    // The four refused rows are still in the list. Save must fail and leave the box modified, so
    // that the values can be corrected.
    EXPECT_FALSE(box->Save()) << "a refused value keeps the list from being stored";
    EXPECT_TRUE(box->IsModified());
}

// A script naming another server leaves the one in use and loads again:
// with no server left, from this station.
TEST_F(HourListRemote, AScriptedServerChangeLoadsThePlanAgain) {
    box->editmode = 0;
    ASSERT_TRUE(box->StartRuntime(TRUE));
    Pump();
    EXPECT_EQ(15, box->Plan.At(0, 0)) << "the server's plan";
    // Makes this station's plan empty, so hour 0 tells the two sources apart: 15 from the server,
    // 0 from the link.
    std::memset(link.plan, 0, kHourPlanPackedBytes);
    script.sent.clear();
    IDispatch* d = membercases::NamedItem(*box, u"HourSelectorInterface");
    // An empty name leaves no server at all, so the box gives up its binding and reads from the
    // link within this call. The earlier session was already closed, so not even a log-off is
    // sent.
    membercases::Members(d, {{u"NetworkServerName", VBstr(u""), S_OK, 0, u""}});
    EXPECT_TRUE(script.sent.empty()) << "nothing asked of any server";
    EXPECT_FALSE(box->Net.bound);
    EXPECT_TRUE(box->HasScheduler());
    EXPECT_EQ(0, box->Plan.At(0, 0)) << "this station's plan";
    // The box is no longer bound to a server, so setting the names again, backup first, stores
    // them without starting a conversation.
    membercases::Members(d, {{u"NetworkBackupServerName", VBstr(u"Spare"), S_OK, 0, u"Spare"},
                             {u"NetworkServerName", VBstr(u"Plant"), S_OK, 0, u"Plant"}});
    EXPECT_TRUE(script.sent.empty()) << "an unbound window only stores the names";
}

}  // namespace

namespace {

// The list grid follows a group above the selector: hidden with it, back
// when it shows again.
TEST_F(HourList, TheListGridFollowsAGroupAboveTheSelector) {
    link.lists[0] = {Range(6, 0, 14, 0)};
    CGridCtrl& grid = Start();
    ASSERT_TRUE(box->IsListMode());
    ASSERT_TRUE(grid.IsWindowVisible());
    CDrawGroup group(RECT{0, 0, 600, 400});
    // The group becomes the object whose visibility the selector follows. Changing Visible does
    // not reach the list window by itself; SyncChildWindow carries it over, both for hiding and
    // for showing.
    box->VisibilityParent = &group;
    group.Visible = 0;
    box->SyncChildWindow(TRUE);
    EXPECT_FALSE(grid.IsWindowVisible());
    // The scheduler's data changes while the list is hidden, so the 07:00 found at the end can
    // only come from a new read.
    link.lists[0] = {Range(7, 0, 15, 0)};
    group.Visible = 1;
    box->SyncChildWindow(TRUE);
    EXPECT_TRUE(grid.IsWindowVisible());
    box->FillList();
    EXPECT_EQ("07:00", grid.GetItemText(1, 1).ToUtf8()) << "shown again, the list shows the scheduler's ranges";
    // The group is a local object and ends with this test, while the box lives until TearDown. The
    // pointer is turned back to the box itself so that it does not outlive the group.
    box->VisibilityParent = box.get();
}

}  // namespace
