// CReportSubItemListCtrl: the list of a report control's hidden fields, on
// which a header column is dropped to hide it.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportSubItemListCtrl.h"

#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

// Lists the report's fields that have no column, storing each field number with its entry.
// FillSubItemList rebuilds everything from the report and asks IncludeSubItem about each hidden
// field, so it must be called again when columns change.
BOOL CReportSubItemListCtrl::IncludeSubItem(int) { return TRUE; }

void CReportSubItemListCtrl::PreSubclassWindow() {
    CListBox::PreSubclassWindow();
    const LRESULT height = ::SendMessageW(m_hWnd, LB_GETITEMHEIGHT, 0, 0);
    if (height > 0) ::SendMessageW(m_hWnd, LB_SETITEMHEIGHT, 0, height + 2);
}

BOOL CReportSubItemListCtrl::FillSubItemList() {
    // Without a window or a report there is nothing to fill, and that counts as success.
    if (!m_hWnd) return TRUE;
    ::SendMessageW(m_hWnd, LB_RESETCONTENT, 0, 0);
    if (!m_pReport) return TRUE;
    for (int i = 0; i < m_pReport->GetSubItemCount(); ++i) {
        if (m_pReport->FindSubItemColumn(i) >= 0 || !IncludeSubItem(i)) continue;
        const LRESULT at = ::SendMessageW(m_hWnd, LB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(m_pReport->GetSubItem(i).caption.GetString()));
        // The entry's position comes from the list box, which may sort; a negative result means
        // nothing was added.
        if (at >= 0) ::SendMessageW(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
    return TRUE;
}

LRESULT CReportSubItemListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND && ::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0) == 0) {
        RECT r;
        ::GetClientRect(m_hWnd, &r);
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, ::GetSysColorBrush(COLOR_3DFACE));
        // Tells Windows that the empty list's background is already painted.
        return 1;
    }
    return CListBox::WindowProc(message, wParam, lParam);
}
