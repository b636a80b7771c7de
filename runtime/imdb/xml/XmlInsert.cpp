// XML text and SQL rows into XML tables: INSERT of text and subselects
// (210-212), the binding of variables to subselects (201-203), the copy of
// SQL tables for an XQuery statement (204), and last() (208).
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/Dates.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ImdbXml {

namespace {

ImdbTable* TableOf(const ImdbCell* c) { return c ? static_cast<ImdbTable*>(c->table) : nullptr; }

// Takes the maintained flag off the table for the length of a scope and sets it again on every way
// out. The destructor sets the flag whether or not it was set before.
struct TokenMode {
    ImdbTable* table;
    explicit TokenMode(ImdbTable* t) : table(t) {
        if (t) t->flags &= ~kTableXmlMaintained;
    }
    ~TokenMode() {
        if (table) table->flags |= kTableXmlMaintained;
    }
};

// The pointer is cleared with the free so that nothing later reaches the released rows through
// m_result.
void DropTupleTable(CImdbInterpreter& in) {
    Imdb::FreeRowList(&in, in.m_result);
    in.m_result = nullptr;
}

// The text of a value of a result column or a table column, by its type.
bool ValueText(CImdbConnection* c, int32_t type, bool isNull, int64_t integer, double real, const char16_t* text,
               int32_t length, bool unsignedCounter, std::u16string* out) {
    out->clear();
    if (isNull) return false;
    char buf[400];
    char16_t digits[32];
    switch (type) {
    case kTypeDate:
    case kTypeDateTime:
    case kTypeTime: {
        // A format set on the connection wins; an empty one, or no connection, falls back to the
        // fixed pattern.
        const char16_t* pattern = type == kTypeDate ? (c && c->m_dateFormat[0] ? c->m_dateFormat : u"MM/DD/YYYY")
                                  : type == kTypeDateTime
                                      ? (c && c->m_dateTimeFormat[0] ? c->m_dateTimeFormat : u"MM/DD/YYYY hh:mm")
                                      : (c && c->m_timeFormat[0] ? c->m_timeFormat : u"hh:mm");
        ImdbFormatState state{};
        char16_t formatted[513];
        Imdb::FormatDateTime(state, formatted, 513, pattern, integer);
        *out = formatted;
        return true;
    }
    case kTypeCounter:
        // The same bits read differently here: all ones give 18446744073709551615 unsigned and -1
        // signed. Table columns are read as unsigned, result columns as signed.
        if (unsignedCounter)
            Imdb::UInt64ToText(uint64_t(integer), digits);
        else
            Imdb::Int64ToText(integer, digits);
        *out = digits;
        return true;
    case kTypeNumber:
    case kTypeInt:
    case kTypeInteger:
    case kTypeLong:
    case kTypeShort:
    case kTypeSmallInt:
        Imdb::Int64ToText(integer, digits);
        *out = digits;
        return true;
    case kTypeReal:
    case kCellDouble:
    case kTypeCurrency:
    case kTypeDouble:
    case kTypeFloat:
    case kTypeSingle:
        // Six decimals are written, so 2.5 becomes 2.500000. The largest double needs 309 digits
        // before the point, which with sign, point and decimals still fits into the 400 bytes.
        std::snprintf(buf, sizeof buf, "%lf", real);
        for (char* p = buf; *p; ++p) out->push_back(char16_t(*p));
        return true;
    case kTypeBoolean:
    case kTypeBool:
    case kTypeYesNo:
    case kCellBoolean: *out = integer ? u"true" : u"false"; return true;
    default:
        // A missing text leaves out empty and still counts as a value.
        if (text) out->assign(text, size_t(length > 0 ? length : 0));
        return true;
    }
}

// Builds a row from a description and appends it to the table, giving 0 or the error.
struct Appender {
    CImdbInterpreter& in;
    ImdbTable* t;
    bool note;
    int32_t Add(const ImdbXmlRowDescription& d) {
        void* row = NewRow(t, d);
        if (!row) return Imdb::kErrOutOfLocalMemory;
        int32_t r = Imdb::AppendRow(in.m_connection, t, row);
        if (r != 0) {
            // A row that the table refused is still owned here and has to be given back.
            Imdb::FreeTakenRow(t, row);
            return r;
        }
        if (note) NoteAdded(in, t, row);
        return 0;
    }
};

// Callers take token 0 as a failure and report it as lack of memory.
uint32_t Intern(CImdbInterpreter& in, ImdbTable* t, const char16_t* name) {
    return Imdb::InternToken(in.m_connection, t, name);
}

// The name of the rows of a result: its one source table, else "row".
std::u16string RowName(ImdbRowSet* set) {
    ImdbTable* source = nullptr;
    int n = 0;
    for (int s = 0; s < set->slotCount && s < 32; ++s) {
        // Neighbouring slots with the same table count once, so a table joined with itself still
        // gives its name. Slots A, B give two sources and therefore "row".
        if (!set->slotTables[s] || set->slotTables[s] == source) continue;
        source = set->slotTables[s];
        ++n;
    }
    return n == 1 ? std::u16string(source->name) : std::u16string(u"row");
}

int32_t StartAfterLastTop(ImdbTable* t) {
    // Searches from the end, passing over deeper rows and attributes, and stops at the first row
    // of level 0. If the last top-level element has position 4 the result is 5; with no element it
    // is 1.
    for (void* r = Imdb::LastRow(t); r && Level(r) != 0; r = Imdb::PrevRow(t, r))
        if (Level(r) == 1 && !IsAttribute(r)) return Position(r) + 1;
    return 1;
}

// Null tells the callers that the table has no nodes yet, though it may hold token rows.
void* LastNodeRow(ImdbTable* t) {
    void* last = Imdb::LastRow(t);
    return last && Level(last) != 0 ? last : nullptr;
}

// Appends every top-level element after `after` (all when null) to the
// variable.
void CollectTopLevel(CImdbInterpreter& in, int slot, ImdbTable* t, void* after, bool attributesToo) {
    ImdbSlotRowList& list = in.m_slotLists[slot];
    list.owner = t;
    // The binding replaces what the variable held before; it does not add to it.
    list.count = 0;
    // Without a starting row the scan also meets the token rows, which the level test leaves out.
    for (void* r = after ? Imdb::NextRow(t, after) : Imdb::FirstRow(in.m_connection, t); r; r = Imdb::NextRow(t, r))
        if (Level(r) == 1 && (attributesToo || !IsAttribute(r))) in.AppendToList(slot, r);
}

}  // namespace

// Has two shapes. With columns false each tuple becomes a level 1 element with its columns as
// level 2 children; with columns true the columns themselves are level 1 and there is no row
// element. Position is that of the first tuple and goes up by one per tuple. On an error the rows
// already added stay in the table, and InsertSubselect takes them back by its mark.
int32_t SqlRowsToNodes(CImdbInterpreter& in, ImdbTable* target, ImdbRowSet* set, bool columns, int32_t position) {
    Appender add{in, target, false};
    std::u16string rowName = RowName(set);
    char16_t rowPath[24];
    int32_t rowToken = 0;
    if (!columns) {
        rowToken = int32_t(Intern(in, target, rowName.c_str()));
        if (!rowToken) return Imdb::kErrOutOfLocalMemory;
        Decimal(rowToken, rowPath);
    }
    std::vector<int32_t> tokens(size_t(set->columnCount));
    std::vector<std::u16string> paths(size_t(set->columnCount));
    for (int32_t i = 0; i < set->columnCount; ++i) {
        // Names are interned once before the loop, since tokens and paths are the same for every
        // tuple. A column without a name is called "column".
        tokens[i] = int32_t(Intern(in, target, set->columnNames[i][0] ? set->columnNames[i] : u"column"));
        if (!tokens[i]) return Imdb::kErrOutOfLocalMemory;
        char16_t digits[24];
        Decimal(tokens[i], digits);
        // A path is the chain of tokens joined by dots: row token 5 and column token 7 give "5.7",
        // or just "7" when columns are top-level.
        paths[i] = columns ? std::u16string(digits) : std::u16string(rowPath) + u"." + digits;
    }
    std::u16string value;
    int32_t rowPathLength = int32_t(std::char_traits<char16_t>::length(rowPath));
    for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t), ++position) {
        if (!columns) {
            if (int32_t e = add.Add({1, rowToken, position, rowPath, rowPathLength, nullptr, 0, false, 0})) return e;
        }
        for (int32_t i = 0; i < set->columnCount; ++i) {
            bool isNull = Imdb::ResultIsNull(set, t, i);
            // A NULL column is left out below a row element, but as a top-level node it is kept
            // without a value.
            if (isNull && !columns) continue;
            int32_t type = set->typeToken[i];
            int32_t length = 0;
            const char16_t* text = nullptr;
            if (!isNull && Imdb::StorageKindOfType(type) == 4) text = Imdb::ResultText(set, t, i, &length);
            if (!isNull && Imdb::StorageKindOfType(type) == 3) {
                text = static_cast<const char16_t*>(Imdb::ResultData(set, t, i, &length));
                // ResultData gives its length in bytes, while ValueText expects UTF-16 units: 10
                // bytes are 5 units.
                length /= 2;
            }
            int64_t integer = isNull ? 0
                              : (type == kTypeBoolean || type == kTypeBool || type == kTypeYesNo)
                                  ? Imdb::ResultBool(set, t, i)
                                  : Imdb::ResultInt64(set, t, i);
            double real = isNull ? 0 : Imdb::ResultDouble(set, t, i);
            bool has = ValueText(in.m_connection, type, isNull, integer, real, text, length, false, &value);
            // The description only points into paths and value. The next column overwrites value,
            // so each description has to be used before the loop goes on. All columns of one tuple
            // share a position when they are top-level; as children each has position 1.
            ImdbXmlRowDescription d{columns ? 1 : 2,
                                    tokens[i],
                                    columns ? position : 1,
                                    paths[i].data(),
                                    int32_t(paths[i].size()),
                                    has ? value.data() : nullptr,
                                    int32_t(value.size()),
                                    false,
                                    0};
            if (int32_t e = add.Add(d)) return e;
        }
    }
    return 0;
}

