// The operator's walk through samples/Plant on the SDL2 display: the runtime
// runs in a window on a virtual X server of the test's own (800 x 480, the
// panel's size) with the stand-in PLC, and clicks and keys go in through the
// X server's test extension as an operator's would: screens opened by their
// navigation bar and by the menu's screen list, the File menu with its
// items' prompts in the status bar, the setpoint pad with a value entered, a
// log-on and log-off at the user pane, the alarms acknowledged, the PLC
// stopped, the close button's password dialog. At each step the window
// is captured and the parts of it that do not follow the live plant (the
// level, the clock, the alarm times) are compared with a golden picture
// under tests/data/picturewalk/ with a small tolerance per pixel.
// SHMI_UPDATE_GOLDEN=1 writes the pictures instead; every capture is also
// kept beside the test's data root for a look.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/LoopbackSockets.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlanningLayout.h"
#include "tests/picturewalk/PlantWalk.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace {

using namespace e2e;
using namespace picturewalk::plant;

using picturewalk::Picture;
using picturewalk::ReadPng;
using picturewalk::WaitUntil;
using picturewalk::WritePng;

Picture Capture(Display* d) { return picturewalk::Capture(d, kW, kH); }

struct Area {
    int left, top, right, bottom;
};

// Empty when every pixel of the areas is within the tolerance of the golden
// picture's (a channel may differ by a few steps: font smoothing), else
// what differs.
std::string Differs(const Picture& shot, const Picture& golden, const std::vector<Area>& areas) {
    constexpr int tolerance = 24;
    if (shot.width != golden.width || shot.height != golden.height) return "the picture's size differs";
    for (const Area& a : areas) {
        int off = 0;
        std::string first;
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x) {
                const uint32_t p = shot.At(x, y), q = golden.At(x, y);
                bool near = true;
                for (int shift : {0, 8, 16})
                    near = near && std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) <= tolerance;
                if (near) continue;
                if (++off == 1) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "pixel (%d,%d) is %06X, golden %06X", x, y, p, q);
                    first = buf;
                }
            }
        if (off)
            return std::to_string(off) + " pixels differ in (" + std::to_string(a.left) + "," + std::to_string(a.top) +
                   ")-(" + std::to_string(a.right) + "," + std::to_string(a.bottom) + "), first " + first;
    }
    return std::string();
}

class PictureWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no display to walk on";
        m_x.emplace(kW, kH);
        ASSERT_TRUE(m_x->Get()) << "Xvfb did not start on " << m_x->Name();
        m_operator.emplace(m_x->Get());
        if (!m_operator->Ready()) GTEST_SKIP() << "the X test extension's library (libXtst.so.6) is not installed";
        const char* data = std::getenv("SHMI_TEST_DATA");
        m_golden = fs::path(data ? data : "tests/data") / "picturewalk";
        const char* update = std::getenv("SHMI_UPDATE_GOLDEN");
        m_update = update && std::string(update) == "1";
        if (m_update) fs::create_directories(m_golden);
        m_bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
        m_folder = "picturewalk_" + std::to_string(getpid());
        fs::remove_all(m_bin / m_folder);
        fs::create_directories(m_bin / m_folder / "Plant");
        fs::copy(fs::path(SHMI_SAMPLES) / "Plant", m_bin / m_folder / "Plant", fs::copy_options::recursive);
        m_plantPort = testutil::MoveNetworkPort(m_bin / m_folder / "Plant");
        m_shots = m_bin / m_folder / "shots";
        fs::create_directories(m_shots);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(m_bin / m_folder);
    }

    // The window after a step: until its areas match the golden picture
    // (the step's effect may take a moment), or, when the pictures are
    // written, once the areas have held still for a second.
    void Look(const std::string& step, const std::vector<Area>& areas, std::chrono::milliseconds within = 15s) {
        Look(step, areas, m_x->Get(), within);
    }
    void Look(const std::string& step, const std::vector<Area>& areas, Display* display,
              std::chrono::milliseconds limit) {
        const fs::path golden = m_golden / (step + ".png");
        Picture shot;
        if (m_update) {
            std::vector<Picture> last;
            WaitUntil(
                [&] {
                    std::this_thread::sleep_for(250ms);  // a second's worth of captures must agree
                    last.push_back(Capture(display));
                    if (last.size() > 5) last.erase(last.begin());
                    if (last.size() < 5) return false;
                    for (const Picture& p : last)
                        if (!Differs(p, last.back(), areas).empty()) return false;
                    return true;
                },
                20s);
            shot = last.back();
            WritePng(shot, m_shots / (step + ".png"));
            EXPECT_TRUE(WritePng(shot, golden)) << golden;
            return;
        }
        const std::optional<Picture> expected = ReadPng(golden);
        ASSERT_TRUE(expected) << "missing golden " << golden << " (SHMI_UPDATE_GOLDEN=1 writes it)";
        std::string why;
        WaitUntil(
            [&] {
                shot = Capture(display);
                why = Differs(shot, *expected, areas);
                return why.empty();
            },
            limit);
        WritePng(shot, m_shots / (step + ".png"));
        EXPECT_EQ(why, "") << step << " (the capture is " << (m_shots / (step + ".png")) << ")";
    }

    // The golden picture's patch found in the window at some height between
    // top and bottom (a row whose place follows the live rows) within the
    // time; written at its own place when the pictures are written.
    // act, when given, is the operator's action that should show the patch;
    // it is made again, up to three times, when the patch does not show.
    void LookAlong(const std::string& step, const Area& patch, int top, int bottom, std::chrono::milliseconds within,
                   const std::function<void()>& act = nullptr) {
        const fs::path golden = m_golden / (step + ".png");
        if (m_update) {
            Look(step, {patch});
            return;
        }
        const std::optional<Picture> expected = ReadPng(golden);
        ASSERT_TRUE(expected) << "missing golden " << golden << " (SHMI_UPDATE_GOLDEN=1 writes it)";
        const int h = patch.bottom - patch.top;
        Picture shot;
        bool found = false;
        for (int attempt = 0; attempt < (act ? 3 : 1) && !found; ++attempt) {
            if (act) act();
            found = WaitUntil(
                [&] {
                    shot = Capture(m_x->Get());
                    for (int y = top; y + h <= bottom; ++y) {
                        Picture moved = *expected;
                        for (int dy = 0; dy < h; ++dy)
                            for (int x = patch.left; x < patch.right; ++x)
                                moved.rgb[size_t(y + dy) * size_t(moved.width) + size_t(x)] =
                                    expected->At(x, patch.top + dy);
                        if (Differs(shot, moved, {{patch.left, y, patch.right, y + h}}).empty()) return true;
                    }
                    return false;
                },
                within);
        }
        WritePng(shot, m_shots / (step + ".png"));
        EXPECT_TRUE(found) << step << " (the capture is " << (m_shots / (step + ".png")) << ")";
    }

    // An instance lock of the run's own: the program's default would refuse
    // the start while another runtime of the machine holds it.
    std::string Lock() const { return "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder; }

    std::optional<testutil::VirtualDisplay> m_x;
    std::optional<testutil::XOperator> m_operator;
    fs::path m_golden, m_bin, m_shots;
    std::string m_folder;
    uint16_t m_plantPort = 0;
    bool m_update = false;
};

