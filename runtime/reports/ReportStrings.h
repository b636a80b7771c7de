// The reports' texts in the program's string table.
#pragma once

#include "platform/win32/Types.h"

inline constexpr UINT IDS_REPORT_QUERY_FAILED = 1438;
inline constexpr UINT IDS_REPORT_PRINT_FAILED = 1454;
inline constexpr UINT IDS_REPORT_TYPE_TEXT = 10075;
// Texts of this program that have no number of their own in the table.
inline constexpr UINT IDS_REPORT_NOT_ALL_PRINTED = 62201;
inline constexpr UINT IDS_SPOOLER_STOPPING = 62202;
inline constexpr UINT IDS_SPOOLER_BUFFER_FULL = 62203;
inline constexpr UINT IDS_SPOOLER_NO_THREAD = 62204;
inline constexpr UINT IDS_SPOOLER_ERROR = 62205;
inline constexpr UINT IDS_SPOOLER_COM_ERROR = 62206;
inline constexpr UINT IDS_SPOOLER_SAVE_FAILED = 62207;
inline constexpr UINT IDS_REPORT_NO_PRINTER = 62208;
inline constexpr UINT IDS_REPORT_QUEUE_REFUSED = 62209;
inline constexpr UINT IDS_REPORT_FILE_REFUSED = 62210;
inline constexpr UINT IDS_REPORT_FILE_UNREADABLE = 62211;
inline constexpr UINT IDS_REPORT_FILE_EMPTY = 62212;
inline constexpr UINT IDS_REPORT_FILE_NOT_XML = 62213;
inline constexpr UINT IDS_REPORT_FILE_NO_REPORT = 62214;

void RegisterReportStrings();
