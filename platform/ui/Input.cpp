// Keyboard and mouse: focus, activation and capture, the key state behind
// GetAsyncKeyState, key and mouse input from the display back-end routed to
// the window that gets it, TranslateMessage, and cursors.
#include "platform/platform.h"

#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

#include <array>

#ifndef SC_CLOSE
#define SC_CLOSE 0xF060
#endif

namespace plat::ui {

HWND WindowAt(POINT pt);  // Window.cpp, under Lock()

namespace {

struct InputState {
    std::array<bool, 256> down{};
    std::array<bool, 256> pressed{};  // since the last GetAsyncKeyState
    std::array<bool, 256> toggled{};
    HWND foreground = nullptr;
    // The thread of the last foreground window: a key pressed while the
    // activation changes hands (the active window gone, the next one not
    // yet active) is still that thread's.
    DWORD keyThread = 0;
    // A button press queued and not yet handled: the keys that follow wait
    // behind it in its thread's queue, as it may move the focus or the
    // activation before they are taken.
    DWORD pressThread = 0;
    HWND pressWnd = nullptr;
    HWND capture = nullptr;
    POINT cursor{0, 0};
    HCURSOR current = nullptr;
    int showCount = 0;
    // The last button press, for double clicks.
    HWND lastClickWnd = nullptr;
    UINT lastClickMsg = 0;
    DWORD lastClickTime = 0;
    POINT lastClickPt{0, 0};
};

InputState& In() {  // under Lock()
    static InputState* s = new InputState;
    return *s;
}

// The window whose thread receives key input: the focus of the thread that
// owns the foreground window, or that window itself.
HWND KeyTarget() {
    InputState& s = In();
    Window* fg = Find(s.foreground);
    if (!fg) return nullptr;
    HWND f = StateOf(fg->tid).focus;
    return Find(f) ? f : s.foreground;
}

bool PostInputToThread(DWORD tid, HWND target, UINT message, WPARAM w, LPARAM l, POINT pt) {
    auto q = MessageQueueOfThread(tid);
    if (!q) return false;
    MSG m{};
    m.hwnd = target;
    m.message = message;
    m.wParam = w;
    m.lParam = l;
    m.time = GetTickCount();
    m.pt = pt;
    return q->PostInput(m);
}

// A key waits behind a press still queued for another thread than the one
// that has the keys now: posted there, it is routed when that thread takes
// it (under Lock()).
DWORD PressThreadAhead(const InputState& s, HWND target) {
    if (!s.pressThread || !Find(s.pressWnd)) return 0;
    const Window* t = Find(target);
    return t && t->tid == s.pressThread ? 0 : s.pressThread;
}

bool PostInputTo(HWND target, UINT message, WPARAM w, LPARAM l, POINT pt) {
    const std::optional<DWORD> tid = WindowThread(target);
    if (!tid) return false;
    return PostInputToThread(*tid, target, message, w, l, pt);
}

WPARAM MouseKeyFlags(const InputState& s) {
    WPARAM f = 0;
    if (s.down[VK_LBUTTON]) f |= MK_LBUTTON;
    if (s.down[VK_RBUTTON]) f |= MK_RBUTTON;
    if (s.down[VK_MBUTTON]) f |= MK_MBUTTON;
    if (s.down[VK_SHIFT]) f |= MK_SHIFT;
    if (s.down[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

void SetKey(InputState& s, UINT vk, bool down) {
    vk &= 0xFF;
    if (down && !s.down[vk]) {
        s.pressed[vk] = true;
        s.toggled[vk] = !s.toggled[vk];
    }
    s.down[vk] = down;
}

}  // namespace

HWND NextActiveWindow(HWND leaving, HWND owner) {
    std::lock_guard<std::mutex> g(Lock());
    const DWORD me = GetCurrentThreadId();
    const auto ownedByLeaving = [leaving](const Window* w) {
        for (int depth = 0; w && w->owner && depth < 64; ++depth) {
            if (w->owner == leaving) return true;
            w = Find(w->owner);
        }
        return false;
    };
    const auto takes = [&](HWND c) {
        const Window* w = c != leaving ? Find(c) : nullptr;
        return w && w->tid == me && !w->destroying && !(w->style & WS_CHILD) && (w->style & WS_VISIBLE) &&
               !(w->style & WS_DISABLED) && !(w->exStyle & WS_EX_NOACTIVATE) && !ownedByLeaving(w);
    };
    HWND next = nullptr;
    if (takes(owner)) {
        next = owner;
    } else {
        for (HWND c : TopLevel())
            if (takes(c)) {
                next = c;
                break;
            }
    }
    // An owned window found in the z-order (the output window over the
    // main window) hands the activation on to the window it belongs to.
    for (int depth = 0; next && depth < 64; ++depth) {
        const Window* w = Find(next);
        if (!w || !takes(w->owner)) break;
        next = w->owner;
    }
    return next;
}

void ForgetInput(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    InputState& s = In();
    auto gone = [h](HWND x) { return x && (x == h || IsDescendant(h, x)); };
    if (gone(s.foreground)) s.foreground = nullptr;
    if (gone(s.capture)) s.capture = nullptr;
    if (gone(s.lastClickWnd)) s.lastClickWnd = nullptr;
    if (gone(s.pressWnd)) {
        s.pressWnd = nullptr;
        s.pressThread = 0;
    }
    Window* w = Find(h);
    if (!w) return;
    ThreadState& ts = StateOf(w->tid);
    if (gone(ts.focus)) ts.focus = nullptr;
    if (gone(ts.active)) ts.active = nullptr;
}

bool HoldsKeys(DWORD tid) {
    const InputState& s = In();
    const Window* fg = Find(s.foreground);
    const DWORD owner = fg ? fg->tid : s.keyThread;
    return !owner || owner == tid;
}

void ForwardKey(DWORD from, const MSG& msg) {
    HWND target;
    DWORD keyThread;
    {
        std::lock_guard<std::mutex> g(Lock());
        target = KeyTarget();
        keyThread = In().keyThread;
    }
    MSG m = msg;
    m.hwnd = target;
    const std::optional<DWORD> tid = target ? WindowThread(target) : std::optional<DWORD>(keyThread);
    if (tid && *tid != from)
        if (auto q = MessageQueueOfThread(*tid); q && q->PostInput(m)) return;
    // The thread with the keys is gone: they stay with the thread that took
    // this one, and it goes to its focus.
    {
        std::lock_guard<std::mutex> g(Lock());
        if (In().keyThread == keyThread) In().keyThread = from;
    }
    m.hwnd = nullptr;
    if (auto q = MessageQueueOfThread(from)) q->PostInput(m);
}

void AfterDispatchInput(const MSG& msg) {
    const UINT m = msg.message;
    if (m != WM_LBUTTONDOWN && m != WM_RBUTTONDOWN && m != WM_MBUTTONDOWN && m != WM_LBUTTONDBLCLK &&
        m != WM_RBUTTONDBLCLK && m != WM_MBUTTONDBLCLK)
        return;
    std::lock_guard<std::mutex> g(Lock());
    InputState& s = In();
    if (s.pressThread == GetCurrentThreadId()) {
        s.pressThread = 0;
        s.pressWnd = nullptr;
    }
}

bool MouseForDisabledWindow(const MSG& msg) {
    if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST) return false;
    // A message code posts (a remote view's click) is the code's to route.
    if (!plat::TakenFromInput(msg)) return false;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(msg.hwnd);
    if (!w || msg.hwnd == In().capture) return false;
    const Window* root = Find(RootOf(*w));
    return root && (root->style & WS_DISABLED);
}

void OnDispatchInput(const MSG& msg) {
    TrackKeyState(msg);
    const bool down = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN;
    if (!down && msg.message != WM_MOUSEMOVE) return;
    if (down) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (root && root != GetActiveWindow()) {
            const LRESULT r =
                Send(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root), MAKELPARAM(HTCLIENT, msg.message));
            if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) SetActiveWindow(root);
        }
    }
    // The window under the mouse chooses the cursor (its parents first, by
    // the default handler); a captured mouse keeps the cursor it has.
    if (!GetCapture() && IsWindow(msg.hwnd))
        Send(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(HTCLIENT, msg.message));
}

