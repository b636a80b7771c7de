// Sessions of the network server: numbers, log-on, failure counting, bans
// and the address helpers, driven directly as the dispatcher drives them.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"

#include "runtime/network/MessageText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using MsgConnect::MCMessage;
using nettest::CFakeProject;
using nettest::PageLines;

namespace {
// The message owns the text buffer that SetMessageText leaves in Data, and the destructor hands it
// to free. Requests therefore live on the stack for one check and go to the server by address.
struct Request : MCMessage {
    Request(uint32_t code, uint32_t param2, const CString& text = CString()) {
        MsgCode = code;
        Param2 = param2;
        Param1 = 7780;
        SetMessageText(*this, text);
    }
    ~Request() { free(Data); }
};
}  // namespace

// The users admin and low differ in bit 0 of their access number (1023 against 1022), which is
// what the debugging log-on rows turn on. The guest has an empty password.
class ServerSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // PageLines counts lines on this window's pages. Creating it anew for each test and
        // destroying it afterwards lets tests expect exact line counts.
        CreateHeadlessOutputWindow();
        project.users[u"admin"] = {u"secret", 1023};
        project.users[u"guest"] = {u"", 5};
        project.users[u"low"] = {u"pw", 1022};
    }
    void TearDown() override { DestroyOutputWindow(); }
    CFakeProject project;
    // It holds the address of project, so it must be declared after it: members are destroyed in
    // reverse order, and the server goes first. Both outlive TearDown, so the server is destroyed
    // when the output window is already gone.
    CNetworkServer server{nullptr, &project};
};

TEST_F(ServerSessions, NumbersAreRandomUnlessTheProposalIsFreeAndValid) {
    // The proposal 42 is free, so it is taken as it is and becomes the suffix of the source's
    // name. The reply address carries no number.
    CNetSourceMonitor* kept = server.AddSource(u"SOCKET:10.0.0.1:12233", server.TCPSources, 42);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Number, 42);
    EXPECT_EQ(kept->Name, CString(u"SOCKET:10.0.0.1:12233-42"));
    EXPECT_EQ(kept->ReplyAddress, CString(u"SOCKET:10.0.0.1:12233|MSQ"));
    std::set<int32_t> seen;
    // Four proposals that must be replaced: zero, a negative number, 6000, with which the
    // debugging client logs on, and 42, already held at the same address.
    for (int32_t proposed : {0, -5, 6000, 42}) {
        SCOPED_TRACE(proposed);
        CNetSourceMonitor* s = server.AddSource(u"SOCKET:10.0.0.1:12233", server.TCPSources, proposed);
        ASSERT_NE(s, nullptr);
        EXPECT_GT(s->Number, 0);
        EXPECT_NE(s->Number, 6000);
        EXPECT_NE(s->Number, 42);
        seen.insert(s->Number);
    }
    // Four distinct numbers also show that a replacement is not a fixed fallback value.
    EXPECT_EQ(seen.size(), 4u);
    // A source is found by address and number together, since five sources share this address.
    EXPECT_EQ(server.FindSource(u"SOCKET:10.0.0.1:12233", 42), kept);
    EXPECT_EQ(server.FindSource(u"SOCKET:10.0.0.1:12233", 43), nullptr);
}

TEST_F(ServerSessions, SourceLimitRefusesNewSources) {
    // The three hosts differ so that the table limit refuses the third source, not the share of a
    // single host.
    server.Settings.MaxNumberConnectedClients = 2;
    EXPECT_NE(server.AddSource(u"SOCKET:a:1", server.TCPSources, 1), nullptr);
    EXPECT_NE(server.AddSource(u"SOCKET:b:1", server.TCPSources, 1), nullptr);
    EXPECT_EQ(server.AddSource(u"SOCKET:c:1", server.TCPSources, 1), nullptr);
    EXPECT_EQ(PageLines(u"Network Services", u"maximum number of active sources"), 1);
}

