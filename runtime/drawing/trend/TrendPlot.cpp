// The trend's geometry and painting: layout of the areas, the sampling
// window and plot coordinates, pen curves, grid, the cached plot bitmap and
// the area invalidation.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/ui/DC.h"
#include "platform/win32/Locale.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/drawing/GradientFill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int Round(double v) { return static_cast<int>(RoundHalfAway(v)); }

RECT Normalized(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

RECT Clip(const RECT& r, const RECT& bounds) {
    RECT out{};
    if (!IntersectRect(&out, &r, &bounds)) out = RECT{};
    return out;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Text measuring on a memory device context of its own, so that the layout
// needs no window.
class Measurer {
public:
    Measurer() : dc(CreateCompatibleDC(nullptr)) {}
    ~Measurer() {
        Select(nullptr);
        DeleteDC(dc);
    }
    void Select(const LOGFONTW* font) {
        if (old) SelectObject(dc, old);
        if (current) DeleteObject(current);
        old = nullptr;
        current = nullptr;
        if (!font) return;
        current = CreateFontIndirectW(font);
        old = SelectObject(dc, current);
    }
    SIZE Measure(const CString& text) {
        SIZE size{};
        const CString t = text.IsEmpty() ? CString(u" ") : text;
        GetTextExtentPoint32W(dc, t.GetString(), t.GetLength(), &size);
        if (text.IsEmpty()) size.cx = 0;
        return size;
    }
    HDC dc;

private:
    HFONT current = nullptr;
    HGDIOBJ old = nullptr;
};

CString TimeText(const SYSTEMTIME& st, const CString& format) {
    if (!format.IsEmpty()) return COleDateTime(st).Format(format.GetString());
    char16_t buf[64] = {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &st, nullptr, buf, 64) > 0) return CString(buf);
    const char16_t sep = GetGlobalData().m_chTimeSep.load();
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
    CString text(b);
    text.Replace(u':', sep);
    return text;
}

CString DateText(const SYSTEMTIME& st) {
    char16_t buf[64] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 64) > 0) return CString(buf);
    const char16_t sep = GetGlobalData().m_chDateSep.load();
    char b[32];
    std::snprintf(b, sizeof b, "%02d/%02d/%02d", st.wDay, st.wMonth, st.wYear);
    CString text(b);
    text.Replace(u'/', sep);
    return text;
}

CString MillisecondSuffix(WORD ms) {
    char b[16];
    std::snprintf(b, sizeof b, "%03u", unsigned(ms));
    CString text;
    text += GetGlobalData().m_chDecimalSep.load();
    text += CString(b);
    return text;
}

}  // namespace

namespace trendtext {
CString Time(const SYSTEMTIME& st, const CString& format) { return TimeText(st, format); }
CString Date(const SYSTEMTIME& st) { return DateText(st); }
CString Milliseconds(WORD ms) { return MillisecondSuffix(ms); }
}  // namespace trendtext

// ---- layout ----------------------------------------------------------------

void CDrawTrendObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    CalcLayout(FALSE);
}

void CDrawTrendObj::SetPosition(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) {
        CDrawObj::SetPosition(rect);
        return;
    }
    CDrawObj::SetPosition(rect);
    CalcLayout(FALSE);
}

void CDrawTrendObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    CalcLayout(FALSE);
}

void CDrawTrendObj::CalcLayout(BOOL now) {
    if (!OnWorkerThread()) ReleasePlotBitmap();
    if (Screen) {
        Measurements.clear();
        InvalidateTrendArea();
    }
    const RECT drawRect = Normalized(DrawRect);
    const int g = GeneralGap;
    const int penWidth = Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x;
    RECT client = drawRect;
    InflateRect(&client, -(g + penWidth), -(g + penWidth));
    if (DataAnalysis) {
        Freezed = 1;
        TrendRunningType = enum_TR_ONLYFREEZE;
    }
    RECT free = LayoutButtons(client);
    bool anyScale = false;
    for (const CTrendObj& pn : Pens) anyScale = anyScale || (pn.scale && pn.visible);
    if ((!vertical || XYMode) && anyScale) {
        // Room for the half label the value scales overhang at their ends.
        Measurer m;
        m.Select(&ScaleFont);
        const int h8 = m.Measure(u"8").cy;
        if (!ShowTitle) free.top += (h8 + 1) / 2;
        if (!ShowLegend && !ShowTimeArea) free.bottom -= (h8 + 1) / 2;
    }
    LegendAreaRect = TitleRect = TimeAreaRect = PenAreaRect = LoadingRect = RECT{};
    LegendUpRect = LegendDownRect = RECT{};
    const int legendLine = LayoutLegend(free);
    LayoutTitle(free);
    SIZE timeSample{}, dateSample{};
    LayoutTimeArea(free, timeSample, dateSample);
    LayoutPenArea(free);
    std::vector<bool> across;
    LayoutValueScales(free, drawRect, anyScale, across);
    if (ShowTimeArea && !XYMode && !Empty(TimeAreaRect)) AlignToTimeLabels(free, across, timeSample, dateSample);
    PlaceTrendArea(free, drawRect, legendLine);
    int extent = PlotExtent();
    if (!DataAnalysis && extent == 0) {
        TrendAreaRect = drawRect;
        PenAreaRect = TimeAreaRect = LegendAreaRect = TitleRect = RECT{};
        for (CTrendObj& pn : Pens) pn.ScaleRect = RECT{};
        extent = PlotExtent();
    }
    PaintAreaRect = Normalized(TrendAreaRect);
    if (!Empty(TrendAreaRect)) {
        if (XYMode) {
            ++PaintAreaRect.bottom;
            ++PaintAreaRect.right;
        } else if (vertical) {
            ++PaintAreaRect.right;
        } else {
            ++PaintAreaRect.bottom;
        }
    }
    if (DataAnalysis) {
        XGridStep = std::max(1.0, (TrendAreaRect.right - TrendAreaRect.left) / double(nxmainp + 1));
        YGridStep = std::max(1.0, (TrendAreaRect.bottom - TrendAreaRect.top) / double(nymainp + 1));
        HalfPlotWidth = (TrendAreaRect.right - TrendAreaRect.left) / 2;
        return;
    }
    if (!now && WorkerThread && WorkerRecalcEvent) {
        SetEvent(WorkerRecalcEvent);
        return;
    }
    ApplyPlotExtent(static_cast<DWORD>(std::max(extent, 0)));
}

