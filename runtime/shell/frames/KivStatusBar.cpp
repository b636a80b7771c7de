// CKivStatusBar: the main frame's status bar and its owner-drawn panes.
#include "platform/platform.h"

#include "runtime/shell/frames/KivStatusBar.h"

#include "platform/ui/ui.h"

// Passes the item on unchanged; without an owner window nothing is painted.
void CKivStatusBar::DrawItem(LPDRAWITEMSTRUCT item) {
    if (m_pOwner && m_pOwner->m_hWnd && item)
        ::SendMessageW(m_pOwner->m_hWnd, WM_DRAWITEM, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)),
                       reinterpret_cast<LPARAM>(item));
}

LRESULT CKivStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDBLCLK && m_pOwner && m_pOwner->m_hWnd) {
        // The words are read as signed, so positions left of or above the bar stay negative and
        // hit no pane.
        const POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        for (int i = 0; i < GetCount(); ++i) {
            RECT r;
            GetItemRect(i, &r);
            // Right and bottom edges are exclusive: a point on a shared border belongs to one
            // pane.
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
                ::PostMessageW(m_pOwner->m_hWnd, WM_COMMAND, GetItemID(i), 0);
                break;
            }
        }
        // A double tap beside the panes is used up too.
        return 0;
    }
    return CStatusBar::WindowProc(message, wParam, lParam);
}
