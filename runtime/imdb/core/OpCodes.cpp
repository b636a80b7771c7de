// The operation code table: the entry point of every code and the
// signatures of the function codes. The entry points are small functions
// that find the running interpreter and call the operation's body.
#include "platform/platform.h"

#include "runtime/imdb/core/OpCodes.h"

#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/XmlSeam.h"

namespace {

// Maps operation codes to the functions that run them. OpcodeWord turns a code into a program word
// by taking the entry point from its ImdbOpcodeTable row, and OpcodeOfWord searches the same table
// for the way back. A running program calls that address with no arguments, so an entry reaches
// its interpreter through Cur and hands on the body's return value: nonzero continues, 0 stops the
// phase or segment. A current interpreter must therefore be set before a program runs. The
// templates serve codes that share one body, which then receives the code or a comparison kind.
CImdbInterpreter* Cur() { return CImdbInterpreter::Current(); }

// The program word after code 92 is data, not an entry point. Since an entry takes no arguments,
// the body has to reach that operand through the interpreter's own position in the program.
int32_t EPushOperand() { return Cur()->OpPushOperand(); }
// Returning 0 is the whole operation: it is the value that ends a phase or inline segment. No
// interpreter is looked up, so this entry works without a current one.
int32_t EStop() { return 0; }
int32_t EAnd() { return Cur()->OpAnd(); }
int32_t EOr() { return Cur()->OpOr(); }
int32_t EPushFalse() { return Cur()->OpPushFalse(); }
int32_t EQuantifierAll() { return Cur()->OpQuantifierAll(); }
// Serves both code 32 and code 33, so their program words are equal. OpcodeOfWord reports 32 for
// either, and code 33 cannot be recovered from a program.
int32_t EQuantifierAny() { return Cur()->OpQuantifierAny(); }
int32_t EFromList() { return Cur()->OpFromList(); }
int32_t ENewRowSet() { return Cur()->OpNewRowSet(); }
int32_t ERowSetFromSlotList() { return Cur()->OpRowSetFromSlotList(); }
int32_t EResetSlotList() { return Cur()->OpResetSlotList(); }
int32_t EFilterSlotList() { return Cur()->OpFilterSlotList(); }
int32_t EStoreRowCount() { return Cur()->OpStoreRowCount(); }
int32_t ECount() { return Cur()->OpCount(); }
int32_t ETop() { return Cur()->OpTop(); }
int32_t EAdd() { return Cur()->OpAdd(); }
int32_t ESubtract() { return Cur()->OpSubtract(); }
int32_t EMultiply() { return Cur()->OpMultiply(); }
int32_t EDivide() { return Cur()->OpDivide(); }
int32_t EModulo() { return Cur()->OpModulo(); }
int32_t ENot() { return Cur()->OpNot(); }
int32_t EOpDropTokenRows() { return Cur()->OpDropTokenRows(); }
int32_t EFilterNear() { return Cur()->FilterNear(); }
int32_t EOpGroupByIndex() { return Cur()->OpGroupByIndex(); }
int32_t EOpGroupByIndexHaving() { return Cur()->OpGroupByIndexHaving(); }
int32_t EOpGrab() { return Cur()->OpGrab(); }
// LOAD and SAVE (OpLoad, OpSave) run the table files of the connection;
// their codes stay unwired until the statement tests give them a data root
// with the folders they name (a missing folder is error 47 or 55).
int32_t ERunJoinList() { return Cur()->RunJoinList(); }
int32_t EOpJoinOnColumn() { return Cur()->OpJoinOnColumn(); }
int32_t EOpJoinOnCondition() { return Cur()->OpJoinOnCondition(); }
// Codes 70 and 71 share one body, and the program word holds just an address, so the code has to
// be built into the function. Each instance is a function of its own: EIn<70> and EIn<71> give
// different words, and OpIn still learns which of the two it is running.
template <int Code>
int32_t EIn() {
    return Cur()->OpIn(Code);
}
template <int Code>
int32_t ELike() {
    return Cur()->OpLike(Code);
}
template <int Code>
int32_t EExists() {
    return Cur()->OpExists(Code);
}
// The two codes here are 77 and 80, with 78 and 79 free between them. Unlike the pairs 70/71,
// 72/73 and 75/76, the negated form is not the plain code plus one.
template <int Code>
int32_t EBetween() {
    return Cur()->OpBetween(Code);
}
// Used for codes 1 to 5 and 10 to 14; codes 6 to 9 have entries of their own below. Despite the
// name of the body, not all of these give text: rows 5, 11, 13 and 14 of the table declare an
// integer result.
template <int Code>
int32_t EFunction() {
    return Cur()->OpTextFunction(Code);
}
int32_t ENear() { return Cur()->OpNear(); }
int32_t EToNumber() { return Cur()->OpToNumber(); }
int32_t ELeft() { return Cur()->OpLeft(); }
int32_t ERight() { return Cur()->OpRight(); }
// The one function here with three arguments, which fills argumentTypes completely. A function
// with a fourth argument would need a larger array in ImdbOpcodeEntry.
int32_t EMid() { return Cur()->OpMid(); }
int32_t EOpGroupBy() { return Cur()->OpGroupBy(); }
int32_t EOpGroupByHaving() { return Cur()->OpGroupByHaving(); }
int32_t EOpAvg() { return Cur()->OpAvg(); }
int32_t EOpSum() { return Cur()->OpSum(); }
int32_t EOpMin() { return Cur()->OpMin(); }
int32_t EOpMax() { return Cur()->OpMax(); }
int32_t EOpOrderBy() { return Cur()->OpOrderBy(); }
int32_t EOpInsertValues() { return Cur()->OpInsertValues(); }
int32_t EOpInsertSelect() { return Cur()->OpInsertSelect(); }
int32_t EOpLoad() { return Cur()->OpLoad(); }
int32_t EOpSave() { return Cur()->OpSave(); }
int32_t EOpSetColumn() { return Cur()->OpSetColumn(); }
int32_t EOpUpdateRows() { return Cur()->OpUpdateRows(); }
int32_t EOpUpdateComputed() { return Cur()->OpUpdateComputed(); }
int32_t EOpDeleteRows() { return Cur()->OpDeleteRows(); }
int32_t EOpFilterRowSet() { return Cur()->OpFilterRowSet(); }
int32_t EOpUseTable() { return Cur()->OpUseTable(); }
int32_t EOpDropTable() { return Cur()->OpDropTable(); }
// Codes 230 and 234 run the same body, but through two functions, so that OpcodeOfWord can tell
// them apart. Pointing both rows at this one would make it answer 230 for both.
int32_t EClearTable() { return Cur()->OpClearTable(); }
// The second code of the same deletion has an entry point of its own.
int32_t EDeleteAll() { return Cur()->OpClearTable(); }
int32_t EOpProject() { return Cur()->OpProject(); }
int32_t EOpCalcProject() { return Cur()->OpCalcProject(); }
int32_t EOpDistinct() { return Cur()->OpDistinct(); }
int32_t EOpDistinctCalculated() { return Cur()->OpDistinctCalculated(); }
int32_t ERowSetFromRowLists() { return Cur()->RowSetFromRowLists(); }
int32_t ERowSetByCondition() { return Cur()->RowSetByCondition(); }
int32_t EEnsureRowSet() { return Cur()->EnsureRowSet(); }
// The six filter comparisons stand at codes 94 to 99 in the same order as the plain comparisons at
// 46 to 51, a constant distance of 48: code 96 filters on equality as code 48 compares for it.
// Here each has a body of its own, so no kind is passed.
int32_t EFilterLess() { return Cur()->FilterLess(); }
int32_t EFilterLessEqual() { return Cur()->FilterLessEqual(); }
int32_t EFilterEqual() { return Cur()->FilterEqual(); }
int32_t EFilterGreaterEqual() { return Cur()->FilterGreaterEqual(); }
int32_t EFilterGreater() { return Cur()->FilterGreater(); }
int32_t EFilterNotEqual() { return Cur()->FilterNotEqual(); }
int32_t EFilterIn() { return Cur()->FilterIn(); }
int32_t EFilterNotIn() { return Cur()->FilterNotIn(); }
int32_t EFilterLike() { return Cur()->FilterLike(); }
int32_t EFilterNotLike() { return Cur()->FilterNotLike(); }
int32_t EFilterBetween() { return Cur()->FilterBetween(); }
int32_t EFilterNotBetween() { return Cur()->FilterNotBetween(); }
int32_t EFilterCondition() { return Cur()->FilterCondition(); }
// Each comparison code has its own entry point; the four groups of six
// pass the same kinds.
template <int Code>
int32_t ECompare() {
    // The array follows the order of the codes within a group: <, <=, =, >=, >, <>. The kind
    // values do not run in that order (-1, -2, -3, -5, -40, -4), so the kind cannot be computed
    // from the code and has to be looked up.
    constexpr int32_t kinds[6] = {kCmpLess, kCmpLessEqual, kCmpEqual, kCmpGreaterEqual, kCmpGreater, kCmpNotEqual};
    // The remainder drops the outer-join group and leaves the operator. Code 60 gives 60 - 46 = 14
    // and 14 % 6 = 2, which is kCmpEqual, the same as code 48. This holds for codes 46 to 69 as
    // long as each group keeps six codes in the same order.
    return Cur()->Compare(kinds[(Code - kOpCompareLess) % 6]);
}

// Each code of the XML library has an entry point of its own, so that the
// table keeps one word per operation; without the library a run that meets
// one stops with an error instead of doing something else.
template <int Code>
int32_t Unbuilt() {
    // The library is asked for on every call instead of being remembered, so the same program word
    // works whether or not a library is present at the moment it runs.
    const ImdbXmlLibrary* xml = Imdb::XmlLibrary();
    // The library's array is indexed by the full operation code, not counted from the first XML
    // code: Unbuilt<150> calls operations[150]. The result is passed on unchanged, so a library
    // operation must follow the same convention, nonzero to continue and 0 to stop. A null element
    // counts as not provided and falls through to the error below, so a library may cover part of
    // the codes.
    if (xml && xml->operations[Code]) return xml->operations[Code]();
    return Cur()->OpNotBuilt(Code);
}

}  // namespace

