// The drawing of the data-analysis kind: the cursor label of a pen, the
// cursor's time label, the measurements between two pens, the band between
// a pen and its partner and the snapping of a measurement point.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Returns null unless a history sample was plotted exactly at this time-axis coordinate. The size
// check covers an index left in TimePositions that HistoryPoints no longer reaches. The result
// points into HistoryPoints, so callers hold the pen's Lock for as long as they use it, or copy
// the sample out first.
const CTrendHistoryPoint* CTrendObj::SampleAt(int position) const {
    auto it = TimePositions.find(position);
    return it != TimePositions.end() && it->second < HistoryPoints.size() ? &HistoryPoints[it->second] : nullptr;
}

// Uses the same index as SampleAt, so for one position the two return the drawn point and the
// value behind it. Either can be null without the other, as the two vectors are checked
// separately.
const POINT* CTrendObj::PointAt(int position) const {
    auto it = TimePositions.find(position);
    return it != TimePositions.end() && it->second < Points.size() ? &Points[it->second] : nullptr;
}

namespace {

// A history point's time with its milliseconds.
SYSTEMTIME SampleTime(const CTrendHistoryPoint& s) {
    SYSTEMTIME st{};
    COleDateTime(s.time).GetAsSystemTime(st);
    // Milliseconds travel apart from the date in a history point, so whatever the conversion left
    // in this field is replaced.
    st.wMilliseconds = s.msec;
    return st;
}

// Keeps a font selected for the length of a scope. The destructor puts the old font back before
// deleting its own, because a GDI object must not be deleted while it is selected into a device
// context.
class SelectedFont {
public:
    SelectedFont(HDC dc, const LOGFONTW& font)
        : dc(dc), font(CreateFontIndirectW(&font)), old(SelectObject(dc, this->font)) {}
    ~SelectedFont() {
        SelectObject(dc, old);
        DeleteObject(font);
    }

private:
    HDC dc;
    // Has to stay declared before old: members are initialised in declaration order, and old is
    // the result of selecting this font.
    HFONT font;
    HGDIOBJ old;
};

// Shifts the rectangle without resizing it. Right is handled before left and bottom before top, so
// a rectangle too large for the bounds ends up aligned left and top, where its text begins:
// 50..170 in bounds 0..100 first becomes -20..100, then 0..120.
void MoveInside(RECT& r, const RECT& bounds) {
    if (r.right > bounds.right) OffsetRect(&r, bounds.right - r.right, 0);
    if (r.left < bounds.left) OffsetRect(&r, bounds.left - r.left, 0);
    if (r.bottom > bounds.bottom) OffsetRect(&r, 0, bounds.bottom - r.bottom);
    if (r.top < bounds.top) OffsetRect(&r, 0, bounds.top - r.top);
}

}  // namespace

// Formats the distance between two times as days.hours:minutes:seconds, without a sign, so the
// order of the two does not matter. A DATE counts days, hence the factor 86400000; the
// milliseconds are added separately. Part seconds are cut off: 93784.9 s gives 1.02:03:04 before
// the separators are exchanged for the configured ones.
CString trendtext::Elapsed(DATE a, WORD aMsec, DATE b, WORD bMsec) {
    // Rounding to whole milliseconds first removes the floating-point error of the day fraction,
    // which could otherwise drop a full second in the division below.
    long long span = std::llround((a - b) * 86400000.0) + (LONG(aMsec) - LONG(bMsec));
    span = std::llabs(span) / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%02lld:%02lld:%02lld", span / 86400, span / 3600 % 24, span / 60 % 60,
                  span % 60);
    CString elapsed(text);
    elapsed.Replace(u'.', GetGlobalData().m_chDecimalSep.load());
    elapsed.Replace(u':', GetGlobalData().m_chTimeSep.load());
    return elapsed;
}

