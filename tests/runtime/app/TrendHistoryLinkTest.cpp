// A trend's history from a server station over loopback TCP: the running
// project serves its data logger's rows (request 1013) and a trend bound to
// that server by name loads them through the application's channel; the
// rows are read back with sqlite3 to check values and times. A dead server
// fails over to the backup or is reported, an empty table is no record, and
// requests the trend's server refuses leave the table as it was.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/logging/Report.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/common/FreePorts.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/network/TestPorts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::Section;

const char kDatabase[] = "<VariableList><Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                         "</VariableList>";
const char kLoggers[] =
    "<DLRecipeList>"
    "<DLRecipe><Name RecordOnTime=\"0\">Line</Name><DSN UseRoDuvariDI=\"0\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Level\" AddQualityCol=\"1\">Lvl</Name></Column></ColumnList></DLRecipe>"
    "<DLRecipe><Name RecordOnTime=\"0\">Idle</Name><DSN UseRoDuvariDI=\"0\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
    "<DLRecipe><Name RecordOnTime=\"0\">Stamps</Name><DSN UseRoDuvariDI=\"0\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column>"
    "<Column><Name Variable=\"Level\" AddTimeStampCol=\"1\">Temp</Name></Column></ColumnList></DLRecipe>"
    "</DLRecipeList>";

// The output window's system page, for a failure's message.
std::string Texts() {
    std::string all;
    for (const auto& s : apptest::SystemTexts()) all += plat::ToUtf8(s) + "\n";
    return all;
}

class DocumentScreen : public FakeScreen {
public:
    CWdeDoc* GetProjectDocument() override { return document; }
    CWdeDoc* document = nullptr;
};

// sqlite3 on the logger's file.
struct LoggerFile {
    explicit LoggerFile(const std::string& path) { sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr); }
    ~LoggerFile() { sqlite3_close(db); }
    bool Exec(const std::string& sql) {
        char* error = nullptr;
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (error) ADD_FAILURE() << error << " in " << sql;
        sqlite3_free(error);
        return ok;
    }
    struct Row {
        double local;  // days since 1900-01-01, as the file keeps them
        int ms;
        double level;
    };
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT LocalCol, MSecCol, Lvl FROM Line ORDER BY TimeCol DESC", -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                rows.push_back({sqlite3_column_double(st, 0), sqlite3_column_int(st, 1), sqlite3_column_double(st, 2)});
        sqlite3_finalize(st);
        return rows;
    }
    sqlite3* db = nullptr;
};

// Days since 1900-01-01 of a date (the files' day numbers).
double FileDay(const COleDateTime& t) { return t.m_dt - 2.0; }
std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

