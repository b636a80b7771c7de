// Main's Start button on the SDL2 display of a virtual X server of the
// test's own, in samples/Plant: clicked, it shows its focus ring and then
// takes Space and Return as the click it was; with a shortcut of its own as
// well, Space still acts once and the shortcut key once. Only the clicks fire
// the button's script Click. The captures of the last run are kept beside
// its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::WaitUntil;

// Main's Set pt button (4, 316, 52 x 72), which opens the set point's pad.
constexpr int kPadX = 30, kPadY = kTop + 352;

class ButtonKeysWalk : public picturewalk::PlantWalk {
protected:
    ButtonKeysWalk() : PlantWalk("buttonkeys", kW, kH) {}
    // Gives Main's Start button the shortcut F9.
    void GiveShortcut() {
        const fs::path main = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string text = Read(main);
        const std::string name = "<Name>StartButton</Name>";
        const size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "<KeyCode VirtualKey=\"0\" EnableShortcut=\"1\">120</KeyCode>");
        std::ofstream(main, std::ios::binary) << text;
    }
};

TEST_F(ButtonKeysWalk, AClickedButtonTakesSpaceAndReturn) {
    for (int run = 0; run < 2; ++run) {
        const bool shortcut = run == 1;
        SCOPED_TRACE(shortcut ? "second start, with the shortcut F9" : "first start");
        const std::string tag = shortcut ? "shortcut-" : "plain-";
        if (shortcut) GiveShortcut();
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        int presses = 0;
        const auto acted = [&] {
            ++presses;
            return runtime.WaitFor("Start presses: " + std::to_string(presses), 30s);
        };
        m_operator->Click(kMainStartX, kMainStartY);
        ASSERT_TRUE(acted()) << runtime.Output();
        Shot(tag + "clicked");
        m_operator->Key(XK_space);
        EXPECT_TRUE(acted()) << "Space after the click did nothing\n" << runtime.Output();
        m_operator->Key(XK_Return);
        EXPECT_TRUE(acted()) << "Return after the click did nothing\n" << runtime.Output();
        if (shortcut) {
            m_operator->Key(XK_F9);
            EXPECT_TRUE(acted()) << runtime.Output();
        }
        // A key the button does not take: nothing.
        m_operator->Key(XK_a);
        Shot(tag + "keys");
        if (!shortcut) {
            const picturewalk::Picture before = Shot("pad-before");
            const auto differs = [&](const picturewalk::Picture& a, const picturewalk::Picture& b) {
                int n = 0;
                for (int y = 100; y < 400; ++y)
                    for (int x = 100; x < 700; ++x) n += a.At(x, y) != b.At(x, y);
                return n;
            };
            const auto padShown = [&](const std::string& name) {
                return WaitUntil([&] { return differs(Shot(name), before) > 20000; }, 10s);
            };
            const auto padGone = [&](const std::string& name) {
                return WaitUntil([&] { return differs(Shot(name), before) < 20000; }, 10s);
            };
            m_operator->Click(kPadX, kPadY);
            ASSERT_TRUE(padShown("pad-clicked")) << runtime.Output();
            m_operator->Key(XK_Escape);
            ASSERT_TRUE(padGone("pad-escaped")) << runtime.Output();
            m_operator->Key(XK_space);
            EXPECT_TRUE(padShown("pad-space")) << "Space on the button that opened the pad did nothing";
            m_operator->Key(XK_Escape);
            ASSERT_TRUE(padGone("pad-escaped2")) << runtime.Output();
            m_operator->Key(XK_Return);
            EXPECT_TRUE(padShown("pad-return")) << "Return on the button that opened the pad did nothing";
            // Return that takes the pad's entry is the pad's: it does not
            // reach the button again once the pad has gone.
            m_operator->Key(XK_Return);
            ASSERT_TRUE(padGone("pad-entered")) << runtime.Output();
            m_operator->Click(kMainStartX, kMainStartY);
            EXPECT_TRUE(acted()) << runtime.Output();
            EXPECT_LT(differs(Shot("pad-after-entry"), before), 20000) << "the pad opened again";
        }
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(Count(out, "Start presses: "), size_t(presses)) << out;
        // Its script's Click is the pointer's: every road runs the commands,
        // only the clicks fire Click.
        EXPECT_EQ(Count(out, "Start button pressed"), shortcut ? 1u : 2u) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
}

}  // namespace
