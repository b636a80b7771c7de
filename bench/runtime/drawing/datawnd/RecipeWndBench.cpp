// The recipe window's load of one recipe (its values into the list, each
// with its variable's description, units and limits) from a SQL Server CE
// file (SQLite) and from the in-memory database, against a bare sqlite3
// SELECT of the same row. A file recipe has 500 values; the in-memory
// database takes at most 256 columns a table and 512 tokens a statement,
// so that a recipe there is saved in one INSERT only up to some 120 values:
// its recipe has 100.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/datawnd/DrawRecipeWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include "bench/common/BenchLoggingProject.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kFileValues = 500, kMemValues = 100, kRecipes = 3;

using benchutil::CBenchProject;

// A project document that is only an address: a static buffer, aligned as an object would be,
// gives a pointer that isn't null and stays the same. There is no CWdeDoc behind it, so nothing
// may read through it. The lookup in Setup ignores the pointer for that reason.
CWdeDoc* BenchProject() {
    alignas(8) static char tag[8];
    return reinterpret_cast<CWdeDoc*>(tag);
}

// A screen with a view for the report control; it resolves the variables.
class BenchScreen : public FakeScreen {
public:
    BenchScreen() { view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP, CRect(0, 0, 640, 480), nullptr, 0); }
    ~BenchScreen() override { view.DestroyWindow(); }
    CWnd* GetViewWindow() override { return &view; }
    CWdeDoc* GetProjectDocument() override { return BenchProject(); }
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override;
    CWnd view;
};

// Slot 0 is the file recipe, slot 1 the in-memory one. Both hold a pointer to g_project, which in
// turn points into g_variables, so they must be gone before either of those is cleared.
std::unique_ptr<CReport> g_recipe[2];
CBenchProject g_project;
std::string g_root;
std::unique_ptr<testutil::CTestDatabase> g_variables;
std::unique_ptr<BenchScreen> g_screen;

// Defined outside the class because it needs g_variables, which is declared after it. The database
// returns the variable and the bit together; the screen's interface wants them apart.
CDBVariableObj* BenchScreen::GetVariableReference(const CString& name, BYTE& bit) {
    const rtdb::VariableReference ref = g_variables->db->GetVariableReference(name);
    bit = ref.bit;
    return ref.variable;
}

// One name serves as the variable, the recipe column and the SQL column, so every user must go
// through here. Index 7 gives "V007", and three digits are enough for the highest index, 499.
CString ValueName(int i) {
    CString n;
    n.Format(u"V%03d", i);
    return n;
}

int Values(bool inMemory) { return inMemory ? kMemValues : kFileValues; }
const char* TableName(bool inMemory) { return inMemory ? "MemBatch" : "FileBatch"; }

// The stored value of value column i of recipe r.
double StoredValue(int r, int i) { return r * 1000 + i + 0.25; }

