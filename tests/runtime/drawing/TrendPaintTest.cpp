// Trend layout and painting from fixed samples, compared with golden
// pictures, and the geometry rules behind them.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "tests/runtime/drawing/trend/TrendFrameClock.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

class TrendPaint : public ::testing::Test {
protected:
    void SetUp() override { GetGlobalData().m_bRunning = false; }
};

LOGFONTW TestFont() {
    LOGFONTW font{};
    font.lfHeight = -10;
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

// A trend without time-dependent texts, one minute at one sample a second.
std::unique_ptr<CDrawTrendObj> MakeTrend(RECT rect) {
    auto t = std::make_unique<CDrawTrendObj>(rect);
    t->ShowTimeArea = 0;
    t->ShowLegend = 0;
    t->borders = 0;
    t->recmsec = 0;
    t->recsec = 1;
    t->vmin = 1;
    t->RequestedPeriod = {0, 0, 1, 0, 1, 0, 1, 0};
    t->ScaleFont = t->LegendFont = t->TimeFont = TestFont();
    t->TrendBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    t->Pen = LOGPEN{PS_SOLID, {1, 1}, 0x000000};
    t->Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
    return t;
}

CTrendObj MakePen(const char16_t* name, COLORREF colour, BYTE type, double lo = 0.0, double hi = 100.0) {
    CTrendObj p;
    p.name = name;
    p.stroke = LOGPEN{PS_SOLID, {1, 1}, colour};
    p.fill = LOGBRUSH{BS_SOLID, colour, 0};
    p.type = type;
    p.min = p.ScaleMin = lo;
    p.max = p.ScaleMax = hi;
    p.scale = 0;
    return p;
}

// Fixed samples: every pen gets its function of the sample index.
void Feed(CDrawTrendObj& t, const std::function<double(int pen, int i)>& f) {
    int n = 0;
    for (CTrendObj& p : t.Pens) {
        for (DWORD i = 0; i < p.ValueCount; ++i) p.Values[i] = f(n, int(i));
        ++n;
    }
    t.ValidSamples = t.samples - 1;
    t.CalcPoints();
}

void Paint(CDrawTrendObj& t, testgdi::Canvas& canvas, RECT all) {
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(canvas.dc, &all, white);
    DeleteObject(white);
    t.Draw(canvas.dc);
}

}  // namespace

