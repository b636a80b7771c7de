// Tests of the printf engine: the recorded table of the platform's wide
// printf, then the rules the table does not sample (narrow formats, 32-bit
// 'l', malformed directives and mismatched arguments).
#include "platform/platform.h"

#include "platform/win32/Printf.h"
#include "platform/mfc/String.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <list>
#include <sstream>
#include <variant>
#include <vector>

namespace {

// Decodes a JSON string literal (with its quotes) into UTF-16.
std::u16string JsonString(const std::string& s) {
    std::u16string out;
    // Runs between the two quotes. Writing the bound as i + 1 < size avoids the wrap that size - 1
    // would suffer on an empty text.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            size_t len = (static_cast<unsigned char>(s[i]) < 0x80) ? 1 : 0;
            if (len) {
                out.push_back(static_cast<unsigned char>(s[i]));
            } else {
                // Gathers a lead byte with its continuation bytes (10xxxxxx) and decodes them
                // together: E2 82 AC becomes the one unit 20AC. Decoding byte by byte would break
                // the character.
                size_t j = i + 1;
                while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
                out += plat::FromUtf8(s.substr(i, j - i));
                // Stops on the last byte taken, because the loop's own ++i moves on to the next
                // character.
                i = j - 1;
            }
            continue;
        }
        char e = s[++i];
        // Four hex digits make one UTF-16 unit. A character beyond FFFF comes as two such escapes,
        // and appending both units in turn forms its surrogate pair.
        if (e == 'u') {
            out.push_back(static_cast<char16_t>(std::stoul(s.substr(i + 1, 4), nullptr, 16)));
            i += 4;
        } else {
            // An escaped quote or backslash stands for itself.
            out.push_back(e == 'n' ? u'\n' : e == 't' ? u'\t' : static_cast<char16_t>(e));
        }
    }
    return out;
}

// The argument column holds C++ source text. This evaluates the literal
// forms that occur, with the platform's type sizes (long is 32 bits).
class ArgParser {
public:
    explicit ArgParser(std::string text) : m_shared(std::move(text)) {}

    // Returns false if some part of the text is not understood.
    bool Parse(std::vector<plat::FormatArg>& args) {
        // An empty text is a valid list without arguments. On failure, args may already hold the
        // arguments read before the bad one.
        Skip();
        while (m_pos < m_shared.size()) {
            plat::FormatArg a;
            if (!Expr(a)) return false;
            args.push_back(a);
            Skip();
            if (m_pos < m_shared.size()) {
                if (m_shared[m_pos] != ',') return false;
                ++m_pos;
                Skip();
            }
        }
        return true;
    }

private:
    void Skip() {
        while (m_pos < m_shared.size() && m_shared[m_pos] == ' ') ++m_pos;
    }
    // Skips blanks and takes t if it comes next. On a miss nothing but the blanks is used up, so
    // callers can try one alternative after another at the same place.
    bool Eat(const std::string& t) {
        Skip();
        if (m_shared.compare(m_pos, t.size(), t) != 0) return false;
        m_pos += t.size();
        return true;
    }

    // Takes one operand, or two joined by a single + or /, worked out as double: 1.0/4 gives 0.25.
    // A second operator stays unread, and Parse then refuses the text because it expects a comma
    // there.
    bool Expr(plat::FormatArg& a) {
        if (!Unary(a)) return false;
        Skip();
        if (m_pos < m_shared.size() && (m_shared[m_pos] == '+' || m_shared[m_pos] == '/')) {
            char op = m_shared[m_pos++];
            plat::FormatArg b;
            if (!Unary(b)) return false;
            double x = AsDouble(a), y = AsDouble(b);
            a = plat::MakeFormatArg(op == '+' ? x + y : x / y);
        }
        return true;
    }

    // An unsigned value has to be read through u: ULLONG_MAX read through i would turn into -1.
    static double AsDouble(const plat::FormatArg& a) {
        return a.kind == plat::FormatArg::Double ? a.d
               : a.kind == plat::FormatArg::UInt ? static_cast<double>(a.u)
                                                 : static_cast<double>(a.i);
    }

