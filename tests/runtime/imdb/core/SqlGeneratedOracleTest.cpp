// Generated statements compared with sqlite3: a fixed-seed generator writes
// queries and changes over small tables (nulls, duplicates, negative
// numbers, quotes, empty and mixed-case texts) in both dialects and the
// results must agree; a third table R joins and is asked in subselects.
//
// The generator stays on the ground where this engine and sqlite3 define the
// same result, and writes each statement in the other's form where only the
// spelling differs. Where they are known to differ:
// - A null in WHERE is false here, and NOT of a test on a null column is
//   true (NOT asks "is the value missing or false"); sqlite3 has three-valued
//   logic. NOT is only put around tests of columns without nulls.
// - Nulls sort last here in both directions: sqlite3 is told NULLS LAST.
// - "<>" on a table filter keeps the rows whose column is null (a missing
//   value is "not equal"); sqlite3 drops them.
// - "+" with a column passes a null side over (a null A + 1 gives 1); sqlite3
//   gives null. Sums are written over columns without nulls only; "-", "*",
//   "/" and "%" give null as sqlite3 does.
// - Texts are joined with "+" here, with "||" in sqlite3.
// - LIKE is case-sensitive on a connection by default: sqlite3 is told so.
// - BETWEEN with the bounds reversed exchanges them here; sqlite3 matches
//   nothing. Bounds are written in order.
// - A subselect's nulls are dropped before NOT IN here, so NOT IN over a set
//   with a null is true; sqlite3 gives null. Subselects of NOT IN exclude
//   nulls.
// - Columns of the table a RIGHT JOIN passes over are null in the rows it
//   keeps: they are tested as columns with nulls (nothing under NOT).
// - A scalar subselect over no rows is null: it is not asked under NOT.
// - LEFT, RIGHT and MID of no characters give null here, sqlite3's substr the
//   empty text; sqlite3 is asked for NULLIF(substr(...), '').
// - CHARINDEX of a null column reads as 0 here (a computed integer has no
//   null): only rows with a text are asked.
// - HAVING names grouped columns only (error 185), also inside aggregates.
// - MIN, MAX, SUM and AVG take numeric columns only (error 532 for a text).
//   Over no values (an empty group or only nulls) SUM and AVG give 0 (callers
//   read the number); sqlite3 gives null and is asked to coalesce. MIN and
//   MAX give null there as sqlite3 does.
// - Integer division and remainder by zero are left open here: divisors are
//   never zero.
// - AVG of an expression counts a row whose value is null as 0: it is asked
//   of columns without nulls.
// - A double stored into an integer column (SET, INSERT ... SELECT) is cut
//   toward zero; sqlite3 keeps the double and is told to CAST.
// - Not in this dialect, refused with an error: CASE, COUNT(DISTINCT ...),
//   GROUP BY of an expression, an ON term other than comparisons of the
//   joined columns (such as Q.L IS NULL), a subselect as a select item,
//   UPPER(S) LIKE ... (LIKE needs a column), column bounds of BETWEEN, and
//   LIKE's ESCAPE (a "%" or "_" is always a wildcard, as in sqlite3 without
//   ESCAPE).
// - Rows are compared as a set unless ORDER BY decides every place; TOP is
//   only asked with such an order.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/common/SqlRows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::Rows;

std::u16string U16(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(char16_t(c));
    return out;
}

