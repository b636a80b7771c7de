// Windows and window classes: the tables, creation and destruction, the
// parent/child tree with its z-order, rectangles, window words, text and
// properties, and the default window procedure.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>
#include <atomic>

#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif

namespace plat::ui {
namespace {

struct Tables {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::unordered_map<DWORD, ThreadState> threads;
    std::vector<HWND> topLevel;
    std::vector<HWND> noSiblings;
    ATOM nextAtom = 0xC000;
    uintptr_t nextHandle = 0x20000; // above the desktop's handle
};

Tables& T() {
    // Never destroyed: threads may still look windows up while the process
    // ends.
    static Tables* t = new Tables;
    return *t;
}

const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));

std::atomic<void (*)(HWND)> g_created{nullptr};
std::atomic<void (*)(HWND)> g_destroyed{nullptr};

std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
    if (!name) return nullptr;
    auto& cls = T().classes;
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& c : cls)
            if (c->atom == atom) return c;
        return nullptr;
    }
    for (auto& c : cls)
        if (CompareNoCase(c->name, name) == 0) return c;
    return nullptr;
}

int Metric(int index) { return GetSystemMetrics(index); }

// The non-client edges that the styles ask for.
RECT FrameFor(DWORD style, DWORD exStyle) {
    int edge = 0;
    if (style & (WS_DLGFRAME | WS_THICKFRAME)) edge = Metric(SM_CXDLGFRAME);
    else if (style & WS_BORDER) edge = Metric(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) edge += Metric(SM_CXEDGE);
    else if (exStyle & WS_EX_STATICEDGE) edge += Metric(SM_CXBORDER);
    RECT f{edge, edge, edge, edge};
    if ((style & WS_CAPTION) == WS_CAPTION) f.top += Metric(SM_CYCAPTION);
    if (style & WS_VSCROLL) f.right += Metric(SM_CXVSCROLL);
    if (style & WS_HSCROLL) f.bottom += Metric(SM_CYHSCROLL);
    return f;
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

HWND NewHandle() {
    Tables& t = T();
    t.nextHandle += 4;
    return reinterpret_cast<HWND>(t.nextHandle);
}

void Unlink(Window& w) {
    auto& sib = SiblingsOf(w);
    sib.erase(std::remove(sib.begin(), sib.end(), w.hwnd), sib.end());
}

LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }

std::vector<HWND> ChildrenOf(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w ? w->children : std::vector<HWND>{};
}

} // namespace
void ForgetScrollBars(HWND h); // ScrollBar.cpp
namespace {

void DestroyTree(HWND h) {
    Send(h, WM_DESTROY);
    for (HWND c : ChildrenOf(h)) DestroyTree(c);
    ForgetTimers(h);
    ForgetScrollBars(h);
    ForgetInput(h);
    Send(h, WM_NCDESTROY);
    FailSentTo(h);
    std::shared_ptr<Window> victim;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = T().windows.find(h);
        if (it == T().windows.end()) return;
        victim = it->second;
        Unlink(*victim);
        T().windows.erase(it);
    }
    if (auto fn = g_destroyed.load()) fn(h);
}

// A window whose thread has ended: nobody is left to run its procedure, so
// it goes without messages, as on the platform.
void ForgetTree(HWND h) {
    for (HWND c : ChildrenOf(h)) ForgetTree(c);
    ForgetTimers(h);
    ForgetScrollBars(h);
    ForgetInput(h);
    FailSentTo(h);
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = T().windows.find(h);
        if (it == T().windows.end()) return;
        Unlink(*it->second);
        T().windows.erase(it);
    }
    if (auto fn = g_destroyed.load()) fn(h);
}

} // namespace

void DestroyWindowsOfThread(DWORD tid) {
    std::vector<HWND> roots;
    {
        std::lock_guard<std::mutex> g(Lock());
        for (auto& [h, w] : T().windows) {
            if (w->tid != tid) continue;
            Window* p = w->parent ? Find(w->parent) : nullptr;
            if (!p || p->tid != tid) roots.push_back(h);
        }
    }
    for (HWND h : roots) {
        RECT r{};
        const bool shown = IsWindowVisible(h) && GetWindowRect(h, &r);
        ForgetTree(h);
        if (shown) InvalidateScreen(r);
    }
    std::lock_guard<std::mutex> g(Lock());
    T().threads.erase(tid);
}

