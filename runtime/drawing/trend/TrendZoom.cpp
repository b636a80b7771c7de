// Zoom and pan of a paused trend: marking the zoom rectangle, moving and
// resizing it, applying it to the sampling window (or the time frame) and
// the pens' display ranges, undoing it, and dragging the plot.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The result must fit an int.
int RoundInt(double v) { return static_cast<int>(RoundHalfAway(v)); }

// Win32 tests such as PtInRect() need ordered edges, so callers pass TrendAreaRect through here
// before testing or clamping against it.
RECT Norm(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// A rectangle with reversed edges counts as empty too, so a band dragged inside out is treated as
// no band.
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// GetKeyState() sets the high bit while the key is down, which makes the SHORT negative. The state
// belongs to the last message taken from the queue, not to this very instant.
bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }

// The SHORT casts keep the sign. Under mouse capture the pointer can be left of or above the
// client area, and a low word of 0xFFFB must then read as -5, not 65531.
POINT MessagePoint(const MSG& m) { return POINT{SHORT(LOWORD(m.lParam)), SHORT(HIWORD(m.lParam))}; }

// The release of any of the three buttons ends a pan, whichever one started it.
bool EndsDrag(const MSG& m) {
    return (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) || m.message == WM_LBUTTONUP ||
           m.message == WM_RBUTTONUP || m.message == WM_MBUTTONUP;
}

}  // namespace