// A generator of its own: the standard distributions differ between
// libraries, and a found case must come back the same everywhere.
struct Rng {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    int Pick(int n) { return int(Next() % uint32_t(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    template <class T, size_t N>
    const T& Of(const T (&items)[N]) {
        return items[Pick(int(N))];
    }
};

// One statement in both dialects.
struct Stmt {
    std::string imdb;
    std::string lite;
    void Add(const std::string& both) {
        imdb += both;
        lite += both;
    }
    void Add(const std::string& i, const std::string& l) {
        imdb += i;
        lite += l;
    }
    void Add(const Stmt& s) { Add(s.imdb, s.lite); }
};

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string Unquote(const std::string& q) {
    std::string out;
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        out += q[i];
        if (q[i] == '\'') ++i;
    }
    return out;
}

// An empty text is stored as null here (a value of no length is a null
// value): sqlite3 is given null for it.
std::string Stored(const std::string& literal) { return literal == "''" ? "NULL" : literal; }

// A time stamp of a small set (duplicates, a month's and a year's end) in
// both forms: the text this engine reads on a year-month-day connection, and
// the 100 ns ticks since 1601 it stores, which sqlite3 holds as a number.
Stmt DateLiteral(Rng& r) {
    static const int kSteps[] = {0, 1, 59, 60, 3599, 86399, 86400, 2678400, 23587199, 23587200};
    std::time_t t = 1774994400 + kSteps[r.Pick(10)] + 3600 * r.Pick(3);  // from 2026-03-31 22:00:00
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "'%04d/%02d/%02d %02d:%02d:%02d'", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    Stmt s;
    s.Add(text, std::to_string((int64_t(t) + 11644473600LL) * 10000000LL));
    return s;
}

const char* const kTexts[] = {"pump",    "Pump",  "PUMP",  "O'Brien", "",     "a_c",  "abc", "50%",
                              "valve 2", " lead", "tail ", "x'y'z",   "Zeta", "zeta", "m"};

// sqlite3 keeps a whole real as an integer and so loses a zero's sign
// (B * -1 of 0.0 reads back as 0); the two zeros are one value to both.
void SignlessZeros(Rows& rows) {
    for (std::string& row : rows) {
        for (size_t at = 0; (at = row.find("-0", at)) != std::string::npos; ++at) {
            const bool starts = at == 0 || row[at - 1] == '|';
            const bool ends = at + 2 == row.size() || row[at + 2] == '|';
            if (starts && ends) row.erase(at, 1);
        }
    }
}

// The seeds a generated test walks: its own range and the seeds that found
// a fault beyond it, or those that SHMI_ORACLE_SEEDS names ("1-2000",
// "5,17,300-400") to search further.
std::vector<uint64_t> Seeds(uint64_t first, uint64_t last, std::initializer_list<uint64_t> found = {}) {
    std::vector<uint64_t> seeds;
    const char* env = std::getenv("SHMI_ORACLE_SEEDS");
    if (!env || !*env) {
        for (uint64_t s = first; s <= last; ++s) seeds.push_back(s);
        seeds.insert(seeds.end(), found);
        return seeds;
    }
    for (const char* p = env; *p;) {
        char* end = nullptr;
        const uint64_t a = std::strtoull(p, &end, 10);
        uint64_t b = a;
        if (end == p) break;
        if (*end == '-') {
            p = end + 1;
            b = std::strtoull(p, &end, 10);
            if (end == p) break;
        }
        for (uint64_t s = a; s <= b && seeds.size() < 1000000; ++s) seeds.push_back(s);
        p = *end == ',' ? end + 1 : end;
        if (*end != ',') break;
    }
    return seeds;
}

// P: ID unique and never null, G never null, A, B and S with nulls.
// Q: K and L with nulls and duplicates, K meeting some of P's G and A.
class ImdbSqlGenerated : public ::testing::Test {
protected:
    void SetUp() override {
        Imdb::RegisterSqlCompiler();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Imdb::SetSharedMappingName(U16("ImdbGen-" + std::to_string(getpid()) + "-" + info->name()).c_str());
        m_db = std::make_unique<CImdbHandle>();
        (*m_db)->m_sharedSize = 8 << 20;
        ASSERT_EQ((*m_db)->Open(nullptr), 1);
        (*m_db)->m_dateOrder = 2;  // year-month-day, as the runtime opens it
        ASSERT_EQ(sqlite3_open(":memory:", &m_lite), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_lite, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(m_lite);
        (*m_db)->Close();
        m_db.reset();
        Imdb::RegisterCompiler(nullptr);
    }

    void Both(const std::string& imdb, const std::string& lite) {
        ASSERT_EQ(sqlite3_exec(m_lite, lite.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << lite;
        ASSERT_EQ((*m_db)->ExecSql(U16(imdb).c_str()), 1) << imdb << " error " << (*m_db)->m_lastError;
        (*m_db)->CloseCursor();
    }
    void Both(const std::string& sql) { Both(sql, sql); }

    void MakeTables(uint64_t seed) {
        Rng r{seed};
        for (const char* t : {"P", "Q", "R"}) {
            std::string drop = std::string("DROP TABLE ") + t;
            sqlite3_exec(m_lite, drop.c_str(), nullptr, nullptr, nullptr);
            (*m_db)->ExecSql(U16(drop).c_str());
            (*m_db)->CloseCursor();
        }
        const std::string create = m_shared ? "CREATE TABLE SHARED " : "CREATE TABLE ";
        Both(create + "P (ID INT, G INT, A INT, B DOUBLE, S VARCHAR(20), D DATETIME)",
             "CREATE TABLE P (ID INT, G INT, A INT, B DOUBLE, S VARCHAR(20), D INT)");
        Both(create + "Q (K INT, L VARCHAR(20), W DOUBLE)", "CREATE TABLE Q (K INT, L VARCHAR(20), W DOUBLE)");
        if (r.Chance(50)) Both("CREATE INDEX ON P (A)", "CREATE INDEX P_A ON P (A)");
        if (r.Chance(50)) Both("CREATE INDEX ON Q (K)", "CREATE INDEX Q_K ON Q (K)");
        const int rows = 12 + r.Pick(20);
        for (int i = 1; i <= rows; ++i) {
            std::string a = r.Chance(20) ? "NULL" : std::to_string(r.Pick(13) - 6);
            std::string b = r.Chance(20) ? "NULL" : testutil::RealText((r.Pick(81) - 40) * 0.25);
            std::string s = r.Chance(15) ? "NULL" : Quote(r.Of(kTexts));
            Stmt d;
            if (r.Chance(15))
                d.Add("NULL");
            else
                d = DateLiteral(r);
            const std::string head = "INSERT INTO P (ID, G, A, B, S, D) VALUES (" + std::to_string(i) + ", " +
                                     std::to_string(r.Pick(5) - 1) + ", " + a + ", " + b + ", ";
            Both(head + s + ", " + d.imdb + ")", head + Stored(s) + ", " + d.lite + ")");
        }
        const int qrows = 4 + r.Pick(8);
        for (int i = 0; i < qrows; ++i) {
            std::string k = r.Chance(15) ? "NULL" : std::to_string(r.Pick(9) - 3);
            std::string l = r.Chance(15) ? "NULL" : Quote(r.Of(kTexts));
            std::string w = r.Chance(15) ? "NULL" : testutil::RealText((r.Pick(41) - 20) * 0.5);
            Both("INSERT INTO Q (K, L, W) VALUES (" + k + ", " + l + ", " + w + ")",
                 "INSERT INTO Q (K, L, W) VALUES (" + k + ", " + Stored(l) + ", " + w + ")");
        }
        // R: a third table with Q's column names, W an integer; a generator
        // of its own keeps P's and Q's rows as they were.
        Rng rr{seed * 2654435761u + 17};
        Both(create + "R (K INT, L VARCHAR(20), W INT)", "CREATE TABLE R (K INT, L VARCHAR(20), W INT)");
        if (rr.Chance(50)) Both("CREATE INDEX ON R (K)", "CREATE INDEX R_K ON R (K)");
        for (int i = 3 + rr.Pick(8); i > 0; --i) {
            std::string k = rr.Chance(15) ? "NULL" : std::to_string(rr.Pick(10) - 2);
            std::string l = rr.Chance(15) ? "NULL" : Quote(rr.Of(kTexts));
            std::string w = rr.Chance(15) ? "NULL" : std::to_string(rr.Pick(21) - 10);
            Both("INSERT INTO R (K, L, W) VALUES (" + k + ", " + l + ", " + w + ")",
                 "INSERT INTO R (K, L, W) VALUES (" + k + ", " + Stored(l) + ", " + w + ")");
        }
    }

    Rows Fetch() { return testutil::ImdbRows(m_db->Get(), true); }

    // Compares one statement; false (and the case noted) when they differ.
    bool Compare(const Stmt& s, bool ordered) {
        std::string error;
        Rows expected = testutil::SqliteRows(m_lite, s.lite, &error);
        if (!error.empty()) {
            ADD_FAILURE() << "sqlite3 refused " << s.lite << ": " << error;
            return false;
        }
        if ((*m_db)->ExecSql(U16(s.imdb).c_str()) != 1) {
            ADD_FAILURE() << "refused " << s.imdb << " error " << (*m_db)->m_lastError;
            (*m_db)->CloseCursor();
            return false;
        }
        Rows actual = Fetch();
        (*m_db)->CloseCursor();
        SignlessZeros(expected);
        SignlessZeros(actual);
        if (!ordered) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        if (actual == expected) return true;
        // What each side has that the other lacks (all of both when only the
        // order differs).
        Rows onlyActual, onlyExpected;
        Rows sa = actual, se = expected;
        std::sort(sa.begin(), sa.end());
        std::sort(se.begin(), se.end());
        std::set_difference(sa.begin(), sa.end(), se.begin(), se.end(), std::back_inserter(onlyActual));
        std::set_difference(se.begin(), se.end(), sa.begin(), sa.end(), std::back_inserter(onlyExpected));
        if (onlyActual.empty() && onlyExpected.empty()) {
            onlyActual = actual;
            onlyExpected = expected;
        }
        std::string a, e;
        for (const auto& x : onlyActual) a += "  [" + x + "]\n";
        for (const auto& x : onlyExpected) e += "  [" + x + "]\n";
        ADD_FAILURE() << s.imdb << "\nsqlite3: " << s.lite << "\n"
                      << actual.size() << " rows, " << expected.size() << " from sqlite3; only here:\n"
                      << a << "only in sqlite3:\n"
                      << e;
        return false;
    }

    // The generated selects and changes, on tables made SHARED or not.
    void Selects();
    void Changes();
    void Writes();

    std::unique_ptr<CImdbHandle> m_db;
    sqlite3* m_lite = nullptr;
    bool m_shared = false;
};

// The columns of P by what may be asked of them.
struct Col {
    const char* name;
    char kind;  // i integer, d double, s text
    bool nullable;
};
const Col kP[] = {{"ID", 'i', false}, {"G", 'i', false}, {"A", 'i', true},
                  {"B", 'd', true},   {"S", 's', true},  {"D", 't', true}};

std::string Literal(Rng& r, char kind) {
    if (kind == 'i') return std::to_string(r.Pick(15) - 7);
    if (kind == 'd') return testutil::RealText((r.Pick(61) - 30) * 0.5);
    return Quote(r.Of(kTexts));
}

// A number for an integer column: often a fraction (quarters, both signs,
// and whole ones written as fractions), which must select the rows the
// numeric comparison selects.
std::string IntegerOperand(Rng& r) {
    if (!r.Chance(40)) return Literal(r, 'i');
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", (r.Pick(61) - 30) * 0.25);
    return text;
}

const char* const kOps[] = {"<", "<=", "=", ">=", ">", "<>"};

// "<>" keeps a row whose column is null when it filters a table here, and
// not inside an expression: it is only asked of columns without nulls.
const char* Op(Rng& r, bool nullable) { return kOps[r.Pick(nullable ? 5 : 6)]; }

// The operator with its operands exchanged.
std::string Mirrored(const std::string& op) {
    if (op == "<") return ">";
    if (op == "<=") return ">=";
    if (op == ">=") return "<=";
    if (op == ">") return "<";
    return op;
}

std::string LikePattern(Rng& r) {
    const char* const patterns[] = {"%",     "p%",   "P%", "%p",   "%e%", "_",   "__", "a_c", "%'%",
                                    "%\\_%", "%a%c", "",   "Zeta", "%z%", "_u%", "%%", "_%_"};
    return Quote(r.Of(patterns));
}

// One test of one column of the table with the given qualifier ("" or "P.").
// Every column may be null where an outer join keeps rows without the
// table's (allNullable): no test is then asked under NOT.
Stmt Predicate(Rng& r, const std::string& q, bool onlyNonNull, bool allNullable = false) {
    Stmt s;
    for (;;) {
        const Col& c = r.Of(kP);
        const bool nullable = c.nullable || allNullable;
        if (onlyNonNull && nullable) continue;
        const std::string col = q + c.name;
        if (c.kind == 't') {
            switch (r.Pick(5)) {
            case 0:
            case 1:
                s.Add(col + " " + Op(r, true) + " ");
                s.Add(DateLiteral(r));
                break;
            case 2: {
                Stmt lo = DateLiteral(r), hi = DateLiteral(r);
                if (std::stoll(hi.lite) < std::stoll(lo.lite)) std::swap(lo, hi);
                s.Add(col + (r.Chance(30) ? " NOT BETWEEN " : " BETWEEN "));
                s.Add(lo);
                s.Add(" AND ");
                s.Add(hi);
                break;
            }
            case 3: s.Add(col + (r.Chance(50) ? " IS NULL" : " IS NOT NULL")); break;
            default:
                s.Add(col + " IN (");
                s.Add(DateLiteral(r));
                s.Add(", ");
                s.Add(DateLiteral(r));
                s.Add(")");
                break;
            }
            return s;
        }
        const auto value = [&] { return c.kind == 'i' ? IntegerOperand(r) : Literal(r, c.kind); };
        switch (r.Pick(c.kind == 's' ? 6 : 8)) {
        case 0:
        case 1: {
            const std::string v = value();
            // "<>" of a fraction that no integer is keeps no null, as in
            // sqlite3: it may be asked of any integer column.
            const bool fraction =
                c.kind == 'i' && v.find('.') != std::string::npos && v.find(".00") == std::string::npos;
            const std::string op = Op(r, nullable && !fraction);
            if (c.kind == 'i' && r.Chance(30))
                s.Add(v + " " + Mirrored(op) + " " + col);
            else
                s.Add(col + " " + op + " " + v);
            break;
        }
        case 2: {
            std::string lo = value(), hi = value();
            // Texts compare by code unit here, as in sqlite3's BINARY.
            if (c.kind == 's' ? Unquote(hi) < Unquote(lo) : std::stod(hi) < std::stod(lo)) std::swap(lo, hi);
            s.Add(col + (r.Chance(30) ? " NOT" : "") + " BETWEEN " + lo + " AND " + hi);
            break;
        }
        case 3: {
            std::string list;
            for (int n = 1 + r.Pick(4); n > 0; --n) list += (list.empty() ? "" : ", ") + value();
            s.Add(col + (r.Chance(30) ? " NOT IN (" : " IN (") + list + ")");
            break;
        }
        case 4: s.Add(col + (r.Chance(50) ? " IS NULL" : " IS NOT NULL")); break;
        case 5:
            if (c.kind == 's') {
                s.Add(col + (r.Chance(25) ? " NOT LIKE " : " LIKE ") + LikePattern(r));
            } else if (c.kind == 'i') {
                // IN and NOT IN a subselect of Q or R (whose W is an
                // integer); NOT IN's set without nulls. A null column is
                // NOT IN a set without rows and nothing else.
                const bool ofR = r.Chance(40);
                const std::string from = ofR ? " (SELECT K FROM R WHERE " : " (SELECT K FROM Q WHERE ";
                const std::string w = ofR ? IntegerOperand(r) : Literal(r, 'd');
                if (r.Chance(50))
                    s.Add(col + " IN" + from + (onlyNonNull ? "K IS NOT NULL AND " : "") + "W > " + w + ")");
                else
                    s.Add(col + " NOT IN" + from + "K IS NOT NULL AND W < " + w + ")");
            } else {
                s.Add(col + " " + Op(r, true) + " " + q + "A");
            }
            break;
        case 7:
            if (r.Chance(50) || onlyNonNull) {
                // EXISTS has no null: it may stand under NOT too, where a
                // scalar subselect may not (it is null over no rows). The outer
                // row's double meets Q's integer K in the subselect's filter.
                const std::string outer =
                    r.Chance(50) ? "Q.K = " + q + "G" : "Q.K " + std::string(Op(r, true)) + " " + q + "B";
                s.Add(std::string(r.Chance(30) ? "NOT " : "") + "EXISTS (SELECT L FROM Q WHERE " + outer +
                      (r.Chance(50) ? " AND Q.W > " + Literal(r, 'd') : std::string()) + ")");
            } else {
                // A scalar subselect of either numeric kind: a fraction meets
                // an integer column by value. "<>" of a whole number keeps
                // a null on a table filter, so it is asked of columns
                // without nulls.
                const char* agg = r.Of({"MIN", "MAX"});
                const std::string of = r.Chance(50) ? "W" : "K";
                s.Add(col + " " + Op(r, nullable) + " (SELECT " + agg + "(" + of + ") FROM Q WHERE " + of +
                      " IS NOT NULL)");
            }
            break;
        default:
            // Column against column, or arithmetic of columns without nulls.
            if (nullable || r.Chance(50))
                s.Add(col + " " + Op(r, true) + " " + q +
                      (c.kind == 's' ? "S"
                       : onlyNonNull ? r.Of({"ID", "G"})
                                     : r.Of({"ID", "G", "A", "B"})));
            else
                s.Add("(" + q + "ID " + r.Of({"+", "-", "*"}) + " " + q + "G) " + r.Of(kOps) + " " + IntegerOperand(r));
            break;
        }
        return s;
    }
}

Stmt Condition(Rng& r, const std::string& q, int depth, bool allNullable = false) {
    if (depth == 0 || r.Chance(35)) {
        if (r.Chance(15) && !allNullable) {
            Stmt inner = Predicate(r, q, true);
            Stmt s;
            s.Add("NOT (");
            s.Add(inner);
            s.Add(")");
            return s;
        }
        return Predicate(r, q, false, allNullable);
    }
    Stmt s;
    s.Add("(");
    s.Add(Condition(r, q, depth - 1, allNullable));
    s.Add(r.Chance(50) ? " AND " : " OR ");
    s.Add(Condition(r, q, depth - 1, allNullable));
    s.Add(")");
    return s;
}

// A select item: a column, arithmetic, or a text function.
Stmt Item(Rng& r, bool* needsText) {
    Stmt s;
    switch (r.Pick(10)) {
    case 0: s.Add(r.Of({"ID", "G", "A", "B", "S"})); break;
    case 1: s.Add(std::string("ID ") + r.Of({"+", "-", "*", "/", "%"}) + " " + std::to_string(1 + r.Pick(5))); break;
    case 2: s.Add(std::string(r.Of({"A", "B"})) + " " + r.Of({"-", "*"}) + " " + std::to_string(r.Pick(7) - 3)); break;
    case 3:
        s.Add(std::string("A ") + r.Of({"/", "%"}) + " " +
              std::to_string(r.Pick(2) ? -(1 + r.Pick(4)) : 1 + r.Pick(4)));
        break;
    case 4: {
        const char* fn = r.Of({"UPPER", "LOWER", "LTRIM", "RTRIM"});
        s.Add(std::string(fn) + "(S)");
        break;
    }
    case 5: {
        const int n = 1 + r.Pick(5);
        if (r.Chance(50))
            s.Add("LEFT(S, " + std::to_string(n) + ")", "NULLIF(substr(S, 1, " + std::to_string(n) + "), '')");
        else
            s.Add("RIGHT(S, " + std::to_string(n) + ")",
                  "NULLIF(substr(S, -min(length(S), " + std::to_string(n) + ")), '')");
        break;
    }
    case 6: {
        const int st = 1 + r.Pick(6), n = 1 + r.Pick(4);
        s.Add("MID(S, " + std::to_string(st) + ", " + std::to_string(n) + ")",
              "NULLIF(substr(S, " + std::to_string(st) + ", " + std::to_string(n) + "), '')");
        break;
    }
    case 7: {
        std::string needle = Quote(r.Of({"p", "P", "'", "a", "e", " ", "zz"}));
        s.Add("CHARINDEX(S, " + needle + ")", "instr(S, " + needle + ")");
        *needsText = true;
        break;
    }
    case 8:
        if (r.Chance(50)) {
            // A null text beside a text literal is passed over.
            const std::string lit = Quote(r.Of({"-x", "'", "Ab"}));
            s.Add("S + " + lit, "coalesce(S, '') || " + lit);
        } else {
            s.Add("D");
        }
        break;
    default: s.Add("ID + G"); break;
    }
    return s;
}

TEST_F(ImdbSqlGenerated, SelectsGiveTheSameRows) { Selects(); }

// Shared tables keep their rows in the shared memory, by offsets.
TEST_F(ImdbSqlGenerated, SharedTablesGiveTheSameRows) {
    m_shared = true;
    Selects();
    Changes();
}

void ImdbSqlGenerated::Selects() {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 7919};
        for (int n = 0; n < 60 && failures < 20; ++n) {
            Stmt s;
            bool needsText = false;
            const bool distinct = r.Chance(15);
            s.Add(distinct ? "SELECT DISTINCT " : "SELECT ");
            Stmt items;
            for (int k = 1 + r.Pick(3); k > 0; --k) {
                if (!items.imdb.empty()) items.Add(", ");
                items.Add(Item(r, &needsText));
            }
            s.Add(items);
            s.Add(" FROM P");
            Stmt where = Condition(r, "", 2);
            if (needsText) {
                Stmt w;
                w.Add("(S IS NOT NULL AND ");
                w.Add(where);
                w.Add(")");
                where = w;
            }
            if (r.Chance(85)) {
                s.Add(" WHERE ");
                s.Add(where);
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, false)) ++failures;
        }
    }
}

TEST_F(ImdbSqlGenerated, OrderedAndTopRowsComeInTheSameOrder) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 104729};
        for (int n = 0; n < 40 && failures < 20; ++n) {
            Stmt keys;
            const int count = 1 + r.Pick(3);
            for (int k = 0; k < count; ++k) {
                // A column, or its place in the list (1 ID ... 6 D).
                const int place = 2 + r.Pick(5);
                const char* names[] = {"", "ID", "G", "A", "B", "S", "D"};
                const std::string col = r.Chance(25) ? std::to_string(place) : names[place];
                const bool desc = r.Chance(50);
                if (k) keys.Add(", ");
                keys.Add(col + (desc ? " DESC" : (r.Chance(50) ? " ASC" : "")),
                         col + (desc ? " DESC" : " ASC") + " NULLS LAST");
            }
            // ID last decides every place.
            const bool idDesc = r.Chance(50);
            keys.Add(idDesc ? ", ID DESC" : ", ID");
            const int top = r.Chance(40) ? 1 + r.Pick(8) : 0;
            Stmt s;
            s.Add(top ? "SELECT TOP " + std::to_string(top) + " " : "SELECT ", "SELECT ");
            s.Add("ID, G, A, B, S, D FROM P");
            if (r.Chance(60)) {
                s.Add(" WHERE ");
                s.Add(Condition(r, "", 1));
            }
            s.Add(" ORDER BY ");
            s.Add(keys);
            if (top) s.Add("", " LIMIT " + std::to_string(top));
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, true)) ++failures;
        }
    }
}

