// The operator's pointer and keys on a running trend: the button bar, the
// zoom rectangle and its handles, the legend, the pens' curves and scales,
// and the plot (cursor, zoom, measurements, pan). A gesture is press, moves
// and release; the release runs the armed button's action only while the
// pointer is still on it.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "platform/ui/WinUser.h"
#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>

namespace {

// GetKeyState returns a SHORT whose top bit means "down", so a held key reads as negative. It
// gives the state as of the message being handled, not the state at the moment of the call.
bool KeyHeld(int vk) { return GetKeyState(vk) < 0; }

// A rectangle with swapped edges counts as empty too. The button code uses an empty rectangle for
// a button that is not laid out: it is neither hit nor repainted.
bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// PtInRect leaves out the right and bottom edges: a button from x = 10 to x = 20 is hit at 10 to
// 19, so two buttons sharing an edge never both match.
bool Contains(const RECT& r, POINT p) { return !IsEmptyRect(r) && PtInRect(&r, p); }

// The numbers of the first button row in the order the press tests them.
const int kPressOrder[12] = {CDrawTrendObj::BtnPagePrev,  CDrawTrendObj::BtnPrev,      CDrawTrendObj::BtnPauseRun,
                             CDrawTrendObj::BtnNext,      CDrawTrendObj::BtnPageNext,  CDrawTrendObj::BtnExpand,
                             CDrawTrendObj::BtnZoom,      CDrawTrendObj::BtnMeasure,   CDrawTrendObj::BtnFirstPoint,
                             CDrawTrendObj::BtnLastPoint, CDrawTrendObj::BtnNextPoint, CDrawTrendObj::BtnPrevPoint};

// Marks the pointer position of the message being handled.
class PointerScope {
public:
    // The old flag is kept so that a handler entered from within another one restores true, not
    // false, when it ends. LastPointer and LastPointerSet are not undone and outlive the handler.
    PointerScope(CDrawTrendObj& t, POINT p) : t(t), was(t.InPointerHandler) {
        t.LastPointer = p;
        t.LastPointerSet = true;
        t.InPointerHandler = true;
    }
    ~PointerScope() { t.InPointerHandler = was; }

private:
    CDrawTrendObj& t;
    bool was;
};

}  // namespace

// Refuses keys only when the trend is of the run-only type and has no command list; any other
// running type takes them.
BOOL CDrawTrendObj::WantsKeyboard() { return !(TrendRunningType == enum_TR_ONLYRUN && !ListCommands); }

// A run-only trend still needs clicks when something clickable can be showing: the legend, the
// expanded state or the command list.
BOOL CDrawTrendObj::WantsMouseButtons() {
    return !(TrendRunningType == enum_TR_ONLYRUN && !ShowLegend && !Expanded && !ListCommands);
}

BOOL CDrawTrendObj::WantsWheel() { return !(TrendRunningType == enum_TR_ONLYRUN && !ShowLegend); }

// Without a screen nothing happens at all, so the stored measurements stay as well. The point
// buttons are updated after the list has been emptied.
void CDrawTrendObj::ClearMeasurements() {
    if (!Screen) return;
    Measurements.clear();
    InvalidateTrendArea();
    UpdatePointButtons();
}

namespace {

void Repaint(CDrawTrendObj& t, int i) {
    if (!IsEmptyRect(t.ButtonRects[i])) t.InvalidateRect(&t.ButtonRects[i]);
}

// The bit operators promote BYTE to int, hence the casts back. Bits other than the given one keep
// their value.
void SetBit(BYTE& state, BYTE bit, bool on) { state = on ? BYTE(state | bit) : BYTE(state & ~bit); }

}  // namespace