// Works in two phases. With apply FALSE it lets the user mark a band, stores it through
// SetZoomRect() and returns FALSE even on success, as nothing is zoomed yet. With apply TRUE it
// turns the stored ZoomRect into a new sampling window or time frame and new pen ranges, and TRUE
// means the zoom took place.
BOOL CDrawTrendObj::StartZoomMode(int mode, int x, int y, BOOL apply) {
    (void)mode;
    if (!apply) {
        if (!Freezed || XYMode) return FALSE;
        RECT band{};
        if (Screen && Screen->IsClientCopy()) {
            // A client copy runs no modal loop here: the band takes two calls. The first stores
            // its corner and returns, the second supplies the opposite corner. ResetZoom() also
            // clears the pending flag, so an undo never leaves half a band behind.
            if (!FirstCornerPending) {
                FirstCorner = POINT{x, y};
                FirstCornerPending = true;
                return FALSE;
            }
            FirstCornerPending = false;
            if (x - FirstCorner.x < 0 || y - FirstCorner.y < 0) {
                ResetZoom();
                return FALSE;
            }
            band = RECT{FirstCorner.x, FirstCorner.y, x, y};
        } else {
            // The press that starts the band gives its corner; automation
            // passes -1 and the pointer's position counts.
            SHORT cx = SHORT(x), cy = SHORT(y);
            if (x < 0 && y < 0) GetCursorClientPos(cx, cy);
            const POINT at{cx, cy};
            const RECT area = Norm(TrendAreaRect);
            if (!PtInRect(&area, at)) return FALSE;
            // The rubber band: a modal loop until the button goes up; Escape
            // or another button cancels it.
            CWnd* view = Screen ? Screen->GetViewWindow() : nullptr;
            HWND hwnd = view ? view->GetSafeHwnd() : nullptr;
            // Without a window there is nothing to capture the mouse with. From here on Screen is
            // known to be non-null, which the scroll query after the loop relies on.
            if (!hwnd) return FALSE;
            SetCapture(hwnd);
            if (GetCapture() != hwnd) return FALSE;
            POINT end = at;
            bool done = false, cancelled = false;
            // A stop of the program cancels the band.
            const plat::ModalLoopScope loop;
            MSG m{};
            // Losing the capture or receiving WM_QUIT ends the loop with done still false, and the
            // check after the loop then drops the band.
            while (!done && GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0)) {
                // A message taken here is not dispatched again. It ends the band only if the loop
                // scope has ended in the meantime.
                if (plat::TakeThreadMessage(&m)) {
                    cancelled = done = loop.Ended();
                    continue;
                }
                switch (m.message) {
                case WM_MOUSEMOVE: end = MessagePoint(m); break;
                case WM_LBUTTONUP: end = MessagePoint(m), done = true; break;
                case WM_RBUTTONDOWN:
                case WM_KEYDOWN:
                    // Other keys are swallowed while the band is being drawn; they are neither
                    // dispatched nor do they end the loop.
                    if (m.message == WM_RBUTTONDOWN || m.wParam == VK_ESCAPE) cancelled = done = true;
                    break;
                default:
                    TranslateMessage(&m);
                    DispatchMessage(&m);
                    if (loop.Ended()) cancelled = done = true;
                    break;
                }
            }
            // The capture may have passed to another window during the loop, and that one must not
            // be released here.
            if (GetCapture() == hwnd) ReleaseCapture();
            if (!done || cancelled) return FALSE;
            // Dragging left or up is the gesture for undoing the zoom. A press at (200,150)
            // released at (180,300) gives a width of -20, so ResetZoom() runs and no band is set.
            if (end.x - at.x < 0 || end.y - at.y < 0) {
                ResetZoom();
                return FALSE;
            }
            POINT scroll{};
            // Both corners move by the same scroll offset, so the band keeps its size. Without a
            // scroll position the client coordinates are used as they are.
            if (Screen->GetScrollPosition(scroll)) {
                band = RECT{at.x + scroll.x, at.y + scroll.y, end.x + scroll.x, end.y + scroll.y};
            } else {
                band = RECT{at.x, at.y, end.x, end.y};
            }
        }
        // With Shift the band is stretched over the full value axis, so that it selects along time
        // alone.
        if (ShiftHeld()) {
            if (vertical)
                band.left = TrendAreaRect.left, band.right = TrendAreaRect.right;
            else
                band.top = TrendAreaRect.top, band.bottom = TrendAreaRect.bottom;
        }
        // A plain click gives an empty band. The earlier ZoomRect then stays and no event is
        // fired.
        if (!IsEmptyRect(band)) {
            SetZoomRect(band, TRUE);
            InvalidateTrendArea();
            FireZoomAreaChanged();
        }
        return FALSE;
    }

    const RECT area = Norm(TrendAreaRect);
    const RECT z = ZoomRect;
    // The band must lie wholly inside the plot. The fractions computed below therefore stay within
    // 0 to 1.
    if (IsEmptyRect(z) || z.left < area.left || z.right > area.right || z.top < area.top || z.bottom > area.bottom)
        return FALSE;
    // Shift is read afresh when the zoom is applied. If it is down now, the pen ranges are left
    // alone, whatever was held while the band was marked.
    const bool shift = ShiftHeld();
    WaitForWorker();
    // Along the time axis: the newest end is the right edge (the bottom edge
    // of a vertical trend).
    const int plotAlong = vertical ? area.bottom - area.top : area.right - area.left;
    const int zAlong = vertical ? z.bottom - z.top : z.right - z.left;
    const int fromNewest = vertical ? area.bottom - z.bottom : area.right - z.right;
    const double pps = PixelsPerSample > 0 ? PixelsPerSample : 1.0;
    LONG from = 0, to = 0;
    if (!DataAnalysis) {
        // Both positions count samples back from the newest one. With ScrollPosition 100, 2 pixels
        // per sample, a band 200 pixels long and 50 pixels from the newest edge, from is 125 and
        // to is 225.
        from = LONG(ScrollPosition) + RoundInt(fromNewest / pps);
        to = from + RoundInt(zAlong / pps);
    } else {
        // In data analysis the event gets pixel distances from the right edge instead of sample
        // positions.
        from = area.right - z.right;
        to = from + (z.right - z.left);
    }
    // The event can refuse the zoom. It is fired before the history, the ranges and the window are
    // touched, so a refusal leaves nothing to roll back.
    if (!FireStartZoom(from, to)) return FALSE;
    double f0, f1;
    if (vertical) {
        const double w = std::max<LONG>(area.right - area.left, 1);
        f0 = (z.left - area.left) / w;
        f1 = (z.right - area.left) / w;
    } else {
        const double h = std::max<LONG>(area.bottom - area.top, 1);
        // Screen y grows downwards while values grow upwards, hence the distances from the bottom.
        // In a plot from 0 to 400, a band from 100 to 300 gives f1 = 0.75 and f0 = 0.25.
        f1 = (area.bottom - z.top) / h;
        f0 = (area.bottom - z.bottom) / h;
    }
    // A non-empty ZoomHistory[0] is what ResetZoom() takes as the sign that there is something to
    // undo, so it grows even when Shift leaves the ranges alone.
    ZoomHistory[0].push_back(f1);
    ZoomHistory[1].push_back(f0);
    if (!shift) {
        auto zoom = [&](CTrendObj& p) {
            p.KeptAuto = p.autoScale;
            p.autoScale = 0;
            // Written as a negation so that a bound that is not a number is turned away as well as
            // an empty or reversed range.
            if (!(p.ScaleMax > p.ScaleMin)) return;
            const double r = p.ScaleMax - p.ScaleMin;
            // Both limits come from the old range before either is stored. A pen from 0 to 200
            // with f0 = 0.25 and f1 = 0.75 becomes 50 to 150.
            const double lo = p.ScaleMin + r * f0, hi = p.ScaleMin + r * f1;
            if (hi > lo) p.ScaleMin = lo, p.ScaleMax = hi;
        };
        for (CTrendObj& p : Pens) zoom(p);
        for (CTrendObj& p : ComparePens) zoom(p);
    }
    if (!DataAnalysis) {
        ZoomHistory[2].push_back(plotAlong / (zAlong != 0 ? double(zAlong) : 1e-13));
        // A band touching the newest edge has a distance of 0; the tiny divisor stands in for it
        // and gives a huge factor instead of a division by zero.
        ZoomHistory[3].push_back(plotAlong / (fromNewest != 0 ? double(fromNewest) : 1e-13));
        // At least one sample is kept, however narrow the band. The count uses pps, the scale from
        // before the zoom, because PixelsPerSample is replaced just below.
        DWORD n = DWORD(std::max(RoundInt(zAlong / pps), 1));
        if (n != ViewSamples) {
            PixelsPerSample = std::max(RoundInt(double(plotAlong) / n), 1);
            if (n * PixelsPerSample < zAlong) n = DWORD((zAlong - n * PixelsPerSample) / PixelsPerSample + n) + 1;
            ViewSamples = n + 1;
            // The point buffers must follow ViewSamples before CalcPoints() runs further down.
            for (CTrendObj& p : Pens) p.ResizePoints(ViewSamples + 1);
            ResetScrollPos();
        }
        // The position was worked out from the old ScrollPosition and is stored after
        // ResetScrollPos(), so that this value is the one that stands.
        ScrollPosition = DWORD(std::max<LONG>(from, 0));
        page = ViewSamples ? ScrollPosition / ViewSamples : 0;
        CalcPoints();
        Invalidate();
        return TRUE;
    }
    // The history has one entry just after the first zoom. Later zooms keep the saved frame, so
    // ResetZoom() goes back to the frame before the first of them.
    if (ZoomHistory[0].size() == 1) {
        SavedFrameFrom = dateFromCurrent;
        SavedFrameTo = dateToCurrent;
    }
    const double s = double(dateToCurrent) - double(dateFromCurrent);
    const double w = std::max<LONG>(area.right - area.left, 1);
    // Dates are counted in days. For a ten-day frame on a plot 1000 pixels wide, a band from pixel
    // 200 to 500 starts 2 days in and ends 5 days in, plus one second (1/86400 of a day).
    const double start = double(dateFromCurrent) + s * (z.left - area.left) / w;
    const double end = double(dateFromCurrent) + s * (z.right - area.left) / w + 1.0 / 86400.0;
    SetDateFrame(COleDateTime(start), COleDateTime(end));
    RequestHistoryLoad();
    Invalidate();
    return TRUE;
}

