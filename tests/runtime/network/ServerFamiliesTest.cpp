// The alarm and project-service requests of a running network server over
// loopback TCP, sent by a station messenger: each request kind from a table
// (request, user level, expected answer) with the job hand-shake repeated
// until the answer, alarm fetch, acknowledge and reset with the changes the
// alarms report, and a historical-log page read from a SQLite file.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/TestPorts.h"

#include "runtime/network/MessageText.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerProjectRequests.h"
#include "runtime/network/ServerTableJobs.h"
#include "runtime/network/StationMessenger.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

using namespace MsgConnect;
using testutil::WaitUntil;

namespace {

std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

using nettest::FreePort;

CAlarmThresholdObject* Handle(int n) { return reinterpret_cast<CAlarmThresholdObject*>(uintptr_t(0x1000 * n)); }

// The project as the network library sees it, with alarms that register
// their observers and fill the alarm queue with two current alarms.
class AlarmProject : public nettest::CFakeProject {
public:
    void RegisterAlarmObserver(CPropertyBaseUpdater* o, std::deque<CAlarmThresholdObject*>* list) override {
        if (std::find(observers.begin(), observers.end(), o) == observers.end()) observers.push_back(o);
        if (list) *list = {Handle(1), Handle(2)};
    }
    void UnregisterAlarmObserver(CPropertyBaseUpdater* o) override {
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
    }
    std::vector<CPropertyBaseUpdater*> observers;
};

class Services : public INetProjectServices, public INetTableServices {
public:
    std::map<CAlarmThresholdObject*, int> acks, resets;
    std::vector<CString> actions;
    CAlarmThresholdObject* FindAlarm(CWdeDoc*, DWORD id) override {
        return id >= 101 && id <= 103 ? Handle(int(id) - 100) : nullptr;
    }
    void ReadAlarmRow(CAlarmThresholdObject* t, netjobs::AlarmRowData& row) override {
        row.uniqueId = DWORD(uintptr_t(t) / 0x1000 + 100);
        row.text = u"Alarm";
        row.status = 3;
    }
    void ReadAlarmAckInfo(CAlarmThresholdObject*, NetAlarmAckInfo& info) override { info.status = 3; }
    bool CanWriteAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser* u) override {
        return t != Handle(3) || (u && u->Level >= 1023);
    }
    bool CanReadAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser* u) override {
        return t != Handle(3) || (u && u->Level >= 1023);
    }
    void ReadAlarmFilterInfo(CAlarmThresholdObject* t, CString& area, CString& text, DWORD& severity,
                             int& status) override {
        area = t == Handle(2) ? u"Pumps" : u"Boiler";
        text = u"Alarm";
        severity = 1;
        status = 3;
    }
    void SetAlarmComment(CAlarmThresholdObject*, const CString&) override {}
    void AckAlarms(CWdeDoc*, const CNetUser*, const CString&, CAlarmThresholdObject* one, bool,
                   std::vector<DWORD>*) override {
        ++acks[one];
    }
    void ResetAlarms(CWdeDoc*, const CNetUser*, const CString&, CAlarmThresholdObject* one) override { ++resets[one]; }
    bool IsAlarmAreaOn(CWdeDoc*, const CString& a) override { return a == u"Boiler"; }
    bool IsAlarmAreaActive(CWdeDoc*, const CString& a) override { return a == u"Boiler"; }
    bool ReadSchedulerPlan(CWdeDoc*, const CNetUser*, const CString&, const CString& s, int, CString& plan) override {
        plan = u"Mo 8-17";
        return s == u"Week";
    }
    uint32_t WriteSchedulerPlan(CWdeDoc*, const CNetUser* u, const CString&, const CString& s, int,
                                const CString&) override {
        if (s != u"Week") return 3;
        return u && u->Level >= 100 ? 1 : 1001;
    }
    bool RunScript(CWdeDoc*, const CString& s, bool stop) override {
        actions.push_back((stop ? u"stop " : u"run ") + s);
        return s == u"Fill";
    }
    bool ExecuteEvent(CWdeDoc*, const CString& e) override {
        actions.push_back(u"event " + e);
        return e == u"Start";
    }
    bool PasswordManagement(CWdeDoc*) override { return false; }
    int UserLevel(CWdeDoc*, const CNetUser* u) override { return u ? u->Level.load() : 0; }
    void RequestRestart(CWdeDoc*, const CString& user) override { actions.push_back(u"restart " + user); }
    // One script with an executer, "Fill": its trace switch, the lines sent
    // to it and the lines it wrote while traced.
    bool HasScriptExecuter(CWdeDoc*, const CString& s) override { return s.CompareNoCase(u"Fill") == 0; }
    bool SetScriptTrace(CWdeDoc*, const CString&, bool on) override {
        if (on == traceOn) return false;
        traceOn = on;
        return true;
    }
    void QueueScriptInput(CWdeDoc*, const CString&, const CString& line) override { traceInput.push_back(line); }
    bool TakeScriptOutput(CWdeDoc*, const CString&, CString& line) override {
        if (traceOutput.empty()) return false;
        line = traceOutput.front();
        traceOutput.pop_front();
        return true;
    }
    bool traceOn = false;
    std::vector<CString> traceInput;
    std::deque<CString> traceOutput;
    CWdeDoc* GetChildProject(CWdeDoc*, const CString&) override { return nullptr; }
    void GetSchedulerNameList(CWdeDoc*, const CNetUser*, CString& list) override { list += u"Week"; }
    void GetVariableNameList(CWdeDoc*, const CNetUser*, CString& list) override { list += u"Level"; }
    CString GetStatisticsXml(CWdeDoc*, int kind, const NetClientCounts& clients) override {
        CString x;
        x.Format(u"<node kind=\"%d\" tcp=\"%u\"/>", kind, clients.tcp);
        return x;
    }

    // Tables: the historical log in a SQLite file.
    bool GetHisLogTables(CWdeDoc*, NetHisLogTables& t) override {
        t.store.file = u"\\server.sdf";
        return true;
    }
    bool GetTraceTable(CWdeDoc*, const CNetUser*, const CString&, NetTraceTables&, CString&) override { return false; }
    bool FindLoggerDefinition(CWdeDoc*, const CString&, NetLoggerDefinition&) override { return false; }
    IInMemoryDatabase* CreateImdbConnection() override { return nullptr; }
};

