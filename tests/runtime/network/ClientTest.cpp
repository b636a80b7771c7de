// The network client: rules from their settings, the black list, and local
// variables that follow variables of a server over loopback TCP.
#include "platform/platform.h"

#include "tests/runtime/network/RawPeer.h"
#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/TestPorts.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/network/ClientRules.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/rtdb/DBVarDoc.h"

#include "runtime/msgconnect/MCSocket.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

using nettest::CFakeProject;
using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {
using nettest::FreePort;

std::unique_ptr<CClientRules> ReadRules(const char16_t* xml) {
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(xml));
    auto r = std::make_unique<CClientRules>(nullptr, u"before");
    r->SerializeXML(ar);
    return r;
}
std::string Text(const CString& s) { return plat::ToLatin1(std::u16string_view(s.GetString(), size_t(s.GetLength()))); }
}  // namespace

TEST(ClientRules, ReadFromTheirElement) {
    struct Case {
        const char16_t* xml;
        const char16_t* name;
        DWORD timeout;
        signed char priority;
        BYTE protocol;
        bool ras;
    } cases[] = {
        // No attributes: the defaults, and the text as the name.
        {u"<Settings>plc1</Settings>", u"plc1", 2000, 0, 1, false},
        {u"<Settings NetworkClientTimeout=\"500\" defPriority=\"255\" defProtocol=\"3\" useRAS=\"true\">s</Settings>",
         u"s", 500, -1, 3, true},
        // Not a number leaves the field as it was.
        {u"<Settings NetworkClientTimeout=\"soon\" defProtocol=\"-\" useRAS=\"1\">s</Settings>", u"s", 2000, 0, 1,
         true},
        {u"<Settings useRAS=\"yes\">s</Settings>", u"s", 2000, 0, 1, false},
        // Without the element nothing changes.
        {u"<Other NetworkClientTimeout=\"1\"/>", u"before", 2000, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.xml));
        const std::unique_ptr<CClientRules> read = ReadRules(c.xml);
        const CClientRules& r = *read;
        EXPECT_EQ(r.Name, CString(c.name));
        EXPECT_EQ(r.NetworkClientTimeout, c.timeout);
        EXPECT_EQ(r.defPriority, c.priority);
        EXPECT_EQ(r.defProtocol, c.protocol);
        EXPECT_EQ(r.useRAS, c.ras);
        EXPECT_EQ(r.DefaultPingTime, 250u);
    }
}

TEST(ClientRules, WrittenInOrderAndReadBack) {
    CClientRules r(nullptr, u"line2");
    r.defPriority = -1;
    r.DefaultClientUser = u"op";
    r.useRAS = true;
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    r.SerializeXML(out);
    const CString doc = out.GetDoc();
    EXPECT_GE(doc.Find(u"<Settings NetworkClientTimeout=\"2000\" DefaultClientUser=\"op\" DefaultPingTime=\"250\" "
                       u"MaxProcessingRetries=\"3\" WaitTimeAfterProcessing=\"2000\" defPriority=\"255\" "
                       u"defProtocol=\"1\" RASStation=\"\" useRAS=\"1\">line2</Settings>"),
              0)
        << Text(doc);
    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(doc.GetString()));
    CClientRules back(nullptr);
    back.SerializeXML(in);
    EXPECT_EQ(back.defPriority, -1);
    EXPECT_EQ(back.DefaultClientUser, CString(u"op"));

    // Copying takes the name too; anything but rules is refused.
    CClientRules copy(nullptr);
    copy.CopyFrom(r);
    EXPECT_EQ(copy.Name, CString(u"line2"));
    CNetSourceMonitor other(nullptr, u"x");
    EXPECT_THROW(copy.CopyFrom(other), std::invalid_argument);
}

