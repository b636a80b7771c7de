// The combo box control: a list of strings shown one at a time, chosen
// with the arrow keys, the dropped-down list or messages; CBS_DROPDOWN keeps
// a text of its own with a caret and a selection, as a one-line edit: the
// focus selects it whole, typing replaces the selection, a click on the text
// places the caret (only the arrow drops the list). The dropped-down list is a top-most pop-up below the
// box (above it when the screen ends) that holds the mouse while it is open:
// a click on an item chooses it, a click elsewhere closes the list. Typing
// into the text while the list is dropped lights the first item that begins
// with it, which Enter or a click takes; in a dialog, Enter and Escape are
// the dropped list's.
// The height a combo box is given (made or moved) is that of the box with
// its list dropped; the closed box is as tall as its text field, so that the
// controls under it stay visible and take their clicks.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {

namespace {

struct ComboState {
    ListState list;
    bool dropped = false;
    HWND popup = nullptr;
    // The text part (not CBS_DROPDOWNLIST): selection, caret at selEnd.
    size_t selStart = 0, selEnd = 0;
    size_t limit = 0x7FFFFFFE;
    int scroll = 0;  // pixels scrolled out at the left
    int givenHeight = 0;  // the box with its list dropped
    int rows = 1;  // rows the dropped list shows
    bool sizing = false;  // the box sets its own closed height
    // Typing into the text part while the list is dropped lit list.cur
    // without taking its text: the text is the operator's, not the item's.
    bool typedOver = false;
};

// The pop-up of a dropped list: its combo box and the item under the mouse.
struct PopupState {
    HWND combo = nullptr;
    int hot = -1;
};

constexpr int kDroppedRows = 8;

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
bool IsList(HWND h) { return (Style(h) & 3) == CBS_DROPDOWNLIST; }

void SelectAll(HWND h, ComboState* s) {
    s->selStart = 0;
    s->selEnd = WindowText(h).size();
}

// The text part's selection [a, b).
std::pair<size_t, size_t> Selection(ComboState* s, size_t length) {
    const size_t a = std::min({s->selStart, s->selEnd, length});
    const size_t b = std::min(std::max(s->selStart, s->selEnd), length);
    return {a, b};
}

// Items are put in here: the list box code sorts by LBS_SORT of the
// window's style, which for a combo box is the CBS_DROPDOWN bit; a combo box
// sorts by CBS_SORT only.
LRESULT ToList(HWND h, ComboState* s, UINT m, WPARAM w, LPARAM l) {
    if (m == CB_ADDSTRING || m == CB_INSERTSTRING) {
        ListItem item;
        item.text = l ? reinterpret_cast<LPCWSTR>(l) : u"";
        const int n = static_cast<int>(s->list.items.size());
        int at = m == CB_INSERTSTRING ? static_cast<int>(w) : n;
        if (at < 0 || at > n) at = n;
        if (m == CB_ADDSTRING && (Style(h) & CBS_SORT)) {
            at = 0;
            while (at < n && plat::CompareNoCase(s->list.items[static_cast<size_t>(at)].text, item.text) <= 0) ++at;
        }
        s->list.items.insert(s->list.items.begin() + at, std::move(item));
        if (s->list.cur >= at) ++s->list.cur;
        InvalidateRect(h, nullptr, TRUE);
        if (s->popup) InvalidateRect(s->popup, nullptr, FALSE);
        return at;
    }
    return ListBoxMessage(h, &s->list, ListMessage(m), w, l);
}

void ShowSelection(HWND h, ComboState* s) {
    s->typedOver = false;
    if (!IsList(h) && s->list.cur >= 0) {
        DefWindowProcW(h, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(s->list.items[static_cast<size_t>(s->list.cur)].text.c_str()));
        SelectAll(h, s);
    }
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
    DrawFrameControl(dc, &arrow, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (enabled ? 0u : DFCS_INACTIVE) | (s->dropped ? DFCS_PUSHED : 0u));
    RECT tr{r.left + 2, r.top, arrow.left - 1, r.bottom};
    std::u16string text = (Style(h) & 3) == CBS_DROPDOWNLIST
                              ? (s->list.cur >= 0 ? s->list.items[static_cast<size_t>(s->list.cur)].text : u"")
                              : WindowText(h);
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    if (IsList(h) || !enabled) {
        if (HasFocus(h) && IsList(h)) {
            FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        DrawLabel(dc, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, enabled);
    } else {
        // The text part as a one-line edit, scrolled to keep the caret in view.
        const int lh = LabelHeight(dc);
        const int top = tr.top + (tr.bottom - tr.top - lh) / 2;
        const size_t caret = std::min(s->selEnd, text.size());
        s->scroll = ScrollToCaret(s->scroll, TextExtent(dc, text, 0, caret), TextExtent(dc, text, 0, text.size()),
                                  tr.right - tr.left - 1);
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, tr.left, tr.top, tr.right, tr.bottom);
        // With the focus: the selection, or the caret where there is none.
        const bool focused = HasFocus(h);
        const auto [a, b] = Selection(s, text.size());
        PaintTextLine(dc, text, 0, text.size(), tr.left - s->scroll, top, lh, focused ? a : 0, focused ? b : 0,
                      focused && a == b ? caret : std::u16string::npos, true);
        RestoreDC(dc, saved);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

void FollowTyping(HWND h, ComboState* s);

// Replaces the text part's selection as typed: the limit, the caret after
// what was put in, the notifications.
void ReplaceText(HWND h, ComboState* s, const std::u16string& with) {
    std::u16string t = WindowText(h);
    const auto [a, b] = Selection(s, t.size());
    const size_t kept = t.size() - (b - a);
    const size_t room = s->limit > kept ? s->limit - kept : 0;
    const std::u16string put = with.substr(0, room);
    if (put.empty() && a == b) {
        if (!with.empty()) MessageBeep(MB_OK);
        return;
    }
    t.replace(a, b - a, put);
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    s->selStart = s->selEnd = a + put.size();
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, CBN_EDITUPDATE);
    NotifyParent(h, CBN_EDITCHANGE);
    FollowTyping(h, s);
}

// The character position of the text part nearest to x (client pixels).
size_t TextPositionAt(HWND h, ComboState* s, int x) {
    const std::u16string t = WindowText(h);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    RECT r;
    GetClientRect(h, &r);
    const int left = r.left + 2 + 2 - s->scroll;  // the sunken edge, then the margin
    const size_t best = NearestPosition(dc, t, 0, t.size(), left, x);
    if (old) SelectObject(dc, old);
    ReleaseDC(h, dc);
    return best;
}

// The closed box: the font's height, the sunken edge and a margin.
int ClosedHeight(HWND h) { return ControlLabelHeight(h) + 8; }

void SetClosedHeight(HWND h, ComboState* s) {
    RECT r;
    GetWindowRect(h, &r);
    s->sizing = true;
    SetWindowPos(h, nullptr, 0, 0, r.right - r.left, ClosedHeight(h),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    s->sizing = false;
}

// A height given from outside is the dropped box's; one no taller than the
// closed box keeps the list's height as it was.
LRESULT OnPosChanging(HWND h, ComboState* s, WINDOWPOS* wp) {
    if (wp && !(wp->flags & SWP_NOSIZE)) {
        const int closed = ClosedHeight(h);
        if (!s->sizing && wp->cy > closed) s->givenHeight = wp->cy;
        wp->cy = closed;
    }
    return 0;
}

void OpenList(HWND h, ComboState* s) {
    RECT wr;
    GetWindowRect(h, &wr);
    s->list.itemHeight = ControlLabelHeight(h) + 2;
    // The list fills the given height below the box in whole rows (inside
    // its 1-pixel border); a box given no room for a row shows up to
    // kDroppedRows of its items, so that it can still be chosen from.
    const int room = s->givenHeight - (wr.bottom - wr.top) - 2;
    const int rows = room >= s->list.itemHeight
                         ? room / s->list.itemHeight
                         : std::max(1, std::min(kDroppedRows, static_cast<int>(s->list.items.size())));
    s->rows = rows;
    const int height = rows * s->list.itemHeight + 2;
    int top = wr.bottom;
    if (top + height > GetSystemMetrics(SM_CYSCREEN) && wr.top - height >= 0) top = wr.top - height;
    if (s->list.cur >= 0) {
        s->list.top = std::clamp(s->list.top, std::max(0, s->list.cur - rows + 1), s->list.cur);
    } else {
        s->list.top = 0;
    }
    s->popup =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"ComboLBox", u"", WS_POPUP | WS_BORDER,
                        wr.left, top, wr.right - wr.left, height, h, nullptr, nullptr, nullptr);
    if (!s->popup) return;
    ControlState<PopupState>(s->popup)->combo = h;
    ShowWindow(s->popup, SW_SHOWNOACTIVATE);
    SetCapture(s->popup);
}

void CloseList(ComboState* s) {
    HWND popup = std::exchange(s->popup, nullptr);
    if (!popup) return;
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
}

// While the list is dropped, the first item that begins with the typed text
// (case-insensitive) is scrolled to the list's top and lit; when none does,
// or the text is empty, nothing is lit. The text stays as typed until an
// item is taken (Enter or a click).
void FollowTyping(HWND h, ComboState* s) {
    if (!s->popup || IsList(h)) return;
    const std::u16string t = WindowText(h);
    const int n = static_cast<int>(s->list.items.size());
    const LRESULT found = t.empty() ? LB_ERR
                                    : ListBoxMessage(h, &s->list, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(t.c_str()));
    s->list.cur = found == LB_ERR ? -1 : static_cast<int>(found);
    s->typedOver = true;
    if (s->list.cur >= 0) s->list.top = std::clamp(s->list.cur, 0, std::max(0, n - s->rows));
    // The typed match is what is lit, not the item under a resting pointer.
    if (PopupState* p = ControlState<PopupState>(s->popup)) p->hot = -1;
    InvalidateRect(s->popup, nullptr, FALSE);
}

// The list closes without an item taken: the text stays as typed, and the
// selection is the item of that very text, if any.
void KeepTypedText(HWND h, ComboState* s) {
    if (!s->typedOver) return;
    s->typedOver = false;
    const std::u16string t = WindowText(h);
    const LRESULT exact =
        ListBoxMessage(h, &s->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t.c_str()));
    s->list.cur = exact == LB_ERR ? -1 : static_cast<int>(exact);
}

void PaintList(HWND h, HDC dc, PopupState* p, ComboState* c) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    if (!c) return;
    HGDIOBJ old = SelectControlFont(p->combo, dc);
    const int ih = c->list.itemHeight;
    const int shown = p->hot >= 0 ? p->hot : c->list.cur;
    for (int i = c->list.top, y = 0; i < static_cast<int>(c->list.items.size()) && y < r.bottom; ++i, y += ih) {
        RECT item{0, y, r.right, y + ih};
        const bool lit = i == shown;
        if (lit) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        item.left += 2;
        DrawLabel(dc, c->list.items[static_cast<size_t>(i)].text, item,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (old) SelectObject(dc, old);
}

// The mouse in the dropped list: moving lights the item under it, a
// release on an item chooses it, a press outside closes the list.
LRESULT OnListMouse(HWND h, PopupState* p, ComboState* c, UINT m, LPARAM l) {
    if (!c) return 0;
    const POINT pt{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
    RECT r;
    GetClientRect(h, &r);
    const bool inside = RectHas(r, pt);
    const int at = inside ? c->list.top + pt.y / std::max(1, c->list.itemHeight) : -1;
    const int item = at < static_cast<int>(c->list.items.size()) ? at : -1;
    if (m == WM_MOUSEMOVE) {
        if (item != p->hot) {
            p->hot = item;
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    }
    if (m == WM_LBUTTONUP && inside && item < 0) return 0;
    if (m == WM_LBUTTONUP && !inside) return 0;  // the press that opened the list
    HWND combo = p->combo;
    if (item >= 0 && (m == WM_LBUTTONUP || inside)) {
        if (m == WM_LBUTTONDOWN) return 0;  // chosen on release
        const bool changed = item != c->list.cur || c->typedOver;
        c->list.cur = item;
        ShowSelection(combo, c);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        NotifyParent(combo, CBN_SELENDOK);
        if (changed) NotifyParent(combo, CBN_SELCHANGE);
        return 0;
    }
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    NotifyParent(combo, CBN_SELENDCANCEL);
    return 0;
}

LRESULT OnCreate(HWND h, WPARAM w, LPARAM l) {
    ComboState* s = AttachState<ComboState>(h);
    if (s && l) s->givenHeight = reinterpret_cast<const CREATESTRUCTW*>(l)->cy;
    // WS_VSCROLL and WS_HSCROLL of a combo box are its list's; the box
    // itself has no frame scroll bars.
    SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(Style(h) & ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL)));
    return DefWindowProcW(h, WM_NCCREATE, w, l);
}

// A click on the text part places the caret; anywhere else it drops or
// closes the list.
LRESULT OnLButtonDown(HWND h, ComboState* s, LPARAM l) {
    if (!HasFocus(h)) SetFocus(h);
    RECT r;
    GetClientRect(h, &r);
    const int x = static_cast<SHORT>(LOWORD(l));
    if (!IsList(h) && x < r.right - 2 - GetSystemMetrics(SM_CXVSCROLL)) {
        s->selStart = s->selEnd = TextPositionAt(h, s, x);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    SendMessageW(h, CB_SHOWDROPDOWN, !s->dropped, 0);
    return 0;
}

LRESULT OnSetEditSel(HWND h, ComboState* s, LPARAM l) {
    if (IsList(h)) return CB_ERR;
    const size_t len = WindowText(h).size();
    const int a = static_cast<SHORT>(LOWORD(l)), b = static_cast<SHORT>(HIWORD(l));
    if (a < 0) {
        s->selStart = s->selEnd;  // no selection
    } else {
        s->selStart = std::min(static_cast<size_t>(a), len);
        s->selEnd = b < 0 ? len : std::min(static_cast<size_t>(b), len);
    }
    InvalidateRect(h, nullptr, FALSE);
    return TRUE;
}

LRESULT OnGetEditSel(HWND h, ComboState* s, WPARAM w, LPARAM l) {
    if (IsList(h)) return CB_ERR;
    const auto [a, b] = Selection(s, WindowText(h).size());
    if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
    if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
    return MAKELRESULT(std::min<size_t>(a, 0xFFFF), std::min<size_t>(b, 0xFFFF));
}

LRESULT OnLimitText(HWND h, ComboState* s, WPARAM w) {
    if (IsList(h)) return CB_ERR;
    s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
    return TRUE;
}

LRESULT OnShowDropDown(HWND h, ComboState* s, WPARAM w) {
    if ((w != 0) != s->dropped) {
        s->dropped = w != 0;
        if (s->dropped) {
            NotifyParent(h, CBN_DROPDOWN);
            OpenList(h, s);
        } else {
            KeepTypedText(h, s);
            CloseList(s);
            NotifyParent(h, CBN_CLOSEUP);
        }
        InvalidateRect(h, nullptr, FALSE);
    }
    return TRUE;
}

// The caret keys and Delete in the text part, as in a one-line edit.
void TextKey(HWND h, ComboState* s, WPARAM w) {
    const size_t len = WindowText(h).size();
    if (w == VK_DELETE) {
        if (s->selStart == s->selEnd) s->selEnd = std::min(s->selEnd + 1, len);
        ReplaceText(h, s, u"");
        return;
    }
    size_t caret = std::min(s->selEnd, len);
    if (w == VK_LEFT)
        caret = caret ? caret - 1 : 0;
    else if (w == VK_RIGHT)
        caret = std::min(caret + 1, len);
    else if (w == VK_HOME)
        caret = 0;
    else
        caret = len;
    s->selEnd = caret;
    if (GetKeyState(VK_SHIFT) >= 0) s->selStart = caret;
    InvalidateRect(h, nullptr, FALSE);
}

// Up, Down, Home and End step through the items.
void ListKey(HWND h, ComboState* s, WPARAM w) {
    const int n = static_cast<int>(s->list.items.size());
    if (!n) return;
    int i = s->list.cur;
    if (w == VK_UP)
        i = i <= 0 ? 0 : i - 1;
    else if (w == VK_DOWN)
        i = i < 0 ? 0 : std::min(i + 1, n - 1);
    else if (w == VK_HOME)
        i = 0;
    else if (w == VK_END)
        i = n - 1;
    else
        return;
    if (i != s->list.cur || s->typedOver) {
        s->list.cur = i;
        if (s->popup) {
            s->list.top = std::clamp(s->list.top, std::max(0, i - s->rows + 1), i);
            InvalidateRect(s->popup, nullptr, FALSE);
        }
        ShowSelection(h, s);
        NotifyParent(h, CBN_SELCHANGE);
    }
}

LRESULT OnKeyDown(HWND h, ComboState* s, WPARAM w) {
    if (w == VK_F4) return SendMessageW(h, CB_SHOWDROPDOWN, !s->dropped, 0);
    if ((w == VK_RETURN || w == VK_ESCAPE) && s->dropped) {
        // Enter takes the item the typing lit; Escape leaves the text typed.
        if (w == VK_RETURN && s->typedOver && s->list.cur >= 0) {
            ShowSelection(h, s);
            NotifyParent(h, CBN_SELCHANGE);
        }
        SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
    }
    if (!IsList(h) && (w == VK_LEFT || w == VK_RIGHT || w == VK_HOME || w == VK_END || w == VK_DELETE))
        TextKey(h, s, w);
    else
        ListKey(h, s, w);
    return 0;
}

// The text part takes the character as an edit line would; a drop-down
// list chooses the next item that starts with it.
LRESULT OnChar(HWND h, ComboState* s, WPARAM w) {
    if (!IsList(h)) {
        if (w == 8) {
            if (s->selStart == s->selEnd && s->selEnd > 0) s->selStart = std::min(s->selEnd, WindowText(h).size()) - 1;
            ReplaceText(h, s, u"");
        } else if (w == 1) {  // Ctrl+A
            SelectAll(h, s);
            InvalidateRect(h, nullptr, FALSE);
        } else if (w >= 0x20) {
            ReplaceText(h, s, std::u16string(1, static_cast<char16_t>(w)));
        }
        return 0;
    }
    const char16_t c[2] = {static_cast<char16_t>(w), 0};
    if (c[0] < 0x20) return 0;
    const LRESULT found =
        ListBoxMessage(h, &s->list, LB_FINDSTRING, static_cast<WPARAM>(s->list.cur), reinterpret_cast<LPARAM>(c));
    if (found != LB_ERR && found != s->list.cur) {
        s->list.cur = static_cast<int>(found);
        ShowSelection(h, s);
        NotifyParent(h, CBN_SELCHANGE);
    }
    return 0;
}

// Alt+Down and Alt+Up drop or close the list, as F4 does.
LRESULT OnSysKeyDown(HWND h, ComboState* s, WPARAM w, LPARAM l) {
    if (w == VK_DOWN || w == VK_UP) return SendMessageW(h, CB_SHOWDROPDOWN, !s->dropped, 0);
    return DefWindowProcW(h, WM_SYSKEYDOWN, w, l);
}

// A dialog turns Enter and Escape into its buttons; while the list is
// dropped they are the list's.
LRESULT OnGetDlgCode(ComboState* s, LPARAM l) {
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    const MSG* msg = reinterpret_cast<const MSG*>(l);
    if (s->dropped && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        code |= DLGC_WANTALLKEYS;
    return code;
}

LRESULT OnFocus(HWND h, ComboState* s, UINT m) {
    if (m == WM_KILLFOCUS && s->dropped) SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
    if (m == WM_SETFOCUS && !IsList(h)) SelectAll(h, s);
    InvalidateRect(h, nullptr, FALSE);
    NotifyParent(h, m == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
    return 0;
}

LRESULT OnSetText(HWND h, ComboState* s, WPARAM w, LPARAM l) {
    if (IsList(h)) {
        // A drop-down list shows only its items: the text chooses one.
        const LRESULT found = ListBoxMessage(h, &s->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), l);
        if (found == LB_ERR) return CB_ERR;
        s->list.cur = static_cast<int>(found);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    std::u16string t = l ? reinterpret_cast<LPCWSTR>(l) : u"";
    if (t.size() > s->limit) t.resize(s->limit);
    const LRESULT r = DefWindowProcW(h, WM_SETTEXT, w, reinterpret_cast<LPARAM>(t.c_str()));
    s->selStart = s->selEnd = 0;
    s->scroll = 0;
    InvalidateRect(h, nullptr, TRUE);
    return r;
}

// WM_GETTEXT and WM_GETTEXTLENGTH: a drop-down list's text is its item's.
LRESULT OnGetText(HWND h, ComboState* s, UINT m, WPARAM w, LPARAM l) {
    if (!IsList(h)) return DefWindowProcW(h, m, w, l);
    const std::u16string t = s->list.cur >= 0 ? s->list.items[static_cast<size_t>(s->list.cur)].text : u"";
    if (m == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
    auto* buf = reinterpret_cast<char16_t*>(l);
    if (!buf || !w) return 0;
    const size_t n = std::min(t.size(), static_cast<size_t>(w) - 1);
    std::copy_n(t.data(), n, buf);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
}

}  // namespace

LRESULT CALLBACK ComboListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        AttachState<PopupState>(h);
        return DefWindowProcW(h, m, w, l);
    }
    PopupState* p = ControlState<PopupState>(h);
    if (!p) return DefWindowProcW(h, m, w, l);
    ComboState* c = p->combo ? ControlState<ComboState>(p->combo) : nullptr;
    switch (m) {
    case WM_NCDESTROY: DetachState<PopupState>(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { PaintList(h, dc, p, c); });
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return OnListMouse(h, p, c, m, l);
    case WM_CAPTURECHANGED:
        if (c && reinterpret_cast<HWND>(l) != h && c->popup == h) PostMessageW(p->combo, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) return OnCreate(h, w, l);
    ComboState* s = ControlState<ComboState>(h);
    if (!s) return DefWindowProcW(h, m, w, l);
    if (ListMessage(m)) {
        const LRESULT r = ToList(h, s, m, w, l);
        if (m == CB_SETCURSEL || m == CB_SELECTSTRING || m == CB_RESETCONTENT) ShowSelection(h, s);
        return r;
    }
    switch (m) {
    case WM_NCDESTROY: DetachState<ComboState>(h); return 0;
    case WM_DESTROY: CloseList(s); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return OnGetDlgCode(s, l);
    // A second press in time comes as a double click: it is a press (it
    // drops or closes the list again).
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return OnLButtonDown(h, s, l);
    case CB_SETEDITSEL: return OnSetEditSel(h, s, l);
    case CB_GETEDITSEL: return OnGetEditSel(h, s, w, l);
    case CB_LIMITTEXT: return OnLimitText(h, s, w);
    case CB_SHOWDROPDOWN: return OnShowDropDown(h, s, w);
    case CB_GETDROPPEDSTATE: return s->dropped;
    case WM_KEYDOWN: return OnKeyDown(h, s, w);
    case WM_SYSKEYDOWN: return OnSysKeyDown(h, s, w, l);
    case WM_CHAR: return OnChar(h, s, w);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(h, s, m);
    case WM_SETTEXT: return OnSetText(h, s, w, l);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return OnGetText(h, s, m, w, l);
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_CREATE: SetClosedHeight(h, s); return DefWindowProcW(h, m, w, l);
    case WM_SETFONT: {
        const LRESULT r = DefWindowProcW(h, m, w, l);
        SetClosedHeight(h, s);
        return r;
    }
    case WM_WINDOWPOSCHANGING: return OnPosChanging(h, s, reinterpret_cast<WINDOWPOS*>(l));
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
