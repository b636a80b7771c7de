// Number texts of the trend: pen values in a pen's format and doubles for
// the stored settings.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

namespace settings {
struct Value;
}

namespace trendfmt {

// The shortest text that reads back as the same double, '.' replaced by the
// decimal separator of the settings (the archive's number rule).
CString FormatDouble(double value);

// A double setting of a settings table: in the XML form as FormatDouble's
// text, left out at its default unless every setting is written (all); in
// the binary form as the number. SetRealSetting takes the text when there is
// one (the XML reader passes only a text), else the number.
settings::Value RealSetting(double value, double byDefault, bool all);
void SetRealSetting(const settings::Value& v, double& value);

// A pen value in the pen's format: a "%s" format gets the value's text; a
// format starting with 'x' is a digit mask; anything else is one printf
// conversion taken from the format (checked, never used as the format
// itself) fed with the value as a double (kind 0), an unsigned (1) or a
// signed (2) 32-bit integer. integerVariable: the mask's decimals scale the
// value down.
void FormatPenValue(CString& text, const CString& format, double value, BYTE kind, bool integerVariable);

}  // namespace trendfmt

// Time texts of the trend's labels: a time in the format (or the program's
// time format when empty), the program's date format, and the milliseconds
// after the decimal separator.
namespace trendtext {
CString Time(const SYSTEMTIME& st, const CString& format);
CString Date(const SYSTEMTIME& st);
CString Milliseconds(WORD ms);
// The time between two instants as days.hours:minutes:seconds, with the
// decimal and time separators of the settings.
CString Elapsed(DATE a, WORD aMsec, DATE b, WORD bMsec);
}  // namespace trendtext
