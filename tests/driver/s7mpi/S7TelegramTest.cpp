// Telegram bytes of reads and writes against hand-written frames, the
// packing limits, and the checks of answers (short, inconsistent, refused).
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/TestFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace s7mpi;
using namespace shmi_driver_lib;
using Bytes = std::vector<uint8_t>;

namespace {

// Tags and their clusters, made as the library makes them for a task.
struct TaskFixture {
    std::vector<std::unique_ptr<TagEntry>> tags;
    std::vector<std::unique_ptr<Cluster>> clusters;
    // Holds plain pointers to what `clusters` owns. As a later member it is destroyed before the
    // clusters, and they go before the tags they were built from.
    ClusterSet set;
    TaskKey key;

    // Builds one group of `count` tags on a single address and makes one cluster of it, so several
    // tags of one task come from one call with a count, and separate clusters from separate calls.
    // Names are the address plus an index, such as "DB1.DBW0#0", which is what the log checks look
    // for. The returned first tag stays valid while the vector grows, since the tags live on the
    // heap.
    TagEntry* Add(const std::string& address, int32_t type, uint32_t size, int count = 1) {
        TagGroup group;
        group.Address = "Addr=" + address + "|";
        TagEntry* first = nullptr;
        for (int i = 0; i < count; ++i) {
            auto t = std::make_unique<TagEntry>();
            t->Name = address + "#" + std::to_string(i);
            t->Type = type;
            t->Size = size;
            group.Tags.emplace_back(t.get(), nullptr);
            if (!first) first = t.get();
            tags.push_back(std::move(t));
        }
        MyS7AddressCalculator calculator;
        clusters.emplace_back(calculator.MakeCluster(group));
        set.insert(clusters.back().get());
        return first;
    }
};

class S7TelegramTest : public ::testing::Test {
protected:
    // The fake host and the log are singletons shared by all tests of the process, so both are
    // emptied here; otherwise CountLogs would include messages of an earlier test. The callback is
    // set last, after both resets.
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        testdrv::FakeHost::Instance().Reset();
        DriverLog::Instance().Reset();
        DriverLibrary::Instance().SetLogCallback(&testdrv::FakeHost::LogCallback);
    }
    // The transaction infos go before the link that made them. A test's local TaskFixture is
    // already destroyed at this point, so deleting an info must not reach for its tags or
    // clusters. The callback is removed so that later log lines no longer land in the fake host.
    void TearDown() override {
        requests.clear();
        link.reset();
        DriverLibrary::Instance().SetLogCallback(nullptr);
        plat::SetDataRoot("");
    }
    // Replaces the link of an earlier call, settings included. A test that wants to keep its
    // settings for a second round must go on with `link` instead of calling this again.
    S7PlcIo& Link(SettingsMap settings = {}) {
        link = std::make_unique<S7PlcIo>(settings);
        return *link;
    }
    // Owns the Info pointers that the Make...Transactions calls put into the list. This clear()
    // hides the one of the base and deletes each Info before the entries go, so it has to be
    // called on this type. A copy would delete the same infos twice.
    struct Requests : TransactionRequestList {
        ~Requests() { clear(); }
        void clear() {
            for (TransactionRequest& r : *this) delete r.Info;
            TransactionRequestList::clear();
        }
    };
    // The cast yields null for an info of the other kind, so Read belongs to lists from
    // MakeReadTransactions and Write to lists from MakeWriteTransactions. The tests assert the
    // list size before they index.
    S7ReadTransactionInfo& Read(size_t i) { return *dynamic_cast<S7ReadTransactionInfo*>(requests.at(i).Info); }
    S7WriteTransactionInfo& Write(size_t i) { return *dynamic_cast<S7WriteTransactionInfo*>(requests.at(i).Info); }

    testdrv::TestFolder folder;
    std::unique_ptr<S7PlcIo> link;
    // Declared after `link`, so that even without TearDown the infos would be destroyed first.
    Requests requests;
};