// The button bar along the side ButtonPos names: up to three rows (the
// navigation buttons, the point buttons, the time frames), each shared out
// evenly among the buttons shown in it. Returns what is left beside the bar.
RECT CDrawTrendObj::LayoutButtons(const RECT& client) {
    const int g = GeneralGap;
    for (RECT& r : ButtonRects) r = RECT{};
    const bool notOnlyRun = TrendRunningType != enum_TR_ONLYRUN;
    const bool navShown[8] = {ShowPagePrevBtn && notOnlyRun,
                              ShowPrevBtn && notOnlyRun,
                              ShowPauseRunBtn && TrendRunningType == enum_TR_RUNFREEZABLE,
                              ShowNextBtn && notOnlyRun,
                              ShowPageNextBtn && notOnlyRun,
                              ShowExpandBtn != 0,
                              ShowZoomBtn && !XYMode && notOnlyRun,
                              ShowMeasureBtn && DataAnalysis};
    const int navIndex[8] = {BtnPagePrev, BtnPrev, BtnPauseRun, BtnNext, BtnPageNext, BtnExpand, BtnZoom, BtnMeasure};
    const bool pointShown[4] = {ShowFirstPointBtn && DataAnalysis, ShowPrevPointBtn && DataAnalysis,
                                ShowNextPointBtn && DataAnalysis, ShowLastPointBtn && DataAnalysis};
    const int pointIndex[4] = {BtnFirstPoint, BtnPrevPoint, BtnNextPoint, BtnLastPoint};
    const int n = int(std::count(navShown, navShown + 8, true));
    const int p = int(std::count(pointShown, pointShown + 4, true));
    const bool frameRow = DataAnalysis && (ShowTimeFrameBtn || ShowCompareTimeFrameBtn);
    const int rows = (n > 0) + (p > 0) + (frameRow ? 1 : 0);
    RECT free = client;
    if (rows > 0) {
        const int d = ButtonSize == enum_trdz_medium ? 10 : ButtonSize == enum_trdz_large ? 5 : 15;
        RECT bar = client;
        const bool sideways = ButtonPos == enum_trda_left || ButtonPos == enum_trda_right;
        const int t = (sideways ? client.right - client.left : client.bottom - client.top) / d;
        switch (ButtonPos) {
        case enum_trda_left:
            bar.right = client.left + t * rows;
            free.left = bar.right + g;
            break;
        case enum_trda_top:
            bar.bottom = client.top + t * rows;
            free.top = bar.bottom + g;
            break;
        case enum_trda_right:
            bar.left = client.right - t * rows;
            free.right = bar.left - g;
            break;
        default:
            bar.top = client.bottom - t * rows;
            free.bottom = bar.top - g;
            break;
        }
        bar = Clip(bar, client);
        // Rows across the bar's thickness.
        const int start = sideways ? bar.left : bar.top;
        const int end = sideways ? bar.right : bar.bottom;
        const int thickness = end - start, q = g / 4;
        int rowStart[3] = {start, start, start}, rowEnd[3] = {end, end, end};
        if (rows == 3) {
            rowEnd[0] = start + (thickness / 3 - 2 * g / 4);
            rowStart[1] = rowEnd[0] + q;
            rowEnd[1] = rowStart[1] + (rowEnd[0] - start);
            rowStart[2] = rowEnd[1] + q;
        } else if (rows == 2) {
            rowEnd[0] = start + (thickness / 2 - q);
            rowStart[1] = rowEnd[0] + q;
        }
        auto rowRect = [&](int row, int from, int to) {
            return sideways ? RECT{rowStart[row], from, rowEnd[row], to} : RECT{from, rowStart[row], to, rowEnd[row]};
        };
        const int along0 = sideways ? bar.top : bar.left;
        const int length = sideways ? bar.bottom - bar.top : bar.right - bar.left;
        auto place = [&](int row, const bool* shown, const int* index, int count, int total) {
            const int s = length / total, rest = length % total;
            int pos = along0, k = 0;
            for (int i = 0; i < count; ++i) {
                if (!shown[i]) continue;
                const int size = s + (k < rest ? 1 : 0);
                ButtonRects[index[i]] = rowRect(row, pos, pos + size);
                pos += size;
                ++k;
            }
        };
        int row = 0;
        if (n > 0) place(row++, navShown, navIndex, 8, n);
        if (p > 0) place(row++, pointShown, pointIndex, 4, p);
        if (frameRow) {
            const bool both = ShowTimeFrameBtn && ShowCompareTimeFrameBtn;
            const int k = both ? 15 : 7, s = length / k;
            for (int i = 0; i < 7; ++i) {
                if (ShowTimeFrameBtn)
                    ButtonRects[BtnTimeFrame + i] = rowRect(row, along0 + i * s, along0 + (i + 1) * s);
                if (ShowCompareTimeFrameBtn) {
                    const int slot = k - 7 + i;
                    ButtonRects[BtnCompareFrame + i] = rowRect(row, along0 + slot * s, along0 + (slot + 1) * s);
                }
            }
        }
    }
    return free;
}

// Returns the height of one legend line, 0 without a legend.
int CDrawTrendObj::LayoutLegend(RECT& free) {
    if (!ShowLegend) return 0;
    const int g = GeneralGap;
    Measurer m;
    m.Select(&LegendFont);
    const int hl = m.Measure(u"8").cy;
    int lines = 1;
    for (const CTrendObj& pn : Pens) lines += pn.VisibleLegend ? 1 : 0;
    lines = std::min(lines, int(maxLegendPen) + 1);
    LegendAreaRect = RECT{free.left, free.bottom - g - hl * lines, free.right, free.bottom - g};
    free.bottom = LegendAreaRect.top - g;
    return hl;
}

void CDrawTrendObj::LayoutTitle(RECT& free) {
    if (!ShowTitle) return;
    const int g = GeneralGap;
    Measurer m;
    LOGFONTW font{};
    if (Font)
        font = *Font;
    else
        font = ScaleFont;
    m.Select(&font);
    const int ht = m.Measure(Text).cy;
    TitleRect = RECT{free.left, free.top, free.right, free.top + ht + 2 * g};
    free.top = TitleRect.bottom + g;
}

// The time axis labels, below the plot or, for a vertical trend, to its
// left; sized by a sample of the current time (and date), the present the
// time frames read, so that a layout can be drawn for a day of one's choice.
void CDrawTrendObj::LayoutTimeArea(RECT& free, SIZE& timeSample, SIZE& dateSample) {
    if (!ShowTimeArea || XYMode) return;
    const int g = GeneralGap;
    Measurer m;
    m.Select(&TimeFont);
    SYSTEMTIME now{};
    if (!FrameNow().GetAsSystemTime(now)) GetLocalTime(&now);
    CString t = TimeText(now, formatTime);
    if (ShowMsec && !t.IsEmpty()) t += MillisecondSuffix(888);
    timeSample = m.Measure(t);
    if (ShowDate && formatTime.IsEmpty()) dateSample = m.Measure(DateText(now));
    if (!vertical) {
        int h = std::max(timeSample.cy, dateSample.cy) * (dateSample.cy ? 2 : 1);
        if (TimeFont.lfOrientation != 0) {
            const double a = TimeFont.lfEscapement / 10.0 * M_PI / 180.0;
            const int w = std::max(timeSample.cx, dateSample.cx);
            h = Round(w * std::tan(a)) + Round((timeSample.cy + dateSample.cy) * std::cos(a));
        }
        TimeAreaRect = RECT{free.left, free.bottom - h, free.right, free.bottom};
        free.bottom = TimeAreaRect.top - g;
    } else {
        const int w = std::max(timeSample.cx, dateSample.cx);
        TimeAreaRect = RECT{free.left, free.top, free.left + w, free.bottom};
        free.left += w + g;
    }
}

// The pens' value column, right of the plot or, for a vertical trend, below.
void CDrawTrendObj::LayoutPenArea(RECT& free) {
    if (!ShowPenArea || DataAnalysis || XYMode) return;
    const int g = GeneralGap;
    if (!vertical) {
        PenAreaRect = RECT{free.right - PenAreaSize, free.top, free.right, free.bottom};
        free.right = PenAreaRect.left - g;
    } else {
        PenAreaRect = RECT{free.left, free.bottom - PenAreaSize, free.right, free.bottom};
        free.bottom = PenAreaRect.top - g;
    }
}

// One value scale per visible pen that shows one, taken off the free area's
// left or right (top or bottom when the scale runs across), until one no
// longer fits. across[i] tells whether pen i's scale runs across the plot.
void CDrawTrendObj::LayoutValueScales(RECT& free, const RECT& drawRect, bool anyScale, std::vector<bool>& across) {
    const int g = GeneralGap;
    for (CTrendObj& pn : Pens) {
        pn.ConversionKind = pn.fmt.Find(u'd') >= 0 ? 2 : pn.fmt.Find(u'u') >= 0 ? 1 : 0;
        pn.ScaleRect = RECT{};
    }

    Measurer m;
    m.Select(&ScaleFont);
    int wmax = 0, hmax = 0;
    std::vector<int> labelWidth(Pens.size(), 0);
    {
        size_t i = 0;
        for (CTrendObj& pn : Pens) {
            if (pn.scale && pn.visible) {
                CString a, b;
                pn.FormatValue(a, pn.ScaleMin);
                pn.FormatValue(b, pn.ScaleMax);
                const SIZE sa = m.Measure(a), sb = m.Measure(b);
                labelWidth[i] = std::max(sa.cx, sb.cx);
                wmax = std::max(wmax, labelWidth[i]);
                hmax = std::max<int>(hmax, std::max(sa.cy, sb.cy));
            }
            ++i;
        }
    }
    if (anyScale) {
        if (!vertical && hmax / 2 - g > 0) {
            free.bottom -= hmax / 2 - g;
            if (!Empty(PenAreaRect)) PenAreaRect.bottom -= hmax / 2 - g;
        } else if (vertical && wmax / 2 - g > 0) {
            free.left += wmax / 2 - g;
            if (!Empty(PenAreaRect)) PenAreaRect.left += wmax / 2 - g;
        }
    }
    across.assign(Pens.size(), false);
    {
        bool toggle = false, noRoom = false;
        size_t i = 0;
        for (CTrendObj& pn : Pens) {
            if (pn.visible) toggle = !toggle;
            across[i] = vertical || (XYMode && toggle);
            if (pn.scale && pn.visible && !noRoom) {
                RECT s{};
                bool room = false;
                if (!across[i]) {
                    const int w = labelWidth[i] + 2 * g;
                    if (!pn.rb) {
                        s = RECT{free.left, free.top, free.left + w, free.bottom};
                        room = s.right < free.right;
                        if (room) free.left = s.right;
                    } else {
                        s = RECT{free.right - w, free.top, free.right, free.bottom};
                        room = free.left < s.left;
                        if (room) free.right = s.left;
                    }
                } else {
                    const int h = hmax + 2 * g;
                    if (!pn.rb) {
                        s = RECT{free.left, free.top, free.right, free.top + h};
                        room = s.bottom < free.bottom;
                        if (room) free.top = s.bottom;
                    } else {
                        s = RECT{free.left, free.bottom - h, free.right, free.bottom};
                        room = s.top > free.top;
                        if (room) free.bottom = s.top;
                    }
                    if (room) {
                        const int e = g + (wmax + 1) / 2;
                        if (free.left - e < drawRect.left + g) free.left = drawRect.left + g + e;
                        if (free.right + e > drawRect.right - g) free.right = drawRect.right - g - e;
                    }
                }
                if (room) {
                    pn.ScaleRect = Clip(s, drawRect);
                    free = Clip(free, drawRect);
                    if (Empty(pn.ScaleRect) || Empty(free)) noRoom = true;
                } else {
                    noRoom = true;
                }
            }
            ++i;
        }
        i = 0;
        for (CTrendObj& pn : Pens) {
            if (!Empty(pn.ScaleRect)) {
                if (!across[i]) {
                    pn.ScaleRect.top = free.top;
                    pn.ScaleRect.bottom = free.bottom;
                } else {
                    pn.ScaleRect.left = free.left;
                    pn.ScaleRect.right = free.right;
                }
            }
            ++i;
        }
    }
}