namespace {
// The last key pressed was Alt or F10 alone (this thread's key messages).
thread_local bool t_menuKeyDown = false;
}  // namespace

LRESULT DefaultInputMessage(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE) {
            HWND f = GetFocus();
            if (f != h && !IsChild(h, f)) SetFocus(h);
        }
        return 0;
    case WM_MOUSEACTIVATE: {
        if (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
            HWND p = GetParent(h);
            if (p) {
                const LRESULT r = Send(p, m, wp, lp);
                if (r) return r;
            }
        }
        return (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
        if (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
            HWND p = GetParent(h);
            if (p && Send(p, m, wp, lp)) return TRUE;
        }
        if (LOWORD(lp) == HTCLIENT) {
            HCURSOR c = nullptr;
            {
                std::lock_guard<std::mutex> g(Lock());
                if (Window* w = Find(h)) c = w->cls->wc.hCursor;
            }
            if (c) SetCursor(c);
            return c ? TRUE : FALSE;
        }
        return FALSE;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Unhandled by a child, they go up to its parent.
        if (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) {
            HWND p = GetParent(h);
            if (p) return Send(p, m, wp, lp);
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Alt or F10 pressed and let go alone selects the menu bar.
        t_menuKeyDown = wp == VK_MENU || wp == VK_LMENU || wp == VK_RMENU || wp == VK_F10;
        if (wp == VK_F4 && (lp & (1 << 29))) PostMessageW(GetAncestor(h, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
        if (t_menuKeyDown && (wp == VK_MENU || wp == VK_LMENU || wp == VK_RMENU || wp == VK_F10)) {
            t_menuKeyDown = false;
            TrackMenuBarKeys(GetAncestor(h, GA_ROOT), 0, false);
        }
        return 0;
    case WM_SYSCHAR: {
        // Alt and a letter opens the menu bar item it marks.
        t_menuKeyDown = false;
        HWND root = GetAncestor(h, GA_ROOT);
        const int item = MenuBarItemOfMnemonic(root, static_cast<char16_t>(wp));
        if (item >= 0) TrackMenuBarKeys(root, item, true);
        return 0;
    }
    case WM_KEYDOWN: t_menuKeyDown = false; return 0;
    default: return 0;
    }
}

}  // namespace plat::ui

using namespace plat::ui;

// ---- Focus, activation, capture ---------------------------------------------

HWND GetFocus() {
    std::lock_guard<std::mutex> g(Lock());
    return StateOf(GetCurrentThreadId()).focus;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> g(Lock());
    return StateOf(GetCurrentThreadId()).active;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> g(Lock());
    return In().foreground;
}

HWND SetFocus(HWND h) {
    const DWORD me = GetCurrentThreadId();
    HWND root = nullptr;
    {
        std::lock_guard<std::mutex> g(Lock());
        ThreadState& ts = StateOf(me);
        if (h) {
            Window* w = Find(h);
            // The focus of another thread's window is that thread's business.
            if (!w || w->tid != me) return nullptr;
            if (h == ts.focus) return h;
            root = RootOf(*w);
        }
    }
    if (root && GetActiveWindow() != root) SetActiveWindow(root);
    HWND old;
    {
        std::lock_guard<std::mutex> g(Lock());
        ThreadState& ts = StateOf(me);
        old = ts.focus;
        if (h && !Find(h)) return nullptr;
        if (old == h) return old;
        ts.focus = h;
    }
    if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h));
    if (h && IsWindow(h) && GetFocus() == h) Send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
    return old;
}

