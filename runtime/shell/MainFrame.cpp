// The main window: creation, the title with the project path, the close that
// stops the project, and the timer that flushes the output window's pages.
#include "platform/platform.h"

#include "runtime/shell/MainFrame.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/TabViewBar.h"

namespace {
const char16_t kFrameClass[] = u"SolvaneHMIMainFrame";
constexpr UINT_PTR kFlushTimer = 1;
constexpr UINT kFlushPeriodMs = 500;
} // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() { Destroy(); }

bool CMainFrame::Create(const CString& title) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CMainFrame::WindowProc;
        wc.lpszClassName = kFrameClass;
        registered = RegisterClassW(&wc) != 0;
        if (!registered) return false;
    }
    m_title = title;
    m_hWnd = CreateWindowExW(0, kFrameClass, title.GetString(), WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
    if (!m_hWnd) return false;
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(m_hWnd, kFlushTimer, kFlushPeriodMs, nullptr);
    GetGlobalData().m_pMainWnd = m_hWnd;
    return true;
}

void CMainFrame::Destroy() {
    if (!m_hWnd) return;
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    if (GetGlobalData().m_pMainWnd == h) GetGlobalData().m_pMainWnd = nullptr;
    KillTimer(h, kFlushTimer);
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
}

void CMainFrame::SetProjectPath(const CString& path) {
    if (!m_hWnd) return;
    const CString text = path.IsEmpty() ? m_title : path + u" - " + m_title;
    SetWindowTextW(m_hWnd, text.GetString());
}

void CMainFrame::FinishStartup(int showCommand) {
    StartupPainting = false;
    if (m_hWnd) ShowWindow(m_hWnd, showCommand);
}

LRESULT CALLBACK CMainFrame::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = reinterpret_cast<CMainFrame*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (frame && frame->m_hWnd == hWnd) return frame->OnMessage(message, wParam, lParam);
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

LRESULT CMainFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kFlushTimer) {
            if (CTabViewBar* bar = GetOutputWindow())
                bar->FlushPages(GetGlobalData().m_nMaxProcessingLogLine);
            if (++m_ticks % 2 == 0 && m_onMainThreadWork) m_onMainThreadWork();
            return 0;
        }
        if (wParam == WPARAM(UINT_PTR(-1))) {
            if (GetGlobalData().m_bRunning.load() && m_onMainThreadWork) m_onMainThreadWork();
            return 0;
        }
        break;
    case WM_CLOSE:
        // A second close while the stop runs (it pumps messages) is ignored.
        if (m_closing) return 0;
        m_closing = true;
        if (m_onClose) m_onClose();
        Destroy();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}