    bool Unary(plat::FormatArg& a) {
        Skip();
        // A minus applies to signed and floating values. Before any other kind, such as 5U, the
        // text counts as not understood.
        if (Eat("-")) {
            if (!Unary(a)) return false;
            if (a.kind == plat::FormatArg::Double)
                a.d = -a.d;
            else if (a.kind == plat::FormatArg::Int)
                a.i = -a.i;
            else
                return false;
            return true;
        }
        // Tried before the casts and atoms, none of which begins with this text. The null keeps
        // its char pointer type, so the engine sees a missing narrow string and not the number 0.
        if (Eat("(const char *)NULL")) {
            a = plat::MakeFormatArg(static_cast<const char*>(nullptr));
            return true;
        }
        static const std::pair<const char*, int> casts[] = {
            {"(double)", 0}, {"(long long)", 1}, {"(unsigned long)", 2}};
        // A cast applies to the operand right after it, which may itself carry a sign or another
        // cast. (double) converts the value, while (long long) on an integer changes just how the
        // stored bits are read. (unsigned long) cuts to 32 bits, so (unsigned long)-1 is
        // 4294967295 even where the host's long has 64.
        for (auto& [name, kind] : casts) {
            if (!Eat(name)) continue;
            if (!Unary(a)) return false;
            if (kind == 0)
                a = plat::MakeFormatArg(AsDouble(a));
            else if (kind == 1 && a.kind != plat::FormatArg::Double)
                a.kind = plat::FormatArg::Int;
            else if (kind == 2)
                a = plat::MakeFormatArg(static_cast<uint32_t>(a.u));
            return true;
        }
        return Atom(a);
    }

    bool Atom(plat::FormatArg& a) {
        Skip();
        // ULONG_MAX is spelled out as a 32-bit value because the host's own macro may be 64 bits
        // wide.
        static const std::pair<const char*, plat::FormatArg> names[] = {
            {"INT_MAX", plat::MakeFormatArg(INT_MAX)},
            {"UINT_MAX", plat::MakeFormatArg(UINT_MAX)},
            {"ULONG_MAX", plat::MakeFormatArg(uint32_t(0xFFFFFFFF))},
            {"LLONG_MIN", plat::MakeFormatArg(LLONG_MIN)},
            {"ULLONG_MAX", plat::MakeFormatArg(ULLONG_MAX)},
            {"DBL_MIN", plat::MakeFormatArg(DBL_MIN)},
            {"NAN", plat::MakeFormatArg(static_cast<double>(NAN))},
            {"INFINITY", plat::MakeFormatArg(static_cast<double>(INFINITY))},
        };
        // The names come before the L prefix is tried, or LLONG_MIN would lose its first letter to
        // it.
        for (auto& [name, value] : names) {
            if (Eat(name)) {
                a = value;
                return true;
            }
        }
        bool wide = Eat("L");
        if (m_pos < m_shared.size() && (m_shared[m_pos] == '"' || m_shared[m_pos] == '\'')) return Literal(a, wide);
        // An L that no quote follows is none of the known forms.
        if (wide) return false;
        return Number(a);
    }

    // Expects m_pos on the opening quote and leaves it behind the closing one. The text is
    // collected as UTF-16 first and turned into the wanted width at the end.
    bool Literal(plat::FormatArg& a, bool wide) {
        const char quote = m_shared[m_pos++];
        std::u16string text;
        while (m_pos < m_shared.size() && m_shared[m_pos] != quote) {
            if (m_shared[m_pos] != '\\') {
                text.push_back(static_cast<unsigned char>(m_shared[m_pos++]));
                continue;
            }
            ++m_pos;
            if (m_shared[m_pos] == 'x') {
                // As in C, the escape runs over all the hex digits that follow, so \x20AC is one
                // unit and not \x20 followed by AC.
                size_t end = ++m_pos;
                while (end < m_shared.size() && std::isxdigit(static_cast<unsigned char>(m_shared[end]))) ++end;
                text.push_back(static_cast<char16_t>(std::stoul(m_shared.substr(m_pos, end - m_pos), nullptr, 16)));
                m_pos = end;
            } else {
                text.push_back(static_cast<unsigned char>(m_shared[m_pos++]));
            }
        }
        // The text ended before the closing quote.
        if (m_pos >= m_shared.size()) return false;
        ++m_pos;
        if (quote == '\'') {
            // A character constant holds exactly one unit; an empty or longer one is refused.
            if (text.size() != 1) return false;
            a = wide ? plat::MakeFormatArg(text[0]) : plat::MakeFormatArg(static_cast<char>(text[0]));
            return true;
        }
        if (wide) {
            m_wide.push_back(text);
            // The argument keeps a pointer into this list, so the parser has to outlive the
            // arguments it produced. List nodes stay where they are as more are added, whereas a
            // growing vector would move short strings together with their characters.
            a = plat::MakeFormatArg(m_wide.back().c_str());
        } else {
            // Narrow text is handed over as UTF-8: \xE4 in the source becomes the two bytes C3 A4.
            m_narrow.push_back(plat::ToUtf8(text));
            a = plat::MakeFormatArg(m_narrow.back().c_str());
        }
        return true;
    }