class TrendHistoryLink : public ::testing::Test {
protected:
    void SetUp() override {
        // The UI thread's COM, as the program's start makes it.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A station an hour east of UTC: the logger's two time columns differ.
        GetGlobalData().RefreshLocaleSettings();
        ASSERT_EQ(GetGlobalData().m_nUTCOffsetMinutes, 60);
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        CProjectNetwork* network = doc.GetNetwork();
        ASSERT_TRUE(network);
        // A kept port: no other test's listener or outgoing connection takes
        // it between its choice and the server's start.
        port = nettest::KeptPort();
        ASSERT_NE(port, 0);
        network->Server.Settings.TCP.Enabled = true;
        network->Server.Settings.TCP.Port = port;
        network->Server.Settings.NetworkJobProcessingPoolSize = 1;
        network->HasServerSettings = true;
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        ASSERT_TRUE(network->Server.TCPTransport() && network->Server.TCPTransport()->Listening()) << Texts();
        // A loaded machine may answer a log-on later than the rules' default.
        network->Client.DefaultRules.NetworkClientTimeout = 20000;
        CReport* line = FindProjectDataLogger(doc, u"Line");
        ASSERT_TRUE(line);
        // The writer makes the tables in its first cycle; the test writes
        // the rows itself.
        for (const char16_t* name : {u"Line", u"Idle", u"Stamps"})
            ASSERT_TRUE(FindProjectDataLogger(doc, name)->WaitTableReady(20000)) << Texts();
        CString file = line->GetConnectionString();
        path = plat::MapPath(std::u16string_view(file.GetString()));
        ASSERT_TRUE(fs::exists(path)) << path << [&] {
            std::string all;
            for (auto& e : fs::recursive_directory_iterator(folder.Host(""))) all += e.path().string() + "\n";
            return all;
        }();
        screen.document = &doc;
    }
    void TearDown() override {
        trends.clear();
        GetGlobalData().m_bRunning = false;
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }
    // Rows in the writer's form: local time, its UTC, milliseconds, value.
    struct NewRow {
        int second, ms;
        double level;
    };
    void AddRows(LoggerFile& file) { AddRows(file, {{0, 250, 1.5}, {1, 125, 2.25}, {2, 0, 1.0 / 3.0}}); }
    void AddRows(LoggerFile& file, const std::vector<NewRow>& rows) {
        const int offset = GetGlobalData().m_nUTCOffsetMinutes;
        for (const auto& r : rows) {
            const COleDateTime local(2026, 3, 10, 12, 0, r.second);
            const double day = FileDay(local) + r.ms / 86400000.0;
            const double utc = day - offset / 1440.0;
            ASSERT_TRUE(file.Exec("INSERT INTO Line (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl, Lvl_Quality) "
                                  "VALUES (" +
                                  Num(utc) + ", " + std::to_string(r.ms) + ", " + Num(day) + ", 'Op', 'Time', " +
                                  Num(r.level) + ", 'Good')"));
        }
    }
    CDrawTrendObj* MakeTrend(const CString& server, const CString& backup = CString(),
                             const char16_t* logger = u"Line") {
        auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
        t->SetScreen(&screen);
        t->Name = u"Trend1";
        t->logger = logger;
        t->ShowTimeArea = t->ShowLegend = 0;
        t->NetworkServer = server;
        t->BackupServer = backup;
        CTrendObj level;
        level.name = u"Lvl";
        t->AddPen(level);
        t->RecalcPosition(nullptr, FALSE);
        t->samples = 10;
        t->TimeStamps.assign(10, SYSTEMTIME{});
        for (CTrendObj& p : t->Pens) p.ResizeValues(10);
        EXPECT_TRUE(t->LinkToDataLogger(FALSE));
        trends.push_back(std::move(t));
        return trends.back().get();
    }
    CString Server(uint16_t p) const {
        CString s;
        s.Format(u"127.0.0.1:%u", unsigned(p));
        return s;
    }

    testutil::ScopedTimeZone zone{testutil::ScopedTimeZone::kOneHourEast};
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    CWdeDoc doc;
    DocumentScreen screen;
    uint16_t port = 0;
    std::string path;
    std::vector<std::unique_ptr<CDrawTrendObj>> trends;
};

std::string Stamp(const SYSTEMTIME& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds);
    return b;
}

std::string Stamp(double fileDay, int ms) {
    SYSTEMTIME st{};
    COleDateTime(std::floor((fileDay + 2.0) * 86400.0 + 1e-4) / 86400.0).GetAsSystemTime(st);
    st.wMilliseconds = WORD(ms);
    return Stamp(st);
}

TEST_F(TrendHistoryLink, RowsOfTheServersLoggerLoadOverLoopback) {
    LoggerFile file(path);
    AddRows(file);
    const std::vector<LoggerFile::Row> rows = file.Rows();
    ASSERT_EQ(rows.size(), 3u);
    CDrawTrendObj* t = MakeTrend(Server(port));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, 3u) << Texts();
    const CTrendObj* pen = t->FindPen(CString(u"Lvl"), FALSE);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Stamp(t->TimeStamps[i]), Stamp(rows[i].local, rows[i].ms)) << i;
        EXPECT_EQ(pen->Values[i], rows[i].level) << i;
    }
    EXPECT_EQ(Stamp(t->TimeStamps[1]), "2026-03-10 12:00:01.125");
    EXPECT_TRUE(t->LoggedOn);
    EXPECT_FALSE(t->RequestPending);
}

