// Tests of CMarkup: navigation, building and writing documents, entities,
// text beyond ASCII, malformed input and a section file.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Converts to UTF-8, so results can be compared with plain literals and printed by the test
// framework.
std::string U8(const CString& s) { return plat::ToUtf8(s.Str()); }

// Two Line elements with a Store between them show whether a search by name skips other elements
// and whether it starts from the current position.
const char16_t kPlant[] = u"<Plant Name=\"North\">"
                          u"<Line Id=\"1\"><Tank>T1</Tank><Pump>P1</Pump><Tank>T2</Tank></Line>"
                          u"<Store/>"
                          u"<Line Id=\"2\"><Tank>T3</Tank></Line>"
                          u"</Plant>";

// One walk over kPlant. run returns a trace made of the results of its steps, and expected is the
// whole trace, so a wrong step changes the text at its own place.
struct NavCase {
    const char* name;
    std::function<std::string(CMarkup&)> run;
    const char* expected;
};

// Each step reports its result, so that a case shows where the walk went.
// Steps are sequenced one statement each: operands of + are not.
std::string Tag(CMarkup& m) { return U8(m.GetTagName()); }
std::string Ok(bool b) { return b ? "1" : "0"; }

const NavCase kNavCases[] = {
    {"find the root by name",
     [](CMarkup& m) {
         std::string r = Ok(m.FindElem(u"Plant"));
         return r + Tag(m);
     },
     "1Plant"},
    {"any name finds the root",
     [](CMarkup& m) {
         std::string r = Ok(m.FindElem());
         return r + Tag(m);
     },
     "1Plant"},
    {"empty name matches any",
     [](CMarkup& m) {
         std::string r = Ok(m.FindElem(u""));
         return r + Tag(m);
     },
     "1Plant"},
    {"not found keeps the position",
     [](CMarkup& m) {
         m.FindElem(u"Plant");
         m.IntoElem();
         m.FindElem(u"Store");
         // The failed search adds 0, and the tag after it shows that the walk still stands on
         // Store.
         std::string r = Ok(m.FindElem(u"Nothing"));
         return r + Tag(m);
     },
     "0Store"},
    {"search goes forward only",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Store");
         // From Store the next Line is the second one, so the Id is 2. The Store searched for
         // after it lies behind, which ends the trace 120 with 0.
         std::string r = Ok(m.FindElem(u"Line"));
         r += U8(m.GetAttrib(u"Id"));
         return r + Ok(m.FindElem(u"Store"));
     },
     "120"},
    {"loop over siblings of a name",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         std::string r;
         while (m.FindElem(u"Line")) r += U8(m.GetAttrib(u"Id"));
         return r;
     },
     "12"},
    {"child loop without entering",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         // The main position stays on this Line while the loop moves the child position alone. The
         // trace therefore ends in Line, after T1 and T2 with the Pump between them skipped.
         m.FindElem(u"Line");
         std::string r;
         while (m.FindChildElem(u"Tank")) r += U8(m.GetChildData());
         return r + Tag(m);
     },
     "T1T2Line"},
    {"child search with no main position takes the first element",
     [](CMarkup& m) {
         // With no main position set, the root becomes the main position and the search runs over
         // its children.
         std::string r = Ok(m.FindChildElem(u"Line"));
         return r + Tag(m) + U8(m.GetChildAttrib(u"Id"));
     },
     "1Plant1"},
    {"into a found child makes it the main position",
     [](CMarkup& m) {
         m.FindElem();
         m.FindChildElem(u"Store");
         // The found child turns into the main position, so the search after it goes on from Store
         // and reaches the second Line.
         m.IntoElem();
         std::string r = Tag(m);
         return r + Ok(m.FindElem(u"Line"));
     },
     "Store1"},
    {"out of an element restores main and child",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Line");
         m.IntoElem();
         m.FindElem(u"Pump");
         // Each step out makes the element just left the child position again: first Line with
         // Pump, then Plant with Line. A third step has nothing to leave and returns 0.
         m.OutOfElem();
         std::string r = Tag(m) + U8(m.GetChildTagName());
         m.OutOfElem();
         r += Tag(m) + U8(m.GetChildTagName());
         return r + Ok(m.OutOfElem());
     },
     "LinePumpPlantLine0"},
    {"reset main position restarts the level",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Line");
         m.FindElem(u"Line");
         // Without this the next search would start after the second Line and find nothing. With
         // it the first Line is found again.
         m.ResetMainPos();
         m.FindElem(u"Line");
         return U8(m.GetAttrib(u"Id"));
     },
     "1"},
    {"reset position returns to the top",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Line");
         // Back above the root, Line is not a sibling there and gives 0, while Plant is found
         // again.
         m.ResetPos();
         std::string r = Ok(m.FindElem(u"Line"));
         return r + Ok(m.FindElem(u"Plant"));
     },
     "01"},
    {"data of an element holding elements is empty",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Line");
         // The texts of the children are not gathered: the result is empty and not T1P1T2. The
         // brackets make the empty text visible.
         return "[" + U8(m.GetData()) + "]";
     },
     "[]"},
    {"remove in a find loop keeps going",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         // Removing T1 must leave a position from which the next search still reaches T2, which
         // stands beyond the Pump. The Pump is then the one element left.
         m.FindElem(u"Line");
         m.IntoElem();
         while (m.FindElem(u"Tank")) m.RemoveElem();
         m.ResetMainPos();
         std::string r;
         while (m.FindElem()) r += Tag(m);
         return r;
     },
     "Pump"},
    {"remove the child moves to the child before",
     [](CMarkup& m) {
         m.FindElem();
         m.FindChildElem(u"Store");
         // Removing Store leaves the first Line as the child, so the next search finds the second
         // Line. In Line12 the 1 is that search's result and the 2 is the Id.
         m.RemoveChildElem();
         std::string r = U8(m.GetChildTagName());
         r += Ok(m.FindChildElem());
         return r + U8(m.GetChildAttrib(u"Id"));
     },
     "Line12"},
    {"add after the current element",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Store");
         // The new element goes right after Store, not to the end of the level, and becomes the
         // main position. That is why the trace starts with Silo.
         m.AddElem(u"Silo", u"S");
         std::string r = Tag(m);
         m.ResetMainPos();
         while (m.FindElem()) r += "," + Tag(m);
         return r;
     },
     "Silo,Line,Store,Silo,Line"},
    {"insert before the current element and at the start",
     [](CMarkup& m) {
         m.FindElem();
         m.IntoElem();
         m.FindElem(u"Store");
         m.InsertElem(u"A");
         // With no current element, the insert below puts B before the first one. The loop then
         // starts from B and lists the rest in order.
         m.ResetMainPos();
         m.InsertElem(u"B");
         std::string r = Tag(m);
         while (m.FindElem()) r += "," + Tag(m);
         return r;
     },
     "B,Line,A,Store,Line"},
    {"add child after the current child",
     [](CMarkup& m) {
         m.FindElem();
         m.FindChildElem(u"Line");
         // The new child lands after the first Line and becomes the child position, so its data
         // can be read at once. The number 7 is stored as text.
         m.AddChildElem(u"Gate", 7);
         std::string r = U8(m.GetChildData());
         m.ResetChildPos();
         while (m.FindChildElem()) r += "," + U8(m.GetChildTagName());
         return r;
     },
     "7,Line,Gate,Store,Line"},
};