    bool Number(plat::FormatArg& a) {
        size_t end = m_pos;
        const bool hex = m_shared.compare(m_pos, 2, "0x") == 0;
        if (hex) end += 2;
        // Finds the end of the digits. A minus is accepted after the first character alone, for
        // exponents such as 1e-5; a leading sign has already been taken by Unary.
        while (end < m_shared.size() &&
               (std::isxdigit(static_cast<unsigned char>(m_shared[end])) || m_shared[end] == '.' ||
                (!hex && (m_shared[end] == 'e' || m_shared[end] == '-') && end > m_pos)))
            ++end;
        const std::string body = m_shared.substr(m_pos, end - m_pos);
        if (body.empty()) return false;
        std::string suffix;
        while (end < m_shared.size() && (m_shared[end] == 'U' || m_shared[end] == 'L'))
            suffix.push_back(m_shared[end++]);
        m_pos = end;
        // Hex is left out because e is a digit there: 0x1e is the integer 30, not a number with an
        // exponent.
        if (!hex && body.find_first_of(".e") != std::string::npos) {
            if (!suffix.empty()) return false;
            a = plat::MakeFormatArg(std::strtod(body.c_str(), nullptr));
            return true;
        }
        // Base 0 follows the C prefixes, so 0x10 is 16 and 010 is 8.
        const unsigned long long v = std::strtoull(body.c_str(), nullptr, 0);
        if (suffix.empty()) {
            // In C, a plain constant above INT_MAX has a wider type than int. Passing it as an int
            // would change what the engine is given, so it is refused.
            if (v > INT_MAX) return false;
            a = plat::MakeFormatArg(static_cast<int>(v));
        } else if (suffix == "U") {
            a = plat::MakeFormatArg(static_cast<unsigned>(v));
        } else if (suffix == "LL") {
            a = plat::MakeFormatArg(static_cast<long long>(v));
        } else if (suffix == "ULL") {
            a = plat::MakeFormatArg(v);
        } else {
            // A single L, for one, is not accepted.
            return false;
        }
        return true;
    }

    std::string m_shared;
    // Index of the first character not yet consumed. It is not set back when a method fails, so a
    // parser is done after its first false.
    size_t m_pos = 0;
    std::list<std::u16string> m_wide;  // stable addresses for the arguments
    std::list<std::string> m_narrow;
};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    // getline yields no cell after a closing tab: "a\tb\t" would give two cells instead of three,
    // and a row whose last column is empty would look too short.
    if (!line.empty() && line.back() == '\t') cells.push_back("");
    return cells;
}

