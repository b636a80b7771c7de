// A careless operator on every screen of samples/Plant on the SDL2 display:
// each screen reached by its link on Main's foot bar, then bursts of keys
// (every key the panel may get, with Shift and Ctrl), clicks, wheel turns,
// drags and wrong entries drawn from a fixed seed. Between the bursts the
// panel must still answer (after Escape closed whatever opened, a link of the
// foot bar leads to another screen), the runtime must live and the sanitizers
// stay silent; at the end the panel's close box (with the administrator's
// password) stops the project in its bound.
// A failure names the seed and the last events, so that the run replays
// with SHMI_RANDOM_SEED=<seed>.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The foot bar's band (its buttons' faces and labels).
constexpr int kBarTop = kTop + 398, kBarBottom = kTop + 430;
// A point of the foot bar inside the first link of a bar of one or three
// links (Main on every screen but Main) and inside Monitor's on Main's.
constexpr int kHomeX = 133;
constexpr uint32_t kFace = 0xC0C0C0u;
// The panel's close box, at the right of the menu bar, and the caption of
// the password prompt it opens.
constexpr int kCloseBoxLeft = 760, kCloseBoxX = 786, kCloseBoxY = 11, kPromptCaptionY = 148;

struct Screen {
    const char* name;
    int link;  // its link on Main's bar of five; -1 for Main
};
constexpr Screen kScreens[] = {{"Main", -1},   {"Monitor", 0},  {"History", 1},
                               {"Recipes", 2}, {"Planning", 3}, {"Faceplate", 4}};

struct Key {
    KeySym sym;
    const char* name;
};
const Key kKeys[] = {
    {XK_Tab, "Tab"},
    {XK_Left, "Left"},
    {XK_Right, "Right"},
    {XK_Up, "Up"},
    {XK_Down, "Down"},
    {XK_Home, "Home"},
    {XK_End, "End"},
    {XK_Prior, "PgUp"},
    {XK_Next, "PgDn"},
    {XK_Return, "Return"},
    {XK_Escape, "Escape"},
    {XK_space, "Space"},
    {XK_BackSpace, "BkSp"},
    {XK_Delete, "Delete"},
    {XK_F1, "F1"},
    {XK_F2, "F2"},
    {XK_F3, "F3"},
    {XK_F4, "F4"},
    {XK_F5, "F5"},
    {XK_F6, "F6"},
    {XK_F7, "F7"},
    {XK_F8, "F8"},
    {XK_F9, "F9"},
    {XK_F10, "F10"},
    {XK_F11, "F11"},
    {XK_F12, "F12"},
    {XK_0, "0"},
    {XK_1, "1"},
    {XK_5, "5"},
    {XK_9, "9"},
    {XK_minus, "-"},
    {XK_period, "."},
    {XK_comma, ","},
    {XK_a, "a"},
    {XK_e, "e"},
    {XK_q, "q"},
    {XK_x, "x"},
    {XK_z, "z"},
    {XK_KP_Enter, "KpEnter"},
};
// Entries no field takes as they stand: too long, out of every range, not a
// number, half a number.
const char* const kJunk[] = {"99999999999999999999",
                             "-1e999",
                             "abc",
                             "1.2.3",
                             "--5",
                             "12,5",
                             ".",
                             "-",
                             "e5",
                             "00000000000000000000000000000000000000000000000000000000000000001"};

KeySym SymOf(char c) {
    switch (c) {
    case '-': return XK_minus;
    case '.': return XK_period;
    case ',': return XK_comma;
    default: return XStringToKeysym(std::string(1, c).c_str());
    }
}

