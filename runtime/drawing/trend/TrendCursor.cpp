// The cursor of a paused trend, the zoom rectangle with its handles, and the
// queries of the cursor's and the zoom rectangle's dates and scale values.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves the cursor of a paused trend and turns positions on the plot into samples, dates and scale
// values. Mouse and button moves are first converted to a position and then go through
// SetCursorPos, which pages, repaints, writes the output variable and fires the event. That
// position counts back from the right edge (or the bottom of a vertical trend), in samples
// normally and in pixels in a data analysis. SetZoomRect keeps the zoom rectangle clipped to the
// plot; the date and scale queries read it later and answer FALSE while it is empty.
RECT Norm(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An OLE date with its milliseconds split off (whole milliseconds).
void SplitMilliseconds(double when, COleDateTime& date, WORD& msec) {
    const double day = std::floor(when);
    // For 1.5 seconds past noon this gives 43,201,500: msec becomes 500 and the date keeps
    // 43,201,000, which is 12:00:01. A fraction that rounds up to 86,400,000 carries into the next
    // day with msec 0.
    const long long inDay = std::llround((when - day) * 86400000.0);
    msec = WORD(inDay % 1000);
    date = COleDateTime(day + double(inDay - msec) / 86400000.0);
}

}  // namespace

// Returns TRUE when the cursor moved, and also in XY mode, where it just repaints and keeps
// CursorPos.
BOOL CDrawTrendObj::SetCursorPos(DWORD k) {
    if (!Freezed) return FALSE;
    if (!DataAnalysis) {
        if (XYMode) {
            InvalidateTrendArea();
            InvalidateLegendArea();
            return TRUE;
        }
        // With no valid samples k stays as it is, because 0 - 1 would wrap to the largest DWORD.
        if (k >= ValidSamples && ValidSamples != 0) k = ValidSamples - 1;
        // The guard keeps a SetCursorPos reached from inside PageScroll from paging a second time.
        if (!CursorPagingGuard) {
            CursorPagingGuard = true;
            // At least 1, as k is divided by it. With 101 samples in view w is 100, so k = 250
            // seen from scroll position 0 asks for page 2.
            const DWORD w = ViewSamples > 1 ? ViewSamples - 1 : 1;
            if (k < ScrollPosition || k >= ScrollPosition + w) PageScroll(2, k / w);
            CursorPagingGuard = false;
        }
    } else if (Pressing) {
        InvalidateTimeArea();
    }
    if (k == CursorPos) return FALSE;
    CursorPos = k;
    InvalidateTrendArea();
    InvalidateLegendArea();
    // The cursor's time label goes with it, whatever moved it (the wheel,
    // the keys, the point buttons, a script).
    if (DataAnalysis) InvalidateTimeArea();
    UpdatePointButtons();
    // The variable is written before the event fires, so a handler that reads it finds the new
    // position.
    CDBVariablePlusBit& out = CommandVariableLinks[VarCursorOut];
    if (out.Variable) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = LONG(CursorPos);
        out.Variable->SetValue(&v, this, FALSE);
    }
    FireCursorPosChanged(LONG(CursorPos));
    return TRUE;
}

void CDrawTrendObj::GetCursorClientPos(SHORT& x, SHORT& y) {
    CWnd* view = Screen ? Screen->GetViewWindow() : nullptr;
    POINT p = LastPointer;
    // Inside a pointer handler the position of that message counts; elsewhere the system is asked,
    // and LastPointer remains the answer if that fails.
    if (!InPointerHandler && view && view->GetSafeHwnd()) {
        POINT s{};
        if (::GetCursorPos(&s) && ScreenToClient(view->GetSafeHwnd(), &s)) p = s;
    }
    x = SHORT(p.x);
    y = SHORT(p.y);
}

