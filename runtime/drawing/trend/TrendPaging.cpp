// Freezing and running the view, paging over the frozen samples (or over
// time frames in the data-analysis kind) and the states of the paging and
// point buttons that follow from them.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/foundation/GlobalData.h"
#include "platform/gdi/gdi.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>

// The request only queues the command. PageScroll therefore sets FramePage and FrameShift before
// it calls this.
void CDrawTrendObj::RequestHistoryLoad() { QueueWorkerCommand(3); }

// In the data-analysis kind the call moves time frames; otherwise it moves ScrollPosition over the
// frozen samples. A step that leads nowhere returns early, without an event, a redraw or a cursor
// move.
void CDrawTrendObj::PageScroll(int mode, DWORD count) {
    if (DataAnalysis) {
        // The worker has to be idle before the frame counters change, so that a load still under
        // way does not meet half-changed values.
        WaitForWorker();
        const LONG n = LONG(count);
        switch (mode) {
        case 1: FramePage = 0, FrameShift = 0; break;
        case 2: FramePage = n, FrameShift = 0; break;
        case 3:
            // A shift in the other direction is undone before a whole page is turned. From
            // FramePage 2 with FrameShift 3, going back lands on frame 2 with no shift; with a
            // shift of 0 or -3 and n = 1 it lands on frame 1.
            if (FrameShift <= 0) FramePage -= n;
            FrameShift = 0;
            break;
        case 4:
            // The mirror case: from a negative shift, paging forward only returns to the unshifted
            // frame.
            if (FrameShift >= 0) FramePage += n;
            FrameShift = 0;
            break;
        case 5: FrameShift -= n; break;
        case 6: FrameShift += n; break;
        default: return;
        }
        RequestHistoryLoad();
        return;
    }
    // The running view cannot be paged, so the call just switches the four paging buttons off and
    // repaints those that have a rectangle.
    if (!Freezed) {
        for (int i : {BtnPagePrev, BtnPrev, BtnNext, BtnPageNext}) {
            ButtonStates[i] &= BYTE(~StateEnabled);
            if (!IsRectEmpty(&ButtonRects[i])) InvalidateRect(&ButtonRects[i]);
        }
        return;
    }
    if (PauseLoading()) {
        // Requests made during the load are kept in order and replayed by FinishFreeze. From the
        // ninth on they are dropped.
        if (PagingWhileLoading.size() < 8) PagingWhileLoading.emplace_back(mode, count);
        return;
    }
    // Neighbouring pages share one sample, so a page advances by one less than the view holds.
    // With 101 samples in view p is 100, and 250 valid samples give (250 + 99) / 100 = 3 pages.
    // The lower limit of 1 keeps the divisions valid for a view of 0 or 1 samples.
    const DWORD p = ViewSamples > 1 ? ViewSamples - 1 : 1;
    const DWORD n = ValidSamples;
    const DWORD pages = XYMode ? 1 : (n + p - 1) / p;
    // Signed, so that a trend without samples refuses instead of wrapping.
    const long long lastPage = (long long)pages - 1;
    long long target = 0;
    // -1 stands for no event. The events are fired only after the new position is complete.
    int events[2] = {-1, -1};
    switch (mode) {
    case 0:
        if (page == 0 && ScrollPosition == 0) return;
        ScrollPosition = page = 0;
        events[0] = EvPageChanged, events[1] = EvPageStart;
        target = ScrollPosition + p / 2;
        break;
    case 1:
        // The test n < p also protects the unsigned subtraction n - p below from wrapping.
        if ((long long)page >= lastPage || n < p) return;
        ScrollPosition = n - p;
        page = (n - p) / p;
        events[0] = EvPageChanged, events[1] = EvPageEnd;
        target = ScrollPosition + p / 2;
        break;
    case 2:
        // Here count is a page number starting at 0, so it must stay below pages.
        if (count >= pages) return;
        ScrollPosition = count * p;
        page = count;
        events[0] = EvPageChanged;
        if (count == 0) events[1] = EvPageStart;
        // The cursor keeps its place within the page: at position 130 with p = 100, going to page
        // 2 puts it at 200 + 30 = 230.
        target = ScrollPosition + CursorPos % p;
        break;
    case 3: {
        if (page == 0 && ScrollPosition == 0) return;
        // The last step back is cut to what is left. From position 30 with p = 100, m is 30, the
        // view lands on 0 and the cursor moves by the same 30.
        const DWORD m = std::min(ScrollPosition, p);
        ScrollPosition -= m;
        page = ScrollPosition / p;
        events[0] = EvPageChanged;
        if (page == 0) events[1] = EvPageStart;
        target = (long long)CursorPos - m;
        break;
    }
    case 4:
        // The sum is widened to 64 bits so that it cannot wrap. At position 150 with p = 100 and n
        // = 250 the step is refused, since 250 is not below n.
        if ((long long)page >= lastPage || (unsigned long long)ScrollPosition + p >= n) return;
        ScrollPosition += p;
        page = ScrollPosition / p;
        events[0] = EvPageChanged;
        target = (long long)CursorPos + p;
        break;
    case 5:
    case 6: {
        // Unlike paging, a shift is refused as a whole when it does not fit: 20 samples back from
        // position 15 does nothing. The casts keep the unsigned operands from wrapping.
        if (mode == 5 ? (long long)ScrollPosition - (long long)count < 0
                      : (unsigned long long)ScrollPosition + count >= n)
            return;
        if (mode == 5) {
            ShiftGrid(count);
        } else if (sg && !XYMode) {
            // The grid follows the samples backwards.
            const double spacing = vertical ? YGridStep : XGridStep;
            double& offset = vertical ? yOff : xOff;
            if (spacing > 0) {
                // Only the part beyond whole grid steps matters. With spacing 50, 7 samples of 10
                // pixels give 70 mod 50 = 20; an offset of 5 becomes -15 and is lifted to 35. A
                // spacing of 0 is excluded above because the remainder would not be a number.
                offset -= std::fmod(count * PixelsPerSample, spacing);
                if (offset < 0) offset += spacing;
            }
        }
        ScrollPosition = mode == 5 ? ScrollPosition - count : ScrollPosition + count;
        page = ScrollPosition / p;
        events[0] = EvPositionScrolled;
        target = mode == 5 ? (long long)CursorPos - count : (long long)CursorPos + count;
        break;
    }
    default: return;
    }
    // The points depend on ScrollPosition, so they are worked out after the move and before any
    // event handler runs.
    CalcPoints();
    InvalidateTrendArea();
    InvalidateLegendArea();
    InvalidateTimeArea();
    for (int e : events) {
        if (e < 0) continue;
        UpdateNavigationButtons();
        FireEvent(e);
    }
    // If setting the cursor leads back into PageScroll, the raised guard keeps that inner call
    // from placing the cursor again. A target below 0 is held at 0.
    if (!CursorPagingGuard) {
        CursorPagingGuard = true;
        SetCursorPos(DWORD(std::max<long long>(target, 0)));
        CursorPagingGuard = false;
    }
}