// Only the first column is read and it must be text, else the error is 815. All tuples pass
// through one parser in order, and a failure while feeding or finishing is reported as 814,
// whatever code the parser gave.
int32_t XmlRowsToNodes(CImdbInterpreter& in, ImdbTable* target, ImdbRowSet* set, bool resetCounters) {
    if (set->columnCount < 1 || set->typeToken[0] != kCellText) return 815;
    FragmentParse parse(in, target, resetCounters);
    if (int32_t e = parse.SetupError()) return e;
    for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t)) {
        int32_t length = 0;
        // A NULL tuple is still fed, as a null pointer with length 0.
        const char16_t* text = Imdb::ResultIsNull(set, t, 0) ? nullptr : Imdb::ResultText(set, t, 0, &length);
        if (parse.FeedWrapped(text, text ? length : 0)) return 814;
    }
    if (parse.Finish()) return 814;
    return 0;
}

namespace {

// The frame of the three bindings to a subselect: the subselect runs, its
// rows become nodes of the variable's XML table (convert gives 0 or an
// error), and the variable holds the new top-level elements.
template <class Convert, class Collect>
int32_t BindSubselect(CImdbInterpreter& in, Convert convert, Collect collect) {
    ImdbCell* token = in.PopCell();
    // The slot is checked first because it indexes m_slotLists below.
    if (!token || token->slot < 0 || token->slot >= kImdbSlots) return in.Fail(18);
    ImdbRowSet* set = nullptr;
    // A subselect that fails returns 0 without a further Fail, so no second error code is set
    // here.
    if (!RunSubselect(in, token, &set)) return 0;
    auto* target = static_cast<ImdbTable*>(token->word11);
    ImdbSlotRowList& list = in.m_slotLists[token->slot];
    // No rows is a success: the variable is bound to an empty list.
    if (!set || set->tuples.count == 0) {
        Imdb::FreeRowList(&in, set);
        list.owner = target;
        list.count = 0;
        return 1;
    }
    // The last row must be noted before the conversion, because this is the only thing that tells
    // new nodes from old ones afterwards.
    void* after = LastNodeRow(target);
    int32_t error = convert(target, set, after);
    // Freed ahead of the error check so that both ways out release the rows.
    Imdb::FreeRowList(&in, set);
    if (error) return in.Fail(error);
    collect(token->slot, target, after);
    // The collecting lambdas return nothing, so a failure while the list grows is seen only
    // through m_error.
    return in.m_error ? 0 : 1;
}

}  // namespace

