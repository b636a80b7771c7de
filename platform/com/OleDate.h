// OLE Automation dates: the conversions to and from SYSTEMTIME, the current
// local date, and dates read from text. The arithmetic of DATE values is in
// platform/win32/DateNumber.h.
#pragma once

#include "platform/win32/DateNumber.h"

// Whole seconds only, as the platform: milliseconds in are ignored, and the
// time out is rounded to the nearest second with wMilliseconds = 0. Both
// return FALSE for a date outside 0100-01-01 .. 9999-12-31 or invalid fields
// and then leave the output untouched.
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);

namespace plat {

// Now as local time, an automation date with milliseconds.
DATE CurrentLocalDate();

// A date and time read from text in the forms of the locale or of English,
// as VarDateFromStr reads it (flags VAR_DATEVALUEONLY, VAR_TIMEVALUEONLY);
// DISP_E_TYPEMISMATCH for text that is no date, E_INVALIDARG for an unknown
// locale.
HRESULT DateFromText(const OLECHAR* text, LCID lcid, ULONG flags, DATE& out);

}  // namespace plat
