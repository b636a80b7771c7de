// The hour selector's week plan: the click cycle, whole rows, columns and
// the corner, the ranges a day's row stands for, and the packed plan, whose
// bytes Python's base64 reads back as the scheduler's files hold them.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/HourWeekPlan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

CHourWeekPlan Empty() {
    CHourWeekPlan p;
    p.Fill(0);
    return p;
}

std::string Ranges(const CHourWeekPlan& p, int day) {
    std::string s;
    for (const CHourRange& r : DeriveDayRanges(p, day))
        s += (s.empty() ? "" : " ") + r.start.ToUtf8() + "-" + r.end.ToUtf8();
    return s;
}

}  // namespace

TEST(HourWeekPlan, ClicksRunTheQuarterCycleAndSpaceSwapsWholeHours) {
    CHourWeekPlan p = Empty();
    const BYTE cycle[] = {15, 1, 3, 7, 8, 12, 14, 0, 15};
    for (BYTE expected : cycle) {
        ASSERT_TRUE(p.Toggle(5, 2, true));
        EXPECT_EQ(expected, p.At(2, 5));
    }
    p.At(2, 5) = 6;  // from a stored plan, outside the cycle
    p.Toggle(5, 2, true);
    EXPECT_EQ(1, p.At(2, 5));
    p.Toggle(5, 2, false);
    EXPECT_EQ(0, p.At(2, 5));
    p.Toggle(5, 2, false);
    EXPECT_EQ(15, p.At(2, 5));
    // Outside the grid nothing is addressed.
    EXPECT_FALSE(p.Toggle(24, 0, true));
    EXPECT_FALSE(p.Toggle(0, 7, true));
}

TEST(HourWeekPlan, RowsColumnsAndTheCornerFollowTheirFirstCellAndSkipUnavailable) {
    struct Case {
        int hour, day;
        int changedDay, changedHour;  // one cell that takes the new value
        int keptDay, keptHour;  // one cell outside
    } cases[] = {
        {-1, 3, 3, 17, 4, 17},  // Thursday's label
        {9, -1, 6, 9, 6, 10},  // the 09 header
        {-1, -1, 6, 23, -1, -1},  // the corner
    };
    for (const Case& c : cases) {
        CHourWeekPlan p = Empty();
        p.At(1, 9) = kHourCellUnavailable;
        p.At(3, 5) = kHourCellUnavailable;
        p.Toggle(c.hour, c.day, true);
        EXPECT_EQ(15, p.At(c.changedDay, c.changedHour)) << c.hour << "," << c.day;
        if (c.keptDay >= 0) {
            EXPECT_EQ(0, p.At(c.keptDay, c.keptHour));
        }
        EXPECT_EQ(kHourCellUnavailable, p.At(1, 9));
        EXPECT_EQ(kHourCellUnavailable, p.At(3, 5));
        // Now the first cell is on: the same click switches the cells off.
        p.Toggle(c.hour, c.day, true);
        EXPECT_EQ(0, p.At(c.changedDay, c.changedHour));
    }
}

TEST(HourWeekPlan, DayRangesFromTheHourRow) {
    struct Case {
        std::vector<std::pair<int, BYTE>> cells;  // hour, mask on Wednesday
        const char* ranges;
    } cases[] = {
        {{}, ""},
        {{{8, 15}}, "08:00-08:59"},
        {{{8, 12}, {9, 15}, {10, 15}, {11, 3}}, "08:30-11:30"},
        {{{6, 1}, {7, 14}}, "06:00-06:15 07:15-07:59"},
        {{{22, 8}, {23, 15}}, "22:45-23:59"},
        {{{23, 15}}, "23:00-23:59"},
        {{{0, 15}, {1, 7}, {3, 15}}, "00:00-01:45 03:00-03:59"},
    };
    for (const Case& c : cases) {
        CHourWeekPlan p = Empty();
        for (auto [h, m] : c.cells) p.At(2, h) = m;
        EXPECT_EQ(c.ranges, Ranges(p, 2));
    }
}

TEST(HourWeekPlan, PackedPlanKeepsWhatNobodyCouldEditAndReadsBackInPython) {
    BYTE packed[kHourPlanPackedBytes];
    for (int i = 0; i < kHourPlanPackedBytes; ++i) packed[i] = static_cast<BYTE>(i * 37);
    CHourWeekPlan p;
    p.Unpack(packed, 2);  // the list's hour grid edits Wednesday only
    EXPECT_EQ(kHourCellUnavailable, p.At(0, 0));
    EXPECT_EQ((24 * 37) & 0x0F, p.At(2, 0));
    p.Toggle(-1, 2, true);  // Wednesday: every hour switches
    BYTE saved[kHourPlanPackedBytes];
    std::memcpy(saved, packed, sizeof saved);
    p.PackInto(saved);
    for (int i = 0; i < kHourPlanPackedBytes; ++i) {
        if (i / 12 == 2) continue;
        EXPECT_EQ(packed[i], saved[i]) << "byte " << i << " of another day";
    }
    // The bit of quarter q of hour h on day d is bit i % 8 of byte i / 8.
    auto bit = [&](int d, int h, int q) {
        const int i = (d * 24 + h) * 4 + q;
        return (saved[i / 8] >> (i % 8)) & 1;
    };
    const BYTE wednesday = (24 * 37) & 0x0F ? 0 : 15;
    for (int h = 0; h < 24; ++h) EXPECT_EQ(wednesday ? 1 : 0, bit(2, h, 3));

    // Python, from the base64 text the scheduler's file holds, finds the
    // same quarters on: Wednesday's bits, bit i % 8 of byte i / 8.
    std::string hex;
    for (BYTE b : saved) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    const std::string command =
        "python3 -c \"import base64,sys; b=base64.b64decode(base64.b64encode(bytes.fromhex(sys.argv[1]))); "
        "print(len(b), ''.join(str((b[i//8]>>(i%8))&1) for i in range(2*96, 3*96)))\" " +
        hex;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char out[512] = {};
    const size_t n = fread(out, 1, sizeof out - 1, pipe);
    pclose(pipe);
    std::string expected = "84 ";
    for (int h = 0; h < 24; ++h)
        for (int q = 0; q < 4; ++q) expected += char('0' + bit(2, h, q));
    for (int h = 0; h < 24; ++h) EXPECT_EQ(wednesday ? '1' : '0', expected[3 + h * 4 + 3]);
    EXPECT_EQ(expected + "\n", std::string(out, n));
}