// The parser's counters are reset only when the variable's table has no nodes yet. Later fragments
// are parsed without the reset.
int32_t BindXmlSubselect(CImdbInterpreter& in) {
    return BindSubselect(
        in,
        [&](ImdbTable* target, ImdbRowSet* set, void* after) {
            return XmlRowsToNodes(in, target, set, after == nullptr);
        },
        [&](int slot, ImdbTable* target, void* after) { CollectTopLevel(in, slot, target, after, false); });
}

// New row elements are numbered on from the last top-level element in the target, so a second
// binding to the same table does not start again at 1.
int32_t BindSqlRowsAsNodes(CImdbInterpreter& in) {
    return BindSubselect(
        in,
        [&](ImdbTable* target, ImdbRowSet* set, void*) {
            return SqlRowsToNodes(in, target, set, false, StartAfterLastTop(target));
        },
        [&](int slot, ImdbTable* target, void* after) { CollectTopLevel(in, slot, target, after, true); });
}

int32_t BindSqlColumnsAsNodes(CImdbInterpreter& in) {
    return BindSubselect(
        in,
        [&](ImdbTable* target, ImdbRowSet* set, void*) {
            void* last = Imdb::LastRow(target);
            // Numbering goes on from the very last row, whatever its level; a table with only
            // token rows starts at 1.
            int32_t start = last && Level(last) != 0 ? Position(last) + 1 : 1;
            return SqlRowsToNodes(in, target, set, true, start);
        },
        [&](int slot, ImdbTable* target, void* after) {
            ImdbSlotRowList& list = in.m_slotLists[slot];
            list.owner = target;
            list.count = 0;
            for (void* r = after ? Imdb::NextRow(target, after) : Imdb::FirstRow(in.m_connection, target); r;
                 r = Imdb::NextRow(target, r))
                if (after || Level(r) == 1) in.AppendToList(slot, r);
        });
}

