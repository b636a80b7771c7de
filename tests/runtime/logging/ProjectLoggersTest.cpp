// A project with a data logger: read from its section, started with the run,
// recording on its own schedule, and its in-memory table saved at the stop.
#include "platform/platform.h"

#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

// A damaged database file of a logger found at the start is set aside, with
// a line naming where it went, and the logger records into a new one.
TEST(ProjectLoggersTest, DamagedDatabaseSetAsideAtStart) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    // COM on this thread, as the program's UI thread has it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Imdb::SetSharedMappingName(plat::FromUtf8("projectloggers-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec",
                 Section("DLAndRecipe", "<DLRecipeList><DLRecipe><Name RecordOnTime=\"1\" TimeRecSec=\"1\">Line</Name>"
                                        "<DSN UseRoDuvariDI=\"0\"></DSN><Variables/><ColumnList><Column>"
                                        "<Name Variable=\"Level\">Lvl</Name></Column></ColumnList></DLRecipe>"
                                        "</DLRecipeList>"));
    namespace fs = std::filesystem;
    const std::string junk(5000, 'q');
    fs::path file;
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        const CString path =
            doc.GetDataLoggerRecipePath() + doc.GetProjectName() + u"_Line" + GetGlobalData().m_strADOCEDataSourceExt;
        file = plat::MapPath(path.GetString());
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << junk;
        ASSERT_TRUE(doc.RunProject(nullptr));
        // A reader at once waits for the writer's first cycle to make the
        // table in the new file.
        CReport* line = FindProjectDataLogger(doc, u"Line");
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->WaitTableReady(5000));
        auto rows = [&] {
            const std::string cmd = "sqlite3 '" + file.string() + "' 'SELECT count(*) FROM Line' 2>&1";
            std::string out;
            if (FILE* p = popen(cmd.c_str(), "r")) {
                char buf[128];
                while (fgets(buf, sizeof buf, p)) out += buf;
                pclose(p);
            }
            return out;
        };
        EXPECT_TRUE(testutil::WaitUntil([&] { return std::atoi(rows().c_str()) >= 2; }, 10000)) << rows();
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), junk);
        const CString name(plat::FromUtf8(aside[0].filename().string()).c_str());
        bool named = false;
        if (CDynHistoryCtrl* page = GetOutputWindow() ? GetOutputWindow()->FindPage(u"DBMS Log") : nullptr) {
            auto lines = page->GetVisibleLines();
            const auto pending = page->GetPendingLines();
            lines.insert(lines.end(), pending.begin(), pending.end());
            for (const auto& line : lines)
                if (line.text.Find(u"is damaged") >= 0 && line.text.Find(name) >= 0) named = true;
        }
        EXPECT_TRUE(named) << name.ToUtf8();
        ASSERT_TRUE(doc.StopProject(nullptr));
    }
    CloseIMDB();
    CoUninitialize();
}