TEST(NetworkClient, SettingsRulesAndBlackList) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(u"<ClientSettings><defClientRules><Settings NetworkClientTimeout=\"700\">x</Settings>"
                          u"</defClientRules><TimeCleanBlackList>50</TimeCleanBlackList>"
                          u"<ClientRulesList><ClientRules><Settings defProtocol=\"0\">plant</Settings></ClientRules>"
                          u"<ClientRules><Settings></Settings></ClientRules></ClientRulesList>"
                          u"<AliasServerNames><item key=\"main\" value=\"plant\"/></AliasServerNames>"
                          u"</ClientSettings>"));
    ar.FindElem(u"ClientSettings");
    ar.IntoElem();
    CTestDatabase db{u""};  // the output window's pages
    CNetworkClient client;
    client.SerializeXML(ar);
    EXPECT_EQ(client.TimeCleanBlackList, 50u);
    ASSERT_EQ(client.ConfiguredRules.size(), 1u);  // the nameless one is refused
    ASSERT_TRUE(client.StartThreads(nullptr, nullptr));

    // Configured rules by their name or alias; others from the defaults.
    EXPECT_EQ(client.GetClientRules(u"main"), client.GetClientRules(u"plant"));
    EXPECT_EQ(client.GetClientRules(u"plant")->defProtocol, 0);
    CClientRules* other = client.GetClientRules(u"far");
    EXPECT_EQ(other->Name, CString(u"far"));
    EXPECT_EQ(other->NetworkClientTimeout, 700u);
    EXPECT_EQ(other->defProtocol, 1);
    CClientRules* local = client.GetClientRules(u"localhost");
    EXPECT_EQ(local->defProtocol, 4);
    EXPECT_EQ(local->DefaultPingTime, 0u);

    // A server with an alias is listed under both names; one cycle's
    // cleaning removes one expired entry.
    client.AddToBlackList(u"main");
    EXPECT_TRUE(client.IsBlackListed(u"plant"));
    EXPECT_TRUE(client.IsBlackListed(u"main"));
    DWORD listed = 0;
    ASSERT_TRUE(client.IsBlackListed(u"plant", &listed));
    ASSERT_TRUE(WaitUntil([&] { return GetTickCount() - listed > 60; }, 5000));
    EXPECT_EQ(client.BlackListCount(), 2);
    client.CleanBlackList();
    EXPECT_EQ(client.BlackListCount(), 1);
    client.CleanBlackList();
    EXPECT_EQ(client.BlackListCount(), 0);

    // Rules that need a dial-up station cannot reach their server.
    other->useRAS = true;
    other->RASStation = u"modem";
    EXPECT_FALSE(client.SetServerInUse(u"far", TRUE));
    EXPECT_EQ(other->InUseCount, 1);
    EXPECT_FALSE(client.IsServerInUse(u"far"));
    EXPECT_GE(nettest::PageLines(u"Network Client", u"Cannot find the RAS Station 'modem'"), 1);

    client.RequestStop();
    EXPECT_TRUE(client.WaitStopped());
}

namespace {
const char16_t kStations[] = u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
                             u"<Variable><Name Type=\"7\" AreaType=\"1\">Setpoint</Name></Variable>"
                             u"<Variable><Name Type=\"7\" AreaType=\"1\">LevelCopy</Name></Variable>"
                             u"<Variable><Name Type=\"7\" AreaType=\"1\">SetpointCopy</Name></Variable>";

// A project that knows its users' passwords and hands server notices to its
// network client.
class CClientProject : public CFakeProject {
public:
    CNetworkClient* client = nullptr;
    bool GetUserPassword(const CString& name, CString& password) override {
        auto it = users.find(std::u16string(name.GetString()));
        if (it == users.end()) return false;
        password = it->second.password;
        return true;
    }
    bool OnServerVariableChanged(int32_t session, const CString& name) override {
        CFakeProject::OnServerVariableChanged(session, name);
        return client && client->OnServerVariableChanged(session, name);
    }
    bool IsSessionServer(int32_t session, const CString& host) override {
        return client && client->IsSessionServer(session, host);
    }
};

// The qualities a variable went through, in order.
class CQualityRecorder : public CPropertyBaseUpdater {
public:
    int GetObjectInfo(CString& name, CString& typeText, BOOL) override {
        name = typeText = u"Recorder";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj* v, CPropertyBaseUpdater*) override {
        std::lock_guard<std::mutex> l(lock);
        const WORD q = v->GetQuality();
        if (seen.empty() || seen.back() != q) seen.push_back(q);
    }
    std::vector<WORD> Seen() {
        std::lock_guard<std::mutex> l(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<WORD> seen;
};
}  // namespace

class ClientLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        serverProject.database = db.db.get();
        serverProject.users[u"op"] = {u"pw", 1023};
        clientProject.database = db.db.get();
        clientProject.users[u"op"] = {u"pw", 1023};
        clientProject.client = &client;
        // Its tests stop the server and start it again on its port.
        serverPort = nettest::KeptPort();
        ASSERT_NE(serverPort, 0);
        server.Settings.TCP.Port = serverPort;
        server.Settings.NetworkJobProcessingPoolSize = 1;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
        ownServer.Settings.TCP.Port = FreePort();
        // Long enough that a stop waiting for idle connections would show.
        server.Settings.TCP.Inactivity = 30000;
        ownServer.Settings.TCP.Inactivity = 30000;
        client.DefaultRules.DefaultClientUser = u"op";
        client.DefaultRules.NetworkClientTimeout = 1000;
        client.TimeCleanBlackList = 200;
        ASSERT_TRUE(client.StartThreads(nullptr, nullptr));
        client.ResumeThreads();
        serverName.Format(u"127.0.0.1:%u", unsigned(serverPort));
    }
    void TearDown() override {
        client.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 20000));
        StopServer();
    }
    void StopServer() {
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    }
    CTestDatabase db{kStations};
    CFakeProject serverProject;
    CClientProject clientProject;
    CNetworkServer server{nullptr, &serverProject};
    CNetworkServer ownServer{nullptr, &clientProject};
    CNetworkClient client{nullptr, &ownServer};
    uint16_t serverPort = 0;
    CString serverName;
};

