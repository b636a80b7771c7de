// The picture walk's operator as a program, for scripts that drive the
// runtime on an X display of their own (scripts/soak): the steps given on
// the command line, in order, through the X server's test extension.
//   XDrive [-d :N] step...
//     click X Y | clickwith HELD X Y | right X Y | drag X0 Y0 X1 Y1 | key KEYSYM | chord HELD KEYSYM
//     wheel X Y NOTCHES (up when above 0) | type TEXT | sleep MS | shot FILE.png
//     close (the window manager's close of the runtime's window)
// Key names are X keysyms ("Return", "Escape", "F5", "a"). Exits 2 on a bad
// step (nothing after it is done), 1 when the display cannot be driven.
#include "tests/common/VirtualDisplay.h"
#include "tests/picturewalk/Pictures.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Number(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || end == text) return false;
    value = int(v);
    return true;
}

KeySym Sym(const char* name) { return XStringToKeysym(name); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* name = std::getenv("DISPLAY");
    size_t i = 0;
    if (args.size() >= 2 && args[0] == "-d") {
        name = argv[2];
        i = 2;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        std::fprintf(stderr, "XDrive: cannot open the display %s\n", name ? name : "(none)");
        return 1;
    }
    int code = 0;
    {
        testutil::XOperator hand(d);
        if (!hand.Ready()) {
            std::fprintf(stderr, "XDrive: the X test extension's library (libXtst.so.6) is not installed\n");
            code = 1;
        }
        auto need = [&](size_t n) { return i + n <= args.size(); };
        while (code == 0 && i < args.size()) {
            const std::string step = args[i++];
            int v[4] = {};
            auto numbers = [&](int n) {
                if (i + size_t(n) > args.size()) return false;
                for (int k = 0; k < n; ++k)
                    if (!Number(args[i + size_t(k)].c_str(), v[k])) return false;
                i += size_t(n);
                return true;
            };
            auto keysym = [&](KeySym& sym) {
                if (!need(1)) return false;
                sym = Sym(args[i++].c_str());
                return sym != NoSymbol;
            };
            KeySym a = NoSymbol, b = NoSymbol;
            if (step == "click" && numbers(2))
                hand.Click(v[0], v[1]);
            else if (step == "clickwith" && keysym(a) && numbers(2))
                hand.ClickWith(a, v[0], v[1]);
            else if (step == "right" && numbers(2))
                hand.ClickButton(v[0], v[1], 3);
            else if (step == "wheel" && numbers(3))
                for (int n = 0; n < std::abs(v[2]); ++n) hand.ClickButton(v[0], v[1], v[2] > 0 ? 4 : 5);
            else if (step == "drag" && numbers(4))
                hand.Drag(v[0], v[1], v[2], v[3]);
            else if (step == "key" && keysym(a))
                hand.Key(a);
            else if (step == "chord" && keysym(a) && keysym(b))
                hand.Chord(a, b);
            else if (step == "type" && need(1)) {
                for (char c : args[i++]) {
                    const KeySym s = Sym(std::string(1, c).c_str());
                    if (s != NoSymbol) hand.Key(s);
                }
            } else if (step == "close") {
                if (!testutil::CloseRuntimeWindow(d)) {
                    std::fprintf(stderr, "XDrive: no runtime window to close\n");
                    code = 1;
                }
            } else if (step == "sleep" && numbers(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(v[0]));
            else if (step == "shot" && need(1)) {
                const Screen* s = DefaultScreenOfDisplay(d);
                if (!picturewalk::WritePng(picturewalk::Capture(d, s->width, s->height), args[i++])) {
                    std::fprintf(stderr, "XDrive: cannot write %s\n", args[i - 1].c_str());
                    code = 1;
                }
            } else {
                std::fprintf(stderr, "XDrive: bad step '%s' (or its arguments)\n", step.c_str());
                code = 2;
            }
        }
    }
    XCloseDisplay(d);
    return code;
}