// The test framework finds this by the namespace of NavCase and prints the case name instead of
// the raw bytes of the structure.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

class Navigation : public ::testing::TestWithParam<NavCase> {};

// Each case parses its own copy of the document, so walks that remove or add elements do not
// affect one another.
TEST_P(Navigation, Walk) {
    CMarkup m;
    ASSERT_TRUE(m.SetDoc(kPlant)) << U8(m.GetError());
    EXPECT_EQ(GetParam().run(m), GetParam().expected);
}

// Test names may hold only letters, digits and underscores and must be unique, so other characters
// become underscores: "into a found child" turns into into_a_found_child. The cast is needed
// because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Plant, Navigation, ::testing::ValuesIn(kNavCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// With no document, moves and edits return false and readers return empty text. A null attribute
// name is also answered with empty text.
TEST(Markup, NoPositionIsSafe) {
    CMarkup m;
    EXPECT_FALSE(m.IntoElem());
    EXPECT_FALSE(m.OutOfElem());
    EXPECT_FALSE(m.FindElem());
    EXPECT_FALSE(m.FindChildElem());
    EXPECT_FALSE(m.AddChildElem(u"x"));
    EXPECT_FALSE(m.InsertChildElem(u"x"));
    EXPECT_FALSE(m.RemoveElem());
    EXPECT_FALSE(m.RemoveChildElem());
    EXPECT_FALSE(m.SetData(u"x"));
    EXPECT_FALSE(m.SetChildData(u"x"));
    EXPECT_FALSE(m.SetAttrib(u"a", u"x"));
    EXPECT_FALSE(m.SetChildAttrib(u"a", 1));
    EXPECT_TRUE(m.GetData().IsEmpty());
    EXPECT_TRUE(m.GetChildData().IsEmpty());
    EXPECT_TRUE(m.GetTagName().IsEmpty());
    EXPECT_TRUE(m.GetAttrib(u"a").IsEmpty());
    EXPECT_TRUE(m.GetAttrib(nullptr).IsEmpty());
    EXPECT_TRUE(m.GetAttribName(0).IsEmpty());
    EXPECT_TRUE(m.GetDoc().IsEmpty());
    EXPECT_FALSE(m.IsWellFormed());
}

