// Dial-up stations: their settings element, the connection variable that
// says whether the link is wanted, the thread that lets unwanted stations go
// after their delay, the dial over a computer without a modem, and the
// script objects of the station and of the server driven through the Basic
// engine.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"

#include "platform/basic/Engine.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkClientAutomation.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkServerAutomation.h"
#include "runtime/network/RasStation.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/HeldPin.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using nettest::CFakeProject;
using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {
std::string Utf8(const CString& s) { return s.ToUtf8(); }

std::unique_ptr<CTCPIPRASStation> ReadStation(const char16_t* xml, BOOL* found = nullptr) {
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(xml));
    auto s = std::make_unique<CTCPIPRASStation>(nullptr);
    const BOOL read = s->SerializeXML(ar);
    if (found) *found = read;
    return s;
}

const char16_t kVariables[] = u"<Variable><Name Type=\"0\" AreaType=\"1\">LinkWanted</Name></Variable>"
                              u"<Variable><Name Type=\"5\" AreaType=\"1\">Word</Name></Variable>";

void Write(CDBVariableDoc* db, const char16_t* name, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    ASSERT_TRUE(db->FindVariable(name)->SetValue(&v, nullptr, FALSE));
}

// A dial-up service that connects, counting its calls.
class CConnectingService : public plat::net::IDialUpService {
public:
    DWORD Dial(const plat::net::DialUpEntry& e, std::u16string&) override {
        lastNumber = e.PhoneNumber;  // before the count that the test waits on
        ++dials;
        return 0;
    }
    void HangUp(const plat::net::DialUpEntry&) override { ++hangUps; }
    std::atomic<int> dials{0}, hangUps{0};
    std::u16string lastNumber;
};
// The dial-up thread writes the error under the station's lock.
LONG LastError(CTCPIPRASStation* s) {
    std::lock_guard<std::mutex> l(s->FieldLock);
    return s->LastRASErrorNumber;
}
}  // namespace

TEST(RasStation, SettingsElement) {
    struct Case {
        const char16_t* xml;
        bool found;
        const char* name;
        const char* number;
        BYTE retries;
        DWORD disconnectAfter;
        BYTE prompt, show;
    } cases[] = {
        // Missing numbers and flags keep their defaults, missing texts are empty.
        {u"<RASSettings>modem</RASSettings>", true, "modem", "", 3, 10, 0, 1},
        {u"<RASSettings PhoneNumber=\"0123\" Retries=\"7\" DisconnectAfterSecs=\"60\" PromptForConnection=\"true\" "
         u"ShowConnectionDlg=\"no\">m2</RASSettings>",
         true, "m2", "0123", 7, 60, 1, 0},
        {u"<RASSettings Retries=\"x\" PromptForConnection=\"1\" ShowConnectionDlg=\"\">m3</RASSettings>", true, "m3",
         "", 3, 10, 1, 1},
        // Without the element nothing is read.
        {u"<Other PhoneNumber=\"1\">m4</Other>", false, "", "", 3, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.xml).ToUtf8());
        BOOL found = FALSE;
        auto s = ReadStation(c.xml, &found);
        EXPECT_EQ(bool(found), c.found);
        EXPECT_EQ(Utf8(s->Name), c.name);
        EXPECT_EQ(Utf8(s->PhoneNumber), c.number);
        EXPECT_EQ(s->Retries, c.retries);
        EXPECT_EQ(s->DisconnectAfterSecs, c.disconnectAfter);
        EXPECT_EQ(s->PromptForConnection, c.prompt);
        EXPECT_EQ(s->ShowConnectionDlg, c.show);
    }

    // Written in order and read back whole; a copy takes the settings but
    // not the name, and other kinds of objects are refused.
    auto s = ReadStation(u"<RASSettings PhoneBookEntry=\"Plant\" PhoneNumber=\"555\" UserName=\"u\" Password=\"p w\" "
                         u"Retries=\"2\" DisconnectAfterSecs=\"5\" PromptForConnection=\"1\" ShowConnectionDlg=\"0\" "
                         u"RetryAfterSecs=\"9\" ConnectionVariable=\"LinkWanted\">line</RASSettings>");
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    s->SerializeXML(out);
    EXPECT_EQ(Utf8(out.GetDoc())
                  .find("<RASSettings PhoneBookEntry=\"Plant\" PhoneNumber=\"555\" UserName=\"u\" "
                        "Password=\"p w\" Retries=\"2\" DisconnectAfterSecs=\"5\" "
                        "PromptForConnection=\"1\" ShowConnectionDlg=\"0\" RetryAfterSecs=\"9\" "
                        "ConnectionVariable=\"LinkWanted\">line</RASSettings>"),
              0u)
        << Utf8(out.GetDoc());
    CTCPIPRASStation copy(nullptr);
    copy.Name = u"other";
    copy.CopyFrom(*s);
    EXPECT_EQ(Utf8(copy.Name), "other");
    EXPECT_EQ(Utf8(copy.Password), "p w");
    EXPECT_EQ(copy.RetryAfterSecs, 9u);
    EXPECT_EQ(Utf8(copy.ConnectionVariable), "LinkWanted");
    CNetworkClient notAStation;
    bool refused = false;
    try {
        copy.CopyFrom(notAStation);
    } catch (CException* e) {
        e->Delete();
        refused = true;
    }
    EXPECT_TRUE(refused);
}

