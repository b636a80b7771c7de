// The S7 addresses of the MPI job: decoding and parsing of every area, width,
// bit and string form of both PLC families, the text written back, bad
// addresses refused; the request items, answer checks and data conversions.
#include "platform/platform.h"

#include "driver/app/S7Address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct SiemCase {
    const char16_t* text;
    int status, family, area, db, address, bit, type, size;
};

TEST(CSiemAddressTest, DecodesEveryAreaOfBothFamilies) {
    const SiemCase cases[] = {
        {u"mw 10", 0, 0, 0x83, 0, 10, -1, 2, 2},
        {u"MB7", 0, 0, 0x83, 0, 7, -1, 1, 1},
        {u"MD4", 0, 0, 0x83, 0, 4, -1, 3, 4},
        {u"M10.3", 0, 0, 0x83, 0, 10, 3, 0, 1},
        {u"E0.3", 0, 0, 0x81, 0, 0, 3, 0, 1},
        {u"I1.7", 0, 0, 0x81, 0, 1, 7, 0, 1},
        {u"AW4", 0, 0, 0x82, 0, 4, -1, 2, 2},
        {u"QB2", 0, 0, 0x82, 0, 2, -1, 1, 1},
        {u"PEW256", 0, 0, 0x80, 0, 256, -1, 2, 2},
        {u"PQB3", 0, 0, 0x80, 0, 3, -1, 1, 1},
        {u"DB10.DBX4.1", 0, 0, 0x84, 10, 4, 1, 0, 1},
        {u"DB5.DBW20", 0, 0, 0x84, 5, 20, -1, 2, 2},
        {u"DB5.DBD8", 0, 0, 0x84, 5, 8, -1, 3, 4},
        {u"T12", 0, 0, 0x1D, 0, 12, -1, 2, 2},
        {u"Z3", 0, 0, 0x1C, 0, 3, -1, 2, 2},
        {u"C3", 0, 0, 0x1C, 0, 3, -1, 2, 2},
        {u"MW10,T1S", 0, 0, 0x83, 0, 10, -1, 6, 2},
        {u"MW10,T0_01S", 0, 0, 0x83, 0, 10, -1, 4, 2},
        {u"MW10,C", 0, 0, 0x83, 0, 10, -1, 9, 2},
        {u"MW10,XYZ", 0, 0, 0x83, 0, 10, -1, 2, 2},
        {u"MW10:4", 0, 0, 0x83, 0, 10, -1, 2, 2},
        // Family 1 only: V memory, analog values, the S7-200 timers.
        {u"VB100", 0, 1, 0x84, 1, 100, -1, 1, 1},
        {u"VW4", 0, 1, 0x84, 1, 4, -1, 2, 2},
        {u"AI2", 0, 1, 0x06, 0, 2, -1, 2, 2},
        {u"AQ4", 0, 1, 0x07, 0, 4, -1, 2, 2},
        {u"H0", 0, 1, 0x20, 0, 0, -1, 3, 4},
        {u"SB1", 0, 1, 0x05, 0, 1, -1, 1, 1},
        // Refused by both.
        {u"XB5", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"EX0.0", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"E0.8", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"DB10.DBW", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"M", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"MW", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"M10", 523, 1, -1, -1, -1, -1, -1, -1},
        {u"MWX", 523, 1, -1, -1, -1, -1, -1, -1},
    };
    for (const SiemCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CSiemAddress a(c.text);
        EXPECT_EQ(a.Status, c.status);
        EXPECT_EQ(a.Family, c.family);
        EXPECT_EQ(a.Area, c.area);
        EXPECT_EQ(a.DBNumber, c.db);
        EXPECT_EQ(a.Address, c.address);
        EXPECT_EQ(a.Bit, c.bit);
        EXPECT_EQ(a.Type, c.type);
        EXPECT_EQ(a.Size, c.size);
    }
}

TEST(CSiemAddressTest, KeepsTheTextAndWhereTheNumberIs) {
    CSiemAddress a(u"mw 10");
    EXPECT_EQ(a.Text, u"MW10");
    EXPECT_EQ(a.NumberStart, 2);
    EXPECT_EQ(a.NumberEnd, 4);
    EXPECT_EQ(CSiemAddress(u"MW10,XYZ").UnknownSuffix, 1);
    EXPECT_EQ(CSiemAddress(u"MW10:4").Text, u"MW10");
    // No fallback when the family is set.
    CSiemAddress v(u"VB100");
    EXPECT_EQ(v.SetFamily(0), 523);
    EXPECT_EQ(v.SetFamily(1), 0);
}

struct Step7Case {
    const char16_t* text;
    bool valid;
    int family, kind, sizeClass, conversion, address, count, db, bit, shape;
    const char16_t* formatted;
};

