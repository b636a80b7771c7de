// The pieces of SQL text that the historical-log and trace windows share.
// Outside values enter only as quoted literals or numbers, names that can
// come from a remote client only as delimited names.
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

namespace viewersql {

// The text as an SQL string literal: single quotes around it, every single
// quote inside doubled.
CString Literal(const CString& text);
// The name between the SQL name brackets, every closing bracket inside
// doubled; a name that arrives enclosed in the two brackets is taken out of
// them first.
CString DelimitedName(const CString& name);
// A setting's name through QuoteSQLName.
CString SettingName(const CString& name);
// The date 0.0 with status valid: no bound.
bool IsNoDate(const COleDateTime& date);
// "column >= bound" (lower) or "column < bound" (upper): on the in-memory
// database a date text year first, on SQL Server CE the day number since
// 1900-01-01 of the date's whole second, half a millisecond early, so that
// a row stored at that second is on the bound's side. Milliseconds of the
// date are not used.
CString DateCondition(const CString& column, const COleDateTime& date, bool lower, bool inMemory);
// A decimal number at the start of the text, as the filter dialog reads
// it: blanks, a sign, digits; anything else reads as 0.
LONG ReadNumber(const CString& text);

}  // namespace viewersql
