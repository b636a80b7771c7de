// Values of paths: counts, sums, averages and extremes of the nodes a step
// selects (150-154), the typed value, text and name of nodes (155, 192,
// 194), text concatenation (191), the value of an SQL subselect (196), and
// the nodes as XML text (193, 195).
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Text.h"

#include <cstdio>
#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// Any one of these bits makes PathCount treat the step as having a value test: nodes with a null
// value are then left out of the count, except for a list-bound step counted without kDistinct.
constexpr uint32_t kValueTests = 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x200000;
// With this bit set, PathCount and SumOrAvg take equal values once, and WriteNodes drops repeated
// XML fragments. It is the top bit of the word, so the literal must stay unsigned.
constexpr uint32_t kDistinct = 0x80000000u;
// Marks a step whose nodes come from a stored run (see StoreNodeSetRun) rather than from a walk of
// the node table. ListXml sets it on a copy of its operand to get that reading.
constexpr uint32_t kListBound = 0x100;

ImdbTable* TableOf(const ImdbCell* c) { return static_cast<ImdbTable*>(c->table); }

// The cell taken last. This is the pushed result as long as nothing else has taken a cell since
// the push.
ImdbCell* LastCell(CImdbInterpreter& in) { return &in.m_cells[in.m_cellIndex - 1]; }

// Stamps the step's column on a result that has just been pushed and hands the push's own return
// code through. On a failed push (ok of 0) no cell is touched, since the last cell would then
// belong to some earlier value.
int32_t WithColumn(CImdbInterpreter& in, int32_t ok, const ImdbCell* step) {
    if (ok && step) LastCell(in)->column = step->column;
    return ok;
}

// The nodes of a step group, in row order: the rows it selects from its
// context, or for a list-bound step the nodes of the variable's run.
std::vector<void*> Nodes(CImdbInterpreter& in, const StepGroup& g) {
    // Without a step, a context row or a match the vector comes back empty. An error met during
    // the walk is left in in.m_error, which Select tests after the call.
    std::vector<void*> nodes;
    ImdbCell* step = g.Head();
    if (!step) return nodes;
    if (step->joinHints & kListBound) {
        // The run is a chain of list rows, each with a node pointer stored as an 8-byte number.
        // StoreNodeSetRun ends it with a 0 row, so a run A, B, 0 yields A and B. Without the stop
        // at 0 the loop would go on into the rows of the next run in the same list table.
        auto* list = static_cast<ImdbTable*>(step->word10);
        void* entry = ContextRow(in, step);
        for (; entry && list; entry = Imdb::NextRow(list, entry)) {
            auto* node = reinterpret_cast<void*>(static_cast<intptr_t>(Slot(entry, 72)));
            if (!node) break;
            nodes.push_back(node);
        }
        return nodes;
    }
    void* context = ContextRow(in, step);
    if (!context) return nodes;
    int32_t pk = 0;
    PathOf(TableOf(step), context, &pk);
    // The walk's state word starts at the context's level, or at 1 where that level is 0. It is
    // passed by address and must be the same variable in every call of the loop, as each call
    // continues from the state the previous one left.
    int32_t word = Level(context) ? Level(context) : 1;
    for (void* r = NextMatchingDescendant(in, context, context, g, &word, pk); r;
         r = NextMatchingDescendant(in, context, r, g, &word, pk))
        nodes.push_back(r);
    return nodes;
}

// The nodes a step selects from its context, in the level array of the
// current nesting level.
ImdbLevelArray* CollectLevel(CImdbInterpreter& in, const StepGroup& g) {
    in.ResetLevelArrays();
    // Nesting level 2 has an array of its own; the other levels use array 0.
    int level = in.m_level == 2 ? 2 : 0;
    CollectMatchingDescendants(in, level, ContextRow(in, g.Head()), g);
    return in.m_error ? nullptr : &in.m_levelArrays[level];
}

// A value handler's path operand: the step and the nodes it selects, or,
// without them, the handler's result (a null text without a step, 0 on an
// error).
struct LevelRead {
    ImdbCell* step = nullptr;
    ImdbLevelArray* nodes = nullptr;
    int32_t result = 0;
};

