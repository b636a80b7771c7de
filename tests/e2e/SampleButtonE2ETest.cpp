// End-to-end test of the sample's start button: the runtime runs
// samples/Plant in an SDL window on a virtual X server of the test's own,
// and a click posted through the X server's test extension on the button of
// "Main" writes the button's variable (an event of the copy reports it) and
// runs the button's Click script (its Debug.Print line), on the first start
// and again on a second start of the same copy, which reads "Main" from its
// compiled file. The button is found in the X screen by matching a capture of
// "Main" against it.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/common/WaitUntil.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace {

using namespace e2e;

constexpr int kScreenW = 1024, kScreenH = 768;

// The pixels of a captured bitmap as 0xRRGGBB; empty while incomplete.
struct Capture {
    explicit Capture(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), {});
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24;
        };
        if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return;
        const uint32_t offset = u32(10);
        width = int(u32(18));
        const int32_t h = int32_t(u32(22));
        height = h < 0 ? -h : h;
        const int bpp = uint8_t(b[28]) | uint8_t(b[29]) << 8;
        const size_t stride = (size_t(width) * bpp / 8 + 3) & ~size_t(3);
        if ((bpp != 24 && bpp != 32) || b.size() < offset + stride * size_t(height)) return;
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t row = h < 0 ? size_t(y) : size_t(height - 1 - y);
                const size_t at = offset + row * stride + size_t(x) * size_t(bpp / 8);
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 1])) << 8 | uint8_t(b[at]);
            }
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Where the capture's area lies on the X screen: the offset at which every
// pixel of the area equals the screen's.
std::optional<POINT> FindOnScreen(Display* d, const Capture& capture, const RECT& area) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    std::optional<POINT> found;
    for (int dy = 0; dy + area.bottom <= kScreenH && !found; ++dy)
        for (int dx = 0; dx + area.right <= kScreenW && !found; ++dx) {
            bool same = true;
            for (int y = area.top; y < area.bottom && same; y += 2)
                for (int x = area.left; x < area.right && same; x += 2)
                    same = (XGetPixel(image, dx + x, dy + y) & 0xFFFFFFu) == capture.At(x, y);
            if (same) found = POINT{dx, dy};
        }
    XDestroyImage(image);
    return found;
}

TEST(SampleButtonE2ETest, PostedClickOnTheStartButtonWritesItsVariableAndRunsItsScript) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no window to click in";
    testutil::VirtualDisplay x(kScreenW, kScreenH);
    ASSERT_TRUE(x.Get()) << "Xvfb did not start on " << x.Name();
    testutil::XOperator xtest(x.Get());
    if (!xtest.Ready()) GTEST_SKIP() << "the X test extension's library (libXtst.so.6) is not installed";

    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_button_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    // The copy captures Main at every change of the level (the capture shows
    // where the button is drawn) and, once PumpStartRequest is above 0, asks
    // for a screen that does not exist: its message tells that the variable
    // was written (this display mode traces no values).
    {
        const fs::path events = project / "Plant.hmievt";
        std::ifstream in(events, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string capture =
            "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" "
            "Enable=\"1\" RunAtServer=\"0\">CaptureMain</Name>\n"
            "      <Commands n0=\"&lt;CommandType synoptic=&quot;Main&quot; action=&quot;10&quot;&gt;"
            "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n"
            "    <Event>\n      <Name Variable=\"PumpStartRequest\" EnableVariable=\"\" Condition=\"1\" Value=\"0\" "
            "Enable=\"1\" RunAtServer=\"0\">RequestSeen</Name>\n"
            "      <Commands n0=\"&lt;CommandType synoptic=&quot;PumpStartSeen&quot; action=&quot;0&quot;&gt;"
            "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n";
        const size_t end = text.find("</EventList>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, capture);
        std::ofstream(events, std::ios::binary) << text;
    }
    // The capture is drawn at the screen's own size: shown at that size
    // too (not fitted to the window), its pixels are found as they are.
    {
        const fs::path main = project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::ifstream in(main, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t at = text.find("FitInWindow=\"1\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 16, "FitInWindow=\"0\"");
        std::ofstream(main, std::ios::binary) << text;
    }
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    // The first start compiles Main beside its XML, the second reads it
    // from there: the button's script runs after both.
    std::string first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        std::error_code gone;
        for (auto it = fs::recursive_directory_iterator(project, gone);
             !gone && it != fs::recursive_directory_iterator(); it.increment(gone))
            if (it->path().filename() == "Main.bmp") fs::remove(it->path(), gone);
        if (run == 1) {
            ASSERT_TRUE(fs::exists(project / "RESOURCES" / "Plant" / "Main.hmiscr_c"));
        }
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        RuntimeProcess runtime(bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + folder + "\\Plant\\Plant.hmiprj"},
                               {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + x.Name()});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();

        // The button (x 560..680, y 130..170 on Main) found on the X screen.
        const RECT button{560, 130, 680, 170};
        std::optional<POINT> origin;
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                fs::path bmp;
                std::error_code ec;
                for (auto it = fs::recursive_directory_iterator(project, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                    if (it->path().filename() == "Main.bmp") bmp = it->path();
                if (bmp.empty()) return false;
                const Capture capture(bmp);
                if (capture.width < button.right || capture.height < button.bottom) return false;
                origin = FindOnScreen(x.Get(), capture, button);
                return origin.has_value();
            },
            90000, 500))
            << "the start button was not found on the X screen\n"
            << runtime.Output();
        const std::string seen = "Cannot find the Screen 'PumpStartSeen'";
        EXPECT_EQ(runtime.Output().find(seen), std::string::npos) << "written before the click";

        const int cx = origin->x + (button.left + button.right) / 2, cy = origin->y + (button.top + button.bottom) / 2;
        xtest.Click(cx, cy);

        EXPECT_TRUE(runtime.WaitFor(seen, 30s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("Start button pressed", 30s)) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        if (run == 0)
            first = out;
        else
            EXPECT_EQ(NewErrorLines(first, out), "") << out;
    }
    // The runtime still runs here (its files may vanish under the removal):
    // a leftover is no failure.
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(bin / folder, ignored);
}