// The index counts visible pens only, from 0, the same way SnapMeasurePoint numbers them. With
// pens visible, hidden, visible, index 1 is the third pen. The decrement sits behind the visible
// test, so hidden pens use up no number.
CTrendObj* CDrawTrendObj::GetVisiblePen(LONG index) {
    if (index < 0) return nullptr;
    for (CTrendObj& p : Pens)
        if (p.visible && index-- == 0) return &p;
    return nullptr;
}

// Counts by VisibleLegend instead of visible, so an index for this method is not interchangeable
// with one for GetVisiblePen.
CTrendObj* CDrawTrendObj::GetListedPen(LONG index) {
    if (index < 0) return nullptr;
    for (CTrendObj& p : Pens)
        if (p.VisibleLegend && index-- == 0) return &p;
    return nullptr;
}

// Expects the caller to have selected the font, which determines the measured size, and the pen,
// which draws the frame in Rectangle. The text colour is left changed on return; the background
// mode is restored.
void CDrawTrendObj::DrawLabelBox(HDC dc, CTrendObj& pn, POINT pt, int r, const CString& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    const int w = size.cx + 2 * (GeneralGap / 2), h = size.cy;
    RECT box{};
    if (!vertical) {
        box.left = pt.x - w / 2;
        box.right = box.left + w;
        // The box goes above the marker if it fits there. With pt.y 100, r 4, GeneralGap 4 and a
        // text height of 14 its top is 100 - 4 - 16 - 14 = 66, which is used as long as it lies
        // below the top of the trend area.
        const int above = pt.y - r - 4 * GeneralGap - h;
        box.top = above > TrendAreaRect.top ? above : pt.y - r + 2 * GeneralGap;
        box.bottom = box.top + h;
    } else {
        box.top = pt.y - h / 2;
        box.bottom = box.top + h;
        box.left = pt.x + r + 4 * GeneralGap;
        if (box.left + w >= TrendAreaRect.right) box.left = pt.x - r - 4 * GeneralGap - w;
        box.right = box.left + w;
    }
    MoveInside(box, TrendAreaRect);
    // The mask keeps the three colour bytes and clears the high byte, which in a COLORREF selects
    // other interpretations than plain RGB.
    HBRUSH fill = CreateSolidBrush(ResolveColor(pn.fill.lbColor) & 0xFFFFFF);
    HGDIOBJ old = SelectObject(dc, fill);
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, old);
    DeleteObject(fill);
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ResolveColor(pn.stroke.lopnColor) & 0xFFFFFF);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP);
    SetBkMode(dc, mode);
}

void CDrawTrendObj::DrawCursorLabel(HDC dc, CTrendObj& pn) {
    // CursorPos is a distance back from the right edge, or from the bottom edge when vertical:
    // with right at 500 and CursorPos 120 the lookup coordinate is 380.
    const int at = vertical ? TrendAreaRect.bottom - LONG(CursorPos) : TrendAreaRect.right - LONG(CursorPos);
    // Held until the end of the method, since s and pt point into the pen's own vectors.
    std::lock_guard guard(pn.Lock);
    const CTrendHistoryPoint* s = pn.SampleAt(at);
    const POINT* pt = pn.PointAt(at);
    if (!s || !pt) return;
    // The marker grows with the line so that it stays visible around it: widths 0 and 1 give
    // radius 3, width 4 gives 6.
    const int r = std::max<int>(pn.stroke.lopnWidth.x - 1, 0) + 3;
    SelectedFont font(dc, ScaleFont);
    HPEN line = CreatePen(PS_SOLID, 1, ResolveColor(pn.stroke.lopnColor) & 0xFFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, line);
    // Ellipse fills with the selected brush; the null brush keeps the curve visible inside the
    // ring.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, pt->x - r, pt->y - r, pt->x + r, pt->y + r);
    SelectObject(dc, oldBrush);
    const SYSTEMTIME st = SampleTime(*s);
    CString text;
    pn.FormatValue(text, s->value);
    text += u" ";
    CString when = trendtext::Time(st, formatTime);
    // A configured format determines the whole text. Only the default format gets milliseconds and
    // date appended.
    if (formatTime.IsEmpty()) {
        if (ShowMsec && !when.IsEmpty()) when += trendtext::Milliseconds(st.wMilliseconds);
        when += u" ";
        when += trendtext::Date(st);
    }
    text += when;
    // The line pen is still selected here on purpose: it frames the label box, and is restored and
    // deleted only afterwards.
    DrawLabelBox(dc, pn, *pt, r, text);
    SelectObject(dc, oldPen);
    DeleteObject(line);
}