TEST(Markup, BadNamesAreRefused) {
    CMarkup m;
    // The cast gives the list its element type, which could not be deduced from a bare nullptr
    // next to the string literals.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", u"1a", u"a b", u"a<b", u"-x", u"a\"b"})
        EXPECT_FALSE(m.AddElem(name)) << (name ? U8(name) : "null");
    ASSERT_TRUE(m.AddElem(u"Root"));
    EXPECT_FALSE(m.SetAttrib(u"a=b", u"1"));
    EXPECT_FALSE(m.SetAttrib(u"", u"1"));
    // The refused calls leave no trace: the root is written without attributes or further
    // elements.
    EXPECT_EQ(U8(m.GetDoc()), "<Root/>\r\n");
}

TEST(Markup, BuiltDocumentText) {
    CMarkup m;
    ASSERT_TRUE(m.AddElem(u"Settings"));
    m.SetAttrib(u"Version", 3);
    // Larger than a signed 32-bit value can hold. Passed on as signed it would be written as
    // -294967296.
    m.SetAttrib(u"Mask", 4000000000u);
    m.SetAttrib(u"Name", u"old");
    // Setting an existing attribute replaces its value and keeps its place, so Name is still the
    // third, at index 2.
    m.SetAttrib(u"Name", u"new");
    ASSERT_TRUE(m.AddChildElem(u"Item", u"one"));
    m.SetChildAttrib(u"Id", -1);
    ASSERT_TRUE(m.AddChildElem(u"Empty"));
    // Goes down to the last child added, Empty, and the next AddElem puts Group after it as a
    // sibling.
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.AddElem(u"Group"));
    ASSERT_TRUE(m.AddChildElem(u"Value", 42));
    // Makes Settings the main position again, so the attribute names below are read from it and
    // not from Group.
    ASSERT_TRUE(m.OutOfElem());
    EXPECT_EQ(U8(m.GetAttribName(0)), "Version");
    EXPECT_EQ(U8(m.GetAttribName(2)), "Name");
    EXPECT_TRUE(m.GetAttribName(3).IsEmpty());
    EXPECT_TRUE(m.IsWellFormed());
    const char* expected = "<Settings Version=\"3\" Mask=\"4000000000\" Name=\"new\">\r\n"
                           "<Item Id=\"-1\">one</Item>\r\n"
                           "<Empty/>\r\n"
                           "<Group>\r\n"
                           "<Value>42</Value>\r\n"
                           "</Group>\r\n"
                           "</Settings>\r\n";
    EXPECT_EQ(U8(m.GetDoc()), expected);

    // The text parses back to the same text.
    CMarkup again;
    // The line breaks written between the elements must not turn into content, or the second text
    // would grow.
    ASSERT_TRUE(again.SetDoc(m.GetDoc()));
    EXPECT_EQ(U8(again.GetDoc()), expected);
}

