/*
 * Checks the text helpers of the platform layer: conversion between UTF-16 and UTF-8, the lossy
 * narrowings to single bytes, trimming and case mapping. Most tests run a table of inputs through
 * several sibling functions, so that a row shows where their results part. Malformed input is
 * expected to yield a replacement character and not an error, and embedded NULs count as ordinary
 * text. The tests share no state and can run in any order.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Unicode, RoundTripsThroughUtf8) {
    const std::u16string samples[] = {u"", u"abc", u"\u00e4\u20ac\u263a", u"\U0001F600 x", u"\u0000z"};
    for (const auto& s : samples) EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(s)), s);
}

TEST(Unicode, BrokenInputBecomesReplacementCharacter) {
    EXPECT_EQ(plat::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // The literal is split because a hex escape takes as many digits as follow: "\xFFb" would be
    // one escape and not two characters.
    EXPECT_EQ(plat::FromUtf8("a\xFF"
                             "b"),
              u"a\uFFFDb");
    // 0xC3 opens a two-byte sequence whose second byte is missing.
    EXPECT_FALSE(plat::IsValidUtf8("\xC3"));
}

TEST(Unicode, Latin1) {
    EXPECT_EQ(plat::FromLatin1("\xE4"), u"\u00e4");
    EXPECT_EQ(plat::ToLatin1(u"\u00e4\u20ac"), "\xE4?");
}

// The narrowings differ only above their range; each is pinned there, on a
// lone surrogate and on embedded NUL, which none may end the text at.
TEST(Unicode, NarrowingsKeepTheirOwnMeaningOutsideTheirRange) {
    struct Case {
        std::u16string in;
        std::string utf8, latin1, lowByte, ascii;
    };
    const Case cases[] = {
        {u"", "", "", "", ""},
        {u"A1 ~", "A1 ~", "A1 ~", "A1 ~", "A1 ~"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3),
         std::string("a\0b", 3)},
        {u"\u00e4", "\xC3\xA4", "\xE4", "\xE4", "?"},
        {u"\u0141\u20ac", "\xC5\x81\xE2\x82\xAC", "??", "\x41\xAC", "??"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD", "?", std::string(1, '\0'), "?"},
        {u"\U0001F600", "\xF0\x9F\x98\x80", "??", std::string("\x3D\0", 2), "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.in));
        EXPECT_EQ(plat::ToUtf8(c.in), c.utf8);
        EXPECT_EQ(plat::ToLatin1(c.in), c.latin1);
        EXPECT_EQ(plat::ToLatin1LowByte(c.in), c.lowByte);
        EXPECT_EQ(plat::ToAscii(c.in), c.ascii);
    }
}

// The ASCII shortcut and the general path must agree at their border.
TEST(Unicode, Utf8DecodingAtTheAsciiBorder) {
    EXPECT_EQ(plat::FromUtf8(""), u"");
    EXPECT_EQ(plat::FromUtf8("\x7F"), u"\x7F");
    EXPECT_EQ(plat::FromUtf8("abc\x80"), u"abc\uFFFD");
    // The three bytes spell U+D800 and give one replacement character together, not one for each
    // byte.
    EXPECT_EQ(plat::FromUtf8("\xED\xA0\x80"), u"\uFFFD");  // an encoded surrogate
    EXPECT_EQ(plat::FromUtf8(std::string("x\0y", 3)), std::u16string(u"x\0y", 3));
}

TEST(Trim, EachSetCutsOnlyItsOwnCharacters) {
    struct Case {
        std::u16string in;
        std::u16string_view set;
        std::u16string both, left, right;
    };
    // Trimming stops at the first character outside the set, so with kBlanks a leading \r shields
    // the space behind it. A NUL is no blank and no end of text either: it stays, and the space
    // outside it goes.
    const Case cases[] = {
        {u"", plat::kBlanks, u"", u"", u""},
        {u" \t ", plat::kBlanks, u"", u"", u""},
        {u" a b\t", plat::kBlanks, u"a b", u"a b\t", u" a b"},
        {u"\r\n a \n", plat::kBlanks, u"\r\n a \n", u"\r\n a \n", u"\r\n a \n"},
        {u"\r\n a \n", plat::kBlanksAndLineEnds, u"a", u"a \n", u"\r\n a"},
        {u"\v\fa\f", plat::kBlanksAndLineEnds, u"\v\fa\f", u"\v\fa\f", u"\v\fa\f"},
        {u"\v\fa\f", plat::kCSpaces, u"a", u"a\f", u"\v\fa"},
        {u"\u00a0a\u3000", plat::kCSpaces, u"\u00a0a\u3000", u"\u00a0a\u3000", u"\u00a0a\u3000"},
        {std::u16string(u" \0a\0 ", 5), plat::kBlanks, std::u16string(u"\0a\0", 3), std::u16string(u"\0a\0 ", 4),
         std::u16string(u" \0a\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.in));
        EXPECT_EQ(plat::Trim(c.in, c.set), c.both);
        EXPECT_EQ(plat::TrimLeft(c.in, c.set), c.left);
        EXPECT_EQ(plat::TrimRight(c.in, c.set), c.right);
    }
}

TEST(Trim, NarrowTextAndTheViewIntoTheGivenText) {
    EXPECT_EQ(plat::Trim(std::string_view(" 12\t")), "12");
    EXPECT_EQ(plat::TrimLeft(std::string_view("\t 12 ")), "12 ");
    EXPECT_EQ(plat::TrimRight(std::string_view(" 12 \t")), " 12");
    EXPECT_EQ(plat::Trim(std::string_view("\r12\r")), "\r12\r");
    EXPECT_EQ(plat::Trim(std::string_view("   ")), "");
    const std::u16string text = u"  x  ";
    // The result points into `text`, two characters in, and is valid only as long as that text
    // lives.
    EXPECT_EQ(plat::Trim(text).data(), text.data() + 2);
}

TEST(Unicode, CaseMappingCoversMoreThanAscii) {
    EXPECT_EQ(plat::ToUpper(u'a'), u'A');
    EXPECT_EQ(plat::ToUpper(u'\u00e4'), u'\u00c4');
    EXPECT_EQ(plat::ToLower(u'\u0416'), u'\u0436');
    // The sharp s has no single upper-case partner here and has to equal itself, not SS.
    EXPECT_EQ(plat::CompareNoCase(u"Stra\u00dfe", u"STRA\u00dfE"), 0);
    // By raw code 'a' is greater than 'A', so a comparison without folding would give the opposite
    // sign.
    EXPECT_LT(plat::CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(plat::CompareNoCase(u"abcd", u"ABC"), 0);
}
