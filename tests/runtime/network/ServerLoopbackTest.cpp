// A running network server over loopback TCP, talked to by a station
// messenger: log-on, refused requests, reading, writing and change notices.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/ClientStation.h"

#include "runtime/msgconnect/MCUDPTransport.h"
#include "runtime/network/ClientRules.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/StationMessenger.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace MsgConnect;
using nettest::CFakeProject;
using testutil::CTestDatabase;
using testutil::WaitUntil;

using nettest::ClientStation;
using nettest::FreePort;
using nettest::Reply;

namespace {
// Level is the variable the tests read and watch, Setpoint the one they write. Tests look both up
// by these names, so a renamed entry here breaks them.
const char16_t kVariables[] = u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">Setpoint</Name></Variable>";
}  // namespace

// Members are destroyed in reverse order of declaration: the server goes first, then the project
// it points to, then the database the project points to. Keep db, project and server in this
// order.
class ServerLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        project.database = db.db.get();
        project.users[u"admin"] = {u"secret", 1023};
        // A test stops the server and starts it again on its port.
        serverPort = nettest::KeptPort();
        // A fatal failure in SetUp skips the test body, but googletest still runs TearDown, so the
        // stop below must also cope with a server that was never started.
        ASSERT_NE(serverPort, 0);
        server.Settings.TCP.Port = serverPort;
        server.Settings.NetworkJobProcessingPoolSize = 1;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        // StartThreads and ResumeThreads belong together, and the settings are filled in before
        // both. The TCP transport is looked at only afterwards, when it has to exist.
        server.ResumeThreads();
        ASSERT_NE(server.TCPTransport(), nullptr);
    }
    void TearDown() override {
        // RequestStop only asks for the end. WaitStopped is polled until it reports it, so that
        // the server, project and database are not destroyed under running threads.
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    }
    CTestDatabase db{kVariables};
    CFakeProject project;
    CNetworkServer server{nullptr, &project};
    uint16_t serverPort = 0;
};

// Session 0 stands for a client that has not logged on. A request without a session and a log-on
// with a wrong password both answer 2, and the failed log-on leaves no source behind.
TEST_F(ServerLoopback, NothingIsServedBeforeLogOn) {
    ClientStation client(serverPort, FreePort());
    Reply read = client.Send(1003, 0, u"Level");
    EXPECT_EQ(read.result, 2u);
    EXPECT_TRUE(read.text.IsEmpty());
    Reply badLogOn = client.Send(1001, 0, u"admin\twrong");
    EXPECT_EQ(badLogOn.result, 2u);
    EXPECT_EQ(server.ActiveSourceCount(), 0);
}

TEST_F(ServerLoopback, ReadWriteAndChangeNotices) {
    ClientStation client(serverPort, FreePort());
    // The log-on text is split by tabs: user, password, six empty fields, then the client version
    // as the ninth. The empty fields must stay, or 1152 would be read as something else.
    Reply logon = client.Send(1001, 0, u"admin\tsecret\t\t\t\t\t\t\t1152");
    ASSERT_EQ(logon.result, 1u);
    // The reply starts with the session number. _wtoi stops at the first character that is not a
    // digit, so whatever follows the number does no harm.
    const uint32_t session = uint32_t(_wtoi(logon.text.GetString()));
    EXPECT_GT(session, 0u);
    EXPECT_LT(logon.text.Find(u"SHMIVERSIONBEGIN"), 0);  // no record asked for

    CDBVariableObj* level = db[u"Level"];
    // Request 1002 starts the monitoring and also returns the current value, so the value is set
    // first. Searching for ">41.5<" with its brackets matches the whole element text and not part
    // of a longer number.
    level->SetValueDouble(41.5, nullptr);
    Reply read = client.Send(1002, session, u"Level");
    ASSERT_EQ(read.result, 1u);
    EXPECT_GE(read.text.Find(u">41.5<"), 0);

    // A change of the watched variable reaches the client station's server.
    level->SetValueDouble(42.0, nullptr);
    // The notice comes in on another thread some time after the change, hence the wait. It carries
    // the variable's name, not its value; a client polls with 1003 to get that.
    EXPECT_TRUE(WaitUntil([&] { return client.project.notices > 0; }, 10000));
    EXPECT_EQ(client.project.lastNotice, CString(u"Level"));

    // Writing back.
    Reply write =
        client.Send(1009, session, CString(u"Setpoint\t") + u"<T><V xsi:type=\"xsd:float\" Q=\"192\">7.25</V></T>");
    EXPECT_EQ(write.result, 1u);
    // The value is checked in the database itself, so an answer of 1 without a real write would
    // fail here.
    EXPECT_DOUBLE_EQ(db[u"Setpoint"]->GetValueAsDouble(), 7.25);

    // Another session number is refused.
    EXPECT_EQ(client.Send(1003, session + 1, u"Level").result, 2u);
    // The right number still works, so the refused request did not end the session. An unknown
    // variable answers 3, which a client can tell from the 2 of an unknown session.
    EXPECT_EQ(client.Send(1003, session, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1003, session, u"NoSuchVariable").result, 3u);
}

