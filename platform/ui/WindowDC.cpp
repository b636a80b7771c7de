// The desktop surface and the DCs of windows: every window draws into the
// one surface through a DC whose origin is its client (or window) corner
// and whose system clip is its visible part, cut to the update area
// between BeginPaint and EndPaint. The default drawing of frames and
// backgrounds, and the dirty area that the display back-ends copy out.
#include "platform/platform.h"

#include <atomic>

#include "platform/gdi/gdi.h"
#include "platform/ui/ControlsInternal.h"
#include "platform/ui/Display.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowTable.h"

#include <shared_mutex>

namespace plat::ui {

bool TakeUpdate(HWND h, RECT* box, std::vector<RECT>* rects, bool* erase, bool* ncPaint);  // Paint.cpp
void PaintWindowScrollBars(HWND h, HDC windowDC, const RECT& client, DWORD style);  // ScrollBar.cpp

namespace {

// The one shared surface. The lock guards every field; width and height are those the bitmap was
// made with, so GetDesktopSurface can tell when the screen size has changed.
struct Surface {
    std::mutex lock;
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    // A single bounding box in screen pixels, not a list. AddDirty grows it, TakeDirtyRect empties
    // it, and an empty box means there is nothing to copy.
    RECT dirty{0, 0, 0, 0};
    std::vector<void (*)()> listeners;
};

// Allocated once and not deleted, so no destructor runs at exit while another thread may still
// draw.
Surface& Sf() {
    static Surface* s = new Surface;
    return *s;
}

// Runs with s.lock held by GetDesktopSurface, so it must not reach AddDirty or GetDC, which take
// the same non-recursive lock. That is why it builds a DC straight on the bitmap and sets dirty
// itself. After a failure the bitmap stays null and the next GetDesktopSurface tries again.
HBITMAP MakeSurface(Surface& s) {
    const ScreenFormat f = GetScreenFormat();
    // BITMAPINFO has room for only one colour entry after the header; this layout makes room for
    // the three masks that BI_BITFIELDS expects there.
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = f.width;
    info.h.biHeight = -f.height;  // top-down, as the back-ends copy it
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<WORD>(f.bitsPerPixel);
    // The masks count only at 16 bits, where they select 5 red, 6 green and 5 blue bits; BI_RGB at
    // that depth would mean 5-5-5.
    info.h.biCompression = f.bitsPerPixel == 16 ? BI_BITFIELDS : BI_RGB;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    s.bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    s.width = f.width;
    s.height = f.height;
    if (s.bitmap) {
        HDC dc = CreateSurfaceDC(s.bitmap, 0, 0, nullptr);
        RECT all{0, 0, f.width, f.height};
        FillRect(dc, &all, GetSysColorBrush(COLOR_DESKTOP));
        DeleteDC(dc);
        s.dirty = all;
    }
    return s.bitmap;
}

// Merges a screen rectangle into the dirty box after cutting it to the surface. The result is a
// bounding box: (0,0,10,10) joined with (90,90,100,100) gives (0,0,100,100).
void AddDirty(const RECT& r) {
    Surface& s = Sf();
    std::vector<void (*)()> notify;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const RECT c = RectAnd(r, RECT{0, 0, s.width, s.height});
        if (RectEmpty(c)) return;
        if (RectEmpty(s.dirty))
            s.dirty = c;
        else
            s.dirty = RECT{std::min(s.dirty.left, c.left), std::min(s.dirty.top, c.top),
                           std::max(s.dirty.right, c.right), std::max(s.dirty.bottom, c.bottom)};
        // Copied under the lock but called after it is released, so a listener may call
        // TakeDirtyRect or SurfaceDirty without a deadlock.
        notify = s.listeners;
    }
    for (auto fn : notify) fn();
}

// The visible part of a window in screen coordinates (under Lock()):
// its client or whole rectangle, cut by every ancestor's client area and
// by the windows that lie above it.
HRGN VisibleRegion(const Window& w, bool client) {
    // The caller must hold Lock() throughout and owns the returned region, which it has to delete.
    const POINT o = client ? ClientOrigin(w) : WindowOrigin(w);
    RECT r;
    if (client) {
        // A frame wider than the window would give a negative client size: width 20 with frames of
        // 15 on both sides is -10, which becomes 0 below.
        const LONG cx = (w.rect.right - w.rect.left) - w.frame.left - w.frame.right;
        const LONG cy = (w.rect.bottom - w.rect.top) - w.frame.top - w.frame.bottom;
        r = RECT{o.x, o.y, o.x + std::max<LONG>(cx, 0), o.y + std::max<LONG>(cy, 0)};
    } else {
        r = RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
    }
    HRGN rgn = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    // A hidden window, or one in a hidden chain, gets an empty region, not null, so callers need
    // no special case and drawing simply has no effect.
    if (!IsVisibleChain(w)) {
        SetRectRgn(rgn, 0, 0, 0, 0);
        return rgn;
    }
    HRGN tmp = CreateRectRgn(0, 0, 0, 0);
    // Takes another window's whole area, frame included, out of the region; a window with its own
    // region removes just that shape.
    auto cut = [&](const Window& other) {
        if (other.region) {
            HRGN shape = WindowShape(other);
            CombineRgn(rgn, rgn, shape, RGN_DIFF);
            DeleteObject(shape);
            return;
        }
        const POINT oo = WindowOrigin(other);
        SetRectRgn(tmp, oo.x, oo.y, oo.x + (other.rect.right - other.rect.left),
                   oo.y + (other.rect.bottom - other.rect.top));
        CombineRgn(rgn, rgn, tmp, RGN_DIFF);
    };
    // A window region shapes the window and everything inside it.
    for (const Window* shaped = &w; shaped;) {
        if (shaped->region) {
            HRGN shape = WindowShape(*shaped);
            CombineRgn(rgn, rgn, shape, RGN_AND);
            DeleteObject(shape);
        }
        shaped = shaped->parent ? Find(shaped->parent) : nullptr;
    }
    // Applies to client DCs only: the visible children are cut out so that the parent does not
    // paint over them.
    if (client && (w.style & WS_CLIPCHILDREN)) {
        for (HWND c : w.children) {
            Window* cw = Find(c);
            if (cw && (cw->style & WS_VISIBLE)) cut(*cw);
        }
    }
    // Climbs from the window to its top-level ancestor. Each level first loses the siblings in
    // front, then is cut to the parent's client area. For a button in a dialog that means the
    // button's siblings if it has WS_CLIPSIBLINGS, the dialog's client area, then the top-level
    // windows above the dialog.
    const Window* cur = &w;
    for (;;) {
        // Siblings above this level: top-level windows always clip each
        // other, children only with WS_CLIPSIBLINGS.
        if (!cur->parent || (cur->style & WS_CLIPSIBLINGS)) {
            const auto& sib = SiblingsOf(*cur);
            for (HWND s : sib) {
                // The list runs from front to back, so the windows before this one lie above it
                // and those after it take nothing away.
                if (s == cur->hwnd) break;
                Window* sw = Find(s);
                if (sw && (sw->style & WS_VISIBLE)) cut(*sw);
            }
        }
        if (!cur->parent) break;
        const Window* p = Find(cur->parent);
        if (!p) break;
        const POINT po = ClientOrigin(*p);
        const LONG cx = (p->rect.right - p->rect.left) - p->frame.left - p->frame.right;
        const LONG cy = (p->rect.bottom - p->rect.top) - p->frame.top - p->frame.bottom;
        SetRectRgn(tmp, po.x, po.y, po.x + std::max<LONG>(cx, 0), po.y + std::max<LONG>(cy, 0));
        CombineRgn(rgn, rgn, tmp, RGN_AND);
        cur = p;
    }
    DeleteObject(tmp);
    return rgn;
}

// DCs handed out by GetDC and BeginPaint, with the screen box they may
// have drawn into.
struct IssuedDC {
    HDC dc;
    RECT box;
};
std::mutex g_issuedLock;
std::vector<IssuedDC> g_issued;

// Held shared by every thread while it has a window DC, and exclusively by
// the display back-end while it copies the surface out. The platform's
// lock prefers readers, so painting threads never wait for the copier
// (which only tries, and copies at its next turn when it cannot).
std::shared_mutex g_surfaceUse;
// How many of those holds the calling thread has.
thread_local int t_surfaceHolds = 0;

// Makes a DC with its origin at the screen corner and records it for ReleaseDC. The region stays
// the caller's. The shared hold is taken before the DC exists and lasts until ReleaseDC, which
// must therefore run on the same thread.
HDC Issue(HRGN visible) {
    HBITMAP surface = GetDesktopSurface();
    g_surfaceUse.lock_shared();
    ++t_surfaceHolds;
    HDC dc = CreateSurfaceDC(surface, 0, 0, visible);
    if (!dc) {
        --t_surfaceHolds;
        g_surfaceUse.unlock_shared();
        return nullptr;
    }
    RECT box;
    // What is really drawn is not tracked, so releasing the DC marks this whole visible box dirty
    // even if nothing was painted.
    GetRgnBox(visible, &box);
    std::lock_guard<std::mutex> g(g_issuedLock);
    g_issued.push_back(IssuedDC{dc, box});
    return dc;
}

// Common path of GetDC, GetWindowDC and BeginPaint. The update rectangles are relative to the
// window's origin; null means no further cut, while an empty list leaves nothing to draw on.
// Returns null for an unknown window.
HDC WindowDC(HWND h, bool client, const std::vector<RECT>* updateRects) {
    HRGN vis;
    POINT origin;
    {
        // Region and origin are read under one lock so that they describe the same window
        // position. The lock is released before Issue waits for the surface.
        std::lock_guard<std::mutex> g(Lock());
        if (!h || h == Desktop()) {
            vis = CreateRectRgn(0, 0, ScreenRect().right, ScreenRect().bottom);
            origin = POINT{0, 0};
        } else {
            Window* w = Find(h);
            if (!w) return nullptr;
            vis = VisibleRegion(*w, client);
            origin = client ? ClientOrigin(*w) : WindowOrigin(*w);
        }
    }
    if (updateRects) {
        HRGN upd = CreateRectRgn(0, 0, 0, 0);
        HRGN part = CreateRectRgn(0, 0, 0, 0);
        for (const RECT& r : *updateRects) {
            // Moves each rectangle to screen coordinates, where the visible region lives:
            // (5,5,15,15) in a client area at (100,50) becomes (105,55,115,65).
            SetRectRgn(part, r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y);
            CombineRgn(upd, upd, part, RGN_OR);
        }
        CombineRgn(vis, vis, upd, RGN_AND);
        DeleteObject(part);
        DeleteObject(upd);
    }
    GetDesktopSurface();
    HDC dc = Issue(vis);
    // From here on drawing at (0,0) lands on the window's corner, while the clip region is still
    // given in screen coordinates.
    if (dc) SetSurfaceDCOrigin(dc, origin.x, origin.y, vis);
    DeleteObject(vis);
    return dc;
}

HBRUSH ClassBrush(HWND h) {
    HBRUSH b = nullptr;
    {
        std::lock_guard<std::mutex> g(Lock());
        if (Window* w = Find(h)) b = w->cls->wc.hbrBackground;
    }
    // A system colour index + 1 stands for that colour's brush.
    const uintptr_t v = reinterpret_cast<uintptr_t>(b);
    // The added 1 keeps colour index 0 apart from "no brush". COLOR_WINDOW, index 5, is stored as
    // 6 and comes back as 5 here; larger values are real brush handles.
    if (v && v <= COLOR_GRADIENTINACTIVECAPTION + 1) return GetSysColorBrush(static_cast<int>(v - 1));
    return b;
}

// The caption's title, left-aligned and centred vertically.
void DrawCaptionText(HDC dc, RECT cap, const std::u16string& text, bool active) {
    if (text.empty()) return;
    const COLORREF oldColor = SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    cap.left += 4;
    DrawLabel(dc, text, cap, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColor);
}

// Draws from the outside in, with r shrinking past each border so that the caption lands inside
// them. The window's data is copied first because GetWindowDC takes Lock() again, which would
// deadlock if it were still held.
void PaintFrame(HWND h) {
    DWORD style, exStyle;
    RECT frame, wr;
    std::u16string text;
    bool active;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return;
        style = w->style;
        exStyle = w->exStyle;
        frame = w->frame;
        text = w->text;
        wr = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        // Compares the top-level ancestor, so a child with a caption looks active whenever its
        // root is the thread's active window.
        active = StateOf(w->tid).active == RootOf(*w);
    }
    // Without a frame no DC is opened, which also keeps the window from being marked dirty for
    // nothing.
    if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) return;
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    RECT r = wr;
    if (style & (WS_DLGFRAME | WS_THICKFRAME)) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&r, -1, -1);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        InflateRect(&r, -1, -1);
    }
    if (exStyle & WS_EX_CLIENTEDGE)
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    else if (exStyle & WS_EX_STATICEDGE)
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (style & (WS_VSCROLL | WS_HSCROLL)) {
        RECT client{frame.left, frame.top, wr.right - frame.right, wr.bottom - frame.bottom};
        PaintWindowScrollBars(h, dc, client, style);
    }
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME combined, so both bits have to be tested; a plain
    // nonzero test would give a bordered window a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        RECT cap{r.left, r.top, r.right, r.top + GetSystemMetrics(SM_CYCAPTION)};
        FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        RECT ok = CaptionOkRect(h);
        if (!IsRectEmpty(&ok)) {
            // CaptionOkRect answers in client coordinates; adding the left and top frame widths
            // turns them into the window coordinates of this DC. The title is then cut 2 pixels
            // short of the button.
            OffsetRect(&ok, frame.left, frame.top);
            cap.right = ok.left - 2;
            FillRect(dc, &ok, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &ok, EDGE_RAISED, BF_RECT);
            const COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            const int oldMode = SetBkMode(dc, TRANSPARENT);
            DrawLabel(dc, u"OK", ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SetBkMode(dc, oldMode);
            SetTextColor(dc, oldColor);
        }
        DrawCaptionText(dc, cap, text, active);
    }
    PaintFrameMenuBar(h, dc);
    ReleaseDC(h, dc);
}

}  // namespace

