// The report control's header: owner repaint requests and the right-button
// notification.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportHeaderCtrl.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

// Keeps the report's picture in step with its header and turns right clicks into report
// notifications. Changes to the sort mark or drop target go to the base class first, so the owner,
// if set, repaints the new state.
void CReportHeaderCtrl::SetSortColumn(int column, BOOL ascending) {
    CFlatHeaderCtrl::SetSortColumn(column, ascending);
    if (m_pOwner) m_pOwner->InvalidateReport(nullptr);
}

void CReportHeaderCtrl::SetDropTarget(HWND target) {
    CFlatHeaderCtrl::SetDropTarget(target);
    if (m_pOwner) m_pOwner->InvalidateReport(nullptr);
}

LRESULT CReportHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RBUTTONDOWN && m_pReport) {
        HDHITTESTINFO hit{};
        // The casts to SHORT keep the sign: a low word of 0xFFFF is x = -1, not 65535.
        hit.pt = POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // -1 stays when the click hits no column.
        int subItem = -1;
        if (hit.iItem >= 0) {
            HDITEMW it{};
            it.mask = HDI_LPARAM;
            SendMessage(HDM_GETITEMW, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&it));
            // The column's lParam holds its subitem number, which does not depend on the column's
            // position.
            subItem = static_cast<int>(it.lParam);
        }
        m_pReport->NotifyHeader(RCN_HEADERRCLICK, subItem);
        return 0;
    }
    return CFlatHeaderCtrl::WindowProc(message, wParam, lParam);
}
