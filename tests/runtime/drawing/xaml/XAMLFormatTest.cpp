// Value formatting of the XAML numeric field and gauge labels, checked
// against Python's % formatting of the printf format each mask stands for.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Python's answers to one expression per line.
std::vector<std::string> Python(const std::vector<std::string>& exprs) {
    std::string program = "import sys\n";
    // Every expression prints exactly one line, which lets the caller pair answers with
    // expressions by index.
    for (const std::string& e : exprs) program += "print(" + e + ")\n";
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's script.
    const std::string path = testing::TempDir() + "xamlformat." + std::to_string(getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(program.c_str(), f);
    // Closing flushes the script to disk; python3 opens it by name just below and would otherwise
    // find it empty or cut short.
    std::fclose(f);
    std::vector<std::string> out;
    // pclose is the deleter, so the pipe is closed and the child waited for on every return;
    // unique_ptr does not call it when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("python3 '" + path + "'").c_str(), "r"), pclose);
    if (!p) return out;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), p.get())) {
        std::string s(line.data());
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(XamlFormat, MasksAndKindsMatchPythonPercentFormatting) {
    // A mask's x count before the point becomes the printf width and the count after it the
    // precision: xxx.xx gives %03.2f. With variableType 4 the raw value is first scaled by the
    // mask's decimals, so 314 shows as 3.14.
    const struct {
        const char16_t* format;
        double value;
        int variableType, kind;
        char16_t decimal;
        std::string python;  // the printf format the mask builds, applied by Python
    } cases[] = {
        {u"xxx.xx", 3.14159, 0, 0, '.', "'%03.2f' % 3.14159"},
        {u"xxx.xx", 314, 4, 0, '.', "'%03.2f' % (314 / 10**2)"},
        {u"xxxx", 7, 0, 0, '.', "'%04.0f' % 7"},
        {u"xx kg", 5, 0, 0, '.', "'%02.0f' % 5 + ' kg'"},
        {u"xx,xxx", 1234567, 0, 0, '.', "'{:,}'.format(int('%02.0f' % 1234567))"},
        {u"x.x", 1.5, 0, 0, ',', "('%01.1f' % 1.5).replace('.', ',')"},
        {u"xx.x", -2.26, 0, 0, '.', "'%02.1f' % -2.26"},
        {u"%d", 2.7, 0, 2, '.', "'%d' % int(2.7)"},
        {u"%u l", 42.9, 0, 1, '.', "'%u l' % int(42.9)"},
        {u"%5.1f bar", 3.14159, 0, 0, '.', "'%5.1f bar' % 3.14159"},
        {u"Level", 3, 0, 0, '.', "'Level'"},
        {u"%04d", -12, 0, 2, '.', "'%04d' % -12"},
    };
    std::vector<std::string> exprs;
    for (auto& c : cases) exprs.push_back(c.python);
    const std::vector<std::string> expected = Python(exprs);
    // This must stop the test, since expected is indexed below. One malformed expression keeps
    // Python from running the script at all, so no answers come back.
    ASSERT_EQ(expected.size(), exprs.size()) << "python3 did not answer";
    for (size_t i = 0; i < exprs.size(); ++i) {
        XAMLFormatParams p;
        p.variableType = cases[i].variableType;
        p.formatKind = cases[i].kind;
        p.decimalSeparator = cases[i].decimal;
        // Set for all rows, but only the mask with a comma in it expects grouping: xx,xxx turns
        // 1234567 into 1,234,567.
        p.thousandsSeparator = u',';
        const CString got = FormatXamlValue(CString(cases[i].format), cases[i].value, p);
        EXPECT_EQ(plat::ToUtf8(got.Str()), expected[i]) << plat::ToUtf8(std::u16string(cases[i].format));
    }
}

// The results are the kind numbers used in the table above: 2 goes with %d, 1 with %u, and 0
// covers both a float conversion and an x mask.
TEST(XamlFormat, FormatKindFollowsTheConversionLetter) {
    EXPECT_EQ(XamlFormatKind(CString(u"%d")), 2);
    EXPECT_EQ(XamlFormatKind(CString(u"%u")), 1);
    EXPECT_EQ(XamlFormatKind(CString(u"%.1f")), 0);
    EXPECT_EQ(XamlFormatKind(CString(u"xxx.x")), 0);
}