void SetWindowLifeHooks(void (*created)(HWND), void (*destroyed)(HWND)) {
    g_created = created;
    g_destroyed = destroyed;
}

SentMessage::~SentMessage() {
    if (doneEvent) CloseHandle(doneEvent);
}

std::mutex& Lock() { return T().lock; }

Window* Find(HWND h) {
    auto it = T().windows.find(h);
    return it == T().windows.end() ? nullptr : it->second.get();
}

Window* FindOrFail(HWND h) {
    Window* w = Find(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::shared_ptr<Window> FindShared(HWND h) {
    auto it = T().windows.find(h);
    return it == T().windows.end() ? nullptr : it->second;
}

ThreadState& StateOf(DWORD tid) { return T().threads[tid]; }
std::vector<HWND>& TopLevel() { return T().topLevel; }
HWND Desktop() { return kDesktop; }

std::vector<HWND>& SiblingsOf(const Window& w) {
    if (!w.parent) return T().topLevel;
    Window* p = Find(w.parent);
    return p ? p->children : T().noSiblings;
}

RECT ScreenRect() {
    const ScreenFormat f = GetScreenFormat();
    return RECT{0, 0, f.width, f.height};
}

POINT WindowOrigin(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    if (w.parent) {
        if (Window* parent = Find(w.parent)) {
            POINT c = ClientOrigin(*parent);
            p.x += c.x;
            p.y += c.y;
        }
    }
    return p;
}

POINT ClientOrigin(const Window& w) {
    POINT p = WindowOrigin(w);
    return POINT{p.x + w.frame.left, p.y + w.frame.top};
}

bool IsVisibleChain(const Window& w) {
    const Window* cur = &w;
    while (cur) {
        if (!(cur->style & WS_VISIBLE)) return false;
        cur = cur->parent ? Find(cur->parent) : nullptr;
    }
    return true;
}

HWND RootOf(const Window& w) {
    const Window* cur = &w;
    while (cur->parent) {
        Window* p = Find(cur->parent);
        if (!p) break;
        cur = p;
    }
    return cur->hwnd;
}

bool IsDescendant(HWND ancestor, HWND h) {
    Window* w = Find(h);
    while (w && w->parent) {
        if (w->parent == ancestor) return true;
        w = Find(w->parent);
    }
    return false;
}

LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* win = Find(h);
        if (!win) return 0;
        proc = win->proc;
    }
    return proc ? proc(h, msg, w, l) : DefWindowProcW(h, msg, w, l);
}

} // namespace plat::ui

using namespace plat::ui;

// ---- Classes ----------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
    EnsureInit();
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpszClassName[0] ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(Lock());
    if (auto existing = FindClass(wc->lpszClassName); existing && !existing->system) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    c->wc.lpszClassName = nullptr; // the name lives in c->name
    c->wc.lpszMenuName = nullptr;
    c->atom = T().nextAtom++;
    // A program's own class of a system name replaces it for new windows.
    auto& cls = T().classes;
    cls.insert(cls.begin(), c);
    return c->atom;
}

namespace plat::ui {
// The built-in classes are entered by the controls' source files.
ATOM RegisterSystemClass(const WNDCLASSW& wc) {
    std::lock_guard<std::mutex> g(Lock());
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->wc = wc;
    c->wc.lpszClassName = nullptr;
    c->atom = T().nextAtom++;
    c->system = true;
    T().classes.push_back(c);
    return c->atom;
}
} // namespace plat::ui

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    std::lock_guard<std::mutex> g(Lock());
    auto c = FindClass(name);
    if (!c || c->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [h, w] : T().windows) {
        if (w->cls == c) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    auto& cls = T().classes;
    cls.erase(std::remove(cls.begin(), cls.end(), c), cls.end());
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW out) {
    EnsureInit();
    std::lock_guard<std::mutex> g(Lock());
    auto c = FindClass(name);
    if (!c || !out) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = c->wc;
    out->lpszClassName = name;
    return TRUE;
}

