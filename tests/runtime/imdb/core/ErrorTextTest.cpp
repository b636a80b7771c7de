// Tests of the engine's error texts and of the XML parser error mapping.
#include "platform/platform.h"

#include "runtime/imdb/core/ErrorText.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    int32_t code;
    const char16_t* text;
};

// One or more codes of every range, the first and last rows, shared texts,
// texts with quotes or trailing blanks, and the longest text.
const TextCase kTexts[] = {
    {0, u"No error"},
    {1, u"Error: Database already open"},
    {7, u"Internal error: Out of local memory"},
    {15, u"Error: Can not create file mapping -> shared memory size to large ?"},
    {61, u"Error: Can not create file mapping -> shared memory size to large ?"},
    {30, u"Error: Column data to large for index (max = 255) "},
    {100, u"View Error: A shared view requires all tables to be shared"},
    {104, u"Syntax Error: Max char count for keyword, table name or column name exceedet (max = 20"},
    {206, u"Syntax Error: Expected closing parenthesis on document name (use ' to enclose the name "
          u"instead of \" !)"},
    {277, u"Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )"},
    {280, u"Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )"},
    {305, u"Syntax Error: Found a reference to a column in the VALUES() part of the INSERT statement "
          u"(only strings, numbers ....  are allowed)"},
    {315, u"Statement Error: Searching with - NEAR - requires an index (unique/multi) on the searched column "},
    {400, u"View Error: View already exists"},
    {412, u"VIEW Error: A Filter with this name already exists for the given view"},
    {500, u"Internal error: Stack overflow in optimizer"},
    {569, u"Error: Number of columns for hash join exceeded (>8)"},
    {800, u"Error: Subselect returned more than one rows"},
    {808, u"Error: No prepared statement available"},
    {818, u"Error: At least one string exceeds the defined length of a column"},
    {1000, u"X-Error: XML table name to long"},
    {1027, u"X-Error: Internal parser error"},
    {1035, u"X-Error: unbounded prefix"},
    // Gaps between rows, and codes outside every range.
    {-1, u"Unknown Error code"},
    {2, u"Unknown Error code"},
    {119, u"Unknown Error code"},
    {316, u"Unknown Error code"},
    {1030, u"Unknown Error code"},
    {1036, u"X-Error: XML elements nested too deep (max = 127)"},
    {1046, u"Unknown Error code"},
    {5000, u"Unknown Error code"},
    {INT32_MIN, u"Unknown Error code"},
    {INT32_MAX, u"Unknown Error code"},
};

TEST(ImdbErrorText, TextsOfCodes) {
    for (const auto& c : kTexts) EXPECT_EQ(std::u16string(Imdb::GetErrorText(c.code)), c.text) << "code " << c.code;
}

// Every code that has a text names its kind in its first word; a typo in the
// table's ranges shows up as an unexpected prefix.
TEST(ImdbErrorText, EveryKnownCodeHasAKindPrefix) {
    const std::u16string prefixes[] = {u"Error:",        u"Internal error:", u"Internal Error:", u"ERROR:",
                                       u"Warning:",      u"Info:",           u"Insert error:",   u"View Error:",
                                       u"VIEW Error:",   u"Syntax Error:",   u"Syntax error:",   u"Statement Error:",
                                       u"Filter Error:", u"X-Error:"};
    int known = 0;
    for (int32_t code = 1; code <= 1100; ++code) {
        std::u16string t = Imdb::GetErrorText(code);
        if (t == u"Unknown Error code") continue;
        ++known;
        bool ok = false;
        for (const auto& p : prefixes) ok = ok || t.rfind(p, 0) == 0;
        EXPECT_TRUE(ok) << "code " << code;
        EXPECT_LE(t.size(), 130u) << "code " << code;
    }
    // The catalogue's rows without code 0, 570 and 571 of the regular
    // expressions, and 1036 to 1045 of the XML limits.
    EXPECT_EQ(known, 430);
}

TEST(ImdbErrorText, SecondCallLeavesNoRestOfALongerFirstText) {
    const char16_t* first = Imdb::GetErrorText(305);
    const char16_t* second = Imdb::GetErrorText(0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::u16string(second), u"No error");
    for (int i = 8; i < 256; ++i) ASSERT_EQ(second[i], 0) << i;
}

// The parser's own enumeration is the peer: each engine text must name the
// parser error it stands for.
TEST(ImdbErrorText, XmlParserErrorsMap) {
    const struct {
        int32_t parser, code;
    } cases[] = {{XML_ERROR_NONE, 1027},
                 {XML_ERROR_NO_MEMORY, 1005},
                 {XML_ERROR_SYNTAX, 1006},
                 {XML_ERROR_DUPLICATE_ATTRIBUTE, 1012},
                 {XML_ERROR_UNDEFINED_ENTITY, 1015},
                 {XML_ERROR_EXTERNAL_ENTITY_HANDLING, 1025},
                 {XML_ERROR_NOT_STANDALONE, 1026},
                 {XML_ERROR_UNEXPECTED_STATE, 1031},
                 {XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING, 1034},
                 {XML_ERROR_UNBOUND_PREFIX, 1035},
                 {28, 1027},
                 {-1, 1027},
                 {1000, 1027}};
    for (const auto& c : cases) EXPECT_EQ(Imdb::MapXmlParserError(c.parser), c.code) << c.parser;
    EXPECT_EQ(std::u16string(Imdb::GetErrorText(Imdb::MapXmlParserError(XML_ERROR_TAG_MISMATCH))),
              u"X-Error: Tag mismatch in XML file");
}

}  // namespace
