// The static control: labels aligned left, centred or right, filled and
// framed rectangles, etched lines and bitmaps.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {
namespace {

// Runs and paints the static control. StaticProc attaches this state at WM_NCCREATE and detaches
// it at WM_NCDESTROY, and Paint chooses what to draw from the window's style at each paint. The
// state holds just the bitmap; text, font and enabled state are read from the window when it is
// drawn.
struct StaticState {
    HBITMAP bitmap = nullptr;  // STM_SETIMAGE; owned by the caller
};

void Paint(HWND h, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    // The type bits hold one value, not a set of flags, so the kind is compared whole.
    // SS_CENTERIMAGE, SS_NOPREFIX and SS_NOTIFY lie outside the mask and combine with it.
    const UINT kind = style & SS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    auto fill = [&](int color) { FillRect(dc, &r, GetSysColorBrush(color)); };
    auto frame = [&](int color) { FrameRect(dc, &r, GetSysColorBrush(color)); };
    switch (kind) {
    case SS_BLACKRECT: fill(COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: fill(COLOR_BTNSHADOW); return;
    case SS_WHITERECT: fill(COLOR_WINDOW); return;
    case SS_BLACKFRAME: frame(COLOR_WINDOWFRAME); return;
    case SS_GRAYFRAME: frame(COLOR_BTNSHADOW); return;
    case SS_WHITEFRAME: frame(COLOR_WINDOW); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    default: break;
    }
    HBRUSH b = ControlBrush(h, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &r, b);
    if (kind == SS_BITMAP) {
        HBITMAP bmp = ControlState<StaticState>(h)->bitmap;
        BITMAP bm{};
        if (bmp && GetObjectW(bmp, sizeof(bm), &bm)) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // A bitmap 40 wide in a control 100 wide starts at 30; one 140 wide starts at -20
                // and loses 20 on each side.
                x = (r.right - bm.bmWidth) / 2;
                y = (r.bottom - bm.bmHeight) / 2;
            }
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            // The bitmap must leave the memory DC before that is deleted, as the caller owns it
            // and a bitmap can be in only one DC at a time.
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        return;
    }
    if (kind == SS_OWNERDRAW) {
        DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, r, 0};
        di.CtlType = 3;  // ODT_STATIC
        // Sent, not posted: di lives on this stack and dc is good only during this paint.
        SendMessageW(GetParent(h), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
        return;
    }
    UINT flags = DT_EXPANDTABS;
    if (kind == SS_CENTER)
        flags |= DT_CENTER | DT_WORDBREAK;
    else if (kind == SS_RIGHT)
        flags |= DT_RIGHT | DT_WORDBREAK;
    else if (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP)
        flags |= DT_SINGLELINE;
    else
        flags |= DT_WORDBREAK;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    // DT_VCENTER works only on a single line, so word breaking is taken out again.
    if (style & SS_CENTERIMAGE) flags = (flags & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    DrawLabel(dc, WindowText(h), r, flags, IsWindowEnabled(h) != FALSE);
    if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    StaticState* s = ControlState<StaticState>(h);
    // Without a state only WM_NCCREATE goes on, so the cases below use s unchecked.
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<StaticState>(h); return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<StaticState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST:
        // Only SS_NOTIFY statics take the mouse; others let it through.
        return (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
        if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
        return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default procedure goes first because the repaint reads the new text or enabled state
        // from the window.
        const LRESULT r = DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return m == WM_SETTEXT ? r : 0;
    }
    case STM_SETIMAGE: {
        // The former bitmap goes back to the sender and is not deleted here.
        HBITMAP old = s->bitmap;
        s->bitmap = reinterpret_cast<HBITMAP>(l);
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->bitmap);
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
