// CImdbParser: the tokenizer state, the token array and the analysed
// statement that the SQL analysers write for the code builder, with the entry
// points of the tokenizer and the analysers.
//
// The original records are arrays of 32-bit words with pointers in some of
// them. Here the token is the engine's cell record (pointer words widened),
// and the analysed statement is an array of pointer-sized words, so that an
// operand entry (92 and a token pointer) holds a whole address on 64-bit
// hosts.
#pragma once

#include "runtime/imdb/compiler/ImdbCatalog.h"
#include "runtime/imdb/core/Cell.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Token kinds (the engine-wide numbers of keywords and lexical classes).
namespace ImdbKind {
inline constexpr int32_t kName = -48;
inline constexpr int32_t kString = -49;
inline constexpr int32_t kInteger = -50;
inline constexpr int32_t kFloat = -58;
inline constexpr int32_t kBoolean = -119;
inline constexpr int32_t kVariable = -131;
inline constexpr int32_t kRawText = -140;
inline constexpr int32_t kTable = -103;
inline constexpr int32_t kConsumed = -106;
inline constexpr int32_t kJoinSeparator = -173;
inline constexpr int32_t kAllColumns = 42;
inline constexpr int32_t kSubselect = 520;
inline constexpr int32_t kCorrelatedSubselect = 521;

inline constexpr int32_t kLess = -1;
inline constexpr int32_t kEqual = -3;
inline constexpr int32_t kGreater = -40;
inline constexpr int32_t kPlus = -41;
inline constexpr int32_t kMinus = -42;
inline constexpr int32_t kStar = -43;
inline constexpr int32_t kSlash = -44;
inline constexpr int32_t kPercent = -45;
inline constexpr int32_t kAssign = -74;  // ":=", the kind of "in"

inline constexpr int32_t kInsert = -46;
inline constexpr int32_t kChar = -47;
inline constexpr int32_t kUpdate = -51;
inline constexpr int32_t kInto = -52;
inline constexpr int32_t kBy = -54;
inline constexpr int32_t kKey = -55;
inline constexpr int32_t kSet = -56;
inline constexpr int32_t kDrop = -59;
inline constexpr int32_t kAs = -60;
inline constexpr int32_t kSelect = -61;
inline constexpr int32_t kFrom = -62;
inline constexpr int32_t kWhere = -70;
inline constexpr int32_t kCreate = -71;
inline constexpr int32_t kDelete = -72;
inline constexpr int32_t kIn = -74;
inline constexpr int32_t kUnique = -75;
inline constexpr int32_t kGroup = -77;
inline constexpr int32_t kAnd = -79;
inline constexpr int32_t kCounter = -83;
inline constexpr int32_t kNot = -100;
inline constexpr int32_t kNull = -101;
inline constexpr int32_t kPrimary = -102;
inline constexpr int32_t kIndex = -104;
inline constexpr int32_t kShared = -105;
inline constexpr int32_t kOr = -107;
inline constexpr int32_t kLike = -108;
inline constexpr int32_t kBetween = -109;
inline constexpr int32_t kAll = -110;
inline constexpr int32_t kAny = -111;
inline constexpr int32_t kSome = -112;
inline constexpr int32_t kExists = -113;
inline constexpr int32_t kOrder = -114;
inline constexpr int32_t kHaving = -115;
inline constexpr int32_t kAsc = -116;
inline constexpr int32_t kDesc = -117;
inline constexpr int32_t kValues = -118;
inline constexpr int32_t kFor = -122;
inline constexpr int32_t kLoad = -124;
inline constexpr int32_t kSave = -125;
inline constexpr int32_t kLet = -126;
inline constexpr int32_t kDocument = -128;
inline constexpr int32_t kReturn = -130;
inline constexpr int32_t kRename = -137;
inline constexpr int32_t kTo = -138;
inline constexpr int32_t kTop = -161;
inline constexpr int32_t kPercentKeyword = -162;
inline constexpr int32_t kNatural = -164;
inline constexpr int32_t kInner = -165;
inline constexpr int32_t kFull = -166;
inline constexpr int32_t kOuter = -167;
inline constexpr int32_t kJoin = -168;
inline constexpr int32_t kCross = -169;
inline constexpr int32_t kUnion = -170;
inline constexpr int32_t kOn = -171;
inline constexpr int32_t kUsing = -172;
inline constexpr int32_t kGrab = -174;
inline constexpr int32_t kNear = -175;
inline constexpr int32_t kDistinct = -305;
inline constexpr int32_t kLeft = -309;
inline constexpr int32_t kRight = -310;
inline constexpr int32_t kCount = -321;
inline constexpr int32_t kAvg = -322;
inline constexpr int32_t kSum = -323;
inline constexpr int32_t kMin = -324;
inline constexpr int32_t kMax = -325;
}  // namespace ImdbKind