// When nodes is null the caller returns result at once: either the outcome of pushing the null
// text, or the initial 0 if CollectLevel met an error. Otherwise nothing has been pushed yet and
// the caller owes the result.
LevelRead ReadLevel(CImdbInterpreter& in) {
    LevelRead r;
    StepGroup g = PopStepGroup(in);
    r.step = g.Head();
    if (!r.step)
        r.result = in.PushNull(kCellText);
    else
        r.nodes = CollectLevel(in, g);
    return r;
}

// The nodes of a popped step group, with the step and its table.
struct Selected {
    StepGroup g;
    ImdbCell* step = nullptr;
    ImdbTable* t = nullptr;
    std::vector<void*> nodes;
};

// 1 with the nodes; 0 on an error; -1 without a step.
int32_t Select(CImdbInterpreter& in, Selected* s);

// Step kinds whose sum or average is pushed as an integer cell; for the rest SumOrAvg pushes a
// double.
bool IntegerKind(int32_t kind) { return kind == 1 || kind == 7 || (kind >= 10 && kind <= 13); }

// Callers rely on the three-way result: below 0 there was no step and they push the integer 0, at
// 0 they return the error, and above 0 step, t and nodes are filled in. The table is read from the
// step, so it stays null in the first two cases.
int32_t Select(CImdbInterpreter& in, Selected* s) {
    s->g = PopStepGroup(in);
    s->step = s->g.Head();
    if (!s->step) return -1;
    s->nodes = Nodes(in, s->g);
    if (in.m_error) return 0;
    s->t = TableOf(s->step);
    return 1;
}

// Takes a cell for a caller that is about to overwrite its text pointer. A used cell may still own
// a buffer from an earlier kCellText value, which would leak if the pointer were replaced, so it
// is freed here. CellText does the reverse and reuses that buffer.
ImdbCell* FreshCell(CImdbInterpreter& in) {
    ImdbCell* c = in.TakeCell();
    if (c && c->type == kCellText && c->text) {
        Imdb::LocalFree(Pool(), c->text);
        c->text = nullptr;
        c->length = 0;
    }
    return c;
}

// Pushes text without copying it. The type kCellRawText records that the cell merely borrows the
// characters: FreshCell frees and CellText reuses buffers of kCellText cells, so a borrowed
// pointer must not carry that type. The text has to outlive the cell's use.
int32_t PushReference(CImdbInterpreter& in, const char16_t* text, int32_t length, const ImdbCell* step) {
    ImdbCell* c = FreshCell(in);
    if (!c) return 0;
    c->type = kCellRawText;
    c->text = const_cast<char16_t*>(text);
    c->length = length;
    c->column = step ? step->column : 0;
    in.Push(reinterpret_cast<ImdbWord>(c));
    return 1;
}

}  // namespace

// Builds text directly in the next free cell but does not claim it; m_cellIndex moves on in Push.
// Between construction and Push no other cell may be taken, or both values would share this one.
// With the temporary cells used up, m_ok turns false and Push reports the failure.
CellText::CellText(CImdbInterpreter& in) : m_in(in) {
    m_cell = in.m_cellIndex < kImdbTempCells ? &in.m_cells[in.m_cellIndex] : nullptr;
    if (!m_cell) {
        m_ok = false;
        return;
    }
    if (m_cell->type == kCellText && m_cell->text) {
        // A buffer left by an earlier text in this cell is taken over, which saves an allocation;
        // its old contents are cut off below by the terminator.
        m_buffer = m_cell->text;
    } else {
        m_buffer = static_cast<char16_t*>(Imdb::LocalAlloc(Pool(), 8176));
        m_cell->type = kCellText;
        m_cell->text = m_buffer;
        m_cell->length = 0;
        if (!m_buffer) {
            // The cell was marked as text before the allocation was checked, so it is turned back
            // to null here and does not stay a text cell without a buffer.
            m_cell->type = kCellNull;
            m_ok = false;
            return;
        }
    }
    // Capacity counts UTF-16 units, not bytes, and keeps 8 units in reserve. A block with 8176
    // usable bytes gives 8176 / 2 - 8 = 4080 units.
    m_capacity = int32_t(Imdb::LocalUsableSize(m_buffer) / 2) - 8;
    m_buffer[0] = 0;
}