int GetClassNameW(HWND h, LPWSTR buf, int max) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        name = w->cls->name;
    }
    if (!buf || max <= 0) return 0;
    const size_t n = std::min(name.size(), static_cast<size_t>(max - 1));
    std::copy_n(name.data(), n, buf);
    buf[n] = 0;
    return static_cast<int>(n);
}

// ---- Creation and destruction -----------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                     int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    EnsureInit();
    plat::CurrentMessageQueue(); // the window's messages arrive there
    if (parent == HWND_MESSAGE) parent = nullptr;
    auto w = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> g(Lock());
        w->cls = FindClass(className);
        if (!w->cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (parent && parent != kDesktop && !Find(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (parent == kDesktop) parent = nullptr;
        if ((style & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        const RECT screen = ScreenRect();
        if (x == CW_USEDEFAULT) x = y = 0;
        if (cx == CW_USEDEFAULT) {
            cx = (style & WS_CHILD) ? 0 : screen.right - x;
            cy = (style & WS_CHILD) ? 0 : screen.bottom - y;
        }
        w->hwnd = NewHandle();
        w->proc = w->cls->wc.lpfnWndProc;
        // Top-level windows always have a border and clip their siblings.
        w->style = (style & ~WS_VISIBLE) | ((style & WS_CHILD) ? 0 : WS_CLIPSIBLINGS);
        w->exStyle = exStyle;
        if (style & WS_CHILD) w->parent = parent;
        else w->owner = parent ? RootOf(*Find(parent)) : nullptr;
        w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
        w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        w->instance = instance;
        w->extra.resize((static_cast<size_t>(w->cls->wc.cbWndExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR));
        w->tid = GetCurrentThreadId();
        w->frame = FrameFor(w->style, exStyle);
        T().windows[w->hwnd] = w;
        auto& sib = SiblingsOf(*w);
        // New top-level windows come out on top, below topmost ones; new
        // children at the bottom, so that the first child made comes first
        // (the tab order of a dialog).
        auto pos = w->parent ? sib.end() : sib.begin();
        if (!(exStyle & WS_EX_TOPMOST) && !w->parent) {
            while (pos != sib.end()) {
                Window* s = Find(*pos);
                if (!s || !(s->exStyle & WS_EX_TOPMOST)) break;
                ++pos;
            }
        }
        sib.insert(pos, w->hwnd);
    }
    const HWND h = w->hwnd;
    CREATESTRUCTW cs{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName, className,
                     exStyle};
    auto fail = [&]() -> HWND {
        DestroyWindow(h);
        return nullptr;
    };
    if (auto fn = g_created.load()) fn(h);
    if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
    {
        NCCALCSIZE_PARAMS p{};
        {
            std::lock_guard<std::mutex> g(Lock());
            p.rgrc[0] = w->rect;
        }
        const RECT before = p.rgrc[0];
        Send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&p.rgrc[0]));
        std::lock_guard<std::mutex> g(Lock());
        w->frame = RECT{p.rgrc[0].left - before.left, p.rgrc[0].top - before.top, before.right - p.rgrc[0].right,
                        before.bottom - p.rgrc[0].bottom};
    }
    if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
    if (!IsWindow(h)) return nullptr;
    RECT client;
    GetClientRect(h, &client);
    Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    {
        LPARAM at;
        {
            std::lock_guard<std::mutex> g(Lock());
            at = MAKELPARAM(w->rect.left + w->frame.left, w->rect.top + w->frame.top);
        }
        Send(h, WM_MOVE, 0, at);
    }
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && parent)
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, LOWORD(w->id)), reinterpret_cast<LPARAM>(h));
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return IsWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND h) {
    std::vector<HWND> owned;
    HWND parent = nullptr;
    LONG_PTR id = 0;
    bool notify = false;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return FALSE;
        if (w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
        w->destroying = true;
        for (auto& [oh, ow] : T().windows)
            if (ow->owner == h) owned.push_back(oh);
        parent = w->parent;
        id = w->id;
        notify = (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (IsWindowVisible(h)) SetWindowPos(h, nullptr, 0, 0, 0, 0,
                                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (notify && parent)
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)), reinterpret_cast<LPARAM>(h));
    DestroyTree(h);
    return TRUE;
}