struct Reply {
    uint32_t result = 0;
    uint32_t code = 0;
    CString text;
};

}  // namespace

class ServerFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        root = std::make_unique<testutil::ScopedDataRoot>("netfamilies");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root->Path() + "/server.sdf").c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE SysMsgs (TimeCol DateTime,MSecCol Smallint,LocalCol nvarchar(32),"
                          "UserCol nvarchar(32),EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(64),"
                          "DescCol nvarchar(64),CommCol nvarchar(64),DurCol Integer,UniID Integer,TraID Integer);";
        for (int i = 0; i < 25; ++i)
            sql += "INSERT INTO SysMsgs VALUES (" + std::to_string(40000 + i) + ",0,'t" + std::to_string(i) +
                   "','Bob','SYSTEM',1,'e" + std::to_string(i) + "','d','c',0,0,0);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        InstallNetProjectServices(&services);
        InstallNetTableServices(&services);
        project.users[u"viewer"] = {u"v", 0};
        project.users[u"op"] = {u"o", 100};
        project.users[u"admin"] = {u"a", 1023};
        port = FreePort();
        server.Settings.TCP.Port = port;
        server.Settings.NetworkJobProcessingPoolSize = 2;
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
        CNetworkServicesSettings own;
        own.TCP.Port = FreePort();
        CreateNetworkMessenger(own, set);
        target = "SOCKET:127.0.0.1:" + std::to_string(port) + "|MSQ";
    }
    void TearDown() override {
        DestroyNetworkMessenger(set);
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
        InstallNetProjectServices(nullptr);
        InstallNetTableServices(nullptr);
        root.reset();
        CoUninitialize();
    }
    Reply Send(uint32_t code, int32_t param, uint32_t session, const CString& text) {
        MCMessage m;
        m.MsgCode = code;
        m.Param1 = uint32_t(param);
        m.Param2 = session;
        m.Priority = 125;
        m.ReplyData = 1;
        SetMessageText(m, text);
        Reply r;
        try {
            set.Messenger->SendMessageTimeout(target.c_str(), &m, 5000, 0, 0, nullptr);
        } catch (const EMCError&) {}
        r.result = m.Result;
        r.code = m.MsgCode;
        GetMessageText(m, r.text);
        free(m.Data);
        return r;
    }
    // Repeats a job request while it answers 5.
    Reply Job(uint32_t code, int32_t param, uint32_t session, const CString& text) {
        Reply r;
        WaitUntil(
            [&] {
                r = Send(code, param, session, text);
                return r.result != 5;
            },
            20000);
        return r;
    }
    uint32_t LogOn(const CString& user, const CString& password, int version = 1100) {
        CString text;
        text.Format(u"%s\t%s\t\t\t\t\t\t\t%d", user.GetString(), password.GetString(), version);
        const Reply r = Send(1001, 7781, 0, text);
        EXPECT_EQ(r.result, 1u) << U8(user);
        return uint32_t(_wtoi(r.text.GetString()));
    }
    CNetSourceMonitor* SourceOf(uint32_t session) {
        for (auto& [key, s] : server.TCPSources)
            if (uint32_t(s->Number) == session) return s;
        return nullptr;
    }

    std::unique_ptr<testutil::ScopedDataRoot> root;
    Services services;
    AlarmProject project;
    CNetworkServer server{nullptr, &project};
    CNetworkMessengerSet set;
    std::string target;
    uint16_t port = 0;
};