// The table is on top of the stack, the text below it. The insert is all or nothing: the mark is
// taken before the first change, and a parse error goes back to it.
int32_t InsertXmlText(CImdbInterpreter& in) {
    ImdbTable* table = TableOf(in.PopCell());
    ImdbCell* literal = in.PopCell();
    if (!IsXml(table)) return in.Fail(1029);
    TableMark mark = MarkTable(in.m_connection, table);
    int32_t error = 0;
    {
        TokenMode mode(table);
        // Declared after mode, so the parser is destroyed before the maintained flag returns. Both
        // are gone before the rollback below.
        FragmentParse parse(in, table, false);
        error = parse.SetupError();
        // The text is one document: its end is the end of the input, so an
        // element left open is reported instead of silently dropped.
        if (!error)
            error = parse.Feed(literal && literal->text ? literal->text : u"", literal ? literal->length : 0, true);
    }
    // Done on success and on failure alike, since the parse may have brought in new names before
    // it failed.
    ForgetTokenNames(in, table);
    if (error) {
        RollBack(in.m_connection, mark);
        return in.Fail(error);
    }
    DropTupleTable(in);
    return 1;
}

namespace {

// INSERT of a subselect's rows: nothing for no rows; a failed conversion
// takes back what it added.
template <class Convert>
int32_t InsertSubselect(CImdbInterpreter& in, Convert convert) {
    ImdbTable* table = TableOf(in.PopCell());
    ImdbCell* sub = in.PopCell();
    // The table is checked before the subselect runs, so a wrong target costs no query.
    if (!IsXml(table)) return in.Fail(1029);
    ImdbRowSet* set = nullptr;
    if (!RunSubselect(in, sub, &set)) return 0;
    if (!set || set->tuples.count == 0) {
        Imdb::FreeRowList(&in, set);
        return 1;
    }
    // The mark comes after the subselect has run and before the first row is added, so a rollback
    // covers the conversion alone.
    TableMark mark = MarkTable(in.m_connection, table);
    int32_t error;
    {
        TokenMode mode(table);
        error = convert(table, set);
    }
    // The tuples are needed only by the conversion and are released whether it worked or not.
    Imdb::FreeRowList(&in, set);
    ForgetTokenNames(in, table);
    if (error) {
        RollBack(in.m_connection, mark);
        return in.Fail(error);
    }
    DropTupleTable(in);
    return 1;
}

}  // namespace

// The parser's counters are kept even for a table without nodes, unlike in the binding to a
// variable.
int32_t InsertXmlSubselect(CImdbInterpreter& in) {
    return InsertSubselect(in,
                           [&](ImdbTable* table, ImdbRowSet* set) { return XmlRowsToNodes(in, table, set, false); });
}

int32_t InsertSqlRows(CImdbInterpreter& in) {
    return InsertSubselect(in, [&](ImdbTable* table, ImdbRowSet* set) {
        // Counts the tuples of the subselect, not the XML rows made from them: 3 tuples with 4
        // filled columns count 3, though 15 rows are added.
        in.m_rowsAffected += int64_t(set->tuples.count);
        return SqlRowsToNodes(in, table, set, false, StartAfterLastTop(table));
    });
}

