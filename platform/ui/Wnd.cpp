// CWnd: binding window objects to handles, creation and subclassing, the
// message-map search and the calls of the handlers by their signatures,
// command routing and CCmdUI.
#include "platform/platform.h"

#include <vector>
#include "platform/ui/Wnd.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowTable.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

constexpr const char16_t* kSuperProp = u"#AfxSuperProc";

struct HandleMap {
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMap& Map() {
    static HandleMap* m = new HandleMap;
    return *m;
}

// The object that CreateEx is making a window for on this thread; bound to
// the window before its first message.
thread_local CWnd* t_creating = nullptr;

void OnCreated(HWND h) {
    CWnd* w = t_creating;
    if (!w) return;
    t_creating = nullptr;
    w->SubclassWindow(h);
}

void OnDestroyed(HWND h) {
    std::unique_ptr<CWnd> temp;
    {
        std::lock_guard<std::mutex> g(Map().lock);
        auto it = Map().temporary.find(h);
        if (it == Map().temporary.end()) return;
        temp = std::move(it->second);
        Map().temporary.erase(it);
    }
    temp->m_hWnd = nullptr;  // gone already: nothing for the destructor to do
}

}  // namespace

namespace plat::ui {
// The next window made on this thread binds to wnd (dialogs, whose windows
// are made by the dialog functions rather than CreateEx).
void BindNextWindow(CWnd* wnd) { t_creating = wnd; }
}  // namespace plat::ui

namespace {

// The windows' own pre-translation, from the message's window up to its
// top-level window; the first that takes the message ends the walk.
BOOL WalkPreTranslateTree(MSG* msg) {
    for (HWND h = msg->hwnd; h && ::IsWindow(h);) {
        if (CWnd* w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(msg)) return TRUE;
        if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
        h = ::GetParent(h);
    }
    return FALSE;
}

void InstallHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::ui::EnsureInit();
        plat::ui::SetWindowLifeHooks(&OnCreated, &OnDestroyed);
        plat::SetWindowPreTranslator(&WalkPreTranslateTree);
    });
}

const AFX_MSGMAP_ENTRY kRootEntries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
const AFX_MSGMAP kRootMap = {nullptr, kRootEntries};

}  // namespace

namespace plat {

const AFX_MSGMAP* RootMessageMap() { return &kRootMap; }

const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                if (e->nMessage != message) continue;
                const bool codeMatches =
                    message == WM_NOTIFY ? static_cast<WORD>(e->nCode) == static_cast<WORD>(code) : e->nCode == code;
                if (codeMatches && id >= e->nID && id <= e->nLastID) return e;
                continue;
            }
            if (e->nMessage == 0xC000 && e->nSig > AfxSig_notify) {
                // A registered message: nSig points at the variable with the id.
                if (*reinterpret_cast<const UINT*>(e->nSig) == message && message) return e;
                continue;
            }
            if (e->nMessage == message && e->nMessage != WM_COMMAND && e->nMessage != WM_NOTIFY) return e;
        }
    }
    return nullptr;
}

