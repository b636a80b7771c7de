// The legend: a header and one line per listed pen with its check box; the
// running layout shows values and statistics, the cursor layout of a paused
// trend the values at the cursor. The hit tests find a line or a check box.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The whole rectangle must lie within the bounds, touching edges included, so a line that would be
// cut off at the bottom is left out instead of drawn in part.
bool Inside(const RECT& r, const RECT& bounds) {
    return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom;
}

// The remainder keeps the number to three digits, so it fits the buffer: 7 gives "007" behind the
// configured decimal separator.
CString MsText(unsigned ms) {
    char b[8];
    std::snprintf(b, sizeof b, "%03u", ms % 1000);
    CString t;
    t += GetGlobalData().m_chDecimalSep.load();
    return t + CString(b);
}

// Measures with whatever font is selected in the DC, so callers select the legend font first. The
// minimum of 1 keeps lines from collapsing to zero height.
int LineHeight(HDC dc) {
    SIZE s{};
    GetTextExtentPoint32W(dc, u"8", 1, &s);
    return std::max<int>(s.cy, 1);
}

}  // namespace

// Pens are walked with two counters, one for the legend index and one for the drawn line.
// LegendHit repeats this walk to map a point back to a pen, so a change to the skipping rules here
// has to be made there too.
void CDrawTrendObj::DrawLegend(HDC dc) {
    FillFramedArea(dc, LegendBrush, LegendAreaRect);
    HFONT font = CreateFontIndirectW(&LegendFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = GetTextColor(dc);
    const int h = LineHeight(dc);
    const bool running = !Freezed || DataAnalysis;
    RECT header = LegendAreaRect;
    InflateRect(&header, -1, -1);
    header.bottom = header.top + h;
    const int W = (LegendAreaRect.right - LegendAreaRect.left) - 2;
    // One pixel of tolerance makes up for the inset of the header. With an area 60 high and lines
    // of 20, the second pen line ends at 61 and still fits.
    RECT fit = LegendAreaRect;
    InflateRect(&fit, 1, 1);
    // The divisor is the number of value columns plus two for the description. Cells stay 2w wide
    // and move by w: with W = 420 in the plain running layout w is 70, the description covers 0 to
    // 140, Value 70 to 210 and Average 280 to 420. A new column needs a larger divisor.
    const int w = W / (running ? (DataAnalysis ? 7 : 6) : 4);
    const int B = LegendUpRect.right - LegendUpRect.left;
    const COLORREF headerColour = ResolveColor(ttcol) & 0xFFFFFF;
    const COLORREF grey = ResolveColor(0x80000000 | COLOR_GRAYTEXT) & 0xFFFFFF;
    const COLORREF fillColour = ResolveColor(LegendBrush.lbColor) & 0xFFFFFF;
    // The rectangle is taken by value, so drawing cannot disturb the caller's running cell.
    // DT_NOCLIP lets long text run past its cell.
    auto text = [&](const CString& t, RECT r, bool centred, COLORREF c) {
        SetTextColor(dc, c);
        ::DrawTextW(dc, t.GetString(), t.GetLength(), &r,
                    DT_NOCLIP | DT_SINGLELINE | DT_VCENTER | (centred ? DT_CENTER : 0));
    };
    // A text that comes back equal to its id counts as untranslated, and the built-in English word
    // is used.
    auto headerText = [&](const char16_t* id, const char16_t* builtIn) {
        if (Screen) {
            const CString found = Screen->TranslateString(id);
            if (found != CString(id)) return found;
        }
        return CString(builtIn);
    };
    if (Inside(header, fit)) {
        RECT cell{header.left + 1, header.top, header.left + 1 + 2 * w, header.bottom};
        text(headerText(u"_TLEGEND_DESC_", u"Description"), cell, false, headerColour);
        auto next = [&](const char16_t* id, const char16_t* builtIn) {
            OffsetRect(&cell, w, 0);
            text(headerText(id, builtIn), cell, true, headerColour);
        };
        if (running) {
            if (DataAnalysis) next(u"_TLEGEND_TIME_", u"Time and Date");
            next(u"_TLEGEND_VALUE_", u"Value");
            next(u"_TLEGEND_MINVALUE_", u"Min.");
            next(u"_TLEGEND_MAXVALUE_", u"Max.");
            next(u"_TLEGEND_AVERAGE_", u"Average");
        } else {
            next(u"_TLEGEND_VALUE_", u"Value");
            if (!XYMode) next(u"_TLEGEND_TIME_", u"Time and Date");
        }
    }
    // The cursor time of the cursor layout, once.
    CString cursorTime;
    // In XY mode the values come from the mouse position instead of a sample, so a cursor beyond
    // the valid samples does not matter there.
    const bool cursorValues = !running && (CursorPos < ValidSamples || XYMode);
    if (cursorValues && CursorPos < PausedTimeStamps.size()) {
        const SYSTEMTIME& st = PausedTimeStamps[CursorPos];
        // A format of the trend's own replaces the general time format and also suppresses the
        // date; the milliseconds are appended in both cases.
        cursorTime = formatTime.IsEmpty() ? GetGlobalData().FormatTime(st) : FormatSystemTime(st, formatTime);
        if (ShowMsec && !cursorTime.IsEmpty()) cursorTime += MsText(st.wMilliseconds);
        if (ShowDate && formatTime.IsEmpty()) cursorTime += CString(u" ") + GetGlobalData().FormatDate(st);
    }
    LONG index = 0;
    int line = 0;
    for (CTrendObj& p : Pens) {
        if (index > CurrentTopPen + LONG(maxLegendPen)) break;
        RECT row{header.left, header.bottom + line * h, header.right, header.bottom + (line + 1) * h};
        // A line that does not fit leaves both counters as they are, so the pens after it fail the
        // same test and nothing more is drawn.
        if (!p.VisibleLegend || !Inside(row, fit)) continue;
        if (index < CurrentTopPen) {
            ++index;
            continue;
        }
        RECT box{row.left, row.top, row.left + B, row.bottom};
        // Below 8 pixels a push button stands in for the check mark; pushed or checked both mean
        // that the pen is visible.
        UINT state =
            h < 8 ? DFCS_BUTTONPUSH | (p.visible ? DFCS_PUSHED : 0) : DFCS_BUTTONCHECK | (p.visible ? DFCS_CHECKED : 0);
        if (!running && !p.edit) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &box, DFC_BUTTON, state);
        COLORREF colour = ResolveColor(p.stroke.lopnColor) & 0xFFFFFF;
        // Kept apart because the text colour may turn grey below, while the selection bar still
        // needs the pen's own colour.
        const COLORREF penColour = colour;
        if (running && !DataAnalysis && p.VariableLink.Variable &&
            p.VariableLink.Variable->GetQuality() != QUALITY_GOOD)
            colour = grey;
        // The selected line is inverted: the bar takes the pen's colour and the text the legend's
        // background colour, which also overrides the grey of a bad quality.
        if (index == CurrentSelectedPen) {
            RECT rest{box.right, row.top, row.right, row.bottom};
            HBRUSH b = CreateSolidBrush(penColour);
            FillRect(dc, &rest, b);
            DeleteObject(b);
            colour = fillColour;
        }
        CString name = p.name;
        if (Screen) name = Screen->TranslateString(name);
        if (!p.eng.IsEmpty()) name += CString(u" ") + p.eng;
        // The description starts right of the check box, but the running cell goes back to the
        // line's left edge so that the value columns line up with the header.
        RECT cell{box.right + 1, row.top, row.left + 1 + 2 * w, row.bottom};
        RECT desc = cell;
        cell.left = row.left + 1;
        CString formatted;
        auto value = [&](double v) {
            OffsetRect(&cell, w, 0);
            p.FormatValue(formatted, v);
            return formatted;
        };
        if (running) {
            if (DataAnalysis) {
                // CursorPos counts pixels from the right edge: with the edge at 500 and CursorPos
                // 120 the search tries columns 380, 381, 379, 382 and so on, the right side
                // winning at equal distance.
                const int x = TrendAreaRect.right - LONG(CursorPos);
                const CTrendHistoryPoint* found = nullptr;
                {
                    std::lock_guard guard(p.Lock);
                    // Outward from the cursor column, until either side leaves the plot.
                    for (int d = 0; !found; ++d) {
                        if (x + d > TrendAreaRect.right || x - d < TrendAreaRect.left) break;
                        found = p.SampleAt(x + d);
                        if (!found && d) found = p.SampleAt(x - d);
                    }
                }
                if (found) {
                    // Set before the remaining cells and the name are drawn, so these turn grey
                    // along with the value.
                    if (found->quality != QUALITY_GOOD) colour = index == CurrentSelectedPen ? colour : grey;
                    const COleDateTime t(found->time);
                    CString when = formatTime.IsEmpty() ? GetGlobalData().FormatOleTime(t)
                                                        : VariantTimeToString(found->time, formatTime);
                    if (ShowMsec && formatTime.IsEmpty()) when += MsText(found->msec);
                    if (ShowDate && formatTime.IsEmpty()) when += CString(u" ") + GetGlobalData().FormatOleDate(t);
                    OffsetRect(&cell, w, 0);
                    text(when, cell, true, colour);
                    text(value(found->value), cell, true, colour);
                } else {
                    text(value(0.0), cell, true, colour);
                }
            } else {
                text(value(p.CurrentValue), cell, true, colour);
            }
            const CTrendStatistics& st = Freezed ? p.PausedStatistics : p.LiveStatistics;
            text(value(st.Min), cell, true, colour);
            text(value(st.Max), cell, true, colour);
            text(value(st.Average), cell, true, colour);
        } else if (cursorValues) {
            CString shown;
            if (!XYMode) {
                p.FormatValue(shown, p.ValueAt(CursorPos, true));
                // The saved value follows in brackets, as in "12.5 (11.8)"; the size test covers a
                // saved series shorter than the cursor position.
                if (p.ssv && CursorPos < p.SavedValues.size()) {
                    CString saved;
                    p.FormatValue(saved, p.SavedValues[CursorPos]);
                    shown += CString(u" (") + saved + u")";
                }
            } else {
                const double width = std::max<LONG>(TrendAreaRect.right - TrendAreaRect.left, 1);
                const double height = std::max<LONG>(TrendAreaRect.bottom - TrendAreaRect.top, 1);
                // Pens with an even legend index read the horizontal axis, odd ones the vertical,
                // so unlisting a pen shifts the axis of those after it. In a plot 400 wide, 100
                // pixels from the right edge gives f = 0.75, which on a scale of 0 to 200 is 150.
                const double f = index % 2 == 0
                                     ? (TrendAreaRect.right - double(MouseOffsetRight) - TrendAreaRect.left) / width
                                     : double(MouseOffsetBottom) / height;
                double v = p.ScaleMin + f * (p.ScaleMax - p.ScaleMin);
                // Logarithmic pens interpolate between the exponents: 0.75 on a scale of 1 to
                // 10000 gives 1000. A limit at or below zero has no logarithm, so the linear value
                // stays.
                if (p.log && p.ScaleMin > 0 && p.ScaleMax > 0)
                    v = std::pow(10.0, std::log10(p.ScaleMin) + f * (std::log10(p.ScaleMax) - std::log10(p.ScaleMin)));
                p.FormatValue(shown, v);
            }
            OffsetRect(&cell, w, 0);
            text(shown, cell, true, colour);
            if (!XYMode) {
                OffsetRect(&cell, w, 0);
                text(cursorTime, cell, true, colour);
            }
        }
        text(name, desc, false, colour);
        ++index;
        ++line;
    }
    const LONG listed =
        LONG(std::count_if(Pens.begin(), Pens.end(), [](const CTrendObj& p) { return p.VisibleLegend; }));
    RECT up = LegendUpRect, down = LegendDownRect;
    if (up.right > up.left && up.bottom > up.top)
        DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | (CurrentTopPen == 0 ? DFCS_INACTIVE : 0));
    // The down button goes inactive once no listed pen is left below: with 10 listed and
    // maxLegendPen 6 it is active at CurrentTopPen 3 and inactive at 4.
    if (down.right > down.left && down.bottom > down.top)
        DrawFrameControl(dc, &down, DFC_SCROLL,
                         DFCS_SCROLLDOWN | (listed - LONG(maxLegendPen) - CurrentTopPen < 1 ? DFCS_INACTIVE : 0));
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    // The font has to leave the DC before it is deleted.
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

