// The fixture of the data logger and recipe tests: a running variable
// database, a project folder in a data root of its own, the in-memory
// database of the process, a writer thread driven cycle by cycle, a fixed
// clock, and sqlite3 reading the SQL Server CE files directly.
#pragma once

#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/xml/XmlOperations.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loggingtest {

inline const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Count</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\">Flag</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Command</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">RecipeName</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Setpoint</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">List</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">FilterText</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">SortText</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">QueryText</Name></Variable>"
    u"<Variable><Name Type=\"10\" ElementType=\"4\" AreaType=\"1\" Bit=\"4\">Arr</Name>"
    u"</Variable>";

class CTestProject : public ILoggingProject {
public:
    explicit CTestProject(CDBVariableDoc* db) : Db(db) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return Db; }
    CString GetDataLoggerRecipePath() override { return DataLoggerPath; }
    CString GetProjectName() override { return u"Plant"; }
    UINT GetProjectVersion() override { return Version; }
    bool TargetsWindowsCE() override { return false; }
    bool FindUserPassword(const CString& user, CString& password) override {
        auto it = Passwords.find(std::u16string(user.GetString()));
        if (it == Passwords.end()) return false;
        password = it->second.c_str();
        return true;
    }
    CString GetActiveUserName() override { return ActiveUser; }
    CString DataLoggerPath = u"\\";
    void AddSysLogMessage(const CString& text, UINT) override { SysLog.push_back(text); }
    void OnDefinitionsChanged() override { ++Changes; }

    CDBVariableDoc* Db;
    UINT Version = 1000;
    std::map<std::u16string, std::u16string> Passwords;
    CString ActiveUser = u"Op";
    std::vector<CString> SysLog;
    int Changes = 0;
};

// How many lines of the output window's DBMS page hold the text.
inline int DbmsLines(const char16_t* text) {
    int n = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines())
        if (line.text.Find(text) >= 0) ++n;
    return n;
}

inline SYSTEMTIME g_now{};
inline DWORD g_ticks = 1000;
inline void FixedClock(SYSTEMTIME& now) { now = g_now; }
inline DWORD FixedTicks() { return g_ticks; }