// One host holds a quarter of the table at most: its sessions that never log
// off cannot lock the other hosts out.
TEST_F(ServerSessions, OneHostCannotFillTheTable) {
    server.Settings.MaxNumberConnectedClients = 8;
    // A quarter of 8 is 2. The ports below differ but the host is the same, so the third source is
    // refused with only two of eight places taken, while another host still gets in.
    EXPECT_EQ(server.SourcesPerHost(), 2u);
    EXPECT_NE(server.AddSource(u"SOCKET:10.3.0.1:4000", server.TCPSources, 0), nullptr);
    EXPECT_NE(server.AddSource(u"SOCKET:10.3.0.1:4001", server.TCPSources, 0), nullptr);
    EXPECT_EQ(server.AddSource(u"SOCKET:10.3.0.1:4002", server.TCPSources, 0), nullptr);
    EXPECT_NE(server.AddSource(u"SOCKET:10.3.0.2:4000", server.TCPSources, 0), nullptr);
    server.Settings.MaxNumberConnectedClients = 10000;
    // A quarter of 10000 would be 2500; for large tables the fixed ceiling applies instead.
    EXPECT_EQ(server.SourcesPerHost(), server.MaxSourcesPerHost.load());
}

TEST_F(ServerSessions, LogOnFromATable) {
    // The text is the user name, a tab and the password; further tab-separated fields do not
    // hinder the log-on. The name alone is enough for guest, whose password is empty, but not for
    // admin.
    struct Case {
        const char16_t* text;
        uint32_t param2;
        bool defaultUserSetting, canBeDebugged, passwordManagement;
        bool accepted;
        const char16_t* user;
    } cases[] = {
        {u"admin\tsecret", 1, false, false, false, true, u"admin"},
        {u"admin\tsecret\t\t\t\t\t\t\t1152", 1, false, false, false, true, u"admin"},
        {u"admin\twrong", 1, false, false, false, false, u""},
        {u"admin", 1, false, false, false, false, u""},
        {u"nobody\tsecret", 1, false, false, false, false, u""},
        {u"guest", 1, false, false, false, true, u"guest"},
        // An empty name logs on as the default user only with that setting.
        {u"", 1, false, false, false, false, u""},
        {u"\t", 1, true, false, false, true, u"guest"},
        // The debugging client.
        {u"admin\tsecret", 6000, false, false, false, false, u""},
        {u"admin\tsecret", 6000, false, true, true, true, u"admin"},
        {u"low\tpw", 6000, false, true, true, false, u""},
        {u"low\tpw", 6000, false, true, false, true, u"low"},
        // Formats in a peer's text are only text.
        {u"%s%n%x\t%s", 1, false, false, false, false, u""},
    };
    // The default user is named for every row, so AllowDefaultUser alone decides whether an empty
    // name is accepted.
    server.Settings.DefaultUser = u"guest";
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text).ToUtf8() + " " + std::to_string(c.param2));
        server.Settings.AllowDefaultUser = c.defaultUserSetting;
        server.Settings.CanBeDebugged = c.canBeDebugged;
        project.passwordManagement = c.passwordManagement;
        // The proposal 0 gives the source a random number, while the request carries 1 or 6000. A
        // log-on is thus accepted without matching the source's number, unlike the requests that
        // follow it.
        CNetSourceMonitor* s = server.AddSource(u"SOCKET:10.0.0.9:1", server.TCPSources, 0);
        ASSERT_NE(s, nullptr);
        Request r(1001, c.param2, c.text);
        EXPECT_EQ(bool(server.CheckSourceRequest(s, &r)), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(s->User.Name, CString(c.user));
            EXPECT_EQ(s->FailureCount.load(), 0);
        }
        // Each row gets a new source, so a refused log-on leaves no failure count behind for the
        // next row.
        server.RemoveSource(s, TRUE);
    }
}

TEST_F(ServerSessions, RequestsBeforeLogOnOrWithAnotherNumberAreRefusedThenBanned) {
    // The limit is the highest count still tolerated: failures one to three only count, and the
    // fourth exceeds 3 and brings the ban.
    server.Settings.NetworkMaxFailsNum = 3;
    CNetSourceMonitor* s = server.AddSource(u"SOCKET:10.1.2.3:12233", server.TCPSources, 7);
    ASSERT_NE(s, nullptr);
    // Not authenticated yet: every request but the log-on is refused.
    for (int i = 0; i < 3; ++i) {
        // The number 7 is the source's own, so the missing log-on is the only reason for the
        // refusal.
        Request r(1003, 7, u"Level");
        EXPECT_FALSE(server.CheckSourceRequest(s, &r));
    }
    EXPECT_EQ(s->FailureCount.load(), 3);
    EXPECT_EQ(PageLines(u"Network Services", u"banned"), 0);
    Request fourth(1003, 7, u"Level");
    // This call takes the source out of the table, so s must not be read after it; the checks
    // below ask the server instead.
    EXPECT_FALSE(server.CheckSourceRequest(s, &fourth));
    EXPECT_EQ(PageLines(u"Network Services", u"maximum error number"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u"temporarily banned"), 1);
    // Bans go by host alone, without transport prefix or port, so another port of the same host is
    // banned as well.
    EXPECT_TRUE(server.IsBanned(u"10.1.2.3"));
    EXPECT_EQ(server.ActiveSourceCount(), 0);
    // A second ban of the same host writes nothing.
    server.BanSourceName(u"10.1.2.3");
    EXPECT_EQ(PageLines(u"Network Services", u"temporarily banned"), 1);
}

