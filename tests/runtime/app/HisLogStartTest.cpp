// The historical log of a running project: the writer starts with the run,
// takes the project's events into its file (read back with sqlite3) or its
// in-memory tables, and writes what waits before the stop ends; a file that
// cannot be opened is reported, its password masked, and the events are shown
// directly.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/shell/TabViewBar.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// Returns the first column of each row as text, a NULL as "NULL". The file is opened read-only, so
// looking at it can neither create nor change it. A failed open gives the single row "cannot
// open", which shows up in the failed comparison; a statement that cannot be prepared gives no
// rows.
std::vector<std::string> FileRows(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when the open fails, and it has to be closed too.
        sqlite3_close(db);
        return {"cannot open"};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The pointer is valid only until the next step, so the text is copied at once.
            const unsigned char* text = sqlite3_column_text(st, 0);
            rows.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    // After a failed prepare the statement is null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// A missing window or page counts as no lines, so a caller finds its text absent instead of
// following a null pointer.
std::vector<std::u16string> DbmsTexts() {
    std::vector<std::u16string> texts;
    CTabViewBar* bar = GetOutputWindow();
    if (!bar || !bar->FindPage(u"DBMS Log")) return texts;
    for (const auto& line : bar->FindPage(u"DBMS Log")->GetPendingLines()) texts.push_back(line.text.GetString());
    return texts;
}

// Each test's document is a local and is destroyed before these members. Folder and window
// therefore outlast whatever the document still writes as it goes.
class HisLogStartTest : public ::testing::Test {
protected:
    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(HisLogStartTest, EventsOfTheRunReachTheFile) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett>1</HisLogSett>"));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        // The lambda runs only when the assertion fails. It gathers the lines of both pages, which
        // tell why there is no writer.
        ASSERT_NE(doc.GetHisLogThread(), nullptr) << [] {
            std::string all;
            for (const auto& t : DbmsTexts()) all += plat::ToUtf8(t) + "\n";
            for (const auto& t : apptest::SystemTexts()) all += plat::ToUtf8(t) + "\n";
            return all;
        }();
        doc.AddSysLogMessage(u"Pump started", 7);
        // The stop is asked for first and then completed. Once StopProject has returned the writer
        // is gone and its entries are written, so the checks below need no waiting.
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        EXPECT_EQ(doc.GetHisLogThread(), nullptr);
    }
    // The writer served the output targets in order and wrote the table.
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"System : Booting up : Last interaction was on -"));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"System : Pump started"));
    const std::vector<std::string> rows =
        FileRows(folder.Host("LOGS/Plant_HisLog.sdf").string(), "SELECT EvDescCol FROM SysMsgs ORDER BY rowid");
    // Rows in rowid order are in the order of writing, so the first is the boot message. The size
    // is checked before rows[0] is used. The table holds the bare text, without the "System : " of
    // the page.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Booting up : Last interaction was on -");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Pump started"), rows.end());
}

TEST_F(HisLogStartTest, InMemoryTablesAreSavedAtTheStop) {
    // What the program's start registers.
    Imdb::SetSharedMappingName(plat::FromUtf8("hislogstart-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett UseRoDuvariDI=\"1\">1</HisLogSett>"));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }
    // With UseRoDuvariDI set no database file is made; the stop saves the table as a .dat file of
    // its own.
    EXPECT_FALSE(folder.Exists("LOGS/Plant_HisLog.sdf"));
    // The file is searched as UTF-16 units from its first byte, so the text is found only where it
    // starts at an even offset. The division by 2 leaves out an odd last byte.
    const std::string dat = folder.Read("LOGS/SysMsgs.dat");
    EXPECT_NE(
        plat::ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(dat.data()), dat.size() / 2)).find("Booting up"),
        std::string::npos);
    CloseIMDB();
}