TEST_F(ClientLoopback, LocalVariableFollowsTheServerAndWritesBack) {
    CDBVariableObj* level = db[u"Level"];
    CDBVariableObj* copy = db[u"LevelCopy"];
    level->SetValueDouble(41.5, nullptr);
    CQualityRecorder recorder;
    copy->SetInUse(TRUE, &recorder, 0, nullptr, FALSE);

    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    EXPECT_EQ(copy->GetQuality(), 0xC0);
    EXPECT_DOUBLE_EQ(copy->GetValueAsDouble(), 41.5);
    // The server's time stamp comes with the value.
    EXPECT_LT(std::fabs(double(copy->TimeStamp) - double(level->TimeStamp)) * 86400.0, 0.002);
    const std::vector<WORD> seen = recorder.Seen();
    auto uncertain = std::find(seen.begin(), seen.end(), WORD(0x40));
    EXPECT_NE(uncertain, seen.end());
    EXPECT_EQ(seen.back(), 0xC0);
    EXPECT_EQ(client.SessionCount(), 1);
    EXPECT_GE(nettest::PageLines(u"Network Client", u"Client has successfully authenticated"), 1);

    // A change on the server reaches the copy, and its notice the client.
    level->SetValueDouble(42.25, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return copy->GetValueAsDouble() == 42.25; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return clientProject.notices > 0; }, 10000));

    // A local change of a read-write connection is written back.
    CDBVariableObj* setpoint = db[u"Setpoint"];
    CDBVariableObj* setpointCopy = db[u"SetpointCopy"];
    ASSERT_TRUE(client.ConnectVariable(setpointCopy, serverName, u"Setpoint", TRUE, FALSE));
    setpointCopy->SetValueDouble(7.25, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return setpoint->GetValueAsDouble() == 7.25; }, 10000));

    // A read-only connection writes nothing back.
    client.DisconnectVariable(setpointCopy);
    setpointCopy->NetMode = 0;
    ASSERT_TRUE(client.ConnectVariable(setpointCopy, serverName, u"Setpoint", TRUE, FALSE));
    setpointCopy->SetValueDouble(9.5, nullptr);
    setpoint->SetValueDouble(8.0, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return setpointCopy->GetValueAsDouble() == 8.0; }, 10000));
    EXPECT_DOUBLE_EQ(setpoint->GetValueAsDouble(), 8.0);

    client.DisconnectVariable(copy);
    client.DisconnectVariable(setpointCopy);
    copy->SetInUse(FALSE, &recorder, 0, nullptr, FALSE);
}

// An IPv6 server address gives the station no address to send to: it is
// said as such, once, and not as a server that does not answer.
TEST_F(ClientLoopback, AnAddressTheStationCannotUseIsNamedOnce) {
    CDBVariableObj* copy = db[u"LevelCopy"];
    const CString name = u"::1:12233";
    for (int i = 0; i < 2; ++i) {
        client.ConnectVariable(copy, name, u"Level", TRUE, FALSE);
        EXPECT_TRUE(WaitUntil(
            [&] {
                return nettest::PageLines(u"Network Client", u"The network server address '::1:12233' cannot be used") >
                       0;
            },
            10000));
        client.DisconnectVariable(copy);
    }
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"The network server address '::1:12233' cannot be used"), 1);
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"Timeout contacting the network server '::1:12233'"), 0);
    EXPECT_EQ(copy->GetQuality() & 0xC0, 0) << "no value from nowhere";
}

TEST_F(ClientLoopback, LinkLossMarksTheVariableAndItReconnects) {
    CDBVariableObj* level = db[u"Level"];
    CDBVariableObj* copy = db[u"LevelCopy"];
    level->SetValueDouble(1.0, nullptr);
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    ASSERT_EQ(copy->GetQuality(), 0xC0);

    StopServer();
    EXPECT_TRUE(WaitUntil([&] { return copy->GetQuality() == 0x00; }, 15000));
    EXPECT_TRUE(client.IsBlackListed(serverName));
    EXPECT_EQ(client.SessionCount(), 0);

    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    level->SetValueDouble(2.5, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return copy->GetValueAsDouble() == 2.5 && copy->GetQuality() == 0xC0; }, 20000));
    EXPECT_EQ(client.SessionCount(), 1);
    client.DisconnectVariable(copy);
}

