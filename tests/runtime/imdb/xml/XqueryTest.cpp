// XQuery in the dialect of the engine: the forms that standard XQuery does
// not share (BETWEEN, LIKE, star steps over any depth, SQL tables and
// subselects as sources, tuple aggregates), the code that statements
// compile to, and statement errors with their codes.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

#include "runtime/imdb/core/OpCodes.h"
#include "runtime/imdb/core/Text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

const char* kShop = R"(<shop>
<item id="1"><name>pen</name><price>2</price><made>03/04/2020</made><tag>blue</tag><tag>cheap</tag></item>
<item id="2"><name>ink</name><price>7.5</price><made>12/24/2019</made></item>
<item id="3"><name>pad</name><price>4</price><made>01/15/2021</made><tag>paper</tag></item>
</shop>)";

class Xquery : public XmlDb {
protected:
    void SetUp() override {
        XmlDb::SetUp();
        WriteFile("shop.xml", kShop);
        ASSERT_EQ(Xql("CREATE TABLE S"), 0);
        ASSERT_EQ(Xql("LOAD 'shop.xml' INTO S"), 0);
    }
    // The codes of the program the last statement compiled to, operands
    // as "P" (a path), "V" (a variable), "L" (a literal) or "T" (other).
    std::string Codes() {
        std::string out;
        for (size_t i = 1; i < Imdb::kProgramAreaWords && Db()->m_statement[i]; ++i) {
            int32_t c = Imdb::OpcodeOfWord(Db()->m_statement[i]);
            if (c == kOpPushOperand) {
                auto* t = reinterpret_cast<ImdbCell*>(Db()->m_statement[++i]);
                intptr_t n = intptr_t(Db()->m_statement[i]);
                if (n > -64 && n < 64)
                    out += "#";
                else if (t->type == kCellColumn)
                    out += "P";
                else if (t->type == -131)
                    out += "V";
                else if (t->type == kCellInteger || t->type == kCellText || t->type == kCellDouble)
                    out += "L";
                else
                    out += "T";
                out += " ";
                continue;
            }
            out += std::to_string(c) + " ";
        }
        return out;
    }
};