HWND SetActiveWindow(HWND h) {
    const DWORD me = GetCurrentThreadId();
    HWND old;
    {
        std::lock_guard<std::mutex> g(Lock());
        ThreadState& ts = StateOf(me);
        if (h) {
            Window* w = Find(h);
            if (!w || w->tid != me) return nullptr;
            h = RootOf(*w);
        }
        old = ts.active;
        if (old == h) return old;
        ts.active = h;
        if (h) {
            In().foreground = h;
            In().keyThread = me;
        } else if (In().foreground == old)
            In().foreground = nullptr;
    }
    if (old && IsWindow(old)) {
        Send(old, WM_NCACTIVATE, FALSE);
        Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(h));
    }
    if (h) {
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Send(h, WM_NCACTIVATE, TRUE);
        Send(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    } else {
        HWND f = GetFocus();
        if (f && old && (f == old || IsChild(old, f))) SetFocus(nullptr);
    }
    return old;
}

BOOL SetForegroundWindow(HWND h) {
    if (!IsWindow(h)) return FALSE;
    if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
        SetActiveWindow(h);
        return TRUE;
    }
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    In().foreground = RootOf(*w);
    In().keyThread = w->tid;
    return TRUE;
}

HWND SetCapture(HWND h) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(Lock());
        if (h && !Find(h)) return nullptr;
        old = In().capture;
        In().capture = h;
    }
    if (old && old != h && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> g(Lock());
        old = In().capture;
        In().capture = nullptr;
    }
    if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> g(Lock());
    return In().capture;
}