TEST_F(ServerLoopback, VersionRecordIsAnsweredOnlyWhenSent) {
    ClientStation client(serverPort, FreePort());
    // The marker stands in the third field, where other log-ons put the view width, and the
    // client's version record follows it.
    Reply logon = client.Send(1001, 0, u"admin\tsecret\tSHMIVERSIONBEGIN\t1\t1\t3\t0\t0\t0\t0\tpanel");
    ASSERT_EQ(logon.result, 1u);
    EXPECT_GE(logon.text.Find(u"\tSHMIVERSIONBEGIN\t0\t1\t2\t3\t3\t1152\t1"), 0);
}

TEST_F(ServerLoopback, AddressOutsideTheRangeIsBlockedAndBanned) {
    server.Settings.TCP.StartingIPAddress = u"10.0.0.0";
    server.Settings.TCP.EndingIPAddress = u"10.255.255.255";
    ClientStation client(serverPort, FreePort());
    EXPECT_EQ(client.Send(1001, 0, u"admin\tsecret").result, 0u);
    EXPECT_TRUE(server.IsBanned(u"127.0.0.1"));
    EXPECT_EQ(client.Send(1001, 0, u"admin\tsecret").result, 101u);
}

TEST_F(ServerLoopback, AfterARestartTheOldSessionIsUnknownAndALogOnStartsANewOne) {
    ClientStation client(serverPort, FreePort());
    Reply logon = client.Send(1001, 0, u"admin\tsecret");
    ASSERT_EQ(logon.result, 1u);
    const uint32_t session = uint32_t(_wtoi(logon.text.GetString()));
    // 1003 succeeds only for a variable that 1002 has begun to monitor, so the order of these two
    // matters here and again after the restart.
    ASSERT_EQ(client.Send(1002, session, u"Level").result, 1u);
    ASSERT_EQ(client.Send(1003, session, u"Level").result, 1u);

    server.RequestStop();
    // Fatal on failure, because the same server object is started again below and its old threads
    // must have ended by then.
    ASSERT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    EXPECT_EQ(server.ActiveSourceCount(), 0);
    // While the server is away the request fails instead of hanging.
    EXPECT_NE(client.Send(1003, session, u"Level").sent, 1);

    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    Reply again;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The request is repeated until one gets through, as the first may still fail while
            // the server comes up. The last reply stays in again, and its result is 2: the new run
            // does not know the old session number.
            again = client.Send(1003, session, u"Level");
            return again.sent == 1;
        },
        20000, 200));
    EXPECT_EQ(again.result, 2u);
    Reply relogon = client.Send(1001, 0, u"admin\tsecret");
    ASSERT_EQ(relogon.result, 1u);
    const uint32_t next = uint32_t(_wtoi(relogon.text.GetString()));
    // The new source monitors nothing yet.
    EXPECT_EQ(client.Send(1003, next, u"Level").result, 3u);
    EXPECT_EQ(client.Send(1002, next, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1003, next, u"Level").result, 1u);
}

// A stop that comes while the main thread serves a source's request leaves
// the source alone until the main thread has ended.
TEST_F(ServerLoopback, StopDuringARequestKeepsTheSourceUntilTheMainThreadHasEnded) {
    ClientStation client(serverPort, FreePort());
    Reply logon = client.Send(1001, 0, u"admin\tsecret");
    ASSERT_EQ(logon.result, 1u);
    const uint32_t session = uint32_t(_wtoi(logon.text.GetString()));
    ASSERT_EQ(client.Send(1002, session, u"Level").result, 1u);

    // Both flags pass between the test's thread and the one serving the request, so they are
    // atomic. inside tells that the request is being held, release lets it go on.
    std::atomic<bool> inside{false}, release{false};
    // The hook holds code 1003 alone; other requests pass straight through. Its wait has a limit,
    // so a test that goes wrong ends instead of hanging.
    server.RequestHook = [&](CNetSourceMonitor*, MCMessage* m) {
        if (m->MsgCode != 1003) return;
        inside = true;
        WaitUntil([&] { return release.load(); }, 20000);
    };
    // Send returns with the reply, which the hook holds back, so the request needs a thread of its
    // own.
    std::thread request([&] { client.Send(1003, session, u"Level"); });
    // The outcome is kept in a variable and not asserted fatally: leaving the test here would
    // destroy a joinable std::thread, which terminates the process.
    const bool held = WaitUntil([&] { return inside.load(); }, 10000);
    EXPECT_TRUE(held);
    server.RequestStop();
    if (held) {
        // Asked twice, so that a first call that already cleared the sources would show up in the
        // second call or in the count below.
        EXPECT_FALSE(server.WaitStopped());
        EXPECT_FALSE(server.WaitStopped());
        EXPECT_EQ(server.ActiveSourceCount(), 1);
    }
    // The held request now goes on with its source.
    release = true;
    // The wait must come after the release, since the main thread cannot end while the hook holds
    // it. The join follows before the locals used by the request thread go out of scope.
    EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    request.join();
    EXPECT_EQ(server.ActiveSourceCount(), 0);
}

