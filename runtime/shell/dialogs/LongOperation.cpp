// CLongOperation: the modeless "Please, wait..." window of a script's long
// operation, and the process-wide flag of an abort.
#include "platform/platform.h"

#include "runtime/shell/dialogs/LongOperation.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"

#include <atomic>
#include <mutex>

namespace {

// Construction and the window's destruction take this lock, so two threads
// cannot both make the window.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}
// The one window; a thread that ends takes its windows without messages,
// so existence is asked of the handle, not of a flag only.
HWND g_window = nullptr;
// Written on the window's thread, read by the script thread.
std::atomic<LONG> g_aborted{0};

constexpr DWORD kCaptionOkButton = 0x80000000;

std::vector<WORD> WaitTemplate() {
    const std::vector<plat::DialogItemSpec> items = {
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_CENTER), 7, 7, 136, 24, CLongOperation::IDC_MESSAGE, u"Static",
         u"Please, wait..."},
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON), 50, 36, 50, 14, IDCANCEL, u"Button",
         u"Cancel"},
    };
    return plat::BuildDialogTemplate(WS_POPUP | WS_VISIBLE | WS_BORDER | DS_MODALFRAME, 0, 0, 150, 57, u"", 8,
                                     u"MS Sans Serif", items);
}

}  // namespace

CLongOperation::CLongOperation(const CString& message, HWND parent, BOOL hideCancel) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (IsShown()) return;
    g_aborted = 0;
    m_strMessage = message;
    m_bActive = TRUE;
    m_bHideCancel = hideCancel;
    m_parent = parent ? parent : static_cast<HWND>(GetGlobalData().m_pMainWnd);
    if (m_parent && !::IsWindow(m_parent)) m_parent = nullptr;
    if (m_parent) {
        // A window that is already disabled (behind a modal loop) is left
        // to whoever disabled it.
        HWND active = ::GetActiveWindow();
        if (active && ::IsWindow(active) && active != m_parent && ::IsWindowEnabled(active)) {
            ::EnableWindow(active, FALSE);
            m_otherWindow = active;
        }
        if (::IsWindowEnabled(m_parent)) {
            ::EnableWindow(m_parent, FALSE);
            m_bParentDisabled = TRUE;
        }
    }
    m_template = WaitTemplate();
    if (CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), CWnd::FromHandle(m_parent)))
        g_window = m_hWnd;
    else
        Reenable();
}

CLongOperation::~CLongOperation() {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        DestroyWindow();
        return;
    }
    // The window went with its thread: nothing ran its destruction.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Reenable();
    if (g_window && g_window == m_hWnd) g_window = nullptr;
}

bool CLongOperation::IsShown() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (g_window && !::IsWindow(g_window)) g_window = nullptr;
    return g_window != nullptr;
}

BOOL CLongOperation::IsAborted() { return g_aborted.load(); }

void CLongOperation::Reenable() {
    if (m_bParentDisabled && m_parent && ::IsWindow(m_parent)) ::EnableWindow(m_parent, TRUE);
    m_bParentDisabled = FALSE;
    if (m_otherWindow && ::IsWindow(m_otherWindow)) {
        ::EnableWindow(m_otherWindow, TRUE);
        ::SetWindowPos(m_otherWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    m_otherWindow = nullptr;
}

BOOL CLongOperation::DestroyWindow() {
    // The windows behind come back before this one goes, so that the
    // activation falls on them.
    Reenable();
    return CDialog::DestroyWindow();
}

BOOL CLongOperation::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                     static_cast<LONG>(static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)) & ~kCaptionOkButton));
    HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    ::ShowWindow(cancel, m_bHideCancel ? SW_HIDE : SW_SHOW);
    HWND text = ::GetDlgItem(m_hWnd, IDC_MESSAGE);
    if (!m_strMessage.IsEmpty()) ::SetWindowTextW(text, m_strMessage.GetString());
    if (m_bHideCancel) {
        RECT window, label;
        ::GetWindowRect(m_hWnd, &window);
        ::GetWindowRect(text, &label);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, label.bottom + 2 - window.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CenterWindow(CWnd::FromHandle(m_parent));
    if (m_parent && ::IsWindowVisible(m_parent))
        ::SetWindowLongW(m_hWnd, GWL_STYLE,
                         static_cast<LONG>(static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)) & ~WS_VISIBLE));
    return TRUE;
}

void CLongOperation::Close() {
    if (m_bHideCancel) return;
    g_aborted = 1;
    if (!m_bActive) return;
    EndDialog(IDCANCEL);
    DestroyWindow();
}

void CLongOperation::OnOK() { Close(); }
void CLongOperation::OnCancel() { Close(); }

LRESULT CLongOperation::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Reenable();
        if (g_window == m_hWnd) g_window = nullptr;
        m_parent = nullptr;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
