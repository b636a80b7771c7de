// The parser pool: one parser per worker for the worker's lifetime, results
// handed to the receiver in order, and failures recorded while the
// completion event is still set.
#include "platform/platform.h"

#include "runtime/foundation/ParserPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

namespace {

struct Census {
    std::atomic<int> created{0}, closed{0}, destroyed{0};
};

// Splits the text at blanks; a text starting with '!' fails to parse.
class WordParser : public CPoolParser {
public:
    explicit WordParser(Census& c) : census(c) { census.created++; }
    ~WordParser() override { census.destroyed++; }
    void Parse(const CString& text, CStringList& result) override {
        const std::u16string& s = text.Str();
        if (!s.empty() && s[0] == u'!') throw std::runtime_error("syntax error");
        size_t start = 0;
        while (start < s.size()) {
            size_t end = s.find(u' ', start);
            if (end == std::u16string::npos) end = s.size();
            if (end > start) result.AddTail(CString(s.substr(start, end - start)));
            start = end + 1;
        }
    }
    void CloseEngine() override { census.closed++; }
    Census& census;
};

std::vector<std::u16string> Items(CStringList& list) {
    std::vector<std::u16string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).Str());
    return out;
}

TEST(ParserPool, ParsesOnWorkersWithOneParserEach) {
    Census census;
    void* ownerSeen = nullptr;
    int owner = 0;
    {
        CParserPool pool(
            &owner,
            [&](void* ctx) {
                ownerSeen = ctx;
                return new WordParser(census);
            },
            2, 100);
        ASSERT_EQ(pool.Start(), 2);

        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CStringList receiver;
        receiver.AddTail(CString(u"stale"));
        CParserRequest ok(u"Tag1 Tag2  Tag3", &receiver, false, done);
        EXPECT_TRUE(receiver.IsEmpty());  // emptied by the request
        pool.QueueRequest(&ok);
        ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
        EXPECT_FALSE(ok.Failed());
        EXPECT_EQ(Items(receiver), (std::vector<std::u16string>{u"Tag1", u"Tag2", u"Tag3"}));

        receiver.AddTail(CString(u"stale"));
        CParserRequest bad(u"!broken", &receiver, false, done);
        pool.QueueRequest(&bad);
        ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
        EXPECT_TRUE(bad.Failed());
        EXPECT_TRUE(receiver.IsEmpty());

        pool.Shutdown();
        CloseHandle(done);
        EXPECT_EQ(census.created, 2);
        EXPECT_EQ(census.closed, 2);
        EXPECT_EQ(census.destroyed, 2);
    }
    EXPECT_EQ(ownerSeen, &owner);
}

TEST(ParserPool, RequestOutsideParserPoolFails) {
    ThreadPool plain(1, 10);
    plain.Start();
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CStringList receiver;
    CParserRequest req(u"x", &receiver, false, done);
    plain.QueueRequest(&req);
    ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(req.Failed());
    plain.Shutdown();
    CloseHandle(done);
}

}  // namespace
