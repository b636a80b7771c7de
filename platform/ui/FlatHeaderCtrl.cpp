// The header kit: sort mark, drop target, per-column records and the drop
// result of column drags, over the header control.
#include "platform/platform.h"

#include "platform/ui/FlatHeaderCtrl.h"

BOOL CFlatHeaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_HEADER, u"", style, rect, parent, id);
}

void CFlatHeaderCtrl::SetSortColumn(int column, BOOL ascending) {
    const int n = static_cast<int>(SendMessage(HDM_GETITEMCOUNT));
    for (int i = 0; i < n; ++i) {
        HDITEMW it{};
        it.mask = HDI_FORMAT;
        SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        const int want =
            (it.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | (i == column ? (ascending ? HDF_SORTUP : HDF_SORTDOWN) : 0);
        if (want == it.fmt) continue;
        it.fmt = want;
        m_settingSortMark = true;
        SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        m_settingSortMark = false;
    }
    m_nSortColumn = column;
    m_bSortAscending = ascending;
}

int CFlatHeaderCtrl::GetSortColumn(BOOL* ascending) const {
    if (ascending) *ascending = m_bSortAscending;
    return m_nSortColumn;
}

void CFlatHeaderCtrl::SetDropTarget(HWND target) { m_hDropTarget = target; }

BOOL CFlatHeaderCtrl::SetItemEx(int column, const HDITEMEX& ex) {
    if (column < 0 || column >= static_cast<int>(m_ex.size())) return FALSE;
    m_ex[static_cast<size_t>(column)] = ex;
    if (!ex.text.IsEmpty()) {
        HDITEMW it{};
        it.mask = HDI_TEXT;
        it.pszText = const_cast<LPWSTR>(ex.text.GetString());
        SendMessage(HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
    }
    Clamp();
    return TRUE;
}

BOOL CFlatHeaderCtrl::GetItemEx(int column, HDITEMEX& ex) const {
    if (column < 0 || column >= static_cast<int>(m_ex.size())) return FALSE;
    ex = m_ex[static_cast<size_t>(column)];
    return TRUE;
}

// Widths outside a column's limits are brought back into them.
void CFlatHeaderCtrl::Clamp() {
    for (size_t i = 0; i < m_ex.size(); ++i) {
        const HDITEMEX& ex = m_ex[i];
        if (!ex.minWidth && !ex.maxWidth) continue;
        HDITEMW it{};
        it.mask = HDI_WIDTH;
        SendMessage(HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&it));
        int w = it.cxy;
        if (ex.minWidth && w < ex.minWidth) w = ex.minWidth;
        if (ex.maxWidth && w > ex.maxWidth) w = ex.maxWidth;
        if (w == it.cxy) continue;
        it.cxy = w;
        SendMessage(HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&it));
    }
}

int CFlatHeaderCtrl::ResultAt(POINT screen, int column) const {
    RECT r;
    ::GetWindowRect(m_hWnd, &r);
    if (::PtInRect(&r, screen)) return FH_DROP_INSIDE;
    HWND under = ::WindowFromPoint(screen);
    if (m_hDropTarget && under && (under == m_hDropTarget || ::IsChild(m_hDropTarget, under))) return FH_DROP_TARGET;
    if (column >= 0 && column < static_cast<int>(m_ex.size()) &&
        (m_ex[static_cast<size_t>(column)].flags & FHF_NOREMOVE))
        return FH_DROP_CANNOTLEAVE;
    return FH_DROP_OUTSIDE;
}

LRESULT CFlatHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case HDM_INSERTITEMW: {
        const LRESULT at = CWnd::WindowProc(message, wParam, lParam);
        if (at >= 0 && at <= static_cast<LRESULT>(m_ex.size())) m_ex.insert(m_ex.begin() + at, HDITEMEX{});
        return at;
    }
    case HDM_DELETEITEM: {
        const LRESULT ok = CWnd::WindowProc(message, wParam, lParam);
        const int i = static_cast<int>(wParam);
        if (ok && i >= 0 && i < static_cast<int>(m_ex.size())) m_ex.erase(m_ex.begin() + i);
        if (ok && m_nSortColumn == i)
            m_nSortColumn = -1;
        else if (ok && m_nSortColumn > i)
            --m_nSortColumn;
        return ok;
    }
    case WM_LBUTTONDOWN: {
        HDHITTESTINFO hit{};
        hit.pt = POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        m_down = true;
        m_dragging = false;
        m_downX = hit.pt.x;
        m_pressed = (hit.flags & HHT_ONHEADER) ? hit.iItem : -1;
        break;
    }
    case WM_MOUSEMOVE: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        if (m_down && m_pressed >= 0 && (GetStyle() & HDS_DRAGDROP) &&
            std::abs(static_cast<SHORT>(LOWORD(lParam)) - m_downX) >= 4)
            m_dragging = true;
        if (m_down) Clamp();
        return r;
    }
    case WM_LBUTTONUP:
        if (m_dragging) {
            POINT screen{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
            ::ClientToScreen(m_hWnd, &screen);
            m_nDropResult = ResultAt(screen, m_pressed);
        } else {
            m_nDropResult = FH_DROP_INSIDE;
        }
        m_down = m_dragging = false;
        break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
