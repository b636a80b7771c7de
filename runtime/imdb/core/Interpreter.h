// CImdbInterpreter: the machine that runs compiled statements. It owns the
// operand stack, the temporary cells, the error word, the current row of
// every table slot and the growable lists that the operations share. The
// operations themselves are its members; ImdbOpcodeTable points at them.
#pragma once

#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/OpCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

class CImdbConnection;
struct ImdbRowSet;
struct ImdbTable;
struct ImdbTuple;

// One join term of a join list.
struct ImdbJoinTerm {
    ImdbWord* start;  // first word of the term's segment; null once run
    ImdbWord* end;  // the segment's stop word
    uint32_t flags;  // 4 condition, 8 several columns; 16, 32, 64 from the right operand
    uint32_t word;
    double cost;
    uint32_t size;  // the larger side: tuples expected
    uint32_t word2;
};

inline constexpr int kImdbStackWords = 128;
inline constexpr int kImdbTempCells = 256;
inline constexpr int kImdbAggregateCells = 128;  // cells 128.. hold aggregate results
inline constexpr int kImdbSlots = 32;
inline constexpr int kImdbSubselectCache = 16;
inline constexpr int kImdbPartialJoins = 16;
inline constexpr int kImdbJoinTerms = 128;
inline constexpr int kImdbValueList = 256;
inline constexpr int kImdbCounterTables = 256;
inline constexpr int kImdbLevelArrays = 4;
inline constexpr int kImdbLevelInline = 64;
inline constexpr int kImdbTableCaches = 32;

// The rows that a filter leaves for one slot.
struct ImdbSlotRowList {
    void** rows;
    ImdbTable* owner;  // the table whose rows the list holds, or null
    uint32_t capacity;
    uint32_t count;
};

struct ImdbCounterTable {
    int32_t* counters;
    uint32_t capacity;
};

// A node-set array: its first 64 words inline, then heap storage doubled.
struct ImdbLevelArray {
    uint32_t count;
    uint32_t capacity;
    ImdbWord inlineWords[kImdbLevelInline];
    ImdbWord* words;  // inlineWords or heap storage
};

class CImdbInterpreter {
public:
    explicit CImdbInterpreter(CImdbConnection* connection);
    ~CImdbInterpreter();
    CImdbInterpreter(const CImdbInterpreter&) = delete;
    CImdbInterpreter& operator=(const CImdbInterpreter&) = delete;

    // The interpreter whose program is running on this thread, or null.
    static CImdbInterpreter* Current();

    // Runs the program whose header word `program` points at. outerRows is
    // null or 32 row pointers that become the rows of slots -32..-1. Returns
    // 1 when the run ended without error; the error word and the result row
    // set (which now belongs to the caller, also after a failure) are stored
    // through the out arguments.
    int32_t Execute(ImdbWord* program, int32_t* errorOut, ImdbRowSet** rowSetOut, void* const* outerRows);

    // Runs the words from `code` until an operation returns 0, with the
    // temporary cells and the subselect indexes started afresh. The program
    // counter is left after the word that stopped the run. 1 when the error
    // word is 0.
    int32_t RunSubProgram(ImdbWord* code);

    // RunSubProgram without starting the temporary cells afresh.
    int32_t RunSegment(ImdbWord* code);

    void AppendToList(int slot, void* row);
    void AppendLevelValue(int array, ImdbWord value);
    void ResetLevelArrays();

    // Operand stack. Pop on an empty stack gives 0 and leaves it unchanged.
    void Push(ImdbWord word) { m_stack[m_stackTop++] = word; }
    ImdbWord Pop() { return m_stackTop > 0 ? m_stack[--m_stackTop] : 0; }
    ImdbCell* PopCell() { return reinterpret_cast<ImdbCell*>(Pop()); }
    int StackDepth() const { return m_stackTop; }

    // The next temporary cell, taken (the index advances) but not pushed.
    ImdbCell* TakeCell();
    // Results pushed as temporary cells.
    int32_t PushBoolean(bool value);
    int32_t PushInteger(int64_t value);
    int32_t PushDouble(double value);
    int32_t PushNull(int32_t nullType);
    // Copies length code units into the cell's own buffer (reused when its
    // recorded length matches); 0 with error 7 when no buffer can be had.
    int32_t SetCellText(ImdbCell* cell, const char16_t* text, int32_t length);
    int32_t PushText(const char16_t* text, int32_t length);

    int32_t Fail(int32_t error) {
        m_error = error;
        return 0;
    }

    // Operations of the control words and logic.
    int32_t OpPushOperand();
    int32_t OpStop();
    int32_t OpAnd();
    int32_t OpOr();
    int32_t OpPushFalse();
    int32_t OpQuantifierAll();
    int32_t OpQuantifierAny();
    int32_t OpFromList();
    int32_t OpNewRowSet();
    int32_t OpRowSetFromSlotList();
    int32_t OpResetSlotList();
    int32_t OpFilterSlotList();
    int32_t OpStoreRowCount();
    int32_t OpCount();
    int32_t OpTop();

