// The project document answers the network server's jobs: a recipe written,
// listed, loaded and deleted by a client through the in-memory database, a
// data-logger page, and the refusals of names that are not the recipe's.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerProjectRequests.h"
#include "runtime/network/ServerTableJobs.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using apptest::Section;

std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
    "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable>"
    "<Variable><Name Type=\"9\" AreaType=\"1\" Address=\"8\">Code</Name></Variable>"
    "</VariableList>";

const char kLoggers[] =
    "<DLRecipeList>"
    "<DLRecipe><Name IsRecipe=\"1\">Batch</Name><DSN UseRoDuvariDI=\"1\"></DSN><Variables/>"
    "<ColumnList><Column><Name Variable=\"Code\" RecipeIndex=\"1\">Code</Name></Column>"
    "<Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
    "</DLRecipeList>";

} // namespace

TEST(NetServerLinks, RecipeJobsOnTheProjectsInMemoryTable) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    Imdb::SetSharedMappingName(plat::FromUtf8("netlinks-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        NetJobClient client;
        client.project = &doc;
        client.clientType = 7781;
        const CString f(netjobs::FieldEnd), r(netjobs::RowEnd);

        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "No Messages");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|Lvl" + f + u"12" + r, 3)), "A1");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||B'2|Code|Lvl" + f + u"7" + r, 3)), "B'2");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "1\x02" "A1\x01\x02" "B'2\x01\x02");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||B'2|Code|", 2)), "2\x02" "7\x01\x02");
        // Names that are not the recipe's are refused before any statement.
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|QSYS_TABLE_INFO|A1|Code|", 4)).rfind("The Database Server", 0), 0u);
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|Secret" + f + u"1" + r, 3)).rfind("The Database Server", 0),
                  0u);
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch||A1|Code|", 4)), "A1");
        EXPECT_EQ(U8(RunRecipeJob(client, u"Batch|||Code|", 1)), "1\x02" "B'2\x01\x02");
        // A data-logger page of the recipe's table: four fixed fields, the
        // reason empty, then the columns.
        const CString page = RunDataLoggerJob(client, u"Batch|", 10);
        EXPECT_EQ(page.Right(1), r);
        EXPECT_GE(page.Find(u"\x01\x01" u"B'2\x01" u"7\x02"), 0) << U8(page);
        EXPECT_EQ(U8(RunDataLoggerJob(client, u"Nothing|", 10)), "Data Logger/Recipe doesn't exist on server");
        // Statistics of a project without IL logic: an empty archive.
        EXPECT_TRUE(RunStatisticsJob(&doc, 11).Find(u"ILCode") < 0);
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    CloseIMDB();
}