TEST(Printf, MatchesThePlatformTable) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    ASSERT_NE(root, nullptr) << "SHMI_TEST_DATA is not set";
    std::ifstream in(std::string(root) + "/platform-reference/a_wprintf.tsv");
    ASSERT_TRUE(in) << "missing a_wprintf.tsv";
    std::string line;
    std::getline(in, line);
    const auto header = SplitTabs(line);
    auto col = [&](const char* name) {
        // A name missing from the header gives header.size(), an index past the last column.
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t cId = col("id"), cFormat = col("format"), cArgs = col("args"), cCount = col("count"),
                 cRet = col("msvcrt_ret"), cTerm = col("msvcrt_term"), cOut = col("msvcrt_out");
    ASSERT_LT(cOut, header.size());
    std::vector<std::string> unparsed;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto cells = SplitTabs(line);
        ASSERT_GT(cells.size(), cOut) << line;
        const std::string& id = cells[cId];
        std::vector<plat::FormatArg> args;
        // Lives as long as the loop's body, because the string arguments point into it until the
        // row has been checked.
        ArgParser parser(cells[cArgs]);
        if (!parser.Parse(args)) {
            // Rows that cannot be read are collected and reported together at the end, so one of
            // them does not keep the others from being tested.
            unparsed.push_back(id);
            continue;
        }
        ++rows;
        const std::u16string format = JsonString(cells[cFormat]);
        const size_t count = std::stoul(cells[cCount]);
        // One unit more than the engine is told about, all filled with a value other than 0, so
        // that a zero found later was written by the call and a full buffer shows no terminator.
        std::vector<char16_t> buf(count + 1, u'\xCCCC');
        const int ret = plat::SnPrintfV(buf.data(), count, format.c_str(), args.data(), args.size());
        const std::u16string expected = JsonString(cells[cOut]);
        EXPECT_EQ(ret, std::stoi(cells[cRet])) << id;
        // A negative result means that the text did not fit, and the whole buffer is then
        // compared. With a count of 4 and the text 12345, the result is -1 and the four units 1234
        // are expected.
        const size_t written = ret < 0 ? count : static_cast<size_t>(ret);
        EXPECT_EQ(std::u16string(buf.data(), written), expected) << id << " " << cells[cFormat];
        // The terminator is looked for right behind the text. The bound comes first, so a result
        // larger than the buffer is not used as an index.
        const bool terminated = written < buf.size() && buf[written] == 0;
        EXPECT_EQ(terminated, cells[cTerm] == "1") << id;
    }
    // A table with a header and no readable rows must not pass.
    EXPECT_GT(rows, 0);
    std::string ids;
    for (auto& id : unparsed) ids += id + " ";
    EXPECT_TRUE(unparsed.empty()) << "argument text not understood in rows: " << ids;
}

struct Case {
    const char16_t* format;
    std::vector<plat::FormatArg> args;
    std::u16string expected;
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // A fresh string for each case, so no text is carried over from the one before.
        std::u16string out;
        plat::FormatPrintf(out, c.format, c.args.data(), c.args.size());
        EXPECT_EQ(plat::ToUtf8(out), plat::ToUtf8(c.expected)) << plat::ToUtf8(c.format);
    }
}

using plat::MakeFormatArg;

TEST(Printf, FloatingPointFollowsTheSeventeenDigitString) {
    // Rounding works on a decimal text of 17 significant digits. There 2.675 is
    // 2.6749999999999998, so two decimals give 2.67, while 0.125 is exact and its tie goes up to
    // 0.13. Exponents are written with at least three digits.
    RunCases({
        // Digits beyond the 17th are zeros, not the binary expansion.
        {u"%.20f", {MakeFormatArg(0.1)}, u"0.10000000000000001000"},
        {u"%.0f", {MakeFormatArg(1e23)}, u"99999999999999992000000"},
        // Exact ties round away from zero, near-ties by their digits.
        {u"%.2f", {MakeFormatArg(0.125)}, u"0.13"},
        {u"%.2f", {MakeFormatArg(-0.125)}, u"-0.13"},
        {u"%.2f", {MakeFormatArg(2.675)}, u"2.67"},
        {u"%.1f", {MakeFormatArg(0.95)}, u"0.9"},
        {u"%.0f", {MakeFormatArg(9.5)}, u"10"},
        // An 18th digit of 5 in the rounded text: the exact expansion decides.
        {u"%.14f", {MakeFormatArg(216.99109743204806)}, u"216.99109743204806"},
        {u"%.15f", {MakeFormatArg(29.52626718108051)}, u"29.526267181080510"},
        {u"%.21f", {MakeFormatArg(4.034923958769807e-05)}, u"0.000040349239587698072"},
        {u"%.0f", {MakeFormatArg(9.40717286827126e+18)}, u"9407172868271259600"},
        {u"%.3e", {MakeFormatArg(9.99951)}, u"1.000e+001"},
        {u"%.3e", {MakeFormatArg(9.9995)}, u"9.999e+000"},
        {u"%g", {MakeFormatArg(999999.5)}, u"1e+006"},
        {u"%g", {MakeFormatArg(0.0)}, u"0"},
        {u"%#g", {MakeFormatArg(1.0)}, u"1.00000"},
        {u"%#.0f", {MakeFormatArg(3.0)}, u"3."},
        {u"%#.0e", {MakeFormatArg(3.0)}, u"3.e+000"},
        {u"%.3g", {MakeFormatArg(0.0001234)}, u"0.000123"},
        {u"%e", {MakeFormatArg(DBL_MAX)}, u"1.797693e+308"},
        {u"%e", {MakeFormatArg(4.9406564584124654e-324)}, u"4.940656e-324"},
        {u"%.1f", {MakeFormatArg(1e-320)}, u"0.0"},
        {u"%Lf", {MakeFormatArg(1.5L)}, u"1.500000"},
    });
}