// Moves or resizes the marked band during a drag. TRUE means that the band changed, and the zoom
// itself is not applied here.
BOOL CDrawTrendObj::MoveZoomRect(int x, int y, BOOL start, BOOL resize) {
    // The band is remembered as it was at the press. Each later call applies the whole distance
    // from PressPoint to this copy, so rounding or clamping in one step does not add up over the
    // drag.
    if (start) ZoomDragOrigin = ZoomRect;
    if (!ZoomMode || !Freezed || IsEmptyRect(ZoomRect) || IsEmptyRect(ZoomDragOrigin)) return FALSE;
    int dx = x - PressPoint.x, dy = y - PressPoint.y;
    RECT r = ZoomDragOrigin;
    const RECT area = Norm(TrendAreaRect);
    if (!resize) {
        // A move stops at the plot's edge with the band's size unchanged: with the band's right
        // edge at 380 and the plot's at 400, a dx of 50 becomes 20.
        if (dx > 0) dx = std::min<int>(dx, area.right - r.right);
        if (dx < 0) dx = std::max<int>(dx, area.left - r.left);
        if (dy > 0) dy = std::min<int>(dy, area.bottom - r.bottom);
        if (dy < 0) dy = std::max<int>(dy, area.top - r.top);
        OffsetRect(&r, dx, dy);
    } else {
        // Each selected handle moves its own edge, so two selected handles move two edges at once.
        if (ButtonStates[BtnZoomLeft] & StateSelected) r.left += dx;
        if (ButtonStates[BtnZoomTop] & StateSelected) r.top += dy;
        if (ButtonStates[BtnZoomRight] & StateSelected) r.right += dx;
        if (ButtonStates[BtnZoomBottom] & StateSelected) r.bottom += dy;
    }
    if (Pressing) InvalidateTimeArea();
    // An edge dragged past its opposite makes the rectangle empty. The last good band then stays,
    // and an unchanged band fires no event.
    if (IsEmptyRect(r) || EqualRect(&r, &ZoomRect)) return FALSE;
    SetZoomRect(r, FALSE);
    InvalidateTrendArea();
    FireZoomAreaChanged();
    return TRUE;
}