// Failure is sticky: once m_ok is false further appends do nothing and Push fails, so callers can
// chain appends without testing each one. A length of 0 or less is accepted and adds nothing,
// whatever the pointer is.
bool CellText::Append(const char16_t* text, int32_t length) {
    if (!m_ok) return false;
    if (length <= 0) return true;
    if (m_length + length + 1 >= m_capacity) {
        // Grows to the needed size plus twice the old capacity, so a long run of small appends
        // seldom reallocates. With capacity 4080, 4000 units stored and 100 to add, the new
        // capacity is 4101 + 8160 = 12261.
        int32_t capacity = m_length + length + 1 + 2 * m_capacity;
        void* grown = Imdb::LocalRealloc(Pool(), m_buffer, size_t(capacity) * sizeof(char16_t));
        if (!grown) return m_ok = false;
        m_buffer = static_cast<char16_t*>(grown);
        // The cell owns the buffer, so its pointer must follow a move at once; some callers return
        // on an error without reaching Push.
        m_cell->text = m_buffer;
        m_capacity = capacity;
    }
    std::memcpy(m_buffer + m_length, text, size_t(length) * sizeof(char16_t));
    m_length += length;
    m_buffer[m_length] = 0;
    return true;
}

// Widens byte by byte through a fixed array and takes at most 127 characters. The cast to unsigned
// char keeps a byte above 127 from being sign-extended into a wrong UTF-16 unit.
bool CellText::AppendAscii(const char* text) {
    char16_t wide[128];
    int32_t n = 0;
    for (; text[n] && n < 127; ++n) wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    return Append(wide, n);
}

// Finishes the value: length, type and column are written to the cell, and only then is the cell
// claimed and its address pushed. An earlier allocation failure, or the lack of a cell, surfaces
// here as error 813.
int32_t CellText::Push(int32_t column) {
    if (!m_ok || !m_cell) return m_in.Fail(813);
    m_buffer[m_length] = 0;
    m_cell->type = kCellText;
    m_cell->text = m_buffer;
    m_cell->length = m_length;
    m_cell->column = column;
    ++m_in.m_cellIndex;
    m_in.Push(reinterpret_cast<ImdbWord>(m_cell));
    return 1;
}

// Counts the nodes of the popped step. With kDistinct and a value test, equal texts count once and
// null values not at all: "a", "b", "a" and a null give 2. With kDistinct but no value test,
// different name tokens are counted instead.
int32_t PathCount(CImdbInterpreter& in) {
    Selected sel;
    if (int32_t r = Select(in, &sel); r <= 0) return r < 0 ? in.PushInteger(0) : 0;
    ImdbCell* step = sel.step;
    ImdbTable* t = sel.t;
    const std::vector<void*>& nodes = sel.nodes;
    bool valueTest = step->joinHints & kValueTests;
    bool list = step->joinHints & kListBound;
    int64_t count = 0;
    if (step->joinHints & kDistinct) {
        SeenSet seen;
        for (void* r : nodes) {
            if (valueTest) {
                int32_t n = 0;
                const char16_t* v = ValueOf(t, r, &n);
                if (v && !seen.SeenText(v, n)) ++count;
            } else if (!seen.SeenNumber(uint32_t(Token(r)))) {
                ++count;
            }
        }
    } else {
        for (void* r : nodes)
            if (list || !valueTest || !ValueNull(r)) ++count;
    }
    return WithColumn(in, in.PushInteger(count), step);
}

