// The Monitor screen of samples/Plant on the SDL2 display of a virtual X
// server of the test's own, worked as an operator does: its two tab pages
// switched by pointer and keys, the tank page's entry and button used
// (wrong entries too), the screen left and opened again; and the yard
// camera against a camera stand-in of the test's own (a small Python HTTP
// server, on a port of the run) that is absent, answers 404, sends broken,
// cut, huge or no pictures, answers late or hangs mid-picture, and then
// comes back. The panel answers its keys throughout; the camera shows that
// its picture is not current, says each failure once and shows pictures
// again by itself. The captures of the last run are kept beside its data
// root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/common/FreePorts.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::Picture;
using picturewalk::WaitUntil;

// The tab control's tabs, a spot of its page area, the tank page's entry
// and button; the camera's picture area and its middle row, where a state
// text lies on its band.
constexpr int kTankTabX = 90, kPumpTabX = 200, kTabY = 53;
constexpr int kPageX = 300, kPageY = 300;
constexpr int kEntryX = 280, kEntryY = 120, kButtonX = 280, kButtonY = 176;
constexpr int kCamLeft = 404, kCamTop = 48, kCamRight = 776, kCamBottom = 342, kCamMiddle = 194;

// The camera stand-in: the answer follows the word in the file "mode" beside
// it, read at every request. "concurrent" is printed when two requests are
// served at once: the camera must never pile up its fetches.
const char kCamera[] = R"PY(
import http.server, os, select, socket, socketserver, sys, threading, time
here = os.path.dirname(os.path.abspath(__file__))
picture = open(sys.argv[2], 'rb').read()
lock = threading.Lock()
busy = [0]
def mode():
    try:
        return open(os.path.join(here, 'mode')).read().strip()
    except OSError:
        return 'good'
