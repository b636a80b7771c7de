// ImdbCell: the value cell of the engine, at once the compiler's token, a
// compiled operand and the interpreter's temporary value, and the type
// tokens that cells carry.
#pragma once

#include <cstddef>
#include <cstdint>

// A double cut toward zero: NaN reads as 0 and values past the 64-bit range
// stop at its ends (the plain conversion is undefined there).
inline int64_t ImdbTruncate(double d) {
    return d != d ? 0 : d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : int64_t(d);
}

// Type tokens of cells. They share the numbering of the statement
// tokenizer's keyword kinds, so a token can be run as an operand unchanged.
enum ImdbCellType : int32_t {
    kCellNone = 0,
    kCellColumn = -48,  // column operand: column, slot, table
    kCellText = -49,  // text, length; a temporary cell owns the buffer
    kCellInteger = -50,  // integer
    kCellDouble = -58,  // real
    kCellNull = -101,  // nullType: the type the null stands for
    kCellBoolean = -119,  // integer 0 or 1
    kCellRawText = -140,  // text taken verbatim from the statement (not owned)
    kCellAllColumns = 42,  // "*" of a projection: table, slot
    kCellSubselectKept = 520,  // code: header word of the subselect program
    kCellSubselectRerun = 521,  // the same, run again at every use
};

// Declared column types that appear in table descriptions and the catalog.
enum ImdbColumnType : int32_t {
    kTypeChar = -47,
    kTypeNumber = -50,
    kTypeReal = -57,
    kTypeBoolean = -76,
    kTypeBlob = -80,
    kTypeBool = -81,
    kTypeCharacter = -82,
    kTypeCounter = -83,
    kTypeCurrency = -84,
    kTypeDate = -85,
    kTypeDateTime = -86,
    kTypeDouble = -87,
    kTypeFloat = -88,
    kTypeInt = -89,
    kTypeInteger = -90,
    kTypeLong = -91,
    kTypeLongBinary = -92,
    kTypeShort = -93,
    kTypeSingle = -94,
    kTypeSmallInt = -95,
    kTypeText = -96,
    kTypeTime = -97,
    kTypeVarChar = -98,
    kTypeYesNo = -99,
    kTypeGuid = -163,
    kTypeNChar = -316,
};

// Index access of a column operand on the probed side of a join or IN test.
inline constexpr int32_t kIndexAccessUnique = 2;
inline constexpr int32_t kIndexAccessMulti = 3;

// Join hints and flags set by the compiler and the join planner.
inline constexpr uint32_t kJoinHintCondition = 4;
inline constexpr uint32_t kJoinHintMultiColumn = 8;
inline constexpr uint32_t kJoinKeepLeft = 16;
inline constexpr uint32_t kJoinPlanOnly = 32;
inline constexpr uint32_t kJoinKeepRight = 64;

// Twenty words as in the 32-bit original, with the words that hold an
// address widened to pointers: the 104-byte record below. The compiler's
// token is this same record, so every word keeps its token meaning too
// (word numbers in the comments).
struct ImdbCell {
    int32_t type;  // 0: type token / token kind
    int32_t column;  // 1: column from 0; -1 on an INSERT target: all columns
    int32_t slot;  // 2: table slot (-32..-1: an enclosing query's), subselect number
    int32_t length;  // 3: text length in code units; buffer length of a temporary text
    int32_t indexAccess;  // 4: kIndexAccessUnique / kIndexAccessMulti
    int32_t nullType;  // 5: null cells: the type the null stands for; tokens: column type
    uint32_t joinHints;  // 6: token flags
    uint32_t joinFlags;  // 7: XQuery flags
    int32_t word8;  // 8
    void* table;  // 9: table, or the header word of a subselect program
    void* word10;  // 10
    void* word11;  // 11
    int32_t word12;  // 12
    int32_t word13;  // 13
    int64_t integer;  // 14-15: integer, boolean, multi-column join keys (one byte each)
    double real;  // 16-17
    char16_t* text;  // 18: not necessarily terminated: length counts it
    void* word19;  // 19
};

static_assert(offsetof(ImdbCell, table) == 40);
static_assert(offsetof(ImdbCell, integer) == 72);
static_assert(sizeof(ImdbCell) == 104);

namespace Imdb {

// One value to store into a column, or (data only) one cell of a result
// tuple: the interpreter's value list and the row builder's descriptors.
// Numbers (kinds 1, 2, 5) point at 8 bytes, texts at their code units,
// binary data at its bytes; a boolean column carries its value in the data
// word itself. Length 0, or length 1 with the null flag, is a null.
struct ColumnValue {
    const void* data;  // a tuple's list ends at a null data word
    int32_t length;  // code units of a text, bytes of binary data, 8 for numbers, 1 for a boolean
    int32_t isNull;
};

}  // namespace Imdb
