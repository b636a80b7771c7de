// An embedded report over a data logger's rows (1,000 and 10,000) saved as a
// PDF file: the query, the pages its bands give, each row's time and level
// in bordered boxes, the heading and the page numbers; against cairo-pdf
// drawing the same boxes and texts on as many pages (the peer: no database,
// no report). Prints the ratios.
#include "platform/platform.h"

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "platform/adoce/AdoCe.h"
#include "platform/print/print.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x5000);

// The page, in the report's pixels (A4 at 96 dots per inch): a heading and
// the column headings in the page header, a row of two boxes per logged
// row, the page number in the page footer. An object lies in the band its
// place falls in as the bands stack (page header 0-60, details 60-82, page
// footer 82-122), which prints at the foot of each page.
constexpr int kPageHeader = 60, kRow = 22, kPageHeight = 1122;

const char* const kReportXml = R"xml(<?xml version="1.0" encoding="ISO-8859-1" ?>
<KivResource>
<General SizeX="793" SizeY="122"/>
<BackGround BkColor="16777215"/>
<ListSynopticDraw>
<child><object>ERRect</object><type x="20" y="8" width="500" height="24" fill="rgb(255,255,255)" stroke="none">rect</type><text>Shift report: tank level (TankLog)</text></child>
<child><object>ERRect</object><type x="20" y="36" width="220" height="20" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">rect</type><text>Time</text></child>
<child><object>ERRect</object><type x="250" y="36" width="120" height="20" fill="rgb(224,224,224)" stroke="rgb(0,0,0)">rect</type><text>Level (%)</text></child>
<child><object>EREdit</object><editbox x="20" y="62" width="220" height="18" fill="rgb(255,255,255)" stroke="rgb(0,0,0)"/><style spin="0" edit="0" fmtscale="x"/><execution var="[DF:LocalCol]"/></child>
<child><object>EREdit</object><editbox x="250" y="62" width="120" height="18" fill="rgb(255,255,255)" stroke="rgb(0,0,0)"/><style spin="0" edit="0" fmtscale="x.x"/><execution var="[DF:Level]"/></child>
<child><object>EREdit</object><editbox x="613" y="92" width="160" height="18" fill="rgb(255,255,255)" stroke="none"/><style spin="0" edit="0" fmtscale="Page %d of %d"/><execution var="[SP:pages]"/></child>
</ListSynopticDraw>
<ListBands>
<Band5><band height="60"/></Band5><Band6><band height="0"/></Band6><Band0><band height="0"/></Band0>
<Band1><band height="0"/></Band1><Band2><band height="22" RepeatDetails="1"/></Band2>
<Band3><band height="0" PageBreak="0"/></Band3><Band4><band height="40"/></Band4>
</ListBands>
<ERObjects SizeX="210" SizeY="297" DataSource="0" DLR="TankLog" FormatDateTime="%Y-%m-%d %H:%M:%S"/>
</KivResource>
)xml";

class Sink : public IOutputWindow {
public:
    void AddPageLine(UINT, const CString& text, int) override { last = text.ToUtf8(); }
    std::string last;
};

