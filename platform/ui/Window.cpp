// Windows and window classes: the tables, the classes, creation and
// destruction. Window words, text and properties are in WindowProps.cpp,
// rectangles, showing and z-order in WindowGeometry.cpp, the default window
// procedure in WindowProc.cpp.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>
#include <atomic>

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
    uintptr_t nextHandle = 0x20000;  // above the desktop's handle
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

HWND NewHandle() {
    Tables& t = T();
    t.nextHandle += 4;
    return reinterpret_cast<HWND>(t.nextHandle);
}

void Unlink(Window& w) {
    auto& sib = SiblingsOf(w);
    sib.erase(std::remove(sib.begin(), sib.end(), w.hwnd), sib.end());
}

std::vector<HWND> ChildrenOf(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    return w ? w->children : std::vector<HWND>{};
}

}  // namespace
void ForgetScrollBars(HWND h);  // ScrollBar.cpp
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
    // The menu bar goes with its window, as on the platform.
    if (victim->menu && IsMenu(victim->menu)) DestroyMenu(victim->menu);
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

}  // namespace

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

Window::~Window() {
    if (region) DeleteObject(region);
}

RECT FrameOf(const Window& w) {
    RECT f = FrameFor(w.style, w.exStyle);
    if (w.menu && !(w.style & WS_CHILD)) f.top += GetSystemMetrics(SM_CYMENU);
    return f;
}

RECT MenuBarRow(const Window& w) {
    if (!w.menu || (w.style & WS_CHILD)) return RECT{0, 0, 0, 0};
    const RECT f = FrameFor(w.style, w.exStyle);
    const int width = w.rect.right - w.rect.left;
    return RECT{f.left, f.top, width - f.right, f.top + GetSystemMetrics(SM_CYMENU)};
}

HRGN WindowShape(const Window& w) {
    const POINT o = WindowOrigin(w);
    HRGN shape = CreateRectRgn(o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top));
    if (w.region) {
        HRGN own = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(own, w.region, nullptr, RGN_COPY);
        OffsetRgn(own, o.x, o.y);
        CombineRgn(shape, shape, own, RGN_AND);
        DeleteObject(own);
    }
    return shape;
}

RECT FrameFor(DWORD style, DWORD exStyle) {
    int edge = 0;
    if (style & (WS_DLGFRAME | WS_THICKFRAME))
        edge = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        edge = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE)
        edge += GetSystemMetrics(SM_CXEDGE);
    else if (exStyle & WS_EX_STATICEDGE)
        edge += GetSystemMetrics(SM_CXBORDER);
    RECT f{edge, edge, edge, edge};
    if ((style & WS_CAPTION) == WS_CAPTION) f.top += GetSystemMetrics(SM_CYCAPTION);
    if (style & WS_VSCROLL) f.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) f.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return f;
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

std::optional<DWORD> WindowThread(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    const Window* w = Find(h);
    return w ? std::optional<DWORD>(w->tid) : std::nullopt;
}

std::optional<DWORD> WindowThreadOrFail(HWND h) {
    std::lock_guard<std::mutex> g(Lock());
    const Window* w = FindOrFail(h);
    return w ? std::optional<DWORD>(w->tid) : std::nullopt;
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

}  // namespace plat::ui

using namespace plat::ui;

// ---- Classes ----------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
    EnsureInit();
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpszClassName[0] || wc->cbWndExtra < 0 ||
        wc->cbClsExtra < 0) {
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
    c->wc.lpszClassName = nullptr;  // the name lives in c->name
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
}  // namespace plat::ui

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

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    EnsureInit();
    plat::CurrentMessageQueue();  // the window's messages arrive there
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
        if (style & WS_CHILD)
            w->parent = parent;
        else
            w->owner = parent ? RootOf(*Find(parent)) : nullptr;
        w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
        w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        w->menu = (style & WS_CHILD) ? nullptr : menu;
        w->instance = instance;
        w->extra.resize((static_cast<size_t>(w->cls->wc.cbWndExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR));
        w->tid = GetCurrentThreadId();
        w->frame = FrameOf(*w);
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
    CREATESTRUCTW cs{param,      instance,  menu,   parent, cy, cx, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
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
    HWND owner = nullptr;
    LONG_PTR id = 0;
    bool notify = false;
    bool wasActive = false;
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
        wasActive = StateOf(w->tid).active == h;
        owner = w->owner;
        for (auto& [oh, ow] : T().windows)
            if (ow->owner == h) owned.push_back(oh);
        parent = w->parent;
        id = w->id;
        notify = (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (IsWindowVisible(h))
        SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (notify && parent)
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)), reinterpret_cast<LPARAM>(h));
    DestroyTree(h);
    // As a hidden one, the active window that goes hands the activation on
    // (after its destroy message, in which it may enable its owner again).
    if (wasActive && !GetActiveWindow()) SetActiveWindow(NextActiveWindow(h, owner));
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
}  // namespace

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
