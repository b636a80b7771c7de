// Value, number and date formatting: digit masks written by example with the
// letter x, printf masks, the locale's separators for display, "." for
// storage, and the date, time and duration texts of logs and tables.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

// Variable types that some functions take to give integer variables implied
// decimals (an integer shown with d decimals holds the value times 10^d).
enum eVariableType : int {
    VT_BIT_VAR = 0,
    VT_SIGNBYTE_VAR = 1,
    VT_BYTE_VAR = 2,
    VT_SIGNWORD_VAR = 3,
    VT_WORD_VAR = 4,
    VT_SIGNDWORD_VAR = 5,
    VT_DWORD_VAR = 6,
    VT_FLOAT_VAR = 7,
    VT_DOUBLE_VAR = 8,
    VT_STRING_VAR = 9,
    VT_ARRAY_VAR = 10,
    VT_STRUCT_VAR = 11,
};

// A mask as a printf real format. A digit mask (first character 'x') gives
// "%0<width>.<d>f" plus its suffix; any other mask is a printf format kept
// as it is (isDigitMask false, d 0).
struct DigitMask {
    bool isDigitMask = false;
    bool hasPoint = false;
    std::u16string format;  // the value's conversion, suffix included
    int decimals = 0;
    int groupSize = 0;
};
DigitMask ParseDigitMask(const CString& mask);

// Inserts the separator into the first run of digits every groupSize digits
// from its end.
void ApplyDigitGrouping(std::u16string& text, int groupSize, char16_t separator);

// Display text: the locale's decimal separator, optional grouping.
void FormatFloatWithMask(double value, const CString& mask, int varType, CString& out, BOOL grouping);
// Value text: "." decimals; integer types with a decimal mask are scaled up
// and the scaled value is stored back into value.
void FormatNumberWithMask(double& value, const CString& mask, int varType, CString& out);
// A typed number in display form to display text or value text. The number
// is read as a double, so that 123456789 stays 123456789.
// FALSE, with out empty, when a numeric type is given a text holding no
// number.
BOOL ParseFloatString(const CString& in, const CString& mask, int varType, CString& out, BOOL grouping);
BOOL ParseNumberString(const CString& in, const CString& mask, int varType, CString& out);
void ParseValueWithMask(double value, const CString& mask, int varType, double& out);
BOOL IsNumericText(const CString& text, BOOL digitsOnly);

// Text of a scalar or one-dimensional array VARIANT for storage, traces and
// transmission.
void FormatVariantValue(VARIANT value, CString& out, const CString& offText, const CString& onText,
                        const CString& mask);

// "yyyy-mm-dd hh:mm:ss[.mmm]"; empty for an all-zero SYSTEMTIME.
CString SystemTimeToString(const SYSTEMTIME& st, BOOL withMilliseconds);
// The ISO format, "UseHTTPTime", the locale's default (empty format) or
// strftime codes; anything else falls back to SystemTimeToString. Raises
// CInvalidArgException for an HTTP date of an impossible SYSTEMTIME.
CString FormatSystemTime(const SYSTEMTIME& st, const CString& format);
CString VariantTimeToString(DATE date, const CString& format);
// %D %H %M %S; an unusable format gives the fallback, else "%D,%H:%M:%S".
CString FormatDuration(const COleDateTimeSpan& span, const CString& format, const CString& fallback);
// The same with the program's text of fallbackId as the fallback, looked up
// only when the format is unusable.
CString FormatDuration(const COleDateTimeSpan& span, const CString& format, UINT fallbackId);
// Keeps the milliseconds that the platform conversion rounds away.
BOOL VariantTimeToSystemTimeMs(DATE date, SYSTEMTIME& st);
BOOL OleDateTimeToSystemTime(const COleDateTime& date, SYSTEMTIME& st);

#define IDS_OFF_TEXT 65134
#define IDS_ON_TEXT 65135