TEST_F(ServerFamilies, EachRequestKindByUserLevel) {
    const uint32_t viewer = LogOn(u"viewer", u"v"), op = LogOn(u"op", u"o"), admin = LogOn(u"admin", u"a");
    struct Case {
        uint32_t code;
        int32_t param;
        const char16_t* text;
        uint32_t session;
        uint32_t answer;
        const char* reply;  // null: not checked
    } cases[] = {
        {1034, 0, u"Week", viewer, 1, "Mo 8-17"},
        {1034, 0, u"Other", viewer, 3, ""},
        {1035, 0, u"Week\tMo 9-18", viewer, 1001, ""},
        {1035, 0, u"Week\tMo 9-18", op, 1, ""},
        {1035, 0, u"Week", op, 3, ""},
        {1038, 0, u"Fill", viewer, 1001, ""},
        {1038, 0, u"Fill", op, 1, ""},
        {1038, 1, u"Other", op, 3, ""},
        {1039, 0, u"Start", viewer, 1001, ""},
        {1039, 0, u"Start", op, 1, ""},
        {1040, 1, u"Boiler", viewer, 1, ""},
        {1040, 0, u"Nowhere", viewer, 3, ""},
        {1036, 0, u"", viewer, 1, "Week"},
        {1037, 0, u"", viewer, 1, "Level"},
        {6003, 0, u"", viewer, 1, "<node kind=\"9\" tcp=\"3\"/>"},
        {6004, 0, u"", viewer, 1, "<node kind=\"10\" tcp=\"0\"/>"},
        {6005, 0, u"", viewer, 1, "<node kind=\"11\" tcp=\"0\"/>"},
        {6002, 0, u"", admin, 3, ""},
        {6006, 1, u"Other\tgo", op, 3, ""},
        {6006, 1, u"Fill", op, 3, ""},
        {6006, 1, u"Fill\tgo", viewer, 1001, ""},
        {6001, 0, u"", op, 3, ""},
        {6001, 0, u"", admin, 1, ""},
        {1012, 3, u"0", viewer, 1, nullptr},
        {1013, 10, u"Unknown", viewer, 1, "Data Logger/Recipe doesn't exist on server"},
        {1014, 10, u"Unknown", viewer, 1, nullptr},
        {1041, 1, u"Unknown|||", viewer, 1, "Data Logger/Recipe doesn't exist on server"},
    };
    for (const Case& c : cases) {
        const Reply r = Job(c.code, c.param, c.session, c.text);
        EXPECT_EQ(r.result, c.answer) << c.code << " " << U8(c.text);
        if (c.reply) {
            EXPECT_EQ(U8(r.text), c.reply) << c.code << " " << U8(c.text);
        }
    }
    EXPECT_EQ(services.actions, (std::vector<CString>{u"run Fill", u"stop Other", u"event Start", u"restart admin"}));
    // The historical log's page: three rows, newest first; this client sent
    // its view settings, so the first field is the time column in the
    // default date form (the file keeps days since 1900).
    const Reply page = Job(1012, 3, viewer, u"0");
    int rows = 0;
    for (int i = 0; i < page.text.GetLength(); ++i) rows += page.text[i] == netjobs::RowEnd;
    EXPECT_EQ(rows, 3);
    const std::string newest = U8(COleDateTime(40026.0).Format());
    EXPECT_EQ(U8(page.text).substr(0, newest.size() + 1), newest + "\x01");
    // A refused sort column is an answer, and the job answers again afterwards.
    EXPECT_EQ(U8(Job(1012, 3, viewer, u"0|||||||Password").text).rfind("The Database Server", 0), 0u);
    EXPECT_EQ(U8(Job(1012, 1, viewer, u"0").text).substr(0, newest.size()), newest);
}