// Narrows the plot until the first and last time labels, centred on its
// edges, fit inside the time area; the scales beside it follow.
void CDrawTrendObj::AlignToTimeLabels(RECT& free, const std::vector<bool>& across, SIZE timeSample, SIZE dateSample) {
    const RECT before = free;
    if (!vertical) {
        const int half = std::max(timeSample.cx, dateSample.cx) / 2 + TimeLabelMargin;
        while (free.left - TimeAreaRect.left < half && free.left < free.right) ++free.left;
        while (TimeAreaRect.right - free.right < half && free.right > free.left) {
            --free.right;
            if (!Empty(PenAreaRect)) OffsetRect(&PenAreaRect, -1, 0);
        }
    } else {
        const int half = std::max(timeSample.cy, dateSample.cy) / 2 + TimeLabelMargin;
        while (free.top - TimeAreaRect.top < half && free.top < free.bottom) ++free.top;
        while (TimeAreaRect.bottom - free.bottom < half && free.bottom > free.top) {
            --free.bottom;
            if (!Empty(PenAreaRect)) OffsetRect(&PenAreaRect, 0, -1);
        }
    }
    size_t i = 0;
    for (CTrendObj& pn : Pens) {
        if (!Empty(pn.ScaleRect) && !across[i]) {
            const int shift = pn.rb ? free.right - before.right : free.left - before.left;
            if (!vertical) OffsetRect(&pn.ScaleRect, shift, 0);
        }
        ++i;
    }
}

// The plot takes what is left; the areas are clipped to the object, the
// legend gets its scroll arrows and the loading notice is centred.
void CDrawTrendObj::PlaceTrendArea(const RECT& free, const RECT& drawRect, int legendLine) {
    const int hl = legendLine;
    PenAreaRect = Clip(PenAreaRect, drawRect);
    TimeAreaRect = Clip(TimeAreaRect, drawRect);
    LegendAreaRect = Clip(LegendAreaRect, drawRect);
    TitleRect = Clip(TitleRect, drawRect);
    TrendAreaRect = Clip(free, drawRect);
    if (!Empty(LegendAreaRect) && hl > 0) {
        LegendUpRect =
            RECT{LegendAreaRect.right - hl, LegendAreaRect.top, LegendAreaRect.right, LegendAreaRect.top + hl};
        LegendDownRect =
            RECT{LegendAreaRect.right - hl, LegendAreaRect.bottom - hl, LegendAreaRect.right, LegendAreaRect.bottom};
    }
    if (LoadOnSeparateThread) {
        Measurer m;
        m.Select(&ScaleFont);
        const SIZE a = m.Measure(u"Wait while loading data ..."), b = m.Measure(u"Wait while loading data 100%");
        const int w = std::max(a.cx, b.cx), h = std::max(a.cy, b.cy);
        const int cx = (TrendAreaRect.left + TrendAreaRect.right) >> 1,
                  cy = (TrendAreaRect.top + TrendAreaRect.bottom) >> 1;
        LoadingRect = RECT{cx - (w >> 1), cy - (h >> 1), cx - (w >> 1) + w, cy - (h >> 1) + h};
    }
}

int CDrawTrendObj::PlotExtent() const {
    return vertical ? TrendAreaRect.bottom - TrendAreaRect.top : TrendAreaRect.right - TrendAreaRect.left;
}

// ---- sampling window ---------------------------------------------------------

void CDrawTrendObj::CalcTimeScale() {
    VisibleWindowMs = (double(vhour) * 3600.0 + vmin * 60.0 + vsec) * 1000.0;
    SamplePeriodMs = (double(rechour) * 3600.0 + recmin * 60.0 + recsec) * 1000.0 + recmsec;
    if (SamplePeriodMs <= 1.0) SamplePeriodMs = 1.0;
    const double view = VisibleWindowMs / SamplePeriodMs;
    ViewSamples = view >= 10000.0 ? 10000u : static_cast<DWORD>(view);
    if (samples < ViewSamples) samples = ViewSamples;
}

void CDrawTrendObj::ApplyPlotExtent(DWORD extent) {
    if (DataAnalysis || (extent == 0 && !XYMode)) return;
    rechour = RequestedPeriod.hour;
    recmin = RequestedPeriod.min;
    recsec = RequestedPeriod.sec;
    recmsec = RequestedPeriod.msec;
    spu = RequestedPeriod.spu;
    vhour = RequestedPeriod.vhour;
    vmin = RequestedPeriod.vmin;
    vsec = RequestedPeriod.vsec;
    const DWORD oldView = ViewSamples;
    if (!XYMode) {
        CalcTimeScale();
        if (ViewSamples == 0) ViewSamples = 1;
        PixelsPerSample = double(extent) / ViewSamples;
        if (PixelsPerSample * ViewSamples < extent)
            ViewSamples =
                static_cast<DWORD>((extent - PixelsPerSample * ViewSamples) / PixelsPerSample + ViewSamples) + 1;
        if (samples < ViewSamples) samples = ViewSamples;
    } else {
        samples = std::min<DWORD>(samples, 10000);
        PixelsPerSample = 1.0;
        ViewSamples = samples;
    }
    XGridStep = std::max(1.0, (TrendAreaRect.right - TrendAreaRect.left) / double(nxmainp + 1));
    YGridStep = std::max(1.0, (TrendAreaRect.bottom - TrendAreaRect.top) / double(nymainp + 1));
    double& along = vertical ? YGridStep : XGridStep;
    if (along < PixelsPerSample) along = PixelsPerSample;
    const bool periodChanged = rechour != StartedPeriod.hour || recmin != StartedPeriod.min ||
                               recsec != StartedPeriod.sec || recmsec != StartedPeriod.msec;
    bool wasRecording = false;
    auto stop = [&] {
        if (IsRecording()) {
            wasRecording = true;
            StopRecording();
        }
    };
    const bool noArray = TimeStamps.empty();
    if (samples != AllocatedSamples || ViewSamples != oldView || noArray) {
        if (samples != AllocatedSamples || noArray) {
            const bool growing = AllocatedSamples < samples || noArray;
            AllocatedSamples = samples;
            stop();
            {
                std::lock_guard guard(SamplesLock);
                TimeStamps.resize(samples, SYSTEMTIME{});
                BreakFlags.clear();
                for (CTrendObj& pn : Pens) pn.ResizeValues(samples);
            }
            if (!GetGlobalData().m_bRunning) FillPreviewSamples(TRUE, FALSE);
            if (Freezed && growing) {
                page = ScrollPosition = ValidSamples = SavedValidSamples = 0;
                PausedTimeStamps = TimeStamps;
                for (CTrendObj& pn : Pens) {
                    std::lock_guard guard(pn.Lock);
                    pn.PausedValues = pn.Values;
                }
                LoadHistory(TRUE);
                CalcPoints();
                InvalidateTrendArea();
                InvalidateLegendArea();
                InvalidateTimeArea();
            }
        } else if (periodChanged) {
            stop();
        }
        if (ViewSamples != oldView || noArray)
            for (CTrendObj& pn : Pens) pn.ResizePoints(ViewSamples + 1);
    } else if (periodChanged) {
        stop();
    }
    if (wasRecording) StartRecording();
    ResetScrollPos();
}