// Window coordinates: the screens (800 x 432) are shown between the menu
// bar and the status bar, from y 24 on. The navigation bar of each screen
// fills its foot (36 pixels) with one button per linked screen.
const Area kBar{0, kTop + 396, 800, kTop + 432};
const Area kMenuBar{0, 0, 760, kTop - 2};

// Planning's objects from the copy's screen file, and what a walk finds
// there in the picture.
picturewalk::Rect PlanningObject(const fs::path& plant, const std::string& name) {
    const auto r = picturewalk::ObjectRect(plant / "RESOURCES" / "Plant" / "Planning.hmiscr", name, kTop);
    EXPECT_TRUE(r) << name << " is not on Planning";
    return r.value_or(picturewalk::Rect{});
}
// The object's title strip along its top.
Area TitleOf(const picturewalk::Rect& r) { return {r.left, r.top, r.right, r.top + 12}; }
// The hour grid as it shows (empty when it does not within the time).
picturewalk::HourGrid HoursShown(Display* d, const picturewalk::Rect& selector) {
    picturewalk::HourGrid g;
    WaitUntil([&] { return (g = picturewalk::FindHourGrid(Capture(d), selector)).Found(); }, 15s);
    return g;
}
// A press on button i of the count along an object's foot.
std::pair<int, int> FootButton(const picturewalk::Rect& r, int i, int count) {
    return {r.left + (2 * i + 1) * r.Width() / (2 * count), r.bottom - 12};
}
// The monitor's pages and camera, around the tank page's water, which
// follows the plant.
const std::vector<Area> kMonitorStill{kMenuBar,
                                      kBar,
                                      {18, kTop + 18, 64, kTop + 324},
                                      {64, kTop + 18, 176, 98},
                                      {64, 292, 176, kTop + 324},
                                      {176, kTop + 18, 784, kTop + 324}};

// Main's alarm window: its rows lie 17 pixels apart from the first's top.
// A row's description in the alarm's red tells which alarm it is whatever
// its background (grey when selected, the window's black when not).
constexpr int kAlarmRowTop = kTop + 242, kAlarmRowPitch = 17, kAlarmRows = 3;
bool SameDescription(const Picture& a, int rowA, const Picture& b, int rowB) {
    for (int dy = 0; dy < kAlarmRowPitch - 1; ++dy)
        for (int x = 320; x < 515; ++x)
            if ((a.At(x, kAlarmRowTop + rowA * kAlarmRowPitch + dy) == 0xFF0000u) !=
                (b.At(x, kAlarmRowTop + rowB * kAlarmRowPitch + dy) == 0xFF0000u))
                return false;
    return true;
}
// The row that shows the same alarm as row `row` of the picture `as`, or -1.
int RowLike(const Picture& shot, const Picture& as, int row) {
    for (int r = 0; r < kAlarmRows; ++r)
        if (SameDescription(shot, r, as, row)) return r;
    return -1;
}
// The first selected row, or -1.
int SelectedRow(const Picture& shot) {
    for (int r = 0; r < kAlarmRows; ++r)
        if (shot.At(335, kAlarmRowTop + r * kAlarmRowPitch + 3) == 0xC0C0C0u) return r;
    return -1;
}

// Main's level trend: the part of its plot still waiting for samples is
// drawn in the grid colour; its width along a row below the middle line.
// Its scale's labels are text in the pen's blue left of the plot.
int TrendWaitingBand(const Picture& shot) {
    int band = 0;
    for (int x = 300; x < 790; ++x) band += shot.At(x, kTop + 351) == 0xE0E0E0u;
    return band;
}
int TrendScaleInk(const Picture& shot) {
    int ink = 0;
    for (int y = kTop + 322; y < kTop + 362; ++y)
        for (int x = 302; x < 336; ++x) ink += shot.At(x, y) == 0x0060C0u;
    return ink;
}

