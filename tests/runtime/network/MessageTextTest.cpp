// Texts in station messages and variable state records.
#include "platform/platform.h"

#include "runtime/network/MessageText.h"
#include "runtime/rtdb/DBVarStat.h"

#include "tests/common/TestDatabase.h"
#include "tests/common/VariantBuilders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using MsgConnect::MCMessage;
using testutil::CTestDatabase;

namespace {
// Frees whatever block the message holds when the test ends, whether SetMessageText or AllocBuffer
// made it. An empty text leaves Data null, and free accepts that.
struct Message : MCMessage {
    ~Message() { free(Data); }
};
}  // namespace

TEST(MessageText, TextsTravelAsOneBytePerCharacter) {
    Message m;
    SetMessageText(m, u"abc");
    // The size counts the characters only, so no terminating zero is sent. A reader has to go by
    // DataSize.
    ASSERT_EQ(m.DataSize, 3u);
    EXPECT_EQ(memcmp(m.Data, "abc", 3), 0);
    CString back;
    GetMessageText(m, back);
    EXPECT_EQ(back, CString(u"abc"));

    // Outside the narrow code page: the replacement character, same length.
    SetMessageText(m, u"A\u20ACz\u00E9");
    ASSERT_EQ(m.DataSize, 4u);
    GetMessageText(m, back);
    EXPECT_EQ(back, CString(u"A?z\u00E9"));

    // The message still holds the four bytes of the text before. Setting an empty text must drop
    // that block, leaving no pointer to old data beside a size of zero.
    SetMessageText(m, u"");
    EXPECT_EQ(m.DataSize, 0u);
    EXPECT_EQ(m.Data, nullptr);
    // The string still holds the text read before, so an empty result shows that reading replaces
    // the target even when there is nothing to read.
    GetMessageText(m, back);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(MessageText, PeerBlocksAreReadWithinTheirSize) {
    Message m;
    // No terminating zero in the block, and an embedded one.
    m.Data = MsgConnect::AllocBuffer(5);
    // The count is given because a string copy would stop at the embedded zero. Five bytes leave
    // out the literal's own terminator, so nothing in the block marks its end.
    memcpy(m.Data, "ab\0cd", 5);
    m.DataSize = 5;
    CString text;
    GetMessageText(m, text);
    // Reading ends at the first zero or at DataSize, whichever comes first: here the zero at index
    // 2 wins and "cd" is dropped.
    EXPECT_EQ(text, CString(u"ab"));
    memcpy(m.Data, "hello", 5);
    // The block keeps its five bytes and only the stated size shrinks. The "lo" behind it must not
    // show up in the text, which proves that DataSize is the limit and not the allocation.
    m.DataSize = 3;
    GetMessageText(m, text);
    EXPECT_EQ(text, CString(u"hel"));
    // Data is still set here, so the size alone has to make the text empty.
    m.DataSize = 0;
    GetMessageText(m, text);
    EXPECT_TRUE(text.IsEmpty());
}

namespace {
// Only "Plain" carries an EnableNetworkClient element, with EnableQuality off. The test of the
// quality option depends on that difference from the other variables, so keep it when adding to
// this list.
const char16_t kVariables[] = u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">Copy</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">Plain</Name>"
                              u"<EnableNetworkClient EnableQuality=\"0\">0</EnableNetworkClient></Variable>"
                              u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>";
}  // namespace

class VariableState : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so each one starts with a fresh database and
    // no value, quality or note carries over from another.
    CTestDatabase m_db{kVariables};
};