def huge():
    # The same file claiming 9000 x 8000 pixels in its frame header.
    data = bytearray(picture)
    at = data.find(b'\xff\xc0')
    data[at + 5:at + 9] = (8000).to_bytes(2, 'big') + (9000).to_bytes(2, 'big')
    return bytes(data)
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def served(self):
        # Once the camera can hold the whole answer it may ask again, before
        # this thread has gone on: that is no second fetch at once.
        if self.serving:
            self.serving = False
            with lock:
                busy[0] -= 1
    def answer(self, code, kind, body):
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.served()
        self.wfile.write(body)
    def do_GET(self):
        with lock:
            busy[0] += 1
            if busy[0] > 1:
                print('concurrent', busy[0], flush=True)
        self.serving = True
        m = mode()
        print('request', m, flush=True)
        try:
            if m == 'good':
                self.answer(200, 'image/jpeg', picture)
            elif m == 'missing':
                self.answer(404, 'text/plain', b'no such picture')
            elif m == 'broken':
                self.answer(200, 'image/jpeg', b'\xff\xd8\xff' + bytes(600))
            elif m == 'cut':
                self.answer(200, 'image/jpeg', picture[:len(picture) * 2 // 3])
            elif m == 'short':
                self.send_response(200)
                self.send_header('Content-Length', str(len(picture)))
                self.end_headers()
                self.wfile.write(picture[:len(picture) // 3])
                self.close_connection = True
            elif m == 'huge':
                self.answer(200, 'image/jpeg', huge())
            elif m == 'text':
                self.answer(200, 'text/html', b'<html><body>camera offline</body></html>')
            elif m == 'slow':
                time.sleep(2.5)
                self.answer(200, 'image/jpeg', picture)
            elif m == 'stall':
                self.send_response(200)
                self.send_header('Content-Length', str(len(picture)))
                self.end_headers()
                self.wfile.write(picture[:len(picture) // 2])
                self.wfile.flush()
                # Until told otherwise or the camera hangs up.
                while mode() == 'stall':
                    if select.select([self.connection], [], [], 0.05)[0] and not self.connection.recv(1, socket.MSG_PEEK):
                        break
                self.close_connection = True
        finally:
            self.served()
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
server = Server(('127.0.0.1', int(sys.argv[1])), Handler)
print('camera on', sys.argv[1], flush=True)
server.serve_forever()
)PY";

// The tank page's entry on the level's setpoint and a button that raises
// it by one; the page reports the setpoint's changes.
const char kPageObjects[] = R"XML(    <child>
      <object>Edit</object>
      <editbox x="200" y="40" width="120" height="30" fill="rgb(255,255,255)" stroke="rgb(0,0,0)" stroke-width="1"/>
      <style spin="0" edit="1" promptpad="0" fmtscale="x" Units="%"/>
      <border>2</border>
      <execution var="LevelSetpoint" min="5" max="95"/>
      <Name>PageSetpoint</Name>
    </child>
    <child>
      <object>Button</object>
      <type x="200" y="90" width="120" height="36" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">normal</type>
      <Border>3</Border>
      <Mechanic>0</Mechanic>
      <Commands n0="&lt;CommandType variable=&quot;LevelSetpoint&quot; action=&quot;4&quot; value=&quot;1&quot; max=&quot;95&quot;&gt;Variable&lt;/CommandType&gt;"/>
      <Name>PageButton</Name>
      <ScriptCode>Sub OnLevelSetpointChanged(ByRef value As Variant)
  Debug.Print "Page setpoint: " &amp; value
End Sub</ScriptCode>
      <EventVarList n0="LevelSetpoint"/>
      <text>Note</text>
    </child>
  </ListSynopticDraw>)XML";

uint32_t Blue(uint32_t c) { return c & 0xFF; }
bool Grey(uint32_t c) { return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF); }

// The stand-in's picture (blue 200 throughout) on a grid of the camera's
// area: its share, and the share of hatch and band pixels (grey).
struct CameraLook {
    double picture = 0, grey = 0, fill = 0;
    bool text = false;  // white text on the middle band
};
CameraLook Look(const Picture& p) {
    CameraLook look;
    int all = 0;
    for (int y = kCamTop + 2; y < kCamBottom - 2; y += 3)
        for (int x = kCamLeft + 2; x < kCamRight - 2; x += 5, ++all) {
            const uint32_t c = p.At(x, y);
            look.picture += Blue(c) >= 180 && Blue(c) <= 220 && !Grey(c);
            look.grey += Grey(c);
            look.fill += c == 0x202020u;
        }
    look.picture /= all;
    look.grey /= all;
    look.fill /= all;
    int white = 0;
    for (int y = kCamMiddle - 8; y < kCamMiddle + 8; ++y)
        for (int x = kCamLeft; x < kCamRight; ++x) white += p.At(x, y) == 0xFFFFFFu;
    look.text = white > 40;
    return look;
}
// A current picture: the picture alone, unhatched, no state.
bool Live(const Picture& p) {
    const CameraLook l = Look(p);
    return l.picture > 0.99 && !l.text;
}
// The last picture, hatched, with a state across its middle.
bool Old(const Picture& p) {
    const CameraLook l = Look(p);
    return l.picture > 0.5 && l.grey > 0.05 && l.text;
}
// No picture: the dark fill with a state.
bool Empty(const Picture& p) {
    const CameraLook l = Look(p);
    return l.picture < 0.01 && l.fill > 0.5 && l.text;
}

bool TankShown(const Picture& p) { return p.At(kPageX, kPageY) == 0xFFFFFFu; }
bool PumpShown(const Picture& p) { return p.At(kPageX, kPageY) == 0xFFFFE0u; }
// The entry pad's caption, active; the error box's caption over the pad.
bool PadShown(const Picture& p) { return p.At(300, 48) == 0x000080u; }
bool ErrorShown(const Picture& p) { return p.At(300, 190) == 0x000080u && p.At(300, 48) == 0x808080u; }
// Main: the face of its first navigation button and its setpoint entry.
bool MainShown(const Picture& p) { return p.At(BarX(0, 5), kBarY + 8) == 0xC0C0C0u && p.At(400, 258) == 0xC0C0C0u; }

std::vector<uint32_t> Area(const Picture& p, int left, int top, int right, int bottom) {
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.push_back(p.At(x, y));
    return out;
}

class MonitorWalk : public picturewalk::PlantWalk {
protected:
    MonitorWalk() : PlantWalk("monitorwalk", kW, kH) {}

    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        namespace fs = std::filesystem;
        if (std::system("python3 -c 'import http.server' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
        // A port below the system's own range: the camera stand-in stops and
        // starts on it.
        m_port = testutil::KeptTcpPort();
        ASSERT_NE(m_port, 0);
        const fs::path screens = m_project / "RESOURCES" / "Plant";
        std::string monitor = Read(screens / "Monitor.hmiscr");
        const size_t at = monitor.find("127.0.0.1:8554");
        ASSERT_NE(at, std::string::npos);
        monitor.replace(at, 14, "127.0.0.1:" + std::to_string(m_port));
        std::ofstream(screens / "Monitor.hmiscr", std::ios::binary) << monitor;
        std::string tank = Read(screens / "PageTank.hmiscr");
        const size_t end = tank.find("  </ListSynopticDraw>");
        ASSERT_NE(end, std::string::npos);
        tank.replace(end, std::string("  </ListSynopticDraw>").size(), kPageObjects);
        std::ofstream(screens / "PageTank.hmiscr", std::ios::binary) << tank;
        m_camera = m_bin / m_folder / "camera";
        fs::create_directories(m_camera);
        std::ofstream(m_camera / "camera.py") << kCamera;
        const char* data = std::getenv("SHMI_TEST_DATA");
        const fs::path pictures = (data ? fs::path(data) : fs::path(SHMI_SAMPLES).parent_path() / "tests" / "data");
        fs::copy_file(pictures / "pictures" / "gradient.jpg", m_camera / "gradient.jpg");
        Mode("good");
    }

    void StartCamera() {
        m_server.emplace(m_bin, std::vector<std::string>{"/usr/bin/python3", (m_camera / "camera.py").string(),
                                                         std::to_string(m_port), (m_camera / "gradient.jpg").string()});
        ASSERT_TRUE(m_server->WaitFor("camera on", std::chrono::seconds(30))) << m_server->Output();
    }
    // Written whole, then renamed: the server never reads half a word.
    void Mode(const std::string& mode) {
        std::ofstream(m_camera / "mode.new") << mode;
        std::filesystem::rename(m_camera / "mode.new", m_camera / "mode");
    }
    // Digits as keys.
    void Type(const std::string& digits) {
        for (char c : digits) m_operator->Key(XK_0 + (c - '0'));
    }
    size_t Requests() { return m_server ? Count(m_server->Output(), "request ") : 0; }

    uint16_t m_port = 0;
    std::filesystem::path m_camera;
    std::optional<RuntimeProcess> m_server;
};

TEST_F(MonitorWalk, PagesByPointerAndKeysTheirObjectsAndAReturn) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartCamera());
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    m_operator->Click(BarX(0, 5), kBarY);
    ASSERT_TRUE(WaitUntil([&] { return TankShown(Shot("monitor")); }, 30s)) << "Monitor did not open on the tank page";
    EXPECT_TRUE(WaitUntil([&] { return Live(Shot("camera-live")); }, 30s)) << "the camera shows no picture";

    // By pointer, then by the keys of the tab control, which has the keys
    // once a tab was touched. Keys it does not take change nothing.
    m_operator->Click(kPumpTabX, kTabY);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("pump-by-click")); }, 10s));
    m_operator->Click(kTankTabX, kTabY);
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("tank-by-click")); }, 10s));
    m_operator->Chord(XK_Control_L, XK_Next);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("pump-by-ctrl-pgdn")); }, 10s));
    m_operator->Chord(XK_Control_L, XK_Next);
    m_operator->Chord(XK_Control_L, XK_Prior);
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("tank-by-ctrl-pgup")); }, 10s));
    m_operator->Chord(XK_Control_L, XK_Prior);
    for (KeySym other : {XK_Left, XK_Right, XK_Up, XK_Down, XK_Next, XK_Prior}) m_operator->Key(other);
    m_operator->Chord(XK_Control_L, XK_Tab);
    m_operator->Click(kTankTabX, kTabY);
    m_operator->Chord(XK_Control_L, XK_Next);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("pump-after-other-keys")); }, 10s))
        << "the tab control stopped answering";
    m_operator->Chord(XK_Control_L, XK_Prior);
    ASSERT_TRUE(WaitUntil([&] { return TankShown(Shot("tank-again")); }, 10s));

    // The entry: a value above its range is refused with a message and
    // nothing written; the pad closed by Escape writes nothing either.
    m_operator->Click(kEntryX, kEntryY);
    ASSERT_TRUE(WaitUntil([&] { return PadShown(Shot("pad")); }, 10s)) << "the entry opened no pad";
    Type("200");
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return ErrorShown(Shot("pad-200")); }, 10s)) << "200 was not refused";
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return PadShown(Shot("pad-after-error")); }, 10s));
    m_operator->Key(XK_Escape);
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("pad-escaped")) && !PadShown(Shot("pad-escaped")); }, 10s));
    m_operator->Click(kEntryX, kEntryY);
    ASSERT_TRUE(WaitUntil([&] { return PadShown(Shot("pad-again")); }, 10s));
    Type("40");
    m_operator->Key(XK_Return);
    EXPECT_TRUE(runtime.WaitFor("Page setpoint: 40", 30s)) << runtime.Output();
    EXPECT_EQ(Count(runtime.Output(), "Page setpoint: 200"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return TankShown(Shot("entry-40")) && !PadShown(Shot("entry-40")); }, 10s));
    const std::vector<uint32_t> entry40 = Area(Shot("entry-40"), 222, 108, 336, 132);

    // The button, by pointer and by Space after Tab from the tab control
    // past the entry.
    const auto button = [&](const std::string& name) { return Area(Shot(name), 222, 160, 338, 194); };
    const std::vector<uint32_t> idle = button("button-idle");
    // The tab control's focus frame runs along the top of its strip.
    const auto strip = [&](const std::string& name) { return Area(Shot(name), 20, 45, 380, 48); };
    m_operator->Click(kButtonX, kButtonY);
    EXPECT_TRUE(runtime.WaitFor("Page setpoint: 41", 30s)) << runtime.Output();
    const std::vector<uint32_t> stripIdle = strip("strip-idle");
    m_operator->Click(kTankTabX, kTabY);
    EXPECT_TRUE(WaitUntil([&] { return strip("strip-focused") != stripIdle; }, 10s)) << "the tabs took no focus";
    // Two Tabs at once, which the display may report as a press and its
    // repeat: the Space after them still reaches the button.
    m_operator->Key(XK_Tab);
    m_operator->Key(XK_Tab);
    EXPECT_TRUE(WaitUntil([&] { return button("button-focused") != idle; }, 10s)) << "Tab did not reach the button";
    m_operator->Key(XK_space);
    EXPECT_TRUE(runtime.WaitFor("Page setpoint: 42", 30s)) << "Space after Tab did not press the page's button";
    // Shift+Tab goes back to the tab control, which takes its keys again.
    m_operator->Chord(XK_Shift_L, XK_Tab);
    m_operator->Chord(XK_Shift_L, XK_Tab);
    m_operator->Chord(XK_Control_L, XK_Next);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("pump-after-shift-tab")); }, 10s));

    // Left for Main, where the setpoint changes, and opened again: the page
    // left is the page shown, and the tank page's entry shows the new value.
    m_operator->Click(BarX(0, 3), kBarY);
    ASSERT_TRUE(WaitUntil([&] { return MainShown(Shot("main")); }, 30s));
    m_operator->Click(620, kTop + 95);
    ASSERT_TRUE(WaitUntil([&] { return PadShown(Shot("main-pad")); }, 10s));
    Type("60");
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil([&] { return !PadShown(Shot("main-60")); }, 10s));
    m_operator->Click(BarX(0, 5), kBarY);
    ASSERT_TRUE(WaitUntil([&] { return PumpShown(Shot("monitor-again")); }, 30s));
    m_operator->Click(kTankTabX, kTabY);
    ASSERT_TRUE(WaitUntil([&] { return TankShown(Shot("tank-after-return")); }, 10s));
    EXPECT_TRUE(runtime.WaitFor("Page setpoint: 60", 30s)) << runtime.Output();
    EXPECT_TRUE(WaitUntil([&] { return Area(Shot("tank-after-return"), 222, 108, 336, 132) != entry40; }, 10s))
        << "the entry shows the value of the first visit";
    EXPECT_TRUE(WaitUntil([&] { return Live(Shot("camera-again")); }, 30s));

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    EXPECT_EQ(Count(m_server->Output(), "concurrent"), 0u) << m_server->Output();
}