TEST_F(Xquery, DialectForms) {
    ASSERT_EQ(Sql("CREATE TABLE STOCK (ID INT, QTY INT, NOTE VARCHAR(20))"), 0);
    ASSERT_EQ(Sql("INSERT INTO STOCK VALUES (1, 10, 'ok')"), 0);
    ASSERT_EQ(Sql("INSERT INTO STOCK VALUES (3, 0, NULL)"), 0);
    struct {
        const char* query;
        Lines rows;
    } cases[] = {
        {"FOR $i IN S/shop/item WHERE $i/price BETWEEN 5 AND 2 RETURN $i/name/text()", {"pen", "pad"}},
        {"FOR $i IN S/shop/item WHERE $i/price NOT BETWEEN 2 AND 5 RETURN $i/name/text()", {"ink"}},
        {"FOR $i IN S/shop/item WHERE $i/name LIKE 'p%' RETURN $i/name/text()", {"pen", "pad"}},
        {"FOR $i IN S/shop/item WHERE $i/tag NOT LIKE 'b%' RETURN $i/@id/text()", {"1", "3"}},
        // A star matches dots too: every element below the context.
        {"FOR $i IN S/shop/item[1] RETURN {count($i/*)}", {"5"}},
        // text() is text, number() an integer, max of a text its length.
        {"FOR $i IN S/shop/item RETURN $i/price/number()", {"2", "7", "4"}},
        {"LET $m := max(S/shop/item/name/text()) RETURN {$m}", {"error 251"}},
        {"FOR $i IN S/shop/item RETURN {max($i/tag/text())}", {"5", "NULL", "5"}},
        {"FOR $i IN S/shop/item WHERE $i/made/date() > '06/01/2020' RETURN $i/name/text()", {"pad"}},
        {"FOR $i IN S/shop/item WHERE $i/tag = NULL RETURN $i/@id/text()", {}},
        {"FOR $i IN S/shop/item WHERE $i/* IN ('paper', 'ink') RETURN $i/@id/text()", {"2", "3"}},
        {"FOR $i IN S/shop/item RETURN $i/@id/text(), {sqlcount($i/name)}", {"1|3", "2|0", "3|0"}},
        {"FOR $i IN S/shop/item RETURN $i/@id/text(), {sqlsum($i/price)}", {"1|13.5", "2|7.5", "3|4"}},
        // Tuple aggregates leave null values out (7, null, 19).
        {"FOR $i IN S/shop/item RETURN {sqlmin($i/tag/node())}", {"7", "NULL", "19"}},
        {"FOR $i IN S/shop/item RETURN {sqlavg($i/tag/node())}", {"13", "NULL", "19"}},
        // SQL rows as nodes: a table, a subselect, a correlated comparison.
        {"FOR $r IN STOCK RETURN $r/QTY/text()", {"10", "0"}},
        {"FOR $r IN (SELECT ID, NOTE FROM STOCK) RETURN $r",
         {"<STOCK><ID>1</ID><NOTE>ok</NOTE></STOCK>", "<STOCK><ID>3</ID></STOCK>"}},
        {"FOR $i IN S/shop/item WHERE $i/@id IN (SELECT ID FROM STOCK) RETURN $i/name/text()", {"pen", "pad"}},
        {"FOR $i IN S/shop/item WHERE $i/price > ALL (SELECT QTY FROM STOCK WHERE QTY < 5) RETURN $i/name/text()",
         {"pen", "ink", "pad"}},
        {"FOR $i IN S/shop/item RETURN {(SELECT NOTE FROM STOCK WHERE ID = 1)}", {"ok", "ok", "ok"}},
        // A quantifier belongs to its own comparison: the next one of the
        // range is a plain one.
        {"FOR $i IN S/shop/item WHERE $i/price >= ALL (SELECT QTY FROM STOCK) OR $i/name = 'pad' "
         "RETURN $i/name/text()",
         {"pad"}},
        {"FOR $i IN S/shop/item WHERE $i/name = 'pad' OR $i/price > ANY (SELECT QTY FROM STOCK WHERE QTY > 5) "
         "OR $i/name = 'pen' RETURN $i/name/text()",
         {"pen", "pad"}},
        // FLWOR subselects bound and returned as XML.
        {"FOR $x IN (FOR $i IN S/shop/item WHERE $i/price < 5 RETURN $i/name) RETURN $x/text()", {"pen", "pad"}},
        // node() is the node number; DISTINCT keeps one of equal rows.
        {"FOR $i IN S/shop/item RETURN {$i/tag/node()}", {"7", "NULL", "19"}},
        {"FOR $i IN S/shop/item/tag RETURN {DISTINCT count($i)}", {"1"}},
        // A position counts the siblings of one name: *[2] is a second one.
        {"FOR $i IN S/shop/item RETURN {name($i/*[2])}", {"tag", "NULL", "NULL"}},
        {"FOR $i IN S/shop/item RETURN $i/tag[1 to 2]/text()", {"blue cheap", "NULL", "paper"}},
        {"FOR $i IN S/shop/item RETURN $i/tag[1, 3]/text()", {"blue", "NULL", "paper"}},
        {"FOR $i IN S/shop/item RETURN $i/@id", {"id=\"1\"", "id=\"2\"", "id=\"3\""}},
        // Alternatives: the nodes of either path, in table order.
        {"FOR $i IN S/shop/item RETURN $i/name|price/text()", {"pen 2", "ink 7.5", "pad 4"}},
        {"FOR $i IN S/shop/item|shop/nothing RETURN $i/@id/text()", {"1", "2", "3"}},
    };
    for (auto& c : cases) EXPECT_EQ(Query(c.query), c.rows) << c.query;
}