TEST(Markup, SetDataReplacesTextOnly) {
    CMarkup m(u"<a><b>x</b><c>old</c></a>");
    ASSERT_TRUE(m.FindElem());
    EXPECT_FALSE(m.SetData(u"y")) << "an element holding elements keeps them";
    ASSERT_TRUE(m.FindChildElem(u"c"));
    EXPECT_TRUE(m.SetChildData(9));
    EXPECT_EQ(U8(m.GetChildData()), "9");
    // Empty data removes the text, and the element is then written in the short form.
    EXPECT_TRUE(m.SetChildData(u""));
    EXPECT_EQ(U8(m.GetDoc()), "<a>\r\n<b>x</b>\r\n<c/>\r\n</a>\r\n");
}

// Values set through the class read back as set, through the tree and
// through the document text.
TEST(Markup, EntitiesRoundTripOnce) {
    // Values that look like references or are nothing but white space are the hard ones. The text
    // &amp; must be escaped again to &amp;amp; to read back as itself, and a lone space or line
    // break must survive parsing.
    const char16_t* values[] = {
        u"a & b < c \"d\" 'e' > f", u"&amp;", u"&lt;&#65;", u"&", u"; & ;", u"line1\r\nline2\ttab", u" ", u"\r\n",
        u"  lead and trail  ",
    };
    for (const char16_t* v : values) {
        for (int flags : {0, int(CMarkup::MNF_WITHCDATA)}) {
            CMarkup m;
            ASSERT_TRUE(m.AddElem(u"E", v, flags));
            ASSERT_TRUE(m.SetAttrib(u"A", v));
            // Checks the value in the tree first, then the same value after the document has been
            // written and parsed again, which separates faults in storing from faults in escaping.
            EXPECT_EQ(U8(m.GetData()), U8(v));
            EXPECT_EQ(U8(m.GetAttrib(u"A")), U8(v));
            CMarkup back;
            ASSERT_TRUE(back.SetDoc(m.GetDoc())) << U8(m.GetDoc()) << U8(back.GetError());
            ASSERT_TRUE(back.FindElem(u"E"));
            EXPECT_EQ(U8(back.GetData()), U8(v)) << "flags " << flags << " doc " << U8(m.GetDoc());
            EXPECT_EQ(U8(back.GetAttrib(u"A")), U8(v)) << U8(m.GetDoc());
            // tinyxml2 with its own entity decoding reads the same values.
            tinyxml2::XMLDocument peer;
            ASSERT_EQ(peer.Parse(U8(m.GetDoc()).c_str()), tinyxml2::XML_SUCCESS);
            const tinyxml2::XMLElement* e = peer.RootElement();
            std::string text;
            // A value may be spread over several nodes, since a CDATA text that contains ]]> is
            // written as two sections, so the pieces are joined.
            for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) text += n->Value();
            EXPECT_EQ(text, U8(v)) << U8(m.GetDoc());
            EXPECT_STREQ(e->Attribute("A"), U8(v).c_str()) << U8(m.GetDoc());
        }
    }
}