// Two clusters of different areas share one request but keep an item each. An item takes 12 bytes,
// and its last three hold the address: a bit number for the data block, 4 * 8 = 32 = 0x20 for
// DBW4, but the plain number 3 for the timer.
TEST_F(S7TelegramTest, ReadRequestFrame) {
    TaskFixture t;
    t.Add("DB10.DBW4", 4, 2);
    t.Add("T3", 6, 4);
    Link().MakeReadTransactions(requests, t.key, t.set);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Read(0).Request(),
              (Bytes{0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xAA, 0xAA, 0x00, 0x1A, 0x00,
                     0x00, 0x04, 0x02,  // read, 2 items
                     0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x0A, 0x84, 0x00, 0x00, 0x20,  // DB10.DBW4
                     0x12, 0x0A, 0x10, 0x1D, 0x00, 0x01, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x03}));  // T3
    EXPECT_EQ(requests[0].Tags.size(), 2u);
    // Each item of the answer costs a 4-byte header plus its data. T3 counts 2 bytes although its
    // tag has 4, because the PLC's timer is one word.
    EXPECT_EQ(Read(0).AnswerDataSize(), 6u + 6u);
}

// Compares whole write telegrams: the item addresses first, then one data block per item in the
// same order. M10.3 becomes bit number 10 * 8 + 3 = 83 = 0x53. In the last case C5 is added first,
// yet the frame has MD4 ahead of it, so item order does not follow the order of adding.
TEST_F(S7TelegramTest, WriteRequestFrames) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, int32_t, uint32_t, int>> tags;  // address, type, size, count
        Bytes value;  // the value of every tag
        Bytes frame;
    } cases[] = {
        {"single bit M10.3", {{"M10.3", 0, 1, 1}}, {1}, {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xAA,
                                                         0xAA, 0x00, 0x0E, 0x00, 0x05, 0x05, 0x01, 0x12,
                                                         0x0A, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x83,
                                                         0x00, 0x00, 0x53, 0x00, 0x03, 0x00, 0x01, 0x01}},
        {"two words",
         {{"DB1.DBW0", 4, 2, 1}, {"DB1.DBW10", 4, 2, 1}},
         {0x34, 0x12},
         {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xAA, 0xAA, 0x00, 0x1A, 0x00, 0x0C, 0x05, 0x02, 0x12, 0x0A,
          0x10, 0x02, 0x00, 0x02, 0x00, 0x01, 0x84, 0x00, 0x00, 0x00, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00,
          0x01, 0x84, 0x00, 0x00, 0x50, 0xFF, 0x04, 0x00, 0x10, 0x12, 0x34, 0xFF, 0x04, 0x00, 0x10, 0x12, 0x34}},
        // Three bit tags of one task: one single-bit item each, so the other
        // bits of the PLC byte stay as they are; odd items get a fill byte.
        {"three bits",
         {{"M0.1", 0, 1, 3}},
         {1},
         {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xAA, 0xAA, 0x00, 0x26, 0x00, 0x11, 0x05, 0x03, 0x12, 0x0A,
          0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x01, 0x12, 0x0A, 0x10, 0x01, 0x00, 0x01, 0x00,
          0x00, 0x83, 0x00, 0x00, 0x02, 0x12, 0x0A, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x03,
          0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00, 0x01, 0x01}},
        {"counter and double word",
         {{"C5", 4, 2, 1}, {"MD4", 6, 4, 1}},
         {0xD2, 0x04, 0x00, 0x00},
         {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xAA, 0xAA, 0x00, 0x1A, 0x00, 0x0E, 0x05, 0x02, 0x12, 0x0A, 0x10,
          0x02, 0x00, 0x04, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20, 0x12, 0x0A, 0x10, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x1C,
          0x00, 0x00, 0x05, 0xFF, 0x04, 0x00, 0x20, 0x00, 0x00, 0x04, 0xD2, 0xFF, 0x04, 0x00, 0x10, 0x09, 0x99}},
    };
    for (const Case& c : cases) {
        TaskFixture t;
        t.key.Direction = OUTPUT;
        t.key.Trigger = PERIODIC;
        for (const auto& [address, type, size, count] : c.tags) t.Add(address, type, size, count);
        // The infos of the previous case are deleted before their link, the same order as in
        // TearDown.
        requests.clear();
        link.reset();
        Link().MakeWriteTransactions(requests, t.key, t.set);
        ASSERT_EQ(requests.size(), 1u) << c.name;
        // The request carries the values, so every tag is set before the frame is compared.
        for (const auto& tag : t.tags) {
            Bytes v = c.value;
            // Cuts or pads the shared value to the tag's own size. In the last case MD4 takes all
            // four bytes and is sent as 00 00 04 D2, while C5 takes D2 04, which is 1234, and is
            // sent as 09 99 because a counter stops at 999.
            v.resize(tag->Size, 0);
            Write(0).SetTagValue(*tag, v.data());
        }
        EXPECT_EQ(Write(0).Request(), c.frame) << c.name;
    }
}

