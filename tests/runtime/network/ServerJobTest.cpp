// The server's job processor, driven as a worker drives it, and the source
// record's services: reply addresses, the activity log, server addresses.
#include "platform/platform.h"

#include "tests/runtime/network/ClientStation.h"
#include "tests/runtime/network/ServerTestHelpers.h"

#include "platform/mfc/Exception.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/network/ClientRules.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkStrings.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using nettest::CFakeProject;
using nettest::ClientStation;
using nettest::FreePort;
using nettest::Reply;
using testutil::WaitUntil;

namespace {
// A project whose user-map job fails while asked to.
class CFailingProject : public CFakeProject {
public:
    std::atomic<int> failures{0};
    void BuildUserVariableMap(const CNetUser& u) override {
        if (failures > 0) {
            --failures;
            AfxThrowMemoryException();
        }
        CFakeProject::BuildUserVariableMap(u);
    }
};
}  // namespace

class ServerJobs : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        project.users[u"admin"] = {u"a", 1023};
        source = server.AddSource(u"SOCKET:10.0.0.1:5000", server.TCPSources, 1);
        ASSERT_NE(source, nullptr);
        source->HasUser = true;
        source->User.Name = u"admin";
    }
    void TearDown() override { DestroyOutputWindow(); }
    void RunTurn() {
        CNetSourceMonitor* s = server.TakeReadySource();
        ASSERT_EQ(s, source);
        s->ProcessJob();
        server.ReleaseSource(s);
    }
    CFailingProject project;
    CNetworkServer server{nullptr, &project};
    CNetSourceMonitor* source = nullptr;
};

TEST_F(ServerJobs, KindsRunOnceEachInQueueOrder) {
    server.QueueJob(source, JobHistoricalLog);
    server.QueueJob(source, JobAlarmRows);
    server.QueueJob(source, JobHistoricalLog);
    ASSERT_EQ(source->PendingJobs.size(), 2u);
    RunTurn();
    EXPECT_TRUE(source->IsJobDone(JobHistoricalLog));
    EXPECT_FALSE(source->IsJobDone(JobAlarmRows));
    RunTurn();
    EXPECT_TRUE(source->IsJobDone(JobAlarmRows));
    EXPECT_TRUE(source->PendingJobs.empty());
    EXPECT_EQ(server.TakeReadySource(), nullptr);
    // Nothing pending: the record is left as it is.
    source->ProcessJob();
    EXPECT_TRUE(source->IsJobDone(JobHistoricalLog));
}

TEST_F(ServerJobs, KindsWithoutAJobAreConsumedWithoutAFlag) {
    for (int kind : {8, 12, 13, 40}) server.QueueJob(source, ServerJobKind(kind));
    for (int i = 0; i < 4; ++i) RunTurn();
    EXPECT_TRUE(source->PendingJobs.empty());
    for (int kind = 1; kind <= 16; ++kind) EXPECT_FALSE(source->IsJobDone(ServerJobKind(kind))) << kind;
}

TEST_F(ServerJobs, FlagsOfKindsDoNotDisturbEachOther) {
    // The request thread and a worker change flags of different kinds at once.
    std::atomic<bool> go{false};
    std::thread worker([&] {
        while (!go) {}
        for (int i = 0; i < 20000; ++i) source->SetJobDone(JobAlarmRows, i % 2 == 0);
    });
    go = true;
    for (int i = 0; i < 20000; ++i) source->SetJobRequested(JobHistoricalLog, true);
    worker.join();
    EXPECT_TRUE(source->IsJobRequested(JobHistoricalLog));
    EXPECT_FALSE(source->IsJobDone(JobAlarmRows));
}

TEST_F(ServerJobs, AfterAFailureEveryKindAnswersAgain) {
    for (ServerJobKind k : {JobHistoricalLog, JobTraceQuery, JobOpenScreen, JobVariableList, JobRecipe})
        source->SetJobRequested(k, true);
    source->ResetJobsAfterFailure();
    // The query kinds that were asked for answer with the error ...
    EXPECT_TRUE(source->IsJobDone(JobHistoricalLog));
    EXPECT_TRUE(source->IsJobDone(JobTraceQuery));
    EXPECT_EQ(source->HisLogResult, CString(u"Generic Server Error"));
    EXPECT_EQ(source->TraceResult, CString(u"Generic Server Error"));
    EXPECT_FALSE(source->IsJobDone(JobDataLoggerQuery));  // not asked for
    // ... the others start afresh with their next request.
    for (ServerJobKind k : {JobOpenScreen, JobVariableList, JobRecipe}) {
        EXPECT_FALSE(source->IsJobRequested(k)) << int(k);
        EXPECT_FALSE(source->IsJobDone(k)) << int(k);
    }
}