// Undoes all zoom steps at once rather than one at a time. Returns FALSE when there was no zoom or
// the event refused.
BOOL CDrawTrendObj::ResetZoom() {
    // Comes before the early return, so a half-marked band is dropped even when there is no zoom
    // to undo.
    FirstCornerPending = false;
    WaitForWorker();
    // The event is fired just when there is history, and a refusal leaves the history and the
    // ranges as they were.
    if (ZoomHistory[0].empty() || !FireResetZoom()) return FALSE;
    for (auto& h : ZoomHistory) h.clear();
    if (DataAnalysis) SetDateFrame(SavedFrameFrom, SavedFrameTo);
    if (!Freezed) return FALSE;
    // The range returns to the pen's own min and max, so a shift made by panning disappears along
    // with the zoom.
    auto restore = [](CTrendObj& p) {
        p.autoScale = p.KeptAuto;
        p.ScaleMin = p.min;
        p.ScaleMax = p.max;
    };
    for (CTrendObj& p : Pens) restore(p);
    for (CTrendObj& p : ComparePens) restore(p);
    if (!DataAnalysis) {
        // With a worker thread the recalculation is queued to it; without one it is done here,
        // layout before points.
        if (WorkerThread) {
            QueueWorkerCommand(6);
        } else {
            CalcLayout(FALSE);
            CalcPoints();
        }
    } else {
        RequestHistoryLoad();
    }
    bool pending = false;
    {
        // WorkerCommand is shared with the worker thread, so it is read under the lock. The lock
        // is released before Invalidate() is called.
        std::lock_guard guard(WorkerLock);
        pending = WorkerCommand != 0;
    }
    if (!pending) Invalidate();
    return TRUE;
}