using testutil::FreeUdpPort;

// A station that speaks only UDP, HTTP or the shared memory reaches a server
// that listens on the same kind, by the address the rules' protocol gives.
class ServerTransportLoopback : public ::testing::TestWithParam<int> {};

TEST_P(ServerTransportLoopback, LogOnAndReadOverTheRulesProtocol) {
    CreateHeadlessOutputWindow();
    CTestDatabase db{kVariables};
    CFakeProject project;
    project.database = db.db.get();
    project.users[u"admin"] = {u"secret", 1023};
    const int protocol = GetParam();
    CNetworkServicesSettings s;
    // TCP is switched off so that an answer can only have come over the kind under test. The
    // client set is built from the same settings, which is why its TCP transport is null below.
    s.TCP.Enabled = false;
    // t refers into s, so the changes must be made before s is copied into the server's settings.
    // Protocol 2 picks UDP, 3 picks HTTP and 4 the shared memory.
    CNetTransportSettings& t = protocol == 2 ? s.UDP : protocol == 3 ? s.HTTP : s.Local;
    t.Enabled = true;
    t.Port = protocol == 2 ? FreeUdpPort() : FreePort();
    CNetworkServer server{nullptr, &project};
    server.Settings = s;
    server.Settings.NetworkJobProcessingPoolSize = 1;
    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();

    CNetworkMessengerSet set;
    CreateNetworkMessenger(s, set);
    MCBaseTransport* mine = protocol == 2 ? set.UDP : protocol == 3 ? set.HTTP : set.Local;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(set.TCP, nullptr);
    if (protocol == 2) {
        // The process-wide client port may be taken by a parallel test run.
        mine->SetActive(false);
        // The cast holds because protocol 2 selected set.UDP above. The port is changed while the
        // transport is inactive and is used once it is active again.
        static_cast<MCUDPTransport*>(mine)->m_port = FreeUdpPort();
        mine->SetActive(true);
    }
    CClientRules rules(nullptr, u"127.0.0.1");
    rules.defProtocol = uint8_t(protocol);
    const std::string target = Narrow(server.BuildRemoteAddress(rules));
    const char* expected[] = {"udp:127.0.0.1:", "http:127.0.0.1:", "mmf:SolvaneHMICEMMF|MSQ"};
    // The address must begin with the expected text; the port after it differs from run to run.
    // Protocol 2 uses index 0, protocol 4 index 2.
    EXPECT_EQ(target.find(expected[protocol - 2]), 0u) << target;

    // Sends one request and returns its result code. A failed or thrown send gives 0xFFFFFFFF,
    // which matches none of the codes expected below. The answer is taken out of the message
    // before its data is freed.
    auto send = [&](uint32_t code, uint32_t session, const CString& text, CString& answer) {
        MCMessage m;
        m.MsgCode = code;
        m.Param1 = 7780;
        m.Param2 = session;
        m.Priority = 125;
        m.ReplyData = 1;
        SetMessageText(m, text);
        int sent = 0;
        try {
            sent = set.Messenger->SendMessageTimeout(target.c_str(), &m, 5000, 0, 0, nullptr);
        } catch (const EMCError&) {
            sent = -1;
        }
        GetMessageText(m, answer);
        free(m.Data);
        return sent == 1 ? m.Result : 0xFFFFFFFFu;
    };
    CString answer;
    ASSERT_EQ(send(1001, 0, u"admin\tsecret", answer), 1u);
    const uint32_t session = uint32_t(_wtoi(answer.GetString()));
    db[u"Level"]->SetValueDouble(12.5, nullptr);
    ASSERT_EQ(send(1002, session, u"Level", answer), 1u);
    EXPECT_GE(answer.Find(u">12.5<"), 0);

    // The client's messenger is taken down before the server stops, and the output window goes
    // last, in the reverse of the order they were created.
    DestroyNetworkMessenger(set);
    server.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    DestroyOutputWindow();
}

