// A text report of 5,000 data-logger rows saved to a file, one row per
// page, against fprintf writing the same lines of the same values (the
// floor: no database, no template).
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/adoce/AdoCe.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/TextReport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 5000;

class Project : public ILoggingProject, public IReportProject {
public:
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return nullptr; }
    CString GetDataLoggerRecipePath() override { return u"\\"; }
    CString GetProjectName() override { return u"Plant"; }
    UINT GetProjectVersion() override { return 1100; }
    bool TargetsWindowsCE() override { return false; }
    bool FindUserPassword(const CString&, CString&) override { return false; }
    CString GetActiveUserName() override { return CString(); }
    void AddSysLogMessage(const CString&, UINT) override {}
    void OnDefinitionsChanged() override {}
    CDocTemplate* GetReportTemplate(bool) override { return nullptr; }
    CReport* FindDataLogger(CWdeDoc*, const CString&) override { return &logger; }
    ReportHistoricalLog GetHistoricalLog(CWdeDoc*) override { return {}; }
    CReport logger{this};
};

struct Fixture {
    Fixture() {
        root =
            std::filesystem::temp_directory_path() / ("shmi-textreport-bench-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(root);
        plat::SetDataRoot(root.string());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        plat::RegisterAdoCe();
        GetGlobalData().m_bDBComponentsPresent = true;
        project.logger.Name = project.logger.DSN = u"TankLog";
        project.logger.UseRoDuvariDI = false;
        project.logger.TimeCol = u"TimeCol";
        SetReportProject(&project);
        sqlite3* db = nullptr;
        sqlite3_open((root / "TankLog.sdf").c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE TankLog (TimeCol DATETIME, Level FLOAT, Count INTEGER, Label NVARCHAR(32));"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string sql = "INSERT INTO TankLog VALUES (" + std::to_string(46371 + i / 1440.0) + "," +
                                    std::to_string(10 + i % 80 + 0.5) + "," + std::to_string(i) + ",'tank " +
                                    std::to_string(i % 7) + "');";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::ofstream(root / "row.txt", std::ios::binary) << "Level [$Level$|xx.x] Count [$Count$|xxxx] [$Label$|]\r\n";
    }
    ~Fixture() {
        SetReportProject(nullptr);
        plat::SetDataRoot("");
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    Project project;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_TextReport5000Rows(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        CTextReport report;
        if (report.SaveReport(u"\\row.txt", u"\\out.txt", u"TankLog", u"SELECT * FROM TankLog ORDER BY Count", 0) != 0)
            state.SkipWithError("the report failed");
        state.PauseTiming();
        for (const auto& e : std::filesystem::directory_iterator(f.root))
            if (e.path().filename().string().rfind("out", 0) == 0) std::filesystem::remove(e.path());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextReport5000Rows)->Unit(benchmark::kMillisecond);

void BM_FprintfSameLines(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string path = (f.root / "plain.txt").string();
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < kRows; ++i)
            std::fprintf(out, "Level %2.1f Count %4d tank %d\r\n", 10 + i % 80 + 0.5, i, i % 7);
        std::fclose(out);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FprintfSameLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double report = reporter.times["BM_TextReport5000Rows"], baseline = reporter.times["BM_FprintfSameLines"];
    if (report > 0 && baseline > 0)
        std::printf("ratio: a text report of %d rows takes %.1f times fprintf of the same lines\n", kRows,
                    report / baseline);
    benchmark::Shutdown();
    return 0;
}