// Runs once, however often it is called. The benchmark library may call a benchmark function
// several times while it looks for a good iteration count, so everything costly here and in Recipe
// is kept between calls.
void Setup() {
    if (!g_root.empty()) return;
    g_root = (std::filesystem::temp_directory_path() / ("recipebench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(g_root);
    std::filesystem::create_directories(g_root);
    plat::SetDataRoot(g_root);
    GetSettingsProfile().SetSettingsFilePath(u"\\bench.ini");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The mapping name contains the process id, so that two runs don't share one in-memory
    // database. The name and the SQL compiler are both set before OpenIMDB.
    Imdb::SetSharedMappingName(plat::FromUtf8("recipebench-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    // One variable for the recipe's name, then V000 to V499. The in-memory recipe uses the first
    // hundred of the same set. Limits and unit are given because the window shows them beside each
    // value.
    CString variables = u"<Variable><Name Type=\"9\" AreaType=\"1\">RecipeName</Name></Variable>";
    for (int i = 0; i < kFileValues; ++i)
        variables += u"<Variable><Name Type=\"8\" AreaType=\"1\" EUMin=\"-1000\" EUMax=\"100000\" EU=\"bar\">" +
                     ValueName(i) + u"</Name></Variable>";
    g_variables = std::make_unique<testutil::CTestDatabase>(variables.GetString());
    g_project.Db = g_variables->db.get();
    GetGlobalData().m_bRunning = true;
    g_screen = std::make_unique<BenchScreen>();
    // The window knows its recipe only by name and finds it through this function. A slot is empty
    // until Recipe has filled it, hence the null test.
    CDrawDLRWnd::SetDataLoggerLookup([](CWdeDoc*, const CString& name) -> CReport* {
        for (auto& r : g_recipe)
            if (r && r->GetName() == name) return r.get();
        return nullptr;
    });
}

// Builds the recipe, its table and its three rows on first use and returns the kept one
// afterwards, so a filtered run makes only what it needs. The window's benchmark and the bare
// SELECT of the file share the result.
CReport* Recipe(bool inMemory) {
    std::unique_ptr<CReport>& slot = g_recipe[inMemory ? 1 : 0];
    if (slot) return slot.get();
    slot = std::make_unique<CReport>(&g_project);
    // The flag on the DSN element chooses between the in-memory database and a file. The Code
    // column is the one marked as recipe index and tied to RecipeName; the value columns follow
    // it.
    CString xml = CString(u"<DLRecipe><Name IsRecipe=\"1\" RecordOnTime=\"0\">") +
                  CString(plat::FromUtf8(TableName(inMemory)).c_str()) + u"</Name><DSN UseRoDuvariDI=\"" +
                  (inMemory ? u"1" : u"0") +
                  u"\"></DSN><ColumnList>"
                  u"<Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Code</Name></Column>";
    for (int i = 0; i < Values(inMemory); ++i)
        xml += u"<Column><Name Variable=\"" + ValueName(i) + u"\">" + ValueName(i) + u"</Name></Column>";
    xml += u"</ColumnList></DLRecipe>";
    markup::CMarkupArchive ar(0);
    ar.SetDoc(xml.GetString());
    // SerializeXML reads the children of DLRecipe, so the archive has to be moved to that element
    // and into it first.
    ar.FindElem(u"DLRecipe");
    ar.IntoElem();
    CReport& r = *slot;
    r.SerializeXML(ar);
    if (!r.CreateTable()) std::fprintf(stderr, "the recipe table %s was not made\n", TableName(inMemory));
    for (int k = 0; k < kRecipes; ++k) {
        // The columns are named in the statement, so that the values needn't follow the order in
        // which CreateTable laid them out. The two lists grow side by side in the loop and must
        // stay in step.
        std::string columns = "TimeCol, MSecCol, LocalCol, UserCol, Code", values;
        for (int i = 0; i < Values(inMemory); ++i) {
            columns += ", " + ValueName(i).ToUtf8();
            char v[32];
            // Recipe 1, value 7 is stored as 1007.25. All values end in .25, so two decimals print
            // them without loss.
            std::snprintf(v, sizeof v, ", %.2f", StoredValue(k, i));
            values += v;
        }
        // The in-memory database is given its times as quoted text, the file as a plain number of
        // days.
        const std::string time = inMemory ? "'2026/01/01 10:00:00'" : "46023.4";
        const std::string sql = "INSERT INTO " + std::string(TableName(inMemory)) + " (" + columns + ") VALUES (" +
                                time + ", 0, " + time + ", 'Op', 'R" + std::to_string(k) + "'" + values + ")";
        if (inMemory) {
            // Held for the whole block, so that it covers the statement as well as the reading of
            // its error from the process-wide handle.
            ImdbStatementGuard guard;
            CImdbHandle* h = GetProcessIMDB();
            if (!h->ExecSql(plat::FromUtf8(sql).c_str())) {
                std::fprintf(stderr, "insert failed: %s\n", h->GetErrorText(h->GetLastError()).ToUtf8().c_str());
                // The handle is shared by the whole process, so the error is cleared once it has
                // been printed and doesn't stay for the next user.
                h->SetLastError(0);
            }
        } else {
            // The report's own connection is closed before sqlite3 opens the same file to write.
            // ConnectionString holds a device path, which MapPath turns into one of the host.
            r.Database.Close();
            sqlite3* db = nullptr;
            sqlite3_open(plat::MapPath(r.ConnectionString.GetString()).c_str(), &db);
            char* error = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
                std::fprintf(stderr, "insert failed: %s\n", error ? error : "?");
            // The message was allocated by SQLite and must go back to it. After a success it is
            // null, which sqlite3_free accepts.
            sqlite3_free(error);
            sqlite3_close(db);
        }
    }
    if (inMemory) r.Database.ImdbHandle = GetProcessIMDB();
    return &r;
}

// The same rows for the bare SELECT of the in-memory recipe's size.
std::string BareFile(bool inMemory) {
    // For the file recipe the bare SELECT reads the very file the window loads from. The call to
    // Recipe makes it if no other benchmark has yet.
    if (!inMemory) return plat::MapPath(Recipe(false)->ConnectionString.GetString());
    const std::string file = g_root + "/bare100.sqlite";
    // The benchmark function can be entered more than once, so a file that already exists is taken
    // as complete. Building it again would double its rows.
    if (std::filesystem::exists(file)) return file;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The inserts below name no columns and so depend on this order: Code first, then V000 to
    // V099.
    std::string create = "CREATE TABLE MemBatch (Code nvarchar(255)";
    for (int i = 0; i < kMemValues; ++i) create += ", " + ValueName(i).ToUtf8() + " float";
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    for (int k = 0; k < kRecipes; ++k) {
        std::string sql = "INSERT INTO MemBatch VALUES ('R" + std::to_string(k) + "'";
        for (int i = 0; i < kMemValues; ++i) {
            char v[32];
            std::snprintf(v, sizeof v, ", %.2f", StoredValue(k, i));
            sql += v;
        }
        sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return file;
}

// Starting the window isn't timed; only LoadRecipeValues is, called again and again on the same
// running window.
void LoadWindow(benchmark::State& state, bool inMemory) {
    Setup();
    CReport* r = Recipe(inMemory);
    CDrawRecipeWnd w(RECT{0, 0, 500, 300});
    w.SetScreen(g_screen.get());
    w.DLR = r->GetName();
    w.Pad = false;
    w.RecalcPosition(nullptr, FALSE);
    if (!w.StartRuntime(TRUE)) {
        state.SkipWithError("the window did not start");
        return;
    }
    // R1 is the second of the three stored recipes, so the load has to pick its row and can't just
    // take the first.
    w.CurrentRecipe = u"R1";
    const int expected = Values(inMemory);
    for (auto _ : state) {
        w.LoadRecipeValues();
        if (w.RowCount() != expected) state.SkipWithError("not every value shown");
    }
    // The row count would be right even if only the names were listed, so the last row's value is
    // checked as well, once and outside the time.
    if (w.Cell(expected - 1, RECIPE_FIELD_VALUE).IsEmpty()) state.SkipWithError("no value shown");
    state.SetItemsProcessed(int64_t(state.iterations()) * expected);
    w.StopRuntime();
}

// The database is opened once, outside the time; preparing, reading the row and finalizing are
// measured in each iteration.
void BareSelect(benchmark::State& state, bool inMemory) {
    Setup();
    const std::string file = BareFile(inMemory);
    const int values = Values(inMemory);
    std::string sql = "SELECT ";
    for (int i = 0; i < values; ++i) sql += (i ? ", " : "") + ValueName(i).ToUtf8();
    sql += " FROM " + std::string(TableName(inMemory)) + " WHERE Code = 'R1'";
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        int read = 0;
        // If the prepare failed, st is null and read stays 0, so the check below reports it.
        // Asking for a value's length makes SQLite convert the number to text.
        if (st && sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < values; ++i, ++read) bytes += size_t(sqlite3_column_bytes(st, i));
        sqlite3_finalize(st);
        if (read != values) state.SkipWithError("not every value read");
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_close(db);
    state.SetItemsProcessed(int64_t(state.iterations()) * values);
}

void BM_RecipeLoadSqlServerFile(benchmark::State& state) { LoadWindow(state, false); }
void BM_BareSelect500(benchmark::State& state) { BareSelect(state, false); }
void BM_RecipeLoadInMemory(benchmark::State& state) { LoadWindow(state, true); }
void BM_BareSelect100(benchmark::State& state) { BareSelect(state, true); }

// No iteration count is fixed here, so the reported names are the plain function names that main
// looks up.
BENCHMARK(BM_RecipeLoadSqlServerFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSelect500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecipeLoadInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSelect100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fileLoad = reporter.times["BM_RecipeLoadSqlServerFile"];
    const double fileBare = reporter.times["BM_BareSelect500"];
    const double memLoad = reporter.times["BM_RecipeLoadInMemory"];
    const double memBare = reporter.times["BM_BareSelect100"];
    if (fileLoad > 0 && fileBare > 0)
        std::printf("SQL Server CE file, %d values: window load %.0f us, bare sqlite3 SELECT %.0f us, ratio %.2f\n",
                    kFileValues, fileLoad, fileBare, fileLoad / fileBare);
    if (memLoad > 0 && memBare > 0)
        std::printf("in-memory database, %d values: window load %.0f us, bare sqlite3 SELECT %.0f us, ratio %.2f\n",
                    kMemValues, memLoad, memBare, memLoad / memBare);
    // Taken down against the order of use: first the lookup that reads g_recipe, then the screen,
    // then the recipes. Only then may the variables go and the in-memory database close, since one
    // recipe holds its handle.
    CDrawDLRWnd::SetDataLoggerLookup(nullptr);
    g_screen.reset();
    for (auto& r : g_recipe) r.reset();
    g_project.Db = nullptr;
    g_variables.reset();
    CloseIMDB();
    CoUninitialize();
    plat::SetDataRoot("");
    if (!g_root.empty()) std::filesystem::remove_all(g_root);
    benchmark::Shutdown();
    return 0;
}