namespace {

// Sum and average share one pass: null values are skipped and, under kDistinct, a text seen before
// is skipped too, so n is the number of values really added. A path without a step gives the
// integer 0.
int32_t SumOrAvg(CImdbInterpreter& in, bool average) {
    Selected sel;
    if (int32_t r = Select(in, &sel); r <= 0) return r < 0 ? in.PushInteger(0) : 0;
    ImdbCell* step = sel.step;
    ImdbTable* t = sel.t;
    const std::vector<void*>& nodes = sel.nodes;
    SeenSet seen;
    bool distinct = step->joinHints & kDistinct;
    double sum = 0;
    int64_t n = 0;
    for (void* r : nodes) {
        int32_t length = 0;
        const char16_t* v = ValueOf(t, r, &length);
        if (!v) continue;
        if (distinct && seen.SeenText(v, length)) continue;
        sum += XmlValueToDouble(t, r);
        ++n;
    }
    double d = sum;
    int64_t i = int64_t(sum);
    // Both forms of the average are worked out, and n of 0 gives 0 instead of a division by zero.
    // A sum of 7 over 2 values gives d = 3.5 and i = 3, as the integer division cuts the fraction.
    if (average) {
        d = n > 0 ? sum / double(n) : 0;
        i = n > 0 ? int64_t(sum) / n : 0;
    }
    ImdbCell* c = nullptr;
    if (IntegerKind(step->nullType)) {
        if (!in.PushInteger(i)) return 0;
        c = LastCell(in);
        // The cell carries both forms of the result. BuildValueRow relies on this when it stores a
        // double cell in an integer column, or an integer cell in a double one: it then reads the
        // other field.
        c->real = d;
    } else {
        if (!in.PushDouble(d)) return 0;
        c = LastCell(in);
        c->integer = i;
    }
    c->column = step->column;
    return 1;
}

int32_t MaxOrMin(CImdbInterpreter& in, bool max) {
    Selected sel;
    if (int32_t r = Select(in, &sel); r <= 0) return r < 0 ? in.PushInteger(0) : 0;
    ImdbCell* step = sel.step;
    ImdbTable* t = sel.t;
    const std::vector<void*>& nodes = sel.nodes;
    int32_t kind = step->nullType;
    // Kinds compared as 64-bit integers: the token, the position, the data length, or a converted
    // date or time. Values of other kinds are compared as doubles.
    bool integer = kind == 4 || kind == 7 || (kind >= 10 && kind <= 13);
    // Over no values the result is the empty sequence, not the start value.
    bool seen = false;
    if (integer) {
        int64_t best = max ? INT64_MIN : INT64_MAX;
        for (void* r : nodes) {
            int64_t v;
            // Token and position come from the node itself, so these two are tested before
            // ValueNull: a node without a value still takes part with them.
            if (kind == 7)
                v = Token(r);
            else if (kind == 10)
                v = Position(r);
            else if (ValueNull(r))
                continue;
            else if (kind == 4)
                v = int64_t(Imdb::RowDataLength(t, r, 4));
            else if (kind == 11)
                v = XmlValueToDate(in, t, r);
            else if (kind == 12)
                v = XmlValueToTime(in, t, r);
            else
                v = XmlValueToDateTime(in, t, r);
            // The date and time conversions report a bad value through in.m_error, so the loop has
            // to stop before the returned number can become the best one.
            if (in.m_error) return 0;
            seen = true;
            if (max ? v > best : v < best) best = v;
        }
        if (!seen) return in.PushNull(kCellInteger);
        return WithColumn(in, in.PushInteger(best), step);
    }
    double best = max ? -1e257 : 1e257;
    for (void* r : nodes) {
        if (ValueNull(r)) continue;
        double v = XmlValueToDouble(t, r);
        seen = true;
        if (max ? v > best : v < best) best = v;
    }
    if (!seen) return in.PushNull(kCellDouble);
    return WithColumn(in, in.PushDouble(best), step);
}

}  // namespace

int32_t PathSum(CImdbInterpreter& in) { return SumOrAvg(in, false); }
int32_t PathAvg(CImdbInterpreter& in) { return SumOrAvg(in, true); }
int32_t PathMax(CImdbInterpreter& in) { return MaxOrMin(in, true); }
int32_t PathMin(CImdbInterpreter& in) { return MaxOrMin(in, false); }