// Hit tests run in a fixed order: frame buttons, first button row, zoom handles, zoom rectangle,
// legend, and with Ctrl the pens' curves and scales; the plot comes last. Buttons are only armed
// here, and OnLButtonUp runs their action. FALSE means the press was not taken: the trend is not
// running, or another object lies above it at that point.
BOOL CDrawTrendObj::OnLButtonDown(UINT flags, POINT point) {
    CDrawObj::OnLButtonDown(flags, point);
    if (!Running) return FALSE;
    if (Screen && PointInRect(point, DrawRect) && Screen->IsPointCoveredAbove(this, point)) return FALSE;
    PointerScope scope(*this, point);
    PressPoint = point;
    const bool inPlot = PtInRect(&TrendAreaRect, point) != FALSE;
    if (MeasureMode && inPlot) {
        MeasureStart = point;
        MeasureStartSet = true;
        SnapMeasurePoint(point);
    }
    for (int i = BtnTimeFrame; i < ButtonCount; ++i) {
        if (Contains(ButtonRects[i], point) && (ButtonStates[i] & StateEnabled)) {
            // Armed lasts for the whole gesture, while Pressed follows the pointer in OnMouseMove.
            // The release needs both bits to run the action.
            ButtonStates[i] |= StateArmed | StatePressed;
            Repaint(*this, i);
            break;
        }
    }
    bool onButton = false;
    for (int i : kPressOrder) {
        if (!Contains(ButtonRects[i], point)) continue;
        // Set for a disabled button too, so that a press on one does not fall through to a zoom
        // handle or the zoom rectangle beneath it.
        onButton = true;
        if (ButtonStates[i] & StateEnabled) {
            ButtonStates[i] |= StateArmed | StatePressed;
            Repaint(*this, i);
        }
        break;
    }
    if (!onButton) {
        bool onHandle = false;
        for (int i = BtnZoomLeft; i <= BtnZoomBottom && !onHandle; ++i) {
            if (!Contains(ButtonRects[i], point)) continue;
            onHandle = true;
            if (!(ButtonStates[i] & StateEnabled)) break;
            // The loop passes over all four handles to leave exactly one selected: the hit one
            // gains the bit and the others lose it.
            for (int j = BtnZoomLeft; j <= BtnZoomBottom; ++j) {
                SetBit(ButtonStates[j], StateSelected, j == i);
                if (j == i) ButtonStates[j] |= StateArmed | StatePressed;
                Repaint(*this, j);
            }
        }
        // The rectangle's inside is tested only when no handle was hit, so a press on a handle
        // resizes and never also arms the rectangle as a whole.
        if (!onHandle && Contains(ZoomRect, point) && (ZoomRectState & StateEnabled))
            ZoomRectState |= StateArmed | StatePressed;
    }
    const LONG listed =
        LONG(std::count_if(Pens.begin(), Pens.end(), [](const CTrendObj& p) { return p.VisibleLegend; }));
    if (Contains(LegendUpRect, point)) {
        if (CurrentTopPen > 0) {
            --CurrentTopPen;
            InvalidateLegendArea();
            InvalidateTrendArea();
        }
    } else if (Contains(LegendDownRect, point)) {
        // The number of listed pens still below the visible rows. With 10 listed, 4 rows and top
        // pen 5 it is 1 and the list scrolls; at top pen 6 it is 0 and stops. With fewer pens than
        // rows it is negative, so nothing scrolls.
        if (listed - LONG(maxLegendPen) - CurrentTopPen > 0) {
            ++CurrentTopPen;
            InvalidateLegendArea();
            InvalidateTrendArea();
        }
    } else {
        const bool ctrl = KeyHeld(VK_CONTROL);
        if (CTrendObj* box = LegendCheckBoxFromPoint(point)) {
            // Ctrl with a check box shows that pen alone; a plain click toggles just the one pen.
            if (ctrl) {
                for (CTrendObj& p : Pens) p.visible = 0;
                box->visible = 1;
            } else {
                box->visible = box->visible ? 0 : 1;
            }
            // With every pen hidden there is nothing to load. Otherwise the worker gets the load
            // as a command, or, without a worker, it runs here before the layout below.
            if (std::any_of(Pens.begin(), Pens.end(), [](const CTrendObj& p) { return p.visible != 0; })) {
                if (WorkerThread)
                    QueueWorkerCommand(4);
                else
                    LoadHistory(Freezed);
            }
            bool pending = false;
            {
                // WorkerCommand is shared with the worker thread, so it is read under its lock.
                // The lock is released before CalcLayout, which runs here only when no command is
                // waiting.
                std::lock_guard guard(WorkerLock);
                pending = WorkerCommand != 0;
            }
            if (!pending) {
                CalcLayout(FALSE);
                Invalidate();
            }
            return TRUE;
        }
        LONG index = -1;
        CTrendObj* row = LegendRowFromPoint(point, index);
        if (row && !ctrl) {
            SelectPen(*row, index);
        } else if (ctrl) {
            // Ctrl with a press on an editable pen's curve or scale starts a pan of that pen
            // alone. The first pen hit in list order wins.
            for (CTrendObj& p : Pens) {
                if (!p.edit) continue;
                bool hit = false;
                {
                    // The lock covers just the walk over the points; it is released before
                    // SelectPen and StartPanMode are called.
                    std::lock_guard guard(p.Lock);
                    // A pen width of 0 is still drawn one pixel wide by GDI, so the tolerance is
                    // never below 1.
                    const int tolerance = std::max<int>(p.stroke.lopnWidth.x, 1);
                    // The smallest of the three counts bounds the walk: 500 points counted, 400
                    // stored and 300 in view give n = 300, hence 299 segments. Testing k + 1 < n
                    // rather than k < n - 1 keeps the unsigned count from wrapping when n is 0.
                    const DWORD n = std::min<DWORD>({p.PointCount, DWORD(p.Points.size()), ViewSamples});
                    for (DWORD k = 0; k + 1 < n && !hit; ++k)
                        hit = IsPointNearSegment(point.x, point.y, p.Points[k].x, p.Points[k].y, p.Points[k + 1].x,
                                                 p.Points[k + 1].y, tolerance);
                }
                if (hit) {
                    // SelectPen takes the position among the pens listed in the legend, not the
                    // position in Pens. A pen that is not listed keeps -1 and the selection stays
                    // as it was, but the pan still starts.
                    LONG listedIndex = -1, k = 0;
                    for (CTrendObj& q : Pens) {
                        if (!q.VisibleLegend) continue;
                        if (&q == &p) listedIndex = k;
                        ++k;
                    }
                    if (listedIndex >= 0 && listedIndex != CurrentSelectedPen) SelectPen(p, listedIndex);
                    StartPanMode(&p);
                    return TRUE;
                }
                if (p.scale && p.visible && Contains(p.ScaleRect, point)) {
                    StartPanMode(&p);
                    return TRUE;
                }
            }
        }
    }
    // From here on the gesture belongs to the plot, which reacts only while the trend is paused
    // and its history is in. Pressing is set below this line only, so a move or drag elsewhere
    // leaves the cursor and the zoom rectangle alone.
    if (!Freezed || !inPlot || PauseLoading()) return TRUE;
    // The left button pressed while the right one is held pans without naming a single pen.
    if (flags & MK_RBUTTON) {
        StartPanMode(nullptr);
        return TRUE;
    }
    Pressing = true;
    if (ZoomMode) {
        bool handleSelected = false, onHandle = false;
        for (int i = BtnZoomLeft; i <= BtnZoomBottom; ++i) {
            handleSelected = handleSelected || (ButtonStates[i] & StateSelected);
            onHandle = onHandle || Contains(ButtonRects[i], point);
        }
        // A new zoom band starts only when the press hit neither the rectangle, whose Pressed bit
        // was set above, nor a handle, and no handle is selected.
        if (!(ZoomRectState & StatePressed) && !handleSelected && !onHandle) {
            // The band's loop takes the release: the press ends with it.
            StartZoomMode(1, point.x, point.y, FALSE);
            Pressing = false;
        } else if ((ZoomRectState & StateEnabled) || handleSelected) {
            MoveZoomRect(point.x, point.y, TRUE, TRUE);
        }
    } else if (!MeasureMode) {
        MoveCursorToMousePos();
    }
    return TRUE;
}

