// The list view in report mode as the runtime uses it: rows of one text
// column, each with an optional check box (LVS_EX_CHECKBOXES; the state
// image 1 unchecked, 2 checked), the focused and selected rows, key and
// focus notifications to the parent, and the item rectangles.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {
namespace {

struct Row {
    std::u16string text;
    LPARAM data = 0;
    UINT state = 0;  // LVIS_* with the state image in bits 12..15
};

struct ListViewState {
    std::vector<Row> rows;
    std::vector<int> widths;
    DWORD exStyle = 0;
    int focus = -1;
};

constexpr int kCheckBox = 13;

int RowHeight(HWND h) { return std::max(ControlLabelHeight(h) + 4, kCheckBox + 3); }

bool HasChecks(const ListViewState* s) { return (s->exStyle & LVS_EX_CHECKBOXES) != 0; }

RECT RowRect(HWND h, int i) {
    RECT c;
    GetClientRect(h, &c);
    const int rh = RowHeight(h);
    return RECT{0, i * rh, c.right, (i + 1) * rh};
}

RECT CheckRect(const RECT& row) {
    const int top = row.top + (row.bottom - row.top - kCheckBox) / 2;
    return RECT{row.left + 2, top, row.left + 2 + kCheckBox, top + kCheckBox};
}

RECT LabelRect(const ListViewState* s, const RECT& row) {
    RECT r = row;
    if (HasChecks(s)) r.left = CheckRect(row).right + 2;
    if (!s->widths.empty()) r.right = std::min<LONG>(r.right, s->widths[0]);
    return r;
}

LRESULT Notify(HWND h, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = h;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    hdr->code = code;
    HWND parent = GetParent(h);
    return parent ? SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

void SetState(HWND h, ListViewState* s, int i, UINT state, UINT mask) {
    Row& r = s->rows[static_cast<size_t>(i)];
    const UINT old = r.state;
    r.state = (r.state & ~mask) | (state & mask);
    if (r.state == old) return;
    if ((r.state & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
        if (s->focus >= 0 && s->focus != i && s->focus < static_cast<int>(s->rows.size()))
            s->rows[static_cast<size_t>(s->focus)].state &= ~LVIS_FOCUSED;
        s->focus = i;
    }
    RECT rr = RowRect(h, i);
    InvalidateRect(h, &rr, TRUE);
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = r.state;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r.data;
    Notify(h, &nm.hdr, LVN_ITEMCHANGED);
}

void Select(HWND h, ListViewState* s, int i) {
    for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
        if (k != i && (s->rows[static_cast<size_t>(k)].state & LVIS_SELECTED)) SetState(h, s, k, 0, LVIS_SELECTED);
    if (i >= 0) SetState(h, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void ToggleCheck(HWND h, ListViewState* s, int i) {
    const UINT image = (s->rows[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    SetState(h, s, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1u : 2u), LVIS_STATEIMAGEMASK);
}

void Paint(HWND h, HDC dc, ListViewState* s) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    const bool focused = HasFocus(h);
    const bool showSel = focused || (GetWindowLongW(h, GWL_STYLE) & LVS_SHOWSELALWAYS);
    for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
        const RECT row = RowRect(h, i);
        if (row.top >= c.bottom) break;
        const Row& r = s->rows[static_cast<size_t>(i)];
        RECT label = LabelRect(s, row);
        const bool lit = showSel && (r.state & LVIS_SELECTED);
        if (lit) FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = label;
        text.left += 2;
        DrawLabel(dc, r.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, IsWindowEnabled(h) != FALSE);
        if (focused && (r.state & LVIS_FOCUSED)) DrawFocusRect(dc, &label);
        if (HasChecks(s)) {
            RECT box = CheckRect(row);
            const UINT image = (r.state & LVIS_STATEIMAGEMASK) >> 12;
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (image == 2 ? DFCS_CHECKED : 0u));
        }
    }
    if (oldFont) SelectObject(dc, oldFont);
}

int Count(const ListViewState* s) { return static_cast<int>(s->rows.size()); }
bool IsRow(const ListViewState* s, int i) { return i >= 0 && i < Count(s); }

LRESULT OnSetExtendedStyle(HWND h, ListViewState* s, WPARAM w, LPARAM l) {
    const DWORD old = s->exStyle;
    const DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFF;
    s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(l) & mask);
    if (HasChecks(s))
        for (Row& r : s->rows)
            if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1u);
    InvalidateRect(h, nullptr, TRUE);
    return old;
}

LRESULT OnInsertColumn(ListViewState* s, int i, LPARAM l) {
    auto* col = reinterpret_cast<const LVCOLUMNW*>(l);
    if (!col) return -1;
    const int at = std::clamp(i, 0, static_cast<int>(s->widths.size()));
    s->widths.insert(s->widths.begin() + at, (col->mask & LVCF_WIDTH) ? col->cx : 50);
    return at;
}

LRESULT OnSetColumnWidth(HWND h, ListViewState* s, int i, LPARAM l) {
    if (i < 0 || i >= static_cast<int>(s->widths.size())) return FALSE;
    s->widths[static_cast<size_t>(i)] = static_cast<int>(l);
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

LRESULT OnInsertItem(HWND h, ListViewState* s, LPARAM l) {
    auto* it = reinterpret_cast<const LVITEMW*>(l);
    if (!it || it->iSubItem != 0) return -1;
    Row r;
    if ((it->mask & LVIF_TEXT) && it->pszText) r.text = it->pszText;
    if (it->mask & LVIF_PARAM) r.data = it->lParam;
    if (it->mask & LVIF_STATE) r.state = it->state & it->stateMask;
    if (HasChecks(s) && !(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1u);
    const int at = std::clamp(it->iItem, 0, Count(s));
    s->rows.insert(s->rows.begin() + at, r);
    if (s->focus >= at) ++s->focus;
    InvalidateRect(h, nullptr, TRUE);
    return at;
}

LRESULT OnDeleteItem(HWND h, ListViewState* s, int i) {
    if (!IsRow(s, i)) return FALSE;
    s->rows.erase(s->rows.begin() + i);
    if (s->focus == i)
        s->focus = -1;
    else if (s->focus > i)
        --s->focus;
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

LRESULT OnDeleteAllItems(HWND h, ListViewState* s) {
    s->rows.clear();
    s->focus = -1;
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

// Row -1 sets the state of every row.
LRESULT OnSetItemState(HWND h, ListViewState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<const LVITEMW*>(l);
    if (!it) return FALSE;
    const int n = Count(s);
    if (i == -1) {
        for (int k = 0; k < n; ++k) SetState(h, s, k, it->state, it->stateMask);
        return TRUE;
    }
    if (i < 0 || i >= n) return FALSE;
    SetState(h, s, i, it->state, it->stateMask);
    return TRUE;
}

LRESULT OnGetNextItem(ListViewState* s, int i, LPARAM l) {
    for (int k = i + 1; k < Count(s); ++k)
        if (!(l & LVNI_SELECTED) || (s->rows[static_cast<size_t>(k)].state & LVIS_SELECTED)) return k;
    return -1;
}

LRESULT OnGetItemText(ListViewState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<LVITEMW*>(l);
    if (!it || !it->pszText || it->cchTextMax <= 0 || !IsRow(s, i)) return 0;
    const std::u16string& t = s->rows[static_cast<size_t>(i)].text;
    const size_t k = std::min(t.size(), static_cast<size_t>(it->cchTextMax - 1));
    std::copy_n(t.data(), k, it->pszText);
    it->pszText[k] = 0;
    return static_cast<LRESULT>(k);
}

LRESULT OnSetItemText(HWND h, ListViewState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<const LVITEMW*>(l);
    if (!it || !IsRow(s, i)) return FALSE;
    s->rows[static_cast<size_t>(i)].text = it->pszText ? it->pszText : u"";
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

// The rectangle's left names the part asked for.
LRESULT OnGetItemRect(HWND h, ListViewState* s, int i, LPARAM l) {
    auto* r = reinterpret_cast<RECT*>(l);
    if (!r || !IsRow(s, i)) return FALSE;
    const int code = r->left;
    const RECT row = RowRect(h, i);
    *r = code == LVIR_LABEL ? LabelRect(s, row) : code == LVIR_ICON ? CheckRect(row) : row;
    return TRUE;
}

// A click selects the row under it, on its check box also toggles it.
LRESULT OnLButtonDown(HWND h, ListViewState* s, LPARAM l) {
    if (!HasFocus(h)) SetFocus(h);
    const POINT p{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
    const int n = Count(s);
    for (int k = 0; k < n; ++k) {
        const RECT row = RowRect(h, k);
        if (!RectHas(row, p)) continue;
        RECT box = CheckRect(row);
        InflateRect(&box, 2, 2);
        if (HasChecks(s) && RectHas(box, p)) ToggleCheck(h, s, k);
        Select(h, s, k);
        break;
    }
    NMHDR nm{};
    Notify(h, &nm, NM_CLICK);
    return 0;
}

// The parent hears of the key first: it may destroy the control or change
// its rows, so the key acts on the rows there are after that.
LRESULT OnKeyDown(HWND h, ListViewState* s, WPARAM w) {
    NMLVKEYDOWN nm{};
    nm.wVKey = static_cast<WORD>(w);
    Notify(h, &nm.hdr, LVN_KEYDOWN);
    if (!IsWindow(h)) return 0;
    const int n = Count(s);
    if (w == VK_SPACE && HasChecks(s) && s->focus >= 0)
        ToggleCheck(h, s, s->focus);
    else if (w == VK_UP && n)
        Select(h, s, std::max(0, s->focus - 1));
    else if (w == VK_DOWN && n)
        Select(h, s, std::min(n - 1, s->focus + 1));
    return 0;
}

LRESULT OnFocus(HWND h, UINT m) {
    InvalidateRect(h, nullptr, FALSE);
    NMHDR nm{};
    Notify(h, &nm, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
    return 0;
}

}  // namespace

LRESULT CALLBACK ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        AttachState<ListViewState>(h);
        return DefWindowProcW(h, m, w, l);
    }
    ListViewState* s = ControlState<ListViewState>(h);
    if (!s) return DefWindowProcW(h, m, w, l);
    const int i = static_cast<int>(w);
    switch (m) {
    case WM_NCDESTROY: DetachState<ListViewState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_GETITEMCOUNT: return Count(s);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return OnSetExtendedStyle(h, s, w, l);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_INSERTCOLUMNW: return OnInsertColumn(s, i, l);
    case LVM_SETCOLUMNWIDTH: return OnSetColumnWidth(h, s, i, l);
    case LVM_GETCOLUMNWIDTH:
        return i >= 0 && i < static_cast<int>(s->widths.size()) ? s->widths[static_cast<size_t>(i)] : 0;
    case LVM_INSERTITEMW: return OnInsertItem(h, s, l);
    case LVM_DELETEITEM: return OnDeleteItem(h, s, i);
    case LVM_DELETEALLITEMS: return OnDeleteAllItems(h, s);
    case LVM_SETITEMSTATE: return OnSetItemState(h, s, i, l);
    case LVM_GETITEMSTATE: return IsRow(s, i) ? s->rows[static_cast<size_t>(i)].state & static_cast<UINT>(l) : 0;
    case LVM_GETNEXTITEM: return OnGetNextItem(s, i, l);
    case LVM_GETITEMTEXTW: return OnGetItemText(s, i, l);
    case LVM_SETITEMTEXTW: return OnSetItemText(h, s, i, l);
    case LVM_GETITEMRECT: return OnGetItemRect(h, s, i, l);
    case WM_LBUTTONDOWN: return OnLButtonDown(h, s, l);
    case WM_KEYDOWN: return OnKeyDown(h, s, w);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(h, m);
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