// The same walk on a second start of the same copy: the screens then come
// from their compiled files, the alarms and events from theirs, and the
// retentive values and status files from the first run; the operator sees
// the same pictures.
TEST_F(PictureWalk, TheOperatorWalksTheSampleOnTheDisplay) {
    std::string first;
    int firstRunBand = 0;
    // Golden pictures are written from the first start only.
    for (int run = 0; run < (m_update ? 1 : 2); ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string port = std::to_string(testutil::FreeTcpPort());
        std::optional<RuntimeProcess> mpi;
        mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        RuntimeProcess runtime(m_bin,
                               std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                               {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        ASSERT_TRUE(runtime.WaitFor("Communication established", 60s)) << runtime.Output();
        // The start-up dialog has gone and Main is drawn: the face of its first
        // navigation button shows.
        ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(0, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));

        // Main: the menu bar with the project's menu, the setpoint and the start
        // button, the alarm window's header and the navigation bar hold still;
        // the tank, the pump, the level lamp, the banner and the trend follow
        // the plant.
        Look("main", {kMenuBar, kBar, {556, kTop + 76, 684, kTop + 172}, {300, kTop + 224, 790, kTop + 244}});
        // The trend's scale reads; at the second start its plot shows the
        // levels the first run logged, so no more of it waits for samples
        // than when the first run last showed it.
        EXPECT_GT(TrendScaleInk(Capture(m_x->Get())), 30);
        if (run == 1) {
            EXPECT_LE(TrendWaitingBand(Capture(m_x->Get())), firstRunBand + 2)
                << "the trend at the second start (" << (m_shots / "main.png") << ")";
        }

        // Main's bar: Monitor, History, Recipes, Planning, Faceplate; the other
        // three link to each other and to Main.
        m_operator->Click(BarX(0, 5), kBarY);
        Look("monitor", kMonitorStill);

        m_operator->Click(BarX(1, 3), kBarY);
        // The column headers and the button bars below the rows of the alarm
        // history and the trace, each across the screen's width so that the
        // history's description and the trace's action show whole; the
        // history's Refresh button shows its icon.
        Look("history", {kMenuBar,
                         kBar,
                         {10, kTop + 10, 790, kTop + 28},
                         {10, kTop + 178, 790, kTop + 194},
                         {10, kTop + 202, 790, kTop + 220},
                         {10, kTop + 372, 790, kTop + 388}});
        // A trace row's action, the driver's "Object Type Kaldra, Driver, 33"
        // in every row, whole in its cell. The trace loads as the screen
        // opens, before its writer may have stored a row at the first start:
        // its Refresh is pressed until the first row shows text.
        const Area action{306, kTop + 222, 582, kTop + 236};
        const auto firstRowShows = [&] {
            const Picture shot = Capture(m_x->Get());
            for (int y = action.top; y < action.bottom; ++y)
                for (int x = action.left; x < action.right; ++x)
                    if ((shot.At(x, y) & 0xFF) < 0x80) return true;
            return false;
        };
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (firstRowShows()) return true;
                m_operator->Click(400, kTop + 380);
                return WaitUntil(firstRowShows, 5s);
            },
            90s));
        LookAlong("history-action", action, kTop + 221, kTop + 370, 30s);

        m_operator->Click(BarX(2, 3), kBarY);
        // The recipe "Batch" with its stored rows: all of the window.
        Look("recipes", {kMenuBar, kBar, {10, kTop + 10, 790, kTop + 388}});

        // The menu's screen list: "Screens" opens below its title, "Planning"
        // opens that screen, whose bar leads back to Main.
        m_operator->Click(66, 11);
        Look("screens-menu", {kMenuBar, {34, kTop - 2, 160, kTop + 140}});
        m_operator->Click(85, kTop + 103);
        // The week's title, last day and buttons (the log's rows follow the
        // plant, the hour numbers and day labels mark the present hour and
        // day), and the bar.
        const picturewalk::Rect selector = PlanningObject(m_bin / m_folder / "Plant", "ShiftPlan");
        const picturewalk::HourGrid hours = HoursShown(m_x->Get(), selector);
        ASSERT_TRUE(hours.Found()) << "Planning shows no hour grid";
        Look("planning", {kMenuBar,
                          kBar,
                          TitleOf(selector),
                          {hours.Left(), hours.days[5], selector.right, hours.Bottom()},
                          {selector.left, hours.Bottom(), selector.right, selector.bottom}});
        m_operator->Click(400, kBarY);
        Look("main-again", {kMenuBar, kBar, {556, kTop + 76, 684, kTop + 172}});
        // The level gauge's scale, zones and units: the tank's millimetres,
        // 0 to 1000 (its bar follows the level).
        Look("main-gauge", {{693, kTop + 61, 762, kTop + 216}});

        // The File menu opens below its title with Alt and its letter, and
        // closes with Escape.
        m_operator->Chord(XK_Alt_L, XK_f);
        Look("file-menu", {kMenuBar, {2, kTop + 2, 96, kTop + 22}});
        // The highlighted item's prompt in the status bar's message pane,
        // kept there while the output window's lines come in; the next
        // item's with Down.
        const Area messagePane{2, 461, 496, 479};
        Look("file-menu-prompt", {messagePane});
        m_operator->Key(XK_Down);
        Look("file-menu-prompt-next", {messagePane});
        m_operator->Key(XK_Escape);
        // The menu's place shows the banner's frame and the screen again.
        Look("file-menu-closed", {kMenuBar, {0, kTop, 10, kTop + 60}, {0, kTop + 50, 56, kTop + 200}});

        // The setpoint pad, centred on the screen: 7, 0, Enter writes 70 to
        // the setpoint.
        const Area kPad{208, 36, 592, 444};
        m_operator->Click(620, kTop + 95);
        Look("setpoint-pad", {kPad});
        m_operator->Key(XK_7);
        m_operator->Key(XK_0);
        Look("setpoint-typed", {kPad});
        m_operator->Key(XK_Return);
        Look("setpoint-70", {kBar, {556, kTop + 76, 684, kTop + 172}});
        // A second click on the box opens the pad again: 8, 0, Enter.
        m_operator->Click(620, kTop + 95);
        Look("setpoint-pad-again", {kPad});
        m_operator->Key(XK_8);
        m_operator->Key(XK_0);
        m_operator->Key(XK_Return);
        Look("setpoint-80", {kBar, {556, kTop + 76, 684, kTop + 172}});

        // A log-on from the user pane of the status bar (a double click): a
        // wrong password asks again, in a dialog that is drawn and takes the
        // keys; the right one logs the user on, and the pane shows it.
        const auto type = [&](const char* text) {
            for (const char* c = text; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
        };
        m_operator->Click(648, 469);
        m_operator->Click(648, 469);
        Look("logon", {{222, 136, 578, 344}});
        type("maintenance");
        m_operator->Key(XK_Tab);
        type("wrong");
        // The typed name and the dots, before the dialog is shown again empty.
        Look("logon-typed", {{222, 136, 578, 344}});
        m_operator->Key(XK_Return);
        Look("logon-again", {{222, 136, 578, 344}});
        type("maintenance");
        m_operator->Key(XK_Tab);
        type("maint");
        m_operator->Key(XK_Return);
        EXPECT_TRUE(runtime.WaitFor("User 'Engineers\\maintenance' has logged in", 30s)) << runtime.Output();
        Look("logged-on", {kBar, {640, 458, 658, 480}});
        // The user pane names the user beside the figure.
        Look("logged-on-name", {{549, 461, 658, 479}});

        // The level alarm acknowledged from the alarm window with its key
        // (Ctrl+A, Ack All): the console logs it. The level's mark outlives
        // the stop, so on the second start the alarm is the first start's,
        // still on and acknowledged: no new ON, nothing to acknowledge.
        if (run == 0) {
            ASSERT_TRUE(runtime.WaitFor("ALARM ON : Tank level above its limit", 60s)) << runtime.Output();
        }
        m_operator->Click(560, kTop + 268);
        m_operator->Chord(XK_Control_L, XK_a);
        if (run == 0)
            EXPECT_TRUE(runtime.WaitFor("ALARM ACK : Tank level above its limit", 30s)) << runtime.Output();
        else
            for (const char* line : {"ALARM ON : Tank level above its limit", "ALARM OFF : Tank level above its limit"})
                EXPECT_EQ(runtime.Output().find(line), std::string::npos) << runtime.Output();
        // The alarm window's header row (painted again after the screen under
        // it, which the click's own repaint of the list came before) and its
        // buttons. The pictures of the acknowledge and of the history below
        // are the first start's: on the second the rows around the kept
        // alarm are the pump's of the moment. Of the buttons, Ack All only:
        // Ack Sel is greyed whenever the clicked row was the pump's alarm,
        // which comes and goes every second.
        if (run == 0)
            Look("acknowledged", {kBar, {300, kTop + 226, 776, kTop + 242}, {546, kTop + 296, 790, kTop + 310}});

        // G on the selected alarm lists its history under its row; the panel
        // goes on painting (the alarm window once looped for ever looking up
        // the row of an alarm that changed): the tank's row shows its
        // expanded mark, its logged ON under it, and the bar answers a
        // click. The history is read from its database on the press: the
        // mark is waited for as long as a loaded machine may take (a loop
        // never shows it).
        // Where the tank's row is follows the pump's alarms, which come and
        // go every second (its ON may be older than the tank's): the
        // operator selects the first row (Home) and goes down (Down) until
        // the selected row is the tank's, told by its description. A pump
        // message that comes between the presses sorts the rows again: the
        // operator then starts again. The list takes the keys by a
        // Ctrl+click: a plain click opens the help line of the row under it.
        if (run == 0) {
            const std::optional<Picture> expanded = ReadPng(m_golden / "alarm-history.png");
            ASSERT_TRUE(expanded || m_update);
            const int tankRow = 1;  // in the golden picture
            LookAlong(
                "alarm-history",
                {300, kAlarmRowTop + tankRow * kAlarmRowPitch + 1, 515, kAlarmRowTop + (tankRow + 1) * kAlarmRowPitch},
                kAlarmRowTop, kAlarmRowTop + kAlarmRows * kAlarmRowPitch, 15s, [&] {
                    m_operator->ClickWith(XK_Control_L, 560, kTop + 251);
                    m_operator->Key(XK_Home);
                    Picture shot;
                    WaitUntil([&] { return SelectedRow(shot = Capture(m_x->Get())) == 0; }, 5s);
                    for (int press = 0; press < kAlarmRows; ++press) {
                        const int selected = SelectedRow(shot);
                        if (!expanded || (selected >= 0 && selected == RowLike(shot, *expanded, tankRow))) break;
                        m_operator->Key(XK_Down);
                        WaitUntil([&] { return SelectedRow(shot = Capture(m_x->Get())) != selected; }, 5s);
                    }
                    m_operator->Key(XK_g);
                });
        }
        m_operator->Click(BarX(0, 5), kBarY);
        Look("monitor-after-history", kMonitorStill);
        m_operator->Click(BarX(0, 3), kBarY);
        Look("main-after-history", {kMenuBar, kBar, {556, kTop + 76, 684, kTop + 172}});
        if (run == 0) {
            firstRunBand = TrendWaitingBand(Capture(m_x->Get()));
            EXPECT_LT(firstRunBand, 400) << "the first run's samples on the trend";
        }

        // The PLC stops answering: the driver reports it.
        mpi.reset();
        EXPECT_TRUE(runtime.WaitFor("Communication error", 60s)) << runtime.Output();
        Look("plc-stopped", {kMenuBar, kBar});

        // A right press beside the tank, where no object lies, opens the view's
        // menu; its "Zoom To" arms the band, and a band around the tank zooms to it.
        m_operator->ClickButton(30, kTop + 176, 3);
        Look("view-menu", {{30, kTop + 176, 140, kTop + 290}});
        m_operator->Key(XK_z);
        m_operator->Drag(40, kTop + 50, 440, kTop + 266);
        Look("zoomed-to-band", {kMenuBar, {30, kTop + 16, 450, kTop + 70}});
        m_operator->Key(XK_Escape);
        Look("zoom-reset", {kMenuBar, kBar});

        // A double click on the user pane logs the user off: the pane shows
        // only the grey figure again.
        m_operator->Click(648, 469);
        m_operator->Click(648, 469);
        EXPECT_TRUE(runtime.WaitFor("User 'Engineers\\maintenance' has logged out", 30s)) << runtime.Output();
        Look("logged-off", {{638, 461, 658, 479}});

        // The window's close button asks for the administrator's password:
        // the dialog's caption shows whole; Escape leaves the runtime running.
        m_operator->Click(786, 11);
        Look("close-password", {{200, 136, 600, 344}});
        m_operator->Key(XK_Escape);
        Look("close-password-cancelled", {kMenuBar, kBar});

        // The set point back to its first value, 5, 0, Enter: the next start
        // keeps the operator's set point, and so shows the same pictures.
        // The pad's caption bar shows while it is open.
        const auto padOpen = [&] { return Capture(m_x->Get()).At(508, 48) == 0x000080u; };
        m_operator->Click(620, kTop + 95);
        ASSERT_TRUE(WaitUntil(padOpen, 30s));
        m_operator->Key(XK_5);
        m_operator->Key(XK_0);
        m_operator->Key(XK_Return);
        EXPECT_TRUE(WaitUntil([&] { return !padOpen(); }, 30s));

        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
        {
            std::ifstream kept(m_bin / m_folder / "Plant" / "DATA" / "Plant_LevelSetpoint.var");
            const std::string text((std::istreambuf_iterator<char>(kept)), {});
            EXPECT_NE(text.find(">50</Value>"), std::string::npos) << "the kept set point: " << text;
        }
        if (run == 0)
            first = runtime.Output();
        else
            EXPECT_EQ(NewErrorLines(first, runtime.Output()), "") << runtime.Output();
    }
}

}  // namespace

