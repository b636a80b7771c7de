// CImdbCodeBuilder: turns an analysed statement into the program of
// operation words that the interpreter runs, block by block, with the query
// planner's choices (restriction order, scans, joins) and the expression
// check that types every operand range before code is emitted.
//
// The builder reads the analysed statement from the parser's own area and
// writes the program into the caller's program area, whose capacity it
// checks on every word: a program too large for it is error 18 instead of a
// write past its end.
#pragma once

#include "runtime/imdb/compiler/ImdbParser.h"
#include "runtime/imdb/core/OpCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// One operand range of a condition, select item or SET item, by word
// indexes of the analysed statement.
struct ImdbPredicate {
    int32_t first;
    int32_t last;
    void* table;
    int32_t score;
    int32_t kind;  // 1 AND, 2 OR, 3 mixed, 4 restriction, 5 constant, 6 join, 7 scan, 9 hash join, 10 merged
    int32_t complex;
    int32_t slot;
    int32_t resultClass;
    int32_t joinSlotA;
    int32_t joinSlotB;
    uint64_t joinColumnsA;
    uint64_t joinColumnsB;
};

namespace ImdbPredicateKind {
inline constexpr int32_t kAnd = 1;
inline constexpr int32_t kOr = 2;
inline constexpr int32_t kMixed = 3;
inline constexpr int32_t kRestriction = 4;
inline constexpr int32_t kConstant = 5;
inline constexpr int32_t kJoin = 6;
inline constexpr int32_t kScan = 7;
inline constexpr int32_t kHashJoin = 9;
inline constexpr int32_t kMerged = 10;
inline constexpr int32_t kNot = 11;  // a top-level NOT before folding
}  // namespace ImdbPredicateKind

inline constexpr int kImdbBuildStack = 128;
inline constexpr int kImdbMaxRanges = 128;
inline constexpr int kImdbTableList = 32;

// Computed mark of temporary operands (word 6) and the outer-join marks of
// join operands (word 7).
inline constexpr uint32_t kImdbComputedMark = 0x4;
inline constexpr uint32_t kImdbHashJoinMark = 0x8;
inline constexpr uint32_t kImdbEqualityMark = 0x40000;

// The tables of one block, for binding and locking.
struct ImdbTableList {
    void* tables[kImdbTableList + 1];
    int32_t slots[kImdbTableList + 1];
    int32_t count;
};

class CImdbCodeBuilder {
public:
    explicit CImdbCodeBuilder(IImdbCatalog* catalog);

    IImdbCatalog* catalog;

    // Input: the analysed statement.
    intptr_t* in = nullptr;  // the checks rewrite literals and operand order in place
    int32_t inCount = 0;
    int32_t ip = 0;

    // Output: the program area.
    ImdbWord* out = nullptr;
    size_t capacity = 0;
    size_t op = 0;
    size_t written = 0;  // words of the area written so far, the end zero included

    ImdbToken* stack[kImdbBuildStack] = {};
    int32_t sp = 0;
    // Word index of the operand entry of each stack entry, -1 for results.
    int32_t stackWord[kImdbBuildStack] = {};

    ImdbToken* subselects[kImdbMaxSubselects + 1] = {};
    ImdbPredicate* heap[kImdbMaxRanges] = {};
    int32_t heapCount = 0;

    ImdbToken temps[kImdbMaxRanges] = {};
    int32_t tempCount = 0;

    int32_t error = 0;
    // The statement token the error belongs to, when one is known.
    const ImdbToken* errorToken = nullptr;
    char16_t decimalSeparator = u'.';
    // TOP of a select list whose block sorts: it cuts the sorted rows.
    ImdbToken* pendingTop = nullptr;

    // A block's WHERE is planned before its ON joins run, and a join builds
    // its rows from the tables' row lists: a WHERE term over the joined rows
    // (of several tables, with a correlated subselect, always false, or any
    // term beside an outer join, whose unmatched rows come only from the
    // join) is held back and filters the joined rows after the joins.
    bool joinsFollow = false;
    bool outerJoinsFollow = false;
    ImdbPredicate deferred[kImdbMaxRanges] = {};
    int32_t deferredCount = 0;

    // The XQuery generators' records (XqueryState.h), owned by the
    // connection's compiler.
    struct ImdbXqueryBuild* xq = nullptr;