class RasClient : public ::testing::Test {
protected:
    void SetUp() override {
        project.database = db.db.get();
        server = std::make_unique<CNetworkServer>(nullptr, &project);
        client = std::make_unique<CNetworkClient>(nullptr, server.get());
    }
    void TearDown() override {
        plat::net::SetDialUpService(nullptr);
        if (client->IsStarted()) {
            client->RequestStop();
            ASSERT_TRUE(WaitUntil([&] { return client->WaitStopped(); }, 10000));
        }
        client.reset();
        server.reset();
    }
    void Load(const char16_t* stations, const char16_t* rules = u"") {
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc((CString(u"<ClientSettings><RASStationList>") + stations +
                               u"</RASStationList><ClientRulesList>" + rules + u"</ClientRulesList></ClientSettings>")
                                  .GetString()));
        ar.FindElem(u"ClientSettings");
        ar.IntoElem();
        client->SerializeXML(ar);
    }
    CTCPIPRASStation* Station(const char16_t* name) { return client->FindRASStation(name); }

    CTestDatabase db{kVariables};
    CFakeProject project;
    std::unique_ptr<CNetworkServer> server;
    std::unique_ptr<CNetworkClient> client;
};

// The connection variable decides whether the link is wanted; a station
// without one, or with a missing one, is always wanted.
TEST_F(RasClient, ConnectionVariable) {
    Load(u"<RASStation><RASSettings ConnectionVariable=\"LinkWanted\" DisconnectAfterSecs=\"0\">a</RASSettings>"
         u"</RASStation>"
         u"<RASStation><RASSettings>b</RASSettings></RASStation>"
         u"<RASStation><RASSettings ConnectionVariable=\"Nowhere\">c</RASSettings></RASStation>"
         u"<RASStation><RASSettings></RASSettings></RASStation>");
    ASSERT_EQ(client->RASStations.size(), 3u);  // the nameless one is refused
    EXPECT_GE(nettest::PageLines(u"System", u"A duplicate RAS Station Name ''"), 1);
    ASSERT_TRUE(client->StartThreads(nullptr, nullptr));
    ASSERT_NE(client->GetRASThread(), nullptr);
    CTCPIPRASStation* a = Station(u"a");
    EXPECT_FALSE(a->IsWanted());  // the variable is 0
    EXPECT_TRUE(Station(u"b")->IsWanted());
    EXPECT_TRUE(Station(u"c")->IsWanted());
    EXPECT_GE(nettest::PageLines(u"System", u"Cannot find the variable 'Nowhere' for the RAS Station 'c'"), 1);

    // The variable turns true: wanted (and dialled, which finds no device);
    // false again: queued and, with no delay, let go.
    CRASStationThreadManager* t = client->GetRASThread();
    Write(db.db.get(), u"LinkWanted", 1);
    ASSERT_TRUE(WaitUntil([&] { return a->IsWanted() && t->DialCount() == 1; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return LastError(a) == ERROR_DEVICE_DOES_NOT_EXIST; }, 5000));
    // The number is set before its line is logged.
    EXPECT_TRUE(WaitUntil(
        [&] { return nettest::PageLines(u"Network Client", u"The RAS Station 'a' cannot dial (error 608") >= 1; },
        5000));
    Write(db.db.get(), u"LinkWanted", 0);
    ASSERT_TRUE(WaitUntil([&] { return t->ReleasedCount() == 1; }, 5000));
    EXPECT_FALSE(a->IsWanted());
    EXPECT_FALSE(t->IsQueued(a));

    // Renaming the variable binds the new one.
    a->SetConnectionVariable(u"Word");
    EXPECT_FALSE(a->IsWanted());
    Write(db.db.get(), u"Word", 5);
    ASSERT_TRUE(WaitUntil([&] { return a->IsWanted(); }, 5000));
    Write(db.db.get(), u"LinkWanted", 1);
    Write(db.db.get(), u"Word", 0);
    ASSERT_TRUE(WaitUntil([&] { return !a->IsWanted(); }, 5000));
}

