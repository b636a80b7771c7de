// CDisplayEdit: the edit control that a screen view opens over an object's
// text for the operator to type in.
#include "platform/platform.h"

#include "runtime/screens/DisplayEdit.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Controls.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <atomic>

namespace {
// WM_CLOSE is not entered twice, whichever control gets it.
std::atomic<bool> g_closing{false};
}  // namespace

CDisplayEdit::CDisplayEdit() : m_crBack(GetSysColor(COLOR_WINDOW)), m_crText(GetSysColor(COLOR_WINDOWTEXT)) {}

CDisplayEdit::~CDisplayEdit() {
    if (m_font) DeleteObject(m_font);
    if (m_brBack) DeleteObject(m_brBack);
}

CString CDisplayEdit::ToControlText(const CString& text) {
    CString out = text;
    out.Replace(u"\r\n", u"\\n");
    return out;
}

CString CDisplayEdit::FromControlText(const CString& text) {
    CString out = text;
    out.Replace(u"\\n", u"\r\n");
    return out;
}

void CDisplayEdit::TakeText() {
    if (!GetSafeHwnd()) return;
    CString text;
    GetWindowText(text);
    m_strText = FromControlText(text);
}

void CDisplayEdit::OnCreated() {
    if (m_brBack) return;
    // The panel comes up for the typing and goes again with the control
    // unless the operator had it up already.
    if (OpenSip(m_bSipWasOn)) m_sipOpened = true;
    m_brBack = CreateSolidBrush(m_crBack);
    m_font = CreateFontIndirectW(&m_logFont);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font ? m_font : GetStockObject(SYSTEM_FONT)), FALSE);
    m_bAccept = TRUE;
}

HBRUSH CDisplayEdit::CtlColor(HDC dc) {
    SetTextColor(dc, m_crText);
    SetBkColor(dc, m_crBack);
    return m_brBack;
}

LRESULT CDisplayEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        if (r == -1) return -1;
        OnCreated();
        return r;
    }
    case WM_KEYDOWN:
        // Control+Enter is left to a multi-line control.
        if (wParam == VK_RETURN && GetKeyState(VK_CONTROL) >= 0) {
            TakeText();
            PostMessage(WM_CLOSE);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            m_bAccept = FALSE;
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case WM_KILLFOCUS: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        TakeText();
        PostMessage(WM_CLOSE);
        return r;
    }
    case WM_CLOSE: {
        bool expected = false;
        if (!g_closing.compare_exchange_strong(expected, true)) return 0;
        TakeText();
        DestroyWindow();
        g_closing = false;
        return 0;
    }
    case WM_DESTROY: {
        const HWND self = GetSafeHwnd();
        const HWND parent = ::GetParent(self);
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        if (m_brBack) DeleteObject(m_brBack);
        if (m_font) DeleteObject(m_font);
        m_brBack = nullptr;
        m_font = nullptr;
        if (parent)
            ::SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, kDisplayEditId),
                           reinterpret_cast<LPARAM>(self));
        if (m_sipOpened) CloseSip(m_bSipWasOn);
        m_sipOpened = false;
        return r;
    }
    default: break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}