namespace {

// The legend line under a point and its legend index; checkBox: only within
// the line's first B pixels.
CTrendObj* LegendHit(CDrawTrendObj& t, POINT point, LONG* index, bool checkBox) {
    if (!PtInRect(&t.LegendAreaRect, point)) return nullptr;
    // The line height depends on the font, so it is measured again on a borrowed DC, which goes
    // back with its old font selected.
    HDC dc = GetGlobalDrawing().AcquireMemoryDC();
    HFONT font = CreateFontIndirectW(&t.LegendFont);
    HGDIOBJ old = SelectObject(dc, font);
    const int h = LineHeight(dc);
    SelectObject(dc, old);
    DeleteObject(font);
    GetGlobalDrawing().ReturnMemoryDC(dc);
    // The drawing rectangle may have its edges reversed; Inside needs them in order, or it would
    // reject every line.
    RECT bounds = t.GetDrawRect();
    if (bounds.left > bounds.right) std::swap(bounds.left, bounds.right);
    if (bounds.top > bounds.bottom) std::swap(bounds.top, bounds.bottom);
    const int B = t.LegendUpRect.right - t.LegendUpRect.left;
    LONG k = 0;
    int line = 0;
    for (CTrendObj& p : t.Pens) {
        if (k > t.CurrentTopPen + LONG(t.maxLegendPen)) break;
        RECT row{t.LegendAreaRect.left, t.LegendAreaRect.top + h * (line + 1), t.LegendAreaRect.right,
                 t.LegendAreaRect.top + h * (line + 2)};
        if (!p.VisibleLegend || !Inside(row, bounds)) continue;
        if (k < t.CurrentTopPen) {
            ++k;
            continue;
        }
        if (PtInRect(&row, point) && (!checkBox || point.x < row.left + B)) {
            if (index) *index = k;
            return &p;
        }
        ++k;
        ++line;
    }
    return nullptr;
}

}  // namespace

// The index is written only on a hit; after a null result it still holds the caller's value.
CTrendObj* CDrawTrendObj::LegendRowFromPoint(POINT point, LONG& index) {
    return LegendHit(*this, point, &index, false);
}

CTrendObj* CDrawTrendObj::LegendCheckBoxFromPoint(POINT point) { return LegendHit(*this, point, nullptr, true); }
