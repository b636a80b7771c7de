// The fixture of the trend history tests: a data logger whose table lives
// in a SQL Server CE file or in the in-memory database, rows written in the
// writer's form, a screen, and the DBMS and System lines the trend reports.
#pragma once

#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trendtest {

// Stands in for the project a data logger belongs to: no document, one known user with a password,
// and a system log kept in a vector. Db is borrowed. HistoryFixture points it at its test database
// in SetUp and clears it in TearDown before that database is destroyed.
class CTrendTestProject : public ILoggingProject {
public:
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return Db; }
    CString GetDataLoggerRecipePath() override { return u"\\"; }
    CString GetProjectName() override { return u"Plant"; }
    UINT GetProjectVersion() override { return 1000; }
    bool TargetsWindowsCE() override { return false; }
    bool FindUserPassword(const CString& user, CString& password) override {
        if (user != u"Op") return false;
        password = u"secret";
        return true;
    }
    CString GetActiveUserName() override { return ActiveUser; }
    void AddSysLogMessage(const CString& text, UINT) override { SysLog.push_back(text.ToUtf8()); }
    void OnDefinitionsChanged() override {}
    CString ActiveUser = u"Op";
    std::vector<std::string> SysLog;
    CDBVariableDoc* Db = nullptr;
};

// Fields not passed stay zero, wDayOfWeek among them, so it must not be relied on.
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

// Zero-padded to a fixed form, so tests compare times as plain strings. A cleared SYSTEMTIME gives
// "0000-00-00 00:00:00.000".
inline std::string Stamp(const SYSTEMTIME& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return buf;
}

// A copy served to a network client (its regional settings in region), and
// the messages queued for the client.
class ClientScreen : public FakeScreen {
public:
    ClientScreen() {
        clientCopy = true;
        dataPath = u"\\data\\";
    }
    void QueueClientErrorMessage(const CString& text) override { errors.push_back(text.ToUtf8()); }
    std::vector<std::string> errors;
};

// The message sinks capture nothing and reach the running fixture's vectors through these two
// pointers, which SetUp sets before it installs the sinks.
inline std::vector<std::string>* g_dbms = nullptr;
inline std::vector<std::string>* g_system = nullptr;

