// The stand-in dispatcher's queue of SMS waiting for the modem: bounded in
// messages and in bytes, room again as messages leave.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tools/dispatcher/SmsSender.h"

namespace {

using dispatcher::CPendingSms;
using dispatcher::DispatchRecord;

DispatchRecord Sms(std::u16string text) { return DispatchRecord{u"sms", std::move(text), u"39", u"", u"3331234567"}; }

TEST(DispatcherSmsQueue, IsBoundedInMessagesAndInBytesAndHasRoomAgainAsMessagesLeave) {
    struct Case {
        const char* name;
        size_t maxMessages, maxBytes, textLength;
        size_t taken;
    };
    const size_t one = CPendingSms::BytesOf(Sms(std::u16string(100, u'x')));
    const Case cases[] = {
        {"the message count is reached first", 3, 1u << 20, 100, 3},
        {"the bytes are reached first", 1000, 2 * one + one / 4, 100, 2},
        {"a record larger than the whole bound", 1000, one - 1, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPendingSms queue(c.maxMessages, c.maxBytes);
        size_t taken = 0;
        for (int i = 0; i < 10; ++i) taken += queue.Push(Sms(std::u16string(c.textLength, u'x'))) ? 1 : 0;
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(queue.size(), c.taken);
        EXPECT_LE(queue.bytes(), c.maxBytes);
        DispatchRecord out;
        if (c.taken) {
            // One leaves, one more fits; the order is the order of arrival.
            ASSERT_TRUE(queue.Pop(out));
            EXPECT_EQ(out.text.size(), c.textLength);
            EXPECT_TRUE(queue.Push(Sms(u"after")));
            EXPECT_FALSE(queue.Push(Sms(std::u16string(c.textLength, u'x'))));
        }
        while (queue.Pop(out)) {}
        EXPECT_EQ(queue.bytes(), 0u);
        EXPECT_EQ(queue.size(), 0u);
    }
}

}  // namespace
