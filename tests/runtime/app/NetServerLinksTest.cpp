// The project document answers the network server's jobs: a recipe written,
// listed, loaded and deleted by a client through the in-memory database, a
// data-logger page, and the refusals of names that are not the recipe's; a
// running script's trace lines reach the source that traces it, and the
// statistics report the project's scripts and counters.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/app/NetServerTablesLink.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerProjectRequests.h"
#include "runtime/network/ServerTableJobs.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/alarms/AlarmManager.h"
#include "tests/common/VariableWatcher.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using apptest::Section;

std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable>"
                         "<Variable><Name Type=\"9\" AreaType=\"1\" Address=\"8\">Code</Name></Variable>"
                         "</VariableList>";

const char kLoggers[] = "<DLRecipeList>"
                        "<DLRecipe><Name IsRecipe=\"1\">Batch</Name><DSN UseRoDuvariDI=\"1\"></DSN><Variables/>"
                        "<ColumnList><Column><Name Variable=\"Code\" RecipeIndex=\"1\">Code</Name></Column>"
                        "<Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
                        "</DLRecipeList>";

}  // namespace

TEST(NetServerLinks, RecipeJobsOnTheProjectsInMemoryTable) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    Imdb::SetSharedMappingName(plat::FromUtf8("netlinks-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        NetJobClient client;
        client.project = &doc;
        client.clientType = 7781;
        // A logged-on user who may write the recipe's variables.
        CNetUser user;
        user.AccessMask = 0xFFFFFFFFu;
        client.user = &user;
        const CString f(netjobs::FieldEnd), r(netjobs::RowEnd);

        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "No Messages");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|Lvl" + f + u"12" + r, 3)), "A1");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||B'2|Code|Lvl" + f + u"7" + r, 3)), "B'2");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "1\x02"
                                                                 "A1\x01\x02"
                                                                 "B'2\x01\x02");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||B'2|Code|", 2)), "2\x02"
                                                                    "7\x01\x02");
        // Names that are not the recipe's are refused before any statement.
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|QSYS_TABLE_INFO|A1|Code|", 4)).rfind("The Database Server", 0), 0u);
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|Secret" + f + u"1" + r, 3)).rfind("The Database Server", 0),
                  0u);
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|", 4)), "A1");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "1\x02"
                                                                 "B'2\x01\x02");
        // A data-logger page of the recipe's table: four fixed fields, the
        // reason empty, then the columns.
        const CString page = RunDataLoggerJob(client, u"Batch|", 10);
        EXPECT_EQ(page.Right(1), r);
        EXPECT_GE(page.Find(u"\x01\x01"
                            u"B'2\x01"
                            u"7\x02"),
                  0)
            << U8(page);
        EXPECT_EQ(U8(RunDataLoggerJob(client, u"Nothing|", 10)), "Data Logger/Recipe doesn't exist on server");
        // Statistics of a project without IL logic: an empty archive.
        EXPECT_TRUE(RunStatisticsJob(&doc, 11).Find(u"ILCode") < 0);
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    CloseIMDB();
}