BOOL CDrawTrendObj::MoveCursorToMousePos() {
    if (!Freezed) return FALSE;
    SHORT x = 0, y = 0;
    GetCursorClientPos(x, y);
    const RECT a = Norm(TrendAreaRect);
    const int width = a.right - a.left, height = a.bottom - a.top;
    const int dx = std::clamp(int(x) - a.left, 0, std::max(width, 0));
    const int dy = std::clamp(int(y) - a.top, 0, std::max(height, 0));
    MouseOffsetRight = DWORD(std::max(width - dx, 0));
    MouseOffsetBottom = DWORD(std::max(height - dy, 0));
    DWORD position = MouseOffsetRight;
    if (!DataAnalysis) {
        // With 4 pixels per sample, a mouse 100 pixels from the right edge and scroll position 50,
        // the cursor goes to sample 25 + 50 = 75.
        const double pps = PixelsPerSample > 0 ? PixelsPerSample : 1.0;
        position = DWORD((vertical ? MouseOffsetBottom : MouseOffsetRight) / pps + ScrollPosition);
    }
    return SetCursorPos(position);
}

BOOL CDrawTrendObj::MoveCursorToPoint(int direction) {
    if (!DataAnalysis || Pens.empty()) return FALSE;
    // A selected pen that is not found leaves this null; the loop then skips all pens and the
    // result is FALSE.
    CTrendObj* only = CurrentSelectedPen != -1 ? GetListedPen(CurrentSelectedPen) : nullptr;
    const int left = TrendAreaRect.left, right = TrendAreaRect.right;
    // Back from the stored distance to an x on the plot; SetCursorPos below gets the reverse,
    // right - x.
    const int cursor = right - LONG(CursorPos);
    int start = 0, step = 0;
    switch (direction) {
    case 7: start = left, step = 1; break;
    case 8: start = right, step = -1; break;
    case 9: start = cursor + 1, step = 1; break;
    case 10: start = cursor - 1, step = -1; break;
    default: return FALSE;
    }
    for (CTrendObj& p : Pens) {
        if (!p.visible || (CurrentSelectedPen != -1 && &p != only)) continue;
        std::lock_guard guard(p.Lock);
        // A start beyond either edge, as with the cursor on the last pixel, ends the search at
        // once.
        for (int x = start; x >= left && x <= right; x += step)
            if (p.TimePositions.count(x)) return SetCursorPos(DWORD(right - x));
    }
    return FALSE;
}

void CDrawTrendObj::SetZoomRect(const RECT& rect, BOOL resetDrag) {
    const RECT area = Norm(TrendAreaRect);
    RECT z{};
    if (!IntersectRect(&z, &rect, &area)) z = RECT{};
    ZoomRect = z;
    if (resetDrag) ZoomDragOrigin = RECT{};
    Zoomed = !EqualRect(&ZoomRect, &area);
    // Cleared first, so an empty rectangle leaves no handles behind.
    for (int i = BtnZoomLeft; i <= BtnZoomBottom; ++i) ButtonRects[i] = RECT{};
    // A marked part of the plot can be tapped or dragged; the whole plot
    // takes a new rubber band instead.
    ZoomRectState =
        IsEmptyRect(z) || !Zoomed ? BYTE(ZoomRectState & ~StateEnabled) : BYTE(ZoomRectState | StateEnabled);
    if (IsEmptyRect(z)) return;
    const int mx = (z.left + z.right) / 2, my = (z.top + z.bottom) / 2;
    // The order left, right, top, bottom must match the button indices from BtnZoomLeft on. A
    // handle lies outside its edge, or inside when fewer than 13 pixels are free: a left edge 5
    // pixels into the plot gets its handle from z.left to z.left + 12.
    RECT handles[4] = {
        z.left - area.left < 13 ? RECT{z.left, my - 6, z.left + 12, my + 6} : RECT{z.left - 12, my - 6, z.left, my + 6},
        area.right - z.right < 13 ? RECT{z.right - 12, my - 6, z.right, my + 6}
                                  : RECT{z.right, my - 6, z.right + 12, my + 6},
        z.top - area.top < 13 ? RECT{mx - 6, z.top, mx + 6, z.top + 12} : RECT{mx - 6, z.top - 12, mx + 6, z.top},
        area.bottom - z.bottom < 13 ? RECT{mx - 6, z.bottom - 12, mx + 6, z.bottom}
                                    : RECT{mx - 6, z.bottom, mx + 6, z.bottom + 12},
    };
    for (int i = 0; i < 4; ++i) {
        RECT clipped{};
        if (!IntersectRect(&clipped, &handles[i], &area)) clipped = RECT{};
        ButtonRects[BtnZoomLeft + i] = clipped;
    }
}

