// The server's requests through a client station's messenger: the frame,
// connect, the variable requests from a table of users and answers, the
// list hand-shake and the change posts.
#include "platform/platform.h"

#include "tests/runtime/network/ClientStation.h"
#include "tests/runtime/network/ServerTestHelpers.h"

#include "runtime/network/SourceRemoteView.h"
#include "runtime/network/UserVariableList.h"
#include "runtime/rtdb/DBVarObj.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using nettest::CFakeProject;
using nettest::ClientStation;
using nettest::FreePort;
using nettest::Reply;
using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {
const char16_t kVariables[] =
    u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">Setpoint</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">Hidden</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">Secret</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Label</Name></Variable>"
    u"<Variable><Name Type=\"10\" ElementType=\"3\" AreaType=\"1\" Bit=\"4\">Arr</Name></Variable>";

CString Record(const char16_t* value) {
    return CString(u"<T><V xsi:type=\"xsd:float\" Q=\"192\">") + value + u"</V></T>";
}
}  // namespace

class ServerRequests : public ::testing::Test {
protected:
    void SetUp() override {
        project.database = db.db.get();
        project.users[u"admin"] = {u"a", 1023, 0xFFFFFFFFu};
        project.users[u"op"] = {u"o", 10, 0x0001u};
        project.users[u"view"] = {u"v", 1, 0x0002u};
        db[u"Hidden"]->EnableTCPIPServer = false;
        db[u"Setpoint"]->AccessLevelWrite = 0x0001;
        db[u"Secret"]->AccessLevelRead = 0x0004;
        db[u"Level"]->EUMin = 0;
        db[u"Level"]->EUMax = 100;
        serverPort = FreePort();
        server.Settings.TCP.Port = serverPort;
        server.Settings.NetworkJobProcessingPoolSize = 1;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
    }
    void TearDown() override {
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    }
    uint32_t LogOn(ClientStation& c, const char16_t* user, const char16_t* password) {
        Reply r = c.Send(1001, 0, CString(user) + u"\t" + password + u"\t\t\t\t\t\t\t1152");
        EXPECT_EQ(r.result, 1u) << CString(user).ToUtf8();
        return uint32_t(_wtoi(r.text.GetString()));
    }
    // Repeats a request while it is pending.
    Reply UntilAnswered(ClientStation& c, uint32_t code, uint32_t session, const CString& text) {
        Reply r;
        WaitUntil(
            [&] {
                r = c.Send(code, session, text);
                return r.result != 5;
            },
            10000);
        return r;
    }

    CTestDatabase db{kVariables};
    CFakeProject project;
    CNetworkServer server{nullptr, &project};
    uint16_t serverPort = 0;
};