    // Makes a row current for a slot, also at the slot's alias index.
    void SetCurrentRow(int slot, void* row) {
        m_currentRows[slot] = row;
        m_currentRows[m_slotAliases[slot]] = row;
    }

    // Steps the program counter past the inline segment that starts there
    // and its stop word.
    void SkipSegment();
    // A copy of a tuple's payload in a new tuple of the set (links left to
    // the caller), or null.
    ImdbTuple* CloneTuple(ImdbTuple* tuple, ImdbRowSet* set, uint32_t expected);
    // The packed value record of the cells in the value list, or null.
    void* PackValueList();

    // Expression operators.
    int32_t OpAdd();
    int32_t OpSubtract();
    int32_t OpMultiply();
    int32_t OpDivide();
    int32_t OpModulo();
    int32_t OpNot();
    int32_t Compare(int32_t kind);
    int32_t PushNumber(bool integer, int64_t i, double d);
    int32_t PushConcat(const char16_t* a, int32_t la, const char16_t* b, int32_t lb);

    // Table filters on the slot row lists.
    int32_t FilterLess();
    int32_t FilterLessEqual();
    int32_t FilterEqual();
    int32_t FilterGreaterEqual();
    int32_t FilterGreater();
    int32_t FilterNotEqual();
    int32_t FilterIn();
    int32_t FilterNotIn();
    int32_t FilterLike();
    int32_t FilterNotLike();
    int32_t FilterBetween();
    int32_t FilterNotBetween();
    int32_t FilterCondition();
    void ShrinkList(int slot);
    void EmptyList(int slot, ImdbTable* table);

    // Row set construction.
    int32_t RowSetFromRowLists();
    int32_t EnsureRowSet();
    int32_t RowSetByCondition();
    int32_t ExtendRowSet(ImdbRowSet* set, int slot);
    int32_t MergeRowSets(ImdbRowSet* target, ImdbRowSet* source);
    int32_t CrossProduct(int slot, ImdbWord* condition, bool* ran);
    // A copy of a tuple linked right after it.
    ImdbTuple* InsertTupleCopy(ImdbRowSet* set, ImdbTuple* after, uint32_t expected);

    // Changes of table data and statement-level operations.
    int32_t OpInsertValues();
    int32_t OpInsertSelect();
    int32_t OpSetColumn();
    int32_t OpUpdateRows();
    int32_t OpUpdateComputed();
    int32_t OpDeleteRows();
    int32_t OpClearTable();
    int32_t OpFilterRowSet();
    int32_t OpUseTable();
    int32_t OpDropTable();
    int32_t OpDropTokenRows();

    int32_t OpOrderBy();
    int32_t FilterNear();
    int32_t OpGroupByIndex();
    int32_t OpGroupByIndexHaving();
    int32_t OpGrab();
    int32_t OpLoad();
    int32_t OpSave();
    int32_t RunJoinList();
    int32_t OpJoinOnColumn();
    int32_t OpJoinOnCondition();
    void FindJoinColumns(ImdbJoinTerm* term);
    void EstimateJoinTerm(ImdbJoinTerm* term);
    uint32_t JoinSideSize(ImdbCell* side);
    int32_t JoinOnColumn(ImdbJoinTerm* term);
    int32_t JoinOnColumns(ImdbJoinTerm* term);
    int32_t JoinOnCondition(ImdbJoinTerm* term);
    int32_t OpIn(int32_t code);
    int32_t OpBetween(int32_t code);
    int32_t OpLike(int32_t code);
    int32_t OpNear();
    int32_t OpExists(int32_t code);
    int32_t OpToNumber();
    int32_t OpLeft();
    int32_t OpRight();
    int32_t OpMid();
    int32_t OpTextFunction(int32_t code);
    int32_t OpGroupBy();
    int32_t OpGroupByHaving();
    int32_t OpAvg();
    int32_t OpSum();
    int32_t OpMin();
    int32_t OpMax();

    // Projection and DISTINCT.
    int32_t OpProject();
    int32_t OpCalcProject();
    int32_t OpDistinct();
    int32_t OpDistinctCalculated();