// Returns the OK button in client coordinates, so its top is negative, or an empty rectangle
// without a full caption and WS_EX_CAPTIONOKBTN. With a caption height of 20, a dialog frame,
// window top 100, client top 123 and client width 200, capTop is 100 + 3 - 123 = -20 and the
// button is (172,-18,198,-2).
RECT CaptionOkRect(HWND h) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
    RECT none{0, 0, 0, 0};
    if ((style & WS_CAPTION) != WS_CAPTION || !(exStyle & WS_EX_CAPTIONOKBTN)) return none;
    RECT c;
    GetClientRect(h, &c);
    // The caption lies right above the client area (and any menu bar).
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    RECT wr;
    GetWindowRect(h, &wr);
    const int cap = GetSystemMetrics(SM_CYCAPTION);
    int top = 0;
    if (style & (WS_DLGFRAME | WS_THICKFRAME))
        top = 3;
    else if (style & WS_BORDER)
        top = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        top += 2;
    else if (exStyle & WS_EX_STATICEDGE)
        top += 1;
    const int capTop = wr.top + top - origin.y;
    const int right = c.right;
    return RECT{right - cap - 8, capTop + 2, right - 2, capTop + cap - 2};
}

LRESULT DefaultPaintMessage(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // An empty paint cycle still does the default work, since BeginPaint sends the frame and
        // erase messages itself.
        if (BeginPaint(h, &ps)) EndPaint(h, &ps);
        return 0;
    }
    case WM_NCPAINT: PaintFrame(h); return 0;
    case WM_ERASEBKGND: {
        HBRUSH b = ClassBrush(h);
        // Returning 0 reports that nothing was erased, which BeginPaint passes on as fErase TRUE.
        if (!b) return 0;
        RECT c;
        GetClientRect(h, &c);
        // Fills the whole client area; the clip of the DC from BeginPaint limits it to the update
        // area.
        FillRect(reinterpret_cast<HDC>(wp), &c, b);
        return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CTLCOLORSCROLLBAR: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default: (void)lp; return 0;
    }
}