TEST_F(ServerRequests, VariableRequestsFromATable) {
    struct Case {
        const char16_t* user;
        uint32_t code;
        CString text;
        uint32_t result;
        const char16_t* reply;  // a part of the reply, or null
    } cases[] = {
        {u"admin", 1002, u"Level", 1, u"<V"},
        {u"view", 1002, u"Level", 1, u"<V"},
        {u"admin", 1002, u"Label", 8, nullptr},
        {u"admin", 1002, u"Arr", 7, nullptr},
        {u"admin", 1002, u"NoSuchVariable", 3, nullptr},
        // Not published: refused to everyone, nothing disclosed.
        {u"admin", 1002, u"Hidden", 1001, nullptr},
        {u"view", 1002, u"Secret", 1001, nullptr},
        {u"admin", 1002, u"Secret", 1, u"<V"},
        {u"admin", 1003, u"NotMonitored", 3, nullptr},
        {u"admin", 1004, u"NotMonitored", 3, nullptr},
        // Writes: the variable's write mask against the user's access mask.
        {u"op", 1009, CString(u"Setpoint\t") + Record(u"7.5"), 1, nullptr},
        {u"view", 1009, CString(u"Setpoint\t") + Record(u"8.5"), 1001, nullptr},
        {u"admin", 1009, CString(u"Hidden\t") + Record(u"1"), 1001, nullptr},
        {u"admin", 1009, CString(u"NoSuchVariable\t") + Record(u"1"), 3, nullptr},
        {u"admin", 1009, u"Setpoint", 3, nullptr},
        // Types: 10 + the variant type.
        {u"view", 1011, u"Level", 14, nullptr},
        {u"view", 1011, u"Label", 18, nullptr},
        {u"view", 1011, u"Arr", 8204, nullptr},
        {u"view", 1011, u"Hidden", 3, nullptr},
        {u"view", 1011, u"Secret", 3, nullptr},
        // Limits and edit information; unknown or hidden names tell nothing.
        {u"view", 1044, u"Level|150", 1, u"FALSE|"},
        {u"view", 1044, u"Level|50", 1, u"TRUE|"},
        {u"view", 1044, u"NoSuchVariable|1", 1, u"TRUE||"},
        {u"view", 1044, u"Hidden|1", 1, u"TRUE||"},
        {u"view", 1045, u"Level|tag", 1, u"Level|7|"},
        {u"view", 1045, u"Hidden|tag", 1, u"Hidden|||tag||"},
        // No requests: the sender gets 0.
        {u"view", 1008, u"", 0, nullptr},
        {u"view", 1042, u"", 0, nullptr},
        {u"view", 1099, u"", 0, nullptr},
    };
    ClientStation client(serverPort, FreePort());
    std::map<std::u16string, uint32_t> sessions;
    for (const char16_t* u : {u"admin", u"op", u"view"})
        sessions[u] = LogOn(client, u, project.users[u].password.GetString());
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.user).ToUtf8() + " " + std::to_string(c.code) + " " + c.text.ToUtf8());
        Reply r = client.Send(c.code, sessions[c.user], c.text);
        EXPECT_EQ(r.result, c.result);
        if (c.reply) {
            EXPECT_GE(r.text.Find(c.reply), 0) << r.text.ToUtf8();
        }
    }
    EXPECT_DOUBLE_EQ(db[u"Setpoint"]->GetValueAsDouble(), 7.5);
    // The same codes from an unknown source answer 2.
    EXPECT_EQ(client.Send(1002, sessions[u"view"] + 1, u"Level").result, 2u);
    EXPECT_EQ(client.Send(1099, sessions[u"view"] + 1, u"").result, 2u);
}

TEST_F(ServerRequests, MonitoringCountsItsStarts) {
    ClientStation client(serverPort, FreePort());
    const uint32_t s = LogOn(client, u"admin", u"a");
    EXPECT_EQ(client.Send(1002, s, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1002, s, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1004, s, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1003, s, u"Level").result, 1u);  // still monitored
    EXPECT_EQ(client.Send(1004, s, u"Level").result, 1u);
    EXPECT_EQ(client.Send(1004, s, u"Level").result, 3u);
    EXPECT_EQ(client.Send(1003, s, u"Level").result, 3u);
}