// Keeps the look of the armed button in step with the pointer, then continues the plot gesture if
// Pressing says there is one. No button action runs here.
BOOL CDrawTrendObj::OnMouseMove(UINT flags, POINT point) {
    CDrawObj::OnMouseMove(flags, point);
    if (!Running) return FALSE;
    PointerScope scope(*this, point);
    if (MeasureMode && Pressing) SnapMeasurePoint(point);
    for (int i = BtnTimeFrame; i < ButtonCount; ++i) {
        if (!(ButtonStates[i] & StateArmed)) continue;
        const bool on = Contains(ButtonRects[i], point);
        // Repaints only when the pointer crosses the button's edge, not on each move.
        if (on != ((ButtonStates[i] & StatePressed) != 0)) {
            SetBit(ButtonStates[i], StatePressed, on);
            Repaint(*this, i);
        }
    }
    for (int i = 0; i <= BtnZoomBottom; ++i) {
        if (!(ButtonStates[i] & StateArmed)) continue;
        const bool on = Contains(ButtonRects[i], point);
        const bool was = (ButtonStates[i] & StatePressed) != 0;
        if (on != was) {
            SetBit(ButtonStates[i], StatePressed, on);
            Repaint(*this, i);
            // Sliding off a paging button resets the repeat tick and makes the two multipliers
            // equal again, because the release compares them to decide whether it still has to
            // page.
            if (DataAnalysis && was && (i == BtnPagePrev || i == BtnPrev || i == BtnNext || i == BtnPageNext)) {
                AutoRepeatTick = 0;
                RememberedMultiplier = CurrentMultiplier;
            }
        }
        break;
    }
    if (Pressing) {
        if (ZoomMode)
            MoveZoomRect(point.x, point.y, FALSE, (ZoomRectState & StateArmed) ? FALSE : TRUE);
        else if (!MeasureMode)
            MoveCursorToMousePos();
    }
    return TRUE;
}

