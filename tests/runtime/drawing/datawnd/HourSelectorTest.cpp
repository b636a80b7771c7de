// The hour selector over a scheduler's plan: clicks change the quarters,
// Save hands the plan over (the days nobody could edit unchanged), a save
// that fails says so and keeps the edits, Cancel drops them, the stored
// form, and the painted hour grid.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/ui/Wnd.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

// A scheduler of the week-plan kind, as the application's link shows it.
class FakeSchedulers : public IHourSchedulerLink {
public:
    bool ReadPlan(CWdeDoc*, const CString& name, bool holidays, BYTE* packed, bool& hasHolidays) override {
        std::lock_guard lock(mutex);
        if (name != u"ShiftOn") return false;
        std::memcpy(packed, holidays ? holidayPlan : plan, kHourPlanPackedBytes);
        hasHolidays = true;
        return true;
    }
    bool WritePlan(CWdeDoc*, const CString& name, bool holidays, const CHourWeekPlan& p) override {
        std::lock_guard lock(mutex);
        if (name != u"ShiftOn" || failWrites) return false;
        p.PackInto(holidays ? holidayPlan : plan);
        ++writes;
        return true;
    }
    bool CanWrite(CWdeDoc*, const CString&) override { return writable; }
    bool ReadDayList(CWdeDoc*, const CString& name, bool holidays, int day,
                     std::vector<CHourListRange>& ranges) override {
        std::lock_guard lock(mutex);
        if (name != u"ShiftOn") return false;
        ranges = lists[holidays ? 1 : 0][static_cast<size_t>(day)];
        ++listReads;
        return true;
    }
    int listReads = 0;
    std::mutex mutex;
    BYTE plan[kHourPlanPackedBytes] = {};
    BYTE holidayPlan[kHourPlanPackedBytes] = {};
    // The ranges of each day (normal plan, holidays plan).
    HourWeekLists lists[2];
    bool failWrites = false, writable = true;
    int writes = 0;
};

class HourSelector : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kHourPlanPackedBytes; ++i) link.plan[i] = static_cast<BYTE>(i % 3 ? 0 : 0xF0);
        CDrawHourSelector::SetSchedulerLink(&link);
        view = std::make_unique<logwndtest::ViewScreen>();
        box = std::make_unique<CDrawHourSelector>(RECT{0, 0, 480, 240});
        box->SetScreen(view.get());
        box->scheduler = u"ShiftOn";
        box->Pen.lopnColor = RGB(0, 0, 0);
        box->Brush.lbColor = RGB(230, 230, 230);
        box->CellColor = RGB(0, 120, 215);
        box->RecalcPosition(nullptr, FALSE);
    }
    void TearDown() override {
        box.reset();
        view.reset();
        CDrawHourSelector::SetSchedulerLink(nullptr);
    }
    POINT Centre(int hour, int day) const {
        const POINT o = box->CellOrigin(hour, day);
        return {o.x + 3, o.y + 3};
    }
    void Click(POINT p) {
        box->OnLButtonDown(0, p);
        box->OnLButtonUp(0, p);
    }
    FakeSchedulers link;
    std::unique_ptr<logwndtest::ViewScreen> view;
    std::unique_ptr<CDrawHourSelector> box;
};

TEST_F(HourSelector, ClicksCycleQuartersAndSaveHandsThePlanOver) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    ASSERT_TRUE(box->HasScheduler());
    EXPECT_EQ(0, box->Plan.At(0, 2));
    EXPECT_EQ(15, box->Plan.At(0, 1)) << "byte 0 high nibble";
    for (BYTE expected : {15, 1, 3}) {
        Click(Centre(2, 0));
        EXPECT_EQ(expected, box->Plan.At(0, 2));
    }
    EXPECT_TRUE(box->IsModified());
    const RECT save = box->GetButtonRect(HOURBTN_SAVE);
    Click(POINT{(save.left + save.right) / 2, (save.top + save.bottom) / 2});
    EXPECT_EQ(1, link.writes);
    EXPECT_FALSE(box->IsModified());
    EXPECT_EQ(0x03, link.plan[1] & 0x0F) << "Monday 02:00-02:29";
    // A click right of the last hour changes nothing.
    const RECT area = box->GetHourArea();
    Click(POINT{area.right - 1, Centre(0, 3).y});
    EXPECT_FALSE(box->IsModified());
}

