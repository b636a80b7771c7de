// The display back-ends. Headless keeps the desktop surface in memory only.
// SDL2 shows the surface in a window of the screen's size on a thread of
// its own: it copies the dirty part of the surface into the window's own
// pixel buffer and shows only that part, and turns the mouse, touch and keys of that window into the platform's
// input messages. The SDL library is loaded only when a window is wanted:
// it brings some forty system libraries (sound, Wayland, the message bus)
// that a headless runtime would otherwise load at every start.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Display.h"
#include "platform/ui/WindowTable.h"
#include "platform/win32/SystemLibrary.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Last: Xlib's macros (None, Status) would rename the names above.
#include <SDL2/SDL_syswm.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {
bool SurfaceDirty();  // WindowDC.cpp
bool TryLockSurfaceForCopy();
void UnlockSurfaceForCopy();
namespace {

struct DisplayState {
    std::mutex lock;
    std::u16string setting = u"auto";
    bool started = false;
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;  // set when the SDL thread has its window (or failed)
    std::atomic<bool> ok{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};  // the X server went away: the thread waits for the end
    std::atomic<unsigned> frames{0};
    Uint32 wakeEvent = 0;
    // Set with every wake-up, for a video driver that cannot wait for
    // events itself (SDL would poll it with 1 ms sleeps).
    // Made once, kept for the life of the process.
    HANDLE wake = nullptr;
    std::atomic<bool> ownWait{false};
    // On X the thread waits on the server's socket and this wake-up (an
    // event descriptor, made once): no other thread writes to the server,
    // so only this thread can meet a lost server in Xlib.
    int wakeFd = -1;
    std::atomic<bool> socketWait{false};
    std::mutex presenting;  // held from taking the dirty area until it is shown
    bool pendingAll = false;  // a whole-window copy that could not be made yet (under presenting)
};

DisplayState& D() {
    static DisplayState* d = new DisplayState;
    return *d;
}

// What the display thread holds while it copies the surface into the
// window. Xlib calls the lost-display handler from inside that copy, and the
// handler never returns: it lets go of both, or every window's painting
// (the stop's own among them) would wait for them for ever.
thread_local std::unique_lock<std::mutex>* t_presenting = nullptr;
thread_local bool t_copying = false;

// The SDL functions the window back-end calls, resolved from the library
// on first use; null when it cannot be loaded.
// clang-format off
#define SHMI_SDL_FUNCTIONS(X) X(SDL_SetHint) X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_GetWindowSurface) X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects) X(SDL_ConvertPixels) X(SDL_GetCurrentVideoDriver) X(SDL_RegisterEvents) X(SDL_PushEvent) X(SDL_PollEvent) X(SDL_WaitEventTimeout) X(SDL_GetWindowWMInfo)
// clang-format on
SHMI_SYSTEM_LIBRARY(SdlApi, Sdl, "libSDL2-2.0.so.0", SHMI_SDL_FUNCTIONS)

std::u16string Lower(std::u16string s) {
    MakeLower(s);
    return s;
}

// SDL key codes to the platform's virtual keys.
UINT VirtualKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_MINUS: return 0xBD;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_ENTER: return VK_RETURN;
    default:
        if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + 1 + (k - SDLK_KP_1));
        return 0;
    }
}

UINT ButtonMessage(Uint8 button, bool down) {
    switch (button) {
    case SDL_BUTTON_LEFT: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return 0;
    }
}

void OnDirty() {
    DisplayState& d = D();
    const SdlApi* sdl = Sdl();
    if (!d.running.load() || !d.wakeEvent || !sdl) return;
    if (d.socketWait.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(d.wakeFd, &one, sizeof one);  // full: a wake-up waits already
        return;
    }
    if (d.ownWait.load()) {
        SetEvent(d.wake);
        return;
    }
    SDL_Event e{};
    e.type = d.wakeEvent;
    sdl->SDL_PushEvent(&e);
}

// Copies the dirty part of the surface into the window's pixels and shows
// that part alone.
void Present(const SdlApi* sdl, SDL_Window* window, bool all) {
    RECT r;
    std::unique_lock<std::mutex> g(D().presenting);
    t_presenting = &g;
    struct Held {
        ~Held() { t_presenting = nullptr; }
    } held;
    HBITMAP surface = GetDesktopSurface();
    // While a window draws, the copy waits for the next turn (at most 100 ms).
    all = all || D().pendingAll;
    if (!TryLockSurfaceForCopy()) {
        D().pendingAll = all;
        return;
    }
    D().pendingAll = false;
    t_copying = true;
    struct Unlock {
        ~Unlock() {
            t_copying = false;
            UnlockSurfaceForCopy();
        }
    } unlock;
    const bool dirty = TakeDirtyRect(&r);
    DIBSECTION ds{};
    if (!surface || GetObjectW(surface, sizeof(ds), &ds) != sizeof(ds) || !ds.dsBm.bmBits) return;
    // The window's buffer is made again after a change of the window's size.
    SDL_Surface* shown = sdl->SDL_GetWindowSurface(window);
    if (!shown || !shown->pixels) return;
    const int w = std::min<int>(ds.dsBm.bmWidth, shown->w), h = std::min<int>(ds.dsBm.bmHeight, shown->h);
    if (all)
        r = RECT{0, 0, w, h};
    else if (!dirty)
        return;
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, w);
    r.bottom = std::min<LONG>(r.bottom, h);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int bpp = ds.dsBm.bmBitsPixel / 8;
    const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    const Uint32 format = bpp == 2 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888;
    auto* target = static_cast<uint8_t*>(shown->pixels) + static_cast<size_t>(r.top) * shown->pitch +
                   r.left * shown->format->BytesPerPixel;
    sdl->SDL_ConvertPixels(r.right - r.left, r.bottom - r.top, format,
                           bits + static_cast<size_t>(r.top) * ds.dsBm.bmWidthBytes + r.left * bpp,
                           ds.dsBm.bmWidthBytes, shown->format->format, target, shown->pitch);
    const SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (all)
        sdl->SDL_UpdateWindowSurface(window);
    else
        sdl->SDL_UpdateWindowSurfaceRects(window, &sr, 1);
    D().frames.fetch_add(1);
}