// Ends the gesture: frame buttons first, then at most one entry of the order list, then the
// measurement. Pressed and Armed are cleared before an action runs, so a dialog or script event
// does not find the button still down.
BOOL CDrawTrendObj::OnLButtonUp(UINT flags, POINT point) {
    CDrawObj::OnLButtonUp(flags, point);
    if (!Running) return FALSE;
    PointerScope scope(*this, point);
    for (int i = BtnTimeFrame; i < ButtonCount; ++i) {
        BYTE& state = ButtonStates[i];
        if (IsEmptyRect(ButtonRects[i])) continue;
        // Taken before the bits are cleared below, since state is a reference to the live button.
        const bool act = (state & StatePressed) && (state & StateArmed);
        if (state & StatePressed) {
            state &= BYTE(~StatePressed);
            Repaint(*this, i);
        }
        state &= BYTE(~StateArmed);
        if (!act) continue;
        // The worker is waited for before the frame fields change, and the new load is requested
        // only after they are set.
        WaitForWorker();
        // The button numbers carry the frame kind: BtnTimeFrame + 2 sets DateFrameQueryType to 2,
        // and BtnCompareFrame + 2 sets CompareFrameKind to 2. The buttons must therefore stay in
        // the order of the kinds, with the compare group after the time frame group.
        if (i < BtnCompareFrame) {
            FrameAtCursor = true;
            DateFrameQueryType = i - BtnTimeFrame;
            FramePage = FrameShift = 0;
            dateFrom = dateTo = COleDateTime();
            UpdateTimeFrameButtons();
            RequestHistoryLoad();
            // With a worker the load may still be to come when this returns, so the flag is
            // cleared here only when there is no worker.
            if (!WorkerThread) FrameAtCursor = false;
        } else {
            CompareFrameKind = i - BtnCompareFrame;
            dateFromCompare = dateToCompare = COleDateTime();
            UpdateTimeFrameButtons();
            RequestHistoryLoad();
        }
    }
    if (DataAnalysis && !ZoomMode && PtInRect(&TimeAreaRect, point)) ShowFilterDialog();
    // The -1 stands for the zoom rectangle, which has its own state byte and no button rectangle
    // to repaint.
    const int order[17] = {BtnPagePrev, BtnPrev,      BtnFirstPoint, BtnLastPoint,  BtnNextPoint, BtnPrevPoint,
                           BtnZoomLeft, BtnZoomRight, BtnZoomTop,    BtnZoomBottom, -1,           BtnPauseRun,
                           BtnNext,     BtnPageNext,  BtnExpand,     BtnZoom,       BtnMeasure};
    const RECT area = TrendAreaRect;
    for (int i : order) {
        BYTE& state = i < 0 ? ZoomRectState : ButtonStates[i];
        const bool handle = i >= BtnZoomLeft && i <= BtnZoomBottom;
        // A handle is taken even when the pointer has slid off it and Pressed is gone: its
        // selection still has to end. Any other entry needs Pressed.
        if (!(state & StatePressed) && !(handle && (state & StateArmed))) continue;
        const bool armed = (state & StateArmed) != 0;
        state &= BYTE(~(StatePressed | StateArmed));
        if (i >= 0) Repaint(*this, i);
        if (!armed) break;
        // Compared before the event fires, so a script that runs in the event cannot alter the
        // outcome. If the multiplier has changed since it was remembered, the event still fires
        // but the release does not page.
        const bool unchanged = CurrentMultiplier == RememberedMultiplier;
        switch (i) {
        case BtnPagePrev:
            // The event comes first and may veto: a false result leaves the trend where it is. The
            // same holds for the other buttons below that fire one.
            if (FireEventBool(EvPagePrev) && unchanged) PageScroll(4, CurrentMultiplier);
            break;
        case BtnPrev:
            if (FireEventBool(EvPrev) && unchanged) PageScroll(6, CurrentMultiplier);
            break;
        case BtnNext:
            if (FireEventBool(EvNext) && unchanged) PageScroll(5, CurrentMultiplier);
            break;
        case BtnPageNext:
            if (FireEventBool(EvPageNext) && unchanged) PageScroll(3, CurrentMultiplier);
            break;
        case BtnPauseRun:
            if (FireEventBool(EvPauseRun)) SetFreezed(Freezed ? FALSE : TRUE);
            break;
        case BtnExpand:
            if (FireEventBool(EvExpand)) ToggleExpand();
            break;
        case BtnZoom:
            // Zoom and measure exclude each other, so switching either one drops the other's mode
            // and its button's selection. The rectangle returns to the whole plot whether zoom
            // goes on or off.
            ZoomMode = ZoomMode ? 0 : 1;
            MeasureMode = 0;
            SetBit(ButtonStates[BtnZoom], StateSelected, ZoomMode != 0);
            ClearMeasurements();
            ButtonStates[BtnMeasure] &= BYTE(~StateSelected);
            Repaint(*this, BtnMeasure);
            SetZoomRect(area, TRUE);
            InvalidateTrendArea();
            break;
        case BtnMeasure:
            ZoomMode = 0;
            ButtonStates[BtnZoom] &= BYTE(~StateSelected);
            Repaint(*this, BtnZoom);
            MeasureMode = MeasureMode ? 0 : 1;
            // ClearMeasurements already updates the point buttons and repaints the plot, so only
            // the other branch does both itself.
            if (!MeasureMode) {
                ClearMeasurements();
            } else {
                UpdatePointButtons();
                InvalidateTrendArea();
            }
            SetBit(ButtonStates[BtnMeasure], StateSelected, MeasureMode != 0);
            break;
        case BtnFirstPoint:
            if (FireEventBool(EvFirstPoint)) MoveCursorToPoint(7);
            break;
        case BtnLastPoint:
            if (FireEventBool(EvLastPoint)) MoveCursorToPoint(8);
            break;
        case BtnNextPoint:
            if (FireEventBool(EvNextPoint)) MoveCursorToPoint(9);
            break;
        case BtnPrevPoint:
            if (FireEventBool(EvPrevPoint)) MoveCursorToPoint(10);
            break;
        case -1:
            // Release on the very pixel of the press is a click inside the rectangle, which sets
            // it back to the whole plot. Any movement makes it a drag, and the rectangle is
            // applied where it now stands.
            if (point.x == PressPoint.x && point.y == PressPoint.y) {
                StartZoomMode(1, point.x, point.y, TRUE);
                SetZoomRect(TrendAreaRect, TRUE);
            } else {
                SetZoomRect(ZoomRect, TRUE);
            }
            break;
        default:
            // A handle: its selection ends with the drag.
            state &= BYTE(~StateSelected);
            break;
        }
        // Leaves the multipliers equal, so that the next press of a paging button starts with the
        // comparison above holding.
        if (DataAnalysis && (i == BtnPagePrev || i == BtnPrev || i == BtnNext || i == BtnPageNext)) {
            AutoRepeatTick = 0;
            RememberedMultiplier = CurrentMultiplier;
        }
        break;
    }
    // A button slid off and released elsewhere stays unarmed.
    for (int i : kPressOrder) ButtonStates[i] &= BYTE(~StateArmed);
    ZoomRectState &= BYTE(~StateArmed);
    // On a client copy a first corner may still be pending at the release. The release then goes
    // to StartZoomMode as well, unless a handle is selected or lies under the pointer.
    if (Screen && Screen->IsClientCopy() && ZoomMode && FirstCornerPending) {
        bool handleSelected = false, onHandle = false;
        for (int i = BtnZoomLeft; i <= BtnZoomBottom; ++i) {
            handleSelected = handleSelected || (ButtonStates[i] & StateSelected);
            onHandle = onHandle || Contains(ButtonRects[i], point);
        }
        if (!handleSelected && !onHandle) StartZoomMode(1, point.x, point.y, FALSE);
    }
    if (MeasureMode && PtInRect(&TrendAreaRect, point)) {
        SnapMeasurePoint(point);
        const CTrendMeasurement& m = CurrentMeasurement;
        // A click without movement gives two equal points and is not stored; a difference in x or
        // y alone is enough.
        if (m.first.x != m.second.x || m.first.y != m.second.y) Measurements.push_back(m);
    }
    if (!MeasureMode && !ZoomMode) InvalidateTimeArea();
    Pressing = false;
    return TRUE;
}