class RandomOperatorWalk : public picturewalk::PlantWalk, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The seed names the copy's and the captures' folders, so that seeds
    // replayed side by side keep their captures apart.
    RandomOperatorWalk() : PlantWalk("randomoperator-" + std::to_string(SeedOfRun()), kW, kH) {}

    // The case's seed, or the one SHMI_RANDOM_SEED replays.
    static uint32_t SeedOfRun() {
        if (const char* seed = getenv("SHMI_RANDOM_SEED")) return uint32_t(strtoul(seed, nullptr, 10));
        return GetParam();
    }

    // One event drawn from the generator, made on the display and kept in
    // the log of the last ones.
    void Act() {
        std::ostringstream what;
        const uint32_t kind = Draw(100);
        int x = int(Draw(kW)), y = int(Draw(kBarTop - 2));
        Spare(x, y);
        if (kind < 45) {
            const Key& k = Spare(kKeys[Draw(std::size(kKeys))]);
            what << k.name;
            m_operator->Key(k.sym);
        } else if (kind < 52) {
            m_operator->Chord(XK_Shift_L, XK_Tab);
            what << "Shift+Tab";
        } else if (kind < 60) {
            const Key& k = Spare(kKeys[Draw(std::size(kKeys))]);
            const bool ctrl = Draw(2) == 0;
            what << (ctrl ? "Ctrl+" : "Shift+") << k.name;
            m_operator->Chord(ctrl ? XK_Control_L : XK_Shift_L, k.sym);
        } else if (kind < 66) {
            const char* junk = kJunk[Draw(std::size(kJunk))];
            what << "type \"" << junk << "\"+Return";
            Type(junk);
            m_operator->Key(XK_Return);
        } else if (kind < 84) {
            what << "click " << x << "," << y;
            m_operator->Click(x, y);
        } else if (kind < 88) {
            const unsigned button = 3 + Draw(3);  // right, wheel up, wheel down
            what << "button" << button << " " << x << "," << y;
            m_operator->ClickButton(x, y, button);
        } else if (kind < 91) {
            what << "Ctrl+click " << x << "," << y;
            m_operator->ClickWith(XK_Control_L, x, y);
        } else {
            int x1 = int(Draw(kW)), y1 = int(Draw(kBarTop - 2));
            Spare(x1, y1);
            what << "drag " << x << "," << y << " to " << x1 << "," << y1;
            m_operator->Drag(x, y, x1, y1, 5);
        }
        if (m_trace) std::cout << "  event " << what.str() << std::endl;
        m_last.push_back(what.str());
        if (m_last.size() > 20) m_last.pop_front();
    }
    // The window's close ends the walk, and so, where the panel shows the
    // default menu bar, does its File menu (its Close): points on them move
    // aside, and F10, which would take the keys into that menu, is F11.
    void Spare(int& x, int& y) const {
        if (x >= kCloseBoxLeft && y < kTop) x -= kCloseBoxLeft;
        if (m_spareFileMenu && x < kFileRight && y < kTop) x += kFileRight;
    }
    const Key& Spare(const Key& k) const {
        static const Key kF11{XK_F11, "F11"};
        return m_spareFileMenu && k.sym == XK_F10 ? kF11 : k;
    }
    static constexpr int kFileRight = 40;
    bool m_spareFileMenu = false;

    uint32_t Draw(size_t n) { return uint32_t(m_random() % n); }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(SymOf(*c));
    }

    // What a failure says so that it can be replayed.
    std::string Replay() const {
        std::ostringstream text;
        text << "seed " << m_seed << " (SHMI_RANDOM_SEED=" << m_seed << "), " << m_where << "; the last events:";
        for (const std::string& e : m_last) text << "\n  " << e;
        return text.str();
    }

    // Which bar shows: Main's of five links, another screen's of one or
    // three, or neither (a pad or a prompt over it, a screen still drawing).
    // The bars of one and of three links tell no screen from another by
    // their shape, and their labels differ by fewer pixels than a button's
    // focus frame: what the walk knows is whether it is on Main.
    enum class BarKind { Main, Other, Neither };
    static BarKind KindOf(const Picture& p) {
        const auto face = [&](int x) { return p.At(x, kBarY + 8) == kFace; };
        const auto gap = [&](int x) { return p.At(x, kBarY) != kFace; };
        // Main's gaps show the screen's ground where the other bars have a
        // button's face.
        bool main = true;
        for (int i = 0; i < 5; ++i) main = main && face(BarX(i, 5)) && (i == 0 || gap(i * kW / 5));
        if (main) return BarKind::Main;
        if (!face(10) || !face(kW - 10)) return BarKind::Neither;
        bool one = true, three = true;
        for (int i = 1; i < 3; ++i) {
            const int between = i * kW / 3;
            one = one && face(between) && !gap(between);
            three = three && face(BarX(i, 3)) && gap(between);
        }
        for (int i = 1; i < 5; ++i) one = one && !gap(i * kW / 5);
        return one || three ? BarKind::Other : BarKind::Neither;
    }
    std::vector<uint32_t> Bar(const Picture& p) const {
        std::vector<uint32_t> bar;
        for (int y = kBarTop; y < kBarBottom; ++y)
            for (int x = 0; x < kW; ++x) bar.push_back(p.At(x, y));
        return bar;
    }
    bool OnMain() const { return KindOf(picturewalk::Capture(m_x->Get(), kW, kH)) == BarKind::Main; }
    // The bar's kind once the bar has held still for a few captures (a
    // screen that just opened draws it; a pad that closes uncovers it);
    // Neither when it did not settle on a screen's bar in the time.
    BarKind SteadyKind(std::chrono::milliseconds timeout) {
        std::vector<uint32_t> last;
        BarKind kind = BarKind::Neither;
        int same = 0;
        WaitUntil(
            [&] {
                const Picture p = picturewalk::Capture(m_x->Get(), kW, kH);
                std::vector<uint32_t> bar = Bar(p);
                kind = KindOf(p);
                same = bar == last && kind != BarKind::Neither ? same + 1 : 0;
                last = std::move(bar);
                return same >= 3;
            },
            timeout);
        return same >= 3 ? kind : BarKind::Neither;
    }
    // Clicks the point of the bar and waits for its answer: from Main a link
    // leads to another screen, from any other the first link to Main. False
    // when the bar never settled first, or the answer never came (the panel
    // does not answer). The answer is awaited in full: a click that only
    // uncovered the bar (Escape's pad closing) or a screen still opening
    // from it would else pass for the next one's.
    bool Leave(int x) {
        using namespace std::chrono_literals;
        const BarKind from = SteadyKind(5s);
        if (from == BarKind::Neither) return false;
        const BarKind to = from == BarKind::Main ? BarKind::Other : BarKind::Main;
        m_operator->Click(x, kBarY);
        return WaitUntil([&] { return OnMain() == (to == BarKind::Main); }, 10s) && SteadyKind(5s) == to;
    }

    // From wherever the operator went to the screen, by Main's bar (every
    // other screen's first link leads to Main).
    bool Reach(const Screen& s) {
        using namespace std::chrono_literals;
        for (int attempt = 0; attempt < 3 && SteadyKind(2s) != BarKind::Main; ++attempt) Leave(kHomeX);
        if (!OnMain()) {
            Shot(std::string("lost-") + s.name);
            return false;
        }
        if (s.link < 0) return true;
        return Leave(BarX(s.link, 5));
    }

    // Whatever the burst opened closed with Escape, and the panel still
    // answers: the bar's first link leads to another screen. A log-on refused
    // several times pauses before it asks again (the panel takes no keys
    // meanwhile): Escapes typed in the pause are not the prompt's, so the
    // operator presses them again for the prompt that follows. A question
    // of Yes and No (a grid's changes dropped by a refresh) has no answer
    // for Escape: from the second round on the operator first declines it
    // with the letter of its No.
    void CheckAnswers(RuntimeProcess& runtime, const std::string& tag) {
        CheckAnswers(runtime, tag, [&] { return Leave(kHomeX); });
    }
    // The same with the panel's own way of showing that it answers.
    void CheckAnswers(RuntimeProcess& runtime, const std::string& tag, const std::function<bool()>& answers) {
        using namespace std::chrono_literals;
        bool answered = false;
        for (int round = 0; round < 3 && !answered; ++round) {
            if (round > 0) m_operator->Key(XK_n);
            for (int i = 0; i < 3; ++i) m_operator->Key(XK_Escape);
            const std::string out = runtime.Output();
            ASSERT_EQ(out.find("Sanitizer:"), std::string::npos) << Replay() << "\n" << out;
            ASSERT_EQ(out.find("runtime error:"), std::string::npos) << Replay() << "\n" << out;
            ASSERT_TRUE(Alive(runtime)) << Replay() << "\n" << out;
            answered = answers();
        }
        if (!answered) {
            Shot(tag + "-stuck");
            FAIL() << "the foot bar did not answer after Escape (" << (m_shots / (tag + "-stuck.png"))
                   << "): " << Replay() << "\n"
                   << runtime.Explain();
        }
    }
    static bool Alive(RuntimeProcess& runtime) {
        std::ifstream stat("/proc/" + std::to_string(runtime.Pid()) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    }

    // SHMI_RANDOM_TRACE=1: every event printed as it goes, for a replay
    // that looks for the one that did it.
    const bool m_trace = getenv("SHMI_RANDOM_TRACE") != nullptr;
    uint32_t m_seed = 0;
    std::mt19937 m_random;
    std::deque<std::string> m_last;
    std::string m_where;
};