// Gives the first selected node's value in the type the step's kind asks for; further nodes are
// ignored. The null pushed for an empty selection or a null value has the type a real value of
// that kind would have had.
int32_t PathTypedValue(CImdbInterpreter& in) {
    LevelRead read = ReadLevel(in);
    if (!read.nodes) return read.result;
    ImdbCell* step = read.step;
    ImdbLevelArray& a = *read.nodes;
    int32_t kind = step->nullType;
    if (a.count == 0) {
        int32_t nullType = kind == 5 ? kCellDouble
                           : (kind == 1 || kind == -50 || kind == 6 || kind == 7 || (kind >= 10 && kind <= 14))
                               ? kCellInteger
                               : kCellText;
        return in.PushNull(nullType);
    }
    void* r = reinterpret_cast<void*>(a.words[0]);
    ImdbTable* t = TableOf(step);
    // These kinds are settled before the null test below. Kinds 7, 10, 14 and -50 do not read the
    // node's value, so they have a result even where it is null, and kind 4 tests for null itself.
    switch (kind) {
    case 7: return WithColumn(in, in.PushInteger(Token(r)), step);
    case 10: return WithColumn(in, in.PushInteger(Position(r)), step);
    case 14: return WithColumn(in, in.PushInteger(NodeId(r)), step);
    case -50: return WithColumn(in, in.PushInteger(step->integer), step);
    case 4: {
        int32_t n = 0;
        const char16_t* v = ValueOf(t, r, &n);
        if (!v) return in.PushNull(kCellText);
        return WithColumn(in, in.PushText(v, n), step);
    }
    default: break;
    }
    if (ValueNull(r)) {
        int32_t nullType = kind == 5                                                ? kCellDouble
                           : (kind == 1 || kind == 6 || (kind >= 11 && kind <= 13)) ? kCellInteger
                                                                                    : kCellText;
        return in.PushNull(nullType);
    }
    // From here on the value is known not to be null, so the conversions need no test of their
    // own. Kinds without a case, 5 among them, are read as doubles.
    switch (kind) {
    case 1: {
        int32_t n = 0;
        return WithColumn(in, in.PushInteger(Imdb::TextToInt64(ValueOf(t, r, &n))), step);
    }
    case 6: return WithColumn(in, in.PushInteger(XmlValueToBool(t, r) ? 1 : 0), step);
    case 11:
    case 12:
    case 13: {
        int64_t v = kind == 11   ? XmlValueToDate(in, t, r)
                    : kind == 12 ? XmlValueToTime(in, t, r)
                                 : XmlValueToDateTime(in, t, r);
        if (in.m_error) return 0;
        return WithColumn(in, in.PushInteger(v), step);
    }
    default: return WithColumn(in, in.PushDouble(XmlValueToDouble(t, r)), step);
    }
}

int32_t PathText(CImdbInterpreter& in) {
    LevelRead read = ReadLevel(in);
    if (!read.nodes) return read.result;
    ImdbCell* step = read.step;
    ImdbLevelArray& a = *read.nodes;
    ImdbTable* t = TableOf(step);
    if (a.count == 0) return in.PushNull(kCellText);
    // A single node is the cheap case: its text is pushed by reference instead of being copied
    // into a buffer.
    if (a.count == 1) {
        int32_t n = 0;
        const char16_t* v = ValueOf(t, reinterpret_cast<void*>(a.words[0]), &n);
        if (!v) return in.PushNull(kCellText);
        return PushReference(in, v, n, step);
    }
    CellText out(in);
    bool first = true;
    // Joins the texts with one blank and leaves out null values together with their blank: "a",
    // null, "b" gives "a b". The flag first turns false with the first text written, so a leading
    // null causes no leading blank.
    for (uint32_t i = 0; i < a.count; ++i) {
        int32_t n = 0;
        const char16_t* v = ValueOf(t, reinterpret_cast<void*>(a.words[i]), &n);
        if (!v) continue;
        if (!first) out.Append(u" ", 1);
        out.Append(v, n);
        first = false;
    }
    return out.Push(step->column);
}

// Pushes the name of the first node the step matches. One call of NextMatchingDescendant from the
// context is enough, so no level array is filled; no context row or no match gives a null text.
int32_t PathName(CImdbInterpreter& in) {
    StepGroup g = PopStepGroup(in);
    ImdbCell* step = g.Head();
    if (!step) return in.PushNull(kCellText);
    void* context = ContextRow(in, step);
    void* node = nullptr;
    if (context) {
        int32_t pk = 0;
        PathOf(TableOf(step), context, &pk);
        int32_t word = Level(context) ? Level(context) : 1;
        node = NextMatchingDescendant(in, context, context, g, &word, pk);
    }
    if (in.m_error) return 0;
    if (!node) return WithColumn(in, in.PushNull(kCellText), step);
    uint32_t count = 0;
    const int32_t* lengths = nullptr;
    const char16_t* const* names = TokenNames(in, TableOf(step), &count, &lengths);
    if (!names) return 0;
    int32_t token = Token(node);
    // Tokens count from 1 while the name array counts from 0, hence token - 1 below. A token
    // outside 1..count has no name and gives a null text rather than a read beyond the array.
    if (token < 1 || uint32_t(token) > count) return WithColumn(in, in.PushNull(kCellText), step);
    return PushReference(in, names[token - 1], lengths[token - 1], step);
}