void CDrawTrendObj::FillPreviewSamples(BOOL fill, BOOL keepTime) {
    if (DataAnalysis) return;
    if (!keepTime) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        for (size_t i = 0; i < TimeStamps.size(); ++i)
            TimeStamps[i] = (fill || i == 0) && i < ValidSamples ? now : SYSTEMTIME{};
    }
    int phase = 0;
    for (CTrendObj& pn : Pens) {
        std::lock_guard guard(pn.Lock);
        if (pn.Values.empty()) continue;
        for (DWORD i = 0; i < pn.ValueCount; ++i) {
            if (!fill) {
                pn.Values[i] = 0.0;
                continue;
            }
            const double degrees = double((i + phase) % 360);
            pn.Values[i] = ((std::sin(degrees * M_PI / 180.0) + 1.0) * 0.5) * (pn.ScaleMax - pn.ScaleMin) + pn.ScaleMin;
        }
        phase += 90;
    }
}

void CDrawTrendObj::ResetScrollPos() {
    if (DataAnalysis || ViewSamples == 0) return;
    page = 0;
    ScrollPosition = 0;
    CalcTimeAxisPositions();
    CalcPoints();
}

void CDrawTrendObj::CalcTimeAxisPositions() {
    if (DataAnalysis || XYMode) return;
    for (CTrendObj& pn : Pens) {
        std::lock_guard guard(pn.Lock);
        for (DWORD i = 0; i < pn.Points.size(); ++i) {
            const int c =
                static_cast<int>((vertical ? TrendAreaRect.bottom : TrendAreaRect.right) - i * PixelsPerSample);
            if (vertical)
                pn.Points[i].y = c;
            else
                pn.Points[i].x = c;
            if (i < pn.SavedPoints.size()) {
                if (vertical)
                    pn.SavedPoints[i].y = c;
                else
                    pn.SavedPoints[i].x = c;
            }
        }
    }
}

void CDrawTrendObj::CalcPoints() {
    if (DataAnalysis) return;
    ReleasePlotBitmap();
    bool toggle = false;
    const int width = TrendAreaRect.right - TrendAreaRect.left, height = TrendAreaRect.bottom - TrendAreaRect.top;
    for (CTrendObj& pn : Pens) {
        if (pn.log && pn.ScaleMin <= 0) pn.ScaleMin = 0.1;
        if (pn.ScaleMax == pn.ScaleMin) continue;
        std::lock_guard guard(pn.Lock);
        if (pn.Points.empty()) pn.ResizePoints(ViewSamples + 1);
        toggle = !toggle;
        const bool horizontalValue = vertical || (XYMode && toggle);
        const int extent = horizontalValue ? width : height;
        const double lo = pn.log ? std::log10(pn.ScaleMin) : pn.ScaleMin;
        const double range = (pn.log ? std::log10(pn.ScaleMax) : pn.ScaleMax) - lo;
        const std::vector<double>& values = Freezed ? pn.PausedValues : pn.Values;
        auto map = [&](double v) {
            double f = 0.0;
            if (range != 0.0) f = ((pn.log ? std::log10(v) : v) - lo) / range;
            const double scaled = RoundHalfAway(f * extent);
            const int offset = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, -1e8, 1e8)) : 0;
            return horizontalValue ? TrendAreaRect.left + offset : TrendAreaRect.bottom - offset;
        };
        const int beyond = horizontalValue ? TrendAreaRect.left + 1 : TrendAreaRect.bottom - 1;
        const bool saved = !pn.SavedPoints.empty() && !pn.SavedValues.empty();
        for (DWORD i = 0; i < pn.Points.size(); ++i) {
            const DWORD index = i + ScrollPosition;
            const int c = index < pn.ValueCount && index < values.size() ? map(values[index]) : beyond;
            (horizontalValue ? pn.Points[i].x : pn.Points[i].y) = c;
            if (saved && i < pn.SavedPoints.size()) {
                const int sc = index < pn.SavedValues.size() ? map(pn.SavedValues[index]) : beyond;
                (horizontalValue ? pn.SavedPoints[i].x : pn.SavedPoints[i].y) = sc;
            }
        }
    }
    if (XYMode) {
        for (auto it = Pens.begin(); it != Pens.end(); ++it) {
            auto partner = std::next(it);
            if (partner == Pens.end()) break;
            std::scoped_lock guard(it->Lock, partner->Lock);
            const size_t count = std::min(it->Points.size(), partner->Points.size());
            for (size_t i = 0; i < count; ++i) it->Points[i].y = partner->Points[i].y;
            const size_t savedCount = std::min(it->SavedPoints.size(), partner->SavedPoints.size());
            for (size_t i = 0; i < savedCount; ++i) it->SavedPoints[i].y = partner->SavedPoints[i].y;
            it = partner;
        }
    }
}

// ---- pen drawing ---------------------------------------------------------------

void CDrawTrendObj::DrawPenLine(HDC dc, const POINT* points, DWORD count, BOOL step, CTrendObj& pn) {
    if (count < 2) return;
    if (DataAnalysis) {
        DrawTimeFrameLine(dc, points, count, step, pn);
        return;
    }
    // One polyline of the points without repeats: the same pixels as a walk
    // of MoveTo/LineTo, in one call.
    std::vector<POINT> path;
    path.reserve(step ? count * 2 : count);
    path.push_back(points[0]);
    for (DWORD i = 1; i < count; ++i) {
        const POINT& prev = path.back();
        const POINT& pt = points[i];
        if (pt.x == points[i - 1].x && pt.y == points[i - 1].y) continue;
        if (step) {
            const POINT corner = vertical ? POINT{pt.x, prev.y} : POINT{prev.x, pt.y};
            if (corner.x != prev.x || corner.y != prev.y) path.push_back(corner);
        }
        if (pt.x != path.back().x || pt.y != path.back().y) path.push_back(pt);
    }
    if (path.size() >= 2) Polyline(dc, path.data(), static_cast<int>(path.size()));
}

void CDrawTrendObj::DrawTimeFrameLine(HDC dc, const POINT* points, DWORD count, BOOL step, CTrendObj& pn) {
    const COLORREF lineColour = ResolveColor(pn.stroke.lopnColor) & 0xFFFFFF;
    const COLORREF fillColour = ResolveColor(pn.fill.lbColor) & 0xFFFFFF;
    HBRUSH fillBrush = CreateSolidBrush(fillColour);
    HGDIOBJ oldBrush = SelectObject(dc, fillBrush);
    HFONT font = CreateFontIndirectW(&ScaleFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, lineColour);
    auto sampleOf = [&](const POINT& p) { return pn.SampleAt(vertical ? p.y : p.x); };
    // A sample of any quality but good breaks the line; the next good one
    // starts it again.
    std::vector<std::pair<POINT, const CTrendHistoryPoint*>> drawn;
    const CTrendHistoryPoint* first = sampleOf(points[0]);
    bool broken = first && first->quality != 192;
    MoveToEx(dc, points[0].x, points[0].y, nullptr);
    drawn.emplace_back(points[0], first);
    POINT at = points[0];
    auto lineTo = [&](const POINT& pt) {
        if (step) {
            const POINT corner = vertical ? POINT{pt.x, at.y} : POINT{at.x, pt.y};
            LineTo(dc, corner.x, corner.y);
        }
        LineTo(dc, pt.x, pt.y);
    };
    for (DWORD i = 1; i < count; ++i) {
        const POINT& pt = points[i];
        const CTrendHistoryPoint* sample = sampleOf(pt);
        if (pt.x == points[i - 1].x && pt.y == points[i - 1].y) {
            if (sample && sample->quality != 192) broken = true;
            continue;
        }
        if (!sample) {
            lineTo(pt);
        } else if (sample->quality == 192) {
            if (broken)
                MoveToEx(dc, pt.x, pt.y, nullptr);
            else
                lineTo(pt);
            broken = false;
        } else {
            MoveToEx(dc, pt.x, pt.y, nullptr);
            broken = true;
        }
        at = pt;
        drawn.emplace_back(pt, sample);
    }
    const int r = std::max<int>(pn.stroke.lopnWidth.x - 1, 0) + 3;
    const bool labels = pn.spl && fillColour != lineColour;
    for (const auto& [pt, sample] : drawn) {
        if (pn.sps) Ellipse(dc, pt.x - r, pt.y - r, pt.x + r, pt.y + r);
        if (labels && sample) {
            CString text;
            pn.FormatValue(text, sample->value);
            DrawLabelBox(dc, pn, pt, r, text);
        }
    }
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBrush);
    DeleteObject(fillBrush);
}

