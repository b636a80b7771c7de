// A project with a data logger: read from its section, started with the run,
// recording on its own schedule, and its in-memory table saved at the stop.
#include "platform/platform.h"

#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

using apptest::Section;

const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
    "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable></VariableList>";

const char kLoggers[] =
    "<DLRecipeList><DLRecipe><Name RecordOnTime=\"1\" TimeRecSec=\"1\">Trend1</Name>"
    "<DSN UseRoDuvariDI=\"1\" SecWriteBehindDelay=\"3600\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
    "<DLRecipe><Name Enabled=\"0\">Off</Name><DSN UseRoDuvariDI=\"1\"></DSN>"
    "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe></DLRecipeList>";

TEST(ProjectLoggersTest, RunRecordsAndStopSaves) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    Imdb::SetSharedMappingName(plat::FromUtf8("projectloggers-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        CReport* definition = FindProjectDataLogger(doc, u"Trend1");
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->TimeRecSec, 1);
        ASSERT_TRUE(doc.RunProject(nullptr));
        auto rows = [] {
            ImdbStatementGuard guard;
            CImdbConnection* c = GetProcessIMDB()->Get();
            if (!c->ExecSql(u"SELECT count(*) FROM Trend1") || !c->FetchNextRow()) return int64_t(-1);
            return c->GetColumnInt64(1);
        };
        EXPECT_TRUE(testutil::WaitUntil([&] { return rows() >= 2; }, 10000)) << rows();
        // The disabled definition has no table.
        {
            ImdbStatementGuard guard;
            EXPECT_FALSE(GetProcessIMDB()->ExecSql(u"SELECT count(*) FROM Off"));
            GetProcessIMDB()->SetLastError(0);
        }
        ASSERT_TRUE(doc.StopProject(nullptr));
        // The unsaved rows went to the table file at the stop.
        const CString dat = doc.GetDataLoggerRecipePath() + u"Trend1.dat";
        EXPECT_NE(GetFileAttributesW(dat.GetString()), INVALID_FILE_ATTRIBUTES) << dat.ToUtf8();
    }
    CloseIMDB();
}

} // namespace
