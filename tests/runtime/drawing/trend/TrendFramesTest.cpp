// Time frames of the data-analysis kind from a table with a fixed clock,
// value scales and zoom queries of empty ranges, and the trend's script
// events with their arguments through the Basic engine.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/drawing/trend/TrendFrameClock.h"
#include "tests/runtime/drawing/trend/ScriptedTrend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using trendtest::FixedClock;

// Checks the time frames of a data-analysis trend, the placing of points and values in the plot,
// the repaint after a cursor move, and the script events. Times, points and scales are set
// directly on the trend, so results can be worked out by hand. Frame tests replace the clock
// shared by all trends through a FixedClock, which must live as long as the frames are asked for.
// The event test needs an Engine before its trend, because the handlers' Debug.Print lines are
// collected in the engine's log.
COleDateTime D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s); }

// Serves the failure messages only. Milliseconds are left out, so two times that differ by less
// than a second can print alike.
std::string Text(const COleDateTime& d) {
    SYSTEMTIME st{};
    d.GetAsSystemTime(st);
    char b[48];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    return b;
}

// Equal to the second (frames are computed in days as doubles).
void ExpectNear(const COleDateTime& got, const COleDateTime& want, const char* what) {
    // A date converts to a count of days, so a second is 1 / 86400 of a day. The limit of half a
    // second absorbs rounding in the fractions but still catches a frame that is one second off.
    EXPECT_LT(std::fabs(double(got) - double(want)), 0.5 / 86400.0)
        << what << ": " << Text(got) << " wanted " << Text(want);
}

// A screen that keeps the rectangles it is asked to repaint.
class AreaScreen : public FakeScreen {
public:
    // Only rectangle hints that carry a CSynopticUpdater are kept; other hints and a null object
    // are ignored. FakeScreen's own handling is not called.
    void UpdateAllViews(int hint, CObject* what) override {
        if (auto* u = dynamic_cast<CSynopticUpdater*>(what); hint == DRAW_HINT_RECT && u) rects.push_back(u->Rect);
    }
    // Needs an exact match. A larger repaint that merely covers the rectangle does not count.
    bool Asked(const RECT& r) const {
        for (const RECT& a : rects)
            if (EqualRect(&a, &r)) return true;
        return false;
    }
    std::vector<RECT> rects;
};

// The cursor's time label of a paused analysis is drawn in the time area:
// every move of the cursor repaints it there, not only a drag in the plot.
TEST(TrendFrames, EveryCursorMoveRepaintsItsTimeLabel) {
    AreaScreen screen;
    CDrawTrendObj t(RECT{0, 0, 320, 200});
    t.SetScreen(&screen);
    t.DataAnalysis = 1;
    t.ShowTimeArea = 1;
    t.RecalcPosition(nullptr, FALSE);
    // With an empty time area the repaint checks below would say nothing about the label.
    ASSERT_FALSE(IsRectEmpty(&t.TimeAreaRect));
    t.Running = 1;
    t.Freezed = 1;
    ASSERT_TRUE(t.SetCursorPos(10));
    EXPECT_TRUE(screen.Asked(t.TimeAreaRect)) << "a script's or a key's move";
    // Forgets the repaints of the first move, so the last check sees only what the second call
    // asks for.
    screen.rects.clear();
    EXPECT_FALSE(t.SetCursorPos(10));
    EXPECT_FALSE(screen.Asked(t.TimeAreaRect)) << "no move, no repaint";
    t.Running = 0;
}