// Times and values come back as logged: the second is not rounded up by
// its milliseconds, and a double keeps every digit.
TEST_F(TrendHistoryLink, TimesAndValuesReadBackExactly) {
    LoggerFile file(path);
    AddRows(file, {{1, 500, 0.1 + 0.2}, {2, 999, 1e-300 * 3.0}, {3, 0, 123456789.12345678}});
    CDrawTrendObj* t = MakeTrend(Server(port));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, 3u);
    const CTrendObj* pen = t->FindPen(CString(u"Lvl"), FALSE);
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:03.000");
    EXPECT_EQ(Stamp(t->TimeStamps[1]), "2026-03-10 12:00:02.999");
    EXPECT_EQ(Stamp(t->TimeStamps[2]), "2026-03-10 12:00:01.500");
    EXPECT_EQ(pen->Values[0], 123456789.12345678);
    EXPECT_EQ(pen->Values[1], 1e-300 * 3.0);
    EXPECT_EQ(pen->Values[2], 0.1 + 0.2);
}

TEST_F(TrendHistoryLink, EmptyTableIsNoRecord) {
    CDrawTrendObj* t = MakeTrend(Server(port), CString(), u"Idle");
    t->TimeStamps[0] = SYSTEMTIME{2026, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(t->LoadHistory(FALSE)) << Texts();
    EXPECT_TRUE(t->LoggedOn) << Texts();
    EXPECT_EQ(t->ValidSamples, 0u);
    EXPECT_EQ(t->TimeStamps[0].wYear, 0);
    EXPECT_FALSE(apptest::HasText(apptest::SystemTexts(), u"No Messages"));
}

TEST_F(TrendHistoryLink, DeadServerFailsOverToTheBackupOrIsReported) {
    LoggerFile file(path);
    AddRows(file);
    const testutil::DeadTcpPort deadPort;
    const uint16_t dead = deadPort.Port();
    // The dead server's requests end at their time-out: the default one.
    doc.GetNetwork()->Client.GetClientRules(Server(dead))->NetworkClientTimeout = 2000;
    CDrawTrendObj* t = MakeTrend(Server(dead), Server(port));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    const auto texts = apptest::SystemTexts();
    EXPECT_TRUE(apptest::HasText(texts, u"Timeout connecting to the server '" + Server(dead).Str() + u"'") ||
                apptest::HasText(texts, u"Delivery transport error code"));
    EXPECT_EQ(t->ValidSamples, 3u);

    // Without a backup the failure is reported and nothing is loaded.
    CDrawTrendObj* alone = MakeTrend(Server(dead));
    ASSERT_TRUE(alone->LoadHistory(FALSE));
    EXPECT_EQ(alone->ValidSamples, 0u);
    EXPECT_FALSE(alone->LoggedOn);
    EXPECT_FALSE(alone->RequestPending);
}

// Whatever a client puts in the request, the server reads only conditions,
// sort and column lists over the logger's own table: the refusal comes back
// and is reported, and the table keeps its rows.
TEST_F(TrendHistoryLink, RequestsOutsideTheLoggersTableAreRefused) {
    LoggerFile file(path);
    AddRows(file);
    CDrawTrendObj* t = MakeTrend(Server(port));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_TRUE(t->LoggedOn);
    const char16_t* requests[] = {
        u"Line||0|0|TimeCol|1=1); DROP TABLE Line; --|TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl|",
        u"Line||0|0|TimeCol||TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, (SELECT name FROM sqlite_master)|",
        u"Line||0|0|TimeCol; DELETE FROM Line||TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl|",
        u"Line||0|0|TimeCol|Lvl IN (SELECT Lvl FROM Idle)|TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl|",
    };
    ITrendHistoryChannel* channel = trendhistory::State(*t).Channel.get();
    ASSERT_TRUE(channel);
    for (const char16_t* request : requests) {
        CString error;
        // A "still preparing" answer sends the same text again.
        t->LastRequestText = request;
        ASSERT_TRUE(channel->Send(*t, 1013, 1000, t->LogonId, request, error)) << error.ToUtf8();
        t->RequestPending = 1;
        ASSERT_TRUE(testutil::WaitUntil(
            [&] {
                channel->Pump(*t);
                return !t->RequestPending;
            },
            20000));
        EXPECT_TRUE(t->ReplyText.IsEmpty()) << CString(request).ToUtf8();
        EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"The Database Server has generated the following error"))
            << CString(request).ToUtf8();
    }
    EXPECT_EQ(file.Rows().size(), 3u);
}

