// Texts in station messages and variable state records.
#include "platform/platform.h"

#include "runtime/network/MessageText.h"

#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using MsgConnect::MCMessage;
using testutil::CTestDatabase;

namespace {
struct Message : MCMessage {
    ~Message() { free(Data); }
};
}  // namespace

TEST(MessageText, TextsTravelAsOneBytePerCharacter) {
    Message m;
    SetMessageText(m, u"abc");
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

    SetMessageText(m, u"");
    EXPECT_EQ(m.DataSize, 0u);
    EXPECT_EQ(m.Data, nullptr);
    GetMessageText(m, back);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(MessageText, PeerBlocksAreReadWithinTheirSize) {
    Message m;
    // No terminating zero in the block, and an embedded one.
    m.Data = MsgConnect::AllocBuffer(5);
    memcpy(m.Data, "ab\0cd", 5);
    m.DataSize = 5;
    CString text;
    GetMessageText(m, text);
    EXPECT_EQ(text, CString(u"ab"));
    memcpy(m.Data, "hello", 5);
    m.DataSize = 3;
    GetMessageText(m, text);
    EXPECT_EQ(text, CString(u"hel"));
    m.DataSize = 0;
    GetMessageText(m, text);
    EXPECT_TRUE(text.IsEmpty());
}

namespace {
const char16_t kVariables[] = u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">Copy</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">Plain</Name>"
                              u"<EnableNetworkClient EnableQuality=\"0\">0</EnableNetworkClient></Variable>"
                              u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>";
}  // namespace

class VariableState : public ::testing::Test {
protected:
    CTestDatabase m_db{kVariables};
};

TEST_F(VariableState, HandWrittenRecordSetsValueQualityStampAndNotes) {
    CDBVariableObj* v = m_db[u"Level"];
    ASSERT_NE(v, nullptr);
    const CString record = u"<T><V xsi:type=\"xsd:float\" S=\"2026-03-04T05:06:07Z\" Q=\"64\" CM=\"checked\" "
                           u"US=\"op1\">12.5</V></T>";
    EXPECT_NE(VariableStateFromXML(v, record, nullptr, FALSE), 0);
    EXPECT_DOUBLE_EQ(v->GetValueAsDouble(), 12.5);
    EXPECT_EQ(v->GetQuality(), 0x40);
    EXPECT_EQ(v->TimeStamp.GetYear(), 2026);
    EXPECT_EQ(v->TimeStamp.GetMonth(), 3);
    EXPECT_EQ(v->TimeStamp.GetSecond(), 7);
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
    value.fltVal = 3.25f;
    const WORD quality = 0xC0;
    const COleDateTime stamp(2025, 12, 31, 23, 59, 58);
    ASSERT_TRUE(from->SetValue(&value, nullptr, FALSE, &quality, &stamp));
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
    const WORD before = v->GetQuality();
    EXPECT_NE(VariableStateFromXML(v, u"<T><V xsi:type=\"xsd:float\" S=\"2001-01-01T00:00:00Z\" Q=\"0\">7</V></T>",
                                   nullptr, FALSE),
              0);
    EXPECT_DOUBLE_EQ(v->GetValueAsDouble(), 7.0);
    EXPECT_EQ(v->GetQuality(), before);
    EXPECT_NE(v->TimeStamp.GetYear(), 2001);
}

TEST_F(VariableState, TextsThatAreNoRecordChangeNothing) {
    CDBVariableObj* v = m_db[u"Text"];
    v->LastChangeComment = u"kept";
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
