// Rows per second of a 10-column data-logger row through CSQLInsert into the
// in-memory database and into a SQL Server CE file (SQLite), against a bare
// prepared SQLite insert of the same row.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include "bench/common/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The two %s slots take the type of the text columns: varchar(40) for the in-memory database,
// nvarchar(40) for the file.
const char16_t* const kCreate =
    u"CREATE TABLE DL (TimeCol DateTime,MSecCol Smallint,UserCol %s,Val1 Integer,Val2 Integer,Val3 Float,"
    u"Val4 Float,Name %s,Quality Integer,Cnt Integer)";

// Builds the complete statement text for row i. Both CSQLInsert benchmarks call it inside their
// timed loops, so their times include building the text, while the bare insert only binds values.
// They differ in asText: TRUE for the in-memory database, FALSE for the file.
CString InsertRow(int i, bool asText) {
    static const CString table(std::u16string_view(u"DL"));
    CSQLInsert ins(table);
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 5;
    // The remainders keep the date valid for any i from 0 up: the day stays within 1 to 28. Row
    // 100 gets day 17, 04:40 and MSecCol 100.
    st.wDay = 1 + i % 28;
    st.wHour = WORD(i % 24);
    st.wMinute = WORD(i % 60);
    ins.AddDateTimeValue(u"TimeCol", &st, asText);
    ins.AddIntValue(u"MSecCol", i % 1000);
    ins.AddValue(u"UserCol", u"operator", SQL_VALUE_TEXT);
    ins.AddIntValue(u"Val1", i);
    ins.AddIntValue(u"Val2", -i);
    ins.AddValue(u"Val3", u"12.5", SQL_VALUE_LITERAL);
    ins.AddValue(u"Val4", u"-0.25", SQL_VALUE_LITERAL);
    ins.AddValue(u"Name", u"Pump 1", SQL_VALUE_TEXT);
    ins.AddIntValue(u"Quality", 192);
    ins.AddIntValue(u"Cnt", i);
    return ins.GetStatement();
}

// Deletes what an earlier process with the same id may have left, so each benchmark starts in an
// empty folder. The argument keeps the benchmarks of one run apart.
std::string Root(const char* what) {
    auto root = std::filesystem::temp_directory_path() / ("sqlbench-" + std::to_string(getpid()) + "-" + what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root.string();
}

void BM_InsertInMemory(benchmark::State& state) {
    Imdb::RegisterSqlCompiler();
    Imdb::SetSharedMappingName(plat::FromUtf8("SqlBench-" + std::to_string(getpid())).c_str());
    CImdbHandle imdb;
    // The sizes are set before Open. Rows are only added during the run, so the table grows with
    // the number of iterations the library chooses; 256u << 20 is 268,435,456.
    imdb->m_sharedSize = 256u << 20;
    imdb->m_localSize = 64u << 20;
    if (imdb->Open(nullptr) != 1) {
        state.SkipWithError("in-memory database did not open");
        return;
    }
    imdb->m_dateOrder = 2;  // the statements' dates are year first, as the loggers write them
    CSQLDatabase db;
    db.ImdbHandle = &imdb;
    db.ExecuteSQL(plat::Format(kCreate, u"varchar(40)", u"varchar(40)").c_str());
    int i = 0;
    for (auto _ : state) db.ExecuteSQL(InsertRow(i++, TRUE));
    state.SetItemsProcessed(state.iterations());
    // db holds a plain pointer to the local handle and is destroyed only at the end of the
    // function. Clearing the pointer first means its destructor does not meet a closed database.
    db.ImdbHandle = nullptr;
    imdb->Close();
}
BENCHMARK(BM_InsertInMemory);

void BM_InsertSqlCe(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string root = Root("ce");
    // Set before the database is created, so that the path \dl.sdf lands in the temporary folder
    // that is removed at the end.
    plat::SetDataRoot(root);
    CreateSQLCEDatabase(u"\\dl.sdf", u"");
    {
        // The inner block destroys db before the data root is reset, the folder is deleted and COM
        // is released.
        CSQLDatabase db;
        if (!db.OpenSQLCE(u"\\dl.sdf", u"")) {
            state.SkipWithError("database file did not open");
            return;
        }
        db.ExecuteSQL(plat::Format(kCreate, u"nvarchar(40)", u"nvarchar(40)").c_str());
        // One transaction per 100 rows, as a logger that batches its writes.
        db.AutoCommit = 0;
        int i = 0;
        db.BeginTrans();
        for (auto _ : state) {
            db.ExecuteSQL(InsertRow(i++, FALSE));
            // i has already been advanced here, so the first commit comes after row 99, when i is
            // 100. A new transaction is opened at once for the next rows.
            if (i % 100 == 0) {
                db.CommitTrans();
                db.BeginTrans();
            }
        }
        // Commits the rows left since the last full hundred; after 250 rows these are the last 50.
        db.CommitTrans();
        state.SetItemsProcessed(state.iterations());
    }
    plat::SetDataRoot("");
    std::filesystem::remove_all(root);
    CoUninitialize();
}
BENCHMARK(BM_InsertSqlCe);

void BM_InsertBareSqlite(benchmark::State& state) {
    const std::string root = Root("bare");
    sqlite3* db = nullptr;
    sqlite3_open((root + "/dl.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE DL (TimeCol DateTime,MSecCol Smallint,UserCol nvarchar(40),Val1 Integer,Val2 Integer,"
                 "Val3 Float,Val4 Float,Name nvarchar(40),Quality Integer,Cnt Integer)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into DL values (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    int i = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_bind_double(st, 1, 45413.0 + i % 28);
        sqlite3_bind_int(st, 2, i % 1000);
        // SQLITE_STATIC tells SQLite that the text outlives the binding, which holds for a
        // literal, so no copy is made.
        sqlite3_bind_text(st, 3, "operator", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 4, i);
        sqlite3_bind_int(st, 5, -i);
        sqlite3_bind_double(st, 6, 12.5);
        sqlite3_bind_double(st, 7, -0.25);
        sqlite3_bind_text(st, 8, "Pump 1", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 9, 192);
        sqlite3_bind_int(st, 10, i);
        sqlite3_step(st);
        // A stepped statement must be reset before new values can be bound to it. All ten
        // parameters are bound again for the next row.
        sqlite3_reset(st);
        if (++i % 100 == 0) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The statement is finalized first, because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_InsertBareSqlite);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These benchmarks set no iteration count, so their names carry no suffix and the plain
    // function names serve as keys.
    const double bare = reporter.times["BM_InsertBareSqlite"];
    std::printf("\n");
    // Each benchmark writes one row per iteration, so the quotient of the times is the cost per
    // row: 2.00 means twice the time of the bare insert.
    for (const char* ours : {"BM_InsertInMemory", "BM_InsertSqlCe"})
        if (reporter.times[ours] > 0 && bare > 0)
            std::printf("ratio: %s %.2f x a bare prepared sqlite3 insert of the same row\n", ours,
                        reporter.times[ours] / bare);
    benchmark::Shutdown();
    return 0;
}