TEST(CStep7AddressTest, ParsesAndFormatsEveryForm) {
    const Step7Case cases[] = {
        {u"M10.3", true, 0, 3, 0, 0, 10, 1, 0, 3, 2, u"M10.3"},
        {u"m 10.7:2", true, 0, 3, 0, 0, 10, 2, 0, 7, 2, u"M10.7:2"},
        {u"M10.9:3", true, 0, 3, 0, 0, 10, 3, 0, 9, 2, u"M10.9:3"},
        {u"MB10", true, 0, 3, 1, 0, 10, 1, 0, 0, 2, u"MB10"},
        {u"MB10:4", true, 0, 3, 1, 0, 10, 4, 0, 0, 0, u"MB10:4"},
        {u"MB10:20,S", true, 0, 3, 1, 0, 10, 20, 0, 0, 1, u"MB10:20,S"},
        {u"MW10", true, 0, 3, 2, 0, 10, 1, 0, 0, 2, u"MW10"},
        {u"MW10:0", true, 0, 3, 2, 0, 10, 0, 0, 0, 2, u"MW10:0"},
        {u"MD4:3", true, 0, 3, 3, 0, 4, 3, 0, 0, 0, u"MD4:3"},
        {u"EW4,C", true, 0, 1, 2, 1, 4, 1, 0, 0, 2, u"EW4,Z"},
        {u"IW4,C", true, 0, 1, 2, 1, 4, 1, 0, 0, 2, u"IW4,C"},
        {u"QW2:3,T", true, 0, 2, 2, 2, 2, 3, 0, 0, 2, u"QW2:3,T"},
        {u"AW2,T10S", true, 0, 2, 2, 6, 2, 1, 0, 0, 2, u"AW2,T10S"},
        {u"MW2,T0_1S", true, 0, 3, 2, 4, 2, 1, 0, 0, 2, u"MW2,T0_1S"},
        {u"PIW256", true, 0, 13, 2, 0, 256, 1, 0, 0, 2, u"PIW256"},
        {u"PAB3", true, 0, 14, 1, 0, 3, 1, 0, 0, 2, u"PAB3"},
        {u"PB3", true, 0, 0, 1, 0, 3, 1, 0, 0, 2, u"PB3"},
        {u"DB5.DBW20:4", true, 0, 4, 2, 0, 20, 4, 5, 0, 2, u"DB5.DBW20:4"},
        {u"DB10.DBX4.1", true, 0, 4, 0, 0, 4, 1, 10, 1, 2, u"DB10.DBX4.1"},
        {u"DB1.DBD0", true, 0, 4, 3, 0, 0, 1, 1, 0, 2, u"DB1.DBD0"},
        {u"T12:3", true, 0, 5, 2, 2, 12, 3, 0, 0, 2, u"T12:3"},
        {u"Z7", true, 0, 6, 2, 1, 7, 1, 0, 0, 2, u"Z7"},
        {u"C7:2", true, 0, 6, 2, 1, 7, 2, 0, 0, 2, u"C7:2"},
        // The S7-200.
        {u"VB100", true, 1, 4, 1, 0, 100, 1, 1, 0, 2, u"VB100"},
        {u"VW4:2", true, 1, 4, 2, 0, 4, 2, 1, 0, 2, u"VW4:2"},
        {u"AI2", true, 1, 7, 2, 0, 2, 1, 0, 0, 2, u"AI2"},
        {u"AQ4", true, 1, 8, 2, 0, 4, 1, 0, 0, 2, u"AQ4"},
        {u"SB1", true, 1, 11, 1, 0, 1, 1, 0, 0, 2, u"SB1"},
        {u"H4:2", true, 1, 12, 3, 0, 4, 2, 0, 0, 0, u"H4:2"},
        // Refused by both families.
        {u"XB5", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"MB10:2,S", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"M10.8", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"M10.3:0", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"MB10:0", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"MW10,Q", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"M-1.0", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"DB5.DBQ2", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
        {u"M", false, 1, 0, 0, 0, 0, 1, 0, 0, 2, u""},
    };
    for (const Step7Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CStep7Address a;
        EXPECT_EQ(a.SetAddress(c.text), c.valid);
        EXPECT_EQ(a.Family, c.family);
        EXPECT_EQ(a.Format(), c.formatted);
        if (!c.valid) continue;
        EXPECT_EQ(a.AreaKind, c.kind);
        EXPECT_EQ(a.SizeClass, c.sizeClass);
        EXPECT_EQ(a.Conversion, c.conversion);
        EXPECT_EQ(a.Address, c.address);
        EXPECT_EQ(a.Count, c.count);
        EXPECT_EQ(a.DBNumber, c.db);
        EXPECT_EQ(a.Bit, c.bit);
        if (c.sizeClass == 1) {
            EXPECT_EQ(a.Shape, c.shape);
        }
    }
}

TEST(CStep7AddressTest, ChangingTheFamilyParsesTheTextAgain) {
    CStep7Address a;
    ASSERT_TRUE(a.SetAddress(u"MW10"));
    EXPECT_EQ(a.SetFamily(1), 0);
    EXPECT_EQ(a.Format(), u"MW10");
    CStep7Address h;
    ASSERT_TRUE(h.SetAddress(u"H4"));
    EXPECT_EQ(h.SetFamily(1), 0);  // the H form reads back
    CStep7Address db;
    ASSERT_TRUE(db.SetAddress(u"DB5.DBW2"));
    EXPECT_EQ(db.SetFamily(1), 0);
    EXPECT_EQ(db.Format(), u"VW2");  // the S7-200 knows one data block
    CStep7Address periphery;
    ASSERT_TRUE(periphery.SetAddress(u"PIW2"));
    EXPECT_EQ(periphery.SetFamily(1), 523);
    EXPECT_FALSE(periphery.Valid);
}

std::vector<uint8_t> ReadItem(const char16_t* text) {
    CStep7Address a;
    EXPECT_TRUE(a.SetAddress(text));
    std::vector<uint8_t> out(10);
    a.BuildReadItem(out.data());
    return out;
}

TEST(CStep7AddressTest, RequestItems) {
    using V = std::vector<uint8_t>;
    EXPECT_EQ(ReadItem(u"DB5.DBW20:4"), (V{0x10, 0x02, 0x00, 0x08, 0x00, 0x05, 0x84, 0x00, 0x00, 0xA0}));
    EXPECT_EQ(ReadItem(u"T12:3"), (V{0x10, 0x1D, 0x00, 0x03, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x0C}));
    EXPECT_EQ(ReadItem(u"M10.3"), (V{0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x50}));
    EXPECT_EQ(ReadItem(u"M10.7:2"), (V{0x10, 0x02, 0x00, 0x02, 0x00, 0x00, 0x83, 0x00, 0x00, 0x50}));
    EXPECT_EQ(ReadItem(u"VB100"), (V{0x10, 0x02, 0x00, 0x01, 0x00, 0x01, 0x84, 0x00, 0x03, 0x20}));
    EXPECT_EQ(ReadItem(u"AI2"), (V{0x10, 0x02, 0x00, 0x02, 0x00, 0x00, 0x06, 0x00, 0x00, 0x10}));

    CStep7Address bit;
    ASSERT_TRUE(bit.SetAddress(u"M10.6:4"));
    uint8_t item[10];
    bit.BuildWriteItem(item, 3);  // bit 9 of the block: byte 11, bit 1
    EXPECT_EQ(item[1], 1);
    EXPECT_EQ((item[7] << 16) | (item[8] << 8) | item[9], 11 * 8 + 1);
    CStep7Address invalid;
    invalid.BuildReadItem(item);
    EXPECT_EQ(item[0], 0x10);
    EXPECT_EQ(item[1], 0);
    uint8_t head[4];
    EXPECT_EQ(invalid.BuildWriteDataHead(head, 2), -1);
}

TEST(CStep7AddressTest, AnswersAndWriteHeads) {
    CStep7Address words;
    ASSERT_TRUE(words.SetAddress(u"MW10:2"));
    int length = -1;
    const uint8_t good[4] = {0xFF, 4, 0x00, 0x20};
    EXPECT_TRUE(words.CheckResponseItem(good, 4, length));
    EXPECT_EQ(length, 4);
    const uint8_t refused[4] = {0x0A, 0, 0, 0};
    EXPECT_FALSE(words.CheckResponseItem(refused, 4, length));
    EXPECT_EQ(length, 0);
    const uint8_t shorter[4] = {0xFF, 4, 0x00, 0x10};
    EXPECT_FALSE(words.CheckResponseItem(shorter, 4, length));

    uint8_t head[4];
    EXPECT_EQ(words.BuildWriteDataHead(head, 4), 4);
    EXPECT_EQ(head[1], 4);
    EXPECT_EQ((head[2] << 8) | head[3], 32);
    CStep7Address bit;
    ASSERT_TRUE(bit.SetAddress(u"M1.2"));
    EXPECT_EQ(bit.BuildWriteDataHead(head, 1), 1);
    EXPECT_EQ(head[1], 3);
    EXPECT_EQ(bit.BuildWriteDataHead(head, 10), 2);
    CStep7Address timer;
    ASSERT_TRUE(timer.SetAddress(u"T1"));
    EXPECT_EQ(timer.BuildWriteDataHead(head, 2), 2);
    EXPECT_EQ(head[1], 9);
}

TEST(CStep7AddressTest, DataConversions) {
    // S5TIME.
    CStep7Address time;
    ASSERT_TRUE(time.SetAddress(u"MW0,T"));
    const uint8_t plc[2] = {0x21, 0x23};
    uint32_t ms = 0;
    time.DecodeData(reinterpret_cast<uint8_t*>(&ms), plc);
    EXPECT_EQ(ms, 123000u);
    const uint8_t badDigit[2] = {0x21, 0x2A};
    time.DecodeData(reinterpret_cast<uint8_t*>(&ms), badDigit);
    EXPECT_EQ(ms, 0u);
    struct {
        uint32_t ms;
        uint16_t word;
    } const times[] = {{123000, 0x2123}, {5, 0x0000}, {9999, 0x0999}, {99999, 0x1999}, {50000000, 0x3999}};
    for (const auto& t : times) {
        uint8_t out[2] = {0xEE, 0xEE};
        time.EncodeData(out, reinterpret_cast<const uint8_t*>(&t.ms), 4);
        EXPECT_EQ((out[0] << 8) | out[1], t.word) << t.ms;
    }
    // BCD counters, limited to 999.
    CStep7Address counter;
    ASSERT_TRUE(counter.SetAddress(u"Z1"));
    uint16_t value = 1500;
    uint8_t out[2] = {0, 0};
    counter.EncodeData(out, reinterpret_cast<const uint8_t*>(&value), 2);
    EXPECT_EQ((out[0] << 8) | out[1], 0x0999);
    const uint8_t bcd[2] = {0x01, 0x23};
    counter.DecodeData(reinterpret_cast<uint8_t*>(&value), bcd);
    EXPECT_EQ(value, 123);
    // Plain words and double words are big-endian on the PLC.
    CStep7Address words;
    ASSERT_TRUE(words.SetAddress(u"MW0:2"));
    const uint8_t two[4] = {0x12, 0x34, 0xAB, 0xCD};
    uint16_t host[2] = {0, 0};
    words.DecodeData(reinterpret_cast<uint8_t*>(host), two);
    EXPECT_EQ(host[0], 0x1234);
    EXPECT_EQ(host[1], 0xABCD);
    CStep7Address dword;
    ASSERT_TRUE(dword.SetAddress(u"MD0"));
    const uint8_t four[4] = {0x01, 0x02, 0x03, 0x04};
    uint32_t d = 0;
    dword.DecodeData(reinterpret_cast<uint8_t*>(&d), four);
    EXPECT_EQ(d, 0x01020304u);
    // Bits: one host byte each, from the bit position on.
    CStep7Address bits;
    ASSERT_TRUE(bits.SetAddress(u"M10.3"));
    EXPECT_EQ(bits.GetDataSize(), 1);
    uint8_t bitOut = 0xFF;
    const uint8_t byte = 0x08;
    bits.DecodeData(&bitOut, &byte);
    EXPECT_EQ(bitOut, 1);
    CStep7Address twoBits;
    ASSERT_TRUE(twoBits.SetAddress(u"M10.7:2"));
    EXPECT_EQ(twoBits.GetDataSize(), 2);
    const uint8_t across[2] = {0x80, 0x01};
    uint8_t pair[2] = {0, 0};
    twoBits.DecodeData(pair, across);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 1);
}

