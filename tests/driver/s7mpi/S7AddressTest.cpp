// S7 address texts, canonical texts, member addresses and the layout of a
// task's tags in one cluster.
#include "platform/platform.h"

#include "driver/lib/DriverLog.h"
#include "driver/s7mpi/MyS7Address.h"

#include <gtest/gtest.h>

#include <memory>

using namespace s7mpi;
using shmi_driver_lib::ClusterBuildException;
using shmi_driver_lib::TagEntry;
using shmi_driver_lib::TagGroup;

namespace {

// Rows with ok false carry zeros and a null canonical text. The test skips them before it compares
// anything, so these placeholders are not read.
struct AddressCase {
    const char* text;
    bool ok;
    int32_t area, number, size, byteOffset, bit, stringLength, format;
    const char* canonical;
};

// area, number, size, byte, bit, string length, format.
const AddressCase kAddresses[] = {
    {"db10.dbw4", true, AREA_DATA_BLOCK, 10, SIZE_WORD, 4, 0, 0, FORMAT_PLAIN, "DB10.DBW4"},
    {"DB1.DBX3.5", true, AREA_DATA_BLOCK, 1, SIZE_BIT, 3, 5, 0, FORMAT_PLAIN, "DB1.DBX3.5"},
    {"DB1.DB3.5", true, AREA_DATA_BLOCK, 1, SIZE_BIT, 3, 5, 0, FORMAT_PLAIN, "DB1.DBX3.5"},
    {"DB2.DBB7", true, AREA_DATA_BLOCK, 2, SIZE_BYTE, 7, 0, 0, FORMAT_PLAIN, "DB2.DBB7"},
    {"DB2.DBD8", true, AREA_DATA_BLOCK, 2, SIZE_DWORD, 8, 0, 0, FORMAT_PLAIN, "DB2.DBD8"},
    {"DB3.DBW2,C", true, AREA_DATA_BLOCK, 3, SIZE_WORD, 2, 0, 0, FORMAT_BCD, "DB3.DBW2,C"},
    {"DB5.DBB0:20,S", true, AREA_DATA_BLOCK, 5, SIZE_BYTE, 0, 0, 20, FORMAT_S7_STRING, "DB5.DBB0:20,S"},
    {"DB5.DBB0:20", true, AREA_DATA_BLOCK, 5, SIZE_BYTE, 0, 0, 20, FORMAT_CHARS, "DB5.DBB0:20"},
    {"MB0:20", true, AREA_FLAG, 0, SIZE_BYTE, 0, 0, 20, FORMAT_CHARS, "MB0:20"},
    {"E1.2", true, AREA_INPUT, 0, SIZE_BIT, 1, 2, 0, FORMAT_PLAIN, "E1.2"},
    {"I1.2", true, AREA_INPUT, 0, SIZE_BIT, 1, 2, 0, FORMAT_PLAIN, "E1.2"},
    {"EW4", true, AREA_INPUT, 0, SIZE_WORD, 4, 0, 0, FORMAT_PLAIN, "EW4"},
    {"AB3", true, AREA_OUTPUT, 0, SIZE_BYTE, 3, 0, 0, FORMAT_PLAIN, "AB3"},
    {"QD8", true, AREA_OUTPUT, 0, SIZE_DWORD, 8, 0, 0, FORMAT_PLAIN, "AD8"},
    {"PEW256", true, AREA_PERIPHERAL_INPUT, 0, SIZE_WORD, 256, 0, 0, FORMAT_PLAIN, "PEW256"},
    {"PAB10", true, AREA_PERIPHERAL_OUTPUT, 0, SIZE_BYTE, 10, 0, 0, FORMAT_PLAIN, "PAB10"},
    {"P10.2", true, AREA_PERIPHERAL, 0, SIZE_BIT, 10, 2, 0, FORMAT_PLAIN, "P10.2"},
    {"MW20,T0_1S", true, AREA_FLAG, 0, SIZE_WORD, 20, 0, 0, FORMAT_S5TIME_100MS, "MW20,T0_1S"},
    {"MW22,T0_01S", true, AREA_FLAG, 0, SIZE_WORD, 22, 0, 0, FORMAT_S5TIME_10MS, "MW22,T0_01S"},
    {"MW24,T1S", true, AREA_FLAG, 0, SIZE_WORD, 24, 0, 0, FORMAT_S5TIME_1S, "MW24,T1S"},
    {"DB1.DBW6,T10S", true, AREA_DATA_BLOCK, 1, SIZE_WORD, 6, 0, 0, FORMAT_S5TIME_10S, "DB1.DBW6,T10S"},
    {"MW26,T", true, AREA_FLAG, 0, SIZE_WORD, 26, 0, 0, FORMAT_S5TIME_MS, "MW26,T"},
    {"F0.7", true, AREA_FLAG, 0, SIZE_BIT, 0, 7, 0, FORMAT_PLAIN, "M0.7"},
    {"T7", true, AREA_TIMER, 7, SIZE_WORD, 0, 0, 0, FORMAT_S5TIME_MS, "T7"},
    {"Z3", true, AREA_COUNTER, 3, SIZE_WORD, 0, 0, 0, FORMAT_BCD, "C3"},
    {"c12", true, AREA_COUNTER, 12, SIZE_WORD, 0, 0, 0, FORMAT_BCD, "C12"},
    // Rejected with a log line (syntax errors).
    {"PIW256", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"MB0:20,S", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"DB1.DXW0", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"X1.0", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"MW", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"M10", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"MW20,T2S", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"MW-2", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"MB99999999", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"DB70000.DBW0", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    // Rejected without a log line (characters left over).
    {"T7,T", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"M10.1X", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {"Z3Z", false, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

// The driver log is one shared instance. It is reset on both sides of a test so that lines logged
// for rejected addresses do not carry over into the next test.
class S7AddressTest : public ::testing::Test {
protected:
    void SetUp() override { shmi_driver_lib::DriverLog::Instance().Reset(); }
    void TearDown() override { shmi_driver_lib::DriverLog::Instance().Reset(); }
};

TEST_F(S7AddressTest, TextsOfEveryAreaValidAndInvalid) {
    for (const AddressCase& c : kAddresses) {
        // A new object for each row, so a value left from the row before cannot satisfy a
        // comparison.
        MyS7Address a;
        // A wrong verdict ends the whole test here, because the fields of an address that failed
        // to parse mean nothing. The field checks below only record a failure and go on.
        ASSERT_EQ(a.Parse(c.text), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a.area, c.area) << c.text;
        EXPECT_EQ(a.number, c.number) << c.text;
        EXPECT_EQ(a.size, c.size) << c.text;
        EXPECT_EQ(a.byteOffset, c.byteOffset) << c.text;
        EXPECT_EQ(a.bit, c.bit) << c.text;
        EXPECT_EQ(a.stringLength, c.stringLength) << c.text;
        EXPECT_EQ(a.format, c.format) << c.text;
        // Several spellings share one canonical text: I1.2 comes back as E1.2, F0.7 as M0.7, Z3 as
        // C3, and DB1.DB3.5 gains its X as DB1.DBX3.5.
        EXPECT_EQ(a.Format(), c.canonical) << c.text;
        // The canonical text reads back to the same address.
        MyS7Address again;
        ASSERT_TRUE(again.Parse(a.Format())) << c.text;
        EXPECT_EQ(again.Format(), a.Format());
    }
}

// The address starts after its key and ends at the next bar or at the end of the text. Blanks are
// dropped even inside it, so " DB1.DBW 0 " gives DB1.DBW0. Addr= wins when both keys are present,
// and a text with neither key gives an empty string.
TEST_F(S7AddressTest, DriverInformationStrings) {
    struct Case {
        const char* info;
        const char* address;
    } cases[] = {
        {"Sta=A|Addr= DB1.DBW 0 |X", "DB1.DBW0"},
        {"Addr=M10.1   ", "M10.1"},
        {"DeviceTaskSettings.DeviceAddress=MW4|", "MW4"},
        {"Addr=MB1|DeviceTaskSettings.DeviceAddress=MW4|", "MB1"},
        {"Station=A|", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractAddressText(c.info), c.address) << c.info;
}

// Builds a task group from an address and pairs of type and size. The entries own the tags and the
// group holds plain pointers to them, so a Tags object must outlive whatever is built from its
// group. Each tag sits in its own heap block, so its pointer stays valid while the vector grows.
struct Tags {
    std::vector<std::unique_ptr<TagEntry>> entries;
    TagGroup group;
    Tags(const std::string& address, std::initializer_list<std::pair<int32_t, uint32_t>> tags) {
        group.Address = "Addr=" + address + "|";
        int i = 0;
        for (auto [type, size] : tags) {
            auto t = std::make_unique<TagEntry>();
            // Tags are named T0, T1 and so on in list order; the messages expected in
            // ClusterFailures contain these names.
            t->Name = "T" + std::to_string(i++);
            t->Type = type;
            t->Size = size;
            group.Tags.emplace_back(t.get(), nullptr);
            entries.push_back(std::move(t));
        }
    }
};

// Totals, offsets and lengths are in bits. At MW0 a tag of 4 bytes takes bits 0 to 31 and the next
// of 2 bytes starts at 32, 48 in all. At a bit address the size counts bits, so sizes 1, 1 and 3
// give 5. A timer takes one 16-bit word although its tag holds 4 bytes.
TEST_F(S7AddressTest, ClustersLayTagsOutWithoutGaps) {
    struct Case {
        const char* address;
        std::initializer_list<std::pair<int32_t, uint32_t>> tags;
        uint32_t total;
        std::vector<std::pair<uint32_t, uint32_t>> offsets;  // per tag: offset, length
    } cases[] = {
        {"MW0", {{4, 4}, {4, 2}}, 48, {{0, 32}, {32, 16}}},
        {"M0.0", {{0, 1}, {0, 1}, {10, 3}}, 5, {{0, 1}, {1, 1}, {2, 3}}},
        {"DB1.DBD0", {{7, 4}, {6, 8}}, 96, {{0, 32}, {32, 64}}},
        {"T1", {{6, 4}}, 16, {{0, 16}}},
        {"MW2,T1S", {{4, 2}}, 16, {{0, 16}}},
        {"C1", {{4, 2}, {4, 2}}, 32, {{0, 16}, {16, 16}}},
        {"DB5.DBB0:20,S", {{9, 0}}, 160, {{0, 160}}},
        {"DB1.DBB0", {{10, 212}}, 1696, {{0, 1696}}},
    };
    MyS7AddressCalculator calculator;
    for (const Case& c : cases) {
        // Declared before the cluster and so destroyed after it, because the cluster's offsets are
        // keyed by pointers to these tags.
        Tags t(c.address, c.tags);
        std::unique_ptr<shmi_driver_lib::Cluster> cluster(calculator.MakeCluster(t.group));
        // The layout is visible only in the block type, so a cluster of another kind gives null
        // and ends the test.
        auto* block = dynamic_cast<shmi_driver_lib::BlockCluster*>(cluster.get());
        ASSERT_NE(block, nullptr) << c.address;
        EXPECT_EQ(block->size, c.total) << c.address;
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(block->offsets.at(t.entries[i].get()), c.offsets[i]) << c.address << " tag " << i;
    }
}

// The length in the address replaces the size given with the tag. With ,S two of the 20 bytes hold
// the maximum and current length, which leaves 18 for text; without it all 20 are text. A length
// of 0 or none at all gives 1.
TEST_F(S7AddressTest, StringTagsGetTheirSizeFromTheAddress) {
    struct Case {
        const char* address;
        uint32_t size;
    } cases[] = {{"DB5.DBB0:20,S", 18}, {"DB5.DBB0:20", 20}, {"MB0:0", 1}, {"DB1.DBB2", 1}};
    MyS7AddressCalculator calculator;
    for (const Case& c : cases) {
        // 99 matches none of the expected sizes, so a size that was left untouched shows up as a
        // failure.
        Tags t(c.address, {{9, 99}});
        std::unique_ptr<MyS7Address> a(calculator.MakeAddress(t.group));
        ASSERT_TRUE(a) << c.address;
        EXPECT_EQ(t.entries[0]->Size, c.size) << c.address;
    }
}

TEST_F(S7AddressTest, ClusterFailures) {
    MyS7AddressCalculator calculator;
    // Returns the text of the build exception. If a cluster is built after all, it is deleted and
    // the returned text then fails the comparison. An exception of another type is not caught
    // here.
    auto message = [&](Tags& t) -> std::string {
        try {
            delete calculator.MakeCluster(t.group);
        } catch (const ClusterBuildException& e) {
            return e.Message();
        }
        return "no exception";
    };
    // 3 bytes do not fill whole 16-bit words, while the sizes 2 and 4 used in the layout test do.
    Tags mismatch("MW0", {{4, 3}});
    EXPECT_EQ(message(mismatch), "Size mismatch for tag T0 with address MW0");
    Tags invalid("PIW2", {{4, 2}});
    EXPECT_EQ(message(invalid), "Invalid PLC address PIW2 tag name = T0");
    Tags empty("MW0", {});
    EXPECT_EQ(message(empty), "Task has an empty tag set");
    // Each tag would fit alone, but 200 + 13 = 213 bytes is one over the limit. The layout test
    // builds a cluster of exactly 212 bytes, so the two cases hold the boundary from both sides.
    Tags tooLarge("DB1.DBB0", {{10, 200}, {10, 13}});
    EXPECT_EQ(message(tooLarge),
              "Cluster size exceeds the protocol limit (Current size = 213, Maximum size = 212). Tags: T0, T1\n");
}

// The next member starts after the previous one's size and is then aligned for its own type. MB10
// plus 1 gives byte 11, and the word type 4 moves up to MW12. M10.7 plus one bit carries into
// M11.0, and a byte after M10.0 starts at MB11. A previous size of 0 keeps the offset and changes
// just the width, as from MW10 to MD10. Timers advance by number, and a time format is kept.
TEST_F(S7AddressTest, MemberAddressesOfStructures) {
    struct Case {
        const char* address;
        int32_t type;
        uint32_t previous;
        int result;
        const char* next;
    } cases[] = {
        {"MB10", 4, 1, 0, "Addr=MW12|"},
        {"M10.0", 0, 1, 0, "Addr=M10.1|"},
        {"M10.7", 0, 1, 0, "Addr=M11.0|"},
        {"M10.0", 2, 1, 0, "Addr=MB11|"},
        {"MW10", 6, 0, 0, "Addr=MD10|"},
        {"DB1.DBW0", 2, 4, 0, "Addr=DB1.DBB4|"},
        {"T3", 6, 4, 0, "Addr=T4|"},
        {"MW4,T1S", 4, 2, 0, "Addr=MW6,T1S|"},
        {"MW4", 8, 2, -1, ""},
        {"MW4", 8, 0, -1, ""},
        {"DB2.DBB1", 10, 1, 0, "Addr=DB2.DBB2|"},
    };
    for (const Case& c : cases) {
        MyS7Address a;
        ASSERT_TRUE(a.Parse(c.address)) << c.address;
        // Starts empty for each case; the refused type 8 expects it to be still empty after the
        // call.
        std::string out;
        EXPECT_EQ(a.MakeMemberAddress(out, c.type, c.previous), c.result) << c.address;
        EXPECT_EQ(out, c.next) << c.address << " type " << c.type;
    }
}

TEST_F(S7AddressTest, OrderingDistanceAndTheWriteRule) {
    // The lambda returns a value, so it has to use EXPECT: a failing ASSERT contains a plain
    // return, which would not compile here.
    auto parse = [](const char* t) {
        MyS7Address a;
        EXPECT_TRUE(a.Parse(t)) << t;
        return a;
    };
    MyS7Address m0 = parse("MW0"), m4 = parse("MW4"), b10 = parse("M1.2"), b00 = parse("M0.3");
    // Distances are in bits: 4 bytes are 32, M1.2 less M0.3 is 10 - 3 = 7, and three timers are 3
    // * 16 = 48.
    EXPECT_EQ(m4.Distance(m0), 32);
    EXPECT_TRUE(m0.IsLess(m4));
    EXPECT_FALSE(m4.IsLess(m0));
    EXPECT_EQ(b10.Distance(b00), 7);
    EXPECT_TRUE(b00.IsLess(b10));
    EXPECT_EQ(parse("T5").Distance(parse("T2")), 48);
    // The offset does not matter for belonging to the same block, but another data block number,
    // format or access size separates two addresses.
    EXPECT_TRUE(parse("DB1.DBW0").IsSameBlock(parse("DB1.DBW8")));
    EXPECT_FALSE(parse("DB1.DBW0").IsSameBlock(parse("DB2.DBW0")));
    EXPECT_FALSE(parse("MW0").IsSameBlock(parse("MW0,C")));
    EXPECT_FALSE(parse("MW0").IsSameBlock(parse("MB0")));

    S7AddressRule rule;
    // A bit address is allowed for output with 0 and refused with 1, while input accepts it with
    // 1. The word address is allowed for output even with 3.
    EXPECT_TRUE(rule.Allows(b00, 0, shmi_driver_lib::OUTPUT));
    EXPECT_FALSE(rule.Allows(b00, 1, shmi_driver_lib::OUTPUT));
    EXPECT_TRUE(rule.Allows(b00, 1, shmi_driver_lib::INPUT));
    EXPECT_TRUE(rule.Allows(m0, 3, shmi_driver_lib::OUTPUT));
}

}  // namespace