TEST_F(S7TelegramTest, BitWritesLeaveOtherBitsOfTheirBytes) {
    // One tag of three bits (a byte array on a bit address), value 1, 0, 1.
    TaskFixture t;
    t.key.Direction = OUTPUT;
    TagEntry* tag = t.Add("DB2.DBX4.6", 10, 3);
    Link().MakeWriteTransactions(requests, t.key, t.set);
    ASSERT_EQ(requests.size(), 1u);
    Bytes v{1, 0, 1};
    Write(0).SetTagValue(*tag, v.data());
    const Bytes& r = Write(0).Request();
    // Byte 14 is the item count and the items start at byte 15. With 12 bytes each and the address
    // in the last three, the addresses sit at 24, 36 and 48.
    ASSERT_EQ(r[14], 3);
    // Items address bits 4.6, 4.7 and 5.0 one by one.
    EXPECT_EQ((Bytes{r[24], r[25], r[26]}), (Bytes{0x00, 0x00, 0x26}));
    EXPECT_EQ((Bytes{r[36], r[37], r[38]}), (Bytes{0x00, 0x00, 0x27}));
    EXPECT_EQ((Bytes{r[48], r[49], r[50]}), (Bytes{0x00, 0x00, 0x28}));
    // Data follows the three items at 15 + 3 * 12 = 51. Each bit has a 4-byte header and one value
    // byte, at 55; the fill byte after an odd item moves the next values on by 6, to 61 and 67.
    EXPECT_EQ((Bytes{r[55], r[61], r[67]}), (Bytes{1, 0, 1}));
}

TEST_F(S7TelegramTest, PackingLimits) {
    // Merged clusters of 100, 100 and 30 bytes: two telegrams.
    {
        TaskFixture t;
        t.Add("DB1.DBB0", 10, 100);
        t.Add("DB2.DBB0", 10, 100);
        t.Add("DB3.DBB0", 10, 30);
        Link().MakeReadTransactions(requests, t.key, t.set);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(Read(0).ItemCount(), 2u);
        // Two headers and 200 bytes of data make 208, within the default limit of 212. The third
        // block would add 30 + 4 and is moved to a second telegram.
        EXPECT_EQ(Read(0).AnswerDataSize(), 208u);
        EXPECT_EQ(Read(1).ItemCount(), 1u);
        EXPECT_EQ(Read(1).AnswerDataSize(), 34u);
    }
    requests.clear();
    // Nineteen items in one request, the twentieth in the next.
    {
        TaskFixture t;
        // The addresses lie 10 bytes apart, farther than the default job threshold of 5 bytes, so
        // nothing merges. Twenty one-byte answers are far below the size limit, which leaves the
        // number of items as the reason for the split.
        for (int i = 0; i < 20; ++i) t.Add("MB" + std::to_string(i * 10), 2, 1);
        Link().MakeReadTransactions(requests, t.key, t.set);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(Read(0).ItemCount(), 19u);
        EXPECT_EQ(Read(0).Request().size(), 15u + 228u);
        EXPECT_EQ(Read(1).ItemCount(), 1u);
    }
    requests.clear();
    // Neighbours closer than the job threshold are read as one block.
    {
        TaskFixture t;
        // Bytes 0 to 1 and 4 to 5 leave a gap of two bytes, below the threshold. Reading the gap
        // along costs less than the 12 bytes of a second item.
        t.Add("MW0", 4, 2);
        t.Add("MW4", 4, 2);
        Link().MakeReadTransactions(requests, t.key, t.set);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Read(0).ItemCount(), 1u);
        EXPECT_EQ(Read(0).Request()[20], 6);  // 6 bytes from MB0
    }
}