TEST_P(RandomOperatorWalk, EveryScreenOutlivesACarelessOperator) {
    using namespace std::chrono_literals;
    m_seed = SeedOfRun();
    m_random.seed(m_seed);
    std::cout << "seed " << m_seed << std::endl;

    std::optional<RuntimeProcess> mpi, runtime;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, runtime, ""));
    ASSERT_TRUE(OnMain());

    constexpr int kBursts = 4;
    // SHMI_RANDOM_EVENTS: a burst's events (50) when a replay wants fewer.
    const char* events = getenv("SHMI_RANDOM_EVENTS");
    const int kEvents = events ? atoi(events) : 50;
    for (const Screen& s : kScreens) {
        m_where = std::string("screen ") + s.name;
        ASSERT_TRUE(Reach(s)) << "could not reach " << s.name << ": " << Replay() << "\n" << runtime->Explain();
        Shot(std::string(s.name) + "-reached");
        for (int burst = 0; burst < kBursts; ++burst) {
            m_where = std::string("screen ") + s.name + ", burst " + std::to_string(burst);
            for (int i = 0; i < kEvents; ++i) Act();
            const std::string tag = std::string(s.name) + "-" + std::to_string(burst);
            Shot(tag);
            ASSERT_NO_FATAL_FAILURE(CheckAnswers(*runtime, tag));
            ASSERT_TRUE(Reach(s)) << "could not return to " << s.name << ": " << Replay() << "\n" << runtime->Explain();
        }
    }

    // The panel's close box asks for the administrator's password, then
    // stops the project.
    m_where = "the close";
    for (int i = 0; i < 3; ++i) m_operator->Key(XK_Escape);
    m_operator->Click(kCloseBoxX, kCloseBoxY);
    ASSERT_TRUE(WaitUntil([&] { return Shot("close-prompt").At(400, kPromptCaptionY) == 0x000080u; }, 15s)) << Replay();
    Type("engineer");
    m_operator->Key(XK_Tab);
    Type("eng");
    m_operator->Key(XK_Return);
    const int status = runtime->WaitExit(30s);
    Shot("closed");
    EXPECT_EQ(status, 0) << Replay() << "\n" << runtime->Explain();
    if (status < 0) runtime->Signal(SIGKILL);
    EXPECT_EQ(runtime->Output().find("Sanitizer:"), std::string::npos) << runtime->Output();
    EXPECT_EQ(runtime->Output().find("runtime error:"), std::string::npos) << runtime->Output();
}

