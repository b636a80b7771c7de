// The X server goes away while the SDL window shows a surface that keeps
// being drawn: the windows can still be painted afterwards (the project's
// stop paints its screens away), whatever the display thread was doing when
// Xlib noticed the loss, and no painting thread is caught by the loss.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Display.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Status) would rename the names above.
#include "tests/common/VirtualDisplay.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace uitest;

namespace {

std::atomic<bool> g_stopAsked{false};

void Fill(HWND w, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HDC dc = GetDC(w);
    RECT all{0, 0, 320, 240};
    FillRect(dc, &all, brush);
    ReleaseDC(w, dc);
    DeleteObject(brush);
}

// Runs in a process of its own: the lost display's handler asks for the
// stop with SIGTERM and its thread never ends.
[[noreturn]] void PaintThroughTheLoss() {
    auto* x = new testutil::VirtualDisplay(320, 240);
    if (!x->Get()) std::_Exit(4);
    setenv("SHMI_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", x->Name().c_str(), 1);
    std::signal(SIGTERM, [](int) { g_stopAsked = true; });
    if (!plat::StartDisplay()) std::_Exit(5);
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 320, 240);
    plat::PaintAll();
    // Each drawing is copied before the next: the server then ends while
    // the display thread is most likely inside a copy.
    for (unsigned i = 0; i < 20; ++i) {
        const unsigned shown = plat::DisplayFrames();
        Fill(w, i % 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (plat::DisplayFrames() == shown && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    Fill(w, RGB(255, 255, 0));
    // This thread goes on drawing while the server ends, as the UI thread
    // does: Xlib may notice the loss first in this thread's wake-up of the
    // display thread. A painter caught in the handler never returns: the
    // alarm ends the process instead.
    alarm(60);
    std::atomic<bool> gone{false};
    std::thread end([&] {
        delete x;  // the X server ends here
        gone = true;
    });
    for (unsigned i = 0; !gone; ++i) Fill(w, i % 2 ? RGB(255, 0, 255) : RGB(0, 255, 255));
    end.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (unsigned i = 0; !g_stopAsked && std::chrono::steady_clock::now() < until; ++i)
        Fill(w, i % 2 ? RGB(0, 255, 0) : RGB(0, 0, 0));
    if (!g_stopAsked) std::_Exit(6);
    // A painter that waited on the copy the lost thread left held would
    // never get here either.
    alarm(10);
    for (int i = 0; i < 50; ++i) Fill(w, RGB(255, 255, 255));
    std::_Exit(0);
}

TEST(DisplayLossDeathTest, WindowsStillPaintAfterTheDisplayIsLost) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Xlib notices the loss wherever the display thread is at that moment:
    // a few rounds meet it inside a copy as well as between copies.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(PaintThroughTheLoss(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
