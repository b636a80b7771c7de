// The database files of a project's variable database and the start of the
// real-time DBMS writer.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/RealTimeODBCThread.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "tests/runtime/rtdb/RtdbTestProject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace rtdbtest {
namespace {

class DBConnections : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override {
        rtdb::SetUserPasswordLookup(nullptr);
        CoUninitialize();
    }
};

TEST_F(DBConnections, FilesInTheDataFolder) {
    ProjectFolder folder;
    CTestProject project(folder);
    CDBVariableDoc db(&project);
    db.SetProjectLocation(folder.ProjectPath(), folder.DataPath());

    // Named after the project, created when missing; the trace database in
    // memory touches no file.
    EXPECT_EQ(rtdb::GetTraceDBConnectionString(db, TRUE).ToUtf8(), "");
    EXPECT_FALSE(fs::exists(folder.Host("DATA/Plant_TraceDB.sdf")));
    EXPECT_TRUE(rtdb::OpenTraceDB(db, TRUE));
    EXPECT_EQ(rtdb::GetRealTimeDBConnectionString(db), folder.Path("DATA\\Plant_RealTimeDB.sdf"));
    EXPECT_TRUE(fs::exists(folder.Host("DATA/Plant_RealTimeDB.sdf")));
    EXPECT_TRUE(rtdb::OpenRealTimeDB(db));
    EXPECT_TRUE(rtdb::OpenTraceDB(db, FALSE));
    EXPECT_TRUE(fs::exists(folder.Host("DATA/Plant_TraceDB.sdf")));

    // A Dsn names the file; a user that the project does not know gives no password.
    rtdb::SetUserPasswordLookup([](CWdeDoc*, const CString& user, CString& password) -> BOOL {
        if (user != u"Boss") return FALSE;
        password = u"pw";
        return TRUE;
    });
    db.RealTimeDBMSSettings.Dsn = u"Mirror";
    db.RealTimeDBMSSettings.User = u"Nobody";
    CString password = u"x";
    EXPECT_EQ(rtdb::GetRealTimeDBConnectionString(db, &password), folder.Path("DATA\\Mirror.sdf"));
    EXPECT_EQ(password.ToUtf8(), "");
    db.RealTimeDBMSSettings.User = u"Boss";
    rtdb::GetRealTimeDBConnectionString(db, &password);
    EXPECT_EQ(password.ToUtf8(), "pw");

    // A file that is no database cannot be opened.
    db.RealTimeDBMSSettings.Dsn = u"Broken";
    { std::ofstream(folder.Host("DATA/Broken.sdf")) << std::string(5000, 'z'); }
    EXPECT_FALSE(rtdb::OpenRealTimeDB(db));
}

TEST_F(DBConnections, StartsTheWriterOnlyForARunningDatabase) {
    ProjectFolder folder;
    CTestProject project(folder);
    CDBVariableDoc db(&project);
    db.SetProjectLocation(folder.ProjectPath(), folder.DataPath());
    CGlobalData& gd = GetGlobalData();
    const bool components = gd.m_bDBComponentsPresent;
    gd.m_bDBComponentsPresent = true;
    EXPECT_EQ(rtdb::StartRealTimeDBMSManager(db), nullptr);  // not started
    db.DatabaseRunning = 1;
    CRealTimeODBCThread* link = rtdb::StartRealTimeDBMSManager(db);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->DataSource, folder.Path("DATA\\Plant_RealTimeDB.sdf"));
    EXPECT_TRUE(link->WaitForExit(30000, 50));
    delete link;
    gd.m_bDBComponentsPresent = false;
    EXPECT_EQ(rtdb::StartRealTimeDBMSManager(db), nullptr);
    gd.m_bDBComponentsPresent = components;
    db.DatabaseRunning = 0;
}

// A writer that keeps what it is handed.
class CKeepingTraceWriter : public CSafeWinThreadPointer {
public:
    std::vector<CString> Items;
};

CDBVariableDoc* g_parentDatabase = nullptr;

// A child project's database without a writer hands its changes to the
// parent's; a top project's are not traced; one with a writer keeps its own.
TEST_F(DBConnections, AChildWithoutWriterTracesThroughItsParent) {
    ProjectFolder folder;
    CTestProject parentProject(folder), childProject(folder);
    CDBVariableDoc parent(&parentProject), child(&childProject);
    rtdb::ProjectServices saved = rtdb::GetProjectServices();
    rtdb::ProjectServices services = saved;
    g_parentDatabase = &parent;
    services.GetParentDatabase = [](CWdeDoc* project) -> CDBVariableDoc* {
        return project == g_parentDatabase->GetProjectDoc() ? nullptr : g_parentDatabase;
    };
    rtdb::SetProjectServices(services);
    rtdb::SetTraceWriter(nullptr, [](CSafeWinThreadPointer* writer, const rtdb::TraceEntry& entry) -> BOOL {
        static_cast<CKeepingTraceWriter*>(writer)->Items.push_back(entry.itemName);
        return TRUE;
    });
    rtdb::TraceEntry entry;
    entry.itemName = u"Child:Level";
    EXPECT_FALSE(child.AddTraceEntry(entry));  // the parent has no writer either
    CKeepingTraceWriter parentWriter, childWriter;
    parent.TraceManager = &parentWriter;
    EXPECT_TRUE(child.AddTraceEntry(entry));
    EXPECT_EQ(parentWriter.Items, std::vector<CString>{u"Child:Level"});
    child.TraceManager = &childWriter;
    entry.itemName = u"Child:Flow";
    EXPECT_TRUE(child.AddTraceEntry(entry));
    EXPECT_EQ(childWriter.Items, std::vector<CString>{u"Child:Flow"});
    EXPECT_EQ(parentWriter.Items.size(), 1u);
    parent.TraceManager = nullptr;
    EXPECT_FALSE(parent.AddTraceEntry(entry));
    child.TraceManager = nullptr;
    rtdb::SetTraceWriter(nullptr, nullptr);
    rtdb::SetProjectServices(saved);
}

}  // namespace
}  // namespace rtdbtest
