// FLWOR tuples: the growth of the tuple table by later FOR and LET clauses
// (163), LET node runs and aggregates in list tables (166-171, 176), the
// evaluation of RETURN into value tuples (197), and distinct and aggregates
// over value tuples (186-190).
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Text.h"

#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// The aggregate marks a path operand carries (count, sum).
constexpr uint32_t kCountMark = 0x40000000u;
// Tells LetAggregateValue that a missing value must read as 0 rather than null.
constexpr uint32_t kSumMark = 0x20000000u;

ImdbTable* TableOf(const ImdbCell* c) { return static_cast<ImdbTable*>(c->table); }

// Makes the rows of one tuple current in the slots from "from" up to count, with kImdbSlots as the
// upper limit, so that code run next sees that tuple's nodes.
void BindFrom(CImdbInterpreter& in, ImdbTuple* t, int from, int count) {
    void** rows = Imdb::TupleRows(t);
    for (int s = from; s < count && s < kImdbSlots; ++s) SetRow(in, s, rows[s]);
}

// The header word holds four times the number of slots: 12 stands for 3.
int SlotCount(CImdbInterpreter& in) { return int(in.m_headerWord / 4); }

}  // namespace

// Runs the clause's code once per tuple and puts the rows found in slot v into the tuple set. A
// tuple with no rows is removed, one with n rows becomes n tuples. For T1 without rows and T2 with
// x and y, the set ends as T2(x), T2(y).
int32_t ExpandTuples(CImdbInterpreter& in) {
    ImdbCell* token = in.PopCell();
    if (!token || token->slot < 0 || token->slot >= kImdbSlots) return in.Fail(18);
    ImdbRowSet* tuples = in.m_result;
    if (!tuples) return in.Fail(816);
    int v = token->slot;
    tuples->slotTables[v] = TableOf(token);
    ImdbSlotRowList& list = in.m_slotLists[v];
    // RunSubProgram replaces the slot's row list, so the rows it had on entry are copied here to
    // be put back after a tuple's run.
    std::vector<void*> saved(list.rows, list.rows + list.count);
    if (!tuples->tuples.first) {
        // With no tuples the clause's code is not run at all, so it has to be stepped over.
        in.SkipSegment();
        return 1;
    }
    ImdbWord* code = in.m_pc;
    int count = SlotCount(in);
    bool restore = token->joinHints & 0x100;
    // Walks from the last tuple to the first. Copies are inserted behind the current tuple, so
    // this direction does not meet them again and expand them a second time.
    for (auto* t = reinterpret_cast<ImdbTuple*>(tuples->tuples.last); t;) {
        // Fetched before the body, since the current tuple may be freed there.
        auto* previous = reinterpret_cast<ImdbTuple*>(t->link.previous);
        BindFrom(in, t, v, count);
        if (!in.RunSubProgram(code)) return 0;
        ImdbSlotRowList& now = in.m_slotLists[v];
        uint32_t n = now.count;
        if (n == 0) {
            Imdb::ListRemove(tuples->tuples, &t->link);
            Imdb::FreeTuple(tuples, t);
        } else {
            // The tuple itself takes the first row and copies take the rest. Each copy goes behind
            // the one before it, which keeps the rows in list order.
            Imdb::TupleRows(t)[v] = now.rows[0];
            ImdbTuple* after = t;
            for (uint32_t i = 1; i < n; ++i) {
                ImdbTuple* copy = in.InsertTupleCopy(tuples, after, n);
                if (!copy) return in.Fail(Imdb::kErrOutOfLocalMemory);
                Imdb::TupleRows(copy)[v] = now.rows[i];
                after = copy;
            }
        }
        // The old rows come back when the run changed their number or when the token's 0x100 bit
        // asks for it, so the next tuple's run starts from the same list. A list that was empty on
        // entry is not restored.
        if (!saved.empty() && (n != saved.size() || restore)) {
            now.count = 0;
            for (void* r : saved) in.AppendToList(v, r);
        }
        t = previous;
    }
    return in.m_error ? 0 : 1;
}