TEST_F(VariableState, HandWrittenRecordSetsValueQualityStampAndNotes) {
    CDBVariableObj* v = m_db[u"Level"];
    ASSERT_NE(v, nullptr);
    const CString record = u"<T><V xsi:type=\"xsd:float\" S=\"2026-03-04T05:06:07Z\" Q=\"64\" CM=\"checked\" "
                           u"US=\"op1\">12.5</V></T>";
    // A result other than 0 means that the record was applied. This call is checked for value,
    // quality and stamp; the notes are fetched from the same text by ReadVariableStateNotes below.
    EXPECT_NE(VariableStateFromXML(v, record, nullptr, FALSE), 0);
    EXPECT_DOUBLE_EQ(v->GetValueAsDouble(), 12.5);
    // Q is written in decimal: "64" in the record is 0x40 in the variable.
    EXPECT_EQ(v->GetQuality(), 0x40);
    EXPECT_EQ(v->TimeStamp.GetYear(), 2026);
    EXPECT_EQ(v->TimeStamp.GetMonth(), 3);
    EXPECT_EQ(v->TimeStamp.GetSecond(), 7);
    // The CM attribute ends up in LastChangeComment and the US attribute in Reserved.
    EXPECT_TRUE(ReadVariableStateNotes(v, record));
    EXPECT_EQ(v->LastChangeComment, CString(u"checked"));
    EXPECT_EQ(v->Reserved, CString(u"op1"));
}

TEST_F(VariableState, RecordWrittenByOneVariableIsReadByAnother) {
    CDBVariableObj* from = m_db[u"Level"];
    CDBVariableObj* to = m_db[u"Copy"];
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    // 3.25 has an exact binary form and a short decimal one, so it passes through the text
    // unchanged and can be compared exactly.
    value.fltVal = 3.25f;
    const WORD quality = 0xC0;
    // Two seconds before the new year: a shift by a time zone in either the writer or the reader
    // would show up in the year or in the text searched for below.
    const COleDateTime stamp(2025, 12, 31, 23, 59, 58);
    ASSERT_TRUE(from->SetValue(&value, nullptr, FALSE, &quality, &stamp));
    // These characters have a meaning in XML, so the comment comes back whole only if the writer
    // escapes them and the reader undoes it.
    from->LastChangeComment = u"a <note> & \"quotes\"";
    const CString xml = VariableStateToXML(from, FALSE);
    EXPECT_LT(xml.Find(u"<T>"), xml.Find(u"<V "));
    EXPECT_GE(xml.Find(u"S=\"2025-12-31T23:59:58Z\""), 0);
    EXPECT_GE(xml.Find(u"Q=\"192\""), 0);
    EXPECT_LT(xml.Find(u"<IS"), 0);  // no members for a plain variable
    EXPECT_NE(VariableStateFromXML(to, xml, nullptr, FALSE), 0);
    EXPECT_DOUBLE_EQ(to->GetValueAsDouble(), 3.25);
    EXPECT_EQ(to->TimeStamp.GetYear(), 2025);
    EXPECT_EQ(to->TimeStamp.GetMinute(), 59);
    ASSERT_TRUE(ReadVariableStateNotes(to, xml));
    EXPECT_EQ(to->LastChangeComment, CString(u"a <note> & \"quotes\""));
}

TEST_F(VariableState, WithoutTheQualityOptionTheValueWriteKeepsItsOwnQuality) {
    CDBVariableObj* v = m_db[u"Plain"];
    // Taken before the record is applied, because the test compares against the variable's own
    // quality and not against a fixed number.
    const WORD before = v->GetQuality();
    EXPECT_NE(VariableStateFromXML(v, u"<T><V xsi:type=\"xsd:float\" S=\"2001-01-01T00:00:00Z\" Q=\"0\">7</V></T>",
                                   nullptr, FALSE),
              0);
    EXPECT_DOUBLE_EQ(v->GetValueAsDouble(), 7.0);
    EXPECT_EQ(v->GetQuality(), before);
    // The record's time stamp is left out together with its quality; the value 7 is all that is
    // taken from it.
    EXPECT_NE(v->TimeStamp.GetYear(), 2001);
}

TEST_F(VariableState, TextsThatAreNoRecordChangeNothing) {
    CDBVariableObj* v = m_db[u"Text"];
    // A marker that would be lost if a refused text still cleared or replaced the comment.
    v->LastChangeComment = u"kept";
    // In turn: nothing at all, elements left open, a wrong root around a good V, text without
    // markup, and a good root without a V. Both readers must refuse each of them.
    for (const char16_t* bad :
         {u"", u"<T><V>unclosed", u"<X><V xsi:type=\"xsd:string\">a</V></X>", u"plain text", u"<T></T>"}) {
        SCOPED_TRACE(CString(bad).ToUtf8());
        EXPECT_EQ(VariableStateFromXML(v, bad, nullptr, FALSE), 0);
        EXPECT_FALSE(ReadVariableStateNotes(v, bad));
        EXPECT_EQ(v->LastChangeComment, CString(u"kept"));
    }
    // Formats in a peer's text are only text.
    EXPECT_NE(VariableStateFromXML(v, u"<T><V xsi:type=\"xsd:string\">%s%n%x</V></T>", nullptr, FALSE), 0);
    EXPECT_EQ(testutil::Text(v), CString(u"%s%n%x"));
}

