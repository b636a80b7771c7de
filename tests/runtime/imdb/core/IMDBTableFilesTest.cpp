// In-memory tables saved to their files, plain and ciphered, damaged and
// loaded again, and the process instance with its settings.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/xml/XmlOperations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class IMDBTableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_root = std::filesystem::temp_directory_path() / ("imdbfiles-" + m_tag);
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        GetSettingsProfile().SetSettingsFilePath(u"\\imdb.ini");
        Imdb::SetSharedMappingName(plat::FromUtf8("IMDBTableFiles-" + m_tag).c_str());
        Imdb::RegisterSqlCompiler();
        ImdbXml::RegisterXmlOperations();
        OpenIMDB();
        m_handle = GetProcessIMDB();
        ASSERT_NE(m_handle, nullptr);
        ASSERT_TRUE(Imdb::DatabaseOpen()) << (*m_handle)->m_lastError;
        m_db.ImdbHandle = m_handle;
        m_db.ExecuteSQL(u"CREATE TABLE T (a Integer, b varchar(20))");
        m_db.ExecuteSQL(u"insert into T (a, b) values (1, 'one')");
        m_db.ExecuteSQL(u"insert into T (a, b) values (2, 'two, too')");
    }
    void TearDown() override {
        m_db.ImdbHandle = nullptr;
        CloseIMDB();
        GetSettingsProfile().SetSettingsFilePath(u"");
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    std::string Rows() {
        CSQLRecordset rs(&m_db);
        rs.Open(u"select a, b from T order by a");
        std::string out;
        while (rs.MoveNext()) out += rs.GetFieldValue(1).ToUtf8() + "|" + rs.GetFieldValue(2).ToUtf8() + ";";
        return out;
    }
    std::string Content(const char* name) {
        std::ifstream in(m_root / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_tag;
    std::filesystem::path m_root;
    CImdbHandle* m_handle = nullptr;
    CSQLDatabase m_db;
};

TEST_F(IMDBTableFiles, PlainAndCipheredRoundTrips) {
    const std::string rows = "1|one;2|two, too;";
    ASSERT_EQ(Rows(), rows);
    struct Case {
        const char16_t* file;
        BOOL cipher;
        BOOL header;
    } cases[] = {{u"\\t.dat", FALSE, FALSE}, {u"\\t.csv", FALSE, TRUE}, {u"\\c.dat", TRUE, TRUE}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SaveIMDBTableToFile(m_handle, u"T", c.file, c.cipher, 0, 0, c.header, FALSE));
        m_db.ExecuteSQL(u"delete from T");
        EXPECT_EQ(Rows(), "");
        if (!c.header) {  // a header line is no row to load
            EXPECT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", c.file, 0, 0)) << (*m_handle)->m_lastError;
            EXPECT_EQ(Rows(), rows);
        } else if (c.cipher) {
            // The ciphered form ignores the header flag and loads as it is.
            EXPECT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", c.file, 0, 0)) << (*m_handle)->m_lastError;
            EXPECT_EQ(Rows(), rows);
        } else {
            m_db.ExecuteSQL(u"insert into T (a, b) values (1, 'one')");
            m_db.ExecuteSQL(u"insert into T (a, b) values (2, 'two, too')");
        }
    }
    const std::string plain = Content("t.dat"), ciphered = Content("c.dat");
    EXPECT_EQ(plain.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(ciphered.size() % 32, 0u);
    EXPECT_EQ(ciphered.find(std::string("o\0n\0e", 5)), std::string::npos);
    EXPECT_NE(Content("t.csv").find(std::string("a\0", 2)), std::string::npos);
}

// A table emptied and saved loads as empty, plain and ciphered: no failed
// load, and not the rows of the file before.
TEST_F(IMDBTableFiles, AnEmptiedTableIsSavedAndLoadsEmpty) {
    for (const BOOL cipher : {FALSE, TRUE}) {
        SCOPED_TRACE(cipher ? "ciphered" : "plain");
        m_db.ExecuteSQL(u"delete from T");
        m_db.ExecuteSQL(u"insert into T (a, b) values (1, 'one')");
        ASSERT_TRUE(SaveIMDBTableToFile(m_handle, u"T", u"\\e.dat", cipher, 0, 0, FALSE, TRUE));
        m_db.ExecuteSQL(u"delete from T");
        EXPECT_TRUE(SaveIMDBTableToFile(m_handle, u"T", u"\\e.dat", cipher, 0, 0, FALSE, TRUE))
            << (*m_handle)->m_lastError;
        m_db.ExecuteSQL(u"insert into T (a, b) values (3, 'stale')");
        EXPECT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", u"\\e.dat", 0, 0)) << (*m_handle)->m_lastError;
        EXPECT_EQ(Rows(), "");
        EXPECT_EQ((*m_handle)->m_lastError, 0);
    }
    // A file that held lines, all of them damaged, still fails.
    const std::u16string junk = u"\xFEFFx\r\n";
    std::ofstream(m_root / "junk.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size() * 2));
    EXPECT_FALSE(LoadIMDBTableFromFile(m_handle, u"T", u"\\junk.dat", 0, 0));
    // That text file keeps the reason of its import, not the ciphered
    // reading's "not a valid UNICODE file".
    EXPECT_NE((*m_handle)->m_lastError, 0);
    EXPECT_NE((*m_handle)->m_lastError, 62);
}

TEST_F(IMDBTableFiles, AFailedLoadKeepsTheRows) {
    std::ofstream(m_root / "bad.dat", std::ios::binary) << std::string(100, '\x01');
    EXPECT_FALSE(LoadIMDBTableFromFile(m_handle, u"T", u"\\bad.dat", 0, 0));
    EXPECT_EQ(Rows(), "1|one;2|two, too;");
    // A missing file loads nothing and succeeds.
    EXPECT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", u"\\none.dat", 0, 0));
    EXPECT_EQ(Rows(), "1|one;2|two, too;");
    EXPECT_FALSE(LoadIMDBTableFromFile(nullptr, u"T", u"\\none.dat", 0, 0));
    EXPECT_TRUE(SaveIMDBTableToFile(nullptr, u"T", u"\\x.dat", FALSE, 0, 0, FALSE, TRUE));
    // An export into a folder that does not exist fails.
    EXPECT_FALSE(SaveIMDBTableToFile(m_handle, u"T", u"\\no\\such\\x.dat", FALSE, 0, 0, FALSE, TRUE));
    EXPECT_FALSE(SaveIMDBTableToFile(m_handle, u"T", u"\\no\\such\\x.dat", TRUE, 0, 0, FALSE, TRUE));
}

// The lines of the DBMS page.
class DbmsLines : public IOutputWindow {
public:
    DbmsLines() { previous = GetGlobalData().m_pOutputWnd.exchange(this); }
    ~DbmsLines() override { GetGlobalData().m_pOutputWnd.store(previous); }
    void AddPageLine(UINT page, const CString& text, int) override {
        if (page == IDS_PAGE_DBMS_LOG) lines.push_back(text.ToUtf8());
    }
    std::vector<std::string> lines;
    IOutputWindow* previous = nullptr;
};

// A table file that loads but with damaged lines (a line of another field
// count, a number field that is no number, a tail cut off mid-line) keeps
// its good rows, says how many lines were damaged and keeps the file as it
// was beside it, since the next save writes the table without them. A
// clean file says nothing and leaves nothing beside it.
TEST_F(IMDBTableFiles, ALoadWithDamagedLinesSaysSoAndKeepsTheFileAsItWas) {
    RegisterFoundationStrings();
    const auto write = [&](const char* name, const std::u16string& text) {
        std::ofstream out(m_root / name, std::ios::binary);
        out << "\xFF\xFE";
        for (char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    };
    const std::u16string damaged = u"1\tone\r\ngarbage\r\nx7\tseven\r\n3\tthree\r\n\r\n4\tfo";
    write("damaged.dat", damaged);
    const std::string before = Content("damaged.dat");
    DbmsLines log;
    ASSERT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", u"\\damaged.dat", 0, 0));
    EXPECT_EQ(Rows(), "0|seven;1|one;3|three;");
    EXPECT_EQ((*m_handle)->m_damagedLines, 3u);
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        if (e.path().filename().string().rfind("damaged.damaged-", 0) == 0) aside.push_back(e.path().filename());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].substr(aside[0].size() - 4), ".dat");
    EXPECT_EQ(Content(aside[0].c_str()), before);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("The table file '\\damaged.dat' is damaged: 3 of its lines"), std::string::npos)
        << log.lines[0];
    EXPECT_NE(log.lines[0].find(aside[0]), std::string::npos) << log.lines[0];

    write("clean.dat", u"5\tfive\r\n6\tsix\r\n");
    log.lines.clear();
    ASSERT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", u"\\clean.dat", 0, 0));
    EXPECT_EQ(Rows(), "5|five;6|six;");
    EXPECT_EQ((*m_handle)->m_damagedLines, 0u);
    EXPECT_TRUE(log.lines.empty());
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        EXPECT_EQ(e.path().filename().string().rfind("clean.damaged-", 0), std::string::npos);
}

// A save killed while it wrote leaves its unfinished file beside the table
// file. The next start loads the last complete save, never that file, and
// removes it, saying so once; also when no save had ever been completed.
// The ciphered save, too, writes beside the file and renames.
TEST_F(IMDBTableFiles, AnUnfinishedSaveIsNeverLoadedAndGoesAtTheNextStart) {
    RegisterFoundationStrings();
    const auto half = [&](const char* name) {
        const std::u16string text = u"\xFEFF"
                                    u"9\thalf\r\n7";
        std::ofstream(m_root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    };
    for (const BOOL cipher : {FALSE, TRUE}) {
        SCOPED_TRACE(cipher ? "ciphered" : "plain");
        const std::string dat = cipher ? "c.dat" : "p.dat";
        const CString file = CString(u"\\") + CString(plat::FromUtf8(dat).c_str());
        ASSERT_TRUE(SaveIMDBTableToFile(m_handle, u"T", file, cipher, 0, 0, FALSE, FALSE));
        EXPECT_FALSE(std::filesystem::exists(m_root / (dat + ".tmp")));
        half((dat + ".tmp").c_str());
        DbmsLines log;
        for (int start = 0; start < 2; ++start) {
            m_db.ExecuteSQL(u"delete from T");
            ASSERT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", file, 0, 0)) << (*m_handle)->m_lastError;
            EXPECT_EQ(Rows(), "1|one;2|two, too;");
            EXPECT_FALSE(std::filesystem::exists(m_root / (dat + ".tmp")));
        }
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("'\\" + dat + ".tmp' has been removed"), std::string::npos) << log.lines[0];
    }
    // The first save of a table was killed: there is no table file yet.
    half("first.dat.tmp");
    DbmsLines log;
    ASSERT_TRUE(LoadIMDBTableFromFile(m_handle, u"T", u"\\first.dat", 0, 0));
    EXPECT_EQ(Rows(), "1|one;2|two, too;");
    EXPECT_FALSE(std::filesystem::exists(m_root / "first.dat.tmp"));
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(IMDBTableFiles, OneInstanceWithTheYearFirst) {
    OpenIMDB();
    EXPECT_EQ(GetProcessIMDB(), m_handle);
    EXPECT_EQ((*m_handle)->m_dateOrder, 2);
    m_db.ExecuteSQL(u"CREATE TABLE E (a Integer)");
    EXPECT_FALSE(ExportIMDBTableToXML(m_handle, u"E", u"\\e.xml"));
}

// A data logger's table exported as XML and read back: every row comes
// back as an element with its values, and the file survives a second
// export unchanged.
TEST_F(IMDBTableFiles, XmlExportOfALoggerTableRoundTrips) {
    m_db.ExecuteSQL(u"CREATE TABLE LOG1 (TS datetime, V1 double, V2 integer, NOTE varchar(20))");
    m_db.ExecuteSQL(u"insert into LOG1 (TS, V1, V2, NOTE) values ('2024/05/06 07:08', 1.5, 10, 'start & go')");
    m_db.ExecuteSQL(u"insert into LOG1 (TS, V1, V2) values ('2024/05/06 07:09', -2.25, 11)");
    ASSERT_TRUE(ExportIMDBTableToXML(m_handle, u"LOG1", u"\\log1.xml")) << (*m_handle)->m_lastError;
    // The copy made for the export is gone again.
    EXPECT_EQ(Imdb::FindTable(m_handle->Get(), u"LOG1X", 0), nullptr);
    CImdbConnection* c = m_handle->Get();
    ASSERT_TRUE(c->ExecXql(u"CREATE TABLE BACK"));
    ASSERT_TRUE(c->ExecXql(u"LOAD '\\log1.xml/root/LOG1' INTO BACK")) << c->m_lastError;
    ASSERT_TRUE(c->ExecXql(u"FOR $r IN BACK/LOG1 RETURN $r/TS/text(), $r/V1/real(), $r/V2/number(), $r/NOTE/text()"))
        << c->m_lastError;
    std::string rows;
    while (c->FetchNextRow()) {
        for (int32_t i = 1; i <= 4; ++i) {
            if (i > 1) rows += "|";
            if (c->IsColumnNull(i)) {
                rows += "NULL";
            } else if (i == 2) {
                rows += std::to_string(c->GetColumnDouble(i));
            } else if (i == 3) {
                rows += std::to_string(c->GetColumnInt64(i));
            } else {
                int32_t n = 0;
                const char16_t* s = c->GetColumnString(i, &n);
                rows += plat::ToUtf8(std::u16string(s, size_t(n)));
            }
        }
        rows += ";";
    }
    c->CloseCursor();
    EXPECT_EQ(rows, "05/06/2024 07:08|1.500000|10|start & go;05/06/2024 07:09|-2.250000|11|NULL;");
    ASSERT_EQ(c->ExportX(u"BACK", u"\\again.xml"), 14);
    EXPECT_EQ(Content("again.xml"), Content("log1.xml"));
    // A name that is no plain name never reaches a statement.
    EXPECT_FALSE(ExportIMDBTableToXML(m_handle, u"LOG1 X; DROP TABLE T", u"\\x.xml"));
    // A failed copy or export reports its error and takes its copy away.
    EXPECT_FALSE(ExportIMDBTableToXML(m_handle, u"NOPE", u"\\n.xml"));
    EXPECT_NE(c->m_lastError, 0);
    EXPECT_EQ(Imdb::FindTable(c, u"NOPEX", 0), nullptr);
    EXPECT_FALSE(ExportIMDBTableToXML(m_handle, u"LOG1", u"\\..\\up.xml"));
    EXPECT_EQ(c->m_lastError, 1042);
    EXPECT_EQ(Imdb::FindTable(c, u"LOG1X", 0), nullptr);
    EXPECT_EQ(Rows(), "1|one;2|two, too;");
}

}  // namespace

// The shared tables of runtimes on other data roots or instances of one
// machine are apart: each gets its own mapping name, the same at every start.
TEST(IMDBInstanceMapping, OneNamePerDataRootAndInstance) {
    const std::string root = plat::DataRoot();
    const char* before = std::getenv("SHMI_INSTANCE_MUTEX");
    const std::string instance = before ? before : "";
    ::unsetenv("SHMI_INSTANCE_MUTEX");
    plat::SetDataRoot("/tmp/imdb-root-a");
    const std::u16string a = Imdb::InstanceMappingName();
    EXPECT_EQ(Imdb::InstanceMappingName(), a);
    EXPECT_EQ(a.rfind(u"Ifcdkue73_", 0), 0u);
    EXPECT_EQ(a.size(), 10u + 16u);
    plat::SetDataRoot("/tmp/imdb-root-b");
    const std::u16string b = Imdb::InstanceMappingName();
    EXPECT_NE(b, a);
    ::setenv("SHMI_INSTANCE_MUTEX", "panel2", 1);
    EXPECT_NE(Imdb::InstanceMappingName(), b);
    if (before)
        ::setenv("SHMI_INSTANCE_MUTEX", instance.c_str(), 1);
    else
        ::unsetenv("SHMI_INSTANCE_MUTEX");
    plat::SetDataRoot(root);
}