// A zero-padded fixed number appended straight is the directive's text.
TEST(Printf, AppendedFixedNumberIsTheDirectivesText) {
    // Among these are a negative zero, a carry that lengthens the number (-999.95 with one
    // decimal), very small and very large values, and the infinities. All run through each width
    // and number of decimals.
    const double values[] = {0.0,
                             -0.0,
                             0.125,
                             -0.125,
                             2.675,
                             0.95,
                             9.5,
                             -3.14159265,
                             123456.789,
                             1e23,
                             1e-320,
                             DBL_MAX,
                             0.05,
                             -999.95,
                             INFINITY,
                             -INFINITY,
                             std::fabs(static_cast<double>(NAN))};
    for (double value : values)
        for (unsigned width : {0u, 1u, 5u, 12u, 40u})
            for (unsigned decimals : {0u, 1u, 2u, 6u, 20u}) {
                std::u16string expected;
                const plat::FormatArg arg = plat::MakeFormatArg(value);
                // The format itself is made by the engine: width 12 and 2 decimals give %012.2f.
                plat::FormatPrintf(expected, plat::Format(u"%%0%u.%uf", width, decimals).c_str(), &arg, 1);
                // Text already present shows that AppendFixed adds behind it and does not count it
                // towards the width.
                std::u16string appended = u"<";
                plat::AppendFixed(appended, value, width, decimals);
                EXPECT_EQ(plat::ToUtf8(appended), "<" + plat::ToUtf8(expected))
                    << value << " width " << width << " decimals " << decimals;
            }
}

TEST(Printf, InfinityAndNanRoundLikeDigits) {
    const double inf = INFINITY;
    // Clears the sign bit, which the NAN macro does not promise to leave clear. The sign decides
    // the text here: the positive value prints as 1.#QNAN, the negated one as -1.#IND.
    double qnan = std::fabs(static_cast<double>(NAN));
    double snan = std::numeric_limits<double>::signaling_NaN();
    RunCases({
        {u"%.2f", {MakeFormatArg(inf)}, u"1.#J"},
        {u"%.1f", {MakeFormatArg(inf)}, u"1.$"},
        {u"%.0f", {MakeFormatArg(inf)}, u"1"},
        {u"%e", {MakeFormatArg(-inf)}, u"-1.#INF00e+000"},
        {u"%f", {MakeFormatArg(qnan)}, u"1.#QNAN0"},
        {u"%g", {MakeFormatArg(qnan)}, u"1.#QNAN"},
        {u"%f", {MakeFormatArg(-qnan)}, u"-1.#IND00"},
        {u"%f", {MakeFormatArg(snan)}, u"1.#SNAN0"},
        {u"%+f", {MakeFormatArg(inf)}, u"+1.#INF00"},
        {u"%-9.1f|", {MakeFormatArg(inf)}, u"1.$      |"},
    });
}

TEST(Printf, HexFloatAndPointer) {
    int x = 0;
    const auto p = reinterpret_cast<uintptr_t>(&x);
    std::string expected;
    // Walks from the highest four bits to the lowest, shift 60 down to 0 for an 8-byte pointer, so
    // leading zeros stay and the length is fixed.
    for (int shift = static_cast<int>(sizeof(void*) * 8) - 4; shift >= 0; shift -= 4)
        expected.push_back("0123456789ABCDEF"[(p >> shift) & 0xF]);
    EXPECT_EQ(plat::ToUtf8(plat::Format(u"%p", &x)), expected);
    // Null is printed as a full row of zeros, with no word or prefix.
    EXPECT_EQ(plat::Format(u"%p", nullptr), std::u16string(sizeof(void*) * 2, u'0'));
    // A carry runs into the leading digit and the exponent stays as it is: 1.96875 is 1.F8 in hex,
    // and one digit makes it 2.0p+0, not 1.0p+1. Without a precision, 13 digits are written even
    // if they are all zero.
    RunCases({
        {u"%a", {MakeFormatArg(1.0)}, u"0x1.0000000000000p+0"},
        {u"%A", {MakeFormatArg(-0.5)}, u"-0X1.0000000000000P-1"},
        {u"%.1a", {MakeFormatArg(1.96875)}, u"0x2.0p+0"},
        {u"%.0a", {MakeFormatArg(1.5)}, u"0x2p+0"},
        {u"%a", {MakeFormatArg(0.0)}, u"0x0.0000000000000p+0"},
    });
}