TEST_F(ImdbSqlGenerated, GroupsAndAggregatesGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 15485863};
        for (int n = 0; n < 40 && failures < 20; ++n) {
            const bool grouped = r.Chance(70);
            const char* key = r.Of({"G", "A", "S"});
            Stmt s;
            s.Add("SELECT ");
            if (grouped) s.Add(std::string(key) + ", ");
            Stmt aggs;
            for (int k = 1 + r.Pick(3); k > 0; --k) {
                if (!aggs.imdb.empty()) aggs.Add(", ");
                switch (r.Pick(6)) {
                case 0: aggs.Add("COUNT(*)"); break;
                case 1: aggs.Add(std::string("COUNT(") + r.Of({"A", "B", "S", "ID"}) + ")"); break;
                case 2: {
                    std::string c = r.Of({"A", "B", "ID", "G"});
                    aggs.Add("SUM(" + c + ")", "coalesce(SUM(" + c + "), 0)");
                    break;
                }
                case 3:
                case 4: {
                    // Over no values MIN and MAX are null, as in sqlite3.
                    std::string c = r.Of({"A", "B", "ID"});
                    const bool min = r.Pick(2) == 0;
                    aggs.Add(std::string(min ? "MIN(" : "MAX(") + c + ")");
                    break;
                }
                default: {
                    std::string c = r.Of({"A", "B", "ID"});
                    aggs.Add("AVG(" + c + ")", "coalesce(AVG(" + c + "), 0.0)");
                    break;
                }
                }
            }
            s.Add(aggs);
            s.Add(" FROM P");
            if (r.Chance(50)) {
                s.Add(" WHERE ");
                s.Add(Condition(r, "", 1));
            }
            if (grouped) {
                s.Add(std::string(" GROUP BY ") + key);
                if (r.Chance(40))
                    s.Add(" HAVING COUNT(*) " + std::string(r.Of({">", ">=", "<", "="})) + " " +
                          std::to_string(r.Pick(4)));
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, false)) ++failures;
        }
    }
}