TEST(Markup, EscapedText) {
    CMarkup m;
    m.AddElem(u"E", u"a & b < c \"d\" 'e'");
    m.SetAttrib(u"A", u"\"q\" 'a' <&>\n");
    // Text leaves quotes alone, but an attribute escapes them because they could end its value.
    // The line break becomes &#10;, as a parser turns a raw one inside an attribute into a space.
    EXPECT_EQ(U8(m.GetDoc()),
              "<E A=\"&quot;q&quot; &apos;a&apos; &lt;&amp;&gt;&#10;\">a &amp; b &lt; c \"d\" 'e'</E>\r\n");
    // The sequence ]]> would end a CDATA section, so it is split over two: the first holds x]] and
    // the second >y.
    m.SetData(u"x]]>y", CMarkup::MNF_WITHCDATA);
    EXPECT_EQ(U8(m.GetDoc()),
              "<E A=\"&quot;q&quot; &apos;a&apos; &lt;&amp;&gt;&#10;\"><![CDATA[x]]]]><![CDATA[>y]]></E>\r\n");
}

// A document in UTF-8 and the text that its element e must give.
struct ReadCase {
    const char* doc;
    const char* data;
};

// References in parsed text are decoded once; what is not a reference stays.
TEST(Markup, ParsedReferences) {
    // The fifth case holds numbers that are no characters: 0, 1114112, which is one above the last
    // code point 0x10FFFF, the surrogate 0xD800 and two without digits. They stay as written, and
    // so do a capital X, an unknown name and a missing semicolon. CDATA is not decoded, and a
    // comment between two pieces of text drops out.
    const ReadCase cases[] = {
        {"<e>&lt;&gt;&amp;&quot;&apos;</e>", "<>&\"'"},
        {"<e>&amp;amp;</e>", "&amp;"},
        {"<e>&#65;&#x42;&#X43;</e>", "AB&#X43;"},
        {"<e>&#x1F600;&foo;</e>", "\xF0\x9F\x98\x80&foo;"},
        {"<e>&#0;&#1114112;&#xD800;&#;&#x;</e>", "&#0;&#1114112;&#xD800;&#;&#x;"},
        {"<e>a & b ; c</e>", "a & b ; c"},
        {"<e>&amp</e>", "&amp"},
        {"<e>x<![CDATA[ <&amp;> ]]>y</e>", "x <&amp;> y"},
        {"<e>a<!-- note -->b</e>", "ab"},
        {"<e>  keep  </e>", "  keep  "},
        {"<e>&#13;&#10;</e>", "\r\n"},
    };
    for (const auto& c : cases) {
        CMarkup m;
        ASSERT_TRUE(m.SetDoc(plat::FromUtf8(c.doc).c_str())) << c.doc << U8(m.GetError());
        ASSERT_TRUE(m.FindElem(u"e"));
        EXPECT_EQ(U8(m.GetData()), c.data) << c.doc;
    }
    CMarkup m(u"<e a='say \"hi\" &amp;'/>");
    ASSERT_TRUE(m.FindElem());
    EXPECT_EQ(U8(m.GetAttrib(u"a")), "say \"hi\" &");
    // Attributes are written back in double quotes whatever the source used, so the quotes inside
    // the value now need escaping.
    EXPECT_EQ(U8(m.GetDoc()), "<e a=\"say &quot;hi&quot; &amp;\"/>\r\n");
}

TEST(Markup, EscapeAndUnescapeHelpers) {
    EXPECT_EQ(U8(CMarkup::EscapeText(u"<a & 'b' \"c\">")), "&lt;a &amp; 'b' \"c\"&gt;");
    // Quotes are replaced only when the flag asks for it, as the call above without it shows.
    EXPECT_EQ(U8(CMarkup::EscapeText(u"'b' \"c\"", CMarkup::MNF_ESCAPEQUOTES)), "&apos;b&apos; &quot;c&quot;");
    // One pass only: &amp;amp; becomes &amp; and is not decoded further, and the unknown &bad; is
    // kept.
    EXPECT_EQ(U8(CMarkup::UnescapeText(u"&lt;a &amp;amp; &#x263A; &bad;")), "<a &amp; \xE2\x98\xBA &bad;");
    EXPECT_TRUE(CMarkup::EscapeText(nullptr).IsEmpty());
    EXPECT_TRUE(CMarkup::UnescapeText(nullptr).IsEmpty());
}