// Outside data analysis the time comes from the paused time stamps, and only while the trend is
// frozen. In data analysis the first visible pen with a sample exactly at the cursor supplies it;
// failing that, it is interpolated from the displayed range. On FALSE neither output has been
// written.
BOOL CDrawTrendObj::GetCursorDateTime(COleDateTime& date, WORD& ms) {
    if (!DataAnalysis) {
        WaitForWorker();
        if (!Freezed || CursorPos >= samples || CursorPos >= PausedTimeStamps.size()) return FALSE;
        date = COleDateTime(PausedTimeStamps[CursorPos]);
        ms = PausedTimeStamps[CursorPos].wMilliseconds;
        return TRUE;
    }
    const int at = vertical ? TrendAreaRect.bottom - LONG(CursorPos) : TrendAreaRect.right - LONG(CursorPos);
    for (CTrendObj& p : Pens) {
        if (!p.visible) continue;
        std::lock_guard guard(p.Lock);
        if (const CTrendHistoryPoint* s = p.SampleAt(at)) {
            date = COleDateTime(s->time);
            ms = s->msec;
            return TRUE;
        }
    }
    const int width = TrendAreaRect.right - TrendAreaRect.left;
    if (width <= 0) return FALSE;
    const double from = dateFromCurrent, to = dateToCurrent;
    const double when = from + (to - from) * (width - double(LONG(CursorPos))) / width;
    // Whole milliseconds of the day fraction, split off the date.
    const double day = std::floor(when);
    // Rounding before the split keeps date and ms consistent: noon plus 250 ms gives 43200250, so
    // ms is 250 and the date is exactly noon. A fraction that rounds up to a full day simply
    // carries into the next date.
    const long long inDay = std::llround((when - day) * 86400000.0);
    ms = WORD(inDay % 1000);
    date = COleDateTime(day + double(inDay - ms) / 86400000.0);
    return TRUE;
}