// The rows cover the places where date arithmetic has to carry. Weeks begin on Monday, so Sunday
// 13 December 2026 belongs to the week from the 7th. Fourteen months back from March 2026 is
// twelve to March 2025 and two more to January 2025. One month back from 31 March ends on 28
// February at the same hour.
TEST(TrendFrames, CurrentAndCompareFramesFromATable) {
    const struct {
        const char* what;
        COleDateTime now;
        // The rows use 1 for minute, 2 for hour, 3 for day, 4 for week, 5 for month and 6 for
        // year.
        LONG kind;
        // With 1 the frame is the calendar unit around the present; with 2 it is the span that
        // ends at the present, so an hour at 10:15 runs from 9:15 to 10:15.
        BYTE scale;
        // A page goes one whole unit back. A positive shift also goes back, but in a smaller step:
        // months for a year, seconds for a minute. Shift -30 thus moves the minute from 10:20:00
        // to 10:20:30. A compare value of 0 means no compare frame.
        LONG page, shift, compare;
        // For a calendar unit, the end is the start of the next unit. The compare pair is left
        // empty in rows without a compare kind and is not read there.
        COleDateTime from, to, compareFrom, compareTo;
    } cases[] = {
        {"week on a Sunday afternoon", D(2026, 12, 13, 15, 30), 4, 1, 0, 0, 0, D(2026, 12, 7), D(2026, 12, 14), {}, {}},
        {"week on a Monday morning", D(2026, 12, 14, 0, 0, 1), 4, 1, 0, 0, 0, D(2026, 12, 14), D(2026, 12, 21), {}, {}},
        {"month 14 pages back from March", D(2026, 3, 10, 8), 5, 1, 14, 0, 0, D(2025, 1, 1), D(2025, 2, 1), {}, {}},
        {"year shifted 3 months back", D(2026, 3, 10), 6, 1, 0, 3, 0, D(2025, 10, 1), D(2026, 10, 1), {}, {}},
        {"minute shifted 30 seconds forward",
         D(2026, 5, 1, 10, 20, 40),
         1,
         1,
         0,
         -30,
         0,
         D(2026, 5, 1, 10, 20, 30),
         D(2026, 5, 1, 10, 21, 30),
         {},
         {}},
        {"day with the day before to compare", D(2026, 5, 1, 10), 3, 1, 0, 0, 3, D(2026, 5, 1), D(2026, 5, 2),
         D(2026, 4, 30), D(2026, 5, 1)},
        {"the last hour", D(2026, 5, 1, 10, 15), 2, 2, 0, 0, 0, D(2026, 5, 1, 9, 15), D(2026, 5, 1, 10, 15), {}, {}},
        {"the hour before the last",
         D(2026, 5, 1, 10, 15),
         2,
         2,
         1,
         0,
         0,
         D(2026, 5, 1, 8, 15),
         D(2026, 5, 1, 9, 15),
         {},
         {}},
        // No 31 February: the day before the month's end takes its last day.
        {"the last month from a 31st",
         D(2026, 3, 31, 10),
         5,
         2,
         0,
         0,
         0,
         D(2026, 2, 28, 10),
         D(2026, 3, 31, 10),
         {},
         {}},
        {"January compared with December", D(2026, 1, 20), 5, 1, 0, 0, 5, D(2026, 1, 1), D(2026, 2, 1), D(2025, 12, 1),
         D(2026, 1, 1)},
        {"year borrowed by a page in January", D(2026, 1, 5), 5, 1, 1, 0, 0, D(2025, 12, 1), D(2026, 1, 1), {}, {}},
    };
    for (const auto& c : cases) {
        // Made and destroyed once per row, so each row has its own present and the clock after the
        // loop does not overlap with one from here.
        FixedClock clock(c.now);
        // A new trend for each row, so no page, shift or compare kind carries over from the row
        // before.
        CDrawTrendObj t;
        t.DataAnalysis = 1;
        t.DateFrameQueryType = c.kind;
        t.TimeScale = c.scale;
        t.FramePage = c.page;
        t.FrameShift = c.shift;
        t.CompareFrameKind = c.compare;
        COleDateTime from, to;
        t.GetCurrentTimeFrame(from, to);
        ExpectNear(from, c.from, c.what);
        ExpectNear(to, c.to, c.what);
        if (c.compare) {
            t.GetCompareTimeFrame(from, to);
            ExpectNear(from, c.compareFrom, c.what);
            ExpectNear(to, c.compareTo, c.what);
        }
    }
    // An explicit range wins over the kind, and stops the paging buttons.
    FixedClock clock(D(2026, 5, 1));
    CDrawTrendObj t;
    t.DataAnalysis = 1;
    t.SetDateFrame(D(2026, 1, 2), D(2026, 1, 3));
    COleDateTime from, to;
    t.GetCurrentTimeFrame(from, to);
    ExpectNear(from, D(2026, 1, 2), "explicit");
    ExpectNear(to, D(2026, 1, 3), "explicit");
    EXPECT_FALSE(t.ButtonStates[CDrawTrendObj::BtnPageNext] & CDrawTrendObj::StateEnabled);
    // Compare pens are dotted polylines, only while a compare frame is chosen.
    t.AddPen(CTrendObj());
    // A filled type is set on purpose: a plain copy of the pen would keep it, so the polyline
    // check below proves the change.
    t.Pens.back().type = CTrendObj::polyarea;
    t.PrepareComparePens();
    EXPECT_TRUE(t.ComparePens.empty());
    t.CompareFrameKind = 3;
    t.PrepareComparePens();
    ASSERT_EQ(t.ComparePens.size(), 1u);
    EXPECT_EQ(t.ComparePens.front().stroke.lopnStyle, UINT(PS_DOT));
    EXPECT_EQ(t.ComparePens.front().type, CTrendObj::polyline);
}