namespace {
// Maps 2, 3 and 4 to indexes 0, 1 and 2, so 4 becomes SharedMemory. Googletest allows no spaces in
// these names. A new protocol value needs an entry here and in the test's list of expected
// addresses.
std::string KindName(const ::testing::TestParamInfo<int>& i) {
    const char* names[] = {"UDP", "HTTP", "SharedMemory"};
    return names[i.param - 2];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, ServerTransportLoopback, ::testing::Values(2, 3, 4), KindName);

// A main loop that ends by an exception brings the server down and, after
// the pause, up again; a project stop during the pause ends it at once.
class ServerRestart : public ::testing::Test {
protected:
    // Unlike ServerLoopback, this does not start the server: each test sets its RestartPause first
    // and then calls Start.
    void SetUp() override {
        CreateHeadlessOutputWindow();
        project.database = db.db.get();
        project.users[u"admin"] = {u"secret", 1023};
        // The server comes up again on its port.
        serverPort = nettest::KeptPort();
        server.Settings.TCP.Port = serverPort;
        server.Settings.NetworkJobProcessingPoolSize = 1;
        server.LoopHook = [this] {
            // exchange clears the flag as it reads it, so one setting of fail gives one exception
            // and the restarted loop runs on undisturbed.
            if (fail.exchange(false)) throw std::runtime_error("injected");
        };
    }
    void Start() {
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
    }
    void TearDown() override {
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    }
    // Counts the lines on the server's output page that contain the text. Tests compare counts
    // taken before and after an event, not absolute numbers.
    static int Lines(const char16_t* text) { return nettest::PageLines(u"Network Services", text); }
    CTestDatabase db{kVariables};
    // A name of its own: the client stations' servers write to the same page.
    struct : CFakeProject {
        CString GetProjectFileName() override { return u"restart.hmiprj"; }
    } project;
    CNetworkServer server{nullptr, &project};
    uint16_t serverPort = 0;
    std::atomic<bool> fail{false};
};

TEST_F(ServerRestart, ALoopEndedByAnExceptionRunsAgainAfterThePause) {
    server.RestartPause = 300;
    Start();
    // Both counts are taken before the failure is triggered; otherwise the new lines could already
    // be in them and the waits would never end in success.
    const int ended = Lines(u"Unexpected network Services termination (restart.hmiprj)");
    const int started = Lines(u"Network Services started (restart.hmiprj)");
    // The loop passes at least every 5 s.
    fail = true;
    EXPECT_TRUE(
        WaitUntil([&] { return Lines(u"Unexpected network Services termination (restart.hmiprj)") > ended; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return Lines(u"Network Services started (restart.hmiprj)") > started; }, 20000));
    // The new main thread serves the requests.
    ClientStation client(serverPort, FreePort());
    Reply logon;
    EXPECT_TRUE(WaitUntil(
        [&] {
            logon = client.Send(1001, 0, u"admin\tsecret");
            return logon.result == 1u;
        },
        20000, 200));
    const uint32_t session = uint32_t(_wtoi(logon.text.GetString()));
    EXPECT_EQ(client.Send(1002, session, u"Level").result, 1u);
}

// A resume of a server that runs already (the project resumes its managers
// after a client started its disabled server on demand) is no start to
// tell; the start after a failure is told once again.
TEST_F(ServerRestart, AStartIsToldOnceHoweverOftenItIsResumed) {
    server.RestartPause = 300;
    // Counted before Start, so the first start gives started + 1, the extra resume adds nothing,
    // and the restart after the failure gives started + 2.
    const int started = Lines(u"Network Services started (restart.hmiprj)");
    Start();
    server.ResumeThreads();
    EXPECT_EQ(Lines(u"Network Services started (restart.hmiprj)"), started + 1);
    fail = true;
    EXPECT_TRUE(WaitUntil([&] { return Lines(u"Network Services started (restart.hmiprj)") == started + 2; }, 20000));
    server.ResumeThreads();
    EXPECT_EQ(Lines(u"Network Services started (restart.hmiprj)"), started + 2);
    ClientStation client(serverPort, FreePort());
    EXPECT_TRUE(WaitUntil([&] { return client.Send(1001, 0, u"admin\tsecret").result == 1u; }, 20000, 200));
}

TEST_F(ServerRestart, AProjectStopDuringThePauseEndsItAtOnce) {
    // The pause is far longer than the 5000 allowed for the stop below, so the test passes only if
    // the stop cuts the pause short.
    server.RestartPause = 600000;
    Start();
    const int stopped = Lines(u"Network Services stopped (restart.hmiprj)");
    const int started = Lines(u"Network Services started (restart.hmiprj)");
    fail = true;
    // Released: the pause has begun.
    ASSERT_TRUE(WaitUntil([&] { return Lines(u"Network Services stopped (restart.hmiprj)") > stopped; }, 20000));
    server.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 5000));
    // The count was taken after Start, so an unchanged number means that the server did not come
    // up again between the failure and the stop.
    EXPECT_EQ(Lines(u"Network Services started (restart.hmiprj)"), started);
    EXPECT_EQ(server.TCPTransport(), nullptr);
}
