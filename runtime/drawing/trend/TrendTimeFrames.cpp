// Time frames of the data-analysis kind: the current and the compare frame
// (minute to year, calendar-aligned or ending now, moved by pages and
// shifts), the explicit range, the compare pens and the placing of loaded
// points on the plot.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cmath>

namespace {

COleDateTime (*g_clock)() = nullptr;

bool IsSet(const COleDateTime& d) { return d != COleDateTime(); }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Calendar months later (negative: earlier), the time of day kept; a day
// the target month lacks becomes its last day.
COleDateTime AddMonths(const COleDateTime& d, int months) {
    int total = d.GetYear() * 12 + (d.GetMonth() - 1) + months;
    const int year = total / 12, month = total % 12 + 1;
    const int day = std::min(d.GetDay(), DaysInMonth(year, month));
    return COleDateTime(year, month, day, d.GetHour(), d.GetMinute(), d.GetSecond());
}

COleDateTime AddDays(const COleDateTime& d, double days) { return COleDateTime(double(d) + days); }

// Moves a date back by count units of a frame kind (1 minute .. 6 year).
COleDateTime Back(const COleDateTime& d, int kind, long count) {
    switch (kind) {
    case 1: return AddDays(d, -count / 1440.0);
    case 2: return AddDays(d, -count / 24.0);
    case 3: return AddDays(d, -double(count));
    case 4: return AddDays(d, -7.0 * count);
    case 5: return AddMonths(d, int(-count));
    case 6: return AddMonths(d, int(-12 * count));
    default: return d;
    }
}

// Seconds (kind 1) .. months (kind 6): the unit of a frame's shift.
COleDateTime ShiftUnitsBack(const COleDateTime& d, int kind, long count) {
    switch (kind) {
    case 1: return AddDays(d, -count / 86400.0);
    case 2: return AddDays(d, -count / 1440.0);
    case 3: return AddDays(d, -count / 24.0);
    case 4: return AddDays(d, -double(count));
    case 5: return AddDays(d, -7.0 * count);
    case 6: return AddMonths(d, int(-count));
    default: return d;
    }
}

}  // namespace

void CDrawTrendObj::SetFrameClock(COleDateTime (*clock)()) { g_clock = clock; }

COleDateTime CDrawTrendObj::FrameNow() { return g_clock ? g_clock() : COleDateTime::GetCurrentTime(); }

// A served copy shows its rows in its client's time, so its frames (the
// calendar's days and hours, the last hour up to now) are the client's too.
COleDateTime CDrawTrendObj::ShownNow() const {
    COleDateTime now = FrameNow();
    if (Screen && Screen->IsClientCopy())
        now.m_dt += (RegionOf(Screen).utcOffsetMinutes - LONG(GetGlobalData().m_nUTCOffsetMinutes)) / 1440.0;
    return now;
}

void CDrawTrendObj::GetCurrentTimeFrame(COleDateTime& from, COleDateTime& to) {
    if (IsSet(dateFrom) && IsSet(dateTo)) {
        from = dateFrom;
        to = dateTo;
        return;
    }
    const COleDateTime now = ShownNow();
    COleDateTime r = now;
    if (DataAnalysis && !Pens.empty() && FrameAtCursor) {
        const int x = TrendAreaRect.right - LONG(CursorPos);
        bool found = false;
        for (CTrendObj& p : Pens) {
            if (!p.visible || found) continue;
            std::lock_guard guard(p.Lock);
            for (int d = 0; !found; ++d) {
                const bool right = x + d <= TrendAreaRect.right, left = x - d >= TrendAreaRect.left;
                if (!right && !left) break;
                for (int at : {x + d, x - d}) {
                    if (found || at > TrendAreaRect.right || at < TrendAreaRect.left) continue;
                    if (const CTrendHistoryPoint* s = p.SampleAt(at)) {
                        r = COleDateTime(s->time);
                        found = true;
                    }
                }
            }
        }
        LastFrameStart = r;
    } else if (DataAnalysis) {
        if (!IsSet(LastFrameStart)) LastFrameStart = now;
        r = LastFrameStart;
    }
    const int kind = int(DateFrameQueryType);
    if (kind < 1 || kind > 6) return;
    COleDateTime a, b;
    if (TimeScale == 2) {
        b = now;
        a = Back(now, kind, 1);
    } else {
        const int y = r.GetYear(), mo = r.GetMonth(), d = r.GetDay(), h = r.GetHour(), mi = r.GetMinute();
        switch (kind) {
        case 1:
            a = COleDateTime(y, mo, d, h, mi, 0);
            b = AddDays(a, 1 / 1440.0);
            break;
        case 2:
            a = COleDateTime(y, mo, d, h, 0, 0);
            b = AddDays(a, 1 / 24.0);
            break;
        case 3:
            a = COleDateTime(y, mo, d, 0, 0, 0);
            b = AddDays(a, 1.0);
            break;
        case 4: {
            // GetDayOfWeek: 1 Sunday .. 7 Saturday; weeks start on Monday.
            const int sinceMonday = (r.GetDayOfWeek() + 5) % 7;
            a = AddDays(COleDateTime(y, mo, d, 0, 0, 0), -double(sinceMonday));
            b = AddDays(a, 7.0);
            break;
        }
        case 5:
            a = COleDateTime(y, mo, 1, 0, 0, 0);
            b = AddMonths(a, 1);
            break;
        default:
            a = COleDateTime(y, 1, 1, 0, 0, 0);
            b = COleDateTime(y + 1, 1, 1, 0, 0, 0);
            break;
        }
    }
    if (FramePage) a = Back(a, kind, FramePage), b = Back(b, kind, FramePage);
    if (FrameShift) a = ShiftUnitsBack(a, kind, FrameShift), b = ShiftUnitsBack(b, kind, FrameShift);
    from = a;
    to = b;
}