// Windows can deliver the second press of a quick pair as a double-click instead of a button-down.
// The legend arrows therefore scroll here too, or every second quick click would be lost.
BOOL CDrawTrendObj::OnLButtonDblClk(UINT, POINT point) {
    if (!Running) return FALSE;
    const LONG listed =
        LONG(std::count_if(Pens.begin(), Pens.end(), [](const CTrendObj& p) { return p.VisibleLegend; }));
    if (Contains(LegendUpRect, point)) {
        if (CurrentTopPen > 0) --CurrentTopPen, InvalidateLegendArea(), InvalidateTrendArea();
        return TRUE;
    }
    if (Contains(LegendDownRect, point)) {
        if (listed - LONG(maxLegendPen) - CurrentTopPen > 0)
            ++CurrentTopPen, InvalidateLegendArea(), InvalidateTrendArea();
        return TRUE;
    }
    LONG index = -1;
    if (CTrendObj* row = LegendRowFromPoint(point, index)) {
        if (CurrentSelectedPen != 0) {
            InvalidateLegendArea();
            InvalidateTrendArea();
        }
        if (row->edit) EditPenProperties(*row);
        return TRUE;
    }
    // The dialog is modal: the pen's lock is taken only for the hit test.
    for (CTrendObj& p : Pens) {
        if (!p.edit) continue;
        bool hit = false;
        {
            std::lock_guard guard(p.Lock);
            const DWORD n = std::min<DWORD>({p.PointCount, DWORD(p.Points.size()), ViewSamples});
            if (n && PtInRect(&TrendAreaRect, point)) {
                const int tolerance = std::max<int>(p.stroke.lopnWidth.x, 1);
                for (DWORD k = 0; k + 1 < n && !hit; ++k)
                    hit = IsPointNearSegment(point.x, point.y, p.Points[k].x, p.Points[k].y, p.Points[k + 1].x,
                                             p.Points[k + 1].y, tolerance);
            }
            // The scale is tried only when the curve was missed, and only for a visible pen that
            // shows a scale.
            if (!hit && p.scale && p.visible && !IsRectEmpty(&p.ScaleRect))
                hit = PtInRect(&p.ScaleRect, point) != FALSE;
        }
        if (hit) {
            EditPenProperties(p);
            break;
        }
    }
    return TRUE;
}