// An untyped path takes its reading from the literal it meets: an integer
// reads the nodes as integers (a limit of 7.2 is 7), a floating number as
// doubles, a text as text.
TEST_F(Xquery, TheLiteralDecidesHowAnUntypedPathReads) {
    WriteFile("r.xml",
              "<r><step kind=\"heat\"><limit>7.2</limit></step><step kind=\"boil\"><limit>7</limit></step>"
              "<step kind=\"cool\"><limit>100</limit></step><step kind=\"hold\"><limit>7abc</limit></step></r>");
    ASSERT_EQ(Xql("CREATE TABLE R"), 0);
    ASSERT_EQ(Xql("LOAD 'r.xml' INTO R"), 0);
    struct {
        const char* query;
        Lines rows;
    } cases[] = {
        {"FOR $s IN R/r/step WHERE $s/limit = 7 RETURN $s/@kind/text()", {"heat", "boil", "hold"}},
        {"FOR $s IN R/r/step WHERE $s/limit > 7 RETURN $s/@kind/text()", {"cool"}},
        {"FOR $s IN R/r/step WHERE 7 = $s/limit RETURN $s/@kind/text()", {"heat", "boil", "hold"}},
        {"FOR $s IN R/r/step[limit = 7] RETURN $s/@kind/text()", {"heat", "boil", "hold"}},
        {"FOR $s IN R/r/step WHERE $s/limit BETWEEN 6 AND 7 RETURN $s/@kind/text()", {"heat", "boil", "hold"}},
        {"FOR $s IN R/r/step WHERE $s/limit IN (7, 100) RETURN $s/@kind/text()", {"heat", "boil", "cool", "hold"}},
        {"FOR $s IN R/r/step WHERE $s/limit = 7.2 RETURN $s/@kind/text()", {"heat"}},
        {"FOR $s IN R/r/step WHERE $s/limit > 7.0 RETURN $s/@kind/text()", {"heat", "cool"}},
        {"FOR $s IN R/r/step WHERE $s/limit = '7' RETURN $s/@kind/text()", {"boil"}},
    };
    for (auto& c : cases) EXPECT_EQ(Query(c.query), c.rows) << c.query;
}

// Distinct nodes are equal subtrees: "Aa" and "BB" hash alike, but only
// the repeated <t>Aa</t> goes.
TEST_F(Xquery, DistinctNodesCompareTheirSubtrees) {
    WriteFile("h.xml", "<r><t>Aa</t><t>BB</t><t>Aa</t><t k=\"Aa\">x</t><t k=\"BB\">x</t></r>");
    ASSERT_EQ(Xql("CREATE TABLE H"), 0);
    ASSERT_EQ(Xql("LOAD 'h.xml' INTO H"), 0);
    EXPECT_EQ(Query("FOR $x IN distinct(H/r/t/node()) RETURN $x"),
              (Lines{"<t>Aa</t>", "<t>BB</t>", "<t k=\"Aa\">x</t>", "<t k=\"BB\">x</t>"}));
    EXPECT_EQ(Query("FOR $x IN distinct(H/r/t/text()) RETURN $x/text()"), (Lines{"Aa", "BB", "x"}));
}

