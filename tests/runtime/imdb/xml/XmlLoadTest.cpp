// Loading XML into XML tables: the row model (tokens, levels, positions,
// paths, values, node numbers), selection paths, the text rules, files and
// encodings, and damaged or hostile input refused with its error code and
// the table left as it was.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

class XmlLoad : public XmlDb {
protected:
    void SetUp() override {
        XmlDb::SetUp();
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
    }
    int32_t Load(const std::string& xml, const std::string& argument = "d.xml") {
        WriteFile("d.xml", xml);
        return Xql("LOAD '" + argument + "' INTO D");
    }
};

TEST_F(XmlLoad, RowsOfAnElementWithAttributesAndAChild) {
    ASSERT_EQ(Load("<a x=\"1\" y=\"\"><b>t</b></a>"), 0);
    EXPECT_EQ(Rows("D"), (Lines{"token 4 b", "token 3 y", "token 2 x", "token 1 a", "1 1 1 1 NULL #3",
                                "1 3 0 1.@3 NULL @ #2", "1 2 0 1.@2 1 @ #1", "2 4 1 1.4 t #4"}));
}

TEST_F(XmlLoad, PositionsCountSameNamedSiblings) {
    ASSERT_EQ(Load("<r><p><b/><i/><b/></p><p><b/></p></r>"), 0);
    EXPECT_EQ(Nodes("D"), (Lines{"1 1 1 1 NULL #1", "2 2 1 1.2 NULL #2", "3 3 1 1.2.3 NULL #3", "3 4 1 1.2.4 NULL #4",
                                 "3 3 2 1.2.3 NULL #5", "2 2 2 1.2 NULL #6", "3 3 1 1.2.3 NULL #7"}));
}