TEST(NetServerLinks, ScriptTraceLinesReachTheTracingSource) {
    plat::basic::RegisterBasicEngineClass();
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("RESOURCES/Plant/Tracer.hmibas",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode OutLog=\"0\" "
                 "OutPrinter=\"0\">Sub Main()\n Dim i\n For i = 1 To 3\n  Debug.Print \"step \" &amp; i\n Next\n"
                 "End Sub</ScriptCode></KivResource>\n");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    // The application's run: scripts are started by name only while it is on.
    testutil::ScopedScriptRuntime running;
    CNetUser user;
    user.Name = u"op";
    user.Level = 1;
    int holder = 0, other = 0;
    CString reply, script;
    // A script that has not run has no executer to trace.
    EXPECT_EQ(ScriptRemoteTrace(&doc, &user, &holder, 1, u"Tracer\t", reply, script), 3u);
    EXPECT_NE(RunStatisticsJob(&doc, 10).Find(u"&lt;Unknown&gt;"), -1) << U8(RunStatisticsJob(&doc, 10));
    ASSERT_TRUE(doc.RunScript(u"Tracer", 0, FALSE));
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsProjectScriptRunning(&doc, u"Tracer"); }, 10000));

    ASSERT_EQ(ScriptRemoteTrace(&doc, &user, &holder, 1, u"Tracer\t", reply, script), 1u);
    EXPECT_TRUE(reply.IsEmpty());  // the run before the claim was not traced
    EXPECT_EQ(ScriptRemoteTrace(&doc, &user, &other, 1, u"Tracer\t", reply, script), 9u);
    ASSERT_TRUE(doc.RunScript(u"Tracer", 0, FALSE));
    std::vector<std::string> lines;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            if (ScriptRemoteTrace(&doc, &user, &holder, -1, u"Tracer\t", reply, script) == 1 && !reply.IsEmpty())
                lines.push_back(U8(reply));
            return lines.size() >= 3;
        },
        10000));
    EXPECT_EQ(lines, (std::vector<std::string>{"step 1", "step 2", "step 3"}));

    // The holder goes: the trace is free for another source, without the
    // lines the holder left.
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsProjectScriptRunning(&doc, u"Tracer"); }, 10000));
    ASSERT_TRUE(doc.RunScript(u"Tracer", 0, FALSE));
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsProjectScriptRunning(&doc, u"Tracer"); }, 10000));
    ReleaseScriptTrace(&doc, u"Tracer", &holder);
    EXPECT_EQ(ScriptRemoteTrace(&doc, &user, &other, 1, u"Tracer\t", reply, script), 1u);
    EXPECT_TRUE(reply.IsEmpty()) << U8(reply);
    ReleaseScriptTrace(&doc, u"Tracer", &other);

    // The script's state and the loaded-scripts counter.
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsProjectScriptRunning(&doc, u"Tracer"); }, 10000));
    const CString scripts = RunStatisticsJob(&doc, 10);
    EXPECT_NE(scripts.Find(u"key=\"Tracer\" value=\"Stopped (Tot.Time "), -1) << U8(scripts);
    NetClientCounts clients;
    clients.tcp = 2;
    const CString runtime = RunStatisticsJob(&doc, 9, clients);
    EXPECT_NE(runtime.Find(u"key=\"16510\" value=\"1\""), -1) << U8(runtime);
    EXPECT_NE(runtime.Find(u"key=\"16516\" value=\"2\""), -1) << U8(runtime);
    ASSERT_TRUE(doc.StopProject(nullptr));
}

// A name typed with a domain logs on as the user it names, and what the
// server records is the account's own name, not the spelling.
TEST(NetServerLinks, LogOnsRecordTheAccountsOwnName) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings",
                                         "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Operators</Name><UsersList>"
                                         "<User><Name Password=\"op\">operator</Name></User>"
                                         "<User><Name Password=\"en\" Level=\"1023\">engineer</Name></User>"
                                         "</UsersList></UserGroup></UserGroupsList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_NE(doc.GetNetwork(), nullptr);
    for (const char16_t* typed : {u"operator", u"Chief Engineer\\operator", u"operator@engineer"}) {
        CNetUser found;
        ASSERT_TRUE(doc.GetNetwork()->CheckUserLogon(typed, u"op", false, found)) << U8(typed);
        EXPECT_EQ(U8(found.Name), "operator") << U8(typed);
        EXPECT_LT(found.Level, 1023) << U8(typed);
    }
    CNetUser found;
    EXPECT_FALSE(doc.GetNetwork()->CheckUserLogon(u"operator@engineer", u"en", false, found));
}