namespace {

// A list row whose column 0 holds a number (8 bytes).
int32_t AddListRow(CImdbInterpreter& in, ImdbTable* list, const void* value, bool isNull, void** row) {
    Imdb::ColumnValue v[2] = {{value, 8, isNull ? 1 : 0}, {nullptr, 0, 0}};
    if (isNull) v[0] = {nullptr, 1, 1};
    int32_t error = 0;
    *row = Imdb::BuildRow(in.m_connection, list, v, &error);
    if (!*row) return in.Fail(error ? error : Imdb::kErrOutOfLocalMemory);
    return 1;
}

}  // namespace

// Stores the slot's nodes as one run in the variable's list table: a row per node with its pointer
// as a number, then a row with 0. Nodes A and B become A, B, 0. Nodes() in PathValues.cpp reads
// the run back from its first row.
int32_t StoreNodeSetRun(CImdbInterpreter& in) {
    ImdbCell* token = in.PopCell();
    if (!token || token->slot < 0 || token->slot >= kImdbSlots) return in.Fail(18);
    auto* list = static_cast<ImdbTable*>(token->word10);
    if (!list) return in.Fail(18);
    ImdbSlotRowList& set = in.m_slotLists[token->slot];
    void* first = nullptr;
    for (uint32_t i = 0; i < set.count; ++i) {
        int64_t node = int64_t(reinterpret_cast<intptr_t>(set.rows[i]));
        void* row = nullptr;
        if (!AddListRow(in, list, &node, false, &row)) return 0;
        if (!first) first = row;
    }
    // The closing 0 keeps runs apart, as later ones go into the same list table. After A, B, 0, C,
    // 0 a reader starting at C stops after C.
    int64_t zero = 0;
    void* closing = nullptr;
    if (!AddListRow(in, list, &zero, false, &closing)) return 0;
    // The slot gives up its nodes for one list row, the start of the run. For an empty set this is
    // the closing row, so a reader finds 0 at once and gets no nodes.
    set.count = 0;
    in.AppendToList(token->slot, first ? first : closing);
    return in.m_error ? 0 : 1;
}

// Computes an aggregate over the slot's nodes, 166 count, 167 sum, 168 average, 169 maximum and
// 170 minimum, and stores it as one row of the list table. The slot then refers to that row, from
// which LetAggregateValue reads the result.
int32_t NodeSetAggregate(CImdbInterpreter& in, int32_t which) {
    ImdbCell* step = in.PopCell();
    if (!step || step->slot < 0 || step->slot >= kImdbSlots) return in.Fail(18);
    auto* list = static_cast<ImdbTable*>(step->word10);
    if (!list) return in.Fail(18);
    ImdbSlotRowList& set = in.m_slotLists[step->slot];
    ImdbTable* t = set.owner ? set.owner : TableOf(step);
    int32_t kind = step->nullType;
    bool integer = kind == 1 || kind == 7 || (kind >= 10 && kind <= 13);
    constexpr uint32_t kValueTests = 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x200000;
    int64_t isum = 0;
    double dsum = 0;
    int64_t n = 0;
    int64_t imax = INT64_MIN, imin = INT64_MAX;
    double dmax = -1e257, dmin = 1e257;
    int64_t count = 0;
    for (uint32_t i = 0; i < set.count; ++i) {
        void* r = set.rows[i];
        // A count needs no conversion. Nodes with a null value are left out only if the step has
        // one of the value test bits.
        if (which == 166) {
            if (!(step->joinHints & kValueTests) || !ValueNull(r)) ++count;
            continue;
        }
        if (integer) {
            int64_t v;
            // Token and position exist for every node, so they are read before the null test; the
            // other integer kinds skip null values and do not raise n.
            if (kind == 7)
                v = Token(r);
            else if (kind == 10)
                v = Position(r);
            else if (ValueNull(r))
                continue;
            else if (kind == 1) {
                int32_t len = 0;
                v = Imdb::TextToInt64(ValueOf(t, r, &len));
            } else if (kind == 11)
                v = XmlValueToDate(in, t, r);
            else if (kind == 12)
                v = XmlValueToTime(in, t, r);
            else
                v = XmlValueToDateTime(in, t, r);
            // A failed date or time conversion shows in in.m_error; the test must come before the
            // number enters the sum.
            if (in.m_error) return 0;
            isum += v;
            if (v > imax) imax = v;
            if (v < imin) imin = v;
        } else {
            if (ValueNull(r)) continue;
            double v = XmlValueToDouble(t, r);
            dsum += v;
            if (v > dmax) dmax = v;
            if (v < dmin) dmin = v;
        }
        ++n;
    }
    int64_t ivalue = 0;
    double dvalue = 0;
    bool asInteger = integer || which == 166;
    switch (which) {
    case 166: ivalue = count; break;
    case 167:
        ivalue = isum;
        dvalue = dsum;
        break;
    case 168: {
        // The divisor of 1 for an empty set makes the average 0 and avoids dividing by zero.
        // Integer kinds lose the fraction: a sum of 7 over 2 gives 3.
        int64_t divisor = n > 0 ? n : 1;
        ivalue = isum / divisor;
        dvalue = dsum / double(divisor);
        break;
    }
    case 169:
        ivalue = imax;
        dvalue = dmax;
        break;
    default:
        ivalue = imin;
        dvalue = dmin;
        break;
    }
    void* row = nullptr;
    // MIN and MAX over no values are the empty sequence, not the start value.
    if ((which == 169 || which == 170) && n == 0) {
        if (!AddListRow(in, list, nullptr, true, &row)) return 0;
    } else if (asInteger) {
        if (!AddListRow(in, list, &ivalue, false, &row)) return 0;
    } else if (!AddListRow(in, list, &dvalue, false, &row)) {
        return 0;
    }
    set.count = 0;
    in.AppendToList(step->slot, row);
    return in.m_error ? 0 : 1;
}

