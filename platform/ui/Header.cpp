// The header control: titled columns in a row, clicked (HDN_ITEMCLICK) and
// resized by dragging a divider (HDN_BEGINTRACK, HDN_TRACK, HDN_ENDTRACK,
// HDN_ITEMCHANGED), all told to the parent with WM_NOTIFY.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {
namespace {

struct Column {
    int width = 50;
    std::u16string text;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM data = 0;
};

struct HeaderState {
    std::vector<Column> cols;
    int tracking = -1; // the column whose right divider is dragged
    int pressed = -1;  // the column held down with the mouse
    int grabX = 0;
};

// Divider within this many pixels of the pointer counts as hit.
constexpr int kGrip = 3;

// The notification answer: nonzero from HDN_BEGINTRACK/HDN_TRACK refuses.
LRESULT Notify(HWND h, UINT code, int item, HDITEMW* it = nullptr) {
    NMHEADERW nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    nm.hdr.code = code;
    nm.iItem = item;
    nm.pitem = it;
    HWND parent = GetParent(h);
    return parent ? SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
}

int Left(const HeaderState* s, int i) {
    int x = 0;
    for (int k = 0; k < i; ++k) x += s->cols[static_cast<size_t>(k)].width;
    return x;
}

// The column under x, and whether x is on its right divider.
int HitTest(const HeaderState* s, int x, bool* divider) {
    *divider = false;
    int left = 0;
    for (size_t i = 0; i < s->cols.size(); ++i) {
        const int right = left + s->cols[i].width;
        if (std::abs(x - right) <= kGrip) {
            *divider = true;
            return static_cast<int>(i);
        }
        if (x >= left && x < right) return static_cast<int>(i);
        left = right;
    }
    return -1;
}

void Fill(Column& c, const HDITEMW* it) {
    if (it->mask & HDI_WIDTH) c.width = std::max(0, it->cxy);
    if ((it->mask & HDI_TEXT) && it->pszText) c.text = it->pszText;
    if (it->mask & HDI_FORMAT) c.fmt = it->fmt;
    if (it->mask & HDI_LPARAM) c.data = it->lParam;
}

void Paint(HWND h, HDC dc, HeaderState* s) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    for (size_t i = 0; i < s->cols.size(); ++i) {
        RECT c{x, 0, x + s->cols[i].width, r.bottom};
        DrawEdge(dc, &c, static_cast<int>(i) == s->pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
        RECT t = c;
        InflateRect(&t, -6, 0);
        const int j = s->cols[i].fmt & HDF_JUSTIFYMASK;
        DrawLabel(dc, s->cols[i].text, t,
                  (j == HDF_RIGHT ? DT_RIGHT : j == HDF_CENTER ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE |
                      DT_END_ELLIPSIS | DT_NOPREFIX,
                  IsWindowEnabled(h) != FALSE);
        x = c.right;
    }
    if (oldFont) SelectObject(dc, oldFont);
}

} // namespace

LRESULT CALLBACK HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    HeaderState* s = ControlState<HeaderState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    const int n = s ? static_cast<int>(s->cols.size()) : 0;
    switch (m) {
    case WM_NCCREATE:
        AttachState<HeaderState>(h);
        return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<HeaderState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case HDM_GETITEMCOUNT: return n;
    case HDM_INSERTITEMW: {
        auto* it = reinterpret_cast<const HDITEMW*>(l);
        if (!it) return -1;
        Column c;
        Fill(c, it);
        const int at = std::max(0, std::min(static_cast<int>(w), n));
        s->cols.insert(s->cols.begin() + at, c);
        InvalidateRect(h, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM:
        if (static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return FALSE;
        s->cols.erase(s->cols.begin() + static_cast<int>(w));
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case HDM_GETITEMW: {
        auto* it = reinterpret_cast<HDITEMW*>(l);
        if (!it || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return FALSE;
        const Column& c = s->cols[w];
        if (it->mask & HDI_WIDTH) it->cxy = c.width;
        if (it->mask & HDI_FORMAT) it->fmt = c.fmt;
        if (it->mask & HDI_LPARAM) it->lParam = c.data;
        if ((it->mask & HDI_TEXT) && it->pszText && it->cchTextMax > 0) {
            const size_t k = std::min(c.text.size(), static_cast<size_t>(it->cchTextMax - 1));
            std::copy_n(c.text.data(), k, it->pszText);
            it->pszText[k] = 0;
        }
        return TRUE;
    }
    case HDM_SETITEMW: {
        auto* it = reinterpret_cast<const HDITEMW*>(l);
        if (!it || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return FALSE;
        Fill(s->cols[w], it);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (!r || static_cast<int>(w) < 0 || static_cast<int>(w) >= n) return FALSE;
        RECT c;
        GetClientRect(h, &c);
        const int x = Left(s, static_cast<int>(w));
        *r = RECT{x, 0, x + s->cols[w].width, c.bottom};
        return TRUE;
    }
    case HDM_LAYOUT: {
        // The header takes a text line and a little at the top of the area.
        auto* lay = reinterpret_cast<HDLAYOUT*>(l);
        if (!lay || !lay->prc || !lay->pwpos) return FALSE;
        HDC dc = GetDC(h);
        HGDIOBJ old = SelectControlFont(h, dc);
        const int height = LabelHeight(dc) + 6;
        if (old) SelectObject(dc, old);
        ReleaseDC(h, dc);
        *lay->pwpos = WINDOWPOS{h, nullptr, lay->prc->left, lay->prc->top, lay->prc->right - lay->prc->left, height, 0};
        lay->prc->top += height;
        return TRUE;
    }
    case WM_LBUTTONDOWN: {
        bool divider;
        const int i = HitTest(s, static_cast<SHORT>(LOWORD(l)), &divider);
        if (i < 0) return 0;
        SetCapture(h);
        if (divider) {
            HDITEMW it{HDI_WIDTH, s->cols[static_cast<size_t>(i)].width, nullptr, nullptr, 0, 0, 0, 0, 0};
            if (Notify(h, HDN_BEGINTRACKW, i, &it)) {
                ReleaseCapture();
                return 0;
            }
            s->tracking = i;
            s->grabX = static_cast<SHORT>(LOWORD(l)) - s->cols[static_cast<size_t>(i)].width;
        } else if (GetWindowLongW(h, GWL_STYLE) & HDS_BUTTONS) {
            s->pressed = i;
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking >= 0 && s->tracking < n) {
            const int width = std::max(0, static_cast<SHORT>(LOWORD(l)) - s->grabX);
            HDITEMW it{HDI_WIDTH, width, nullptr, nullptr, 0, 0, 0, 0, 0};
            if (!Notify(h, HDN_TRACKW, s->tracking, &it) && width != s->cols[static_cast<size_t>(s->tracking)].width) {
                s->cols[static_cast<size_t>(s->tracking)].width = width;
                InvalidateRect(h, nullptr, TRUE);
                Notify(h, HDN_ITEMCHANGEDW, s->tracking, &it);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        // Taken before the capture goes: WM_CAPTURECHANGED forgets them.
        const int tracking = s->tracking, pressed = s->pressed;
        s->tracking = s->pressed = -1;
        ReleaseCapture();
        s->tracking = tracking;
        s->pressed = pressed;
        if (s->tracking >= 0) {
            const int i = s->tracking;
            s->tracking = -1;
            if (i < n) {
                HDITEMW it{HDI_WIDTH, s->cols[static_cast<size_t>(i)].width, nullptr, nullptr, 0, 0, 0, 0, 0};
                Notify(h, HDN_ENDTRACKW, i, &it);
            }
        } else if (s->pressed >= 0) {
            const int i = s->pressed;
            s->pressed = -1;
            InvalidateRect(h, nullptr, TRUE);
            bool divider;
            if (HitTest(s, static_cast<SHORT>(LOWORD(l)), &divider) == i && !divider) Notify(h, HDN_ITEMCLICKW, i);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(l) != h) {
            s->tracking = -1;
            if (s->pressed >= 0) InvalidateRect(h, nullptr, TRUE);
            s->pressed = -1;
        }
        return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

} // namespace plat::ui
