// Remote view requests through a station messenger against a running server
// over loopback TCP: a table of requests and answers, the images rebuilt
// into the screen's pixels, clicks and input answers reaching the copy, and
// the pads of the copy's variable commands asked of the remote user.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/TestPorts.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/RemoteView.h"
#include "runtime/network/StationMessenger.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/screens/ScreenTestSupport.h"

#include "tests/runtime/network/ClickObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace MsgConnect;
using nettest::CFakeProject;
using testutil::WaitUntil;

namespace {

using nettest::FreePort;

// Runs a real CNetworkServer and a client messenger in one process and checks what comes back for
// numbered requests. SetUp publishes the screens through process-wide setters before the server
// starts, and TearDown withdraws them after it has stopped. A test logs on first, because the
// session number from that reply travels in Param2 of its later requests. Requests go out through
// Send, or through Repeat where the answer may still be 5, pending. The work happens on server
// threads, so effects on the copied screen or on variables are awaited rather than read at once.
// RemoteViewPads extends the fixture with a second screen, variables and a command host.
class CScreens : public IRemoteViewProject {
public:
    CResourceSynoptic* screen = nullptr;
    CResourceSynoptic* pads = nullptr;
    // Names other than these two give null, which the client sees as answer 3. The pads pointer
    // stays null unless RemoteViewPads sets it, so "Pads" is an unknown screen in the plain
    // fixture.
    CResourceSynoptic* FindScreen(CWdeDoc*, const CString& name) override {
        return name == CString(u"Main") ? screen : name == CString(u"Pads") ? pads : nullptr;
    }
    // An open request with an empty text ends up here, so it shows "Main" and answers "120|90".
    CString GetStartupScreen(CWdeDoc*) override { return u"Main"; }
};

// The outcome of one exchange, holding its own copy of the reply bytes so that the message's
// buffer can be freed. A failed send leaves sent false.
struct Answer {
    bool sent = false;
    uint32_t result = 0;
    std::vector<BYTE> data;
    // Built from the byte range and not from a C string, so a PNG with zero bytes in it keeps its
    // full length.
    std::string Text() const { return std::string(data.begin(), data.end()); }
};

class RemoteViewLoopback : public ::testing::Test {
protected:
    // Screen, project and user are in place before the server's threads start, since those threads
    // look them up. A failed start is fatal here, and gtest then skips the test body but still
    // runs TearDown.
    void SetUp() override {
        GetGlobalData().m_bRunning = true;
        screen.SetBuiltInMemory(true);
        screen.SetStayLoaded(true);
        screen.SizeX = 120;
        screen.SizeY = 90;
        screen.FitInWindow = false;
        // A COLORREF holds red in its low byte, so this is blue 0x33, green 0x66, red 0x99. The
        // image test expects those three bytes in that order.
        screen.BkColor = 0x336699;
        // The text "7" is what the client gets when a click on this object asks for input, and the
        // rectangle is the green box the image test looks for.
        screen.AddDrawObject(new CClickObj(RECT{20, 20, 70, 60}, 0x00FF00, u"7"));
        screens.screen = &screen;
        SetRemoteViewProject(&screens);
        project.users[u"op"] = {u"pw", 5};
        const uint16_t port = FreePort();
        server.Settings.TCP.Port = port;
        server.Settings.NetworkJobProcessingPoolSize = 2;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
        CNetworkServicesSettings own;
        // The client side gets a port of its own because both ends live in this process.
        own.TCP.Port = FreePort();
        CreateNetworkMessenger(own, set);
        target = "SOCKET:127.0.0.1:" + std::to_string(port) + "|MSQ";
    }
    // The client goes first, then the server is asked to stop and awaited. Only after that is the
    // project pointer cleared, because a running server thread could still ask it for a screen.
    void TearDown() override {
        DestroyNetworkMessenger(set);
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
        SetRemoteViewProject(nullptr);
        GetGlobalData().m_bRunning = false;
    }
    // Sends one request and blocks until its answer or the time-out. Before the log-on the session
    // is 0, which makes 1023 answer 2.
    Answer Send(uint32_t code, int32_t param, const CString& text) {
        MCMessage m;
        m.MsgCode = code;
        m.Param1 = param;
        m.Param2 = session;
        m.Priority = 125;
        m.ReplyData = 1;
        SetMessageText(m, text);
        Answer a;
        try {
            // An EMCError is swallowed so that a failed exchange shows up as sent == false in the
            // test's own check, with its trace, instead of as an exception.
            a.sent = set.Messenger->SendMessageTimeout(target.c_str(), &m, 5000, 0, 0, nullptr) == 1;
        } catch (const EMCError&) {}
        a.result = m.Result;
        // The reply is copied before the buffer is released, and a message without data leaves the
        // vector empty.
        if (m.Data) a.data.assign(static_cast<BYTE*>(m.Data), static_cast<BYTE*>(m.Data) + m.DataSize);
        free(m.Data);
        return a;
    }
    // Repeated while pending, as a client does.
    Answer Repeat(uint32_t code, int32_t param, const CString& text) {
        // Declared outside the lambda so that the last answer survives the polling. If the time
        // runs out, the answer returned is still 5 and the expectation has already recorded a
        // failure.
        Answer a;
        EXPECT_TRUE(WaitUntil(
            [&] {
                a = Send(code, param, text);
                return a.result != 5;
            },
            10000, 5));
        return a;
    }
    // The tab-separated fields are user, password, width, height, an empty one, locale, UTC offset
    // and a closing 0. The reply is the session number in decimal digits, and atoi gives 0 for a
    // text without digits, so 0 can stand for "no session".
    void LogOn() {
        // A web-type client with its view size; no change posts.
        const Answer a = Send(1001, 7779, u"op\tpw\t120\t90\t\t\t\t0");
        ASSERT_EQ(a.result, 1u);
        session = static_cast<uint32_t>(std::atoi(a.Text().c_str()));
        ASSERT_GT(session, 0u);
    }

