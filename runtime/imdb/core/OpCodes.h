// The program form of the engine and its operation code table: what the
// statement compiler emits and the interpreter runs.
//
// A program is an array of ImdbWord. Word 0 of a block is its header: four
// times the number of table slots of the query, as the compiler writes it
// (the interpreter sizes its tuples from the slot count, with pointer-sized
// slots). From word 1 on every fetched word is an entry point taken from
// ImdbOpcodeTable; the push-operand word (code 92) is followed by one operand
// word (a pointer to an ImdbCell, a table pointer or a small integer), and
// every phase and inline segment ends with the stop word (code 93).
#pragma once

#include "runtime/imdb/core/Cell.h"

#include <cstddef>
#include <cstdint>

// One program word: pointer-sized, since most words hold an entry point or
// a pointer to a cell.
using ImdbWord = uintptr_t;

// An entry point: no arguments, the interpreter comes from the current-
// interpreter pointer; nonzero to continue, 0 to stop the phase or segment.
using ImdbOperation = int32_t (*)();

enum ImdbOpcode : int32_t {
    // Functions 1 to 14: a signature in the table; the compiler checks calls
    // against it (error 513) and pushes the arguments before the code.
    kOpLtrim = 1,
    kOpRtrim = 2,
    kOpUpper = 3,
    kOpLower = 4,
    kOpToDate = 5,
    kOpToNumber = 6,
    kOpLeft = 7,
    kOpRight = 8,
    kOpMid = 9,
    kOpRegexp = 10,
    kOpNChar = 11,
    kOpSubstring = 12,
    kOpCharIndex = 13,
    kOpRegIndex = 14,
    kOpLastFunction = 14,

    kOpSetColumn = 30,
    kOpQuantifierAll = 31,
    kOpQuantifierAny = 32,
    kOpQuantifierSome = 33,
    kOpAdd = 38,
    kOpSubtract = 39,
    kOpMultiply = 40,
    kOpDivide = 41,
    kOpModulo = 42,
    kOpAnd = 43,
    kOpOr = 44,
    kOpNot = 45,
    // Four groups of six comparisons, each <, <=, =, >=, >, <>: plain, right
    // outer mark, left outer mark, both marks. All run the same comparison.
    kOpCompareLess = 46,
    kOpCompareLessEqual = 47,
    kOpCompareEqual = 48,
    kOpCompareGreaterEqual = 49,
    kOpCompareGreater = 50,
    kOpCompareNotEqual = 51,
    kOpCompareRightOuter = 52,
    kOpCompareLeftOuter = 58,
    kOpCompareBothOuter = 64,
    kOpIn = 70,
    kOpNotIn = 71,
    kOpLike = 72,
    kOpNotLike = 73,
    kOpNear = 74,
    kOpExists = 75,
    kOpNotExists = 76,
    kOpBetween = 77,
    kOpNotBetween = 80,
    kOpCount = 81,
    kOpDistinct = 82,
    kOpAvg = 83,
    kOpSum = 84,
    kOpMin = 85,
    kOpMax = 86,
    kOpProject = 87,
    kOpGroupBy = 88,
    kOpDeleteRows = 89,
    kOpUpdateRows = 90,
    kOpInsertValues = 91,
    kOpPushOperand = 92,
    kOpStop = 93,
    kOpFilterLess = 94,
    kOpFilterLessEqual = 95,
    kOpFilterEqual = 96,
    kOpFilterGreaterEqual = 97,
    kOpFilterGreater = 98,
    kOpFilterNotEqual = 99,
    kOpFilterIn = 100,
    kOpFilterNotIn = 101,
    kOpFilterLike = 102,
    kOpFilterNotLike = 103,
    kOpFilterBetween = 104,
    kOpFilterNotBetween = 105,
    kOpFilterCondition = 106,
    kOpFromList = 107,
    kOpJoinList = 108,
    kOpNewRowSet = 109,
    kOpRowSetFromRowLists = 110,
    kOpFilterRowSet = 111,
    kOpUpdateComputed = 112,
    kOpCalcProject = 113,
    kOpGroupByHaving = 114,
    kOpOrderBy = 115,
    kOpInsertSelect = 116,
    kOpLoad = 117,
    kOpSave = 118,
    // 119 to 132, 135 to 161, 163 to 176, 178 to 184, 186 to 205, 208,
    // 210 to 229: operations of the XML tables and XQuery.
    kOpXLoadFiles = 119,
    kOpXSaveFile = 120,
    kOpXFilterFirst = 121,
    kOpXFilterLast = 132,
    kOpResetSlotList = 133,
    kOpFilterSlotList = 134,
    kOpXSelectPath = 135,
    kOpXSelectPathIndexed = 136,
    kOpXSelectPathWhere = 137,
    kOpXCompareFirst = 138,
    kOpXCompareLast = 149,
    kOpXCount = 150,
    kOpXSum = 151,
    kOpXAvg = 152,
    kOpXMax = 153,
    kOpXMin = 154,
    kOpXValue = 155,
    kOpCompareOperandsLess = 156,  // 156 to 161: the six kinds in order
    kOpRowSetFromSlotList = 162,
    kOpPushFalse = 177,
    kOpStoreRowCount = 185,
    kOpUseTable = 206,
    kOpDropTable = 207,
    kOpDropTokenRows = 209,
    kOpClearTable = 230,
    kOpTop = 231,
    kOpGroupByIndex = 232,
    kOpGroupByIndexHaving = 233,
    kOpDeleteAll = 234,
    kOpRowSetByCondition = 235,
    kOpDistinctCalculated = 236,
    kOpJoinOnColumn = 238,
    kOpJoinOnCondition = 239,
    kOpEnsureRowSet = 240,
    kOpGrab = 241,
    kOpFilterNear = 242,

    kOpcodeCount = 243,
};

// Comparison kinds passed to the shared comparison bodies (the tokens of
// the comparison operators).
enum ImdbCompareKind : int32_t {
    kCmpLess = -1,
    kCmpLessEqual = -2,
    kCmpEqual = -3,
    kCmpNotEqual = -4,
    kCmpGreaterEqual = -5,
    kCmpGreater = -40,
};

// One entry per code. Only codes 1 to 14 have a signature (type tokens -49
// text, -50 integer, -58 double; 0 for no argument). A free code has a null
// entry point.
struct ImdbOpcodeEntry {
    int32_t resultType;
    int32_t argumentCount;
    int32_t argumentTypes[3];
    ImdbOperation entry;
};

extern const ImdbOpcodeEntry ImdbOpcodeTable[kOpcodeCount];

namespace Imdb {

// The words of a connection's statement area. The analysed statement uses
// at most kAnalysedStatementWords; the program built over it may be longer,
// so the area is larger and the compiler must stay within it.
inline constexpr size_t kAnalysedStatementWords = 513;
inline constexpr size_t kProgramAreaWords = 8192;

// The program word of a code: its entry point, or 0 for a free code or a
// code outside the table.
ImdbWord OpcodeWord(int32_t code);

// The code whose entry point a program word holds, or -1. Codes that share
// one entry point (32 and 33) give the lower code.
int32_t OpcodeOfWord(ImdbWord word);

}  // namespace Imdb
