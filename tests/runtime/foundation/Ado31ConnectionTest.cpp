// The ADO CE wrappers and the database-file helpers: failure texts on the
// DBMS log, creation, and repair and compaction with their backup files.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

class SqlCeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_root =
            std::filesystem::temp_directory_path() / ("sqlcefiles-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        GetKivXCEApp().SetSettingsFilePath(u"\\sqlce.ini");
        CDynHistoryCtrl::SetEchoToStderr(false);
        CreateHeadlessOutputWindow();
    }
    void TearDown() override {
        DestroyOutputWindow();
        GetKivXCEApp().SetSettingsFilePath(u"");
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
        CoUninitialize();
    }
    std::string Host(const char* name) const { return (m_root / name).string(); }
    bool Exists(const char* name) const { return std::filesystem::exists(m_root / name); }
    std::string Content(const char* name) const {
        std::ifstream in(Host(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Junk(const char* name) const { std::ofstream(Host(name), std::ios::binary) << std::string(6000, 'j'); }
    std::string Cli(const char* name, const std::string& sql) const {
        std::string cmd = "sqlite3 '" + Host(name) + "' \"" + sql + "\" 2>&1", out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    static size_t DbmsLineCount() { return GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines().size(); }
    static std::string LastDbmsLine() {
        auto lines = GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines();
        return lines.empty() ? std::string() : lines.back().text.ToUtf8();
    }
    void MakeDatabase(const char16_t* file) {
        ASSERT_TRUE(CreateSQLCEDatabase(file, u""));
        CSQLDatabase db;
        ASSERT_TRUE(db.OpenSQLCE(file, u""));
        db.ExecuteSQL(u"CREATE TABLE T (a Integer)");
        db.ExecuteSQL(u"insert into T (a) values (42)");
    }

    std::filesystem::path m_root;
};

TEST_F(SqlCeFiles, ErrorTextsAndFailedOpen) {
    EXPECT_EQ(ComErrorText(u"OpenConnection : ", E_FAIL).ToUtf8(), "OpenConnection :  Unspecified error 80004005");
    EXPECT_EQ(ComErrorText(u"X:", SHMI_HR(0x80040E14)).ToUtf8(), "X: Can't get error description 80040E14");

    CSQLDatabase db;
    EXPECT_FALSE(db.OpenSQLCE(u"\\none.sdf", u""));
    EXPECT_EQ(static_cast<ULONG>(db.LastError), 0x80004005u);
    const std::string line = LastDbmsLine();
    EXPECT_NE(line.find("OpenConnection :  Unspecified error 80004005 - \\none.sdf does not exist (SQLite error 14)"),
              std::string::npos)
        << line;
    // The same failure again is not said again; another one is.
    const size_t lines = DbmsLineCount();
    EXPECT_FALSE(db.OpenSQLCE(u"\\none.sdf", u""));
    EXPECT_EQ(DbmsLineCount(), lines);
    EXPECT_FALSE(db.OpenSQLCE(u"\\other.sdf", u""));
    EXPECT_EQ(DbmsLineCount(), lines + 1);

    // A statement the engine refuses carries the engine's own text and code,
    // through a statement and through a record set alike.
    MakeDatabase(u"\\Text.sdf");
    ASSERT_TRUE(db.OpenSQLCE(u"\\Text.sdf", u""));
    const struct {
        const char16_t* sql;
        bool recordset;
        const char* message;
    } cases[] = {
        {u"SELEC a FROM T", false, "near \"SELEC\": syntax error (SQLite error 1) 80040E14"},
        {u"SELECT nope FROM T", true, "no such column: nope (SQLite error 1) 80040E14"},
    };
    for (const auto& c : cases) {
        CString message;
        try {
            if (c.recordset) {
                CSQLRecordset rs(&db);
                rs.Open(c.sql);
            } else {
                db.ExecuteSQL(c.sql);
            }
        } catch (CSQLException* e) {
            message = e->Message;
            CSQLException::Delete(e);
        }
        EXPECT_EQ(message.ToUtf8(), c.message);
    }
    db.Close();

    Ado31Field empty;
    EXPECT_EQ(empty.GetType(), 11);
    EXPECT_EQ(empty.GetName().ToUtf8(), "");
    Ado31Connection none;
    EXPECT_EQ(none.Open(u"Data Source=\\x.sdf"), E_FAIL);
    EXPECT_FALSE(none.Execute(u"select 1", nullptr));
}

TEST_F(SqlCeFiles, CompactKeepsRows) {
    MakeDatabase(u"\\Trace.SDF");
    ASSERT_TRUE(CompactSQLCEDatabase(u"\\Trace.SDF", u""));
    // The file keeps its name in its own case, and so does the backup.
    EXPECT_EQ(Cli("Trace.SDF", "select a from T"), "42\n");
    EXPECT_TRUE(Exists("Trace.bak"));
    EXPECT_FALSE(Exists("trace.sdf"));
    EXPECT_FALSE(Exists("trace.bak"));
    CSQLDatabase db;
    EXPECT_TRUE(db.OpenSQLCE(u"\\Trace.SDF", u""));
}

TEST_F(SqlCeFiles, FailedRepairKeepsTheOriginal) {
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

// A file that does not open, or opens and fails the quick check, is set
// aside under a name that says so, with a line naming both files, and a new
// database takes its place; a sound one, or one another process holds
// locked, stays as it is with its rows.
TEST_F(SqlCeFiles, DamagedDatabaseSetAside) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        bool setAside;
        const char* cause;
    };
    const Case cases[] = {
        {"Junk.sdf", [this](const std::string& n) { Junk(n.c_str()); }, true, "(it does not open)"},
        {"Empty.sdf", [this](const std::string& n) { std::ofstream(Host(n.c_str())) << ""; }, false, ""},
        {"Pages.sdf",
         [this](const std::string& n) {
             // Page 1 stays sound, so the file opens; the table's pages do not.
             Cli(n.c_str(), "PRAGMA page_size=1024; CREATE TABLE T (a Integer, b Text); WITH RECURSIVE "
                            "c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<2000) INSERT INTO T "
                            "SELECT i, hex(randomblob(40)) FROM c; CREATE INDEX Ta ON T(a);");
             std::fstream f(Host(n.c_str()), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(3 * 1024 + 10);
             f << std::string(3000, '\x5a');
         },
         true, "integrity check"},
        {"Sound.sdf",
         [this](const std::string& n) { Cli(n.c_str(), "CREATE TABLE T (a); INSERT INTO T VALUES (42);"); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(c.name);
        const std::string before = Content(c.name);
        const CString file = CString(u"\\") + CString(plat::FromUtf8(c.name).c_str());
        EXPECT_TRUE(EnsureSoundSQLCEDatabase(file, u""));
        CSQLDatabase db;
        EXPECT_TRUE(db.OpenSQLCE(file, u""));
        db.Close();
        std::vector<std::string> aside;
        const std::string stem = std::filesystem::path(c.name).stem().string() + ".damaged-";
        for (const auto& e : std::filesystem::directory_iterator(m_root))
            if (e.path().filename().string().rfind(stem, 0) == 0) aside.push_back(e.path().filename().string());
        if (!c.setAside) {
            EXPECT_TRUE(aside.empty());
            if (before.size() > 0) {
                EXPECT_EQ(Content(c.name), before);
            }
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(Content(aside[0].c_str()), before);
        EXPECT_EQ(std::filesystem::path(aside[0]).extension(), ".sdf");
        EXPECT_EQ(Cli(c.name, "PRAGMA quick_check; SELECT count(*) FROM sqlite_master;"), "ok\n0\n");
        const std::string line = LastDbmsLine();
        EXPECT_NE(line.find("The database '\\" + std::string(c.name) + "' is damaged"), std::string::npos) << line;
        EXPECT_NE(line.find(c.cause), std::string::npos) << line;
        EXPECT_NE(line.find("set aside as '\\" + aside[0] + "'"), std::string::npos) << line;
    }
    EXPECT_EQ(Cli("Sound.sdf", "SELECT a FROM T"), "42\n");

    // Held by another process (sqlite3 in a transaction of its own): in use,
    // not damaged, and no wait for the lock either.
    FILE* holder = popen(("sqlite3 '" + Host("Sound.sdf") + "' > /dev/null 2>&1").c_str(), "w");
    ASSERT_NE(holder, nullptr);
    // Its own wait for the lock, as the polls below read the file meanwhile.
    fputs(".timeout 5000\nBEGIN EXCLUSIVE; DELETE FROM T;\n", holder);
    fflush(holder);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] { return Cli("Sound.sdf", "SELECT a FROM T").find("locked") != std::string::npos; }, 10000));
    const DWORD start = GetTickCount();
    EXPECT_TRUE(EnsureSoundSQLCEDatabase(u"\\Sound.sdf", u""));
    EXPECT_LT(GetTickCount() - start, 5000u);
    fputs("ROLLBACK;\n.quit\n", holder);
    pclose(holder);
    EXPECT_EQ(Cli("Sound.sdf", "SELECT a FROM T"), "42\n");

    // Missing, or not a file: left to the caller.
    EXPECT_FALSE(EnsureSoundSQLCEDatabase(u"\\none.sdf", u""));
    std::filesystem::create_directories(m_root / "dir.sdf");
    EXPECT_FALSE(EnsureSoundSQLCEDatabase(u"\\dir.sdf", u""));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "dir.sdf"));
}

TEST_F(SqlCeFiles, NothingToDo) {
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

TEST_F(SqlCeFiles, CreateLeavesExistingFiles) {
    Junk("x.sdf");
    EXPECT_FALSE(CreateSQLCEDatabase(u"\\x.sdf", u""));
    EXPECT_EQ(Content("x.sdf"), std::string(6000, 'j'));
    GetGlobalData().m_strADOCEExtendedOptions = u"Max Database Size=256";
    EXPECT_TRUE(CreateSQLCEDatabase(u"\\y.sdf", u"pw"));
    GetGlobalData().m_strADOCEExtendedOptions.Empty();
    EXPECT_EQ(Cli("y.sdf", "pragma application_id"), "1397\n");
}

}  // namespace

namespace {

// Links above the database are the operator's layout; a link in the file's
// own place is refused, and a file refused for that reason is not damage.
TEST_F(SqlCeFiles, LinksInThePath) {
    std::filesystem::create_directories(m_root / "real" / "DLOGGERS");
    std::filesystem::create_directory_symlink(m_root / "real", m_root / "via");
    std::filesystem::create_directory_symlink(m_root / "real" / "DLOGGERS", m_root / "real" / "LOGLINK");
    const char16_t* files[] = {u"\\via\\DLOGGERS\\a.sdf", u"\\real\\LOGLINK\\b.sdf", u"\\via\\LOGLINK\\c.sdf"};
    for (const char16_t* file : files) {
        SCOPED_TRACE(CString(file).ToUtf8());
        MakeDatabase(file);
        EXPECT_TRUE(EnsureSoundSQLCEDatabase(file, u""));
        CSQLDatabase db;
        EXPECT_TRUE(db.OpenSQLCE(file, u""));
        db.Close();
    }
    // The same files through the real folders: nothing was set aside.
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_root / "real"))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
    EXPECT_EQ(Cli("real/DLOGGERS/a.sdf", "SELECT a FROM T"), "42\n");

    // The data root itself reached through a link.
    std::filesystem::create_directory_symlink(m_root / "real", m_root / "rootlink");
    plat::SetDataRoot((m_root / "rootlink").string());
    EXPECT_TRUE(EnsureSoundSQLCEDatabase(u"\\DLOGGERS\\a.sdf", u""));
    {
        CSQLDatabase db;
        EXPECT_TRUE(db.OpenSQLCE(u"\\DLOGGERS\\a.sdf", u""));
        db.ExecuteSQL(u"insert into T (a) values (43)");
        db.Close();
    }
    EXPECT_EQ(Cli("real/DLOGGERS/a.sdf", "SELECT a FROM T ORDER BY a"), "42\n43\n");
    plat::SetDataRoot(m_root.string());

    // The file itself a link to a sound database: refused, and neither the
    // link nor its target is set aside or replaced.
    std::filesystem::create_symlink(m_root / "real" / "DLOGGERS" / "a.sdf", m_root / "linked.sdf");
    EXPECT_FALSE(EnsureSoundSQLCEDatabase(u"\\linked.sdf", u""));
    EXPECT_TRUE(std::filesystem::is_symlink(m_root / "linked.sdf"));
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_root))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
    CSQLDatabase db;
    EXPECT_FALSE(db.OpenSQLCE(u"\\linked.sdf", u""));
    EXPECT_NE(LastDbmsLine().find("is a link"), std::string::npos) << LastDbmsLine();
    EXPECT_EQ(Cli("real/DLOGGERS/a.sdf", "SELECT count(*) FROM T"), "2\n");
}

}  // namespace