// However long the black list holds a server, one that runs again is
// logged on again within seconds and its variables are good.
TEST_F(ClientLoopback, ARestartedServerIsFoundAgainWithinSeconds) {
    client.TimeCleanBlackList = 60000;
    CDBVariableObj* level = db[u"Level"];
    CDBVariableObj* copy = db[u"LevelCopy"];
    level->SetValueDouble(1.0, nullptr);
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    ASSERT_EQ(copy->GetQuality(), 0xC0);
    StopServer();
    ASSERT_TRUE(WaitUntil([&] { return copy->GetQuality() == 0x00; }, 15000));
    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    level->SetValueDouble(3.5, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return copy->GetValueAsDouble() == 3.5 && copy->GetQuality() == 0xC0; }, 6000));
    client.DisconnectVariable(copy);
}

// The database tells its listener (the network client) of a variable's
// first use and last release; the client's own mark is no use.
TEST_F(ClientLoopback, UseOfAConnectedVariableIsToldToTheClient) {
    struct CListener : IVariableInUseListener {
        std::vector<std::pair<CDBVariableObj*, bool>> heard;
        void OnVariableInUse(CDBVariableObj* v, bool inUse) override { heard.emplace_back(v, inUse); }
    } listener;
    CDBVariableObj* copy = db[u"LevelCopy"];
    CQualityRecorder screen, other, driverSide;
    db.db->SetInUseListener(&listener);
    copy->SetInUse(TRUE, &screen, 0, nullptr, FALSE);
    copy->SetInUse(TRUE, &other, 0, nullptr, FALSE);
    copy->SetInUse(TRUE, &driverSide, 1, nullptr, FALSE);
    copy->SetInUse(FALSE, &driverSide, 1, nullptr, FALSE);
    copy->SetInUse(FALSE, &other, 0, nullptr, FALSE);
    copy->SetInUse(FALSE, &screen, 0, nullptr, FALSE);
    using Heard = std::vector<std::pair<CDBVariableObj*, bool>>;
    EXPECT_EQ(listener.heard, (Heard{{copy, true}, {copy, false}}));
    db.db->RemoveInUseListener(&listener);
    copy->SetInUse(TRUE, &screen, 0, nullptr, FALSE);
    copy->SetInUse(FALSE, &screen, 0, nullptr, FALSE);
    EXPECT_EQ(listener.heard.size(), 2u);

    // Connected, the variable keeps the client among its listeners without
    // counting it as a user; the client now listens to the database.
    db[u"Level"]->SetValueDouble(5.5, nullptr);
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    EXPECT_EQ(copy->InUseCount, 0);
    EXPECT_NE(copy->Requesters.Find(&client), nullptr);
    EXPECT_EQ(db.db->InUseListener, static_cast<IVariableInUseListener*>(&client));
    copy->SetInUse(TRUE, &screen, 0, nullptr, FALSE);
    EXPECT_EQ(copy->InUseCount, 1);
    client.DisconnectVariable(copy);
    EXPECT_EQ(copy->InUseCount, 1);
    EXPECT_EQ(copy->Requesters.Find(&client), nullptr);
    copy->SetInUse(FALSE, &screen, 0, nullptr, FALSE);
    EXPECT_EQ(copy->InUseCount, 0);

    // A stopped client no longer listens.
    client.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 20000));
    EXPECT_EQ(db.db->InUseListener, nullptr);
}

// A change made before the server confirmed the subscription (here: the
// server is down at connect) waits, survives the subscription's older value
// and is written once the server is back.
TEST_F(ClientLoopback, ChangeBeforeTheSubscriptionIsKeptAndWritten) {
    CDBVariableObj* setpoint = db[u"Setpoint"];
    CDBVariableObj* setpointCopy = db[u"SetpointCopy"];
    setpoint->SetValueDouble(1.0, nullptr);
    StopServer();
    ASSERT_TRUE(client.ConnectVariable(setpointCopy, serverName, u"Setpoint", TRUE, FALSE));
    EXPECT_EQ(setpointCopy->GetQuality(), 0x00);
    setpointCopy->SetValueDouble(7.25, nullptr);

    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    EXPECT_TRUE(WaitUntil([&] { return setpoint->GetValueAsDouble() == 7.25; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return setpointCopy->GetQuality() == 0xC0; }, 10000)) << setpointCopy->GetQuality();
    EXPECT_DOUBLE_EQ(setpointCopy->GetValueAsDouble(), 7.25);
    client.DisconnectVariable(setpointCopy);
}

