// Keys typed at once after a start, with no click before, on the SDL2
// display of a virtual X server of the test's own, in samples/Plant: once
// the start-up's progress box has gone, the main window's screen has the
// keys, with the focus where the screen puts it. Main's Start button is
// given the shortcut F9; the roads: the progress box as it comes, a log-on
// box the start-up asks for, and the XAML Faceplate as the start-up screen.
// All on one copy, so the later starts read the compiled screens.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Replace;
using picturewalk::WaitUntil;

class StartKeysWalk : public picturewalk::PlantWalk {
protected:
    StartKeysWalk() : PlantWalk("startkeys", kW, kH) {}
    void Edit(const fs::path& file, const std::string& what, const std::string& with) {
        std::string text = Read(file);
        ASSERT_TRUE(Replace(text, what, with)) << what;
        std::ofstream(file, std::ios::binary) << text;
    }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
};

TEST_F(StartKeysWalk, KeysTypedAtOnceAfterTheStartReachTheScreen) {
    const fs::path screens = m_project / "RESOURCES" / "Plant";
    ASSERT_NO_FATAL_FAILURE(
        Edit(screens / "Main.hmiscr", "<Name>StartButton</Name>",
             "<KeyCode VirtualKey=\"0\" EnableShortcut=\"1\">120</KeyCode><Name>StartButton</Name>"));
    // The Faceplate's Start button opens Main instead.
    ASSERT_NO_FATAL_FAILURE(Edit(screens / "Faceplate.hmiscr",
                                 "&lt;CommandType variable=&quot;PumpStartRequest&quot; action=&quot;0&quot; "
                                 "value=&quot;1&quot;&gt;Variable&lt;/CommandType&gt;",
                                 "&lt;CommandType synoptic=&quot;Main&quot; action=&quot;0&quot;&gt;"
                                 "Synoptic&lt;/CommandType&gt;"));
    const fs::path project = m_project / "Plant.hmiprj";
    const std::string logOn = "<StartupCommands n0=\"&lt;CommandType action=&quot;0&quot; level=&quot;5&quot;&gt;"
                              "Users&lt;/CommandType&gt;\"/>";
    enum Road { kProgressBox, kLogOnBox, kXamlScreen };
    for (const Road road : {kProgressBox, kLogOnBox, kXamlScreen}) {
        const char* names[] = {"the progress box", "a log-on box at start-up", "the XAML Faceplate first"};
        SCOPED_TRACE(names[road]);
        const std::string tag = std::to_string(road) + "-";
        if (road == kLogOnBox)
            ASSERT_NO_FATAL_FAILURE(Edit(project, "ShowTraceBar=\"0\"/>", "ShowTraceBar=\"0\"/>" + logOn));
        if (road == kXamlScreen) {
            ASSERT_NO_FATAL_FAILURE(Edit(project, logOn, ""));
            ASSERT_NO_FATAL_FAILURE(Edit(project, "StartupSynoptic=\"Main\"", "StartupSynoptic=\"Faceplate\""));
        }
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(Launch(mpi, started));
        RuntimeProcess& runtime = *started;
        if (road == kLogOnBox) {
            // The box's caption, the box centred over the progress box,
            // itself centred on the screen; the user name has the keys.
            ASSERT_TRUE(WaitUntil([&] { return Shot(tag + "logon").At(300, 148) == 0x000080u; }, 120s))
                << runtime.Output();
            Type("operator");
            m_operator->Key(XK_Tab);
            Type("op");
            m_operator->Key(XK_Return);
            ASSERT_TRUE(runtime.WaitFor("User 'Operators\\operator' has logged in", 30s)) << runtime.Output();
        }
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        if (road == kXamlScreen) {
            // The first Tab focuses the first object (the title is hidden);
            // Space presses it: Main shows its alarm window's header.
            m_operator->Key(XK_Tab);
            m_operator->Key(XK_space);
            EXPECT_TRUE(WaitUntil([&] { return Shot(tag + "main").At(400, 258) == 0xC0C0C0u; }, 30s))
                << runtime.Output();
        } else {
            m_operator->Key(XK_F9);
            EXPECT_TRUE(runtime.WaitFor("Start presses: 1", 30s)) << runtime.Output();
        }
        Shot(tag + "keys");
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        if (road != kXamlScreen) EXPECT_EQ(Count(out, "Start presses: "), 1u) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// The Faceplate walked with the keyboard alone from a fresh start: Tab
// shows the focus on each object in turn (the XAML button's dotted frame on
// the numeric field and the gauges too), Up on the dial steps the set point,
// which the numeric field shows; a digit on the field opens its pad with the
// digit typed, Escape closes it and writes nothing; F1, the navigation
// bar's shortcut, opens Main and F5 the Faceplate again.
TEST_F(StartKeysWalk, TheKeyboardAloneWalksTheFaceplate) {
    ASSERT_NO_FATAL_FAILURE(
        Edit(m_project / "Plant.hmiprj", "StartupSynoptic=\"Main\"", "StartupSynoptic=\"Faceplate\""));
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(Launch(mpi, started));
    RuntimeProcess& runtime = *started;
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    // The objects as the window shows them, and the numeric field's digits;
    // Main's alarm window header at (400, 258).
    struct Area {
        const char* name;
        int left, top, right, bottom;
    };
    const Area areas[] = {{"Start", 36, 120, 204, 178},
                          {"dial", 416, 50, 664, 298},
                          {"numeric field", 211, 120, 409, 178},
                          {"bar", 36, 270, 404, 408}};
    const Area digits{"digits", 216, 126, 404, 172};
    // Pixels that differ from the picture given, inside or outside an area
    // (the title, which follows the tank, and the status bar left out; the
    // title's fill rises from its bottom edge at y 103, which shows the
    // first time the level leaves 0, late on a loaded machine).
    const auto differs = [&](const picturewalk::Picture& a, const picturewalk::Picture& b, const Area& in,
                             bool inside) {
        int n = 0;
        for (int y = 105; y < 440; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool within = x >= in.left && x < in.right && y >= in.top && y < in.bottom;
                if (within == inside) n += a.At(x, y) != b.At(x, y);
            }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return Shot("faceplate").At(500, 300) == 0xF0F0F0u; }, 60s)) << runtime.Output();
    // Settled: two captures a moment apart alike.
    picturewalk::Picture base = Shot("faceplate");
    ASSERT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture now = Shot("faceplate");
            const bool same = differs(now, base, digits, false) == 0 && differs(now, base, digits, true) == 0;
            base = now;
            return same;
        },
        30s));
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        m_operator->Key(XK_Tab);
        const std::string name = std::string("tab-") + area.name;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture shot = Shot(name);
                return differs(shot, base, area, true) > 100 && differs(shot, base, area, false) == 0;
            },
            20s))
            << "no focus mark on the " << area.name << " alone";
        if (std::string(area.name) == "dial") {
            // Up: 50 and a small step (90 / 7 / 3) is 54 on the field.
            const picturewalk::Picture before = Shot("dial-before-up");
            m_operator->Key(XK_Up);
            EXPECT_TRUE(WaitUntil([&] { return differs(Shot("dial-up"), before, digits, true) > 200; }, 20s))
                << "Up on the focused dial did not step the set point";
            m_operator->Key(XK_Down);
            EXPECT_TRUE(WaitUntil([&] { return differs(Shot("dial-down"), before, digits, true) == 0; }, 20s))
                << "Down on the focused dial did not step the set point back";
        }
    }
    // Back to the field (Shift+Tab) and a digit: the pad over the screen
    // shows the digit; Escape takes it away and writes nothing.
    m_operator->Chord(XK_Shift_L, XK_Tab);
    picturewalk::Picture fieldFocused;
    EXPECT_TRUE(WaitUntil(
        [&] {
            fieldFocused = Shot("field-again");
            return differs(fieldFocused, base, areas[2], true) > 100 &&
                   differs(fieldFocused, base, areas[2], false) == 0;
        },
        20s))
        << "Shift+Tab did not go back to the numeric field";
    m_operator->Key(XK_7);
    // The pad's caption (centred on the screen), and in its entry a dark
    // digit on white, not the value selected.
    const auto padWithDigit = [&](const picturewalk::Picture& shot) {
        int ink = 0, selected = 0;
        for (int y = 142; y < 168; ++y)
            for (int x = 227; x < 268; ++x) {
                ink += shot.At(x, y) == 0u;
                selected += shot.At(x, y) == 0x000080u;
            }
        return shot.At(308, 48) == 0x000080u && ink > 10 && selected == 0;
    };
    EXPECT_TRUE(WaitUntil([&] { return padWithDigit(Shot("pad-7")); }, 20s))
        << "the digit did not open the pad with it";
    m_operator->Key(XK_Escape);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return differs(Shot("pad-escaped"), fieldFocused, Area{"none", 0, 0, 0, 0}, false) == 0;
        },
        20s))
        << "Escape did not close the pad, or the pad wrote";
    m_operator->Key(XK_F1);
    EXPECT_TRUE(WaitUntil([&] { return Shot("f1-main").At(400, 258) == 0xC0C0C0u; }, 30s)) << "F1 did not open Main";
    m_operator->Key(XK_F5);
    EXPECT_TRUE(WaitUntil([&] { return Shot("f5-faceplate").At(400, 258) == 0xF0F0F0u; }, 30s))
        << "F5 did not open the Faceplate";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace

