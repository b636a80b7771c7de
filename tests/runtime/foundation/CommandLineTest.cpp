// Command-line splitting: every row of the platform's reference table, the
// program's own path for an empty line, and the bad-argument path.
#include "platform/platform.h"

#include "runtime/foundation/CommandLine.h"
#include "tests/platform/com/RefTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// ["a","b"] -> the strings; each element is one JSON string literal.
std::vector<std::u16string> JsonArray(const std::string& cell) {
    std::vector<std::u16string> out;
    size_t i = 0;
    while ((i = cell.find('"', i)) != std::string::npos) {
        // The scan for the closing quote steps over a backslash together with the character after
        // it, so an escaped quote does not end the literal.
        size_t j = i + 1;
        while (j < cell.size() && cell[j] != '"') j += cell[j] == '\\' ? 2 : 1;
        // The piece runs from i to j inclusive, so JsonString gets the literal with both its
        // quotes.
        out.push_back(reftable::JsonString(cell.substr(i, j - i + 1)));
        // Starting at j instead would take the closing quote for the opening one of the next
        // element.
        i = j + 1;
    }
    return out;
}

// Copies the arguments into strings before the array is freed, and checks that a null pointer
// follows the last one.
std::vector<std::u16string> Split(const std::u16string& line) {
    int n = -1;
    LPWSTR* args = SplitCommandLine(line.c_str(), &n);
    EXPECT_NE(args, nullptr);
    std::vector<std::u16string> out;
    // EXPECT_NE records the failure but does not stop, so this return keeps the reads of args
    // below from a null pointer.
    if (!args) return out;
    for (int i = 0; i < n; ++i) out.emplace_back(args[i]);
    EXPECT_EQ(args[n], nullptr);
    FreeSplitCommandLine(args);
    return out;
}

TEST(SplitCommandLine, FollowsReferenceTable) {
    const auto rows = reftable::Load("d_commandlinetoargvw.tsv");
    // With no rows the loop would check nothing and the test would pass.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id") + " " + row.at("cmdline"));
        std::vector<std::u16string> expected = JsonArray(row.at("argv"));
        // The table's own count checks what JsonArray parsed before it is used as the expected
        // result.
        ASSERT_EQ(expected.size(), std::stoul(row.at("argc")));
        EXPECT_EQ(Split(reftable::JsonString(row.at("cmdline"))), expected);
    }
}

TEST(SplitCommandLine, QuotingRules) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"prog.exe x\\\\\"y z\" w", {u"prog.exe", u"x\\y z", u"w"}},
        {u"prog.exe a\\\\\\\"b", {u"prog.exe", u"a\\\"b"}},  // 3 backslashes + quote
        {u"prog.exe \"a\\\\\\\"b c\"", {u"prog.exe", u"a\\\"b c"}},  // ... and quoting stays on
        {u"prog.exe \"a\"\"b c", {u"prog.exe", u"a\"b", u"c"}},  // doubled quote ends the part
        {u"prog.exe \"open", {u"prog.exe", u"open"}},  // unclosed quote
        {u"\"unclosed name", {u"unclosed name"}},
        {u"prog\x01x y", {u"prog", u"x", u"y"}},  // control character ends the name
    };
    // In the first row two backslashes before a quote give one backslash, and the quote then opens
    // a quoted part, so the space in "y z" does not split the argument.
    for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.args) << plat::ToUtf8(std::u16string_view(c.line));
}

TEST(SplitCommandLine, EmptyLineIsOwnPathAndNullCountFails) {
    char16_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(Split(u""), std::vector<std::u16string>{std::u16string(path, n)});
    // Cleared so that the error code checked below can't be left over from an earlier call.
    SetLastError(0);
    EXPECT_EQ(SplitCommandLine(u"a b", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
