// The window manager's own state, shared by its source files only: the
// window and class tables, the per-thread input state, and the lock that
// guards all of them. Window procedures are never called with the lock held.
#pragma once

#include "platform/ui/WinUser.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace plat::ui {

struct WindowClass {
    std::u16string name;
    WNDCLASSW wc{};
    ATOM atom = 0;
    bool system = false;
};

// A message sent from another thread, waiting for the receiver. Shared by
// sender and receiver so that a sender that timed out can leave.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD senderTid = 0;
    bool wantsReply = true;
    bool done = false;  // under Lock()
    LRESULT result = 0;  // under Lock()
    HANDLE doneEvent = nullptr;
    // Set with done, for a sender that polls briefly before it sleeps.
    std::atomic<bool> answered{false};
    ~SentMessage();
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;  // top-level windows only
    std::vector<HWND> children;  // z-order, topmost first
    RECT rect{};  // window rectangle in the parent's client coordinates (screen for top level)
    RECT frame{};  // widths of the non-client edges: left, top, right, bottom
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<LONG_PTR> extra;  // cbWndExtra bytes as pointer-sized slots
    std::map<std::u16string, HANDLE> props;
    DWORD tid = 0;
    bool destroying = false;
    bool redraw = true;  // WM_SETREDRAW
    // Painting, in client coordinates: the update area as rectangles and
    // whether WM_ERASEBKGND is due.
    std::vector<RECT> update;
    bool erase = false;
    bool ncPaint = false;
    HFONT font = nullptr;  // WM_SETFONT of the default handler
    HMENU menu = nullptr;  // the menu bar of a top-level window (SetMenu)
    HRGN region = nullptr;  // SetWindowRgn, in window coordinates; owned
    // SetWindowPos calls that asked for a position (also the one it had), so
    // that a dialog that placed itself is told from one left where it was made.
    unsigned placements = 0;
    ~Window();
};

struct ThreadState {
    HWND focus = nullptr;
    HWND active = nullptr;
    std::deque<std::shared_ptr<SentMessage>> incoming;  // sent to this thread's windows
    std::vector<std::shared_ptr<SentMessage>> handling;  // being handled now, innermost last
    // GetKeyState: the keys as of the key messages this thread has taken
    // so far (0x80 down, 0x01 toggled).
    BYTE keys[256] = {};
};
// Applies a key or mouse-button message the thread took to its key state.
void TrackKeyState(const MSG& msg);

std::mutex& Lock();
// Under Lock().
Window* Find(HWND h);
// As Find, and sets ERROR_INVALID_WINDOW_HANDLE when there is none.
Window* FindOrFail(HWND h);
std::shared_ptr<Window> FindShared(HWND h);
// The thread of a window, looked up under Lock() (not to be held); none
// when there is no such window, ...OrFail then sets ERROR_INVALID_WINDOW_HANDLE.
std::optional<DWORD> WindowThread(HWND h);
std::optional<DWORD> WindowThreadOrFail(HWND h);
ThreadState& StateOf(DWORD tid);
std::vector<HWND>& TopLevel();  // z-order, topmost first
std::vector<HWND>& SiblingsOf(const Window& w);
HWND Desktop();
// WM_SETREDRAW of the desktop: while off, exposed desktop is not filled.
void SetDesktopRedraw(bool on);
RECT ScreenRect();
// Screen position of the window rectangle's top-left corner and of the
// client area's origin (under Lock()).
POINT WindowOrigin(const Window& w);
POINT ClientOrigin(const Window& w);
bool IsVisibleChain(const Window& w);  // visible with every ancestor
HWND RootOf(const Window& w);
bool IsDescendant(HWND ancestor, HWND h);  // h below ancestor (not equal)
// The window's count of placements (Window::placements); 0 when it is gone.
unsigned PlacementsOf(HWND h);

// The framework's window objects bind to a window as it is made (before
// WM_NCCREATE) and forget it once it is gone (after WM_NCDESTROY).
void SetWindowLifeHooks(void (*created)(HWND), void (*destroyed)(HWND));

// Installs the queue hooks and the system classes once.
void EnsureInit();
// Calls the window's procedure on the current thread (no lock held).
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Delivers the messages other threads sent to the calling thread.
void DeliverSent(DWORD tid);
// Called while a window is destroyed: drops its timers, sent messages,
// update area and input state.
void ForgetTimers(HWND h);
void ForgetInput(HWND h);
// The window of the calling thread that takes the activation when `leaving`
// (shown until now, possibly gone already) hides or goes: its owner when
// that is visible and enabled, else the topmost such top-level window,
// itself given up for the window that owns it when that can take it; null
// when none can. No lock held.
HWND NextActiveWindow(HWND leaving, HWND owner);
void FailSentTo(HWND h);
// The windows of a thread that ended go, without messages.
void DestroyWindowsOfThread(DWORD tid);
// Wakes the queue of a thread for input of these kinds.
void WakeThread(DWORD tid, DWORD qsBits);
// Produces a due WM_TIMER for the queue of tid (filter as PeekMessage).
bool NextTimer(DWORD tid, MSG* msg, HWND filter, bool remove, bool* moreDue);
// The surface holds of the calling thread's window DCs, let go of for a
// modal loop (the count is answered) and taken again after it.
int LetGoOfSurface();
void TakeSurfaceAgain(int holds);
bool IsTimerProc(DWORD tid, HWND h, UINT_PTR id, LPARAM proc);
bool NextPaint(DWORD tid, MSG* msg, HWND filter);

// SendMessageW with the parameters defaulted.
inline LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }
// The non-client edges that the styles ask for.
RECT FrameFor(DWORD style, DWORD exStyle);
// The edges of a window: its styles' and its menu bar's (under Lock()).
RECT FrameOf(const Window& w);
// The menu bar row in window coordinates (empty without a menu).
RECT MenuBarRow(const Window& w);
// The window's shape in screen coordinates: its rectangle, cut by its
// window region when it has one. The caller deletes the region.
HRGN WindowShape(const Window& w);

// Geometry helpers without the rectangle API.
inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT RectAnd(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}
inline RECT RectMove(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline bool RectHas(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The painting side: invalidation and the validation of a whole window.
void InvalidateClient(HWND h, const RECT* clientRect, bool erase, bool children);
// Invalidates what lies under a screen rectangle: every visible top-level
// window and its children.
void InvalidateScreen(const RECT& screenRect);

}  // namespace plat::ui