namespace {
// One variable of every kind a record carries, and one with statistics.
const char16_t kRecordVariables[] =
    u"<Variable><Name Type=\"0\" AreaType=\"1\">Bit</Name></Variable>"
    u"<Variable><Name Type=\"1\" AreaType=\"1\">SByte</Name></Variable>"
    u"<Variable><Name Type=\"2\" AreaType=\"1\">Byte</Name></Variable>"
    u"<Variable><Name Type=\"3\" AreaType=\"1\">SWord</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Word</Name></Variable>"
    u"<Variable><Name Type=\"5\" AreaType=\"1\">SDword</Name></Variable>"
    u"<Variable><Name Type=\"6\" AreaType=\"1\">Dword</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">Float</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Double</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>"
    u"<Variable><Name Type=\"10\" AreaType=\"1\" Bit=\"3\" ElementType=\"4\">Words</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\" StatisticData=\"1\">Stat</Name></Variable>";

VARIANT I4(LONG x) { return testutil::VI4(x); }
VARIANT R8(double x) { return testutil::VR8(x); }
VARIANT Str(const char16_t* s) { return testutil::VBstr(s); }
// The result owns its array, so whoever receives it has to pass it to VariantClear.
// SafeArrayPutElement copies the element, which is why the address of the loop variable will do.
VARIANT Words(std::initializer_list<USHORT> words) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI2;
    v.parray = SafeArrayCreateVector(VT_UI2, 0, ULONG(words.size()));
    LONG i = 0;
    for (USHORT w : words) {
        SafeArrayPutElement(v.parray, &i, &w);
        ++i;
    }
    return v;
}
}  // namespace

class VariableRecord : public ::testing::Test {
protected:
    CTestDatabase m_db{kRecordVariables};
};