// A project folder in a data root of its own, for the tests that write
// into the log export folder.
class OwnDataRoot {
public:
    OwnDataRoot() {
        m_root = std::filesystem::temp_directory_path() / ("projectloggers-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
    }
    ~OwnDataRoot() {
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    std::filesystem::path Host(const std::string& relative) const { return m_root / relative; }

private:
    std::filesystem::path m_root;
};

void WriteProject(const apptest::ProjectFolder& folder) {
    Imdb::SetSharedMappingName(plat::FromUtf8("projectloggers-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("plant.hmidlrec", Section("DLAndRecipe", kLoggers));
}

// The run-time copies are compiled into "plant.hmidlrec_c" at a start and
// taken from it while no file they come from is newer; a broken file is
// reported and made again.
TEST(ProjectLoggersTest, CompiledCopies) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    WriteProject(folder);
    // The column names of the run-time copy of "Trend1" in a run.
    auto columnsInRun = [&] {
        std::string names = "no run";
        {
            CWdeDoc doc;
            if (doc.OnOpenDocument(folder.Path("Plant.hmiprj")) && doc.RunProject(nullptr)) {
                names.clear();
                if (CReport* r = FindProjectDataLogger(doc, u"Trend1"))
                    for (CReportColumn* c : r->Columns) names += c->Name.ToUtf8() + ";";
                doc.StopProject(nullptr);
            }
        }
        CloseIMDB();
        return names;
    };
    namespace fs = std::filesystem;
    const fs::path compiled = folder.Host("plant.hmidlrec_c");
    auto laterThanSections = [&](int hours) {
        fs::last_write_time(compiled, fs::last_write_time(folder.Host("plant.hmidlrec")) + std::chrono::hours(hours));
    };
    EXPECT_EQ(columnsInRun(), "Lvl;");
    std::string text = folder.Read("plant.hmidlrec_c");
    ASSERT_NE(text.find("Trend1"), std::string::npos);
    // The disabled definition has no copy.
    EXPECT_EQ(text.find(">Off<"), std::string::npos);

    const size_t at = text.find(">Lvl<");
    ASSERT_NE(at, std::string::npos);
    folder.Write("plant.hmidlrec_c", text.replace(at, 5, ">FromFile<"));
    laterThanSections(1);
    EXPECT_EQ(columnsInRun(), "FromFile;");

    // A section changed after the file: the copies are made again.
    fs::last_write_time(folder.Host("plant.hmidlrec"), fs::last_write_time(compiled) + std::chrono::hours(1));
    EXPECT_EQ(columnsInRun(), "Lvl;");
    EXPECT_NE(folder.Read("plant.hmidlrec_c").find(">Lvl<"), std::string::npos);

    folder.Write("plant.hmidlrec_c", "no XML at all");
    laterThanSections(2);
    EXPECT_EQ(columnsInRun(), "Lvl;");
    CString path = folder.Path("plant.hmidlrec_c");
    path.MakeLower();
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), (u"Failed to open the document '" + path + u"'").GetString()));
    EXPECT_NE(folder.Read("plant.hmidlrec_c").find(">Lvl<"), std::string::npos);
}

// The remote log list and export reach the manager thread while the project
// runs and are answered at once when it does not.
TEST(ProjectLoggersTest, RemoteLogRequests) {
    using namespace TrelviUtils::IO;
    OwnDataRoot root;
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    WriteProject(folder);
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        auto wait = [](ThreeEvents& events) { return WaitForMultipleObjects(3, events.Events, TRUE, 10000); };
        ThreeEvents events = CreateThreeEvents(GetProjectLogExporter(doc), nullptr, nullptr);
        AvailableLogList logs;
        StartLogList(events, logs);
        ASSERT_EQ(wait(events), WAIT_OBJECT_0);
        EXPECT_TRUE(logs.DataLoggers.empty());

        ASSERT_TRUE(doc.RunProject(nullptr));
        StartLogList(events, logs);
        ASSERT_EQ(wait(events), WAIT_OBJECT_0);
        ASSERT_EQ(logs.DataLoggers.size(), 1u);
        EXPECT_EQ(logs.DataLoggers[0].Name, CString(u"Trend1"));

        LogExportRequest request;
        request.DataLoggers = true;
        request.DataLoggerNames = {u"Missing", u"Trend1"};
        StartLogExport(events, request);
        ASSERT_EQ(wait(events), WAIT_OBJECT_0);
        const std::string exported = "MMCMemory/SolvaneHMILogs/Trend1.csv";
        EXPECT_TRUE(std::filesystem::exists(root.Host(exported)));
        EXPECT_FALSE(std::filesystem::exists(root.Host("MMCMemory/SolvaneHMILogs/Missing.csv")));
        ASSERT_TRUE(doc.StopProject(nullptr));

        StartLogExport(events, request);
        ASSERT_EQ(wait(events), WAIT_OBJECT_0);
        EXPECT_FALSE(std::filesystem::exists(root.Host(exported)));
        CloseThreeEvents(events);
    }
    CloseIMDB();
}

}  // namespace