// The position of a row is its code; the trailing numbers are comments that nothing checks. A row
// inserted or removed in the middle would shift every later code, so a retired code keeps its
// place as a free row with a null entry. Where an entry is a template, its argument must equal the
// row's position, because the body acts on that argument and not on the row. Signatures read
// result, count, argument types: row 9 takes text and two integers and gives text, row 6 takes
// text and gives a double.
const ImdbOpcodeEntry ImdbOpcodeTable[kOpcodeCount] = {
    {0, 0, {0, 0, 0}, nullptr},  // 0: free
    {-49, 1, {-49, 0, 0}, EFunction<1>},  // 1
    {-49, 1, {-49, 0, 0}, EFunction<2>},  // 2
    {-49, 1, {-49, 0, 0}, EFunction<3>},  // 3
    {-49, 1, {-49, 0, 0}, EFunction<4>},  // 4
    {-50, 1, {-49, 0, 0}, EFunction<5>},  // 5
    {-58, 1, {-49, 0, 0}, EToNumber},  // 6
    {-49, 2, {-49, -50, 0}, ELeft},  // 7
    {-49, 2, {-49, -50, 0}, ERight},  // 8
    {-49, 3, {-49, -50, -50}, EMid},  // 9
    {-49, 2, {-49, -49, 0}, EFunction<10>},  // 10
    {-50, 1, {-49, 0, 0}, EFunction<11>},  // 11
    {-49, 2, {-49, -49, 0}, EFunction<12>},  // 12
    {-50, 2, {-49, -49, 0}, EFunction<13>},  // 13
    {-50, 2, {-49, -49, 0}, EFunction<14>},  // 14
    {0, 0, {0, 0, 0}, nullptr},  // 15: free
    {0, 0, {0, 0, 0}, nullptr},  // 16: free
    {0, 0, {0, 0, 0}, nullptr},  // 17: free
    {0, 0, {0, 0, 0}, nullptr},  // 18: free
    {0, 0, {0, 0, 0}, nullptr},  // 19: free
    {0, 0, {0, 0, 0}, nullptr},  // 20: free
    {0, 0, {0, 0, 0}, nullptr},  // 21: free
    {0, 0, {0, 0, 0}, nullptr},  // 22: free
    {0, 0, {0, 0, 0}, nullptr},  // 23: free
    {0, 0, {0, 0, 0}, nullptr},  // 24: free
    {0, 0, {0, 0, 0}, nullptr},  // 25: free
    {0, 0, {0, 0, 0}, nullptr},  // 26: free
    {0, 0, {0, 0, 0}, nullptr},  // 27: free
    {0, 0, {0, 0, 0}, nullptr},  // 28: free
    {0, 0, {0, 0, 0}, nullptr},  // 29: free
    {0, 0, {0, 0, 0}, EOpSetColumn},  // 30
    {0, 0, {0, 0, 0}, EQuantifierAll},  // 31
    {0, 0, {0, 0, 0}, EQuantifierAny},  // 32
    {0, 0, {0, 0, 0}, EQuantifierAny},  // 33
    {0, 0, {0, 0, 0}, nullptr},  // 34: free
    {0, 0, {0, 0, 0}, nullptr},  // 35: free
    {0, 0, {0, 0, 0}, nullptr},  // 36: free
    {0, 0, {0, 0, 0}, nullptr},  // 37: free
    {0, 0, {0, 0, 0}, EAdd},  // 38
    {0, 0, {0, 0, 0}, ESubtract},  // 39
    {0, 0, {0, 0, 0}, EMultiply},  // 40
    {0, 0, {0, 0, 0}, EDivide},  // 41
    {0, 0, {0, 0, 0}, EModulo},  // 42
    {0, 0, {0, 0, 0}, EAnd},  // 43
    {0, 0, {0, 0, 0}, EOr},  // 44
    {0, 0, {0, 0, 0}, ENot},  // 45
    {0, 0, {0, 0, 0}, ECompare<46>},  // 46
    {0, 0, {0, 0, 0}, ECompare<47>},  // 47
    {0, 0, {0, 0, 0}, ECompare<48>},  // 48
    {0, 0, {0, 0, 0}, ECompare<49>},  // 49
    {0, 0, {0, 0, 0}, ECompare<50>},  // 50
    {0, 0, {0, 0, 0}, ECompare<51>},  // 51
    {0, 0, {0, 0, 0}, ECompare<52>},  // 52
    {0, 0, {0, 0, 0}, ECompare<53>},  // 53
    {0, 0, {0, 0, 0}, ECompare<54>},  // 54
    {0, 0, {0, 0, 0}, ECompare<55>},  // 55
    {0, 0, {0, 0, 0}, ECompare<56>},  // 56
    {0, 0, {0, 0, 0}, ECompare<57>},  // 57
    {0, 0, {0, 0, 0}, ECompare<58>},  // 58
    {0, 0, {0, 0, 0}, ECompare<59>},  // 59
    {0, 0, {0, 0, 0}, ECompare<60>},  // 60
    {0, 0, {0, 0, 0}, ECompare<61>},  // 61
    {0, 0, {0, 0, 0}, ECompare<62>},  // 62
    {0, 0, {0, 0, 0}, ECompare<63>},  // 63
    {0, 0, {0, 0, 0}, ECompare<64>},  // 64
    {0, 0, {0, 0, 0}, ECompare<65>},  // 65
    {0, 0, {0, 0, 0}, ECompare<66>},  // 66
    {0, 0, {0, 0, 0}, ECompare<67>},  // 67
    {0, 0, {0, 0, 0}, ECompare<68>},  // 68
    {0, 0, {0, 0, 0}, ECompare<69>},  // 69
    {0, 0, {0, 0, 0}, EIn<70>},  // 70
    {0, 0, {0, 0, 0}, EIn<71>},  // 71
    {0, 0, {0, 0, 0}, ELike<72>},  // 72
    {0, 0, {0, 0, 0}, ELike<73>},  // 73
    {0, 0, {0, 0, 0}, ENear},  // 74
    {0, 0, {0, 0, 0}, EExists<75>},  // 75
    {0, 0, {0, 0, 0}, EExists<76>},  // 76
    {0, 0, {0, 0, 0}, EBetween<77>},  // 77
    {0, 0, {0, 0, 0}, nullptr},  // 78: free
    {0, 0, {0, 0, 0}, nullptr},  // 79: free
    {0, 0, {0, 0, 0}, EBetween<80>},  // 80
    {0, 0, {0, 0, 0}, ECount},  // 81
    {0, 0, {0, 0, 0}, EOpDistinct},  // 82
    {0, 0, {0, 0, 0}, EOpAvg},  // 83
    {0, 0, {0, 0, 0}, EOpSum},  // 84
    {0, 0, {0, 0, 0}, EOpMin},  // 85
    {0, 0, {0, 0, 0}, EOpMax},  // 86
    {0, 0, {0, 0, 0}, EOpProject},  // 87
    {0, 0, {0, 0, 0}, EOpGroupBy},  // 88
    {0, 0, {0, 0, 0}, EOpDeleteRows},  // 89
    {0, 0, {0, 0, 0}, EOpUpdateRows},  // 90
    {0, 0, {0, 0, 0}, EOpInsertValues},  // 91
    {0, 0, {0, 0, 0}, EPushOperand},  // 92
    {0, 0, {0, 0, 0}, EStop},  // 93
    {0, 0, {0, 0, 0}, EFilterLess},  // 94
    {0, 0, {0, 0, 0}, EFilterLessEqual},  // 95
    {0, 0, {0, 0, 0}, EFilterEqual},  // 96
    {0, 0, {0, 0, 0}, EFilterGreaterEqual},  // 97
    {0, 0, {0, 0, 0}, EFilterGreater},  // 98
    {0, 0, {0, 0, 0}, EFilterNotEqual},  // 99
    {0, 0, {0, 0, 0}, EFilterIn},  // 100
    {0, 0, {0, 0, 0}, EFilterNotIn},  // 101
    {0, 0, {0, 0, 0}, EFilterLike},  // 102
    {0, 0, {0, 0, 0}, EFilterNotLike},  // 103
    {0, 0, {0, 0, 0}, EFilterBetween},  // 104
    {0, 0, {0, 0, 0}, EFilterNotBetween},  // 105
    {0, 0, {0, 0, 0}, EFilterCondition},  // 106
    {0, 0, {0, 0, 0}, EFromList},  // 107
    {0, 0, {0, 0, 0}, ERunJoinList},  // 108
    {0, 0, {0, 0, 0}, ENewRowSet},  // 109
    {0, 0, {0, 0, 0}, ERowSetFromRowLists},  // 110
    {0, 0, {0, 0, 0}, EOpFilterRowSet},  // 111
    {0, 0, {0, 0, 0}, EOpUpdateComputed},  // 112
    {0, 0, {0, 0, 0}, EOpCalcProject},  // 113
    {0, 0, {0, 0, 0}, EOpGroupByHaving},  // 114
    {0, 0, {0, 0, 0}, EOpOrderBy},  // 115
    {0, 0, {0, 0, 0}, EOpInsertSelect},  // 116
    {0, 0, {0, 0, 0}, EOpLoad},  // 117
    {0, 0, {0, 0, 0}, EOpSave},  // 118
    {0, 0, {0, 0, 0}, Unbuilt<119>},  // 119
    {0, 0, {0, 0, 0}, Unbuilt<120>},  // 120
    {0, 0, {0, 0, 0}, Unbuilt<121>},  // 121
    {0, 0, {0, 0, 0}, Unbuilt<122>},  // 122
    {0, 0, {0, 0, 0}, Unbuilt<123>},  // 123
    {0, 0, {0, 0, 0}, Unbuilt<124>},  // 124
    {0, 0, {0, 0, 0}, Unbuilt<125>},  // 125
    {0, 0, {0, 0, 0}, Unbuilt<126>},  // 126
    {0, 0, {0, 0, 0}, Unbuilt<127>},  // 127
    {0, 0, {0, 0, 0}, Unbuilt<128>},  // 128
    {0, 0, {0, 0, 0}, Unbuilt<129>},  // 129
    {0, 0, {0, 0, 0}, Unbuilt<130>},  // 130
    {0, 0, {0, 0, 0}, Unbuilt<131>},  // 131
    {0, 0, {0, 0, 0}, Unbuilt<132>},  // 132
    {0, 0, {0, 0, 0}, EResetSlotList},  // 133
    {0, 0, {0, 0, 0}, EFilterSlotList},  // 134
    {0, 0, {0, 0, 0}, Unbuilt<135>},  // 135
    {0, 0, {0, 0, 0}, Unbuilt<136>},  // 136
    {0, 0, {0, 0, 0}, Unbuilt<137>},  // 137
    {0, 0, {0, 0, 0}, Unbuilt<138>},  // 138
    {0, 0, {0, 0, 0}, Unbuilt<139>},  // 139
    {0, 0, {0, 0, 0}, Unbuilt<140>},  // 140
    {0, 0, {0, 0, 0}, Unbuilt<141>},  // 141
    {0, 0, {0, 0, 0}, Unbuilt<142>},  // 142
    {0, 0, {0, 0, 0}, Unbuilt<143>},  // 143
    {0, 0, {0, 0, 0}, Unbuilt<144>},  // 144
    {0, 0, {0, 0, 0}, Unbuilt<145>},  // 145
    {0, 0, {0, 0, 0}, Unbuilt<146>},  // 146
    {0, 0, {0, 0, 0}, Unbuilt<147>},  // 147
    {0, 0, {0, 0, 0}, Unbuilt<148>},  // 148
    {0, 0, {0, 0, 0}, Unbuilt<149>},  // 149
    {0, 0, {0, 0, 0}, Unbuilt<150>},  // 150
    {0, 0, {0, 0, 0}, Unbuilt<151>},  // 151
    {0, 0, {0, 0, 0}, Unbuilt<152>},  // 152
    {0, 0, {0, 0, 0}, Unbuilt<153>},  // 153
    {0, 0, {0, 0, 0}, Unbuilt<154>},  // 154
    {0, 0, {0, 0, 0}, Unbuilt<155>},  // 155
    {0, 0, {0, 0, 0}, Unbuilt<156>},  // 156
    {0, 0, {0, 0, 0}, Unbuilt<157>},  // 157
    {0, 0, {0, 0, 0}, Unbuilt<158>},  // 158
    {0, 0, {0, 0, 0}, Unbuilt<159>},  // 159
    {0, 0, {0, 0, 0}, Unbuilt<160>},  // 160
    {0, 0, {0, 0, 0}, Unbuilt<161>},  // 161
    {0, 0, {0, 0, 0}, ERowSetFromSlotList},  // 162
    {0, 0, {0, 0, 0}, Unbuilt<163>},  // 163
    {0, 0, {0, 0, 0}, Unbuilt<164>},  // 164
    {0, 0, {0, 0, 0}, Unbuilt<165>},  // 165
    {0, 0, {0, 0, 0}, Unbuilt<166>},  // 166
    {0, 0, {0, 0, 0}, Unbuilt<167>},  // 167
    {0, 0, {0, 0, 0}, Unbuilt<168>},  // 168
    {0, 0, {0, 0, 0}, Unbuilt<169>},  // 169
    {0, 0, {0, 0, 0}, Unbuilt<170>},  // 170
    {0, 0, {0, 0, 0}, Unbuilt<171>},  // 171
    {0, 0, {0, 0, 0}, Unbuilt<172>},  // 172
    {0, 0, {0, 0, 0}, Unbuilt<173>},  // 173
    {0, 0, {0, 0, 0}, Unbuilt<174>},  // 174
    {0, 0, {0, 0, 0}, Unbuilt<175>},  // 175
    {0, 0, {0, 0, 0}, Unbuilt<176>},  // 176
    {0, 0, {0, 0, 0}, EPushFalse},  // 177
    {0, 0, {0, 0, 0}, Unbuilt<178>},  // 178
    {0, 0, {0, 0, 0}, Unbuilt<179>},  // 179
    {0, 0, {0, 0, 0}, Unbuilt<180>},  // 180
    {0, 0, {0, 0, 0}, Unbuilt<181>},  // 181
    {0, 0, {0, 0, 0}, Unbuilt<182>},  // 182
    {0, 0, {0, 0, 0}, Unbuilt<183>},  // 183
    {0, 0, {0, 0, 0}, Unbuilt<184>},  // 184
    {0, 0, {0, 0, 0}, EStoreRowCount},  // 185
    {0, 0, {0, 0, 0}, Unbuilt<186>},  // 186
    {0, 0, {0, 0, 0}, Unbuilt<187>},  // 187
    {0, 0, {0, 0, 0}, Unbuilt<188>},  // 188
    {0, 0, {0, 0, 0}, Unbuilt<189>},  // 189
    {0, 0, {0, 0, 0}, Unbuilt<190>},  // 190
    {0, 0, {0, 0, 0}, Unbuilt<191>},  // 191
    {0, 0, {0, 0, 0}, Unbuilt<192>},  // 192
    {0, 0, {0, 0, 0}, Unbuilt<193>},  // 193
    {0, 0, {0, 0, 0}, Unbuilt<194>},  // 194
    {0, 0, {0, 0, 0}, Unbuilt<195>},  // 195
    {0, 0, {0, 0, 0}, Unbuilt<196>},  // 196
    {0, 0, {0, 0, 0}, Unbuilt<197>},  // 197
    {0, 0, {0, 0, 0}, nullptr},  // 198: free
    {0, 0, {0, 0, 0}, Unbuilt<199>},  // 199
    {0, 0, {0, 0, 0}, Unbuilt<200>},  // 200
    {0, 0, {0, 0, 0}, Unbuilt<201>},  // 201
    {0, 0, {0, 0, 0}, Unbuilt<202>},  // 202
    {0, 0, {0, 0, 0}, Unbuilt<203>},  // 203
    {0, 0, {0, 0, 0}, Unbuilt<204>},  // 204
    {0, 0, {0, 0, 0}, Unbuilt<205>},  // 205
    {0, 0, {0, 0, 0}, EOpUseTable},  // 206
    {0, 0, {0, 0, 0}, EOpDropTable},  // 207
    {0, 0, {0, 0, 0}, Unbuilt<208>},  // 208
    {0, 0, {0, 0, 0}, EOpDropTokenRows},  // 209
    {0, 0, {0, 0, 0}, Unbuilt<210>},  // 210
    {0, 0, {0, 0, 0}, Unbuilt<211>},  // 211
    {0, 0, {0, 0, 0}, Unbuilt<212>},  // 212
    {0, 0, {0, 0, 0}, Unbuilt<213>},  // 213
    {0, 0, {0, 0, 0}, Unbuilt<214>},  // 214
    {0, 0, {0, 0, 0}, Unbuilt<215>},  // 215
    {0, 0, {0, 0, 0}, Unbuilt<216>},  // 216
    {0, 0, {0, 0, 0}, Unbuilt<217>},  // 217
    {0, 0, {0, 0, 0}, Unbuilt<218>},  // 218
    {0, 0, {0, 0, 0}, Unbuilt<219>},  // 219
    {0, 0, {0, 0, 0}, Unbuilt<220>},  // 220
    {0, 0, {0, 0, 0}, Unbuilt<221>},  // 221
    {0, 0, {0, 0, 0}, Unbuilt<222>},  // 222
    {0, 0, {0, 0, 0}, Unbuilt<223>},  // 223
    {0, 0, {0, 0, 0}, Unbuilt<224>},  // 224
    {0, 0, {0, 0, 0}, Unbuilt<225>},  // 225
    {0, 0, {0, 0, 0}, Unbuilt<226>},  // 226
    {0, 0, {0, 0, 0}, Unbuilt<227>},  // 227
    {0, 0, {0, 0, 0}, Unbuilt<228>},  // 228
    {0, 0, {0, 0, 0}, Unbuilt<229>},  // 229
    {0, 0, {0, 0, 0}, EClearTable},  // 230
    {0, 0, {0, 0, 0}, ETop},  // 231
    {0, 0, {0, 0, 0}, EOpGroupByIndex},  // 232
    {0, 0, {0, 0, 0}, EOpGroupByIndexHaving},  // 233
    {0, 0, {0, 0, 0}, EDeleteAll},  // 234
    {0, 0, {0, 0, 0}, ERowSetByCondition},  // 235
    {0, 0, {0, 0, 0}, EOpDistinctCalculated},  // 236
    {0, 0, {0, 0, 0}, nullptr},  // 237: free
    {0, 0, {0, 0, 0}, EOpJoinOnColumn},  // 238
    {0, 0, {0, 0, 0}, EOpJoinOnCondition},  // 239
    {0, 0, {0, 0, 0}, EEnsureRowSet},  // 240
    {0, 0, {0, 0, 0}, EOpGrab},  // 241
    {0, 0, {0, 0, 0}, EFilterNear},  // 242
};

ImdbWord Imdb::OpcodeWord(int32_t code) {
    // A code outside 0 to 242 gives the same 0 as a free code such as 15, so a caller sees one
    // value for "no operation" and must not put it into a program, where it would be called as a
    // function.
    if (code < 0 || code >= kOpcodeCount) return 0;
    // The word is a function address in the running process. It is valid for this run alone, so a
    // program cannot be stored and loaded again in this form.
    return reinterpret_cast<ImdbWord>(ImdbOpcodeTable[code].entry);
}

int32_t Imdb::OpcodeOfWord(ImdbWord word) {
    // Free rows hold a null entry, which also converts to 0. Without this test the search would
    // match row 0 and report code 0 as if it were an operation.
    if (word == 0) return -1;
    // A linear search over the 243 rows, from the lowest code up, which is why codes with a shared
    // entry give the lower one. The cost is paid per word looked up.
    for (int32_t code = 0; code < kOpcodeCount; ++code)
        if (reinterpret_cast<ImdbWord>(ImdbOpcodeTable[code].entry) == word) return code;
    // Reached for a word that is no entry point of the table, as is normal for the operand that
    // follows a push-operand word.
    return -1;
}