// The Station beside the Plant (headless, its server): the careless
// operator on the Station's two screens, its alarms and history and its
// recipes, each reached by the button at the bottom right that leads to the
// other. Between the bursts that button must still change the screen; at the
// end a stop signal stops the Station in order.
class RandomStationWalk : public RandomOperatorWalk {
protected:
    // The button's middle (690, 396, 100 x 32 on both screens, the screen fitted
    // to the window).
    static constexpr int kToggleX = 740, kToggleY = kTop + 416;
    // Where the screens differ: the alarm window's rows (dark) against the
    // recipe window's head and rows (light).
    static constexpr int kLeft = 14, kRight = 786, kUpper = kTop + 30, kLower = kTop + 150;

    std::vector<uint32_t> Rows() const {
        const Picture p = picturewalk::Capture(m_x->Get(), kW, kH);
        std::vector<uint32_t> rows;
        for (int y = kUpper; y < kLower; ++y)
            for (int x = kLeft; x < kRight; ++x) rows.push_back(p.At(x, y));
        return rows;
    }
    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // Another screen changes most of the rows; a row selected or an alarm
    // listed, a few.
    static constexpr size_t kOtherScreen = size_t(kRight - kLeft) * (kLower - kUpper) / 3;
    // Waits until the rows hold still for a few captures; false when they
    // did not in the time.
    bool Settle(std::vector<uint32_t>& rows, std::chrono::milliseconds timeout) {
        int same = 0;
        return WaitUntil(
            [&] {
                std::vector<uint32_t> now = Rows();
                same = now == rows ? same + 1 : 0;
                rows = std::move(now);
                return same >= 2;
            },
            timeout);
    }
    // The other screen, drawn in full: the first capture that differs
    // enough may be one of its repaint, whose lower rows still show the
    // screen before, and would pass for that one.
    bool Toggle() {
        using namespace std::chrono_literals;
        std::vector<uint32_t> from = Rows();
        Settle(from, 5s);
        m_operator->Click(kToggleX, kToggleY);
        if (!WaitUntil([&] { return Differing(Rows(), from) >= kOtherScreen; }, 10s)) return false;
        std::vector<uint32_t> to = Rows();
        Settle(to, 5s);
        return Differing(to, from) >= kOtherScreen;
    }
    // The alarm window's ground is dark, the recipe window's white.
    bool OnAlarms() const {
        const Picture p = picturewalk::Capture(m_x->Get(), kW, kH);
        size_t dark = 0;
        for (int x = kLeft; x < kRight; x += 4) dark += (p.At(x, kLower - 4) & 0xFF) < 0x80;
        return dark > size_t(kRight - kLeft) / 8;
    }
    bool ReachStation(bool alarms) {
        for (int attempt = 0; attempt < 3 && OnAlarms() != alarms; ++attempt) Toggle();
        if (OnAlarms() == alarms) return true;
        Shot(std::string("lost-") + (alarms ? "Alarms" : "Recipes"));
        return false;
    }
};