// Which text an element keeps: the text before its first child element;
// text after a child goes to the next sibling or nowhere.
TEST_F(XmlLoad, TextRules) {
    struct {
        const char* xml;
        Lines values;
    } cases[] = {
        {"<p>Hello <b>big</b> world</p>", {"Hello ", "big"}},
        {"<p>A<b>B</b>C<i>D</i>E</p>", {"A", "B", "CD"}},
        {"<p>\n\t  lead</p>", {"lead"}},
        {"<p>  \r\n  </p>", {"NULL"}},
        {"<p>&lt;x&gt; &amp; &#x41;&#66;<![CDATA[<raw>]]></p>", {"<x> & AB<raw>"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.xml);
        ASSERT_EQ(Xql("DROP TABLE D"), 0);
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
        ASSERT_EQ(Load(c.xml), 0);
        Lines values;
        for (auto& r : Nodes("D")) {
            std::string rest = r.substr(r.find(' ', r.find(' ', r.find(' ', r.find(' ') + 1) + 1) + 1) + 1);
            values.push_back(rest.substr(0, rest.rfind(" #")));
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(XmlLoad, SelectionPaths) {
    WriteFile("s.xml", "<r><x><k>1</k></x><y/><x><k>2</k><x>inner</x></x></r>");
    // Every element of a name: top-level, numbered in document order; one
    // inside a selected one stays its descendant.
    ASSERT_EQ(Xql("LOAD 's.xml//x' INTO D"), 0);
    EXPECT_EQ(Nodes("D"),
              (Lines{"1 1 1 1 NULL #1", "2 2 1 1.2 1 #2", "1 1 2 1 NULL #3", "2 2 1 1.2 2 #4", "2 1 1 1.1 inner #5"}));
    ASSERT_EQ(Xql("DROP TABLE D"), 0);
    ASSERT_EQ(Xql("CREATE TABLE D"), 0);
    // An absolute path: the end tag of the sibling y between the two x
    // starts the numbering again.
    ASSERT_EQ(Xql("LOAD 's.xml/r/x' INTO D"), 0);
    // Only selected elements are named: x is token 1.
    EXPECT_EQ(Nodes("D"),
              (Lines{"1 1 1 1 NULL #1", "2 2 1 1.2 1 #2", "1 1 1 1 NULL #3", "2 2 1 1.2 2 #4", "2 1 1 1.1 inner #5"}));
    ASSERT_EQ(Xql("DROP TABLE D"), 0);
    ASSERT_EQ(Xql("CREATE TABLE D"), 0);
    ASSERT_EQ(Xql("LOAD 's.xml/' INTO D"), 0);
    EXPECT_TRUE(Nodes("D").empty());
}

TEST_F(XmlLoad, WrapperElementMakesNoRow) {
    ASSERT_EQ(Load("<r><ui4d3ugf878de><c/></ui4d3ugf878de></r>"), 0);
    EXPECT_EQ(Nodes("D"), (Lines{"1 1 1 1 NULL #1", "2 2 1 1.2 NULL #2"}));
}

TEST_F(XmlLoad, FilesAndPatterns) {
    WriteFile("one.xml", "<r>1</r>");
    WriteFile("two.xml", "<r>2</r>");
    // The second file named is loaded first; one operation numbers on.
    ASSERT_EQ(Xql("LOAD 'one.xml', 'two.xml' INTO D"), 0);
    EXPECT_EQ(Nodes("D"), (Lines{"1 1 1 1 2 #1", "1 1 2 1 1 #2"}));
    // Another load appends with its own numbering; tokens are reused.
    ASSERT_EQ(Xql("LOAD 'o*.xml' INTO D"), 0);
    EXPECT_EQ(Nodes("D").back(), "1 1 1 1 1 #3");
    EXPECT_EQ(Rows("D").front(), "token 1 r");
    EXPECT_EQ(Xql("LOAD 'none*.xml' INTO D"), 1001);
    EXPECT_EQ(Xql("LOAD 'missing.xml' INTO D"), 1001);
}

TEST_F(XmlLoad, Encodings) {
    // UTF-16 with a byte-order mark, ISO-8859-1 by its declaration, UTF-8.
    std::u16string text = u"<r a=\"\u00e9\">\u20ac</r>";
    std::string utf16("\xFF\xFE", 2);
    for (char16_t c : text) {
        utf16.push_back(char(c & 0xFF));
        utf16.push_back(char(c >> 8));
    }
    struct {
        std::string bytes;
        std::string value;
    } cases[] = {
        {utf16, "\xE2\x82\xAC"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\">\xE9t\xE9</r>", "\xC3\xA9t\xC3\xA9"},
        {"<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>", "\xE2\x82\xAC"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(Xql("DROP TABLE D"), 0);
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
        ASSERT_EQ(Load(c.bytes), 0);
        Lines nodes = Nodes("D");
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_EQ(nodes[0], "1 1 1 1 " + c.value + " #2");
        EXPECT_EQ(nodes[1], "1 2 0 1.@2 \xC3\xA9 @ #1");
    }
}

// Damaged and hostile input: every one is refused with its code and the
// table keeps exactly the rows and tokens it had.
TEST_F(XmlLoad, BadInputIsRefusedAndTakenBack) {
    ASSERT_EQ(Load("<keep><old>1</old></keep>"), 0);
    Lines before = Rows("D");
    std::string deep;
    for (int i = 0; i < 130; ++i) deep += "<e>";
    std::string many = "<a";
    for (int i = 0; i < 256; ++i) many += " a" + std::to_string(i) + "=\"v\"";
    many += "/>";
    std::string longPath = "<r>";
    for (int i = 0; i < 100; ++i) longPath += "<n" + std::to_string(i) + ">";
    std::string bigText = "<r>" + std::string(1048577, 'x') + "</r>";
    std::string longName = "<" + std::string(300, 'n') + "/>";
    struct {
        std::string xml;
        int32_t error;
    } cases[] = {
        {"<a><b></a>", 1011},  // tag mismatch
        {"<a>", 1007},  // not closed at the end
        {"<a></a><b/>", 1013},  // junk after the document element
        {"<a x='1' x='2'/>", 1012},  // duplicate attribute
        {"<a>&nope;</a>", 1015},  // undefined entity
        {"", 1007},  // no element
        {"<a>\xFF\xFE</a>", 1008},  // not UTF-8
        {"<new><x>1</x>" + deep, 1037},  // nested too deep: its path is too long first
        {many, 1038},  // too many attributes
        {longPath, 1037},  // element path too long
        {bigText, 1039},  // text too long
        {longName, 1045},  // name too long
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 40));
        EXPECT_EQ(Load(c.xml), c.error);
        EXPECT_EQ(Rows("D"), before);
    }
    // Files outside the data folders are refused.
    EXPECT_EQ(Xql("LOAD '..\\d.xml' INTO D"), 1042);
    EXPECT_EQ(Xql("LOAD 'a\\..\\..\\d.xml' INTO D"), 1042);
    EXPECT_EQ(Xql("LOAD '\\\\server\\share\\d.xml' INTO D"), 1042);
    EXPECT_EQ(Xql("LOAD '*\\d.xml' INTO D"), 1042);
    EXPECT_EQ(Xql("LOAD '" + std::string(1100, 'f') + "' INTO D"), 1041);
    EXPECT_EQ(Rows("D"), before);
}

TEST_F(XmlLoad, StatementErrors) {
    EXPECT_EQ(Xql("LOAD 'd.xml' INTO NOPE"), 254);
    EXPECT_EQ(Sql("CREATE TABLE Q (A INT)"), 0);
    EXPECT_EQ(Xql("LOAD 'd.xml' INTO Q"), 254);
    EXPECT_EQ(Xql("CREATE TABLE '" + std::string(65, 'T') + "'"), 1000);
    EXPECT_EQ(Xql("CREATE TABLE D"), 108);
}

}  // namespace