namespace {

// The text form of a value for concatenation.
void AppendValue(CellText& out, const ImdbCell* c) {
    if (!c) return;
    switch (c->type) {
    case kCellText:
    case kCellRawText: out.Append(c->text, c->length); break;
    case kCellDouble: {
        char buf[400];
        // %lf prints six decimals, so 2.5 is joined as "2.500000".
        std::snprintf(buf, sizeof buf, "%lf", c->real);
        out.AppendAscii(buf);
        break;
    }
    case kCellInteger:
    case kCellBoolean: {
        char16_t digits[24];
        int32_t n = Decimal(c->integer, digits);
        out.Append(digits, n);
        break;
    }
    default: break;
    }
}

}  // namespace

int32_t ConcatText(CImdbInterpreter& in) {
    // The right operand was pushed last and so comes off the stack first.
    ImdbCell* b = in.PopCell();
    ImdbCell* a = in.PopCell();
    // The operands may sit in the cell whose buffer the result reuses.
    ImdbCell ca = a ? *a : ImdbCell{};
    ImdbCell cb = b ? *b : ImdbCell{};
    std::u16string ta, tb;
    // The characters are copied as well as the cells, because CellText starts by writing a
    // terminator at the front of the buffer it reuses. Without these copies an operand living
    // there would be lost before it is appended.
    if (a && (a->type == kCellText || a->type == kCellRawText) && a->text) ta.assign(a->text, size_t(a->length));
    if (b && (b->type == kCellText || b->type == kCellRawText) && b->text) tb.assign(b->text, size_t(b->length));
    ca.text = ta.data();
    cb.text = tb.data();
    CellText out(in);
    AppendValue(out, a ? &ca : nullptr);
    AppendValue(out, b ? &cb : nullptr);
    if (!out.Ok() && out.Length() == 0) return in.PushNull(kCellText);
    return out.Push(0);
}

// Reduces the first column of the subselect's rows to one value. Rows with a null are skipped; for
// numbers the last remaining row wins, while text and binary rows are joined without a separator:
// "ab" and "c" give "abc".
int32_t SubselectValue(CImdbInterpreter& in) {
    ImdbCell* sub = in.PopCell();
    ImdbRowSet* set = nullptr;
    if (!RunSubselect(in, sub, &set)) return 0;
    if (!set) return in.PushNull(kTypeInt);
    int32_t type = set->typeToken[0];
    int32_t group = Imdb::StorageKindOfType(type);
    bool boolean = type == -99 || type == -76 || type == -81 || type == kCellBoolean;
    bool integer = type == -95 || type == -93 || type == -91 || type == -90 || type == -89 || type == -86 ||
                   type == -85 || type == -97 || type == -83 || type == -50;
    bool floating = type == -94 || type == -88 || type == -87 || type == -84 || type == -58 || type == -57;
    bool text =
        type == -82 || type == -49 || type == -47 || type == -163 || type == -98 || type == -96 || type == kCellRawText;
    bool binary = type == -80 || type == -92;
    (void)group;
    int32_t result = 0;
    bool any = false;
    if (boolean || integer || floating) {
        int64_t i = 0;
        double d = 0;
        for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t)) {
            if (Imdb::ResultIsNull(set, t, 0)) continue;
            any = true;
            if (boolean)
                i = Imdb::ResultBool(set, t, 0);
            else if (integer)
                i = Imdb::ResultInt64(set, t, 0);
            else
                d = Imdb::ResultDouble(set, t, 0);
        }
        if (!any)
            result = in.PushNull(type);
        else
            result = floating ? in.PushDouble(d) : in.PushInteger(i);
    } else if (text || binary) {
        CellText out(in);
        for (ImdbTuple* t = Imdb::FirstTuple(set); t; t = Imdb::NextTuple(t)) {
            if (Imdb::ResultIsNull(set, t, 0)) continue;
            any = true;
            int32_t n = 0;
            if (text) {
                const char16_t* v = Imdb::ResultText(set, t, 0, &n);
                out.Append(v, n);
            } else {
                const void* v = Imdb::ResultData(set, t, 0, &n);
                // Binary data is taken over as UTF-16 units, two bytes each, so 6 bytes add 3
                // units.
                out.Append(static_cast<const char16_t*>(v), n / 2);
            }
        }
        result = any ? out.Push(0) : in.PushNull(type);
    } else {
        result = in.PushNull(kCellText);
    }
    // The rows can go now because the result no longer points into them: numbers were pushed by
    // value and CellText copied the text.
    Imdb::FreeRowList(&in, set);
    return result;
}