BOOL IsWindow(HWND h) {
    if (h == kDesktop) return TRUE;
    std::lock_guard<std::mutex> g(Lock());
    return Find(h) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    return IsDescendant(parent, h) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND h) {
    if (h == kDesktop) return TRUE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w && IsVisibleChain(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND GetParent(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND h, UINT flags) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return nullptr;
    switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : kDesktop;
    case GA_ROOT: return RootOf(*w);
    case GA_ROOTOWNER: {
        Window* cur = Find(RootOf(*w));
        while (cur && cur->owner && Find(cur->owner)) cur = Find(cur->owner);
        return cur ? cur->hwnd : nullptr;
    }
    default: return nullptr;
    }
}

HWND SetParent(HWND child, HWND newParent) {
    if (newParent == kDesktop) newParent = nullptr;
    HWND old;
    bool visible;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(child);
        if (!w || (newParent && (!Find(newParent) || newParent == child || IsDescendant(child, newParent)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        old = w->parent ? w->parent : kDesktop;
        visible = IsVisibleChain(*w);
    }
    if (visible) ShowWindow(child, SW_HIDE);
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(child);
        if (!w) return nullptr;
        Unlink(*w);
        w->parent = newParent;
        if (!newParent) w->style &= ~WS_CHILD;
        SiblingsOf(*w).insert(SiblingsOf(*w).begin(), child);
    }
    if (visible) ShowWindow(child, SW_SHOWNA);
    return old;
}

HWND GetWindow(HWND h, UINT cmd) {
    std::lock_guard<std::mutex> g(Lock());
    if (h == kDesktop && cmd == GW_CHILD) return T().topLevel.empty() ? nullptr : T().topLevel.front();
    Window* w = FindOrFail(h);
    if (!w) return nullptr;
    const auto& sib = SiblingsOf(*w);
    auto it = std::find(sib.begin(), sib.end(), h);
    switch (cmd) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front();
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back();
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetTopWindow(HWND h) { return GetWindow(h ? h : kDesktop, GW_CHILD); }
HWND GetDesktopWindow() {
    EnsureInit();
    return kDesktop;
}

HWND GetDlgItem(HWND dlg, int id) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(dlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && static_cast<int>(cw->id) == id) return c;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

namespace {
// The list is taken first so that the callback may create or destroy
// windows.
BOOL Enumerate(const std::vector<HWND>& list, WNDENUMPROC fn, LPARAM l, bool recurse) {
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!fn(h, l)) return FALSE;
        if (recurse && !Enumerate(ChildrenOf(h), fn, l, true)) return FALSE;
    }
    return TRUE;
}
} // namespace

BOOL EnumWindows(WNDENUMPROC fn, LPARAM l) {
    if (!fn) return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> g(Lock());
        list = T().topLevel;
    }
    return Enumerate(list, fn, l, false);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM l) {
    if (!fn) return FALSE;
    if (!parent || parent == kDesktop) return EnumWindows(fn, l);
    Enumerate(ChildrenOf(parent), fn, l, true);
    return TRUE;
}

HWND FindWindowW(LPCWSTR cls, LPCWSTR name) {
    std::lock_guard<std::mutex> g(Lock());
    auto c = cls ? FindClass(cls) : nullptr;
    if (cls && !c) return nullptr;
    for (HWND h : T().topLevel) {
        Window* w = Find(h);
        if (!w || (c && w->cls != c)) continue;
        if (name && w->text != name) continue;
        return h;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD pid) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return 0;
    if (pid) *pid = GetCurrentProcessId();
    return w->tid;
}

// ---- Window words -----------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return 0;
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    default: break;
    }
    if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
        static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size())
        return w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool styleChange = false;
    DWORD oldStyle = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        switch (index) {
        case GWL_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWL_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWL_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
            return old;
        case GWL_STYLE:
            oldStyle = w->style;
            old = static_cast<LONG>(w->style);
            // Visibility changes through ShowWindow only.
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
            styleChange = true;
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWL_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWL_ID:
            old = w->id;
            w->id = value;
            return old;
        default:
            if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
                static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
                LONG_PTR& slot = w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
                old = slot;
                slot = value;
                return old;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    if (styleChange) {
        struct STYLESTRUCT {
            DWORD oldStyle, newStyle;
        } ss{oldStyle, static_cast<DWORD>(value)};
        Send(h, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&ss));
    }
    return old;
}

