// The header control: titled columns in a row (in an order of their own),
// clicked (HDN_ITEMCLICK), resized by dragging a divider (HDN_BEGINTRACK,
// HDN_TRACK, HDN_ENDTRACK, HDN_ITEMCHANGED), a divider double-clicked
// (HDN_DIVIDERDBLCLICK), and with HDS_DRAGDROP moved by dragging a column
// (HDN_BEGINDRAG, HDN_ENDDRAG with the drop position in iOrder; a nonzero
// answer keeps the order). All told to the parent with WM_NOTIFY. Columns
// show an image of the image list (HDF_IMAGE) and a sort mark (HDF_SORTUP,
// HDF_SORTDOWN).
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/ImageList.h"

namespace plat::ui {
namespace {

// Runs a header window from one HeaderState, attached at WM_NCCREATE and detached at WM_NCDESTROY,
// with HeaderProc handing each message to a small handler. Columns keep a fixed index in cols
// while order holds how they are displayed, so painting and hit testing walk order and add up
// widths to find each x. A mouse gesture starts in OnLButtonDown, goes on in OnMouseMove and ends
// in OnLButtonUp or, when the capture is lost, in OnCaptureChanged. The parent is asked through
// Notify before a resize or a move takes effect. Its handler may send messages back to the header,
// so indexes kept during a gesture are checked again before use.
struct Column {
    int width = 50;
    std::u16string text;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM data = 0;
    int image = 0;
};

// order holds each index of cols exactly once, so both have the same size; inserting, deleting and
// reordering must keep it so. At most one of tracking and pressed is set, and -1 means none.
struct HeaderState {
    std::vector<Column> cols;
    std::vector<int> order;  // display position -> column index
    int tracking = -1;  // the column whose right divider is dragged
    int pressed = -1;  // the column held down with the mouse
    // The pointer's x less the column's width at the press; x - grabX is then the new width.
    int grabX = 0;
    int downX = 0;
    bool dragging = false;  // a column is being moved
    HIMAGELIST images = nullptr;
};

// Divider within this many pixels of the pointer counts as hit.
constexpr int kGrip = 3;
// A press moved this far starts a column drag.
constexpr int kDragStart = 4;

// The notification answer: nonzero from HDN_BEGINTRACK/HDN_TRACK refuses.
LRESULT Notify(HWND h, UINT code, int item, HDITEMW* it = nullptr) {
    NMHEADERW nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    nm.hdr.code = code;
    nm.iItem = item;
    nm.pitem = it;
    // Without a parent the answer is 0, which lets the action go ahead.
    HWND parent = GetParent(h);
    return parent ? SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
}

// Adds up the widths displayed before the column. With order {2, 0, 1} and widths 50, 60, 70 for
// columns 0, 1, 2, column 0 starts at 70 and column 1 at 120.
int Left(const HeaderState* s, int column) {
    int x = 0;
    for (int i : s->order) {
        if (i == column) break;
        x += s->cols[static_cast<size_t>(i)].width;
    }
    return x;
}

// The inverse of order: from a column index to its display position, -1 when it is not there.
int PositionOf(const HeaderState* s, int column) {
    for (size_t p = 0; p < s->order.size(); ++p)
        if (s->order[p] == column) return static_cast<int>(p);
    return -1;
}

// The column under x, and whether x is on its right divider.
int HitTest(const HeaderState* s, int x, bool* divider) {
    *divider = false;
    int left = 0;
    for (int i : s->order) {
        const int right = left + s->cols[static_cast<size_t>(i)].width;
        // The divider is tested before the column's body and reaches into the next column. With
        // two columns of 100, x 102 is the divider of the first, although it lies over the second;
        // x 203 still hits the divider of the last.
        if (std::abs(x - right) <= kGrip) {
            *divider = true;
            return i;
        }
        if (x >= left && x < right) return i;
        left = right;
    }
    return -1;
}

// The display position a dragged column would take when dropped at x.
int DropPosition(const HeaderState* s, int x) {
    int left = 0;
    for (size_t p = 0; p < s->order.size(); ++p) {
        const int w = s->cols[static_cast<size_t>(s->order[p])].width;
        // The middle of each column is the border. With three columns of 100, x 40 gives position
        // 0, x 120 gives 1 and x 260 is past every middle and gives the last, 2.
        if (x < left + w / 2) return static_cast<int>(p);
        left += w;
    }
    return static_cast<int>(s->order.size()) - 1;
}

// Takes over only the fields named in the mask. A negative width becomes 0 and a null text leaves
// the old one. HDI_ORDER is left to the callers, as it concerns order and not the column.
void Fill(Column& c, const HDITEMW* it) {
    if (it->mask & HDI_WIDTH) c.width = std::max(0, it->cxy);
    if ((it->mask & HDI_TEXT) && it->pszText) c.text = it->pszText;
    if (it->mask & HDI_FORMAT) c.fmt = it->fmt;
    if (it->mask & HDI_LPARAM) c.data = it->lParam;
    if (it->mask & HDI_IMAGE) c.image = it->iImage;
}

void MoveTo(HeaderState* s, int column, int position) {
    const int from = PositionOf(s, column);
    if (from < 0) return;
    // The position counts in the row after the move: in {0, 1, 2}, column 0 moved to 2 gives {1,
    // 2, 0}. Clamping to the old size less one keeps the insertion inside the row that is one
    // shorter by then.
    position = std::clamp(position, 0, static_cast<int>(s->order.size()) - 1);
    s->order.erase(s->order.begin() + from);
    s->order.insert(s->order.begin() + position, column);
}

void SortMark(HDC dc, const RECT& r, bool up) {
    const int cx = r.right - 8, cy = (r.top + r.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, pen);
    // Four lines of 1, 3, 5 and 7 pixels make the triangle, from the tip at the top for up and at
    // the bottom for down. LineTo leaves out its end point, hence the + 1.
    for (int k = 0; k < 4; ++k) {
        const int y = up ? cy - 2 + k : cy + 1 - k;
        MoveToEx(dc, cx - k, y, nullptr);
        LineTo(dc, cx + k + 1, y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND h, HDC dc, HeaderState* s) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    for (int i : s->order) {
        const Column& col = s->cols[static_cast<size_t>(i)];
        RECT c{x, 0, x + col.width, r.bottom};
        // A pressed column looks sunken only until its drag begins.
        DrawEdge(dc, &c, i == s->pressed && !s->dragging ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
        RECT t = c;
        InflateRect(&t, -6, 0);
        if ((col.fmt & HDF_IMAGE) && s->images) {
            int iw = 0, ih = 0;
            ImageList_GetIconSize(s->images, &iw, &ih);
            ImageList_Draw(s->images, col.image, dc, t.left, (r.bottom - ih) / 2, ILD_TRANSPARENT);
            t.left += iw + 3;
        }
        if (col.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
            SortMark(dc, c, (col.fmt & HDF_SORTUP) != 0);
            // The mark reaches from 11 to 5 pixels left of the column's edge; the text now ends 20
            // pixels from it and cannot run into the mark.
            t.right -= 14;
        }
        const int j = col.fmt & HDF_JUSTIFYMASK;
        if (col.fmt & HDF_STRING)
            DrawLabel(dc, col.text, t,
                      (j == HDF_RIGHT    ? DT_RIGHT
                       : j == HDF_CENTER ? DT_CENTER
                                         : DT_LEFT) |
                          DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX,
                      IsWindowEnabled(h) != FALSE);
        x = c.right;
    }
    // The DC may be the caller's own (WM_PRINTCLIENT), so its font is put back.
    if (oldFont) SelectObject(dc, oldFont);
}

int Count(const HeaderState* s) { return static_cast<int>(s->cols.size()); }
// Serves for display positions too, since order is as long as cols.
bool IsColumn(const HeaderState* s, int i) { return i >= 0 && i < Count(s); }
// True when one of the bits is set; they need not all be.
bool HasStyle(HWND h, DWORD bits) { return (GetWindowLongW(h, GWL_STYLE) & bits) != 0; }
// The coordinate is signed: with the mouse captured, a pointer 5 pixels left of the window arrives
// as 0xFFFB and must be read as -5, not 65531.
int XOf(LPARAM l) { return static_cast<SHORT>(LOWORD(l)); }
HDITEMW WidthItem(int width) { return HDITEMW{HDI_WIDTH, width, nullptr, nullptr, 0, 0, 0, 0, 0}; }

LRESULT OnInsertItem(HWND h, HeaderState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<const HDITEMW*>(l);
    if (!it) return -1;
    const int n = Count(s);
    Column c;
    Fill(c, it);
    const int at = std::max(0, std::min(i, n));
    s->cols.insert(s->cols.begin() + at, c);
    // Columns from the new index on move up by one, and order has to follow before the new index
    // goes in. Inserting at 1 turns {1, 0, 2} into {2, 0, 3}, and without HDI_ORDER the new column
    // is displayed last: {2, 0, 3, 1}.
    for (int& o : s->order)
        if (o >= at) ++o;
    const int pos = (it->mask & HDI_ORDER) ? std::clamp(it->iOrder, 0, n) : n;
    s->order.insert(s->order.begin() + std::min(pos, static_cast<int>(s->order.size())), at);
    InvalidateRect(h, nullptr, TRUE);
    return at;
}

LRESULT OnDeleteItem(HWND h, HeaderState* s, int i) {
    if (!IsColumn(s, i)) return FALSE;
    s->cols.erase(s->cols.begin() + i);
    // The position is looked up while order still has the old numbers; only then do the higher
    // ones move down. Deleting column 0 from {2, 0, 1} leaves {2, 1}, which becomes {1, 0}.
    s->order.erase(s->order.begin() + PositionOf(s, i));
    for (int& o : s->order)
        if (o > i) --o;
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

LRESULT OnGetItem(HeaderState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<HDITEMW*>(l);
    if (!it || !IsColumn(s, i)) return FALSE;
    const Column& c = s->cols[static_cast<size_t>(i)];
    if (it->mask & HDI_WIDTH) it->cxy = c.width;
    if (it->mask & HDI_FORMAT) it->fmt = c.fmt;
    if (it->mask & HDI_LPARAM) it->lParam = c.data;
    if (it->mask & HDI_IMAGE) it->iImage = c.image;
    if (it->mask & HDI_ORDER) it->iOrder = PositionOf(s, i);
    if ((it->mask & HDI_TEXT) && it->pszText && it->cchTextMax > 0) {
        // One place is kept for the terminator: "Amount" with a cchTextMax of 4 comes back as
        // "Amo".
        const size_t k = std::min(c.text.size(), static_cast<size_t>(it->cchTextMax - 1));
        std::copy_n(c.text.data(), k, it->pszText);
        it->pszText[k] = 0;
    }
    return TRUE;
}

LRESULT OnSetItem(HWND h, HeaderState* s, int i, LPARAM l) {
    auto* it = reinterpret_cast<const HDITEMW*>(l);
    if (!it || !IsColumn(s, i)) return FALSE;
    Fill(s->cols[static_cast<size_t>(i)], it);
    if (it->mask & HDI_ORDER) MoveTo(s, i, it->iOrder);
    InvalidateRect(h, nullptr, TRUE);
    // Only a width or format change is told to the parent; text, image and order change silently.
    // The parent gets a copy, so it cannot write into the caller's item.
    if (it->mask & (HDI_WIDTH | HDI_FORMAT)) {
        HDITEMW changed = *it;
        Notify(h, HDN_ITEMCHANGEDW, i, &changed);
    }
    return TRUE;
}

LRESULT OnGetItemRect(HWND h, HeaderState* s, int i, LPARAM l) {
    auto* r = reinterpret_cast<RECT*>(l);
    if (!r || !IsColumn(s, i)) return FALSE;
    RECT c;
    GetClientRect(h, &c);
    const int x = Left(s, i);
    *r = RECT{x, 0, x + s->cols[static_cast<size_t>(i)].width, c.bottom};
    return TRUE;
}

LRESULT OnHitTest(HeaderState* s, LPARAM l) {
    auto* hit = reinterpret_cast<HDHITTESTINFO*>(l);
    if (!hit) return -1;
    bool divider;
    hit->iItem = HitTest(s, hit->pt.x, &divider);
    hit->flags = hit->iItem < 0 ? HHT_NOWHERE : divider ? HHT_ONDIVIDER : HHT_ONHEADER;
    return hit->iItem;
}

LRESULT OnSetImageList(HWND h, HeaderState* s, LPARAM l) {
    // The previous list goes back to the caller. The header destroys neither, so the owner must
    // keep a list alive while it is set.
    HIMAGELIST old = s->images;
    s->images = reinterpret_cast<HIMAGELIST>(l);
    InvalidateRect(h, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(old);
}

LRESULT OnGetOrderArray(HeaderState* s, int i, LPARAM l) {
    auto* out = reinterpret_cast<int*>(l);
    // i is the room in the caller's array, in ints; a larger array is fine, a smaller one would be
    // overrun.
    if (!out || i < Count(s)) return FALSE;
    std::copy(s->order.begin(), s->order.end(), out);
    return TRUE;
}

// The new order must name every column once.
LRESULT OnSetOrderArray(HWND h, HeaderState* s, int i, LPARAM l) {
    const int n = Count(s);
    auto* in = reinterpret_cast<const int*>(l);
    if (!in || i != n) return FALSE;
    std::vector<int> order(in, in + n);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a valid order reads 0, 1, 2 and so on: {2, 0, 2} sorts to {0, 2, 2} and fails at k =
    // 1. Nothing is stored until the whole array has passed, because the other handlers index cols
    // with these values.
    for (int k = 0; k < n; ++k)
        if (sorted[static_cast<size_t>(k)] != k) return FALSE;
    s->order = order;
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

// The header takes a text line and a little at the top of the area.
LRESULT OnLayout(HWND h, LPARAM l) {
    auto* lay = reinterpret_cast<HDLAYOUT*>(l);
    if (!lay || !lay->prc || !lay->pwpos) return FALSE;
    const int height = ControlLabelHeight(h) + 6;
    *lay->pwpos = WINDOWPOS{h, nullptr, lay->prc->left, lay->prc->top, lay->prc->right - lay->prc->left, height, 0};
    // Nothing is moved here: the caller applies the WINDOWPOS. It is filled first because it needs
    // the old top. With a label height of 14 the header takes 20 pixels and an area starting at 0
    // then starts at 20.
    lay->prc->top += height;
    return TRUE;
}

LRESULT OnDoubleClick(HWND h, HeaderState* s, LPARAM l) {
    bool divider;
    const int hit = HitTest(s, XOf(l), &divider);
    if (hit >= 0 && divider) {
        Notify(h, HDN_DIVIDERDBLCLICKW, hit);
        return 0;
    }
    // The second press of a double click comes as this message instead of WM_LBUTTONDOWN, so no
    // column is pressed and the release will not report a click. It is reported here, to let quick
    // clicks count one by one.
    if (hit >= 0 && HasStyle(h, HDS_BUTTONS)) Notify(h, HDN_ITEMCLICKW, hit);
    return 0;
}

// A press on a divider starts resizing its column (unless the parent
// refuses), one on a column presses it as a button or for a drag.
LRESULT OnLButtonDown(HWND h, HeaderState* s, LPARAM l) {
    bool divider;
    const int hit = HitTest(s, XOf(l), &divider);
    if (hit < 0) return 0;
    // With the capture, moves and the release still arrive when the pointer leaves the header.
    SetCapture(h);
    if (divider) {
        HDITEMW it = WidthItem(s->cols[static_cast<size_t>(hit)].width);
        if (Notify(h, HDN_BEGINTRACKW, hit, &it)) {
            ReleaseCapture();
            return 0;
        }
        s->tracking = hit;
        // A column of 100 starting at x 40 and gripped at 141 gives 41. Moving to 161 makes the
        // width 120, so the edge keeps its distance from the pointer and does not jump.
        s->grabX = XOf(l) - s->cols[static_cast<size_t>(hit)].width;
    } else if (HasStyle(h, HDS_BUTTONS | HDS_DRAGDROP)) {
        s->pressed = hit;
        s->downX = XOf(l);
        s->dragging = false;
        InvalidateRect(h, nullptr, TRUE);
    }
    return 0;
}

LRESULT OnMouseMove(HWND h, HeaderState* s, LPARAM l) {
    const int x = XOf(l);
    if (IsColumn(s, s->tracking)) {
        const int width = std::max(0, x - s->grabX);
        HDITEMW it = WidthItem(width);
        // A nonzero answer keeps the old width for this move only; the resize goes on.
        // HDN_ITEMCHANGED follows once the new width is stored, so a parent that asks for it gets
        // the new value.
        if (!Notify(h, HDN_TRACKW, s->tracking, &it) && width != s->cols[static_cast<size_t>(s->tracking)].width) {
            s->cols[static_cast<size_t>(s->tracking)].width = width;
            InvalidateRect(h, nullptr, TRUE);
            Notify(h, HDN_ITEMCHANGEDW, s->tracking, &it);
        }
    } else if (s->pressed >= 0 && !s->dragging && HasStyle(h, HDS_DRAGDROP) && std::abs(x - s->downX) >= kDragStart) {
        // A refusal drops the press as well, so the release that follows is no click either.
        if (Notify(h, HDN_BEGINDRAG, s->pressed)) {
            s->pressed = -1;
            ReleaseCapture();
        } else {
            s->dragging = true;
        }
        InvalidateRect(h, nullptr, TRUE);
    }
    return 0;
}

// The release ends a resize, drops a dragged column or clicks a pressed one.
LRESULT OnLButtonUp(HWND h, HeaderState* s, LPARAM l) {
    // Taken before the capture goes: WM_CAPTURECHANGED forgets them.
    const int tracking = s->tracking, pressed = s->pressed;
    const bool dragging = s->dragging;
    // Reset before the capture is released and the parent is told, so a handler that runs a
    // message loop of its own finds no gesture under way.
    s->tracking = s->pressed = -1;
    s->dragging = false;
    ReleaseCapture();
    const int x = XOf(l);
    if (tracking >= 0) {
        if (IsColumn(s, tracking)) {
            HDITEMW it = WidthItem(s->cols[static_cast<size_t>(tracking)].width);
            Notify(h, HDN_ENDTRACKW, tracking, &it);
        }
    } else if (pressed >= 0 && dragging) {
        InvalidateRect(h, nullptr, TRUE);
        HDITEMW it{};
        it.mask = HDI_ORDER;
        it.iOrder = DropPosition(s, x);
        // The parent may change iOrder in its handler: the value is read after the answer and
        // MoveTo clamps it. The index is checked after the call because the handler may have
        // deleted columns.
        if (!Notify(h, HDN_ENDDRAG, pressed, &it) && IsColumn(s, pressed)) {
            MoveTo(s, pressed, it.iOrder);
            InvalidateRect(h, nullptr, TRUE);
        }
    } else if (pressed >= 0) {
        InvalidateRect(h, nullptr, TRUE);
        bool divider;
        // A click needs the release over the column that was pressed and away from a divider;
        // sliding off to another column cancels it.
        if (HasStyle(h, HDS_BUTTONS) && HitTest(s, x, &divider) == pressed && !divider)
            Notify(h, HDN_ITEMCLICKW, pressed);
    }
    return 0;
}

LRESULT OnCaptureChanged(HWND h, HeaderState* s, LPARAM l) {
    // lParam is the window that gains the capture. If it is another one or none, the gesture is
    // given up without telling the parent.
    if (reinterpret_cast<HWND>(l) != h) {
        s->tracking = -1;
        if (s->pressed >= 0) InvalidateRect(h, nullptr, TRUE);
        s->pressed = -1;
        s->dragging = false;
    }
    return 0;
}

}  // namespace

LRESULT CALLBACK HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        AttachState<HeaderState>(h);
        return DefWindowProcW(h, m, w, l);
    }
    HeaderState* s = ControlState<HeaderState>(h);
    // Before the state is attached and after it is detached, messages get the default handling.
    if (!s) return DefWindowProcW(h, m, w, l);
    const int i = static_cast<int>(w);
    switch (m) {
    case WM_NCDESTROY: DetachState<HeaderState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    // Into the caller's DC: an owner that paints a hidden header itself.
    case WM_PRINTCLIENT: Paint(h, reinterpret_cast<HDC>(w), s); return 0;
    // Paint fills the whole client area itself, so erasing first would only make it flicker.
    case WM_ERASEBKGND: return 1;
    case HDM_GETITEMCOUNT: return Count(s);
    case HDM_INSERTITEMW: return OnInsertItem(h, s, i, l);
    case HDM_DELETEITEM: return OnDeleteItem(h, s, i);
    case HDM_GETITEMW: return OnGetItem(s, i, l);
    case HDM_SETITEMW: return OnSetItem(h, s, i, l);
    case HDM_GETITEMRECT: return OnGetItemRect(h, s, i, l);
    case HDM_HITTEST: return OnHitTest(s, l);
    case HDM_SETIMAGELIST: return OnSetImageList(h, s, l);
    case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    // A position out of range comes back unchanged.
    case HDM_ORDERTOINDEX: return IsColumn(s, i) ? s->order[static_cast<size_t>(i)] : i;
    case HDM_GETORDERARRAY: return OnGetOrderArray(s, i, l);
    case HDM_SETORDERARRAY: return OnSetOrderArray(h, s, i, l);
    case HDM_LAYOUT: return OnLayout(h, l);
    case WM_LBUTTONDBLCLK: return OnDoubleClick(h, s, l);
    case WM_LBUTTONDOWN: return OnLButtonDown(h, s, l);
    case WM_MOUSEMOVE: return OnMouseMove(h, s, l);
    case WM_LBUTTONUP: return OnLButtonUp(h, s, l);
    case WM_CAPTURECHANGED: return OnCaptureChanged(h, s, l);
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
