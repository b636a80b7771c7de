// The pen the operator picks in the legend: it always shows its value
// scale while it is selected.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

void CDrawTrendObj::SelectPen(CTrendObj& pn, LONG legendIndex) {
    bool scalesChanged = false;
    if (legendIndex == CurrentSelectedPen) {
        if (CTrendObj* selected = GetListedPen(legendIndex)) {
            scalesChanged = selected->scale != selected->KeptScale;
            selected->scale = selected->KeptScale;
        }
        CurrentSelectedPen = -1;
    } else {
        if (CTrendObj* previous = CurrentSelectedPen >= 0 ? GetListedPen(CurrentSelectedPen) : nullptr) {
            if (!previous->KeptScale) scalesChanged = true;
            previous->scale = previous->KeptScale;
        }
        if (!pn.scale) scalesChanged = true;
        pn.KeptScale = pn.scale;
        pn.scale = 1;
        CurrentSelectedPen = legendIndex;
    }
    if (scalesChanged) {
        CalcLayout(FALSE);
        Invalidate();
    } else {
        ReleasePlotBitmap();
        InvalidateRect(&LegendAreaRect);
        InvalidateRect(&TrendAreaRect);
    }
}
