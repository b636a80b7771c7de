// The parts of a client's table query that it may word itself: the sort
// column, the select list and the extra condition of a data-logger query,
// and the column names of a recipe write. A client's text never reaches the
// database as it came: it is read into references to the table's own
// columns and into values, and the SQL is written anew from those, every
// name through QuoteSQLName and every value as a literal. A text that does
// not read that way is refused before any statement runs.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <vector>

namespace netsql {

// The columns of one table, in table order, as the settings name them.
using ColumnList = std::vector<CString>;

// The column the text names: its name (case-insensitive, bare or in the SQL
// name brackets or double quotes, blanks around it ignored); -1 when the
// table has no such column.
int FindColumn(const ColumnList& columns, const CString& text);

// The column as an SQL name (QuoteSQLName).
CString ColumnSql(const ColumnList& columns, int index);

// The text as an SQL string literal: single quotes around it, every single
// quote inside doubled.
CString TextLiteral(const CString& text);

// True when the text is a decimal number (sign, digits, one point, an
// exponent); such a text is written as it is.
bool IsNumberText(const CString& text);

// A sort column: a column name, or with allowPosition a column number
// 1..count (the union form of the historical log sorts by position). The
// result is the SQL (a quoted name or the number); false with the reason.
bool ReadOrderBy(const ColumnList& columns, const CString& text, bool allowPosition, CString& sql, CString& why);

// A select list: "*" or column names separated by commas. The result is the
// SQL list and the columns in list order; false with the reason.
bool ReadSelectList(const ColumnList& columns, const CString& text, CString& sql, std::vector<int>& selected,
                    CString& why);

// A condition over the table's columns:
//   condition := term { OR term }      term := factor { AND factor }
//   factor    := NOT factor | "(" condition ")" | column test
//   test      := op value | [NOT] LIKE text | IS [NOT] NULL
//              | [NOT] BETWEEN value AND value | [NOT] IN "(" value { "," value } ")"
//   op        := = | <> | != | < | <= | > | >=
//   value     := a text in single quotes | a number
// The result is the condition written anew; false with the reason.
bool ReadCondition(const ColumnList& columns, const CString& text, CString& sql, CString& why);

}  // namespace netsql