BOOL RouteCommand(CCmdTarget* target, const AFX_MSGMAP* map, UINT id, int code, void* extra, void* handlerInfo) {
    UINT message = WM_COMMAND;
    UINT c = static_cast<UINT>(code);
    if (code != static_cast<int>(CN_UPDATE_COMMAND_UI) && HIWORD(static_cast<UINT>(code)) == WM_NOTIFY) {
        message = WM_NOTIFY;
        c = LOWORD(static_cast<UINT>(code));
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(map, message, c, id);
    if (!e) return FALSE;
    if (handlerInfo) return TRUE;  // only asked whether there is a handler
    return DispatchCommandEntry(target, e, id, extra);
}

BOOL DispatchCommandEntry(CCmdTarget* t, const AFX_MSGMAP_ENTRY* e, UINT id, void* extra) {
    switch (e->nSig) {
    case AfxSig_cmd: (t->*(e->pfn))(); return TRUE;
    case AfxSig_cmdw: (t->*plat::FromPmsg<void (CCmdTarget::*)(UINT)>(e->pfn))(id); return TRUE;
    case AfxSig_cmdui: {
        auto* ui = static_cast<CCmdUI*>(extra);
        (t->*plat::FromPmsg<void (CCmdTarget::*)(CCmdUI*)>(e->pfn))(ui);
        return ui && ui->m_bContinueRouting ? FALSE : TRUE;
    }
    case AfxSig_notify: {
        auto* n = static_cast<AFX_NOTIFY*>(extra);
        if (!n) return FALSE;
        (t->*plat::FromPmsg<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(n->pNMHDR, n->pResult);
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace plat

// ---- CCmdUI -------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
    if (m_pOther && m_pOther->m_hWnd) ::EnableWindow(m_pOther->m_hWnd, on);
}

void CCmdUI::SetCheck(int check) {
    m_nCheck = check;
    if (m_pOther && m_pOther->m_hWnd) m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

void CCmdUI::SetText(LPCTSTR text) {
    m_strText = text ? text : u"";
    m_bTextSet = TRUE;
    if (m_pOther && m_pOther->m_hWnd) m_pOther->SetWindowText(m_strText.GetString());
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    auto* wnd = dynamic_cast<CWnd*>(target);
    if (!wnd) return FALSE;
    const BOOL handled = wnd->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    // An item without an update handler is enabled when some command
    // handler takes it.
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        int found = 0;
        Enable(wnd->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &found) ? TRUE : FALSE);
    }
    return handled;
}

// ---- CWnd -----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

CWnd::CWnd() { InstallHooks(); }

CWnd::~CWnd() {
    if (!m_hWnd) return;
    HWND h = m_hWnd;
    const bool mine = FromHandlePermanent(h) == this;
    UnsubclassWindow();
    if (mine && ::IsWindow(h) && ::GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) ::DestroyWindow(h);
}

const AFX_MSGMAP* PASCAL CWnd::GetThisMessageMap() { return plat::RootMessageMap(); }
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd* PASCAL CWnd::FromHandlePermanent(HWND h) {
    if (!h) return nullptr;
    std::lock_guard<std::mutex> g(Map().lock);
    auto it = Map().permanent.find(h);
    return it == Map().permanent.end() ? nullptr : it->second;
}

CWnd* PASCAL CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* p = FromHandlePermanent(h)) return p;
    if (!::IsWindow(h)) return nullptr;
    std::lock_guard<std::mutex> g(Map().lock);
    auto& slot = Map().temporary[h];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = h;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND h) {
    if (!h || m_hWnd) return FALSE;
    std::lock_guard<std::mutex> g(Map().lock);
    m_hWnd = h;
    Map().permanent[h] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    std::lock_guard<std::mutex> g(Map().lock);
    auto it = Map().permanent.find(h);
    if (it != Map().permanent.end() && it->second == this) Map().permanent.erase(it);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
    if (!Attach(h)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(h, GWLP_WNDPROC));
    if (old != &AfxWndProc) {
        m_pfnSuper = old;
        ::SetPropW(h, kSuperProp, reinterpret_cast<HANDLE>(old));
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    }
    PreSubclassWindow();
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND c = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return c ? SubclassWindow(c) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    if (m_pfnSuper && ::IsWindow(h)) {
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        ::RemovePropW(h, kSuperProp);
    }
    m_pfnSuper = nullptr;
    return Detach();
}

LPCTSTR AfxRegisterWndClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
    // One class per combination, named by its values as the framework does.
    static std::mutex lock;
    static std::vector<std::unique_ptr<std::u16string>> names;
    std::string n = "Afx:" + std::to_string(style) + ":" + std::to_string(reinterpret_cast<uintptr_t>(cursor)) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(background)) + ":" +
                    std::to_string(reinterpret_cast<uintptr_t>(icon));
    const std::u16string name = plat::FromUtf8(n);
    std::lock_guard<std::mutex> g(lock);
    for (auto& s : names)
        if (*s == name) return s->c_str();
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name.c_str();
    RegisterClassW(&wc);
    names.push_back(std::make_unique<std::u16string>(name));
    return names.back()->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)));
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR cls, LPCTSTR name, DWORD style, const RECT& r, CWnd* parent, UINT id, void*) {
    return CreateEx(0, cls, name, style | WS_CHILD, r, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR cls, LPCTSTR name, DWORD style, const RECT& r, CWnd* parent, UINT id,
                    LPVOID param) {
    InstallHooks();
    CREATESTRUCT cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = cls;
    cs.lpszName = name;
    cs.style = static_cast<LONG>(style);
    cs.x = r.left;
    cs.y = r.top;
    cs.cx = r.right - r.left;
    cs.cy = r.bottom - r.top;
    cs.hwndParent = parent ? parent->m_hWnd : nullptr;
    cs.hMenu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)) : nullptr;
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    t_creating = this;
    HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                               cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    t_creating = nullptr;
    if (!h) return FALSE;
    return m_hWnd == h;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

