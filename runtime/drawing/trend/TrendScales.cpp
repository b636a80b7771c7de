// The pen area (one mark per pen at its current value) and the value scales
// of the pens. An empty or a non-positive logarithmic range maps every value
// to offset 0 instead of dividing by zero.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns pen values into pixel offsets and paints the two parts that show them: the pen area with
// its marks and the scale beside each pen. ValueOffset gives the distance from the low end of a
// range, and the drawing code adds it to a left edge or subtracts it from a bottom edge. Rounding
// goes through Trunc, so a non-finite or huge result still gives a usable int. GDI objects
// selected here are put back before the ones created here are deleted.
int Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -1e8, 1e8));
}

int RoundInt(double v) { return Trunc(RoundHalfAway(v)); }

}  // namespace

// The result isn't clamped: a value outside the scale gives a negative offset or one beyond
// extent. Linear: 50 on a scale of 0 to 200 with extent 100 gives 25. Logarithmic: 10 on 1 to 1000
// with extent 300 is one decade of three, so 100.
int CDrawTrendObj::ValueOffset(const CTrendObj& pen, double value, int extent) {
    double f = 0.0;
    if (pen.log) {
        if (pen.ScaleMin > 0 && pen.ScaleMax > 0 && value > 0) {
            const double d = std::log10(pen.ScaleMax) - std::log10(pen.ScaleMin);
            if (d != 0) f = (std::log10(value) - std::log10(pen.ScaleMin)) / d;
        }
    } else if (pen.ScaleMax != pen.ScaleMin) {
        f = (value - pen.ScaleMin) / (pen.ScaleMax - pen.ScaleMin);
    }
    return RoundInt(f * extent);
}

void CDrawTrendObj::FillFramedArea(HDC dc, const LOGBRUSH& fill, const RECT& area) const {
    // A hollow style skips the frame too, because Rectangle draws both the outline, with the pen
    // selected in dc, and the fill.
    if (fill.lbStyle == BS_HOLLOW) return;
    LOGBRUSH lb{fill.lbStyle, ResolveColor(fill.lbColor) & 0xFFFFFF, fill.lbHatch};
    if (HBRUSH b = CreateBrushIndirect(&lb)) {
        HGDIOBJ old = SelectObject(dc, b);
        Rectangle(dc, area.left, area.top, area.right, area.bottom);
        SelectObject(dc, old);
        DeleteObject(b);
    }
}

void CDrawTrendObj::DrawPenArea(HDC dc) {
    if (XYMode) return;
    FillFramedArea(dc, PenBrush, PenAreaRect);
    const int s = PenAreaSize, h = s / 2;
    const int L = PenAreaRect.left, T = PenAreaRect.top, B = PenAreaRect.bottom;
    // Selected only after the background is filled, so that the area keeps its outline while the
    // marks have none.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Until the object runs a pen's current value is a random preview: no marks.
    const bool running = Running != 0;
    for (CTrendObj& p : Pens) {
        if (!running || p.ScaleMax == p.ScaleMin || !p.visible) continue;
        const int extent = vertical ? PenAreaRect.right - PenAreaRect.left : B - T;
        const int off = ValueOffset(p, p.CurrentValue, extent);
        POINT pts[6];
        if (!vertical) {
            // Screen y grows downwards, hence the subtraction from the bottom. The mark's tip
            // touches the left edge at the value's height; with PenAreaSize 10, h is 5 and the
            // body reaches from L + 5 to L + 10.
            const int y = B - off;
            pts[0] = {L, y}, pts[1] = {L + h, y - h}, pts[2] = {L + s, y - h}, pts[3] = {L + s, y + h + 1},
            pts[4] = {L + h + 1, y + h + 1}, pts[5] = {L, y};
        } else {
            const int x = L + off;
            pts[0] = {x, T}, pts[1] = {x + h, T + h}, pts[2] = {x + h, T + s}, pts[3] = {x - h, T + s},
            pts[4] = {x - h, T + h}, pts[5] = {x, T};
        }
        // A pen without a linked variable counts as good and keeps its own colour; only a linked
        // variable of other quality turns the mark grey.
        const bool bad = p.VariableLink.Variable && p.VariableLink.Variable->GetQuality() != QUALITY_GOOD;
        const COLORREF c = bad ? (ResolveColor(0x80000000 | COLOR_GRAYTEXT) & 0xFFFFFF)
                               : (ResolveColor(p.stroke.lopnColor) & 0xFFFFFF);
        HBRUSH b = CreateSolidBrush(c);
        HGDIOBJ old = SelectObject(dc, b);
        Polygon(dc, pts, 6);
        SelectObject(dc, old);
        DeleteObject(b);
    }
    SelectObject(dc, oldPen);
    if (penarea) DrawEdgeRect(CDC::FromHandle(dc), PenAreaRect, paraised);
}