// The record's text is what a peer station parses: it stays the same to the
// byte for every kind of value, quality, note and time stamp.
TEST_F(VariableRecord, TextIsPinnedForEveryKindOfValue) {
    struct Case {
        const char16_t* variable;
        VARIANT value;
        WORD quality;
        const char16_t* comment;
        const char16_t* user;
        // Set for some variables that keep no statistics, where it must add nothing to the record.
        // "Stat" has them but is written with FALSE, so its record ends after the value too.
        BOOL withStatistics;
        // Null means that the record shows the variable's own quality. Otherwise the number
        // pointed to goes into Q and the variable keeps what it has.
        const WORD* qualityInRecord;
        bool invalidStamp;
        const char16_t* expected;
    };
    const WORD uncertain = 0x40;
// Ends before the closing bracket of V, so that each case can add either ">value</V>" or, for an
// empty string, "/>". One u prefix among joined literals makes the whole text UTF-16, so the
// arguments need none.
#define SHMI_V(type, stamp, quality, notes)                                                                            \
    u"<T>\r\n<V xsi:type=\"xsd:" type "\" S=\"" stamp "\" Q=\"" quality "\" " notes
#define SHMI_GOOD(type) SHMI_V(type, "2026-01-02T03:04:05Z", "192", "CM=\"\" US=\"\"")
    // Worked numbers: -5 is written as 4294967291 (2^32 - 5) and -300 as 4294966996, while the
    // 32-bit -70000 keeps its sign. Floating values carry six significant digits, so 123456789.125
    // becomes 1.23457e+08 and a reader cannot get the rest back. In a value a line feed and quotes
    // stay as they are, but in the CM and US attributes they are escaped.
    const Case cases[] = {
        {u"Bit", I4(1), 0xC0, u"", u"", TRUE, nullptr, false, SHMI_GOOD("boolean") u">1</V>\r\n</T>\r\n"},
        // The signed kinds below 32 bits travel as their unsigned 32-bit pattern.
        {u"SByte", I4(-5), 0xC0, u"", u"", FALSE, nullptr, false, SHMI_GOOD("byte") u">4294967291</V>\r\n</T>\r\n"},
        {u"Byte", I4(200), 0xC0, u"", u"", FALSE, nullptr, false, SHMI_GOOD("unsignedByte") u">200</V>\r\n</T>\r\n"},
        {u"SWord", I4(-300), 0x18, u"", u"", FALSE, nullptr, false,
         SHMI_V("short", "2026-01-02T03:04:05Z", "24", "CM=\"\" US=\"\"") u">4294966996</V>\r\n</T>\r\n"},
        {u"Word", I4(65535), 0xC0, u"", u"", FALSE, nullptr, false,
         SHMI_GOOD("unsignedShort") u">65535</V>\r\n</T>\r\n"},
        {u"SDword", I4(-70000), 0xC0, u"", u"", FALSE, nullptr, false, SHMI_GOOD("int") u">-70000</V>\r\n</T>\r\n"},
        {u"Dword", R8(4000000000.0), 0xC0, u"", u"", FALSE, nullptr, false,
         SHMI_GOOD("unsignedInt") u">4000000000</V>\r\n</T>\r\n"},
        {u"Float", R8(3.25), 0xC0, u"", u"", TRUE, nullptr, false, SHMI_GOOD("float") u">3.25</V>\r\n</T>\r\n"},
        // The quality given in place of the variable's.
        {u"Float", R8(-1.0 / 3), 0xC0, u"", u"", FALSE, &uncertain, false,
         SHMI_V("float", "2026-01-02T03:04:05Z", "64", "CM=\"\" US=\"\"") u">-0.333333</V>\r\n</T>\r\n"},
        {u"Double", R8(123456789.125), 0xC0, u"", u"", FALSE, nullptr, false,
         SHMI_GOOD("double") u">1.23457e+08</V>\r\n</T>\r\n"},
        {u"Double", R8(1e-7), 0, u"", u"", FALSE, nullptr, false,
         SHMI_V("double", "2026-01-02T03:04:05Z", "0", "CM=\"\" US=\"\"") u">1e-07</V>\r\n</T>\r\n"},
        // Markup characters, line ends and tabs in the value and the notes.
        {u"Text", Str(u"<a & \"b\" 'c'>\r\n\tend"), 0xC0, u"x<y>&\"'\r\n\tz", u"op\u00E9", FALSE, nullptr, false,
         SHMI_V("string", "2026-01-02T03:04:05Z", "192",
                "CM=\"x&lt;y&gt;&amp;&quot;&apos;&#13;&#10;&#9;z\" "
                "US=\"op\u00E9\"") u">&lt;a &amp; \"b\" 'c'&gt;&#13;\n\tend</V>\r\n</T>\r\n"},
        // White space alone goes as references, or a parser would drop it.
        {u"Text", Str(u" \t\r\n"), 0xC0, u" ", u"", FALSE, nullptr, false,
         SHMI_V("string", "2026-01-02T03:04:05Z", "192", "CM=\" \" US=\"\"") u">&#32;&#9;&#13;&#10;</V>\r\n</T>\r\n"},
        {u"Text", Str(u""), 0xC0, u"", u"", FALSE, nullptr, false, SHMI_GOOD("string") u"/>\r\n</T>\r\n"},
        // A pair stands; a lone half becomes the replacement character.
        {u"Text", Str(u"\u00E9\u20AC\U0001F600\xD800z"), 0xC0, u"\u20AC", u"\xDC00", FALSE, nullptr, false,
         SHMI_V("string", "2026-01-02T03:04:05Z", "192",
                "CM=\"\u20AC\" US=\"\uFFFD\"") u">\u00E9\u20AC\U0001F600\uFFFDz</V>\r\n</T>\r\n"},
        // The element type first, then the elements' bytes.
        {u"Words", Words({1, 0xFFFF, 0x1234}), 0xC0, u"", u"", TRUE, nullptr, false,
         SHMI_GOOD("base64Binary") u">EiABAP//NBI=</V>\r\n</T>\r\n"},
        {u"Float", R8(2), 0xC0, u"", u"", FALSE, nullptr, true,
         SHMI_V("float", "-001--1--1T-1:-1:-1Z", "192", "CM=\"\" US=\"\"") u">2</V>\r\n</T>\r\n"},
        {u"Stat", R8(7.5), 0xC0, u"", u"", FALSE, nullptr, false, SHMI_GOOD("float") u">7.5</V>\r\n</T>\r\n"},
    };
#undef SHMI_GOOD
#undef SHMI_V
    const COleDateTime stamp(2026, 1, 2, 3, 4, 5);
    for (const Case& c : cases) {
        CDBVariableObj* v = m_db[c.variable];
        ASSERT_NE(v, nullptr) << CString(c.variable).ToUtf8();
        // A plain copy of the struct that shares the case's string or array. VariantClear below
        // frees that memory, so a case can be used only once.
        VARIANT value = c.value;
        EXPECT_TRUE(v->SetValue(&value, nullptr, FALSE, &c.quality, &stamp)) << CString(c.variable).ToUtf8();
        VariantClear(&value);
        // Several cases write to the same variable, so both notes are set each time, even to
        // empty; otherwise one case's notes would appear in the next record.
        v->LastChangeComment = c.comment;
        v->Reserved = c.user;
        // Has to follow SetValue, which stores a valid stamp. The record is still written, with -1
        // for each date part: the year padded to "-001", the others "-1".
        if (c.invalidStamp) v->TimeStamp.SetStatus(COleDateTime::invalid);
        EXPECT_EQ(VariableStateToXML(v, c.withStatistics, c.qualityInRecord), CString(c.expected))
            << CString(c.variable).ToUtf8();
    }
}