TEST_P(RandomStationWalk, TheStationOutlivesACarelessOperator) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    m_seed = SeedOfRun();
    m_random.seed(m_seed);
    m_spareFileMenu = true;
    std::cout << "seed " << m_seed << std::endl;

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    RuntimeProcess plant(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                         std::vector<std::string>{"SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
    unsetenv("SHMI_MPI_PORT");
    ASSERT_TRUE(plant.WaitFor("Project running: Plant.hmiprj", 120s)) << plant.Explain();
    fs::create_directories(m_bin / m_folder / "Station");
    fs::copy(fs::path(SHMI_SAMPLES) / "Station", m_bin / m_folder / "Station", fs::copy_options::recursive);
    testutil::RedirectServerPort(m_bin / m_folder / "Station", std::to_string(testutil::NetworkPortOf(m_project)));
    testutil::MoveNetworkPort(m_bin / m_folder / "Station", "12234");
    RuntimeProcess station(m_bin,
                           std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Station\\Station.hmiprj"},
                           {"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                            "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder + "_station"});
    ASSERT_TRUE(station.WaitFor("Project running: Station.hmiprj", 120s)) << station.Explain();
    // The alarm screen drawn: its button's face.
    ASSERT_TRUE(WaitUntil([&] { return Shot("station").At(710, kToggleY) == 0xE0E0E0u; }, 60s));

    const char* events = getenv("SHMI_RANDOM_EVENTS");
    const int kEvents = events ? atoi(events) : 50;
    for (const bool alarms : {true, false}) {
        const std::string name = alarms ? "Alarms" : "Recipes";
        m_where = "the Station's " + name;
        ASSERT_TRUE(ReachStation(alarms)) << "could not reach " << name << ": " << Replay() << "\n"
                                          << station.Explain();
        Shot(name + "-reached");
        for (int burst = 0; burst < 4; ++burst) {
            m_where = "the Station's " + name + ", burst " + std::to_string(burst);
            for (int i = 0; i < kEvents; ++i) Act();
            const std::string tag = name + "-" + std::to_string(burst);
            Shot(tag);
            ASSERT_NO_FATAL_FAILURE(CheckAnswers(station, tag, [&] { return Toggle(); }));
            ASSERT_TRUE(ReachStation(alarms)) << "could not return to " << name << ": " << Replay() << "\n"
                                              << station.Explain();
        }
    }

    m_where = "the stop";
    station.Signal(SIGTERM);
    EXPECT_EQ(station.WaitExit(60s), 0) << Replay() << "\n" << station.Explain();
    plant.Signal(SIGTERM);
    EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Explain();
    for (RuntimeProcess* p : {&station, &plant}) {
        EXPECT_EQ(p->Output().find("Sanitizer:"), std::string::npos) << p->Output();
        EXPECT_EQ(p->Output().find("runtime error:"), std::string::npos) << p->Output();
    }
}

// The first seed, and 18: a recipe's text longer than its variable takes,
// refused after the entry by a box that a click on the panel then hid
// behind the panel, with no key or click reaching the panel after it.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomStationWalk, ::testing::Values(20270102u, 18u));

// The first seed, and each seed that once found a fault. 3: Planning's burst
// 2 ends on Main with the set point's pad over the bar; neither the pad's
// closing nor Monitor, still opening from the click after it, may pass for
// the answer of the walk's next click. 11 and 17: a grid's question of Yes
// and No (its changes dropped by a refresh) that Escape rightly leaves open.
// 38: a Ctrl let go while the menu bar had the keys stayed down, and the
// password typed at the close came as control characters. 39: the
// Station's 18 on the Plant's recipes.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperatorWalk, ::testing::Values(20270102u, 3u, 11u, 17u, 38u, 39u));

}  // namespace