namespace {

// The sample's network port in the copies' files replaced by another.
void ReplacePort(const fs::path& folder, const std::string& port) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename().string().find(".hmi") == std::string::npos) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        bool changed = false;
        for (size_t at = text.find("12233"); at != std::string::npos; at = text.find("12233", at + port.size())) {
            text.replace(at, 5, port);
            changed = true;
        }
        if (changed) std::ofstream(entry.path(), std::ios::binary) << text;
    }
}

}  // namespace

// The recipe box drops down and another recipe is chosen from it; on the
// Faceplate a drag of the bar's slider sets the level set point, which Main
// shows.
TEST_F(PictureWalk, TheOperatorPicksARecipeAndDragsTheSetPoint) {
    const std::string port = std::to_string(testutil::FreePort());
    std::optional<RuntimeProcess> mpi;
    mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess runtime(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
    unsetenv("SHMI_MPI_PORT");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(runtime.WaitFor("Communication established", 60s)) << runtime.Output();
    ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(0, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));

    // Recipes: the box's arrow drops the list of the recipes over the rows;
    // "Light" chosen from it shows its values.
    const Area recipeWindow{10, kTop + 10, 790, kTop + 388};
    m_operator->Click(BarX(2, 5), kBarY);
    Look("recipes", {kMenuBar, kBar, recipeWindow});
    m_operator->Click(750, kTop + 32);
    Look("recipes-dropped", {recipeWindow});
    m_operator->Click(113, kTop + 69);
    Look("recipes-light", {recipeWindow});

    // Faceplate: the bar's thumb dragged from the set point's 50 to the
    // right; the dial, the numeric field and then Main show the new value.
    m_operator->Click(BarX(0, 3), kBarY);
    Look("main-from-recipes", {kBar});
    m_operator->Click(BarX(4, 5), kBarY);
    const Area faceplate{20, kTop + 86, 680, kTop + 396};
    Look("faceplate", {faceplate});
    m_operator->Drag(215, kTop + 319, 290, kTop + 319);
    Look("faceplate-dragged", {faceplate});
    m_operator->Click(400, kBarY);
    Look("main-setpoint-dragged", {kBar, {556, kTop + 76, 684, kTop + 172}});

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

// The Faceplate bar's knob pulled down off the screen and let go over the
// status bar: the drag ends there, at the knob's low end, and the pointer
// passing over the bar afterwards with no button held moves nothing (the
// release used to reach the status bar only, and the knob went on following
// the pointer, writing the set point).
TEST_F(PictureWalk, AKnobLetGoOutsideTheScreenStopsFollowingThePointer) {
    RuntimeProcess runtime(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    // The bar's fill (orange) at a tenth of its length: the set point is
    // above a tenth.
    constexpr int kFillX = 100, kFillY = kTop + 361;
    auto filled = [&] {
        const uint32_t c = Capture(m_x->Get()).At(kFillX, kFillY);
        return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0x70 && ((c >> 8) & 0xFF) < 0xB0 && (c & 0xFF) < 0x50;
    };
    ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(4, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));
    m_operator->Click(BarX(4, 5), kBarY);
    ASSERT_TRUE(WaitUntil(filled, 30s)) << "the Faceplate's bar did not show the set point 50: " << std::hex
                                        << Capture(m_x->Get()).At(kFillX, kFillY);
    // From the knob at 50 (x 220) down to the status bar's left end.
    m_operator->Drag(220, kTop + 319, 5, kH - 5);
    ASSERT_TRUE(WaitUntil([&] { return !filled(); }, 10s)) << "the drag did not reach the bar's low end";
    for (int x = 100; x <= 380; x += 40) {
        m_operator->Move(x, kTop + 324);
        std::this_thread::sleep_for(50ms);  // each move its own event
    }
    EXPECT_FALSE(WaitUntil(filled, 3s)) << "the knob followed the pointer after the release";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

// The Faceplate dial dragged from its hub out towards two o'clock: the
// needle follows and the set point becomes 72, which the bar beside it
// shows (a press on the hub used to read as three o'clock).
TEST_F(PictureWalk, TheOperatorDragsTheDialFromItsHub) {
    RuntimeProcess runtime(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(4, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));
    // The bar's fill (orange) at two thirds of its length: beyond 50, short
    // of 72.
    constexpr int kFillX = 270, kFillY = kTop + 361;
    auto filled = [&] {
        const uint32_t c = Capture(m_x->Get()).At(kFillX, kFillY);
        return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0x70 && ((c >> 8) & 0xFF) < 0xB0 && (c & 0xFF) < 0x50;
    };
    m_operator->Click(BarX(4, 5), kBarY);
    // The bar at the set point 50, the dial's hub at (540, 174).
    ASSERT_TRUE(WaitUntil([&] { return filled() == false && Capture(m_x->Get()).At(100, kFillY) != 0; }, 30s));
    std::this_thread::sleep_for(500ms);
    m_operator->Drag(540, 174, 609, 143);
    EXPECT_TRUE(WaitUntil(filled, 10s)) << "the needle dragged from the hub did not set the set point";
    WritePng(Capture(m_x->Get()), m_shots / "faceplate-dial-dragged.png");
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

// A stop signal while the operator has a modal loop open on the panel: the
// recipe's Save As (its Export) and, on a second start of the same copy,
// the File menu opened with Alt+F. The dialog or the menu goes as cancelled
// and the project stops in order; before, the stop waited for the operator.
TEST_F(PictureWalk, AStopWithTheSaveAsDialogOrAMenuOpenStopsTheProject) {
    const std::string port = std::to_string(testutil::FreePort());
    RuntimeProcess mpi(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM with Save As open" : "SIGINT with the File menu open");
        RuntimeProcess runtime(m_bin,
                               std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                               {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(0, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));
        if (signal == SIGTERM) {
            m_operator->Click(BarX(2, 5), kBarY);
            Look("recipes", {kMenuBar, kBar, {10, kTop + 10, 790, kTop + 388}});
            // Export (Ctrl+E): the dialog's caption, active, over the rows.
            m_operator->Click(552, kTop + 355);
            ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(300, 109) == 0x000080u; }, 15s))
                << "no Save As dialog";
        } else {
            m_operator->Chord(XK_Alt_L, XK_f);
            Look("file-menu", {kMenuBar, {2, kTop + 2, 96, kTop + 22}});
        }
        runtime.Signal(signal);
        EXPECT_EQ(runtime.WaitExit(60s), 0) << runtime.Output();
        EXPECT_NE(runtime.Output().find("Project stopped: Plant.hmiprj"), std::string::npos) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("did not take the stop request"), std::string::npos) << runtime.Output();
    }
    unsetenv("SHMI_MPI_PORT");
}