// A press and a drag over the cells: each cell the pointer passes takes
// the value the pressed cell took; cells of another day in editmode 2, and
// moves without the button, change nothing.
TEST_F(HourSelector, ADragGivesThePassedCellsThePressedCellsValue) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    ASSERT_EQ(0, box->Plan.At(1, 4));
    box->OnLButtonDown(MK_LBUTTON, Centre(4, 1));
    for (int h = 5; h <= 8; ++h) box->OnMouseMove(MK_LBUTTON, Centre(h, 1));
    box->OnMouseMove(MK_LBUTTON, Centre(8, 2));
    box->OnLButtonUp(0, Centre(8, 2));
    for (int h = 4; h <= 8; ++h) EXPECT_EQ(15, box->Plan.At(1, h)) << h;
    EXPECT_EQ(15, box->Plan.At(2, 8)) << "the grid of editmode 0 edits every day";
    EXPECT_EQ(0, box->Plan.At(1, 9));
    box->OnMouseMove(0, Centre(9, 1));
    EXPECT_EQ(0, box->Plan.At(1, 9)) << "a move after the release";
    EXPECT_TRUE(box->IsModified());
    // Pressed on a cell that is on, the drag switches the passed cells to
    // the pressed cell's next quarter mask.
    box->OnLButtonDown(MK_LBUTTON, Centre(4, 1));
    box->OnMouseMove(MK_LBUTTON, Centre(5, 1));
    box->OnLButtonUp(0, Centre(5, 1));
    EXPECT_EQ(1, box->Plan.At(1, 4));
    EXPECT_EQ(1, box->Plan.At(1, 5));
    // editmode 2: only the current day.
    box->editmode = 2;
    box->CurrentDay = 3;
    box->LoadSchedulerPlan();
    box->OnLButtonDown(MK_LBUTTON, Centre(10, 3));
    box->OnMouseMove(MK_LBUTTON, Centre(11, 3));
    box->OnMouseMove(MK_LBUTTON, Centre(11, 4));
    box->OnLButtonUp(0, Centre(11, 4));
    EXPECT_EQ(15, box->Plan.At(3, 10));
    EXPECT_EQ(15, box->Plan.At(3, 11));
    EXPECT_EQ(link.plan[4 * 12 + 5] >> 4, box->Plan.At(4, 11));
}

// The keys act on a focus the operator sees: Space before any click or
// arrow key changes nothing (it used to switch the whole week, unseen);
// an arrow from there focuses an hour's column, one from a cell reaches its
// day's label, and each of these is drawn where Space will act.
TEST_F(HourSelector, SpaceActsOnlyOnAFocusTheOperatorChoseAndSees) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->HasFocus = 1;  // as the screen's focus object
    for (int h = 0; h < 24; ++h) box->Plan.At(0, h) = box->Plan.At(1, h) = 15;
    const CHourWeekPlan before = box->Plan;
    box->OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_FALSE(box->IsModified());
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h) ASSERT_EQ(before.At(d, h), box->Plan.At(d, h)) << d << " " << h;
    // Right: hour 0 of every day.
    box->OnKeyDown(VK_RIGHT, 1, 0);
    box->OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(0, box->Plan.At(0, 0));
    EXPECT_EQ(0, box->Plan.At(3, 0));
    EXPECT_EQ(15, box->Plan.At(0, 1));
    // A click on Tuesday 05:00, Left five times: Tuesday's label.
    Click(Centre(5, 1));
    ASSERT_EQ(1, box->Plan.At(1, 5));
    for (int i = 0; i < 6; ++i) box->OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(-1, box->FocusHour);
    EXPECT_EQ(1, box->FocusDay);
    box->Running = 0;  // no marker of the present day
    auto paint = [&](testgdi::Canvas& canvas) {
        canvas.Fill(0xFFFFFF);
        box->Draw(canvas.dc);
    };
    testgdi::Canvas row(480, 240), none(480, 240);
    paint(row);
    box->FocusChosen = false;
    paint(none);
    box->FocusChosen = true;
    box->Running = 1;
    // The focus runs along the row's bottom edge to its last hour.
    const POINT last = box->CellOrigin(23, 1), end = box->CellOrigin(24, 2);
    int marked = 0;
    for (int x = last.x; x < end.x; ++x) marked += row.Rgb(x, end.y - 1) != none.Rgb(x, end.y - 1);
    EXPECT_GT(marked, 0) << "the day row's focus is drawn";
    // Tuesday's 00:00 is off: the whole day goes on.
    box->OnKeyDown(VK_SPACE, 1, 0);
    for (int h = 0; h < 24; ++h) EXPECT_EQ(15, box->Plan.At(1, h)) << h;
    EXPECT_EQ(0, box->Plan.At(0, 0)) << "Monday stays";
}