// Flags of ImdbToken::flags.
namespace ImdbFlag {
inline constexpr uint32_t kTable = 0x1;
inline constexpr uint32_t kCorrelated = 0x8;
inline constexpr uint32_t kPresenceTest = 0x100000;
inline constexpr uint32_t kNot = 0x2000000;
inline constexpr uint32_t kMin = 0x04000000;
inline constexpr uint32_t kMax = 0x08000000;
inline constexpr uint32_t kAvg = 0x10000000;
inline constexpr uint32_t kSum = 0x20000000;
inline constexpr uint32_t kCount = 0x40000000;
inline constexpr uint32_t kDistinct = 0x80000000;
inline constexpr uint32_t kAggregates = 0xFC000000;
}  // namespace ImdbFlag

// One token: the engine's value cell record, so that a token can be run as
// an operand unchanged. The tokenizer and the analysers use its words as
// follows: type (0) the kind, column (1), slot (2) the table place, binding
// or subselect number, length (3), indexAccess (4) the index kind the planner
// found, nullType (5) the resolved column's type token, joinHints (6) the
// flags of ImdbFlag, joinFlags (7) XQuery flags, word8 (8) the last XPath
// name step, table (9), word10 (10) a LET variable's table, word11 (11) the
// first token of the path's run, word12 (12) the path length, integer
// (14-15), real (16-17), text (18) inside the statement copy, word19 (19)
// the path text.
using ImdbToken = ImdbCell;

inline constexpr int kImdbMaxTokens = 512;
inline constexpr int kImdbStatementWords = 513;
inline constexpr int kImdbMaxSubselects = 16;
inline constexpr int kImdbMaxBrackets = 16;
inline constexpr int kImdbMaxNameLength = 64;

// The analysed statement: blocks of section codes, operator codes and
// operand entries (92 followed by the token's address).
struct ImdbAnalysedStatement {
    intptr_t words[kImdbStatementWords];
};

// One entry of the list of tables in scope while names are resolved.
struct ImdbTableScope {
    const char16_t* name;
    int32_t length;
    void* table;
    int32_t level;
    int32_t binding;
};

class CImdbParser {
public:
    explicit CImdbParser(IImdbCatalog* catalog);

    ImdbToken tokens[kImdbMaxTokens];
    int32_t tokenCount = 0;
    // Tokens below this index may have been written since the last clear
    // (besides the made-up ones from syntheticNext up); the rest are zero.
    int32_t dirtyTokens = kImdbMaxTokens;

    // Tokenizer state.
    char16_t* text = nullptr;
    size_t textLength = 0;
    size_t position = 0;
    char16_t lookahead = 0;
    bool operandExpected = false;
    int32_t mode = 1;  // 1 normal, 2 raw-text capture
    bool xquery = false;
    char16_t brackets[kImdbMaxBrackets] = {};
    int32_t depth = 0;
    char16_t decimalSeparator = u'.';

    int32_t error = 0;
    int32_t errorPosition = 0;
    IImdbCatalog* catalog;

    // Analysis state.
    ImdbAnalysedStatement* out = nullptr;
    int32_t outCount = 0;
    int32_t cursor = 0;
    int32_t statementKind = 0;  // kind of the first keyword
    int32_t subselects[kImdbMaxSubselects] = {};
    int32_t subselectCount = 0;
    int32_t syntheticNext = kImdbMaxTokens - 1;
    ImdbTableScope scopes[32] = {};
    int32_t scopeCount = 0;
    int32_t bindingCounter = -1;