// A session that logs on again as another user keeps its monitors, but
// every answer is judged by the user it has now.
TEST_F(ServerRequests, MonitorsAnswerTheSessionsCurrentUser) {
    struct Case {
        const char16_t *first, *firstPassword, *second, *secondPassword, *variable;
        uint32_t start, poll;  // 1002 and 1003 after the switch
    } cases[] = {
        {u"admin", u"a", u"view", u"v", u"Secret", 1001, 1001},
        {u"admin", u"a", u"op", u"o", u"Secret", 1001, 1001},
        {u"admin", u"a", u"view", u"v", u"Level", 1, 1},
        {u"admin", u"a", u"admin", u"a", u"Secret", 1, 1},
        // Refused before: the new user's own monitor.
        {u"view", u"v", u"admin", u"a", u"Secret", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string what =
            CString(c.first).ToUtf8() + " then " + CString(c.second).ToUtf8() + ", " + CString(c.variable).ToUtf8();
        SCOPED_TRACE(what);
        ClientStation client(serverPort, FreePort());
        const uint32_t s = LogOn(client, c.first, c.firstPassword);
        client.Send(1002, s, c.variable);
        const Reply again = client.Send(1001, s, CString(c.second) + u"\t" + c.secondPassword + u"\t\t\t\t\t\t\t1152");
        ASSERT_EQ(again.result, 1u);
        const uint32_t now = uint32_t(_wtoi(again.text.GetString()));
        const Reply start = client.Send(1002, now, c.variable);
        EXPECT_EQ(start.result, c.start);
        if (c.start == 1001) {
            EXPECT_EQ(start.text.Find(u"<V"), -1) << "a refusal tells no value";
        }
        const Reply poll = client.Send(1003, now, c.variable);
        EXPECT_EQ(poll.result, c.poll);
        if (c.poll == 1001) {
            EXPECT_EQ(poll.text.Find(u"<V"), -1) << "a refusal tells no value";
        }
    }
}

// A session holds the rights its user holds now: what the project changes
// while a client is logged on counts from the client's next request, a read
// served on the connection's own thread as much as a write; a user that no
// longer holds ends the session, said once, and its client is refused as an
// unknown session is until it logs on again.
TEST_F(ServerRequests, ASessionFollowsItsUsersCurrentRights) {
    CreateHeadlessOutputWindow();
    using nettest::FakeUser;
    struct Case {
        const char* what;
        uint32_t startMask;
        void (*change)(std::map<std::u16string, FakeUser>&);
        bool readFirst;  // the first request after the change is the poll
        uint32_t poll, write;  // 1003 and 1009 after the change
        int told;  // lines saying the user no longer holds
        const char16_t* password;  // a log-on afterwards: null refused
    } cases[] = {
        {"mask lowered", 0x0001u, [](auto& u) { u[u"tmp"].accessMask = 0x0002u; }, false, 1, 1001, 0, u"t"},
        {"mask lowered, read first", 0x0001u, [](auto& u) { u[u"tmp"].accessMask = 0x0002u; }, true, 1, 1001, 0, u"t"},
        {"mask raised", 0x0002u, [](auto& u) { u[u"tmp"].accessMask = 0x0003u; }, true, 1, 1, 0, u"t"},
        {"level lowered, mask kept", 0x0001u, [](auto& u) { u[u"tmp"].level = 0; }, false, 1, 1, 0, u"t"},
        {"disabled", 0x0001u, [](auto& u) { u[u"tmp"].disabled = true; }, false, 2, 2, 1, nullptr},
        {"disabled, read first", 0x0001u, [](auto& u) { u[u"tmp"].disabled = true; }, true, 2, 2, 1, nullptr},
        {"removed", 0x0001u, [](auto& u) { u.erase(u"tmp"); }, false, 2, 2, 1, nullptr},
        {"password changed", 0x0001u, [](auto& u) { u[u"tmp"].password = u"new"; }, true, 2, 2, 1, u"new"},
    };
    const CString value = CString(u"Setpoint\t") + Record(u"3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project.ChangeUsers([&](auto& u) { u[u"tmp"] = {u"t", 10, c.startMask}; });
        ClientStation client(serverPort, FreePort());
        const uint32_t s = LogOn(client, u"tmp", u"t");
        ASSERT_EQ(client.Send(1002, s, u"Level").result, 1u);
        ASSERT_EQ(client.Send(1009, s, value).result, c.startMask & 0x0001u ? 1u : 1001u);
        const int before = nettest::PageLines(u"Network Services", u"is no longer admitted");
        project.ChangeUsers(c.change);
        if (c.readFirst) {
            EXPECT_EQ(client.Send(1003, s, u"Level").result, c.poll);
            EXPECT_EQ(client.Send(1009, s, value).result, c.write);
        } else {
            EXPECT_EQ(client.Send(1009, s, value).result, c.write);
            EXPECT_EQ(client.Send(1003, s, u"Level").result, c.poll);
        }
        // Again: nothing more is said, nothing more is granted.
        EXPECT_EQ(client.Send(1009, s, value).result, c.write);
        EXPECT_EQ(nettest::PageLines(u"Network Services", u"is no longer admitted") - before, c.told);
        const Reply again =
            client.Send(1001, 0, CString(u"tmp\t") + (c.password ? c.password : u"t") + u"\t\t\t\t\t\t\t1152");
        EXPECT_EQ(again.result, c.password ? 1u : 2u);
        if (c.password) {
            const uint32_t now = uint32_t(_wtoi(again.text.GetString()));
            EXPECT_EQ(client.Send(1009, now, value).result, c.write == 2 ? 1u : c.write);
        }
    }
}

// A session whose notice port stops answering: its posts are dropped after
// their time, and once the session ends nothing dials the port again.
TEST_F(ServerRequests, ANoticePortThatStopsAnsweringIsNotDialledAfterTheSession) {
    CreateHeadlessOutputWindow();
    const uint16_t noticePort = FreePort();
    ClientStation watcher(serverPort, noticePort);
    const uint32_t w = LogOn(watcher, u"admin", u"a");
    ASSERT_EQ(watcher.Send(1002, w, u"Setpoint").result, 1u);
    // The client's own server goes; the port is taken by one that closes
    // every connection at once, counting them.
    watcher.server->RequestStop();
    ASSERT_TRUE(WaitUntil([&] { return watcher.server->WaitStopped() != FALSE; }, 20000));
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    local.sin_port = htons(noticePort);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    std::atomic<int> connects{0};
    std::atomic<bool> stop{false};
    std::thread silent([&] {
        while (!stop) {
            if (plat::WaitSocket(listener, false, 50) <= 0) continue;
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            ++connects;
            closesocket(c);
        }
    });
    // Changes go on while the port is silent.
    for (int i = 0; i < 50; ++i) {
        db[u"Setpoint"]->SetValueDouble(i, nullptr);
        if (i % 10 == 0) watcher.Send(1003, w, u"Setpoint");
    }
    ASSERT_TRUE(WaitUntil([&] { return connects.load() > 0; }, 10000));
    // Given up on after the posts' time, and said once.
    EXPECT_TRUE(
        WaitUntil([&] { return nettest::PageLines(u"Network Services", u"does not take its notices") == 1; }, 30000));
    MsgConnect::MCSocketTransport* out = server.NoticeTransport();
    ASSERT_NE(out, nullptr);
    // The session ends: its posts go with it and no job is left dialling.
    EXPECT_EQ(watcher.Send(1007, w, u"").sent, 1);
    EXPECT_TRUE(WaitUntil([&] { return out->CountClientConnections() == 0 && out->PendingCount() == 0; }, 20000));
    const int before = connects.load();
    // Longer than a retry: a job still dialling would have connected.
    Sleep(2500);
    EXPECT_EQ(connects.load(), before) << "connects after the session ended";
    stop = true;
    silent.join();
    closesocket(listener);
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"does not take its notices"), 1);
    DestroyOutputWindow();
}