    testutil::ScopedDataRoot root{"remoteviewnet"};
    CResourceSynoptic screen;
    CScreens screens;
    CFakeProject project;
    // Keeps the address of project, which is declared above it and therefore destroyed after it.
    CNetworkServer server{nullptr, &project};
    CNetworkMessengerSet set;
    std::string target;
    // Goes out as Param2, and stays 0 until a log-on replaces it.
    uint32_t session = 0;
};

// The rows share one session and build on each other. The ones before "the start-up screen" need a
// session without a view, and the ones after it need the view that this row opens.
TEST_F(RemoteViewLoopback, RequestsFromATable) {
    EXPECT_EQ(Send(1023, 0, u"").result, 2u) << "no source before the log-on";
    LogOn();
    const struct {
        const char* what;
        uint32_t code;
        int32_t param;
        const char16_t* text;
        // Clicks, keys, refreshes and input answers give 3 while there is no view. The two message
        // requests give 1 even then, with an empty reply.
        uint32_t answer;
        const char* reply;
    } rows[] = {
        {"refresh without a view", 1023, 1, u"", 3, ""},    {"mouse without a view", 1025, 0, u"", 3, ""},
        {"key without a view", 1027, 13, u"", 3, ""},       {"input answer without a view", 1031, 0, u"5", 3, ""},
        {"messages without a copy", 1030, 0, u"", 1, ""},   {"errors without a copy", 1033, 0, u"", 1, ""},
        {"view settings", 1029, 0, u"120\t90", 1, ""},      {"an unknown screen", 1022, 0, u"Nowhere", 3, ""},
        {"the start-up screen", 1022, 0, u"", 1, "120|90"}, {"the current screen again", 1022, 0, u"Main", 1, "120|90"},
        {"a move", 1024, MAKELONG(5, 5), u"", 1, ""},       {"a key", 1028, 13, u"", 1, ""},
        {"no message waiting", 1030, 0, u"", 1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Repeat serves every row, because opening a screen answers 5 until a worker has done it.
        // Requests answered at once pass through on the first try.
        const Answer a = Repeat(r.code, r.param, r.text);
        // Fatal, because later rows depend on the state left by this one.
        ASSERT_TRUE(a.sent);
        EXPECT_EQ(a.result, r.answer);
        EXPECT_EQ(a.Text(), r.reply);
    }
    // After the log-off the same session number is treated like the missing one at the start, and
    // answers 2 again.
    EXPECT_EQ(Send(1007, 0, u"").result, 1u);
    EXPECT_EQ(Send(1023, 0, u"").result, 2u) << "logged off";
}

TEST_F(RemoteViewLoopback, ImagesRebuildTheScreenAndClicksReachTheCopy) {
    const char* data = std::getenv("SHMI_TEST_DATA");
    // The images are decoded by a Python script from the test data directory, so without that
    // directory or the snappy module the test is skipped before anything is sent.
    if (!data || std::system("/usr/bin/python3 -c 'import snappy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-snappy or SHMI_TEST_DATA missing";
    LogOn();
    // Cleared before the open, so a pointer found afterwards belongs to an object made during the
    // open and not to the one from SetUp.
    CClickObj::last = nullptr;
    ASSERT_EQ(Repeat(1022, 0, u"Main").result, 1u);
    CClickObj* copied = CClickObj::last;
    ASSERT_NE(copied, nullptr);

    // Images until the view has nothing more to send: "<x>,<y>" TAB and a PNG each.
    std::string cmd =
        std::string("/usr/bin/python3 ") + data + "/screens/decode_frames.py 120 90 " + root.Path() + "/picture.raw";
    int images = 0;
    // Three empty answers in a row count as the end, because a single one may only mean that the
    // view has not painted yet. The bound of 500 stops a view that never runs dry.
    for (int idle = 0, i = 0; idle < 3 && i < 500; ++i) {
        // Only the first refresh passes 1, and the later ones ask for what is left or has changed.
        const Answer a = Repeat(1023, i == 0 ? 1 : 0, u"");
        ASSERT_EQ(a.result, 1u);
        if (a.data.empty()) {
            ++idle;
            continue;
        }
        idle = 0;
        const std::string bytes = a.Text();
        // The first tab ends the position, and later bytes of value 9 belong to the PNG. For
        // "40,8" and a tab, the tab is at 4 and the image starts at 5.
        const size_t tab = bytes.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string name = root.Path() + "/image" + std::to_string(++images) + ".png";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the decoder opens it.
        std::ofstream(name, std::ios::binary) << bytes.substr(tab + 1);
        // Frames are listed in the order they arrived.
        cmd += " png:" + bytes.substr(0, tab) + "," + name;
    }
    ASSERT_GT(images, 0);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(root.Path() + "/picture.raw", std::ios::binary);
    const std::vector<BYTE> picture((std::istreambuf_iterator<char>(in)), {});
    // 120 x 90 pixels of three bytes are 32400 bytes. The check is fatal because the loop below
    // indexes the buffer without testing bounds.
    ASSERT_EQ(picture.size(), 120u * 90u * 3u);
    // The screen's background with the green box on it (B G R bytes).
    int differences = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            // The right and bottom edges are exclusive, so the box covers columns 20 to 69 and
            // rows 20 to 59.
            const bool box = x >= 20 && x < 70 && y >= 20 && y < 60;
            const BYTE want[3] = {BYTE(box ? 0x00 : 0x33), BYTE(box ? 0xFF : 0x66), BYTE(box ? 0x00 : 0x99)};
            // Rows follow each other without padding. Pixel (20, 20) starts at byte (20 * 120 +
            // 20) * 3 = 7260.
            const BYTE* q = &picture[(size_t(y) * 120 + x) * 3];
            differences += q[0] != want[0] || q[1] != want[1] || q[2] != want[2];
        }
    EXPECT_EQ(differences, 0);

    // A click on the object: the copy's object gets the press, and its
    // input request comes back with the next refreshes.
    EXPECT_EQ(Send(1025, MAKELONG(30, 30), u"").result, 1u);
    // The release at the same point. MAKELONG puts x in the low word and y in the high word, and
    // (30, 30) lies inside the box.
    EXPECT_EQ(Send(1026, MAKELONG(30, 30), u"").result, 1u);
    // Answer 1 comes before the object has handled the mouse message, so the press has to be
    // awaited.
    EXPECT_TRUE(WaitUntil([&] { return copied->presses == 1; }, 5000));
    Answer a;
    // Answer 1 covers both an image and "nothing new", so refreshes go on until another code
    // appears or 100 tries are used up. The assignment inside the condition keeps that last answer
    // for the checks.
    for (int i = 0; i < 100 && (a = Repeat(1023, 0, u"")).result == 1;) ++i;
    EXPECT_EQ(a.result, 11u);
    EXPECT_EQ(a.Text(), "7");
    EXPECT_EQ(Send(1031, 0, u"99").result, 1u);
    // As with the click, the entered text reaches the object some time after the request was
    // answered.
    EXPECT_TRUE(WaitUntil([&] { return copied->GetText() == CString(u"99"); }, 5000));
    EXPECT_EQ(Send(1007, 0, u"").result, 1u);
}

}  // namespace

namespace {

// The pads' variables: plain limits, engineering limits, texts.
const char16_t kPadVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\" DefaultFormat=\"x.x\">Setpoint</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Limit</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" DefaultFormat=\"x.x\" EngineeringData=\"1\" EUMin=\"-10\" "
    u"EUMax=\"50\">Flow</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Name</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\" EngineeringData=\"1\" EUMin=\"0\" EUMax=\"8\">Code</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Secret</Name></Variable>";

// Command host that hands out the test's variables and counts attempts to open a pad on the
// server's side. Both entry methods return FALSE, so such an attempt would not supply a value
// either.
class CPadHost : public CCommandHost {
public:
    explicit CPadHost(CDBVariableDoc* db) : m_db(db) {}
    // The document is ignored, and every screen works on the same variables.
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_db; }
    // A pad shown on the server's panel would be a fault.
    BOOL AlphaNumericEntry(CString&, BOOL, const CString&, UINT) override {
        ++localPads;
        return FALSE;
    }
    BOOL NumericEntry(double&, const CString&, const double*, const double*, const CString&, int) override {
        ++localPads;
        return FALSE;
    }
    // Atomic because a command may run on a server thread while the test thread reads the count.
    std::atomic<int> localPads{0};

private:
    CDBVariableDoc* m_db;
};

// The screen "Pads" of a project: one button per pad command along its top.
class RemoteViewPads : public RemoteViewLoopback {
protected:
    // The base fixture already has the server running here, but no client request is sent before
    // SetUp ends, so the second screen can still be put together.
    void SetUp() override {
        RemoteViewLoopback::SetUp();
        SetScreenProject(&screenProject);
        SetCommandHost(&host);
        pads.SetBuiltInMemory(true);
        pads.SetStayLoaded(true);
        pads.SizeX = 120;
        pads.SizeY = 90;
        pads.FitInWindow = false;
        // Buttons are 18 wide in steps of 20. Button 2 covers x from 40 to 57, and the fifth ends
        // at 98, within the 120 of the screen.
        for (size_t i = 0; i < std::size(kCommands); ++i) {
            auto* button = new CDrawButton(RECT{LONG(i * 20), 0, LONG(i * 20 + 18), 18});
            // The object's command list holds the command as XML text, with the attributes taken
            // from kCommands.
            button->Commands.AddTail(CString(u"<CommandType ") + kCommands[i] + u">Variable</CommandType>");
            pads.AddDrawObject(button);
        }
        screens.pads = &pads;
        // These start values show up in the first request of each pad, so 12.5 here becomes the
        // "12.5" of "12.5|0.0|80.0".
        Set(u"Setpoint", CComVariant(12.5));
        Set(u"Limit", CComVariant(80.0));
        Set(u"Flow", CComVariant(12.0));
        Set(u"Name", CComVariant(u"abc"));
        Set(u"Code", CComVariant(u"xy"));
        Set(u"Secret", CComVariant(u"old"));
    }
    // The base stops the server first. Until then a command on one of its threads may still use
    // the host and the screen project.
    void TearDown() override {
        RemoteViewLoopback::TearDown();
        SetCommandHost(nullptr);
        SetScreenProject(nullptr);
    }
    void Set(const char16_t* name, CComVariant value) { ASSERT_TRUE(db[name]->SetValue(&value, nullptr, FALSE)); }
    void Click(int button) {
        // The middle of the button: button 2 gives x = 49 and y = 9.
        const int32_t at = MAKELONG(button * 20 + 9, 9);
        EXPECT_EQ(Send(1025, at, u"").result, 1u);
        EXPECT_EQ(Send(1026, at, u"").result, 1u);
    }
    // Refreshes past the images until the copy's input request comes.
    Answer InputRequest() {
        // Returns the first answer other than 1, or the last one after 200 tries. The caller
        // checks for 11.
        Answer a;
        for (int i = 0; i < 200 && (a = Repeat(1023, 0, u"")).result == 1;) ++i;
        return a;
    }

    // The index is the button number used by Click. Action 7 belongs to the numeric variables and
    // action 6 to the texts, and max="Limit" names a variable instead of giving a number.
    static constexpr const char16_t* kCommands[] = {
        u"variable=\"Setpoint\" action=\"7\" min=\"0\" max=\"Limit\"",
        u"variable=\"Flow\" action=\"7\"",
        u"variable=\"Name\" action=\"6\" chars=\"5\"",
        u"variable=\"Code\" action=\"6\"",
        u"variable=\"Secret\" action=\"6\" pwd=\"1\"",
    };
    // Declared before screenProject and host, which hold plain pointers into it, so it is
    // destroyed after them.
    testutil::CTestDatabase db{kPadVariables};
    // The screen's project stands for one: its variables are the test's.
    CWdeDoc* const project = reinterpret_cast<CWdeDoc*>(uintptr_t(0x5000));
    screentest::StubScreenProject screenProject{db.db.get()};
    CPadHost host{db.db.get()};
    CResourceSynoptic pads{project, u"Pads"};
};

// A click on a pad button asks the remote user with the variable's value in
// its format and the limits the pad would show; the answer goes through the
// pad's own rules into the variable.
TEST_F(RemoteViewPads, PadCommandsAskTheRemoteUserFromATable) {
    LogOn();
    ASSERT_EQ(Repeat(1022, 0, u"Pads").result, 1u);
    const struct {
        const char* what;
        int button;
        const char* request;
        const char16_t* answer;
        const char16_t* variable;
        // Row order matters, since the second row's request shows the 42.5 that the first one
        // entered. The text rows end one character below their limit: chars 5 turns "abcdefg" into
        // "abcd", and a maximum of 8 turns "0123456789" into "0123456".
        const char* value;
    } rows[] = {
        {"limits from the command, max from a variable", 0, "12.5|0.0|80.0", u"42.5", u"Setpoint", "42.5"},
        {"an answer beyond the limits is dropped", 0, "42.5|0.0|80.0", u"81", u"Setpoint", "42.5"},
        {"engineering limits", 1, "12.0|-10.0|50.0", u"-7.5", u"Flow", "-7.5"},
        {"a text without limits, cut to its characters", 2, "abc", u"abcdefg", u"Name", "abcd"},
        {"a text's engineering limits", 3, "xy|0|8", u"0123456789", u"Code", "0123456"},
        {"a password pad is masked on the client", 4, "***psw***|old", u"new", u"Secret", "new"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Click(r.button);
        const Answer a = InputRequest();
        ASSERT_EQ(a.result, 11u);
        EXPECT_EQ(a.Text(), r.request);
        EXPECT_EQ(Send(1031, 0, r.answer).result, 1u);
        // The value is compared as formatted text, so a number has to match in the variable's own
        // format as well.
        CDBVariableObj* v = db[r.variable];
        EXPECT_TRUE(WaitUntil([&] { return v->GetValueText().ToUtf8() == r.value; }, 5000))
            << v->GetValueText().ToUtf8();
    }
    // A pad the remote user left unanswered does not hold the next one.
    Click(0);
    // This request is left without a 1031, so its pad is still open when the next button is
    // clicked.
    ASSERT_EQ(InputRequest().result, 11u);
    Click(1);
    const Answer again = InputRequest();
    ASSERT_EQ(again.result, 11u);
    // The value is the -7.5 entered by the third row, which proves that the request belongs to
    // button 1 and not to the abandoned pad.
    EXPECT_EQ(again.Text(), "-7.5|-10.0|50.0");
    EXPECT_EQ(host.localPads, 0) << "no pad on the server's panel";
    EXPECT_EQ(Send(1007, 0, u"").result, 1u);
}

}  // namespace

// The client's type, language and UTC offset from its log-on reach the
// screen copy, whose objects ask for them (a trend's or a viewer's log-on
// text and times, an alarm window's acknowledges); a view-settings request
// replaces language and offset, and a client that sent neither leaves the
// copy without them.
TEST_F(RemoteViewLoopback, TheCopyKnowsTheClientsTypeLocaleAndOffset) {
    const struct {
        int32_t type;
        const char16_t* connect;
        // The fields are width, height, an empty one, locale and offset. In the second row both
        // sizes are empty and only "en-GB" and 60 are given.
        const char16_t* settings;  // a 1029 after the open, or null
        const char* locale;
        // Tells an offset of 0 that was sent from none at all, since the number is 0 in both
        // cases.
        bool hasOffset;
        LONG offset;
    } rows[] = {
        {7779, u"op\tpw\t120\t90\t\tde-DE\t-300\t0", nullptr, "de-DE", true, -300},
        {7781, u"op\tpw\t120\t90\t\tde-DE\t-300\t0", u"\t\t\ten-GB\t60", "en-GB", true, 60},
        {7777, u"op\tpw\t120\t90\t\t\t\t0", nullptr, "", false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(CString(r.connect).ToUtf8());
        const Answer a = Send(1001, r.type, r.connect);
        ASSERT_EQ(a.result, 1u);
        // Every row logs on afresh and off again at its end, so the locale of one client cannot
        // carry over into the next row.
        session = static_cast<uint32_t>(std::atoi(a.Text().c_str()));
        CClickObj::last = nullptr;
        ASSERT_EQ(Repeat(1022, 0, u"Main").result, 1u);
        CClickObj* copied = CClickObj::last;
        ASSERT_NE(copied, nullptr);
        // The object leads to the screen it sits on. IsClientCopy confirms that this is the
        // client's copy and not the project's screen.
        IDrawScreen* copy = copied->GetScreen();
        ASSERT_TRUE(copy && copy->IsClientCopy());
        if (r.settings) {
            EXPECT_EQ(Send(1029, 0, r.settings).result, 1u);
        }
        // Read without waiting, so new settings must be in force by the time 1029 is answered.
        const IDrawScreen::ClientRegion region = copy->GetClientRegion();
        EXPECT_EQ(region.locale.ToUtf8(), r.locale);
        EXPECT_EQ(region.hasUtcOffset, r.hasOffset);
        EXPECT_EQ(region.utcOffsetMinutes, r.offset);
        EXPECT_EQ(copy->GetClientType(), r.type);
        EXPECT_EQ(Send(1007, 0, u"").result, 1u);
    }
}
