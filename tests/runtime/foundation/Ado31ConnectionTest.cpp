// The ADO CE wrappers and the database-file helpers: failure texts on the
// DBMS log, creation, and repair and compaction with their backup files.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class SqlCeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        root_ = std::filesystem::temp_directory_path() /
                ("sqlcefiles-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        plat::SetDataRoot(root_.string());
        GetKivXCEApp().SetSettingsFilePath(u"\\sqlce.ini");
        CDynHistoryCtrl::SetEchoToStderr(false);
        CreateHeadlessOutputWindow();
    }
    void TearDown() override
    {
        DestroyOutputWindow();
        GetKivXCEApp().SetSettingsFilePath(u"");
        plat::SetDataRoot("");
        std::filesystem::remove_all(root_);
        CoUninitialize();
    }
    std::string Host(const char* name) const { return (root_ / name).string(); }
    bool Exists(const char* name) const { return std::filesystem::exists(root_ / name); }
    std::string Content(const char* name) const
    {
        std::ifstream in(Host(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Junk(const char* name) const { std::ofstream(Host(name), std::ios::binary) << std::string(6000, 'j'); }
    std::string Cli(const char* name, const std::string& sql) const
    {
        std::string cmd = "sqlite3 '" + Host(name) + "' \"" + sql + "\" 2>&1", out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    static std::string LastDbmsLine()
    {
        auto lines = GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines();
        return lines.empty() ? std::string() : lines.back().text.ToUtf8();
    }
    void MakeDatabase(const char16_t* file)
    {
        ASSERT_TRUE(CreateSQLCEDatabase(file, u""));
        CSQLDatabase db;
        ASSERT_TRUE(db.OpenSQLCE(file, u""));
        db.ExecuteSQL(u"CREATE TABLE T (a Integer)");
        db.ExecuteSQL(u"insert into T (a) values (42)");
    }

    std::filesystem::path root_;
};

TEST_F(SqlCeFiles, ErrorTextsAndFailedOpen)
{
    EXPECT_EQ(ComErrorText(u"OpenConnection : ", E_FAIL).ToUtf8(), "OpenConnection :  Unspecified error 80004005");
    EXPECT_EQ(ComErrorText(u"X:", SHMI_HR(0x80040E14)).ToUtf8(), "X: Can't get error description 80040E14");

    CSQLDatabase db;
    EXPECT_FALSE(db.OpenSQLCE(u"\\none.sdf", u""));
    EXPECT_EQ(static_cast<ULONG>(db.LastError), 0x80004005u);
    const std::string line = LastDbmsLine();
    EXPECT_NE(line.find("OpenConnection :  Unspecified error 80004005"), std::string::npos) << line;

    Ado31Field empty;
    EXPECT_EQ(empty.GetType(), 11);
    EXPECT_EQ(empty.GetName().ToUtf8(), "");
    Ado31Connection none;
    EXPECT_EQ(none.Open(u"Data Source=\\x.sdf"), E_FAIL);
    EXPECT_FALSE(none.Execute(u"select 1", nullptr));
}

TEST_F(SqlCeFiles, CompactKeepsRows)
{
    MakeDatabase(u"\\Trace.SDF");
    ASSERT_TRUE(CompactSQLCEDatabase(u"\\Trace.SDF", u""));
    // Names are handled in lower case; the path still finds the file.
    EXPECT_EQ(Cli("trace.sdf", "select a from T"), "42\n");
    EXPECT_TRUE(Exists("trace.bak"));
    CSQLDatabase db;
    EXPECT_TRUE(db.OpenSQLCE(u"\\Trace.SDF", u""));
}

TEST_F(SqlCeFiles, FailedRepairKeepsTheOriginal)
{
    Junk("bad.sdf");
    const std::string before = Content("bad.sdf");
    EXPECT_FALSE(CompactSQLCEDatabase(u"\\bad.sdf", u""));
    EXPECT_EQ(Content("bad.sdf"), before);
    EXPECT_FALSE(Exists("bad.bak"));
    EXPECT_FALSE(Exists("bad.err"));
    const std::string line = LastDbmsLine();
    EXPECT_NE(line.find("Failed to repair and compact the source database '\\bad.sdf'"), std::string::npos) << line;
    // No new, empty database took its place.
    EXPECT_FALSE(CreateSQLCEDatabase(u"\\bad.sdf", u""));
}

TEST_F(SqlCeFiles, NothingToDo)
{
    Junk("plain.db");
    EXPECT_TRUE(CompactSQLCEDatabase(u"\\plain.db", u""));
    EXPECT_TRUE(Exists("plain.db"));

    std::ofstream(Host("sqlce.ini"), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Settings><General>"
           "<CompactAndRepairEnabled>0</CompactAndRepairEnabled></General></Settings>";
    GetKivXCEApp().SetSettingsFilePath(u"\\sqlce.ini");
    Junk("off.sdf");
    EXPECT_TRUE(CompactSQLCEDatabase(u"\\off.sdf", u""));
    EXPECT_TRUE(Exists("off.sdf"));
    EXPECT_FALSE(Exists("off.bak"));
}

TEST_F(SqlCeFiles, CreateLeavesExistingFiles)
{
    Junk("x.sdf");
    EXPECT_FALSE(CreateSQLCEDatabase(u"\\x.sdf", u""));
    EXPECT_EQ(Content("x.sdf"), std::string(6000, 'j'));
    GetGlobalData().m_strADOCEExtendedOptions = u"Max Database Size=256";
    EXPECT_TRUE(CreateSQLCEDatabase(u"\\y.sdf", u"pw"));
    GetGlobalData().m_strADOCEExtendedOptions.Empty();
    EXPECT_EQ(Cli("y.sdf", "pragma application_id"), "1397\n");
}

}  // namespace
