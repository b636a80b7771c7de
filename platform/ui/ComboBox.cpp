// The combo box control: a list of strings shown one at a time, chosen
// with the arrow keys or messages; CBS_DROPDOWN keeps a text of its own.
// The dropped-down list is a state only: it is not drawn as a pop-up.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {

namespace {

struct ComboState {
    ListState list;
    bool dropped = false;
};

// The list box message that stands for a combo box message.
UINT ListMessage(UINT m) {
    switch (m) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_SELECTSTRING: return LB_SELECTSTRING;
    case CB_SETCURSEL: return LB_SETCURSEL;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    default: return 0;
    }
}

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// The list box code sorts by LBS_SORT; the combo box's flag is CBS_SORT.
LRESULT ToList(HWND h, ComboState* s, UINT m, WPARAM w, LPARAM l) {
    if ((m == CB_ADDSTRING || m == CB_INSERTSTRING) && (Style(h) & CBS_SORT) && m == CB_ADDSTRING) {
        const std::u16string t = l ? reinterpret_cast<LPCWSTR>(l) : u"";
        int at = 0;
        while (at < static_cast<int>(s->list.items.size()) &&
               plat::CompareNoCase(s->list.items[static_cast<size_t>(at)].text, t) <= 0)
            ++at;
        return ListBoxMessage(h, &s->list, LB_INSERTSTRING, static_cast<WPARAM>(at), l);
    }
    return ListBoxMessage(h, &s->list, ListMessage(m), w, l);
}

void ShowSelection(HWND h, ComboState* s) {
    if ((Style(h) & 3) != CBS_DROPDOWNLIST && s->list.cur >= 0)
        DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->list.items[static_cast<size_t>(s->list.cur)].text.c_str()));
    InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, HDC dc, ComboState* s) {
    RECT r;
    GetClientRect(h, &r);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    HBRUSH b = ControlBrush(h, dc, WM_CTLCOLOREDIT);
    FillRect(dc, &r, b);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    const int bw = GetSystemMetrics(SM_CXVSCROLL);
    RECT arrow{r.right - bw, r.top, r.right, r.bottom};
    DrawFrameControl(dc, &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0u : DFCS_INACTIVE) |
                                                 (s->dropped ? DFCS_PUSHED : 0u));
    RECT tr{r.left + 2, r.top, arrow.left - 1, r.bottom};
    std::u16string text = (Style(h) & 3) == CBS_DROPDOWNLIST
                              ? (s->list.cur >= 0 ? s->list.items[static_cast<size_t>(s->list.cur)].text : u"")
                              : WindowText(h);
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    if (HasFocus(h) && (Style(h) & 3) == CBS_DROPDOWNLIST) {
        FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    DrawLabel(dc, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, enabled);
    if (oldFont) SelectObject(dc, oldFont);
}

} // namespace

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ComboState* s = ControlState<ComboState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    if (ListMessage(m)) {
        const LRESULT r = ToList(h, s, m, w, l);
        if (m == CB_SETCURSEL || m == CB_SELECTSTRING || m == CB_RESETCONTENT) ShowSelection(h, s);
        return r;
    }
    switch (m) {
    case WM_NCCREATE:
        AttachState<ComboState>(h);
        return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<ComboState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
        if (!HasFocus(h)) SetFocus(h);
        SendMessageW(h, CB_SHOWDROPDOWN, !s->dropped, 0);
        return 0;
    case CB_SHOWDROPDOWN:
        if ((w != 0) != s->dropped) {
            s->dropped = w != 0;
            NotifyParent(h, s->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
            InvalidateRect(h, nullptr, FALSE);
        }
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case WM_KEYDOWN: {
        const int n = static_cast<int>(s->list.items.size());
        if (w == VK_F4) return SendMessageW(h, CB_SHOWDROPDOWN, !s->dropped, 0);
        if ((w == VK_RETURN || w == VK_ESCAPE) && s->dropped) {
            SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
            return 0;
        }
        if (!n) return 0;
        int i = s->list.cur;
        if (w == VK_UP) i = i <= 0 ? 0 : i - 1;
        else if (w == VK_DOWN) i = i < 0 ? 0 : std::min(i + 1, n - 1);
        else if (w == VK_HOME) i = 0;
        else if (w == VK_END) i = n - 1;
        else return 0;
        if (i != s->list.cur) {
            s->list.cur = i;
            ShowSelection(h, s);
            NotifyParent(h, CBN_SELCHANGE);
        }
        return 0;
    }
    case WM_CHAR: {
        if ((Style(h) & 3) != CBS_DROPDOWNLIST) {
            // The text part takes the character as an edit line would.
            std::u16string t = WindowText(h);
            if (w == 8) {
                if (!t.empty()) t.pop_back();
            } else if (w >= 0x20) {
                t.push_back(static_cast<char16_t>(w));
            } else {
                return 0;
            }
            DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
            InvalidateRect(h, nullptr, TRUE);
            NotifyParent(h, CBN_EDITCHANGE);
            return 0;
        }
        const char16_t c[2] = {static_cast<char16_t>(w), 0};
        if (c[0] < 0x20) return 0;
        const LRESULT found = ListBoxMessage(h, &s->list, LB_FINDSTRING, static_cast<WPARAM>(s->list.cur), reinterpret_cast<LPARAM>(c));
        if (found != LB_ERR && found != s->list.cur) {
            s->list.cur = static_cast<int>(found);
            ShowSelection(h, s);
            NotifyParent(h, CBN_SELCHANGE);
        }
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (m == WM_KILLFOCUS && s->dropped) SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
        InvalidateRect(h, nullptr, FALSE);
        NotifyParent(h, m == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if ((Style(h) & 3) == CBS_DROPDOWNLIST) {
            const std::u16string t = s->list.cur >= 0 ? s->list.items[static_cast<size_t>(s->list.cur)].text : u"";
            if (m == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
            auto* buf = reinterpret_cast<char16_t*>(l);
            if (!buf || !w) return 0;
            const size_t n = std::min(t.size(), static_cast<size_t>(w) - 1);
            std::copy_n(t.data(), n, buf);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        return DefWindowProcW(h, m, w, l);
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

} // namespace plat::ui
