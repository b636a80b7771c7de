// The Station's stop by its panel's close, which asks for the administrator's
// password, while its Plant is gone: stopped (SIGSTOP: its port still takes
// connections and nothing answers them) or killed (nothing takes them). The
// Station meanwhile waits on the Plant where it does so: its alarm and
// history windows and its variable reads, a trend of the Plant's tank log
// as its screen opens, the recipe window's refresh, or a Click handler that
// waits for the Plant's level to change. The close comes by the panel's
// close box or by the window manager's close. Its prompt must show at once
// over whatever waits; Escape closes it and the Station runs on; Enter with
// nothing typed asks again; a wrong password is refused where the operator
// sees it, and the prompt still takes a key and a click; the right one ends
// the Station within its stop bound with exit status 0 and no sanitizer's
// report. The captures of the last run are kept in the build's folder
// (stationclose-shots).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The Station's stop bound, from the password's Return to its exit.
constexpr auto kStopBound = 10s;

// The password prompt: its caption, its two fields and the line that says
// a log-on was refused.
constexpr uint32_t kCaption = 0x000080u;
constexpr int kCaptionX = 400, kCaptionY = 148;
struct Box {
    int left, top, right, bottom;
};
constexpr Box kUserField{352, 230, 519, 245}, kPasswordField{352, 256, 519, 271}, kRefusal{230, 198, 570, 216};
constexpr int kPasswordX = 435, kPasswordY = 263;
// The panel's close box, at the right of the menu bar.
constexpr int kCloseBoxX = 786, kCloseBoxY = 11;
// The buttons along the foot of the Station's screens (100 x 32 at y 396):
// the copy's Wait and Trend beside Recipes on the alarms' screen; Alarms at
// Recipes' place on the others.
constexpr int kButtonY = kTop + 412, kWaitX = 520, kTrendX = 630, kToggleX = 740;

enum class Gone { Stopped, Killed };
enum class Waits { History, Trend, Recipes, Handler };
enum class Road { CloseBox, WindowManager };
struct Case {
    Gone gone;
    Waits waits;
    Road road;
};

void PrintTo(const Case& c, std::ostream* os) {
    static const char* const kWaits[] = {"History", "Trend", "Recipes", "Handler"};
    *os << (c.gone == Gone::Stopped ? "PlantStopped_" : "PlantKilled_") << kWaits[int(c.waits)]
        << (c.road == Road::CloseBox ? "_CloseBox" : "_WindowManager");
}

// The copy's trend of the Plant's tank log: its history from the Plant's
// server as the screen opens, on a thread of its own.
const char kTrendScreen[] = R"xml(<?xml version="1.0" encoding="ISO-8859-1" ?>
<KivResource>
  <General ID="3" SizeX="800" SizeY="432"/>
  <BackGround BkColor="15790320"/>
  <Style FitInWindow="1" ShowSynopticBorder="1"/>
  <Execution FastTimerFreq="50" SlowTimerFreq="500"/>
  <ListSynopticDraw>
    <child>
      <object>Trend</object>
      <trend x="10" y="10" width="780" height="378" fill="rgb(255,255,255)" stroke="rgb(0,0,0)" stroke-width="1"/>
      <pens>
        <pen>
          <name var="RemoteLevel" min="0" max="1000" fmt="x" stroke="rgb(0,96,192)" stroke-width="1">Level</name>
        </pen>
      </pens>
      <style legend="0">0</style>
      <execution samples="600" rechour="0" recmin="0" recsec="1" recmsec="0" vmin="2" LoadOnSeparateThread="1" NetworkServer="127.0.0.1:12233"/>
      <persistance logger="TankLog">0</persistance>
      <Name>PlantTrend</Name>
    </child>
    <child>
      <object>Button</object>
      <type x="690" y="396" width="100" height="32" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">normal</type>
      <Border>3</Border>
      <Mechanic>0</Mechanic>
      <Commands n0="&lt;CommandType synoptic=&quot;PlantAlarms&quot; action=&quot;0&quot;&gt;Synoptic&lt;/CommandType&gt;"/>
      <Name>AlarmsButton</Name>
      <text>Alarms</text>
    </child>
  </ListSynopticDraw>
