// The MPI job: dynamic-settings texts with their S7 address, validation and
// preparation, merging a tag into the block, the station it makes.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/MPIJob.h"
#include "driver/app/MPIStation.h"

#include <cstring>
#include <memory>

using testdrv::FrameworkTest;

namespace {

class MPIJobTest : public FrameworkTest {
protected:
    // A job of the station S1 over one host variable.
    std::unique_ptr<CMPIJob> JobOver(const char16_t* address, const char* variable, int type, uint32_t size) {
        AddStation(u"S1");
        host().Add(variable, type, size);
        auto job = std::make_unique<CMPIJob>();
        job->stationName = u"S1";
        EXPECT_TRUE(job->S7Address.SetAddress(address));
        job->SiemAddress.SetAddress(address);
        const std::u16string name(variable, variable + std::strlen(variable));
        job->variableList.push_back(name);
        job->tags[name] = new CTag(name, -1, 0);
        return job;
    }
};

TEST_F(MPIJobTest, DynamicSettingsTexts) {
    struct Case {
        const char16_t* text;
        bool ok;
        DWORD taskType;
        const char16_t* key;
    } const cases[] = {
        {u"Sta=S1|Addr=DB5.DBW20:4|Typ=4", true, 1, u"S1J1A4DB5F2S00020"},
        {u"  Sta=S1|TaskType=0|Addr=MB3  ", true, 0, u"S1J0A3DB0F1S00003"},
        // Inputs are only read; output periphery only written.
        {u"Sta=S1|Addr=EW4|TaskType=2", true, 0, u"S1J0A1DB0F2S00004"},
        {u"Sta=S1|Addr=PQW8|TaskType=0", true, 2, u"S1J2A14DB0F2S00008"},
        {u"Sta=S1|Addr=PQW8|TaskType=3", true, 3, u"S1J3A14DB0F2S00008"},
        {u"Sta=S1|Addr=VW4", true, 1, u"S1J1A4DB1F2S00004"},
    };
    // The task type is filled in or corrected here: with no TaskType the job gets 1, EW4 with 2
    // falls back to 0, and PQW8 with 0 becomes 2, while its 3 is left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToLatin1LowByte(c.text));
        CMPIJob job;
        BYTE type = 0xEE;
        ASSERT_EQ(job.ParseDynamicSettings(c.text, -1, &type), c.ok);
        EXPECT_EQ(job.taskType, c.taskType);
        // The key joins station, task type, address and start, with the start padded to five
        // digits: DB5.DBW20 ends in DB5F2S00020. VW4 is keyed as data block 1, and the 4 after the
        // colon in the first text leaves no trace.
        EXPECT_EQ(job.dynamicKey, c.key);
        EXPECT_EQ(job.stationName, u"S1");
    }
    CMPIJob typed;
    BYTE type = 0;
    // These texts have no Typ, so the type follows from the address. The longest S5TIME is 9990 s,
    // which is 9,990,000 ms and too much for a word, hence the DWORD. A byte address with a count,
    // MB0:10, becomes a string.
    ASSERT_TRUE(typed.ParseDynamicSettings(u"Sta=S1|Addr=MW10,T", -1, &type));
    EXPECT_EQ(type, DRIVER_VAR_DWORD);  // S5TIME in milliseconds
    ASSERT_TRUE(typed.ParseDynamicSettings(u"Sta=S1|Addr=M1.0", -1, &type));
    EXPECT_EQ(type, DRIVER_VAR_BIT);
    ASSERT_TRUE(typed.ParseDynamicSettings(u"Sta=S1|Addr=MB0:10", -1, &type));
    EXPECT_EQ(type, DRIVER_VAR_STRING);
}

TEST_F(MPIJobTest, UnusableTextsAreRefusedWithTheirReason) {
    for (const char16_t* text : {u"", u"    ", u"Sta=S1|Typ=4"}) {
        CMPIJob job;
        EXPECT_FALSE(job.ParseDynamicSettings(text, -1, nullptr));
        EXPECT_EQ(job.DynamicSettingsInvalid, 1);
        // Gives the job a readable address, so that the 519 comes from the flag the failed parse
        // has set and not from the address.
        job.S7Address.SetAddress(u"MW0");
        EXPECT_EQ(job.Validate(), 519);
    }
    // An address neither family reads: logged once, the flag stays clear.
    CMPIJob job;
    EXPECT_FALSE(job.ParseDynamicSettings(u"Sta=S1|Addr=XB5|Typ=2", -1, nullptr));
    EXPECT_EQ(job.DynamicSettingsInvalid, 0);
    EXPECT_EQ(host().CountLogs("ERROR>> Task addressing is not compatible with Station (addressing mismatch), "
                               "Dynamic Settings \"Sta=S1|Addr=XB5|Typ=2\""),
              1);
    EXPECT_EQ(job.Validate(), 523);
}