    // XQuery statements: the analysis state (XqueryState.h), owned by the
    // connection's compiler.
    struct ImdbXqueryParse* xq = nullptr;

    // Sets the error once (the first error wins) and returns 0.
    int Fail(int32_t code, int32_t at);
};

namespace Imdb {

// The kind of token i, 0 outside the statement's tokens.
inline int32_t KindAt(const CImdbParser* p, int32_t i) { return (i >= 0 && i < p->tokenCount) ? p->tokens[i].type : 0; }
// The first token of `kind` in [from, end) outside brackets, or -1.
int32_t FindAtDepth(const CImdbParser* p, int32_t from, int32_t end, int32_t kind);

// Kind of a keyword (lower-case, terminated), 0 for no keyword.
int32_t LookupKeyword(const CImdbParser* parser, const char16_t* word);
// A word that SQL statements cannot use as a plain table or column name.
bool IsReservedSqlWord(const char16_t* word, size_t length);

// Resets the parser for a statement in `text`.
void ResetParser(CImdbParser* parser, char16_t* text, size_t length);

// Reads the next token into tokens[index] (may advance index in raw-text
// mode); 1 when a token was made, 0 at the end or on an error.
int NextToken(CImdbParser* parser, int32_t& index);

// Analyses the statement text (a writable, terminated copy of `length`
// characters that the tokens point into). 1 on success (DDL is carried out
// here and leaves the statement empty), else 0 with the code and the index
// of the failing token.
int AnalyseSql(CImdbParser* parser, ImdbAnalysedStatement* statement, char16_t* text, size_t length, int32_t* errorCode,
               int32_t* errorPosition);

// The expression writer (cursor-based).
int EmitCode(CImdbParser* parser, intptr_t code);
int EmitOperand(CImdbParser* parser, ImdbToken* token);
int WriteCondition(CImdbParser* parser, int32_t& index);
// After a WHERE or HAVING condition: the end of the range, or one of the
// clause keywords that may follow. Anything else would be passed over and
// the condition taken for less than was written (WHERE A = 1 B = 2, a
// missing AND), so it is error 146 at that token.
int EndCondition(CImdbParser* parser, int32_t index, int32_t end, std::initializer_list<int32_t> next);
int WriteValue(CImdbParser* parser);
int RegisterSubselect(CImdbParser* parser);
void SkipToken(CImdbParser* parser);
void HideCallParentheses(CImdbParser* parser, int32_t token);
// The cursor's token index after passing consumed tokens and at signs.
int32_t CurrentToken(CImdbParser* parser);

// Query analysis.
int ResolveNames(CImdbParser* parser, int32_t start, int32_t end, int32_t level, int32_t* outerDistance);
int32_t FindSubselectEnd(const CImdbParser* parser, int32_t index);
int AnalyseSelect(CImdbParser* parser, int32_t select, int32_t end);
int AnalyseGrab(CImdbParser* parser, int32_t start, int32_t end);
// Tables and join conditions from `first` up to the part's end; writes
// 566 ... 567 and 502 ... 503.
int AnalyseFromPart(CImdbParser* parser, int32_t first, int32_t end, int32_t& tableCount);
int MarkAggregates(CImdbParser* parser, int32_t first, int32_t end);

// Data and definition statements.
int AnalyseDelete(CImdbParser* parser, int32_t end);
int AnalyseUpdate(CImdbParser* parser, int32_t end);
int AnalyseInsert(CImdbParser* parser, int32_t end);
int AnalyseLoad(CImdbParser* parser, int32_t end);
int AnalyseSave(CImdbParser* parser, int32_t end);
int CreateTableFromStatement(CImdbParser* parser, int32_t end);
int CreateIndexFromStatement(CImdbParser* parser, int32_t end);
int DropTableFromStatement(CImdbParser* parser, int32_t end);
int RenameTableFromStatement(CImdbParser* parser, int32_t end);

// Code of a comparison token kind in expressions (46-69, 78, 79), 0 for
// no comparison.
int32_t ComparisonCode(int32_t kind);

}  // namespace Imdb