TEST_F(HourSelector, SavingOneDayKeepsTheOthersAsTheSchedulerHasThem) {
    // The hour grid of an object that also lists (it starts with the list).
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->editmode = 2;
    box->CurrentDay = 4;
    box->LoadSchedulerPlan();
    BYTE before[kHourPlanPackedBytes];
    std::memcpy(before, link.plan, sizeof before);
    // The other days show as the scheduler has them; only Friday is edited.
    EXPECT_EQ(before[0] & 0x0F, box->Plan.At(0, 0));
    box->ToggleCells(-1, 4, true);  // Friday's whole row
    box->ToggleCells(-1, -1, true);  // the corner: available cells only
    box->ToggleCells(7, 1, true);  // another day: refused
    EXPECT_TRUE(box->Save());
    for (int i = 0; i < kHourPlanPackedBytes; ++i)
        if (i / 12 != 4) {
            EXPECT_EQ(before[i], link.plan[i]) << "byte " << i;
        }
    for (int k = 0; k < 12; ++k) EXPECT_EQ(box->Plan.At(4, 0) ? 0xFF : 0x00, link.plan[4 * 12 + k]);
}

TEST_F(HourSelector, AFailedSaveSaysSoAndKeepsTheEdits) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->ToggleCells(5, 5, true);
    link.failWrites = true;
    logwndtest::DbmsPage system(IDS_PAGE_SYSTEM);
    EXPECT_FALSE(box->Save());
    EXPECT_TRUE(box->IsModified());
    ASSERT_FALSE(system.lines.empty());
    EXPECT_NE(std::u16string::npos, system.lines.back().text.find(u"not saved"));
    // Cancel goes back to the scheduler's plan.
    box->ReloadFromScheduler();
    EXPECT_FALSE(box->IsModified());
    EXPECT_EQ(0, box->Plan.At(5, 5));
    // Without the right to write nothing changes.
    link.writable = false;
    Click(Centre(5, 5));
    EXPECT_EQ(0, box->Plan.At(5, 5));
    EXPECT_FALSE(box->Save());
}

TEST_F(HourSelector, UnknownSchedulerLeavesEveryCellUnavailable) {
    box->scheduler = u"Nobody";
    ASSERT_TRUE(box->StartRuntime(TRUE));
    EXPECT_FALSE(box->HasScheduler());
    EXPECT_EQ(kHourCellUnavailable, box->Plan.At(3, 3));
    box->ToggleCells(3, 3, true);
    EXPECT_EQ(kHourCellUnavailable, box->Plan.At(3, 3));
    // Such a cell is filled with its own 8 x 8 pattern in the DC's two
    // colours, fixed to the origin: every row of it, not a few hatch lines
    // (the quarter-hour dots run over it).
    box->Running = 0;
    testgdi::Canvas canvas(480, 240);
    canvas.Fill(0xFFFFFF);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    SetBkColor(canvas.dc, RGB(255, 255, 255));
    box->Draw(canvas.dc);
    static const BYTE rows[8] = {0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB};
    const POINT o = box->CellOrigin(3, 3), end = box->CellOrigin(4, 4);
    int wrong = 0, cells = 0;
    for (int y = o.y + 2; y < end.y - 2; ++y)
        for (int x = o.x + 2; x < end.x - 2; ++x, ++cells) {
            if (canvas.Rgb(x, y) == 0x646464) continue;
            const bool set = rows[y & 7] & (0x80 >> (x & 7));
            wrong += canvas.Rgb(x, y) != (set ? 0xFFFFFFu : 0x000000u);
        }
    EXPECT_GT(cells, 0);
    EXPECT_EQ(0, wrong) << "of " << cells;
}