std::atomic<bool> g_desktopRedraw{true};

void SetDesktopRedraw(bool on) { g_desktopRedraw.store(on); }

// Paints the desktop colour over the part of a screen rectangle that no visible top-level window
// covers; does nothing while redraw is switched off.
void FillDesktop(const RECT& screen) {
    if (!g_desktopRedraw.load()) return;
    HRGN rgn = CreateRectRgn(screen.left, screen.top, screen.right, screen.bottom);
    {
        std::lock_guard<std::mutex> g(Lock());
        HRGN tmp = CreateRectRgn(0, 0, 0, 0);
        for (HWND t : TopLevel()) {
            Window* w = Find(t);
            if (!w || !(w->style & WS_VISIBLE)) continue;
            SetRectRgn(tmp, w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
            CombineRgn(rgn, rgn, tmp, RGN_DIFF);
        }
        DeleteObject(tmp);
    }
    // The DC keeps its origin at the screen corner, so the region's screen coordinates can be
    // filled as they are.
    HDC dc = Issue(rgn);
    if (dc) {
        FillRgn(dc, rgn, GetSysColorBrush(COLOR_DESKTOP));
        ReleaseDC(nullptr, dc);
    }
    DeleteObject(rgn);
}

// Gives up all of the calling thread's shared holds so that the copier can get in. With two DCs
// out it returns 2, and that number must go to TakeSurfaceAgain on the same thread before those
// DCs are used or released.
int LetGoOfSurface() {
    const int holds = std::max(t_surfaceHolds, 0);
    for (int i = 0; i < holds; ++i) g_surfaceUse.unlock_shared();
    t_surfaceHolds -= holds;
    return holds;
}

void TakeSurfaceAgain(int holds) {
    for (int i = 0; i < holds; ++i) g_surfaceUse.lock_shared();
    t_surfaceHolds += holds;
}

}  // namespace plat::ui