TEST(ServerJobWorkers, AFailedJobIsQueuedAfreshByItsNextRequest) {
    CFailingProject project;
    project.users[u"admin"] = {u"a", 1023};
    project.failures = 1;
    CNetworkServer server(nullptr, &project);
    server.Settings.TCP.Port = FreePort();
    server.Settings.NetworkJobProcessingPoolSize = 1;
    ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
    server.ResumeThreads();
    {
        ClientStation client(server.Settings.TCP.Port, FreePort());
        Reply logon = client.Send(1001, 0, u"admin\ta");
        ASSERT_EQ(logon.result, 1u);
        const uint32_t s = uint32_t(_wtoi(logon.text.GetString()));
        EXPECT_EQ(client.Send(1005, s, u"").result, 5u);
        EXPECT_TRUE(WaitUntil([&] { return project.failures == 0; }, 10000));
        Reply r;
        EXPECT_TRUE(WaitUntil(
            [&] {
                r = client.Send(1005, s, u"");
                return r.result != 5;
            },
            10000));
        EXPECT_EQ(r.result, 1u);
        EXPECT_GE(r.text.Find(u"Level"), 0);
    }
    server.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
}

TEST_F(ServerJobs, ReplyAddressesFromATable) {
    server.Settings.UDP.Port = 2000;
    struct Case {
        const char16_t* address;
        const char16_t* reply;
    } cases[] = {
        {u"udp:192.168.1.5:20000", u"udp:192.168.1.5:2000|MSQ"},
        {u"socket:10.0.0.2:1234", u"socket:10.0.0.2:1234|MSQ"},
        {u"MMF:SolvaneHMICEMMFClient6(23114)", u"MMF:SolvaneHMICEMMF23114|MSQ"},
        {u"mmf:somewhere", u""},
        {u"udp", u"udp|MSQ"},
    };
    for (const Case& c : cases) {
        CNetSourceMonitor s(&server, c.address);
        s.SetReplyAddress();
        EXPECT_EQ(s.ReplyAddress, CString(c.reply)) << CString(c.address).ToUtf8();
        EXPECT_TRUE(s.Has(CNetSourceMonitor::Notify));
    }
}

TEST_F(ServerJobs, ObjectTextShowsTheUser) {
    CNetSourceMonitor s(&server, u"socket:10.0.0.2:1234-5");
    EXPECT_EQ(s.GetObjectText(), CString(u"socket:10.0.0.2:1234-5"));
    s.HasUser = true;
    s.User.Name = u"op";
    EXPECT_EQ(s.GetObjectText(), CString(u"socket:10.0.0.2:1234-5 (op)"));
}

