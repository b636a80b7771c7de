// The reports' texts in the program's string table.
#pragma once

#include "platform/win32/Types.h"

inline constexpr UINT IDS_REPORT_QUERY_FAILED = 1438;
inline constexpr UINT IDS_REPORT_PRINT_FAILED = 1454;
inline constexpr UINT IDS_REPORT_TYPE_TEXT = 10075;
// Texts of this program that have no number of their own in the table.
inline constexpr UINT IDS_REPORT_NOT_ALL_PRINTED = 62201;

void RegisterReportStrings();