    // Subselects and row predicates. Predicates return 1 true, 0 false (or
    // failure, with the error word set).
    static bool IsSubselect(const ImdbCell* c);
    int32_t RunSubselect(const ImdbCell* operand, ImdbRowSet** out);
    int32_t RunScalarSubselect(ImdbCell** operand, int32_t wanted);
    // Takes a scalar subselect's value from its cache entry or runs it (when
    // run is set), and advances the cell and scalar indexes either way.
    int32_t ResolveScalar(ImdbCell** operand, int32_t wanted, bool run);
    // Drops the kept values of scalar subselects, whose cells a segment run
    // after them (the projection of a group after its HAVING) takes again.
    void ForgetScalarSubselects();
    int32_t ResolveArithmeticOperands(ImdbCell** left, ImdbCell** right);
    // Column 1 of a subselect row into the cell; copyText copies a text
    // into the cell's buffer, otherwise the cell points at it (raw text).
    int32_t ConvertSubselectValue(ImdbCell* cell, int32_t wanted, ImdbRowSet* set, ImdbTuple* tuple, bool copyText);
    int32_t LoadColumnValue(ImdbCell* out, int32_t wanted, const ImdbCell* column);
    int32_t TestColumnAgainstValue(const void* row, ImdbCell* operand, uint32_t column, int32_t offset, int32_t kind,
                                   int32_t op);
    int32_t TestValueAgainstColumn(ImdbCell* operand, const void* row, uint32_t column, int32_t offset, int32_t kind,
                                   int32_t op);
    int32_t TestValueAgainstValue(ImdbCell* a, ImdbCell* b, int32_t op);
    int32_t CompareColumnWithSubselect(const void* row, ImdbCell* subselect, uint32_t column, int32_t offset,
                                       int32_t kind, int32_t op);
    int32_t CompareSubselectWithColumn(const void* row, ImdbCell* subselect, uint32_t column, int32_t offset,
                                       int32_t kind, int32_t op);
    int32_t CompareValueWithSubselect(const ImdbCell* value, ImdbCell* subselect, int32_t op);

    // The body of every code whose operation this build does not have.
    int32_t OpNotBuilt(int32_t code);

    CImdbConnection* m_connection;
    ImdbWord* m_programStart = nullptr;
    ImdbWord* m_pc = nullptr;
    ImdbWord* m_expressionStart = nullptr;
    ImdbWord m_stack[kImdbStackWords] = {};
    int m_stackTop = 0;
    int32_t m_error = 0;
    ImdbRowSet* m_subselectRowSets[kImdbSubselectCache] = {};
    ImdbCell* m_subselectScalars[kImdbSubselectCache] = {};
    // The subselect operand each cache entry was kept for. The indexes count
    // from 0 in every segment, so a filter of the program and a condition
    // segment reach the same entry with different subselects: only the
    // owner's own value may be taken from it.
    const ImdbCell* m_subselectRowSetOwners[kImdbSubselectCache] = {};
    const ImdbCell* m_subselectScalarOwners[kImdbSubselectCache] = {};
    int m_scalarSubselectIndex = 0;
    int m_rowSetSubselectIndex = 0;
    ImdbRowSet* m_result = nullptr;
    ImdbRowSet* m_partialJoins[kImdbPartialJoins] = {};
    uint32_t m_headerWord = 0;  // as compiled: 4 per slot
    uint32_t m_tuplePayload = 0;  // bytes of row pointers in one tuple
    int m_slotCount = 0;
    ImdbTable* m_slotTables[kImdbSlots] = {};
    ImdbSlotRowList m_slotLists[kImdbSlots] = {};
    ImdbJoinTerm* m_joinTerms = nullptr;  // kImdbJoinTerms records, made on first use
    ImdbCell* m_joinLeft = nullptr;
    ImdbCell* m_joinRight = nullptr;
    void* m_rowStore[2 * kImdbSlots] = {};
    void** m_currentRows = m_rowStore + kImdbSlots;  // index -32..31
    int32_t m_slotAliases[kImdbSlots] = {};
    ImdbCell m_cells[kImdbTempCells] = {};
    int m_cellIndex = 0;
    int m_projectionColumn = 0;
    int32_t m_singleRow = 0;
    bool m_groupedEmpty = false;  // an empty GROUP BY: its projection keeps no row
    int32_t m_quantifier = 0;
    int64_t m_rowsAffected = 0;
    int32_t m_joinProbeState = 0;
    Imdb::ColumnValue m_values[kImdbValueList] = {};
    ImdbWord m_stack2[kImdbStackWords] = {};
    int m_stack2Top = 0;
    ImdbCounterTable m_counters[kImdbCounterTables] = {};
    int m_level = 0;
    ImdbLevelArray m_levelArrays[kImdbLevelArrays] = {};
    void* m_tableCaches[kImdbTableCaches] = {};
    ImdbTable* m_tableCacheTables[kImdbTableCaches] = {};
    // State of the XML library (XmlSeam.h), made by it on first use.
    void* m_xml = nullptr;

    // The second stack of the XQuery operations: 127 usable words.
    int32_t Push2(ImdbWord word);
    ImdbWord Pop2();

