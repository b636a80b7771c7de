// Every modal loop an operator can open in samples/Plant on the SDL2 display,
// ended by every road that stops the program: SIGTERM, SIGINT to the whole
// process group (Ctrl+C), SIGHUP, the window manager's close of the panel's
// window (which asks for the administrator's password, typed into the
// prompt that shows over the dialog) and the project's close command run by
// a network client's event request. The loops: the set point's pad, the
// range message box over it, the recipe window's log-on prompt, the text
// pad over that prompt, the delete question, the File menu's Close prompt,
// the history's filter dialog, a script's MsgBox and the recipe's Save As. Each stop ends the program within a few seconds with
// exit status 0, the set point entered at the first start kept (never a value
// typed into a pad the stop cancelled), the recipe kept and no temporary
// file left. Each road is a test of its own (so that they run side by side
// within the test's time bound): a first start keeps the set point, and
// every loop is a later start on that copy. The captures of the last run are
// kept beside its data root.
// The platform's headers before the X library's, whose macros (Status,
// Bool) would rename their names.
#include "tests/runtime/network/RawPeer.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::WaitUntil;

constexpr uint32_t kActiveCaption = 0x000080u;

// A network client's event request runs this event: the project's close.
const char kStopEvent[] =
    "    <Event>\n"
    "      <Name Variable=\"\" EnableVariable=\"\" Condition=\"0\" Value=\"0\" Enable=\"1\" "
    "RunAtServer=\"0\">StopPlant</Name>\n"
    "      <Commands n0=\"&lt;CommandType action=&quot;1&quot;&gt;System&lt;/CommandType&gt;\"/>\n"
    "    </Event>\n";

const char kAskObject[] = "    <child>\n      <object>base</object>\n"
                          "      <type x=\"510\" y=\"320\" width=\"90\" height=\"60\" fill=\"rgb(255,224,160)\" "
                          "stroke=\"rgb(0,0,0)\">rect</type>\n      <Name>AskBox</Name>\n"
                          "      <ScriptCode OutLog=\"0\" OutPrinter=\"0\">Sub Click()\n"
                          "  If MsgBox(\"Stop the pump?\", vbYesNo + vbQuestion, \"Pump\") = vbNo Then Exit Sub\n"
                          "  Debug.Print \"The operator answered yes\"\nEnd Sub\n</ScriptCode>\n    </child>\n";

enum class Road { Term, Interrupt, HangUp, Close, Network };

const char* NameOf(Road road) {
    switch (road) {
    case Road::Term: return "SIGTERM";
    case Road::Interrupt: return "SIGINT to the group";
    case Road::HangUp: return "SIGHUP";
    case Road::Close: return "the window's close";
    case Road::Network: return "the close command from the network";
    }
    return "";
}

// The road as a test's name shows it.
void PrintTo(Road road, std::ostream* os) {
    switch (road) {
    case Road::Term: *os << "Term"; return;
    case Road::Interrupt: *os << "InterruptTheGroup"; return;
    case Road::HangUp: *os << "HangUp"; return;
    case Road::Close: *os << "WindowClose"; return;
    case Road::Network: *os << "NetworkClose"; return;
    }
}