TEST_F(VariableRecord, StatisticsFollowTheValue) {
    CDBVariableObj* v = m_db[u"Stat"];
    VARIANT value = R8(7.5);
    const WORD good = 0xC0;
    const COleDateTime stamp(2026, 1, 2, 3, 4, 5);
    // The only write to this variable, so the minimum, maximum, average and total are all 7.5 and
    // Updates is 1 in every set below.
    ASSERT_TRUE(v->SetValue(&value, nullptr, FALSE, &good, &stamp));
    v->LastChangeComment = u"";
    const COleDateTime on(2026, 1, 2, 3, 0, 0), reference(2026, 1, 1, 0, 0, 0);
    for (CStatisticDataValue* s : v->Statistics) {
        ASSERT_NE(s, nullptr);
        // Fixed dates set after the write make the expected text independent of the clock.
        s->LastTimeOn = on;
        s->LastTimeReference = reference;
    }
    CString expected =
        u"<T>\r\n<V xsi:type=\"xsd:float\" S=\"2026-01-02T03:04:05Z\" Q=\"192\" CM=\"\" US=\"\">7.5</V>\r\n";
    // The order of the names is the order in the record, and each set is expected to hold the same
    // numbers.
    for (const char16_t* set :
         {u"Statistics", u"StatisticsDay", u"StatisticsWeek", u"StatisticsMonth", u"StatisticsYear"}) {
        const CString name = set;
        expected += u"<" + name +
                    u">\r\n<MinValue xsi:type=\"xsd:float\">7.5</MinValue>\r\n"
                    u"<MaxValue xsi:type=\"xsd:float\">7.5</MaxValue>\r\n"
                    u"<AveValue xsi:type=\"xsd:float\" TotAverage=\"7.5\" Updates=\"1\" TotTimeOn=\"0,00:00:00\" "
                    u"LastTimeOn=\"2026-01-02T03:00:00Z\"";
        // The overall set carries no reference time; only the day, week, month and year sets do.
        if (name != u"Statistics") expected += u" LastTimeReference=\"2026-01-01T00:00:00Z\"";
        expected += u">7.5</AveValue>\r\n</" + name + u">\r\n";
    }
    // The sets stand beside V inside T, so the root closes only after the last of them.
    expected += u"</T>\r\n";
    EXPECT_EQ(VariableStateToXML(v, TRUE), expected);
}
