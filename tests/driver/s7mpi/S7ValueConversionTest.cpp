// Value conversions between the library's little-endian tag values and the
// PLC's big-endian words, BCD counts, S5 times and bits, both ways; and the
// S7 settings with their range rules.
#include "platform/platform.h"

#include "driver/s7mpi/MyS7DriverFactory.h"
#include "driver/s7mpi/S7ValueConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace s7mpi;
using Bytes = std::vector<uint8_t>;

namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros cannot stand in a function that returns a value.
// After a parse failure the test therefore goes on with the address as it is.
MyS7Address Parse(const char* text) {
    MyS7Address a;
    EXPECT_TRUE(a.Parse(text)) << text;
    return a;
}

// The address decides the layout, not the tag: four bytes at MD4 are reversed as one double word,
// while at MW4 they are two words, each swapped on its own. A timer address takes milliseconds and
// picks the finest base whose count fits in 999: 50000 ms is 5000 steps of 10 ms, too many, so it
// becomes 500 steps of 100 ms. Addresses with a suffix such as T1S have a fixed base.
TEST(S7ValueConversion, EncodeToThePlc) {
    struct Case {
        const char* address;
        uint32_t tagSize;
        Bytes value;  // little-endian, as the library holds it
        Bytes plc;
    } cases[] = {
        {"MW10", 2, {0x34, 0x12}, {0x12, 0x34}},
        {"MD4", 4, {0xB0, 0xB1, 0xB2, 0xB3}, {0xB3, 0xB2, 0xB1, 0xB0}},
        {"MW4", 4, {0xB0, 0xB1, 0xB2, 0xB3}, {0xB1, 0xB0, 0xB3, 0xB2}},
        {"MB0", 3, {1, 2, 3}, {1, 2, 3}},
        {"C5", 2, {0xD2, 0x04}, {0x09, 0x99}},  // 1234 is limited to 999
        {"MW0,C", 2, {0x7B, 0x00}, {0x01, 0x23}},  // 123
        {"T1", 4, {0xC4, 0x09, 0, 0}, {0x02, 0x50}},  // 2500 ms: base 0, 250
        {"T1", 4, {0xF0, 0x49, 0x02, 0}, {0x21, 0x50}},  // 150000 ms: base 2, 150
        {"T1", 4, {0x00, 0x2D, 0x31, 0x01}, {0x39, 0x99}},  // 20000000 ms: base 3, limited
        {"T1", 4, {0x50, 0xC3, 0, 0}, {0x15, 0x00}},  // 50000 ms: base 1, 500
        {"MW0,T1S", 2, {45, 0}, {0x20, 0x45}},
        {"MW0,T0_01S", 2, {0xE9, 0x03}, {0x00, 0x01}},  // 1001 counts modulo 1000
        {"MW0,T10S", 2, {7, 0}, {0x30, 0x07}},
    };
    for (const Case& c : cases) {
        MyS7Address a = Parse(c.address);
        uint32_t n = ElementCount(a, c.tagSize);
        Bytes value = c.value;
        // Pads with zeros so the buffer has at least the size the conversion works on.
        value.resize(std::max<size_t>(value.size(), ValueBytes(a, n)), 0);
        // 0xEE occurs in no expected result, so a byte the encoder leaves out shows up in the
        // comparison.
        Bytes plc(c.plc.size(), 0xEE);
        EncodeElements(a, n, value.data(), plc.data(), 0);
        EXPECT_EQ(plc, c.plc) << c.address;
    }
}

// The base is taken from the PLC word, not from the address: 0x3012 read through T1S is 12 steps
// of 10 s and gives 120. Converting to a coarser unit drops the remainder, so 5 s in units of 10 s
// is 0.
TEST(S7ValueConversion, DecodeFromThePlc) {
    struct Case {
        const char* address;
        uint32_t tagSize;
        Bytes plc;
        Bytes value;
    } cases[] = {
        {"MW10", 2, {0x12, 0x34}, {0x34, 0x12}},
        {"MD4", 4, {0xB3, 0xB2, 0xB1, 0xB0}, {0xB0, 0xB1, 0xB2, 0xB3}},
        {"DB1.DBW0", 4, {0xB1, 0xB0, 0xB3, 0xB2}, {0xB0, 0xB1, 0xB2, 0xB3}},
        {"C5", 2, {0x01, 0x23}, {123, 0}},
        {"C5", 2, {0x0A, 0x00}, {0, 0}},  // a digit above 9 reads as 0
        {"MW0,C", 2, {0x09, 0x99}, {0xE7, 0x03}},
        {"T1", 4, {0x02, 0x50}, {0xC4, 0x09, 0, 0}},
        {"T1", 4, {0x30, 0x12}, {0xC0, 0xD4, 0x01, 0}},  // 12 x 10 s = 120000 ms
        {"MW0,T1S", 2, {0x30, 0x12}, {120, 0}},
        {"MW0,T0_1S", 2, {0x11, 0x23}, {123, 0}},  // 123 x 100 ms in units of 100 ms
        {"MW0,T10S", 2, {0x20, 0x05}, {0, 0}},  // 5 s in units of 10 s
    };
    for (const Case& c : cases) {
        MyS7Address a = Parse(c.address);
        uint32_t n = ElementCount(a, c.tagSize);
        Bytes value(std::max<size_t>(c.value.size(), ValueBytes(a, n)), 0xEE);
        DecodeElements(a, n, c.plc.data(), 0, value.data());
        // The buffer may be larger than the tag, so only the tag's own bytes are compared.
        value.resize(c.value.size());
        EXPECT_EQ(value, c.value) << c.address;
    }
}