BOOL EnableWindow(HWND h, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        // A disabled window neither keeps the focus nor the capture, nor do
        // its children: a press held in the panel as a modal dialog opened
        // would else keep every later click for the panel's hidden screen.
        HWND f = GetFocus();
        if (f && (f == h || IsChild(h, f))) SetFocus(nullptr);
        if (HWND c = GetCapture(); c && (c == h || IsChild(h, c))) ReleaseCapture();
    }
    Send(h, WM_ENABLE, enable ? TRUE : FALSE);
    InvalidateClient(h, nullptr, true, true);
    return wasDisabled ? TRUE : FALSE;
}

// ---- Key state and input ----------------------------------------------------

SHORT GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    std::lock_guard<std::mutex> g(Lock());
    InputState& s = In();
    SHORT r = static_cast<SHORT>((s.down[vk] ? 0x8000 : 0) | (s.pressed[vk] ? 1 : 0));
    s.pressed[vk] = false;
    return r;
}

SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    std::lock_guard<std::mutex> g(Lock());
    const BYTE k = StateOf(GetCurrentThreadId()).keys[vk];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

namespace plat::ui {
namespace {
void SetThreadKey(BYTE* keys, UINT vk, bool down) {
    BYTE& k = keys[vk & 0xFF];
    if (down && !(k & 0x80)) k ^= 1;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
}
}  // namespace

void TrackKeyState(const MSG& msg) {
    UINT vk = 0;
    bool down = false;
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        vk = static_cast<UINT>(msg.wParam & 0xFF);
        down = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: vk = static_cast<UINT>(msg.wParam & 0xFF); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        vk = VK_LBUTTON;
        down = true;
        break;
    case WM_LBUTTONUP: vk = VK_LBUTTON; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        vk = VK_RBUTTON;
        down = true;
        break;
    case WM_RBUTTONUP: vk = VK_RBUTTON; break;
    default: return;
    }
    std::lock_guard<std::mutex> g(Lock());
    BYTE* keys = StateOf(GetCurrentThreadId()).keys;
    SetThreadKey(keys, vk, down);
    auto pair = [&](UINT generic, UINT left, UINT right) {
        if (vk == left || vk == right) SetThreadKey(keys, generic, (keys[left] & 0x80) || (keys[right] & 0x80));
    };
    pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    pair(VK_MENU, VK_LMENU, VK_RMENU);
}
}  // namespace plat::ui

namespace plat {

void InjectKey(UINT vk, bool down, UINT scan, bool extended) {
    ui::EnsureInit();
    vk &= 0xFF;
    HWND target;
    DWORD keyThread;
    bool wasDown, alt;
    POINT pt;
    {
        std::lock_guard<std::mutex> g(ui::Lock());
        InputState& s = In();
        wasDown = s.down[vk];
        SetKey(s, vk, down);
        // The generic shift keys follow their left and right keys.
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) SetKey(s, VK_SHIFT, s.down[VK_LSHIFT] || s.down[VK_RSHIFT]);
        if (vk == VK_LCONTROL || vk == VK_RCONTROL) SetKey(s, VK_CONTROL, s.down[VK_LCONTROL] || s.down[VK_RCONTROL]);
        if (vk == VK_LMENU || vk == VK_RMENU) SetKey(s, VK_MENU, s.down[VK_LMENU] || s.down[VK_RMENU]);
        alt = s.down[VK_MENU] && !s.down[VK_CONTROL];
        target = KeyTarget();
        keyThread = s.keyThread;
        if (const DWORD behind = PressThreadAhead(s, target)) {
            target = nullptr;
            keyThread = behind;
        }
        pt = s.cursor;
    }
    // No window has the foreground for the moment: the key waits in the
    // queue of the thread that had it, for the window focused when taken.
    if (!target && !keyThread) return;
    const bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM l = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (extended) l |= 1 << 24;
    if (alt) l |= 1 << 29;
    if (wasDown || !down) l |= 1 << 30;
    if (!down) l |= static_cast<LPARAM>(1u << 31);
    const LPARAM bits = static_cast<LPARAM>(static_cast<DWORD>(l));
    if (!target || !PostInputTo(target, msg, vk, bits, pt)) PostInputToThread(keyThread, nullptr, msg, vk, bits, pt);
}

