// The database files of a project's variable database and the start of the
// real-time DBMS writer.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/RealTimeODBCThread.h"
#include "tests/runtime/rtdb/RtdbTestProject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace rtdbtest {
namespace {

class DBConnections : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override
    {
        rtdb::SetUserPasswordLookup(nullptr);
        CoUninitialize();
    }
};

TEST_F(DBConnections, FilesInTheDataFolder)
{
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

TEST_F(DBConnections, StartsTheWriterOnlyForARunningDatabase)
{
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

}  // namespace
}  // namespace rtdbtest
