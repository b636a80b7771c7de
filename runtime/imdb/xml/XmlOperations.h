// The operations of the XML library: the opcode handlers of the XML tables
// and XQuery (each pops its operands from the interpreter and returns 1 to
// go on or 0 to stop with the error word set) and the helpers they share.
#pragma once

#include "runtime/imdb/xml/XmlState.h"

#include <string>

struct ImdbRowSet;

namespace ImdbXml {

// Installs the library in the engine; call once at start-up (again is
// harmless).
void RegisterXmlOperations();

// --- Loading and parsing -------------------------------------------------

// Element handlers of the loading state; names and values as UTF-16 with
// lengths, attributes as name/value pairs.
struct Attribute {
    const char16_t* name;
    int32_t nameLength;
    const char16_t* value;
    int32_t valueLength;
};
void StartXmlElement(CImdbInterpreter& in, const char16_t* name, int32_t length, const Attribute* attributes,
                     int32_t attributeCount);
void EndXmlElement(CImdbInterpreter& in, const char16_t* name, int32_t length);

// A parse of pieces of XML into a table: the loading state is prepared
// (level 1, no selection path) and a parser is made; pieces are fed as
// UTF-16; Finish ends the input and reports an element left open.
class FragmentParse {
public:
    // resetCounters: free the child counters of every level first.
    FragmentParse(CImdbInterpreter& in, ImdbTable* table, bool resetCounters);
    ~FragmentParse();
    FragmentParse(const FragmentParse&) = delete;
    FragmentParse& operator=(const FragmentParse&) = delete;
    // 0, 1003 (no text buffer) or 1005 (no parser) from the set-up.
    int32_t SetupError() const { return m_setup; }
    // 0, or the engine's code of the parser's or the loader's error.
    int32_t Feed(const char16_t* text, int32_t length, bool final);
    int32_t Feed(const char* bytes, int32_t count, bool final);
    int32_t FeedWrapped(const char16_t* text, int32_t length);  // the wrapper's start tag first
    int32_t Finish();  // the wrapper's end tag, final

private:
    CImdbInterpreter& m_in;
    ImdbXmlState* m_state = nullptr;
    int32_t m_setup = 0;
    bool m_opened = false;
};

// Rows, tokens and node numbers of a table before an operation, so that a
// failed one can be taken back.
struct TableMark {
    ImdbTable* table = nullptr;
    void* last = nullptr;
    uint32_t tokens = 0;
    uint32_t nodes = 0;
};
TableMark MarkTable(CImdbConnection* connection, ImdbTable* t);
// Deletes the node rows after the mark and the tokens made since.
void RollBack(CImdbConnection* connection, const TableMark& mark);

// A file name of a statement as a path below the data folders: relative
// names are taken from the data root, ".." and network paths are refused
// (1042), names longer than 1023 units too (1041). 0 on success.
int32_t DataFilePath(const char16_t* name, int32_t length, std::u16string* path);

int32_t LoadXmlFiles(CImdbInterpreter& in);  // 119
int32_t LoadXmlText(CImdbInterpreter& in);  // 228

// --- Export --------------------------------------------------------------

int32_t ExportXmlTable(CImdbInterpreter& in);  // 120
int32_t ExportXmlTableToText(CImdbInterpreter& in);  // 229

// The text of a run's text result (229), or null.
const char16_t* TextResult(CImdbInterpreter& in, int32_t* length);

// --- Path steps and node sets ---------------------------------------------

// A path step group as popped: the head and its alternatives.
struct StepGroup {
    ImdbCell* steps[16] = {};
    int32_t count = 0;  // records popped
    int32_t alternatives = 0;  // 0 single step, 1 flag without others, n >= 2
    ImdbCell* Head() const { return steps[0]; }
};
// Pops a step and, when it heads a group of alternatives, n - 1 more.
StepGroup PopStepGroup(CImdbInterpreter& in);
// Pops a step and, when it heads a group, every entry left on the stack.
StepGroup PopStepGroupToBottom(CImdbInterpreter& in);

void* NextMatchingDescendant(CImdbInterpreter& in, void* context, void* current, const StepGroup& g, int32_t* levelWord,
                             int32_t contextPathLength);
void CollectMatchingDescendants(CImdbInterpreter& in, int level, void* context, const StepGroup& g);
bool TestStepPredicate(CImdbInterpreter& in, void* context, void* candidate, ImdbCell* record);
// The predicate program of a group: the head's word 11, through the record
// it points at for a group head.
ImdbCell* PredicateRecord(const StepGroup& g);

void* FindPrecedingByPath(CImdbInterpreter& in, ImdbTable* t, void* row, const ImdbCell* step);
void* FindPrecedingByPaths(CImdbInterpreter& in, void* row, const StepGroup& g);
void FindPredicateScope(CImdbInterpreter& in, void* row, const StepGroup& g);

// The table and row of a step's context: the current row of its slot.
void* ContextRow(CImdbInterpreter& in, const ImdbCell* step);

int32_t CollectPathNodes(CImdbInterpreter& in);  // 164
int32_t CollectPathNodesFromList(CImdbInterpreter& in);  // 178
int32_t DistinctNodeSet(CImdbInterpreter& in);  // 165
int32_t ScanNodesByPath(CImdbInterpreter& in);  // 135
int32_t BindNodeSet(CImdbInterpreter& in);  // 136
int32_t FilterNodesByPredicate(CImdbInterpreter& in);  // 137
int32_t BindContextNodes(CImdbInterpreter& in);  // 205

// Seen-sets of the distinct operations (99 buckets of the local pool).
class SeenSet {
public:
    SeenSet() = default;
    ~SeenSet();
    SeenSet(const SeenSet&) = delete;
    SeenSet& operator=(const SeenSet&) = delete;
    // True when the key was there; adds it when it was not.
    bool SeenNumber(uint32_t key);
    bool SeenText(const char16_t* text, int32_t length);

private:
    struct Entry {
        uint32_t key;
        const char16_t* text;
        int32_t length;
        Entry* next;
    };
    bool Add(uint32_t hash, const char16_t* text, int32_t length, bool isText);
    Entry* m_buckets[99] = {};
};
uint32_t SubtreeHash(ImdbTable* t, void* node);
bool SubtreesEqual(ImdbTable* t, void* a, void* b);

// --- Comparisons -----------------------------------------------------------

// The value of a node by a value kind, read into a cell-like record; false
// when the node has no value of that kind (absent) or the parse failed
// (error word set).
struct NodeValue {
    int32_t cls = 0;  // 1 integer, 4 text, 5 double, 8 null test
    int64_t integer = 0;
    double real = 0;
    const char16_t* text = nullptr;
    int32_t length = 0;
};
bool ReadNodeValue(CImdbInterpreter& in, ImdbTable* t, void* row, int32_t kind, int32_t column, NodeValue* v);
// The class of a value kind: 1 integer, 4 text, 5 double, 8 null test.
int32_t KindClass(int32_t kind);
bool Decide(int32_t order, int32_t op);

int32_t CompareOperands(CImdbInterpreter& in, int32_t op);  // 156-161
int32_t TestNode(CImdbInterpreter& in, int32_t op, bool valueFirst);  // 138-143, 179-184
int32_t TestNodeInList(CImdbInterpreter& in, bool negate);  // 144, 145
int32_t TestNodeLike(CImdbInterpreter& in, bool negate);  // 146, 147
int32_t TestNodeBetween(CImdbInterpreter& in, bool negate);  // 148, 149
int32_t ValueInList(CImdbInterpreter& in, bool negate);  // 172, 173
int32_t ValueBetween(CImdbInterpreter& in, bool negate);  // 174, 175
int32_t FilterNodes(CImdbInterpreter& in, int32_t op);  // 121-126
int32_t FilterNodesInList(CImdbInterpreter& in, bool negate);  // 127, 128
int32_t FilterNodesLike(CImdbInterpreter& in, bool negate);  // 129, 130
int32_t FilterNodesBetween(CImdbInterpreter& in, bool negate);  // 131, 132

// Runs a subselect operand on a nested interpreter; 1 with the result set
// (possibly null), or 0 with the error word set.
int32_t RunSubselect(CImdbInterpreter& in, const ImdbCell* operand, ImdbRowSet** result);

// --- Path values, tuples and results --------------------------------------

int32_t PathCount(CImdbInterpreter& in);  // 150
int32_t PathSum(CImdbInterpreter& in);  // 151
int32_t PathAvg(CImdbInterpreter& in);  // 152
int32_t PathMax(CImdbInterpreter& in);  // 153
int32_t PathMin(CImdbInterpreter& in);  // 154
int32_t PathTypedValue(CImdbInterpreter& in);  // 155
int32_t PathText(CImdbInterpreter& in);  // 192
int32_t PathName(CImdbInterpreter& in);  // 194
int32_t ConcatText(CImdbInterpreter& in);  // 191
int32_t SubselectValue(CImdbInterpreter& in);  // 196
int32_t PathXml(CImdbInterpreter& in);  // 193
int32_t ListXml(CImdbInterpreter& in);  // 195

// The cell text buffer rule: a buffer of the cell at the push position for
// `units` more characters; null with 813.
class CellText {
public:
    explicit CellText(CImdbInterpreter& in);
    bool Append(const char16_t* text, int32_t length);
    bool AppendAscii(const char* text);
    bool Ok() const { return m_ok; }
    int32_t Length() const { return m_length; }
    void SetLength(int32_t n) { m_length = n; }
    const char16_t* Data() const { return m_buffer; }
    // Pushes the text (-49) with the column; 0 with 813 when it failed.
    int32_t Push(int32_t column);

private:
    CImdbInterpreter& m_in;
    ImdbCell* m_cell;
    char16_t* m_buffer = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    bool m_ok = true;
};

int32_t ExpandTuples(CImdbInterpreter& in);  // 163
int32_t StoreNodeSetRun(CImdbInterpreter& in);  // 171
int32_t NodeSetAggregate(CImdbInterpreter& in, int32_t which);  // 166-170
int32_t LetAggregateValue(CImdbInterpreter& in);  // 176
int32_t EvaluateTuples(CImdbInterpreter& in);  // 197
int32_t TupleDistinct(CImdbInterpreter& in);  // 186
int32_t TupleAggregate(CImdbInterpreter& in, int32_t which);  // 187-190

// --- XML text into XML tables and SQL rows as nodes -----------------------

int32_t BindXmlSubselect(CImdbInterpreter& in);  // 201
int32_t PushLastPosition(CImdbInterpreter& in);  // 208
int32_t InsertXmlText(CImdbInterpreter& in);  // 210
int32_t InsertXmlSubselect(CImdbInterpreter& in);  // 211
int32_t BindSqlRowsAsNodes(CImdbInterpreter& in);  // 202
int32_t BindSqlColumnsAsNodes(CImdbInterpreter& in);  // 203
int32_t InsertSqlRows(CImdbInterpreter& in);  // 212
int32_t CopySqlTablesToXml(CImdbInterpreter& in);  // 204

// Rows of a subselect result as elements (one per row, a child per column)
// or as column elements; appended to the table. 0 or an error code.
int32_t SqlRowsToNodes(CImdbInterpreter& in, ImdbTable* target, ImdbRowSet* result, bool columns,
                       int32_t startPosition);
// Parses the text column 1 of every row of a result into the table inside
// one wrapper. 0, 815 (not text), 814 (refused) or 1003.
int32_t XmlRowsToNodes(CImdbInterpreter& in, ImdbTable* target, ImdbRowSet* result, bool resetCounters);

// --- Updates -----------------------------------------------------------------

int32_t DeleteNodes(CImdbInterpreter& in);  // 213
int32_t RenameNodes(CImdbInterpreter& in);  // 214
int32_t ReplaceValues(CImdbInterpreter& in);  // 215
int32_t ReplaceAttributes(CImdbInterpreter& in);  // 216
int32_t InsertAttributes(CImdbInterpreter& in);  // 222
int32_t ReplaceWithXmlText(CImdbInterpreter& in);  // 217
int32_t ReplaceWithSqlRows(CImdbInterpreter& in);  // 218
int32_t ReplaceWithXmlSubselect(CImdbInterpreter& in);  // 219
int32_t ReplaceWithRangeNodes(CImdbInterpreter& in);  // 220
int32_t ReplaceWithListNodes(CImdbInterpreter& in);  // 221
int32_t InsertListNodes(CImdbInterpreter& in);  // 223
int32_t InsertRangeNodes(CImdbInterpreter& in);  // 224
int32_t InsertXmlTextNodes(CImdbInterpreter& in);  // 225
int32_t InsertSqlRowNodes(CImdbInterpreter& in);  // 226
int32_t InsertXmlSubselectNodes(CImdbInterpreter& in);  // 227

}  // namespace ImdbXml
