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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testutil {

inline bool XvfbInstalled() {
    struct stat st;
    return stat("/usr/bin/Xvfb", &st) == 0;
}

// Xvfb of the test's own on a display number it chooses itself (-displayfd:
// it takes the first number whose socket it can bind, a bind no two servers
// win at once, and says the number when it is ready), with one screen of the
// size given; it ends with the object. Get() is null when no server came up.
//
// An X server acts on SIGTERM only once it has started, so one stuck in its
// start on a loaded machine would hold a plain kill-and-wait for as long as it
// likes: a server not ready within its limit gets SIGKILL after a short grace,
// and one fresh server is tried, said on stderr.
class VirtualDisplay {
public:
    // What a test of the start itself changes: the server's program and its
    // limits.
    struct Start {
        std::string program = "/usr/bin/Xvfb";
        std::chrono::milliseconds limit = std::chrono::seconds(20);  // to come up and take a connection
        std::chrono::milliseconds grace = std::chrono::seconds(3);  // to end on SIGTERM before SIGKILL
    };
    VirtualDisplay(int width, int height) : VirtualDisplay(width, height, Start{}) {}
    VirtualDisplay(int width, int height, Start start) : m_start(std::move(start)) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        for (int attempt = 0; attempt < 2 && !m_display; ++attempt) {
            const auto started = std::chrono::steady_clock::now();
            const Outcome outcome = Launch(screen);
            if (outcome == Outcome::Up) return;
            const long long waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            Stop();
            std::fprintf(stderr, "VirtualDisplay: Xvfb %s after %lld ms; %s\n",
                         outcome == Outcome::Ended ? "ended before it was ready" : "was not ready, stopped", waited,
                         attempt == 0 ? "starting a fresh one" : "giving up");
        }
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    Display* Get() const { return m_display; }
    // ":N", for DISPLAY (empty when the server did not start).
    const std::string& Name() const { return m_name; }

private:
    enum class Outcome { Up, Ended, Stuck };

    Outcome Launch(const std::string& screen) {
        int ready[2];
        if (pipe(ready) != 0) return Outcome::Ended;
        std::vector<std::string> args{"Xvfb",      "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, ready[0]);
        pid_t pid = 0;
        if (posix_spawn(&pid, m_start.program.c_str(), &fa, nullptr, argv.data(), environ) == 0) m_pid = pid;
        posix_spawn_file_actions_destroy(&fa);
        close(ready[1]);
        const auto end = std::chrono::steady_clock::now() + m_start.limit;
        Outcome outcome = m_pid ? Outcome::Stuck : Outcome::Ended;
        std::string number;
        while (outcome == Outcome::Stuck && std::chrono::steady_clock::now() < end) {
            pollfd p{ready[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(ready[0], &c, 1) != 1)
                outcome = Outcome::Ended;  // the server ended before it was ready
            else if (c == '\n')
                outcome = number.empty() ? Outcome::Ended : Outcome::Up;
            else
                number += c;
        }
        close(ready[0]);
        if (outcome != Outcome::Up) return outcome;
        m_name = ":" + number;
        while (!(m_display = XOpenDisplay(m_name.c_str())) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return m_display ? Outcome::Up : Outcome::Stuck;
    }

    // SIGTERM, and SIGKILL when the server has not ended within the grace;
    // a lock file a killed server left is removed (the next server would
    // take it for a live one's until it checked).
    void Stop() {
        if (m_display) XCloseDisplay(m_display);
        m_display = nullptr;
        if (m_pid) {
            kill(m_pid, SIGTERM);
            bool ended = false;
            const auto end = std::chrono::steady_clock::now() + m_start.grace;
            while (!(ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ended) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                std::fprintf(stderr, "VirtualDisplay: Xvfb %s did not end on SIGTERM within %lld ms; killed\n",
                             m_name.empty() ? "(no display yet)" : m_name.c_str(),
                             static_cast<long long>(m_start.grace.count()));
                if (!m_name.empty() && LockNames("/tmp/.X" + m_name.substr(1) + "-lock", m_pid))
                    unlink(("/tmp/.X" + m_name.substr(1) + "-lock").c_str());
            }
        }
        m_pid = 0;
        m_name.clear();
    }
    // Whether a lock file holds the process id given (ten characters and a
    // newline, as X servers write it).
    static bool LockNames(const std::string& path, pid_t pid) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        char text[12] = {};
        const ssize_t got = read(fd, text, 11);
        close(fd);
        return got > 0 && std::atol(text) == long(pid);
    }

    Start m_start;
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
