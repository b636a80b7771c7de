#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Unicode, RoundTripsThroughUtf8) {
    const std::u16string samples[] = {u"", u"abc", u"\u00e4\u20ac\u263a", u"\U0001F600 x", u"\u0000z"};
    for (const auto& s : samples) EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(s)), s);
}

TEST(Unicode, BrokenInputBecomesReplacementCharacter) {
    EXPECT_EQ(plat::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(plat::FromUtf8("a\xFF"
                             "b"),
              u"a\uFFFDb");
    EXPECT_FALSE(plat::IsValidUtf8("\xC3"));
}

TEST(Unicode, Latin1) {
    EXPECT_EQ(plat::FromLatin1("\xE4"), u"\u00e4");
    EXPECT_EQ(plat::ToLatin1(u"\u00e4\u20ac"), "\xE4?");
}

TEST(Unicode, CaseMappingCoversMoreThanAscii) {
    EXPECT_EQ(plat::ToUpper(u'a'), u'A');
    EXPECT_EQ(plat::ToUpper(u'\u00e4'), u'\u00c4');
    EXPECT_EQ(plat::ToLower(u'\u0416'), u'\u0436');
    EXPECT_EQ(plat::CompareNoCase(u"Stra\u00dfe", u"STRA\u00dfE"), 0);
    EXPECT_LT(plat::CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(plat::CompareNoCase(u"abcd", u"ABC"), 0);
}
