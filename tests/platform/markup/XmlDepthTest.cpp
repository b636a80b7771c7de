// The nesting scan that readers run before a recursive parser: it must agree
// with the tree parser's own limit and not be fooled by markup in comments,
// sections and quoted values.
#include "platform/platform.h"

#include "platform/markup/XmlDepth.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace {

std::string Nested(int levels, const std::string& inner = "") {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<a>";
    s += inner;
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
}

struct DepthCase {
    const char* name;
    std::string text;
    int depth;
};

TEST(XmlDepth, CountsElementLevelsOnly) {
    const DepthCase cases[] = {
        {"empty", "", 0},
        {"root only", "<r/>", 1},
        {"declaration and root", "<?xml version=\"1.0\"?><r></r>", 1},
        {"siblings do not add", "<r><a/><b></b><c>t</c></r>", 2},
        {"self-closing leaf counts", "<r><a><b/></a></r>", 3},
        {"comment with tags", "<r><!-- <a><b><c> --></r>", 1},
        {"CDATA with tags", "<r><![CDATA[<a><b><c>]]></r>", 1},
        {"quoted '>' and '/>'", "<r v=\"x>y\" w='/>'><a/></r>", 2},
        {"doctype with subset", "<!DOCTYPE r [<!ELEMENT r ANY>]><r><a/></r>", 2},
        {"processing instruction", "<r><?pi <a><b>?></r>", 1},
        {"unclosed tag opens nothing", "<r><a", 2},
        {"ten levels", Nested(10), 10},
    };
    for (const DepthCase& c : cases) {
        EXPECT_EQ(markup::XmlNestingDepth(std::string_view(c.text)), c.depth) << c.name;
        const std::u16string wide(c.text.begin(), c.text.end());
        EXPECT_EQ(markup::XmlNestingDepth(std::u16string_view(wide)), c.depth) << c.name << " (UTF-16)";
    }
}

TEST(XmlDepth, StopsEarlyOnHostileNesting) {
    // Forty thousand levels: the scan answers at once with a value past the
    // limit instead of walking on (and never recurses).
    const std::string deep = Nested(40000);
    const int found = markup::XmlNestingDepth(deep);
    EXPECT_GT(found, markup::kMaxXmlDepth);
    EXPECT_LE(found, markup::kMaxXmlDepth + 1);
    EXPECT_FALSE(markup::XmlNestingWithin(deep));
}

TEST(XmlDepth, AgreesWithTheTreeParsersLimit) {
    // What the scan accepts the tree parser parses, and one level more is
    // refused by both, so every reader gives way at the same depth.
    for (int levels : {markup::kMaxXmlDepth - 1, markup::kMaxXmlDepth, markup::kMaxXmlDepth + 1}) {
        const std::string text = Nested(levels, "<leaf/>");
        const bool scanOk = markup::XmlNestingWithin(text);
        tinyxml2::XMLDocument doc;
        const bool parserOk = doc.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS;
        if (scanOk) {
            EXPECT_TRUE(parserOk) << levels + 1 << " levels";
        }
        EXPECT_EQ(scanOk, levels + 1 <= markup::kMaxXmlDepth) << levels + 1 << " levels";
    }
}

}  // namespace