TEST_F(MPIJobTest, ValidationCreatesTheStationAndChecksTheSize) {
    CMPIJob job;
    job.stationName = u"New";
    ASSERT_TRUE(job.S7Address.SetAddress(u"MB0"));
    // Validate does more than check: the station New does not exist yet and is made on the way, as
    // an MPI station with its defaults. Port 102 is the standard port of ISO transport over TCP.
    EXPECT_EQ(job.Validate(), 0);
    CStation* made = nullptr;
    ASSERT_TRUE(app.FindStation(u"New", made));
    auto* mpi = dynamic_cast<CMPIStation*>(made);
    ASSERT_NE(mpi, nullptr);
    EXPECT_EQ(mpi->ServerPort, 102);
    EXPECT_EQ(mpi->EnableRASCallOnThisStation, 0);
    job.totalSize = 213;
    EXPECT_EQ(job.Validate(), 25);
}

TEST_F(MPIJobTest, FormattingPutsTheAddressBeforeTheType) {
    CMPIJob job;
    job.stationName = u"S1";
    ASSERT_TRUE(job.S7Address.SetAddress(u"MW10"));
    job.declaredDataType = 4;
    job.elementCount = 2;
    EXPECT_EQ(job.FormatDynamicSettings(), u"Sta=S1|Elem=2|Addr=MW10|Typ=4");
    job.elementCount = 0;
    EXPECT_EQ(job.FormatDynamicSettings(), u"Sta=S1|Addr=MW10|Typ=4");
    job.declaredDataType = -1;
    EXPECT_EQ(job.FormatDynamicSettings(), u"Sta=S1|Addr=MW10");

    CMPIJob next;
    // MB11 takes up byte 11, so the next word can start at 12. A text whose address cannot be read
    // has no successor and gives an empty string.
    EXPECT_EQ(next.GetNextDynamicSettings(u"Sta=S1|Addr=MB11", DRIVER_VAR_WORD), u"Sta=S1|Addr=MW12");
    EXPECT_EQ(next.GetNextDynamicSettings(u"Sta=S1|Addr=XB5", DRIVER_VAR_WORD), u"");
}

TEST_F(MPIJobTest, InitialiseChecksSizeAndElements) {
    struct Case {
        const char16_t* address;
        int type;
        uint32_t size;
        bool ok;
    } const cases[] = {
        {u"DB1.DBB0", DRIVER_VAR_STRING, 212, true}, {u"DB1.DBB0", DRIVER_VAR_STRING, 213, false},
        {u"MW0", DRIVER_VAR_STRING, 5, false},  // not whole words
        {u"MW0", DRIVER_VAR_STRING, 6, true},        {u"M0.0", DRIVER_VAR_BIT, 1, true},
        {u"M0.0", DRIVER_VAR_WORD, 2, false},  // a bit address holds no word
    };
    // A string may fill 212 bytes but not 213. Over a word address its length has to be even: 5
    // bytes fail, 6 make three words.
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToLatin1LowByte(c.address) + " " + std::to_string(c.size));
        auto job = JobOver(c.address, "A", c.type, c.size);
        EXPECT_EQ(job->Initialize(true), c.ok);
        if (c.ok) {
            EXPECT_EQ(job->WorkingS7Address.Format(), job->S7Address.Format());
            EXPECT_EQ(job->SingleBlock, c.type == DRIVER_VAR_STRING);
        }
    }
    // The station's family decides how the address is read.
    auto job = JobOver(u"VW4", "B", DRIVER_VAR_WORD, 2);
    CStation* s1 = nullptr;
    ASSERT_TRUE(app.FindStation(u"S1", s1));
    // VW4 is an S7-200 address, so with the switch at 0 the job is refused. The failed Initialize
    // can be repeated: the same job passes once the switch is 1.
    dynamic_cast<CMPIStation*>(s1)->S7_200 = 0;
    EXPECT_FALSE(job->Initialize(true));
    dynamic_cast<CMPIStation*>(s1)->S7_200 = 1;
    EXPECT_TRUE(job->Initialize(true));
}