TEST_F(ServerRequests, DisplayTextClientsReadAndWriteTexts) {
    ClientStation client(serverPort, FreePort());
    client.param1 = 7779;
    Reply logon = client.Send(1001, 0, u"admin\ta");
    ASSERT_EQ(logon.result, 1u);
    // A web-type client gets the id alone, and its log-in is recorded.
    EXPECT_LT(logon.text.Find(u"|"), 0);
    const uint32_t s = uint32_t(_wtoi(logon.text.GetString()));
    ASSERT_EQ(project.sysLog.size(), 1u);
    EXPECT_GE(project.sysLog[0].Find(u"logged in User 'admin'"), 0);
    EXPECT_EQ(client.Send(1009, s, u"Setpoint\t12.25").result, 1u);
    EXPECT_DOUBLE_EQ(db[u"Setpoint"]->GetValueAsDouble(), 12.25);
    Reply read = client.Send(1002, s, u"Setpoint");
    EXPECT_EQ(read.result, 1u);
    EXPECT_LT(read.text.Find(u"<T"), 0);
    EXPECT_GE(read.text.Find(u"12"), 0);
    EXPECT_EQ(client.Send(1007, s, u"").result, 1u);
    EXPECT_TRUE(WaitUntil([&] { return project.sysLog.size() == 2; }, 5000));
    EXPECT_GE(project.sysLog.back().Find(u"logged out User 'admin'"), 0);
}