// A server reached over a station: its first use keeps the station, its last
// release queues it; used again within the delay it is never let go.
TEST_F(RasClient, UseAndReleaseThroughServer) {
    CConnectingService service;
    plat::net::SetDialUpService(&service);
    Load(u"<RASStation><RASSettings PhoneNumber=\"0451\" DisconnectAfterSecs=\"1\">modem</RASSettings></RASStation>",
         u"<ClientRules><Settings useRAS=\"1\" RASStation=\"modem\">far.example</Settings></ClientRules>");
    ASSERT_TRUE(client->StartThreads(nullptr, nullptr));
    CRASStationThreadManager* t = client->GetRASThread();
    CTCPIPRASStation* modem = Station(u"modem");

    EXPECT_TRUE(client->SetServerInUse(u"far.example", TRUE));
    EXPECT_TRUE(client->IsServerInUse(u"far.example"));
    ASSERT_TRUE(WaitUntil([&] { return service.dials == 1; }, 5000));
    EXPECT_EQ(service.lastNumber, u"0451");
    EXPECT_EQ(LastError(modem), 0);
    // A second user changes nothing; the first release of two neither.
    EXPECT_TRUE(client->SetServerInUse(u"far.example", TRUE));
    EXPECT_TRUE(client->SetServerInUse(u"far.example", FALSE));
    EXPECT_FALSE(t->IsQueued(modem));

    // The last release queues it; a second release keeps the first time.
    EXPECT_TRUE(client->SetServerInUse(u"far.example", FALSE));
    EXPECT_TRUE(t->IsQueued(modem));
    const DWORD first = modem->DisconnectRequestTime;
    // A script sets the delay (to the same second) while the thread weighs
    // it.
    {
        IDispatch* object = modem->GetIDispatch(TRUE);
        testutil::Call put;
        VARIANT second;
        second.vt = VT_I4;
        second.lVal = 1;
        testutil::Invoke(put, object, u"DisconnectAfterSecs", DISPATCH_PROPERTYPUT, {second});
        EXPECT_TRUE(SUCCEEDED(put.hr));
        object->Release();
    }
    Sleep(20);
    t->RequestDisconnect(modem);
    EXPECT_EQ(modem->DisconnectRequestTime, first);
    // Used again within the delay: not let go, not dialled again.
    EXPECT_TRUE(client->SetServerInUse(u"far.example", TRUE));
    EXPECT_FALSE(t->IsQueued(modem));
    Sleep(1200);
    EXPECT_EQ(t->ReleasedCount(), 0);
    EXPECT_EQ(service.dials, 1);

    // Released for good: let go after its second, and hung up.
    EXPECT_TRUE(client->SetServerInUse(u"far.example", FALSE));
    ASSERT_TRUE(WaitUntil([&] { return t->ReleasedCount() == 1; }, 5000));
    EXPECT_GE(GetTickCount() - first, 1000u);
    EXPECT_EQ(service.hangUps, 1);
    EXPECT_FALSE(t->IsQueued(modem));

    // A station removed from the client leaves no trace in the thread.
    EXPECT_TRUE(client->SetServerInUse(u"far.example", TRUE));
    EXPECT_TRUE(client->SetServerInUse(u"far.example", FALSE));
    EXPECT_TRUE(t->IsQueued(modem));
    modem->Remove(FALSE, FALSE);
    EXPECT_EQ(client->FindRASStation(u"modem"), nullptr);
    // The rules now name a station that is gone.
    EXPECT_FALSE(client->SetServerInUse(u"far.example", TRUE));
    EXPECT_GE(nettest::PageLines(u"Network Client", u"Cannot find the RAS Station 'modem' for the Server"), 1);
}