// A local write that lands after the subscription found nothing changed, right
// before the server's value is stored, is kept and written to the server.
TEST_F(ClientLoopback, LocalWriteJustBeforeTheStoreIsKeptAndWritten) {
    CDBVariableObj* setpoint = db[u"Setpoint"];
    CDBVariableObj* setpointCopy = db[u"SetpointCopy"];
    setpoint->SetValueDouble(1.0, nullptr);
    setpointCopy->SetValueDouble(0.0, nullptr);
    // The hook stays until the client ends (its thread calls it without a
    // lock): it holds what it touches itself.
    auto raced = std::make_shared<std::atomic<int>>(0);
    client.SetStateStoreHook([raced, setpointCopy](CDBVariableObj* v) {
        if (v == setpointCopy && (*raced)++ == 0) setpointCopy->SetValueDouble(7.25, nullptr);
    });
    ASSERT_TRUE(client.ConnectVariable(setpointCopy, serverName, u"Setpoint", TRUE, FALSE));
    EXPECT_TRUE(WaitUntil([&] { return raced->load() >= 1; }, 10000));
    EXPECT_DOUBLE_EQ(setpointCopy->GetValueAsDouble(), 7.25);
    EXPECT_TRUE(WaitUntil([&] { return setpoint->GetValueAsDouble() == 7.25; }, 10000));
    EXPECT_DOUBLE_EQ(setpointCopy->GetValueAsDouble(), 7.25);
    client.DisconnectVariable(setpointCopy);
}

// A write-only connection that failed while the server was down writes its
// value once the server is back; the quality the client marked the link
// with does not travel with the value.
TEST_F(ClientLoopback, WriteAfterALinkFailureCarriesNoFailureMark) {
    CDBVariableObj* setpoint = db[u"Setpoint"];
    CDBVariableObj* setpointCopy = db[u"SetpointCopy"];
    setpoint->SetValueDouble(1.0, nullptr);
    setpoint->NetEnableQuality = TRUE;  // the server takes the writer's quality
    setpointCopy->NetMode = 1;
    setpointCopy->SetValueDouble(3.5, nullptr);
    StopServer();
    ASSERT_TRUE(client.ConnectVariable(setpointCopy, serverName, u"Setpoint", TRUE, FALSE));
    setpointCopy->SetInUse(TRUE, nullptr, 0, nullptr, FALSE);
    client.NotifyInUse(setpointCopy, true);
    EXPECT_TRUE(WaitUntil([&] { return setpointCopy->GetQuality() == 0x00; }, 10000)) << setpointCopy->GetQuality();

    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    EXPECT_TRUE(WaitUntil([&] { return setpoint->GetValueAsDouble() == 3.5; }, 20000));
    EXPECT_EQ(setpoint->GetQuality(), 0xC0);
    client.DisconnectVariable(setpointCopy);
    setpointCopy->SetInUse(FALSE, nullptr, 0, nullptr, FALSE);
}

namespace {
// What the services write to the start-up dialog, in order.
struct ProgressLog : IStatusTextWindow, IProgressBar {
    std::vector<std::string> lines;
    void SetStatusText(const CString& text) override { lines.push_back(Text(text)); }
    void SetRange(int low, int high) override {
        lines.push_back("range " + std::to_string(low) + ".." + std::to_string(high));
    }
    void SetPos(int pos) override { lines.push_back("pos " + std::to_string(pos)); }
    void StepIt() override { lines.push_back("step"); }
    // Whether the lines hold these, in this order (others may come between).
    bool Shows(const std::vector<std::string>& wanted) const {
        size_t at = 0;
        for (const std::string& line : lines)
            if (at < wanted.size() && line == wanted[at]) ++at;
        return at == wanted.size();
    }
};
}  // namespace

TEST_F(ClientLoopback, StartAndStopStepsShowTheirTexts) {
    ProgressLog log;
    CNetworkServer other{nullptr, &serverProject};
    other.Settings.TCP.Port = FreePort();
    other.Settings.NetworkJobProcessingPoolSize = 1;
    ASSERT_TRUE(other.StartThreads(&log, &log));
    other.ResumeThreads(&log, &log);
    EXPECT_TRUE(
        log.Shows({"range 0..6", "Initializing Network Server...", "step", "Initializing TCP Transport...", "step",
                   "Initializing Transformers...", "step", "Starting and Activating Network Server...", "step"}))
        << testing::PrintToString(log.lines);
    other.RequestStop(&log, &log);
    EXPECT_TRUE(WaitUntil([&] { return other.WaitStopped(&log, &log) != FALSE; }, 20000));

    log.lines.clear();
    CNetworkClient station;
    ASSERT_TRUE(station.StartThreads(&log, &log));
    station.ResumeThreads(&log, &log);
    station.RequestStop(&log, &log);
    EXPECT_TRUE(WaitUntil([&] { return station.WaitStopped(&log, &log) != FALSE; }, 20000));
    EXPECT_TRUE(log.Shows({"range 0..3", "pos 0", "Preparing RAS Connections and Clients Rules...", "step",
                           "Loading Network Client Manager...", "step", "Starting RAS Connection Manager", "step",
                           "Starting Network Client Manager", "step", "range 0..2",
                           "Stopping Network Client Manager...", "step"}))
        << testing::PrintToString(log.lines);

    // Without the dialog nothing is shown, and the steps work the same.
    const size_t before = log.lines.size();
    CNetworkClient headless;
    ASSERT_TRUE(headless.StartThreads(&log, nullptr));
    headless.ResumeThreads(nullptr, &log);
    headless.RequestStop(&log, nullptr);
    EXPECT_TRUE(headless.WaitStopped(nullptr, nullptr));
    EXPECT_EQ(log.lines.size(), before);
}