void InjectChar(char16_t ch) {
    ui::EnsureInit();
    HWND target;
    DWORD keyThread;
    POINT pt;
    {
        std::lock_guard<std::mutex> g(ui::Lock());
        target = KeyTarget();
        keyThread = In().keyThread;
        if (const DWORD behind = PressThreadAhead(In(), target)) {
            target = nullptr;
            keyThread = behind;
        }
        pt = In().cursor;
    }
    if (!target || !PostInputTo(target, WM_CHAR, ch, 1, pt))
        if (keyThread) PostInputToThread(keyThread, nullptr, WM_CHAR, ch, 1, pt);
}

void InjectClose() {
    ui::EnsureInit();
    HWND target;
    {
        std::lock_guard<std::mutex> g(ui::Lock());
        target = KeyTarget();
    }
    HWND root = target ? GetAncestor(target, GA_ROOT) : nullptr;
    // Nothing active yet, or a window that no longer shows: the window the
    // operator sees is closed.
    if (!root || !IsWindowVisible(root)) {
        const POINT centre{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
        HWND seen = WindowFromPoint(centre);
        root = seen ? GetAncestor(seen, GA_ROOT) : nullptr;
    }
    // The display's window is the whole panel: its close is the close of the
    // window that owns the one in front (a dialog's, a message box's), which
    // ends their loops itself. The dialog's own close would only cancel it
    // and leave the program running.
    for (int depth = 0; root && depth < 64; ++depth) {
        HWND owner = GetWindow(root, GW_OWNER);
        if (!owner || !IsWindow(owner)) break;
        root = GetAncestor(owner, GA_ROOT);
    }
    // A dialog its caller gave no owner stands in front of the main window
    // all the same: the close goes to the first shown top-level window of
    // its thread that is neither a dialog nor owned.
    const auto isDialog = [](HWND w) {
        char16_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        return std::u16string(cls) == WC_DIALOG;
    };
    if (root && isDialog(root)) {
        const DWORD thread = GetWindowThreadProcessId(root, nullptr);
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w != root && IsWindowVisible(w) && !GetWindow(w, GW_OWNER) &&
                GetWindowThreadProcessId(w, nullptr) == thread && !isDialog(w)) {
                root = w;
                break;
            }
    }
    if (root) PostMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void InjectMouse(UINT message, int x, int y, WPARAM keyFlags, short wheel) {
    ui::EnsureInit();
    const POINT pt{x, y};
    HWND target = nullptr;
    WPARAM flags;
    UINT msg = message;
    {
        std::lock_guard<std::mutex> g(ui::Lock());
        InputState& s = In();
        s.cursor = pt;
        switch (message) {
        case WM_LBUTTONDOWN: SetKey(s, VK_LBUTTON, true); break;
        case WM_LBUTTONUP: SetKey(s, VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN: SetKey(s, VK_RBUTTON, true); break;
        case WM_RBUTTONUP: SetKey(s, VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN: SetKey(s, VK_MBUTTON, true); break;
        case WM_MBUTTONUP: SetKey(s, VK_MBUTTON, false); break;
        default: break;
        }
        if (message == WM_MOUSEWHEEL)
            target = KeyTarget();
        else if (s.capture && ui::Find(s.capture))
            target = s.capture;
        else
            target = ui::WindowAt(pt);
        if (!target) return;
        ui::Window* w = ui::Find(target);
        // Input for a window whose top level is disabled (behind a modal
        // dialog) goes nowhere, unless that window holds the capture.
        if (target != s.capture) {
            ui::Window* root = ui::Find(ui::RootOf(*w));
            if (root && (root->style & WS_DISABLED)) return;
        }
        flags = keyFlags | MouseKeyFlags(s);
        const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
        if (press) {
            s.pressThread = w->tid;
            s.pressWnd = target;
            const DWORD now = GetTickCount();
            const int slop = GetSystemMetrics(SM_CXDOUBLECLK);
            if ((w->cls->wc.style & CS_DBLCLKS) && s.lastClickWnd == target && s.lastClickMsg == message &&
                now - s.lastClickTime <= GetDoubleClickTime() && std::abs(pt.x - s.lastClickPt.x) <= slop &&
                std::abs(pt.y - s.lastClickPt.y) <= slop) {
                msg = message + 2;  // WM_xBUTTONDBLCLK
                s.lastClickWnd = nullptr;
            } else {
                s.lastClickWnd = target;
                s.lastClickMsg = message;
                s.lastClickTime = now;
                s.lastClickPt = pt;
            }
        }
    }
    LPARAM l;
    if (message == WM_MOUSEWHEEL) {
        flags = (flags & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(wheel)) << 16);
        l = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    } else {
        POINT c = pt;
        ScreenToClient(target, &c);
        l = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(c.x)), static_cast<WORD>(static_cast<SHORT>(c.y)));
    }
    PostInputTo(target, msg, flags, l, pt);
}

}  // namespace plat

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
    plat::InjectKey(vk, !(flags & KEYEVENTF_KEYUP), scan, (flags & KEYEVENTF_EXTENDEDKEY) != 0);
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR) {
    POINT p;
    GetCursorPos(&p);
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            // Absolute positions are 0..65535 across the screen.
            p.x = static_cast<LONG>((static_cast<ULONGLONG>(dx) * GetSystemMetrics(SM_CXSCREEN)) / 65536);
            p.y = static_cast<LONG>((static_cast<ULONGLONG>(dy) * GetSystemMetrics(SM_CYSCREEN)) / 65536);
        } else {
            p.x += static_cast<LONG>(dx);
            p.y += static_cast<LONG>(dy);
        }
        plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
    }
    if (flags & MOUSEEVENTF_LEFTDOWN) plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
    if (flags & MOUSEEVENTF_LEFTUP) plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
    if (flags & MOUSEEVENTF_RIGHTDOWN) plat::InjectMouse(WM_RBUTTONDOWN, p.x, p.y);
    if (flags & MOUSEEVENTF_RIGHTUP) plat::InjectMouse(WM_RBUTTONUP, p.x, p.y);
    if (flags & MOUSEEVENTF_MIDDLEDOWN) plat::InjectMouse(WM_MBUTTONDOWN, p.x, p.y);
    if (flags & MOUSEEVENTF_MIDDLEUP) plat::InjectMouse(WM_MBUTTONUP, p.x, p.y);
    if (flags & MOUSEEVENTF_WHEEL) plat::InjectMouse(WM_MOUSEWHEEL, p.x, p.y, 0, static_cast<short>(data));
}