TEST_F(ImdbSqlGenerated, JoinsGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12, {58, 70, 102})) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 32452843};
        for (int n = 0; n < 40 && failures < 20; ++n) {
            // An integer column against a double column as well.
            const std::string left = r.Of({"P.G", "P.A", "P.ID", "P.B"});
            const std::string right = left == "P.B" || r.Chance(75) ? "Q.K" : "Q.W";
            const char* op = r.Chance(70) ? "=" : Op(r, true);
            Stmt s;
            const int form = r.Pick(4);
            // A RIGHT JOIN keeps rows without P's: its columns are null there.
            bool rightJoin = false;
            s.Add("SELECT P.ID, P.A, Q.K, Q.L, Q.W");
            if (form == 3) s.Add(", Z.K, Z.L");
            s.Add(" FROM P ");
            if (form == 0)
                s.Add("JOIN Q ON " + left + " " + op + " " + right);
            else if (form == 3) {
                // A third table, Q again or R, joined to the first or to the
                // second, inner or outer on either join (RIGHT keeps the
                // third table's rows).
                const bool firstOuter = r.Chance(30);
                const char* third = r.Chance(50) ? "Q AS Z" : "R AS Z";
                const char* on = r.Of({"P.ID = Z.K", "P.ID = Z.K", "Q.K = Z.K", "Z.W > P.A"});
                const char* join = r.Chance(50) ? "LEFT JOIN " : r.Chance(30) ? "RIGHT JOIN " : "JOIN ";
                rightJoin = *join == 'R';
                s.Add(std::string(firstOuter ? "LEFT JOIN" : "JOIN") + " Q ON " + left + " " + op + " " + right + " " +
                      join + third + " ON " + on);
            } else if (form == 1)
                // The kept table is the one written first, on either side of
                // the comparison.
                s.Add(r.Chance(50) ? "LEFT JOIN Q ON " + left + " " + op + " " + right
                                   : "LEFT JOIN Q ON " + right + " " + Mirrored(op) + " " + left);
            else
                s.Add(", Q");
            Stmt where = Condition(r, "P.", 1, rightJoin);
            if (form == 3) {
                // A term over the rows of the second and third table, or of
                // the same table twice, beside a term of the first, or ORed
                // with the whole condition; subselects correlated with the
                // second and third table's rows among them.
                const char* const terms[] = {"Z.K IS NULL",
                                             "Z.W > Q.W",
                                             "Z.K = Q.K",
                                             "Q.W < P.B",
                                             "Q.K = P.G",
                                             "EXISTS (SELECT K FROM Q AS Y WHERE Y.W = Z.W)",
                                             "NOT EXISTS (SELECT K FROM R AS Y WHERE Y.K = Q.K)",
                                             "EXISTS (SELECT K FROM Q AS Y WHERE Y.K = Z.K AND Y.W > Q.W)",
                                             "Z.K < (SELECT MAX(K) FROM Q AS Y WHERE Y.L = Z.L)",
                                             "Z.L LIKE '%a%'",
                                             "1 = 2"};
                if (r.Chance(65)) {
                    where = Stmt();
                    where.Add("P.ID < " + std::to_string(5 + r.Pick(20)) + " AND " + r.Of(terms));
                } else if (r.Chance(60)) {
                    Stmt w;
                    w.Add("(");
                    w.Add(where);
                    w.Add(std::string(" OR ") + r.Of(terms) + ")");
                    where = w;
                }
            } else if (r.Chance(50)) {
                // A term of the second table (without a null of its own
                // passed over), alone or beside one of the first.
                const char* const terms[] = {
                    "Q.K IS NULL",    "Q.K IS NOT NULL", "Q.W > 0",
                    "Q.L LIKE '%a%'", "Q.W < P.B",       "Q.K = P.G",
                    "Q.W * 2 >= P.A", "1 = 2",           "EXISTS (SELECT K FROM Q AS Z WHERE Z.K = P.A)"};
                Stmt w;
                if (r.Chance(50)) {
                    w.Add(r.Of(terms));
                } else {
                    w.Add("(");
                    w.Add(where);
                    w.Add(std::string(r.Chance(50) ? " AND " : " OR ") + r.Of(terms) + ")");
                }
                where = w;
            }
            if (form == 2) {
                Stmt w;
                w.Add("(" + left + " " + op + " " + right + " AND ");
                w.Add(where);
                w.Add(")");
                where = w;
            }
            if (form == 2 || r.Chance(50)) {
                s.Add(" WHERE ");
                s.Add(where);
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, false)) ++failures;
        }
    }
}

// Groups and orders over a join of three tables: the third Q again or R,
// inner or outer; groups by a column of any of them, orders by joined
// columns first, with TOP.
TEST_F(ImdbSqlGenerated, GroupsAndOrdersOverThreeTablesGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 86028121};
        for (int n = 0; n < 30 && failures < 20; ++n) {
            Stmt from;
            from.Add(std::string(" FROM P ") + (r.Chance(25) ? "LEFT JOIN" : "JOIN") + " Q ON " +
                     r.Of({"P.G = Q.K", "P.A = Q.K", "P.ID = Q.K", "P.B < Q.W"}) + " " +
                     (r.Chance(45)   ? "LEFT JOIN "
                      : r.Chance(20) ? "RIGHT JOIN "
                                     : "JOIN ") +
                     (r.Chance(50) ? "Q AS Z" : "R AS Z") + " ON " + r.Of({"P.ID = Z.K", "Q.K = Z.K", "Z.W > P.A"}));
            if (r.Chance(50)) {
                from.Add(" WHERE ");
                from.Add(r.Of({"P.ID < 20", "Z.K IS NULL", "Z.W > Q.W", "Q.K = P.G", "(P.G = 1 OR Z.K = Q.K)",
                               "EXISTS (SELECT K FROM R AS Y WHERE Y.K = Z.K)"}));
            }
            Stmt s;
            const bool ordered = r.Chance(50);
            if (!ordered) {
                const char* key = r.Of({"P.G", "Q.K", "Z.K", "Z.L", "P.G, Z.K"});
                s.Add(std::string("SELECT ") + key);
                for (int k = 1 + r.Pick(3); k > 0; --k) {
                    switch (r.Pick(5)) {
                    case 0: s.Add(", COUNT(*)"); break;
                    case 1: s.Add(std::string(", COUNT(") + r.Of({"Z.K", "Q.L", "P.A"}) + ")"); break;
                    case 2: {
                        const std::string c = r.Of({"P.G", "Z.K", "Q.W"});
                        s.Add(", SUM(" + c + ")", ", coalesce(SUM(" + c + "), 0)");
                        break;
                    }
                    case 3:
                        s.Add(std::string(r.Chance(50) ? ", MIN(" : ", MAX(") + r.Of({"Z.W", "Q.W", "P.A", "Z.K"}) +
                              ")");
                        break;
                    default: s.Add(", AVG(P.ID)", ", coalesce(AVG(P.ID), 0.0)"); break;
                    }
                }
                s.Add(from);
                s.Add(std::string(" GROUP BY ") + key);
                if (r.Chance(30)) s.Add(" HAVING COUNT(*) > " + std::to_string(r.Pick(3)));
            } else {
                // Every selected column is a key, a joined one first: rows
                // that tie are the same row.
                const int top = r.Chance(60) ? 1 + r.Pick(10) : 0;
                s.Add(top ? "SELECT TOP " + std::to_string(top) + " " : "SELECT ", "SELECT ");
                s.Add("Z.K, Q.W, P.ID, Q.K, Z.L");
                s.Add(from);
                const char* const keys[] = {"Z.K", "Q.W", "P.ID", "Q.K", "Z.L"};
                int order[] = {0, 1, 2, 3, 4};
                if (r.Chance(50)) std::swap(order[0], order[1]);
                if (r.Chance(30)) std::swap(order[0], order[4]);
                s.Add(" ORDER BY ");
                for (int k = 0; k < 5; ++k) {
                    const bool desc = r.Chance(40);
                    const std::string key = keys[order[k]];
                    s.Add((k ? ", " : "") + key + (desc ? " DESC" : ""),
                          (k ? ", " : "") + key + (desc ? " DESC" : "") + " NULLS LAST");
                }
                if (top) s.Add("", " LIMIT " + std::to_string(top));
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, ordered)) ++failures;
        }
    }
}

TEST_F(ImdbSqlGenerated, ChangesLeaveTheSameTable) { Changes(); }