// A page asked for and given up before its answer (the client timed out or
// its window went) leaves its finished result at the server; the session's
// next request, with another filter and row count, gets its own rows and
// not the old page. The same request asked again still gets its page.
TEST_F(ServerFamilies, AGivenUpQueryIsNoAnswerToTheNextOneOfTheSession) {
    const uint32_t viewer = LogOn(u"viewer", u"v");
    auto rows = [](const Reply& r) {
        int n = 0;
        for (int i = 0; i < r.text.GetLength(); ++i) n += r.text[i] == netjobs::RowEnd;
        return n;
    };
    ASSERT_EQ(Send(1012, 3, viewer, u"0||Ann").result, 5u);
    CNetSourceMonitor* source = SourceOf(viewer);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return source->IsJobDone(JobHistoricalLog); }, 20000));
    EXPECT_EQ(rows(Job(1012, 2, viewer, u"0||Bob")), 2);
    // Given up again, then asked again as it was: the finished page serves it.
    ASSERT_EQ(Send(1012, 4, viewer, u"0||Bob").result, 5u);
    ASSERT_TRUE(WaitUntil([&] { return source->IsJobDone(JobHistoricalLog); }, 20000));
    EXPECT_EQ(rows(Job(1012, 4, viewer, u"0||Bob")), 4);
}

// The level a command needs is the user's level now: lowered while the
// client is logged on, the next command is refused; raised, it runs.
TEST_F(ServerFamilies, CommandsFollowTheUsersCurrentLevel) {
    const uint32_t op = LogOn(u"op", u"o");
    struct Case {
        int level;
        uint32_t answer;
    } cases[] = {{100, 1}, {0, 1001}, {0, 1001}, {5, 1}, {0, 1001}};
    for (const Case& c : cases) {
        project.ChangeUsers([&](auto& u) { u[u"op"].level = c.level; });
        EXPECT_EQ(Job(1039, 0, op, u"Start").result, c.answer) << c.level;
    }
    EXPECT_EQ(std::count(services.actions.begin(), services.actions.end(), CString(u"event Start")), 2);
}

