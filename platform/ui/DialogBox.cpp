// Dialog boxes: templates read from memory (plain and extended layouts,
// dialog units turned into pixels with the dialog's font), the dialog
// window class and its default procedure, modal and modeless dialogs, and
// keyboard navigation (IsDialogMessage).
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/WindowTable.h"

#include <cmath>
#include <cstring>

namespace plat::ui {
namespace {

// The base units of the system font, used when the template names none
// and while the raster has no text metrics.
constexpr int kBaseX = 6, kBaseY = 13;
// A template with more items than this is taken as broken.
constexpr size_t kMaxItems = 2000;

struct DialogInfo {
    DLGPROC proc = nullptr;
    bool done = false;
    INT_PTR result = 0;
    HFONT font = nullptr;  // made for the dialog; deleted with it
    int baseX = kBaseX, baseY = kBaseY;
    WORD defId = IDOK;
};

std::mutex g_infoLock;
std::unordered_map<HWND, std::shared_ptr<DialogInfo>> g_info;

std::shared_ptr<DialogInfo> Info(HWND h) {
    std::lock_guard<std::mutex> g(g_infoLock);
    auto it = g_info.find(h);
    return it == g_info.end() ? nullptr : it->second;
}

// The dialog's font from the template, and the base units it gives.
HFONT MakeFont(HDC screen, WORD points, const std::u16string& face, WORD weight, bool italic, int* bx, int* by) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>((points * GetScreenFormat().dpi + 36) / 72);
    lf.lfWeight = weight ? weight : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.data(), n, lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    if (f && screen) {
        HGDIOBJ old = SelectObject(screen, f);
        TEXTMETRICW tm{};
        SIZE sz{0, 0};
        if (GetTextMetricsW(screen, &tm)) {
            // The average width of the 52 letters, rounded, is the
            // horizontal base unit.
            static const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            GetTextExtentPoint32W(screen, letters, 52, &sz);
            *bx = sz.cx > 0 ? static_cast<int>((sz.cx / 26 + 1) / 2) : kBaseX;
            *by = tm.tmHeight > 0 ? tm.tmHeight : kBaseY;
        }
        SelectObject(screen, old);
    }
    return f;
}

// Reads the template's variable parts. A reader that runs past a sane
// size fails rather than reading on.
class Reader {
public:
    explicit Reader(const void* p) : m_p(static_cast<const uint8_t*>(p)) {}
    WORD Word() {
        WORD w;
        std::memcpy(&w, m_p, 2);
        m_p += 2;
        return w;
    }
    DWORD Dword() {
        DWORD d;
        std::memcpy(&d, m_p, 4);
        m_p += 4;
        return d;
    }
    short Short() { return static_cast<short>(Word()); }
    // A string or an ordinal (0xFFFF then a WORD): the ordinal as "#n".
    std::u16string SzOrOrd(WORD* ordinal = nullptr) {
        WORD first = Word();
        if (first == 0xFFFF) {
            const WORD o = Word();
            if (ordinal) *ordinal = o;
            return u"#" + std::u16string(1, static_cast<char16_t>(o));
        }
        std::u16string s;
        while (first != 0 && s.size() < 4096) {
            s.push_back(static_cast<char16_t>(first));
            first = Word();
        }
        if (ordinal) *ordinal = 0;
        return s;
    }
    void AlignDword() {
        const uintptr_t a = reinterpret_cast<uintptr_t>(m_p);
        m_p += (4 - (a & 3)) & 3;
    }
    void Skip(size_t n) { m_p += n; }

private:
    const uint8_t* m_p;
};

LPCWSTR ClassForAtom(WORD atom) {
    switch (atom) {
    case 0x80: return WC_BUTTON;
    case 0x81: return WC_EDIT;
    case 0x82: return WC_STATIC;
    case 0x83: return WC_LISTBOX;
    case 0x84: return WC_SCROLLBAR;
    case 0x85: return WC_COMBOBOX;
    default: return nullptr;
    }
}

struct Item {
    DWORD style, exStyle;
    short x, y, cx, cy;
    DWORD id;
    std::u16string cls, text;
    WORD clsAtom = 0;
    LPCWSTR clsName() const { return clsAtom ? ClassForAtom(clsAtom) : cls.c_str(); }
};

struct Template {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string cls, title, face;
    WORD points = 0, weight = 0;
    bool italic = false;
    std::vector<Item> items;
};

bool Parse(LPCDLGTEMPLATE t, Template* out) {
    if (!t) return false;
    Reader r(t);
    const WORD w0 = r.Word(), w1 = r.Word();
    const bool ex = w0 == 1 && w1 == 0xFFFF;
    size_t count;
    if (ex) {
        r.Dword();  // help id
        out->exStyle = r.Dword();
        out->style = r.Dword();
    } else {
        out->style = static_cast<DWORD>(w0) | (static_cast<DWORD>(w1) << 16);
        out->exStyle = r.Dword();
    }
    count = r.Word();
    out->x = r.Short();
    out->y = r.Short();
    out->cx = r.Short();
    out->cy = r.Short();
    if (count > kMaxItems) return false;
    r.SzOrOrd();  // menu: dialogs of this system carry none
    out->cls = r.SzOrOrd();
    out->title = r.SzOrOrd();
    if (out->style & DS_SETFONT) {
        out->points = r.Word();
        if (ex) {
            out->weight = r.Word();
            const WORD italicCharset = r.Word();
            out->italic = (italicCharset & 0xFF) != 0;
        }
        out->face = r.SzOrOrd();
    }
    for (size_t i = 0; i < count; ++i) {
        r.AlignDword();
        Item it{};
        if (ex) {
            r.Dword();  // help id
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = r.Short();
        it.y = r.Short();
        it.cx = r.Short();
        it.cy = r.Short();
        it.id = ex ? r.Dword() : r.Word();
        it.cls = r.SzOrOrd(&it.clsAtom);
        it.text = r.SzOrOrd();
        const WORD extra = r.Word();
        r.Skip(extra);
        if (it.clsAtom && !ClassForAtom(it.clsAtom)) return false;
        out->items.push_back(std::move(it));
    }
    return true;
}

int Px(int units, int base, int div) { return (units * base + div / 2) / div; }

// The control that gets the focus first: the first visible, enabled tab stop.
HWND FirstTabStop(HWND dlg) {
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const LONG st = GetWindowLongW(c, GWL_STYLE);
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) return c;
    }
    return nullptr;
}

