// The in-place editor of the report control.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportEditCtrl.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

// Edits one cell's text and hands the result to the owner window when the focus leaves. Create
// makes the field and perhaps a button beside it; PreTranslateMessage notes the last ending key,
// which Finish later passes on. WindowProc tells a move to the button, after which editing goes
// on, from a real loss of focus, which runs Finish. Finish posts WM_CLOSE, and the object deletes
// itself once its window is gone.
CReportEditCtrl::CReportEditCtrl(int item, int subItem, BOOL wantButton)
    : m_nItem(item), m_nSubItem(subItem), m_bWantButton(wantButton) {}

CReportEditCtrl::~CReportEditCtrl() = default;

BOOL CReportEditCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    CRect r(rect);
    // Room for a square button at the right, when the field is wide enough.
    if (m_bWantButton) {
        // A cell 20 high needs a width of at least 31 to get a button, leaving 11 for the text; at
        // 30 the button is dropped.
        if (r.Height() + 10 < r.Width())
            r.right -= r.Height();
        else
            m_bWantButton = FALSE;
    }
    if (!CWnd::Create(WC_EDIT, u"", style, r, parent, id)) return FALSE;
    if (m_bWantButton) {
        const CRect b(r.right, r.top, r.right + r.Height(), r.bottom);
        // The button is a child of the report, not of the editor, so the editor has to destroy it
        // in WM_DESTROY.
        m_button.Create(u"...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, b, parent, 0xFFFF);
        m_button.SetFont(parent->GetFont(), FALSE);
    }
    m_bAutoDelete = TRUE;
    return TRUE;
}

BOOL CReportEditCtrl::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        // The key is swallowed and only remembered; a later one of the three replaces it.
        m_nEndKey = static_cast<UINT>(msg->wParam);
        return TRUE;
    }
    if (msg->message == WM_SYSCHAR) return TRUE;
    return CEdit::PreTranslateMessage(msg);
}

void CReportEditCtrl::Finish() {
    if (m_bDone) return;
    // Set before the owner is told, since its handler may move the focus and lead back here.
    m_bDone = TRUE;
    CString text;
    GetWindowText(text);
    char16_t buffer[256] = {};
    // Leaves room for the closing zero: of 300 characters, 255 are passed on.
    const size_t n = std::min<size_t>(text.GetLength(), 255);
    std::copy_n(text.GetString(), n, buffer);
    ReportEditNotifyInfo info;
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = 0;
    info.hdr.code = RCN_ENDEDIT;
    info.item = m_nItem;
    info.subItem = m_nSubItem;
    info.wantButton = m_bWantButton;
    info.editor = m_hWnd;
    info.endKey = m_nEndKey;
    info.text = buffer;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (!owner) owner = ::GetParent(m_hWnd);
    ::SendMessageW(owner, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    // Posted, not sent, so the window is still there while the focus message is being handled.
    if (::IsWindow(m_hWnd)) PostMessage(WM_CLOSE);
}

LRESULT CReportEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KILLFOCUS: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        HWND next = reinterpret_cast<HWND>(wParam);
        // For WM_KILLFOCUS, wParam is the window that receives the focus.
        if (m_bWantButton && next && next == m_button.GetSafeHwnd()) {
            // The button: the owner may replace the text, editing goes on.
            auto* report = dynamic_cast<CReportCtrl*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
            CString text;
            GetWindowText(text);
            char16_t buffer[256] = {};
            const size_t n = std::min<size_t>(text.GetLength(), 255);
            std::copy_n(text.GetString(), n, buffer);
            ReportEditNotifyInfo info;
            info.item = m_nItem;
            info.subItem = m_nSubItem;
            info.wantButton = m_bWantButton;
            info.editor = m_hWnd;
            info.text = buffer;
            if (report) {
                report->FillEditHeader(info, RCN_EDITBUTTON);
                // On an answer of 1 the buffer, which the owner may have rewritten, becomes the
                // field's text.
                if (report->ForwardNotify(&info.hdr) == 1) SetWindowText(buffer);
            }
            SetFocus();
            return r;
        }
        Finish();
        return r;
    }
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_DESTROY:
        if (m_button.GetSafeHwnd()) m_button.DestroyWindow();
        break;
    default: break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

void CReportEditCtrl::PostNcDestroy() {
    // Only a window made whole owns its object; a failed creation leaves it to the caller.
    if (m_bAutoDelete) delete this;
}