TEST_F(MPIJobTest, MergingATagIntoTheBlock) {
    AddStation(u"S1");
    // withTag decides whether the block's bytes are already claimed by a tag X; totalSize is 2
    // either way. This is what separates MergeInside from MergeNo for the same address MW10.
    auto blockOver = [](const char16_t* address, bool withTag) {
        auto job = std::make_unique<CMPIJob>();
        job->stationName = u"S1";
        job->S7Address.SetAddress(address);
        job->totalSize = 2;
        if (withTag) {
            auto* tag = new CTag(u"X", DRIVER_VAR_WORD, 0);
            tag->size = 2;
            job->tags[u"X"] = tag;
        }
        return job;
    };
    CTag tag(u"T", DRIVER_VAR_WORD, 0);
    tag.size = 2;
    struct Case {
        const char16_t* tagAt;
        bool covered;
        int result;
        DWORD growth;
    } const cases[] = {
        {u"MW12", true, CMPIJob::MergeAtEnd, 2}, {u"MW8", true, CMPIJob::MergeAtStart, 2},
        {u"MW10", true, CJob::MergeNo, 212},     {u"MW10", false, CMPIJob::MergeInside, 0},
        {u"MW11", true, CJob::MergeNo, 212},     {u"MW30", true, CJob::MergeNo, 212},
        {u"DB1.DBW12", true, CJob::MergeNo, 0},  {u"MD12", true, CJob::MergeNo, 0},
    };
    // The block MW10 covers bytes 10 and 11. MW12 touches its end and MW8 its start, so each adds
    // 2. MW11 overlaps half of it and MW30 leaves a gap, so both are refused with a growth of 212.
    // Another area (DB1.DBW12) or another width (MD12) is refused as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToLatin1LowByte(c.tagAt));
        auto job = blockOver(u"MW10", c.covered);
        auto other = blockOver(c.tagAt, false);
        DWORD growth = 0;
        EXPECT_EQ(job->CanMergeWith(*other, tag, growth), c.result);
        if (c.result != CJob::MergeNo || c.growth != 0) {
            EXPECT_EQ(growth, c.growth);
        }
    }
    // The block grows at its start: the old tag moves, the address follows.
    auto job = blockOver(u"MW10", true);
    auto other = blockOver(u"MW8", false);
    DWORD growth = 0;
    // The answer of CanMergeWith is the mode that MergeTag is then given. Putting MW8 in front
    // makes 2 + 2 = 4 bytes: X moves from offset 0 to 2, T takes 0, and both addresses become MW8
    // with two words.
    ASSERT_EQ(job->CanMergeWith(*other, tag, growth), CMPIJob::MergeAtStart);
    ASSERT_TRUE(job->MergeTag(*other, &tag, CMPIJob::MergeAtStart));
    EXPECT_EQ(job->totalSize, 4u);
    EXPECT_EQ(job->tags[u"X"]->offset, 2u);
    EXPECT_EQ(job->tags[u"T"]->offset, 0u);
    EXPECT_EQ(job->S7Address.Format(), u"MW8:2");
    EXPECT_EQ(job->WorkingS7Address.Format(), u"MW8:2");
}