TEST_F(ServerJobs, ActivityLogRotatesBySizeAndIsNamedFromOurOwnRecord) {
    testutil::ScopedDataRoot root("netlog");
    ASSERT_TRUE(CreateDirectoryW(u"\\NetLogs", nullptr));
    project.logPath = u"\\NetLogs\\";
    server.Settings.MaxNetworkUserLogFileLength = 1;
    source->ClientType = ClientTypeNativeCE;
    ASSERT_TRUE(source->StartActivityLog());
    EXPECT_EQ(source->ActivityLogPath(), CString(u"\\NetLogs\\SOCKET_10.0.0.1_5000adminNative WinCE1.log"));
    for (int i = 0; i < 10; ++i) source->WriteActivityLine(u"Requested variable monitoring get (Level, 0), Result = 1");
    EXPECT_EQ(source->ActivityLogPath(), CString(u"\\NetLogs\\SOCKET_10.0.0.1_5000adminNative WinCE2.log"));
    // A request's own line, while the log is open.
    MsgConnect::MCMessage stop;
    stop.MsgCode = 1004;
    SetMessageText(stop, u"Nothing");
    bool handled = false;
    server.HandleVariableRequest(source, &stop, handled);
    free(stop.Data);
    EXPECT_EQ(stop.Result, 3u);
    source->CloseActivityLog();
    {
        std::ifstream in(std::filesystem::path(root.Path()) / "NetLogs" / "SOCKET_10.0.0.1_5000adminNative WinCE2.log",
                         std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string expected;
        for (char c : std::string("\tStopped variable monitoring (Nothing, 0), Result = 3\r\n")) expected += {c, '\0'};
        EXPECT_NE(bytes.find(expected), std::string::npos);
    }
    const std::filesystem::path first =
        std::filesystem::path(root.Path()) / "NetLogs" / "SOCKET_10.0.0.1_5000adminNative WinCE1.log";
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_GE(std::filesystem::file_size(first), 1024u);
    std::ifstream in(first, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // UTF-16 little-endian, no byte-order mark, a tab after the time, CR LF.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_NE(uint8_t(bytes[0]), 0xFF);
    EXPECT_NE(bytes.find(std::string("\t\0R", 3)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);

    // A user name with path characters stays inside the folder.
    source->User.Name = u"..\\..\\x";
    ASSERT_TRUE(source->StartActivityLog());
    EXPECT_EQ(source->ActivityLogPath().Find(u"\\..\\"), -1);
    EXPECT_EQ(source->ActivityLogPath().Left(9), CString(u"\\NetLogs\\"));
    EXPECT_EQ(source->ActivityLogPath().Mid(9).FindOneOf(u"\\/"), -1);
}

TEST_F(ServerJobs, ServerAddressesFromATable) {
    server.Settings.TCP.Port = 2001;
    server.Settings.UDP.Port = 2002;
    server.Settings.HTTP.Port = 2003;
    struct Case {
        const char16_t* name;
        int protocol;
        bool local;
        const char16_t* address;
    } cases[] = {
        {u"LOCALHOST", 2, true, u"mmf:SolvaneHMICEMMF|MSQ"},
        {u"127.0.0.1", 1, true, u"mmf:SolvaneHMICEMMF|MSQ"},
        {u"LOCALHOST", 2, false, u"udp:LOCALHOST:2002|MSQ"},
        {u"plc7", 0, false, u"socket:plc7:2001|MSQ"},
        {u"plc7", 1, true, u"socket:plc7:2001|MSQ"},
        {u"plc7", 3, false, u"http:plc7:2003|MSQ"},
        {u"plc7", 5, false, u""},
        {u"plc7", -1, true, u""},
    };
    CNetworkClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8() + " " + std::to_string(c.protocol));
        server.Settings.Local.Enabled = c.local;
        CClientRules rules(&client, c.name);
        rules.defProtocol = BYTE(c.protocol);
        EXPECT_EQ(server.BuildRemoteAddress(rules), CString(c.address));
    }
}

TEST_F(ServerJobs, ServerTextsWithoutTheLanguageLibraryAreTheProgramsOwn) {
    // The station's own language, for this test.
    const CString own = GetGlobalData().LocaleName();
    GetGlobalData().SetLocaleName(u"ITA-ITA");
    source->ClientLanguage = u"DE";
    // Before the client sent its view settings the language is not used.
    EXPECT_EQ(source->GetServerText(IDS_NET_JOB_NO_MESSAGES), CString(u"No Messages"));
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocDE.dll"), 0);
    source->Flags |= CNetSourceMonitor::ViewSettingsReceived;
    // A client's refresh asks for texts every second: the missing library is
    // looked for and reported once.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(source->GetServerText(IDS_NET_JOB_NO_MESSAGES), CString(u"No Messages"));
        EXPECT_EQ(source->GetServerText(IDS_NET_JOB_GENERIC_ERROR), CString(u"Generic Server Error"));
    }
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocDE.dll"), 1);
    source->ClientLanguage = u"ENU-USA";
    for (int i = 0; i < 5; ++i) source->GetServerText(IDS_NET_JOB_NO_MESSAGES);
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocENU-USA.dll"), 1);
    // The language names a file only by its letters.
    source->ClientLanguage = u"../../x";
    source->GetServerText(IDS_NET_JOB_NO_MESSAGES);
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocx.dll"), 1);
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLoc../"), 0);
    // Another client (a new session) in a language already found missing:
    // the program's texts, and no second line.
    CNetSourceMonitor* other = server.AddSource(u"SOCKET:10.0.0.2:5000", server.TCPSources, 2);
    ASSERT_NE(other, nullptr);
    other->Flags |= CNetSourceMonitor::ViewSettingsReceived;
    other->ClientLanguage = u"ENU-USA";
    EXPECT_EQ(other->GetServerText(IDS_NET_JOB_NO_MESSAGES), CString(u"No Messages"));
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocENU-USA.dll"), 1);
    // A client in the station's own language needs no library at all.
    other->ClientLanguage = u"ita-ita";
    EXPECT_EQ(other->GetServerText(IDS_NET_JOB_NO_MESSAGES), CString(u"No Messages"));
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocita"), 0);
    EXPECT_EQ(nettest::PageLines(u"Network Services", u"ServerLocITA"), 0);
    GetGlobalData().SetLocaleName(own);
}