void CDrawTrendObj::DrawCursorTimeLabel(HDC dc) {
    COleDateTime when;
    WORD ms = 0;
    if (!GetCursorDateTime(when, ms)) return;
    SYSTEMTIME st{};
    when.GetAsSystemTime(st);
    st.wMilliseconds = ms;
    CString timeText = trendtext::Time(st, formatTime), dateText;
    if (formatTime.IsEmpty()) {
        if (ShowMsec && !timeText.IsEmpty()) timeText += trendtext::Milliseconds(ms);
        if (ShowDate) dateText = trendtext::Date(st);
    }
    SelectedFont font(dc, TimeFont);
    SIZE t{}, d{};
    GetTextExtentPoint32W(dc, timeText.GetString(), timeText.GetLength(), &t);
    if (!dateText.IsEmpty()) GetTextExtentPoint32W(dc, dateText.GetString(), dateText.GetLength(), &d);
    // Half the gap, rounded up and at least one pixel: a GeneralGap of 5 gives 3, and 0 gives 1.
    const int hg = std::max(1, (GeneralGap + 1) / 2);
    RECT timeBox{}, dateBox{};
    if (!vertical) {
        const int x = TrendAreaRect.right - LONG(CursorPos);
        // Half widths are rounded up so that an odd text width is not short by a pixel: 31 gives
        // 16 on each side of the cursor.
        timeBox = RECT{x - hg - (t.cx + 1) / 2, TimeAreaRect.top, x + hg + (t.cx + 1) / 2, TimeAreaRect.top + t.cy};
        dateBox = RECT{x - hg - (d.cx + 1) / 2, timeBox.bottom, x + hg + (d.cx + 1) / 2, timeBox.bottom + d.cy};
    } else {
        const int y = TrendAreaRect.bottom - LONG(CursorPos);
        const int mid = (TimeAreaRect.left + TimeAreaRect.right) / 2;
        // On a vertical trend the time stands above the cursor position and the date below it,
        // each hg away, instead of both being stacked from the top of the time area.
        timeBox = RECT{mid - (t.cx + 1) / 2, y - hg - t.cy, mid + (t.cx + 1) / 2, y - hg};
        dateBox = RECT{mid - (d.cx + 1) / 2, y + hg, mid + (d.cx + 1) / 2, y + hg + d.cy};
    }
    MoveInside(timeBox, TimeAreaRect);
    MoveInside(dateBox, TimeAreaRect);
    RECT back = timeBox;
    if (!dateText.IsEmpty()) UnionRect(&back, &timeBox, &dateBox);
    // The label covers the division's label under it: without a fill of its
    // own the time area shows the object's fill, and the box takes that (the
    // window colour where the object has none), or the two texts would run
    // into each other.
    LOGBRUSH lb{BS_SOLID, GetSysColor(COLOR_WINDOW), 0};
    if (TimeBrush.lbStyle != BS_HOLLOW)
        lb = LOGBRUSH{TimeBrush.lbStyle, ResolveColor(TimeBrush.lbColor) & 0xFFFFFF, TimeBrush.lbHatch};
    else if (Brush.lbStyle != BS_HOLLOW)
        lb = LOGBRUSH{BS_SOLID, ResolveColor(Brush.lbColor) & 0xFFFFFF, 0};
    HBRUSH b = CreateBrushIndirect(&lb);
    FillRect(dc, &back, b);
    DeleteObject(b);
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ResolveColor(ttcol) & 0xFFFFFF);
    const UINT flags = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP;
    ::DrawTextW(dc, timeText.GetString(), timeText.GetLength(), &timeBox, flags);
    if (!dateText.IsEmpty()) ::DrawTextW(dc, dateText.GetString(), dateText.GetLength(), &dateBox, flags);
    SetBkMode(dc, mode);
}