// Nothing happens outside the running state, when the view is already in the wanted state, or when
// the running type forbids the change. FireChangingState can still refuse it before anything is
// altered.
void CDrawTrendObj::SetFreezed(BOOL freeze) {
    if (!GetGlobalData().m_bRunning) return;
    if (freeze ? (Freezed || TrendRunningType == enum_TR_ONLYRUN)
               : (!Freezed || TrendRunningType == enum_TR_ONLYFREEZE))
        return;
    if (!FireChangingState()) return;
    // The worker must be finished before the sample arrays below are emptied or resized.
    WaitForWorker();
    if (!freeze) {
        PagingWhileLoading.clear();
        BreakFlags.clear();
        if (!ZoomHistory[0].empty()) ResetZoom();
        // Restored after the zoom reset, so that the live count saved at freezing has the last
        // word.
        ValidSamples = SavedValidSamples;
        Freezed = 0;
        page = ScrollPosition = 0;
        xOff = yOff = 0.0;
        ResetPan();
        PausedTimeStamps.clear();
        for (CTrendObj& p : Pens) {
            std::lock_guard guard(p.Lock);
            p.PausedValues.clear();
        }
        CalcPoints();
        InvalidateTrendArea();
        InvalidateLegendArea();
        InvalidateTimeArea();
        UpdateNavigationButtons();
        ButtonStates[BtnPauseRun] &= BYTE(~StateSelected);
        if (!IsRectEmpty(&ButtonRects[BtnPauseRun])) InvalidateRect(&ButtonRects[BtnPauseRun]);
        return;
    }
    // Saved before the history load, which fills the frozen view; running again needs the live
    // count.
    SavedValidSamples = ValidSamples;
    Freezed = 1;
    page = ScrollPosition = 0;
    {
        // The lock is held over the time stamps and all pens, so that both come from the same
        // moment of sampling. The pens' own locks are taken inside it, and other code must keep
        // that order.
        std::lock_guard guard(SamplesLock);
        PausedTimeStamps.assign(samples, SYSTEMTIME{});
        for (CTrendObj& p : Pens) p.ResizePausedValues(samples);
        if (!DataAnalysis && samples != 0) {
            std::copy_n(TimeStamps.begin(), std::min(TimeStamps.size(), PausedTimeStamps.size()),
                        PausedTimeStamps.begin());
            for (CTrendObj& p : Pens) {
                std::lock_guard pg(p.Lock);
                // The three sizes may differ, so the shortest one limits the copy.
                const size_t k = std::min<size_t>({p.ValueCount, p.Values.size(), p.PausedValues.size()});
                std::copy_n(p.Values.begin(), k, p.PausedValues.begin());
            }
        }
    }
    if (WorkerThread) {
        // The worker loads; the screen ends the pause when the load is in
        // (ProcessPendingChanges).
        QueueWorkerCommand(2);
        return;
    }
    // Without a worker thread the whole freeze completes in this call. FinishFreeze comes last
    // because it places the cursor in the loaded view.
    LoadHistory(TRUE);
    CalcPoints();
    InvalidateTrendArea();
    InvalidateLegendArea();
    InvalidateTimeArea();
    FinishFreeze();
}

