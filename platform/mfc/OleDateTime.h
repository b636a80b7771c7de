// COleDateTime and COleDateTimeSpan: the framework's date class over an OLE
// DATE, with a status (valid, invalid, null) that every operation carries on.
#pragma once

#include "platform/win32/DateNumber.h"
#include "platform/win32/Locale.h"
#include "platform/mfc/String.h"

#include <ctime>

class COleDateTimeSpan;

class COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    COleDateTime() : m_dt(0), m_status(valid) {}
    COleDateTime(DATE dtSrc) : m_dt(dtSrc), m_status(plat::IsValidDate(dtSrc) ? valid : invalid) {}
    // time_t and FILETIME are instants; they become local time, whole seconds
    // for time_t, milliseconds for FILETIME.
    COleDateTime(time_t timeSrc);
    COleDateTime(const SYSTEMTIME& systimeSrc);
    COleDateTime(const FILETIME& filetimeSrc);
    COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);

    // Local time now, whole seconds.
    static COleDateTime GetCurrentTime();

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // Return 0 (valid) on success, else the status becomes invalid.
    int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
    int SetDate(int nYear, int nMonth, int nDay) { return SetDateTime(nYear, nMonth, nDay, 0, 0, 0); }
    int SetTime(int nHour, int nMin, int nSec) { return SetDateTime(1899, 12, 30, nHour, nMin, nSec); }

    bool GetAsSystemTime(SYSTEMTIME& sysTime) const;

    // Fields, or -1 when the date is not valid. Day of week: 1 = Sunday.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;
    int GetDayOfYear() const;

    operator DATE() const { return m_dt; }

    bool operator==(const COleDateTime& date) const;
    bool operator!=(const COleDateTime& date) const { return !(*this == date); }
    bool operator<(const COleDateTime& date) const;
    bool operator>(const COleDateTime& date) const { return date < *this; }
    bool operator<=(const COleDateTime& date) const { return !(date < *this); }
    bool operator>=(const COleDateTime& date) const { return !(*this < date); }

    COleDateTime operator+(const COleDateTimeSpan& dateSpan) const;
    COleDateTime operator-(const COleDateTimeSpan& dateSpan) const;
    COleDateTime& operator+=(const COleDateTimeSpan& dateSpan) { return *this = *this + dateSpan; }
    COleDateTime& operator-=(const COleDateTimeSpan& dateSpan) { return *this = *this - dateSpan; }
    COleDateTimeSpan operator-(const COleDateTime& date) const;

    // Parses the locale's date and time forms (numeric dates in the
    // locale's order, ISO yyyy-mm-dd, month names, 12- and 24-hour times).
    // False and status invalid when the text is no date.
    bool ParseDateTime(LPCTSTR lpszDate, DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT);

    // strftime-style codes (%Y %m %d %H %M %S %y %b %B %a %A %j %p %c %x %X
    // %w %U %W %I %z %Z %%, '#' drops leading zeros / picks the long form).
    // Invalid dates give "Invalid DateTime", null ones an empty text.
    CString Format(LPCTSTR lpszFormat) const;
    // The locale's short date and time (time only when the date part is 0,
    // date only when the time is midnight).
    CString Format(DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT) const;

    DATE m_dt;
    DateTimeStatus m_status;
};

class COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() : m_span(0), m_status(valid) {}
    COleDateTimeSpan(double dblSpanSrc) : m_span(dblSpanSrc), m_status(std::isfinite(dblSpanSrc) ? valid : invalid) {}
    COleDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) { SetDateTimeSpan(lDays, nHours, nMins, nSecs); }

    void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs);
    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    double GetTotalDays() const { return m_span; }
    double GetTotalHours() const { return m_span * 24; }
    double GetTotalMinutes() const { return m_span * 24 * 60; }
    double GetTotalSeconds() const { return m_span * 24 * 60 * 60; }
    // Components of the span rounded to whole seconds; negative spans give
    // negative components.
    LONG GetDays() const;
    LONG GetHours() const;
    LONG GetMinutes() const;
    LONG GetSeconds() const;

    operator double() const { return m_span; }

    bool operator==(const COleDateTimeSpan& s) const { return m_status == s.m_status && m_span == s.m_span; }
    bool operator!=(const COleDateTimeSpan& s) const { return !(*this == s); }
    bool operator<(const COleDateTimeSpan& s) const { return m_span < s.m_span; }
    bool operator>(const COleDateTimeSpan& s) const { return m_span > s.m_span; }
    bool operator<=(const COleDateTimeSpan& s) const { return m_span <= s.m_span; }
    bool operator>=(const COleDateTimeSpan& s) const { return m_span >= s.m_span; }

    COleDateTimeSpan operator+(const COleDateTimeSpan& s) const;
    COleDateTimeSpan operator-(const COleDateTimeSpan& s) const;
    COleDateTimeSpan operator-() const;
    COleDateTimeSpan& operator+=(const COleDateTimeSpan& s) { return *this = *this + s; }
    COleDateTimeSpan& operator-=(const COleDateTimeSpan& s) { return *this = *this - s; }

    // %D days, %H hours, %M minutes, %S seconds (two digits), %% a percent.
    CString Format(LPCTSTR lpszFormat) const;

    double m_span;
    DateTimeSpanStatus m_status;
};

namespace plat {

// Day and month names for COleDateTime::Format; the locale layer installs
// its own. index: weekday 0 = Sunday, month 0 = January. nullptr = English.
struct DateNames {
    const char16_t* (*dayName)(int index, bool abbreviated);
    const char16_t* (*monthName)(int index, bool abbreviated);
};
void SetDateNames(const DateNames* names);

// The locale ParseDateTime and Format(DWORD) use for LANG_USER_DEFAULT.
void SetUserDefaultDateLocale(LCID lcid);

}  // namespace plat