// A Click script that never ends (an engineer's endless loop) holds the main
// thread, where the screen's handlers run: a stop signal, to the program or
// to its whole group as a terminal's Ctrl+C, the window manager's close of
// the window and Alt+F4 (which wait in the held thread's queue) still stop
// the project in order, the loop stopped with its message, never the
// watchdog's end without the stop. The close needs the administrator's
// level, as from the keys: with nobody logged on its password prompt shows
// over the loop; Escape leaves the loop running, the password stops it at
// once and the project in order.
TEST(SampleButtonE2ETest, AStopEndsAnEndlessClickScriptAndStopsTheProjectInOrder) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no window to click in";
    testutil::VirtualDisplay x(kScreenW, kScreenH);
    ASSERT_TRUE(x.Get()) << "Xvfb did not start on " << x.Name();
    testutil::XOperator xtest(x.Get());
    if (!xtest.Ready()) GTEST_SKIP() << "the X test extension's library (libXtst.so.6) is not installed";

    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_loopclick_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t at = text.find(from);
        if (at == std::string::npos) return false;
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary) << text;
        return true;
    };
    // Main is captured at every change of the level: a capture after the
    // click tells that the screen is still drawn.
    ASSERT_TRUE(edit(project / "Plant.hmievt", "</EventList>",
                     "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" "
                     "Value=\"0\" Enable=\"1\" RunAtServer=\"0\">CaptureMain</Name>\n"
                     "      <Commands n0=\"&lt;CommandType synoptic=&quot;Main&quot; action=&quot;10&quot;&gt;"
                     "Synoptic&lt;/CommandType&gt;\"/>\n    </Event>\n  </EventList>"));
    const fs::path main = project / "RESOURCES" / "Plant" / "Main.hmiscr";
    ASSERT_TRUE(edit(main, "FitInWindow=\"1\"", "FitInWindow=\"0\""));
    ASSERT_TRUE(edit(main, "  Debug.Print \"Start button pressed\"\n",
                     "  Dim i As Long\n  Debug.Print \"Click loop begins\"\n  Do\n    i = i + 1\n  Loop\n"));

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    enum class Road { Signal, GroupSignal, LockedClose, WindowClose, AltF4 };
    for (const Road road : {Road::Signal, Road::GroupSignal, Road::LockedClose, Road::WindowClose, Road::AltF4}) {
        SCOPED_TRACE(road == Road::Signal        ? "SIGTERM to the program"
                     : road == Road::GroupSignal ? "SIGINT to the process group"
                     : road == Road::LockedClose ? "the window manager's close, which needs a password"
                     : road == Road::WindowClose ? "the window manager's close"
                                                 : "Alt+F4");
        if (road == Road::WindowClose)
            ASSERT_TRUE(edit(project / "Plant.hmiprj", "EnablePasswordMng=\"1\"", "EnablePasswordMng=\"0\""));
        for (const char* name : {"Main.bmp", "Main.hmiscr_c"}) {
            std::error_code gone;
            for (auto it = fs::recursive_directory_iterator(project, gone);
                 !gone && it != fs::recursive_directory_iterator(); it.increment(gone))
                if (it->path().filename() == name) fs::remove(it->path(), gone);
        }
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        RuntimeProcess runtime(bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + folder + "\\Plant\\Plant.hmiprj"},
                               {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + x.Name()});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();

        auto findCapture = [&] {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(project, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().filename() == "Main.bmp") return it->path();
            return fs::path();
        };
        const RECT button{560, 130, 680, 170};
        std::optional<POINT> origin;
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                const fs::path bmp = findCapture();
                if (bmp.empty()) return false;
                const Capture capture(bmp);
                if (capture.width < button.right || capture.height < button.bottom) return false;
                origin = FindOnScreen(x.Get(), capture, button);
                return origin.has_value();
            },
            90000, 500))
            << "the start button was not found on the X screen\n"
            << runtime.Output();
        xtest.Click(origin->x + (button.left + button.right) / 2, origin->y + (button.top + button.bottom) / 2);
        ASSERT_TRUE(runtime.WaitFor("Click loop begins", 30s)) << runtime.Output();

        if (road == Road::GroupSignal)
            kill(-runtime.Pid(), SIGINT);
        else if (road == Road::Signal)
            runtime.Signal(SIGTERM);
        else if (road == Road::AltF4)
            xtest.Chord(XK_Alt_L, XK_F4);
        else
            ASSERT_TRUE(testutil::CloseRuntimeWindow(x.Get())) << "no window named SolvaneHMI";
        const std::string heldStops = "A script on the main thread held the close of the main window";
        if (road == Road::LockedClose) {
            // The prompt's caption, in the window's place on the screen.
            const auto prompt = [&] {
                XImage* image =
                    XGetImage(x.Get(), DefaultRootWindow(x.Get()), 0, 0, kScreenW, kScreenH, AllPlanes, ZPixmap);
                if (!image) return false;
                int navy = 0;
                for (int py = 0; py < kScreenH; py += 2)
                    for (int px = 0; px < kScreenW; px += 2) navy += (XGetPixel(image, px, py) & 0xFFFFFF) == 0x000080;
                XDestroyImage(image);
                return navy > 200;
            };
            ASSERT_TRUE(testutil::WaitUntil(prompt, 30000, 100)) << "no password prompt\n" << runtime.Output();
            xtest.Key(XK_Escape);
            EXPECT_TRUE(testutil::WaitUntil([&] { return !prompt(); }, 30000, 100)) << "the prompt stayed";
            // Beyond the stall's 3 s the loop still runs.
            EXPECT_FALSE(runtime.WaitFor("did not end for 3 s", 5s)) << runtime.Output();
            EXPECT_EQ(runtime.Output().find("Initiate Stopping"), std::string::npos) << runtime.Output();
            ASSERT_TRUE(testutil::CloseRuntimeWindow(x.Get()));
            ASSERT_TRUE(testutil::WaitUntil(prompt, 30000, 100)) << "no second prompt\n" << runtime.Output();
            for (const char* keys : {"engineer", "\t", "eng", "\r"})
                for (const char* c = keys; *c; ++c)
                    xtest.Key(*c == '\t'   ? XK_Tab
                              : *c == '\r' ? XK_Return
                                           : XStringToKeysym(std::string(1, *c).c_str()));
        }
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_NE(out.find(road == Road::LockedClose
                               ? heldStops
                               : "did not end for 3 s after the stop request and has been stopped"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Project stopped: Plant.hmiprj"), std::string::npos) << out;
        EXPECT_EQ(out.find("the program ends now"), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(bin / folder, ignored);
}

// The window manager's close of the window, with no script holding the main
// thread, closes the main window as Alt+F4 does: the project stops in order
// and the program ends with 0.
TEST(SampleButtonE2ETest, TheWindowManagersCloseStopsTheProjectInOrder) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    testutil::VirtualDisplay x(kScreenW, kScreenH);
    ASSERT_TRUE(x.Get()) << "Xvfb did not start on " << x.Name();
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_wmclose_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    // Without password management the close needs no level (with it, the
    // password prompt of the keys' close is the same).
    {
        const fs::path settings = project / "Plant.hmiprj";
        std::string text = Read(settings);
        const size_t at = text.find("EnablePasswordMng=\"1\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 21, "EnablePasswordMng=\"0\"");
        std::ofstream(settings, std::ios::binary) << text;
    }
    RuntimeProcess runtime(bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + x.Name()});
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(testutil::CloseRuntimeWindow(x.Get())) << "no window named SolvaneHMI";
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Explain();
    const std::string out = runtime.Output();
    EXPECT_NE(out.find("Project stopped: Plant.hmiprj"), std::string::npos) << out;
    EXPECT_EQ(out.find("did not end for 3 s"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(bin / folder, ignored);
}

// The X server goes away under the running project: the project stops in
// order, as on a stop signal, and the program ends without a fault (Xlib's
// own exit freed what the drivers' threads still used).
TEST(SampleButtonE2ETest, ALostDisplayStopsTheProjectInOrder) {
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    auto x = std::make_unique<testutil::VirtualDisplay>(kScreenW, kScreenH);
    ASSERT_TRUE(x->Get()) << "Xvfb did not start on " << x->Name();
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_xlost_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    RuntimeProcess runtime(bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + x->Name()});
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    x.reset();
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    const std::string out = runtime.Output();
    // Noticed once, by the display thread: a painting thread that met the
    // lost server too was held in the handler, and the stop never began.
    const std::string lost = "The connection to the display was lost";
    const size_t first = out.find(lost);
    EXPECT_NE(first, std::string::npos) << out;
    if (first != std::string::npos) {
        EXPECT_EQ(out.find(lost, first + 1), std::string::npos) << out;
    }
    EXPECT_NE(out.find("Project stopped: Plant.hmiprj"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(bin / folder, ignored);
}

}  // namespace
