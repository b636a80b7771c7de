// The remote-access router's requests reaching a running project through the
// connector window: the log list names the project's data logger, and the
// export writes the logger the request names into the export folder.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/RemoteAccessLink.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/connector/KelmoraConnector.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace {
const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable>"
                         "</VariableList>";
const char kLoggers[] = "<DLRecipeList><DLRecipe><Name RecordOnTime=\"0\">Trend1</Name>"
                        "<DSN UseRoDuvariDI=\"1\" SecWriteBehindDelay=\"3600\"></DSN><Variables/>"
                        "<ColumnList><Column><Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
                        "</DLRecipeList>";
}  // namespace

TEST(RemoteAccessLink, LogListAndExportOfTheRunningProject) {
    namespace fs = std::filesystem;
    // The export folder lies below the data root: another test program
    // exporting at the same time must not write into this one's.
    testutil::ScopedDataRoot root("remoteaccess");
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    Imdb::SetSharedMappingName(plat::FromUtf8("remoteaccess-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", apptest::Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", apptest::Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", apptest::Section("DLAndRecipe", kLoggers));
    const fs::path exported = plat::MapPath(u"\\MMCMemory\\SolvaneHMILogs");
    CGlobalData& g = GetGlobalData();
    CWdeDoc* const previousDoc = g.m_pDoc;
    const bool previousStart = g.m_bStartupComplete.load();
    StartRemoteAccessConnector();
    ASSERT_TRUE(testutil::WaitUntil([] { return FindWindowW(u"SHMIConnector", nullptr) != nullptr; }, 5000));
    const HWND window = FindWindowW(u"SHMIConnector", nullptr);
    const UINT message = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
    {
        g.m_bStartupComplete = true;
        g.m_pDoc = nullptr;
        EXPECT_EQ(SendMessageW(window, message, 1, 0), 2);  // no project yet
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        g.m_pDoc = &doc;

        EXPECT_EQ(SendMessageW(window, message, 1, 0), 0);
        {
            MemoryMappedFile logs(kAvailableLogsMemory);
            const std::string text(static_cast<const char*>(logs.View()));
            EXPECT_NE(text.find("<Dataloggers>\n            <Log Name=\"Trend1\""), std::string::npos) << text;
        }

        const std::string request = "<R><LogRequest><Dataloggers><Log Name=\"Trend1\"/><Log Name=\"x]; DROP\"/>"
                                    "</Dataloggers><HistoricalLogs/><VariableTraces/></LogRequest></R>";
        {
            MemoryMappedFile router(kExportLogsMemory, DWORD(request.size() + 1));
            std::memcpy(router.View(), request.c_str(), request.size() + 1);
            EXPECT_EQ(SendMessageW(window, message, 2, 0), 0);
        }
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(exported)) files.push_back(entry.path().filename().string());
        EXPECT_EQ((std::vector<std::string>{"Trend1.csv"}), files);
        g.m_pDoc = nullptr;
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    StopRemoteAccessConnector();
    g.m_pDoc = previousDoc;
    g.m_bStartupComplete = previousStart;
    fs::remove_all(exported);
    CloseIMDB();
}