// A node value read as a number takes a short way for whole numbers (kept
// from the load); every text must read as the general readings (strtod for
// a double, digits after spaces for a whole number) read it.
TEST_F(Xquery, NodeValuesReadAsNumbersAsStrtodReadsThem) {
    const char* values[] = {"12",
                            " 7 ",
                            "-0",
                            "+5",
                            "007",
                            "-42x",
                            "3abc",
                            "123456789012345",
                            "1234567890123456",
                            "99999999999999999999",
                            "12.5",
                            "1e2",
                            "1E-2",
                            "0x1A",
                            "-",
                            "+",
                            "abc",
                            "inf",
                            "-nan",
                            ".5",
                            "5.",
                            "\t\n 8",
                            "10,5"};
    std::string xml = "<r>";
    for (const char* v : values) xml += std::string("<e><v>") + v + "</v></e>";
    WriteFile("n.xml", xml + "</r>");
    ASSERT_EQ(Xql("CREATE TABLE N"), 0);
    ASSERT_EQ(Xql("LOAD 'n.xml' INTO N"), 0);
    ImdbTable* t = Imdb::FindTable(Db(), u"N", 0);
    ASSERT_NE(t, nullptr);
    size_t seen = 0;
    Lines overInteger, overReal;
    for (void* r = Imdb::FirstRow(t); r; r = Imdb::NextRow(t, r)) {
        int32_t n = 0;
        const char16_t* v = ImdbXml::ValueOf(t, r, &n);
        if (ImdbXml::Level(r) != 3 || !v) continue;
        std::string text = A(std::u16string(v, size_t(n)));
        SCOPED_TRACE(text);
        double expected = std::strtod(text.c_str(), nullptr);
        double actual = ImdbXml::XmlValueToDouble(t, r);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(actual));
        else
            EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << actual << " vs " << expected;
        // The whole-number reading stops at anything but a leading space,
        // a sign and digits.
        ImdbXml::NodeValue whole;
        ASSERT_TRUE(ImdbXml::ReadNodeValue(*Db()->m_interpreter, t, r, 1, 4, &whole));
        EXPECT_EQ(whole.integer, Imdb::TextToInt64(U(text).c_str()));
        if (Imdb::TextToInt64(U(text).c_str()) > 7) overInteger.push_back(text);
        if (expected > 7.5) overReal.push_back(text);
        ++seen;
    }
    EXPECT_GE(seen, 20u);
    // A filter over all the nodes reads them as one by one.
    EXPECT_EQ(Query("FOR $e IN N/r/e WHERE $e/v > 7 RETURN $e/v/text()"), overInteger);
    EXPECT_EQ(Query("FOR $e IN N/r/e WHERE $e/v > 7.5 RETURN $e/v/text()"), overReal);
}

// The code of typical forms: the node tests of a comparison by the side of
// the path, aggregates of paths, the tuple bindings.
TEST_F(Xquery, CompiledForms) {
    struct {
        const char* query;
        const char* codes;
    } cases[] = {
        {"FOR $x IN S/shop/item RETURN {count($x/tag)}", "T # 107 V 136 V 162 197 P 150 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item WHERE $x/price = 7 RETURN $x/name/text()",
         "T # 107 P L 123 V 162 197 P 192 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item, $y IN S/shop/item WHERE $x/price = $y/price RETURN $x/@id/text()",
         "T # T # 107 V 136 V 162 V 136 V 163 93 111 P P 158 93 197 P 192 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item, $y IN S/shop/item WHERE 5 = $x/price AND $y/price > 5 RETURN $x/@id/text()",
         "T # T # 107 P L 123 V 162 P L 125 V 163 93 197 P 192 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item, $y IN $x/tag RETURN $y/text()",
         "T # T # 107 V 136 V 162 V 163 V 164 93 197 P 192 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item WHERE count($x/tag) > 1 RETURN $x/name/text()",
         "T # 107 V 136 V 134 P 150 L 50 93 V 162 197 P 192 93 93 T 209 93 "},
        {"FOR $x IN S/shop/item WHERE 5 > $x/price + 1 RETURN $x/name/text()",
         "T # 107 V 136 V 134 P 155 L 38 L 46 93 V 162 197 P 192 93 93 T 209 93 "},
    };
    for (auto& c : cases) {
        ASSERT_EQ(Xql(c.query), 0) << c.query;
        EXPECT_EQ(Codes(), c.codes) << c.query;
        Db()->CloseCursor();
    }
}

