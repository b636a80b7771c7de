// The report commands reach the project's data loggers and recipes: found by
// name through the command services, a recipe told from a data logger, and
// the query text taken from its variable; the remote-access connector's log
// list and export served by the data loggers' manager thread.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/RemoteLogs.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "tests/common/ScopedDataRoot.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using apptest::Section;

// QueryText holds a query as text. The Batch recipe names it as its query variable, so a test can
// change the query through the database.
const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable>"
                         "<Variable><Name Type=\"9\" AreaType=\"1\" Address=\"8\">QueryText</Name></Variable>"
                         "</VariableList>";

// Both entries log Level in a column named Lvl. IsRecipe is what makes Batch a recipe, and the
// tests rely on it in the name lookup and in the list of data loggers.
const char kLoggers[] =
    "<DLRecipeList><DLRecipe><Name RecordOnTime=\"0\">Trend1</Name>"
    "<DSN UseRoDuvariDI=\"1\" SecWriteBehindDelay=\"3600\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
    "<DLRecipe><Name IsRecipe=\"1\">Batch</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
    "<Variables QueryVariable=\"QueryText\"/>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe></DLRecipeList>";

}  // namespace

TEST(ProjectRecipeCommands, DataLoggersAndRecipesByName) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    // The process id in the name keeps test programs running at the same time from sharing one
    // mapping.
    Imdb::SetSharedMappingName(plat::FromUtf8("recipecommands-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
    {
        // The inner scope destroys the document before CloseIMDB is called, so the in-memory
        // database is not closed under it.
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        CCommandServices& services = GetCommandServices();
        ICommandRecipe* trend = services.FindDataLoggerRecipe(&doc, u"Trend1");
        ICommandRecipe* batch = services.FindDataLoggerRecipe(&doc, u"Batch");
        ASSERT_NE(trend, nullptr);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(trend->GetName(), u"Trend1");
        EXPECT_FALSE(trend->IsRecipe());
        EXPECT_TRUE(batch->IsRecipe());
        EXPECT_EQ(services.FindDataLoggerRecipe(&doc, u"Batch"), batch);  // the same each time
        // An unknown name gives null, and so does a missing document; neither is an error that
        // stops the caller.
        EXPECT_EQ(services.FindDataLoggerRecipe(&doc, u"Nothing"), nullptr);
        EXPECT_EQ(services.FindDataLoggerRecipe(nullptr, u"Batch"), nullptr);

        CDBVariableObj* text = doc.GetDatabase()->FindVariable(u"QueryText");
        ASSERT_NE(text, nullptr);
        CComVariant query(u"SELECT * FROM Batch WHERE Lvl > 3");
        ASSERT_TRUE(text->SetValue(&query, nullptr, FALSE));
        // The text comes from the variable's value at the time of the call: what was just written
        // to QueryText is returned unchanged.
        EXPECT_EQ(batch->ReadQueryVariables(), u"SELECT * FROM Batch WHERE Lvl > 3");
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    CloseIMDB();
}

TEST(ProjectRecipeCommands, RemoteLogListAndExport) {
    namespace fs = std::filesystem;
    // The export folder lies below the data root: another test program
    // exporting at the same time must not write into this one's.
    testutil::ScopedDataRoot root("remotelogs");
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    // The prefix differs from the other test's, so the two do not share a mapping even within one
    // process.
    Imdb::SetSharedMappingName(plat::FromUtf8("remotelogs-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
    // The device path is mapped below the data root, so the root set up at the start of the test
    // must be in place by now.
    const fs::path exported = plat::MapPath(u"\\MMCMemory\\SolvaneHMILogs");
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        // Asked before the project runs, the request succeeds with an empty list instead of
        // waiting for a thread that has not started.
        RemoteLogsRequest none;
        EXPECT_TRUE(doc.SignalRuntimeThreadsAndWait(none)) << "no writer runs: answered at once";
        EXPECT_TRUE(none.DataLoggers.empty());

        ASSERT_TRUE(doc.RunProject(nullptr));
        RemoteLogsRequest list;
        ASSERT_TRUE(doc.SignalRuntimeThreadsAndWait(list));
        CString names;
        // Joining the names with semicolons lets one comparison check names, number and order.
        // Batch is a recipe and does not appear.
        for (const DataLoggerLogDescriptor& d : list.DataLoggers) names += d.Name + u";";
        EXPECT_EQ(CString(u"Trend1;"), names) << "the data loggers the manager thread keeps";

        // The folder is emptied first, then holds what was asked for.
        fs::create_directories(exported);
        // The temporary stream is closed at the end of this statement, so the old file is complete
        // on disk before the export begins.
        std::ofstream(exported / "stale.csv") << "old";
        CReport* trend = FindProjectDataLogger(doc, u"Trend1");
        ASSERT_NE(trend, nullptr);
        RemoteLogExportRequest request;
        // The request names the logger by its quoted table name, while the exported file is named
        // after the plain table name with ".csv" added.
        request.DataLoggers.push_back(trend->QuotedTableName);
        // Returns once the export has been served, so the folder can be read right away without
        // polling.
        ASSERT_TRUE(doc.SendLogExportAndWait(request));
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(exported)) files.push_back(entry.path().filename().string());
        // The lists must match exactly: one file for Trend1, and stale.csv gone.
        EXPECT_EQ((std::vector<std::string>{plat::ToUtf8(trend->GetTableName().GetString()) + ".csv"}), files);
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    fs::remove_all(exported);
    CloseIMDB();
}