// Runs a modal drag until a button goes up or Escape is pressed. A null pen shifts all pens;
// otherwise the given pen and its comparison partner move. An XY trend ignores the argument and
// gets past the first check just in data analysis.
BOOL CDrawTrendObj::StartPanMode(CTrendObj* pen) {
    if (!DataAnalysis && (!Freezed || XYMode)) return FALSE;
    // Measuring ends before the pan begins: the mode, its button's selected state and the stored
    // measurements are cleared together.
    if (MeasureMode) {
        MeasureMode = 0;
        ButtonStates[BtnMeasure] &= BYTE(~StateSelected);
        if (!IsRectEmpty(&ButtonRects[BtnMeasure])) InvalidateRect(&ButtonRects[BtnMeasure]);
        ClearMeasurements();
    }
    CWnd* view = Screen ? Screen->GetViewWindow() : nullptr;
    HWND hwnd = view ? view->GetSafeHwnd() : nullptr;
    if (!hwnd) return FALSE;
    SHORT cx = 0, cy = 0;
    GetCursorClientPos(cx, cy);
    POINT last{cx, cy};
    SetCapture(hwnd);
    if (GetCapture() != hwnd) return FALSE;
    const RECT area = Norm(TrendAreaRect);
    // Both sizes divide the pointer distance in shiftRanges, so they are kept at 1 or more.
    const int width = std::max<LONG>(area.right - area.left, 1), height = std::max<LONG>(area.bottom - area.top, 1);
    auto shiftRanges = [&](int d, int extent, int parity) {
        // parity -1: every pen; 0/1: the X or the Y pens of an XY trend.
        auto shift = [&](CTrendObj& p) {
            if (!(p.ScaleMax != p.ScaleMin)) return;
            // The pointer distance becomes the same fraction of the pen's range. 20 pixels on a
            // height of 400 move a range of 0 to 100 by 5, to 5 to 105; its span does not change.
            const double s = double(d) / extent * (p.ScaleMax - p.ScaleMin);
            p.ScaleMin += s;
            p.ScaleMax += s;
            PanMoved = true;
        };
        int index = 0;
        // Comparison pens pair with the pens by position. The list may be shorter, so the iterator
        // is checked before each use, and it advances for pens that are not chosen too, or the
        // pairs would slip.
        auto partner = ComparePens.begin();
        for (CTrendObj& p : Pens) {
            // In an XY trend pens 0, 2, 4 follow the horizontal movement and pens 1, 3, 5 the
            // vertical one.
            const bool chosen = parity < 0 ? (!pen || &p == pen) : (index % 2) == parity;
            if (chosen) {
                shift(p);
                if (partner != ComparePens.end()) shift(*partner);
            }
            if (partner != ComparePens.end()) ++partner;
            ++index;
        }
    };
    // A stop of the program ends the pan where it is.
    const plat::ModalLoopScope loop;
    MSG m{};
    while (!loop.Ended() && GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0)) {
        // The ending message is consumed here. Escape ends the pan but does not take back the
        // ranges already shifted.
        if (EndsDrag(m)) break;
        if (plat::TakeThreadMessage(&m)) continue;
        if (m.message != WM_MOUSEMOVE) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            continue;
        }
        const POINT at = MessagePoint(m);
        const int dx = at.x - last.x, dy = at.y - last.y;
        // Distances are measured from the previous move message, since the ranges are changed step
        // by step during the drag.
        last = at;
        bool shifted = false;
        if (XYMode) {
            if (dx != 0 || dy != 0) {
                WaitForWorker();
                if (dx) shiftRanges(dx, width, 0);
                if (dy) shiftRanges(dy, height, 1);
                shifted = true;
            }
        } else {
            const int pageDelta = vertical ? dy : dx;
            const int rangeDelta = vertical ? dx : dy;
            // PageScroll() takes an unsigned amount, so the direction goes into the first argument
            // and the pixel distance is made positive.
            if (!DataAnalysis && pageDelta < 0) PageScroll(6, DWORD(-pageDelta));
            if (!DataAnalysis && pageDelta > 0) PageScroll(5, DWORD(pageDelta));
            if (rangeDelta != 0) {
                WaitForWorker();
                shiftRanges(rangeDelta, vertical ? width : height, -1);
                shifted = true;
            }
        }
        // A move along the time axis alone is left to PageScroll(); points are recalculated here
        // when a value range was shifted.
        if (shifted) {
            if (DataAnalysis)
                CalcTimeFramePoints();
            else
                CalcPoints();
            Invalidate();
        }
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    return TRUE;
}