// A data analysis over the network: the frame's rows, and a pen on its
// column's own time stamps from a request of its own, whose stamps the
// server sends in universal time.
TEST_F(TrendHistoryLink, DataAnalysisLoadsTheFrameAndTheTimeStamps) {
    CReport* stamps = FindProjectDataLogger(doc, u"Stamps");
    ASSERT_TRUE(stamps);
    LoggerFile file(plat::MapPath(std::u16string_view(stamps->GetConnectionString().GetString())));
    const int offset = GetGlobalData().m_nUTCOffsetMinutes;
    for (int second = 0; second < 3; ++second) {
        const double day = FileDay(COleDateTime(2026, 3, 10, 12, 0, second));
        const double stamp = FileDay(COleDateTime(2026, 3, 10, 11, 59, 50 + second));
        ASSERT_TRUE(file.Exec("INSERT INTO Stamps (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl, Temp, "
                              "Temp_Timestamp) VALUES (" +
                              Num(day - offset / 1440.0) + ", 0, " + Num(day) + ", 'Op', 'Time', " +
                              std::to_string(second + 1) + ", " + std::to_string(10 + second) + ", " + Num(stamp) +
                              ")"));
    }
    // A row outside the frame.
    const double late = FileDay(COleDateTime(2026, 3, 10, 14, 0, 0));
    ASSERT_TRUE(
        file.Exec("INSERT INTO Stamps (TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl, Temp, Temp_Timestamp) "
                  "VALUES (" +
                  Num(late - offset / 1440.0) + ", 0, " + Num(late) + ", 'Op', 'Time', 99, 99, " + Num(late) + ")"));
    CDrawTrendObj* t = MakeTrend(Server(port), CString(), u"Stamps");
    t->DataAnalysis = 1;
    t->DateFrameQueryType = 0;
    CTrendObj temp;
    temp.name = u"Temp";
    temp.PlTS = 1;
    t->AddPen(temp);
    t->SetDateFrame(COleDateTime(2026, 3, 10, 11, 59, 0), COleDateTime(2026, 3, 10, 12, 1, 0));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    const auto texts = apptest::SystemTexts();
    EXPECT_FALSE(apptest::HasText(texts, u"The Database Server has generated the following error"));
    const CTrendObj* level = t->FindPen(CString(u"Lvl"), FALSE);
    ASSERT_EQ(level->HistoryPoints.size(), 3u);
    std::vector<double> values;
    for (const auto& p : level->HistoryPoints) values.push_back(p.value);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
    const CTrendObj* own = t->FindPen(CString(u"Temp"), FALSE);
    ASSERT_EQ(own->HistoryPoints.size(), 3u);
    for (const auto& p : own->HistoryPoints) {
        SYSTEMTIME st{};
        COleDateTime(p.time).GetAsSystemTime(st);
        EXPECT_EQ(Stamp(st), Stamp(FileDay(COleDateTime(2026, 3, 10, 11, 59, 40 + int(p.value))), 0)) << p.value;
    }
}

// The frame bounds the file's time column in the file's own day numbers.
TEST_F(TrendHistoryLink, DataAnalysisFrameOnTheTimeColumn) {
    LoggerFile file(path);
    AddRows(file);
    CDrawTrendObj* t = MakeTrend(Server(port));
    t->DataAnalysis = 1;
    t->DateFrameQueryType = 0;
    t->SetDateFrame(COleDateTime(2026, 3, 10, 12, 0, 1), COleDateTime(2026, 3, 10, 12, 1, 0));
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_EQ(t->FindPen(CString(u"Lvl"), FALSE)->HistoryPoints.size(), 2u);
}

}  // namespace
