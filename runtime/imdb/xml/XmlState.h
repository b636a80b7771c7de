// The XML library's state of one interpreter and the readers of XML-table
// rows that every XML and XQuery operation shares.
//
// An XML table has the columns LEVEL, TOKEN, POSITION, PATH, VALUE, ATTRIB
// and NODEID; its node rows keep their numbers at 72, 80, 88 and 112, PATH
// and VALUE as text blocks, ATTRIB as bit 5 of the boolean map.
#pragma once

#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/Table.h"

#include <cstdint>
#include <cstring>

struct ImdbRowSet;

inline constexpr int kImdbXmlPathUnits = 255;  // a PATH text
inline constexpr int kImdbXmlPathStack = 127;  // open elements
inline constexpr int kImdbXmlAttributes = 255;  // attributes of one element
inline constexpr int32_t kImdbXmlTextUnits = 1048576;  // text of one element
inline constexpr int kImdbXmlLevels = 256;

// The fragment wrapper: texts of several top-level elements are fed inside
// it; the element itself never becomes a row.
inline constexpr char16_t kImdbFragmentWrapper[] = u"ui4d3ugf878de";

// One node row to make.
struct ImdbXmlRowDescription {
    int32_t level;
    int32_t token;
    int32_t position;
    const char16_t* path;
    int32_t pathLength;
    const char16_t* value;  // null: no value
    int32_t valueLength;
    bool attribute;
    int32_t node;  // 0: the table's next node number
};

// One change of an update or load, kept until the statement ends so that a
// failure can be undone.
struct ImdbXmlChange {
    enum Kind : int32_t { kAdded, kRemoved, kPosition } kind;
    ImdbTable* table;
    void* row;
    void* after;  // kRemoved: the row it followed (null: the head)
    int64_t before;  // kPosition: the old POSITION
};

struct ImdbXmlState {
    // Loading.
    ImdbTable* target = nullptr;
    int32_t level = 0;
    const char16_t* selection = nullptr;
    int32_t selectionLength = 0;
    char16_t outside[kImdbXmlPathUnits + 1] = {};
    int32_t outsideLength = 0;
    char16_t path[kImdbXmlPathUnits + 1] = {};
    int32_t pathLength = 0;
    int32_t pathLengths[kImdbXmlPathStack] = {};
    int32_t pathDepth = 0;
    char16_t* text = nullptr;  // kImdbXmlTextUnits + 1 units while a parse runs
    int32_t textLength = 0;
    bool skipWhite = false;
    bool pending = false;
    ImdbXmlRowDescription pendingRow{};
    char16_t pendingPath[kImdbXmlPathUnits + 1] = {};
    void* attributes[kImdbXmlAttributes] = {};
    int32_t attributeCount = 0;
    int32_t loadError = 0;  // a limit met inside a parser callback
    void* parser = nullptr;
    bool recording = false;  // rows appended are journalled

    // Export and the XML text of node sets.
    int32_t openElements[kImdbXmlPathStack] = {};
    int32_t openCount = 0;
    char16_t* textResult = nullptr;
    int32_t textResultLength = 0;

    // Predicates.
    void* predicateContext = nullptr;
    void* predicateCandidate = nullptr;
    void* scopeRow = nullptr;
    void* scopeEnd = nullptr;
    int32_t nesting[2] = {};

    // Changes of the running statement, for undo.
    // Token counters of the tables an update touches, as they were.
    struct TokenMark {
        ImdbTable* table;
        uint32_t tokens;
    } tokenMarks[8] = {};
    int32_t tokenMarkCount = 0;
    ImdbXmlChange* changes = nullptr;
    int32_t changeCount = 0;
    int32_t changeCapacity = 0;
    bool changesLost = false;
};