    // Frees the storage of the counter tables and empties them.
    void FreeCounterTables();

private:
    int32_t GroupByIndex(bool having);
    using JoinTest = std::function<bool(void* left, void* right)>;
    struct JoinKeyHash {
        std::function<uint32_t(void*)> left, right;
        bool always;
    };
    int32_t RunJoin(ImdbJoinTerm* term, const JoinTest& test, const JoinKeyHash* hash = nullptr);
    bool ProductAsksForHash(bool leftPartial, bool rightPartial, int ls, int rs, ImdbTable* lTable, ImdbTable* rTable,
                            ImdbRowSet* q);
    int32_t RunJoinTerm(ImdbJoinTerm* term);
    ImdbJoinTerm* JoinTerms();
    int PartialOf(int slot);
    std::vector<void*> CandidatesFor(ImdbCell* right, ImdbCell* left, void* leftRow, const std::vector<void*>& all);
    int32_t RowSetSubselect(ImdbCell* sub, ImdbRowSet** set, bool* cached);
    int32_t OpLeftRight(bool right);
    int32_t GroupBy(bool having);
    template <class Each>
    int32_t ForEachGroupValue(ImdbCell* argument, Each each);
    ImdbCell* AggregateCell();
    int32_t FinishAggregate(ImdbCell* c);
    int32_t SumOrAvg(bool average);
    int32_t MinOrMax(bool max);
    int32_t UpdateTuples(bool computed);
    int32_t Distinct(ImdbRowSet* set, const std::function<uint32_t(ImdbTuple*)>& hash,
                     const std::function<bool(ImdbTuple*, ImdbTuple*)>& equal);
    int32_t DistinctCalculated(int32_t column, bool one);
    template <class Pass>
    int32_t ApplyFilter(int slot, ImdbTable* table, Pass pass);
    int32_t PrepareValue(ImdbCell*& value, int32_t kind, ImdbCell& local);
    int32_t FilterCompare(int32_t op);
    int32_t FilterInList(bool negate);
    int32_t FilterLikeCommon(bool negate);
    int32_t FilterBetweenCommon(bool negate);
    int32_t Arithmetic(int32_t which);
    int32_t QuantifiedCompare(const void* row, const ImdbCell* value, ImdbCell* subselect, uint32_t column,
                              int32_t offset, int32_t kind, int32_t op, bool rowOnLeft);
    void ResetRunState();
    void Cleanup();
    void FreeCachedRowSets();
    void RunLoop();
};

namespace Imdb {

// Adds 1 to entry `index` of counter table `table` (0..255), growing it
// (256 entries at first, then doubled, new entries 0), and returns the new
// value; 0 when the table cannot grow.
int32_t IncrementCounter(CImdbInterpreter* interpreter, int table, uint32_t index);

// The equality of two rows' key columns; a null on either side, a binary
// or untyped column never matches.
bool JoinKeysEqual(const void* a, const void* b, uint32_t ca, uint32_t cb, int32_t oa, int32_t ob, int32_t kind,
                   int32_t kindB = -1);

// Texts of known lengths by code unit; a proper prefix is smaller.
int32_t CompareUnits(const char16_t* a, int32_t la, const char16_t* b, int32_t lb);
// Whether an order (-1, 0, 1) satisfies a comparison kind.
bool ApplyComparison(int32_t order, int32_t op);
// The comparison kind with its operands exchanged.
int32_t MirrorComparison(int32_t op);
// An integer column's comparison (column on the left) with a number that may
// have a fraction, as the integer comparison that selects the same rows: 1
// with the operator and bound set; 0 when no integer passes, 2 when every one
// does. A NaN passes only <>.
int32_t IntegerComparisonOfNumber(double d, int32_t* op, int64_t* bound);
// Whether a double is an integer of the 64-bit range.
bool IsWholeInteger(double d);
// The values of an IN list that an integer column can equal: a double there
// has a fraction or lies past the integers (a whole one was made an integer
// before) and is removed.
void DropFractions(std::vector<ImdbCell*>& values);
// The 8 value bytes that a hash of equal values reads: -0.0 equals 0.0 and
// must land beside it, so a double zero reads as the bytes of 0.0.
inline const void* HashableValue(const void* value, bool isDouble) {
    static const unsigned char kZero[8] = {};
    if (!isDouble) return value;
    double d;
    std::memcpy(&d, value, 8);
    return d == 0.0 ? kZero : value;
}
// Two rows' columns; a null on either side is false. kindB, when given and
// not kind, is the second column's own kind: an integer and a double column
// are compared by value.
int32_t TestColumnAgainstColumn(const void* rowA, const void* rowB, uint32_t columnA, uint32_t columnB, int32_t offsetA,
                                int32_t offsetB, int32_t kind, int32_t op, int32_t kindB = -1);

}  // namespace Imdb