namespace {
// Runs the statements as the body of a Function with the object as "S" and
// gives its value as text, or "error: " and the script's error text.
std::string Script(IDispatch* object, const std::u16string& body) {
    plat::basic::Engine engine;
    engine.AddObject(u"S", object);
    if (!engine.Compile(u"Function T()\n" + body + u"\nEnd Function\n"))
        return "compile: " + engine.LastError().description;
    plat::basic::Value result;
    if (!engine.Run(u"T", &result)) return "error: " + engine.LastError().description;
    plat::basic::Value text = result.To(VT_BSTR);
    return CString(text.raw().bstrVal).ToUtf8();
}
}  // namespace

TEST_F(RasClient, StationScriptObject) {
    Load(u"<RASStation><RASSettings Password=\"secret\">modem</RASSettings></RASStation>");
    ASSERT_TRUE(client->StartThreads(nullptr, nullptr));
    CTCPIPRASStation* s = Station(u"modem");
    IDispatch* clientObject = client->GetIDispatch(TRUE);
    const struct {
        const char16_t* body;
        const char* result;
        std::function<bool()> after;
    } cases[] = {
        {u"T = S.GetRASStation(\"nowhere\") Is Nothing", "True", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.PhoneNumber = \"0800\": T = r.PhoneNumber", "0800",
         [&] { return s->PhoneNumber == u"0800"; }},
        {u"Set r = S.GetRASStation(\"modem\"): r.PhoneBookEntry = \"Plant\": T = r.PhoneBookEntry", "Plant", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.UserName = \"op\": T = r.UserName", "op", nullptr},
        // The password can be replaced but not read, not even in the settings.
        {u"Set r = S.GetRASStation(\"modem\"): T = r.Password", "error: ", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.Password = \"new\": T = InStr(r.GetXMLSettings(), \"new\")", "0",
         [&] { return s->Password == u"new"; }},
        {u"Set r = S.GetRASStation(\"modem\"): T = InStr(r.GetXMLSettings(), \"Password=\"\"\"\"\") > 0", "True",
         nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.PromptForConnection = 5: T = r.PromptForConnection", "True",
         [&] { return s->PromptForConnection == 1; }},
        {u"Set r = S.GetRASStation(\"modem\"): r.ShowConnectionDlg = False: T = r.ShowConnectionDlg", "False", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.NumRetries = 9: T = r.NumRetries", "9",
         [&] { return s->Retries == 9; }},
        {u"Set r = S.GetRASStation(\"modem\"): r.DisconnectAfterSecs = 45: T = r.DisconnectAfterSecs", "45", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.RetryAfterSecs = 12: T = r.RetryAfterSecs", "12",
         [&] { return s->RetryAfterSecs == 12u; }},
        {u"Set r = S.GetRASStation(\"modem\"): T = CDbl(r.StartConnectionTime) + CDbl(r.TotalConnectionTime)", "0",
         nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.EndConnectionTime = Now", "error: ", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.LastRASErrorNumber = 633: T = r.LastRASErrorNumber", "633", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.LastRASErrorString = \"busy\": T = r.LastRASErrorString", "busy",
         nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): T = r.IsConnected()", "True", nullptr},
        {u"Set r = S.GetRASStation(\"modem\"): r.ConnectionVariable = \"Missing\": T = r.ConnectionVariable", "Missing",
         [&] { return s->IsWanted(); }},
    };
    for (const auto& c : cases) {
        const std::string got = Script(clientObject, c.body);
        if (std::string(c.result).rfind("error: ", 0) == 0)
            EXPECT_EQ(got.substr(0, 7), "error: ") << CString(c.body).ToUtf8() << " gave " << got;
        else
            EXPECT_EQ(got, c.result) << CString(c.body).ToUtf8();
        if (c.after) {
            EXPECT_TRUE(c.after()) << CString(c.body).ToUtf8();
        }
    }
    EXPECT_GE(nettest::PageLines(u"System", u"Cannot find the variable 'Missing' for the RAS Station 'modem'"), 1);
    clientObject->Release();

    // A new station's settings as scripts see them.
    CTCPIPRASStation fresh(client.get());
    const std::string xml = Utf8(fresh.GetSettingsText(false));
    EXPECT_EQ(xml.rfind("<XMLSettings>", 0), 0u) << xml;
    EXPECT_NE(xml.find("<RASSettings PhoneBookEntry=\"\""), std::string::npos) << xml;
    for (const char* attribute : {"Retries=\"3\"", "DisconnectAfterSecs=\"10\"", "PromptForConnection=\"0\"",
                                  "ShowConnectionDlg=\"1\"", "RetryAfterSecs=\"30\""})
        EXPECT_NE(xml.find(attribute), std::string::npos) << attribute;

    // A script that keeps the object after the station went is refused.
    IDispatch* kept = s->GetIDispatch(TRUE);
    s->Remove(FALSE, FALSE);
    testutil::Call call;
    testutil::Invoke(call, kept, u"PhoneNumber", DISPATCH_PROPERTYGET, {});
    EXPECT_TRUE(FAILED(call.hr));
    kept->Release();
}

