// The XQuery side of the compiler: what the analysers keep of one XQuery
// statement (bindings, documents, the tables they make) and the working
// records of the builder's XQuery generators.
#pragma once

#include "runtime/imdb/compiler/CodeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kImdbXqueryBindings = 32;

// Flags of a variable or path owner (word 6) shared by the analyser and the
// builder.
namespace ImdbXqueryFlag {
inline constexpr uint32_t kTableSource = 0x10;
inline constexpr uint32_t kSubselectSource = 0x20;
inline constexpr uint32_t kSameLevelSource = 0x40;
inline constexpr uint32_t kOuterSource = 0x80;
inline constexpr uint32_t kLetBinding = 0x100;
inline constexpr uint32_t kWildcard = 0x200;
inline constexpr uint32_t kPredicates = 0x400;
inline constexpr uint32_t kAlternatives = 0x800;
inline constexpr uint32_t kTypeFunctions = 0xFFF000;
inline constexpr uint32_t kPositionFunction = 0x80000;
inline constexpr uint32_t kNameFunction = 0x100000;
inline constexpr uint32_t kLastMark = 0x400000;
}  // namespace ImdbXqueryFlag
inline constexpr int kImdbXqueryDocuments = 64;
inline constexpr int kImdbXqueryTables = 96;
inline constexpr int kImdbStepPool = 64;
inline constexpr int kImdbStringPool = 4096;

// One FOR or LET binding in scope.
struct ImdbXqueryBinding {
    ImdbToken* token;
    const char16_t* name;
    int32_t length;
    void* table;
    int32_t level;
    int32_t number;  // the binding number: the variable's alias slot
};

// A table the analysis made (or took) for the statement.
struct ImdbXqueryTable {
    void* table;
    char16_t name[66];
};

struct ImdbXqueryParse {
    // The buffer of compiled patterns and document texts (in `storage`).
    std::vector<char16_t> storage;
    char16_t* buffer = nullptr;
    size_t capacity = 0;
    size_t position = 0;
    ImdbXqueryBinding bindings[kImdbXqueryBindings] = {};
    int32_t bindingCount = 0;
    int32_t counter = -1;  // binding numbers count down from -1
    int32_t documents[kImdbXqueryDocuments] = {};
    int32_t documentCount = 0;
    // Temporary XML tables and LET list tables, dropped when the statement
    // ends; XML source tables whose temporary tokens are cleared then.
    ImdbXqueryTable temporary[kImdbXqueryTables] = {};
    int32_t temporaryCount = 0;
    void* sources[kImdbXqueryTables] = {};
    int32_t sourceCount = 0;
    int32_t statementEnd = 0;  // the statement's tokens end here, the path runs follow
    bool firstBlockWritten = false;
    int32_t level = 0;
};

// The XQuery records of the builder.
struct ImdbXqueryBuild {
    ImdbToken* slots[32] = {};  // binding token of each slot
    ImdbToken* aliases[32] = {};  // by the analyser's number (-1 .. -32)
    int32_t slotCount = 0;
    ImdbPredicate ranges[kImdbMaxRanges] = {};
    int32_t rangeCount = 0;
    bool alwaysFalse = false;
    int32_t orMode = 0;
    int32_t whereFirst = -1;  // word range of the WHERE condition
    int32_t whereLast = -1;
    ImdbToken steps[kImdbStepPool] = {};
    int32_t stepCount = 0;
    char16_t strings[kImdbStringPool] = {};
    int32_t stringUsed = 0;
    int32_t nesting = 0;
    bool flwor = false;
    // XML tables the builder made for subselect sources of updates.
    void* created[16] = {};
    char16_t createdNames[16][40] = {};
    int32_t createdCount = 0;
};

namespace Imdb {

// The XQuery analysis of a statement; 1, or 0 with the error and position.
int AnalyseXql(CImdbParser* parser, ImdbAnalysedStatement* statement, char16_t* text, size_t length, char16_t* patterns,
               int32_t* errorCode, int32_t* errorPosition);

// Drops the tables an XQuery statement made (after it ran or failed).
void DropXqueryTables(CImdbParser* parser);

// The builder's XQuery sections (526-565 and 93's clean-up); code is the
// section code under the input cursor.
int BuildXquerySection(CImdbCodeBuilder* builder, ImdbTableList& tables, int32_t code, bool* write);
void ResetXqueryBuild(CImdbCodeBuilder* builder, bool statement);
void DropXqueryTempTables(CImdbCodeBuilder* builder);

}  // namespace Imdb
