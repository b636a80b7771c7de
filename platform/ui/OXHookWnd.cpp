// The toolkit's window hook: the window is subclassed with one procedure
// that finds its hook object through a window property.
#include "platform/platform.h"

#include "platform/ui/OXHookWnd.h"
#include "platform/ui/Wnd.h"

namespace {
const char16_t kHookProp[] = u"OXHookWnd";
}  // namespace

COXHookWnd::COXHookWnd() = default;

COXHookWnd::~COXHookWnd() { UnhookWindow(); }

BOOL COXHookWnd::HookWindow(CWnd* pWnd) { return HookWindow(pWnd ? pWnd->GetSafeHwnd() : nullptr); }

BOOL COXHookWnd::HookWindow(HWND hWnd) {
    if (m_hWndHooked || !hWnd || !IsWindow(hWnd) || GetPropW(hWnd, kHookProp)) return FALSE;
    if (!SetPropW(hWnd, kHookProp, reinterpret_cast<HANDLE>(this))) return FALSE;
    m_hWndHooked = hWnd;
    m_pOldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&COXHookWnd::HookProc)));
    return TRUE;
}

void COXHookWnd::UnhookWindow() {
    if (!m_hWndHooked) return;
    const HWND h = m_hWndHooked;
    m_hWndHooked = nullptr;
    if (IsWindow(h)) {
        // Only when nobody subclassed the window after us, or their
        // procedure would be lost.
        if (GetWindowLongPtrW(h, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&COXHookWnd::HookProc))
            SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldWndProc));
        RemovePropW(h, kHookProp);
    }
    m_pOldWndProc = nullptr;
}

LRESULT COXHookWnd::WindowProc(UINT, WPARAM, LPARAM) { return Default(); }

LRESULT COXHookWnd::Default() {
    return m_pOldWndProc
               ? CallWindowProcW(m_pOldWndProc, m_current.hwnd, m_current.message, m_current.wParam, m_current.lParam)
               : 0;
}

LRESULT CALLBACK COXHookWnd::HookProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* hook = reinterpret_cast<COXHookWnd*>(GetPropW(hWnd, kHookProp));
    if (!hook || hook->m_hWndHooked != hWnd) return DefWindowProcW(hWnd, msg, wp, lp);
    const MSG saved = hook->m_current;  // a message sent while another one is handled
    hook->m_current = MSG{hWnd, msg, wp, lp, 0, {}};
    LRESULT r;
    if (msg == WM_NCDESTROY) {
        // The window goes: unhook first, then let its own procedure finish.
        const WNDPROC old = hook->m_pOldWndProc;
        hook->UnhookWindow();
        r = old ? CallWindowProcW(old, hWnd, msg, wp, lp) : 0;
    } else {
        r = hook->WindowProc(msg, wp, lp);
    }
    hook->m_current = saved;
    return r;
}