// Single-job conversions: words arrive big-endian; timers of a fixed time
// base, S5TIME words and counters carry BCD digits.
TEST_F(MPIJobTest, ReadAndWriteConversions) {
    // In an S5TIME word the top digit is the time base (0 is 10 ms, 1 is 100 ms, 2 is 1 s, 3 is 10
    // s) and the other three are BCD digits. Read in seconds, 0x2045 is 45, 0x1045 is 4.5 and
    // gives 4, and 0x3999 is 999 times 10 s, 9990. In units of 10 ms, 0x3066 is 66 times 1000,
    // 66000, which no longer fits 16 bits; 0x3999 fails the same way.
    struct Case {
        const char16_t* address;
        uint8_t hi, lo;  // the PLC's word
        bool ok;
        uint16_t host;  // after conversion, when ok
        const char* warning;
    } const reads[] = {
        {u"MW0,C", 0x01, 0x23, true, 123, nullptr},
        {u"MW0,C", 0x10, 0x00, false, 0, "Warning! The read counter value is invalid, address: MW0,C"},
        {u"MW0,T1S", 0x20, 0x45, true, 45, nullptr},
        {u"MW0,T1S", 0x10, 0x45, true, 4, nullptr},  // half the divisor is dropped
        {u"MW0,T1S", 0x39, 0x99, true, 9990, nullptr},
        {u"MW0,T0_01S", 0x39, 0x99, false, 0,
         "Warning! The selected time base is not suitable for the read time value, address: MW0,T0_01S"},
        {u"MW0,T0_01S", 0x30, 0x66, false, 0, "address: MW0,T0_01S"},
        {u"MW0,T", 0x21, 0x23, true, 0x2000 + 123, nullptr},
        {u"MW0,T", 0x41, 0x23, false, 0, "Warning! The read time base is invalid for address MW0,T"},
        {u"MW0", 0x12, 0x34, true, 0x1234, nullptr},
    };
    int index = 0;
    // Plain MW0,T keeps the base in the top digit and turns the rest into binary, so 0x2123
    // becomes 0x2000 + 123; a base of 4 does not exist. A counter has three digits, so 0x1000 is
    // refused.
    for (const Case& c : reads) {
        SCOPED_TRACE(plat::ToLatin1LowByte(c.address) + " " + std::to_string(c.hi) + "/" + std::to_string(c.lo));
        host().Reset();
        // A station of its own: a station reports entering its error state once.
        const std::u16string stationName = u"S" + plat::FromLatin1(std::to_string(++index));
        CMPIJob job;
        job.stationName = stationName;
        ASSERT_EQ(job.SiemAddress.SetAddress(c.address), 0);
        job.AttachToStation(AddStation(stationName));
        uint8_t data[2] = {c.hi, c.lo};
        EXPECT_EQ(job.ConvertReadData(data, 2), c.ok);
        if (c.ok) {
            uint16_t v;
            std::memcpy(&v, data, 2);
            EXPECT_EQ(v, c.host);
        } else {
            EXPECT_TRUE(host().HasLog(c.warning));
        }
        job.DetachFromStation();
    }

    // Writing: a counter above 999 is refused, the data is not converted.
    CMPIJob job;
    job.stationName = u"S1";
    ASSERT_EQ(job.SiemAddress.SetAddress(u"MW0,C"), 0);
    uint16_t value = 1000;
    EXPECT_FALSE(job.ConvertWriteData(reinterpret_cast<BYTE*>(&value), 2, 0));
    EXPECT_EQ(value, 1000);
    value = 123;
    EXPECT_TRUE(job.ConvertWriteData(reinterpret_cast<BYTE*>(&value), 2, 0));
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x23);
    ASSERT_EQ(job.SiemAddress.SetAddress(u"MW0,T1S"), 0);
    // T1S fixes the base at 1 s for writing: 45 becomes base digit 2 and BCD 045, or 0x2045. Three
    // digits have to hold the value, so 1000 is refused, although 100 steps of 10 s would express
    // it.
    value = 45;
    EXPECT_TRUE(job.ConvertWriteData(reinterpret_cast<BYTE*>(&value), 2, 0));
    EXPECT_EQ(bytes[0], 0x20);
    EXPECT_EQ(bytes[1], 0x45);
    value = 1000;
    EXPECT_FALSE(job.ConvertWriteData(reinterpret_cast<BYTE*>(&value), 2, 0));
}

TEST_F(MPIJobTest, AddressOffsets) {
    CSiemAddress bit(u"M5.0");
    // A bit address moves by bits and borrows from the byte: M5.0 is bit 40, minus 1 is 39, that
    // is byte 4 bit 7; minus 8 is 32, byte 4 bit 0. A word address moves by bytes, 10 + 4 = 14.
    CMPIJob::ApplyAddressOffset(bit, -1);
    EXPECT_EQ(bit.Address, 4);
    EXPECT_EQ(bit.Bit, 7);
    CSiemAddress bit8(u"M5.0");
    CMPIJob::ApplyAddressOffset(bit8, -8);
    EXPECT_EQ(bit8.Address, 4);
    EXPECT_EQ(bit8.Bit, 0);
    CSiemAddress word(u"MW10");
    CMPIJob::ApplyAddressOffset(word, 4);
    EXPECT_EQ(word.Address, 14);
    int v = 5;
    // A first argument of 4, the base digit the read cases refuse, gives 1 and clears the value
    // instead of leaving the 5.
    EXPECT_EQ(CMPIJob::ConvertTimeBase(4, 0, v), 1);
    EXPECT_EQ(v, 0);
}

