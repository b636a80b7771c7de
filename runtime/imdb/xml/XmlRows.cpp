// The state of an interpreter, the readers and makers of XML-table rows, the
// token-name arrays and the journal through which a failed statement puts
// its tables back as they were.
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlState.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/Dates.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Text.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// These four characters are the white space of XML itself; a no-break space, for instance, counts
// as text.
bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A token-name array block: count, then per token its text pointer and
// length. The core frees the block with the run's other table caches.
struct NameBlock {
    uint32_t count;
    uint32_t reserved;
    // The texts are not copied: each name set is the pointer ValueOf gave for its token row, so a
    // block must be forgotten once those rows are dropped.
    const char16_t** names;
    int32_t* lengths;
};

}  // namespace

// The state is built in place in a block of the process local pool and then reused. Undo and
// Commit read m_xml directly instead, so that ending a statement that recorded nothing does not
// allocate a state.
ImdbXmlState* State(CImdbInterpreter& in) {
    if (!in.m_xml) {
        void* block = Imdb::LocalAlloc(Pool(), sizeof(ImdbXmlState));
        if (!block) return nullptr;
        in.m_xml = new (block) ImdbXmlState();
    }
    return static_cast<ImdbXmlState*>(in.m_xml);
}

const char16_t* PathOf(const ImdbTable* t, const void* row, int32_t* length) {
    *length = int32_t(Imdb::RowDataLength(t, row, 3));
    return static_cast<const char16_t*>(Imdb::RowData(t, row, 3));
}

// A null VALUE gives a null pointer and length 0, so callers can tell it from a text by the
// pointer alone.
const char16_t* ValueOf(const ImdbTable* t, const void* row, int32_t* length) {
    if (ValueNull(row)) {
        *length = 0;
        return nullptr;
    }
    uint32_t n = 0;
    const void* text = Imdb::RowDataSpan(t, row, 4, &n);
    *length = int32_t(n);
    return static_cast<const char16_t*>(text);
}

void* NewRow(ImdbTable* t, const ImdbXmlRowDescription& d) {
    // Numbers travel in the pointer field itself, with their size beside it; only PATH and VALUE
    // are real pointers. A value of length 0 takes the same branch as no value at all, so an empty
    // text is stored as null.
    Imdb::ColumnValue v[7] = {{reinterpret_cast<const void*>(intptr_t(d.level)), 8, 0},
                              {reinterpret_cast<const void*>(intptr_t(d.token)), 8, 0},
                              {reinterpret_cast<const void*>(intptr_t(d.position)), 8, 0},
                              {d.path ? d.path : u"", d.pathLength, 0},
                              d.value && d.valueLength > 0 ? Imdb::ColumnValue{d.value, d.valueLength, 0}
                                                           : Imdb::ColumnValue{nullptr, 1, 1},
                              {reinterpret_cast<const void*>(intptr_t(d.attribute ? 1 : 0)), 1, 0},
                              {reinterpret_cast<const void*>(intptr_t(d.node)), 8, 0}};
    void* row = t->shared ? Imdb::SharedNewXmlRow(t, v) : Imdb::LocalNewXmlRow(t, v);
    // Kept only where the whole-number reading (which skips spaces alone)
    // and the double reading of the text give the same number.
    double number = 0;
    int32_t spaces = 0;
    while (d.value && spaces < d.valueLength && d.value[spaces] == u' ') ++spaces;
    // "  -12" keeps -12, while a tab before the digits leaves the row without a kept number,
    // although PlainNumber would accept it. Rows of shared tables keep none.
    if (row && !t->shared && d.value && spaces < d.valueLength && !IsWhite(d.value[spaces]) &&
        PlainNumber(d.value + spaces, d.valueLength - spaces, &number)) {
        auto* h = Imdb::RowHeader(row);
        // The double's eight bytes are laid over spare null-map words, and the flag tells
        // KeptNumber that they hold a number. Changing VALUE in place without clearing the flag
        // would leave XmlValueToDouble returning the old number.
        std::memcpy(&h->nullMap[kRowKeptNumberWord], &number, 8);
        h->flags |= kRowNumberKept;
    }
    return row;
}