// Bit 0 of flags marks the X pen of a pair and matters only in XYMode. The pen isn't const because
// a logarithmic scale may have its ScaleMin changed here.
void CDrawTrendObj::DrawPenScale(HDC dc, CTrendObj& p, UINT flags) {
    const bool xPen = (flags & 1) != 0;
    const RECT& r = p.ScaleRect;
    HPEN line = CreatePen(int(p.stroke.lopnStyle), p.stroke.lopnWidth.x, ResolveColor(p.stroke.lopnColor) & 0xFFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, line);
    HFONT font = CreateFontIndirectW(&ScaleFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, ResolveColor(p.stroke.lopnColor) & 0xFFFFFF);
    SIZE eight{};
    GetTextExtentPoint32W(dc, u"8", 1, &eight);
    const int hl = eight.cy + 1;
    const bool alongHeight = XYMode ? !xPen : !vertical;
    const int g = GeneralGap;
    int count = 0;
    double step = 0;
    std::vector<double> values;
    if (!p.log) {
        const int n = alongHeight ? nymainp : nxmainp;
        step = alongHeight ? YGridStep : XGridStep;
        // n inner divisions give n + 1 intervals and n + 2 labels: with n = 5, a scale of 0 to 60
        // is labelled 0, 10, up to 60.
        for (int i = 0; i <= n + 1; ++i) values.push_back(p.ScaleMin + i * (p.ScaleMax - p.ScaleMin) / (n + 1));
        count = n + 1;
    } else {
        // The new minimum stays in the pen, so later ValueOffset calls use it as well.
        if (p.ScaleMin <= 0) p.ScaleMin = 0.1;
        int d = 0;
        // Counts the whole decades below ScaleMax: 1 to 1000 gives d = 3, labels 1, 10, 100 and
        // 1000, and a step of 100 pixels for an extent of 300. The limit of 400 ends the loop even
        // for an infinite maximum.
        for (double v = p.ScaleMax * 0.1; v >= p.ScaleMin && v > 0 && d < 400; v *= 0.1) ++d;
        const int extent =
            alongHeight ? TrendAreaRect.bottom - TrendAreaRect.top : TrendAreaRect.right - TrendAreaRect.left;
        // A range under one decade has one division.
        step = double(extent) / std::max(d, 1);
        for (int i = 0; i <= d; ++i) values.push_back(p.ScaleMax / std::pow(10.0, d - i));
        count = d;
    }
    auto tick = [&](int x0, int y0, int x1, int y1) {
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
    };
    // Both branches above leave count + 1 entries in values, so the index stays valid up to and
    // including count.
    for (int i = 0; i <= count; ++i) {
        const int pos = alongHeight ? r.bottom - RoundInt(i * step) : TrendAreaRect.left + RoundInt(i * step);
        CString text;
        bool translated = false;
        if (Screen) {
            char b[16];
            std::snprintf(b, sizeof b, "%u", unsigned(i + 1));
            // Label numbers in the id start at 1, so the first label of a pen named Temp is looked
            // up as _Temp_1_. Getting the id itself back counts as no translation, and the number
            // is formatted instead.
            const CString id = CString(u"_") + p.name + u"_" + CString(b) + u"_";
            const CString found = Screen->TranslateString(id);
            if (found != id) text = found, translated = true;
        }
        if (!translated) p.FormatValue(text, values[size_t(i)]);
        RECT box{};
        UINT format = DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;
        if (alongHeight) {
            // rb chooses the edge that carries the ticks: right or bottom when clear, left or top
            // when set. The text box lies on the inner side of the tick.
            if (!p.rb) {
                tick(r.right - g, pos, r.right, pos);
                box = RECT{r.left, pos - hl / 2, r.right - g - 1, pos + hl / 2};
                format |= DT_RIGHT;
            } else {
                tick(r.left, pos, r.left + g, pos);
                box = RECT{r.left + g + 1, pos - hl / 2, r.right, pos + hl / 2};
            }
        } else {
            SIZE ext{};
            GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &ext);
            const int half = (ext.cx + 1) / 2;
            if (!p.rb) {
                tick(pos, r.bottom, pos, r.bottom - g);
                box = RECT{pos - half, r.top, pos + half + 1, r.bottom - g};
                format |= DT_BOTTOM;
            } else {
                tick(pos, r.top, pos, r.top + g);
                box = RECT{pos - half, r.top + g, pos + half + 1, r.bottom};
            }
        }
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, format);
        // Minor ticks between this label and the next.
        const bool minor = alongHeight ? (mY && i <= nymainp) : (mX && i <= nxmainp);
        if (!minor || i == count) continue;
        const int m = alongHeight ? nyminp : nxminp;
        const double G = alongHeight ? YGridStep : XGridStep;
        auto minorTick = [&](int at) {
            if (alongHeight) {
                if (!p.rb)
                    tick(r.right - g / 2, at, r.right, at);
                else
                    tick(r.left, at, r.left + g / 2, at);
            } else {
                if (!p.rb)
                    tick(at, r.bottom, at, r.bottom - g / 2);
                else
                    tick(at, r.top, at, r.top + g / 2);
            }
        };
        const int dir = alongHeight ? -1 : 1;
        if (!p.log) {
            // Linear ticks are evenly spaced: G = 42 and m = 3 give q = 10 and offsets 11, 21 and
            // 31.
            const int q = RoundInt((G - 2) / (m + 1));
            for (int k = 0; k < m; ++k) minorTick(pos + dir * (q + 1 + k * q));
        } else {
            // Ticks crowd towards the upper label as on log paper: m = 5 and G = 100 put them at
            // 30, 60, 78 and 90, for 2, 4, 6 and 8 times the decade's start.
            for (int k = 1; k < m; ++k) minorTick(pos + dir * RoundInt(G * std::log10(k * 10.0 / m)));
        }
    }
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldPen);
    DeleteObject(line);
}
