// XML export: the layout of a saved file, escapes and edge forms, the text
// export, and documents loaded and saved back byte for byte.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

#include "runtime/imdb/core/Interpreter.h"

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

// UTF-16 little-endian bytes with the byte-order mark.
std::string Utf16File(const std::u16string& text) {
    // Each unit is written low byte first, so "<" becomes 3C 00. The result is full of zero bytes
    // and must be handled by its length, not as a C string.
    std::string out("\xFF\xFE", 2);
    for (char16_t c : text) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

class XmlExport : public XmlDb {
protected:
    void SetUp() override {
        XmlDb::SetUp();
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
    }
    // LOAD appends to D, so a test that loads more than once has to drop and recreate the table in
    // between.
    void LoadText(const std::string& xml) {
        WriteFile("in.xml", xml);
        ASSERT_EQ(Xql("LOAD 'in.xml' INTO D"), 0);
    }
};

// The saved file wraps the content in a root element, ends lines with CR LF and indents children
// by one tab. An empty element is written as a start and end tag, so "<c/>" comes back as
// "<c></c>".
TEST_F(XmlExport, LayoutOfASavedFile) {
    LoadText("<a x=\"1\"><b>t</b><c/></a>");
    ASSERT_EQ(Xql("SAVE D INTO 'out.xml'"), 0);
    EXPECT_EQ(ReadFile("out.xml"),
              Utf16File(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<root>\r\n<a x=\"1\">\r\n\t<b>t</b>\r\n"
                        u"\t<c></c>\r\n</a>\r\n</root>\r\n"));
}

// An element with text of its own keeps its first child on the same line, as with "&lt;3<q>"; only
// the end tag of p moves to a new line.
TEST_F(XmlExport, EscapesTextOfElementsAndNesting) {
    LoadText("<r><p t=\"&lt;&amp;\">one&#10;two &amp; &lt;3<q>in</q></p><s></s></r>");
    ASSERT_EQ(Xql("SAVE D INTO 'out.xml'"), 0);
    EXPECT_EQ(ReadFile("out.xml"),
              Utf16File(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<root>\r\n<r>\r\n\t<p t=\"&lt;&amp;\">"
                        u"one&#10;two &amp; &lt;3<q>in</q>\r\n\t</p>\r\n\t<s></s>\r\n</r>\r\n</root>\r\n"));
}

TEST_F(XmlExport, TokenRowsOnlyGiveAnEmptyFile) {
    LoadText("<a/>");
    // Deleting the only node leaves the token row of "a" behind, so the table is not empty and the
    // save succeeds with a file of no bytes. Table E below never had a row and gives 1028 instead.
    ASSERT_EQ(Xql("FOR $a IN D/a DELETE $a"), 0);
    ASSERT_EQ(Xql("SAVE D INTO 'out.xml'"), 0);
    EXPECT_EQ(ReadFile("out.xml"), "");
    EXPECT_EQ(Xql("SAVE D INTO '..\\out.xml'"), 1042);
    ASSERT_EQ(Xql("CREATE TABLE E"), 0);
    EXPECT_EQ(Xql("SAVE E INTO 'e.xml'"), 1028);
    EXPECT_EQ(Sql("CREATE TABLE Q (A INT)"), 0);
    // With a row in Q the empty-table error cannot apply, so 1029 comes from the kind of table.
    EXPECT_EQ(Sql("INSERT INTO Q VALUES (1)"), 0);
    EXPECT_EQ(Xql("SAVE Q INTO 'q.xml'"), 1029);
}

TEST_F(XmlExport, ExportThroughTheConnection) {
    LoadText("<a><b>1</b></a>");
    ASSERT_EQ(Xql("SAVE D INTO 'save.xml'"), 0);
    EXPECT_EQ(Db()->ExportX(u"D", u"export.xml"), 4);  // two token rows and two nodes
    EXPECT_EQ(ReadFile("export.xml"), ReadFile("save.xml"));
    // A failed export returns 0 and leaves the reason in m_lastError, which is read before the
    // next call can change it.
    EXPECT_EQ(Db()->ExportX(u"NOPE", u"x.xml"), 0);
    EXPECT_EQ(Db()->m_lastError, 54);
    EXPECT_EQ(Db()->ExportX(u"D", u""), 0);
    EXPECT_EQ(Db()->m_lastError, 53);
}

TEST_F(XmlExport, TextExport) {
    LoadText("<a x=\"&quot;\">1&#10;<b>&lt;</b></a>");
    // Unlike SAVE, the text export adds no declaration, root element or layout, and it writes the
    // line feed as it is rather than as "&#10;".
    EXPECT_EQ(Xml("D"), "<a x=\"&quot;\">1\n<b>&lt;</b></a>");
}

// A document loaded, saved, the saved file loaded (its root element's
// children) and saved again: the two files are the same bytes.
TEST_F(XmlExport, DocumentsRoundTripByteForByte) {
    // The sources are not compared with the saved files, because a save changes their form (empty
    // tags, encoding, layout). The first save is the reference for the second.
    const char* documents[] = {
        "<a x=\"1\" y=\"2\"><b>t</b><c/></a>",
        "<doc><p>mixed <i>text</i></p><p>second</p></doc>",
        "<e v=\"&lt;&amp;&gt;&quot;&apos;\">&amp; &#x20AC; \xC3\xA9</e>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><w>\xE9t\xE9</w></l>",
        "<r><s><t><u>deep</u></t></s><s/></r>",
    };
    for (const char* d : documents) {
        SCOPED_TRACE(d);
        ASSERT_EQ(Xql("DROP TABLE D"), 0);
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
        LoadText(d);
        ASSERT_EQ(Xql("SAVE D INTO 'first.xml'"), 0);
        ImdbTable* t = Imdb::FindTable(Db(), u"D", 0);
        void* top = Imdb::FirstRow(t);
        while (top && ImdbXml::Level(top) == 0) top = Imdb::NextRow(t, top);
        ASSERT_TRUE(top);
        // The top element's name, for the selection of the reload.
        std::string name;
        // A node holds only its token number; the name is the value of the token row with the same
        // number. The loop may stop at the first node, since no token row follows it.
        for (void* r = Imdb::FirstRow(t); r && ImdbXml::Level(r) == 0; r = Imdb::NextRow(t, r)) {
            if (ImdbXml::Token(r) != ImdbXml::Token(top)) continue;
            int32_t n = 0;
            const char16_t* v = ImdbXml::ValueOf(t, r, &n);
            name = A(std::u16string(v, size_t(n)));
        }
        // The name had to be copied out before this drop, as the rows it was read from go with the
        // table.
        ASSERT_EQ(Xql("DROP TABLE D"), 0);
        ASSERT_EQ(Xql("CREATE TABLE D"), 0);
        // Selecting below root leaves out the wrapper of the first save. Loading it too would put
        // a second root element into second.xml.
        ASSERT_EQ(Xql("LOAD 'first.xml/root/" + name + "' INTO D"), 0);
        ASSERT_EQ(Xql("SAVE D INTO 'second.xml'"), 0);
        EXPECT_EQ(ReadFile("second.xml"), ReadFile("first.xml"));
    }
}

}  // namespace