// A station whose network services are off still takes the change notices
// of its servers: its server, started on demand by the client, listens while
// the client runs, serves nobody's requests and closes its port with the
// client.
TEST_F(ClientLoopback, TheOnDemandServerListensOnlyWhileTheClientRuns) {
    ownServer.Settings.EnableNetwork = false;
    const uint16_t ownPort = ownServer.Settings.TCP.Port;
    CDBVariableObj* copy = db[u"LevelCopy"];
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    ASSERT_NE(ownServer.Messenger(), nullptr) << "started on demand";
    {
        nettest::RawPeer stranger(ownPort);
        ASSERT_TRUE(stranger.Negotiate());
        EXPECT_NE(stranger.Request(1001, 0, "op\tpw", 2000).result, 1u) << "no log-on at a station without services";
        EXPECT_EQ(ownServer.ActiveSourceCount(), 0);
    }
    client.DisconnectVariable(copy);
    client.RequestStop();
    ASSERT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 20000));
    nettest::RawPeer late(ownPort);
    EXPECT_FALSE(late.Connected()) << "the port closed with the client";
}

TEST_F(ClientLoopback, RefusalsAndUnknownVariables) {
    CDBVariableObj* copy = db[u"LevelCopy"];
    // No server at all.
    EXPECT_FALSE(client.ConnectVariable(copy, nullptr, nullptr, TRUE, FALSE));

    // A user the server refuses: no session, and the server is listed.
    clientProject.users[u"op"].password = u"wrong";
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    EXPECT_EQ(copy->GetQuality(), 0x00);
    EXPECT_EQ(client.SessionCount(), 0);
    EXPECT_TRUE(client.IsBlackListed(serverName));
    EXPECT_GE(nettest::PageLines(u"Network Client", u"Failed to authenticate"), 1);
    // The password is never logged.
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"wrong"), 0);
    client.DisconnectVariable(copy);

    // A variable the server does not have, once the log-on is right.
    clientProject.users[u"op"].password = u"pw";
    copy->CurrentRemoteServer.Empty();
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Missing", FALSE, FALSE));
    copy->SetInUse(TRUE, nullptr, 0, nullptr, FALSE);
    client.NotifyInUse(copy, true);
    EXPECT_TRUE(WaitUntil(
        [&] { return nettest::PageLines(u"Network Client", u"Resource 'Missing' cannot be found") > 0; }, 10000));
    EXPECT_EQ(copy->GetQuality(), 0x00);
    EXPECT_EQ(client.SessionCount(), 1);
    client.DisconnectVariable(copy);
    copy->SetInUse(FALSE, nullptr, 0, nullptr, FALSE);
}

// A refused log-on is not tried again until the black list lets the server
// go: retried every few seconds it would fill the server's log and keep the
// server's lock-out of the user armed for ever. A server that answers again
// once the password is right is logged on at the next try.
TEST_F(ClientLoopback, ARefusedLogOnWaitsForTheBlackList) {
    client.TimeCleanBlackList = 60000;
    CDBVariableObj* copy = db[u"LevelCopy"];
    clientProject.users[u"op"].password = u"wrong";
    const int before = nettest::PageLines(u"Network Services", u"is authenticating");
    ASSERT_TRUE(client.ConnectVariable(copy, serverName, u"Level", TRUE, FALSE));
    copy->SetInUse(TRUE, nullptr, 0, nullptr, FALSE);
    client.NotifyInUse(copy, true);
    EXPECT_TRUE(client.IsBlackListed(serverName));
    const auto tries = [&] { return nettest::PageLines(u"Network Services", u"is authenticating") - before; };
    ASSERT_TRUE(WaitUntil([&] { return tries() >= 1; }, 10000));
    // Well past the short retry of a server that did not answer.
    EXPECT_FALSE(WaitUntil([&] { return tries() >= 2; }, 3 * CNetworkClient::kLogOnRetryMs));
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"Failed to authenticate"), 1);
    EXPECT_EQ(copy->GetQuality(), 0x00);

    clientProject.users[u"op"].password = u"pw";
    client.TimeCleanBlackList = 200;
    EXPECT_TRUE(WaitUntil([&] { return copy->GetQuality() == 0xC0; }, 10000));
    EXPECT_EQ(client.SessionCount(), 1);
    client.DisconnectVariable(copy);
    copy->SetInUse(FALSE, nullptr, 0, nullptr, FALSE);
}