namespace {

// Appends to a journal that starts at 256 entries and doubles when full. Entries must stay in the
// order the changes were made, because Undo walks them backwards.
void Note(CImdbInterpreter& in, const ImdbXmlChange& change) {
    ImdbXmlState* s = State(in);
    if (!s) return;
    if (s->changeCount == s->changeCapacity) {
        int32_t capacity = s->changeCapacity ? s->changeCapacity * 2 : 256;
        void* grown = Imdb::LocalRealloc(Pool(), s->changes, size_t(capacity) * sizeof(ImdbXmlChange));
        if (!grown) {
            // Without room the change cannot be taken back; the statement
            // fails with 7 rather than leaving a half-undone table.
            s->changesLost = true;
            // An error already set is kept, since it is the earlier cause.
            if (in.m_error == 0) in.m_error = Imdb::kErrOutOfLocalMemory;
            return;
        }
        // The member is replaced only after the reallocation succeeded, so on failure the earlier
        // entries can still be undone.
        s->changes = static_cast<ImdbXmlChange*>(grown);
        s->changeCapacity = capacity;
    }
    s->changes[s->changeCount++] = change;
}

}  // namespace

void NoteAdded(CImdbInterpreter& in, ImdbTable* t, void* row) { Note(in, {ImdbXmlChange::kAdded, t, row, nullptr, 0}); }

void NoteRemoved(CImdbInterpreter& in, ImdbTable* t, void* row, void* after) {
    Note(in, {ImdbXmlChange::kRemoved, t, row, after, 0});
}

// Reads the POSITION out of the row at the time of the call, so it must run before the new number
// is written.
void NotePosition(CImdbInterpreter& in, ImdbTable* t, void* row) {
    Note(in, {ImdbXmlChange::kPosition, t, row, nullptr, Slot(row, 88)});
}

void RemoveRow(CImdbInterpreter& in, ImdbTable* t, void* row) {
    // The predecessor has to be read while the row is still linked; Undo needs it to put the row
    // back in its place.
    void* after = Imdb::PrevRow(t, row);
    Imdb::TakeRowOut(t, row, false);
    NoteRemoved(in, t, row, after);
}

void Undo(CImdbInterpreter& in) {
    ImdbXmlState* s = static_cast<ImdbXmlState*>(in.m_xml);
    if (!s) return;
    ImdbTable* touched[32] = {};
    int touchedCount = 0;
    // Newest first, so that each row returns to the neighbours it had when it was taken out. With
    // rows A B C, removing B and then C records A as predecessor both times: backwards, C goes
    // after A and then B after A, giving A B C; forwards would give A C B.
    for (int32_t i = s->changeCount - 1; i >= 0; --i) {
        ImdbXmlChange& c = s->changes[i];
        switch (c.kind) {
        case ImdbXmlChange::kAdded:
            Imdb::TakeRowOut(c.table, c.row, false);
            Imdb::FreeTakenRow(c.table, c.row);
            break;
        case ImdbXmlChange::kRemoved:
            Imdb::RowHeader(c.row)->flags &= ~kRowDeleted;
            Imdb::LinkRowAfter(in.m_connection, c.table, c.after, c.row);
            break;
        case ImdbXmlChange::kPosition: SetSlot(c.row, 88, c.before); break;
        }
        bool known = false;
        // The list keeps a table from being reindexed more than once, however many of its rows
        // changed; the reindexing waits until the rows and positions are back.
        for (int k = 0; k < touchedCount; ++k) known = known || touched[k] == c.table;
        if (!known && touchedCount < 32) touched[touchedCount++] = c.table;
    }
    for (int k = 0; k < touchedCount; ++k) Imdb::ReindexTable(in.m_connection, touched[k]);
    s->changeCount = 0;
    // Tokens go after the rows, when the added nodes that used them are already gone. The cached
    // names are forgotten as well, as they point into token rows just dropped.
    for (int32_t i = s->tokenMarkCount - 1; i >= 0; --i) {
        DropTokensAbove(in.m_connection, s->tokenMarks[i].table, s->tokenMarks[i].tokens);
        ForgetTokenNames(in, s->tokenMarks[i].table);
    }
    s->tokenMarkCount = 0;
}

// Only the first call for a table in a statement sets a mark; a later one would record a counter
// that already includes new names.
void NoteTokens(CImdbInterpreter& in, ImdbTable* t) {
    ImdbXmlState* s = State(in);
    if (!s) return;
    for (int32_t i = 0; i < s->tokenMarkCount; ++i)
        if (s->tokenMarks[i].table == t) return;
    if (s->tokenMarkCount < 8) s->tokenMarks[s->tokenMarkCount++] = {t, t->tokenCounter};
}