// A folder where the database file should be: the log is not turned off,
// the start says what is there, and the entries go to the overflow files.
TEST_F(HisLogStartTest, ADatabaseThatIsNoFileIsSaidAndItsEntriesAreKept) {
    // Writing a file below it turns Broken.sdf into a folder, at the very path that Dsn="Broken"
    // gives the database.
    folder.Write("LOGS/Broken.sdf/keep", "");
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett Dsn=\"Broken\">1</HisLogSett>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_NE(doc.GetHisLogThread(), nullptr);
    EXPECT_TRUE(apptest::HasText(DbmsTexts(), u"Broken.sdf' is a folder, not a regular file: the entries go to "
                                              u"the overflow file"));
    EXPECT_FALSE(apptest::HasText(DbmsTexts(), u"Failed to create the Historical Log DSN"));
    // The writer thread fills this page, so the line may come some time after RunProject has
    // returned.
    EXPECT_TRUE(testutil::WaitUntil(
        [] { return apptest::HasText(apptest::SystemTexts(), u"Booting up : Last interaction was on"); }, 10000));
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
    // The overflow file is named after the table. It is looked for after the stop, when the writer
    // can no longer be busy with it.
    EXPECT_TRUE(std::filesystem::exists(folder.Host("LOGS/SysMsgs.HisLogEx")));
}

// The file becomes a folder while the project runs: every write after the
// back-off fails, and the log says so once per table instead of three lines
// a second; after MaxError failures the entries still go to the overflow
// file.
TEST_F(HisLogStartTest, AFileThatBecomesUnusableIsSaidOnce) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett MaxError=\"3\">1</HisLogSett>"));
    const DWORD backOff = GetGlobalData().m_nTimeToWaitAfterODBCError;
    // A short back-off makes the failed writes follow each other quickly. The value is global, so
    // the old one is put back at the end for the tests that follow.
    GetGlobalData().m_nTimeToWaitAfterODBCError = 10;
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    CHisLogThread* writer = doc.GetHisLogThread();
    ASSERT_NE(writer, nullptr);
    // The boot message has to be in the real file before that file is moved away; otherwise it
    // would be among the failed writes.
    EXPECT_TRUE(testutil::WaitUntil([&] { return writer->PendingEntries() == 0; }, 10000));
    // An open connection would follow the file to its new name and go on writing there. Closing it
    // makes the writer open the path again and meet the folder.
    writer->GetConnection().Close();
    std::filesystem::rename(folder.Host("LOGS/Plant_HisLog.sdf"), folder.Host("LOGS/kept.sdf"));
    std::filesystem::create_directories(folder.Host("LOGS/Plant_HisLog.sdf"));
    // Counts the lines that contain the part, so a text twice in one line would still count once.
    auto count = [](const std::vector<std::u16string>& texts, const std::u16string& part) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::u16string& t) { return t.find(part) != std::u16string::npos; });
    };
    // Events keep coming, and with them failed writes.
    for (int i = 0; i < 12; ++i) {
        doc.AddSysLogMessage(CString(u"Event ") + CString(std::to_string(i).c_str()), 7);
        // The overflow file growing beyond this size is the sign that the writer has dealt with
        // more entries. The result of the wait is not checked: when it runs out, the next event
        // simply follows, since early events need not reach the file before MaxError is used up.
        const size_t file = folder.Exists("LOGS/SysMsgs.HisLogEx") ? folder.Read("LOGS/SysMsgs.HisLogEx").size() : 0;
        testutil::WaitUntil(
            [&] {
                return folder.Exists("LOGS/SysMsgs.HisLogEx") && folder.Read("LOGS/SysMsgs.HisLogEx").size() > file;
            },
            3000);
    }
    // Taken before the database is put back, so it holds only what was said during the failure:
    // one line of each kind for 12 events.
    const auto dbms = DbmsTexts();
    EXPECT_EQ(count(dbms, u"for the Historical Log table 'SysMsgs'"), 1);
    EXPECT_EQ(count(dbms, u"Plant_HisLog.sdf is a folder"), 1);
    EXPECT_EQ(count(dbms, u"have been written to the file"), 1);
    EXPECT_EQ(count(apptest::SystemTexts(), u"DBMS has reported"), 1);

    // remove takes away a folder only while it is empty, so this also relies on nothing having
    // been written into it. The path must be free before the kept file can return to it.
    std::filesystem::remove(folder.Host("LOGS/Plant_HisLog.sdf"));
    std::filesystem::rename(folder.Host("LOGS/kept.sdf"), folder.Host("LOGS/Plant_HisLog.sdf"));
    // A new event gives the writer something to write, and the first success is what it reports.
    doc.AddSysLogMessage(u"Back", 7);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return count(DbmsTexts(), u"The Historical Log table 'SysMsgs' is written again") == 1; }, 10000));
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
    GetGlobalData().m_nTimeToWaitAfterODBCError = backOff;
    const std::vector<std::string> rows =
        FileRows(folder.Host("LOGS/Plant_HisLog.sdf").string(), "SELECT EvDescCol FROM SysMsgs ORDER BY rowid");
    // Events 0 to 11 were logged while the path was a folder, yet the first and the last of them
    // are in the table. What was held back is brought into the database after the repair, not only
    // what comes later.
    for (const char* event : {"Event 0", "Event 11", "Back"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), event), rows.end()) << event;
}

