// The progress bar control: a range, a position and a step, drawn as a
// filled part (in blocks unless PBS_SMOOTH) across or up the bar.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {
namespace {

// Keeps a range, a position, a step and two colours for each bar window and draws them on request.
// ProgressProc takes the messages; those that move the position, and a new range too, go through
// SetPos, which clamps it and invalidates the window. Paint later turns the stored position into a
// length in pixels. The state is attached at WM_NCCREATE and detached at WM_NCDESTROY, and the
// other messages handled here rely on it.
struct ProgressState {
    int lo = 0, hi = 100, pos = 0, step = 10;
    COLORREF bar = CLR_DEFAULT_PROGRESS, back = CLR_DEFAULT_PROGRESS;
    static constexpr COLORREF CLR_DEFAULT_PROGRESS = 0xFF000000u;
};

// Returns the position before the change, which the messages pass back to the sender. With 0..100,
// a request for 130 stores 100.
int SetPos(HWND h, ProgressState* s, int pos) {
    const int old = s->pos;
    s->pos = std::max(s->lo, std::min(pos, s->hi));
    if (s->pos != old) InvalidateRect(h, nullptr, FALSE);
    return old;
}

void Paint(HWND h, HDC dc, ProgressState* s) {
    RECT r;
    GetClientRect(h, &r);
    // A system colour brush is shared and must not be deleted, so the test is repeated after the
    // fill to free only a brush made here.
    HBRUSH back =
        s->back == ProgressState::CLR_DEFAULT_PROGRESS ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(s->back);
    FillRect(dc, &r, back);
    if (s->back != ProgressState::CLR_DEFAULT_PROGRESS) DeleteObject(back);
    // BF_ADJUST shrinks r to the inside of the edge, so the lengths below leave the border out.
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    const bool vertical = (GetWindowLongW(h, GWL_STYLE) & PBS_VERTICAL) != 0;
    const int len = vertical ? r.bottom - r.top : r.right - r.left;
    const int span = s->hi - s->lo;
    // The product is taken in 64 bits so that a long range cannot overflow it. With len 200, range
    // 0..50 and position 20, 80 pixels are filled. An empty range fills nothing and avoids
    // dividing by zero.
    int filled = span > 0 ? static_cast<int>(static_cast<long long>(len) * (s->pos - s->lo) / span) : 0;
    HBRUSH bar =
        s->bar == ProgressState::CLR_DEFAULT_PROGRESS ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(s->bar);
    if (GetWindowLongW(h, GWL_STYLE) & PBS_SMOOTH) {
        RECT f = vertical ? RECT{r.left, r.bottom - filled, r.right, r.bottom}
                          : RECT{r.left, r.top, r.left + filled, r.bottom};
        FillRect(dc, &f, bar);
    } else {
        // Blocks two thirds of the bar's thickness wide, 2 pixels apart.
        const int thick = vertical ? r.right - r.left : r.bottom - r.top;
        const int block = std::max(2, thick * 2 / 3);
        // A block that starts before the filled length is drawn whole and cut only at the bar's
        // end. With thickness 15 a block is 10 wide, so 30 filled pixels give blocks at 0, 12 and
        // 24, the last reaching 34.
        for (int at = 0; at < filled; at += block + 2) {
            const int end = std::min(at + block, len);
            RECT f = vertical ? RECT{r.left, r.bottom - end, r.right, r.bottom - at}
                              : RECT{r.left + at, r.top, r.left + end, r.bottom};
            FillRect(dc, &f, bar);
        }
    }
    if (s->bar != ProgressState::CLR_DEFAULT_PROGRESS) DeleteObject(bar);
}

}  // namespace

LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ProgressState* s = ControlState<ProgressState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<ProgressState>(h); return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<ProgressState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // Each limit is cut to 16 bits to fit the result; PBM_GETRANGE gives the full values.
        const LRESULT old = MAKELRESULT(static_cast<WORD>(s->lo), static_cast<WORD>(s->hi));
        if (m == PBM_SETRANGE) {
            s->lo = LOWORD(l);
            s->hi = HIWORD(l);
        } else {
            s->lo = static_cast<int>(w);
            s->hi = static_cast<int>(l);
        }
        if (s->hi < s->lo) std::swap(s->lo, s->hi);
        // Setting the same position again clamps it into the new range: 80 becomes 50 when the
        // range is now 0..50.
        SetPos(h, s, s->pos);
        // SetPos repaints only when the position changes, but an unchanged position fills a
        // different share of a new range.
        InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    case PBM_GETRANGE:
        if (l) {
            reinterpret_cast<int*>(l)[0] = s->lo;
            reinterpret_cast<int*>(l)[1] = s->hi;
        }
        return w ? s->lo : s->hi;
    case PBM_SETPOS: return SetPos(h, s, static_cast<int>(w));
    case PBM_GETPOS: return s->pos;
    case PBM_DELTAPOS: return SetPos(h, s, s->pos + static_cast<int>(w));
    case PBM_SETSTEP: {
        const int old = s->step;
        s->step = static_cast<int>(w);
        return old;
    }
    case PBM_STEPIT: {
        // Past the end it starts again from the bottom, as the platform does.
        int next = s->pos + s->step;
        // In 0..100, a step of 10 from 95 reaches 105 and wraps to 5; landing exactly on 100 stays
        // there.
        if (next > s->hi) next = s->lo + (next - s->hi);
        return SetPos(h, s, next);
    }
    case PBM_SETBARCOLOR: {
        const COLORREF old = s->bar;
        s->bar = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    case PBM_SETBKCOLOR: {
        const COLORREF old = s->back;
        s->back = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