void FocusControl(HWND c) {
    if (!c) return;
    SetFocus(c);
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(c, EM_SETSEL, 0, -1);
}

// The push button that Enter presses: the focused push button, else the
// default id's control.
HWND DefaultButton(HWND dlg) {
    HWND f = GetFocus();
    if (f && IsChild(dlg, f) && (SendMessageW(f, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        return f;
    const LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
    const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    return GetDlgItem(dlg, id);
}

void Press(HWND dlg, int id, HWND ctl) {
    if (ctl && !IsWindowEnabled(ctl)) {
        MessageBeep(0);
        return;
    }
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

}  // namespace

// The dialog class's window procedure: the dialog procedure first, the
// dialog's default handling for what it leaves.
LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(h, m, w, l); }

}  // namespace plat::ui

using namespace plat::ui;

LRESULT DefDlgProcW(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto info = Info(h);
    if (info && info->proc) {
        const INT_PTR handled = info->proc(h, m, w, l);
        switch (m) {
        // These answer with the procedure's own return value.
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
            if (handled) return handled;
            break;
        default:
            if (handled) return GetWindowLongPtrW(h, DWLP_MSGRESULT);
        }
    }
    switch (m) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(h, IDCANCEL);
        Press(h, IDCANCEL, cancel);
        return 0;
    }
    case DM_GETDEFID: return info ? MAKELRESULT(info->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (info) {
            // The old default button loses its frame, the new one gets it.
            if (HWND old = GetDlgItem(h, info->defId);
                old && (SendMessageW(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            info->defId = static_cast<WORD>(w);
            if (HWND now = GetDlgItem(h, info->defId);
                now && (SendMessageW(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
                SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    case WM_NEXTDLGCTL: {
        HWND c = l ? reinterpret_cast<HWND>(w) : GetNextDlgTabItem(h, GetFocus(), w != 0);
        FocusControl(c);
        return 0;
    }
    case WM_ACTIVATE:
        // Activating a dialog puts the focus back on a control.
        if (LOWORD(w) != WA_INACTIVE) {
            HWND f = GetFocus();
            if (!f || !IsChild(h, f)) FocusControl(FirstTabStop(h));
        }
        return 0;
    case WM_SETFOCUS: FocusControl(FirstTabStop(h)); return 0;
    case WM_NCDESTROY: {
        std::shared_ptr<DialogInfo> gone;
        {
            std::lock_guard<std::mutex> g(g_infoLock);
            auto it = g_info.find(h);
            if (it != g_info.end()) {
                gone = it->second;
                g_info.erase(it);
            }
        }
        if (gone && gone->font) DeleteObject(gone->font);
        return 0;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return DefWindowProcW(h, m, w, l);
    default: return DefWindowProcW(h, m, w, l);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATE t, HWND parent, DLGPROC proc, LPARAM param) {
    EnsureInit();
    Template tpl;
    if (!Parse(t, &tpl)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto info = std::make_shared<DialogInfo>();
    info->proc = proc;
    if (tpl.style & DS_SETFONT) {
        HDC screen = GetDC(nullptr);
        info->font = MakeFont(screen, tpl.points, tpl.face, tpl.weight, tpl.italic, &info->baseX, &info->baseY);
        ReleaseDC(nullptr, screen);
    }
    const DWORD style = tpl.style & ~(WS_VISIBLE | DS_SETFONT);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    auto outer = [&] {
        RECT r{0, 0, Px(tpl.cx, info->baseX, 4), Px(tpl.cy, info->baseY, 8)};
        AdjustWindowRectEx(&r, style, FALSE, tpl.exStyle);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    SIZE size = outer();
    // A window of its own that the screen cannot hold (a pad made for a
    // larger panel, a large pad font) is made with a smaller font, so
    // that all of it (its OK and Cancel too) is on the screen.
    if (!(style & WS_CHILD) && info->font && (size.cx > sw || size.cy > sh)) {
        HDC screen = GetDC(nullptr);
        for (WORD points = tpl.points; points > 4 && (size.cx > sw || size.cy > sh);) {
            const double scale = std::min(double(sw) / size.cx, double(sh) / size.cy);
            points = static_cast<WORD>(std::max(4.0, std::min(points - 1.0, std::floor(points * scale))));
            DeleteObject(info->font);
            info->font = MakeFont(screen, points, tpl.face, tpl.weight, tpl.italic, &info->baseX, &info->baseY);
            size = outer();
        }
        ReleaseDC(nullptr, screen);
    }
    const int w = size.cx, hgt = size.cy;
    int x = Px(tpl.x, info->baseX, 4), y = Px(tpl.y, info->baseY, 8);
    // A pop-up's place is on its owner's client area, unless it asks for the
    // screen's (DS_ABSALIGN).
    if (!(style & WS_CHILD) && !(tpl.style & DS_ABSALIGN) && parent) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    RECT area{0, 0, sw, sh};
    if (!(style & WS_CHILD)) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTOPRIMARY), &mi)) area = mi.rcWork;
        if (tpl.style & DS_CENTER) {
            // The work area's centre, not the owner's.
            x = area.left + ((area.right - area.left) - w) / 2;
            y = area.top + ((area.bottom - area.top) - hgt) / 2;
        } else if (POINT at; (tpl.style & DS_CENTERMOUSE) && GetCursorPos(&at)) {
            x = at.x - w / 2;
            y = at.y - hgt / 2;
        }
        // Moved back onto the screen where it would leave it.
        x = std::max<int>(area.left, std::min<int>(x, area.right - w));
        y = std::max<int>(area.top, std::min<int>(y, area.bottom - hgt));
    }
    LPCWSTR cls = tpl.cls.empty() ? WC_DIALOG : tpl.cls.c_str();
    WNDCLASSW wc{};
    if (!GetClassInfoW(inst, cls, &wc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The dialog procedure sees the messages from WM_SETFONT on; those of
    // the window's creation get the default handling.
    HWND dlg =
        CreateWindowExW(tpl.exStyle, cls, tpl.title.c_str(), style, x, y, w, hgt, parent, nullptr, inst, nullptr);
    if (dlg) {
        std::lock_guard<std::mutex> g(g_infoLock);
        g_info[dlg] = info;
    }
    if (!dlg) return nullptr;
    if (info->font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
    for (const Item& it : tpl.items) {
        const int ix = Px(it.x, info->baseX, 4), iy = Px(it.y, info->baseY, 8);
        const int iw = Px(it.cx, info->baseX, 4), ih = Px(it.cy, info->baseY, 8);
        HWND c =
            CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, it.clsName(), it.text.c_str(), it.style | WS_CHILD, ix,
                            iy, iw, ih, dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), inst, nullptr);
        if (!c) {
            if (!(tpl.style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                return nullptr;
            }
            continue;
        }
        if (info->font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
    }
    HWND first = FirstTabStop(dlg);
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
        HWND f = GetFocus();
        if (!f || !IsChild(dlg, f)) FocusControl(FirstTabStop(dlg));
    }
    if (IsWindow(dlg) && (tpl.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
    return IsWindow(dlg) ? dlg : nullptr;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATE t, HWND parent, DLGPROC proc, LPARAM param) {
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    // Made hidden, so that the owner is disabled before the dialog shows.
    HWND dlg = CreateDialogIndirectParamW(inst, t, owner, proc, param);
    if (!dlg) return -1;
    auto info = Info(dlg);
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    if (info && !info->done) {
        ShowWindow(dlg, SW_SHOW);
        plat::RunModalLoop(&info->done, dlg);
    }
    // A loop that ended before its dialog did (a stop, a quit) cancelled it.
    const INT_PTR result = !info ? -1 : info->done ? info->result : IDCANCEL;
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return result;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
    auto info = Info(dlg);
    if (!info) return FALSE;
    info->result = result;
    info->done = true;
    ShowWindow(dlg, SW_HIDE);
    // Wakes the modal loop so that it sees the flag.
    PostMessageW(dlg, WM_NULL, 0, 0);
    return TRUE;
}

namespace {
std::vector<HWND> Controls(HWND dlg) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    return all;
}
bool Usable(HWND c) {
    const LONG st = GetWindowLongW(c, GWL_STYLE);
    return (st & WS_VISIBLE) && !(st & WS_DISABLED);
}
}  // namespace

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    const auto all = Controls(dlg);
    if (all.empty()) return nullptr;
    const int n = static_cast<int>(all.size());
    int at = static_cast<int>(std::find(all.begin(), all.end(), ctl) - all.begin());
    if (at >= n) at = previous ? 0 : n - 1;
    for (int k = 1; k <= n; ++k) {
        const int i = ((previous ? at - k : at + k) % n + n) % n;
        if ((GetWindowLongW(all[static_cast<size_t>(i)], GWL_STYLE) & WS_TABSTOP) &&
            Usable(all[static_cast<size_t>(i)]))
            return all[static_cast<size_t>(i)];
    }
    return ctl;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    const auto all = Controls(dlg);
    auto it = std::find(all.begin(), all.end(), ctl);
    if (it == all.end()) return nullptr;
    auto first = it;
    while (first != all.begin() && !(GetWindowLongW(*first, GWL_STYLE) & WS_GROUP)) --first;
    auto last = it + 1;
    while (last != all.end() && !(GetWindowLongW(*last, GWL_STYLE) & WS_GROUP)) ++last;
    std::vector<HWND> group(first, last);
    const int n = static_cast<int>(group.size());
    const int at = static_cast<int>(std::find(group.begin(), group.end(), ctl) - group.begin());
    for (int k = 1; k <= n; ++k) {
        const int i = ((previous ? at - k : at + k) % n + n) % n;
        if (Usable(group[static_cast<size_t>(i)])) return group[static_cast<size_t>(i)];
    }
    return ctl;
}

namespace {
// The usable control whose text marks the letter ("&No" for n or N); a
// label's letter names the control that follows it in tab order.
HWND ControlOfMnemonic(HWND dlg, char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter <= u' ') return nullptr;
    for (HWND c : Controls(dlg)) {
        if (!Usable(c)) continue;
        const int n = GetWindowTextLengthW(c);
        if (n <= 0) continue;
        std::u16string text(static_cast<size_t>(n) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(c, text.data(), n + 1)));
        const bool label = (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) != 0;
        if (label && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX)) continue;
        if (MenuMnemonic(text) != letter) continue;
        return label ? GetNextDlgTabItem(dlg, c, FALSE) : c;
    }
    return nullptr;
}

// A letter typed where the focus takes no characters, or with Alt, goes to
// the control it marks: a push button is pressed, another button clicked,
// any other control focused. False when no control marks it.
bool PressMnemonic(HWND dlg, char16_t letter) {
    HWND c = ControlOfMnemonic(dlg, letter);
    if (!c) return false;
    const LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        Press(dlg, GetDlgCtrlID(c), c);
    } else {
        FocusControl(c);
        if (code & DLGC_BUTTON) SendMessageW(c, BM_CLICK, 0, 0);
    }
    return true;
}
}  // namespace

BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
    if (!msg || !dlg || (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd))) return FALSE;
    const LRESULT code =
        msg->hwnd ? SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            FocusControl(GetNextDlgTabItem(dlg, GetFocus(), GetKeyState(VK_SHIFT) < 0));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS) break;
            HWND next = GetNextDlgGroupItem(dlg, GetFocus(), msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            if (next) {
                FocusControl(next);
                // Arrows in a group of radio buttons choose as they move.
                if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            HWND b = DefaultButton(dlg);
            Press(dlg, b ? GetDlgCtrlID(b) : IDOK, b);
            return TRUE;
        }
        case VK_ESCAPE: Press(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL)); return TRUE;
        default: break;
        }
    }
    if (msg->message == WM_CHAR && !(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)) &&
        (msg->wParam == u'\r' || msg->wParam == 27 || msg->wParam == u'\t'))
        return TRUE;
    if (((msg->message == WM_CHAR && !(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS))) || msg->message == WM_SYSCHAR) &&
        PressMnemonic(dlg, static_cast<char16_t>(msg->wParam)))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND dlg, LPRECT r) {
    auto info = Info(dlg);
    if (!info || !r) return FALSE;
    r->left = Px(r->left, info->baseX, 4);
    r->right = Px(r->right, info->baseX, 4);
    r->top = Px(r->top, info->baseY, 8);
    r->bottom = Px(r->bottom, info->baseY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(kBaseX, kBaseY); }

namespace plat {

std::vector<WORD> BuildDialogTemplate(DWORD style, short x, short y, short cx, short cy, const std::u16string& title,
                                      WORD pointSize, const std::u16string& face,
                                      const std::vector<DialogItemSpec>& items) {
    std::vector<WORD> out;
    auto dword = [&](DWORD d) {
        out.push_back(LOWORD(d));
        out.push_back(HIWORD(d));
    };
    auto str = [&](const std::u16string& s) {
        for (char16_t c : s) out.push_back(c);
        out.push_back(0);
    };
    if (!face.empty()) style |= DS_SETFONT;
    dword(style);
    dword(0);
    out.push_back(static_cast<WORD>(items.size()));
    for (short v : {x, y, cx, cy}) out.push_back(static_cast<WORD>(v));
    out.push_back(0);  // no menu
    out.push_back(0);  // the dialog class
    str(title);
    if (style & DS_SETFONT) {
        out.push_back(pointSize);
        str(face);
    }
    for (const DialogItemSpec& it : items) {
        if (out.size() % 2) out.push_back(0);  // items start on a DWORD
        dword(it.style);
        dword(0);
        for (short v : {it.x, it.y, it.cx, it.cy}) out.push_back(static_cast<WORD>(v));
        out.push_back(it.id);
        str(it.className);
        str(it.text);
        out.push_back(0);  // no creation data
    }
    return out;
}

}  // namespace plat