void CDrawTrendObj::DrawValueLine(HDC dc, CTrendObj& pn, double value, const LOGPEN& line) {
    if (pn.ScaleMax == pn.ScaleMin) return;
    const double lo = pn.log ? std::log10(pn.ScaleMin) : pn.ScaleMin;
    const double hi = pn.log ? std::log10(pn.ScaleMax) : pn.ScaleMax;
    const double v = pn.log ? (value > 0 ? std::log10(value) : lo) : value;
    const double f = (v - lo) / (hi - lo);
    HPEN p = CreatePen(int(line.lopnStyle), line.lopnWidth.x, ResolveColor(line.lopnColor) & 0xFFFFFF);
    HGDIOBJ old = SelectObject(dc, p);
    if (!vertical) {
        const int y = TrendAreaRect.bottom - Round(f * (TrendAreaRect.bottom - TrendAreaRect.top));
        MoveToEx(dc, TrendAreaRect.left, y, nullptr);
        LineTo(dc, TrendAreaRect.right, y);
    } else {
        const int x = TrendAreaRect.left + Round(f * (TrendAreaRect.right - TrendAreaRect.left));
        MoveToEx(dc, x, TrendAreaRect.top, nullptr);
        LineTo(dc, x, TrendAreaRect.bottom);
    }
    SelectObject(dc, old);
    DeleteObject(p);
}