TEST(Markup, TextBeyondAscii) {
    // Latin-1, the BMP beyond it, and a character outside the BMP as a pair.
    const std::u16string text = u"\u00FCber \u2103 \U0001F321 \u4E2D";
    const std::u16string name = u"T\u00E4g\u4E2D";
    CMarkup m;
    ASSERT_TRUE(m.AddElem(name.c_str(), text.c_str()));
    ASSERT_TRUE(m.SetAttrib(u"\u00C4", text.c_str()));
    CMarkup back;
    ASSERT_TRUE(back.SetDoc(m.GetDoc()));
    ASSERT_TRUE(back.FindElem(name.c_str()));
    EXPECT_EQ(back.GetData().Str(), text);
    EXPECT_EQ(back.GetAttrib(u"\u00C4").Str(), text);
    EXPECT_EQ(back.GetTagName().Str(), name);
    EXPECT_EQ(back.GetAttribName(0).Str(), u"\u00C4");
}

TEST(Markup, MalformedDocuments) {
    const char16_t* docs[] = {
        u"<a><b></a>",
        u"<a>",
        u"<a x=1/>",
        u"<a x=\"1/>",
        u"</a>",
        u"<a/><",
        u"text only",
        u"<?xml version=\"1.0\"?>",
        u"<!-- only a comment -->",
        u"<a><![CDATA[open</a>",
        u"<a",
        u"   ",
    };
    for (const char16_t* d : docs) {
        CMarkup m;
        // Gives the object some content first, so the checks show that a failed parse removes the
        // old document and leaves nothing of the new one.
        m.AddElem(u"Before");
        EXPECT_FALSE(m.SetDoc(d)) << U8(d);
        EXPECT_FALSE(m.GetError().IsEmpty()) << U8(d);
        EXPECT_TRUE(m.GetDoc().IsEmpty()) << U8(d);
        EXPECT_FALSE(m.FindElem()) << U8(d);
        // Still usable, and a good parse clears the error.
        EXPECT_TRUE(m.AddElem(u"After"));
        EXPECT_EQ(U8(m.GetDoc()), "<After/>\r\n");
        EXPECT_TRUE(m.SetDoc(u"<ok/>"));
        EXPECT_TRUE(m.GetError().IsEmpty());
    }
    CMarkup m;
    // Null and empty input are accepted as an empty document, unlike the string of blanks in the
    // list above, which is an error.
    EXPECT_TRUE(m.SetDoc(nullptr));
    EXPECT_TRUE(m.SetDoc(u""));
    EXPECT_TRUE(m.GetDoc().IsEmpty());
}

TEST(Markup, OlderNumericAttributeNames) {
    // Older list files name attributes by bare numbers; they are read, looked
    // up and written back under those names, and quoted text is left alone.
    CMarkup m;
    // The comment, the quoted value and the CDATA section hold text that looks like a numeric
    // attribute. Only the names 0 and 1 in the tag itself are real ones, while n2 checks that a
    // digit inside an ordinary name is left alone.
    ASSERT_TRUE(
        m.SetDoc(u"<!-- <x 9=\"c\"/> --><List 0=\"a\" 1='b &amp; 2=\"q\"' n2=\"c\"><![CDATA[ 5=\"x\"]]></List>"))
        << U8(m.GetError());
    ASSERT_TRUE(m.FindElem(u"List"));
    EXPECT_EQ(U8(m.GetAttrib(u"0")), "a");
    EXPECT_EQ(U8(m.GetAttrib(u"1")), "b & 2=\"q\"");
    EXPECT_EQ(U8(m.GetAttrib(u"n2")), "c");
    // The text 2="q" belongs to the value of attribute 1 and must not become an attribute of its
    // own.
    EXPECT_TRUE(m.GetAttrib(u"2").IsEmpty());
    EXPECT_EQ(U8(m.GetAttribName(0)), "0");
    EXPECT_NE(U8(m.GetDoc()).find("<List 0=\"a\" 1=\"b &amp; 2=&quot;q&quot;\" n2=\"c\">"), std::string::npos)
        << U8(m.GetDoc());
    // A broken document stays broken.
    EXPECT_FALSE(m.SetDoc(u"<List 0=\"a\"><b></List>"));
    EXPECT_FALSE(m.GetError().IsEmpty());
}