// The stack holds pairs, the XML table above its SQL table, and a null ends the list. Each SQL row
// becomes a level 1 element named after its table, with the columns below it, in the same shape as
// SqlRowsToNodes makes without columns.
int32_t CopySqlTablesToXml(CImdbInterpreter& in) {
    for (;;) {
        auto* xml = reinterpret_cast<ImdbTable*>(in.Pop());
        if (!xml) return 1;
        auto* sql = reinterpret_cast<ImdbTable*>(in.Pop());
        if (!sql) return 1;
        Appender add{in, xml, false};
        int32_t rowToken = int32_t(Intern(in, xml, sql->name));
        if (!rowToken) return in.Fail(Imdb::kErrOutOfLocalMemory);
        char16_t rowPath[24];
        int32_t rowPathLength = Decimal(rowToken, rowPath);
        std::vector<int32_t> tokens(sql->columnCount);
        std::vector<std::u16string> paths(sql->columnCount);
        for (uint32_t i = 0; i < sql->columnCount; ++i) {
            tokens[i] = int32_t(Intern(in, xml, sql->columnNames[i]));
            if (!tokens[i]) return in.Fail(Imdb::kErrOutOfLocalMemory);
            char16_t digits[24];
            Decimal(tokens[i], digits);
            paths[i] = std::u16string(rowPath) + u"." + digits;
        }
        // Numbering begins at 1 for each pair.
        int32_t position = 1;
        std::u16string value;
        for (void* r = Imdb::FirstRow(in.m_connection, sql); r; r = Imdb::NextRow(sql, r), ++position) {
            if (int32_t e = add.Add({1, rowToken, position, rowPath, rowPathLength, nullptr, 0, false, 0}))
                return in.Fail(e);
            for (uint32_t i = 0; i < sql->columnCount; ++i) {
                // NULL is shown by the absence of the element, so ValueText below is called for
                // real values only.
                if (Imdb::IsColumnNull(r, i)) continue;
                int32_t kind = sql->kinds[i];
                int64_t integer = 0;
                double real = 0;
                const char16_t* text = nullptr;
                int32_t length = 0;
                if (kind == kKindBoolean) {
                    integer = Imdb::RowBoolean(r, i) ? 1 : 0;
                } else if (kind == kKindText || kind == kKindBinary) {
                    text = static_cast<const char16_t*>(Imdb::RowData(sql, r, i));
                    length = int32_t(Imdb::RowDataLength(sql, r, i));
                    // Binary data is measured in bytes and passed on as UTF-16 units, hence the
                    // halving.
                    if (kind == kKindBinary) length /= 2;
                } else {
                    int64_t* slot = Imdb::RowSlot(sql, r, i);
                    // The same 8 bytes are copied out both as integer and as double, because the
                    // slot itself does not say which it holds. If it is not a double, real is then
                    // computed from the integer: a stored 3 in a column declared as a floating
                    // type gives 3.000000 and not the number its bits would spell.
                    std::memcpy(&integer, slot, 8);
                    std::memcpy(&real, slot, 8);
                    if (kind != kKindDouble) real = double(integer);
                }
                ValueText(in.m_connection, sql->declaredType[i], false, integer, real, text, length, true, &value);
                ImdbXmlRowDescription d{
                    2,     tokens[i], 1, paths[i].data(), int32_t(paths[i].size()), value.data(), int32_t(value.size()),
                    false, 0};
                if (int32_t e = add.Add(d)) return in.Fail(e);
            }
        }
    }
}

// Gives the position of the last row with the same path as the context row, or 0 when there is no
// context row.
int32_t PushLastPosition(CImdbInterpreter& in) {
    ImdbCell* step = in.PopCell();
    void* n = step ? ContextRow(in, step) : nullptr;
    int64_t last = 0;
    if (n) {
        ImdbTable* t = TableOf(step);
        int32_t pl = 0;
        const char16_t* p = PathOf(t, n, &pl);
        std::u16string path(p, size_t(pl));
        int32_t level = Level(n);
        // The scan goes forward from the context row and stops at the first shallower row, where
        // the parent's content ends. Deeper rows are passed over because their paths differ: for
        // path "5.7" at positions 1 to 3, a "5.7.9" in between is ignored and the result is 3.
        for (void* r = n; r && Level(r) >= level; r = Imdb::NextRow(t, r)) {
            int32_t length = 0;
            const char16_t* rp = PathOf(t, r, &length);
            // The lengths are compared first, so that a longer path with the same beginning does
            // not match; memcmp counts bytes, two per unit.
            if (length == pl && std::memcmp(rp, path.data(), size_t(pl) * 2) == 0) last = Position(r);
        }
    }
    if (!in.PushInteger(last)) return 0;
    // The push has moved m_cellIndex on, so the new cell is the one just below it.
    ImdbCell* c = &in.m_cells[in.m_cellIndex - 1];
    c->nullType = kCellInteger;
    if (step) {
        c->slot = step->slot;
        c->table = step->table;
    }
    return 1;
}

}  // namespace ImdbXml
