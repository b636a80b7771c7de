// The grid box: loading 50,000 rows of a SQL Server CE file (SQLite) into
// the grid, one row per step as the screen's timer drives it, against a bare
// sqlite3 SELECT of the same rows; and painting the visible page of a
// 1,000 x 20 grid into a DC, against the report control painting the same
// cells.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The load benchmarks' names spell out 50000 by hand, so a change of kRows has to be made in those
// names, and in main's lookups of them, too.
constexpr int kRows = 50000, kPaintRows = 1000, kPaintCols = 20;

// A fake screen with a real popup window, which the grid and report controls need as their parent.
// Its data path is the root, so that the data source "Rows" with the extension ".sdf" leads to the
// Rows.sdf that Setup writes.
class BenchScreen : public FakeScreen {
public:
    BenchScreen() {
        view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP, CRect(0, 0, 800, 600), nullptr, 0);
        dataPath = u"\\";
    }
    ~BenchScreen() override { view.DestroyWindow(); }
    CWnd* GetViewWindow() override { return &view; }
    CWnd view;
};

std::string g_root;
std::unique_ptr<BenchScreen> g_screen;

// Each benchmark calls this first, so that a filtered run still finds its data. A filled g_root
// marks the work as done, and later calls return at once.
void Setup() {
    if (!g_root.empty()) return;
    // The process id keeps two runs at the same time out of each other's folder. What an earlier
    // process with the same id left there is removed first.
    g_root = (std::filesystem::temp_directory_path() / ("gridbench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(g_root);
    std::filesystem::create_directories(g_root);
    plat::SetDataRoot(g_root);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    GetGlobalData().m_strADOCEDataSourceExt = u".sdf";
    g_screen = std::make_unique<BenchScreen>();
    sqlite3* db = nullptr;
    sqlite3_open((g_root + "/Rows.sdf").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE Log (Tag TEXT, Value REAL, Note TEXT)", nullptr, nullptr, nullptr);
    // One transaction holds all the inserts. Without it SQLite would commit each of the 50,000
    // rows to disk by itself, and the setup would take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
        char sql[160];
        // Row 7 is stored as 'T00007', 7.5 and 'row 7'. Even the last row's statement is under 60
        // characters, well within the buffer.
        std::snprintf(sql, sizeof sql, "INSERT INTO Log VALUES ('T%05d', %d.5, 'row %d')", i, i, i);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The timed part is a whole cycle: start, one LoadNextRow per step until the box says it is no
// longer loading, then stop. Setting the properties and the position is left out of the time.
void BM_GridBoxLoad50000(benchmark::State& state) {
    Setup();
    CDrawGridBox g(RECT{0, 0, 600, 400});
    g.SetScreen(g_screen.get());
    g.DSN = u"Rows";
    g.Query = u"SELECT * FROM Log";
    g.RecalcPosition(nullptr, FALSE);
    for (auto _ : state) {
        if (!g.StartRuntime(TRUE)) {
            state.SkipWithError("the grid box did not start");
            return;
        }
        while (g.IsLoading()) g.LoadNextRow();
        // The grid's count includes one row above the data, so 50,000 records must give 50,001.
        if (g.GetGrid()->GetRowCount() != kRows + 1) state.SkipWithError("not every row loaded");
        g.StopRuntime();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The file is opened once, outside the time, but the statement is prepared and finalized in each
// iteration, so that its compilation is measured.
void BM_BareSelect50000(benchmark::State& state) {
    Setup();
    sqlite3* db = nullptr;
    sqlite3_open_v2((g_root + "/Rows.sdf").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM Log", -1, &st, nullptr);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Asking for the UTF-16 length makes SQLite turn each value into UTF-16 text, the REAL
            // column too. A plain step would leave that work undone.
            for (int c = 0; c < 3; ++c) bytes += size_t(sqlite3_column_bytes16(st, c));
            ++rows;
        }
        sqlite3_finalize(st);
        if (rows != kRows) state.SkipWithError("not every row read");
    }
    // Uses the sum, so that the compiler can't drop the reads that feed it.
    benchmark::DoNotOptimize(bytes);
    sqlite3_close(db);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

CString CellText(int r, int c) { return CString(plat::Format(u"R%dC%d", r, c)); }

// Filling the grid isn't timed, only OnDraw is. Column 0 holds the row numbers and row 0 the
// headings, so the cells proper start at 1, 1 with the text "R1C1".
void BM_GridPaintPage(benchmark::State& state) {
    Setup();
    CGridCtrl grid;
    grid.Create(RECT{0, 0, 600, 400}, &g_screen->view, 1700);
    for (int c = 0; c <= kPaintCols; ++c) grid.InsertColumn(c ? CellText(0, c) : CString(u"      "));
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int r = 1; r <= kPaintRows; ++r) {
        const int row = grid.InsertRow(CString(plat::Format(u"%d", r)));
        for (int c = 1; c <= kPaintCols; ++c) grid.SetItemText(row, c, CellText(r, c));
    }
    grid.ResetScrollBars();
    testgdi::Canvas canvas(600, 400);
    CDC dc;
    dc.Attach(canvas.dc);
    for (auto _ : state) grid.OnDraw(&dc);
    // The canvas made this DC and keeps it. Without the Detach, the CDC's destructor would delete
    // a handle that isn't its own.
    dc.Detach();
    grid.DestroyWindow();
}

void BM_ReportPaintPage(benchmark::State& state) {
    Setup();
    CReportCtrl report;
    report.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, 600, 400}, &g_screen->view, 1400);
    for (int c = 0; c <= kPaintCols; ++c) {
        ReportSubItemInfo info;
        info.caption = c ? CellText(0, c) : CString(u"      ");
        // At 60 pixels a column, ten columns fill the 600 pixels of the canvas; the other eleven
        // lie beyond its right edge.
        info.width = 60;
        report.DefineSubItem(c, info);
        report.ActivateSubItem(c, c);
    }
    for (int r = 1; r <= kPaintRows; ++r) {
        ReportItemInfo item;
        item.mask = RCIF_TEXT;
        // Report items count from 0 while r starts at 1, so the item with the heading "1" has the
        // index 0.
        item.item = r - 1;
        // The item takes only a pointer to the text, so the string must be a named local that is
        // still alive when InsertItem reads it.
        const CString heading(plat::Format(u"%d", r));
        item.text = const_cast<LPTSTR>(heading.GetString());
        const int i = report.InsertItem(&item);
        for (int c = 1; c <= kPaintCols; ++c) report.SetItemText(i, c, CellText(r, c));
    }
    testgdi::Canvas canvas(600, 400);
    CDC dc;
    dc.Attach(canvas.dc);
    for (auto _ : state) report.DrawReport(&dc, TRUE);
    dc.Detach();
    report.DestroyWindow();
}

// A fixed iteration count becomes part of the reported name, as "/iterations:3". The lookup in
// main has to carry the same suffix.
BENCHMARK(BM_GridBoxLoad50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareSelect50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPaintPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportPaintPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.times["BM_GridBoxLoad50000/iterations:3"], bare = reporter.times["BM_BareSelect50000"];
    const double grid = reporter.times["BM_GridPaintPage"], report = reporter.times["BM_ReportPaintPage"];
    // A benchmark that was filtered out has no time, so its comparison isn't printed and nothing
    // is divided by zero.
    if (load > 0 && bare > 0)
        std::printf("%d rows: grid box load %.1f ms, bare sqlite3 SELECT %.1f ms, ratio %.2f\n", kRows, load, bare,
                    load / bare);
    if (grid > 0 && report > 0)
        std::printf("%d x %d page: grid paint %.0f us, report control paint %.0f us, ratio %.2f\n", kPaintRows,
                    kPaintCols, grid, report, grid / report);
    // The screen is destroyed here, with its window, and not left to the static destructors that
    // run after main.
    g_screen.reset();
    std::filesystem::remove_all(g_root);
    return 0;
}