namespace ImdbXml {

// The state of an interpreter, made on first use (null without memory).
ImdbXmlState* State(CImdbInterpreter& in);

// Makes a row current for a slot: a slot of the running statement (0-31)
// with its alias, or an alias or an enclosing statement's slot (-32..-1).
inline void SetRow(CImdbInterpreter& in, int slot, void* row) {
    if (slot >= 0 && slot < kImdbSlots)
        in.SetCurrentRow(slot, row);
    else if (slot >= -kImdbSlots && slot < 0)
        in.m_currentRows[slot] = row;
}

// Row readers.
inline int64_t Slot(const void* row, uint32_t offset) {
    int64_t v;
    std::memcpy(&v, static_cast<const char*>(row) + offset, 8);
    return v;
}
inline void SetSlot(void* row, uint32_t offset, int64_t v) { std::memcpy(static_cast<char*>(row) + offset, &v, 8); }
inline int32_t Level(const void* row) { return int32_t(Slot(row, 72)); }
inline int32_t Token(const void* row) { return int32_t(Slot(row, 80)); }
inline int32_t Position(const void* row) { return int32_t(Slot(row, 88)); }
inline int32_t NodeId(const void* row) { return int32_t(Slot(row, 112)); }
inline bool IsAttribute(const void* row) { return Imdb::TestBit(static_cast<const ImdbRowHeader*>(row)->boolMap, 5); }
inline bool ValueNull(const void* row) { return Imdb::IsColumnNull(row, 4); }
inline bool IsXml(const ImdbTable* t) { return t && (t->flags & kTableXml); }
const char16_t* PathOf(const ImdbTable* t, const void* row, int32_t* length);
// Null for a null VALUE.
const char16_t* ValueOf(const ImdbTable* t, const void* row, int32_t* length);

// A node row of the description (not linked, not indexed), or null.
void* NewRow(ImdbTable* t, const ImdbXmlRowDescription& d);

// Changes of the running statement. Recorded rows are taken back by Undo;
// Commit forgets them and frees the rows that were removed.
void NoteAdded(CImdbInterpreter& in, ImdbTable* t, void* row);
void NoteRemoved(CImdbInterpreter& in, ImdbTable* t, void* row, void* after);
void NotePosition(CImdbInterpreter& in, ImdbTable* t, void* row);
// Removes a row for good at the end of the statement: out of the table and
// its indexes now, freed by Commit, put back by Undo.
void RemoveRow(CImdbInterpreter& in, ImdbTable* t, void* row);
void Undo(CImdbInterpreter& in);
// Notes a table's token counter before an update interns names into it.
void NoteTokens(CImdbInterpreter& in, ImdbTable* t);
// Removes the tokens numbered above `tokens` with their rows and entries.
void DropTokensAbove(CImdbConnection* connection, ImdbTable* t, uint32_t tokens);
void Commit(CImdbInterpreter& in);

// Names of a table by token number (index token - 1), cached per run; null
// with 817 or 7 in the error word. count receives the array's size.
const char16_t* const* TokenNames(CImdbInterpreter& in, ImdbTable* t, uint32_t* count,
                                  const int32_t** lengths = nullptr);
// Forgets the cached names of a table (after its tokens changed).
void ForgetTokenNames(CImdbInterpreter& in, ImdbTable* t);

// The number a node row kept at its making (kRowNumberKept), or false.
inline bool KeptNumber(const void* row, double* number) {
    const auto* h = static_cast<const ImdbRowHeader*>(row);
    if (!(h->flags & kRowNumberKept)) return false;
    std::memcpy(number, &h->nullMap[kRowKeptNumberWord], 8);
    return true;
}

// A whole number of up to 15 digits (exact as a double) after leading
// white space, with an optional sign, ended by anything that cannot go on
// a number; false for every other text.
bool PlainNumber(const char16_t* v, int32_t n, double* number);

// Typed reading of VALUE (callers handle a null VALUE first).
bool XmlValueToBool(const ImdbTable* t, const void* row);
int64_t XmlValueToDate(CImdbInterpreter& in, const ImdbTable* t, const void* row);
int64_t XmlValueToDateTime(CImdbInterpreter& in, const ImdbTable* t, const void* row);
int64_t XmlValueToTime(CImdbInterpreter& in, const ImdbTable* t, const void* row);
double XmlValueToDouble(const ImdbTable* t, const void* row);

// The decimal text of a number into buf (at least 24 units); its length.
int32_t Decimal(int64_t v, char16_t* buf);

}  // namespace ImdbXml