namespace {

// A framework exception thrown by a handler ends the message, not the
// program: the thread's object (the application's on a thread without one)
// reports it and chooses the answer; a window that failed to paint is
// validated so that it does not ask again at once.
LRESULT ProcessWndProcException(CException* e, const MSG& msg) {
    CWinThread* thread = AfxGetThread();
    if (!thread) thread = AfxGetApp();
    LRESULT r = 0;
    try {
        if (thread) {
            r = thread->ProcessWndProcException(e, &msg);
        } else {
            if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError(MB_ICONEXCLAMATION);
            r = CWinThread::WndProcExceptionResult(&msg);
        }
    } catch (...) {
        // A report that fails itself must not take the message loop with it.
    }
    if (msg.message == WM_PAINT && ::IsWindow(msg.hwnd)) {
        // As the default handler does: the window is valid, frame and all.
        PAINTSTRUCT ps;
        if (::BeginPaint(msg.hwnd, &ps)) ::EndPaint(msg.hwnd, &ps);
    }
    e->Delete();
    return r;
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    CWnd* self = CWnd::FromHandlePermanent(h);
    if (!self) {
        auto super = reinterpret_cast<WNDPROC>(::GetPropW(h, kSuperProp));
        return super ? ::CallWindowProcW(super, h, m, w, l) : ::DefWindowProcW(h, m, w, l);
    }
    const MSG saved = self->m_current;
    self->m_current = MSG{h, m, w, l, 0, {0, 0}};
    LRESULT r = 0;
    try {
        r = self->WindowProc(m, w, l);
    } catch (CException* e) {
        r = ProcessWndProcException(e, MSG{h, m, w, l, 0, {0, 0}});
    }
    if (m == WM_NCDESTROY) {
        // The last message: the object lets go of the window.
        ::RemovePropW(h, kSuperProp);
        self->m_pfnSuper = nullptr;
        self->Detach();
        self->PostNcDestroy();
        return r;
    }
    // A handler may have destroyed the window, and with it an object that
    // deletes itself then: touch the object only while it still has it.
    if (CWnd::FromHandlePermanent(h) == self) self->m_current = saved;
    return r;
}

LRESULT CWnd::WindowProc(UINT m, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    if (!OnWndMsg(m, w, l, &r)) r = DefWindowProc(m, w, l);
    return r;
}

LRESULT CWnd::DefWindowProc(UINT m, WPARAM w, LPARAM l) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, m, w, l);
    return ::DefWindowProcW(m_hWnd, m, w, l);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

