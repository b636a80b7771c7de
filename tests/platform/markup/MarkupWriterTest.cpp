// CMarkupWriter against CMarkup: the same document built both ways gives the
// same text, whatever the texts hold.
#include "platform/platform.h"

#include "platform/markup/MarkupWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Shown(const CString& s) {
    std::string out;
    for (char16_t c : s.Str()) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char b[12];
            std::snprintf(b, sizeof b, "\\u%04X", unsigned(c));
            out += b;
        }
    }
    return out;
}

// <Top A=a><Leaf B=b C=7>text</Leaf><Empty D=d/><Inner><Deep>text</Deep></Inner></Top>, then a
// second top element: every way an element ends.
void BuildBoth(const char16_t* text, CString& fromTree, CString& fromWriter) {
    CMarkup tree;
    tree.AddElem(u"Top");
    tree.SetAttrib(u"A", text);
    tree.IntoElem();
    tree.AddElem(u"Leaf", text);
    tree.SetAttrib(u"B", text);
    tree.SetAttrib(u"C", 7u);
    tree.AddElem(u"Empty");
    tree.SetAttrib(u"D", text);
    // Inner follows Empty at the same level because IntoElem has been called just once so far. Its
    // own IntoElem puts Deep inside it, and two OutOfElem calls then lead back to the top level
    // for Second.
    tree.AddElem(u"Inner");
    tree.IntoElem();
    tree.AddElem(u"Deep", text);
    tree.OutOfElem();
    tree.OutOfElem();
    tree.AddElem(u"Second", text);
    fromTree = tree.GetDoc();

    // The same calls in stream order: attributes come before the text, and Close ends each
    // element. Second is left open on purpose of the comparison, so Finish has to end it for the
    // texts to match.
    CMarkupWriter w;
    w.Open(u"Top");
    w.Attrib(u"A", text);
    w.Open(u"Leaf");
    w.Attrib(u"B", text);
    w.Attrib(u"C", 7u);
    w.Text(text);
    w.Close();
    w.Open(u"Empty");
    w.Attrib(u"D", text);
    w.Close();
    w.Open(u"Inner");
    w.Open(u"Deep");
    w.Text(text);
    w.Close();
    w.Close();
    w.Close();
    w.Open(u"Second");
    w.Text(text);
    fromWriter = w.Finish();
}

}  // namespace

TEST(MarkupWriter, GivesTheTreesTextForEveryKindOfText) {
    const std::u16string texts[] = {
        u"",
        u"plain",
        u"<a & \"b\" 'c'>",
        u"line\r\nnext\ttab",
        u" ",
        u" \t\r\n",
        u" x ",
        u"&amp; &#13; stays text",
        u"\u00E9\u20AC\U0001F600",
        u"lone \xD800 high, lone \xDC00 low, \xDBFF",
        u"\xD800",
        std::u16string(u"cut\0after", 9),
    };
    for (const std::u16string& t : texts) {
        CString a, b;
        // c_str() hands over a null-terminated text, so both sides see only "cut" of the nine
        // units in the last entry.
        BuildBoth(t.c_str(), a, b);
        EXPECT_EQ(a, b) << Shown(CString(t)) << "\n tree:   " << Shown(a) << "\n writer: " << Shown(b);
    }
}

TEST(MarkupWriter, RandomTextsGiveTheTreesText) {
    // Markup characters, white space, Latin-1, other planes and halves of pairs.
    const char16_t pool[] = {u'a', u'<', u'>',   u'&',   u'"',   u'\'',  u' ',   u'\t',  u'\r',  u'\n',
                             u';', u'#', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xFFFD, 0xFFFF, 0x0001, 0x007F};
    // The fixed seed repeats the same texts on every run, so a failing round can be reproduced.
    std::mt19937 random(20261230);
    for (int round = 0; round < 400; ++round) {
        std::u16string t;
        // Lengths run from 0 to 11, so empty texts occur too.
        const int n = int(random() % 12);
        for (int i = 0; i < n; ++i) t += pool[random() % (sizeof pool / sizeof pool[0])];
        CString a, b;
        BuildBoth(t.c_str(), a, b);
        ASSERT_EQ(a, b) << Shown(CString(t)) << "\n tree:   " << Shown(a) << "\n writer: " << Shown(b);
    }
}

TEST(MarkupWriter, NumbersAndNullValues) {
    CMarkup tree;
    tree.AddElem(u"N");
    tree.SetAttrib(u"Zero", 0u);
    // The largest 32-bit unsigned value; treated as signed it would come out as -1.
    tree.SetAttrib(u"Max", 4294967295u);
    tree.SetAttrib(u"Null", static_cast<const char16_t*>(nullptr));
    CMarkupWriter w;
    w.Open(u"N");
    w.Attrib(u"Zero", 0u);
    w.Attrib(u"Max", 4294967295u);
    w.Attrib(u"Null", static_cast<const char16_t*>(nullptr));
    // The tree has no matching call, so null text must add nothing to the output.
    w.Text(nullptr);
    EXPECT_EQ(w.Finish(), tree.GetDoc());
    EXPECT_EQ(CMarkupWriter().Finish(), CString());
}