int32_t RunSubselect(CImdbInterpreter& in, const ImdbCell* operand, ImdbRowSet** result) {
    return in.RunSubselect(operand, result);
}

// --- Nodes as XML text ----------------------------------------------------------

namespace {

// Writes nodes of one table into one CellText. It holds references to the interpreter and the
// output, and names and lengths are the table's token names as given by TokenNames, indexed by
// token - 1.
struct XmlWriter {
    CImdbInterpreter& in;
    CellText& out;
    ImdbTable* t;
    const char16_t* const* names;
    const int32_t* lengths;
    uint32_t count;
    bool escape;

    void Name(int32_t token) {
        if (token >= 1 && uint32_t(token) <= count) out.Append(names[token - 1], lengths[token - 1]);
    }
    // Without escaping the text goes out in one piece. Otherwise runs of plain characters are
    // copied whole between the five replaced ones: for a<b the pieces are "a", "&lt;" and, after
    // the loop, "b".
    void Text(const char16_t* v, int32_t n) {
        if (!v) return;
        if (!escape) {
            out.Append(v, n);
            return;
        }
        int32_t from = 0;
        for (int32_t i = 0; i < n; ++i) {
            const char16_t* e = v[i] == u'"'    ? u"&quot;"
                                : v[i] == u'&'  ? u"&amp;"
                                : v[i] == u'\'' ? u"&apos;"
                                : v[i] == u'<'  ? u"&lt;"
                                : v[i] == u'>'  ? u"&gt;"
                                                : nullptr;
            if (!e) continue;
            out.Append(v + from, i - from);
            out.Append(e, int32_t(std::char_traits<char16_t>::length(e)));
            from = i + 1;
        }
        out.Append(v + from, n - from);
    }
    void Pair(void* r) {
        Name(Token(r));
        out.Append(u"=\"", 2);
        int32_t n = 0;
        const char16_t* v = ValueOf(t, r, &n);
        Text(v, n);
        out.Append(u"\"", 1);
    }
    void EndTag(int32_t token) {
        out.Append(u"</", 2);
        Name(token);
        out.Append(u">", 1);
    }
    // An element and its subtree.
    bool Element(void* node) {
        ImdbXmlState* s = State(in);
        if (!s) return false;
        // The stack of open elements lives in the interpreter's XML state, so it must be emptied
        // before each element; one Element call cannot run inside another on the same interpreter.
        s->openCount = 0;
        int32_t base = Level(node);
        // d is the level of the last element started. At 0 it lies below the level of the first
        // node, so that node opens without closing anything.
        int32_t d = 0;
        const char16_t* pending = nullptr;
        int32_t pendingLength = 0;
        bool open = false;
        // A start tag stays unfinished until the next element row or the end, because attribute
        // rows come after their element's row. Only then can ">" and the element's own text be
        // written. When no tag is pending this does nothing.
        auto close = [&] {
            if (!open) return;
            out.Append(u">", 1);
            Text(pending, pendingLength);
            pending = nullptr;
            open = false;
        };
        auto start = [&](void* r) {
            // Refuses to open an element when the stack is full; the caller turns this into error
            // 1036.
            if (s->openCount >= kImdbXmlPathStack) return false;
            s->openElements[s->openCount++] = Token(r);
            out.Append(u"<", 1);
            Name(Token(r));
            pending = ValueOf(t, r, &pendingLength);
            open = true;
            return true;
        };
        std::vector<void*> attributes;
        for (void* r = node; r; r = Imdb::NextRow(t, r)) {
            int32_t l = Level(r);
            // The subtree ends at the next element on the node's own level or above. Attributes of
            // the node share its level, so for them the walk ends just below base. With base 2, an
            // attribute row at level 2 is kept and an element row at level 2 stops the loop.
            if (r != node && (IsAttribute(r) ? l < base : l <= base)) break;
            if (IsAttribute(r)) {
                // The attributes of an element in document order (the rows
                // keep them reversed).
                if (l == d && open) attributes.push_back(r);
                void* next = Imdb::NextRow(t, r);
                // The last attribute of a group is recognised by looking one row ahead, which is
                // when the collected ones can be written in reverse.
                bool last = !next || !IsAttribute(next) || Level(next) != l;
                if (last) {
                    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
                        out.Append(u" ", 1);
                        Pair(*it);
                    }
                    attributes.clear();
                }
                continue;
            }
            // Going deeper leaves the parent open, a sibling closes the previous element, and a
            // step back closes several. For rows a(2), b(3), c(3) the output is
            // <a><b></b><c></c></a>, with b closed when c arrives.
            if (l > d) {
                close();
            } else if (l == d) {
                close();
                if (s->openCount > 0) EndTag(s->openElements[--s->openCount]);
            } else {
                close();
                // Closes one element per level from d down to l, including the one at l, whose
                // sibling is about to start: from level 4 back to level 2 that makes three end
                // tags.
                for (int32_t k = d; k >= l && s->openCount > 0; --k) EndTag(s->openElements[--s->openCount]);
            }
            if (!start(r)) {
                in.Fail(1036);
                return false;
            }
            d = l;
        }
        // The last start tag may still be pending when the rows run out. It has to be finished
        // before the end tags of the elements still open are written, innermost first.
        close();
        while (s->openCount > 0) EndTag(s->openElements[--s->openCount]);
        return true;
    }
};