void CDrawTrendObj::GetCompareTimeFrame(COleDateTime& from, COleDateTime& to) {
    if (IsSet(dateFromCompare) && IsSet(dateToCompare)) {
        from = dateFromCompare;
        to = dateToCompare;
        return;
    }
    GetCurrentTimeFrame(from, to);
    from = Back(from, int(CompareFrameKind), 1);
    to = Back(to, int(CompareFrameKind), 1);
}

void CDrawTrendObj::SetDateFrame(const COleDateTime& from, const COleDateTime& to) {
    dateFrom = from;
    dateTo = to;
    UpdateDateFrameButtons();
}

void CDrawTrendObj::PrepareComparePens() {
    ComparePens.clear();
    const bool wanted = (DataAnalysis && CompareFrameKind != 0 && TimeScale != 0 && DateFrameQueryType != 0) ||
                        (IsSet(dateFromCompare) && IsSet(dateToCompare));
    if (!wanted) return;
    for (const CTrendObj& p : Pens) {
        ComparePens.push_back(p);
        ComparePens.back().stroke.lopnStyle = PS_DOT;
        ComparePens.back().type = CTrendObj::polyline;
    }
}

void CDrawTrendObj::CalcTimeFramePoints() {
    ReleasePlotBitmap();
    SmallestPointPos = LargestPointPos = 0;
    int counter = 0;
    for (CTrendObj& p : Pens) CalcTimeFramePenPoints(p, counter, FALSE);
    for (CTrendObj& p : ComparePens) CalcTimeFramePenPoints(p, counter, TRUE);
    if (Screen) UpdatePointButtons();
}

void CDrawTrendObj::CalcTimeFramePenPoints(CTrendObj& pen, int& counter, BOOL compare) {
    const bool odd = (counter++ % 2) == 1;
    std::lock_guard guard(pen.Lock);
    pen.Points.clear();
    pen.TimePositions.clear();
    pen.PointCount = 0;
    if (pen.log && pen.ScaleMin <= 0) pen.ScaleMin = 0.1;
    if (pen.ScaleMax == pen.ScaleMin) return;
    const double start = compare ? dateFromCompareCurrent : dateFromCurrent;
    const double end = compare ? dateToCompareCurrent : dateToCurrent;
    // A frame that does not end after its start places nothing.
    if (!(end > start)) return;
    const bool valueAcross = vertical || (XYMode && odd);
    const RECT& a = TrendAreaRect;
    const int width = a.right - a.left, height = a.bottom - a.top;
    const int valueExtent = valueAcross ? width : height, timeExtent = valueAcross ? height : width;
    pen.Points.resize(pen.HistoryPoints.size());
    for (size_t i = 0; i < pen.HistoryPoints.size(); ++i) {
        const CTrendHistoryPoint& h = pen.HistoryPoints[i];
        const int v = ValueOffset(pen, h.value, valueExtent);
        const double when = h.time + h.msec / 86400000.0;
        const int t = static_cast<int>(RoundHalfAway((when - start) / (end - start) * timeExtent));
        const POINT pt = valueAcross ? POINT{a.left + v, a.top + t} : POINT{a.left + t, a.bottom - v};
        pen.Points[i] = pt;
        const int along = valueAcross ? pt.y : pt.x;
        pen.TimePositions[along] = DWORD(i);
        if (along > 0) {
            if (SmallestPointPos == 0 || DWORD(along) < SmallestPointPos) SmallestPointPos = DWORD(along);
            if (DWORD(along) > LargestPointPos) LargestPointPos = DWORD(along);
        }
    }
    pen.PointCount = DWORD(pen.Points.size());
}
