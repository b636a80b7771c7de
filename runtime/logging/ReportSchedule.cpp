// The record-on-time schedule of a data logger, its recording conditions and
// the manager's step that also writes the Record and Reset variables back.
#include "platform/platform.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarObj.h"

#include <atomic>

namespace {

std::atomic<CReport::Clock> g_clock{nullptr};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    switch (month) {
    case 2: return IsLeap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// Carries hours into days, days into months and months into years.
void NormaliseDays(SYSTEMTIME& t, unsigned hours) {
    unsigned day = t.wDay + hours / 24;
    t.wHour = WORD(hours % 24);
    unsigned month = t.wMonth, year = t.wYear;
    while (month >= 1 && month <= 12 && day > unsigned(DaysInMonth(int(year), int(month)))) {
        day -= unsigned(DaysInMonth(int(year), int(month)));
        if (++month > 12) {
            year += month / 12;
            month %= 12;
        }
    }
    t.wDay = WORD(day);
    t.wMonth = WORD(month);
    t.wYear = WORD(year);
}

double ToDate(const SYSTEMTIME& t) {
    COleDateTime d(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return d.m_dt + (d.m_dt >= 0 ? 1 : -1) * t.wMilliseconds / 86400000.0;
}

}  // namespace

void CReport::SetClock(Clock clock) { g_clock = clock; }

void CReport::GetNow(SYSTEMTIME& now) {
    if (Clock clock = g_clock.load())
        clock(now);
    else
        GetLocalTime(&now);
}

int CompareSystemTimes(const SYSTEMTIME* a, const SYSTEMTIME* b) {
    FILETIME fa, fb;
    if (SystemTimeToFileTime(a, &fa) && SystemTimeToFileTime(b, &fb) && CompareFileTime(&fa, &fb) >= 0) return -1;
    const WORD SYSTEMTIME::*const fields[] = {&SYSTEMTIME::wYear,        &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                              &SYSTEMTIME::wHour,        &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                              &SYSTEMTIME::wMilliseconds};
    for (auto field : fields) {
        if (b->*field < a->*field) return -1;
        if (a->*field < b->*field) return 1;
    }
    return 0;
}

BOOL CReport::IsRecordingEnabled(const SYSTEMTIME* time) {
    if (!Enabled) return FALSE;
    const CDBVariablePlusBit& enable = VariableRefs[REPORT_VAR_ENABLETIME];
    if (CDBVariableObj* v = enable.Variable) {
        const double value = enable.Bit != 255 ? v->GetBitAsDouble(enable.Bit) : v->GetValueAsDouble();
        if (value == 0.0) return FALSE;
    }
    if (RecordOnQualityGood)
        for (CReportColumn* column : Columns)
            if (CDBVariableObj* v = column->VariableRef.Variable)
                if ((v->GetQuality() & 0xC0) != 0xC0) return FALSE;
    if (EnableTimeFromTo && time) {
        const int h = time->wHour, m = time->wMinute;
        const int fromH = EnableTimeFrom.GetHour(), fromM = EnableTimeFrom.GetMinute();
        const int toH = EnableTimeTo.GetHour(), toM = EnableTimeTo.GetMinute();
        if (h < fromH || (h == fromH && m < fromM)) return FALSE;
        if (h < toH) return TRUE;
        if (h > toH) return FALSE;
        return m <= toM;
    }
    return TRUE;
}

void CReport::AlignRecordTime() {
    SYSTEMTIME& t = NextRecordTime;
    unsigned ms = t.wMilliseconds, s = t.wSecond, min = t.wMinute, h = t.wHour;
    if (TimeRecMsec)
        ms = ms + TimeRecMsec - ms % TimeRecMsec;
    else
        ms = 0;
    s += ms / 1000;
    ms %= 1000;
    if (TimeRecSec)
        s = s + TimeRecSec - s % TimeRecSec;
    else if (TimeRecMin)
        s = 0;
    min += s / 60;
    s %= 60;
    if (TimeRecMin)
        min = min + TimeRecMin - min % TimeRecMin;
    else if (TimeRecHour)
        min = 0;
    h += min / 60;
    min %= 60;
    if (TimeRecHour) h += TimeRecHour;
    t.wMilliseconds = WORD(ms);
    t.wSecond = WORD(s);
    t.wMinute = WORD(min);
    NormaliseDays(t, h);
}

void CReport::AddRecordInterval() {
    SYSTEMTIME& t = NextRecordTime;
    unsigned ms = t.wMilliseconds + TimeRecMsec;
    unsigned s = t.wSecond + TimeRecSec + ms / 1000;
    ms %= 1000;
    unsigned min = t.wMinute + TimeRecMin + s / 60;
    s %= 60;
    unsigned h = t.wHour + TimeRecHour + min / 60;
    min %= 60;
    t.wMilliseconds = WORD(ms);
    t.wSecond = WORD(s);
    t.wMinute = WORD(min);
    NormaliseDays(t, h);
}

void CReport::OnManagerStep() {
    if (!IsRecipe && RecordOnTime) {
        GetNow(LastManagerStep);
        if (!IsRecordingEnabled(&LastManagerStep)) {
            ScheduleSuspended = true;
        } else {
            const double period =
                (TimeRecHour * 3600.0 + TimeRecMin * 60.0 + TimeRecSec + (TimeRecMsec ? 1 : 0)) / 86400.0;
            // A next time more than one period ahead means the wall clock went
            // back: waiting for it would stop the logger for as long as the step.
            const bool clockStepBack = ToDate(NextRecordTime) - ToDate(LastManagerStep) > period + 0.5 / 86400000.0;
            if (ScheduleSuspended || clockStepBack) {
                ScheduleSuspended = false;
                GetNow(NextRecordTime);
                AlignRecordTime();
            }
            if (CompareSystemTimes(&LastManagerStep, &NextRecordTime) == -1) {
                const CString reason = ReasonTimeOn();
                QueueDataLoggerEntry(&LastManagerStep, &reason);
                const double lateness = ToDate(LastManagerStep) - ToDate(NextRecordTime);
                if (lateness >= period) {
                    GetNow(NextRecordTime);
                    AlignRecordTime();
                } else {
                    AddRecordInterval();
                }
            }
        }
    }
    for (;;) {
        std::pair<CDBVariableObj*, BYTE> item;
        {
            std::lock_guard guard(ResetListLock);
            if (ResetList.empty()) break;
            item = ResetList.front();
            ResetList.erase(ResetList.begin());
        }
        item.first->SetValueOfBit(0.0, item.second, this, 0);
    }
}