// Puts the value ranges back to each pen's min and max. Time scrolled through PageScroll() during
// the pan is not taken back here.
BOOL CDrawTrendObj::ResetPan() {
    if (!PanMoved || !FireResetPan()) return FALSE;
    for (CTrendObj& p : Pens) p.ScaleMin = p.min, p.ScaleMax = p.max;
    for (CTrendObj& p : ComparePens) p.ScaleMin = p.min, p.ScaleMax = p.max;
    PanMoved = false;
    return TRUE;
}

void CDrawTrendObj::DrawZoomArea(HDC dc) {
    const RECT& z = ZoomRect;
    if (IsEmptyRect(z)) return;
    const RECT& a = TrendAreaRect;
    // Each band is 3 pixels thick around an edge of the zoom rectangle and runs the full length of
    // the plot. With z.left at 100 it covers columns 99 to 101.
    const RECT bands[4] = {{z.left - 1, a.top, z.left + 2, a.bottom},
                           {z.right - 2, a.top, z.right + 1, a.bottom},
                           {a.left, z.top - 1, a.right, z.top + 2},
                           {a.left, z.bottom - 2, a.right, z.bottom + 1}};
    for (const RECT& b : bands) PatBlt(dc, b.left, b.top, b.right - b.left, b.bottom - b.top, DSTINVERT);
    // Inverting twice restores the original colours, so the parts of the bands inside the
    // rectangle vanish again while the rest of the interior is inverted. A rectangle equal to the
    // whole plot is not inverted.
    if (!EqualRect(&z, &a)) PatBlt(dc, z.left, z.top, z.right - z.left, z.bottom - z.top, DSTINVERT);
    const int mode = SetBkMode(dc, TRANSPARENT);
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, black);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0)), red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    CDC* cdc = CDC::FromHandle(dc);
    for (int i = BtnZoomLeft; i <= BtnZoomBottom; ++i) {
        const RECT& h = ButtonRects[i];
        if (IsEmptyRect(h)) continue;
        // The selected handles are green, the others red.
        SelectObject(dc, (ButtonStates[i] & StateSelected) ? green : red);
        const int my = (h.top + h.bottom) / 2, mx = (h.left + h.right) / 2;
        switch (i) {
        case BtnZoomLeft:
            // With less than 13 pixels between the band and the plot's edge the two end points are
            // swapped and the arrow points the other way: a gap of 12 swaps them, 13 does not. The
            // other three sides follow the same rule.
            if (z.left - a.left < 13)
                DrawArrowHead(cdc, h.right, my, h.left, my, 12);
            else
                DrawArrowHead(cdc, h.left, my, h.right, my, 12);
            break;
        case BtnZoomRight:
            if (a.right - z.right < 13)
                DrawArrowHead(cdc, h.left, my, h.right, my, 12);
            else
                DrawArrowHead(cdc, h.right, my, h.left, my, 12);
            break;
        case BtnZoomTop:
            if (z.top - a.top < 13)
                DrawArrowHead(cdc, mx, h.bottom, mx, h.top, 12);
            else
                DrawArrowHead(cdc, mx, h.top, mx, h.bottom, 12);
            break;
        default:
            if (a.bottom - z.bottom < 13)
                DrawArrowHead(cdc, mx, h.top, mx, h.bottom, 12);
            else
                DrawArrowHead(cdc, mx, h.bottom, mx, h.top, 12);
            break;
        }
    }
    // GDI does not delete an object that is selected into a device context, so the old brush and
    // pen go back first.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(green);
    DeleteObject(red);
    DeleteObject(black);
    SetBkMode(dc, mode);
}