</KivResource>
)xml";

const char kTankLog[] = R"xml(    <DLRecipe>
      <Name Enabled="1" RecordOnTime="0">TankLog</Name>
      <DSN TableName="TankLog" UseRoDuvariDI="0"></DSN>
      <Variables/>
      <ColumnList>
        <Column><Name Variable="RemoteLevel">Level</Name></Column>
      </ColumnList>
    </DLRecipe>
)xml";

// The alarms' screen's Trend button, and Wait, whose Click waits on the
// main thread for the Plant's level to change.
const char kButtons[] = R"xml(    <child>
      <object>Button</object>
      <type x="580" y="396" width="100" height="32" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">normal</type>
      <Border>3</Border>
      <Mechanic>0</Mechanic>
      <Commands n0="&lt;CommandType synoptic=&quot;PlantTrend&quot; action=&quot;0&quot;&gt;Synoptic&lt;/CommandType&gt;"/>
      <Name>TrendButton</Name>
      <text>Trend</text>
    </child>
    <child>
      <object>Button</object>
      <type x="470" y="396" width="100" height="32" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">normal</type>
      <Border>3</Border>
      <Mechanic>0</Mechanic>
      <Name>WaitButton</Name>
      <text>Wait</text>
      <ScriptCode OutLog="0" OutPrinter="0">Sub Click()
  Dim start As Long
  start = RemoteLevel
  Debug.Print "Waiting for the plant's level to change from " &amp; start
  Do While RemoteLevel = start
    DoEvents
  Loop
  Debug.Print "The plant's level changed"
End Sub
</ScriptCode>
    </child>
)xml";