// Builds a whole logging station for one test and takes it down again. Much of it is process-wide
// (data root, settings path, UTC offset, decimal separator, sinks, logger finder), so only one
// fixture may be alive in a process at a time. Call MakeLogger before MakeTrend, because the trend
// links to "Line" as it is made.
class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart, both in the folder and
        // in the shared mapping's name.
        m_tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized tests have names such as "LinkBuildsAndPrunesPens/InMemory"; the slash
        // would otherwise split the folder name into two levels.
        for (char& c : m_tag)
            if (c == '/') c = '_';
        m_root = std::filesystem::temp_directory_path() / ("trend-history-" + m_tag);
        // A folder left by an earlier run with the same process id would bring its old tables
        // along.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "data");
        plat::SetDataRoot(m_root.string());
        GetSettingsProfile().SetSettingsFilePath(u"\\imdb.ini");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Imdb::SetSharedMappingName(plat::FromUtf8("trend-" + m_tag).c_str());
        Imdb::RegisterSqlCompiler();
        OpenIMDB();
        GetGlobalData().m_bRunning = true;
        // The offset must outlast the database's locale refresh.
        m_zone.emplace(testutil::ScopedTimeZone::kOneHourEast);
        // Agrees with the zone set above: a row at 12:00 local time is 11:00 in universal time.
        GetGlobalData().m_nUTCOffsetMinutes = 60;
        GetGlobalData().m_chDecimalSep = u'.';
        g_dbms = &dbms;
        g_system = &system;
        CDrawTrendObj::SetDBMSMessageSink([](const CString& text, int) { g_dbms->push_back(text.ToUtf8()); });
        CDrawTrendObj::SetSystemMessageSink([](const CString& text) { g_system->push_back(text.ToUtf8()); });
        g_fixture = this;
        // Finds loggers among those made by MakeLogger. The pointer is borrowed from m_reports; an
        // unknown name gives null, which is how a test gets a trend without a logger.
        CDrawTrendObj::SetDataLoggerFinder([](IDrawScreen*, const CString& name) -> CReport* {
            for (auto& r : g_fixture->m_reports)
                if (r->GetName() == name) return r.get();
            return nullptr;
        });
        screen.dataPath = u"\\data\\";
        // The variables that MakeLogger's recipe names: Level and Count feed the columns, LoggerOn
        // is the enable variable.
        m_db = std::make_unique<testutil::CTestDatabase>(
            u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
            u"<Variable><Name Type=\"4\" AreaType=\"1\">Count</Name></Variable>"
            u"<Variable><Name Type=\"0\" AreaType=\"1\">LoggerOn</Name></Variable>");
        m_project.Db = m_db->db.get();
    }
    // The order matters: trends keep plain pointers to their loggers, and loggers to the project
    // and the in-memory database, so users go before what they use. The folder is deleted last,
    // once the loggers and databases in it are gone.
    void TearDown() override {
        m_trends.clear();
        m_reports.clear();
        m_project.Db = nullptr;
        m_db.reset();
        m_zone.reset();
        CDrawTrendObj::SetDataLoggerFinder(nullptr);
        CDrawTrendObj::SetDBMSMessageSink(nullptr);
        CDrawTrendObj::SetSystemMessageSink(nullptr);
        SetTrendHistoryChannelFactory(nullptr);
        g_fixture = nullptr;
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_chDecimalSep = u'.';
        CloseIMDB();
        GetSettingsProfile().SetSettingsFilePath(u"");
        CoUninitialize();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }

    // "Line": Lvl (variable Level, with quality) and Amount (variable Count).
    CReport* MakeLogger(bool inMemory, const char16_t* extraColumns = u"") {
        auto report = std::make_unique<CReport>(&m_project);
        // The DSN attribute picks the engine. extraColumns is spliced in after Amount, so it must
        // consist of complete Column elements.
        const CString xml = CString(u"<DLRecipe><Name RecordOnTime=\"0\">Line</Name><DSN UseRoDuvariDI=\"") +
                            (inMemory ? u"1" : u"0") +
                            u"\"></DSN><Variables EnableTime=\"LoggerOn\"/>"
                            u"<ColumnList><Column><Name Variable=\"Level\" AddQualityCol=\"1\">Lvl</Name></Column>"
                            u"<Column><Name Variable=\"Count\">Amount</Name></Column>" +
                            extraColumns + u"</ColumnList></DLRecipe>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(xml.GetString());
        ar.FindElem(u"DLRecipe");
        ar.IntoElem();
        report->SerializeXML(ar);
        EXPECT_TRUE(report->CreateTable());
        // Exec and RowCount go straight to the logger's Database, so an in-memory logger gets the
        // process's handle here.
        if (inMemory) report->Database.ImdbHandle = GetProcessIMDB();
        // The vector holds pointers, so the returned logger stays put when more are added, and
        // lives until TearDown.
        m_reports.push_back(std::move(report));
        return m_reports.back().get();
    }
    // One row as the writer inserts it (local time given; UTC derived).
    void AddRow(CReport& r, const SYSTEMTIME& local, double level, double amount, const char16_t* quality = u"Good") {
        const bool inMemory = r.InMemory();
        CSQLInsert insert(r.QuotedTableName);
        // For 12:00:05.250 local time this column takes the 11:00:05 UTC form, the local column
        // takes 12:00:05, and the 250 ms go into a column of their own.
        AddDateValue(insert, r.QuotedTimeCol, ToUtc(local), inMemory);
        insert.AddIntValue(r.QuotedMSecCol, local.wMilliseconds);
        AddDateValue(insert, r.QuotedLocalTimeCol, local, inMemory);
        insert.AddValue(r.QuotedUserCol, u"Op", SQL_VALUE_TEXT);
        insert.AddValue(r.QuotedReasonCol, u"Time", SQL_VALUE_TEXT);
        for (CReportColumn* c : r.Columns) {
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_R8;
            // Only Amount takes the second number; every other column, an extra one such as
            // Stamped included, takes level.
            V_R8(&v) = c->Name == u"Amount" ? amount : level;
            insert.AddValue(c->GetSQLName(), LoggerValueText(v), SQL_VALUE_LITERAL);
            if (c->AddQualityCol) insert.AddValue(c->GetQualityColName(), quality, SQL_VALUE_TEXT);
            if (c->AddTimeStampCol) AddDateValue(insert, c->GetTimeStampColName(), local, inMemory);
        }
        Exec(r, insert.GetStatement());
    }
    // A failed statement fails the test but does not stop it. The exception is thrown by pointer,
    // so the handler must release it.
    void Exec(CReport& r, const CString& statement) {
        try {
            ImdbStatementGuard guard;
            r.Database.ExecuteSQL(statement);
        } catch (CSQLException* e) {
            ADD_FAILURE() << e->Message.ToUtf8() << " in " << statement.ToUtf8();
            CSQLException::Delete(e);
        }
    }
    // Returns -1 when the query fails or yields no row, so an empty table (0) can be told from an
    // error. Field numbers start at 1.
    int RowCount(CReport& r) {
        try {
            ImdbStatementGuard guard;
            CSQLRecordset rs(&r.Database);
            rs.Open(u"SELECT Count(" + r.QuotedTimeCol + u") FROM " + r.QuotedTableName);
            if (!rs.MoveNext()) return -1;
            return _wtoi(rs.GetFieldValue(1).GetString());
        } catch (CSQLException* e) {
            CSQLException::Delete(e);
            return -1;
        }
    }
    // A trend on the screen, linked to "Line": pens Lvl and Flow (column Amount).
    CDrawTrendObj* MakeTrend(DWORD samples) {
        // The fixture keeps the trend until TearDown, even one made in a loop. A test that gives
        // it a local screen must set the fixture's screen back before the local one goes out of
        // scope.
        auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
        t->SetScreen(&screen);
        t->Name = u"Trend1";
        t->samples = samples;
        t->logger = u"Line";
        t->ShowTimeArea = t->ShowLegend = 0;
        CTrendObj level, flow;
        level.name = u"Lvl";
        level.autoScale = 1;
        flow.name = u"Flow";
        // Flow is no column of the logger; DLCol ties the pen to Amount, while Lvl matches by its
        // own name.
        flow.DLCol = u"Amount";
        t->AddPen(level);
        t->AddPen(flow);
        t->RecalcPosition(nullptr, FALSE);
        t->samples = samples;  // the layout grows it to the view
        // Time stamps and pen values must have the same length as samples, so they are sized only
        // after it is put back.
        t->TimeStamps.assign(samples, SYSTEMTIME{});
        for (CTrendObj& p : t->Pens) p.ResizeValues(samples);
        EXPECT_TRUE(t->LinkToDataLogger(FALSE));
        m_trends.push_back(std::move(t));
        return m_trends.back().get();
    }
    // A data analysis with one more pen, "Stamped", on its column's own time
    // stamps (the logger needs the column).
    CDrawTrendObj* MakeStampTrend(DWORD samples) {
        CDrawTrendObj* t = MakeTrend(samples);
        t->DataAnalysis = 1;
        CTrendObj stamped;
        stamped.name = u"Stamped";
        // Makes the pen plot against its column's time stamps, so the logger must be made with a
        // Stamped column that has AddTimeStampCol set.
        stamped.PlTS = 1;
        t->AddPen(stamped);
        return t;
    }

    std::vector<std::string> dbms, system;
    FakeScreen screen;
    std::string m_tag;
    std::filesystem::path m_root;
    std::optional<testutil::ScopedTimeZone> m_zone;
    std::unique_ptr<testutil::CTestDatabase> m_db;
    // Declared before the loggers and trends, so it is destroyed after them.
    CTrendTestProject m_project;
    std::vector<std::unique_ptr<CReport>> m_reports;
    std::vector<std::unique_ptr<CDrawTrendObj>> m_trends;
    static inline HistoryFixture* g_fixture = nullptr;
};

}  // namespace trendtest