// Reads the single value NodeSetAggregate left for the variable and pushes it as a double for kind
// 5, as an integer for other kinds. A missing row and a null column are treated alike.
int32_t LetAggregateValue(CImdbInterpreter& in) {
    ImdbCell* token = in.PopCell();
    if (!token) return in.PushNull(kCellInteger);
    void* row = ContextRow(in, token);
    auto* list = static_cast<ImdbTable*>(token->word10 ? token->word10 : token->table);
    int32_t kind = token->nullType == 5 ? 5 : 1;
    const bool none = !row || Imdb::IsColumnNull(row, 0);
    // An aggregate of the one value: count gives 1 (0 for no value), sum of
    // no value 0, the others the value itself.
    if (token->joinHints & kCountMark) {
        // The count mark is tested first, so it wins over the sum mark and is answered even when
        // there is no value.
        if (!in.PushInteger(none ? 0 : 1)) return 0;
        in.m_cells[in.m_cellIndex - 1].column = token->column;
        return 1;
    }
    if (none && (token->joinHints & kSumMark)) {
        if (!(kind == 5 ? in.PushDouble(0) : in.PushInteger(0))) return 0;
        in.m_cells[in.m_cellIndex - 1].column = token->column;
        return 1;
    }
    if (none) return in.PushNull(kind == 5 ? kCellDouble : kCellInteger);
    int64_t raw = Slot(row, 72);
    // The slot holds 8 raw bytes, and the list's column kind tells whether they are a double. They
    // are converted to the wanted kind when the two differ: a stored 2.75 read as an integer gives
    // 2, a stored 3 read as a double gives 3.0.
    bool storedDouble = list && list->kinds[0] == kKindDouble;
    double d;
    std::memcpy(&d, &raw, 8);
    int32_t ok;
    if (kind == 5)
        ok = in.PushDouble(storedDouble ? d : double(raw));
    else
        ok = in.PushInteger(storedDouble ? int64_t(d) : raw);
    if (ok) in.m_cells[in.m_cellIndex - 1].column = token->column;
    return ok;
}

// --- Value tuples ----------------------------------------------------------------