void ImdbSqlGenerated::Changes() {
    int failures = 0;
    Stmt all;
    all.Add("SELECT ID, G, A, B, S, D FROM P");
    for (uint64_t seed : Seeds(1, 16)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 49979687};
        int nextId = 1000;
        for (int n = 0; n < 25 && failures < 20; ++n) {
            Stmt s;
            switch (r.Pick(4)) {
            case 0: {
                const Col& c = kP[1 + r.Pick(5)];
                Stmt v;
                if (c.kind != 'i' && r.Chance(20))
                    v.Add("NULL");
                else if (c.kind == 't')
                    v = DateLiteral(r);
                else
                    v.Add(Literal(r, c.kind));
                s.Add(std::string("UPDATE P SET ") + c.name + " = ");
                s.Add(v.imdb, Stored(v.lite));
                if (r.Chance(40) && c.kind != 's') s.Add(std::string(", ID = ID + 1000"));
                break;
            }
            case 1:
                s.Add(std::string("UPDATE P SET ") +
                      r.Of({"A = A * 2", "B = B - 1.5", "G = ID % 3", "A = G - ID", "B = B * -1"}));
                break;
            case 2: s.Add("DELETE FROM P"); break;
            default: {
                std::string a = r.Chance(25) ? "NULL" : Literal(r, 'i');
                std::string b = r.Chance(25) ? "NULL" : Literal(r, 'd');
                std::string t = r.Chance(25) ? "NULL" : Literal(r, 's');
                Stmt d;
                if (r.Chance(25))
                    d.Add("NULL");
                else
                    d = DateLiteral(r);
                const std::string head = "INSERT INTO P (ID, G, A, B, S, D) VALUES (" + std::to_string(nextId++) +
                                         ", " + std::to_string(r.Pick(4)) + ", " + a + ", " + b + ", ";
                s.Add(head + t + ", " + d.imdb + ")", head + Stored(t) + ", " + d.lite + ")");
                break;
            }
            }
            if (s.imdb.rfind("INSERT", 0) != 0 && r.Chance(85)) {
                s.Add(" WHERE ");
                s.Add(Condition(r, "", 1));
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " change " + std::to_string(n) + ": " + s.imdb);
            std::string liteError;
            char* msg = nullptr;
            if (sqlite3_exec(m_lite, s.lite.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
                ADD_FAILURE() << "sqlite3 refused " << s.lite << ": " << (msg ? msg : "");
                sqlite3_free(msg);
                ++failures;
                continue;
            }
            if ((*m_db)->ExecSql(U16(s.imdb).c_str()) != 1) {
                ADD_FAILURE() << "refused " << s.imdb << " error " << (*m_db)->m_lastError;
                ++failures;
            }
            (*m_db)->CloseCursor();
            if (!Compare(all, false)) ++failures;
        }
    }
}

TEST_F(ImdbSqlGenerated, MoreFormsGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(21, 32)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 86028121};
        for (int n = 0; n < 30 && failures < 20; ++n) {
            Stmt s;
            bool ordered = false;
            switch (r.Pick(5)) {
            case 0: {
                // Two grouping keys, HAVING on another aggregate (of a
                // grouped column: HAVING names no other, error 185).
                // Over only nulls MAX and MIN are null: the HAVING is false.
                const int h = r.Pick(4);
                const char* having[] = {"SUM(G) > 2", "MAX(A) < 3", "MIN(A) >= 0", "COUNT(A) > 0"};
                s.Add("SELECT G, A, COUNT(*), MAX(ID) FROM P GROUP BY G, A");
                if (r.Chance(60)) s.Add(std::string(" HAVING ") + having[h]);
                break;
            }
            case 1: {
                // DISTINCT in a decided order.
                const char* col = r.Of({"G", "S", "A"});
                const bool desc = r.Chance(50);
                s.Add(std::string("SELECT DISTINCT ") + col + " FROM P");
                if (r.Chance(50)) {
                    s.Add(" WHERE ");
                    s.Add(Condition(r, "", 1));
                }
                s.Add(std::string(" ORDER BY ") + col + (desc ? " DESC" : ""),
                      std::string(" ORDER BY ") + col + (desc ? " DESC" : "") + " NULLS LAST");
                ordered = true;
                break;
            }
            case 2: {
                // A text function in the condition.
                const std::string lit = Quote(r.Of({"PUMP", "pump", "ZETA", "VALVE 2", "ABC"}));
                const char* fn = r.Of({"UPPER", "LOWER"});
                s.Add(std::string("SELECT ID FROM P WHERE ") + fn + "(S) = " + lit);
                break;
            }
            case 3: {
                // Rows copied with INSERT ... SELECT, then the whole table.
                Both("INSERT INTO P (ID, G, A, B, S) SELECT K + 100, 1, K, W, L FROM Q WHERE K IS NOT NULL",
                     "INSERT INTO P (ID, G, A, B, S) SELECT K + 100, 1, K, W, L FROM Q WHERE K IS NOT NULL");
                s.Add("SELECT ID, G, A, B, S FROM P");
                break;
            }
            default: {
                // SET values taken from the row itself.
                const char* set = r.Of({"A = ID - G", "B = B * 2, A = G", "G = ID % 4", "A = ID * 2 - 7"});
                Stmt u;
                u.Add(std::string("UPDATE P SET ") + set + " WHERE ");
                u.Add(Condition(r, "", 1));
                ASSERT_EQ(sqlite3_exec(m_lite, u.lite.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << u.lite;
                if ((*m_db)->ExecSql(U16(u.imdb).c_str()) != 1) {
                    ADD_FAILURE() << "refused " << u.imdb << " error " << (*m_db)->m_lastError;
                    ++failures;
                }
                (*m_db)->CloseCursor();
                s.Add("SELECT ID, G, A, B, S FROM P");
                break;
            }
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, ordered)) ++failures;
        }
    }
}

// A term over a subselect for the WHERE of a change of P: IN, NOT IN (of a
// set without nulls, asked of a column without nulls), EXISTS, NOT EXISTS,
// correlated or not, and a scalar aggregate, correlated or not.
Stmt SubselectTerm(Rng& r) {
    Stmt s;
    switch (r.Pick(9)) {
    case 7:
        s.Add(std::string(r.Of({"A", "ID"})) + " " + Op(r, true) + " (SELECT " + r.Of({"MAX(K)", "MAX(W)"}) + " FROM " +
              r.Of({"R", "Q"}) + " WHERE K < P." + r.Of({"ID", "G", "B"}) + ")");
        break;
    case 8:
        // Arithmetic of a scalar subselect, of the changed table too.
        s.Add(std::string(r.Of({"ID < (SELECT MAX(ID) FROM P) - ", "ID + G > (SELECT MIN(K) FROM R) + ",
                                "A >= (SELECT MAX(W) FROM R) / ", "A * 2 < (SELECT MAX(K) FROM R) + "})) +
              std::to_string(1 + r.Pick(6)));
        break;
    case 0:
        s.Add(std::string(r.Of({"G", "A", "ID"})) + " IN (SELECT K FROM R WHERE W > " + IntegerOperand(r) + ")");
        break;
    case 1:
        s.Add(std::string(r.Of({"G", "ID"})) + " NOT IN (SELECT K FROM Q WHERE K IS NOT NULL AND W < " +
              Literal(r, 'd') + ")");
        break;
    case 2: s.Add(std::string("EXISTS (SELECT K FROM Q WHERE Q.K = P.") + r.Of({"G", "A"}) + ")"); break;
    case 3: s.Add("NOT EXISTS (SELECT K FROM R WHERE R.K = P.ID)"); break;
    case 4:
        s.Add(std::string("ID ") + Op(r, false) + " (SELECT " + r.Of({"MIN", "MAX"}) +
              "(K) FROM R WHERE K IS NOT NULL)");
        break;
    case 5:
        s.Add(std::string("A ") + Op(r, true) + " (SELECT " + r.Of({"MAX(K)", "MIN(W)", "MAX(W)"}) +
              " FROM Q WHERE K IS NOT NULL)");
        break;
    default: s.Add("EXISTS (SELECT K FROM R WHERE R.K < P.ID AND R.W > " + IntegerOperand(r) + ")"); break;
    }
    if (r.Chance(40)) {
        Stmt w;
        w.Add("(");
        w.Add(s);
        w.Add(r.Chance(50) ? " AND " : " OR ");
        w.Add(Predicate(r, "", false));
        w.Add(")");
        return w;
    }
    return s;
}

// SET values of P from other columns, from a scalar subselect (correlated
// or not) and from a mix. A double into an integer column is cut toward
// zero here, where sqlite3 keeps the double: sqlite3 is told to CAST.
Stmt SetOfP(Rng& r) {
    Stmt s;
    switch (r.Pick(16)) {
    case 14:
        // "+" with a column passes a null side over: a subselect without a
        // value adds nothing.
        s.Add("A = G + (SELECT MAX(K) FROM Q)", "A = G + coalesce((SELECT MAX(K) FROM Q), 0)");
        break;
    case 15: s.Add("B = (SELECT MIN(W) FROM Q WHERE Q.K = P.G) * 2 - ID"); break;
    case 12: s.Add("S = LEFT(S, 2)", "S = NULLIF(substr(S, 1, 2), '')"); break;
    case 13: s.Add("S = UPPER(S), A = A / 2"); break;
    case 0: s.Add("A = ID - G"); break;
    case 1: s.Add("A = G * 2 + ID, B = B * 2"); break;
    case 2: s.Add("B = ID * 0.5 - G"); break;
    case 3: s.Add("B = A"); break;
    case 4: s.Add("A = B", "A = CAST(B AS INTEGER)"); break;
    case 5: s.Add("G = ID % 4, A = G"); break;
    case 6: s.Add("A = (SELECT MAX(K) FROM Q)"); break;
    case 7: s.Add("A = (SELECT MAX(W) FROM Q)", "A = CAST((SELECT MAX(W) FROM Q) AS INTEGER)"); break;
    case 8: s.Add("B = (SELECT MIN(W) FROM Q WHERE Q.K = P.G)"); break;
    case 9: s.Add("A = (SELECT COUNT(*) FROM R WHERE R.K = P.G), G = 1"); break;
    case 10: s.Add("A = (SELECT MAX(K) FROM R WHERE R.K < P.ID), B = ID * 1.5"); break;
    default: s.Add("S = S + '-x'", "S = coalesce(S, '') || '-x'"); break;
    }
    return s;
}

// A sequence of writes whose WHERE terms and SET values read subselects,
// with INSERT ... SELECT from a join and a grouping between them; after
// every statement all three tables are compared whole.
TEST_F(ImdbSqlGenerated, WritesOverSubselectsLeaveTheSameTables) { Writes(); }

TEST_F(ImdbSqlGenerated, WritesOverSubselectsOfSharedTablesLeaveTheSameTables) {
    m_shared = true;
    Writes();
}

