// XQuery updates: DELETE, RENAME, REPLACE and INSERT change XML tables in
// place, keep positions and paths in order, and a statement that fails
// leaves its table as it was.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

class XqueryUpdate : public XmlDb {
protected:
    void Load(const std::string& table, const std::string& xml) {
        WriteFile(table + ".xml", xml);
        ASSERT_EQ(Xql("CREATE TABLE " + table), 0);
        ASSERT_EQ(Xql("LOAD '" + table + ".xml' INTO " + table), 0);
    }
    // Positions of the element rows, in table order.
    std::string Positions(const std::string& table) {
        std::string out;
        for (auto& r : Nodes(table)) {
            if (r.find(" @ ") != std::string::npos) continue;
            size_t a = r.find(' '), b = r.find(' ', a + 1), c = r.find(' ', b + 1);
            out += r.substr(b + 1, c - b - 1);
        }
        return out;
    }
};

TEST_F(XqueryUpdate, Changes) {
    struct {
        const char* document;
        const char* statement;
        const char* result;
    } cases[] = {
        // DELETE renumbers the siblings of the deleted node's name.
        {"<a><b>1<c/></b><b k=\"x\">2<c/></b><e/><b>3</b></a>", "FOR $b IN T/a/b[2] DELETE $b",
         "<a><b>1<c></c></b><e></e><b>3</b></a>"},
        {"<a x=\"1\" y=\"2\"><b/></a>", "FOR $a IN T/a DELETE $a/@y", "<a x=\"1\"><b></b></a>"},
        {"<a><b>1</b></a>", "FOR $a IN T/a/b WHERE $a = '1' DELETE $a", "<a></a>"},
        // RENAME changes the node's name and the paths below it.
        {"<a><b v=\"1\"><c>x</c></b><e/></a>", "FOR $b IN T/a/b RENAME $b TO 'e'",
         "<a><e v=\"1\"><c>x</c></e><e></e></a>"},
        {"<a v=\"1\"/>", "FOR $a IN T/a/@v RENAME $a TO 'w'", "<a w=\"1\"></a>"},
        // REPLACE of values by the target's kind.
        {"<a><n>1</n><r>1</r><f>1</f><t>1</t></a>", "FOR $a IN T/a REPLACE $a/n/number() WITH 5",
         "<a><n>5</n><r>1</r><f>1</f><t>1</t></a>"},
        {"<a><r>1</r></a>", "FOR $a IN T/a REPLACE $a/r/real() WITH 5", "<a><r>5.000000</r></a>"},
        {"<a><f>1</f></a>", "FOR $a IN T/a REPLACE $a/f/bool() WITH 1", "<a><f>true</f></a>"},
        {"<a><t>1</t></a>", "FOR $a IN T/a REPLACE $a/t/text() WITH NULL", "<a><t></t></a>"},
        {"<a><t>1</t></a>", "FOR $a IN T/a REPLACE $a/t/text() WITH $a/none/text()", "<a><t>1</t></a>"},
        {"<a><t>2</t></a>", "FOR $a IN T/a REPLACE $a/t/text() WITH $a/t/number() * 3", "<a><t>6</t></a>"},
        {"<a><t>x</t></a>", "FOR $a IN T/a/t REPLACE $a/name() WITH 'u'", "<a><u>x</u></a>"},
        {"<a v=\"1\"/>", "FOR $a IN T/a/@v REPLACE $a WITH ATTRIBUTE('w', 2)", "<a w=\"2\"></a>"},
        // INSERT of attributes: before the element's other attributes.
        {"<a x=\"1\"/>", "FOR $a IN T/a INSERT ATTRIBUTE('id', 7) INTO $a", "<a x=\"1\" id=\"7\"></a>"},
        {"<a/>", "FOR $a IN T/a INSERT ATTRIBUTE('id', 2.50) INTO $a", "<a id=\"2.50\"></a>"},
        // Nodes from XML text: into, before, after, in place of a node or of
        // its content.
        {"<a><b>1</b></a>", "FOR $a IN T/a/b INSERT '<e>x<f/></e>' INTO $a", "<a><b>1<e>x<f></f></e></b></a>"},
        {"<a><e>1</e><e>2</e></a>", "FOR $a IN T/a/e[1] INSERT '<e>0</e>' BEFORE $a",
         "<a><e>0</e><e>1</e><e>2</e></a>"},
        {"<a><b>1</b><b>2</b></a>", "FOR $a IN T/a/b[1] INSERT '<c/>' AFTER $a", "<a><b>1</b><c></c><b>2</b></a>"},
        {"<a><b>1</b><b k=\"v\">2<c/></b></a>", "FOR $a IN T/a/b[2] REPLACE $a WITH '<e>new</e>'",
         "<a><b>1</b><e>new</e></a>"},
        {"<a><b k=\"v\">2<c/><d/></b></a>", "FOR $a IN T/a/b REPLACE $a/children() WITH '<e/>'",
         "<a><b k=\"v\">2<e></e></b></a>"},
        {"<t><p/></t>", "FOR $a IN T/t INSERT '<x/><y/>' INTO $a", "<t><p></p><x></x><y></y></t>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.statement);
        Xql("DROP TABLE T");
        Load("T", c.document);
        EXPECT_EQ(Xql(c.statement), 0);
        EXPECT_EQ(Xml("T"), c.result);
    }
}

TEST_F(XqueryUpdate, PositionsAndPathsStayInOrder) {
    Load("T", "<a><e>1</e><b/><e>2</e></a>");
    ASSERT_EQ(Xql("FOR $a IN T/a/e[1] INSERT '<e>0</e>' BEFORE $a"), 0);
    EXPECT_EQ(Positions("T"), "11213");
    ASSERT_EQ(Xql("FOR $a IN T/a/e[2] DELETE $a"), 0);
    EXPECT_EQ(Positions("T"), "1112");
    // The new nodes are found by their paths afterwards.
    EXPECT_EQ(Query("FOR $e IN T/a/e RETURN $e/text()"), (Lines{"0", "2"}));
    // A rename whose token has more digits moves the paths below it.
    Xql("DROP TABLE T");
    Load("T", "<a><n1/><n2/><n3/><n4/><n5/><n6/><n7/><n8/><b><c>x</c></b></a>");
    ASSERT_EQ(Xql("FOR $b IN T/a/b RENAME $b TO 'longer'"), 0);
    EXPECT_EQ(Query("FOR $c IN T/a/longer/c RETURN $c/text()"), (Lines{"x"}));
    EXPECT_EQ(Query("FOR $c IN T/a/b/c RETURN $c/text()"), Lines{});
}

TEST_F(XqueryUpdate, NodesFromAnotherTable) {
    Load("T", "<a><b/></a>");
    Load("U", "<src><item k=\"1\">x<sub>y</sub></item><item k=\"2\"/></src>");
    ASSERT_EQ(Xql("FOR $t IN T/a/b, $u IN U/src INSERT $u/item INTO $t"), 0);
    EXPECT_EQ(Xml("T"), "<a><b><item k=\"1\">x<sub>y</sub></item><item k=\"2\"></item></b></a>");
    EXPECT_EQ(Query("FOR $s IN T/a/b/item/sub RETURN $s/text()"), (Lines{"y"}));
    ASSERT_EQ(Xql("FOR $t IN T/a/b, $u IN U/src REPLACE $t WITH $u/item[2]"), 0);
    EXPECT_EQ(Xml("T"), "<a><item k=\"2\"></item></a>");
    ASSERT_EQ(Xql("FOR $t IN T/a INSERT (SELECT ID FROM Q) INTO $t"), 127);
    ASSERT_EQ(Sql("CREATE TABLE Q (ID INT)"), 0);
    ASSERT_EQ(Sql("INSERT INTO Q VALUES (4)"), 0);
    ASSERT_EQ(Xql("FOR $t IN T/a INSERT (SELECT ID FROM Q) INTO $t"), 0);
    EXPECT_EQ(Xml("T"), "<a><item k=\"2\"></item><Q><ID>4</ID></Q></a>");
}

// Every table of an update is locked for writing while it runs: a reader's
// open cursor on the source keeps the update out, and once it is closed
// the update goes through.
TEST_F(XqueryUpdate, TablesOfAnUpdateAreWriteLocked) {
    Load("T", "<a><b/></a>");
    Load("U", "<src><item k=\"1\"/></src>");
    Lines before = Rows("T");
    CImdbHandle reader;
    ASSERT_EQ(reader->ExecXql(u"FOR $u IN U/src/item RETURN $u/@k/text()"), 1) << reader->m_lastError;
    Db()->m_lockRetryCount = 2;
    EXPECT_EQ(Xql("FOR $t IN T/a/b, $u IN U/src INSERT $u/item INTO $t"), 94);
    EXPECT_EQ(Rows("T"), before);
    ASSERT_EQ(reader->CloseCursor(), 1);
    EXPECT_EQ(Xql("FOR $t IN T/a/b, $u IN U/src INSERT $u/item INTO $t"), 0);
    EXPECT_EQ(Xml("T"), "<a><b><item k=\"1\"></item></b></a>");
}

// A statement that fails part of the way takes back what it changed.
TEST_F(XqueryUpdate, FailedStatementsChangeNothing) {
    Load("T", "<a><i><d>bad</d><v>1</v></i><i><d>01/02/2020</d><v>2</v></i><i><d>03/04/2021</d><v>3</v></i></a>");
    Lines before = Rows("T");
    // The tuples are walked from the last: the first item's date fails
    // after the other two were changed.
    EXPECT_NE(Xql("FOR $i IN T/a/i REPLACE $i/v/text() WITH $i/d/date()"), 0);
    EXPECT_EQ(Rows("T"), before);
    EXPECT_EQ(Xql("FOR $i IN T/a/i INSERT '<x>' INTO $i"), 284);
    EXPECT_EQ(Xql("FOR $i IN T/a/i INSERT '  ' INTO $i"), 284);
    EXPECT_EQ(Rows("T"), before);
    EXPECT_EQ(Xql("INSERT '<x><y></x>' INTO T"), 1011);
    EXPECT_EQ(Xql("INSERT '<x><y>' INTO T"), 1007);
    EXPECT_EQ(Rows("T"), before);
    // Text INSERT appends a document; two top-level elements are refused.
    EXPECT_EQ(Xql("INSERT '<x/><y/>' INTO T"), 1013);
    EXPECT_EQ(Xql("INSERT '<x>1</x>' INTO T"), 0);
    EXPECT_EQ(Xql("INSERT '<x>2</x>' INTO T"), 0);
    EXPECT_EQ(Query("FOR $x IN T/x RETURN $x/text(), {position($x)}"), (Lines{"1|1", "2|1"}));
}

// A numeric filter over many nodes reads their numbers from a column made
// at its first run; every later change of the table must show in the next
// run, and a table made anew under the same name is read as itself.
TEST_F(XqueryUpdate, NumericFiltersSeeEveryChangeOfTheirTable) {
    const std::string above = "FOR $i IN T/a/i WHERE $i/v > 5 RETURN $i/@k/text()";
    const std::string below = "FOR $i IN T/a/i WHERE $i/v < 5.5 RETURN $i/@k/text()";
    Load("T", "<a><i k=\"p\"><d>bad</d><v>3</v></i><i k=\"q\"><d>01/02/2020</d><v>9</v></i>"
              "<i k=\"r\"><d>03/04/2021</d><v>x</v></i></a>");
    // A text that is no number reads as 0, as it always did.
    EXPECT_EQ(Query(above), (Lines{"q"}));
    EXPECT_EQ(Query(below), (Lines{"p", "r"}));
    EXPECT_EQ(Xql("FOR $i IN T/a/i WHERE $i/@k = 'p' REPLACE $i/v/text() WITH '30'"), 0);
    EXPECT_EQ(Query(above), (Lines{"p", "q"}));
    EXPECT_EQ(Query(below), (Lines{"r"}));
    // Undone after two values were changed.
    EXPECT_NE(Xql("FOR $i IN T/a/i REPLACE $i/v/text() WITH $i/d/date()"), 0);
    EXPECT_EQ(Query(above), (Lines{"p", "q"}));
    EXPECT_EQ(Xql("FOR $i IN T/a/i WHERE $i/@k = 'q' DELETE $i"), 0);
    EXPECT_EQ(Query(above), (Lines{"p"}));
    EXPECT_EQ(Xql("FOR $a IN T/a INSERT '<i k=\"s\"><v>12</v></i>' INTO $a"), 0);
    EXPECT_EQ(Query(above), (Lines{"p", "s"}));
    EXPECT_EQ(Xql("FOR $i IN T/a/i/v RENAME $i TO 'w'"), 0);
    EXPECT_EQ(Query(above), (Lines{}));
    ASSERT_EQ(Xql("DROP TABLE T"), 0);
    Load("T", "<a><i k=\"z\"><v>50</v></i><i k=\"y\"><v>1</v></i></a>");
    EXPECT_EQ(Query(above), (Lines{"z"}));
    EXPECT_EQ(Query(below), (Lines{"y"}));
}

}  // namespace