TEST_F(S7TelegramTest, ClusterTooLargeForATelegramIsReported) {
    TaskFixture t;
    t.Add("DB1.DBB0", 10, 150);
    // A single cluster is not divided: with 150 bytes against a limit of 100 it gets no request at
    // all, just the log message.
    Link({{"GeneralSettings.MaxTransactionSize", "100"}}).MakeReadTransactions(requests, t.key, t.set);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(testdrv::FakeHost::Instance().HasLog("Cluster too large for one telegram (150 bytes, at most 100)"));
    // Two clusters that merged would exceed the limit stay apart instead.
    requests.clear();
    // The message of the first half must be gone, or the check below that no such message appears
    // would fail.
    testdrv::FakeHost::Instance().Reset();
    TaskFixture u;
    u.Add("DB1.DBB0", 10, 60);
    u.Add("DB1.DBB60", 10, 60);
    // Goes on with the existing link, as a new Link() would bring back the default limit of 212.
    // At 100, the adjoining blocks would merge to 120 bytes; left apart, they need 64 bytes each
    // with their headers and so still cannot share a telegram.
    link->MakeReadTransactions(requests, u.key, u.set);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(testdrv::FakeHost::Instance().HasLog("Cluster too large"));
}

// Builds an answer whose length field matches `data`, so a case can break one thing at a time. The
// header is 17 bytes: sequence in 7 and 8, data length in 11 and 12, function in 15, item count in
// 16. The tests patch bytes or cut the result by these positions, and items start at 17.
Bytes ReadAnswer(uint16_t sequence, uint8_t count, const Bytes& data) {
    Bytes a{0x02,
            0xF0,
            0x80,
            0x32,
            0x03,
            0x00,
            0x00,
            uint8_t(sequence >> 8),
            uint8_t(sequence),
            0x00,
            0x02,
            uint8_t(data.size() >> 8),
            uint8_t(data.size()),
            0x00,
            0x00,
            0x04,
            count};
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

TEST_F(S7TelegramTest, ReadAnswersAreCheckedBeforeTheyAreDecoded) {
    TaskFixture t;
    TagEntry* word = t.Add("DB1.DBW0", 4, 2);
    TagEntry* byte = t.Add("MB5", 2, 1);
    Link().MakeReadTransactions(requests, t.key, t.set);
    ASSERT_EQ(requests.size(), 1u);
    S7ReadTransactionInfo& r = Read(0);
    // Item lengths are counted in bits: 0x0010 for the two bytes of the word, 0x0008 for the
    // single byte.
    const Bytes good = ReadAnswer(7, 2, {0xFF, 0x04, 0x00, 0x10, 0x12, 0x34, 0xFF, 0x04, 0x00, 0x08, 0x56});
    // Values can be fetched once an answer is accepted, and the sequence number given here has to
    // match the one in the answer.
    ASSERT_TRUE(r.Accept(good, 7));
    uint8_t v[2] = {};
    ASSERT_TRUE(r.GetTagValue(*word, v));
    EXPECT_EQ(v[0], 0x34);
    EXPECT_EQ(v[1], 0x12);
    ASSERT_TRUE(r.GetTagValue(*byte, v));
    EXPECT_EQ(v[0], 0x56);
    // The tags in any order, again, and a tag of no item between them: each
    // value is its own, whatever was asked before it.
    TaskFixture other;
    // Comes from another fixture, so no item of this request covers it. The lookup must return
    // false and must not disturb the lookups after it.
    TagEntry* foreign = other.Add("DB2.DBW0", 4, 2);
    for (int round = 0; round < 2; ++round) {
        v[0] = v[1] = 0;
        ASSERT_TRUE(r.GetTagValue(*byte, v));
        EXPECT_EQ(v[0], 0x56);
        EXPECT_FALSE(r.GetTagValue(*foreign, v));
        ASSERT_TRUE(r.GetTagValue(*word, v));
        EXPECT_EQ(v[0], 0x34);
        EXPECT_EQ(v[1], 0x12);
        ASSERT_TRUE(r.GetTagValue(*word, v));
        EXPECT_EQ(v[1], 0x12);
    }

    // Each answer differs from the good one in one respect. In the case where the length runs past
    // the end, 0x7FF8 bits claim 4095 bytes while two are there.
    struct Case {
        const char* name;
        Bytes answer;
    } cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 16)},
        {"not an acknowledge",
         [&] {
             Bytes a = good;
             // The good answer has 0x03 here, the mark of an acknowledge with data.
             a[4] = 0x02;
             return a;
         }()},
        {"other sequence", ReadAnswer(8, 2, Bytes(good.begin() + 17, good.end()))},
        {"refused job",
         [&] {
             Bytes a = good;
             a[13] = 0x85;
             return a;
         }()},
        {"other function",
         [&] {
             Bytes a = good;
             // 0x05 is the function code of a write, which cannot answer a read.
             a[15] = 0x05;
             return a;
         }()},
        {"more items", ReadAnswer(7, 3, Bytes(good.begin() + 17, good.end()))},
        {"second item cut", Bytes(good.begin(), good.begin() + 25)},
        {"second item data cut", Bytes(good.begin(), good.end() - 1)},
        {"length runs past the end", ReadAnswer(7, 2, {0xFF, 0x04, 0x7F, 0xF8, 0x12, 0x34})},
        {"item shorter than asked",
         ReadAnswer(7, 2, {0xFF, 0x04, 0x00, 0x08, 0x12, 0x00, 0xFF, 0x04, 0x00, 0x08, 0x56})},
        {"missing data block", ReadAnswer(7, 2, {0x0A, 0x00, 0x00, 0x00, 0xFF, 0x04, 0x00, 0x08, 0x56})},
        {"unknown transport size",
         ReadAnswer(7, 2, {0xFF, 0x01, 0x00, 0x02, 0x12, 0x34, 0xFF, 0x04, 0x00, 0x08, 0x56})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(r.Accept(c.answer, 7)) << c.name;
        // The same transaction accepted the good answer earlier, so this also proves that a
        // rejected answer does not leave the old value readable. Just the word is checked, because
        // in the missing data block case the byte's item is intact and may still be read.
        EXPECT_FALSE(r.GetTagValue(*word, v)) << c.name;
    }
    EXPECT_TRUE(testdrv::FakeHost::Instance().HasLog("[Error] Invalid response during read DB1.DBW0#0 (DB1.DBW0, 0)"));
}