// Over the legend the wheel scrolls the list, paused or not. Over the plot it needs a paused trend
// with its history in, and then moves the cursor or, in zoom mode, resizes the rectangle; in
// measure mode it does nothing.
void CDrawTrendObj::OnMouseWheel(int button, int shift, int delta, POINT point) {
    (void)button;
    if (!Running) return;
    PointerScope scope(*this, point);
    const bool inPlot = PtInRect(&TrendAreaRect, point) != FALSE;
    if (!inPlot && PtInRect(&LegendAreaRect, point)) {
        const LONG listed =
            LONG(std::count_if(Pens.begin(), Pens.end(), [](const CTrendObj& p) { return p.VisibleLegend; }));
        if (delta > 0 && CurrentTopPen > 0)
            --CurrentTopPen;
        else if (delta <= 0 && listed - LONG(maxLegendPen) - CurrentTopPen > 0)
            ++CurrentTopPen;
        else
            return;
        InvalidateLegendArea();
        InvalidateTrendArea();
        return;
    }
    if (!inPlot || !Freezed || PauseLoading()) return;
    if (!ZoomMode && !MeasureMode) {
        // Wheel up raises CursorPos, as the Left key does. The index stays within 0 to
        // ValidSamples - 1, and with no samples it does not rise.
        if (delta > 0 && ValidSamples > 0 && CursorPos < ValidSamples - 1)
            SetCursorPos(CursorPos + 1);
        else if (delta < 0 && CursorPos > 0)
            SetCursorPos(CursorPos - 1);
        return;
    }
    if (!ZoomMode) return;
    int dx = 1, dy = 1;
    // Any of the three low shift bits limits the resize to one axis: the width, or the height on a
    // vertical trend.
    if (shift & 7) {
        dx = vertical ? 0 : 1;
        dy = vertical ? 1 : 0;
    }
    if (delta <= 0) dx = -dx, dy = -dy;
    RECT r = ZoomRect;
    // Both sides move by the step, so a 100 by 50 rectangle becomes 102 by 52, or 98 by 48 for
    // wheel down.
    InflateRect(&r, dx, dy);
    const RECT& a = TrendAreaRect;
    // A step that would cross the plot's edge is dropped whole, not clipped, so a rectangle
    // touching an edge can shrink but not grow.
    if (r.left < a.left || r.top < a.top || r.right > a.right || r.bottom > a.bottom || EqualRect(&r, &ZoomRect))
        return;
    SetZoomRect(r, FALSE);
    InvalidateTrendArea();
    FireZoomAreaChanged();
}