TEST_F(HourSelector, StoredFormUnderItsTypeName) {
    std::unique_ptr<CDrawObj> o =
        controltest::LoadXML(u"<obj kind=\"HourSelector\"><HourSelector x=\"5\" y=\"6\" width=\"300\" height=\"150\"/>"
                             u"<border>1</border><execution scheduler=\"ShiftOn\"/>"
                             u"<style editmode=\"9\" ShowHolidaysBtn=\"1\" Day1=\"Mo\" ButtonPos=\"1\" "
                             u"ButtonSize=\"7\"/></obj>");
    auto* h = dynamic_cast<CDrawHourSelector*>(o.get());
    ASSERT_TRUE(h);
    EXPECT_EQ("ShiftOn", h->scheduler.ToUtf8());
    EXPECT_EQ(0, h->editmode) << "out of range";
    EXPECT_EQ(2, h->ButtonSize) << "out of range: the largest, as the other windows read it";
    EXPECT_TRUE(h->ShowHolidaysBtn);
    EXPECT_EQ(1, h->ButtonPos);
    EXPECT_EQ(1, h->border);
    EXPECT_EQ("Mo", h->Day[1].ToUtf8());
    auto again = controltest::LoadXML(controltest::SaveXML(*h, u"HourSelector"));
    auto* g = dynamic_cast<CDrawHourSelector*>(again.get());
    ASSERT_TRUE(g);
    EXPECT_EQ("Mo", g->Day[1].ToUtf8());
    EXPECT_EQ(305, g->LogicalRect.right);

    // The compiled screen's form keeps the same settings, and what follows
    // it in the stream is read where it was written.
    h->Project = u"Line2";
    h->ButtonSize = 2;
    h->CellColorHolidays = RGB(1, 2, 3);
    h->HolidaysBtnText = u"Free days";
    h->Brush.lbStyle = 77;  // no brush has it: read back as solid
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        h->Serialize(ar);
        ar << CString(u"next");
    }
    file.SeekToBegin();
    CDrawHourSelector back;
    CString next;
    {
        CArchive ar(&file, CArchive::load);
        back.Serialize(ar);
        ar >> next;
    }
    EXPECT_EQ("next", next.ToUtf8());
    EXPECT_EQ("ShiftOn", back.scheduler.ToUtf8());
    EXPECT_EQ("Line2", back.Project.ToUtf8());
    EXPECT_EQ(305, back.LogicalRect.right);
    EXPECT_EQ(1, back.border);
    EXPECT_TRUE(back.ShowHolidaysBtn);
    EXPECT_EQ(2, back.ButtonSize);
    EXPECT_EQ(UINT(BS_SOLID), back.Brush.lbStyle);
    EXPECT_EQ(1, back.ButtonPos);
    EXPECT_EQ("Free days", back.HolidaysBtnText.ToUtf8());
    EXPECT_EQ("Mo", back.Day[1].ToUtf8());
    EXPECT_EQ(RGB(1, 2, 3), back.CellColorHolidays);
    EXPECT_EQ(0, std::memcmp(&h->ListFont, &back.ListFont, sizeof back.ListFont));
}

TEST(HourSelectorDays, OlderProjectsStoredTheWeekFromSunday) {
    // The build of the project being read, as the application reports it.
    class BuildHost : public CCommandHost {
    public:
        explicit BuildHost(LONG b) : build(b) { SetCommandHost(this); }
        ~BuildHost() override { SetCommandHost(nullptr); }
        LONG GetProjectBuild(CWdeDoc*) override { return build; }
        LONG build;
    };
    const CString xml = u"<obj kind=\"HourSelector\"><style Day0=\"Wk\" Day1=\"Sunday\" Day2=\"Mon\" Day3=\"Tue\" "
                        u"Day4=\"Wed\" Day5=\"Thu\" Day6=\"Fri\" Day7=\"Sat\"/></obj>";
    const struct {
        LONG build;
        const char* labels;  // Day0 ... Day7 as read
    } cases[] = {
        {1007, "Wk Mon Tue Wed Thu Fri Sat Sunday"}, {1, "Wk Mon Tue Wed Thu Fri Sat Sunday"},
        {1008, "Wk Sunday Mon Tue Wed Thu Fri Sat"}, {1100, "Wk Sunday Mon Tue Wed Thu Fri Sat"},
        {-1, "Wk Sunday Mon Tue Wed Thu Fri Sat"},  // build not known yet: read as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        BuildHost host(c.build);
        std::unique_ptr<CDrawObj> o = controltest::LoadXML(xml);
        auto* h = dynamic_cast<CDrawHourSelector*>(o.get());
        ASSERT_TRUE(h);
        std::string labels;
        for (const CString& d : h->Day) labels += (labels.empty() ? "" : " ") + d.ToUtf8();
        EXPECT_EQ(c.labels, labels);
        // Saved in today's order, read back unchanged.
        SetCommandHost(nullptr);
        auto again = controltest::LoadXML(controltest::SaveXML(*h, u"HourSelector"));
        auto* g = dynamic_cast<CDrawHourSelector*>(again.get());
        ASSERT_TRUE(g);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(h->Day[i], g->Day[i]) << i;
    }
}

TEST_F(HourSelector, PaintedHourGrid) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->Running = 0;  // no marker of the present day in the picture
    for (int h = 8; h < 16; ++h) box->Plan.At(2, h) = 15;
    box->Plan.At(2, 7) = 12;
    box->Plan.At(2, 16) = 3;
    box->Plan.At(6, 0) = kHourCellUnavailable;
    testgdi::Canvas canvas(480, 240);
    box->Draw(canvas.dc);
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "datawnd/hourselector-grid");
}