// Covers the middle ground between a good and a broken answer: Accept returns false, Refused()
// returns true, and the items the PLC did deliver can be read. A caller needs both results to tell
// a refused item from a failed link.
TEST_F(S7TelegramTest, AReadItemThePlcRefusesFailsItsOwnTagsOnce) {
    TaskFixture t;
    TagEntry* word = t.Add("DB1.DBW0", 4, 2);
    TagEntry* byte = t.Add("MB5", 2, 1);
    Link().MakeReadTransactions(requests, t.key, t.set);
    ASSERT_EQ(requests.size(), 1u);
    S7ReadTransactionInfo& r = Read(0);
    // The refused item has length 0 and no data, so the next item begins right after its 4-byte
    // header.
    const Bytes refused = ReadAnswer(7, 2, {0x0A, 0x00, 0x00, 0x00, 0xFF, 0x04, 0x00, 0x08, 0x56});
    const Bytes good = ReadAnswer(7, 2, {0xFF, 0x04, 0x00, 0x10, 0x12, 0x34, 0xFF, 0x04, 0x00, 0x08, 0x57});
    const std::string message = "[Error] Invalid response during read DB1.DBW0#0 (DB1.DBW0, 0)";
    uint8_t v[2] = {};
    // The PLC answers the same at every poll: the refusal fails the item's
    // tags, not the link, and is said once until the item reads again.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_FALSE(r.Accept(refused, 7));
        EXPECT_TRUE(r.Refused());
        EXPECT_FALSE(r.GetTagValue(*word, v));
        ASSERT_TRUE(r.GetTagValue(*byte, v));
        EXPECT_EQ(v[0], 0x56);
    }
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs(message), 1);
    ASSERT_TRUE(r.Accept(good, 7));
    EXPECT_FALSE(r.Refused());
    ASSERT_TRUE(r.GetTagValue(*word, v));
    EXPECT_EQ(v[1], 0x12);
    EXPECT_FALSE(r.Accept(refused, 7));
    // The good answer in between rearmed the message, so the new refusal is logged a second time.
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs(message), 2);
    // A broken answer is not a refusal: nothing of it is decoded.
    EXPECT_FALSE(r.Accept(ReadAnswer(7, 2, {0xFF, 0x01, 0x00, 0x02, 0x12, 0x34, 0xFF, 0x04, 0x00, 0x08, 0x56}), 7));
    EXPECT_FALSE(r.Refused());
    // The byte's own item is well formed, but since the item before it has an unknown transport
    // size, the whole answer is dropped.
    EXPECT_FALSE(r.GetTagValue(*byte, v));
}