static BOOL ZoomEdgeDate(CDrawTrendObj& t, bool to, COleDateTime& date, WORD& msec) {
    if (IsEmptyRect(t.ZoomRect)) return FALSE;
    const RECT& a = t.TrendAreaRect;
    const RECT& z = t.ZoomRect;
    if (!t.DataAnalysis) {
        // The worker may still be filling the paused samples, so it must finish before Freezed and
        // the time stamps are read.
        t.WaitForWorker();
        if (!t.Freezed) return FALSE;
        const int distance = t.vertical ? a.bottom - (to ? z.bottom : z.top) : a.right - (to ? z.right : z.left);
        const double pps = t.PixelsPerSample > 0 ? t.PixelsPerSample : 1.0;
        // An edge 60 pixels from the right at 4 pixels per sample is 15 samples back; with scroll
        // position 30 it reads sample 45.
        const DWORD i = t.ScrollPosition + DWORD(std::max(0L, long(RoundHalfAway(distance / pps))));
        if (i >= t.samples || i >= t.PausedTimeStamps.size()) return FALSE;
        date = COleDateTime(t.PausedTimeStamps[i]);
        msec = t.PausedTimeStamps[i].wMilliseconds;
        return TRUE;
    }
    // A vertical data-analysis trend runs from its top (frame start) down.
    const int extent = t.vertical ? a.bottom - a.top : a.right - a.left;
    if (extent <= 0) return FALSE;
    const int offset = t.vertical ? (to ? z.bottom : z.top) - a.top : (to ? z.right : z.left) - a.left;
    const double from = t.dateFromCurrent, span = double(t.dateToCurrent) - from;
    // In a frame of 24 hours drawn 480 pixels wide, an edge at offset 120 lies 6 hours after the
    // start.
    SplitMilliseconds(from + span * offset / extent, date, msec);
    return TRUE;
}

BOOL CDrawTrendObj::GetZoomAreaDateTimeFrom(COleDateTime& date, WORD& msec) {
    return ZoomEdgeDate(*this, false, date, msec);
}

BOOL CDrawTrendObj::GetZoomAreaDateTimeTo(COleDateTime& date, WORD& msec) {
    return ZoomEdgeDate(*this, true, date, msec);
}

BOOL CDrawTrendObj::GetZoomAreaScaleValues(const CString& penName, double& from, double& to) {
    if (IsEmptyRect(ZoomRect)) return FALSE;
    CTrendObj* p = FindPen(penName);
    // Written as a negated comparison so that a NaN limit is refused along with an empty range.
    if (!p || !(p->ScaleMax > p->ScaleMin)) return FALSE;
    const RECT& a = TrendAreaRect;
    const double range = p->ScaleMax - p->ScaleMin;
    if (vertical) {
        const double w = a.right - a.left;
        if (w <= 0) return FALSE;
        from = p->ScaleMin + (ZoomRect.left - a.left) / w * range;
        to = p->ScaleMin + (ZoomRect.right - a.left) / w * range;
    } else {
        const double h = a.bottom - a.top;
        if (h <= 0) return FALSE;
        // Screen y grows downwards, so the lower edge gives the lower value: 50 pixels above the
        // bottom of a 200 pixel plot scaled 0 to 100 is 25.
        from = p->ScaleMin + (a.bottom - ZoomRect.bottom) / h * range;
        to = p->ScaleMin + (a.bottom - ZoomRect.top) / h * range;
    }
    return TRUE;
}