TEST_F(ServerRequests, ConnectFieldsAndTheFreshId) {
    ClientStation client(serverPort, FreePort());
    Reply fresh = client.Send(1001, 6000, u"admin\ta");
    EXPECT_EQ(fresh.result, 2u);  // not without CanBeDebugged
    server.Settings.CanBeDebugged = true;
    fresh = client.Send(1001, 6000, u"admin\ta\t640\t480\t\tDE\t60\t0\t1087\t1");
    ASSERT_EQ(fresh.result, 6000u);
    const uint32_t id = uint32_t(_wtoi(fresh.text.GetString()));
    EXPECT_NE(id, 6000u);
    EXPECT_GE(fresh.text.Find(u"|1152"), 0);
    CNetSourceMonitor* s = nullptr;
    for (auto& kv : server.TCPSources)
        if (uint32_t(kv.second->Number) == id) s = kv.second;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ViewWidth, 640);
    EXPECT_EQ(s->ViewHeight, 480);
    EXPECT_EQ(s->ClientLanguage, CString(u"DE"));
    EXPECT_EQ(s->ClientUTCOffset.load(), 60);
    LONG zone = 0;
    EXPECT_TRUE(CSourceRemoteView(s).GetClientUtcOffset(zone)) << "the screen copy's time zone";
    EXPECT_EQ(zone, 60);
    EXPECT_EQ(s->ClientVersion, 1087);
    EXPECT_FALSE(s->Has(CNetSourceMonitor::Notify));
    EXPECT_TRUE(s->Has(CNetSourceMonitor::ViewSettingsReceived));
    EXPECT_TRUE(s->AlarmSoundMonitoring.load());
    EXPECT_EQ(client.Send(1003, 6000, u"Level").result, 2u);
}

TEST_F(ServerRequests, VariableListWaitsForTheUsersMapAndHashesWhatItSends) {
    ClientStation client(serverPort, FreePort());
    const uint32_t s = LogOn(client, u"view", u"v");
    Reply first = client.Send(1005, s, u"");
    EXPECT_EQ(first.result, 5u);
    Reply list = UntilAnswered(client, 1005, s, u"");
    ASSERT_EQ(list.result, 1u);
    uint32_t hash = 0;
    for (char16_t c : std::u16string(u"Level\nSetpoint\n")) hash = hash * 33u + c;
    CString expected;
    expected.Format(u"%ld\ttest.hmiprj\tLevel\nSetpoint\n", long(int32_t(hash)));
    EXPECT_EQ(list.text, expected);

    // Cut at the maximum length: answer 4, the hash of what was sent.
    Reply cut;
    {
        // The first parameter carries the maximum length.
        const uint32_t keep = client.param1;
        client.param1 = 5;
        cut = client.Send(1005, s, u"");
        client.param1 = keep;
    }
    EXPECT_EQ(cut.result, 4u);
    uint32_t cutHash = 0;
    for (char16_t c : std::u16string(u"Level")) cutHash = cutHash * 33u + c;
    CString cutText;
    cutText.Format(u"%ld\ttest.hmiprj\tLevel", long(int32_t(cutHash)));
    EXPECT_EQ(cut.text, cutText);
    EXPECT_EQ(client.Send(1005, s, u"Level").result, 3u);

    CString check;
    check.Format(u"%ld\t0", long(int32_t(hash)));
    EXPECT_EQ(client.Send(1006, s, check).result, 1u);
    EXPECT_EQ(client.Send(1006, s, u"12\t0").result, 6u);
}