// The Station on a display of its own beside the Plant: its alarm window
// lists the Plant's tank alarm with its texts, and again within ten seconds
// after the Plant was stopped and ran again; its history lists the Plant's
// acknowledges by the Station's user, not the Plant's own ones of its pump
// alarm, also at once when its screen opens again after the restart (the
// script sets the filter as the first load runs). Its
// recipe window shows the Plant's first recipe; with the Plant stopped it
// shows the time-out where the values were without a press, and so does a
// refresh, and the values come back by themselves once the Plant runs
// again.
TEST_F(PictureWalk, TheStationBesideThePlantThroughARestartOfThePlant) {
    testutil::VirtualDisplay beside(kW, kH);
    ASSERT_TRUE(beside.Get()) << "Xvfb did not start on " << beside.Name();
    fs::create_directories(m_bin / m_folder / "Station");
    fs::copy(fs::path(SHMI_SAMPLES) / "Station", m_bin / m_folder / "Station", fs::copy_options::recursive);
    // The Station asks the Plant at the port the Plant's copy listens on.
    ReplacePort(m_bin / m_folder / "Station", std::to_string(m_plantPort));
    const std::string port = std::to_string(testutil::FreePort());
    RuntimeProcess mpi(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    auto startPlant = [&] {
        return std::make_unique<RuntimeProcess>(
            m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
            std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
    };
    std::unique_ptr<RuntimeProcess> plant = startPlant();
    ASSERT_TRUE(plant->WaitFor("Project running: Plant.hmiprj", 120s)) << plant->Explain();
    RuntimeProcess station(m_bin,
                           std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Station\\Station.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + beside.Name(),
                            "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder + "_station"});
    ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();

    // The alarm's description in the first row of the Station's alarm
    // window (its times follow the plant), selected by the Station's script
    // and kept selected through its acknowledge.
    const Area row{12, kTop + 28, 226, kTop + 42};
    ASSERT_TRUE(plant->WaitFor("ALARM ON : Tank level above its limit", 90s)) << plant->Output();
    Look("station-alarm", {row, {10, kTop + 10, 620, kTop + 26}}, beside.Get(), 30s);
    // The history's header across the screen's width (its bar below): the
    // time column wide enough for a time with milliseconds at the window's
    // font, the description for an alarm's source text.
    Look("station-history-header", {{10, kTop + 169, 790, kTop + 186}}, beside.Get(), 30s);
    // The event column: the Station's acknowledge of the level alarm, and
    // below it none of the Plant's acknowledges of its pump alarm, two
    // seconds apart.
    const Area acks{268, kTop + 187, 362, kTop + 364};
    Look("station-history-acks", {acks}, beside.Get(), 30s);

    // The recipes' screen by its button (the alarms' screen is back by the
    // same place): the first recipe's rows.
    testutil::XOperator hand(beside.Get());
    ASSERT_TRUE(hand.Ready());
    const Area recipeRows{12, kTop + 83, 776, kTop + 132};
    hand.Click(738, kBarY);
    Look("station-recipes", {recipeRows}, beside.Get(), 30s);

    plant->Signal(SIGTERM);
    ASSERT_EQ(plant->WaitExit(120s), 0) << plant->Output();
    // With the Plant gone, untouched and after a refresh: the time-out's row
    // (its text up to the port, which is the run's own) and no values.
    const std::vector<Area> lost{{12, kTop + 83, 200, kTop + 97}, {12, kTop + 99, 776, kTop + 132}};
    Look("station-recipes-lost", lost, beside.Get(), 30s);
    hand.Key(XK_F5);
    Look("station-recipes-lost", lost, beside.Get(), 30s);
    plant = startPlant();
    ASSERT_TRUE(plant->WaitFor("Project running: Plant.hmiprj", 120s)) << plant->Explain();
    unsetenv("SHMI_MPI_PORT");
    {
        // Without a press: the rows as before the stop.
        const bool update = std::exchange(m_update, false);
        Look("station-recipes", {recipeRows}, beside.Get(), 30s);
        m_update = update;
    }
    hand.Click(738, kBarY);
    // The history's first rows are the filter's, not those of a load
    // started before the script set it (the script's next one is 5 s on).
    Look("station-history-acks", {acks}, beside.Get(), 4s);
    // Within ten seconds of the Plant running again: the same row, listed
    // anew by the new session, so no longer selected.
    Look("station-alarm-again", {row, {10, kTop + 10, 620, kTop + 26}}, beside.Get(), 10s);

    station.Signal(SIGTERM);
    EXPECT_EQ(station.WaitExit(120s), 0) << station.Output();
    plant->Signal(SIGTERM);
    EXPECT_EQ(plant->WaitExit(120s), 0) << plant->Output();
    for (RuntimeProcess* p : {&station, plant.get()})
        EXPECT_EQ(p->Output().find("ERROR: AddressSanitizer"), std::string::npos) << p->Output();
}

namespace {

// A text file of the copy with one text replaced by another (once).
void EditCopy(const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

// An operator's refusals, questions and picks: the recipe box opened with F4
// before any click, on the shown recipe, Down and Enter taking the next; a
// delete that needs a log-on (a wrong password says so and is logged) and
// asks before it deletes; the hour grid back from the list with the whole
// week, and a drag over its cells; an entry typed while the grid box
// reloads, which opens nowhere; a drag on a value that the PLC feeds,
// refused with a box; the pump hatched once the PLC is lost. The copy's
// Planning lists the plan (editmode 2) and its Faceplate bar shows the tank
// level.
TEST_F(PictureWalk, RefusalsQuestionsAndPicksOfAShift) {
    const fs::path screens = m_bin / m_folder / "Plant" / "RESOURCES" / "Plant";
    EditCopy(screens / "Planning.hmiscr", "editmode=\"0\"", "editmode=\"2\"");
    EditCopy(screens / "Faceplate.hmiscr", "<execution var=\"LevelSetpoint\" min=\"5\" max=\"95\" knobstyle=\"30\"/>",
             "<execution var=\"TankLevel\" min=\"0\" max=\"1000\" knobstyle=\"30\"/>");
    const std::string port = std::to_string(testutil::FreePort());
    std::optional<RuntimeProcess> mpi;
    mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess runtime(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), Lock()});
    unsetenv("SHMI_MPI_PORT");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(runtime.WaitFor("Communication established", 60s)) << runtime.Output();
    ASSERT_TRUE(WaitUntil([&] { return Capture(m_x->Get()).At(BarX(0, 5), kBarY + 8) == 0xC0C0C0u; }, 60s));
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    };
    // A press that opens a dialog, made again (three times at most) when no
    // caption shows at (cx, cy): a press that came while the last dialog
    // was still closing is the window's, as for an operator who presses
    // again.
    const auto pressForDialog = [&](int x, int y, int cx, int cy) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_operator->Click(x, y);
            if (WaitUntil([&] { return Capture(m_x->Get()).At(cx, cy) == 0x000080u; }, 5s)) return true;
        }
        return false;
    };

    // A press whose effect is the golden picture's, made again in the same
    // way when it does not show.
    const auto pressUntil = [&](int x, int y, const std::string& step, const std::vector<Area>& areas) {
        const std::optional<Picture> golden = m_update ? std::nullopt : ReadPng(m_golden / (step + ".png"));
        for (int attempt = 0; golden && attempt < 3; ++attempt) {
            m_operator->Click(x, y);
            if (WaitUntil([&] { return Differs(Capture(m_x->Get()), *golden, areas).empty(); }, 5s)) break;
        }
        if (!golden) m_operator->Click(x, y);
        Look(step, areas);
    };

    // Recipes: F4 at once opens the box's list on "Heavy", highlighted;
    // Down highlights "Light" and Enter shows it.
    const Area recipeWindow{10, kTop + 10, 790, kTop + 388};
    m_operator->Click(BarX(2, 5), kBarY);
    Look("recipes", {kMenuBar, kBar, recipeWindow});
    m_operator->Key(XK_F4);
    Look("recipe-list-on-current", {recipeWindow});
    m_operator->Key(XK_Down);
    Look("recipe-list-next", {recipeWindow});
    m_operator->Key(XK_Return);
    Look("recipe-light", {recipeWindow});

    // Delete with nobody logged on asks for a user of the window's level;
    // Escape leaves the recipe.
    const Area dialog{222, 136, 578, 344};
    EXPECT_TRUE(pressForDialog(700, kTop + 286, 570, 148)) << "no log-on prompt";
    Look("recipe-delete-logon", {dialog});
    m_operator->Key(XK_Escape);
    Look("recipe-light", {recipeWindow});
    // A wrong password: the dialog again, saying so, and the failure logged
    // with the typed name.
    EXPECT_TRUE(pressForDialog(700, kTop + 286, 570, 148)) << "no log-on prompt";
    Look("recipe-delete-logon", {dialog});
    type("operator");
    m_operator->Key(XK_Tab);
    type("wrong");
    m_operator->Key(XK_Return);
    Look("logon-wrong-password", {dialog});
    EXPECT_TRUE(runtime.WaitFor("Login failed. User 'operator'", 30s)) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("wrong"), std::string::npos) << "no password in the log";
    type("operator");
    m_operator->Key(XK_Tab);
    type("op");
    m_operator->Key(XK_Return);
    EXPECT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
    // Logged on, Delete asks first; No keeps the recipe.
    EXPECT_TRUE(pressForDialog(700, kTop + 286, 505, 191)) << "no question";
    const Area question{300, 186, 500, 292};
    Look("recipe-delete-question", {question});
    m_operator->Click(443, 262);
    Look("recipe-light", {recipeWindow});
    EXPECT_EQ(runtime.Output().find("has deleted the recipe"), std::string::npos) << runtime.Output();

    // Planning: the list of today; Monday chosen on its label, then the hour
    // grid: the whole week as the scheduler runs it (all on), Monday the
    // day to edit, and the mode button naming the list. A drag over four of
    // Monday's hours gives each the pressed cell's new quarter mask.
    pressUntil(BarX(0, 3), kBarY, "main-from-recipes", {kBar});
    const picturewalk::Rect box = PlanningObject(m_bin / m_folder / "Plant", "TankLogGrid"),
                            selector = PlanningObject(m_bin / m_folder / "Plant", "ShiftPlan");
    // The grid box loads the log when its screen opens and keeps those rows
    // until a refresh; the grid box check below needs four of them. The log gains a
    // row a second from the start, which a quick walk reaches here before.
    ASSERT_TRUE(WaitUntil([&] { return picturewalk::TankLogRows(m_bin / m_folder / "Plant") >= 4; }, 30s))
        << "the tank log holds fewer than 4 rows";
    pressUntil(BarX(3, 5), kBarY, "planning-grid-box", {kBar, TitleOf(box)});
    // The list ruled in black right of the day labels, whose column's edge
    // is its first line, from Monday's top to Sunday's bottom.
    picturewalk::Ruling list;
    std::pair<int, int> labels;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Picture p = Capture(m_x->Get());
            list = picturewalk::FindRuling(p, selector.Inset(4), 0x000000, 60);
            if (list.columns.size() < 3) return false;
            labels = picturewalk::VerticalRun(p, list.columns[0], selector.Inset(4), 0x000000);
            return labels.second - labels.first > 7 * 10;
        },
        15s))
        << "Planning shows no list";
    const int dayPitch = (labels.second - labels.first + 1) / 7;
    pressUntil((selector.left + list.columns[0]) / 2, labels.first + dayPitch / 2, "hours-monday-listed",
               {{list.columns[1], selector.top + 13, list.columns.back(), labels.first + dayPitch}});
    // Grid Mode, the third button.
    const auto [modeX, modeY] = FootButton(selector, 2, 3);
    m_operator->Click(modeX, modeY);
    picturewalk::HourGrid hours = HoursShown(m_x->Get(), selector);
    if (!hours.Found()) {
        m_operator->Click(modeX, modeY);
        hours = HoursShown(m_x->Get(), selector);
    }
    ASSERT_TRUE(hours.Found()) << "Grid Mode shows no hour grid";
    const Area cells{hours.Left(), hours.Top(), hours.Left() + 24 * hours.ColPitch(), hours.Bottom()},
        buttons{selector.left, hours.Bottom(), selector.right, selector.bottom};
    Look("hours-after-list", {cells, buttons});
    // From Monday 02:00 to 07:00, in their third quarters.
    m_operator->Drag(hours.CellX(2) + 5, hours.CellY(0), hours.CellX(7) + 5, hours.CellY(0));
    Look("hours-dragged", {cells});

    // The grid box: a cell chosen, Refresh, and 999 typed while the rows
    // load: no entry opens, the title strip stays.
    picturewalk::GridBoxGrid grid;
    ASSERT_TRUE(WaitUntil(
        [&] {
            grid = picturewalk::FindGridBoxGrid(Capture(m_x->Get()), box);
            return grid.Rows() >= 4 && grid.Columns() >= 1;
        },
        15s));
    m_operator->Click(grid.ColumnX(0), grid.RowY(4));
    const auto [refreshX, refreshY] = FootButton(box, 0, 4);
    m_operator->Click(refreshX, refreshY);
    type("999");
    Look("grid-typed-while-loading", {TitleOf(box)});

    // Faceplate: the bar shows the tank level, which the PLC feeds: the
    // drag is refused with a box and the thumb shows the level again.
    pressUntil(400, kBarY, "main-from-recipes", {kBar});
    pressUntil(BarX(4, 5), kBarY, "faceplate-level", {{20, kTop + 250, 400, kTop + 284}});
    m_operator->Drag(83, kTop + 319, 250, kTop + 319);
    Look("readonly-drag-refused", {{164, 180, 638, 300}});
    EXPECT_TRUE(runtime.WaitFor("Variable 'TankLevel' is read-only: its value comes from the device", 30s))
        << runtime.Output();
    m_operator->Key(XK_Return);

    // The PLC lost: the pump (stopped or running, as the PLC last said) is
    // hatched beside its rotor, as the tank is.
    pressUntil(400, kBarY, "main-from-recipes", {kBar});
    mpi.reset();
    EXPECT_TRUE(runtime.WaitFor("Communication error", 60s)) << runtime.Output();
    Look("pump-stale", {{430, kTop + 84, 516, kTop + 196}});

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}