TEST(NetworkServerScriptObject, HeldAndOrphaned) {
    auto server = std::make_unique<CNetworkServer>(nullptr);
    IDispatch* a = server->GetIDispatch(TRUE);
    IDispatch* b = server->GetIDispatch(TRUE);
    EXPECT_EQ(a, b);  // one object
    // Scripts can hold and pass it; it has no members.
    EXPECT_EQ(Script(a, u"Set o = S: T = o Is Nothing"), "False");
    EXPECT_EQ(Script(a, u"T = S.Port").substr(0, 7), "error: ");
    b->Release();
    server.reset();
    // The object outlives its server and reaches it no more.
    EXPECT_EQ(static_cast<CNetworkServerCmd*>(CCmdTarget::FromIDispatch(a))->Server, nullptr);
    a->Release();
}

namespace {
struct RasProgressLog : IStatusTextWindow, IProgressBar {
    std::vector<std::string> lines;
    void SetStatusText(const CString& text) override { lines.push_back(text.ToUtf8()); }
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void StepIt() override {}
};
}  // namespace

// The start loads the RAS connection manager after the rules, when there are
// stations; the stop ends the client's own thread before the RAS one.
TEST_F(RasClient, ProgressTextsOfTheRasThread) {
    Load(u"<RASStation><RASSettings>modem</RASSettings></RASStation>");
    RasProgressLog log;
    ASSERT_TRUE(client->StartThreads(&log, &log));
    EXPECT_NE(client->GetRASThread(), nullptr);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Preparing RAS Connections and Clients Rules...",
                                        "Loading RAS Connection Manager...", "Loading Network Client Manager..."}));
    log.lines.clear();
    {
        // A RAS thread still in use is waited for over many polls: each wait
        // names itself once.
        testutil::HeldPin inUse(client->GetRASThread());
        ASSERT_TRUE(inUse.Pinned());
        client->RequestStop(&log, &log);
        for (int poll = 0; poll < 5; ++poll) EXPECT_FALSE(client->WaitStopped(&log, &log));
    }
    ASSERT_TRUE(WaitUntil([&] { return client->WaitStopped(&log, &log); }, 10000));
    EXPECT_EQ(client->GetRASThread(), nullptr);
    for (const std::string& line : log.lines)
        EXPECT_TRUE(line == "Stopping Network Client Manager..." || line == "Waiting for Network Client Manager..." ||
                    line == "Waiting for RAS Connection Manager...")
            << line;
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Waiting for RAS Connection Manager..."), 1)
        << testing::PrintToString(log.lines);
    EXPECT_LE(std::count(log.lines.begin(), log.lines.end(), "Waiting for Network Client Manager..."), 1);

    // Without stations there is no RAS thread and no text of it.
    client = std::make_unique<CNetworkClient>(nullptr, server.get());
    log.lines.clear();
    ASSERT_TRUE(client->StartThreads(&log, &log));
    EXPECT_EQ(client->GetRASThread(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Preparing RAS Connections and Clients Rules...",
                                                   "Loading Network Client Manager..."}));
}
