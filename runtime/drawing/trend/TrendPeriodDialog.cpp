// The period dialog of a data analysis, and the pen the operator picks in
// the legend (it always shows its value scale while it is selected).
#include "platform/platform.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/dialogs/DBFilter.h"

#include <atomic>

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

namespace {

INT_PTR RunFilterModal(CDBFilter& dialog) { return dialog.DoModal(); }

std::atomic<CDrawTrendObj::FilterDialogRunner> g_filterDialogRunner{&RunFilterModal};

bool IsSetDate(const COleDateTime& d) { return d.m_dt != 0.0; }

// A server trend's dates are the server's: the dialog shows them in this
// station's local time.
COleDateTime ByOffset(const COleDateTime& d, int sign) {
    return COleDateTime(d.m_dt + sign * double(GetGlobalData().m_nUTCOffsetMinutes) / (24 * 60));
}

}  // namespace

void CDrawTrendObj::SetFilterDialogRunner(FilterDialogRunner runner) {
    g_filterDialogRunner = runner ? runner : &RunFilterModal;
}

BOOL CDrawTrendObj::ShowFilterDialog() {
    if (Screen && Screen->IsClientCopy()) {
        Screen->QueueClientMessage(CString(u"Filter not available in remote mode"));
        return FALSE;
    }
    if (OnWorkerThread()) return FALSE;
    const bool server = !NetworkServer.IsEmpty();
    CDBFilter dialog(0);
    COleDateTime from(0.0), to(0.0);
    GetCurrentTimeFrame(from, to);
    dialog.m_fromDate = from;
    dialog.m_toDate = to;
    dialog.m_fromDateCompare = dateFromCompare;
    dialog.m_toDateCompare = dateToCompare;
    dialog.m_bCompareMode = 1;
    dialog.m_bDatesInUtc = server ? 1 : 0;
    if (server) {
        dialog.m_fromDate = ByOffset(dialog.m_fromDate, -1);
        dialog.m_toDate = ByOffset(dialog.m_toDate, -1);
        if (IsSetDate(dialog.m_fromDateCompare)) dialog.m_fromDateCompare = ByOffset(dialog.m_fromDateCompare, -1);
        if (IsSetDate(dialog.m_toDateCompare)) dialog.m_toDateCompare = ByOffset(dialog.m_toDateCompare, -1);
    }
    if (g_filterDialogRunner.load()(dialog) != IDOK) return FALSE;
    WaitForWorker();
    FramePage = FrameShift = 0;
    dateFrom = dateTo = COleDateTime();
    COleDateTime newFrom = dialog.m_fromDate, newTo = dialog.m_toDate;
    COleDateTime compareFrom = dialog.m_fromDateCompare, compareTo = dialog.m_toDateCompare;
    if (server) {
        newFrom = ByOffset(newFrom, 1);
        newTo = ByOffset(newTo, 1);
        if (IsSetDate(compareFrom)) compareFrom = ByOffset(compareFrom, 1);
        if (IsSetDate(compareTo)) compareTo = ByOffset(compareTo, 1);
    }
    dateFromCompare = compareFrom;
    dateToCompare = compareTo;
    SetDateFrame(newFrom, newTo);
    UpdateTimeFrameButtons();
    RequestHistoryLoad();
    return TRUE;
}
