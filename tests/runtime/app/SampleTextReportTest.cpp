// The sample project's text report: its File menu's "Tank log report" item
// saves the tank level log through the project's template into a file
// beside the data loggers, five records a page, newest first. The log's
// rows are written by the sqlite3 library into the logger's own file.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectMenus.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/shell/TabViewBar.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SampleTextReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The command runs on a thread of the program, which has the
        // database layer's COM started.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        fs::copy(fs::path(SHMI_SAMPLES_DIR) / "Plant", folder.Host(""), fs::copy_options::recursive);
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        m_savedDoc = GetGlobalData().m_pDoc;
        GetGlobalData().m_pDoc = &doc;
        loggers = fs::path(plat::MapPath(doc.GetDataLoggerRecipePath().Str()));
    }
    void TearDown() override {
        GetGlobalData().m_pDoc = m_savedDoc;
        CoUninitialize();
    }

    // The rows of the tank log, as the data logger writes its table.
    void WriteTankLog(const std::vector<std::pair<double, double>>& rows) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((loggers / "Plant_TankLog.sdf").string().c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE IF NOT EXISTS TankLog (TimeCol datetime, LocalCol datetime, Level double);";
        for (const auto& [when, level] : rows) {
            // The file keeps dates as days from 1 January 1900, two less than OLE dates.
            const double day = when - 2;
            char row[160];
            std::snprintf(row, sizeof row, "INSERT INTO TankLog VALUES (%.8f, %.8f, %.2f);", day, day, level);
            sql += row;
        }
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The command of the File menu's item with that caption.
    CString FileMenuCommand(const CString& caption) {
        CResourceMenu* menu = doc.GetScreenMenu(u"Main", false);
        if (!menu || menu->items.empty()) return CString();
        for (const auto& item : menu->items[0]->children)
            if (item->caption == caption && item->CommandList.GetCount() == 1) return item->CommandList.GetHead();
        return CString();
    }

    std::vector<fs::path> Reports() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(loggers))
            if (entry.path().filename().string().rfind("TankReport", 0) == 0) found.push_back(entry.path());
        return found;
    }

    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    CWdeDoc doc;
    fs::path loggers;

private:
    CWdeDoc* m_savedDoc = nullptr;
};

TEST_F(SampleTextReportTest, TheFileMenuSavesTheTankLogRows) {
    // Seven readings a minute apart from 9 December 2025 10:00:00 on.
    std::vector<std::pair<double, double>> rows;
    for (int i = 0; i < 7; ++i) rows.push_back({46000.0 + (10 * 3600 + 60 * i) / 86400.0, 40.5 + i});
    WriteTankLog(rows);

    const CString command = FileMenuCommand(u"&Tank log report");
    ASSERT_FALSE(command.IsEmpty());
    CCommandInterpreter report(command.GetString(), nullptr);
    ASSERT_TRUE(report.Parse());
    ASSERT_TRUE(report.Execute(&doc, nullptr));

    // One file, named after the destination with the date and time.
    const std::vector<fs::path> saved = Reports();
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    EXPECT_EQ(name.size(), std::string("TankReport.txt").size() + 14) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    std::string text = folder.Read(fs::relative(saved[0], folder.Host("")).string());

    // Newest first, five to a page, each page with its header and footer.
    std::string expected;
    for (int page = 1, i = 6; page <= 2; ++page) {
        expected += "Tank level report (TankLog), page " + std::to_string(page) + "\r\nLevel (mm) Time\r\n";
        for (int line = 0; line < 5; ++line, --i) {
            char row[80] = "  ";
            if (i >= 0) std::snprintf(row, sizeof row, "%6.1f  09/12/2025 10:%02d:00", 40.5 + i, i);
            expected += std::string(row) + "\r\n";
        }
        expected += "End of page " + std::to_string(page) + "\r\n\r\n";
    }
    EXPECT_EQ(text, expected);
}