namespace {

// Samples beyond the pen's range leave the plot: where the curve runs off
// an edge, a band along that edge and an arrow at the run's newest sample
// show the operator that the value is off the scale, and on which side.
void DrawOutOfRangeMarks(HDC dc, const RECT& area, bool vertical, const POINT* points, DWORD count, COLORREF colour) {
    if (count == 0 || area.right - area.left < 8 || area.bottom - area.top < 8) return;
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // -1 below the minimum, +1 above the maximum, 0 inside.
    auto side = [&](const POINT& p) {
        if (vertical) return p.x > area.right ? 1 : p.x < area.left ? -1 : 0;
        return p.y < area.top ? 1 : p.y > area.bottom ? -1 : 0;
    };
    auto along = [&](const POINT& p) { return vertical ? p.y : p.x; };
    DWORD i = 0;
    while (i < count) {
        const int s = side(points[i]);
        if (s == 0) {
            ++i;
            continue;
        }
        const DWORD first = i;
        while (i < count && side(points[i]) == s) ++i;
        // The run's extent along the time axis, half a sample beyond its ends.
        int a = along(points[first]), b = along(points[i - 1]);
        if (a > b) std::swap(a, b);
        const int spread = i - first > 1 ? std::abs(b - a) / int(i - first - 1) / 2 : 2;
        a -= std::max(spread, 2);
        b += std::max(spread, 2);
        RECT band = vertical ? (s > 0 ? RECT{area.right - 3, a, area.right, b} : RECT{area.left, a, area.left + 3, b})
                             : (s > 0 ? RECT{a, area.top, b, area.top + 3} : RECT{a, area.bottom - 3, b, area.bottom});
        IntersectRect(&band, &band, &area);
        if (!IsRectEmpty(&band)) FillRect(dc, &band, brush);
        // The arrow at the newest sample of the run (index 0 is the newest).
        const int c = std::clamp<int>(along(points[first]), vertical ? area.top + 4 : area.left + 4,
                                      vertical ? area.bottom - 5 : area.right - 5);
        POINT arrow[3];
        if (vertical) {
            const int tip = s > 0 ? area.right - 1 : area.left, base = s > 0 ? tip - 8 : tip + 8;
            arrow[0] = POINT{tip, c};
            arrow[1] = POINT{base, c - 4};
            arrow[2] = POINT{base, c + 4};
        } else {
            const int tip = s > 0 ? area.top : area.bottom - 1, base = s > 0 ? tip + 8 : tip - 8;
            arrow[0] = POINT{c, tip};
            arrow[1] = POINT{c - 4, base};
            arrow[2] = POINT{c + 4, base};
        }
        Polygon(dc, arrow, 3);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

}  // namespace

void CDrawTrendObj::DrawPen(HDC dc, CTrendObj& pn, BOOL selected, CTrendObj* partner) {
    CTrendStatistics stats;
    {
        // The notifying threads add to the statistics under the list's lock,
        // which is never taken inside a pen's lock.
        std::lock_guard statsGuard(PensLock);
        stats = Freezed ? pn.PausedStatistics : pn.LiveStatistics;
    }
    std::lock_guard guard(pn.Lock);
    const COLORREF lineColour = ResolveColor(pn.stroke.lopnColor) & 0xFFFFFF;
    const COLORREF fillColour = ResolveColor(pn.fill.lbColor) & 0xFFFFFF;
    DWORD count = std::min<DWORD>(pn.PointCount, DWORD(pn.Points.size()));
    // Running, the slots past the oldest sample hold no value: a curve
    // drawn into them would fall from the oldest sample to zero at the edge
    // of the band that marks them.
    if (GetGlobalData().m_bRunning && !XYMode && !DataAnalysis)
        count = std::min<DWORD>(count, ValidSamples > ScrollPosition ? ValidSamples - ScrollPosition : 0);
    const int width = pn.stroke.lopnWidth.x;
    HBRUSH fillBrush = CreateSolidBrush(fillColour);
    HGDIOBJ oldBrush = SelectObject(dc, fillBrush);
    const int oldBk = SetBkMode(dc, TRANSPARENT);
    auto baseLine = [&]() {
        if (pn.log) return vertical ? TrendAreaRect.left : TrendAreaRect.bottom;
        const int extent =
            vertical ? TrendAreaRect.right - TrendAreaRect.left : TrendAreaRect.bottom - TrendAreaRect.top;
        const int offset = Round((0 - pn.ScaleMin) / (pn.ScaleMax - pn.ScaleMin) * extent);
        return vertical ? TrendAreaRect.left + offset : TrendAreaRect.bottom - offset;
    };
    switch (pn.type) {
    case CTrendObj::polyline:
    case CTrendObj::polylineStep:
    case CTrendObj::polylineAndLine: {
        const bool widen = selected && pn.type != CTrendObj::polylineAndLine;
        HPEN line = CreatePen(int(pn.stroke.lopnStyle), width + (widen ? 2 : 0), lineColour);
        HGDIOBJ old = SelectObject(dc, line);
        DrawPenLine(dc, pn.Points.data(), XYMode && count > 0 ? count - 1 : count, pn.type == CTrendObj::polylineStep,
                    pn);
        SelectObject(dc, old);
        DeleteObject(line);
        if (!XYMode) DrawOutOfRangeMarks(dc, TrendAreaRect, vertical, pn.Points.data(), count, lineColour);
        if (pn.type == CTrendObj::polylineAndLine) {
            HPEN drop = CreatePen(int(pn.stroke.lopnStyle), width, fillColour);
            old = SelectObject(dc, drop);
            const int base = baseLine();
            for (DWORD i = 0; i < count; ++i) {
                MoveToEx(dc, pn.Points[i].x, pn.Points[i].y, nullptr);
                if (vertical)
                    LineTo(dc, base, pn.Points[i].y);
                else
                    LineTo(dc, pn.Points[i].x, base);
            }
            SelectObject(dc, old);
            DeleteObject(drop);
        }
        break;
    }
    case CTrendObj::polyrectangle:
    case CTrendObj::polyarea:
    case CTrendObj::polyareaStep: {
        if (ViewSamples == 0 || count < 1) break;
        HPEN line = CreatePen(int(pn.stroke.lopnStyle), width, lineColour);
        HGDIOBJ old = SelectObject(dc, line);
        const int distance =
            count > 1 ? std::abs(vertical ? pn.Points[1].y - pn.Points[0].y : pn.Points[1].x - pn.Points[0].x) : 2;
        const int half = std::max(1, (distance - 2) / 2);
        const int base = baseLine();
        for (DWORD i = 0; i < count; ++i) {
            const POINT& pt = pn.Points[i];
            RECT r = vertical ? RECT{std::min<LONG>(base, pt.x), pt.y - half, std::max<LONG>(base, pt.x), pt.y + half}
                              : RECT{pt.x - half, std::min<LONG>(base, pt.y), pt.x + half, std::max<LONG>(base, pt.y)};
            RECT part{};
            if (IntersectRect(&part, &r, &TrendAreaRect)) Rectangle(dc, part.left, part.top, part.right, part.bottom);
        }
        SelectObject(dc, old);
        DeleteObject(line);
        break;
    }
    default: break;
    }
    if (XYMode && (pn.sps || (pn.spl && fillColour != lineColour))) {
        const int r = std::max(width - 1, 0) + 3;
        HPEN line = CreatePen(PS_SOLID, 1, lineColour);
        HGDIOBJ old = SelectObject(dc, line);
        for (DWORD i = 0; i < count; ++i) {
            const POINT& pt = pn.Points[i];
            if (pn.sps) Ellipse(dc, pt.x - r, pt.y - r, pt.x + r, pt.y + r);
            if (pn.spl) {
                CString a, b;
                pn.FormatValue(a, pn.ValueAt(i + ScrollPosition, Freezed));
                if (partner) partner->FormatValue(b, partner->ValueAt(i + ScrollPosition, Freezed));
                DrawLabelBox(dc, pn, pt, r, a + u"; " + b);
            }
        }
        SelectObject(dc, old);
        DeleteObject(line);
    }
    if (pn.ssv && !pn.SavedPoints.empty()) {
        HPEN dashed = CreatePen(PS_DASH, width, lineColour);
        HGDIOBJ old = SelectObject(dc, dashed);
        DrawPenLine(dc, pn.SavedPoints.data(), DWORD(pn.SavedPoints.size()), FALSE, pn);
        SelectObject(dc, old);
        DeleteObject(dashed);
    }
    if (pn.showmin) DrawValueLine(dc, pn, stats.Min, pn.MinLine);
    if (pn.showmax) DrawValueLine(dc, pn, stats.Max, pn.MaxLine);
    if (pn.showav) DrawValueLine(dc, pn, stats.Average, pn.AverageLine);
    SetBkMode(dc, oldBk);
    SelectObject(dc, oldBrush);
    DeleteObject(fillBrush);
}

void CDrawTrendObj::DrawPens(HDC dc) {
    if (WorkerThread) {
        std::lock_guard guard(WorkerLock);
        if (WorkerCommand != 0) return;
        if (WorkerRecalcEvent && WaitForSingleObject(WorkerRecalcEvent, 0) == WAIT_OBJECT_0) return;
    }
    CTrendObj* held = nullptr;
    LONG listed = -1;
    for (auto it = Pens.begin(); it != Pens.end(); ++it) {
        CTrendObj& pn = *it;
        CTrendObj* partner = nullptr;
        if (pn.VisibleLegend) ++listed;
        const bool selected = CurrentSelectedPen != -1 && pn.VisibleLegend && listed == CurrentSelectedPen;
        if (XYMode) {
            auto next = std::next(it);
            if (next == Pens.end()) break;
            partner = &*next;
            if (next->VisibleLegend) ++listed;
        }
        if (pn.visible && pn.ScaleMin != pn.ScaleMax) {
            if (selected && !XYMode)
                held = &pn;
            else
                DrawPen(dc, pn, selected && XYMode, partner);
        }
        if (XYMode) ++it;
    }
    if (held && held->PointCount != 0) DrawPen(dc, *held, TRUE, nullptr);
}

// ---- grid ----------------------------------------------------------------------

namespace {

HBRUSH DottedBrush() {
    static const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(bits);
    DeleteObject(bits);
    return brush;
}

// The pens of a grid's lines (normal lines), or its dotted brush in the grid
// colour over the background; the device context is restored and they are
// deleted at the end of the drawing.
struct GridTools {
    GridTools(HDC target, bool normal, COLORREF colour, COLORREF background) : dc(target), saved(SaveDC(target)) {
        if (normal) {
            solid = CreatePen(PS_SOLID, 1, colour);
            dashed = CreatePen(PS_DASH, 1, colour);
            return;
        }
        SetTextColor(dc, colour);
        SetBkColor(dc, background);
        dotted = DottedBrush();
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    }
    ~GridTools() {
        RestoreDC(dc, saved);
        if (dotted) DeleteObject(dotted);
        if (solid) DeleteObject(solid);
        if (dashed) DeleteObject(dashed);
    }
    GridTools(const GridTools&) = delete;
    GridTools& operator=(const GridTools&) = delete;

    HDC dc;
    int saved;
    HBRUSH dotted = nullptr;
    HPEN solid = nullptr, dashed = nullptr;
};

// The colour behind the dotted grid lines: the trend area's fill, white
// where it has none.
COLORREF GridBackground(const CDrawTrendObj& t) {
    return t.TrendBrush.lbStyle == BS_HOLLOW ? 0xFFFFFF : t.ResolveColor(t.TrendBrush.lbColor) & 0xFFFFFF;
}

}  // namespace

void CDrawTrendObj::DrawXGrid(HDC dc) {
    const bool normal = xnormal != 0;
    if (XGridStep <= (normal ? 5.0 : 10.0)) return;
    GridTools tools(dc, normal, ResolveColor(xcol) & 0xFFFFFF, GridBackground(*this));
    const RECT& a = TrendAreaRect;
    const int off = static_cast<int>(xOff);
    auto line = [&](int x, bool main, int thickness) {
        if (normal) {
            SelectObject(dc, main ? tools.solid : tools.dashed);
            MoveToEx(dc, x, a.top, nullptr);
            LineTo(dc, x, a.bottom);
        } else {
            RECT r{main ? x - 1 : x, a.top, main ? x + 1 : x + thickness, a.bottom};
            FillRect(dc, &r, tools.dotted);
        }
    };
    for (int i = -1; i <= nxmainp + 1; ++i) {
        const int x = a.right - Round(i * XGridStep) - off;
        line(x, true, 2);
        if (!mX) continue;
        if (!xLog) {
            const int s = Round((XGridStep - 2) / (nxminp + 1));
            for (int k = 0; k < nxminp; ++k) line(x - s - 1 - k * s, false, 1);
        } else {
            for (int k = 1; k < nxminp; ++k) line(x + Round(std::log10(k * 10.0 / nxminp) * XGridStep), false, 1);
        }
    }
}

void CDrawTrendObj::DrawYGrid(HDC dc) {
    const bool normal = ynormal != 0;
    if (YGridStep <= (normal ? 5.0 : 10.0)) return;
    GridTools tools(dc, normal, ResolveColor(ycol) & 0xFFFFFF, GridBackground(*this));
    const RECT& a = TrendAreaRect;
    const int off = static_cast<int>(yOff);
    auto line = [&](int y, bool main) {
        if (normal) {
            SelectObject(dc, main ? tools.solid : tools.dashed);
            MoveToEx(dc, a.left, y, nullptr);
            LineTo(dc, a.right, y);
        } else {
            RECT r{a.left, main ? y - 1 : y, a.right, main ? y + 1 : y + 1};
            FillRect(dc, &r, tools.dotted);
        }
    };
    for (int i = 0; i <= nymainp + 2; ++i) {
        const int y = a.bottom - Round(i * YGridStep) - off;
        line(y, true);
        if (!mY) continue;
        if (!yLog) {
            const int s = Round((YGridStep - 2) / (nyminp + 1));
            for (int k = 0; k < nyminp; ++k) line(y - s - 1 - k * s, false);
        } else {
            for (int k = 1; k < nyminp; ++k) line(y - Round(std::log10(k * 10.0 / nyminp) * YGridStep), false);
        }
    }
}

// ---- plot cache and invalidation -----------------------------------------------

void CDrawTrendObj::ReleasePlotBitmap() {
    if (OnWorkerThread()) return;
    if (PreviousBitmap && MemoryDC) SelectObject(MemoryDC, PreviousBitmap);
    if (PlotBitmap) DeleteObject(PlotBitmap);
    PlotBitmap = nullptr;
    PreviousBitmap = nullptr;
}

void CDrawTrendObj::AddClipRect(const RECT& rect) {
    HRGN r = CreateRectRgnIndirect(&rect);
    if (!PendingClipRegion) {
        PendingClipRegion = r;
        return;
    }
    CombineRgn(PendingClipRegion, PendingClipRegion, r, RGN_OR);
    DeleteObject(r);
}

void CDrawTrendObj::DrawPensClipped(HDC target) {
    if (!PendingClipRegion || !MemoryDC) return;
    const int saved = SaveDC(MemoryDC);
    SelectClipRgn(MemoryDC, PendingClipRegion);
    BitBlt(MemoryDC, PaintAreaRect.left, PaintAreaRect.top, PaintAreaRect.right - PaintAreaRect.left,
           PaintAreaRect.bottom - PaintAreaRect.top, target, PaintAreaRect.left, PaintAreaRect.top, SRCCOPY);
    DrawPens(MemoryDC);
    RestoreDC(MemoryDC, saved);
    DeleteObject(PendingClipRegion);
    PendingClipRegion = nullptr;
}

bool CDrawTrendObj::OnWorkerThread() const { return WorkerThreadId != 0 && GetCurrentThreadId() == WorkerThreadId; }

void CDrawTrendObj::Invalidate() {
    if (OnWorkerThread()) return;
    CDrawObj::Invalidate();
}

void CDrawTrendObj::InvalidateRect(const RECT* rect) {
    if (OnWorkerThread()) return;
    CDrawObj::InvalidateRect(rect);
}

namespace {
// A rectangle update while the object runs, else the whole object (the
// base's rule).
void SendArea(CDrawTrendObj& trend, RECT area) { trend.InvalidateRect(&area); }
}  // namespace

void CDrawTrendObj::InvalidateTrendArea() {
    if (!OnWorkerThread()) SendArea(*this, PaintAreaRect);
}

void CDrawTrendObj::InvalidatePenArea() {
    if (OnWorkerThread()) return;
    RECT r = PenAreaRect;
    if (vertical)
        InflateRect(&r, PenAreaSize, 0);
    else
        InflateRect(&r, 0, PenAreaSize);
    SendArea(*this, r);
}

void CDrawTrendObj::InvalidateTimeArea() {
    if (!OnWorkerThread()) SendArea(*this, TimeAreaRect);
}

void CDrawTrendObj::InvalidateLegendArea() {
    if (!OnWorkerThread()) SendArea(*this, LegendAreaRect);
}

// ---- painting ------------------------------------------------------------------

namespace {

bool AreaVisible(HDC dc, const RECT& r) { return !Empty(r) && RectVisible(dc, &r); }

void FillArea(HDC dc, const RECT& r, const LOGBRUSH& brush, CDrawObj& object) {
    if (brush.lbStyle == BS_HOLLOW || Empty(r)) return;
    LOGBRUSH lb{brush.lbStyle, object.ResolveColor(brush.lbColor) & 0xFFFFFF, brush.lbHatch};
    HBRUSH b = CreateBrushIndirect(&lb);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Edge(HDC dc, RECT r, bool raised) { DrawEdge(dc, &r, raised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT); }

}  // namespace

CString CDrawTrendObj::ButtonCaption(int index) {
    static const char16_t* const defaults[12] = {u"<<",       u"<",           u"||", u">",  u">>", u"Expand (F2)",
                                                 u"Zoom (z)", u"Measure (m)", u"<<", u">>", u"<",  u">"};
    // Text settings in the order of the button numbers.
    static const int textOf[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10};
    CString text = ButtonTexts[textOf[index]];
    if (Screen && !text.IsEmpty()) text = Screen->TranslateString(text);
    const bool paging = index == BtnPagePrev || index == BtnPrev || index == BtnNext || index == BtnPageNext;
    CString step;
    if (paging) {
        CString pageStep, singleStep;
        if (DataAnalysis) GetTimeFrameButtonTexts(pageStep, singleStep);
        step = index == BtnPagePrev || index == BtnPageNext ? pageStep : singleStep;
        if (DataAnalysis && text.IsEmpty()) return CString(defaults[index]) + u" " + step;
    }
    text.Replace(u"%s", step);
    return text.IsEmpty() ? CString(defaults[index]) : text;
}

namespace {
// A push button: pushed when pressed or checked, inactive when disabled; the
// face 2 pixels inside takes the colour (when given) while not pushed.
void DrawButtonFace(HDC dc, const RECT& r, bool pressed, bool checked, bool enabled, const CString& text, LONG colour,
                    const LOGFONTW& logFont, CDrawObj& object) {
    RECT face = r;
    const bool pushed = pressed || checked;
    DrawFrameControl(dc, &face, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    if (colour != -1 && !pushed) {
        RECT inner = r;
        InflateRect(&inner, -2, -2);
        HBRUSH b = CreateSolidBrush(object.ResolveColor(COLORREF(colour)) & 0xFFFFFF);
        FillRect(dc, &inner, b);
        DeleteObject(b);
    }
    HFONT f = CreateFontIndirectW(&logFont);
    HGDIOBJ old = SelectObject(dc, f);
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, object.ResolveColor(0x80000000 | (enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)) & 0xFFFFFF);
    RECT box = r;
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SetBkMode(dc, mode);
    SelectObject(dc, old);
    DeleteObject(f);
}
}  // namespace

void CDrawTrendObj::PaintButton(HDC dc, int i) {
    // Time-frame captions: all, minute ... year; compare: none, minute ... year.
    static const char16_t* const frameDefaults[7] = {u"all",    u"(min.)",  u"(hour)", u"(day)",
                                                     u"(week)", u"(month)", u"(year)"};
    static const int frameTexts[7] = {13, 15, 16, 17, 18, 19, 20};
    const RECT& r = ButtonRects[i];
    if (!AreaVisible(dc, r)) return;
    const BYTE state = ButtonStates[i];
    CString caption;
    LONG colour = -1;
    if (i < BtnTimeFrame) {
        caption = ButtonCaption(i);
    } else {
        const bool compare = i >= BtnCompareFrame;
        const int k = i - (compare ? BtnCompareFrame : BtnTimeFrame);
        caption = compare && k == 0 ? ButtonTexts[12] : ButtonTexts[frameTexts[k]];
        if (caption.IsEmpty())
            caption = compare && k == 0 ? u"none" : frameDefaults[k];
        else if (Screen)
            caption = Screen->TranslateString(caption);
        colour = LONG(compare ? CompareTimeFrameBtnColor : TimeFrameBtnColor);
    }
    DrawButtonFace(dc, r, (state & StatePressed) != 0, (state & StateSelected) != 0, (state & StateEnabled) != 0,
                   caption, colour, ScaleFont, *this);
}

void CDrawTrendObj::DrawTrendArea(HDC dc) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, PaintAreaRect.left, PaintAreaRect.top, PaintAreaRect.right, PaintAreaRect.bottom);
    FillArea(dc, PaintAreaRect, TrendBrush, *this);
    if (!DrawGridAfter) {
        if (X) DrawXGrid(dc);
        if (Y) DrawYGrid(dc);
    }
    // The curves are rendered into the cached bitmap once per change and
    // copied onto the plot with one block transfer afterwards.
    if (!PlotBitmap) {
        ReleasePlotBitmap();
        if (!MemoryDC) MemoryDC = CreateCompatibleDC(dc);
        const RECT d = Normalized(DrawRect);
        PlotBitmap = CreateCompatibleBitmap(dc, std::max<int>(d.right, 1), std::max<int>(d.bottom, 1));
        if (PlotBitmap) {
            PreviousBitmap = SelectObject(MemoryDC, PlotBitmap);
            AddClipRect(PaintAreaRect);
        }
    }
    if (!PlotBitmap) {
        DrawPens(dc);
    } else {
        DrawPensClipped(dc);
        BitBlt(dc, PaintAreaRect.left, PaintAreaRect.top, PaintAreaRect.right - PaintAreaRect.left,
               PaintAreaRect.bottom - PaintAreaRect.top, MemoryDC, PaintAreaRect.left, PaintAreaRect.top, SRCCOPY);
    }
    if (DrawGridAfter) {
        if (X) DrawXGrid(dc);
        if (Y) DrawYGrid(dc);
    }
    const COLORREF bandColour = ResolveColor(ycol) & 0xFFFFFF;
    auto offset = [&](DWORD index) {
        return index <= ScrollPosition ? 0 : static_cast<int>((index - ScrollPosition) * PixelsPerSample);
    };
    auto band = [&](DWORD a, DWORD b) {
        RECT r = vertical ? RECT{TrendAreaRect.left, TrendAreaRect.bottom - offset(b), TrendAreaRect.right,
                                 TrendAreaRect.bottom - offset(a)}
                          : RECT{TrendAreaRect.right - offset(b), TrendAreaRect.top, TrendAreaRect.right - offset(a),
                                 TrendAreaRect.bottom};
        HBRUSH brush = CreateSolidBrush(bandColour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    };
    const DWORD filled = ValidSamples;
    // The worker's load writes the gap flags; its pens are not drawn
    // meanwhile, nor are their gaps.
    bool loading = false;
    if (WorkerThread) {
        std::lock_guard guard(WorkerLock);
        loading = WorkerCommand != 0;
    }
    // The live samples mark their gaps as the paused view's load does.
    const std::vector<BYTE>& breaks = Freezed ? BreakFlags : LiveBreakFlags;
    if (ShowBreakLines && !loading && !breaks.empty() && !XYMode && !DataAnalysis) {
        const DWORD end = std::min<DWORD>(std::min<DWORD>(ScrollPosition + ViewSamples, filled), DWORD(breaks.size()));
        long open = -1;
        for (DWORD i = 0; i < end; ++i) {
            if (breaks[i] == 1) {
                if (open >= 0) band(DWORD(open), i);
                open = long(i);
            } else if (breaks[i] == 2) {
                if (i > ScrollPosition) band(open >= 0 ? DWORD(open) : 0, i);
                open = -1;
            }
        }
        if (open >= 0) band(DWORD(open), ScrollPosition + ViewSamples);
    }
    if (GetGlobalData().m_bRunning && !XYMode && !DataAnalysis && filled < ScrollPosition + ViewSamples) {
        const int extent = static_cast<int>((ViewSamples - filled + ScrollPosition) * PixelsPerSample);
        RECT r = vertical
                     ? RECT{TrendAreaRect.left, TrendAreaRect.top, TrendAreaRect.right, TrendAreaRect.top + extent}
                     : RECT{TrendAreaRect.left, TrendAreaRect.top, TrendAreaRect.left + extent, TrendAreaRect.bottom};
        HBRUSH brush = CreateSolidBrush(bandColour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    if (Freezed && !XYMode && !ZoomMode && !MeasureMode) {
        // A time-frame trend keeps the cursor as a pixel offset.
        const int off =
            DataAnalysis
                ? int(CursorPos)
                : static_cast<int>((CursorPos >= ScrollPosition ? CursorPos - ScrollPosition : 0) * PixelsPerSample);
        if (!DataAnalysis && CursorPos < filled) {
            for (CTrendObj& pn : Pens) {
                if (!pn.visible || pn.ScaleMax == pn.ScaleMin) continue;
                const double lo = pn.log ? std::log10(pn.ScaleMin) : pn.ScaleMin;
                const double hi = pn.log ? std::log10(pn.ScaleMax) : pn.ScaleMax;
                const double raw = pn.ValueAt(CursorPos, true);
                const double v = pn.log ? (raw > 0 ? std::log10(raw) : lo) : raw;
                const int extent =
                    vertical ? TrendAreaRect.right - TrendAreaRect.left : TrendAreaRect.bottom - TrendAreaRect.top;
                const int c = std::clamp(Round((v - lo) / (hi - lo) * extent), 0, extent);
                const POINT at = vertical ? POINT{TrendAreaRect.left + c, TrendAreaRect.bottom - off - 1}
                                          : POINT{TrendAreaRect.right - off - 1, TrendAreaRect.bottom - c};
                HPEN p = CreatePen(int(pn.stroke.lopnStyle), pn.stroke.lopnWidth.x,
                                   ResolveColor(pn.stroke.lopnColor) & 0xFFFFFF);
                HGDIOBJ oldPen = SelectObject(dc, p);
                HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
                Ellipse(dc, at.x - 5, at.y - 5, at.x + 5, at.y + 5);
                SelectObject(dc, oldPen);
                SelectObject(dc, oldBrush);
                DeleteObject(p);
            }
        }
        RECT cursor = vertical ? RECT{TrendAreaRect.left, TrendAreaRect.bottom - off - 2, TrendAreaRect.right,
                                      TrendAreaRect.bottom - off + 1}
                               : RECT{TrendAreaRect.right - off - 2, TrendAreaRect.top, TrendAreaRect.right - off + 1,
                                      TrendAreaRect.bottom};
        InvertRect(dc, &cursor);
    }
    if (DataAnalysis) {
        if (!ZoomMode && !MeasureMode) {
            CTrendObj* chosen = CurrentSelectedPen != -1 ? GetListedPen(CurrentSelectedPen) : nullptr;
            for (CTrendObj& pn : Pens) {
                if (!pn.visible || (chosen && chosen != &pn)) continue;
                bool spread = false;
                {
                    std::lock_guard guard(pn.Lock);
                    const DWORD n = std::min<DWORD>(pn.PointCount, DWORD(pn.Points.size()));
                    spread = n > 0 && (pn.Points[0].x != pn.Points[n - 1].x || pn.Points[0].y != pn.Points[n - 1].y);
                }
                if (spread) DrawCursorLabel(dc, pn);
            }
        }
        for (const CTrendMeasurement& m : Measurements) DrawMeasurement(dc, m);
        if (MeasureMode && MeasureStartSet) DrawMeasurement(dc, CurrentMeasurement);
    }
    if (ZoomMode) DrawZoomArea(dc);
    RestoreDC(dc, saved);
}

void CDrawTrendObj::Draw(HDC dc) {
    if (!IsVisibleInChain()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds)) return;
    const int saved = SaveDC(dc);
    if (!FirePrePaint(dc)) {
        RestoreDC(dc, saved);
        return;
    }
    const RECT d = Normalized(DrawRect);
    if (ClipActive) {
        if (!Empty(ClipRect)) IntersectClipRect(dc, ClipRect.left, ClipRect.top, ClipRect.right, ClipRect.bottom);
    } else {
        IntersectClipRect(dc, d.left, d.top, d.right, d.bottom);
    }
    COLORREF penColour = ResolveColor(Pen.lopnColor) & 0xFFFFFF;
    COLORREF fillColour = ResolveColor(Brush.lbColor) & 0xFFFFFF;
    if (SwapColor && HasFocus) std::swap(penColour, fillColour);
    LOGBRUSH lb{Brush.lbStyle, fillColour, Brush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    HPEN framePen = CreatePen(Pen.lopnWidth.x == 0 ? PS_NULL : int(Pen.lopnStyle), Pen.lopnWidth.x, penColour);
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    if (RelativeDepth == 0) DrawShadow(dc);
    const bool gradient = ExtFillGrad >= 1 && ExtFillGrad <= 11;
    if (gradient && Brush.lbStyle != BS_HOLLOW)
        FillGradientRegion(CDC::FromHandle(dc), nullptr, &d, fillColour, ExtFillGrad,
                           TranslateColor(ExtFillGradColor, 0), 0, 0, 0);
    HGDIOBJ oldBrush = SelectObject(dc, gradient ? GetStockObject(NULL_BRUSH) : brush);
    HGDIOBJ oldPen = SelectObject(dc, framePen);
    Rectangle(dc, d.left, d.top, d.right, d.bottom);
    SelectObject(dc, GetStockObject(NULL_PEN));
    for (int i = BtnTimeFrame; i < ButtonCount; ++i) PaintButton(dc, i);
    for (int i : {BtnPagePrev, BtnPrev, BtnPauseRun, BtnNext, BtnPageNext, BtnExpand, BtnZoom, BtnMeasure})
        if (i != BtnMeasure || DataAnalysis) PaintButton(dc, i);
    if (ShowLegend && AreaVisible(dc, LegendAreaRect)) {
        DrawLegend(dc);
        if (legendarea) Edge(dc, LegendAreaRect, laraised);
    }
    if (ShowPenArea && AreaVisible(dc, PenAreaRect)) DrawPenArea(dc);
    {
        int index = 0;
        for (CTrendObj& pn : Pens) {
            if (pn.scale && pn.visible && AreaVisible(dc, pn.ScaleRect))
                DrawPenScale(dc, pn, XYMode && index % 2 == 0 ? 1 : 0);
            ++index;
        }
    }
    if (ShowTimeArea && AreaVisible(dc, TimeAreaRect)) {
        DrawTimeArea(dc);
        if (DataAnalysis && Freezed && !ZoomMode && !MeasureMode) DrawCursorTimeLabel(dc);
        if (timearea) Edge(dc, TimeAreaRect, timeraised);
    }
    if (ShowTitle && AreaVisible(dc, TitleRect)) this->DrawText(dc);
    if (AreaVisible(dc, PaintAreaRect)) {
        DrawTrendArea(dc);
        if (trendarea) Edge(dc, PaintAreaRect, taraised);
    }
    if (DataAnalysis)
        for (int i : {BtnFirstPoint, BtnLastPoint, BtnPrevPoint, BtnNextPoint}) PaintButton(dc, i);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(framePen);
    if (InvCol) InvertRect(dc, &d);
    if (borders >= 1 && borders <= 4) DrawBorderEdge(dc, borders);
    FirePostPaint(dc);
    RestoreDC(dc, saved);
    if (WorkerThread && !Empty(LoadingRect)) {
        bool busy = false;
        {
            std::lock_guard guard(WorkerLock);
            busy =
                WorkerCommand != 0 || (WorkerRecalcEvent && WaitForSingleObject(WorkerRecalcEvent, 0) == WAIT_OBJECT_0);
        }
        RECT part{};
        if (busy && IntersectRect(&part, &LoadingRect, &TrendAreaRect)) {
            Rectangle(dc, part.left, part.top, part.right, part.bottom);
            CString text = u"Wait while loading data ...";
            const DWORD total = ProgressTotal, done = ProgressDone;
            if (total != 0) {
                char b[64];
                std::snprintf(b, sizeof b, "Wait while loading data %u%%", unsigned(done * 100u / total));
                text = CString(b);
                RECT bar{part.left + 1, part.top + 1,
                         part.left + 1 + static_cast<int>((double(part.right - part.left) / total) * done),
                         part.bottom};
                HBRUSH green = CreateSolidBrush(RGB(177, 254, 92));
                FillRect(dc, &bar, green);
                DeleteObject(green);
            }
            HFONT font = CreateScaledFont();
            HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
            const int mode = SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, penColour);
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &part, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
            SetBkMode(dc, mode);
            if (font) {
                SelectObject(dc, oldFont);
                DeleteObject(font);
            }
        }
    }
}