TEST_F(ServerSessions, AuthenticatedSourceNeedsItsOwnNumber) {
    CNetSourceMonitor* s = server.AddSource(u"SOCKET:10.1.2.4:12233", server.TCPSources, 9);
    Request logon(1001, 9, u"admin\tsecret");
    ASSERT_TRUE(server.CheckSourceRequest(s, &logon));
    // The test sets the flag itself, so that the next requests are judged by their number and not
    // refused for a missing log-on.
    s->Flags |= CNetSourceMonitor::Authenticated;
    Request wrong(1003, 10, u"Level");
    EXPECT_FALSE(server.CheckSourceRequest(s, &wrong));
    EXPECT_EQ(s->FailureCount.load(), 1);
    Request right(1003, 9, u"Level");
    EXPECT_TRUE(server.CheckSourceRequest(s, &right));
    // One accepted request clears the earlier failure, so only failures in a row add up to a ban.
    EXPECT_EQ(s->FailureCount.load(), 0);
}

TEST_F(ServerSessions, FailureCountDoesNotWrap) {
    // A ban needs a count above the limit, and the count stops at 255, so this source is never
    // banned and s stays valid through all 300 failures. An 8-bit counter that wrapped would end
    // at 300 - 256 = 44.
    server.Settings.NetworkMaxFailsNum = 255;
    CNetSourceMonitor* s = server.AddSource(u"SOCKET:10.1.2.5:12233", server.TCPSources, 3);
    for (int i = 0; i < 300; ++i) {
        Request r(1003, 3);
        server.CheckSourceRequest(s, &r);
    }
    EXPECT_EQ(s->FailureCount.load(), 255);
}