TEST(Markup, ForEachAttribGivesEveryAttributeInDocumentOrder) {
    CMarkup m;
    ASSERT_TRUE(m.SetDoc(u"<List 0=\"a\" Text=\"x &lt; &#65;\" Empty=\"\"/>"));
    std::vector<std::pair<std::string, std::string>> seen;
    // Without a main position the callback is not called, so the list stays empty and the second
    // call starts from nothing.
    m.ForEachAttrib([&](const char* name, const CString& value) { seen.emplace_back(name, U8(value)); });
    EXPECT_TRUE(seen.empty()) << "no main position yet";
    ASSERT_TRUE(m.FindElem(u"List"));
    m.ForEachAttrib([&](const char* name, const CString& value) { seen.emplace_back(name, U8(value)); });
    // Names come as written, including the bare number, values are decoded, and an attribute with
    // an empty value is reported too.
    const std::vector<std::pair<std::string, std::string>> expected = {{"0", "a"}, {"Text", "x < A"}, {"Empty", ""}};
    EXPECT_EQ(expected, seen);
}

// Reads a file from the markup folder under the directory named by the environment variable.
// Binary mode keeps CR LF as stored, which the comparison of the whole text needs. The function
// returns a value and so cannot use the fatal assertions; the caller checks for empty text.
std::string ReadFixture(const char* name) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    EXPECT_NE(root, nullptr) << "SHMI_TEST_DATA is not set";
    std::ifstream in(std::string(root ? root : ".") + "/markup/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Markup, SectionFile) {
    const std::string text = ReadFixture("Section.hmirealtimedb");
    ASSERT_FALSE(text.empty());
    CMarkup m;
    ASSERT_TRUE(m.SetDoc(plat::FromUtf8(text).c_str())) << U8(m.GetError());

    ASSERT_TRUE(m.FindElem(u"RealTimeDB"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.FindElem(u"Settings"));
    // Child searches also go forward from the last one found, so the two settings must be asked
    // for in file order.
    ASSERT_TRUE(m.FindChildElem(u"ShareSpooling"));
    EXPECT_EQ(U8(m.GetChildData()), "false");
    ASSERT_TRUE(m.FindChildElem(u"DecimalSeparator"));
    // A value of a single space has to survive, although the white space between elements is
    // ignored.
    EXPECT_EQ(U8(m.GetChildData()), " ");

    ASSERT_TRUE(m.FindElem(u"VariableList"));
    ASSERT_TRUE(m.IntoElem());
    std::string walk;
    // Collects name, type and retentive flag of each variable, then its description and limit
    // where present. A missing attribute leaves its field empty, as in the part /11/: of the
    // expected text.
    while (m.FindElem(u"Variable")) {
        walk += U8(m.GetAttrib(u"Name")) + "/" + U8(m.GetAttrib(u"Type")) + "/" + U8(m.GetAttrib(u"Retentive"));
        ASSERT_TRUE(m.IntoElem());
        // When this search fails the position stays where it was, so Limits can still be found
        // after it.
        if (m.FindElem(u"Description")) walk += ":" + U8(m.GetData());
        if (m.FindElem(u"Limits")) walk += ":" + U8(m.GetAttrib(u"Max"));
        // Returns to the Variable element. Without it the loop would go on searching among the
        // children and end after the first variable.
        ASSERT_TRUE(m.OutOfElem());
        walk += "|";
    }
    EXPECT_EQ(walk, "TankLevel/3/true:Level & flow <tank 1>:100|"
                    "Pump\"A\"/11/:Pump <A> & spare|"
                    "Temperatur\xC3\xBC"
                    "bersicht/5/:Grad \xE2\x84\x83 \xF0\x9F\x8C\xA1|");

    // A file in the written form (declaration, CR LF, one element a line)
    // is given back as it was read.
    EXPECT_EQ(U8(m.GetDoc()), text);
}

}  // namespace