// At run time today's label points at its row from both sides and the
// header of the present hour at its minute, in the cells' colour.
TEST_F(HourSelector, TodayAndThePresentHourAreMarked) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    testgdi::Canvas canvas(480, 240);
    box->Draw(canvas.dc);
    const RECT area = box->GetHourArea();
    const POINT first = box->CellOrigin(0, 0), next = box->CellOrigin(0, 1);
    const int pitch = next.y - first.y, a = (first.x - area.left) / 10;
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const int today = (st.wDayOfWeek + 6) % 7;
    const int mid = first.y + today * pitch + pitch / 2;
    auto isCell = [&](int x, int y) { return canvas.Rgb(x, y) == 0x0078D7u; };  // RGB(0, 120, 215) in the bitmap
    EXPECT_TRUE(isCell(area.left + a / 2 + 1, mid)) << "left of today's label";
    EXPECT_TRUE(isCell(first.x - a / 2 - 1, mid)) << "right of today's label";
    EXPECT_FALSE(isCell(area.left + a / 2 + 1, mid + pitch)) << "another day";
    int marked = 0;
    for (int x = first.x; x < area.right; ++x)
        for (int y = area.top; y < first.y; ++y) marked += isCell(x, y);
    EXPECT_GT(marked, 0) << "the present hour's header";
}

CHourListRange Range(int startHour, int startMinute, int endHour, int endMinute) {
    CHourListRange r;
    r.startHour = startHour;
    r.startMinute = startMinute;
    r.endHour = endHour;
    r.endMinute = endMinute;
    return r;
}

// Each range of the scheduler is a bar over its day's row from its start to
// its end, in the pattern of the cells' colour (the holidays colour for the
// holidays plan) over the object's back colour; nothing else changes.
TEST_F(HourSelector, TheSchedulersRangesAreBarsOverTheirDays) {
    // A still clock: the present minute's marker must not move between the
    // two pictures compared.
    struct StillClock {
        StillClock() {
            CDrawHourSelector::SetClock([](SYSTEMTIME& now) { now = SYSTEMTIME{2026, 12, 1, 14, 9, 10, 0, 0}; });
        }
        ~StillClock() { CDrawHourSelector::SetClock(nullptr); }
    } still;
    box->CellColorHolidays = RGB(200, 40, 0);
    ASSERT_TRUE(box->StartRuntime(TRUE));
    const POINT o = box->CellOrigin(0, 0);
    const int pitch = box->CellOrigin(1, 0).x - o.x, rows = box->CellOrigin(0, 1).y - o.y;
    auto at = [&](int hour, int minute) { return o.x + pitch * hour + minute * pitch / 60; };
    const struct {
        const char* what;
        bool holidays;
        int day;
        CHourListRange range;
        int left, right;  // -1: no bar
    } cases[] = {
        {"whole hours", false, 2, Range(8, 0, 10, 0), at(8, 0), at(10, 0)},
        {"a start in the middle of an hour", false, 1, Range(8, 30, 9, 15), at(8, 30), at(9, 15)},
        {"no end: the end of the day", false, 4, Range(20, 0, -1, -1), at(20, 0), at(23, 59)},
        {"no end minute: the end of its hour", false, 5, Range(18, 45, 19, -1), at(18, 45), at(19, 59)},
        {"no start: no bar", false, 6, Range(-1, -1, 10, 0), -1, -1},
        {"the end before the start: no bar", false, 0, Range(15, 0, 14, 0), -1, -1},
        {"a damaged time: no bar", false, 0, Range(25, 0, 26, 0), -1, -1},
        {"the holidays plan in its colour", true, 3, Range(6, 0, 7, 0), at(6, 0), at(7, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (box->HolidaysMode != c.holidays) box->SwitchHolidays();
        ASSERT_TRUE(box->HasScheduler());
        auto paint = [&](testgdi::Canvas& canvas) {
            canvas.Fill(0xFFFFFF);
            box->Draw(canvas.dc);
        };
        for (auto& week : link.lists)
            for (auto& day : week) day.clear();
        testgdi::Canvas without(480, 240), with(480, 240);
        paint(without);
        link.lists[c.holidays ? 1 : 0][static_cast<size_t>(c.day)].push_back(c.range);
        paint(with);
        const uint32_t colour = c.holidays ? 0xC82800u : 0x0078D7u, back = 0xE6E6E6u;
        int left = -1, right = -1, stray = 0, coloured = 0, background = 0, other = 0;
        const int top = o.y + rows * c.day;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 480; ++x) {
                if (with.Rgb(x, y) == without.Rgb(x, y)) continue;
                if (y < top || y >= top + rows) {
                    ++stray;
                    continue;
                }
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x + 1);
                const uint32_t v = with.Rgb(x, y);
                (v == colour ? coloured : v == back ? background : other)++;
            }
        EXPECT_EQ(0, stray) << "outside the day's row";
        EXPECT_EQ(c.left, left);
        EXPECT_EQ(c.right, right);
        if (c.left < 0) continue;
        EXPECT_EQ(0, other) << "only the two colours of the pattern";
        EXPECT_GT(coloured, 0);
        // Cells that are on lose a quarter of their pixels to the back colour.
        EXPECT_GT(background, 0);
        // Every pixel of the bar is the pattern's, the cells' edges covered.
        for (int y = top; y < top + rows; ++y)
            for (int x = c.left; x < c.right; ++x) {
                const uint32_t v = with.Rgb(x, y);
                ASSERT_TRUE(v == colour || v == back) << x << "," << y;
            }
    }
    // A repaint of the header alone (the clock's) reads no ranges.
    testgdi::Canvas canvas(480, 240);
    const RECT area = box->GetHourArea();
    IntersectClipRect(canvas.dc, area.left, area.top, area.right, o.y);
    link.listReads = 0;
    box->Draw(canvas.dc);
    EXPECT_EQ(0, link.listReads);
    SelectClipRgn(canvas.dc, nullptr);
    box->Draw(canvas.dc);
    EXPECT_EQ(7, link.listReads);
}