bool CDrawTrendObj::PauseLoading() {
    if (!Freezed || DataAnalysis || !WorkerThread) return false;
    std::lock_guard guard(WorkerLock);
    // The pause lasts until the finish is done too. Testing only the command would let paging
    // through between the end of the load and FinishFreeze.
    return WorkerCommand != 0 || FreezeFinishPending;
}

void CDrawTrendObj::FinishFreeze() {
    if (!Freezed) return;
    // The preset differs from the target, so that the cursor is published.
    double in = ViewSamples / 2;
    // When a variable is linked, its value decides the preset instead; a failed read or conversion
    // counts as 0.
    CDBVariablePlusBit& link = CommandVariableLinks[VarCursorIn];
    if (link.Variable) {
        VARIANT v, d;
        VariantInit(&v);
        VariantInit(&d);
        in = 0;
        if (link.Variable->GetValueOfBit(&v, link.Bit) && SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8))) in = d.dblVal;
        VariantClear(&v);
        VariantClear(&d);
    }
    // Without a linked variable and with 100 samples in view, in is 50, the cursor is preset to 0
    // and then set to 50. With a view of 0 or 1 samples the preset is 1 and the target 0.
    CursorPos = in == 0 ? 1 : 0;
    SetCursorPos(ViewSamples / 2);
    UpdateNavigationButtons();
    ButtonStates[BtnPauseRun] |= StateSelected;
    if (!IsRectEmpty(&ButtonRects[BtnPauseRun])) InvalidateRect(&ButtonRects[BtnPauseRun]);
    std::vector<std::pair<int, DWORD>> asked;
    // The list is emptied before the replay, so a request queued again by PageScroll goes into the
    // member and not into the vector being walked.
    asked.swap(PagingWhileLoading);
    for (const auto& [mode, count] : asked) PageScroll(mode, count);
}

void CDrawTrendObj::UpdateNavigationButtons() {
    const DWORD d = ViewSamples < 2 ? 1 : ViewSamples - 1;
    const DWORD pages = XYMode ? 1 : ValidSamples / d;
    // None of the four buttons is enabled unless the view is frozen. The two next buttons lead
    // towards position 0 and the two previous ones away from it.
    const bool f = Freezed != 0;
    auto set = [&](int i, bool on) {
        // Only the enabled bit changes, so a selected state in the same byte survives.
        ButtonStates[i] = on ? BYTE(ButtonStates[i] | StateEnabled) : BYTE(ButtonStates[i] & ~StateEnabled);
    };
    set(BtnNext, f && ScrollPosition != 0);
    set(BtnPageNext, f && (page > 0 || ScrollPosition != 0));
    set(BtnPrev, f && (unsigned long long)page + ScrollPosition < ValidSamples);
    set(BtnPagePrev, f && page < pages && (unsigned long long)ScrollPosition + d < ValidSamples);
    for (int i : {BtnPageNext, BtnNext, BtnPagePrev, BtnPrev})
        if (!IsRectEmpty(&ButtonRects[i])) InvalidateRect(&ButtonRects[i]);
}

void CDrawTrendObj::UpdateDateFrameButtons() {
    const COleDateTime zero;
    // One given bound is enough to count as a fixed time span, and that switches paging off. A
    // default COleDateTime stands for a bound that is not set.
    const bool explicitFrame = dateFrom != zero || dateTo != zero;
    for (int i : {BtnPagePrev, BtnPrev, BtnNext, BtnPageNext}) {
        ButtonStates[i] = explicitFrame ? BYTE(ButtonStates[i] & ~StateEnabled) : BYTE(ButtonStates[i] | StateEnabled);
        if (!IsRectEmpty(&ButtonRects[i])) InvalidateRect(&ButtonRects[i]);
    }
}

void CDrawTrendObj::UpdatePointButtons() {
    if (!DataAnalysis) return;
    // CursorPos counts from the right edge, while the point positions are coordinates. With the
    // edge at 500 and the cursor at 120, x is 380; points from 100 to 400 then enable all four
    // buttons.
    const LONG x = TrendAreaRect.right - LONG(CursorPos);
    // Two zero positions mean that there are no points. Zoom and measure mode switch the point
    // buttons off as well.
    const bool points = !ZoomMode && !MeasureMode && (SmallestPointPos != 0 || LargestPointPos != 0);
    auto set = [&](int i, bool on) {
        ButtonStates[i] = on ? BYTE(ButtonStates[i] | StateEnabled) : BYTE(ButtonStates[i] & ~StateEnabled);
    };
    set(BtnNextPoint, points && x < LONG(LargestPointPos));
    set(BtnLastPoint, points && x < LONG(LargestPointPos));
    set(BtnPrevPoint, points && x > LONG(SmallestPointPos));
    set(BtnFirstPoint, points && x > LONG(SmallestPointPos));
    for (int i : {BtnFirstPoint, BtnLastPoint, BtnNextPoint, BtnPrevPoint})
        if (!IsRectEmpty(&ButtonRects[i])) InvalidateRect(&ButtonRects[i]);
}