// A network session asks at each request for its account as it is now: a
// run-time user disabled, removed or given a new password no longer holds;
// a new level or mask is told; the default account holds while password
// management is off.
TEST(NetServerLinks, SessionsFindTheirAccountAsItIsNow) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings",
                                         "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Operators</Name><UsersList>"
                                         "<User><Name Password=\"op\">operator</Name></User>"
                                         "</UsersList></UserGroup></UserGroupsList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CProjectNetwork* net = doc.GetNetwork();
    CUserManager* users = doc.GetUserManager();
    ASSERT_NE(net, nullptr);
    ASSERT_NE(users, nullptr);
    auto* group = new CUserGroup(users->GetHost());
    group->m_strName = u"Panel";
    auto* rt = new CUser(group);
    rt->m_strName = u"rt";
    rt->m_nLevel = 20;
    rt->m_dwAccessMask = 0x0001;
    rt->SetStoredPasswords(u"p", u"");
    group->AddUser(rt);
    {
        std::lock_guard<std::recursive_mutex> guard(users->UserLock());
        users->RuntimeGroups().push_back(group);
    }
    users->RebuildRuntimeUserMap();

    CNetUser session, now;
    ASSERT_TRUE(net->CheckUserLogon(u"rt", u"p", false, session));
    ASSERT_TRUE(net->CurrentUser(session, now));
    EXPECT_EQ(now.Level, 20);
    EXPECT_EQ(now.AccessMask, 0x0001u);
    EXPECT_EQ(now.Credential, session.Credential);
    rt->m_nLevel = 3;
    rt->m_dwAccessMask = 0x0006;
    ASSERT_TRUE(net->CurrentUser(session, now));
    EXPECT_EQ(now.Level, 3);
    EXPECT_EQ(now.AccessMask, 0x0006u);
    rt->m_bAccountDisabled = true;
    EXPECT_FALSE(net->CurrentUser(session, now));
    rt->m_bAccountDisabled = false;
    rt->SetStoredPasswords(u"new", u"");
    ASSERT_TRUE(net->CurrentUser(session, now));
    EXPECT_NE(now.Credential, session.Credential);
    {
        std::lock_guard<std::recursive_mutex> guard(users->UserLock());
        group->RemoveUser(rt);
        delete rt;
    }
    users->RebuildRuntimeUserMap();
    EXPECT_FALSE(net->CurrentUser(session, now));

    // A design user, and an unknown name that logged on as the default account.
    ASSERT_TRUE(net->CheckUserLogon(u"Chief Engineer\\operator", u"op", false, session));
    EXPECT_TRUE(net->CurrentUser(session, now));
    ASSERT_TRUE(net->CheckUserLogon(u"stranger", u"", false, session));
    EXPECT_TRUE(net->CurrentUser(session, now)) << U8(session.Name);
}

namespace {

// The value of one statistics row in a report; "<none>" when the row is missing.
std::string Row(const CString& report, UINT id) {
    CString key;
    key.Format(u"key=\"%u\" value=\"", id);
    const int at = report.Find(key);
    if (at < 0) return "<none>";
    const int start = at + key.GetLength();
    return U8(report.Mid(start, report.Find(u'"', start) - start));
}

}  // namespace

// A listener whose in-use marks count as a device's.
class IOWatcher : public testutil::CVariableWatcher, public CIORequester {};

