// CWaitProgress: the steps of a long start-up task in the main frame's status
// bar.
#include "platform/platform.h"

#include "runtime/shell/dialogs/WaitProgress.h"

#include "platform/ui/StatusBar.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <atomic>

namespace {

// Shows progress texts in the status bar for whichever object first claims a process-wide flag,
// and puts the idle prompt back when that object is destroyed. The constructor claims the flag,
// Step works only for the claimant, and the destructor releases it.
constexpr UINT kSetMessageString = 0x0362;  // the frame's prompt in its status bar
constexpr UINT kIdleMessage = 0xE001;
constexpr int kStatusBarId = 0xE801;

std::atomic<bool> g_waitIndicatorShown{false};

bool OnUIThread() { return ::GetCurrentThreadId() == GetGlobalData().m_dwUIThreadId; }

}  // namespace

CWaitProgress::CWaitProgress(int, int total, int, UINT firstTextId) {
    if (!OnUIThread()) return;
    m_mainFrame = static_cast<HWND>(GetGlobalData().m_pMainWnd);
    m_nStepTotal = total;
    bool expected = false;
    // The exchange lets one object at a time own the indicator. An object made while another owns
    // it stays mute for its whole life, even after the owner has gone.
    if (!g_waitIndicatorShown.compare_exchange_strong(expected, true)) return;
    m_bOwnsIndicator = true;
    SetText(LoadStringResource(firstTextId));
}

CWaitProgress::~CWaitProgress() {
    if (!OnUIThread() || !m_bOwnsIndicator) return;
    SetText(CString());
    // Posted, so the frame restores its prompt once messages are handled again, after the pane was
    // cleared.
    if (m_mainFrame) ::PostMessageW(m_mainFrame, kSetMessageString, kIdleMessage, 0);
    g_waitIndicatorShown = false;
    m_bOwnsIndicator = false;
}

int CWaitProgress::Step(UINT textId) {
    if (!OnUIThread() || !m_bOwnsIndicator) return -1;
    ++m_nStepCount;
    if (textId != static_cast<UINT>(-1)) SetText(LoadStringResource(textId));
    return m_nStepCount;
}

// UpdateWindow paints the bar at once, since a long task may not return to the message loop
// between steps.
void CWaitProgress::SetText(const CString& text) {
    HWND bar = m_mainFrame ? ::GetDlgItem(m_mainFrame, kStatusBarId) : nullptr;
    if (!bar) return;
    if (auto* status = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(bar)))
        status->SetPaneText(m_nPane, text.GetString(), TRUE);
    ::UpdateWindow(bar);
}
