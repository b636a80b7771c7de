// The hour selector's week plan: 7 days (Monday first) by 24 hours, each a
// quarter mask (bit 0 minutes 00-14 ... bit 3 minutes 45-59), or
// kHourCellUnavailable for a cell that editing never changes. The
// scheduler keeps the same plan packed: 84 bytes, 12 a day, hour 2k in the
// low and hour 2k + 1 in the high four bits of byte k.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <vector>

inline constexpr BYTE kHourCellUnavailable = 0xFF;
inline constexpr int kHourPlanDays = 7, kHourPlanHours = 24, kHourPlanPackedBytes = 84;

struct CHourWeekPlan {
    BYTE cells[kHourPlanDays][kHourPlanHours];
    CHourWeekPlan() { Fill(kHourCellUnavailable); }
    void Fill(BYTE value);
    BYTE& At(int day, int hour) { return cells[day][hour]; }
    BYTE At(int day, int hour) const { return cells[day][hour]; }

    // From the packed plan; with onlyDay 0-6 every other day becomes
    // unavailable.
    void Unpack(const BYTE* packed, int onlyDay = -1);
    // Into the packed plan. An unavailable cell keeps the four bits the
    // packed plan already holds for it, so the days (or hours) nobody could
    // edit reach the scheduler unchanged.
    void PackInto(BYTE* packed) const;

    // One click or key on a cell, a day label (hour -1), an hour header
    // (day -1) or the corner (both -1). quarterMode: the click's cycle
    // 0, 15, 1, 3, 7, 8, 12, 14, 0; else 0 and 15 swap. Unavailable cells
    // stay. False when nothing was addressed.
    bool Toggle(int hour, int day, bool quarterMode);
};

// The next mask of the click cycle; a mask outside the cycle goes to 1.
BYTE NextQuarterMask(BYTE mask);

// A time range of a day, as the list shows it.
struct CHourRange {
    CString start, end;
};
// "hh<sep>mm" of the first or last minute a cell's mask covers.
CString FormatCellTime(int hour, BYTE mask, bool start, char16_t separator = u':');
// The ranges of one day's hour row, in order.
std::vector<CHourRange> DeriveDayRanges(const CHourWeekPlan& plan, int day, char16_t separator = u':');