namespace {
// The character a key gives on the US layout the display back-ends use.
char16_t KeyChar(UINT vk, bool shift, bool caps, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
        return static_cast<char16_t>((shift != caps) ? vk : vk + 32);
    }
    if (ctrl) return 0;
    if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case 0xBA: return shift ? u':' : u';';
    case 0xBB: return shift ? u'+' : u'=';
    case 0xBC: return shift ? u'<' : u',';
    case 0xBD: return shift ? u'_' : u'-';
    case 0xBE: return shift ? u'>' : u'.';
    case 0xBF: return shift ? u'?' : u'/';
    case 0xC0: return shift ? u'~' : u'`';
    case 0xDB: return shift ? u'{' : u'[';
    case 0xDC: return shift ? u'|' : u'\\';
    case 0xDD: return shift ? u'}' : u']';
    case 0xDE: return shift ? u'"' : u'\'';
    default: return 0;
    }
}
}  // namespace

char16_t plat::KeyCharacter(UINT vk) {
    return KeyChar(vk & 0xFF, GetKeyState(VK_SHIFT) < 0, (GetKeyState(VK_CAPITAL) & 1) != 0,
                   GetKeyState(VK_CONTROL) < 0);
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg) TrackKeyState(*msg);
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const UINT vk = static_cast<UINT>(msg->wParam & 0xFF);
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    const char16_t ch = KeyChar(vk, shift, caps, ctrl);
    if (!ch) return FALSE;
    const UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    return PostMessageW(msg->hwnd, charMsg, ch, msg->lParam);
}

// ---- Cursor -----------------------------------------------------------------

BOOL GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    std::lock_guard<std::mutex> g(Lock());
    *p = In().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> g(Lock());
    In().cursor = POINT{x, y};
    return TRUE;
}

// The system cursors are named by their resource numbers; the display
// back-end maps them to its own shapes.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!instance && name && IS_INTRESOURCE(name)) return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR c) {
    std::lock_guard<std::mutex> g(Lock());
    HCURSOR old = In().current;
    In().current = c;
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> g(Lock());
    return In().current;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> g(Lock());
    return show ? ++In().showCount : --In().showCount;
}

UINT GetDoubleClickTime() { return 500; }