namespace {

constexpr int kMaxColumns = 256;

// Chooses the column type from the cell in the first tuple. Borrowed text counts as text and a
// boolean as an integer. A null cell falls back on the type it is a null of, so a column that
// starts with null can still take later numbers.
int32_t TypeOfValue(const ImdbCell* c) {
    if (!c) return kCellNull;
    if (c->type == kCellRawText) return kCellText;
    if (c->type == kCellNull) {
        int32_t kind = Imdb::StorageKindOfType(c->nullType);
        return kind == 1 || kind == 2 || kind == 6 ? kCellInteger : kind == 5 ? kCellDouble : kCellText;
    }
    if (c->type == kCellBoolean) return kCellInteger;
    return c->type;
}

// A value row: the links, 8 bytes per column, the null map, then the texts.
ImdbTuple* BuildValueRow(ImdbCell* const* values, int32_t columns, const int32_t* types) {
    size_t slots = size_t(columns) * 8;
    size_t nulls = (size_t(columns) + 7) / 8;
    // Rounds up to a multiple of 8 so that the texts start aligned. Three columns need 24 bytes of
    // slots and 1 of null map: 25 becomes 32, and the first text lies 32 bytes after the first
    // slot.
    size_t head = (slots + nulls + 7) & ~size_t(7);
    size_t texts = 0;
    // The first pass sizes the texts. It must treat lengths as the second pass does, with a
    // negative one as 0, or the texts would run beyond the block.
    for (int32_t i = 0; i < columns; ++i) {
        const ImdbCell* c = values[i];
        if (c && (c->type == kCellText || c->type == kCellRawText))
            texts += Imdb::TextBlockSize(c->length > 0 ? c->length : 0);
    }
    size_t bytes = sizeof(ImdbTuple) + head + texts;
    auto* row = static_cast<ImdbTuple*>(Imdb::LocalAlloc(Pool(), bytes));
    if (!row) return nullptr;
    std::memset(row, 0, bytes);
    char* first = reinterpret_cast<char*>(Imdb::TupleValues(row));
    auto* map = reinterpret_cast<uint8_t*>(first + slots);
    size_t at = head;
    for (int32_t i = 0; i < columns; ++i) {
        const ImdbCell* c = values[i];
        int64_t* slot = reinterpret_cast<int64_t*>(first + size_t(i) * 8);
        if (!c || c->type == kCellNull) {
            // One bit per column, lowest bit first: column 9 is bit 1 of byte 1. A cell missing
            // from this tuple is stored as null as well.
            map[i / 8] |= uint8_t(1u << (i % 8));
            continue;
        }
        switch (c->type) {
        case kCellText:
        case kCellRawText: {
            uint32_t len = uint32_t(c->length > 0 ? c->length : 0);
            *slot = int64_t(at);
            // A text is a 4-byte length followed by its UTF-16 units. The slot holds its offset
            // from the first slot, not a pointer.
            std::memcpy(first + at, &len, 4);
            if (len && c->text) std::memcpy(first + at + 4, c->text, size_t(len) * 2);
            at += Imdb::TextBlockSize(int32_t(len));
            // Text in a column the first tuple made numeric is marked null, so that its offset is
            // not taken for a number.
            if (types[i] != kCellText) map[i / 8] |= uint8_t(1u << (i % 8));
            break;
        }
        case kCellDouble:
            // The column's type decides, not the cell's: a double cell such as an average gives
            // its integer form to an integer column, which keeps the column's slots in one format.
            if (types[i] == kCellInteger)
                *slot = c->integer;
            else
                std::memcpy(slot, &c->real, 8);
            break;
        default:
            if (types[i] == kCellDouble)
                std::memcpy(slot, &c->real, 8);
            else
                *slot = c->integer;
            break;
        }
    }
    return row;
}

// Depends on the layout made by BuildValueRow: the null map follows directly after columnCount
// slots of 8 bytes.
bool IsNullValue(ImdbRowSet* set, ImdbTuple* t, int32_t column) {
    auto* map = reinterpret_cast<const uint8_t*>(Imdb::TupleValues(t)) + size_t(set->columnCount) * 8;
    return (map[column / 8] >> (column % 8)) & 1;
}

}  // namespace