// Draws a right angle from the first point through the corner to the second, with an arrow head at
// each end, then the elapsed time and the value difference. The points must be exact plotted
// positions, as SnapMeasurePoint stores them, because the samples are looked up by coordinate. If
// one is not found, the lines remain without texts.
void CDrawTrendObj::DrawMeasurement(HDC dc, const CTrendMeasurement& m) {
    CTrendObj* a = GetVisiblePen(m.firstPen);
    CTrendObj* b = GetVisiblePen(m.secondPen);
    if (!a || !b) return;
    const POINT corner{m.second.x, m.first.y};
    // GDI draws dotted pens only at width 1; a wider one would come out solid.
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, dotted);
    MoveToEx(dc, m.first.x, m.first.y, nullptr);
    LineTo(dc, corner.x, corner.y);
    LineTo(dc, m.second.x, m.second.y);
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, black);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    CDC* cdc = CDC::FromHandle(dc);
    DrawArrowHead(cdc, corner.x, corner.y, m.first.x, m.first.y, 6);
    DrawArrowHead(cdc, corner.x, corner.y, m.second.x, m.second.y, 6);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(red);
    DeleteObject(black);
    DeleteObject(dotted);

    CTrendHistoryPoint first, second;
    {
        // The maps are keyed by the time-axis coordinate.
        std::lock_guard ga(a->Lock);
        // Both ends may lie on one pen, and then this thread takes the same Lock twice, so the
        // code relies on that lock being re-enterable.
        std::lock_guard gb(b->Lock);
        const CTrendHistoryPoint* sa = a->SampleAt(vertical ? m.first.y : m.first.x);
        const CTrendHistoryPoint* sb = b->SampleAt(vertical ? m.second.y : m.second.x);
        if (!sa || !sb) return;
        // Copied so that both locks are released before the text is formatted and drawn.
        first = *sa;
        second = *sb;
    }
    const CString elapsed = trendtext::Elapsed(first.time, first.msec, second.time, second.msec);
    CString difference;
    // Unlike the elapsed time, the difference keeps its sign, first minus second, and it is
    // written in the first pen's format even if the second pen has another.
    a->FormatValue(difference, first.value - second.value);

    RECT box{std::min(m.first.x, m.second.x), std::min(m.first.y, m.second.y), std::max(m.first.x, m.second.x),
             std::max(m.first.y, m.second.y)};
    SelectedFont font(dc, ScaleFont);
    SIZE size{};
    GetTextExtentPoint32W(dc, elapsed.GetString(), elapsed.GetLength(), &size);
    RECT row = box;
    // The elapsed time sits at the top of the box unless it would pass the trend area's lower
    // edge. With the edge at 300, a box top of 292 and a text height of 14 it would end at 306, so
    // it is placed at the bottom of the box instead.
    if (box.top + size.cy <= TrendAreaRect.bottom)
        row.bottom = box.top + size.cy;
    else
        row.top = box.bottom - size.cy;
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ResolveColor(MeasureTextColor) & 0xFFFFFF);
    ::DrawTextW(dc, elapsed.GetString(), elapsed.GetLength(), &row, DT_SINGLELINE | DT_CENTER | DT_TOP | DT_NOCLIP);
    ::DrawTextW(dc, difference.GetString(), difference.GetLength(), &box,
                DT_SINGLELINE | DT_RIGHT | DT_VCENTER | DT_NOCLIP);
    SetBkMode(dc, mode);
}

// Builds one closed polygon by running along the pen's points and back along the partner's.
// Walking the partner in the same direction would make the outline cross itself.
void CDrawTrendObj::FillPenBand(HDC dc, CTrendObj& pn, CTrendObj& partner) {
    std::lock_guard ga(pn.Lock);
    std::lock_guard gb(partner.Lock);
    // Limits the count to what the vector really holds, so the loops below cannot index past its
    // end.
    const DWORD own = std::min<DWORD>(pn.PointCount, DWORD(pn.Points.size()));
    const DWORD other = std::min<DWORD>(partner.PointCount, DWORD(partner.Points.size()));
    if (other == 0) return;
    std::vector<POINT> outline;
    outline.reserve(own + other);
    auto add = [&](const POINT& p) {
        // Of consecutive points with the same time-axis coordinate only the first is kept.
        if (!outline.empty() && (vertical ? p.y == outline.back().y : p.x == outline.back().x)) return;
        outline.push_back(p);
    };
    for (DWORD i = 0; i < own; ++i) add(pn.Points[i]);
    // The test reads i before decrementing it, so the body sees other - 1 down to 0 and the
    // unsigned counter never serves as an index after wrapping.
    for (DWORD i = other; i-- > 0;) add(partner.Points[i]);
    if (outline.size() < 3) return;
    HBRUSH fill = CreateSolidBrush(ResolveColor(pn.fill.lbColor) & 0xFFFFFF);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    // Without an outline pen the band adds no border of its own along the two curves.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const int mode = SetBkMode(dc, TRANSPARENT);
    Polygon(dc, outline.data(), int(outline.size()));
    SetBkMode(dc, mode);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
}