void ImdbSqlGenerated::Writes() {
    int failures = 0;
    Stmt tables[3];
    tables[0].Add("SELECT ID, G, A, B, S, D FROM P");
    tables[1].Add("SELECT K, L, W FROM Q");
    tables[2].Add("SELECT K, L, W FROM R");
    for (uint64_t seed : Seeds(1, 14, {77, 667})) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 2147483647u};
        int nextId = 2000;
        for (int n = 0; n < 24 && failures < 20; ++n) {
            Stmt s;
            switch (r.Pick(9)) {
            case 0:
            case 1:
            case 2:
                s.Add("UPDATE P SET ");
                s.Add(SetOfP(r));
                if (r.Chance(85)) {
                    s.Add(" WHERE ");
                    s.Add(SubselectTerm(r));
                }
                break;
            case 3:
                s.Add("DELETE FROM P WHERE ");
                s.Add(SubselectTerm(r));
                break;
            case 4:
                // Changes of the other tables by P's rows.
                s.Add(r.Of({"UPDATE Q SET W = W * 2 WHERE L IN (SELECT S FROM P WHERE S IS NOT NULL)",
                            "UPDATE R SET W = K - W WHERE EXISTS (SELECT ID FROM P WHERE P.G = R.K)",
                            "UPDATE R SET W = (SELECT COUNT(*) FROM P WHERE P.G = R.K)",
                            "DELETE FROM Q WHERE K NOT IN (SELECT G FROM P)",
                            "DELETE FROM R WHERE K > (SELECT MIN(G) FROM P)",
                            "DELETE FROM R WHERE NOT EXISTS (SELECT ID FROM P WHERE P.A = R.K)",
                            "DELETE FROM R WHERE K < (SELECT MAX(K) FROM R WHERE W > 0)",
                            "UPDATE R SET W = (SELECT MAX(W) FROM R AS Y WHERE Y.K = R.K)",
                            "UPDATE Q SET W = (SELECT MAX(B) FROM P WHERE P.G = Q.K)"}));
                break;
            case 5: {
                // Rows of a join, of DISTINCT and of TOP; few of P's, so R
                // stays below the 256 values an IN subselect takes.
                const char* const forms[][2] = {
                    {"INSERT INTO R (K, L, W) SELECT P.ID, Q.L, P.G FROM P JOIN Q ON P.G = Q.K WHERE P.ID < 5", ""},
                    {"INSERT INTO Q (K, L, W) SELECT P.G, R.L, R.W FROM P LEFT JOIN R ON P.ID = R.K WHERE P.ID < 4",
                     ""},
                    {"INSERT INTO R (K, L, W) SELECT R.K, P.S, P.A FROM R JOIN P ON R.K = P.ID", ""},
                    {"INSERT INTO R (K, W) SELECT DISTINCT G, G FROM P", ""},
                    {"INSERT INTO R (K, W) SELECT TOP 3 ID, G FROM P ORDER BY ID DESC",
                     "INSERT INTO R (K, W) SELECT ID, G FROM P ORDER BY ID DESC LIMIT 3"},
                    {"DELETE FROM P WHERE ID IN (SELECT ID FROM P WHERE G = 1)", ""},
                    {"UPDATE P SET G = G + 1 WHERE G IN (SELECT G FROM P WHERE ID < 5)", ""},
                };
                const auto& f = forms[r.Pick(7)];
                s.Add(f[0], *f[1] ? f[1] : f[0]);
                break;
            }
            case 6: {
                // Rows of a grouping.
                const int form = r.Pick(4);
                if (form == 0)
                    s.Add("INSERT INTO R (K, W) SELECT G, COUNT(*) FROM P GROUP BY G");
                else if (form == 1)
                    s.Add("INSERT INTO Q (K, W) SELECT G, SUM(B) FROM P GROUP BY G",
                          "INSERT INTO Q (K, W) SELECT G, coalesce(SUM(B), 0) FROM P GROUP BY G");
                else if (form == 2)
                    s.Add("INSERT INTO R (K, W) SELECT G, AVG(ID) FROM P WHERE A IS NOT NULL GROUP BY G",
                          "INSERT INTO R (K, W) SELECT G, CAST(AVG(ID) AS INTEGER) FROM P WHERE A IS NOT NULL GROUP BY "
                          "G");
                else
                    s.Add("INSERT INTO Q (K, W) SELECT Q.K, MAX(R.W) FROM Q JOIN R ON Q.K = R.K GROUP BY Q.K");
                break;
            }
            case 7: {
                // New rows for P, so that the deletes leave some.
                const std::string a = r.Chance(25) ? "NULL" : Literal(r, 'i');
                const std::string b = r.Chance(25) ? "NULL" : Literal(r, 'd');
                s.Add("INSERT INTO P (ID, G, A, B) VALUES (" + std::to_string(nextId++) + ", " +
                      std::to_string(r.Pick(5) - 1) + ", " + a + ", " + b + ")");
                break;
            }
            default:
                s.Add("UPDATE P SET ");
                s.Add(SetOfP(r));
                s.Add(" WHERE ");
                s.Add(Condition(r, "", 1));
                break;
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " write " + std::to_string(n) + ": " + s.imdb);
            char* msg = nullptr;
            if (sqlite3_exec(m_lite, s.lite.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
                ADD_FAILURE() << "sqlite3 refused " << s.lite << ": " << (msg ? msg : "");
                sqlite3_free(msg);
                ++failures;
                continue;
            }
            if ((*m_db)->ExecSql(U16(s.imdb).c_str()) != 1) {
                ADD_FAILURE() << "refused " << s.imdb << " error " << (*m_db)->m_lastError;
                ++failures;
            }
            (*m_db)->CloseCursor();
            for (const Stmt& t : tables)
                if (!Compare(t, false)) {
                    ++failures;
                    break;
                }
        }
    }
}

// A value computed from P's columns: integer and real division and
// remainder, a fraction with an integer column, nulls through "-", "*" and
// "/", columns of both numeric kinds together, text functions.
Stmt Computed(Rng& r) {
    Stmt s;
    const std::string k = std::to_string(1 + r.Pick(4));
    switch (r.Pick(12)) {
    case 0: s.Add(std::string(r.Of({"ID", "A", "G"})) + " / " + (r.Chance(30) ? "-" : "") + k); break;
    case 1: s.Add(std::string(r.Of({"ID", "A"})) + " % " + (r.Chance(30) ? "-" : "") + k); break;
    case 2: s.Add(std::string(r.Of({"ID", "A", "G"})) + " " + r.Of({"*", "/", "-"}) + " " + k + ".5"); break;
    case 3: s.Add(std::string(r.Of({"B", "ID"})) + " / " + k + ".0"); break;
    case 4: s.Add(std::string(r.Of({"A * B", "B * A", "A - B", "ID - B", "B / ID", "G * B"}))); break;
    case 5: s.Add(std::string(r.Of({"A - NULL", "NULL * ID", "B / NULL", "0 - A", "10 - ID", "3 * A"}))); break;
    case 6: s.Add(std::string(r.Of({"B % 2", "B % -3", "A % 3.5"}))); break;
    case 7: s.Add(std::string("ID * ") + r.Of({"0.25", "1.5", "-0.5"}) + " " + r.Of({"+", "-", "*"}) + " G"); break;
    case 8: s.Add(std::string(r.Of({"UPPER", "LOWER", "LTRIM", "RTRIM"})) + "(S)"); break;
    case 9: s.Add("(ID + G) * 2 - ID / 3"); break;
    case 10: s.Add("ID - G * 2.5"); break;
    default: s.Add(std::string(r.Of({"A", "B", "S", "D"}))); break;
    }
    return s;
}

// A condition of the kinds the generated selects do not ask: columns of
// both numeric kinds compared, arithmetic with fractions against a
// fraction, LIKE with both wildcards in a row-by-row OR, BETWEEN of a double
// column with integer bounds, IS NULL under OR, NOT of a group, arithmetic
// of a scalar subselect.
Stmt ExpressionTerm(Rng& r) {
    Stmt s;
    switch (r.Pick(10)) {
    case 0: s.Add(std::string(r.Of({"A", "ID", "G"})) + " " + Op(r, true) + " B"); break;
    case 1: s.Add(std::string("B ") + Op(r, true) + " " + r.Of({"A", "ID", "G"})); break;
    case 2:
        s.Add(std::string(r.Of({"ID * 1.5", "A * 0.5", "G - 0.5", "A * B", "ID / 4.0"})) + " " + kOps[r.Pick(5)] + " " +
              r.Of({"2.5", "-1.5", "10.5", "3", "0"}));
        break;
    case 3: {
        const char* const patterns[] = {"%_", "_%", "p_mp", "__", "% %", "O''%", "%\\%", "%a_%", "_u_p", "%e", "Z%a"};
        s.Add(std::string("(S ") + (r.Chance(30) ? "NOT LIKE '" : "LIKE '") + r.Of(patterns) + "' OR " +
              r.Of({"ID = 3", "A IS NULL", "B > 5", "1 = 2"}) + ")");
        break;
    }
    case 4: {
        int lo = r.Pick(9) - 6, hi = lo + r.Pick(8);
        s.Add(std::string("B ") + (r.Chance(30) ? "NOT BETWEEN " : "BETWEEN ") + std::to_string(lo) + " AND " +
              std::to_string(hi));
        break;
    }
    case 5:
        s.Add(std::string("(") + r.Of({"A", "B", "S", "D"}) + (r.Chance(50) ? " IS NULL" : " IS NOT NULL") + " OR " +
              r.Of({"ID < 4", "G = 2", "A > 3"}) + ")");
        break;
    case 6: s.Add(std::string("ID BETWEEN ") + r.Of({"2", "-3"}) + " AND " + r.Of({"9", "20"})); break;
    case 8:
        s.Add(std::string(r.Of({"ID < (SELECT MAX(K) FROM Q) * 2", "ID + 5 < (SELECT MAX(ID) FROM P)",
                                "(B > (SELECT MIN(W) FROM Q) - 1.5 OR G = 2)", "A * 2 >= (SELECT MAX(K) FROM R) - G",
                                // A computed value null in some rows against a scalar subselect.
                                "A - 1 > (SELECT MIN(K) FROM Q)", "D - 864000000000 > (SELECT MIN(D) FROM P)",
                                "(A * 3 <= (SELECT MAX(K) FROM R) OR ID = 4)"})));
        break;
    case 7: {
        // NOT of a group, of tests of columns without nulls.
        s.Add("NOT (");
        s.Add(Predicate(r, "", true));
        s.Add(r.Chance(50) ? " AND " : " OR ");
        s.Add(Predicate(r, "", true));
        s.Add(")");
        break;
    }
    default: s = Predicate(r, "", false); break;
    }
    return s;
}

