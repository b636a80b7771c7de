// The real-time DBMS link on a SQL Server CE file (SQLite): 20 output
// variables changed and their rows written by the link (batches of 10 a
// transaction, as the link's default), and 20 input variables read back from
// their rows, against bare sqlite3 statements moving the same rows (the
// peer): a prepared UPDATE of the value by name, 10 a transaction, and a
// prepared SELECT of the value by name. Prints the ratios of real and of
// processor time: the link paces its writes, the processor time is its work.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/RuntimeInstall.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RealTimeODBCThread.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times row traffic in two worlds built on temporary files: one drives the link object by direct
// calls on the calling thread, the other runs prepared sqlite3 statements on a table it creates
// itself. Each benchmark builds its world before the timed loop and tears it down after it, so
// making files and rows is not measured. One item is one row on both sides. The link's world sets
// the process-wide data root, so two of them must not be alive together. The report looks times up
// by benchmark name, so its strings must follow the function names.
constexpr int kVariables = 20;
// Used by the link and by the peer alike, so both commit equally often: 20 rows make two
// transactions.
constexpr UINT kRowsPerTransaction = 10;

// The process id keeps concurrent runs apart and `what` keeps the worlds of one run apart. A
// directory left under the same name is emptied first, so a world starts without an old rt.sdf.
std::string Root(const char* what) {
    auto root = std::filesystem::temp_directory_path() / ("rtdbmsbench-" + std::to_string(getpid()) + "-" + what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root.string();
}

std::string NameOf(const char* prefix, int i) { return prefix + std::to_string(i); }

// The link on its own file, with kVariables variables of the mode
// (0 input, 1 output), driven on the calling thread as its tests drive it.
struct LinkWorld {
    explicit LinkWorld(BYTE mode) : root(Root(mode ? "out" : "in")) {
        // Must come before the database is created: the path \rt.sdf is taken relative to this
        // root, which is where File() looks for it.
        plat::SetDataRoot(root);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CreateSQLCEDatabase(u"\\rt.sdf", u"");
        link = std::make_unique<CRealTimeODBCThread>();
        // The unique_ptr owns the thread object, so it must not delete itself as well.
        link->m_bAutoDelete = FALSE;
        link->DataSource = u"\\rt.sdf";
        link->MaxNumberTrans = kRowsPerTransaction;
        for (int i = 0; i < kVariables; ++i) {
            auto v = std::make_unique<CDBVariableObj>(nullptr, enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
            v->Name = CString(plat::FromUtf8(NameOf(mode ? "Out" : "In", i)).c_str());
            v->Shared = false;
            v->Defined = true;
            v->InitValue();
            v->EnableMapRealTimeToDB = true;
            v->RTDBMode = mode;
            v->RTDBRefreshTime = 0;
            // The link's lists get raw pointers while `variables` keeps the ownership. Moving the
            // unique_ptr into the vector, or the vector growing, does not move the variable
            // itself, so the pointers stay valid.
            if (mode == 1)
                link->WriteVariables.AddTail(v.get());
            else
                link->ReadVariables.AddTail(v.get());
            variables.push_back(std::move(v));
        }
        ok = link->Initialise() != FALSE;
    }
    // The order matters: the link lets go of its raw pointers and is destroyed while the variables
    // still exist, then the variables go, and the directory is removed last, when the link no
    // longer exists.
    ~LinkWorld() {
        link->ReleaseVariables();
        link.reset();
        variables.clear();
        CoUninitialize();
        plat::SetDataRoot("");
        std::filesystem::remove_all(root);
    }
    std::string File() const { return root + "/rt.sdf"; }

    std::string root;
    std::unique_ptr<CRealTimeODBCThread> link;
    std::vector<std::unique_ptr<CDBVariableObj>> variables;
    // Stays false unless Initialise succeeded; the benchmarks test it before they use the link.
    bool ok = false;
};

void BM_LinkWriteRows(benchmark::State& state) {
    LinkWorld w(1);
    // SkipWithError does not return from the function; it makes the timed loop below run no
    // iterations.
    if (!w.ok) state.SkipWithError("the link did not start");
    double value = 0;
    for (auto _ : state) {
        // Each iteration needs a value different from the last, or there would be no change to
        // write. Steps of 0.5 (0.5, 1.0, 1.5) are exact in a double.
        value += 0.5;
        for (auto& v : w.variables) v->SetValueDouble(value, nullptr);
        // Twenty changes in batches of 10 need two calls when each batch is written in full. The
        // limit of 100 calls ends the loop if the count of pending changes never reaches zero.
        for (int i = 0; i < 100 && w.link->PendingChanges() > 0; ++i) w.link->WriteBatch();
        if (w.link->PendingChanges() > 0) {
            state.SkipWithError("changes left unwritten");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_LinkWriteRows)->Unit(benchmark::kMillisecond);

void BM_LinkReadRows(benchmark::State& state) {
    LinkWorld w(0);
    if (!w.ok) state.SkipWithError("the link did not start");
    {
        // A second connection puts in the rows the link will read, after the link has initialised
        // because the INSERT needs the table RTVar. It is closed before timing starts. In0 gets
        // the text 0.25 and In19 gets 19.25.
        sqlite3* db = nullptr;
        sqlite3_open(w.File().c_str(), &db);
        for (int i = 0; i < kVariables; ++i)
            sqlite3_exec(
                db,
                ("INSERT INTO RTVar (Name, Val) VALUES ('" + NameOf("In", i) + "', '" + std::to_string(i) + ".25')")
                    .c_str(),
                nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (auto _ : state)
        for (int i = 0; i < kVariables; ++i) w.link->PollOne();
    // Checks the last variable only, after the loop: 20 - 1 + 0.25 = 19.25, which a double holds
    // exactly, so the plain comparison is sound.
    if (w.variables.back()->GetValueAsDouble() != kVariables - 1 + 0.25) state.SkipWithError("values not read back");
    state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_LinkReadRows)->Unit(benchmark::kMicrosecond);

// The peer's table: the link's own definition and index.
struct BareWorld {
    BareWorld() : root(Root("bare")) {
        sqlite3_open((root + "/rt.sdf").c_str(), &db);
        std::string sql = "CREATE TABLE RTVar (Name nvarchar(255) NOT NULL, Val nvarchar(255)";
        // Appends the remaining columns, each with its leading comma: four Float columns from
        // MinVal to TotTime, then LastTime as DateTime. The closing bracket is added when the
        // statement is run.
        for (const char* base : {"MinVal", "MaxVal", "AveVal", "TotTime", "LastTime"})
            sql += std::string(",") + base + (std::string(base) == "LastTime" ? " DateTime" : " Float");
        sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE UNIQUE INDEX RTVar ON RTVar (Name)", nullptr, nullptr, nullptr);
        // Rows V0 to V19 must exist beforehand, since an UPDATE that matches no row still ends
        // with SQLITE_DONE and would pass the benchmark's check.
        for (int i = 0; i < kVariables; ++i)
            sqlite3_exec(db, ("INSERT INTO RTVar (Name, Val) VALUES ('V" + std::to_string(i) + "', '0')").c_str(),
                         nullptr, nullptr, nullptr);
    }
    ~BareWorld() {
        // sqlite3_close refuses to close while a prepared statement is open, so the benchmarks
        // finalize theirs before this object goes out of scope.
        sqlite3_close(db);
        std::filesystem::remove_all(root);
    }
    std::string root;
    sqlite3* db = nullptr;
};

void BM_SqliteUpdateRows(benchmark::State& state) {
    BareWorld w;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(w.db, "UPDATE RTVar SET Val = ? WHERE Name = ?", -1, &update, nullptr);
    // Built before the loop to stay out of the timing, and kept alive through it because the names
    // are bound with SQLITE_STATIC, which makes sqlite3 use the caller's memory without copying
    // it.
    std::vector<std::string> names;
    for (int i = 0; i < kVariables; ++i) names.push_back("V" + std::to_string(i));
    double value = 0;
    char text[32];
    for (auto _ : state) {
        value += 0.5;
        for (int i = 0; i < kVariables; ++i) {
            // BEGIN falls on rows 0 and 10, COMMIT on rows 9 and 19. The extra test for the last
            // row closes a short batch: with 25 variables the commits would fall on rows 9, 19 and
            // 24.
            if (i % kRowsPerTransaction == 0) sqlite3_exec(w.db, "BEGIN", nullptr, nullptr, nullptr);
            std::snprintf(text, sizeof text, "%f", value);
            // SQLITE_TRANSIENT makes sqlite3 take its own copy, as `text` is overwritten for the
            // next row.
            sqlite3_bind_text(update, 1, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 2, names[size_t(i)].c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(update);
            if (i % kRowsPerTransaction == kRowsPerTransaction - 1 || i == kVariables - 1)
                sqlite3_exec(w.db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(update);
    state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_SqliteUpdateRows)->Unit(benchmark::kMillisecond);

void BM_SqliteSelectRows(benchmark::State& state) {
    BareWorld w;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT Val FROM RTVar WHERE Name = ?", -1, &select, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < kVariables; ++i) names.push_back("V" + std::to_string(i));
    double sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kVariables; ++i) {
            sqlite3_bind_text(select, 1, names[size_t(i)].c_str(), -1, SQLITE_STATIC);
            // The column text belongs to the statement and is valid only until the next step or
            // reset, so it is converted to a number before the reset.
            if (sqlite3_step(select) == SQLITE_ROW)
                sum += std::strtod(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), nullptr);
            sqlite3_reset(select);
        }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kVariables);
}
BENCHMARK(BM_SqliteSelectRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Done before the benchmarks run, because they create runtime objects.
    InstallRuntimeServices();
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto& c = reporter.cpu;
    // Printed only when both real times are positive, which also keeps the real-time divisor from
    // being zero. Both benchmarks of a pair report in the same unit, so the quotient has none.
    if (t["BM_SqliteUpdateRows"] > 0 && t["BM_LinkWriteRows"] > 0)
        std::printf("ratio: writing %d changed variables' rows takes %.1f times bare sqlite3 UPDATEs of the same rows "
                    "(peer) in real time, %.1f in processor time\n",
                    kVariables, t["BM_LinkWriteRows"] / t["BM_SqliteUpdateRows"],
                    c["BM_LinkWriteRows"] / c["BM_SqliteUpdateRows"]);
    if (t["BM_SqliteSelectRows"] > 0 && t["BM_LinkReadRows"] > 0)
        std::printf("ratio: reading %d input variables from their rows takes %.1f times bare sqlite3 SELECTs of the "
                    "same rows (peer) in real time, %.1f in processor time\n",
                    kVariables, t["BM_LinkReadRows"] / t["BM_SqliteSelectRows"],
                    c["BM_LinkReadRows"] / c["BM_SqliteSelectRows"]);
    benchmark::Shutdown();
    return 0;
}