// A script opens a connection of its own to the log's file: it reads what
// the writer wrote, and its statements reach the file. A log kept in memory
// has no file and gives none.
TEST_F(HisLogStartTest, ScriptsOpenAConnectionOfTheirOwnToTheLogsFile) {
    using testutil::Call;
    using testutil::Invoke;
    using testutil::VBstr;
    // As on a script's thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett>1</HisLogSett>"));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        ASSERT_NE(doc.GetHisLogThread(), nullptr);
        const std::string file = folder.Host("LOGS/Plant_HisLog.sdf").string();
        // The script's connection reads the file independently of the writer, so the table and its
        // first row must be there before it is opened.
        ASSERT_TRUE(
            testutil::WaitUntil([&] { return !FileRows(file, "SELECT EvDescCol FROM SysMsgs").empty(); }, 10000));
        // The results are declared after the document and so are released before it is destroyed.
        Call connection;
        Invoke(connection, doc.GetDispatch(FALSE), u"GetHisLogADOConn", DISPATCH_METHOD, {});
        ASSERT_EQ(connection.hr, S_OK);
        ASSERT_EQ(connection.result.vt, VT_DISPATCH);
        ASSERT_NE(connection.result.pdispVal, nullptr);
        // Borrowed from the result without a reference of its own: usable only as long as
        // connection lives.
        IDispatch* c = connection.result.pdispVal;
        Call rows, first;
        Invoke(rows, c, u"OpenRecordset", DISPATCH_METHOD, {VBstr(u"SELECT EvDescCol FROM SysMsgs ORDER BY rowid")});
        ASSERT_EQ(rows.result.vt, VT_DISPATCH);
        ASSERT_NE(rows.result.pdispVal, nullptr);
        // Fields count from 1, and the recordset stands on its first row when opened, so no move
        // is needed. Both flags are passed, as a script may read the value as a method or as a
        // property.
        Invoke(first, rows.result.pdispVal, u"FieldValue", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {testutil::VI4(1)});
        EXPECT_EQ(first.Text(), CString(u"Booting up : Last interaction was on -"));
        for (const char16_t* statement : {u"CREATE TABLE ShiftNotes (Note VARCHAR(40))",
                                          u"INSERT INTO ShiftNotes (Note) VALUES ('Pump 2 serviced')"}) {
            Call done;
            Invoke(done, c, u"Execute", DISPATCH_METHOD, {VBstr(statement)});
            // Only zero means failure here; the test does not depend on which other number stands
            // for success.
            EXPECT_NE(done.Number(), 0.0) << plat::ToUtf8(statement);
        }
        Call closed;
        Invoke(closed, c, u"Close", DISPATCH_METHOD, {});
        // Read through another connection after the script's one is closed, which shows that the
        // row is in the file and not just visible to the connection that wrote it.
        EXPECT_EQ(FileRows(file, "SELECT Note FROM ShiftNotes"), std::vector<std::string>{"Pump 2 serviced"});
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<HisLogSett UseRoDuvariDI=\"1\">1</HisLogSett>"));
    // This document is opened but never run. The call still has to succeed, and either an empty
    // result or a null object counts as no connection.
    CWdeDoc memory;
    ASSERT_TRUE(memory.OnOpenDocument(folder.Path("Plant.hmiprj")));
    Call none;
    Invoke(none, memory.GetDispatch(FALSE), u"GetHisLogADOConn", DISPATCH_METHOD, {});
    EXPECT_EQ(none.hr, S_OK);
    EXPECT_TRUE(none.result.vt == VT_EMPTY || (none.result.vt == VT_DISPATCH && !none.result.pdispVal));
}

}  // namespace