inline SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms = 0) {
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_root = std::filesystem::temp_directory_path() / ("logging-" + m_tag);
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        GetSettingsProfile().SetSettingsFilePath(u"\\imdb.ini");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Imdb::SetSharedMappingName(plat::FromUtf8("logging-" + m_tag).c_str());
        Imdb::RegisterSqlCompiler();
        ImdbXml::RegisterXmlOperations();
        OpenIMDB();
        // The offset set below must outlast the database's locale refresh.
        m_zone.emplace(testutil::ScopedTimeZone::kOneHourEast);
        m_db = std::make_unique<testutil::CTestDatabase>(kVariables);
        m_project = std::make_unique<CTestProject>(m_db->db.get());
        GetGlobalData().m_nUTCOffsetMinutes = 60;
        GetGlobalData().m_nFloatingPointPrecision = 0;
        g_now = Time(2026, 3, 10, 12, 0, 0, 250);
        g_ticks = 1000;
        CReport::SetClock(&FixedClock);
        CDataLoggerThread::SetTickClock(&FixedTicks);
        m_writer = new CDataLoggerThread;
        m_writer->m_bAutoDelete = FALSE;
        m_writer->Document = m_project.get();
        m_writer->RowSleepMs = 0;
    }
    void TearDown() override {
        m_writer->StopRecipePool();
        m_reports.clear();
        delete m_writer;
        CReport::SetClock(nullptr);
        CDataLoggerThread::SetTickClock(nullptr);
        m_project.reset();
        m_db.reset();
        m_zone.reset();
        CloseIMDB();
        GetSettingsProfile().SetSettingsFilePath(u"");
        CoUninitialize();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }

    // A definition read from the "DLRecipe" element text.
    CReport* Load(const CString& xml) {
        auto report = std::make_unique<CReport>(m_project.get());
        markup::CMarkupArchive ar(0);
        ar.SetDoc((u"<DLRecipe>" + xml + u"</DLRecipe>").GetString());
        ar.FindElem(u"DLRecipe");
        ar.IntoElem();
        report->SerializeXML(ar);
        report->SetWriterThread(m_writer);
        m_reports.push_back(std::move(report));
        return m_reports.back().get();
    }
    static CString Store(CReport& r) {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        ar.AddElem(u"DLRecipe");
        ar.IntoElem();
        r.SerializeXML(ar);
        ar.OutOfElem();
        return ar.GetDoc();
    }
    // Runs writer cycles until nothing is queued (at most n).
    void Drain(int n = 200) {
        for (int i = 0; i < n && (m_writer->PendingRows() > 0 || m_writer->HasQueuedWork()); ++i) m_writer->RunCycle();
    }
    void Set(const char16_t* name, VARIANT value) {
        ASSERT_TRUE((*m_db)[name]->SetValue(&value, &m_operator, FALSE)) << CString(name).ToUtf8();
        VariantClear(&value);
    }
    void SetDouble(const char16_t* name, double d) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = d;
        Set(name, v);
    }
    void SetText(const char16_t* name, const char16_t* text) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text);
        Set(name, v);
    }
    CString Text(const char16_t* name) { return (*m_db)[name]->GetValueText(); }
    double Double(const char16_t* name) { return (*m_db)[name]->GetValueAsDouble(); }

    std::string FilePath(const std::string& name) const { return (m_root / name).string(); }
    // The rows of a SQL Server CE file read with sqlite3 itself: reals with
    // every digit, NULL as "NULL", fields joined by '|'.
    std::vector<std::string> FileRows(const std::string& file, const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(FilePath(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return {"cannot open"};
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
            sqlite3_close(db);
            return rows;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c) row += '|';
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL: row += "NULL"; break;
                case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: {
                    char buf[40];
                    snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(st, c));
                    row += buf;
                    break;
                }
                default: row += reinterpret_cast<const char*>(sqlite3_column_text(st, c)); break;
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }
    void FileExec(const std::string& file, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FilePath(file).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // The rows of an in-memory query, in the same form.
    std::vector<std::string> MemoryRows(const CString& sql) {
        std::vector<std::string> rows;
        ImdbStatementGuard guard;  // the writer shares the connection
        CImdbHandle* h = GetProcessIMDB();
        CImdbConnection* c = h->Get();
        if (!c->ExecSql(sql.GetString())) return {"error " + std::to_string(c->m_lastError)};
        const int n = c->GetColumnCount();
        while (n > 0 && c->FetchNextRow()) {
            std::string row;
            for (int i = 1; i <= n; ++i) {
                if (i > 1) row += '|';
                if (c->IsColumnNull(i)) {
                    row += "NULL";
                    continue;
                }
                switch (c->GetColumnType(i)) {
                case kPublicBoolean:
                case kPublicInteger: row += std::to_string(c->GetColumnInt64(i)); break;
                case kPublicDouble: {
                    char buf[40];
                    snprintf(buf, sizeof buf, "%.17g", c->GetColumnDouble(i));
                    row += buf;
                    break;
                }
                case kPublicDateTime: {
                    ImdbDateTimeParts p{};
                    c->GetColumnDateTime(i, &p);
                    char buf[40];
                    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", int(p.year), int(p.month), int(p.day),
                             int(p.hour), int(p.minute), int(p.second));
                    row += buf;
                    break;
                }
                default: {
                    int32_t len = 0;
                    const char16_t* s = c->GetColumnString(i, &len);
                    row += plat::ToUtf8(std::u16string(s, size_t(len)));
                }
                }
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::string m_tag;
    std::optional<testutil::ScopedTimeZone> m_zone;
    std::filesystem::path m_root;
    std::unique_ptr<testutil::CTestDatabase> m_db;
    std::unique_ptr<CTestProject> m_project;
    CDataLoggerThread* m_writer = nullptr;
    std::vector<std::unique_ptr<CReport>> m_reports;
    testutil::CTestUpdater m_operator{u"Operator"};
};

}  // namespace loggingtest