using namespace plat::ui;

HDC GetDC(HWND h) { return WindowDC(h, true, nullptr); }
HDC GetWindowDC(HWND h) { return WindowDC(h, false, nullptr); }

// Finds the DC by its handle alone and ignores the window. An unknown or already released DC
// returns 0 before the hold count is touched, so a second release cannot drop another DC's hold.
int ReleaseDC(HWND, HDC dc) {
    RECT box{0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> g(g_issuedLock);
        auto it = std::find_if(g_issued.begin(), g_issued.end(), [dc](const IssuedDC& d) { return d.dc == dc; });
        if (it == g_issued.end()) return 0;
        box = it->box;
        g_issued.erase(it);
    }
    // The DC goes before the hold, so the copier cannot start while it exists. The dirty box is
    // added after the hold is gone, so this DC does not block a listener that tries to copy at
    // once.
    DeleteDC(dc);
    --t_surfaceHolds;
    g_surfaceUse.unlock_shared();
    AddDirty(box);
    return 1;
}

// Takes the update area, has the frame drawn, then opens the clipped DC and erases through it, so
// the caller paints over a fresh background. On failure ps->hdc stays null, and EndPaint then
// returns FALSE.
HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    RECT box;
    std::vector<RECT> rects;
    bool erase, nc;
    if (!TakeUpdate(h, &box, &rects, &erase, &nc)) return nullptr;
    if (nc) SendMessageW(h, WM_NCPAINT, 1, 0);
    HDC dc = WindowDC(h, true, &rects);
    if (!dc) return nullptr;
    ps->hdc = dc;
    ps->rcPaint = box;
    // fErase is TRUE only when erasing was due and the handler returned 0, which leaves the
    // background to the caller.
    ps->fErase = erase ? (SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE) : FALSE;
    return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    ReleaseDC(h, ps->hdc);
    return TRUE;
}