// Runs the RETURN code for each tuple and gathers the pushed cells into value rows, which then
// replace the tuples as in.m_result. On a failure the new rows are freed and the old tuples stay
// in place.
int32_t EvaluateTuples(CImdbInterpreter& in) {
    ImdbRowSet* tuples = in.m_result;
    ImdbRowSet* values = Imdb::NewRowSet();
    if (!values) return in.Fail(Imdb::kErrOutOfLocalMemory);
    values->computed = 2;
    ImdbWord* code = in.m_pc;
    int count = SlotCount(in);
    int32_t columns = -1;
    bool ran = false;
    for (ImdbTuple* t = tuples ? Imdb::FirstTuple(tuples) : nullptr; t; t = Imdb::NextTuple(t)) {
        BindFrom(in, t, 0, count);
        // The stack depth before the run separates this tuple's values from what was already
        // there; popping stops at that depth.
        int depth = in.StackDepth();
        if (!in.RunSubProgram(code)) {
            Imdb::FreeRowList(&in, values);
            return 0;
        }
        ran = true;
        ImdbCell* popped[kMaxColumns] = {};
        int32_t n = 0;
        while (in.StackDepth() > depth && n < kMaxColumns) {
            // Cells come off in reverse order, so the value pushed last becomes column 0.
            ImdbCell* c = in.PopCell();
            if (!c) break;
            popped[n++] = c;
        }
        while (in.StackDepth() > depth) in.Pop();
        // The first tuple fixes the number and types of the columns for all rows. A later tuple
        // with fewer values is filled up with nulls, as the array popped starts out zeroed.
        if (columns < 0) {
            columns = n;
            values->columnCount = n;
            for (int32_t i = 0; i < n; ++i) {
                values->typeToken[i] = TypeOfValue(popped[i]);
                values->sourceSlot[i] = -1;
                values->sourceColumn[i] = -1;
            }
        }
        ImdbTuple* row = BuildValueRow(popped, columns, values->typeToken);
        if (!row) {
            Imdb::FreeRowList(&in, values);
            return in.Fail(Imdb::kErrOutOfLocalMemory);
        }
        Imdb::ListInsert(values->tuples, &row->link, values->tuples.last);
    }
    // Without any tuple the RETURN code has not run and must be stepped over before execution goes
    // on below.
    if (!ran) in.SkipSegment();
    if (columns < 0) columns = 0;
    Imdb::FreeRowList(&in, tuples);
    in.m_result = values;
    // The rest of the program runs after the exchange, so TupleDistinct and TupleAggregate find
    // the value rows in in.m_result.
    return in.RunSubProgram(in.m_pc);
}