namespace {
// A TCP peer that takes connections and their bytes and never answers.
class SilentPeer {
public:
    SilentPeer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 4);
    }
    ~SilentPeer() {
        if (m_peer != INVALID_SOCKET) closesocket(m_peer);
        closesocket(m_listen);
    }
    uint16_t Port() const { return m_port; }
    // Whether a client connected and sent something within the time.
    bool HeardWithin(DWORD ms) {
        if (m_peer == INVALID_SOCKET) {
            if (plat::WaitSocket(m_listen, false, ms) <= 0) return false;
            m_peer = accept(m_listen, nullptr, nullptr);
        }
        return m_peer != INVALID_SOCKET && plat::WaitSocket(m_peer, false, ms) > 0;
    }

private:
    SOCKET m_listen = INVALID_SOCKET, m_peer = INVALID_SOCKET;
    uint16_t m_port = 0;
};
}  // namespace

// A stop while a request waits for its reply ends the wait at once; the
// station itself cancelled it, so the log tells of no server error and no
// time-out.
TEST_F(ClientLoopback, AStopDuringARequestReportsNoServerFault) {
    SilentPeer silent;
    CString silentName;
    silentName.Format(u"127.0.0.1:%u", unsigned(silent.Port()));
    client.DefaultRules.NetworkClientTimeout = 60000;
    CDBVariableObj* copy = db[u"LevelCopy"];
    ASSERT_TRUE(client.ConnectVariable(copy, silentName, u"Level", FALSE, FALSE));
    copy->SetInUse(TRUE, nullptr, 0, nullptr, FALSE);
    client.NotifyInUse(copy, true);
    ASSERT_TRUE(silent.HeardWithin(10000)) << "the log-on is on its way";

    const int errors = nettest::PageLines(u"Network Client", u"An error occurred with the server");
    const int timeouts = nettest::PageLines(u"Network Client", u"Timeout contacting");
    client.RequestStop();
    // Far below the request's own time-out.
    EXPECT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 15000));
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"An error occurred with the server"), errors);
    EXPECT_EQ(nettest::PageLines(u"Network Client", u"Timeout contacting"), timeouts);
    copy->SetInUse(FALSE, nullptr, 0, nullptr, FALSE);
}

