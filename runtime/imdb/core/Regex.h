// Regular expressions of the engine's REGEXP and REGINDEX functions: a
// compiler to a small instruction list and a matcher that runs all threads
// in step (no backtracking), so a pattern from a statement costs at most
// text length x program size steps and can never hang the engine.
#pragma once

#include <cstdint>

namespace Imdb {

enum RegexResult : int32_t {
    kRegexMatch = 0,
    kRegexNoMatch = 1,
    kRegexBadPattern = 2,  // syntax error, or a pattern above the size limits
    kRegexTooComplex = 3,  // the match would take more steps than allowed
};

// Longest pattern accepted, in code units, and the largest program (after
// counted repetitions are written out).
constexpr int32_t kRegexMaxPattern = 1024;
constexpr int32_t kRegexMaxProgram = 4096;
// Steps (thread visits) one search may take.
constexpr int64_t kRegexMaxSteps = 4 * 1024 * 1024;

// Searches text for the leftmost match of pattern (alternatives and
// repetitions prefer as a backtracking matcher would: greedy, first
// alternative first). Syntax: literals, ".", "[...]" with ranges and "^",
// "\d \D \w \W \s \S", "\" before any other character, "( )", "|", "* + ?",
// "{n}", "{n,}", "{n,m}", and the anchors "^" and "$". On a match, *start
// and *length give its 0-based position and its length in code units.
RegexResult RegexSearch(const char16_t* pattern, int32_t patternLength, const char16_t* text, int32_t length,
                        int32_t* start, int32_t* matchLength);

}  // namespace Imdb
