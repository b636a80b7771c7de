// The time area: one label at every main grid division along the time axis,
// the time stamp of the sample under it, or in the data-analysis kind a time
// computed from the visible frame.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int Trunc(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e8, 1e8)) : 0; }

CString MsText(unsigned ms) {
    char b[8];
    std::snprintf(b, sizeof b, "%03u", ms % 1000);
    CString t;
    t += GetGlobalData().m_chDecimalSep.load();
    return t + CString(b);
}

SIZE Extent(HDC dc, const CString& text) {
    SIZE s{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &s);
    return s;
}

}  // namespace

void CDrawTrendObj::DrawTimeArea(HDC dc) {
    const std::vector<SYSTEMTIME>& stamps = Freezed ? PausedTimeStamps : TimeStamps;
    if (!DataAnalysis && (XYMode || stamps.empty())) return;
    FillFramedArea(dc, TimeBrush, TimeAreaRect);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, TimeAreaRect.left, TimeAreaRect.top, TimeAreaRect.right, TimeAreaRect.bottom);
    HFONT font = CreateFontIndirectW(&TimeFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, ResolveColor(ttcol) & 0xFFFFFF);
    const int E = TimeFont.lfEscapement;
    const bool rotated = E != 0;
    const double theta = E / 10.0 * M_PI / 180.0, k = E * (1.0 / 450.0);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | (rotated ? DT_NOCLIP : 0);
    const int n = vertical ? nymainp : nxmainp;
    // The frame's step per division, whole seconds and the rest.
    long long S = 0;
    if (DataAnalysis) {
        const COleDateTime& a = dateFromCurrent;
        const COleDateTime& b = dateToCurrent;
        S = static_cast<long long>(RoundHalfAway((double(b) - double(a)) * 86400.0));
        if (a.GetYear() == b.GetYear() && a.GetMonth() == b.GetMonth() && a.GetDay() == b.GetDay() &&
            a.GetHour() == b.GetHour() && a.GetMinute() == b.GetMinute())
            S = b.GetSecond() - a.GetSecond();
    }
    const double D = double(S) / (n + 1);
    const double I = std::floor(D), F = D - I;
    (void)I;
    auto shiftDown = [&](int half, int h) {
        if (!rotated) return 0;
        return Trunc(RoundHalfAway(half * std::tan(theta))) + Trunc(RoundHalfAway(GeneralGap * k)) +
               Trunc(RoundHalfAway(h * k * std::sin(M_PI / 2 - theta)));
    };
    const double pps = PixelsPerSample > 0 ? PixelsPerSample : 1.0;
    for (int i = 0; i <= n + 2; ++i) {
        DWORD s = 0;
        int p = 0;
        if (!vertical) {
            const double o = i * XGridStep + xOff;
            s = ScrollPosition + DWORD(std::max(0.0, std::trunc(o / pps)));
            if (std::fmod(o, pps) > pps / 2) ++s;
            p = Trunc(TrendAreaRect.right - xOff - Trunc(RoundHalfAway(i * XGridStep)));
        } else {
            const double o = i * YGridStep + yOff;
            s = ScrollPosition + DWORD(std::max(0.0, std::trunc(o / pps)));
            p = Trunc(TrendAreaRect.bottom - yOff - Trunc(RoundHalfAway(i * YGridStep)));
        }
        if (!DataAnalysis && (s >= ValidSamples || s >= stamps.size())) continue;
        // A label names a division of the plot, which the layout leaves room
        // for: once the shifting grid has moved the division out of the plot
        // its label goes too, rather than showing cut at the area's edge.
        if (vertical ? p < TrendAreaRect.top || p > TrendAreaRect.bottom
                     : p < TrendAreaRect.left || p > TrendAreaRect.right)
            continue;
        CString timeText, dateText;
        if (!DataAnalysis) {
            const SYSTEMTIME& T = stamps[s];
            timeText = formatTime.IsEmpty() ? GetGlobalData().FormatTime(T) : FormatSystemTime(T, formatTime);
            if (ShowMsec && !timeText.IsEmpty()) timeText += MsText(T.wMilliseconds);
            dateText = GetGlobalData().FormatDate(T);
        } else {
            const double f = i * F - std::floor(i * F);
            unsigned m = unsigned(std::trunc(f * 1000));
            if (m > 0) m = 1000 - m;
            double T;
            if (F == 0)
                T = double(dateToCurrent) - i * double(S) / 86400.0 / (n + 1);
            else
                T = double(dateToCurrent) - (std::floor(i * D) + (m > 0 ? 1 : 0)) / 86400.0;
            SYSTEMTIME st{};
            COleDateTime(T).GetAsSystemTime(st);
            timeText = formatTime.IsEmpty() ? GetGlobalData().FormatTime(st) : VariantTimeToString(T, formatTime);
            if (ShowMsec && !timeText.IsEmpty()) timeText += MsText(m);
            dateText = GetGlobalData().FormatDate(st);
        }
        const SIZE te = Extent(dc, timeText);
        const int half = (te.cx + 1) / 2, h = te.cy;
        // The layout left room for a sample of today's time and date; a label
        // of another day may be wider (12/31/2026 against 1/1/2027): at the
        // area's edge it is left out rather than shown cut.
        // Half a width as the layout counts it (a sample's own label fits).
        const int m = TimeLabelMargin;
        const auto fits = [&](int from, int to) {
            return rotated || (vertical ? from >= TimeAreaRect.top + m && to <= TimeAreaRect.bottom - m
                                        : from >= TimeAreaRect.left + m && to <= TimeAreaRect.right - m);
        };
        if (!vertical) {
            const bool withDate = ShowDate && formatTime.IsEmpty();
            const SIZE de = withDate ? Extent(dc, dateText) : SIZE{};
            const int dh = (de.cx + 1) / 2;
            if (!fits(p - te.cx / 2, p + te.cx / 2) || (withDate && !fits(p - de.cx / 2, p + de.cx / 2))) continue;
            RECT r{p - half, TimeAreaRect.top, p + half, TimeAreaRect.top + h};
            const int unrotatedBottom = r.bottom;
            OffsetRect(&r, 0, shiftDown(half, h));
            ::DrawTextW(dc, timeText.GetString(), timeText.GetLength(), &r, format);
            if (withDate) {
                RECT d{p - dh, unrotatedBottom, p + dh, unrotatedBottom + de.cy};
                OffsetRect(&d, 0, shiftDown(dh, de.cy));
                ::DrawTextW(dc, dateText.GetString(), dateText.GetLength(), &d, format);
            }
        } else {
            const int M = (TimeAreaRect.left + TimeAreaRect.right) / 2;
            if (!ShowDate && !DataAnalysis && formatTime.IsEmpty()) {
                if (!fits(p - h / 2, p + h / 2)) continue;
                RECT r{M - half, p - (h + 1) / 2, M + half, p + (h + 1) / 2};
                if (rotated) OffsetRect(&r, 0, h);
                ::DrawTextW(dc, timeText.GetString(), timeText.GetLength(), &r, format);
            } else {
                RECT r{M - half, p - h, M + half, p};
                if (rotated) OffsetRect(&r, 0, h);
                ::DrawTextW(dc, timeText.GetString(), timeText.GetLength(), &r, format);
                const SIZE de = Extent(dc, dateText);
                const int dh = (de.cx + 1) / 2;
                RECT d{M - dh, p, M + dh, p + de.cy};
                if (rotated) OffsetRect(&d, 0, de.cy);
                ::DrawTextW(dc, dateText.GetString(), dateText.GetLength(), &d, format);
            }
        }
    }
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    RestoreDC(dc, saved);
}