namespace {

// Main opens with the focus on its alarm window, whose report control takes
// the keys: Down selects the first row inside the dotted focus rectangle
// that only a control with the keys draws, and the selection's buttons come
// alive. Tab leaves the window (no rectangle), Shift+Tab comes back, and a
// click on the row gives the control the keys again, Tab then leaving it.
// The pump stays stopped (the stand-in without its simulation): one row.
TEST_F(StartKeysWalk, TheAlarmWindowTakesTheKeysByTabAndByClick) {
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    RuntimeProcess runtime(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                           std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                                    "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder, "SHMI_MPI_PORT=" + port});
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(runtime.WaitFor("MESSAGE ON : Feed pump stopped", 60s)) << runtime.Output();
    // Pixels of a colour along a line of the alarm window's rows.
    const auto count = [](const picturewalk::Picture& shot, int y, uint32_t colour) {
        int n = 0;
        for (int x = 300; x < 780; ++x) n += shot.At(x, y) == colour;
        return n;
    };
    // The first row (y 267 to 282): selected in grey, its focus rectangle's
    // dotted top line.
    constexpr int kRowY = 275, kFocusTopY = 267;
    const auto selected = [&](const picturewalk::Picture& shot) { return count(shot, kRowY, 0xC0C0C0u) > 200; };
    const auto focusDots = [&](const picturewalk::Picture& shot) { return count(shot, kFocusTopY, 0x3F3F3Fu) > 100; };
    ASSERT_TRUE(WaitUntil([&] { return count(Shot("a-row"), kRowY, 0x000000u) > 200; }, 60s));
    m_operator->Key(XK_Down);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture shot = Shot("a-down");
            return selected(shot) && focusDots(shot);
        },
        30s))
        << runtime.Output();
    // "Ack Sel (A)" is enabled: its caption is drawn in the button text
    // colour, not greyed (the button's frame left out).
    const auto captionShows = [](const picturewalk::Picture& shot) {
        for (int y = 322; y < 333; ++y)
            for (int x = 380; x < 470; ++x)
                if (shot.At(x, y) == 0x000000u) return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return captionShows(Shot("a-acksel")); }, 30s));
    m_operator->Key(XK_Tab);
    EXPECT_TRUE(WaitUntil([&] { return !focusDots(Shot("a-tab-out")); }, 30s)) << "Tab left the window";
    m_operator->Chord(XK_Shift_L, XK_Tab);
    EXPECT_TRUE(WaitUntil([&] { return focusDots(Shot("a-shift-tab-in")); }, 30s)) << "Shift+Tab came back";
    m_operator->Key(XK_Tab);
    ASSERT_TRUE(WaitUntil([&] { return !focusDots(Shot("a-tab-out-again")); }, 30s));
    m_operator->Click(520, kRowY);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture shot = Shot("a-click");
            return selected(shot) && focusDots(shot);
        },
        30s))
        << "the click gave the control the keys";
    m_operator->Key(XK_Tab);
    EXPECT_TRUE(WaitUntil([&] { return !focusDots(Shot("a-click-tab-out")); }, 30s)) << "Tab right after the click";
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
