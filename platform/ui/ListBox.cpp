// The list box control: strings with item data, sorted or in the order
// given, single or multiple selection, chosen by click or arrow keys.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {

namespace {

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }
bool Multi(HWND h) { return (Style(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int Visible(HWND h, const ListState* s) {
    RECT r;
    GetClientRect(h, &r);
    return std::max<int>(1, (r.bottom - r.top) / s->itemHeight);
}

void EnsureVisible(HWND h, ListState* s, int i) {
    if (i < 0) return;
    const int n = Visible(h, s);
    if (i < s->top)
        s->top = i;
    else if (i >= s->top + n)
        s->top = i - n + 1;
}

void Paint(HWND h, HDC dc, ListState* s) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = ControlBrush(h, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &r, b);
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    const bool multi = Multi(h);
    for (int i = s->top, y = 0; i < static_cast<int>(s->items.size()) && y < r.bottom; ++i, y += s->itemHeight) {
        RECT ir{0, y, r.right, y + s->itemHeight};
        const bool sel = multi ? s->items[static_cast<size_t>(i)].selected : i == s->cur;
        COLORREF oldText = 0;
        if (sel) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        RECT tr = ir;
        tr.left += 2;
        DrawLabel(dc, s->items[static_cast<size_t>(i)].text, tr,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX |
                      ((Style(h) & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0),
                  enabled);
        if (sel) SetTextColor(dc, oldText);
        if (i == s->cur && HasFocus(h)) DrawFocusRect(dc, &ir);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

int Find(const ListState* s, int after, const char16_t* text, bool exact) {
    if (!text) return LB_ERR;
    const std::u16string want = text;
    const int n = static_cast<int>(s->items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (after + k + n) % n;
        const std::u16string& t = s->items[static_cast<size_t>(i)].text;
        const bool hit = exact ? plat::CompareNoCase(t, want) == 0
                               : t.size() >= want.size() && plat::CompareNoCase(t.substr(0, want.size()), want) == 0;
        if (hit) return i;
    }
    return LB_ERR;
}

int Insert(HWND h, ListState* s, int at, const char16_t* text) {
    ListItem item;
    item.text = text ? text : u"";
    if (at < 0 || at > static_cast<int>(s->items.size())) at = static_cast<int>(s->items.size());
    if (Style(h) & LBS_SORT) {
        at = 0;
        while (at < static_cast<int>(s->items.size()) &&
               plat::CompareNoCase(s->items[static_cast<size_t>(at)].text, item.text) <= 0)
            ++at;
    }
    s->items.insert(s->items.begin() + at, item);
    if (s->cur >= at) ++s->cur;
    InvalidateRect(h, nullptr, TRUE);
    return at;
}

// The user moved the selection: select, scroll and tell the parent.
void Choose(HWND h, ListState* s, int i) {
    if (i < 0 || i >= static_cast<int>(s->items.size())) return;
    if (Multi(h)) {
        s->cur = i;
    } else {
        if (s->cur == i) return;
        s->cur = i;
    }
    EnsureVisible(h, s, i);
    InvalidateRect(h, nullptr, TRUE);
    if (Style(h) & LBS_NOTIFY) NotifyParent(h, LBN_SELCHANGE);
}

}  // namespace

LRESULT ListBoxMessage(HWND h, ListState* s, UINT m, WPARAM w, LPARAM l) {
    const int n = static_cast<int>(s->items.size());
    const int i = static_cast<int>(w);
    switch (m) {
    case LB_ADDSTRING: return Insert(h, s, -1, reinterpret_cast<LPCWSTR>(l));
    case LB_INSERTSTRING: return Insert(h, s, i, reinterpret_cast<LPCWSTR>(l));
    case LB_DELETESTRING:
        if (i < 0 || i >= n) return LB_ERR;
        s->items.erase(s->items.begin() + i);
        if (s->cur == i)
            s->cur = -1;
        else if (s->cur > i)
            --s->cur;
        InvalidateRect(h, nullptr, TRUE);
        return n - 1;
    case LB_RESETCONTENT:
        s->items.clear();
        s->cur = -1;
        s->top = 0;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL: return s->cur >= 0 && s->cur < n ? s->cur : LB_ERR;
    case LB_SETCURSEL:
        if (i < -1 || i >= n) {
            s->cur = -1;
            InvalidateRect(h, nullptr, TRUE);
            return LB_ERR;
        }
        s->cur = i;
        EnsureVisible(h, s, i);
        InvalidateRect(h, nullptr, TRUE);
        return i == -1 ? LB_ERR : i;
    case LB_SETSEL: {
        const int idx = static_cast<int>(l);
        if (idx < -1 || idx >= n) return LB_ERR;
        for (int k = 0; k < n; ++k)
            if (idx == -1 || k == idx) s->items[static_cast<size_t>(k)].selected = w != 0;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case LB_GETSEL:
        if (i < 0 || i >= n) return LB_ERR;
        return Multi(h) ? s->items[static_cast<size_t>(i)].selected : i == s->cur;
    case LB_GETSELCOUNT: {
        if (!Multi(h)) return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const ListItem& it) { return it.selected; });
    }
    case LB_GETTEXT:
        if (i < 0 || i >= n || !l) return LB_ERR;
        {
            const std::u16string& t = s->items[static_cast<size_t>(i)].text;
            std::copy(t.begin(), t.end(), reinterpret_cast<char16_t*>(l));
            reinterpret_cast<char16_t*>(l)[t.size()] = 0;
            return static_cast<LRESULT>(t.size());
        }
    case LB_GETTEXTLEN:
        return i < 0 || i >= n ? LB_ERR : static_cast<LRESULT>(s->items[static_cast<size_t>(i)].text.size());
    case LB_GETITEMDATA: return i < 0 || i >= n ? LB_ERR : s->items[static_cast<size_t>(i)].data;
    case LB_SETITEMDATA:
        if (i < 0 || i >= n) return LB_ERR;
        s->items[static_cast<size_t>(i)].data = l;
        return 0;
    case LB_FINDSTRING: return Find(s, i, reinterpret_cast<LPCWSTR>(l), false);
    case LB_FINDSTRINGEXACT: return Find(s, i, reinterpret_cast<LPCWSTR>(l), true);
    case LB_SELECTSTRING: {
        const int found = Find(s, i, reinterpret_cast<LPCWSTR>(l), false);
        if (found != LB_ERR) ListBoxMessage(h, s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
        return found;
    }
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
        if (i < 0 || i >= std::max(n, 1)) return LB_ERR;
        s->top = i;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETITEMHEIGHT: return s->itemHeight;
    case LB_SETITEMHEIGHT:
        if (LOWORD(l) == 0 || LOWORD(l) > 255) return LB_ERR;
        s->itemHeight = LOWORD(l);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETITEMRECT: {
        if (i < 0 || i >= n || !l) return LB_ERR;
        RECT c;
        GetClientRect(h, &c);
        *reinterpret_cast<RECT*>(l) = RECT{0, (i - s->top) * s->itemHeight, c.right, (i - s->top + 1) * s->itemHeight};
        return 0;
    }
    default: return LB_ERR;
    }
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ListState* s = ControlState<ListState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    if (m >= LB_ADDSTRING && m <= LB_FINDSTRINGEXACT) return ListBoxMessage(h, s, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<ListState>(h); return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<ListState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!HasFocus(h)) SetFocus(h);
        const int y = static_cast<SHORT>(HIWORD(l));
        const int i = s->top + y / s->itemHeight;
        if (i < 0 || i >= static_cast<int>(s->items.size())) return 0;
        if (Multi(h)) s->items[static_cast<size_t>(i)].selected = !s->items[static_cast<size_t>(i)].selected;
        Choose(h, s, i);
        if (Multi(h)) {
            InvalidateRect(h, nullptr, TRUE);
            if (GetWindowLongW(h, GWL_STYLE) & LBS_NOTIFY) NotifyParent(h, LBN_SELCHANGE);
        }
        if (m == WM_LBUTTONDBLCLK && (GetWindowLongW(h, GWL_STYLE) & LBS_NOTIFY)) NotifyParent(h, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN: {
        const int n = static_cast<int>(s->items.size());
        if (!n) return 0;
        int i = s->cur;
        switch (w) {
        case VK_UP: i = i <= 0 ? 0 : i - 1; break;
        case VK_DOWN: i = i < 0 ? 0 : std::min(i + 1, n - 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        case VK_PRIOR: i = std::max(0, (i < 0 ? 0 : i) - Visible(h, s)); break;
        case VK_NEXT: i = std::min(n - 1, (i < 0 ? 0 : i) + Visible(h, s)); break;
        case VK_SPACE:
            if (Multi(h) && i >= 0) {
                s->items[static_cast<size_t>(i)].selected = !s->items[static_cast<size_t>(i)].selected;
                InvalidateRect(h, nullptr, TRUE);
                if (GetWindowLongW(h, GWL_STYLE) & LBS_NOTIFY) NotifyParent(h, LBN_SELCHANGE);
            }
            return 0;
        default: return 0;
        }
        Choose(h, s, i);
        return 0;
    }
    case WM_CHAR: {
        // A typed letter moves to the next item that starts with it.
        const char16_t c[2] = {static_cast<char16_t>(w), 0};
        if (c[0] < 0x20) return 0;
        const int found = Find(s, s->cur, c, false);
        if (found != LB_ERR) Choose(h, s, found);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, FALSE);
        if (GetWindowLongW(h, GWL_STYLE) & LBS_NOTIFY) NotifyParent(h, m == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