class ModalStopWalk : public picturewalk::PlantWalk, public ::testing::WithParamInterface<Road> {
protected:
    ModalStopWalk() : PlantWalk("modalstop", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path events = m_project / "Plant.hmievt";
        std::string text = Read(events);
        const size_t end = text.find("  </EventList>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, kStopEvent);
        std::ofstream(events, std::ios::binary) << text;
        // Main gets an object whose Click asks a question by a script's
        // MsgBox, and goes on only on Yes.
        const fs::path main = m_project / "RESOURCES" / "Plant" / "Main.hmiscr";
        std::string screen = Read(main);
        const size_t objects = screen.find("  </ListSynopticDraw>");
        ASSERT_NE(objects, std::string::npos);
        screen.insert(objects, kAskObject);
        std::ofstream(main, std::ios::binary) << screen;
        // The history's lists show their Filter buttons.
        const fs::path history = m_project / "RESOURCES" / "Plant" / "History.hmiscr";
        std::string lists = Read(history);
        for (size_t at = lists.find("Filter=\"0\""); at != std::string::npos; at = lists.find("Filter=\"0\"", at))
            lists.replace(at, 10, "Filter=\"1\"");
        std::ofstream(history, std::ios::binary) << lists;
        const std::string server = Read(m_project / "Plant.hminetsvr");
        const size_t at = server.find("Port=\"");
        ASSERT_NE(at, std::string::npos);
        m_port = uint16_t(std::stoi(server.substr(at + 6)));
    }

    bool CaptionAt(int x, int y, bool active = true) {
        return (picturewalk::Capture(m_x->Get(), kW, kH).At(x, y) == kActiveCaption) == active;
    }
    bool WaitCaption(int x, int y, bool active = true) {
        return WaitUntil([&] { return CaptionAt(x, y, active); }, 15s);
    }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
    // A press that opens a loop, made again when its caption does not show
    // (a press while the screen was still changing).
    bool PressFor(int x, int y, int cx, int cy) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_operator->Click(x, y);
            if (WaitUntil([&] { return CaptionAt(cx, cy); }, 5s)) return true;
        }
        return false;
    }
    bool Changed(const picturewalk::Picture& before, int left, int top, int right, int bottom) {
        const picturewalk::Picture now = picturewalk::Capture(m_x->Get(), kW, kH);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (now.At(x, y) != before.At(x, y)) return true;
        return false;
    }
    bool ToRecipes() {
        m_operator->Click(400, kBarY);
        // The recipe window's Delete button face.
        return WaitUntil([&] { return picturewalk::Capture(m_x->Get(), kW, kH).At(640, kTop + 300) == 0xC0C0C0u; },
                         15s);
    }

    // Ends the running program by the road; its exit status, -1 when it
    // did not end within the bound.
    int Stop(RuntimeProcess& runtime, Road road) {
        switch (road) {
        case Road::Term: runtime.Signal(SIGTERM); break;
        case Road::Interrupt: kill(-getpgid(runtime.Pid()), SIGINT); break;
        case Road::HangUp: runtime.Signal(SIGHUP); break;
        case Road::Close:
            EXPECT_TRUE(testutil::CloseRuntimeWindow(m_x->Get()));
            // The close needs the administrator's level: its prompt shows
            // over the loop (the wider log-on prompt's caption).
            EXPECT_TRUE(WaitCaption(590, 148)) << "no password prompt for the close";
            Shot(m_tag + "close-prompt");
            Type("engineer");
            m_operator->Key(XK_Tab);
            Type("eng");
            m_operator->Key(XK_Return);
            break;
        case Road::Network: {
            nettest::RawPeer peer(m_port);
            EXPECT_TRUE(peer.Connected() && peer.Negotiate());
            const uint32_t session = peer.LogOn("engineer", "eng");
            EXPECT_NE(session, 0u);
            peer.Request(1039, session, "StopPlant", 2000);
            break;
        }
        }
        return runtime.WaitExit(15s);
    }

    uint16_t m_port = 0;
    std::string m_tag;  // the captures' prefix of the case
};

struct Loop {
    const char* name;
    // Opens the loop from Main; false when it did not show.
    std::function<bool()> open;
};

}  // namespace