class Screens : public IScreenProject {
public:
    ScreenDefaults GetScreenDefaults(CWdeDoc*) override { return {}; }
    CString GetResourcesPath(CWdeDoc*) override { return u"\\Proj\\RESOURCES\\"; }
    CString GetProjectFolder(CWdeDoc*) override { return u"\\Proj\\"; }
    CString GetDataLoggerPath(CWdeDoc*) override { return u"\\Proj\\DLOGGERS\\"; }
    CString GetDataPath(CWdeDoc*) override { return u"\\Proj\\DATA\\"; }
    bool StoresResourcesCiphered(CWdeDoc*) override { return false; }
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return nullptr; }
    bool IsNormalRun(CWdeDoc*) override { return true; }
    CDocTemplate* GetScreenTemplate(bool) override { return nullptr; }
    void GetCurrentScreen(CWdeDoc*, CString& path, CString& parameters, CWdeDoc*& owner) override {
        path.Empty();
        parameters.Empty();
        owner = nullptr;
    }
    void SetCurrentScreen(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    void AddScreenToHistory(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    bool PopHistory(CWdeDoc*, CWdeDoc*&, CString&, CString&) override { return false; }
    CWdeDoc* GetPreviousScreenDocument(CWdeDoc*) override { return nullptr; }
    CString GetPreviousScreenName(CWdeDoc*) override { return {}; }
    CString GetStartupScreenName(CWdeDoc*) override { return {}; }
    bool SetHistoryNavigation(CWdeDoc*, bool) override { return false; }
    BOOL OpenScreen(CWdeDoc*, const CString&, int, const CString&) override { return FALSE; }
    BOOL OpenStartupScreen(CWdeDoc*) override { return FALSE; }
    CResourceSynoptic* FindScreen(CWdeDoc*, const CString&) override { return nullptr; }
    void AddLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    void RemoveLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    CString GetScreenNameById(CWdeDoc*, int) override { return {}; }
};

class Reports : public IReportProject {
public:
    CDocTemplate* GetReportTemplate(bool) override { return &m_template; }
    CReport* FindDataLogger(CWdeDoc*, const CString& name) override {
        return name == logger.GetName() ? &logger : nullptr;
    }
    ReportHistoricalLog GetHistoricalLog(CWdeDoc*) override { return {}; }
    CReport logger;

private:
    CMultiDocTemplate m_template{15005, RUNTIME_CLASS(CResourceEmbReport), RUNTIME_CLASS(CChildNotMDIFrame),
                                 RUNTIME_CLASS(CEmbReportView)};
};

void PumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A logger file of `rows` rows a second apart, one per row count.
struct Fixture {
    Fixture() {
        root =
            std::filesystem::temp_directory_path() / ("shmi-embreport-bench-" + std::to_string(GetCurrentProcessId()));
        for (const char* folder : {"/Proj/RESOURCES", "/Proj/DLOGGERS", "/Print"})
            std::filesystem::create_directories(root.string() + folder);
        plat::SetDataRoot(root.string());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        plat::RegisterAdoCe();
        CDynHistoryCtrl::SetEchoToStderr(false);
        GetGlobalData().m_bDBComponentsPresent = true;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        GetGlobalData().m_pOutputWnd = &sink;
        reports.logger.Name = u"TankLog";
        reports.logger.UseRoDuvariDI = false;
        SetScreenProject(&screens);
        SetReportProject(&reports);
        std::ofstream(root / "Proj/RESOURCES/Shift.hmirep", std::ios::binary) << kReportXml;
    }
    ~Fixture() {
        SetReportProject(nullptr);
        SetScreenProject(nullptr);
        GetGlobalData().m_pOutputWnd = nullptr;
        plat::SetDataRoot("");
        std::filesystem::remove_all(root);
    }
    // The logger's file for a row count, written once.
    void UseRows(int rows) {
        const std::string name = "TankLog" + std::to_string(rows);
        reports.logger.DSN = CString(u"\\Proj\\DLOGGERS\\") + CString(name.c_str());
        const std::filesystem::path file = root / "Proj/DLOGGERS" / (name + ".sdf");
        if (std::filesystem::exists(file)) return;
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE TankLog (TimeCol DATETIME, LocalCol DATETIME, Level FLOAT); BEGIN;", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TankLog VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            const double when = 46371.25 + i / 86400.0;
            sqlite3_bind_double(insert, 1, when);
            sqlite3_bind_double(insert, 2, when);
            sqlite3_bind_double(insert, 3, 10 + i % 80 + 0.5);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::path root;
    Sink sink;
    Screens screens;
    Reports reports;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The pages of the last run, for the peer to draw as many.
std::map<int, LONG> g_pages;

// The report saved once as a PDF file: its page count, -1 when it failed.
LONG RunReport() {
    CResourceEmbReport report(kProject, u"Shift", u"\\Proj\\RESOURCES\\Shift.hmirep");
    if (!report.RunReportCommand(nullptr, 0, nullptr, nullptr, nullptr, REPORT_MODE_SAVE,
                                 u"\\Proj\\DLOGGERS\\Shift.pdf", nullptr, nullptr, 0, -1, -1))
        return -1;
    const LONG pages = report.GetPageCount();
    // The frame the command made goes away with its messages.
    const DWORD start = GetTickCount();
    while (report.GetFrame() && GetTickCount() - start < 5000) PumpPending();
    return pages;
}

void BM_EmbeddedReportToPdf(benchmark::State& state) {
    Fixture& f = Shared();
    const int rows = static_cast<int>(state.range(0));
    f.UseRows(rows);
    for (auto _ : state) {
        const LONG pages = RunReport();
        if (pages < 0) {
            state.SkipWithError(("the report failed: " + f.sink.last).c_str());
            break;
        }
        g_pages[rows] = pages;
    }
    state.counters["pages"] = double(g_pages[rows]);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_EmbeddedReportToPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same page count of the same boxes and texts, the row texts formatted
// as the report formats them, at the printer's resolution.
void BM_CairoPdfSamePages(benchmark::State& state) {
    Fixture& f = Shared();
    const int rows = static_cast<int>(state.range(0));
    DEVMODEW dm;
    plat::DefaultDevMode(plat::DefaultPrinter(), &dm);
    const double dpi = dm.dmPrintQuality > 0 ? dm.dmPrintQuality : 300;
    const double k = dpi / 96.0;
    auto d = [k](int v) { return static_cast<int>(v * k + 0.5); };
    // As many pages as the report prints, each with as many rows (the
    // report is run once, untimed, when the peer's turn comes first).
    if (g_pages[rows] <= 0) {
        f.UseRows(rows);
        g_pages[rows] = RunReport();
    }
    const int pages = std::max(1, int(g_pages[rows]));
    const int perPage = (rows + pages - 1) / pages;
    const std::string file = (f.root / "peer.pdf").string();
    for (auto _ : state) {
        benchpeer::CairoPdf pdf(file, dpi);
        int row = 0;
        for (int page = 1; page <= pages; ++page) {
            std::vector<benchpeer::Shape> boxes{{benchpeer::Shape::rect, d(20), d(36), d(240), d(56), 0xE0E0E0, 0},
                                                {benchpeer::Shape::rect, d(250), d(36), d(370), d(56), 0xE0E0E0, 0}};
            std::vector<benchpeer::CairoPdf::Text> texts{{d(22), d(10), "Shift report: tank level (TankLog)"},
                                                         {d(22), d(38), "Time"},
                                                         {d(252), d(38), "Level (%)"}};
            for (int y = kPageHeader, n = 0; row < rows && n < perPage; y += kRow, ++row, ++n) {
                boxes.push_back({benchpeer::Shape::rect, d(20), d(y + 2), d(240), d(y + 20), 0xFFFFFF, 0});
                boxes.push_back({benchpeer::Shape::rect, d(250), d(y + 2), d(370), d(y + 20), 0xFFFFFF, 0});
                const int second = (rows - 1 - row) % 60, minute = (rows - 1 - row) / 60;
                char time[64], level[32];
                std::snprintf(time, sizeof time, "2026-12-14 06:%02d:%02d", minute % 60, second);
                std::snprintf(level, sizeof level, "%.1f", 10 + (rows - 1 - row) % 80 + 0.5);
                texts.push_back({d(22), d(y + 4), time});
                texts.push_back({d(252), d(y + 4), level});
            }
            char number[48];
            std::snprintf(number, sizeof number, "Page %d of %d", page, pages);
            texts.push_back({d(615), d(kPageHeight - 28), number});
            pdf.Page(boxes, texts, d(12));
        }
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_CairoPdfSamePages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both sides on one core, in turns, 9 times: the shared machine's cores
    // and its load move one side's repetitions and not the other's.
    benchutil::StayOnThisCore();
    benchutil::InitializeInterleaved(argc, argv, 9);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* rows : {"1000", "10000"}) {
        const double ours = reporter.cpu[std::string("BM_EmbeddedReportToPdf/") + rows];
        const double cairo = reporter.cpu[std::string("BM_CairoPdfSamePages/") + rows];
        if (ours > 0 && cairo > 0)
            std::printf("ratio: an embedded report of %s rows (%ld pages) to PDF takes %.2f times cairo-pdf drawing "
                        "the same pages (peer)\n",
                        rows, static_cast<long>(g_pages[std::atoi(rows)]), ours / cairo);
    }
    benchmark::Shutdown();
    return 0;
}
