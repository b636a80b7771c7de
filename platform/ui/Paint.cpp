// Update areas and WM_PAINT: invalidation and validation of windows, the
// order in which windows are painted, and the default paint handling.
#include "platform/platform.h"

#include "platform/ui/Paint.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>

namespace plat::ui {
namespace {

// Beyond this many rectangles an update area becomes its bounding box: a
// little more is repainted, nothing is missed.
constexpr size_t kMaxRects = 32;

enum class Children { None, Default, All };

RECT ClientRectOf(const Window& w) {
    const LONG cx = (w.rect.right - w.rect.left) - w.frame.left - w.frame.right;
    const LONG cy = (w.rect.bottom - w.rect.top) - w.frame.top - w.frame.bottom;
    return RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

RECT Bounds(const std::vector<RECT>& rects) {
    RECT b{0, 0, 0, 0};
    for (const RECT& r : rects) {
        if (RectEmpty(b))
            b = r;
        else
            b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                     std::max(b.bottom, r.bottom)};
    }
    return b;
}

// Adds r to w's update area; true when the area became one bounding box,
// which then covers more than the rectangles given.
bool AddRect(Window& w, const RECT& r) {
    for (const RECT& p : w.update)
        if (r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom) return false;
    std::erase_if(w.update, [&](const RECT& p) {
        return p.left >= r.left && p.top >= r.top && p.right <= r.right && p.bottom <= r.bottom;
    });
    w.update.push_back(r);
    if (w.update.size() <= kMaxRects) return false;
    w.update = {Bounds(w.update)};
    return true;
}

// a minus b as up to four rectangles.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    const RECT i = RectAnd(a, b);
    if (RectEmpty(i)) {
        out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}

// Under Lock(): a child whose frame (border, scroll bars) lies under r, in
// its own client coordinates, paints the frame again; its parent paints
// over it as over the client area.
void FrameUnder(Window& cw, const RECT& r, std::vector<DWORD>& wake) {
    const RECT& f = cw.frame;
    if (f.left == 0 && f.top == 0 && f.right == 0 && f.bottom == 0) return;
    const RECT whole{-f.left, -f.top, cw.rect.right - cw.rect.left - f.left, cw.rect.bottom - cw.rect.top - f.top};
    const RECT hit = RectAnd(r, whole);
    if (RectEmpty(hit) || !IsVisibleChain(cw)) return;
    const RECT client = ClientRectOf(cw);
    if (hit.left >= client.left && hit.top >= client.top && hit.right <= client.right && hit.bottom <= client.bottom)
        return;
    cw.ncPaint = true;
    if (std::find(wake.begin(), wake.end(), cw.tid) == wake.end()) wake.push_back(cw.tid);
}

// Under Lock(). Adds r (client coordinates of w) to w and, as the mode
// says, to the children below it. Collects the threads to wake.
void AddUpdate(Window& w, RECT r, bool erase, Children mode, std::vector<DWORD>& wake) {
    if (!IsVisibleChain(w)) return;
    r = RectAnd(r, ClientRectOf(w));
    if (RectEmpty(r)) return;
    // A parent that does not clip its children paints the whole merged box:
    // the children under it must paint again after it, not only under r.
    if (AddRect(w, r)) r = w.update.front();
    if (erase) w.erase = true;
    if (std::find(wake.begin(), wake.end(), w.tid) == wake.end()) wake.push_back(w.tid);
    if (mode == Children::None || (mode == Children::Default && (w.style & WS_CLIPCHILDREN))) return;
    for (HWND c : w.children) {
        Window* cw = Find(c);
        if (!cw) continue;
        // A child's rectangle is in its parent's client coordinates.
        const RECT inChild = RectMove(r, -(cw->rect.left + cw->frame.left), -(cw->rect.top + cw->frame.top));
        FrameUnder(*cw, inChild, wake);
        AddUpdate(*cw, inChild, erase, mode, wake);
    }
}

// Under Lock(): r (client coordinates of w) again in the update areas of
// the children below it that painted already; one still waiting keeps its
// area and erase flag.
void RepaintChildrenUnder(const Window& w, const RECT& r, std::vector<DWORD>& wake) {
    for (HWND c : w.children) {
        Window* cw = Find(c);
        if (!cw) continue;
        const RECT moved = RectMove(r, -(cw->rect.left + cw->frame.left), -(cw->rect.top + cw->frame.top));
        FrameUnder(*cw, moved, wake);
        const RECT inChild = RectAnd(moved, ClientRectOf(*cw));
        if (RectEmpty(inChild)) continue;
        const bool waiting = std::any_of(cw->update.begin(), cw->update.end(), [&](const RECT& p) {
            return inChild.left >= p.left && inChild.top >= p.top && inChild.right <= p.right &&
                   inChild.bottom <= p.bottom;
        });
        if (!waiting) AddUpdate(*cw, inChild, true, Children::None, wake);
        if (!(cw->style & WS_CLIPCHILDREN)) RepaintChildrenUnder(*cw, inChild, wake);
    }
}

void Wake(const std::vector<DWORD>& tids) {
    for (DWORD t : tids) WakeThread(t, QS_PAINT);
}

// Under Lock(): the first window of thread tid, parents before children and
// top-level windows in z-order, that waits for WM_PAINT.
HWND FindPaint(const std::vector<HWND>& list, DWORD tid, HWND filter) {
    for (HWND h : list) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (w->tid == tid && (!w->update.empty() || w->ncPaint) && (!filter || filter == h || IsDescendant(filter, h)))
            return h;
        if (HWND c = FindPaint(w->children, tid, filter)) return c;
    }
    return nullptr;
}

}  // namespace