// A running trend reacts only to the pause and expand keys, a paused one to the full set. TRUE is
// returned for keys without effect as well, once the trend runs and has the focus.
BOOL CDrawTrendObj::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    (void)repeat;
    (void)flags;
    // The view offers keys to every object that takes them; only the focus
    // object acts, so typing elsewhere does not pause a trend.
    if (!Running || !HasFocus) return FALSE;
    const bool shift = KeyHeld(VK_SHIFT), alt = KeyHeld(VK_MENU);
    if (!Freezed) {
        if ((key == 'S' || key == VK_F4) && !DataAnalysis)
            SetFreezed(TRUE);
        else if (key == VK_F2 && FireEventBool(EvExpand))
            ToggleExpand();
        return TRUE;
    }
    // Until the paused history is in only the resume and the paging keys
    // act; paging is done once it is in.
    if (PauseLoading() && key != VK_PRIOR && key != VK_NEXT && key != VK_HOME && key != VK_END) {
        if ((key == 'S' || key == VK_F4) && FireEventBool(EvPauseRun)) SetFreezed(FALSE);
        return TRUE;
    }
    auto zoomOff = [&] {
        ZoomMode = 0;
        ButtonStates[BtnZoom] &= BYTE(~StateSelected);
        Repaint(*this, BtnZoom);
    };
    auto measureOff = [&] {
        MeasureMode = 0;
        ButtonStates[BtnMeasure] &= BYTE(~StateSelected);
        ClearMeasurements();
        Repaint(*this, BtnMeasure);
    };
    // Moves (or with Shift inflates) the zoom rectangle, kept inside the plot.
    auto nudge = [&](int dx, int dy) {
        RECT r = ZoomRect;
        // With Shift the left step of -1 narrows the rectangle by 2 pixels and the right step
        // widens it by 2. Up and Down likewise lower and raise the height.
        if (shift)
            InflateRect(&r, dx, dy);
        else
            OffsetRect(&r, dx, dy);
        const RECT& a = TrendAreaRect;
        if (r.left < a.left || r.top < a.top || r.right > a.right || r.bottom > a.bottom || EqualRect(&r, &ZoomRect))
            return;
        SetZoomRect(r, FALSE);
        InvalidateTrendArea();
        FireZoomAreaChanged();
    };
    // The cursor keys move the cursor only while neither mode is on. In zoom mode the arrows move
    // the rectangle, and in measure mode they do nothing.
    const bool free = !MeasureMode && !ZoomMode;
    switch (key) {
    // The first Escape only leaves zoom mode; the next one, with the mode off, resets the zoom
    // itself.
    case VK_ESCAPE:
        if (ZoomMode)
            zoomOff();
        else
            ResetZoom();
        if (DataAnalysis) measureOff();
        break;
    // Page Up goes to the next page and Page Down to the previous one, with the same events and
    // codes as the buttons but always by one page.
    case VK_PRIOR:
        if (FireEventBool(EvPageNext)) PageScroll(3, 1);
        break;
    case VK_NEXT:
        if (FireEventBool(EvPagePrev)) PageScroll(4, 1);
        break;
    case VK_END:
        // The cast gives both arms of the conditional the type void, as the operator requires when
        // one of them is a void call.
        if (free) DataAnalysis ? (void)MoveCursorToPoint(8) : PageScroll(0, 0);
        break;
    case VK_HOME:
        if (free) DataAnalysis ? (void)MoveCursorToPoint(7) : PageScroll(1, 0);
        break;
    case VK_LEFT:
    case VK_DOWN:
        if (free) {
            if (shift)
                MoveCursorToPoint(10);
            else if (ValidSamples > 0 && CursorPos < ValidSamples - 1)
                SetCursorPos(CursorPos + 1);
        } else if (ZoomMode) {
            key == VK_LEFT ? nudge(-1, 0) : nudge(0, 1);
        }
        break;
    case VK_UP:
    case VK_RIGHT:
        if (free) {
            if (shift)
                MoveCursorToPoint(9);
            else if (CursorPos > 0)
                SetCursorPos(CursorPos - 1);
        } else if (ZoomMode) {
            key == VK_UP ? nudge(0, -1) : nudge(1, 0);
        }
        break;
    case 'M':
    case VK_SUBTRACT:
        if (!DataAnalysis) break;
        zoomOff();
        MeasureMode = MeasureMode ? 0 : 1;
        if (!MeasureMode)
            ClearMeasurements();
        else
            UpdatePointButtons(), InvalidateTrendArea();
        SetBit(ButtonStates[BtnMeasure], StateSelected, MeasureMode != 0);
        Repaint(*this, BtnMeasure);
        break;
    case 'S':
    case VK_F4:
        if (!DataAnalysis && FireEventBool(EvPauseRun)) SetFreezed(FALSE);
        break;
    case VK_F2:
        if (FireEventBool(EvExpand)) ToggleExpand();
        break;
    case VK_F5:
        WaitForWorker();
        RequestHistoryLoad();
        break;
    case 'Z':
    case VK_F11:
        // An XY trend has no zoom mode by key.
        if (XYMode) break;
        if (!DataAnalysis)
            UpdatePointButtons();
        else
            measureOff();
        ZoomMode = ZoomMode ? 0 : 1;
        SetBit(ButtonStates[BtnZoom], StateSelected, ZoomMode != 0);
        Repaint(*this, BtnZoom);
        SetZoomRect(TrendAreaRect, TRUE);
        InvalidateTrendArea();
        break;
    default:
        // Virtual key codes of the digits equal their characters, so '3' - '0' gives frame kind 3.
        // Alt directs the digit to the compare period and leaves the main frame and its page
        // alone.
        if (DataAnalysis && key >= '0' && key <= '6') {
            WaitForWorker();
            if (alt) {
                CompareFrameKind = LONG(key - '0');
                dateFromCompare = dateToCompare = COleDateTime();
            } else {
                DateFrameQueryType = LONG(key - '0');
                FramePage = FrameShift = 0;
                dateFrom = dateTo = COleDateTime();
            }
            RequestHistoryLoad();
            UpdateTimeFrameButtons();
        }
        break;
    }
    return TRUE;
}

// The gesture was broken off. Disarming these buttons without running their action means a release
// that still arrives finds nothing to act on among them.
void CDrawTrendObj::OnCancelMode() {
    CDrawObj::OnCancelMode();
    Pressing = false;
    FirstCornerPending = false;
    for (int i = BtnTimeFrame; i < ButtonCount; ++i) ButtonStates[i] &= BYTE(~(StateArmed | StatePressed));
    for (int i : kPressOrder) ButtonStates[i] &= BYTE(~(StateArmed | StatePressed));
}