TEST_F(ClientLoopback, AutomationMembers) {
    using testutil::Call;
    using testutil::Invoke;
    using testutil::VBstr;
    using testutil::VI2;
    using testutil::VI4;
    IDispatch* cmd = client.GetIDispatch(FALSE);
    ASSERT_NE(cmd, nullptr);

    {
        Call put, get;
        Invoke(put, cmd, u"TimeCleanBlackList", DISPATCH_PROPERTYPUT, {VI4(1234)});
        Invoke(get, cmd, u"TimeCleanBlackList", DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(get.Number(), 1234);
        client.TimeCleanBlackList = 200;
    }
    {
        // Rules made for the local computer.
        Call rules;
        Invoke(rules, cmd, u"GetClientRules", DISPATCH_METHOD, {VBstr(u"localhost")});
        ASSERT_EQ(rules.result.vt, VT_DISPATCH);
        IDispatch* r = rules.result.pdispVal;
        Call protocol, ping, name, rename, priority;
        Invoke(protocol, r, u"Protocol", DISPATCH_PROPERTYGET, {});
        Invoke(ping, r, u"PingTime", DISPATCH_PROPERTYGET, {});
        Invoke(name, r, u"Name", DISPATCH_PROPERTYGET, {});
        Invoke(rename, r, u"Name", DISPATCH_PROPERTYPUT, {VBstr(u"other")});
        EXPECT_EQ(protocol.Number(), 4);
        EXPECT_EQ(ping.Number(), 0);
        EXPECT_EQ(name.Text(), CString(u"localhost"));
        EXPECT_TRUE(FAILED(rename.hr));
        Call put;
        Invoke(put, r, u"Priority", DISPATCH_PROPERTYPUT, {VI2(255)});
        Invoke(priority, r, u"Priority", DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(priority.Number(), -1);
    }

    CDBVariableObj* copy = db[u"LevelCopy"];
    db[u"Level"]->SetValueDouble(3.5, nullptr);
    {
        // A mode out of range is refused and changes nothing.
        Call bad;
        Invoke(bad, cmd, u"ConnectVariable", DISPATCH_METHOD,
               {VBstr(u"LevelCopy"), VBstr(serverName), VBstr(u"Level"), VI2(3)});
        EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(CString(bad.error.bstrDescription), CString(u"Invalid Parameter"));
        EXPECT_EQ(copy->NetMode, 2);
        CNetConnection none;
        EXPECT_FALSE(client.GetConnection(copy, none));
    }
    {
        // Without the last argument the call waits for the first value.
        Call connect;
        Invoke(connect, cmd, u"ConnectVariable", DISPATCH_METHOD,
               {VBstr(u"LevelCopy"), VBstr(serverName), VBstr(u"Level"), VI2(0)});
        EXPECT_EQ(connect.hr, S_OK);
        EXPECT_NE(connect.Number(), 0);
        EXPECT_EQ(copy->GetQuality(), 0xC0);
        EXPECT_DOUBLE_EQ(copy->GetValueAsDouble(), 3.5);
        EXPECT_EQ(copy->NetMode, 0);
        Call unknown;
        Invoke(unknown, cmd, u"ConnectVariable", DISPATCH_METHOD,
               {VBstr(u"NoSuchVariable"), VBstr(serverName), VBstr(u"Level"), VI2(0)});
        EXPECT_EQ(unknown.Number(), 0);
    }
    {
        Call up, empty, disconnect;
        Invoke(up, cmd, u"IsServerAvailable", DISPATCH_METHOD, {VBstr(serverName)});
        Invoke(empty, cmd, u"IsServerAvailable", DISPATCH_METHOD, {VBstr(u"")});
        Invoke(disconnect, cmd, u"DisconnectVariable", DISPATCH_METHOD, {VBstr(u"LevelCopy")});
        EXPECT_NE(up.Number(), 0);
        EXPECT_EQ(empty.Number(), 0);
        EXPECT_NE(disconnect.Number(), 0);
    }
    copy->NetMode = 2;
}

TEST_F(ClientLoopback, RemoteOperationsQueuedForTheClientThread) {
    // The server answers the script, event and alarm area requests with a
    // refusal: a reply, so scripts and events count as done, an alarm area
    // as not ON.
    EXPECT_TRUE(client.GetRemoteAlarmAreaState(serverName, u"Area1", 1, 0));
    WORD type = 0;
    // The type query starts the client thread, which then serves the queue;
    // the server answers it with the variable's type.
    EXPECT_TRUE(client.GetDynamicVariable(serverName, u"Level", type, FALSE));
    EXPECT_TRUE(client.GetDynamicVariable(serverName, CString(), type, TRUE));
    EXPECT_FALSE(client.GetRemoteAlarmAreaState(serverName, u"Area1", 1, 5000));
    EXPECT_TRUE(client.QueueRunScript(serverName, u"Script1", 5000));
    EXPECT_TRUE(client.QueueFireEvent(serverName, u"Event1"));
    EXPECT_TRUE(client.QueueStopScript(serverName, u"Script1"));
    // A script the server refuses is reported.
    EXPECT_TRUE(WaitUntil([&] { return nettest::PageLines(u"Network Client", u"Resource 'Event1'") > 0; }, 10000));
}

TEST_F(ClientLoopback, FailingPrimaryMovesTheVariableToItsBackup) {
    CDBVariableObj* copy = db[u"LevelCopy"];
    db[u"Level"]->SetValueDouble(6.5, nullptr);
    // The dead primary stays listed however slow the failover is here.
    client.TimeCleanBlackList = 600000;
    // Its own settings: a primary nobody answers on, and the real server.
    // The primary's port stays bound (never listening), so it refuses, and
    // no outgoing socket of the client can get it as its own port and
    // connect to itself.
    MsgConnect::MCStdSocket dead;
    dead.Create(MsgConnect::skStream, true);
    dead.SetLocalAddress("127.0.0.1");
    dead.SetLocalPort(0);
    dead.Bind();
    copy->EnableNetworkClient = true;
    copy->RemoteServer.Format(u"127.0.0.1:%u", unsigned(dead.LocalPort()));
    copy->BkRemoteServer = serverName;
    copy->RemoteVariable = u"Level";
    copy->CurrentRemoteServer.Empty();
    ASSERT_TRUE(client.ConnectVariable(copy, nullptr, nullptr, TRUE, FALSE));
    EXPECT_TRUE(WaitUntil([&] { return copy->CurrentRemoteServer == serverName; }, 15000));
    client.NotifyInUse(copy, true);
    EXPECT_TRUE(WaitUntil([&] { return copy->GetQuality() == 0xC0 && copy->GetValueAsDouble() == 6.5; }, 15000));
    EXPECT_TRUE(client.IsBlackListed(copy->RemoteServer));
    client.DisconnectVariable(copy);
    copy->EnableNetworkClient = false;
}
