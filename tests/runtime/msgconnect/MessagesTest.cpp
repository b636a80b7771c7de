// Messages and envelopes: the serialised header against bytes written by
// hand from the wire layout, ids, time stamps, the allocator and the error
// texts.
#include "platform/platform.h"

#include "runtime/msgconnect/MCMessage.h"
#include "runtime/msgconnect/MCUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace MsgConnect;

namespace {

std::vector<uint8_t> Serialise(const MCMessageEnvelope& e) {
    MCMemStream s;
    WriteEnvelopeHeader(&e, &s);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.GetSize());
}

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(Envelope, HeaderMatchesTheWireLayoutByteForByte) {
    MCMessage m;
    m.Kind = 0x1C8;  // only the low byte travels: 0xC8
    m.Extra = 0xBEEF;
    m.Priority = -3;
    m.MsgCode = 1005;
    m.Result = 7;
    m.Param1 = 0x01020304;
    m.Param2 = 0xA0B0C0D0;
    m.ReplyData = 1;
    const char data[] = "xyz";
    m.Data = const_cast<char*>(data);
    m.DataSize = 3;
    MCMessageEnvelope e(&m);
    e.CreationTime = 1.5;
    e.ReferenceId = {0x11223344, 0x55667788};
    e.ReplyExpected = 1;
    e.SetQueueName("MSQ");
    e.Credentials[0] = 0x42;
    e.ErrorCode = 16;
    e.State = esReplied;
    e.Message.MsgID = {0x0A0B0C0D, 0x01020304};

    std::vector<uint8_t> want(128, 0);
    const double t = 1.5;
    memcpy(&want[0], &t, 8);
    Put(want, 8, 0x11223344);
    Put(want, 12, 0x55667788);
    Put(want, 16, 1);
    want[20] = 'M', want[21] = 'S', want[22] = 'Q';
    want[52] = 0x42;
    Put(want, 84, 16);
    Put(want, 88, 4);
    want[92] = 0xC8;
    want[93] = 0xEF, want[94] = 0xBE;
    want[95] = 0xFD;
    Put(want, 96, 0x0A0B0C0D);
    Put(want, 100, 0x01020304);
    Put(want, 104, 1005);
    Put(want, 108, 7);
    Put(want, 112, 0x01020304);
    Put(want, 116, 0xA0B0C0D0);
    Put(want, 120, 1);
    Put(want, 124, 3);
    EXPECT_EQ(Serialise(e), want);

    // Read back: Kind sign-extends, Priority stays signed, data is the caller's.
    MCMemStream s;
    s.Write(want.data(), int64_t(want.size()));
    s.SetPosition(0);
    MCMessageEnvelope r;
    ASSERT_TRUE(ReadEnvelopeHeader(&r, &s));
    EXPECT_EQ(r.Message.Kind, 0xFFFFFFC8u);
    EXPECT_EQ(r.Message.Priority, -3);
    EXPECT_EQ(r.Message.Extra, 0xBEEF);
    EXPECT_EQ(r.Message.DataSize, 3u);
    EXPECT_EQ(r.Message.Data, nullptr);
    EXPECT_STREQ(r.QueueName, "MSQ");
    EXPECT_EQ(r.ReferenceId, (MCMessageId{0x11223344, 0x55667788}));
    EXPECT_EQ(Serialise(r), want);
}

TEST(Envelope, ShortHeaderAndPeerQueueNameAreSafe) {
    std::vector<uint8_t> bytes(128, 'A');  // a queue name without terminator
    MCMemStream s;
    s.Write(bytes.data(), 127);
    s.SetPosition(0);
    MCMessageEnvelope e;
    e.State = esPoll;
    EXPECT_FALSE(ReadEnvelopeHeader(&e, &s));
    EXPECT_EQ(e.State, uint32_t(esPoll)) << "a short header leaves the envelope as it was";
    s.Write(bytes.data(), 1);
    s.SetPosition(0);
    ASSERT_TRUE(ReadEnvelopeHeader(&e, &s));
    EXPECT_EQ(strlen(e.QueueName), 31u);
}

TEST(Envelope, WrapsDataAndQueueName) {
    MCMessage m;
    m.DataSize = 10;  // no block: travels as none
    MCMessageEnvelope a(&m);
    EXPECT_EQ(a.Message.DataSize, 0u);
    EXPECT_EQ(Serialise(a).size(), 128u);
    EXPECT_FALSE(m.MsgID.IsZero()) << "the new id is written back";
    EXPECT_EQ(a.Message.MsgID, m.MsgID);

    a.SetQueueName("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::string(a.QueueName), "0123456789012345678901234567890");
    EXPECT_EQ(a.SavedState, 9u);

    char payload[] = "hello";
    m.Data = payload;
    m.DataSize = 5;
    MCMessageEnvelope b(&m);
    ASSERT_NE(b.Message.Data, nullptr);
    EXPECT_NE(b.Message.Data, static_cast<void*>(payload)) << "a private copy";
    EXPECT_EQ(memcmp(b.Message.Data, "hello", 5), 0);
}

TEST(MessageIds, DifferInTheSecondWordWithinOneMillisecond) {
    MCMessageId a = NewMessageId(), b = NewMessageId();
    EXPECT_NE(a.Count, b.Count);
    EXPECT_NE(a, b);
}

TEST(DateTime, EncodesOleDates) {
    struct Case {
        int y, m, d, h, mi, s, ms;
        double want;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},    {1899, 12, 31, 0, 0, 0, 0, 1.0},    {2000, 2, 29, 0, 0, 0, 0, 36585.0},
        {1900, 2, 29, 0, 0, 0, 0, 0.0},     {2000, 1, 1, 12, 0, 0, 0, 36526.5}, {2000, 13, 1, 0, 0, 0, 0, 0.0},
        {2000, 1, 1, 24, 0, 0, 0, 36526.0}, {10000, 1, 1, 0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms), c.want)
            << c.y << "-" << c.m << "-" << c.d << " " << c.h;
}

TEST(Allocator, SizesTextsAndErrors) {
    EXPECT_EQ(AllocBuffer(0), nullptr);
    EXPECT_EQ(AllocBuffer(-5), nullptr);
    auto* p = static_cast<uint8_t*>(AllocBuffer(8));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
    free(p);
    EXPECT_EQ(StrNDup(""), nullptr);
    EXPECT_EQ(StrNDup(nullptr), nullptr);
    char* s = StrNDup("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    free(s);
    char16_t* w = StrToWide("ab");
    EXPECT_EQ(std::u16string(w), u"ab");
    delete[] w;

    EXPECT_EQ(std::u16string(EMCError(7).GetErrorMessage()), u"Unspecified error");
    EXPECT_EQ(std::u16string(EMCError(50).GetErrorMessage()), u"Unspecified error");
    EXPECT_EQ(std::u16string(EMCError(10).GetErrorMessage()), EMCError(11).GetErrorMessage());
    EXPECT_EQ(std::u16string(EMCError(206).GetErrorMessage()), u"Connection to remote host was lost");
    EXPECT_NO_THROW(RaiseIfError(0));
    try {
        RaiseIfError(204);
        FAIL();
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 204);
    }
}