TEST_F(MonitorWalk, TheCameraAgainstABadServerNeverFreezesThePanel) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    const auto said = [&](const std::string& what) { return Count(runtime.Output(), what); };
    const std::string kCam = "IP Camera 'YardCamera' on screen 'Monitor': ";
    m_operator->Click(BarX(0, 5), kBarY);
    ASSERT_TRUE(WaitUntil([&] { return TankShown(Shot("monitor")); }, 30s));

    // No server: no picture, the state says so, once in the log.
    EXPECT_TRUE(WaitUntil([&] { return Empty(Shot("absent")); }, 30s)) << "the camera shows no state";
    EXPECT_TRUE(runtime.WaitFor(kCam + "An error occurred connecting to the server", 30s)) << runtime.Output();
    // The keys answer meanwhile.
    m_operator->Click(kPumpTabX, kTabY);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("absent-pump")); }, 10s));
    m_operator->Chord(XK_Control_L, XK_Prior);
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("absent-tank")); }, 10s));

    ASSERT_NO_FATAL_FAILURE(StartCamera());
    ASSERT_TRUE(WaitUntil([&] { return Live(Shot("first-picture")); }, 30s)) << "no picture after the server came";
    EXPECT_EQ(said(kCam + "An error occurred connecting to the server"), 1u) << runtime.Output();
    EXPECT_TRUE(runtime.WaitFor(kCam + "pictures again", 10s));

    // Each bad answer: the last picture hatched under its state, a line in
    // the log however often the camera retries, the tab control answering;
    // then pictures again by themselves.
    const struct {
        const char* mode;
        const char* status;
    } bad[] = {
        {"missing", "Failed to receive a valid HTTP response from the server (http"},
        {"broken", "An error occurred while downloading the file"},
        {"cut", "An error occurred while downloading the file"},
        {"short", "An error occurred while downloading the file"},
        {"huge", "An error occurred while downloading the file"},
        {"text", "An error occurred while downloading the file"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.mode);
        const size_t lines = said(kCam), again = said(kCam + "pictures again"), status = said(kCam + b.status);
        Mode(b.mode);
        EXPECT_TRUE(WaitUntil([&] { return Old(Shot(std::string("bad-") + b.mode)); }, 20s))
            << "the camera shows its last picture as a current one";
        const size_t asked = Requests();
        m_operator->Click(kPumpTabX, kTabY);
        EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot(std::string("bad-pump-") + b.mode)); }, 10s));
        m_operator->Chord(XK_Control_L, XK_Prior);
        EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot(std::string("bad-tank-") + b.mode)); }, 10s));
        EXPECT_TRUE(WaitUntil([&] { return Requests() >= asked + 2; }, 20s)) << "the camera stopped asking";
        EXPECT_EQ(said(kCam), lines + 1) << runtime.Output();
        EXPECT_EQ(said(kCam + b.status), status + 1) << runtime.Output();
        Mode("good");
        EXPECT_TRUE(WaitUntil([&] { return Live(Shot(std::string("good-after-") + b.mode)); }, 20s))
            << "no picture again";
        EXPECT_TRUE(WaitUntil([&] { return said(kCam + "pictures again") == again + 1; }, 10s));
    }

    // A server slower than the refresh pause: the pictures still come,
    // one fetch at a time.
    Mode("slow");
    const size_t slowFrom = Requests();
    EXPECT_TRUE(WaitUntil([&] { return Requests() >= slowFrom + 3; }, 30s));
    EXPECT_TRUE(Live(Shot("slow"))) << "a picture that comes late but comes is current";
    Mode("good");

    // A server that hangs mid-picture: the picture turns old within
    // seconds, the panel takes its keys and closes the screen at once.
    const size_t stallLines = said(kCam);
    Mode("stall");
    EXPECT_TRUE(WaitUntil([&] { return Old(Shot("stall")); }, 15s)) << "a hung fetch leaves the picture looking live";
    m_operator->Click(kPumpTabX, kTabY);
    EXPECT_TRUE(WaitUntil([&] { return PumpShown(Shot("stall-pump")); }, 5s)) << "the panel froze on the hung fetch";
    m_operator->Chord(XK_Control_L, XK_Prior);
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("stall-tank")); }, 5s));
    m_operator->Click(BarX(0, 3), kBarY);
    EXPECT_TRUE(WaitUntil([&] { return MainShown(Shot("stall-main")); }, 10s)) << "leaving waited for the hung fetch";
    m_operator->Click(BarX(0, 5), kBarY);
    // The screen kept its camera: the last picture, old.
    EXPECT_TRUE(WaitUntil([&] { return TankShown(Shot("stall-back")) && Old(Shot("stall-back")); }, 15s))
        << "opened again during the hang";
    Mode("good");
    EXPECT_TRUE(WaitUntil([&] { return Live(Shot("stall-over")); }, 30s)) << "no picture after the hang";
    // A hang says nothing until a fetch gives up: at most the broken
    // fetches it ended in.
    EXPECT_LE(said(kCam), stallLines + 4) << runtime.Output();

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    EXPECT_EQ(Count(m_server->Output(), "concurrent"), 0u) << m_server->Output();
}

}  // namespace