TEST(Printf, IntegerSizesFollowThePlatform) {
    // The directive's size decides, not the argument's. 0x1FFFFFFFF cut to 32 bits is FFFFFFFF, so
    // %ld shows -1 and %I64d shows 8589934591. The other way round, an int of -1 is widened with
    // its sign before %llx prints it.
    RunCases({
        // l is 32 bits: a 64-bit value is cut and read as signed.
        {u"%ld", {MakeFormatArg(int64_t(0x1FFFFFFFF))}, u"-1"},
        {u"%d", {MakeFormatArg(int64_t(4294967296 + 7))}, u"7"},
        {u"%lu", {MakeFormatArg(-1)}, u"4294967295"},
        {u"%I64d", {MakeFormatArg(int64_t(0x1FFFFFFFF))}, u"8589934591"},
        {u"%lld", {MakeFormatArg(-1)}, u"-1"},
        {u"%llx", {MakeFormatArg(-1)}, u"ffffffffffffffff"},
        {u"%I32x", {MakeFormatArg(-1LL)}, u"ffffffff"},
        {u"%Ix", {MakeFormatArg(-1LL)}, u"ffffffffffffffff"},
        {u"%hhd", {MakeFormatArg(255)}, u"-1"},
        {u"%hx", {MakeFormatArg(0x12345)}, u"2345"},
        {u"%i", {MakeFormatArg(-12)}, u"-12"},
        {u"%X", {MakeFormatArg(true)}, u"1"},
        {u"%#o", {MakeFormatArg(0)}, u"0"},
        {u"%+5d|%-+5d|% d", {MakeFormatArg(3), MakeFormatArg(-3), MakeFormatArg(3)}, u"   +3|-3   | 3"},
    });
}

// The old runtime pads with zeros when the 0 flag stands beside a precision
// (C99 would pad with blanks); project texts and logs rely on it.
TEST(Printf, ZeroFlagWithAPrecisionPadsWithZeros) {
    // The precision first makes 7 into 007, then the width of 8 is filled with further zeros. A
    // sign or 0x stays in front of them, as in -0000007. The minus flag cancels the zeros and pads
    // with blanks on the right.
    RunCases({
        {u"[%08.3d]", {MakeFormatArg(7)}, u"[00000007]"},
        {u"[%08.3d]", {MakeFormatArg(-7)}, u"[-0000007]"},
        {u"[%+06.2d]", {MakeFormatArg(5)}, u"[+00005]"},
        {u"[%#010.4x]", {MakeFormatArg(255)}, u"[0x000000ff]"},
        {u"[%-08.3d]", {MakeFormatArg(7)}, u"[007     ]"},
        {u"[%03.5d]", {MakeFormatArg(7)}, u"[00007]"},
    });
}

TEST(Printf, CharactersAndStrings) {
    // With %.3s the engine must stop after three units; looking for a terminator would read past
    // the array.
    const char16_t nonTerminated[3] = {u'a', u'b', u'c'};
    // The four-byte narrow character needs two UTF-16 units. A precision of 1 would split the
    // pair, so nothing is written; a precision of 2 lets the whole character through.
    RunCases({
        {u"%c%C", {MakeFormatArg(u'\u20ac'), MakeFormatArg('\xE4')}, u"\u20ac\u00e4"},
        {u"%hs|%ls|%S",
         {MakeFormatArg("n\xC3\xA4"), MakeFormatArg(u"w"), MakeFormatArg("\xE2\x82\xAC")},
         u"n\u00e4|w|\u20ac"},
        {u"%.3s", {MakeFormatArg(nonTerminated)}, u"abc"},
        {u"%.2s", {MakeFormatArg(static_cast<const char16_t*>(nullptr))}, u"(n"},
        {u"%05s", {MakeFormatArg(u"ab")}, u"000ab"},
        {u"%.1S", {MakeFormatArg("\xF0\x9F\x98\x80")}, u""},
        {u"%.2S", {MakeFormatArg("\xF0\x9F\x98\x80")}, u"\U0001F600"},
        {u"%s", {MakeFormatArg(std::u16string(u"std"))}, u"std"},
    });
    CString s;
    // A CString object can be passed for %s as it is, without a cast to a character pointer.
    s.Format(u"%s=%d", CString(u"x"), 5);
    EXPECT_EQ(s, CString(u"x=5"));
}

