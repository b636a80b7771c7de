// SQL data and definition statements: DELETE, UPDATE and INSERT are written
// as blocks for the code builder, LOAD and SAVE as transfer blocks, and
// CREATE TABLE, CREATE INDEX, DROP TABLE and RENAME TABLE are carried out
// here through the catalog, leaving the analysed statement empty.
#include "platform/platform.h"

#include "runtime/imdb/compiler/ImdbParser.h"

namespace {

using namespace ImdbKind;

using Imdb::FindAtDepth;
using Imdb::KindAt;

// Callers must test the result against their own end: when nothing but consumed tokens remain, it
// is tokenCount and no longer names a token.
int32_t SkipConsumed(const CImdbParser* p, int32_t i) {
    while (i < p->tokenCount && p->tokens[i].type == kConsumed) ++i;
    return i;
}

// A name already bound as a table carries the kTable flag, so the type alone is not enough to
// accept it as an assignment target or as an INSERT column.
bool IsColumnName(const CImdbParser* p, int32_t i) {
    return KindAt(p, i) == kName && !(p->tokens[i].joinHints & ImdbFlag::kTable);
}

// Takes the index of WHERE itself, so the condition starts one token later. Aggregates are marked
// before the first word is written, and codes 500 and 501 enclose the condition's start. The first
// step that fails ends the chain with 0, leaving its error in the parser.
int WriteWhereAt(CImdbParser* p, int32_t where, int32_t end) {
    if (!Imdb::MarkAggregates(p, where + 1, end)) return 0;
    if (!Imdb::EmitCode(p, 500)) return 0;
    int32_t at = where + 1;
    return Imdb::WriteCondition(p, at) && Imdb::EmitCode(p, 501) && Imdb::EndCondition(p, at, end, {});
}

// Column categories of CREATE TABLE by type keyword; 0 for no type.
int32_t CategoryOf(int32_t type) {
    // ColumnDefinition branches on this category: 0 is rejected with error 113, 2 is limited to
    // one column per table, 4 gets a text size, and 6 gets no value offset. A new type keyword
    // must be added here before CREATE TABLE accepts it.
    switch (type) {
    case -47:
    case -98:
    case -82:
    case -96:
    case -163: return 4;
    case -80:
    case -92: return 3;
    case -81:
    case -76:
    case -99: return 6;
    case -88:
    case -87:
    case -57:
    case -94:
    case -84: return 5;
    case -89:
    case -90:
    case -91:
    case -93:
    case -95:
    case -85:
    case -86:
    case -97: return 1;
    case kCounter: return 2;
    default: return 0;
    }
}

// These five types are exactly the ones CategoryOf puts in categories 3 and 6, so a type added to
// either category needs a decision here too.
bool RefusesIndex(int32_t type) { return type == -80 || type == -92 || type == -81 || type == -76 || type == -99; }

// Folds ASCII letters only: u'A' (65) becomes u'a' (97), while an accented capital stays as it is
// and so differs from its small form.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool SameNameIgnoringCase(const char16_t* a, int32_t al, const char16_t* b, int32_t bl) {
    if (al != bl) return false;
    for (int32_t i = 0; i < al; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// Serves two opposite tests: a new column needs -1 here, or its name is a duplicate, while a key
// group needs an index, or its column is unknown. It sees only the columns counted so far.
int32_t DefinedColumn(const ImdbTableDefinition& d, const ImdbToken& t) {
    for (int32_t c = 0; c < d.columnCount; ++c)
        if (SameNameIgnoringCase(d.columns[c].name, d.columns[c].nameLength, t.text, t.length)) return c;
    return -1;
}

// Column 70, for example, sets bit 6 of word 1 (70 / 64 = 1, 70 % 64 = 6). The caller must keep n
// within the set; setting the same column twice changes nothing.
void SetBit(ImdbColumnSet& set, int32_t n) { set[n / 64] |= uint64_t(1) << (n % 64); }

// A key group of CREATE TABLE: PRIMARY [KEY], UNIQUE [KEY] or KEY, then the
// columns in parentheses.
int KeyGroup(CImdbParser* p, ImdbTableDefinition& d, int32_t& i, int32_t end) {
    // PRIMARY and UNIQUE are treated alike from here on; only a group that starts with KEY allows
    // duplicates. The word KEY after the first two is optional.
    bool unique = KindAt(p, i) != kKey;
    ++i;
    if (unique && KindAt(p, i) == kKey) ++i;
    if (KindAt(p, i) != u'(') return p->Fail(114, i);
    ++i;
    ImdbColumnSet set = {};
    for (;;) {
        if (i >= end) return p->Fail(116, 0);
        if (KindAt(p, i) != kName) return p->Fail(117, i);
        // The lookup covers the columns read so far, so a key group must follow the columns it
        // names. A group placed first fails with error 120.
        int32_t c = DefinedColumn(d, p->tokens[i]);
        if (c < 0) return p->Fail(120, i);
        // The group is kept as a set, so the order of its columns is lost: (a, b) and (b, a) give
        // the same key.
        SetBit(set, c);
        ++i;
        int32_t k = KindAt(p, i);
        if (k == u',') {
            ++i;
            continue;
        }
        if (k == u')') {
            ++i;
            break;
        }
        if (i >= end) return p->Fail(116, 0);
        return p->Fail(117, i);
    }
    // Unique and non-unique groups are counted separately, each up to kImdbCompositeSlots. The
    // limit is tested before the store, and since i is already past the closing parenthesis, i - 1
    // puts the error on it.
    int32_t& groups = unique ? d.uniqueGroups : d.multiGroups;
    if (groups == kImdbCompositeSlots) return p->Fail(166, i - 1);
    (unique ? d.unique : d.multi)[groups++] = set;
    return 1;
}

// Reads name, type, optional size, NULL or NOT NULL, and an optional key word, in that order, and
// leaves i on the token after them. offset and counter belong to the caller because they run
// across all columns of the table.
int ColumnDefinition(CImdbParser* p, ImdbTableDefinition& d, int32_t& i, int32_t& offset, bool& counter) {
    if (d.columnCount == kImdbTableColumns) return p->Fail(123, i);
    const ImdbToken& name = p->tokens[i];
    if (DefinedColumn(d, name) >= 0) return p->Fail(109, i);
    // The next free entry is filled in place but counts only once columnCount is raised at the
    // end, so lookups never see a half-read column.
    ImdbColumnDefinition& c = d.columns[d.columnCount];
    c = ImdbColumnDefinition{};
    c.name = name.text;
    c.nameLength = name.length;
    ++i;
    int32_t type = KindAt(p, i);
    int32_t category = CategoryOf(type);
    if (category == 0) return p->Fail(113, i);
    c.columnType = type;
    c.category = category;
    if (type == -47 || type == -98 || type == -82) {
        if (KindAt(p, i + 1) != u'(') return p->Fail(114, i + 1);
        if (KindAt(p, i + 2) != kInteger) return p->Fail(115, i + 2);
        if (KindAt(p, i + 3) != u')') return p->Fail(114, i + 3);
        int64_t size = p->tokens[i + 2].integer;
        // The size is clamped to 0 through 0x7FFFFFFF: -5 becomes 0 and 3000000000 becomes
        // 2147483647. The top bit therefore stays clear in a declared size.
        c.textSize = size < 0 ? 0 : size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(size);
        // Stops on the closing parenthesis; the common step below then passes it, just as it
        // passes the type word of a type without a size.
        i += 3;
    } else if (category == 4) {
        // Text types that take no size get the top bit alone, a value no declared size can reach
        // after the clamp.
        c.textSize = 0x80000000u;
    }
    if (category == 2) {
        if (counter) return p->Fail(70, i);
        counter = true;
    }
    ++i;
    if (KindAt(p, i) == kNull) ++i;
    if (KindAt(p, i) == kNot) {
        if (KindAt(p, i + 1) != kNull) return p->Fail(118, i + 1);
        // NOT NULL is accepted on a counter column but leaves mandatory unset there.
        if (category != 2) c.mandatory = true;
        i += 2;
    }
    int32_t k = KindAt(p, i);
    if (k == kPrimary || k == kUnique || k == kKey) {
        if (RefusesIndex(type)) return p->Fail(124, i);
        c.index = k == kKey ? 2 : 1;
        ++i;
        if (k != kKey && KindAt(p, i) == kKey) ++i;
    }
    // Columns of category 6 take no room among the values. With the start at 72, columns of
    // categories 1, 6 and 4 give offset 72, none, and 80.
    if (category != 6) {
        c.valueOffset = offset;
        offset += 8;
    }
    ++d.columnCount;
    return 1;
}

}  // namespace

namespace Imdb {

// Writes the header word, the condition if there is one, the table between 512 and 513, and the
// closing 93. The condition comes before the table in the output although it follows it in the
// text.
int AnalyseDelete(CImdbParser* p, int32_t end) {
    int32_t header = p->outCount;
    if (!EmitCode(p, 0)) return 0;
    int32_t from = FindAtDepth(p, 1, end, kFrom);
    if (from < 0) return p->Fail(138, end);
    int32_t where = FindAtDepth(p, from + 1, end, kWhere);
    if (where >= 0 && !WriteWhereAt(p, where, end)) return 0;
    int32_t t = SkipConsumed(p, from + 1);
    if (t >= end || !(p->tokens[t].joinHints & ImdbFlag::kTable)) return p->Fail(144, t);
    if (!EmitCode(p, 512) || !EmitOperand(p, &p->tokens[t]) || !EmitCode(p, 513)) return 0;
    int32_t after = t + 1;
    // Only one table is allowed, and WHERE must follow it directly: a comma and a second table end
    // in error 154.
    if (after < end && KindAt(p, after) != kWhere) return p->Fail(154, after);
    if (!EmitCode(p, 93)) return 0;
    // The header is filled in last, so a failed statement keeps the 0 written at the start. It
    // holds 4 per table, as in UPDATE, and DELETE has one table.
    p->out->words[header] = 4;
    return 1;
}

// The output order differs from the text: condition first, then the tables, then the assignments
// between 514 and 515. SET is located first because it ends the table part, and WHERE, when
// present, ends the assignments.
int AnalyseUpdate(CImdbParser* p, int32_t end) {
    int32_t header = p->outCount;
    if (!EmitCode(p, 0)) return 0;
    int32_t set = FindAtDepth(p, 1, end, kSet);
    if (set < 0) return p->Fail(155, end);
    int32_t where = FindAtDepth(p, set + 1, end, kWhere);
    int32_t setEnd = where >= 0 ? where : end;
    if (!MarkAggregates(p, set + 1, setEnd)) return 0;
    if (where >= 0 && !WriteWhereAt(p, where, end)) return 0;
    int32_t tables = 0;
    if (!AnalyseFromPart(p, 1, set, tables)) {
        // Whatever went wrong in the table part is reported as 295; the more specific code is
        // dropped.
        p->error = 295;
        return 0;
    }
    if (!EmitCode(p, 514)) return 0;
    int32_t i = set + 1;
    while (i < setEnd) {
        int32_t k = KindAt(p, i);
        // Separators are skipped wherever they stand, so a comma and AND both divide assignments.
        if (k == kConsumed || k == u')' || k == u'}' || k == kAnd || k == u',') {
            ++i;
            continue;
        }
        if (!IsColumnName(p, i)) return p->Fail(156, i);
        if (KindAt(p, i + 1) != kEqual) return p->Fail(157, i + 1);
        // The target column is written before its value and 48 closes the pair: SET a = 5 gives a,
        // the words of the value, then 48.
        if (!EmitOperand(p, &p->tokens[i])) return 0;
        p->cursor = i + 2;
        // Without this test, SET a = WHERE ... would hand the WHERE token to WriteValue as the
        // start of a value.
        if (p->cursor >= setEnd) return p->Fail(158, p->cursor);
        if (!WriteValue(p)) {
            // Errors 18 and 19 report a limit that was reached, not a bad value, so they pass
            // through; any other error becomes 158 at the place where reading stopped.
            if (p->error != 18 && p->error != 19) {
                p->error = 158;
                p->errorPosition = p->cursor;
            }
            return 0;
        }
        if (!EmitCode(p, 48)) return 0;
        // WriteValue moves the cursor past what it read, and the next assignment is looked for
        // from there.
        i = p->cursor;
    }
    if (!EmitCode(p, 515) || !EmitCode(p, 93)) return 0;
    // Two tables give 8. The count is known only after AnalyseFromPart, which is why the header
    // was written as 0 and is filled in here.
    p->out->words[header] = 4 * tables;
    return 1;
}

// Writes 516, the table, the named columns if any, and 91, then either a list of values or a
// reference to the source SELECT. Both forms end with 517 and 93.
int AnalyseInsert(CImdbParser* p, int32_t end) {
    int32_t header = p->outCount;
    if (!EmitCode(p, 0)) return 0;
    int32_t into = FindAtDepth(p, 0, end, kInto);
    if (into < 0) return p->Fail(159, end);
    if (!EmitCode(p, 516)) return 0;
    int32_t i = SkipConsumed(p, into + 1);
    if (i >= end || !(p->tokens[i].joinHints & ImdbFlag::kTable)) return p->Fail(161, i);
    if (!EmitOperand(p, &p->tokens[i])) return 0;
    ++i;
    // The column list is optional; without it, 91 follows the table word directly. The loop ends
    // on the closing parenthesis, which the check below accepts beside VALUES and SELECT.
    if (KindAt(p, i) == u'(') {
        for (++i;; ++i) {
            int32_t k = KindAt(p, i);
            if (i >= end) return p->Fail(162, i);
            if (k == kConsumed || k == u',') continue;
            if (k == u')') break;
            if (!IsColumnName(p, i)) return p->Fail(163, i);
            if (!EmitOperand(p, &p->tokens[i])) return 0;
        }
    }
    int32_t k = KindAt(p, i);
    if (k != kValues && k != kSelect && k != u')') return p->Fail(162, i);
    if (!EmitCode(p, 91)) return 0;
    while (i < end && KindAt(p, i) != kValues && KindAt(p, i) != kSelect) ++i;
    if (i >= end) return p->Fail(160, i);
    if (KindAt(p, i) == kValues) {
        if (!MarkAggregates(p, i, end)) return 0;
        ++i;
        if (KindAt(p, i) != u'(') return p->Fail(164, i);
        for (++i;; ++i) {
            if (i >= end) return p->Fail(162, i);
            int32_t v = KindAt(p, i);
            if (v == kConsumed || v == u',') continue;
            if (v == u')') break;
            // Each value is a single token: a literal, NULL, a name or an argument (type 63). An
            // operator between values ends in error 147.
            if (!(v == kString || v == kInteger || v == kFloat || v == kNull || v == kBoolean || v == kName || v == 63))
                return p->Fail(147, i);
            if (!EmitOperand(p, &p->tokens[i])) return 0;
        }
        if (!EmitCode(p, 522) || !EmitCode(p, 517) || !EmitCode(p, 93)) return 0;
    } else {
        // The source SELECT is analysed as the next subselect; it runs to the
        // end of the statement.
        if (p->subselectCount == kImdbMaxSubselects) return p->Fail(19, i);
        p->subselects[p->subselectCount++] = i;
        // The SELECT token carries its own end in its integer field, and its index goes into the
        // subselect list, so the SELECT is not analysed at this point.
        p->tokens[i].integer = end;
        if (!EmitOperand(p, &p->tokens[i]) || !EmitCode(p, 520) || !EmitCode(p, 517) || !EmitCode(p, 93)) return 0;
    }
    p->out->words[header] = 0;
    return 1;
}

// LOAD 'a', 'b' INTO t writes 0, 524, the two file names, the table, 117, 528 and 93. It is
// refused while a transaction is open.
int AnalyseLoad(CImdbParser* p, int32_t end) {
    if (p->catalog->TransactionOpen()) return p->Fail(73, 0);
    if (!EmitCode(p, 0) || !EmitCode(p, 524)) return 0;
    int32_t i = 1;
    if (KindAt(p, i) == kShared) ++i;
    int32_t files = 0;
    for (;; ++i) {
        if (i >= end) return p->Fail(116, 0);
        int32_t k = KindAt(p, i);
        // INTO and commas count only after a first file name, so a statement that starts with
        // either of them fails with error 201.
        if (k == kInto && files > 0) break;
        if (k == u',' && files > 0) continue;
        if (k != kString) return p->Fail(201, i);
        if (!EmitOperand(p, &p->tokens[i])) return 0;
        ++files;
    }
    ++i;
    if (KindAt(p, i) != kName) return p->Fail(48, 0);
    ImdbToken& t = p->tokens[i];
    // The name is resolved here, and the token gets its table, flag and slot before it is written
    // as an operand.
    t.table = p->catalog->FindTable(t.text, t.length);
    if (t.table == nullptr) return p->Fail(127, i);
    t.joinHints |= ImdbFlag::kTable;
    t.slot = 0;
    if (!EmitOperand(p, &t)) return 0;
    return EmitCode(p, 117) && EmitCode(p, 528) && EmitCode(p, 93);
}

// Tokens are read at fixed places: table name, INTO, file name. The table may be given as a name
// or a string. Unlike LOAD, this runs inside an open transaction too.
int AnalyseSave(CImdbParser* p, int32_t end) {
    if (!EmitCode(p, 0) || !EmitCode(p, 525)) return 0;
    int32_t k = KindAt(p, 1);
    if (k != kName && k != kString) return p->Fail(52, 0);
    ImdbToken& t = p->tokens[1];
    t.table = p->catalog->FindTable(t.text, t.length);
    if (t.table == nullptr) return p->Fail(127, 1);
    t.joinHints |= ImdbFlag::kTable;
    t.slot = 0;
    if (!EmitOperand(p, &t)) return 0;
    if (KindAt(p, 2) != kInto) return p->Fail(203, 0);
    if (KindAt(p, 3) != kString) return p->Fail(202, 3);
    if (!EmitOperand(p, &p->tokens[3])) return 0;
    return EmitCode(p, 118) && EmitCode(p, 528) && EmitCode(p, 93);
}

int CreateTableFromStatement(CImdbParser* p, int32_t end) {
    if (p->catalog->TransactionOpen()) return p->Fail(25, 0);
    int32_t i = 2;
    bool shared = KindAt(p, i) == kShared;
    if (shared) ++i;
    if (KindAt(p, i) != kName) return p->Fail(107, i);
    int32_t nameAt = i;
    const ImdbToken& name = p->tokens[i];
    if (p->catalog->FindTable(name.text, name.length) != nullptr) return p->Fail(108, nameAt);
    // The definition is built whole before the catalog sees it, so a failed
    // statement leaves no table behind.
    ImdbTableDefinition d;
    // The definition points into the token text instead of copying it, so the tokens must stay
    // alive until CreateTable has returned.
    d.name = name.text;
    d.nameLength = name.length;
    d.shared = shared;
    ++i;
    if (KindAt(p, i) != u'(') return p->Fail(110, i);
    ++i;
    int32_t offset = 72;
    bool counter = false;
    for (;;) {
        if (i >= end) return p->Fail(116, 0);
        int32_t k = KindAt(p, i);
        // Key groups and columns may alternate, but the first entry must be a column, because a
        // group can name only columns already defined.
        if (k == kPrimary || k == kUnique || k == kKey) {
            if (!KeyGroup(p, d, i, end)) return 0;
        } else if (k == kName) {
            if (!ColumnDefinition(p, d, i, offset, counter)) return 0;
        } else {
            return p->Fail(111, i);
        }
        if (i >= end) return p->Fail(116, 0);
        k = KindAt(p, i);
        if (k == u',') {
            ++i;
            continue;
        }
        if (k == u')') break;
        return p->Fail(117, i);
    }
    int32_t error = p->catalog->CreateTable(d);
    if (error != 0) return p->Fail(error, nameAt);
    return 1;
}

// UNIQUE or PRIMARY moves INDEX one token further, and it is checked there; otherwise token 1 is
// passed over without a test. The catalog is changed only after the whole column list has been
// read.
int CreateIndexFromStatement(CImdbParser* p, int32_t end) {
    if (p->catalog->TransactionOpen()) return p->Fail(60, 0);
    int32_t i = 1;
    bool unique = false;
    if (KindAt(p, i) == kUnique || KindAt(p, i) == kPrimary) {
        unique = true;
        ++i;
        if (KindAt(p, i) != kIndex) return p->Fail(199, i);
    }
    ++i;
    if (KindAt(p, i) != kOn) return p->Fail(197, i);
    ++i;
    if (KindAt(p, i) != kName) return p->Fail(107, i);
    ImdbToken& t = p->tokens[i];
    void* table = p->catalog->FindTable(t.text, t.length);
    if (table == nullptr) return p->Fail(127, i);
    ++i;
    if (KindAt(p, i) != u'(') return p->Fail(198, i);
    ++i;
    ImdbColumnSet set = {};
    int32_t count = 0;
    int32_t single = -1;
    for (;;) {
        if (i >= end) return p->Fail(116, 0);
        if (KindAt(p, i) != kName) return p->Fail(111, i);
        const ImdbToken& c = p->tokens[i];
        int32_t column = p->catalog->FindColumn(table, c.text, c.length);
        if (column < 0) return p->Fail(120, i);
        if (RefusesIndex(p->catalog->ColumnType(table, column))) return p->Fail(124, i);
        if (column < kImdbTableColumns) SetBit(set, column);
        // Used only when the list has one column; a longer list goes to the catalog as the set.
        single = column;
        ++count;
        ++i;
        if (i >= end) return p->Fail(116, 0);
        int32_t k = KindAt(p, i);
        if (k == u',') {
            ++i;
            continue;
        }
        if (k == u')') break;
        return p->Fail(117, i);
    }
    // All columns of one statement form one composite index.
    int32_t error = count == 1 ? p->catalog->SetColumnIndex(table, single, unique)
                               : p->catalog->AddCompositeIndex(table, set, unique);
    if (error != 0) return p->Fail(error, i);
    return 1;
}

int DropTableFromStatement(CImdbParser* p, int32_t end) {
    if (p->catalog->TransactionOpen()) return p->Fail(26, 0);
    int32_t k = KindAt(p, 2);
    int32_t error = 0;
    if (k == kAll) {
        // SHARED directly after ALL selects the shared tables; otherwise the local ones are
        // dropped. One call never drops both.
        error = KindAt(p, 3) == kShared ? p->catalog->DropAllSharedTables() : p->catalog->DropAllLocalTables();
    } else if (k == kName || k == kString) {
        error = p->catalog->DropTable(p->tokens[2].text, p->tokens[2].length);
    } else {
        return p->Fail(107, 2);
    }
    if (error != 0) return p->Fail(error, 2);
    return 1;
}

int RenameTableFromStatement(CImdbParser* p, int32_t end) {
    if (p->catalog->TransactionOpen()) return p->Fail(96, 0);
    if (KindAt(p, 2) != kString) return p->Fail(107, 2);
    if (KindAt(p, 3) != kTo) return p->Fail(311, 3);
    if (KindAt(p, 4) != kString) return p->Fail(107, 2);
    const ImdbToken& from = p->tokens[2];
    const ImdbToken& to = p->tokens[4];
    bool same = from.length == to.length;
    // The comparison is exact, so a change of case alone still goes to the catalog. Identical
    // names succeed at once, without looking the table up.
    for (int32_t i = 0; same && i < from.length; ++i) same = from.text[i] == to.text[i];
    if (same) return 1;
    int32_t error = p->catalog->RenameTable(from.text, from.length, to.text, to.length);
    if (error != 0) return p->Fail(error, 2);
    return 1;
}

}  // namespace Imdb