// A screen that keeps the rectangles repainted and whether the object
// asked for the slow tick.
class RepaintScreen : public logwndtest::ViewScreen {
public:
    void UpdateAllViews(int hint, CObject* what) override {
        if (hint == DRAW_HINT_RECT)
            rects.push_back(static_cast<CSynopticUpdater*>(what)->Rect);
        else
            ++whole;
    }
    void RegisterTimedObject(CDrawObj* object, bool s) override {
        logwndtest::ViewScreen::RegisterTimedObject(object, s);
        slow += s ? 1 : 0;
    }
    void Clear() {
        rects.clear();
        whole = 0;
    }
    std::vector<RECT> rects;
    int whole = 0, slow = 0;
};

bool Same(const RECT& a, const RECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SYSTEMTIME& FakeNow() {
    static SYSTEMTIME now{};
    return now;
}
void FakeClock(SYSTEMTIME& now) { now = FakeNow(); }

class HourSelectorClock : public HourSelector {
protected:
    void SetUp() override {
        HourSelector::SetUp();
        CDrawHourSelector::SetClock(&FakeClock);
        box->SetScreen(&screen);
        box->RecalcPosition(nullptr, FALSE);
        Set(2026, 12, 1, 14, 9, 10);  // Monday 09:10
    }
    void TearDown() override {
        box.reset();
        CDrawHourSelector::SetClock(nullptr);
        HourSelector::TearDown();
    }
    static void Set(WORD year, WORD month, WORD weekDay, WORD day, WORD hour, WORD minute) {
        FakeNow() = SYSTEMTIME{year, month, weekDay, day, hour, minute, 0, 0};
    }
    RECT Header() const {
        const RECT a = box->GetHourArea();
        return RECT{a.left, a.top, a.right, box->CellOrigin(0, 0).y};
    }
    RECT Labels() const {
        const RECT a = box->GetHourArea();
        return RECT{a.left, a.top, box->CellOrigin(0, 0).x, a.bottom};
    }
    // The slow tick: the rectangles it repaints, then the paint they ask for.
    std::vector<RECT> Tick() {
        screen.Clear();
        box->ProcessPendingChanges();
        const std::vector<RECT> rects = screen.rects;
        testgdi::Canvas canvas(480, 240);
        box->Draw(canvas.dc);
        return rects;
    }
    RepaintScreen screen;
};

// A panel left on the screen follows the clock on the slow tick: the
// header repaints when the minute's triangle moves or the hour changes, the
// day labels when the day changes, and nothing else is repainted.
TEST_F(HourSelectorClock, TheMarkersFollowTheClockOnTheSlowTick) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    EXPECT_EQ(1, screen.slow) << "the slow tick, no timer of its own";
    Tick();
    EXPECT_TRUE(Tick().empty()) << "nothing moved";
    const POINT o = box->CellOrigin(0, 0);
    const int pitch = box->CellOrigin(1, 0).x - o.x;
    ASSERT_EQ(10 * pitch / 60, 11 * pitch / 60) << "the grid's pitch lets 09:11 keep 09:10's place";
    Set(2026, 12, 1, 14, 9, 11);
    EXPECT_TRUE(Tick().empty()) << "a minute that keeps the triangle's place";
    const struct {
        const char* what;
        WORD weekDay, day, hour, minute;
        bool header, labels;
    } steps[] = {
        {"the triangle moves on", 1, 14, 9, 45, true, false},
        {"the next hour", 1, 14, 10, 45, true, false},
        {"Tuesday", 2, 15, 0, 0, true, true},
        {"a Sunday", 0, 20, 0, 0, false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Set(2026, 12, s.weekDay, s.day, s.hour, s.minute);
        const std::vector<RECT> rects = Tick();
        EXPECT_EQ(size_t(s.header) + size_t(s.labels), rects.size());
        for (const RECT& r : rects) EXPECT_TRUE((s.header && Same(r, Header())) || (s.labels && Same(r, Labels())));
        EXPECT_TRUE(Tick().empty()) << "once";
    }
    // Drawn now: Sunday's label carries the triangles, the first hour's
    // header the minute's.
    testgdi::Canvas canvas(480, 240);
    box->Draw(canvas.dc);
    const RECT area = box->GetHourArea();
    const int rows = box->CellOrigin(0, 1).y - o.y, a = (o.x - area.left) / 10;
    auto isCell = [&](int x, int y) { return canvas.Rgb(x, y) == 0x0078D7u; };
    EXPECT_TRUE(isCell(area.left + a / 2 + 1, o.y + 6 * rows + rows / 2)) << "Sunday";
    EXPECT_FALSE(isCell(area.left + a / 2 + 1, o.y + rows / 2)) << "Monday";
    EXPECT_TRUE(isCell(o.x, o.y - 3)) << "the triangle at 00:00";
    // Hidden or stopped, nothing is repainted.
    box->SetVisible(FALSE);
    Set(2026, 12, 1, 21, 7, 0);
    EXPECT_TRUE(Tick().empty());
    box->SetVisible(TRUE);
    box->StopRuntime();
    EXPECT_FALSE(screen.IsTimed(box.get()));
    EXPECT_TRUE(Tick().empty());
}

// The focus moved by the keys repaints the cells it leaves and the ones it
// reaches, a click the cell it changes: never the whole grid.
TEST_F(HourSelectorClock, FocusMovesAndClicksRepaintOnlyTheirCells) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->HasFocus = 1;
    const POINT o = box->CellOrigin(0, 0), end = box->CellOrigin(24, 7);
    const int pitch = box->CellOrigin(1, 0).x - o.x, rows = box->CellOrigin(0, 1).y - o.y;
    const RECT column0{o.x, o.y, o.x + pitch, end.y}, cell00{o.x, o.y, o.x + pitch, o.y + rows},
        monday{o.x, o.y, end.x, o.y + rows};
    auto key = [&](UINT k) {
        testgdi::Canvas canvas(480, 240);
        box->Draw(canvas.dc);
        screen.Clear();
        box->OnKeyDown(k, 1, 0);
        return screen.rects;
    };
    std::vector<RECT> r = key(VK_RIGHT);
    ASSERT_EQ(1u, r.size()) << "no focus was drawn before";
    EXPECT_TRUE(Same(column0, r[0]));
    r = key(VK_DOWN);
    ASSERT_EQ(2u, r.size());
    EXPECT_TRUE(Same(column0, r[0]));
    EXPECT_TRUE(Same(cell00, r[1]));
    r = key(VK_LEFT);
    ASSERT_EQ(2u, r.size());
    EXPECT_TRUE(Same(monday, r[1]));
    key(VK_LEFT);
    EXPECT_EQ(-1, box->FocusHour) << "clamped to the day's label";
    for (int i = 0; i < 30; ++i) box->OnKeyDown(VK_RIGHT, 1, 0);
    EXPECT_EQ(23, box->FocusHour);
    EXPECT_EQ(0, box->FocusDay);
    // A click on Thursday 05:00.
    testgdi::Canvas canvas(480, 240);
    box->Draw(canvas.dc);
    screen.Clear();
    Click(Centre(5, 3));
    EXPECT_EQ(15, box->Plan.At(3, 5));
    const POINT c = box->CellOrigin(5, 3);
    const RECT cell{c.x, c.y, c.x + pitch, c.y + rows};
    bool changed = false;
    for (const RECT& x : screen.rects) {
        changed |= Same(cell, x);
        EXPECT_FALSE(x.right - x.left > 2 * pitch && x.bottom - x.top > 2 * rows) << "a wide repaint";
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(0, screen.whole);
}

// Too narrow for the list font's "23": the hour numbers get a smaller font.
TEST_F(HourSelector, NarrowGridFitsItsHourNumbers) {
    box->SetLogicalRect(RECT{0, 0, 300, 200});
    box->RecalcPosition(nullptr, FALSE);
    ASSERT_TRUE(box->StartRuntime(TRUE));
    box->Running = 0;
    testgdi::Canvas canvas(300, 200);
    box->Draw(canvas.dc);
    EXPECT_GOLDEN_PICTURE(canvas.bmp, "datawnd/hourselector-narrow");
}

}  // namespace

