// CSystemTray: the runtime's icon in the notification area; an add that fails
// is repeated when the shell announces a new taskbar.
#include "platform/platform.h"

#include "runtime/shell/frames/SystemTray.h"

#include "platform/ui/ui.h"

#include <algorithm>

namespace {

UINT TaskbarCreatedMessage() {
    static const UINT message = ::RegisterWindowMessageW(u"TaskbarCreated");
    return message;
}

constexpr UINT kAllFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;

}  // namespace

CSystemTray::CSystemTray() = default;

CSystemTray::~CSystemTray() {
    RemoveIcon();
    DestroyWindow();
}

BOOL CSystemTray::Create(CWnd* parent, UINT callbackMessage, const CString& tip, HICON icon) {
    m_bEnabled = TRUE;
    static const char16_t* const kClass = u"SolvaneHMITray";
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.lpszClassName = kClass;
    ::RegisterClassW(&wc);
    CreateEx(0, kClass, u"", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0);
    m_iconData.cbSize = sizeof(m_iconData);
    m_iconData.hWnd = parent && parent->m_hWnd ? parent->m_hWnd : m_hWnd;
    m_iconData.uID = 0;
    m_iconData.uFlags = kAllFlags;
    m_iconData.uCallbackMessage = callbackMessage;
    m_iconData.hIcon = icon;
    const int n = std::min(tip.GetLength(), 63);
    std::copy(tip.GetString(), tip.GetString() + n, m_iconData.szTip);
    m_iconData.szTip[n] = 0;
    m_savedFlags = m_iconData.uFlags;
    const BOOL added = ::Shell_NotifyIconW(NIM_ADD, &m_iconData);
    m_bHidden = m_bRemoved = m_bAddPending = !added;
    return added;
}

BOOL CSystemTray::SetIcon(HICON icon) {
    if (!m_bEnabled) return FALSE;
    m_iconData.hIcon = icon;
    if (m_bHidden) return TRUE;
    m_iconData.uFlags = NIF_ICON;
    const BOOL r = ::Shell_NotifyIconW(NIM_MODIFY, &m_iconData);
    m_iconData.uFlags = m_savedFlags;
    return r;
}

BOOL CSystemTray::ShowIcon() {
    if (!m_bEnabled) return FALSE;
    if (!m_bHidden) ::Shell_NotifyIconW(NIM_DELETE, &m_iconData);
    m_iconData.uFlags = kAllFlags;
    m_savedFlags = kAllFlags;
    if (::Shell_NotifyIconW(NIM_ADD, &m_iconData)) {
        m_bHidden = m_bRemoved = m_bAddPending = FALSE;
    } else {
        m_bAddPending = TRUE;
        m_bHidden = TRUE;
    }
    return !m_bHidden;
}

BOOL CSystemTray::RemoveIcon() {
    m_bAddPending = FALSE;
    if (!m_bEnabled || m_bHidden) return TRUE;
    m_iconData.uFlags = 0;
    if (::Shell_NotifyIconW(NIM_DELETE, &m_iconData)) m_bHidden = m_bRemoved = TRUE;
    m_iconData.uFlags = m_savedFlags;
    return m_bRemoved;
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TaskbarCreatedMessage()) {
        // The restarted shell holds no icons: the one that waits for it and
        // the one that was shown are added again (one taken away is not).
        if (m_bEnabled && (m_bAddPending || !m_bHidden)) {
            m_iconData.uFlags = m_savedFlags;
            if (::Shell_NotifyIconW(NIM_ADD, &m_iconData))
                m_bHidden = m_bRemoved = m_bAddPending = FALSE;
            else
                m_bAddPending = m_bHidden = TRUE;
        }
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
