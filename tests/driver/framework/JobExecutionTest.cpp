// One execution of a job against a recorded device: only changed tags are
// pushed, requested tags are written in contiguous runs, a direct-write
// driver writes before it reads, failures count against the retries, and
// the byte-order swaps, structures member by member.
#include "tests/driver/framework/FrameworkFixture.h"

#include <tuple>
#include <utility>
#include <vector>

using testdrv::FrameworkTest;

namespace {

class RecordedJob : public testdrv::WordJob {
public:
    std::vector<BYTE> device = std::vector<BYTE>(12, 0);
    std::vector<std::pair<DWORD, DWORD>> writes;  // offset, length
    int reads = 0;
    bool fail = false;
    bool ReadBlock(BYTE* buffer, DWORD size) override {
        ++reads;
        if (fail) return false;
        std::copy(device.begin(), device.begin() + size, buffer);
        return true;
    }
    bool WriteBlock(BYTE* buffer, DWORD size, DWORD offset) override {
        if (fail) return false;
        writes.emplace_back(offset, size);
        std::copy(buffer, buffer + size, device.begin() + offset);
        return true;
    }
};

class JobExecutionTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        for (const char* n : {"A", "B", "C"}) host().Add(n, DRIVER_VAR_WORD, 2);
        host().Add("D", DRIVER_VAR_DWORD, 4);
        station = AddStation(u"PLC1");
        job.stationName = u"PLC1";
        job.taskType = CJob::InputOutput;
        // A at 0, B at 2, C at 4, D at 8.
        const std::pair<const char16_t*, DWORD> layout[] = {{u"A", 0}, {u"B", 2}, {u"C", 4}, {u"D", 8}};
        for (auto [n, offset] : layout) {
            auto* tag = new CTag(n, n[0] == u'D' ? 6 : 4, offset);
            tag->size = n[0] == u'D' ? 4 : 2;
            job.tags[n] = tag;
            job.variableList.push_back(n);
        }
        job.totalSize = 12;
        ASSERT_TRUE(job.Initialize(false));
        job.AttachToStation(station);
        job.SetTagInUse(nullptr, true);
    }
    void TearDown() override {
        job.DetachFromStation();
        FrameworkTest::TearDown();
    }
    CStation* station = nullptr;
    RecordedJob job;
};

TEST_F(JobExecutionTest, ReadsPushOnlyWhatChanged) {
    job.device[0] = 7;
    job.Execute();
    EXPECT_EQ(host().Number("A"), 7);
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
    int first = host().ValueWrites("A");
    int others = host().ValueWrites("C");
    job.Execute();  // same bytes: nothing is pushed
    EXPECT_EQ(host().ValueWrites("A"), first);
    job.device[4] = 9;
    job.Execute();
    EXPECT_EQ(host().Number("C"), 9);
    EXPECT_EQ(host().ValueWrites("C"), others + 1);
    EXPECT_EQ(host().ValueWrites("A"), first);
    EXPECT_TRUE(job.state & CJob::Executed);
}

TEST_F(JobExecutionTest, RequestedTagsAreWrittenInRuns) {
    job.Execute();
    host().SetNumber("A", 0x0102);
    host().SetNumber("B", 0x0304);
    host().SetNumber("D", 0x05060708);
    for (const char16_t* n : {u"A", u"D", u"B"}) job.RequestWrite(n);
    job.writes.clear();
    job.Execute();
    EXPECT_EQ(job.writes, (std::vector<std::pair<DWORD, DWORD>>{{0, 4}, {8, 4}}));
    EXPECT_EQ(job.device[0], 0x02);
    EXPECT_EQ(job.device[3], 0x03);
    EXPECT_EQ(job.device[8], 0x08);
    EXPECT_TRUE(job.PendingWrites().empty());

    // A failed write keeps its tags for the next execution.
    host().SetNumber("C", 5);
    job.RequestWrite(u"C");
    job.fail = true;
    job.Execute();
    EXPECT_EQ(job.PendingWrites().size(), 1u);
    job.fail = false;
    job.writes.clear();
    job.Execute();
    EXPECT_EQ(job.writes, (std::vector<std::pair<DWORD, DWORD>>{{4, 2}}));
}

TEST_F(JobExecutionTest, DirectWriteSkipsTheReadWhileWritesWait) {
    app.DirectWriteIO = 1;
    job.RequestWrite(u"A");
    job.Execute();
    EXPECT_EQ(job.reads, 0);
    EXPECT_EQ(job.writes.size(), 1u);
    job.Execute();
    EXPECT_EQ(job.reads, 1);
}