void InvalidateClient(HWND h, const RECT* r, bool erase, bool children) {
    std::vector<DWORD> wake;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return;
        AddUpdate(*w, r ? *r : ClientRectOf(*w), erase, children ? Children::Default : Children::None, wake);
    }
    Wake(wake);
}

void FillDesktop(const RECT& screen);  // WindowDC.cpp

void InvalidateScreen(const RECT& s) {
    FillDesktop(s);
    std::vector<DWORD> wake;
    {
        std::lock_guard<std::mutex> g(Lock());
        for (HWND h : TopLevel()) {
            Window* w = Find(h);
            if (!w || !(w->style & WS_VISIBLE)) continue;
            const POINT o{w->rect.left, w->rect.top};
            if (RectEmpty(RectAnd(s, w->rect))) continue;
            w->ncPaint = true;
            const RECT inClient = RectMove(s, -(o.x + w->frame.left), -(o.y + w->frame.top));
            AddUpdate(*w, inClient, true, Children::All, wake);
            if (std::find(wake.begin(), wake.end(), w->tid) == wake.end()) wake.push_back(w->tid);
        }
    }
    Wake(wake);
}

bool NextPaint(DWORD tid, MSG* msg, HWND filter) {
    std::lock_guard<std::mutex> g(Lock());
    HWND h = FindPaint(TopLevel(), tid, filter);
    if (!h) return false;
    *msg = MSG{};
    msg->hwnd = h;
    msg->message = WM_PAINT;
    msg->time = GetTickCount();
    return true;
}

// Takes the update area of a window for BeginPaint: its bounding box and
// whether to erase; the window is valid afterwards.
bool TakeUpdate(HWND h, RECT* box, std::vector<RECT>* rects, bool* erase, bool* ncPaint) {
    std::vector<DWORD> wake;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return false;
        *box = Bounds(w->update);
        if (rects) *rects = w->update;
        *erase = w->erase;
        *ncPaint = w->ncPaint;
        // A parent that does not clip its children paints over them: a child
        // that painted in the meantime (UpdateWindow on it alone) paints again
        // after the parent, or keeps the parent's pixels.
        if (!(w->style & WS_CLIPCHILDREN))
            for (const RECT& r : w->update) RepaintChildrenUnder(*w, r, wake);
        w->update.clear();
        w->erase = false;
        w->ncPaint = false;
    }
    Wake(wake);
    return true;
}

LRESULT DefaultPaintMessage(HWND h, UINT m, WPARAM wp, LPARAM lp);

}  // namespace plat::ui

using namespace plat::ui;

BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase) {
    if (!h) {
        // The whole screen, as for a null window on the platform.
        RECT s = r ? *r : ScreenRect();
        InvalidateScreen(s);
        return TRUE;
    }
    if (!IsWindow(h)) return FALSE;
    InvalidateClient(h, r, erase != FALSE, true);
    return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* r) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    if (!r) {
        w->update.clear();
        w->erase = false;
        return TRUE;
    }
    std::vector<RECT> rest;
    for (const RECT& p : w->update) Subtract(p, *r, rest);
    w->update = std::move(rest);
    if (w->update.empty()) w->erase = false;
    return TRUE;
}

BOOL RedrawWindow(HWND h, const RECT* r, HRGN, UINT flags) {
    if (!h) h = GetDesktopWindow();
    if (h == GetDesktopWindow()) {
        if (flags & RDW_INVALIDATE) InvalidateScreen(r ? *r : ScreenRect());
        return TRUE;
    }
    if (!IsWindow(h)) return FALSE;
    if (flags & RDW_INVALIDATE) {
        std::vector<DWORD> wake;
        {
            std::lock_guard<std::mutex> g(Lock());
            Window* w = Find(h);
            if (!w) return FALSE;
            if (flags & RDW_FRAME) w->ncPaint = true;
            const Children mode = (flags & RDW_ALLCHILDREN)  ? Children::All
                                  : (flags & RDW_NOCHILDREN) ? Children::None
                                                             : Children::Default;
            AddUpdate(*w, r ? *r : ClientRectOf(*w), (flags & RDW_ERASE) != 0, mode, wake);
        }
        Wake(wake);
    }
    if (flags & RDW_VALIDATE) ValidateRect(h, r);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(h);
    return TRUE;
}

BOOL GetUpdateRect(HWND h, LPRECT r, BOOL) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    const RECT b = Bounds(w->update);
    if (r) *r = b;
    return RectEmpty(b) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND h) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return FALSE;
        // The window first, then the children below it that wait.
        std::vector<HWND> stack{h};
        while (!stack.empty()) {
            HWND cur = stack.back();
            stack.pop_back();
            Window* cw = Find(cur);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            if (!cw->update.empty() || cw->ncPaint) order.push_back(cur);
            for (auto it = cw->children.rbegin(); it != cw->children.rend(); ++it) stack.push_back(*it);
        }
    }
    for (HWND x : order) {
        bool waiting;
        {
            std::lock_guard<std::mutex> g(Lock());
            Window* w = Find(x);
            waiting = w && (!w->update.empty() || w->ncPaint);
        }
        if (waiting) SendMessageW(x, WM_PAINT, 0, 0);
    }
    return TRUE;
}