TEST_F(ImdbSqlGenerated, ExpressionsGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 40503};
        for (int n = 0; n < 40 && failures < 20; ++n) {
            Stmt s;
            s.Add("SELECT ID");
            for (int k = 1 + r.Pick(3); k > 0; --k) {
                s.Add(", ");
                s.Add(Computed(r));
            }
            s.Add(" FROM P");
            if (r.Chance(80)) {
                s.Add(" WHERE ");
                Stmt w = ExpressionTerm(r);
                if (r.Chance(40)) {
                    Stmt both;
                    both.Add("(");
                    both.Add(w);
                    both.Add(r.Chance(50) ? " AND " : " OR ");
                    both.Add(ExpressionTerm(r));
                    both.Add(")");
                    w = both;
                }
                s.Add(w);
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, false)) ++failures;
        }
    }
}

// Rows ordered by computed values, some of them null (a null operand of
// "-", "*" or "/"), with TOP: nulls come last in both directions, as for a
// column.
TEST_F(ImdbSqlGenerated, OrdersByComputedValuesComeInTheSameOrder) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 10)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed * 92821};
        for (int n = 0; n < 30 && failures < 20; ++n) {
            const int top = r.Chance(40) ? 1 + r.Pick(8) : 0;
            Stmt s;
            s.Add(top ? "SELECT TOP " + std::to_string(top) + " ID, " : "SELECT ID, ", "SELECT ID, ");
            s.Add(Computed(r));
            s.Add(", ");
            s.Add(Computed(r));
            s.Add(" FROM P");
            if (r.Chance(50)) {
                s.Add(" WHERE ");
                s.Add(Condition(r, "", 1));
            }
            // The computed items first, ID last decides every place.
            const bool swap = r.Chance(50);
            const char* first = swap ? "3" : "2";
            const char* second = swap ? "2" : "3";
            const bool d1 = r.Chance(50), d2 = r.Chance(50);
            s.Add(std::string(" ORDER BY ") + first + (d1 ? " DESC, " : ", ") + second + (d2 ? " DESC, 1" : ", 1"),
                  std::string(" ORDER BY ") + first + (d1 ? " DESC" : "") + " NULLS LAST, " + second +
                      (d2 ? " DESC" : "") + " NULLS LAST, 1");
            if (top) s.Add("", " LIMIT " + std::to_string(top));
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, true)) ++failures;
        }
    }
}

// Aggregates of expressions (MIN and MAX over rows where the expression is
// null among them, and over a group where it is null in every row), HAVING
// of several aggregates, grouping by hash and through an index, DISTINCT of
// two columns in a decided order.
TEST_F(ImdbSqlGenerated, AggregatesOfExpressionsGiveTheSameRows) {
    int failures = 0;
    for (uint64_t seed : Seeds(1, 12)) {
        if (failures >= 20) break;
        MakeTables(seed);
        // Grouping through an index on G (in key order, the group of G = 3
        // last) and a group without a value of A and B.
        if (seed % 2) Both("CREATE INDEX ON P (G)", "CREATE INDEX P_G ON P (G)");
        if (seed % 3 == 0) Both("UPDATE P SET A = NULL, B = NULL WHERE G = 3");
        Rng r{seed * 611953};
        for (int n = 0; n < 30 && failures < 20; ++n) {
            Stmt s;
            bool ordered = false;
            if (r.Chance(25)) {
                const bool desc = r.Chance(50);
                const char* const pairs[][2] = {{"G", "A"}, {"S", "G"}, {"A", "B"}};
                const auto& p = pairs[r.Pick(3)];
                s.Add(std::string("SELECT DISTINCT ") + p[0] + ", " + p[1] + " FROM P");
                if (r.Chance(50)) {
                    s.Add(" WHERE ");
                    s.Add(Condition(r, "", 1));
                }
                s.Add(std::string(" ORDER BY ") + p[0] + (desc ? " DESC, " : ", ") + p[1],
                      std::string(" ORDER BY ") + p[0] + (desc ? " DESC" : "") + " NULLS LAST, " + p[1] +
                          " NULLS LAST");
                ordered = true;
            } else {
                const bool grouped = r.Chance(70);
                s.Add(grouped ? "SELECT G" : "SELECT COUNT(*)");
                for (int k = 1 + r.Pick(3); k > 0; --k) {
                    // AVG of an expression counts a null value as 0 here:
                    // it is asked of columns without nulls; "+" passes a
                    // null side over and is asked of them too.
                    const std::string e =
                        r.Of({"A * 2", "B * 2", "ID - G", "A - 1", "B - A", "ID * 1.5", "ID * B", "ID + G"});
                    switch (r.Pick(4)) {
                    case 0: s.Add(", MIN(" + e + ")"); break;
                    case 1: s.Add(", MAX(" + e + ")"); break;
                    case 2: s.Add(", SUM(" + e + ")", ", coalesce(SUM(" + e + "), 0)"); break;
                    default: {
                        const std::string a = r.Of({"ID * 2", "ID - G", "G * 0.5", "ID + G"});
                        s.Add(", AVG(" + a + ")", ", coalesce(AVG(" + a + "), 0)");
                        break;
                    }
                    }
                }
                s.Add(" FROM P");
                if (r.Chance(40)) {
                    s.Add(" WHERE ");
                    s.Add(Condition(r, "", 1));
                }
                if (grouped) {
                    s.Add(" GROUP BY G");
                    if (r.Chance(60)) {
                        const char* const having[] = {"COUNT(*) > 1", "SUM(G) > 2", "MIN(G) >= 0",
                                                      "MAX(G) < 3",   "AVG(G) > 0", "COUNT(G) = 2"};
                        s.Add(std::string(" HAVING (") + r.Of(having) + (r.Chance(50) ? " AND " : " OR ") +
                              r.Of(having) + ")");
                    }
                }
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, ordered)) ++failures;
        }
    }
}

// Aggregates over a table whose rows are all deleted, over a filter that
// keeps none, and over a column without a value in any row.
TEST_F(ImdbSqlGenerated, AggregatesOverNoRowsAndOnlyNulls) {
    const char* const aggregates[][2] = {
        {"COUNT(*), COUNT(A), COUNT(S)", ""},
        {"MIN(A), MAX(A), MIN(B), MAX(B)", ""},
        {"MIN(A * 2), MAX(B - 1)", ""},
        {"SUM(A), SUM(B), AVG(A), AVG(B)",
         "coalesce(SUM(A), 0), coalesce(SUM(B), 0), coalesce(AVG(A), 0), coalesce(AVG(B), 0)"},
        {"SUM(A * 2)", "coalesce(SUM(A * 2), 0)"},
    };
    const char* const filters[] = {" WHERE 1 = 2", " WHERE ID < 0", " WHERE A IS NULL AND B IS NULL", ""};
    for (uint64_t seed : {2, 7}) {
        MakeTables(seed);
        // A and B without a value in any row of one group.
        Both("UPDATE P SET A = NULL, B = NULL WHERE G = 1");
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& a : aggregates)
                for (const char* f : filters) {
                    for (const bool grouped : {false, true}) {
                        if (grouped && !*f) continue;
                        Stmt s;
                        const std::string head = grouped ? "SELECT G, " : "SELECT ";
                        s.Add(head + a[0], head + (*a[1] ? a[1] : a[0]));
                        s.Add(std::string(" FROM P") + f);
                        if (grouped) s.Add(" GROUP BY G");
                        SCOPED_TRACE("seed " + std::to_string(seed) + " pass " + std::to_string(pass));
                        Compare(s, false);
                    }
                }
            // Then with no row at all.
            Both("DELETE FROM P");
        }
    }
}

// A connection whose LIKE ignores case, against sqlite3's own LIKE (which
// folds ASCII letters).
TEST_F(ImdbSqlGenerated, LikeIgnoringCaseGivesTheSameRows) {
    (*m_db)->m_likeIgnoresCase = 1;
    ASSERT_EQ(sqlite3_exec(m_lite, "PRAGMA case_sensitive_like = OFF", nullptr, nullptr, nullptr), SQLITE_OK);
    int failures = 0;
    for (uint64_t seed : Seeds(41, 46)) {
        if (failures >= 20) break;
        MakeTables(seed);
        Rng r{seed};
        for (int n = 0; n < 30 && failures < 20; ++n) {
            Stmt s;
            const std::string pattern = LikePattern(r);
            s.Add(std::string("SELECT ID, S FROM P WHERE ") + (r.Chance(50) ? "S LIKE " : "S NOT LIKE ") + pattern);
            if (r.Chance(40)) s.Add(" OR ID = 1");
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(n));
            if (!Compare(s, false)) ++failures;
        }
    }
}