// A packed read's data reaches the host once per change, with good quality;
// a failed read makes every tag bad.
TEST_F(MPIJobTest, ReadDataReachesTheHost) {
    auto job = JobOver(u"MW0", "A", DRIVER_VAR_WORD, 2);
    ASSERT_TRUE(job->Initialize(true));
    const uint8_t first[2] = {0x12, 0x34};
    job->StoreReadData(first);
    job->OnReadCompleted();
    EXPECT_EQ(host().Number("A"), 0x1234);
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
    // A marker value: had the unchanged block been sent again, A would be back at 0x1234 instead
    // of 7.
    host().SetNumber("A", 7);
    job->StoreReadData(first);  // unchanged: not sent again
    job->OnReadCompleted();
    EXPECT_EQ(host().Number("A"), 7);
    const uint8_t second[2] = {0x00, 0x05};
    job->StoreReadData(second);
    job->OnReadCompleted();
    EXPECT_EQ(host().Number("A"), 5);
    job->ReadFailed = true;
    job->OnReadCompleted();
    EXPECT_EQ(host().Quality("A"), 0);

    EXPECT_FALSE(job->HasWriteWork());  // nothing asked to be written
    // A BlockOutput job has something to write even with no value queued; an Input job has not.
    job->taskType = CJob::BlockOutput;
    EXPECT_TRUE(job->HasWriteWork());
    EXPECT_FALSE(job->HasDirectWriteWork());  // "DirectWriteIO" is off
    job->taskType = CJob::Input;
    EXPECT_FALSE(job->HasWriteWork());
}

// Queued values travel requested -> pending -> written; contiguous tags share
// one item of a packed write; a failed write queues them again, a successful
// one confirms them to the host.
TEST_F(MPIJobTest, WritesInPackedItems) {
    CStation* s1 = AddStation(u"S1");
    CMPIJob job;
    job.stationName = u"S1";
    job.taskType = CJob::InputOutput;
    ASSERT_TRUE(job.S7Address.SetAddress(u"MW10:3"));
    // Initialize is not called in this test, so the working address and the three buffers are set
    // up by hand. Each buffer is as long as totalSize, six bytes for three words.
    job.WorkingS7Address = job.S7Address;
    job.totalSize = 6;
    job.previousImage.assign(6, 0);
    job.workBuffer.assign(6, 0);
    job.outputImage.assign(6, 0);
    for (int i = 0; i < 3; ++i) {
        const std::u16string name(1, char16_t(u'A' + i));
        host().Add(plat::ToLatin1LowByte(name), DRIVER_VAR_WORD, 2);
        auto* tag = new CTag(name, DRIVER_VAR_WORD, DWORD(2 * i));
        tag->size = 2;
        job.tags[name] = tag;
    }
    job.AttachToStation(s1);
    auto number = [](int n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    };
    job.QueueWriteValue(u"A", number(0x0102));
    job.QueueWriteValue(u"B", number(0x0304));
    job.QueueWriteValue(u"Nobody", number(9));
    EXPECT_TRUE(job.HasPendingWrites());
    EXPECT_TRUE(job.HasWriteWork());
    job.PrepareWrite();
    ASSERT_EQ(job.writesInProgress.size(), 2u);
    EXPECT_TRUE(job.pendingWrites.empty());

    std::vector<CTag*> used;
    int itemLength = 0, dataLength = 0;
    BYTE data[64] = {0}, item[10] = {0};
    // The item placed below takes 12 bytes, and its data has 4 bytes ahead of the values. Even a
    // single word would therefore need 12 + 4 + 2 = 18, one more than the 17 offered here.
    EXPECT_EQ(job.AppendWriteItem(used, itemLength, dataLength, data, item, 17, false), CMPIJob::NoRoom);
    ASSERT_EQ(job.AppendWriteItem(used, itemLength, dataLength, data, item, 200, false), CMPIJob::Placed);
    EXPECT_EQ(itemLength, 12);
    EXPECT_EQ(dataLength, 8);  // A and B in one item
    const BYTE expectedItem[10] = {0x10, 0x02, 0x00, 0x04, 0x00, 0x00, 0x83, 0x00, 0x00, 0x50};
    EXPECT_EQ(std::memcmp(item, expectedItem, 10), 0);
    // Four bytes come first, then A's 0x0102 and B's 0x0304, high byte first. C had no value
    // queued and is not part of the item.
    const BYTE expectedData[8] = {0xFF, 0x04, 0x00, 0x20, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(data, expectedData, 8), 0);
    EXPECT_EQ(used.size(), 2u);
    EXPECT_EQ(job.AppendWriteItem(used, itemLength, dataLength, data, item, 200, false), CMPIJob::NothingToPlace);

    job.OnWriteCompleted(false);
    // pendingWrites and RequestedValues belong together, one value per queued tag, so a failed
    // write has to put both back.
    EXPECT_EQ(job.pendingWrites.size(), 2u);
    EXPECT_EQ(job.RequestedValues.size(), 2u);
    job.PrepareWrite();
    used.clear();
    ASSERT_EQ(job.AppendWriteItem(used, itemLength, dataLength, data, item, 200, false), CMPIJob::Placed);
    job.OnWriteCompleted(true);
    EXPECT_TRUE(job.written.empty());
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
    job.DetachFromStation();
}