TEST_F(S7TelegramTest, RefusedWriteItemsFailTheWrite) {
    TaskFixture t;
    t.key.Direction = OUTPUT;
    t.key.Trigger = PERIODIC;
    t.Add("DB9.DBW0", 4, 2);
    t.Add("MW0", 4, 2);
    Link().MakeWriteTransactions(requests, t.key, t.set);
    ASSERT_EQ(requests.size(), 1u);
    S7WriteTransactionInfo& w = Write(0);
    // The data of a write answer is one code per item, in the order of the request. The item count
    // stays fixed at 2 whatever is passed, so a single code makes an answer that is one short.
    auto answer = [](Bytes codes) {
        Bytes a{0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, uint8_t(codes.size()),
                0x00, 0x00, 0x05, 0x02};
        a.insert(a.end(), codes.begin(), codes.end());
        return a;
    };
    EXPECT_TRUE(w.Accept(answer({0xFF, 0xFF}), 3));
    EXPECT_FALSE(w.Accept(answer({0xFF}), 3));  // a code missing
    // One refused item is enough to fail the write, even though the second was taken. The message
    // names the tags of the refused item only.
    EXPECT_FALSE(w.Accept(answer({0x0A, 0xFF}), 3));
    EXPECT_TRUE(testdrv::FakeHost::Instance().HasLog("Write refused by the PLC (code 0xA) : DB9.DBW0 tags DB9.DBW0#0"));
}

// The offset moves the start in whole bytes, or in numbers for a timer: DBW10 plus 5 is byte 15,
// bit number 120 = 0x78, and T3 plus 2 is T5. An offset that would lead below zero, such as 10 -
// 20, leaves the address as it was.
TEST_F(S7TelegramTest, StartAddressOffset) {
    struct Case {
        const char* address;
        int32_t tagType;
        uint32_t tagSize;
        int32_t offsetType;
        // Raw little-endian value, read according to offsetType. EC FF in type 3 is signed, -20,
        // while FF in type 2 is unsigned, 255, giving bit 2040 = 0x7F8. For the bit type the 9
        // counts as 1, so M1.0 moves to byte 2, bit number 16.
        Bytes offset;
        Bytes itemAddress;  // request bytes 24..26
    } cases[] = {
        {"DB1.DBW10", 4, 2, 3, {0xEC, 0xFF}, {0x00, 0x00, 0x50}},  // -20: unchanged
        {"DB1.DBW10", 4, 2, 3, {5, 0}, {0x00, 0x00, 0x78}},
        {"MB0", 2, 1, 2, {0xFF}, {0x00, 0x07, 0xF8}},
        {"T3", 6, 4, 4, {2, 0}, {0x00, 0x00, 0x05}},
        {"M1.0", 0, 1, 0, {9}, {0x00, 0x00, 0x10}},
        {"MW0", 4, 2, 6, {0x00, 0x00, 0x01, 0x00}, {0x08, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        TaskFixture t;
        TagEntry offsetTag;
        offsetTag.Type = c.offsetType;
        // Has to be in the key before the transactions are made. The tag only supplies the type;
        // the value comes in later through ApplyOffset.
        t.key.AddressOffsetTag = &offsetTag;
        t.Add(c.address, c.tagType, c.tagSize);
        requests.clear();
        link.reset();
        Link().MakeReadTransactions(requests, t.key, t.set);
        ASSERT_EQ(requests.size(), 1u);
        Read(0).ApplyOffset(c.offset);
        const Bytes& r = Read(0).Request();
        EXPECT_EQ((Bytes{r[24], r[25], r[26]}), c.itemAddress) << c.address;
    }
}

}  // namespace
