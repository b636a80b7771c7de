// The message box and beeps: the box is written to the log and shown on a
// display (MessageBoxDialog.cpp), or without one answered by a hook as an
// operator would; and the modal message loop that dialogs and boxes run.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/Display.h"
#include "platform/ui/Sound.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {
std::atomic<plat::MessageBoxAnswerer> g_answerer{nullptr};
std::atomic<plat::BeepObserver> g_beep{nullptr};

// The button an operator reaches first: OK, Yes, Abort or Retry.
int FirstButton(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}
}  // namespace

namespace plat {
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { g_answerer.store(answerer); }
void SetBeepObserver(BeepObserver observer) { g_beep.store(observer); }

namespace {
// The end flag of each modal loop of the thread, innermost last.
thread_local std::vector<bool*> t_modalLoops;
}  // namespace

int ModalLoopDepth() { return static_cast<int>(t_modalLoops.size()); }

void EndModalLoops() {
    for (bool* ended : t_modalLoops) *ended = true;
}

// The thread's DCs are not drawn through while it runs the loop: the
// thread is in the loop, and the loop's own paints take DCs of their own.
ModalLoopScope::ModalLoopScope() : m_surfaceHolds(ui::LetGoOfSurface()) { t_modalLoops.push_back(&m_ended); }
ModalLoopScope::~ModalLoopScope() {
    t_modalLoops.erase(std::find(t_modalLoops.begin(), t_modalLoops.end(), &m_ended));
    ui::TakeSurfaceAgain(m_surfaceHolds);
}

bool TakeThreadMessage(MSG* msg) {
    if (msg->hwnd) return false;
    CWinThread* thread = AfxGetThread();
    return thread && thread->PreTranslateMessage(msg);
}

bool RunModalLoop(const bool* done, HWND dialog) {
    const ModalLoopScope loop;
    MSG msg;
    while (!*done) {
        if (loop.Ended()) return false;
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == -1) return false;
        if (r == 0) {
            // The outer loop must see the quit request as well.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        // The thread object (and through it the windows) may take the
        // message first, as in the thread's own loop: its own messages too
        // (a stop request), which no window would take.
        if (CWinThread* thread = AfxGetThread(); thread && thread->PreTranslateMessage(&msg)) continue;
        if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}
}  // namespace plat

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::u16string t = text ? text : u"";
    const std::u16string c = caption ? caption : u"Error";
    int answer;
    if (auto fn = g_answerer.load())
        answer = fn(owner, t, c, type);
    else if (plat::MessageBoxesShown())
        answer = plat::ui::ShowMessageBox(owner, t, c, type);
    else
        answer = FirstButton(type);
    std::fprintf(stderr, "MessageBox [%s] %s -> %d\n", plat::ToUtf8(c).c_str(), plat::ToUtf8(t).c_str(), answer);
    return answer;
}

BOOL MessageBeep(UINT type) {
    if (auto fn = g_beep.load()) fn(type);
    // Heard by an operator at the panel only: a headless run has nobody there.
    if (plat::DisplayRunning()) plat::PlayBeep();
    return TRUE;
}