TEST_F(TrendPaint, TrendsMatchTheirGoldenPictures) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDrawTrendObj>()> make;
    };
    const RECT all{0, 0, 240, 160};
    const Case cases[] = {
        {"trend_lines_grid_buttons",
         [&] {
             auto t = MakeTrend(all);
             t->ShowPagePrevBtn = t->ShowPrevBtn = t->ShowNextBtn = t->ShowPageNextBtn = 1;
             t->AddPen(MakePen(u"A", 0x0000C0, CTrendObj::polyline));
             t->AddPen(MakePen(u"B", 0xC00000, CTrendObj::polylineStep));
             t->RecalcPosition(nullptr, FALSE);
             Feed(*t, [](int pen, int i) {
                 return pen == 0 ? 50 + 40 * std::sin(i / 6.0) : double((i / 10) % 3 * 30 + 10);
             });
             return t;
         }},
        {"trend_vertical_area_pen_grid",
         [&] {
             auto t = MakeTrend(all);
             t->vertical = 1;
             t->xnormal = t->ynormal = 1;
             t->ShowPenArea = 0;
             t->AddPen(MakePen(u"Area", 0x00A000, CTrendObj::polyarea));
             t->RecalcPosition(nullptr, FALSE);
             Feed(*t, [](int, int i) { return double((i * 7) % 90 + 5); });
             return t;
         }},
        {"trend_xy_points_scales",
         [&] {
             auto t = MakeTrend(all);
             t->XYMode = 1;
             t->samples = 12;
             auto x = MakePen(u"X", 0x800080, CTrendObj::polyline);
             x.sps = 1;
             x.scale = 1;
             auto y = MakePen(u"Y", 0x008080, CTrendObj::polyline);
             y.scale = 1;
             t->AddPen(x);
             t->AddPen(y);
             t->RecalcPosition(nullptr, FALSE);
             Feed(*t, [](int pen, int i) { return pen == 0 ? i * 8.0 + 4 : 50 + 45 * std::cos(i / 2.0); });
             return t;
         }},
        {"trend_frozen_cursor_saved_lines",
         [&] {
             auto t = MakeTrend(all);
             auto p = MakePen(u"P", 0x0000FF, CTrendObj::polylineAndLine);
             p.fill.lbColor = 0xA0A0FF;
             p.ssv = 1;
             p.showmax = 1;
             p.MaxLine = LOGPEN{PS_SOLID, {1, 1}, 0x00C000};
             t->AddPen(p);
             t->RecalcPosition(nullptr, FALSE);
             Feed(*t, [](int, int i) { return 30 + (i % 20) * 2.0; });
             CTrendObj& pen = t->Pens.front();
             pen.ResetCurveBuffers(FALSE);
             for (double& v : pen.SavedValues) v += 25;
             pen.PausedStatistics.Add(80);
             t->Freezed = 1;
             pen.PausedValues = pen.Values;
             t->CursorPos = 15;
             t->ResetScrollPos();
             return t;
         }},
        {"trend_timeframe_buttons",
         [&] {
             auto t = MakeTrend(all);
             t->DataAnalysis = 1;
             t->ButtonSize = 1;
             t->ButtonPos = 1;
             t->RecalcPosition(nullptr, FALSE);
             // The day frame chosen, no compare frame; the week button is
             // being pressed.
             t->DateFrameQueryType = 3;
             t->UpdateTimeFrameButtons();
             t->ButtonStates[CDrawTrendObj::BtnTimeFrame + 4] |= CDrawTrendObj::StatePressed;
             return t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trend = c.make();
        testgdi::Canvas canvas(240, 160);
        Paint(*trend, canvas, all);
        EXPECT_GOLDEN_PICTURE(canvas.bmp, std::string("drawing/") + c.name);
        // A second paint comes from the cached plot: the same picture.
        testgdi::Canvas again(240, 160);
        Paint(*trend, again, all);
        EXPECT_GOLDEN_PICTURE(again.bmp, std::string("drawing/") + c.name);
    }
}

TEST_F(TrendPaint, SamplingWindowFollowsThePlotExtent) {
    auto t = MakeTrend(RECT{0, 0, 400, 100});
    t->ShowPenArea = 0;
    t->GeneralGap = 0;
    t->Pen.lopnStyle = PS_NULL;
    t->RecalcPosition(nullptr, FALSE);
    ASSERT_EQ(400, t->TrendAreaRect.right - t->TrendAreaRect.left);
    EXPECT_EQ(60u, t->ViewSamples);
    EXPECT_DOUBLE_EQ(400.0 / 60.0, t->PixelsPerSample);
    EXPECT_GE(t->samples, 60u);

    // A period of 0 ms counts as 1 ms: an hour asks for far more than the cap.
    t->RequestedPeriod = {0, 0, 0, 0, 4, 1, 0, 0};
    t->CalcLayout(TRUE);
    EXPECT_GE(t->ViewSamples, 10000u);
    EXPECT_GE(t->XGridStep, t->PixelsPerSample);

    // Equal ends keep a pen's points; a log pen's minimum becomes 0.1.
    auto log = MakePen(u"L", 0, CTrendObj::polyline, -5, 100);
    log.log = 1;
    t->RequestedPeriod = {0, 0, 1, 0, 1, 0, 1, 0};
    t->AddPen(log);
    t->AddPen(MakePen(u"Flat", 0, CTrendObj::polyline, 5, 5));
    t->CalcLayout(TRUE);
    EXPECT_DOUBLE_EQ(0.1, t->Pens.front().ScaleMin);
    CTrendObj& flat = t->Pens.back();
    flat.Points[3].y = 77;
    t->CalcPoints();
    EXPECT_EQ(77, flat.Points[3].y);
    // The newest sample sits on the right edge.
    EXPECT_EQ(t->TrendAreaRect.right, t->Pens.front().Points[0].x);
}

// The time labels name the plot's divisions: as the shifting grid moves the
// oldest division out of the plot, its label goes, and no label shows cut at
// the time area's edges, wherever the grid stands.
TEST_F(TrendPaint, TimeLabelsLeaveWithTheirDivisionAndAreNeverCut) {
    // The area is sized by today's date, here narrower than the labels' own
    // (1/1/2027 against 3/14/2026).
    const trendtest::FixedClock clock(COleDateTime(2027, 1, 1, 1, 0, 0));
    const RECT all{0, 0, 300, 90};
    auto t = MakeTrend(all);
    t->ShowTimeArea = 1;
    t->ShowPenArea = 0;
    t->TimeBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    t->ttcol = 0x0000FF;  // red labels
    t->AddPen(MakePen(u"A", 0x00C000, CTrendObj::polyline));
    t->RecalcPosition(nullptr, FALSE);
    Feed(*t, [](int, int i) { return double(i % 50); });
    // Every sample a second older than the one before it, from 09:59:59 on.
    for (size_t i = 0; i < t->TimeStamps.size(); ++i) {
        const int at = 10 * 3600 - 1 - int(i);
        t->TimeStamps[i] = SYSTEMTIME{2026, 3, 0, 14, WORD(at / 3600), WORD(at / 60 % 60), WORD(at % 60), 0};
    }
    const RECT time = t->TimeAreaRect;
    ASSERT_FALSE(IsRectEmpty(&time));
    const auto red = [](uint32_t c) { return int(c >> 16 & 0xFF) - int(c >> 8 & 0xFF) > 60; };
    for (int step = 0; step < 8; ++step) {
        t->xOff = step * t->XGridStep / 8;
        SCOPED_TRACE("the grid moved by " + std::to_string(t->xOff));
        testgdi::Canvas canvas(300, 90);
        Paint(*t, canvas, all);
        int ink = 0;
        for (int y = time.top; y < time.bottom; ++y)
            for (int x = time.left; x < time.right; ++x) ink += red(canvas.Rgb(x, y));
        EXPECT_GT(ink, 0) << "labels are drawn";
        // Label text at the area's edge columns is a label cut there.
        for (int y = time.top; y < time.bottom; ++y)
            for (int x : {int(time.left), int(time.left) + 1, int(time.right) - 2, int(time.right) - 1})
                ASSERT_FALSE(red(canvas.Rgb(x, y))) << "a label cut at x " << x << ", y " << y;
    }
}

TEST_F(TrendPaint, ButtonRowsAndScalesShareTheRoom) {
    auto t = MakeTrend(RECT{0, 0, 300, 200});
    t->ButtonPos = 0;
    t->ButtonSize = 2;
    t->DataAnalysis = 1;
    t->ShowTimeFrameBtn = t->ShowCompareTimeFrameBtn = 1;
    t->ShowFirstPointBtn = t->ShowLastPointBtn = 1;
    t->ShowExpandBtn = 1;
    t->RecalcPosition(nullptr, FALSE);
    // Three rows on the left: three fifths of the client width.
    const int client = 300 - 2 * (t->GeneralGap + 1);
    EXPECT_EQ(1 + t->GeneralGap + 3 * (client / 5), t->ButtonRects[CDrawTrendObj::BtnTimeFrame].right);
    // Fifteen slots: seven buttons, one empty slot, seven buttons.
    const RECT& lastFrame = t->ButtonRects[CDrawTrendObj::BtnTimeFrame + 6];
    const RECT& firstCompare = t->ButtonRects[CDrawTrendObj::BtnCompareFrame];
    EXPECT_EQ(firstCompare.top - lastFrame.bottom, lastFrame.bottom - lastFrame.top);

    auto xy = MakeTrend(RECT{0, 0, 400, 300});
    xy->XYMode = 1;
    for (const char16_t* name : {u"X1", u"Y1", u"X2", u"Y2"}) {
        auto p = MakePen(name, 0, CTrendObj::polyline);
        p.scale = 1;
        xy->AddPen(p);
    }
    xy->RecalcPosition(nullptr, FALSE);
    int i = 0;
    for (CTrendObj& p : xy->Pens) {
        const RECT& r = p.ScaleRect;
        ASSERT_FALSE(IsRectEmpty(&r)) << i;
        // X pens get strips across the plot, Y pens strips along it.
        if (i % 2 == 0)
            EXPECT_EQ(xy->TrendAreaRect.left, r.left) << i;
        else
            EXPECT_EQ(xy->TrendAreaRect.top, r.top) << i;
        ++i;
    }

    // Too narrow for the areas: the plot takes the whole object.
    auto narrow = MakeTrend(RECT{0, 0, 12, 100});
    narrow->RecalcPosition(nullptr, FALSE);
    EXPECT_EQ(0, narrow->TrendAreaRect.left);
    EXPECT_EQ(12, narrow->TrendAreaRect.right);
    EXPECT_TRUE(IsRectEmpty(&narrow->PenAreaRect));
}

TEST_F(TrendPaint, SelectedPenIsDrawnLast) {
    struct Recorder : CDrawTrendObj {
        using CDrawTrendObj::CDrawTrendObj;
        void DrawPen(HDC, CTrendObj& pen, BOOL selected, CTrendObj* partner) override {
            order += pen.name.ToUtf8() + (selected ? "*" : "") + (partner ? "+" + partner->name.ToUtf8() : "") + " ";
        }
        std::string order;
    };
    Recorder t(RECT{0, 0, 200, 100});
    for (const char16_t* name : {u"1", u"2", u"3"}) {
        t.Pens.push_back(MakePen(name, 0, 0));
        t.Pens.back().ResizePoints(2);
    }
    t.CurrentSelectedPen = 1;
    t.DrawPens(nullptr);
    EXPECT_EQ("1 3 2* ", t.order);
    t.order.clear();
    t.XYMode = 1;
    t.CurrentSelectedPen = -1;
    t.Pens.push_back(MakePen(u"4", 0, 0));
    t.Pens.push_back(MakePen(u"5", 0, 0));
    t.DrawPens(nullptr);
    EXPECT_EQ("1+2 3+4 ", t.order);
}

TEST_F(TrendPaint, GridLinesFollowStepOffsetAndVariant) {
    CDrawTrendObj t(RECT{0, 0, 100, 40});
    t.TrendAreaRect = RECT{0, 0, 100, 40};
    t.TrendBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    t.xcol = 0x000000;
    t.mX = 0;
    t.nxmainp = 4;
    auto columns = [&](testgdi::Canvas& c) {
        std::string s;
        for (int x = 0; x < 100; ++x) s += c.Rgb(x, 10) == 0 || c.Rgb(x, 11) == 0 ? '#' : '.';
        return s;
    };
    struct Case {
        double step;
        BYTE normal;
        double offset;
        std::vector<int> lines;  // columns with line pixels
    };
    const Case cases[] = {
        {8.0, 0, 0, {}},  // dotted lines closer than 10 px: none
        {8.0, 1, 0, {4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92}},
        {5.0, 1, 0, {}},  // 5 px or less: none in either variant
        {20.0, 1, 3, {17, 37, 57, 77, 97}},  // moved left by the offset
    };
    for (const Case& c : cases) {
        testgdi::Canvas canvas(100, 40);
        canvas.Fill(0xFFFFFF);
        t.XGridStep = c.step;
        t.xnormal = c.normal;
        t.xOff = c.offset;
        t.nxmainp = BYTE(100 / c.step);
        t.DrawXGrid(canvas.dc);
        std::string expected(100, '.');
        for (int x : c.lines) expected[size_t(x)] = '#';
        // The pen variant: one-pixel lines at 100 - i x step - offset.
        EXPECT_EQ(expected, columns(canvas)) << c.step;
    }
    // The dotted variant shows every other pixel of a line in its colour.
    testgdi::Canvas dotted(100, 40);
    dotted.Fill(0xFFFFFF);
    t.XGridStep = 25.0;
    t.xnormal = 0;
    t.xOff = 0;
    t.nxmainp = 3;
    t.DrawXGrid(dotted.dc);
    int ink = 0, paper = 0;
    for (int y = 0; y < 40; ++y) (dotted.Rgb(74, y) == 0 ? ink : paper)++;
    EXPECT_EQ(20, ink);
    EXPECT_EQ(20, paper);
}

TEST_F(TrendPaint, PenAreaInvalidationIncludesTheMarkers) {
    struct Screen : FakeScreen {
        void UpdateAllViews(int hint, CObject* object) override {
            FakeScreen::UpdateAllViews(hint, object);
            if (auto* u = dynamic_cast<CSynopticUpdater*>(object)) rects.push_back(u->Rect);
        }
        std::vector<RECT> rects;
    } screen;
    auto t = MakeTrend(RECT{0, 0, 300, 200});
    t->SetScreen(&screen);
    t->RecalcPosition(nullptr, FALSE);
    t->Running = 1;
    screen.rects.clear();
    t->InvalidatePenArea();
    ASSERT_EQ(1u, screen.rects.size());
    EXPECT_EQ(t->PenAreaRect.top - 10, screen.rects[0].top);
    EXPECT_EQ(t->PenAreaRect.bottom + 10, screen.rects[0].bottom);
    EXPECT_EQ(t->PenAreaRect.left, screen.rects[0].left);
    t->Running = 0;
    t->SetScreen(nullptr);
}

namespace {

// A data-analysis trend whose pens get their points at fixed pixels.
std::unique_ptr<CDrawTrendObj> MakeAnalysis(RECT rect) {
    auto t = MakeTrend(rect);
    t->DataAnalysis = 1;
    t->ShowTimeArea = 1;
    t->formatTime = u"%H:%M";
    t->ShowTimeFrameBtn = t->ShowCompareTimeFrameBtn = 0;
    t->TimeBrush = LOGBRUSH{BS_SOLID, 0xF0F0D0, 0};
    t->ttcol = 0x800000;
    return t;
}

const DATE kStart = 46000.25;  // a morning, 06:00

// Sample i of the pen sits step x i pixels right of the plot's left edge,
// one minute after the previous one.
void Place(CDrawTrendObj& t, CTrendObj& p, const std::vector<std::pair<double, WORD>>& samples, int step) {
    std::lock_guard guard(p.Lock);
    const RECT& a = t.TrendAreaRect;
    p.HistoryPoints.clear();
    p.Points.clear();
    p.TimePositions.clear();
    for (size_t i = 0; i < samples.size(); ++i) {
        CTrendHistoryPoint h;
        h.time = kStart + double(i) / 1440.0;
        h.value = samples[i].first;
        h.quality = samples[i].second;
        const int y =
            a.bottom - int(std::lround((h.value - p.ScaleMin) / (p.ScaleMax - p.ScaleMin) * (a.bottom - a.top)));
        const POINT pt{a.left + int(i) * step, y};
        p.HistoryPoints.push_back(h);
        p.Points.push_back(pt);
        p.TimePositions[pt.x] = DWORD(i);
    }
    p.PointCount = DWORD(p.Points.size());
}

std::vector<std::pair<double, WORD>> Wave(int n, double mid, double amplitude, int badAt = -1) {
    std::vector<std::pair<double, WORD>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(mid + amplitude * std::sin(i / 3.0), i == badAt ? WORD(0) : WORD(192));
    return out;
}

}  // namespace

TEST_F(TrendPaint, AnalysisDrawingMatchesItsGoldenPictures) {
    // The time area is sized by a label of today's date: the pictures are of one day's.
    const trendtest::FixedClock clock(COleDateTime(2026, 12, 30, 18, 0, 0));
    const RECT all{0, 0, 320, 200};
    struct Case {
        const char* name;
        std::function<void(CDrawTrendObj&)> setUp;
        bool bandOnly;
    };
    const Case cases[] = {
        // A bad sample breaks the first pen's line; both pens get their
        // cursor labels, the first pen's labels sit above its points (or
        // below, near the top), the second pen has point marks.
        {"trend_analysis_cursor_labels",
         [](CDrawTrendObj& t) { t.CursorPos = DWORD(t.TrendAreaRect.right - (t.TrendAreaRect.left + 12 * 14)); },
         false},
        // Measure mode: no cursor and no labels, the placed measurement and
        // the one in progress.
        {"trend_analysis_measurements",
         [](CDrawTrendObj& t) {
             CTrendObj& a = t.Pens.front();
             CTrendObj& b = t.Pens.back();
             t.Measurements.push_back(CTrendMeasurement{0, a.Points[2], 1, b.Points[9]});
             t.MeasureMode = 1;
             t.MeasureStartSet = true;
             t.CurrentMeasurement = CTrendMeasurement{1, b.Points[12], 0, a.Points[16]};
             t.MeasureTextColor = 0x008000;
         },
         false},
        // The band between a pen and its partner under both curves.
        {"trend_analysis_pen_band", [](CDrawTrendObj&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = MakeAnalysis(all);
        auto a = MakePen(u"A", 0xC00000, CTrendObj::polyline);
        a.spl = 1;
        a.fill.lbColor = 0xFFE0C0;
        a.fmt = u"xx";
        auto b = MakePen(u"B", 0x0000C0, CTrendObj::polylineStep);
        b.sps = 1;
        b.fill.lbColor = 0xC0C0FF;
        b.fmt = u"xx";
        if (c.bandOnly) a.spl = b.sps = 0;
        t->AddPen(a);
        t->AddPen(b);
        t->RecalcPosition(nullptr, FALSE);
        ASSERT_GT(t->TrendAreaRect.right - t->TrendAreaRect.left, 19 * 14);
        Place(*t, t->Pens.front(), Wave(20, 60, 30, 7), 14);
        Place(*t, t->Pens.back(), Wave(20, 30, 12), 14);
        t->dateFromCurrent = kStart;
        t->dateToCurrent = kStart + 20.0 / 1440.0;
        c.setUp(*t);
        testgdi::Canvas canvas(320, 200);
        if (c.bandOnly) {
            HBRUSH white = CreateSolidBrush(0xFFFFFF);
            FillRect(canvas.dc, &all, white);
            DeleteObject(white);
            t->FillPenBand(canvas.dc, t->Pens.front(), t->Pens.back());
            t->DrawPens(canvas.dc);
        } else {
            Paint(*t, canvas, all);
        }
        EXPECT_GOLDEN_PICTURE(canvas.bmp, std::string("drawing/") + c.name);
    }
}

// A paused analysis labels its cursor over the division labels; with no fill
// of the time area's own the box takes the object's fill behind it, so the
// picture is the one a time area filled in that colour gives: the cursor's
// text alone, not run into the division label under it.
TEST_F(TrendPaint, TheCursorLabelCoversTheDivisionLabelUnderIt) {
    const trendtest::FixedClock clock(COleDateTime(2026, 12, 30, 18, 0, 0));
    const RECT all{0, 0, 320, 200};
    auto paint = [&](LOGBRUSH timeFill, testgdi::Canvas& canvas) {
        auto t = MakeAnalysis(all);
        t->formatTime.Empty();
        t->TimeBrush = timeFill;
        t->AddPen(MakePen(u"A", 0xC00000, CTrendObj::polyline));
        t->RecalcPosition(nullptr, FALSE);
        t->dateFromCurrent = kStart;
        t->dateToCurrent = kStart + 1.0 / 24.0;
        t->Freezed = 1;
        t->CursorPos = 3;  // near the newest division's label
        Paint(*t, canvas, all);
        return t->TimeAreaRect;
    };
    testgdi::Canvas hollow(320, 200), filled(320, 200);
    const RECT time = paint(LOGBRUSH{BS_HOLLOW, 0, 0}, hollow);
    paint(LOGBRUSH{BS_SOLID, 0xE0E0E0, 0}, filled);
    ASSERT_FALSE(IsRectEmpty(&time));
    int differ = 0, ink = 0;
    for (int y = time.top; y < time.bottom; ++y)
        for (int x = time.left; x < time.right; ++x) {
            differ += hollow.Rgb(x, y) != filled.Rgb(x, y);
            const uint32_t c = filled.Rgb(x, y);
            ink += int(c & 0xFF) - int(c >> 16 & 0xFF) > 60;  // the labels' blue
        }
    EXPECT_GT(ink, 0) << "labels are drawn";
    EXPECT_EQ(0, differ);
}

TEST_F(TrendPaint, MeasurePointSnapsToTheNearestPenPoint) {
    auto t = MakeAnalysis(RECT{0, 0, 320, 200});
    t->AddPen(MakePen(u"Hidden", 0, CTrendObj::polyline));
    t->AddPen(MakePen(u"High", 0, CTrendObj::polyline));
    t->AddPen(MakePen(u"Low", 0, CTrendObj::polyline));
    t->RecalcPosition(nullptr, FALSE);
    auto it = t->Pens.begin();
    CTrendObj& hidden = *it++;
    CTrendObj& high = *it++;
    CTrendObj& low = *it;
    hidden.visible = 0;
    Place(*t, hidden, {{50, 192}, {50, 192}, {50, 192}}, 20);
    Place(*t, high, {{80, 192}, {80, 192}, {80, 192}}, 20);
    Place(*t, low, {{20, 192}, {20, 192}, {20, 192}}, 20);
    const int left = t->TrendAreaRect.left;
    const POINT highAt = high.Points[1], lowAt = low.Points[1];
    struct Case {
        POINT given;
        LONG pen;  // among the visible pens; -1: nothing found
        POINT expected;
    };
    const Case cases[] = {
        {{left + 20, highAt.y + 3}, 0, highAt},
        // Between two points the nearer one is found, the right one on a tie.
        {{left + 26, lowAt.y - 2}, 1, low.Points[1]},
        {{left + 30, lowAt.y}, 1, low.Points[2]},
        // The hidden pen's point would be nearer; it does not count.
        {{left + 20, hidden.Points[1].y}, 0, highAt},
        // Beyond the last point only the search to the left finds one.
        {{t->TrendAreaRect.right, lowAt.y}, 1, low.Points[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.given.x - left << "," << c.given.y);
        t->CurrentMeasurement = CTrendMeasurement{};
        t->MeasureStartSet = false;
        POINT p = c.given;
        t->SnapMeasurePoint(p);
        EXPECT_EQ(c.pen, t->CurrentMeasurement.secondPen);
        EXPECT_EQ(c.expected.x, t->CurrentMeasurement.second.x);
        EXPECT_EQ(c.expected.y, t->CurrentMeasurement.second.y);
        EXPECT_EQ(c.given.x, p.x);
        EXPECT_EQ(c.expected.y, p.y);
        EXPECT_EQ(-1, t->CurrentMeasurement.firstPen);
    }
    // At the start point the first end snaps as well.
    t->MeasureStart = POINT{left + 40, lowAt.y};
    t->MeasureStartSet = true;
    POINT p = t->MeasureStart;
    t->SnapMeasurePoint(p);
    EXPECT_EQ(1, t->CurrentMeasurement.firstPen);
    EXPECT_EQ(low.Points[2].x, t->CurrentMeasurement.first.x);
    EXPECT_EQ(1, t->CurrentMeasurement.secondPen);
}

TEST_F(TrendPaint, MeasuredTimeUsesTheConfiguredSeparators) {
    struct Case {
        double days;
        WORD aMsec, bMsec;
        char16_t decimal, time;
        const char* expected;
    };
    const double span = 1 + (2 + (3 + 4 / 60.0) / 60.0) / 24.0;
    const Case cases[] = {
        {span, 0, 0, u'.', u':', "1.02:03:04"},          {span, 0, 0, u',', u'-', "1,02-03-04"},
        {-span, 0, 0, u'.', u':', "1.02:03:04"},         {0, 900, 100, u'.', u':', "0.00:00:00"},
        {2 / 86400.0, 0, 999, u'.', u':', "0.00:00:01"}, {40.0, 0, 0, u'.', u':', "40.00:00:00"},
    };
    for (const Case& c : cases) {
        GetGlobalData().m_chDecimalSep = c.decimal;
        GetGlobalData().m_chTimeSep = c.time;
        EXPECT_EQ(c.expected, trendtext::Elapsed(46000.0 + c.days, c.aMsec, 46000.0, c.bMsec).ToUtf8());
    }
    GetGlobalData().m_chDecimalSep = u'.';
    GetGlobalData().m_chTimeSep = u':';
}

namespace {
struct CaptionTrend : CDrawTrendObj {
    using CDrawTrendObj::ButtonCaption;
};
}  // namespace

TEST_F(TrendPaint, PagingButtonsCarryTheFrameSteps) {
    using T = CDrawTrendObj;
    struct Case {
        BYTE sci;
        LONG kind;
        BYTE multiplier;
        const char16_t* text;  // of the button
        const char16_t* unit;  // the frame-unit caption (MinBtnText ... by kind)
        int button;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, 1, u"", u"", T::BtnPagePrev, "<< (min.)"},
        {1, 1, 1, u"", u"", T::BtnPrev, "< (sec.)"},
        {1, 3, 1, u"", u"", T::BtnPageNext, ">> (day)"},
        {1, 3, 1, u"", u"", T::BtnNext, "> (hour)"},
        {1, 1, 3, u"", u"", T::BtnPagePrev, "<< (min.) 3x"},
        {1, 2, 1, u"Back %s", u"", T::BtnPagePrev, "Back (hour)"},
        {1, 6, 1, u"", u"Jahr", T::BtnPageNext, ">> Jahr"},
        // Outside the data-analysis kind there are no steps.
        {0, 3, 1, u"%s", u"", T::BtnPagePrev, "<<"},
        {0, 3, 1, u"Older %s", u"", T::BtnPrev, "Older "},
        {1, 3, 1, u"", u"", T::BtnPauseRun, "||"},
    };
    for (const Case& c : cases) {
        CaptionTrend t;
        t.DataAnalysis = c.sci;
        t.DateFrameQueryType = c.kind;
        t.CurrentMultiplier = c.multiplier;
        const int textOf[5] = {0, 1, 2, 3, 4};
        t.ButtonTexts[textOf[c.button]] = c.text;
        t.ButtonTexts[14 + c.kind] = c.unit;
        EXPECT_EQ(c.expected, t.ButtonCaption(c.button).ToUtf8()) << "button " << c.button << " kind " << c.kind;
    }
}

// Samples above the pen's maximum or below its minimum leave the plot; the
// edge they run off is marked in the pen's colour, and only that edge.
TEST_F(TrendPaint, ValuesBeyondThePenRangeMarkTheEdgeTheyLeaveBy) {
    const RECT all{0, 0, 240, 160};
    const COLORREF colour = 0x0000C0;  // red in the raster's byte order below
    auto t = MakeTrend(all);
    t->AddPen(MakePen(u"A", colour, CTrendObj::polyline));
    t->RecalcPosition(nullptr, FALSE);
    const RECT area = t->TrendAreaRect;
    // The newest third above the maximum, the oldest third below the minimum.
    Feed(*t, [](int, int) { return 50.0; });
    const int third = int(t->Pens.front().PointCount) / 3;
    ASSERT_GT(third, 4);
    Feed(*t, [&](int, int i) { return i < third ? 150.0 : i >= 2 * third ? -20.0 : 50.0; });
    testgdi::Canvas canvas(240, 160);
    Paint(*t, canvas, all);
    const uint32_t ink = 0xC00000;  // the canvas reads 0x00RRGGBB
    auto inked = [&](int y, int fromX, int toX) {
        int n = 0;
        for (int x = fromX; x < toX; ++x) n += canvas.Rgb(x, y) == ink;
        return n;
    };
    const int w = area.right - area.left;
    // Horizontal trend, newest sample at the right.
    EXPECT_GT(inked(area.top + 1, area.right - w / 3 + 4, area.right - 2), w / 3 - 12) << canvas.Picture(ink);
    EXPECT_EQ(inked(area.top + 1, area.left + 2, area.left + w / 3 - 4), 0) << "not where the value is inside";
    EXPECT_GT(inked(area.bottom - 2, area.left + 2, area.left + w / 3 - 4), w / 3 - 12) << canvas.Picture(ink);
    EXPECT_EQ(inked(area.bottom - 2, area.right - w / 3 + 4, area.right - 2), 0);
    // A trend whose values stay inside is not marked.
    Feed(*t, [](int, int) { return 50.0; });
    Paint(*t, canvas, all);
    EXPECT_EQ(inked(area.top + 1, area.left, area.right), 0);
    EXPECT_EQ(inked(area.bottom - 2, area.left, area.right), 0);
}

// A running trend whose page is not full yet (a fresh start, or a restart
// refilled from a short log): its curve ends at the oldest sample, beside
// the band of the slots still waiting, and never falls from there to zero.
TEST_F(TrendPaint, APartFilledPageEndsItsCurveAtTheOldestSample) {
    const RECT all{0, 0, 240, 160};
    const COLORREF colour = 0x0000C0;
    auto t = MakeTrend(all);
    t->AddPen(MakePen(u"A", colour, CTrendObj::polyline));
    t->RecalcPosition(nullptr, FALSE);
    const RECT area = t->TrendAreaRect;
    for (const BYTE freezed : {0, 1}) {
        SCOPED_TRACE(freezed ? "paused" : "live");
        Feed(*t, [](int, int) { return 0.0; });
        CTrendObj& pen = t->Pens.front();
        const DWORD filled = pen.PointCount / 3;
        std::vector<double>& values = freezed ? pen.PausedValues : pen.Values;
        if (freezed) values.assign(pen.Values.size(), 0.0);
        for (DWORD i = 0; i < filled; ++i) values[i] = 80.0;
        t->Freezed = freezed;
        t->ValidSamples = filled;
        t->CalcPoints();
        GetGlobalData().m_bRunning = true;
        testgdi::Canvas canvas(240, 160);
        Paint(*t, canvas, all);
        GetGlobalData().m_bRunning = false;
        t->Freezed = 0;
        const uint32_t ink = 0xC00000;
        // The level's row is drawn across the samples; below it, nothing
        // of the pen (the paused cursor's ring at the newest sample aside):
        // no drop to zero at the band's edge.
        int level = 0, below = 0;
        const int levelY = area.bottom - int(std::lround(0.8 * (area.bottom - area.top)));
        for (int x = area.left; x < area.right - 8; ++x) {
            level += canvas.Rgb(x, levelY) == ink;
            for (int y = levelY + 2; y < area.bottom; ++y) below += canvas.Rgb(x, y) == ink;
        }
        EXPECT_GT(level, (area.right - area.left) / 4) << canvas.Picture(ink);
        EXPECT_EQ(below, 0) << canvas.Picture(ink);
    }
}
