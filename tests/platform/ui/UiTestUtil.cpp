// Helpers of the window-system tests.
#include "tests/platform/ui/UiTestUtil.h"

namespace uitest {
namespace {
std::mutex g_handlerLock;
Handler g_handler;

// Records the message before any handler runs, so the log also holds messages that a handler
// answers itself. Without a handler, or when it returns false, the default procedure decides.
LRESULT CALLBACK RecorderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    TheLog().Add(Seen{h, m, w, l});
    Handler handler;
    {
        // The handler is copied and then called with the lock released: it may send messages that
        // re-enter this procedure, or call SetHandler, and the mutex is not recursive.
        std::lock_guard<std::mutex> g(g_handlerLock);
        handler = g_handler;
    }
    LRESULT r = 0;
    if (handler && handler(h, m, w, l, &r)) return r;
    return DefWindowProcW(h, m, w, l);
}
}  // namespace

Log& TheLog() {
    static Log log;
    return log;
}

void SetHandler(Handler h) {
    std::lock_guard<std::mutex> g(g_handlerLock);
    g_handler = std::move(h);
}

LPCWSTR RecorderClass() {
    // The static's initialiser runs once, even when several threads make the first call together.
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &RecorderProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = u"Recorder";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return u"Recorder";
}

HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent, int id, DWORD exStyle) {
    return CreateWindowExW(exStyle, RecorderClass(), u"", style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
            // Checked after each message, so later ones stay queued once the condition holds.
            if (done()) return true;
        }
        if (done()) return true;
        // Unsigned subtraction stays right when the tick count wraps, and the test below keeps
        // limitMs - spent above zero.
        const DWORD spent = GetTickCount() - start;
        if (spent >= limitMs) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, limitMs - spent, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void Drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

std::u16string TextOf(HWND h) {
    char16_t buf[512];
    GetWindowTextW(h, buf, 512);
    return buf;
}

}  // namespace uitest