// Broken statements: every one is refused with an error number, or, where a
// cut leaves a statement that is whole, runs as sqlite3 runs it; and the
// connection goes on with the next statement. (The test runs under the
// address sanitizer: a read past a token or a text is a failure there.)
class ImdbSqlBroken : public ImdbSqlGenerated {
protected:
    // Runs one text; false when it was refused. A refusal carries its error
    // number, and nothing of it is left open.
    bool Run(const std::string& sql) {
        const int32_t ok = (*m_db)->ExecSql(U16(sql).c_str());
        if (!ok) {
            EXPECT_NE((*m_db)->m_lastError, 0) << "refused without an error: " << sql;
        }
        (*m_db)->CloseCursor();
        return ok == 1;
    }
    // The connection still answers a whole statement right.
    void StillWorks(const std::string& after) {
        Stmt s;
        s.Add("SELECT ID, S FROM P WHERE ID < 5");
        EXPECT_TRUE(Compare(s, false)) << "after " << after;
    }
};

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) w.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return w;
}

std::string Join(const std::vector<std::string>& w, size_t from, size_t to, size_t skip = size_t(-1)) {
    std::string s;
    for (size_t k = from; k < to && k < w.size(); ++k) {
        if (k == skip) continue;
        if (!s.empty()) s += ' ';
        s += w[k];
    }
    return s;
}

// Statements of the common dialect, a blank between every two tokens.
const char* const kWhole[] = {
    "SELECT DISTINCT ID , S FROM P WHERE ( ID > 3 AND NOT ( G = 1 ) ) OR S LIKE 'p%' ORDER BY ID DESC",
    "SELECT G , COUNT ( * ) , SUM ( A ) FROM P WHERE B BETWEEN -2 AND 5.5 GROUP BY G HAVING COUNT ( * ) > 1",
    "SELECT P.ID , Q.L FROM P LEFT JOIN Q ON P.G = Q.K WHERE P.ID IN ( SELECT K FROM Q WHERE W > 0 )",
    "SELECT ID FROM P WHERE A NOT IN ( 1 , 2 , -3 ) AND S IS NOT NULL AND EXISTS ( SELECT K FROM Q WHERE Q.K = P.G )",
    "UPDATE P SET A = A * 2 , S = 'x''y' WHERE ID <= ( SELECT MAX ( K ) FROM Q )",
    "DELETE FROM P WHERE ID > 20 OR ( A IS NULL AND B < 0 )",
    "INSERT INTO P ( ID , G , A , B , S ) VALUES ( 99 , 1 , -4 , 2.5 , 'O''Brien' )",
};

TEST_F(ImdbSqlBroken, EveryCutAndEveryDroppedTokenIsRefused) {
    MakeTables(3);
    struct Broken {
        std::string text;
        bool lenient;  // a form this dialect takes where sqlite3 does not
    };
    for (const char* whole : kWhole) {
        const std::vector<std::string> w = Words(whole);
        std::vector<Broken> texts;
        // Cut after every token. A list may end open (ORDER BY, GROUP BY,
        // SET and a trailing ",": the separators are passed over).
        for (size_t n = 1; n < w.size(); ++n) {
            const std::string& last = w[n - 1];
            texts.push_back({Join(w, 0, n), last == "BY" || last == "SET" || last == ","});
        }
        // Every token left out once. Commas between items may be left out
        // (items side by side are taken), an aggregate may lose its name or
        // its argument, and a grouping list may be empty.
        for (size_t k = 0; k < w.size(); ++k) {
            const bool emptied = k > 0 && k + 1 < w.size() && w[k - 1] == "(" && w[k + 1] == ")";
            const bool lenient =
                w[k] == "," || w[k] == "COUNT" || emptied || (k > 0 && w[k - 1] == "BY" && w[k - 2] == "GROUP");
            std::string t = Join(w, 0, w.size(), k);
            const bool commas = t.find(", ,") != std::string::npos || t.find("( ,") != std::string::npos ||
                                t.find(", )") != std::string::npos || t.find(", FROM") != std::string::npos ||
                                t.find("SELECT ,") != std::string::npos || t.find("DISTINCT ,") != std::string::npos;
            texts.push_back({t, lenient || commas});
        }
        // A literal cut open inside its quotes runs to the end of the text.
        for (size_t k = 0; k < w.size(); ++k)
            if (w[k].size() > 2 && w[k][0] == '\'') texts.push_back({Join(w, 0, k) + " " + w[k].substr(0, 2), true});
        for (const Broken& b : texts) {
            SCOPED_TRACE(b.text);
            sqlite3_stmt* st = nullptr;
            const bool liteTakes = sqlite3_prepare_v2(m_lite, b.text.c_str(), -1, &st, nullptr) == SQLITE_OK && st;
            sqlite3_finalize(st);
            const bool taken = Run(b.text);
            // What sqlite3 cannot read, this engine refuses too.
            if (!liteTakes && !b.lenient) {
                EXPECT_FALSE(taken) << "taken: " << b.text;
            }
            if (taken && b.text.rfind("SELECT", 0) != 0) MakeTables(3);
            StillWorks(b.text);
        }
    }
}

// Texts past the engine's limits: an error, never a crash or a hang, and
// the connection goes on.
TEST_F(ImdbSqlBroken, LimitsGiveAnErrorAndTheConnectionGoesOn) {
    MakeTables(5);
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    std::string manyTerms = "SELECT ID FROM P WHERE ID = 0";
    for (int i = 1; i < 400; ++i) manyTerms += " OR ID = " + std::to_string(i);
    std::string nestedSubselects = "SELECT ID FROM P WHERE ID IN (SELECT K FROM Q WHERE K IN (";
    for (int i = 0; i < 20; ++i) nestedSubselects += "SELECT K FROM Q WHERE K IN (";
    nestedSubselects += "1" + repeat(")", 22);
    std::string manyTables = "SELECT P.ID FROM P";
    for (int i = 0; i < 34; ++i) manyTables += ", Q AS Q" + std::to_string(i);
    std::string manySubselects = "SELECT ID FROM P WHERE ID = 0";
    for (int i = 0; i < 17; ++i) manySubselects += " OR ID IN (SELECT K FROM Q)";
    const struct {
        std::string sql;
        int32_t error;  // 0: any error; -1: taken
    } cases[] = {
        {manyTerms, 16},  // more than 512 tokens
        {"SELECT ID FROM P WHERE " + repeat("(", 300) + "ID = 1" + repeat(")", 300), 0},
        {"SELECT ID FROM P WHERE " + repeat("(", 40) + "ID = 1" + repeat(")", 39), 16},
        {"SELECT ID FROM P WHERE " + repeat("(", 8) + "ID = 1" + repeat(")", 7), 106},
        {"SELECT ID FROM P WHERE (ID = 1))", 0},
        {"SELECT ID FROM P WHERE ID = " + repeat("9", 40), 102},
        {"SELECT ID FROM P WHERE B = -" + repeat("1", 40) + ".5", 101},
        {"SELECT " + repeat("X", 300) + " FROM P", 104},
        {"SELECT ID FROM " + repeat("T", 300), 104},
        {"SELECT NOPE FROM P", 133},
        {"SELECT ID FROM NOPE", 127},
        {"SELECT P.NOPE FROM P", 133},
        {"SELECT Z.ID FROM P", 131},
        {"SELECT ID FROM P WHERE S > 3", 0},
        {"SELECT ID FROM P WHERE ID LIKE 'a%'", 0},
        {"SELECT SUM(S) FROM P", 532},
        {"SELECT LEFT(S, 'x') FROM P", 513},
        {"INSERT INTO P (ID, S) VALUES (1, 'x', 3)", 0},
        {"INSERT INTO P (ID, S) VALUES ('x', 1)", 0},
        {nestedSubselects, 16},
        {manySubselects, 19},
        {manyTables, 136},
        {"", 0},
        {"   ", 0},
        {"SELECT", 0},
        {"'", 0},
        {")", 0},
        // Long texts are no limit of their own.
        {"SELECT ID FROM P WHERE S = '" + repeat("x", 200000) + "'", -1},
        {"SELECT ID FROM P WHERE S LIKE '" + repeat("%x", 5000) + "'", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        const int32_t ok = (*m_db)->ExecSql(U16(c.sql).c_str());
        const int32_t error = (*m_db)->m_lastError;
        (*m_db)->CloseCursor();
        if (c.error == -1) {
            EXPECT_EQ(ok, 1) << error;
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(error, 0);
            if (c.error) {
                EXPECT_EQ(error, c.error);
            }
        }
        StillWorks(c.sql.substr(0, 80));
    }
}

}  // namespace
// The third table of a join is the second one again under an alias: its slot
// lies past the tables the FROM list binds, and the joined rows' filter,
// computed items and groups must read every slot of the tuple.
TEST_F(ImdbSqlGenerated, ATableJoinedAgainIsReadEverywhere) {
    const char* const statements[] = {
        "SELECT P.ID, P.G, Q.K, Z.K FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K WHERE (P.G IN (3, -4, 0, -6) "
        "OR Q.K = P.G)",
        "SELECT P.ID, Q.K, Z.K FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K WHERE (P.G = 3 OR Z.K > 100)",
        "SELECT P.ID FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K WHERE P.G + Z.K = 6",
        "SELECT P.G + Z.K, P.G + Q.K, Q.K + Z.K FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K",
        "SELECT P.G, SUM(Z.K) FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K GROUP BY P.G",
        "SELECT Z.K, SUM(P.G) FROM P JOIN Q ON P.A = Q.K JOIN Q AS Z ON P.ID = Z.K GROUP BY Z.K",
    };
    for (uint64_t seed : {3, 5, 8}) {
        MakeTables(seed);
        for (const char* q : statements) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            Stmt s;
            s.Add(q);
            Compare(s, false);
        }
    }
}