// Shared by PathXml and ListXml. For a path, the first node decides whether the nodes are written
// as attribute pairs; in list form each node is judged by itself. An error inside an element
// returns 0 without pushing the unfinished text.
int32_t WriteNodes(CImdbInterpreter& in, ImdbTable* t, const std::vector<void*>& nodes, bool listForm, bool distinct,
                   int32_t column) {
    uint32_t count = 0;
    const int32_t* lengths = nullptr;
    const char16_t* const* names = TokenNames(in, t, &count, &lengths);
    if (!names) return 0;
    CellText out(in);
    bool escape = in.m_connection && in.m_connection->m_xmlEscape == 2;
    XmlWriter w{in, out, t, names, lengths, count, escape};
    bool attributes = !listForm && !nodes.empty() && IsAttribute(nodes.front());
    SeenSet seen;
    std::vector<std::u16string> fragments;
    bool first = true;
    for (void* r : nodes) {
        if (attributes || (listForm && IsAttribute(r))) {
            // List form puts a blank before each attribute, the first included; path form puts
            // blanks between them, as in a="1" b="2".
            if (listForm || !first) out.Append(u" ", 1);
            w.Pair(r);
            first = false;
            continue;
        }
        // Remembers where this element's text begins, so that a repeated fragment can be cut off
        // again by setting the length back to this point.
        int32_t from = out.Length();
        if (!w.Element(r)) return 0;
        if (distinct && out.Ok()) {
            // The set keeps pointers: the fragments live until the end.
            fragments.emplace_back(out.Data() + from, size_t(out.Length() - from));
            const std::u16string& f = fragments.back();
            if (seen.SeenText(f.data(), int32_t(f.size()))) out.SetLength(from);
        }
        first = false;
    }
    return out.Push(column);
}

}  // namespace

int32_t PathXml(CImdbInterpreter& in) {
    LevelRead read = ReadLevel(in);
    if (!read.nodes) return read.result;
    ImdbCell* step = read.step;
    ImdbLevelArray& a = *read.nodes;
    if (a.count == 0) return in.PushNull(kCellText);
    std::vector<void*> nodes;
    for (uint32_t i = 0; i < a.count; ++i) nodes.push_back(reinterpret_cast<void*>(a.words[i]));
    return WriteNodes(in, TableOf(step), nodes, false, step->joinHints & kDistinct, step->column);
}

// Writes the nodes of a LET variable's run. The operand is copied and the copy marked list-bound,
// so Nodes follows the run while the operand keeps its own flags. An empty run gives an empty
// text, unlike PathXml, where no nodes give a null.
int32_t ListXml(CImdbInterpreter& in) {
    ImdbCell* token = in.PopCell();
    if (!token) return in.PushNull(kCellText);
    StepGroup g;
    g.steps[0] = token;
    g.count = 1;
    ImdbCell run = *token;
    run.joinHints |= kListBound;
    g.steps[0] = &run;
    std::vector<void*> nodes = Nodes(in, g);
    if (nodes.empty()) {
        CellText out(in);
        return out.Push(token->column);
    }
    return WriteNodes(in, TableOf(token), nodes, true, token->joinHints & kDistinct, token->column);
}

}  // namespace ImdbXml