bool Insert(const fs::path& file, const std::string& before, const std::string& text) {
    std::string content = Read(file);
    const size_t at = content.find(before);
    if (at == std::string::npos) return false;
    content.insert(at, text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return true;
}

class StationWalk : public picturewalk::PlantWalk {
protected:
    StationWalk() : PlantWalk("stationclose", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_station = m_bin / m_folder / "Station";
        fs::create_directories(m_station);
        fs::copy(fs::path(SHMI_SAMPLES) / "Station", m_station, fs::copy_options::recursive);
        const fs::path screens = m_station / "RESOURCES" / "Station";
        std::ofstream(screens / "PlantTrend.hmiscr", std::ios::binary) << kTrendScreen;
        ASSERT_TRUE(Insert(m_station / "Station.hmidlrec", "    <DLRecipe>", kTankLog));
        ASSERT_TRUE(Insert(screens / "PlantAlarms.hmiscr", "  </ListSynopticDraw>", kButtons));
        // The Station asks the Plant at the port the Plant's copy listens on.
        testutil::RedirectServerPort(m_station, std::to_string(testutil::NetworkPortOf(m_project)));
        testutil::MoveNetworkPort(m_station, "12234");
    }

    bool Caption() { return picturewalk::Capture(m_x->Get(), kW, kH).At(kCaptionX, kCaptionY) == kCaption; }
    // Pixels of the box in the colour class: dark (text, stars) or red.
    static int Pixels(const Picture& p, const Box& b, bool red) {
        int n = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) {
                const uint32_t c = p.At(x, y);
                const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), bl = int(c & 0xFF);
                n += red ? (r > 150 && g < 90 && bl < 90) : (r < 90 && g < 90 && bl < 90);
            }
        return n;
    }
    int Pixels(const Box& b, bool red) { return Pixels(picturewalk::Capture(m_x->Get(), kW, kH), b, red); }
    void Type(const char* keys) {
        for (const char* c = keys; *c; ++c) m_operator->Key(XStringToKeysym(std::string(1, *c).c_str()));
    }
    void Close(Road road) {
        if (road == Road::CloseBox)
            m_operator->Click(kCloseBoxX, kCloseBoxY);
        else
            EXPECT_TRUE(testutil::CloseRuntimeWindow(m_x->Get()));
    }

    // The Plant (headless, with its PLC stand-in) and the Station on the
    // display, until the Station reads the Plant's level and shows its
    // alarms' screen.
    void Start(std::optional<RuntimeProcess>& mpi, std::optional<RuntimeProcess>& plant,
               std::optional<RuntimeProcess>& station) {
        const std::string port = std::to_string(testutil::FreeTcpPort());
        mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        plant.emplace(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                      std::vector<std::string>{"SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(plant->WaitFor("Project running: Plant.hmiprj", 120s)) << plant->Explain();
        station.emplace(m_bin,
                        std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Station\\Station.hmiprj"},
                        std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                                 "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder + "_station"});
        ASSERT_TRUE(station->WaitFor("Project running: Station.hmiprj", 120s)) << station->Explain();
        ASSERT_TRUE(station->WaitFor("Variable 'RemoteLevel'", 60s)) << station->Output();
        // The alarms' screen drawn: its Recipes button's face.
        ASSERT_TRUE(WaitUntil([&] { return Shot("station").At(710, kButtonY) == 0xE0E0E0u; }, 60s));
    }

    fs::path m_station;
};

class StationCloseWalk : public StationWalk, public ::testing::WithParamInterface<Case> {};

TEST_P(StationCloseWalk, TheCloseWithThePasswordStopsTheStationWhileItsPlantIsGone) {
    const Case c = GetParam();
    std::optional<RuntimeProcess> mpi, started, runs;
    ASSERT_NO_FATAL_FAILURE(Start(mpi, started, runs));
    RuntimeProcess &plant = *started, &station = *runs;

    if (c.gone == Gone::Stopped) {
        kill(plant.Pid(), SIGSTOP);
    } else {
        plant.Signal(SIGKILL);
        plant.WaitExit(30s);
    }
    // The Station finds it out (its variables' client, its windows).
    ASSERT_TRUE(station.WaitFor("Timeout", 60s)) << station.Output();

    // What waits on the Plant as the close comes.
    const auto wait = [&] {
        const size_t before = picturewalk::Count(station.Output(), "Connecting to the server...");
        switch (c.waits) {
        case Waits::History: break;  // read again every five seconds
        case Waits::Trend:
            m_operator->Click(kTrendX, kButtonY);
            ASSERT_TRUE(WaitUntil(
                [&] { return picturewalk::Count(station.Output(), "Connecting to the server...") > before; }, 30s))
                << "the trend did not ask the Plant\n"
                << station.Output();
            break;
        case Waits::Recipes:
            m_operator->Click(kToggleX, kButtonY);
            // Its Refresh button's face.
            ASSERT_TRUE(WaitUntil([&] { return Shot("recipes").At(400, kTop + 300) == 0xC0C0C0u; }, 30s));
            m_operator->Key(XK_F5);
            break;
        case Waits::Handler:
            m_operator->Click(kWaitX, kButtonY);
            ASSERT_TRUE(station.WaitFor("Waiting for the plant's level to change", 30s)) << station.Output();
            break;
        }
    };
    ASSERT_NO_FATAL_FAILURE(wait());

    // The prompt shows at once over what waits; Escape closes it, and the
    // Station runs on.
    Close(c.road);
    ASSERT_TRUE(WaitUntil([&] { return Caption(); }, 5s)) << "no password prompt: " << (m_shots / "prompt.png");
    Shot("prompt");
    m_operator->Key(XK_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !Caption(); }, 5s)) << "Escape left the prompt: " << (m_shots / "escaped.png");
    Shot("escaped");
    EXPECT_EQ(station.WaitExit(2s), -1) << station.Output();
    EXPECT_EQ(station.Output().find("Initiate Stopping"), std::string::npos) << station.Output();
    // A handler still waits: Escape ended the prompt, not it.
    if (c.waits == Waits::Handler) {
        EXPECT_EQ(station.Output().find("The plant's level changed"), std::string::npos);
    }

    // Enter with nothing typed asks again and refuses nothing.
    Close(c.road);
    ASSERT_TRUE(WaitUntil([&] { return Caption(); }, 5s)) << "no second prompt";
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return Caption(); }, 5s));
    EXPECT_EQ(station.WaitExit(1s), -1) << station.Output();
    EXPECT_EQ(Pixels(Shot("enter"), kRefusal, true), 0) << "an empty entry was refused";

    // A wrong password: refused where the operator sees it, the fields
    // empty again, and the prompt still takes a key and a click.
    Type("engineer");
    m_operator->Key(XK_Tab);
    Type("wrong");
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return Pixels(kRefusal, true) > 50; }, 10s))
        << "no refusal: " << (m_shots / "refused.png");
    const Picture refused = Shot("refused");
    EXPECT_TRUE(Caption());
    EXPECT_LT(Pixels(refused, kUserField, false), 5) << "the user's field kept the name";
    EXPECT_EQ(station.WaitExit(1s), -1) << station.Output();
    Type("engineer");
    EXPECT_TRUE(WaitUntil([&] { return Pixels(kUserField, false) > 20; }, 5s)) << "the key did not act";
    m_operator->Click(kPasswordX, kPasswordY);
    Type("eng");
    EXPECT_TRUE(WaitUntil([&] { return Pixels(kPasswordField, false) > 10; }, 5s))
        << "the click did not take the password's field: " << (m_shots / "typed.png");
    Shot("typed");

    // The right one stops the Station in its bound.
    const auto begin = std::chrono::steady_clock::now();
    m_operator->Key(XK_Return);
    const int status = station.WaitExit(30s);
    const auto took = std::chrono::steady_clock::now() - begin;
    Shot("stopped");
    if (c.gone == Gone::Stopped) kill(plant.Pid(), SIGCONT);
    EXPECT_EQ(status, 0) << station.Explain();
    EXPECT_LT(took, kStopBound) << station.Output();
    const std::string out = station.Output();
    EXPECT_NE(out.find("User 'Engineers\\engineer' has logged in"), std::string::npos) << out;
    EXPECT_NE(out.find("Project stopped: Station.hmiprj"), std::string::npos) << out;
    for (const char* never : {"LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:", "did not stop in time",
                              "the program ends now", "did not take the stop request"})
        EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
    if (c.gone == Gone::Stopped) {
        plant.Signal(SIGTERM);
        EXPECT_EQ(plant.WaitExit(120s), 0) << plant.Output();
    }
}