TEST_P(ModalStopWalk, EveryModalLoopEndsByTheRoad) {
    const Road road = GetParam();
    RuntimeProcess* current = nullptr;
    const auto logOnPrompt = [this] { return ToRecipes() && PressFor(700, kTop + 286, 570, 148); };
    const std::vector<Loop> loops = {
        {"the set point's pad",
         [this] {
             if (!PressFor(620, kTop + 95, 508, 48)) return false;
             Type("7");
             return true;
         }},
        {"the range box over the pad",
         [this] {
             if (!PressFor(620, kTop + 95, 508, 48)) return false;
             Type("99");
             m_operator->Key(XK_Return);
             return WaitCaption(300, 191) && CaptionAt(508, 48, false);
         }},
        {"the recipe's log-on prompt", logOnPrompt},
        {"the text pad over the log-on prompt",
         [&] {
             if (!logOnPrompt()) return false;
             m_operator->Click(546, 237);
             return WaitCaption(570, 148, false);
         }},
        {"the delete question",
         [&] {
             if (!logOnPrompt()) return false;
             Type("operator");
             m_operator->Key(XK_Tab);
             Type("op");
             m_operator->Key(XK_Return);
             return current->WaitFor("User 'Operators\\operator' has logged in", 15s) &&
                    PressFor(700, kTop + 286, 505, 191);
         }},
        {"the File menu's Close prompt",
         [this] {
             // The menu's own loop takes the key once it shows.
             const picturewalk::Picture before = picturewalk::Capture(m_x->Get(), kW, kH);
             m_operator->Chord(XK_Alt_L, XK_f);
             if (!WaitUntil([&] { return Changed(before, 2, kTop + 2, 96, kTop + 40); }, 15s)) return false;
             m_operator->Key(XK_c);
             return WaitCaption(590, 148);
         }},
        // A stop answers No (it used to answer IDCANCEL, which is not No;
        // before, the box was not shown at all and answered OK).
        {"a script's MsgBox", [this] { return PressFor(555, kTop + 350, 400, 190); }},
        // A dialog its caller gave no owner: the window's close used to
        // cancel it only.
        {"the history's filter",
         [this] {
             m_operator->Click(240, kBarY);
             return PressFor(597, kTop + 378, 400, 22);
         }},
        {"the recipe's Save As", [this] { return ToRecipes() && PressFor(552, kTop + 355, 300, 109); }},
    };
    const fs::path setpoint = m_project / "DATA" / "Plant_LevelSetpoint.var";

    // The first start: the operator's set point, 40, kept by a stop with
    // nothing open.
    {
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "first-"));
        ASSERT_TRUE(PressFor(620, kTop + 95, 508, 48));
        Type("40");
        m_operator->Key(XK_Return);
        ASSERT_TRUE(WaitCaption(508, 48, false));
        started->Signal(SIGTERM);
        ASSERT_EQ(started->WaitExit(30s), 0) << started->Output();
        ASSERT_NE(Read(setpoint).find(">40</Value>"), std::string::npos) << Read(setpoint);
    }

    int n = 0;
    for (const Loop& loop : loops) {
        const std::string what = std::string(loop.name) + " ended by " + NameOf(road);
        SCOPED_TRACE(what);
        const std::string tag = std::to_string(++n) + "-";
        m_tag = tag;
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        current = &runtime;
        ASSERT_TRUE(loop.open()) << "the loop did not open\n" << runtime.Output();
        Shot(tag + "open");
        const auto begin = std::chrono::steady_clock::now();
        const int status = Stop(runtime, road);
        Shot(tag + "stopped");
        EXPECT_EQ(status, 0) << runtime.Explain();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
        const std::string out = runtime.Output();
        EXPECT_NE(out.find("Project stopped: Plant.hmiprj"), std::string::npos) << out;
        for (const char* never : {"ERROR: AddressSanitizer", "did not take the stop request", "A second stop",
                                  "has deleted the recipe", "answered yes"})
            EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
        EXPECT_NE(Read(setpoint).find(">40</Value>"), std::string::npos) << Read(setpoint);
        for (const auto& entry : fs::directory_iterator(m_project / "DATA"))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        if (HasFailure()) return;
    }
}

// One test a road; ctest names each by its road.
INSTANTIATE_TEST_SUITE_P(Roads, ModalStopWalk,
                         ::testing::Values(Road::Term, Road::Interrupt, Road::HangUp, Road::Close, Road::Network));