namespace {

IDispatch* HourInterface(CDrawHourSelector& h) {
    CPtrArray dispatches;
    CStringArray names, events;
    h.GetAutomationInfo(dispatches, names, events);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i] == u"HourSelectorInterface") return static_cast<IDispatch*>(dispatches[i]);
    return nullptr;
}

TEST_F(HourSelector, ScriptsSaveAndHearOfAFailure) {
    ASSERT_TRUE(box->StartRuntime(TRUE));
    IDispatch* d = HourInterface(*box);
    ASSERT_TRUE(d);
    box->ToggleCells(0, 0, true);
    {
        testutil::Call c;
        testutil::Invoke(c, d, u"Save", DISPATCH_METHOD, {});
        EXPECT_EQ(S_OK, c.hr);
        EXPECT_NE(0, c.Number());
    }
    box->ToggleCells(0, 0, true);
    link.failWrites = true;
    {
        testutil::Call c;
        testutil::Invoke(c, d, u"Save", DISPATCH_METHOD, {});
        EXPECT_EQ(0, c.Number()) << "the failure reaches the script";
    }
    {
        testutil::Call c;
        testutil::Invoke(c, d, u"EditMode", DISPATCH_PROPERTYPUT, {testutil::VI2(3)});
        EXPECT_NE(S_OK, c.hr);
    }
    {
        testutil::Call c;
        testutil::Invoke(c, d, u"DaysText", DISPATCH_PROPERTYPUT, {testutil::VI2(3), testutil::VBstr(u"Mi")});
        EXPECT_EQ(S_OK, c.hr);
        EXPECT_EQ("Mi", box->Day[3].ToUtf8());
        testutil::Call bad;
        testutil::Invoke(bad, d, u"DaysText", DISPATCH_PROPERTYGET, {testutil::VI2(8)});
        EXPECT_NE(S_OK, bad.hr);
    }
}

}  // namespace