TEST_F(SampleTextReportTest, AnEmptyLogGivesOnePageWithoutRows) {
    WriteTankLog({});
    CCommandInterpreter report(FileMenuCommand(u"&Tank log report").GetString(), nullptr);
    ASSERT_TRUE(report.Parse());
    ASSERT_TRUE(report.Execute(&doc, nullptr));
    const std::vector<fs::path> saved = Reports();
    ASSERT_EQ(saved.size(), 1u);
    const std::string text = folder.Read(fs::relative(saved[0], folder.Host("")).string());
    EXPECT_EQ(text.rfind("Tank level report (TankLog), page 1\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("2025"), std::string::npos) << text;
}

// An event's or a scheduler's command runs on a thread of its own, which
// need not have started COM for the database layer: the report starts it
// for itself.
TEST_F(SampleTextReportTest, AReportFromAThreadWithoutComReadsTheLog) {
    WriteTankLog({{46000.5, 40.5}});
    const CString command = FileMenuCommand(u"&Tank log report");
    BOOL done = FALSE;
    std::thread event([&] {
        CCommandInterpreter report(command.GetString(), nullptr);
        if (report.Parse()) done = report.Execute(&doc, nullptr);
    });
    event.join();
    EXPECT_TRUE(done);
    const std::vector<fs::path> saved = Reports();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(folder.Read(fs::relative(saved[0], folder.Host("")).string()).find("40.5"), std::string::npos);
}

// The lines of the output window's pages that a report writes to.
std::string ReportPagesText() {
    std::string text;
    CTabViewBar* bar = GetOutputWindow();
    for (const char16_t* name : {u"System", u"DBMS Log"})
        if (CDynHistoryCtrl* page = bar ? bar->FindPage(name) : nullptr)
            for (const auto& line : page->GetPendingLines()) text += line.text.ToUtf8() + "\n";
    return text;
}

// Pressed at once after the start, before the logger has written a row
// (its level has no PLC, so none comes): the report is the empty log's, not
// a database error; the logger's table is there before its first row. The
// second start on the same data root finds the table the first made.
TEST_F(SampleTextReportTest, AReportAtTheStartFindsTheLogsTable) {
    {
        std::string db = folder.Read("Plant.hmirealtimedb");
        const size_t from = db.find("<DriverList>"), to = db.find("</DriverList>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        db.erase(from, to + std::strlen("</DriverList>") - from);
        folder.Write("Plant.hmirealtimedb", db);
    }
    Imdb::SetSharedMappingName(plat::FromUtf8("sampletextreport-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    const fs::path file = loggers / "Plant_TankLog.sdf";
    auto tableThere = [&] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        sqlite3_stmt* st = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'TankLog'", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            found = sqlite3_column_int(st, 0) == 1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return found;
    };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_EQ(tableThere(), start == 2);
        CWdeDoc run;
        ASSERT_TRUE(run.OnOpenDocument(folder.Path("Plant.hmiprj")));
        run.StartOptions1 = BYTE(run.StartOptions1 & ~(START_SCHEDULERS | START_CHILD_PROJECTS));
        run.StartOptions2 = BYTE(run.StartOptions2 & ~(START_NETWORK_SERVER | START_NETWORK_CLIENT | START_OPC_CLIENT));
        GetGlobalData().m_pDoc = &run;
        ASSERT_TRUE(run.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        CCommandInterpreter report(FileMenuCommand(u"&Tank log report").GetString(), nullptr);
        ASSERT_TRUE(report.Parse());
        EXPECT_TRUE(report.Execute(&run, nullptr)) << ReportPagesText();
        EXPECT_TRUE(tableThere());
        EXPECT_EQ(ReportPagesText().find("no such table"), std::string::npos) << ReportPagesText();
        run.PrepareStopProject();
        EXPECT_TRUE(run.StopProject(nullptr));
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_pDoc = &doc;
    }
    // One report a start, each the empty log's first page.
    const std::vector<fs::path> saved = Reports();
    EXPECT_EQ(saved.size(), 2u);
    for (const fs::path& path : saved) {
        const std::string text = folder.Read(fs::relative(path, folder.Host("")).string());
        EXPECT_EQ(text.rfind("Tank level report (TankLog), page 1\r\n", 0), 0u) << text;
    }
    CloseIMDB();
}

}  // namespace