    int Fail(int32_t code);
    // The same, naming the token at fault (its index becomes the position).
    int FailAt(int32_t code, const ImdbToken* at);
    // One program word; error 18 when the area is full. The word after the
    // last one written is kept 0.
    int Emit(ImdbWord word);
    int EmitOp(int32_t code);
    int EmitPush(const void* operand);
    int EmitPushNumber(intptr_t number);
};

// Token helpers shared by the builder, the planner and the expression check.
namespace ImdbBuild {

inline ImdbToken* OperandAt(const CImdbCodeBuilder* b, int32_t i) { return reinterpret_cast<ImdbToken*>(b->in[i + 1]); }

inline bool IsColumn(const ImdbToken* t) { return t && t->type == ImdbKind::kName; }
inline bool IsComputed(const ImdbToken* t) { return t && (t->joinHints & kImdbComputedMark); }
inline bool IsSubselect(const ImdbToken* t) {
    return t && (t->type == ImdbKind::kSubselect || t->type == ImdbKind::kCorrelatedSubselect);
}
inline bool IsArgument(const ImdbToken* t) { return t && t->type == 63; }

// A working copy of `from` (or an empty token) in the builder's temporaries;
// null with error 504 when they are used up.
inline ImdbToken* NewTemp(CImdbCodeBuilder* b, const ImdbToken* from, int32_t type) {
    if (b->tempCount >= kImdbMaxRanges) {
        b->Fail(504);
        return nullptr;
    }
    ImdbToken* t = &b->temps[b->tempCount++];
    if (from)
        *t = *from;
    else
        std::memset(static_cast<void*>(t), 0, sizeof *t);
    if (type != 0) t->type = type;
    return t;
}

inline ImdbToken* ComputedColumn(CImdbCodeBuilder* b, const ImdbToken* from) {
    ImdbToken* t = NewTemp(b, from, 0);
    if (t) t->joinHints |= kImdbComputedMark;
    return t;
}

}  // namespace ImdbBuild

namespace Imdb {

// Builds the program of the analysed statement (inCount words) into
// `program` (capacity words). 1 on success, also for an empty statement;
// 0 with the builder's error. writeFlag is set for statements that change
// data; tables receives the tables of the first block (null-terminated).
int BuildCode(CImdbCodeBuilder* builder, ImdbAnalysedStatement* statement, int32_t inCount, ImdbWord* program,
              size_t capacity, int32_t* writeFlag, void** tables);

int PushBuildOperand(CImdbCodeBuilder* builder, ImdbToken* token, int32_t word = -1);
ImdbToken* PopBuildOperand(CImdbCodeBuilder* builder, int32_t* word = nullptr);
int EmitSegmentCode(CImdbCodeBuilder* builder, const ImdbPredicate& range);

// Expression check and types.
int CheckExpression(CImdbCodeBuilder* builder, ImdbPredicate& range, bool aggregatesForbidden);
int CheckOperandTypes(CImdbCodeBuilder* builder, ImdbToken* left, ImdbToken* right);
bool ColumnTypesCompatible(int32_t a, int32_t b);
int32_t TypeTokenClass(int32_t type);

// Planning.
int ClassifyPredicate(CImdbCodeBuilder* builder, ImdbPredicate& range);
int32_t PredicateScore(CImdbCodeBuilder* builder, int32_t code, ImdbToken* column, ImdbToken* other);
int PlanWhere(CImdbCodeBuilder* builder, ImdbTableList& tables);
int BindFromTables(CImdbCodeBuilder* builder, ImdbTableList& tables);
int PlanJoinConditions(CImdbCodeBuilder* builder, ImdbTableList& tables, bool whereSeen);

// Select lists, grouping, ordering.
int BuildSelectList(CImdbCodeBuilder* builder);
int BuildGrabList(CImdbCodeBuilder* builder);
int BuildGroupBy(CImdbCodeBuilder* builder, bool whereSeen);
int BuildOrderBy(CImdbCodeBuilder* builder);

// Data changes and transfers.
int BuildInsert(CImdbCodeBuilder* builder, ImdbTableList& tables);
int BuildUpdateSet(CImdbCodeBuilder* builder, ImdbTableList& tables);
int BuildDelete(CImdbCodeBuilder* builder, ImdbTableList& tables, bool whereSeen);
int BuildTransfer(CImdbCodeBuilder* builder, int32_t operation);

// The date-time value of a date, date-time or time literal for a column of
// that type; 0 or the parser's error (170-179).
int32_t ParseDateLiteral(int32_t columnType, const char16_t* text, int32_t length, int32_t dateOrder, int64_t* value);

}  // namespace Imdb
