// The alarm banner above Main of samples/Plant on the SDL2 display, with
// no, one and two active alarms, one of them acknowledged and both. The
// copy's pump alarms are moved off the pump, which toggles every second:
// its running alarm goes on the level's mark six seconds after the level's
// own alarm, its stopped message is off. The PLC stand-in starts once Main
// shows, so the banner is first seen empty. The captures of the last run are
// kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The banner's line (the screen from y 24 on) and its two spin buttons.
constexpr int kLineLeft = 14, kLineRight = 656, kLineTop = 36, kLineBottom = 68;

std::vector<uint32_t> Line(const Picture& p) {
    std::vector<uint32_t> out;
    for (int y = kLineTop; y < kLineBottom; ++y)
        for (int x = kLineLeft; x < kLineRight; ++x) out.push_back(p.At(x, y));
    return out;
}
// Text on the line: pixels of another colour than most of it.
bool LineHasText(const Picture& p) {
    const std::vector<uint32_t> line = Line(p);
    int other = 0;
    const uint32_t ground = p.At(kLineLeft + 2, kLineTop + 2);
    for (uint32_t c : line) other += c != ground;
    return other > 60;
}
// A spin button's arrow is black while it may be pressed, grey while not.
bool ArrowEnabled(const Picture& p, int centre) {
    int black = 0;
    for (int y = 42; y < 64; ++y)
        for (int x = centre - 10; x < centre + 10; ++x) black += p.At(x, y) == 0u;
    return black > 10;
}
constexpr int kPrev = 690, kNext = 757;

class BannerWalk : public picturewalk::PlantWalk {
protected:
    BannerWalk() : PlantWalk("bannerwalk", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto file = m_project / "Plant.hmialr";
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        ASSERT_NO_FATAL_FAILURE(replace("<Name Device=\"\" Variable=\"PumpRunning\" Area=\"Pumps\"",
                                        "<Name Device=\"\" Variable=\"LevelHigh\" Area=\"Pumps\""));
        ASSERT_NO_FATAL_FAILURE(replace("Severity=\"2\" SecDelay=\"0\"", "Severity=\"2\" SecDelay=\"6\""));
        ASSERT_NO_FATAL_FAILURE(replace("Area=\"Pumps\" ThresholdExclusive=\"0\" Enabled=\"1\" OnQualityGood=\"1\" "
                                        "VariableDuration=\"0\" EnableVariable=\"\" EnableDispMsg=\"\" "
                                        "Hysteresis=\"0\" EventsCache=\"1024\">PumpWatch",
                                        "Area=\"Pumps\" ThresholdExclusive=\"0\" Enabled=\"0\" OnQualityGood=\"1\" "
                                        "VariableDuration=\"0\" EnableVariable=\"\" EnableDispMsg=\"\" "
                                        "Hysteresis=\"0\" EventsCache=\"1024\">PumpWatch"));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // Whether the line holds still for a second and a half (a blinking
    // line changes every second). The span is the clock's, not a count of
    // captures: on a loaded machine a capture takes long enough that a
    // count would outlast the banner's three-second turn of an alarm.
    bool Steady(const std::string& name) {
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        const std::vector<uint32_t> first = Line(Shot(name));
        for (;;) {
            // The last capture is taken once the span is over.
            const bool last = std::chrono::steady_clock::now() >= end;
            if (!last) std::this_thread::sleep_for(100ms);
            if (Line(Shot(name)) != first) return false;
            if (last) return true;
        }
    }
};

TEST_F(BannerWalk, NoneOneAndTwoAlarmsAndTheirAcknowledges) {
    const std::string port = std::to_string(testutil::FreeTcpPort());
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess runtime(
        m_bin, {SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
        {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(), "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
    unsetenv("SHMI_MPI_PORT");
    ASSERT_TRUE(runtime.Started());
    ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
    ASSERT_TRUE(WaitUntil([&] { return Shot("main").At(80, 24 + 422) == 0xC0C0C0u; }, 60s));

    // No alarm: an empty line, neither button to press.
    Picture shot = Shot("none");
    EXPECT_FALSE(LineHasText(shot));
    EXPECT_FALSE(ArrowEnabled(shot, kPrev));
    EXPECT_FALSE(ArrowEnabled(shot, kNext));

    // The PLC: the level rises past its limit; the level's alarm alone
    // for six seconds, blinking, still nothing to step to.
    RuntimeProcess mpi(m_bin, {(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    ASSERT_TRUE(runtime.WaitFor("ALARM ON : Tank level above its limit", 120s)) << runtime.Output();
    EXPECT_TRUE(WaitUntil([&] { return LineHasText(Shot("one")); }, 5s));
    shot = Shot("one");
    if (runtime.Output().find("ALARM ON : Feed pump running") == std::string::npos) {
        EXPECT_FALSE(ArrowEnabled(shot, kPrev)) << "one alarm";
        EXPECT_FALSE(ArrowEnabled(shot, kNext)) << "one alarm";
        EXPECT_FALSE(Steady("one-blinking")) << "an alarm that is on blinks";
    }

    // Two: a button to step with; the line steps to the other alarm on its
    // press, and the banner's rotation shows both in turn.
    ASSERT_TRUE(runtime.WaitFor("ALARM ON : Feed pump running", 30s)) << runtime.Output();
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Shot("two");
            return ArrowEnabled(shot, kPrev) || ArrowEnabled(shot, kNext);
        },
        10s));
    std::vector<std::vector<uint32_t>> seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Picture p = Shot("two-rotating");
            // The line in its text colour on black only, so that the blink
            // does not count as another alarm.
            if (p.At(kLineLeft + 2, kLineTop + 2) != 0u || !LineHasText(p)) return false;
            const std::vector<uint32_t> line = Line(p);
            if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
            return seen.size() >= 2;
        },
        30s))
        << "the banner showed one alarm only";
    const int step = ArrowEnabled(Shot("two-step"), kNext) ? kNext : kPrev;
    const std::vector<uint32_t> before = Line(Shot("two-step"));
    m_operator->Click(step, 52);
    EXPECT_TRUE(WaitUntil([&] { return Line(Shot("two-stepped")) != before; }, 5s));

    // One acknowledged from the alarm window (its list takes the keys by a
    // Ctrl+click on a row, A acknowledges the selected one): the banner
    // shows that one steady and the other blinking, in turn.
    const auto acks = [&] {
        return Count(runtime.Output(), "ALARM ACK : Tank level above its limit") +
               Count(runtime.Output(), "ALARM ACK : Feed pump running");
    };
    m_operator->ClickWith(XK_Control_L, 500, 24 + 251);
    m_operator->Key(XK_a);
    EXPECT_TRUE(WaitUntil([&] { return acks() == 1; }, 20s)) << runtime.Output();
    bool steady = false, blinking = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            steady = steady || Steady("one-acknowledged");
            blinking = blinking || Shot("one-acknowledged").At(kLineLeft + 2, kLineTop + 2) == 0xFF0000u;
            return steady && blinking;
        },
        30s))
        << "steady " << steady << ", blinking " << blinking;
    EXPECT_EQ(acks(), 1);

    // Ctrl+A on the banner acknowledges the other: both stay active, and
    // the line blinks no more.
    m_operator->Click(300, 52);
    m_operator->Chord(XK_Control_L, XK_a);
    EXPECT_TRUE(WaitUntil([&] { return acks() == 2; }, 30s)) << runtime.Output();
    EXPECT_TRUE(WaitUntil([&] { return Steady("acknowledged") && LineHasText(Shot("acknowledged")); }, 20s));

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