// The X server went away (killed, its session ended). Xlib would end the
// program from this thread at once, its exit freeing what the project's
// threads still use. The program stops as on a stop signal instead, its
// threads ended in order; this thread, which must not return to Xlib,
// waits for the end.
int OnDisplayLost(void*) {
    DisplayState& d = D();
    d.lost = true;
    d.running = false;
    if (t_copying) {
        t_copying = false;
        UnlockSurfaceForCopy();
    }
    if (t_presenting) {
        t_presenting->unlock();
        t_presenting = nullptr;
    }
    std::fputs("The connection to the display was lost: the project stops\n", stderr);
    std::fflush(stderr);
    kill(getpid(), SIGTERM);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Xlib is SDL's, loaded by it: its handler is set where SDL uses it.
// Answers the X server's socket, or -1 (another video driver).
int CatchDisplayLoss(const SdlApi* sdl, const char* driver, SDL_Window* window) {
    if (!driver || std::strcmp(driver, "x11") != 0) return -1;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return -1;
    using Handler = int (*)(void*);
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"))) set(&OnDisplayLost);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto connection = reinterpret_cast<int (*)(::Display*)>(dlsym(x11, "XConnectionNumber"));
    if (!connection || !sdl->SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return connection(info.info.x11.display);
}

// Until the X server's socket has something to read, the wake-up is set or
// the time is up.
void WaitForServerOrWake(int server, int wake, int ms) {
    pollfd p[2] = {{server, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(p, 2, ms) > 0 && (p[1].revents & POLLIN)) {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
    }
}

DWORD WINAPI SdlThread(LPVOID) {
    SetThreadName("ui-display");
#if defined(__SANITIZE_ADDRESS__)
    // SDL and the system libraries it loads (the message bus among them)
    // keep buffers for the life of the process; they are not ours to free
    // or to report. This thread allocates nothing of ours that lives on.
    __lsan_disable();
#endif
    DisplayState& d = D();
    const SdlApi* sdl = Sdl();
    if (!sdl) {
        std::fprintf(stderr, "display: staying headless\n");
        d.ok = false;
        SetEvent(d.ready);
        return 1;
    }
    const ScreenFormat f = GetScreenFormat();
    SDL_Window* window = nullptr;
    SDL_Surface* shown = nullptr;
    // A panel keeps its own screen saver rules: SDL need not ask the
    // desktop session (over its message bus) to hold the screen saver off.
    sdl->SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The surface is copied as it is: the window's own pixel buffer, without
    // a GL context between (the same picture on every machine, and no GL
    // driver threads).
    sdl->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int init = sdl->SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (init == 0) {
        window = sdl->SDL_CreateWindow("SolvaneHMI", 0, 0, f.width, f.height, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        if (window) shown = sdl->SDL_GetWindowSurface(window);
    }

    if (!shown) {
        std::fprintf(stderr, "display: SDL could not start (%s); staying headless\n", sdl->SDL_GetError());
        if (window) sdl->SDL_DestroyWindow(window);
        sdl->SDL_Quit();
        d.ok = false;
        SetEvent(d.ready);
        return 1;
    }
    d.wakeEvent = sdl->SDL_RegisterEvents(1);
    // Drivers without a window system of their own have no event wait: the
    // thread sleeps on its wake-up instead and then takes what SDL queued.
    const char* driver = sdl->SDL_GetCurrentVideoDriver();
    // SDL would wake its own wait by a message to the X server from the
    // thread that drew (a painting thread, the UI thread): a server lost at
    // that moment caught that thread in the handler for good, and the stop
    // it asked for never began. The thread waits on the server's socket
    // itself instead.
    const int server = CatchDisplayLoss(sdl, driver, window);
    d.socketWait = server >= 0 && d.wakeFd >= 0;
    const bool ownWait = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    d.ownWait = ownWait && d.wake;
    d.ok = true;
    d.running = true;
    Present(sdl, window, true);
    SetEvent(d.ready);
    bool touching = false;
    while (!d.stop.load()) {
        SDL_Event e;
        if (d.socketWait.load()) {
            // The events Xlib had read meanwhile are taken first: the socket
            // no longer shows them.
            if (!sdl->SDL_PollEvent(&e)) {
                WaitForServerOrWake(server, d.wakeFd, 100);
                Present(sdl, window, false);
                continue;
            }
        } else if (d.ownWait.load()) {
            if (!sdl->SDL_PollEvent(&e)) {
                WaitForSingleObject(d.wake, 100);
                Present(sdl, window, false);
                continue;
            }
        } else if (!sdl->SDL_WaitEventTimeout(&e, 100)) {
            Present(sdl, window, false);
            continue;
        }
        switch (e.type) {
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) InjectMouse(WM_MOUSEMOVE, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            if (UINT m = ButtonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN))
                InjectMouse(m, e.button.x, e.button.y);
            break;
        case SDL_MOUSEWHEEL: {
            POINT p;
            GetCursorPos(&p);
            InjectMouse(WM_MOUSEWHEEL, p.x, p.y, 0, static_cast<short>(e.wheel.y * 120));
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // One finger acts as the left mouse button, as a touch screen
            // does on the platform.
            const int x = static_cast<int>(e.tfinger.x * f.width);
            const int y = static_cast<int>(e.tfinger.y * f.height);
            if (e.type == SDL_FINGERDOWN) {
                if (touching) break;
                touching = true;
                InjectMouse(WM_MOUSEMOVE, x, y);
                InjectMouse(WM_LBUTTONDOWN, x, y);
            } else if (e.type == SDL_FINGERUP) {
                touching = false;
                InjectMouse(WM_LBUTTONUP, x, y);
            } else if (touching) {
                InjectMouse(WM_MOUSEMOVE, x, y);
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (UINT vk = VirtualKey(e.key.keysym.sym))
                InjectKey(vk, e.type == SDL_KEYDOWN, static_cast<UINT>(e.key.keysym.scancode));
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Present(sdl, window, true);
            // SDL's quit event that follows is left alone: it comes for a
            // stop signal too, which the program takes itself.
            else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                InjectClose();
            break;
        default: break;
        }
        if (e.type == d.wakeEvent) Present(sdl, window, false);
    }
    d.running = false;
    d.ownWait = false;
    d.socketWait = false;
    sdl->SDL_DestroyWindow(window);
    sdl->SDL_Quit();
    return 0;
}

}  // namespace

void SetDisplaySetting(const std::u16string& value) {
    std::lock_guard<std::mutex> g(D().lock);
    D().setting = Lower(value);
}

DisplayKind ChosenDisplay() {
    std::u16string v;
    if (const char* env = std::getenv("SHMI_DISPLAY"); env && *env)
        v = Lower(FromUtf8(env));
    else {
        std::lock_guard<std::mutex> g(D().lock);
        v = D().setting;
    }
    if (v == u"sdl") return DisplayKind::Sdl;
    if (v == u"headless") return DisplayKind::Headless;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return ((x && *x) || (wl && *wl)) ? DisplayKind::Sdl : DisplayKind::Headless;
}

bool StartDisplay() {
    DisplayState& d = D();
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (d.started) return d.ok.load() || ChosenDisplay() == DisplayKind::Headless;
        d.started = true;
    }
    ui::EnsureInit();
    GetDesktopSurface();
    if (ChosenDisplay() == DisplayKind::Headless) return true;
    static bool listening = false;
    if (!listening) {
        listening = true;
        AddDirtyListener(&OnDirty);
    }
    // Xlib tells of a lost server through its handler only when the write
    // to the dead socket fails; SIGPIPE's default would end the program at
    // that write instead. A handler the host set stays.
    struct sigaction pipe {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    // Without a session bus the bus library that SDL's start asks would
    // launch one itself, forking a helper from this many-threaded process
    // (seen to hang the start). SDL's bus features (input methods, the
    // desktop's screen saver) are not needed then: an address that names no
    // bus fails at once. A session's own address stands.
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
    d.stop = false;
    if (!d.wake) d.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (d.wakeFd < 0) d.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.thread = ::CreateThread(nullptr, 0, &SdlThread, nullptr, 0, nullptr);
    if (!d.thread) return false;
    WaitForSingleObject(d.ready, INFINITE);
    return d.ok.load();
}

void StopDisplay() {
    DisplayState& d = D();
    HANDLE t;
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (!d.started) return;
        d.started = false;
        t = d.thread;
        d.thread = nullptr;
    }
    if (t) {
        d.stop = true;
        OnDirty();
        // A thread whose display was lost never ends.
        if (!d.lost.load()) WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    if (d.ready) {
        CloseHandle(d.ready);
        d.ready = nullptr;
    }
    d.ok = false;
}

bool DisplayRunning() { return D().running.load(); }

bool DisplayDirtyPending() {
    DisplayState& d = D();
    if (!d.running.load()) return false;
    std::lock_guard<std::mutex> g(d.presenting);
    return SurfaceDirty();
}
unsigned DisplayFrames() { return D().frames.load(); }

}  // namespace plat
