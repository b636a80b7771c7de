// Tests of the operation code table: free codes, shared entry points and
// the signatures of the function codes.
#include "platform/platform.h"

#include "runtime/imdb/core/OpCodes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The tests check the operation code table row by row against expectations written out here.
// IsFree lists the codes that must have no entry point, and the first test requires one for every
// other code. The remaining tests check which codes may share an entry point, how codes and their
// words map to each other, and the result and argument types of codes 1 to 14. A change to the
// table therefore has to be matched in IsFree or in the signature rows.
bool IsFree(int code) {
    return code == 0 || (code >= 15 && code <= 29) || (code >= 34 && code <= 37) || code == 78 || code == 79 ||
           code == 198 || code == 237;
}

TEST(ImdbOpCodes, FreeCodesAreEmptyAndEveryOtherCodeHasAnEntryPoint) {
    for (int code = 0; code < kOpcodeCount; ++code) {
        const ImdbOpcodeEntry& e = ImdbOpcodeTable[code];
        if (IsFree(code)) {
            EXPECT_EQ(e.entry, nullptr) << code;
            EXPECT_EQ(e.resultType, 0) << code;
            EXPECT_EQ(e.argumentCount, 0) << code;
        } else {
            EXPECT_NE(e.entry, nullptr) << code;
        }
    }
    // Valid codes run from 0 to 242. IsFree accepts 24 of them, which leaves 219 with an entry
    // point.
    EXPECT_EQ(kOpcodeCount, 243);
    EXPECT_NE(Imdb::OpcodeWord(242), 0u);  // the NEAR filter is the last code
    // A code just outside either end of the table gives the word 0 instead of reading past the
    // array.
    EXPECT_EQ(Imdb::OpcodeWord(243), 0u);
    EXPECT_EQ(Imdb::OpcodeWord(-1), 0u);
}

TEST(ImdbOpCodes, OnlyAnyAndSomeShareAnEntryPoint) {
    std::set<ImdbOperation> seen;
    for (int code = 0; code < kOpcodeCount; ++code) {
        ImdbOperation e = ImdbOpcodeTable[code].entry;
        // Free codes all hold null and would count as repeats of one another, so they are skipped
        // along with the one permitted duplicate.
        if (!e || code == kOpQuantifierSome) continue;
        EXPECT_TRUE(seen.insert(e).second) << "code " << code << " repeats an entry point";
    }
    EXPECT_EQ(ImdbOpcodeTable[32].entry, ImdbOpcodeTable[33].entry);
    // Codes 230 and 234 do the same thing through entry points of their own,
    // and no function code runs AND in place of its own operation.
    EXPECT_NE(ImdbOpcodeTable[230].entry, ImdbOpcodeTable[234].entry);
    for (int code = 1; code <= 14; ++code) EXPECT_NE(ImdbOpcodeTable[code].entry, ImdbOpcodeTable[43].entry);
    // The mapping back from a word cannot tell codes 32 and 33 apart, and it answers with the
    // lower one.
    EXPECT_EQ(Imdb::OpcodeOfWord(Imdb::OpcodeWord(33)), 32);
    EXPECT_EQ(Imdb::OpcodeOfWord(Imdb::OpcodeWord(kOpStop)), kOpStop);
    EXPECT_EQ(Imdb::OpcodeOfWord(0), -1);
}

TEST(ImdbOpCodes, FunctionSignatures) {
    constexpr int T = -49, I = -50, D = -58;
    struct Case {
        int code, result, count, a0, a1, a2;
    } cases[] = {
        {1, T, 1, T, 0, 0},  {2, T, 1, T, 0, 0},  {3, T, 1, T, 0, 0},  {4, T, 1, T, 0, 0},  {5, I, 1, T, 0, 0},
        {6, D, 1, T, 0, 0},  {7, T, 2, T, I, 0},  {8, T, 2, T, I, 0},  {9, T, 3, T, I, I},  {10, T, 2, T, T, 0},
        {11, I, 1, T, 0, 0}, {12, T, 2, T, T, 0}, {13, I, 2, T, T, 0}, {14, I, 2, T, T, 0},
    };
    // Argument slots past the count must be 0: the row for code 7 has a count of 2 with T and I,
    // so its third slot is 0.
    for (const Case& c : cases) {
        const ImdbOpcodeEntry& e = ImdbOpcodeTable[c.code];
        EXPECT_EQ(e.resultType, c.result) << c.code;
        EXPECT_EQ(e.argumentCount, c.count) << c.code;
        EXPECT_EQ(e.argumentTypes[0], c.a0) << c.code;
        EXPECT_EQ(e.argumentTypes[1], c.a1) << c.code;
        EXPECT_EQ(e.argumentTypes[2], c.a2) << c.code;
    }
    // Only the function codes carry a signature here; the codes from 15 up must leave count and
    // result at 0, even those with an entry point.
    for (int code = 15; code < kOpcodeCount; ++code) {
        EXPECT_EQ(ImdbOpcodeTable[code].argumentCount, 0) << code;
        EXPECT_EQ(ImdbOpcodeTable[code].resultType, 0) << code;
    }
}

}  // namespace
