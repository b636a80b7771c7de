// Loading XML into XML tables: the row model (tokens, levels, positions,
// paths, values, node numbers), selection paths, text rules, and damaged
// or hostile input refused with its error and the table left as it was.
#include "tests/runtime/imdb/xml/XmlTestSupport.h"

namespace {

using namespace xmltest;
using Lines = std::vector<std::string>;

class XmlLoad : public XmlDb {};

TEST_F(XmlLoad, RowsOfAnElementWithAttributesAndAChild) {
    WriteFile("d.xml", "<a x=\"1\" y=\"\"><b>t</b></a>");
    ASSERT_EQ(Xql("CREATE TABLE D"), 0);
    ASSERT_EQ(Xql("LOAD 'd.xml' INTO D"), 0);
    EXPECT_EQ(Rows("D"), (Lines{"token 4 b", "token 3 y", "token 2 x", "token 1 a", "1 1 1 1 NULL #3",
                                "1 3 0 1.@3 NULL @ #2", "1 2 0 1.@2 1 @ #1", "2 4 1 1.4 t #4"}));
}

}  // namespace