TEST(CStep7AddressTest, SteppingAndCounts) {
    CStep7Address a;
    ASSERT_TRUE(a.SetAddress(u"MB11"));
    ASSERT_TRUE(a.StepToNext(4, false));
    EXPECT_EQ(a.Format(), u"MW12");
    ASSERT_TRUE(a.StepToNext(0, false));
    EXPECT_EQ(a.Format(), u"M14.0");
    ASSERT_TRUE(a.StepToNext(0, false));
    EXPECT_EQ(a.Format(), u"M14.1");
    ASSERT_TRUE(a.StepToNext(1, true));  // kept bit class: next byte
    EXPECT_EQ(a.Format(), u"M15.0");
    EXPECT_FALSE(a.StepToNext(9, false));

    CStep7Address b;
    ASSERT_TRUE(b.SetAddress(u"M10.6"));
    b.Advance(3);
    EXPECT_EQ(b.Address, 11);
    EXPECT_EQ(b.Bit, 1);
    b.Advance(-3);
    EXPECT_EQ(b.Address, 10);
    EXPECT_EQ(b.Bit, 6);
    b.Advance(-7);
    EXPECT_EQ(b.Address, 9);
    EXPECT_EQ(b.Bit, 7);

    CStep7Address t;
    ASSERT_TRUE(t.SetAddress(u"T1"));
    t.SetCountFromBytes(12);
    EXPECT_EQ(t.Count, 3);
    CStep7Address w;
    ASSERT_TRUE(w.SetAddress(u"MW0"));
    w.SetCountFromBytes(1);
    EXPECT_FALSE(w.Valid);
}

}  // namespace
