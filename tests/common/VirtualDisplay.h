// A virtual X server of the test's own and an operator's pointer and keys on
// it through the X server's test extension: what the tests that run the
// runtime on its SDL2 display need. Link X11 and the dl library.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testutil {

inline bool XvfbInstalled() {
    struct stat st;
    return stat("/usr/bin/Xvfb", &st) == 0;
}

// Xvfb on a display number it chooses itself (-displayfd: its own lock file
// decides, so two tests starting at once never share a server), with one
// screen of the size given; it ends with the object. Get() is null when it
// did not start within 20 s.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height) {
        int chosen[2];
        if (pipe(chosen) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args{"Xvfb",      "-displayfd", std::to_string(chosen[1]), "-screen", "0", screen,
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, chosen[0]);
        pid_t pid = 0;
        if (posix_spawn(&pid, "/usr/bin/Xvfb", &fa, nullptr, argv.data(), environ) == 0) m_pid = pid;
        posix_spawn_file_actions_destroy(&fa);
        close(chosen[1]);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string number;
        while (m_pid && std::chrono::steady_clock::now() < end) {
            pollfd p{chosen[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(chosen[0], &c, 1) != 1) break;  // the server ended before it was ready
            if (c == '\n') {
                if (!number.empty()) m_name = ":" + number;
                break;
            }
            number += c;
        }
        close(chosen[0]);
        while (!m_name.empty() && !(m_display = XOpenDisplay(m_name.c_str())) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~VirtualDisplay() {
        if (m_display) XCloseDisplay(m_display);
        if (!m_pid) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    Display* Get() const { return m_display; }
    // ":N", for DISPLAY (empty when the server did not start).
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = 0;
    std::string m_name;
    Display* m_display = nullptr;
};

// The X test extension, looked up at run time (only its library is
// installed, not its headers): clicks and keys as an operator's.
class XOperator {
public:
    explicit XOperator(Display* d) : m_d(d), m_lib(dlopen("libXtst.so.6", RTLD_NOW | RTLD_NODELETE)) {
        if (!m_lib) return;
        m_motion = reinterpret_cast<Motion>(dlsym(m_lib, "XTestFakeMotionEvent"));
        m_button = reinterpret_cast<ButtonFn>(dlsym(m_lib, "XTestFakeButtonEvent"));
        m_key = reinterpret_cast<KeyFn>(dlsym(m_lib, "XTestFakeKeyEvent"));
    }
    // The library stays loaded: the display calls its hooks when it closes.
    ~XOperator() {
        if (m_lib) dlclose(m_lib);
    }
    XOperator(const XOperator&) = delete;
    XOperator& operator=(const XOperator&) = delete;
    bool Ready() const { return m_d && m_motion && m_button && m_key; }
    void Click(int x, int y) {
        m_motion(m_d, -1, x, y, 0);
        XSync(m_d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the pointer's arrival is its own event
        m_button(m_d, 1, True, 0);
        XSync(m_d, False);
        m_button(m_d, 1, False, 0);
        XSync(m_d, False);
    }
    // A click with a key held down (Ctrl+click).
    void ClickWith(KeySym held, int x, int y) {
        const unsigned code = XKeysymToKeycode(m_d, held);
        m_key(m_d, code, True, 0);
        XSync(m_d, False);
        Click(x, y);
        m_key(m_d, code, False, 0);
        XSync(m_d, False);
    }
    // Another button (3 right, 4 and 5 the wheel's turns up and down).
    void ClickButton(int x, int y, unsigned button) {
        m_motion(m_d, -1, x, y, 0);
        XSync(m_d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_button(m_d, button, True, 0);
        XSync(m_d, False);
        m_button(m_d, button, False, 0);
        XSync(m_d, False);
    }
    void Key(KeySym sym) {
        const unsigned code = XKeysymToKeycode(m_d, sym);
        m_key(m_d, code, True, 0);
        m_key(m_d, code, False, 0);
        XSync(m_d, False);
    }
    // The pointer moved with no button held.
    void Move(int x, int y) {
        m_motion(m_d, -1, x, y, 0);
        XSync(m_d, False);
    }
    // A press, moves in steps to the end and the release there, as a finger
    // drags a slider.
    void Drag(int x0, int y0, int x1, int y1, int steps = 10) {
        m_motion(m_d, -1, x0, y0, 0);
        XSync(m_d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_button(m_d, 1, True, 0);
        XSync(m_d, False);
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_motion(m_d, -1, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 0);
            XSync(m_d, False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_button(m_d, 1, False, 0);
        XSync(m_d, False);
    }
    // A key with another held down (Alt+F, Ctrl+A).
    void Chord(KeySym held, KeySym sym) {
        const unsigned code = XKeysymToKeycode(m_d, held);
        m_key(m_d, code, True, 0);
        Key(sym);
        m_key(m_d, code, False, 0);
        XSync(m_d, False);
    }

private:
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using ButtonFn = int (*)(Display*, unsigned int, int, unsigned long);
    using KeyFn = int (*)(Display*, unsigned int, int, unsigned long);
    Display* m_d;
    void* m_lib;
    Motion m_motion = nullptr;
    ButtonFn m_button = nullptr;
    KeyFn m_key = nullptr;
};

// The window manager's close of the runtime's window, as a window manager
// sends it: WM_DELETE_WINDOW to the top-level window named "SolvaneHMI".
inline bool CloseRuntimeWindow(Display* d) {
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
    bool sent = false;
    for (unsigned i = 0; i < count && !sent; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name && std::string(name) == "SolvaneHMI") {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(deleteWindow);
            e.xclient.data.l[1] = CurrentTime;
            sent = XSendEvent(d, children[i], False, NoEventMask, &e) != 0;
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    XFlush(d);
    return sent;
}

}  // namespace testutil