// The statistics request (6003) answers every row; the counters the program
// keeps follow what the project does.
TEST(NetServerLinks, StatisticsAnswerEveryRowAndFollowTheProject) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("RESOURCES/Plant/Main.hmimenu",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Menu><MenuItemList><MenuItem><type "
                 "caption=\"Go\">0</type></MenuItem></MenuItemList></Menu>\n");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    CString report = RunStatisticsJob(&doc, 9);
    for (UINT id = 16500; id <= 16553; ++id) EXPECT_NE(Row(report, id), "<none>") << id;
    // The historical log runs with the project: its queue is a count.
    const std::string log = Row(report, 16500);
    EXPECT_FALSE(log.empty() || log == "-") << log;
    EXPECT_EQ(Row(report, 16513), "0");
    // Pools answer their live and peak counts, also before an object of
    // theirs was made; the charts and OLE objects have no pool.
    EXPECT_NE(Row(report, 16546).find(" ("), std::string::npos) << Row(report, 16546);
    // No button lives now; its peak is the process's (earlier tests made some).
    EXPECT_EQ(Row(report, 16531).rfind("0 (", 0), 0u) << Row(report, 16531);
    EXPECT_EQ(Row(report, 16532), "");
    EXPECT_EQ(Row(report, 16534), "");

    // Objects made and gone move the rectangle pool's live count; its peak stays.
    auto live = [](const std::string& pair) { return std::stoul(pair.substr(0, pair.find(' '))); };
    const unsigned long before = live(Row(RunStatisticsJob(&doc, 9), 16526));
    {
        std::vector<std::unique_ptr<CDrawRect>> rects;
        for (int i = 0; i < 3; ++i) rects.push_back(std::make_unique<CDrawRect>(RECT{0, 0, 10, 10}));
        EXPECT_EQ(live(Row(RunStatisticsJob(&doc, 9), 16526)), before + 3);
    }
    report = RunStatisticsJob(&doc, 9);
    EXPECT_EQ(live(Row(report, 16526)), before);
    EXPECT_GE(std::stoul(Row(report, 16526).substr(Row(report, 16526).find('(') + 1)), before + 3);

    ASSERT_NE(doc.GetMenuResource(u"Main"), nullptr);
    EXPECT_EQ(Row(RunStatisticsJob(&doc, 9), 16513), "1");

    // An alarm observer is a subscription while it is registered.
    CAlarmManager* alarms = doc.GetAlarmManager();
    ASSERT_NE(alarms, nullptr);
    const unsigned long subscribed = std::stoul(Row(report, 16509));
    IOWatcher observer;
    alarms->RegisterAlarmObserver(&observer, nullptr);
    EXPECT_EQ(std::stoul(Row(RunStatisticsJob(&doc, 9), 16509)), subscribed + 1);
    alarms->UnregisterAlarmObserver(&observer);
    EXPECT_EQ(std::stoul(Row(RunStatisticsJob(&doc, 9), 16509)), subscribed);

    // A variable a device requester takes in use adds its bytes to the
    // process's total, and the peak follows.
    CDBVariableObj* level = doc.GetDatabase()->FindVariable(u"Level");
    ASSERT_NE(level, nullptr);
    const unsigned long bytes = std::stoul(Row(report, 16514));
    level->SetInUse(TRUE, &observer, 0, nullptr, TRUE);
    report = RunStatisticsJob(&doc, 9);
    EXPECT_EQ(std::stoul(Row(report, 16514)), bytes + unsigned(level->ValueSize));
    EXPECT_GE(std::stoul(Row(report, 16515)), bytes + unsigned(level->ValueSize));
    level->SetInUse(FALSE, &observer, 0, nullptr, TRUE);
    EXPECT_EQ(std::stoul(Row(RunStatisticsJob(&doc, 9), 16514)), bytes);

    // The expression manager exists from the first expression on and counts
    // what it computes, now and at most.
    {
        plat::basic::RegisterBasicEngineClass();
        testutil::ScopedScriptRuntime engine;
        ASSERT_NE(doc.GetDatabase()->FindReference(u"Level*2", TRUE), nullptr);
        ASSERT_NE(doc.GetDatabase()->FindReference(u"Level+1", TRUE), nullptr);
        EXPECT_EQ(Row(RunStatisticsJob(&doc, 9), 16507), "2 (2)");
    }

    // Transports the server does not run have no outgoing row; those it runs
    // answer their waiting messages.
    EXPECT_EQ(Row(report, 16517), "");
    NetClientCounts clients;
    clients.tcpOutgoing = 4;
    clients.localOutgoing = 0;
    report = RunStatisticsJob(&doc, 9, clients);
    EXPECT_EQ(Row(report, 16517), "4");
    EXPECT_EQ(Row(report, 16519), "");
    EXPECT_EQ(Row(report, 16523), "0");
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));
    EXPECT_EQ(Row(RunStatisticsJob(&doc, 9), 16500), "-");
}

// A plan's write mask over the network reads as the variables' and recipes'
// masks do: 0 is open to every logged-on user, as is the everyone mask; any
// other mask must share a bit with the user's.
TEST(NetServerLinks, SchedulerPlanWriteMaskZeroIsOpen) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings",
                                         "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Operators</Name><UsersList>"
                                         "<User><Name Password=\"op\" AccessLevel=\"1\">operator</Name></User>"
                                         "</UsersList></UserGroup></UserGroupsList>"));
    folder.Write("plant.hmisch",
                 Section("SchedulerObject", "<SchedulerList><Scheduler><Name type=\"12\" Enable=\"1\">Shift</Name>"
                                            "</Scheduler></SchedulerList>"));
    InstallNetServerProjectLink();
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    CSchedulerObject* plan = doc.FindScheduler(u"Shift");
    ASSERT_NE(plan, nullptr);
    CNetUser user;
    user.Name = u"operator";
    INetProjectServices* services = GetNetProjectServices();
    ASSERT_NE(services, nullptr);
    CString text;
    ASSERT_TRUE(services->ReadSchedulerPlan(&doc, &user, CString(), u"Shift", 0, text));
    const struct {
        DWORD mask;
        uint32_t result;
    } cases[] = {{0, 1}, {0xFFFF0000u, 1}, {0x1, 1}, {0x2, 1001}};
    for (const auto& c : cases) {
        plan->AccessLevelWrite = c.mask;
        EXPECT_EQ(services->WriteSchedulerPlan(&doc, &user, CString(), u"Shift", 0, text), c.result) << c.mask;
    }
    ASSERT_TRUE(doc.StopProject(nullptr));
}