TEST(S7ValueConversion, BitsAtAnyPosition) {
    MyS7Address a = Parse("M0.3");
    // Four bits from bit 6 on: across the byte boundary, neighbours kept.
    Bytes plc{0x00, 0xFF};
    Bytes value{1, 0, 1, 0};
    // The start bit is the last argument, 6, and not the 3 of the parsed address. Bits 6 and 7 of
    // the first byte become 1 and 0, giving 0x40; bits 0 and 1 of the second become 1 and 0,
    // turning 0xFF into 0xFD.
    EncodeElements(a, 4, value.data(), plc.data(), 6);
    EXPECT_EQ(plc, (Bytes{0x40, 0xFD}));
    // Filled with 9, so that each element must really be written as 0 or 1.
    Bytes back(4, 9);
    DecodeElements(a, 4, plc.data(), 6, back.data());
    EXPECT_EQ(back, value);
}

// Sizes are set in bytes, but the two merge limits are kept in bits: the default 1696 is 212 * 8,
// and an aggregation limit of 10 becomes 80. A value out of range falls back to the default
// instead of the nearest bound: a threshold of 213 gives 40, while 212 is accepted and gives 1696.
// Zero is refused for the sizes yet valid for the retries.
TEST(S7ValueConversion, SettingsAndTheirRangeRules) {
    struct Case {
        shmi_driver_lib::SettingsMap map;
        uint32_t maxTransaction, aggregationBits, thresholdBits, remote, retries, timeout;
    } cases[] = {
        {{}, 212, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MaxTransactionSize", "0"}}, 212, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MaxTransactionSize", "300"}}, 212, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MaxTransactionSize", "100"}}, 100, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MinimumJobThreshold", "0"}}, 212, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MinimumJobThreshold", "213"}}, 212, 1696, 40, 2, 1, 5000},
        {{{"GeneralSettings.MinimumJobThreshold", "212"}}, 212, 1696, 1696, 2, 1, 5000},
        {{{"GeneralSettings.AggregationLimit", "10"}}, 212, 80, 40, 2, 1, 5000},
        {{{"DeviceStationSettings.RemoteDeviceID", "258"}}, 212, 1696, 40, 258, 1, 5000},
        {{{"Name.MaxRetries", "0"}, {"Name.GenericRxTimeout", "abc"}}, 212, 1696, 40, 2, 0, 5000},
        {{{"Name.GenericRxTimeout", "250"}}, 212, 1696, 40, 2, 1, 250},
    };
    for (const Case& c : cases) {
        S7Settings s = ReadS7Settings(c.map);
        std::string key = c.map.empty() ? "defaults" : c.map.begin()->first + "=" + c.map.begin()->second;
        EXPECT_EQ(s.maxTransactionSize, c.maxTransaction) << key;
        EXPECT_EQ(s.aggregationLimitBits, c.aggregationBits) << key;
        EXPECT_EQ(s.minimumJobThresholdBits, c.thresholdBits) << key;
        EXPECT_EQ(s.remoteDeviceId, c.remote) << key;
        // 258 is kept whole in the settings, while its low byte is 2.
        EXPECT_EQ(uint8_t(s.remoteDeviceId), uint8_t(c.remote)) << key;
        EXPECT_EQ(s.maxRetries, c.retries) << key;
        EXPECT_EQ(s.rxTimeoutMs, c.timeout) << key;
    }
    // The bus reads leading digits: "abc" is 0, a missing key its default.
    shmi_driver_lib::SettingsMap bus{{"MPIDriverSettings.HighestMPIAddress", "abc"},
                                     {"MPIDriverSettings.LocalDeviceID", "7x"}};
    // Differs from the station settings above, where "abc" as a timeout gives the default of 5000.
    EXPECT_EQ(ReadLeadingDigits(bus, "MPIDriverSettings.HighestMPIAddress", 31), 0u);
    EXPECT_EQ(ReadLeadingDigits(bus, "MPIDriverSettings.LocalDeviceID", 1), 7u);
    EXPECT_EQ(ReadLeadingDigits({}, "MPIDriverSettings.HighestMPIAddress", 31), 31u);
}

}  // namespace