namespace {

std::string SampleScreen(const char* name) {
    const char* data = std::getenv("SHMI_TEST_DATA");
    std::ifstream f(std::string(data ? data : "tests/data") + "/../../samples/Plant/RESOURCES/Plant/" + name);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The child of that name in the screen text, loaded as the screen loads it.
template <class T>
std::unique_ptr<T> SampleObject(const std::string& screen, const char* name) {
    const size_t at = screen.find(std::string("<Name>") + name + "</Name>");
    EXPECT_NE(std::string::npos, at) << name;
    if (at == std::string::npos) return nullptr;
    const size_t begin = screen.rfind("<child>", at) + 7;
    const std::string inner = screen.substr(begin, screen.find("</child>", at) - begin);
    auto object = std::make_unique<T>();
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(CString(("<obj>" + inner + "</obj>").c_str()).GetString()));
    EXPECT_TRUE(ar.FindElem(u"obj"));
    ar.IntoElem();
    object->SerializeXML(ar);
    return object;
}

TEST(PlanningSample, GridOverTheLoggerAndHourSelectorOverTheShiftPlan) {
    const std::string screen = SampleScreen("Planning.hmiscr");
    ASSERT_FALSE(screen.empty());
    auto grid = SampleObject<CDrawGridBox>(screen, "TankLogGrid");
    ASSERT_TRUE(grid);
    EXPECT_EQ("TankLog", grid->DSN.ToUtf8());
    EXPECT_EQ("TankLog", CDrawGridBox::TableNameOf(grid->Query).ToUtf8());
    EXPECT_TRUE(grid->InsertBtn && grid->DeleteBtn && grid->SaveBtn);
    EXPECT_EQ(10, grid->LogicalRect.left);
    auto hours = SampleObject<CDrawHourSelector>(screen, "ShiftPlan");
    ASSERT_TRUE(hours);
    EXPECT_EQ("PlantShift", hours->scheduler.ToUtf8());
    EXPECT_EQ(400, hours->LogicalRect.left);
    EXPECT_EQ(790, hours->LogicalRect.right);
    // Both above the foot bar of navigation buttons (the screen's last
    // twelfth of its 432 rows).
    EXPECT_LE(grid->LogicalRect.bottom, 432 - 432 / 12);
    EXPECT_LE(hours->LogicalRect.bottom, 432 - 432 / 12);
    // A refused time is said in words, not only with a beep.
    EXPECT_NE(-1, hours->ErrorString.Find(u"00:00"));
    EXPECT_NE(-1, hours->ErrorString.Find(u"23:59"));
    // Laid out for an operator: small button bars, columns fitted to their
    // values and headed in words, one heading a field of the query.
    EXPECT_EQ(0, grid->Size);
    EXPECT_EQ(0, hours->ButtonSize);
    EXPECT_FALSE(grid->AutoLayout);
    ASSERT_EQ(3, grid->ColumnList.GetSize());
    EXPECT_NE(std::string::npos, grid->Query.ToUtf8().find("SELECT TOP 500 LocalCol, Level, ReasonCol "));
    const char* headings[] = {"Time", "Level", "Reason"};
    for (INT_PTR i = 0; i < grid->ColumnList.GetSize(); ++i) EXPECT_EQ(grid->ColumnList[i].ToUtf8(), headings[i]);
}

}  // namespace
