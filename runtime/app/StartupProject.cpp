// The progress window of a top-level run or stop: a modeless dialog with the
// project title, the status field (hooked so that each new text also goes
// into the log box) and the progress bar. It disables the main window and
// the window active before it, and gives both back when it goes.
#include "platform/platform.h"

#include "runtime/app/StartupProject.h"

#include "platform/ui/ui.h"
#include "platform/gdi/Text.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"

namespace {

// Posted to the dialog when another thread left a status text for it.
constexpr UINT WM_STARTUP_PENDING_STATUS = WM_APP + 3104;

// Dialog 160 as the resource compiler lays it out: picture, title and
// status at the top, the bar, then the log box.
LPCDLGTEMPLATE StartupTemplate() {
    static const std::vector<WORD> words = [] {
        const DWORD child = WS_CHILD | WS_VISIBLE;
        return plat::BuildDialogTemplate(
            DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 220, 132, u"Solvane HMI", 8, u"MS Sans Serif",
            {{child | SS_BITMAP, 7, 7, 32, 32, WORD(IDC_STARTUP_PICTURE), u"Static", u""},
             {child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 45, 7, 168, 12, WORD(IDC_STARTUP_TITLE), u"Static", u""},
             {child | SS_LEFT | SS_NOPREFIX, 45, 22, 168, 24, WORD(IDC_STARTUP_STATUS), u"Static", u""},
             {child | WS_BORDER, 7, 50, 206, 10, WORD(IDC_STARTUP_PROGRESS), u"msctls_progress32", u""},
             {child | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 7, 65, 206, 60,
              WORD(IDC_STARTUP_LOG), u"Edit", u""}});
    }();
    return reinterpret_cast<LPCDLGTEMPLATE>(words.data());
}

HWND MainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }

CString WindowText(HWND h) {
    if (!h) return CString();
    const int n = ::GetWindowTextLengthW(h);
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    const int got = ::GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return CString(text);
}

}  // namespace

// ---- The status-field hook ------------------------------------------------------------------

CMyStaticTextCtrl::~CMyStaticTextCtrl() = default;

void CMyStaticTextCtrl::Attach(HWND status, HWND log, CStartupProject* dialog) {
    m_hLog = log;
    m_pDialog = dialog;
    HookWindow(status);
}

void CMyStaticTextCtrl::AppendToLog(const CString& text) {
    if (!m_hLog) return;
    const auto toEnd = [this] {
        const int end = ::GetWindowTextLengthW(m_hLog);
        ::SendMessageW(m_hLog, EM_SETSEL, WPARAM(end), LPARAM(end));
        ::SendMessageW(m_hLog, EM_SCROLLCARET, 0, 0);
    };
    toEnd();
    ::SendMessageW(m_hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.GetString()));
    toEnd();
    ::SendMessageW(m_hLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"\r\n"));
    toEnd();
}

LRESULT CMyStaticTextCtrl::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTEXT) {
        const CString text(lp ? reinterpret_cast<LPCWSTR>(lp) : u"");
        if (text != m_lastText) {
            m_lastText = text;
            AppendToLog(text);
            if (m_pDialog) m_pDialog->Logged(text);
        }
    }
    return Default();
}

// ---- The dialog -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStartupProject, CDialog)
ON_WM_DESTROY()
ON_WM_CANCELMODE()
ON_MESSAGE(WM_STARTUP_PENDING_STATUS, OnPendingStatus)
END_MESSAGE_MAP()

CStartupProject::CStartupProject(CWdeDoc* document) : m_pDocument(document) {
    if (document) m_title = document->GetProjectTitle();
    m_ownerThread = GetCurrentThreadId();
    const HWND main = MainWindow();
    const HWND active = ::GetActiveWindow();
    if (active && ::IsWindow(active) && active != main) {
        m_hPrevActive = active;
        ::EnableWindow(active, FALSE);
    }
    if (main && ::IsWindow(main) && ::IsWindowEnabled(main)) {
        ::EnableWindow(main, FALSE);
        m_bDisabledMain = true;
    }
    CreateIndirect(StartupTemplate(), nullptr);
}

CStartupProject::~CStartupProject() {
    // First, so that the main window can take the activation from the
    // window that goes; also when the window never came up.
    GiveBackWindows();
    if (m_hWnd) DestroyWindow();
    if (m_hFont) DeleteObject(m_hFont);
}

BOOL CStartupProject::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND status = ::GetDlgItem(m_hWnd, IDC_STARTUP_STATUS);
    const HWND log = ::GetDlgItem(m_hWnd, IDC_STARTUP_LOG);
    m_statusHook.Attach(status, log, this);
    // The template has no visible style: the run shows the window itself,
    // and only while the main window can be seen.
    m_hFont = CreateFontW(-18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, u"MS Sans Serif");
    if (m_hFont) {
        ::SendDlgItemMessageW(m_hWnd, IDC_STARTUP_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
        ::SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_STARTUP_PROGRESS, PBM_SETSTEP, 1, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_STARTUP_TITLE, m_title.GetString());
    ::SendMessageW(log, EM_SETLIMITTEXT, 0, 0);
    // Left where the template puts it: unowned, the framework centres it on
    // the work area.
    return TRUE;
}