TEST(SourceAddress, HostAndNormalForm) {
    // The normal form drops the two leading numbers of a SOCKET address but keeps those of a UDP
    // one. For MMF it drops the host part: "MMF:abc#1:def" has the host "abc#1" and becomes
    // "MMF:def". Text without a known prefix stays unchanged.
    struct Case {
        const char16_t* in;
        const char16_t* host;
        const char16_t* normal;
    } cases[] = {
        {u"SOCKET:3:7:10.0.0.5:12233", u"10.0.0.5", u"SOCKET:10.0.0.5:12233"},
        {u"SOCKET:10.0.0.5:12233", u"10.0.0.5", u"SOCKET:10.0.0.5:12233"},
        {u"host:80", u"host", u"host:80"},
        {u"plain", u"plain", u"plain"},
        {u"UDP:1:2:10.0.0.5:12533", u"10.0.0.5", u"UDP:1:2:10.0.0.5:12533"},
        {u"MMF:abc#1:def", u"abc#1", u"MMF:def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.in).ToUtf8());
        EXPECT_EQ(GetSourceHost(c.in), CString(c.host));
        EXPECT_EQ(NormalizeSourceAddress(c.in), CString(c.normal));
    }
}

TEST(ServerPools, SizesFromTheirSettings) {
    // Zero and negative settings are valid and still give a positive size: with the second
    // argument at 1, -2 gives 4 workers and -1 gives 3 transport threads.
    EXPECT_EQ(CNetworkServer::WorkerPoolSize(0, 1), 2);
    EXPECT_EQ(CNetworkServer::WorkerPoolSize(3, 1), 6);
    EXPECT_EQ(CNetworkServer::WorkerPoolSize(-2, 1), 4);
    EXPECT_EQ(CNetworkServer::TransportPoolSize(-1, 1), 3);
    EXPECT_EQ(CNetworkServer::TransportPoolSize(5, 1), 11);
}

TEST(ServerSettings, ReadFromTheSection) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(u"<NetworkServices>"
                          u"<EnableNetwork DefaultUser=\"op\" NetworkMaxFailsNum=\"5\" "
                          u"NetworkJobProcessingPoolSize=\"-3\">1</EnableNetwork>"
                          u"<UseTCPTransport Port=\"15000\" Sealing=\"2\" Encrypt=\"1\" StartingIPAddress=\"\" "
                          u"SOCKSUSer=\"proxyuser\">true</UseTCPTransport>"
                          u"<UseUDPTransport Port=\"1\">0</UseUDPTransport>"
                          u"<BannedIPList n0=\"1.2.3.4\" n1=\"5.6.7.8\"/>"
                          u"<RoutingTable><item key=\"a\" value=\"b\"/></RoutingTable>"
                          u"</NetworkServices>"));
    // SerializeXML reads from the archive's current position, so the test first steps into the
    // section whose children are the settings.
    ar.FindElem(u"NetworkServices");
    ar.IntoElem();
    CNetworkServer server(nullptr);
    server.SerializeXML(ar);
    const CNetworkServicesSettings& s = server.Settings;
    EXPECT_TRUE(s.EnableNetwork);
    EXPECT_EQ(s.DefaultUser, CString(u"op"));
    // Naming a default user does not allow it; without its own attribute the permission stays off.
    EXPECT_FALSE(s.AllowDefaultUser);
    EXPECT_EQ(s.NetworkMaxFailsNum, 5);
    EXPECT_EQ(s.NetworkJobProcessingPoolSize, -3);
    EXPECT_TRUE(s.TCP.Enabled);
    EXPECT_EQ(s.TCP.Port, 15000);
    EXPECT_EQ(s.TCP.Sealing, 2);
    EXPECT_TRUE(s.TCP.Encrypt);
    EXPECT_FALSE(s.TCP.AllowRouting);
    EXPECT_EQ(s.TCP.StartingIPAddress, CString(u"0.0.0.0"));
    // The attribute is spelled SOCKSUSer in the section, unlike the field, and must be looked up
    // in that spelling.
    EXPECT_EQ(s.TCP.SOCKSUser, CString(u"proxyuser"));
    EXPECT_FALSE(s.UDP.Enabled);
    // A disabled transport still has its port read. HTTP and Local do not occur in the section at
    // all, so the next two checks see their defaults.
    EXPECT_EQ(s.UDP.Port, 1);
    EXPECT_EQ(s.HTTP.Port, 8888);
    EXPECT_EQ(s.Local.MaxTimeout, 60000u);
    ASSERT_EQ(s.BannedIPList.size(), 2u);
    EXPECT_EQ(s.BannedIPList[1], CString(u"5.6.7.8"));
    ASSERT_EQ(s.RoutingTable.size(), 1u);
}

// Every idle source goes in the same pass: a full table of sources that never
// logged off is free again within one inactivity time, not after hours.
TEST_F(ServerSessions, IdleSourcesLeaveInOnePass) {
    server.Settings.TCP.Inactivity = 10000;  // 20 s for TCP sources
    CNetSourceMonitor* a = server.AddSource(u"SOCKET:10.2.0.1:1", server.TCPSources, 1);
    CNetSourceMonitor* b = server.AddSource(u"SOCKET:10.2.0.2:1", server.TCPSources, 1);
    CNetSourceMonitor* fresh = server.AddSource(u"SOCKET:10.2.0.3:1", server.TCPSources, 1);
    // The limit is 20000 ms: 21000 is past it and 19000 is not, which leaves the fresh source one
    // second for the rest of the test.
    a->LastActivity = b->LastActivity = GetTickCount() - 21000;
    fresh->LastActivity = GetTickCount() - 19000;
    // Both a and b are gone after this pass, so only fresh may still be used. The second pass
    // shows that nothing more is removed.
    server.CheckInactiveSources();
    EXPECT_EQ(server.ActiveSourceCount(), 1);
    server.CheckInactiveSources();
    EXPECT_EQ(server.ActiveSourceCount(), 1);
    EXPECT_EQ(server.FindSource(u"SOCKET:10.2.0.3:1", 1), fresh);
    EXPECT_EQ(PageLines(u"Network Services", u"inactivity timeout"), 2);
}