namespace {

int32_t KindOfType(int32_t type) {
    return type == kCellDouble ? 5 : type == kCellText ? 4 : type == kCellInteger ? 1 : 0;
}

// Rows that ColumnsEqual calls equal must get the same hash, so texts are hashed by content and
// not by their offsets. "ab" gives 97 * 31 + 98 = 3105. Nulls add nothing; a clash this causes is
// settled by the comparison.
uint32_t HashColumns(ImdbRowSet* set, ImdbTuple* t, const std::vector<int32_t>& keys) {
    uint32_t h = 0;
    for (int32_t k : keys) {
        if (IsNullValue(set, t, k)) continue;
        int64_t raw = Imdb::TupleValues(t)[k];
        if (KindOfType(set->typeToken[k]) == 4) {
            int32_t n = 0;
            const char16_t* s = Imdb::ResultText(set, t, k, &n);
            for (int32_t i = 0; i < n; ++i) h = h * 31u + s[i];
        } else {
            h = h * 31u + uint32_t(raw) + uint32_t(uint64_t(raw) >> 32);
        }
    }
    return h;
}

bool ColumnsEqual(ImdbRowSet* set, ImdbTuple* a, ImdbTuple* b, const std::vector<int32_t>& keys) {
    for (int32_t k : keys) {
        // Two nulls count as equal, and a null differs from any value. The map has to be consulted
        // first because the slot of a null holds no meaningful number.
        bool na = IsNullValue(set, a, k), nb = IsNullValue(set, b, k);
        if (na != nb) return false;
        if (na) continue;
        if (KindOfType(set->typeToken[k]) == 4) {
            int32_t la = 0, lb = 0;
            const char16_t* ta = Imdb::ResultText(set, a, k, &la);
            const char16_t* tb = Imdb::ResultText(set, b, k, &lb);
            if (la != lb || (la && std::memcmp(ta, tb, size_t(la) * 2) != 0)) return false;
        } else if (Imdb::TupleValues(a)[k] != Imdb::TupleValues(b)[k]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Removes rows that repeat an earlier one in the key columns. The operand counts from 1, so 1
// means column 0; a value outside 1..columnCount makes every column a key.
int32_t TupleDistinct(CImdbInterpreter& in) {
    auto k = static_cast<intptr_t>(in.Pop());
    ImdbRowSet* set = in.m_result;
    if (!set || set->tuples.count < 2) return 1;
    std::vector<int32_t> keys;
    if (k >= 1 && k <= set->columnCount) {
        keys.push_back(int32_t(k - 1));
    } else {
        for (int32_t i = 0; i < set->columnCount; ++i) keys.push_back(i);
    }
    size_t n = set->tuples.count;
    // One bucket per row up to 1000 rows, beyond that about five rows per bucket: 5000 rows use
    // 1000 buckets. As fewer than two rows returned above, b is not 0.
    size_t b = n > 1000 ? n / 5 : n;
    std::vector<std::vector<ImdbTuple*>> buckets(b);
    for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t))
        buckets[HashColumns(set, t, keys) % b].push_back(t);
    // The list is emptied only after every row is in a bucket, since the loop above still needs
    // the links. The survivors are linked in again bucket by bucket, so they do not keep their
    // former order.
    set->tuples = ImdbList{};
    for (auto& bucket : buckets) {
        for (size_t i = 0; i < bucket.size(); ++i) {
            ImdbTuple* first = bucket[i];
            if (!first) continue;
            for (size_t j = i + 1; j < bucket.size(); ++j) {
                if (bucket[j] && ColumnsEqual(set, first, bucket[j], keys)) {
                    // The first of equal rows is kept. The others are freed and their entries set
                    // to null, so neither loop touches them again.
                    Imdb::LocalFree(Pool(), bucket[j]);
                    bucket[j] = nullptr;
                }
            }
            Imdb::ListInsert(set->tuples, &first->link, set->tuples.last);
        }
    }
    return 1;
}

// Aggregates column j over all value rows, 187 average, 188 sum, 189 minimum and 190 maximum, and
// writes the result into the first row; the other rows stay as they are. Here j counts from 0,
// unlike the operand of TupleDistinct. Text columns are left unchanged.
int32_t TupleAggregate(CImdbInterpreter& in, int32_t which) {
    auto j = static_cast<intptr_t>(in.Pop());
    ImdbRowSet* set = in.m_result;
    if (!set || !set->tuples.first || j < 0 || j >= set->columnCount) return 1;
    int32_t type = set->typeToken[j];
    if (type != kCellDouble && type != kCellInteger) return 1;
    bool isDouble = type == kCellDouble;
    double sum = 0;
    int64_t n = 0;
    double dmin = 1e257, dmax = -1e257;
    int64_t imin = INT64_MAX, imax = INT64_MIN;
    for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t)) {
        // A null value is no value: it is not counted as 0.
        if (IsNullValue(set, t, int32_t(j))) continue;
        int64_t raw = Imdb::TupleValues(t)[j];
        double d;
        if (isDouble)
            std::memcpy(&d, &raw, 8);
        else
            d = double(raw);
        sum += d;
        ++n;
        if (d < dmin) dmin = d;
        if (d > dmax) dmax = d;
        // Integer extremes are tracked as integers too, since a double cannot hold each 64-bit
        // value: 9007199254740993 would come back as 9007199254740992.
        if (raw < imin) imin = raw;
        if (raw > imax) imax = raw;
    }
    // MIN and MAX over only nulls stay null rather than showing the start value.
    if (n == 0 && (which == 189 || which == 190)) return 1;
    ImdbTuple* first = Imdb::FirstTuple(set);
    int64_t* slot = &Imdb::TupleValues(first)[j];
    double result;
    switch (which) {
    case 187: result = n ? sum / double(n) : 0; break;
    case 188: result = sum; break;
    case 189: result = isDouble ? dmin : double(imin); break;
    default: result = isDouble ? dmax : double(imax); break;
    }
    // The result keeps the column's type. An integer column takes imin or imax directly, while a
    // sum or average is cut to a whole number: 7 over 2 rows gives 3.5 and stores 3.
    if (isDouble) {
        std::memcpy(slot, &result, 8);
    } else if (which == 189 || which == 190) {
        *slot = which == 189 ? imin : imax;
    } else {
        *slot = int64_t(result);
    }
    // A sum over no values is 0, as the SQL SUM and the LET sum; an average
    // of none stays null.
    auto* map = reinterpret_cast<uint8_t*>(Imdb::TupleValues(first)) + size_t(set->columnCount) * 8;
    // The first row may itself have been null in this column, so its null bit has to be cleared or
    // the result would still read as null. For column 9 this clears bit 1 of byte 1.
    if (n > 0 || which == 188) map[j / 8] &= uint8_t(~(1u << (j % 8)));
    return 1;
}

}  // namespace ImdbXml
