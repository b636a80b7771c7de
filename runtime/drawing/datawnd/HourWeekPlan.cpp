// The week plan of the hour selector: packing, the click cycle and the
// ranges a day's row stands for.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/HourWeekPlan.h"

#include <cstring>

void CHourWeekPlan::Fill(BYTE value) { std::memset(cells, value, sizeof cells); }

// Reads 84 bytes, 12 a day, so packed must hold the whole week even when onlyDay picks one day.
// The byte 0x3F at index 16 is day 1, k 4: hour 8 becomes 15 and hour 9 becomes 3.
void CHourWeekPlan::Unpack(const BYTE* packed, int onlyDay) {
    for (int d = 0; d < kHourPlanDays; ++d)
        for (int k = 0; k < kHourPlanHours / 2; ++k) {
            const BYTE b = packed[d * 12 + k];
            cells[d][2 * k] = b & 0x0F;
            cells[d][2 * k + 1] = b >> 4;
        }
    // Comes after the unpacking, which would otherwise overwrite the marks. An onlyDay outside 0-6
    // keeps the whole week as read.
    if (onlyDay >= 0 && onlyDay < kHourPlanDays)
        for (int d = 0; d < kHourPlanDays; ++d)
            if (d != onlyDay) std::memset(cells[d], kHourCellUnavailable, sizeof cells[d]);
}

void CHourWeekPlan::PackInto(BYTE* packed) const {
    for (int d = 0; d < kHourPlanDays; ++d)
        for (int k = 0; k < kHourPlanHours / 2; ++k) {
            // The old byte is read before it is written, so packed must already hold a plan. With
            // 0xF3 there, an unavailable low cell and 0 in the high one, the result is 0x03.
            BYTE& b = packed[d * 12 + k];
            const BYTE low = cells[d][2 * k], high = cells[d][2 * k + 1];
            const BYTE newLow = low > 15 ? (b & 0x0F) : low;
            const BYTE newHigh = high > 15 ? (b >> 4) : high;
            b = static_cast<BYTE>(newLow | (newHigh << 4));
        }
}

BYTE NextQuarterMask(BYTE mask) {
    switch (mask) {
    case 0: return 15;
    case 15: return 1;
    case 1: return 3;
    case 3: return 7;
    case 7: return 8;
    case 8: return 12;
    case 12: return 14;
    case 14: return 0;
    default: return 1;
    }
}

bool CHourWeekPlan::Toggle(int hour, int day, bool quarterMode) {
    if (hour > 23 || day > 6 || hour < -1 || day < -1) return false;
    if (hour >= 0 && day >= 0) {
        BYTE& c = cells[day][hour];
        // The cell was addressed, so the answer is true although nothing changes; the mark also
        // never reaches NextQuarterMask, which would turn it into 1.
        if (c == kHourCellUnavailable) return true;
        c = quarterMode ? NextQuarterMask(c) : (c ? 0 : 15);
        return true;
    }
    // One cell decides for the whole row, column or week: with 3 in hour 0 of a day, its label
    // clears the day, with 0 there it sets 15. quarterMode plays no part here.
    const BYTE first = cells[day < 0 ? 0 : day][hour < 0 ? 0 : hour];
    const BYTE value = first ? 0 : 15;
    for (int d = 0; d < kHourPlanDays; ++d)
        for (int h = 0; h < kHourPlanHours; ++h) {
            if ((day >= 0 && d != day) || (hour >= 0 && h != hour)) continue;
            if (cells[d][h] != kHourCellUnavailable) cells[d][h] = value;
        }
    return true;
}

// A mask not listed falls back to the full hour: 5 starts at minute 00 and ends at 59.
CString FormatCellTime(int hour, BYTE mask, bool start, char16_t separator) {
    int minute = 0;
    if (start)
        minute = mask == 14 ? 15 : mask == 12 ? 30 : mask == 8 ? 45 : 0;
    else
        minute = mask == 1 ? 15 : mask == 3 ? 30 : mask == 7 ? 45 : 59;
    const char16_t sep[2] = {separator, 0};
    return CString(plat::Format(u"%02u%s%02u", static_cast<unsigned>(hour), sep, static_cast<unsigned>(minute)));
}

std::vector<CHourRange> DeriveDayRanges(const CHourWeekPlan& plan, int day, char16_t separator) {
    std::vector<CHourRange> ranges;
    if (day < 0 || day >= kHourPlanDays) return ranges;
    auto mask = [&](int h) { return plan.At(day, h); };
    for (int h = 0; h < kHourPlanHours; ++h) {
        const BYTE m = mask(h);
        if (m < 1 || m > 15) continue;
        CHourRange r;
        r.start = FormatCellTime(h, m, true, separator);
        // Below 8 the last quarter is off, so the range ends within its hour. From 8 on it may run
        // further: 14 at hour 8, 15 at 9 and 3 at 10 give 08:15 to 10:30, and the outer loop goes
        // on at hour 11.
        if (m < 8) {
            r.end = FormatCellTime(h, m, false, separator);
        } else {
            // A run from the end of this hour: whole hours, then an hour
            // that starts on, to the day's end at most.
            while (h < 23 && mask(h + 1) == 15) ++h;
            if (h < 23 && mask(h + 1) >= 1 && mask(h + 1) <= 7) ++h;
            r.end = FormatCellTime(h, mask(h), false, separator);
        }
        ranges.push_back(r);
    }
    return ranges;
}