namespace plat {

// Makes the surface on first use and again when the screen size changes; a new one starts
// desktop-coloured and wholly dirty. The bitmap stays owned here, so callers must not delete it.
HBITMAP GetDesktopSurface() {
    Surface& s = Sf();
    std::lock_guard<std::mutex> g(s.lock);
    const ScreenFormat f = GetScreenFormat();
    if (s.bitmap && (s.width != f.width || s.height != f.height)) {
        DeleteObject(s.bitmap);
        s.bitmap = nullptr;
    }
    return s.bitmap ? s.bitmap : MakeSurface(s);
}

// Reads and clears the box in one locked step, so a DC released afterwards counts for the next
// copy. When it returns false, *r is left untouched.
bool TakeDirtyRect(RECT* r) {
    Surface& s = Sf();
    std::lock_guard<std::mutex> g(s.lock);
    if (RectEmpty(s.dirty)) return false;
    *r = s.dirty;
    s.dirty = RECT{0, 0, 0, 0};
    return true;
}

// Fails at once while another thread has a window DC. After a true result the same thread must
// call UnlockSurfaceForCopy, as new DCs wait until then.
bool TryLockSurfaceForCopy() { return ui::g_surfaceUse.try_lock(); }
void UnlockSurfaceForCopy() { ui::g_surfaceUse.unlock(); }

bool SurfaceDirty() {
    Surface& s = Sf();
    std::lock_guard<std::mutex> g(s.lock);
    return !RectEmpty(s.dirty);
}

// Listeners cannot be removed, so the function must stay valid for the life of the process. It
// runs on whichever thread releases a DC.
void AddDirtyListener(void (*fn)()) {
    Surface& s = Sf();
    std::lock_guard<std::mutex> g(s.lock);
    s.listeners.push_back(fn);
}

// Dispatches paint messages until none is pending; the filter leaves other posted messages in the
// queue.
void PaintAll() {
    ui::EnsureInit();
    for (;;) {
        MSG m;
        if (!PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) break;
        DispatchMessageW(&m);
    }
}

}  // namespace plat

namespace plat {
bool DesktopRedrawEnabled() { return plat::ui::g_desktopRedraw.load(); }
}  // namespace plat