void CStartupProject::GiveBackWindows() {
    if (m_bGivenBack) return;
    m_bGivenBack = true;
    const HWND main = MainWindow();
    if (m_bDisabledMain && main && ::IsWindow(main)) {
        ::EnableWindow(main, TRUE);
        // Disabled, it lost its focus; a window that stayed active all along
        // (the dialog kept hidden) gets no activation that would bring the
        // focus back, and the operator's keys would go nowhere.
        if (::GetActiveWindow() == main && !::GetFocus()) ::SetFocus(main);
    }
    if (m_hPrevActive && ::IsWindow(m_hPrevActive)) {
        ::EnableWindow(m_hPrevActive, TRUE);
        ::BringWindowToTop(m_hPrevActive);
    }
}

void CStartupProject::OnDestroy() {
    GiveBackWindows();
    m_statusHook.UnhookWindow();
    CDialog::OnDestroy();
}

void CStartupProject::OnCancelMode() {
    CDialog::OnCancelMode();
    const HWND desktop = ::GetDesktopWindow();
    if (desktop && CWnd::FromHandlePermanent(desktop)) ::SendMessageW(desktop, WM_SETREDRAW, TRUE, 0);
}

bool CStartupProject::OnOwnThread() const { return GetCurrentThreadId() == m_ownerThread; }

void CStartupProject::Logged(const CString& text) {
    std::lock_guard guard(m_lock);
    m_log.push_back(text);
}

void CStartupProject::SetStatusText(const CString& text) {
    if (!m_hWnd) return;
    if (OnOwnThread()) {
        ::SetDlgItemTextW(m_hWnd, IDC_STARTUP_STATUS, text.GetString());
        return;
    }
    // A worker must not wait for the UI thread, which may be waiting for it.
    bool post;
    {
        std::lock_guard guard(m_lock);
        post = !m_statusPending;
        m_pendingStatus = text;
        m_statusPending = true;
    }
    if (post) ::PostMessageW(m_hWnd, WM_STARTUP_PENDING_STATUS, 0, 0);
}

LRESULT CStartupProject::OnPendingStatus(WPARAM, LPARAM) {
    CString text;
    {
        std::lock_guard guard(m_lock);
        if (!m_statusPending) return 0;
        text = m_pendingStatus;
        m_statusPending = false;
    }
    ::SetDlgItemTextW(m_hWnd, IDC_STARTUP_STATUS, text.GetString());
    return 0;
}

CString CStartupProject::GetStatusText() const {
    {
        std::lock_guard guard(m_lock);
        if (m_statusPending) return m_pendingStatus;
    }
    // The stored text; another thread's window is not asked.
    return WindowText(m_hWnd ? ::GetDlgItem(m_hWnd, IDC_STARTUP_STATUS) : nullptr);
}

std::vector<CString> CStartupProject::GetLog() const {
    std::lock_guard guard(m_lock);
    return m_log;
}

LRESULT CStartupProject::ToBar(UINT msg, WPARAM wp, LPARAM lp) const {
    const HWND bar = m_hWnd ? ::GetDlgItem(m_hWnd, IDC_STARTUP_PROGRESS) : nullptr;
    if (!bar) return 0;
    if (OnOwnThread()) return ::SendMessageW(bar, msg, wp, lp);
    if (msg == PBM_GETPOS) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(bar, msg, wp, lp, SMTO_ABORTIFHUNG, 1000, &result);
        return static_cast<LRESULT>(result);
    }
    ::PostMessageW(bar, msg, wp, lp);
    return 0;
}

void CStartupProject::SetRange(int low, int high) { ToBar(PBM_SETRANGE32, WPARAM(low), LPARAM(high)); }

void CStartupProject::SetPos(int pos) { ToBar(PBM_SETPOS, WPARAM(pos), 0); }

void CStartupProject::StepIt() { ToBar(PBM_STEPIT, 0, 0); }

int CStartupProject::GetPos() const { return static_cast<int>(ToBar(PBM_GETPOS, 0, 0)); }

void CStartupProject::Show(bool show) {
    if (!m_hWnd) return;
    const HWND main = MainWindow();
    if (!show || !main || !::IsWindowVisible(main)) {
        ShowWindow(SW_HIDE);
        return;
    }
    ShowWindow(SW_SHOW);
    // Once without erasing, then with, as the run does for the first picture.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool CStartupProject::IsShown() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