// A stop signal while the close's prompt shows, the Plant stopped: the
// program's own, or Ctrl+C to its process group. Over the history's screen
// and over the Click handler (whose prompt used to end with the signal and
// leave the main window's close behind the handler, until the watchdog
// ended the program without its stop): the Station stops in its bound with
// exit status 0.
struct SignalCase {
    bool group;
    Waits waits;
};
class StationSignalWalk : public StationWalk, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StationSignalWalk, AStopSignalOverTheClosesPromptStopsTheStation) {
    const SignalCase c = GetParam();
    std::optional<RuntimeProcess> mpi, plant, station;
    ASSERT_NO_FATAL_FAILURE(Start(mpi, plant, station));
    kill(plant->Pid(), SIGSTOP);
    ASSERT_TRUE(station->WaitFor("Timeout", 60s)) << station->Output();
    if (c.waits == Waits::Handler) {
        m_operator->Click(kWaitX, kButtonY);
        ASSERT_TRUE(station->WaitFor("Waiting for the plant's level to change", 30s)) << station->Output();
    }
    m_operator->Click(kCloseBoxX, kCloseBoxY);
    ASSERT_TRUE(WaitUntil([&] { return Caption(); }, 5s)) << "no password prompt";
    Shot("prompt");
    const auto begin = std::chrono::steady_clock::now();
    if (c.group)
        kill(-station->Pid(), SIGINT);
    else
        station->Signal(SIGTERM);
    const int status = station->WaitExit(60s);
    const auto took = std::chrono::steady_clock::now() - begin;
    kill(plant->Pid(), SIGCONT);
    EXPECT_EQ(status, 0) << station->Explain();
    EXPECT_LT(took, kStopBound) << station->Output();
    const std::string out = station->Output();
    EXPECT_NE(out.find("Project stopped: Station.hmiprj"), std::string::npos) << out;
    for (const char* never :
         {"LeakSanitizer", "ERROR: AddressSanitizer", "the program ends now", "did not stop in time"})
        EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
    plant->Signal(SIGTERM);
    EXPECT_EQ(plant->WaitExit(120s), 0) << plant->Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, StationSignalWalk,
                         ::testing::Values(SignalCase{false, Waits::History}, SignalCase{true, Waits::History},
                                           SignalCase{false, Waits::Handler}, SignalCase{true, Waits::Handler}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.group ? "InterruptTheGroup_" : "Term_") +
                                    (info.param.waits == Waits::Handler ? "Handler" : "History");
                         });