BOOL CWnd::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* result) {
    if (m == WM_COMMAND) {
        if (OnCommand(w, l)) {
            *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (m == WM_NOTIFY) {
        LRESULT r = 0;
        if (OnNotify(w, l, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    // Every WM_CTLCOLOR* goes to the one OnCtlColor entry.
    const UINT key = (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) ? WM_CTLCOLORSTATIC : m;
    const AFX_MSGMAP_ENTRY* e = plat::FindMessageEntry(GetMessageMap(), key, 0, 0);
    if (!e) return FALSE;
    return CallEntry(e, m, w, l, result);
}

BOOL CWnd::CallEntry(const AFX_MSGMAP_ENTRY* e, UINT m, WPARAM w, LPARAM l, LRESULT* result) {
    LRESULT r = 0;
    auto pt = [l] { return CPoint(l); };
    switch (e->nSig) {
    case AfxSig_vv: (this->*plat::FromPmsg<void (CWnd::*)()>(e->pfn))(); break;
    case AfxSig_lwl: r = (this->*plat::FromPmsg<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(w, l); break;
    case AfxSig_is:
        r = (this->*plat::FromPmsg<int (CWnd::*)(LPCREATESTRUCT)>(e->pfn))(reinterpret_cast<LPCREATESTRUCT>(l));
        break;
    case AfxSig_vwii:
        (this->*plat::FromPmsg<void (CWnd::*)(UINT, int, int)>(e->pfn))(
            static_cast<UINT>(w), static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l)));
        break;
    case AfxSig_vii:
        (this->*plat::FromPmsg<void (CWnd::*)(int, int)>(e->pfn))(static_cast<SHORT>(LOWORD(l)),
                                                                  static_cast<SHORT>(HIWORD(l)));
        break;
    case AfxSig_vwp: (this->*plat::FromPmsg<void (CWnd::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(w), pt()); break;
    case AfxSig_vwww:
        (this->*plat::FromPmsg<void (CWnd::*)(UINT, UINT, UINT)>(e->pfn))(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
        break;
    case AfxSig_vw: (this->*plat::FromPmsg<void (CWnd::*)(UINT_PTR)>(e->pfn))(static_cast<UINT_PTR>(w)); break;
    case AfxSig_bD:
        r = (this->*plat::FromPmsg<BOOL (CWnd::*)(CDC*)>(e->pfn))(CDC::FromHandle(reinterpret_cast<HDC>(w)));
        break;
    case AfxSig_vW:
        (this->*plat::FromPmsg<void (CWnd::*)(CWnd*)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(w)));
        break;
    case AfxSig_vwwS:
        (this->*plat::FromPmsg<void (CWnd::*)(UINT, UINT, CScrollBar*)>(e->pfn))(
            LOWORD(w), HIWORD(w), static_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(l))));
        break;
    case AfxSig_hDWw:
        r = reinterpret_cast<LRESULT>((this->*plat::FromPmsg<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
            CDC::FromHandle(reinterpret_cast<HDC>(w)), FromHandle(reinterpret_cast<HWND>(l)), m - WM_CTLCOLORMSGBOX));
        break;
    case AfxSig_bWww:
        r = (this->*plat::FromPmsg<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(w)),
                                                                               LOWORD(l), HIWORD(l));
        break;
    case AfxSig_vbw:
        (this->*plat::FromPmsg<void (CWnd::*)(BOOL, UINT)>(e->pfn))(static_cast<BOOL>(w), static_cast<UINT>(l));
        break;
    case AfxSig_vwWb:
        (this->*plat::FromPmsg<void (CWnd::*)(UINT, CWnd*, BOOL)>(e->pfn))(
            LOWORD(w), FromHandle(reinterpret_cast<HWND>(l)), HIWORD(w) != 0);
        break;
    case AfxSig_iWww:
        r = (this->*plat::FromPmsg<int (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(w)),
                                                                              LOWORD(l), HIWORD(l));
        break;
    case AfxSig_vWp:
        (this->*plat::FromPmsg<void (CWnd::*)(CWnd*, CPoint)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(w)), pt());
        break;
    case AfxSig_bwsp:
        r = (this->*plat::FromPmsg<BOOL (CWnd::*)(UINT, short, CPoint)>(e->pfn))(LOWORD(w),
                                                                                 static_cast<short>(HIWORD(w)), pt());
        break;
    case AfxSig_vb: (this->*plat::FromPmsg<void (CWnd::*)(BOOL)>(e->pfn))(static_cast<BOOL>(w)); break;
    default:
        if (e->nMessage == 0xC000) {  // registered message
            r = (this->*plat::FromPmsg<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(w, l);
            break;
        }
        return FALSE;
    }
    *result = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM w, LPARAM l) {
    const UINT id = LOWORD(w);
    UINT code = HIWORD(w);
    // Menus and accelerators: no control, the code is a command.
    if (!l) code = CN_COMMAND;
    return OnCmdMsg(id, static_cast<int>(code), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM l, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(l);
    if (!nm) return FALSE;
    AFX_NOTIFY n{result, nm};
    return OnCmdMsg(static_cast<UINT>(nm->idFrom), static_cast<int>(MAKELONG(static_cast<WORD>(nm->code), WM_NOTIFY)),
                    &n, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    return plat::RouteCommand(this, GetMessageMap(), id, code, extra, handlerInfo);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::GetWindowText(CString& s) const {
    const int n = ::GetWindowTextLengthW(m_hWnd);
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(n));
    s = CString(buf.c_str());
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM w, LPARAM l, BOOL deep, BOOL onlyPerm) const {
    // The children are taken first: a handler may create or destroy windows.
    std::vector<HWND> children;
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) children.push_back(h);
    for (HWND h : children) {
        if (!::IsWindow(h)) continue;
        if (!onlyPerm || FromHandlePermanent(h)) ::SendMessageW(h, message, w, l);
        if (deep && ::IsWindow(h)) {
            CWnd child;
            child.m_hWnd = h;
            child.SendMessageToDescendants(message, w, l, TRUE, onlyPerm);
            child.m_hWnd = nullptr;
        }
    }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    const DWORD old = GetStyle();
    const DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(now));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

CDC* CWnd::GetDC() {
    auto* dc = new CDC;
    dc->m_hDC = ::GetDC(m_hWnd);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    const int r = ::ReleaseDC(m_hWnd, dc->Detach());
    delete dc;
    return r;
}

void CWnd::CenterWindow(CWnd* alternate) {
    const bool child = (GetStyle() & WS_CHILD) != 0;
    HWND centre = alternate ? alternate->GetSafeHwnd() : (child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
    RECT me{}, on{}, area{};
    ::GetWindowRect(m_hWnd, &me);
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        on = area;
        if (centre && centre != parent) {
            ::GetClientRect(centre, &on);
            ::MapWindowPoints(centre, parent, reinterpret_cast<POINT*>(&on), 2);
        }
    } else {
        // A hidden or minimised owner shows nothing to centre on.
        if (centre && (!::IsWindowVisible(centre) || (::GetWindowLongW(centre, GWL_STYLE) & WS_MINIMIZE)))
            centre = nullptr;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (::GetMonitorInfoW(::MonitorFromWindow(centre ? centre : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi))
            area = mi.rcWork;
        else
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        on = area;
        if (centre) ::GetWindowRect(centre, &on);
    }
    const int w = me.right - me.left, h = me.bottom - me.top;
    int x = (on.left + on.right) / 2 - w / 2, y = (on.top + on.bottom) / 2 - h / 2;
    // On the screen; a window larger than the area keeps its top-left corner in it.
    if (x + w > area.right) x = area.right - w;
    if (x < area.left) x = area.left;
    if (y + h > area.bottom) y = area.bottom - h;
    if (y < area.top) y = area.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::UpdateData(BOOL) { return TRUE; }
void CWnd::DoDataExchange(CDataExchange*) {}

// The default handlers pass the message on as it came.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnEnable(BOOL) { Default(); }

void CListBox::GetText(int i, CString& s) const {
    const LRESULT n = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i));
    if (n < 0) {
        s = CString();
        return;
    }
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(static_cast<size_t>(n));
    s = CString(buf.c_str());
}