TEST(TrendFrames, PointsArePlacedInTheFrameAndEmptyRangesPlaceNothing) {
    CDrawTrendObj t(RECT{0, 0, 300, 200});
    t.DataAnalysis = 1;
    // Set by hand without a layout, to give round numbers: 100 pixels for one hour and 50 pixels
    // for values from 0 to 100.
    t.TrendAreaRect = RECT{0, 0, 100, 50};
    t.dateFromCurrent = D(2026, 5, 1, 10);
    t.dateToCurrent = D(2026, 5, 1, 11);
    CTrendObj pen;
    pen.ScaleMin = 0;
    pen.ScaleMax = 100;
    t.Pens.push_back(pen);
    CTrendObj flat = pen;
    // A pen whose scale has no height. Its points fall inside the time frame, so only the scale
    // can keep them from being placed.
    flat.ScaleMax = flat.ScaleMin = 5;
    t.Pens.push_back(flat);
    // Loaded points are run-time data that pen copies leave behind.
    for (CTrendObj& p : t.Pens)
        p.HistoryPoints = {{double(D(2026, 5, 1, 10, 15)), 50, 192, 0}, {double(D(2026, 5, 1, 10, 45)), 100, 192, 0}};
    t.CalcTimeFramePoints();
    const CTrendObj& placed = t.Pens.front();
    ASSERT_EQ(placed.Points.size(), 2u);
    // 10:15 is a quarter of the hour, so x = 25, and value 50 is half of the height, so y = 25.
    // The second point, at 10:45 with value 100, lands at x = 75 and y = 0, because y grows
    // downwards.
    EXPECT_EQ(placed.Points[0].x, 25);
    EXPECT_EQ(placed.Points[0].y, 25);
    EXPECT_EQ(placed.Points[1].x, 75);
    EXPECT_EQ(placed.Points[1].y, 0);
    EXPECT_EQ(t.SmallestPointPos, 25u);
    EXPECT_EQ(t.LargestPointPos, 75u);
    EXPECT_TRUE(t.Pens.back().Points.empty());
    // A frame that does not end after its start places nothing either.
    t.dateToCurrent = t.dateFromCurrent;
    t.CalcTimeFramePoints();
    // The two points of the first calculation must be gone too, not just left without additions.
    EXPECT_TRUE(t.Pens.front().Points.empty());
}