TEST_F(JobExecutionTest, FailuresCountAgainstTheRetries) {
    job.OnCommunicationResult(true, 0, u"no answer", true, 0);
    EXPECT_EQ(job.inError, 0);
    EXPECT_EQ(job.retryCount, 1u);
    job.OnCommunicationResult(true, 0, u"no answer", true, 0);
    EXPECT_EQ(job.inError, 1);
    EXPECT_EQ(station->jobsInError, 1u);
    EXPECT_EQ(host().Quality("A"), 0);
    EXPECT_TRUE(station->IsInError());
    EXPECT_GE(host().CountLogs("Communication error : station PLC1, error no answer"), 1);
    job.OnCommunicationResult(false, 0, u"", false, 192);
    EXPECT_EQ(job.inError, 0);
    EXPECT_EQ(station->jobsInError, 0u);
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
    EXPECT_FALSE(station->IsInError());
}

TEST_F(JobExecutionTest, BlockOutputWritesTheWholeBlockWithTheRequestedTags) {
    job.DetachFromStation();
    job.taskType = CJob::BlockOutput;
    host().SetNumber("A", 0x0A0B);
    host().SetNumber("B", 0x0C0D);
    ASSERT_TRUE(job.Initialize(false));  // the image starts from the host
    job.AttachToStation(station);
    host().SetNumber("B", 0x0102);
    job.RequestWrite(u"B");
    job.Execute();
    ASSERT_EQ(job.writes, (std::vector<std::pair<DWORD, DWORD>>{{0, 12}}));
    EXPECT_EQ(job.device[0], 0x0B);
    EXPECT_EQ(job.device[2], 0x02);
    EXPECT_EQ(job.reads, 0);
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
}

TEST(JobSwaps, BytesAndWordsInPairs) {
    BYTE b[5] = {1, 2, 3, 4, 5};
    CJob::SwapBytes(b, 5);
    EXPECT_EQ(std::vector<BYTE>(b, b + 5), (std::vector<BYTE>{2, 1, 4, 3, 5}));
    BYTE w[6] = {1, 2, 3, 4, 5, 6};
    CJob::SwapWords(w, 3);
    EXPECT_EQ(std::vector<BYTE>(w, w + 6), (std::vector<BYTE>{3, 4, 1, 2, 5, 6}));
}

// A word, a structure of two words, a double word and a bit member, and a
// double word after it: the swaps take the structure member by member.
class StructureSwapTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        host().AddStructure("S",
                            {{"W1", DRIVER_VAR_WORD, 2},
                             {"W2", DRIVER_VAR_SIGNWORD, 2},
                             {"D", DRIVER_VAR_DWORD, 4},
                             {"Bit", DRIVER_VAR_BIT, 2}},
                            10);
        host().Add("A", DRIVER_VAR_WORD, 2);
        host().Add("T", DRIVER_VAR_DWORD, 4);
        AddStation(u"PLC1");
        job.stationName = u"PLC1";
        const std::tuple<const char16_t*, SHORT, DWORD, DWORD> layout[] = {
            {u"A", 4, 0, 2}, {u"S", 11, 2, 10}, {u"T", 6, 12, 4}};
        for (auto [n, type, offset, size] : layout) {
            auto* tag = new CTag(n, type, offset);
            tag->size = size;
            job.tags[n] = tag;
            job.variableList.push_back(n);
        }
        job.totalSize = 16;
        ASSERT_TRUE(job.Initialize(false));
    }
    static std::vector<BYTE> Counting(size_t n) {
        std::vector<BYTE> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = BYTE(i);
        return bytes;
    }
    testdrv::WordJob job;
};

TEST_F(StructureSwapTest, StructuresAreSwappedMemberByMember) {
    struct Case {
        BYTE swapBytes, swapWords;
        DWORD start, length;
        std::vector<BYTE> expected;  // the slice after the swap
    };
    const Case cases[] = {
        // The bit member keeps its bytes; the gap before the structure and
        // the double word after it are swapped plainly.
        {1, 0, 0, 16, {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 10, 11, 13, 12, 15, 14}},
        // Words: only the double word member; a 2-byte gap is left.
        {0, 1, 0, 16, {0, 1, 2, 3, 4, 5, 8, 9, 6, 7, 10, 11, 14, 15, 12, 13}},
        {1, 1, 0, 16, {1, 0, 3, 2, 5, 4, 9, 8, 7, 6, 10, 11, 15, 14, 13, 12}},
        // A slice of the block that holds just the structure.
        {1, 0, 2, 10, {3, 2, 5, 4, 7, 6, 9, 8, 10, 11}},
        // A slice that cuts the structure holds none: swapped plainly.
        {1, 0, 0, 8, {1, 0, 3, 2, 5, 4, 7, 6}},
    };
    for (const Case& c : cases) {
        job.swapBytes = c.swapBytes;
        job.swapWords = c.swapWords;
        std::vector<BYTE> block = Counting(16);
        job.SwapSlice(block.data() + c.start, c.length, c.start);
        EXPECT_EQ(std::vector<BYTE>(block.begin() + c.start, block.begin() + c.start + c.length), c.expected)
            << int(c.swapBytes) << int(c.swapWords) << " at " << c.start;
    }
}

}  // namespace