// The trend of the Plant's tank log: as its screen opens it logs on at the
// Plant as the Station's client user (the rules' default, with the
// password the Station keeps for it; it used to send none, and the Plant
// refused it) and draws the Plant's rows at once, not only the samples it
// takes from then on.
TEST_F(StationWalk, TheTrendShowsThePlantsTankLog) {
    std::optional<RuntimeProcess> mpi, plant, station;
    ASSERT_NO_FATAL_FAILURE(Start(mpi, plant, station));
    // Some forty seconds of the Plant's rows: a third of the trend's width.
    ASSERT_TRUE(WaitUntil([&] { return picturewalk::TankLogRows(m_project) >= 40; }, 120s))
        << picturewalk::TankLogRows(m_project);
    m_operator->Click(kTrendX, kButtonY);
    ASSERT_TRUE(station->WaitFor("Fetching data from server...", 30s)) << station->Output();
    // The pen's colour in most columns of the plot's left part, where only
    // the Plant's rows can be.
    const auto columns = [&] {
        const Picture p = picturewalk::Capture(m_x->Get(), kW, kH);
        int n = 0;
        for (int x = 50; x < 740; ++x)
            for (int y = kTop + 20; y < kTop + 360; ++y)
                if (p.At(x, y) == 0x0060C0u) {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return columns() > 150; }, 10s))
        << columns() << " columns: " << (m_shots / "trend.png") << "\n"
        << station->Output();
    Shot("trend");
    EXPECT_EQ(station->Output().find("Failed to authenticate"), std::string::npos) << station->Output();
    station->Signal(SIGTERM);
    EXPECT_EQ(station->WaitExit(60s), 0) << station->Explain();
    plant->Signal(SIGTERM);
    EXPECT_EQ(plant->WaitExit(120s), 0) << plant->Output();
}

// Each of what waits by one road, the Click handler by both (a close held
// behind it in the queue is a press of the close box, or the window
// manager's message).
INSTANTIATE_TEST_SUITE_P(Cases, StationCloseWalk,
                         ::testing::Values(Case{Gone::Stopped, Waits::History, Road::CloseBox},
                                           Case{Gone::Stopped, Waits::Trend, Road::WindowManager},
                                           Case{Gone::Stopped, Waits::Recipes, Road::WindowManager},
                                           Case{Gone::Stopped, Waits::Handler, Road::CloseBox},
                                           Case{Gone::Stopped, Waits::Handler, Road::WindowManager},
                                           Case{Gone::Killed, Waits::History, Road::WindowManager},
                                           Case{Gone::Killed, Waits::Trend, Road::CloseBox},
                                           Case{Gone::Killed, Waits::Recipes, Road::CloseBox},
                                           Case{Gone::Killed, Waits::Handler, Road::CloseBox},
                                           Case{Gone::Killed, Waits::Handler, Road::WindowManager}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

}  // namespace