void CDrawTrendObj::SnapMeasurePoint(POINT& point) {
    // Along the time axis the nearest plotted point of each pen is searched
    // outwards; the pen nearest on the value axis wins.
    const int along = vertical ? point.y : point.x, across = vertical ? point.x : point.y;
    const int low = vertical ? TrendAreaRect.top : TrendAreaRect.left;
    const int high = vertical ? TrendAreaRect.bottom : TrendAreaRect.right;
    // Has to be determined before point is changed at the end. A point equal to MeasureStart opens
    // a measurement, so both of its ends are set to the same place.
    const bool start = MeasureStartSet && point.x == MeasureStart.x && point.y == MeasureStart.y;
    LONG best = -1, index = -1;
    int bestDistance = 0;
    POINT bestPoint{};
    for (CTrendObj& p : Pens) {
        if (!p.visible) continue;
        // Counted before the pen can be skipped for having no points, since GetVisiblePen later
        // counts every visible pen.
        ++index;
        std::lock_guard guard(p.Lock);
        const POINT* found = nullptr;
        // Tries the offsets 0, +1, -1, +2, -2 and so on, so at equal distance the larger
        // coordinate wins. The search ends when both directions have left the trend area.
        for (int d = 0; !found; ++d) {
            const bool right = along + d <= high, left = along - d >= low;
            if (!right && !left) break;
            if (right) found = p.PointAt(along + d);
            if (!found && left && d > 0) found = p.PointAt(along - d);
        }
        if (!found) continue;
        const int distance = std::abs((vertical ? found->x : found->y) - across);
        // The strict comparison lets the earlier pen win a tie. The point is copied because the
        // pen's lock ends with each pass.
        if (best < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
            bestPoint = *found;
            InvalidateRect(&TrendAreaRect);
        }
    }
    // With no plotted point on a visible pen, both the measurement and the caller's point stay as
    // they were.
    if (best < 0) return;
    CurrentMeasurement.secondPen = best;
    CurrentMeasurement.second = bestPoint;
    if (start) {
        CurrentMeasurement.firstPen = best;
        CurrentMeasurement.first = bestPoint;
    }
    // Only the value coordinate goes back to the caller. On a horizontal trend with the pointer at
    // x 200 and the nearest plotted point at 203, point.x remains 200 while the measurement holds
    // 203, the coordinate DrawMeasurement needs for its lookup.
    if (vertical)
        point.x = bestPoint.x;
    else
        point.y = bestPoint.y;
}

// The shift button names the next smaller unit than the frame button. Query types outside 1 to 6
// leave both strings untouched.
void CDrawTrendObj::GetTimeFrameButtonTexts(CString& frameUnit, CString& shiftUnit) {
    if (DateFrameQueryType < 1 || DateFrameQueryType > 6) return;
    // Captions by text index: sec, min, hour, day, week, month, year.
    static const char16_t* const defaults[7] = {u"(sec.)", u"(min.)",  u"(hour)", u"(day)",
                                                u"(week)", u"(month)", u"(year)"};
    // Type 3 gives frame 17 and shift 16, by default (day) and (hour). Type 1 reaches down to
    // index 14, (sec.), and type 6 up to 20, (year), so the defaults are never indexed out of
    // range.
    const int frame = 14 + int(DateFrameQueryType), shift = frame - 1;
    frameUnit = ButtonTexts[frame].IsEmpty() ? CString(defaults[frame - 14]) : ButtonTexts[frame];
    shiftUnit = ButtonTexts[shift].IsEmpty() ? CString(defaults[shift - 14]) : ButtonTexts[shift];
    if (Screen) {
        frameUnit = Screen->TranslateString(frameUnit);
        shiftUnit = Screen->TranslateString(shiftUnit);
    }
    // Appended after translation, so the caption is looked up without the multiplier. A multiplier
    // of 2 adds " 2x" to both texts.
    if (CurrentMultiplier > 1) {
        char b[16];
        std::snprintf(b, sizeof b, " %dx", int(CurrentMultiplier));
        frameUnit += CString(b);
        shiftUnit += CString(b);
    }
}