LONG GetWindowLongW(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrW(h, index)); }
LONG SetWindowLongW(HWND h, int index, LONG v) { return static_cast<LONG>(SetWindowLongPtrW(h, index, v)); }

// ---- Text and properties ----------------------------------------------------

BOOL SetWindowTextW(HWND h, LPCWSTR s) {
    if (!IsWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Send(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND h, LPWSTR buf, int max) {
    if (!buf || max <= 0) return 0;
    buf[0] = 0;
    DWORD tid = 0;
    std::u16string text;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        tid = w->tid;
        text = w->text;
    }
    // Another thread's window is not asked: its text is read as it is, so a
    // hung owner cannot hang the caller.
    if (tid == GetCurrentThreadId())
        return static_cast<int>(Send(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND h) {
    DWORD tid = 0;
    size_t len = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return 0;
        tid = w->tid;
        len = w->text.size();
    }
    if (tid == GetCurrentThreadId()) return static_cast<int>(Send(h, WM_GETTEXTLENGTH));
    return static_cast<int>(len);
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR s) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextW(c, s) : FALSE;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR s, int max) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        if (s && max > 0) s[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, s, max));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL bSigned) {
    std::u16string text;
    if (bSigned && static_cast<int>(value) < 0) {
        text = u"-";
        value = 0u - value;
    }
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    text += digits;
    return SetDlgItemTextW(dlg, id, text.c_str());
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL bSigned) {
    if (ok) *ok = FALSE;
    char16_t buf[64];
    if (!GetDlgItemTextW(dlg, id, buf, 64) && !GetDlgItem(dlg, id)) return 0;
    const char16_t* p = buf;
    while (*p == u' ') ++p;
    bool neg = false;
    if (bSigned && *p == u'-') {
        neg = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    uint64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - u'0');
        if (v > (bSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    if (bSigned && !neg && v > 0x7FFFFFFFull) return 0;
    if (ok) *ok = TRUE;
    return neg ? static_cast<UINT>(0u - static_cast<UINT>(v)) : static_cast<UINT>(v);
}

namespace {
std::u16string PropKey(LPCWSTR s) {
    if (IS_INTRESOURCE(s)) return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(s)));
    std::u16string k = s;
    plat::MakeUpper(k);
    return k;
}
} // namespace

BOOL SetPropW(HWND h, LPCWSTR s, HANDLE data) {
    if (!s) return FALSE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    w->props[PropKey(s)] = data;
    return TRUE;
}

HANDLE GetPropW(HWND h, LPCWSTR s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return nullptr;
    auto it = w->props.find(PropKey(s));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND h, LPCWSTR s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return nullptr;
    auto it = w->props.find(PropKey(s));
    if (it == w->props.end()) return nullptr;
    HANDLE d = it->second;
    w->props.erase(it);
    return d;
}

// ---- Geometry ---------------------------------------------------------------

int GetSystemMetrics(int index) {
    const RECT s = ScreenRect();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return s.right;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN: return s.bottom;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVSCROLL: return 13;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT: return 1;
    default: return 0;
    }
}

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
    if (!r) return FALSE;
    const RECT f = FrameFor(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle);
    r->left -= f.left;
    r->top -= f.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    r->right += f.right;
    r->bottom += f.bottom;
    return TRUE;
}

BOOL GetWindowRect(HWND h, LPRECT r) {
    if (!r) return FALSE;
    if (h == kDesktop) {
        *r = ScreenRect();
        return TRUE;
    }
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return FALSE;
    const POINT o = WindowOrigin(*w);
    *r = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT r) {
    if (!r) return FALSE;
    if (h == kDesktop) {
        *r = ScreenRect();
        return TRUE;
    }
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return FALSE;
    const LONG cx = (w->rect.right - w->rect.left) - w->frame.left - w->frame.right;
    const LONG cy = (w->rect.bottom - w->rect.top) - w->frame.top - w->frame.bottom;
    *r = RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
    return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT p) {
    if (!p) return FALSE;
    if (h == kDesktop) return TRUE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    const POINT o = ClientOrigin(*w);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT p) {
    if (!p) return FALSE;
    if (h == kDesktop) return TRUE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    const POINT o = ClientOrigin(*w);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < n; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {
// The deepest visible window under a screen point, below `start`;
// disabled children pass the point to their parent, as for input.
HWND HitChild(HWND start, POINT pt, bool skipDisabled) {
    Window* w = Find(start);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const POINT o = WindowOrigin(*cw);
        const RECT r{o.x, o.y, o.x + (cw->rect.right - cw->rect.left), o.y + (cw->rect.bottom - cw->rect.top)};
        if (!RectHas(r, pt)) continue;
        if (skipDisabled && (cw->style & WS_DISABLED)) return start;
        return HitChild(c, pt, skipDisabled);
    }
    return start;
}
} // namespace

