/*
 * Checks the wide-character string class against literal expected results: cutting, searching,
 * editing, raw buffer access, comparing, converting and formatting. Each test builds its own
 * strings and shares nothing with the others. Within a test the order of lines matters, because
 * editing calls change the string in place and later checks read what earlier ones left. Indices
 * count from zero, and out-of-range positions or counts have defined results here.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(CString, ExtractionClampsLikeTheFramework) {
    CString s(u"Hello World");
    struct Case {
        int first, count;
        const char16_t* mid;
    } cases[] = {
        {0, 5, u"Hello"}, {6, 100, u"World"}, {-3, 2, u"He"}, {20, 1, u""}, {3, -1, u""},
    };
    // With 11 characters, Mid(6, 100) has only 5 left to give. Mid(-3, 2) moves the start to 0 but
    // keeps the full count, so it gives "He" and not an empty text.
    for (const auto& c : cases) EXPECT_EQ(s.Mid(c.first, c.count), c.mid) << c.first << "," << c.count;
    EXPECT_EQ(s.Left(-1), u"");
    EXPECT_EQ(s.Left(99), u"Hello World");
    EXPECT_EQ(s.Right(5), u"World");
    EXPECT_EQ(s.Right(0), u"");
    EXPECT_EQ(s.GetAt(99), 0);
}

TEST(CString, SearchAndReplace) {
    CString s(u"a.b.c");
    EXPECT_EQ(s.Find(u'.'), 1);
    EXPECT_EQ(s.Find(u'.', 2), 3);
    EXPECT_EQ(s.Find(u"b.c"), 2);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.Find(u'.', 99), -1);
    EXPECT_EQ(s.ReverseFind(u'.'), 3);
    EXPECT_EQ(s.FindOneOf(u"cb"), 2);
    // Replace returns the number of matches, not of characters. The two "::" it puts in are why
    // Remove(u':') below counts 4.
    EXPECT_EQ(s.Replace(u".", u"::"), 2);
    EXPECT_EQ(s, u"a::b::c");
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    EXPECT_EQ(s.Remove(u':'), 4);
    EXPECT_EQ(s, u"abc");
}

TEST(CString, TrimTokenizeAndEdit) {
    CString s(u" \t x y \r\n");
    EXPECT_EQ(s.Trim(), u"x y");
    CString t(u"--a--");
    EXPECT_EQ(t.Trim(u'-'), u"a");

    CString list(u";one;;two;");
    int pos = 0;
    std::vector<CString> parts;
    // Tokenize moves pos past each token and sets it to -1 when none is left, so pos must be
    // tested before the token is stored. Leading and doubled separators give no empty tokens.
    for (CString tok = list.Tokenize(u";", pos); pos != -1; tok = list.Tokenize(u";", pos)) parts.push_back(tok);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], u"one");
    EXPECT_EQ(parts[1], u"two");

    CString e(u"abc");
    e.Insert(1, u"XY");
    EXPECT_EQ(e, u"aXYbc");
    // Only 4 characters follow index 1 in "aXYbc", so the count of 10 is cut to 4.
    e.Delete(1, 10);
    EXPECT_EQ(e, u"a");
    e.Insert(99, u'z');
    EXPECT_EQ(e, u"az");
}

TEST(CString, BufferAccess) {
    CString s;
    char16_t* p = s.GetBuffer(10);
    p[0] = u'h';
    p[1] = u'i';
    // ReleaseBuffer without an argument finds the new length by this terminator.
    p[2] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(s, u"hi");
    s.GetBufferSetLength(1);
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, u"h");
}

TEST(CString, CompareAndConvert) {
    CString a(u"Abc");
    EXPECT_EQ(a.Compare(u"Abc"), 0);
    EXPECT_LT(a.Compare(u"abc"), 0);
    EXPECT_EQ(a.CompareNoCase(u"aBC"), 0);
    EXPECT_EQ(CString("\xC3\xA4").GetAt(0), u'\u00e4');
    EXPECT_EQ(CString(u"\u00e4").ToUtf8(), "\xC3\xA4");
    EXPECT_EQ(a + u"-" + CString(u'x', 3), u"Abc-xxx");
    CString up(u"stra\u00dfe \u00e4");
    EXPECT_EQ(up.MakeUpper(), u"STRA\u00dfE \u00c4");
}

TEST(CString, FormatReadsItsOwnTextBeforeReplacingIt) {
    // The text is formatted into the string's own buffer; an argument or a
    // format that is that buffer must still be read as it was.
    CString s(u"Tank1.Level of the north basin");
    s.Format(u"[%s] %d", s, 7);
    EXPECT_EQ(s, CString(u"[Tank1.Level of the north basin] 7"));
    s.Format(u"%s/%s", s.GetString(), u"x");
    EXPECT_EQ(s, CString(u"[Tank1.Level of the north basin] 7/x"));

    CString format(u"%d%%");
    const plat::FormatArg args[] = {plat::MakeFormatArg(42)};
    format.FormatV(format.GetString(), args, 1);
    EXPECT_EQ(format, CString(u"42%"));

    // A shorter text after a longer one keeps nothing of the old.
    for (int i : {123456, 7}) s.Format(u"%d", i);
    EXPECT_EQ(s, CString(u"7"));
}