void DropTokensAbove(CImdbConnection* connection, ImdbTable* t, uint32_t tokens) {
    if (!t || t->tokenCounter <= tokens) return;
    // The newer tokens stand at the head of the table: they alone are made
    // token rows for the drop, the older ones keep their state.
    std::vector<void*> older;
    // Token rows have level 0 and stand before the nodes, so the first other level ends the walk.
    // With a counter of 5 and `tokens` 3, rows 5 and 4 get null bit 5, while rows 3 to 1 lose it
    // if they had it and are remembered.
    for (void* r = Imdb::FirstRow(connection, t); r && Level(r) == 0; r = Imdb::NextRow(t, r)) {
        if (uint32_t(Token(r)) > tokens) {
            Imdb::SetBit(Imdb::RowHeader(r)->nullMap, 5);
        } else if (Imdb::IsColumnNull(r, 5)) {
            older.push_back(r);
            Imdb::ClearBit(Imdb::RowHeader(r)->nullMap, 5);
        }
    }
    Imdb::DropTokenRows(t);
    // Gives the surviving tokens back the bit that was cleared only to keep them out of the drop.
    for (void* r : older) Imdb::SetBit(Imdb::RowHeader(r)->nullMap, 5);
    t->tokenCounter = tokens;
}

// Removed rows were kept alive for Undo and are freed only here. Added rows now belong to their
// table and new positions stand, so those entries are simply forgotten; the journal's memory stays
// for the next statement.
void Commit(CImdbInterpreter& in) {
    ImdbXmlState* s = static_cast<ImdbXmlState*>(in.m_xml);
    if (!s) return;
    for (int32_t i = 0; i < s->changeCount; ++i)
        if (s->changes[i].kind == ImdbXmlChange::kRemoved) Imdb::FreeTakenRow(s->changes[i].table, s->changes[i].row);
    s->changeCount = 0;
    s->tokenMarkCount = 0;
}

const char16_t* const* TokenNames(CImdbInterpreter& in, ImdbTable* t, uint32_t* count, const int32_t** lengths) {
    int free = -1;
    for (int i = 0; i < kImdbTableCaches; ++i) {
        // Used entries are packed at the front, so the first empty one ends the search.
        // ForgetTokenNames keeps them packed.
        if (!in.m_tableCaches[i]) {
            if (free < 0) free = i;
            break;
        }
        if (in.m_tableCacheTables[i] == t) {
            // A hit is returned without comparing it with the table's token counter, which is why
            // ForgetTokenNames must follow a change of tokens.
            auto* b = static_cast<NameBlock*>(in.m_tableCaches[i]);
            *count = b->count;
            if (lengths) *lengths = b->lengths;
            return b->names;
        }
    }
    void* first = Imdb::FirstRow(in.m_connection, t);
    if (!first) {
        in.Fail(817);
        return nullptr;
    }
    // The newest token is at the head, so its number is the size needed. A table that starts with
    // a node row gets an empty array.
    uint32_t n = Level(first) == 0 && Token(first) > 0 ? uint32_t(Token(first)) : 0;
    // One block holds the header, n pointers and then n lengths, the pointers first for alignment.
    // With 8-byte pointers and n = 3, the names start at byte 24 and the lengths at 48.
    size_t bytes = sizeof(NameBlock) + size_t(n) * (sizeof(char16_t*) + sizeof(int32_t)) + 8;
    auto* b = static_cast<NameBlock*>(Imdb::LocalAlloc(Pool(), bytes));
    if (!b) {
        in.Fail(Imdb::kErrOutOfLocalMemory);
        return nullptr;
    }
    // A token number without a row keeps a null name and length 0, whereas a token row with a null
    // VALUE gets an empty text.
    std::memset(b, 0, bytes);
    b->count = n;
    b->names = reinterpret_cast<const char16_t**>(b + 1);
    b->lengths = reinterpret_cast<int32_t*>(b->names + n);
    for (void* row = first; row && Level(row) == 0; row = Imdb::NextRow(t, row)) {
        int32_t token = Token(row);
        if (token < 1 || uint32_t(token) > n) continue;
        int32_t length = 0;
        const char16_t* name = ValueOf(t, row, &length);
        b->names[token - 1] = name ? name : u"";
        b->lengths[token - 1] = length;
    }
    // A full cache keeps working without caching: the oldest entry goes.
    if (free < 0) {
        // An array returned earlier for the evicted table is freed here, so callers must not hold
        // one while asking for the names of other tables.
        Imdb::LocalFree(Pool(), in.m_tableCaches[0]);
        std::memmove(&in.m_tableCaches[0], &in.m_tableCaches[1], (kImdbTableCaches - 1) * sizeof(void*));
        std::memmove(&in.m_tableCacheTables[0], &in.m_tableCacheTables[1], (kImdbTableCaches - 1) * sizeof(void*));
        free = kImdbTableCaches - 1;
    }
    in.m_tableCaches[free] = b;
    in.m_tableCacheTables[free] = t;
    *count = n;
    if (lengths) *lengths = b->lengths;
    return b->names;
}