TEST_F(ServerFamilies, AlarmFetchAcknowledgeAndReset) {
    const uint32_t op = LogOn(u"op", u"o");
    // Monitoring all areas with every status: the two current alarms.
    EXPECT_EQ(Send(1015, 0x1F, op, u"").result, 1u);
    ASSERT_EQ(project.observers.size(), 1u);
    Reply rows = Job(1016, 1, op, u"");
    EXPECT_EQ(rows.result, 1u);
    EXPECT_EQ(U8(rows.text).substr(0, 4), "101\x01");
    EXPECT_GE(rows.text.Find(u"\x02"
                             u"102\x01"),
              0);
    // A change the alarms report comes with the next fetch; a filter on the
    // area sends the other alarm as its id only.
    EXPECT_EQ(Send(1015, 0x1F, op, u"Boiler\t").result, 1u);
    EXPECT_EQ(project.observers.size(), 1u);
    CNetSourceMonitor* source = SourceOf(op);
    ASSERT_NE(source, nullptr);
    source->OnAlarmStateChanged(Handle(2), 0);
    source->OnAlarmStateChanged(Handle(1), 0);
    source->OnAlarmStateChanged(Handle(2), 0);
    rows = Job(1016, 1, op, u"");
    EXPECT_EQ(U8(rows.text).substr(0, 4), "102\x02");
    EXPECT_GE(rows.text.Find(u"101\x01"), 0);
    EXPECT_TRUE(Job(1016, 1, op, u"").text.IsEmpty());
    // One alarm by id; one the user may not read is not found.
    EXPECT_EQ(U8(Job(1016, 0, op, u"101").text).substr(0, 4), "101\x01");
    EXPECT_EQ(U8(Job(1016, 0, op, u"103").text), "Alarm cannot be found on the server");

    // Acknowledge and reset, by id and all.
    EXPECT_EQ(Send(1018, 101, op, u"").result, 1u);
    EXPECT_EQ(Send(1018, 103, op, u"").result, 1001u);
    EXPECT_EQ(Send(1018, 999, op, u"").result, 3u);
    EXPECT_EQ(Send(1018, -1, op, u"").result, 1u);
    EXPECT_EQ(Send(1018, -2, op, u"").result, 1u);
    // The probe's code change, as the frame sees it.
    MCMessage m;
    m.MsgCode = 1018;
    m.Param1 = uint32_t(-2);
    bool handled = false;
    server.HandleAlarmRequest(source, &m, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(m.MsgCode, 1043u);
    EXPECT_EQ(m.Result, 1u);
    free(m.Data);
    EXPECT_EQ(Send(1019, 102, op, u"").result, 1u);
    EXPECT_EQ(Send(1019, 103, op, u"").result, 1001u);
    EXPECT_EQ(Send(1019, -1, op, u"").result, 1u);
    EXPECT_EQ(services.acks[Handle(1)], 1);
    EXPECT_EQ(services.acks[nullptr], 1);
    EXPECT_EQ(services.acks[Handle(3)], 0);
    EXPECT_EQ(services.resets[Handle(2)], 1);
    EXPECT_EQ(services.resets[nullptr], 1);

    // The first answer of a fetch tells a changed sound state once.
    source->Sounding = true;
    Reply first = Send(1016, 1, op, u"");
    EXPECT_EQ(first.result, 5u);
    EXPECT_EQ(U8(first.text), "1");
    Job(1016, 1, op, u"");
    first = Send(1016, 1, op, u"");
    EXPECT_EQ(first.result, 5u);
    EXPECT_TRUE(first.text.IsEmpty());
    Job(1016, 1, op, u"");

    // Sound monitoring keeps the observer while alarm monitoring stops.
    EXPECT_EQ(Send(1046, 0, op, u"").result, 1u);
    EXPECT_EQ(Send(1017, 0, op, u"").result, 1u);
    EXPECT_EQ(project.observers.size(), 1u);
    EXPECT_EQ(Send(1047, 0, op, u"").result, 1u);
    EXPECT_TRUE(project.observers.empty());
}

TEST_F(ServerFamilies, ScriptRemoteTraceHasOneHolder) {
    const uint32_t op = LogOn(u"op", u"o"), admin = LogOn(u"admin", u"a");
    services.traceOutput = {u"line 1", u"line 2"};
    struct Case {
        uint32_t session;
        int32_t claim;
        const char16_t* text;
        uint32_t answer;
        const char* reply;
    } cases[] = {
        {op, 1, u"Fill\tstart", 1, "line 1"},
        {admin, 1, u"Fill\t", 9, ""},  // another source holds it
        {admin, -1, u"Fill\tx", 9, ""},  // nor may it exchange the holder's lines
        {admin, 0, u"Fill\t", 9, ""},  // nor end it
        {op, 1, u"Fill\t", 9, ""},  // already claimed
        {op, -1, u"fill\t", 1, "line 2"},  // names in any case
        {op, -1, u"Fill\t", 1, ""},
        {op, 0, u"Fill\t", 1, ""},
        {op, 0, u"Fill\t", 9, ""},  // not claimed any more
        {admin, 1, u"Fill\tgo", 1, ""},
    };
    for (const Case& c : cases) {
        const Reply r = Send(6006, c.claim, c.session, c.text);
        EXPECT_EQ(r.result, c.answer) << c.session << " " << c.claim << " " << U8(c.text);
        EXPECT_EQ(U8(r.text), c.reply) << c.session << " " << c.claim << " " << U8(c.text);
    }
    EXPECT_EQ(services.traceInput, (std::vector<CString>{u"start", u"go"}));
    EXPECT_TRUE(services.traceOn);
    // The holder's source goes: its trace ends, and another may claim it.
    Send(1007, 0, admin, u"");
    EXPECT_TRUE(WaitUntil([&] { return !services.traceOn; }, 10000));
    EXPECT_EQ(Send(6006, 1, op, u"Fill\t").result, 1u);
}