TEST(Printf, NarrowFormatSwapsTheStringWidths) {
    // In a narrow format %s and %c take narrow arguments and %S and %C wide ones, the reverse of
    // the wide formats above. Wide text comes out as UTF-8.
    EXPECT_EQ(plat::Format("%s|%S|%c|%C", "n", u"\u00e4", 'c', u'\u20ac'), "n|\xC3\xA4|c|\xE2\x82\xAC");
    EXPECT_EQ(plat::Format("%5.1f|%-4x|%p", 2.25, 255, nullptr), "  2.3|ff  |" + std::string(sizeof(void*) * 2, '0'));
    // Precision counts output bytes and never cuts a character.
    EXPECT_EQ(plat::Format("[%.2S][%.2s]", u"\u00e4\u00e4", "\xC3\xA4\xC3\xA4"), "[\xC3\xA4][\xC3\xA4]");
    char buf[4];
    EXPECT_EQ(plat::SnPrintf(buf, sizeof buf, "%d", 12), 2);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(plat::SnPrintf(buf, sizeof buf, "%d", 12345), -1);
    // The full buffer has no terminator, so it is read with an explicit length.
    EXPECT_EQ(std::string(buf, 4), "1234");
    // With no buffer and a count of 0, the call measures: 5 is the length needed, without a
    // terminator.
    EXPECT_EQ(plat::SnPrintf(static_cast<char*>(nullptr), 0, "%d", 12345), 5);
}

TEST(Printf, BadFormatsAndArgumentsNeverCrash) {
    // The argument for %n. It must still be 42 after the cases have run.
    int target = 42;
    // A directive that is refused leaves its arguments for the next one: after %.*d, the %d prints
    // 1 << 30 as 1073741824. The expected text for the missing arguments carries its length, 20,
    // because the %c writes a zero unit in the middle, where a plain literal would end.
    RunCases({
        // %n consumes its argument and writes nothing.
        {u"a%nb%d", {MakeFormatArg(&target), MakeFormatArg(7)}, u"ab7"},
        // Malformed directives are shown as written and use no argument.
        {u"%y%d", {MakeFormatArg(3)}, u"%y3"},
        {u"50%", {}, u"50%"},
        {u"%-", {}, u"%-"},
        {u"%ll", {}, u"%ll"},
        {u"%99999999999d|%d", {MakeFormatArg(1)}, u"%99999999999d|1"},
        {u"%.*d|%d", {MakeFormatArg(1 << 30), MakeFormatArg(1)}, u"%.*d|1073741824"},
        // Missing arguments read as 0 and "(null)".
        {u"%d %s %f %c|", {}, std::u16string(u"0 (null) 0.000000 \0|", 20)},
        // Numbers for strings give "(null)"; strings for numbers their address.
        {u"%s %S", {MakeFormatArg(5), MakeFormatArg(2.5)}, u"(null) (null)"},
        {u"%d", {MakeFormatArg(static_cast<const char16_t*>(nullptr))}, u"0"},
        // A double read by %x shows its bit pattern, as a mismatched vararg would.
        {u"%I64X", {MakeFormatArg(1.0)}, u"3FF0000000000000"},
        {u"%%%d%%", {MakeFormatArg(1)}, u"%1%"},
    });
    EXPECT_EQ(target, 42);
    std::u16string out = u"old";
    // A null format leaves an empty text, not the old contents.
    plat::FormatPrintf(out, static_cast<const char16_t*>(nullptr), nullptr, 0);
    EXPECT_EQ(out, u"");
}

}  // namespace
