// The texts of the server's query jobs: the parameter texts that clients
// send for log, table, trace and recipe queries, and the rows the jobs send
// back (fields ended by U+0001 and rows by U+0002, or tab and line feed for
// the two mobile client kinds), the alarm rows included.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

#include <utility>
#include <vector>

namespace netjobs {

constexpr char16_t FieldEnd = 0x0001;
constexpr char16_t RowEnd = 0x0002;

// "Mobile 1.0" and "Mobile 2.0" clients read tab and line feed.
bool IsMobileClient(int clientType);

struct RowForm {
    char16_t field = FieldEnd;
    char16_t row = RowEnd;
    static RowForm For(int clientType);
};

// ---- Parameter texts: fields ended by "|", taken from the front.

// A date field: days since 30 December 1899 read at full precision; a text
// that is no number, 0 and values outside the date range mean no bound.
double ReadDateField(const CString& text);

struct HisLogQuery {
    int table = 0;  // 0 system, 1 alarms, 2 drivers, other: all three
    CString eventType, user, eventNumber;
    int comparison = 0;  // 0 none, 1 =, 2 >, other <
    double from = 0, to = 0;  // 0: no bound
    CString orderBy;
    long uniqueId = 0;
};
HisLogQuery ParseHisLogQuery(const CString& text);

struct DataLoggerQuery {
    CString name, user;
    double from = 0, to = 0;
    CString orderBy, condition, selectList, utcColumn;
};
DataLoggerQuery ParseDataLoggerQuery(const CString& text);

struct TraceQuery {
    CString variable, user;
    double from = 0, to = 0;
    CString orderBy, group, name, description;
    long onTimeStamp = 0;  // > 0: the bounds apply to the time-stamp column
};
TraceQuery ParseTraceQuery(const CString& text);

struct RecipeRequest {
    CString recipe, table, indexValue, indexColumn;
    // Column name and value text; a value starting with a quote is a text.
    std::vector<std::pair<CString, CString>> values;
};
RecipeRequest ParseRecipeRequest(const CString& text);

// A write value of a recipe request: a text (leading quote) loses every
// quote and is written as a text (isText); anything else must be a number.
// False when it is neither.
bool ReadRecipeValue(const CString& value, CString& out, bool& isText);

// ---- Rows.

// Appends one field and its separator.
void AppendField(CString& row, const CString& value, const RowForm& form);

// The first field of a log row: the local-time text, or for a client that
// sent its view settings the time column's text read as a date and written
// in the default date and time form (as it came when it reads as no date).
CString RowTimeText(const CString& localTime, const CString& time, bool viewSettings);

// A historical-log row from the result columns (index 0 = column 1).
CString HisLogRow(const std::vector<CString>& values, const CString& first, const RowForm& form, bool mobile);
// A trace row.
CString TraceRow(const std::vector<CString>& values, const CString& first, const RowForm& form, bool mobile);

// What a data-logger row needs of its definition: per column of the
// definition whether it has the quality, time-stamp and update-count
// columns, and whether it is a recipe (no reason column).
struct LoggerLayout {
    struct Column {
        bool quality = false, timeStamp = false, updates = false;
    };
    std::vector<Column> columns;
    bool recipe = false;
    int FixedCount() const { return recipe ? 4 : 5; }
};
// A data-logger row. selectList: form B (every result column after the
// fixed ones); utcColumn: in form B, the result column (0-based, -1 none)
// whose date is moved back by the station's offset from universal time.
CString DataLoggerRow(const std::vector<CString>& values, const CString& first, const LoggerLayout& layout,
                      bool selectList, int utcColumn, int stationUtcOffsetMinutes, const RowForm& form, bool mobile);

// ---- Alarm rows.

struct AlarmRowData {
    DWORD uniqueId = 0;
    CString text, help;
    SYSTEMTIME timeOn{}, timeAck{}, timeOff{}, timeReset{};
    DWORD severity = 0;
    int status = 0;  // 0 none, 1 OFF, 2 ACKOFF, 3 ON, 4 ACK
    COleDateTimeSpan totalTimeOn;
    double lastOn = 0;  // automation date, 0 while not on
    DWORD onCount = 0, ackCount = 0, resetCount = 0;
    COLORREF textColor = 0, backColor = 0, blinkTextColor = 0, blinkBackColor = 0;
    bool blinkOnNewAlarm = false;
};

struct AlarmClient {
    int clientType = 0;
    int version = 0;
    int clientUtcOffset = 0;  // minutes
    int stationUtcOffset = 0;  // minutes
};

// The status names of the mobile row ("OFF", "OFF", "OFF (ACK)", "ON", "ACK").
CString AlarmStatusName(int status);
// A threshold time as the client reads it: moved from station to client
// time and written in the default date and time form; empty when not set.
CString AlarmClientTime(const SYSTEMTIME& time, const AlarmClient& client);
// One alarm row; idOnly gives the id and the row end. now: the current
// local time (automation date) for the running total time ON.
CString FormatAlarmRow(const AlarmRowData& alarm, const AlarmClient& client, bool idOnly, double now);

}  // namespace netjobs