// Writes requested while the station has not taken the last ones (a PLC
// that does not answer) stop at their bound: the oldest are kept and
// written in order, newer ones are dropped, said once, and counted once the
// station takes the kept ones.
TEST_F(MPIJobTest, RequestedWritesStopAtTheirBound) {
    CStation* s1 = AddStation(u"S1");
    CMPIJob job;
    job.stationName = u"S1";
    job.taskType = CJob::InputOutput;
    ASSERT_TRUE(job.S7Address.SetAddress(u"MW10:1"));
    job.WorkingS7Address = job.S7Address;
    job.totalSize = 2;
    job.previousImage.assign(2, 0);
    job.workBuffer.assign(2, 0);
    job.outputImage.assign(2, 0);
    host().Add("A", DRIVER_VAR_WORD, 2);
    auto* tag = new CTag(u"A", DRIVER_VAR_WORD, 0);
    tag->size = 2;
    job.tags[u"A"] = tag;
    job.AttachToStation(s1);
    job.WriteLimit.MaxEntries = 3;
    const auto number = [](int n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    };
    job.QueueWriteValue(u"A", number(1));
    job.PrepareWrite();  // in progress: the next ones wait
    // With 1 in progress, the values 2, 3 and 4 fill the queue to its bound of 3, and 5 and 6 are
    // dropped. The kept ones therefore run from 2 at index 0 to 4 at index 2.
    for (int n = 2; n <= 6; ++n) job.QueueWriteValue(u"A", number(n));
    ASSERT_EQ(job.pendingWrites.size(), 3u);
    EXPECT_EQ(job.RequestedValues[0].lVal, 2);
    EXPECT_EQ(job.RequestedValues[2].lVal, 4);
    EXPECT_EQ(host().CountLogs("The queue of the writes to 'S1' has reached its bound of 3 entries"), 1);
    // The first write fails and comes back before the waiting ones are taken.
    std::vector<CTag*> used;
    int itemLength = 0, dataLength = 0;
    BYTE data[64] = {0}, item[10] = {0};
    ASSERT_EQ(job.AppendWriteItem(used, itemLength, dataLength, data, item, 200, false), CMPIJob::Placed);
    job.OnWriteCompleted(false);
    // The bound holds for new requests and not for a write that comes back: value 1 rejoins the
    // three waiting ones and makes 4. The 7 that follows is dropped, the third loss after 5 and 6.
    EXPECT_EQ(job.pendingWrites.size(), 4u);
    job.QueueWriteValue(u"A", number(7));
    EXPECT_EQ(job.pendingWrites.size(), 4u) << "still full";
    // Taking all four empties the queue, which ends the full state: this is when the 3 dropped
    // entries are reported. The message about the bound still stands at one, although three
    // requests ran into it.
    job.PrepareWrite();
    EXPECT_TRUE(job.pendingWrites.empty());
    EXPECT_EQ(job.writesInProgress.size(), 4u);
    EXPECT_EQ(host().CountLogs("The queue of the writes to 'S1' has drained; 3 entries were dropped"), 1);
    EXPECT_EQ(host().CountLogs("has reached its bound"), 1);
    job.DetachFromStation();
}

}  // namespace