TEST_F(Xquery, PathPatterns) {
    // The patterns of a variable's path (token numbers of S: shop 1, item 2,
    // id 3, name 4, price 5, made 6, tag 7).
    ASSERT_EQ(Xql("FOR $x IN S/shop/item WHERE $x/price/number() > 1 RETURN $x/@id/text()"), 0);
    ImdbCell* filter = nullptr;
    ImdbCell* item = nullptr;
    for (size_t i = 1; i < 64 && Db()->m_statement[i]; ++i) {
        if (Imdb::OpcodeOfWord(Db()->m_statement[i]) != kOpPushOperand) continue;
        auto* t = reinterpret_cast<ImdbCell*>(Db()->m_statement[++i]);
        if (intptr_t(t) > -64 && intptr_t(t) < 64) continue;
        if (t->type == kCellColumn && !filter) filter = t;
        if (t->type == -131 && !item) item = t;
    }
    ASSERT_TRUE(filter && item);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(item->word19), size_t(item->word12)), u"1.2");
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(filter->word19), size_t(filter->word12)), u".5");
    EXPECT_EQ(filter->joinHints & 0xFFF000u, 0x4000u);
    EXPECT_EQ(filter->nullType, 1);
    EXPECT_EQ(Query("FOR $x IN S/shop/item RETURN $x/@*/text()"), (Lines{"1", "2", "3"}));
}

TEST_F(Xquery, StatementErrors) {
    struct {
        const char* query;
        int32_t error;
    } cases[] = {
        {"SELECT * FROM S", 255},
        {"FOR $a IN S/shop, $a IN S/shop RETURN $a", 209},
        {"FOR $a IN S/shop RETURN $b", 211},
        {"FOR $a IN S/shop", 238},
        {"FOR $a IN S/shop WHERE $a/x = 1", 238},
        {"FOR $a IN S/shop/ RETURN $a", 276},
        {"FOR $a IN S/shop/foo() RETURN $a", 218},
        {"FOR $a IN S/shop/item[3 to 2] RETURN $a", 231},
        {"FOR $a IN S/shop/item[..] RETURN $a", 224},
        {"FOR $a IN count(S/shop/item) RETURN $a", 222},
        {"LET $c := max(S/shop/item/name/text()) RETURN {$c}", 251},
        {"LET $c := count(S/shop/item) DELETE $c", 560},
        {"FOR $a IN S/shop/item RENAME $a/name/text() TO 'x'", 270},
        {"FOR $a IN S/shop/item REPLACE $a/node() WITH 1", 555},
        {"FOR $a IN S/shop/item REPLACE $a/position() WITH 1", 554},
        {"FOR $a IN S/shop/item REPLACE $a WITH $a/name", 559},
        {"FOR $a IN S/shop/item INSERT $a/name INTO $a", 566},
        {"FOR $a IN S/shop/item INSERT 'x' $a", 288},
        {"FOR $a IN S/shop/item RETURN {(FOR $b IN S/shop DELETE $b)}", 264},
        {"FOR $a IN NOPE/x RETURN $a", 79},
        {"FOR $a IN document('..\\shop.xml')/shop RETURN $a", 1042},
        {"FOR $a IN document('\\\\server\\share\\shop.xml')/shop RETURN $a", 1042},
        {"INSERT 'x' INTO NOPE", 259},
        {"DELETE FROM NOPE", 144},
        {"DROP TABLE NOPE", 127},
        {"UPDATE S SET X = 1", 137},
    };
    for (auto& c : cases) EXPECT_EQ(Xql(c.query), c.error) << c.query;
    // A failed statement leaves no table of its own behind.
    EXPECT_EQ(Query("FOR $a IN document('missing.xml')/r RETURN $a"), (Lines{"error 1001"}));
    int32_t tables = 0;
    ASSERT_EQ(Sql("SELECT TNAME FROM QSYS_TABLE_INFO"), 0);
    tables = int32_t(testutil::ImdbRows(Db()).size());
    Db()->CloseCursor();
    EXPECT_EQ(Query("FOR $a IN document('shop.xml')/shop/item RETURN $a/name/text()"), (Lines{"pen", "ink", "pad"}));
    ASSERT_EQ(Sql("SELECT TNAME FROM QSYS_TABLE_INFO"), 0);
    EXPECT_EQ(int32_t(testutil::ImdbRows(Db()).size()), tables);
    Db()->CloseCursor();
}

}  // namespace