namespace plat::ui {
HWND TopLevelAt(POINT pt) {
    for (HWND h : T().topLevel) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        const RECT r = w->rect;
        if (RectHas(r, pt)) return h;
    }
    return nullptr;
}
HWND WindowAt(POINT pt) {
    HWND top = TopLevelAt(pt);
    return top ? HitChild(top, pt, true) : nullptr;
}
} // namespace plat::ui

HWND WindowFromPoint(POINT pt) {
    std::lock_guard<std::mutex> g(Lock());
    return WindowAt(pt);
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(parent);
    if (!w) return nullptr;
    const POINT o = ClientOrigin(*w);
    const POINT s{pt.x + o.x, pt.y + o.y};
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        const POINT co = WindowOrigin(*cw);
        const RECT r{co.x, co.y, co.x + (cw->rect.right - cw->rect.left), co.y + (cw->rect.bottom - cw->rect.top)};
        if (RectHas(r, s)) return c;
    }
    const LONG cx = (w->rect.right - w->rect.left) - w->frame.left - w->frame.right;
    const LONG cy = (w->rect.bottom - w->rect.top) - w->frame.top - w->frame.bottom;
    return (pt.x >= 0 && pt.y >= 0 && pt.x < cx && pt.y < cy) ? parent : nullptr;
}

// ---- Show, move, z-order ----------------------------------------------------

BOOL ShowWindow(HWND h, int cmd) {
    bool wasVisible;
    bool child;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    const bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    const bool activate = show && !child &&
                          (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE);
    if (!activate) flags |= SWP_NOACTIVATE;
    if (show != wasVisible) {
        Send(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        SetWindowPos(h, nullptr, 0, 0, 0, 0, flags);
    }
    if (activate && IsWindow(h)) SetActiveWindow(h);
    if (!show && IsWindow(h)) {
        // Hiding the active window or the one with the focus moves them on.
        HWND top = GetAncestor(h, GA_ROOT);
        if (GetActiveWindow() == top && top == h) SetActiveWindow(nullptr);
        HWND f = GetFocus();
        if (f == h || IsChild(h, f)) SetFocus(child ? GetParent(h) : nullptr);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
    return SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

// Moves h in its sibling list after `after` (or to the top/bottom).
void Reorder(Window& w, HWND after) {
    auto& sib = SiblingsOf(w);
    sib.erase(std::remove(sib.begin(), sib.end(), w.hwnd), sib.end());
    if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w.exStyle &= ~WS_EX_TOPMOST;
    auto pos = sib.begin();
    if (after == HWND_BOTTOM) {
        pos = sib.end();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        if (!w.parent && !(w.exStyle & WS_EX_TOPMOST)) {
            while (pos != sib.end()) {
                Window* s = Find(*pos);
                if (!s || !(s->exStyle & WS_EX_TOPMOST)) break;
                ++pos;
            }
        }
    } else {
        auto it = std::find(sib.begin(), sib.end(), after);
        pos = it == sib.end() ? sib.begin() : it + 1;
    }
    sib.insert(pos, w.hwnd);
}

} // namespace

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{h, after, x, y, cx, cy, flags};
    RECT oldScreen{};
    bool wasVisible;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return FALSE;
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
        wasVisible = IsVisibleChain(*w);
        const POINT o = WindowOrigin(*w);
        oldScreen = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    }
    if (!(flags & SWP_NOSENDCHANGING)) Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    bool moved = false, sized = false, frameChanged = false;
    RECT newScreen{};
    bool nowVisible;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return FALSE;
        const RECT r{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
        if (flags & SWP_FRAMECHANGED) {
            w->frame = FrameFor(w->style, w->exStyle);
            frameChanged = true;
        }
        if (!(flags & SWP_NOZORDER)) Reorder(*w, wp.hwndInsertAfter);
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        nowVisible = IsVisibleChain(*w);
        const POINT o = WindowOrigin(*w);
        newScreen = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    }
    const bool zChanged = !(flags & SWP_NOZORDER);
    if (!(flags & SWP_NOREDRAW)) {
        if (wasVisible && (moved || sized || !nowVisible || zChanged)) InvalidateScreen(oldScreen);
        if (nowVisible && (moved || sized || !wasVisible || frameChanged || zChanged)) InvalidateScreen(newScreen);
    }
    wp.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(flags & SWP_NOACTIVATE) && nowVisible && !(GetWindowLongW(h, GWL_STYLE) & WS_CHILD) &&
        GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
        SetActiveWindow(h);
    return TRUE;
}

BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---- Window procedures ------------------------------------------------------

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT m, WPARAM w, LPARAM l) {
    return proc ? proc(h, m, w, l) : DefWindowProcW(h, m, w, l);
}

namespace plat::ui {
LRESULT DefaultPaintMessage(HWND h, UINT m, WPARAM w, LPARAM l); // Paint.cpp
LRESULT DefaultInputMessage(HWND h, UINT m, WPARAM w, LPARAM l); // Input.cpp
} // namespace plat::ui

LRESULT DefWindowProcW(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            std::lock_guard<std::mutex> g(Lock());
            if (Window* w = Find(h)) w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r) return 0;
        std::lock_guard<std::mutex> g(Lock());
        if (Window* w = Find(h)) {
            const RECT f = FrameFor(w->style, w->exStyle);
            r->left += f.left;
            r->top += f.top;
            r->right -= f.right;
            r->bottom -= f.bottom;
            if (r->right < r->left) r->right = r->left;
            if (r->bottom < r->top) r->bottom = r->top;
        }
        return 0;
    }
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return FALSE;
        w->text = Text(reinterpret_cast<LPCWSTR>(lp));
        w->ncPaint = true;
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<LPWSTR>(lp);
        const size_t max = static_cast<size_t>(wp);
        if (!buf || max == 0) return 0;
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return 0;
        const size_t n = std::min(w->text.size(), max - 1);
        std::copy_n(w->text.data(), n, buf);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
        {
            std::lock_guard<std::mutex> g(Lock());
            if (Window* w = Find(h)) w->font = reinterpret_cast<HFONT>(wp);
        }
        if (LOWORD(lp)) InvalidateClient(h, nullptr, true, false);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETREDRAW: {
        std::lock_guard<std::mutex> g(Lock());
        if (Window* w = Find(h)) w->redraw = wp != 0;
        return 0;
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        if (!pos) return 0;
        if (!(pos->flags & SWP_NOSIZE)) {
            RECT c;
            GetClientRect(h, &c);
            SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
        }
        if (!(pos->flags & SWP_NOMOVE)) {
            LPARAM at = 0;
            {
                std::lock_guard<std::mutex> g(Lock());
                if (Window* w = Find(h)) at = MAKELPARAM(w->rect.left + w->frame.left, w->rect.top + w->frame.top);
            }
            SendMessageW(h, WM_MOVE, 0, at);
        }
        return 0;
    }
    case WM_NCHITTEST: {
        POINT p{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
        RECT wr;
        if (!GetWindowRect(h, &wr) || !RectHas(wr, p)) return HTNOWHERE;
        ScreenToClient(h, &p);
        RECT c;
        GetClientRect(h, &c);
        if (RectHas(c, p)) return HTCLIENT;
        return (GetWindowLongW(h, GWL_STYLE) & WS_CAPTION) == WS_CAPTION && p.y < 0 ? HTCAPTION : HTBORDER;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_ERASEBKGND:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_PRINTCLIENT: return DefaultPaintMessage(h, m, wp, lp);
    case WM_ACTIVATE:
    case WM_MOUSEACTIVATE:
    case WM_SETCURSOR:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSCHAR:
    case WM_CHAR: return DefaultInputMessage(h, m, wp, lp);
    default: return 0;
    }
}