TEST(TrendScales, EmptyRangesMapToZeroAndPaintWithoutFault) {
    CTrendObj lin, lg;
    lin.ScaleMin = lin.ScaleMax = 10;
    lg.log = 1;
    const struct {
        const char* what;
        CTrendObj* pen;
        double lo, hi, value;
        int offset;
    } cases[] = {
        {"linear empty range", &lin, 10, 10, 12, 0},       {"linear half", &lin, 0, 100, 50, 50},
        {"log empty range", &lg, 10, 10, 10, 0},           {"log from 0", &lg, 0, 1000, 10, 0},
        {"log one decade of three", &lg, 1, 1000, 10, 33}, {"log value 0", &lg, 1, 1000, 0, 0},
    };
    // Each row writes both limits before the call, so the rows can share two pens and their order
    // does not matter. Offsets are out of 100: on the log scale from 1 to 1000, value 10 is one
    // decade of three, hence 33.
    for (const auto& c : cases) {
        c.pen->ScaleMin = c.lo;
        c.pen->ScaleMax = c.hi;
        EXPECT_EQ(CDrawTrendObj::ValueOffset(*c.pen, c.value, 100), c.offset) << c.what;
    }
    // A trend with a flat pen and a flat log pen on their scales paints.
    CDrawTrendObj t(RECT{0, 0, 300, 200});
    t.ShowMeasureBtn = 0;
    for (int i = 0; i < 2; ++i) {
        CTrendObj p;
        p.name = i ? u"flatlog" : u"flat";
        p.log = BYTE(i);
        // The linear pen is flat at 7 and the log pen flat at 0, where a logarithm has no value
        // either.
        p.min = p.max = p.ScaleMin = p.ScaleMax = i ? 0 : 7;
        p.scale = 1;
        t.AddPen(p);
    }
    t.RecalcPosition(nullptr, FALSE);
    testgdi::Canvas canvas(300, 200);
    t.Draw(canvas.dc);
    for (CTrendObj& p : t.Pens) {
        // A division by the empty range or a logarithm of 0 stored in the scale would show here as
        // infinity or not-a-number.
        EXPECT_TRUE(std::isfinite(p.ScaleMin) && std::isfinite(p.ScaleMax));
        double a = 1, b = 2;
        // The zoom covers the whole plot, so a refusal below can only come from the pen's empty
        // scale.
        t.ZoomRect = t.TrendAreaRect;
        EXPECT_FALSE(t.GetZoomAreaScaleValues(p.name, a, b));
    }
    // A pen from 0 to 100 zoomed to the lower half of the plot.
    CTrendObj half;
    half.name = u"half";
    half.min = half.ScaleMin = 0;
    half.max = half.ScaleMax = 100;
    // Added after the painting, so the limits of 0 and 100 are still as set when the zoom is asked
    // for.
    t.Pens.push_back(half);
    RECT z = t.TrendAreaRect;
    z.top = (z.top + z.bottom) / 2;
    t.ZoomRect = z;
    // Both start outside the pen's range, so values left unwritten would fail the checks below.
    double a = -1, b = -1;
    ASSERT_TRUE(t.GetZoomAreaScaleValues(u"half", a, b));
    EXPECT_DOUBLE_EQ(a, 0.0);
    // Halving the plot can round by part of a pixel. The tolerance is the value of one pixel, 100
    // divided by the plot's height.
    EXPECT_NEAR(b, 50.0, 100.0 / (t.TrendAreaRect.bottom - t.TrendAreaRect.top));
}

// ---- script events through the Basic engine -------------------------------------------

using CSysLog = testutil::SysLogLines;

struct Engine {
    Engine() {
        plat::basic::RegisterBasicEngineClass();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InstallDrawScriptHost();
        InstallProjectLink(&log);
    }
    ~Engine() {
        // Frees this thread's script objects first, while the link, the script host and COM are
        // still in place. The rest is taken down in the reverse order of the constructor, except
        // for the engine class, which stays registered.
        CDrawSaxBasicObj::FreeThreadObjects();
        InstallProjectLink(nullptr);
        UninstallDrawScriptHost();
        CoUninitialize();
    }
    // The project link holds this member's address, so the destructor body takes the link away
    // before the member is destroyed.
    CSysLog log;
};