TEST_F(ServerRequests, ChangePostsOncePerPoll) {
    ClientStation watcher(serverPort, FreePort());
    ClientStation writer(serverPort, FreePort());
    const uint32_t w = LogOn(watcher, u"admin", u"a");
    const uint32_t o = LogOn(writer, u"op", u"o");
    ASSERT_EQ(watcher.Send(1002, w, u"Setpoint").result, 1u);
    // The writer's own write posts to the watcher.
    ASSERT_EQ(writer.Send(1009, o, CString(u"Setpoint\t") + Record(u"3")).result, 1u);
    EXPECT_TRUE(WaitUntil([&] { return watcher.project.notices == 1; }, 10000));
    EXPECT_EQ(watcher.project.lastNotice, CString(u"Setpoint"));
    // Further changes are not posted until the variable is polled again.
    db[u"Setpoint"]->SetValueDouble(4, nullptr);
    db[u"Setpoint"]->SetValueDouble(5, nullptr);
    Sleep(300);
    EXPECT_EQ(watcher.project.notices, 1);
    EXPECT_EQ(watcher.Send(1003, w, u"Setpoint").result, 1u);
    db[u"Setpoint"]->SetValueDouble(6, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return watcher.project.notices == 2; }, 10000));
    EXPECT_EQ(writer.project.notices, 0);

    // A source that monitors the variable gets no post of its own write; the
    // others do.
    ASSERT_EQ(writer.Send(1002, o, u"Setpoint").result, 1u);
    ASSERT_EQ(watcher.Send(1003, w, u"Setpoint").result, 1u);
    ASSERT_EQ(writer.Send(1009, o, CString(u"Setpoint\t") + Record(u"9")).result, 1u);
    EXPECT_TRUE(WaitUntil([&] { return watcher.project.notices == 3; }, 10000));
    Sleep(300);
    EXPECT_EQ(writer.project.notices, 0);
}

TEST_F(ServerRequests, TracedWritesAskForAComment) {
    CDBVariableObj* v = db[u"Setpoint"];
    v->EnableTrace = true;
    v->TraceComment = true;
    ClientStation client(serverPort, FreePort());
    const uint32_t s = LogOn(client, u"op", u"o");
    EXPECT_EQ(client.Send(1009, s, CString(u"Setpoint\t") + Record(u"2")).result, 1042u);
    EXPECT_NE(v->GetValueAsDouble(), 2.0);
    const CString noted = u"<T><V xsi:type=\"xsd:float\" Q=\"192\" CM=\"new batch\" US=\"op\">2</V></T>";
    EXPECT_EQ(client.Send(1009, s, CString(u"Setpoint\t") + noted).result, 1u);
    EXPECT_DOUBLE_EQ(v->GetValueAsDouble(), 2.0);
    EXPECT_GE(v->LastChangeComment.Find(u"new batch"), 0);
}

TEST_F(ServerRequests, BannedHostsAnswer101) {
    ClientStation client(serverPort, FreePort());
    server.Settings.BannedIPList.push_back(u"127.0.0.1");
    EXPECT_EQ(client.Send(1001, 0, u"admin\ta").result, 0u);  // blocked: no answer code
    EXPECT_TRUE(server.IsBanned(u"127.0.0.1"));
    EXPECT_EQ(client.Send(1001, 0, u"admin\ta").result, 101u);
    EXPECT_EQ(server.ActiveSourceCount(), 0);
}

TEST_F(ServerRequests, UserVariableListsShowOnlyWhatTheUserMayReach) {
    CNetUser viewer;
    viewer.Name = u"view";
    viewer.AccessMask = 0x0002;
    const std::vector<CString> names = CollectUserVariables(db.db.get(), viewer);
    CString list;
    EXPECT_EQ(FormatVariableList(db.db.get(), names, list, 0, ClientTypeJava), 1);
    EXPECT_EQ(list, CString(u"Arr\nLabel\nLevel\nSetpoint\n"));  // neither Hidden nor Secret
    CString cut;
    EXPECT_EQ(FormatVariableList(db.db.get(), names, cut, 16, ClientTypeMobile1), 0);
    EXPECT_EQ(cut, CString(u"Arr\nLabel\n"));  // "Level\n" would reach 16
    CString other;
    EXPECT_EQ(FormatVariableList(db.db.get(), names, other, 0, 1234), 1);
    EXPECT_TRUE(other.IsEmpty());
    CString elements = u"Arr";
    EXPECT_EQ(FormatVariableList(db.db.get(), names, elements, 0, ClientTypeJava), 1);
    EXPECT_EQ(elements, CString(u"Item[0]\nItem[1]\nItem[2]\nItem[3]\n"));
    CString scalar = u"Level";
    EXPECT_EQ(FormatVariableList(db.db.get(), names, scalar, 0, ClientTypeJava), -1);
    CString unknown = u"Nope";
    EXPECT_EQ(FormatVariableList(db.db.get(), names, unknown, 0, ClientTypeJava), -1);
}
