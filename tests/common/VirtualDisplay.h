// A virtual X server of the test's own and an operator's pointer and keys on
// it through the X server's test extension: what the tests that run the
// runtime on its SDL2 display need. Link X11 and the dl library.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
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

// Xvfb on the first free display number from `first` on (a range of 300),
// with one screen of the size given; it ends with the object. Get() is null
// when it did not start within 20 s.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height, int first) {
        for (int n = first; n < first + 300 && !m_pid; ++n) {
            struct stat st;
            if (stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0 ||
                stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
                continue;
            m_name = ":" + std::to_string(n);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            std::vector<std::string> args{"Xvfb", m_name, "-screen", "0", screen, "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            if (posix_spawn(&pid, "/usr/bin/Xvfb", &fa, nullptr, argv.data(), environ) == 0) m_pid = pid;
            posix_spawn_file_actions_destroy(&fa);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid && !(m_display = XOpenDisplay(m_name.c_str())) && std::chrono::steady_clock::now() < end)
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
    // ":N", for DISPLAY.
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
    // A press at one point, moves in steps and the release at another.
    void Drag(int x1, int y1, int x2, int y2) {
        m_motion(m_d, -1, x1, y1, 0);
        XSync(m_d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_button(m_d, 1, True, 0);
        XSync(m_d, False);
        for (int i = 1; i <= 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m_motion(m_d, -1, x1 + (x2 - x1) * i / 4, y1 + (y2 - y1) * i / 4, 0);
            XSync(m_d, False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_button(m_d, 1, False, 0);
        XSync(m_d, False);
    }
    void Key(KeySym sym) {
        const unsigned code = XKeysymToKeycode(m_d, sym);
        m_key(m_d, code, True, 0);
        m_key(m_d, code, False, 0);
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

}  // namespace testutil