void ForgetTokenNames(CImdbInterpreter& in, ImdbTable* t) {
    for (int i = 0; i < kImdbTableCaches && in.m_tableCaches[i]; ++i) {
        if (in.m_tableCacheTables[i] != t) continue;
        Imdb::LocalFree(Pool(), in.m_tableCaches[i]);
        // The last used entry moves into the gap, so no hole is left to end a search too early.
        int last = i;
        while (last + 1 < kImdbTableCaches && in.m_tableCaches[last + 1]) ++last;
        in.m_tableCaches[i] = in.m_tableCaches[last];
        in.m_tableCacheTables[i] = in.m_tableCacheTables[last];
        in.m_tableCaches[last] = nullptr;
        in.m_tableCacheTables[last] = nullptr;
        return;
    }
}

// Only the first character decides: "0", "false" and "007" are false, "no" and " 0" are true, and
// a null or empty value is false.
bool XmlValueToBool(const ImdbTable* t, const void* row) {
    int32_t n = 0;
    const char16_t* v = ValueOf(t, row, &n);
    if (!v || n == 0) return false;
    if (v[0] == u'0' || v[0] == u'F' || v[0] == u'f') return false;
    return true;
}

namespace {

// `which` selects date (0), date with time (1) or time (2). The order of day, month and year comes
// from the connection, or is 1 without one; times need none. A parse error goes to the error word
// and INT64_MIN is returned.
int64_t ParseWith(CImdbInterpreter& in, const ImdbTable* t, const void* row, int which) {
    int32_t n = 0;
    const char16_t* v = ValueOf(t, row, &n);
    int32_t error = 0;
    int32_t order = in.m_connection ? in.m_connection->m_dateOrder : 1;
    int64_t r = which == 0   ? Imdb::ParseDate(v ? v : u"", n, order, &error)
                : which == 1 ? Imdb::ParseDateTime(v ? v : u"", n, order, &error)
                             : Imdb::ParseTime(v ? v : u"", n, &error);
    if (error) {
        in.Fail(error);
        return INT64_MIN;
    }
    return r;
}

}  // namespace

int64_t XmlValueToDate(CImdbInterpreter& in, const ImdbTable* t, const void* row) { return ParseWith(in, t, row, 0); }
int64_t XmlValueToDateTime(CImdbInterpreter& in, const ImdbTable* t, const void* row) {
    return ParseWith(in, t, row, 1);
}
int64_t XmlValueToTime(CImdbInterpreter& in, const ImdbTable* t, const void* row) { return ParseWith(in, t, row, 2); }

bool PlainNumber(const char16_t* v, int32_t n, double* number) {
    int32_t j = 0;
    while (j < n && IsWhite(v[j])) ++j;
    bool negative = j < n && v[j] == u'-';
    if (j < n && (v[j] == u'-' || v[j] == u'+')) ++j;
    int32_t first = j;
    int64_t whole = 0;
    while (j < n && j - first < 16 && v[j] >= u'0' && v[j] <= u'9') whole = whole * 10 + (v[j++] - u'0');
    int32_t digits = j - first;
    char16_t next = j < n ? v[j] : 0;
    // " 42abc" gives 42, as strtod would, but "12.5", "1e3" and "0x1F" are refused because their
    // value goes on after the digits. On refusal `number` is left untouched.
    bool ends =
        !(next >= u'0' && next <= u'9') && next != u'.' && next != u'e' && next != u'E' && next != u'x' && next != u'X';
    if (digits == 0 || digits > 15 || !ends) return false;
    *number = negative ? -double(whole) : double(whole);
    return true;
}

double XmlValueToDouble(const ImdbTable* t, const void* row) {
    double kept = 0;
    if (KeptNumber(row, &kept)) return kept;
    int32_t n = 0;
    const char16_t* v = ValueOf(t, row, &n);
    if (!v) return 0;
    // Whole numbers of up to 15 digits, the usual node value, are exact as
    // doubles: read them without strtod. Anything else (a point, an
    // exponent, hex, inf, longer digit runs) goes the general way.
    if (PlainNumber(v, n, &kept)) return kept;
    char ascii[64];
    int32_t k = 0;
    int32_t i = 0;
    while (i < n && IsWhite(v[i])) ++i;
    for (; i < n && k < 63; ++i) {
        char16_t c = v[i];
        // The text is narrowed to char for strtod, so a character beyond ASCII ends it; narrowed,
        // it could turn into a different one. A text with no number at the start gives 0.
        if (c > 127) break;
        ascii[k++] = char(c);
    }
    ascii[k] = 0;
    return std::strtod(ascii, nullptr);
}

// The longest result, that of INT64_MIN, has 20 characters and the closing zero, which is what the
// count below stops at.
int32_t Decimal(int64_t v, char16_t* buf) {
    Imdb::Int64ToText(v, buf);
    int32_t n = 0;
    while (buf[n]) ++n;
    return n;
}

}  // namespace ImdbXml