TEST(TrendEvents, HandlersGetTheirArgumentsAndVetoTheirActions) {
    // Declared before the trend, so it is ready when the script is handed over and outlives the
    // trend at the end.
    Engine engine;
    CScriptedTrend t(u"Sub OnCursorPosChanged(nPos As Long)\r\n"
                     u"  Debug.Print \"cursor \" & nPos\r\n"
                     u"  nPos = 99\r\n"
                     u"End Sub\r\n"
                     u"Sub OnZoomAreaChanged(X As Integer, Y As Integer, nWidth As Integer, nHeight As Integer)\r\n"
                     u"  Debug.Print \"zoom \" & X & \" \" & Y & \" \" & nWidth & \" \" & nHeight\r\n"
                     u"End Sub\r\n"
                     u"Sub OnStartZoom(FromRecord As Long, ToRecord As Long, bRet As Boolean)\r\n"
                     u"  Debug.Print \"start \" & FromRecord & \" \" & ToRecord\r\n"
                     u"  bRet = False\r\n"
                     u"End Sub\r\n"
                     u"Sub OnRecordsetMoveNext(NumRecord As Long, bRet As Boolean)\r\n"
                     u"  bRet = (NumRecord < 3)\r\n"
                     u"End Sub\r\n"
                     u"Sub OnErrorRecordset(RecordsetError As String)\r\n"
                     u"  Debug.Print \"error \" & RecordsetError\r\n"
                     u"End Sub\r\n"
                     u"Sub OnChangingState(bRet As Boolean)\r\n"
                     u"  bRet = False\r\n"
                     u"End Sub\r\n"
                     u"Sub OnResetZoom(bRet As Boolean)\r\n"
                     u"  bRet = 0\r\n"
                     u"End Sub\r\n");
    t.FireCursorPosChanged(17);
    t.FireZoomAreaChanged();  // the zoom rectangle is empty: at the client's origin less its inset
    EXPECT_FALSE(t.FireStartZoom(4, 29));
    // The handler returns NumRecord < 3, so record 2 continues the load and record 3 ends it.
    EXPECT_TRUE(t.FireRecordsetMoveNext(2));
    EXPECT_FALSE(t.FireRecordsetMoveNext(3));
    t.FireErrorRecordset(u"no table");
    EXPECT_FALSE(t.FireChangingState());
    EXPECT_FALSE(t.FireResetZoom());  // anything but True counts as False
    EXPECT_TRUE(t.FireResetPan());  // no handler
    EXPECT_TRUE(t.FireImportNext(1));
    // The zoom rectangle is all zeros and its position is reported relative to the client's
    // origin, which lies GeneralGap + 1 further in. X and Y are therefore negative by that amount.
    const int inset = t.GeneralGap + 1;
    const std::vector<CString> want = {
        u"cursor 17", CString(("zoom " + std::to_string(-inset) + " " + std::to_string(-inset) + " 0 0").c_str()),
        u"start 4 29", u"error no table"};
    // Four handlers print one line each and the others print nothing. The assertion also keeps the
    // loop below within the log.
    ASSERT_EQ(engine.log.lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(engine.log.lines[i], want[i]) << i;
    // Loads on a worker fire none of the load events.
    t.LoadOnSeparateThread = 1;
    t.FireErrorRecordset(u"skipped");
    // The handler would answer False for record 5, so True shows that it was not run.
    EXPECT_TRUE(t.FireRecordsetMoveNext(5));
    EXPECT_EQ(engine.log.lines.size(), want.size());
    // The veto of OnChangingState keeps a running trend running.
    GetGlobalData().m_bRunning = true;
    t.SetFreezed(TRUE);
    EXPECT_FALSE(t.Freezed);
    // The running flag is global to the process and is put back so that later tests do not start
    // with it set.
    GetGlobalData().m_bRunning = false;
    t.StopScript();
}

}  // namespace
