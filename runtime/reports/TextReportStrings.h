// The text reports' texts in the program's string table.
#pragma once

#include "platform/win32/Types.h"

// Gives the text reports' messages their string table ids and declares the call that registers
// texts under them.
inline constexpr UINT IDS_TXTREPORT_CANNOT_OPEN_DB = 62301;
inline constexpr UINT IDS_TXTREPORT_NO_VIEWER = 62303;
inline constexpr UINT IDS_TXTREPORT_NO_PRINTER = 62304;
inline constexpr UINT IDS_TXTREPORT_TEMPLATE_ERROR = 62305;
inline constexpr UINT IDS_TXTREPORT_SAVE_ERROR = 62306;
inline constexpr UINT IDS_TXTREPORT_APPEND_ERROR = 62307;
inline constexpr UINT IDS_TXTREPORT_NOT_PRINTABLE = 62308;
inline constexpr UINT IDS_TXTREPORT_MAX_PAGES = 62310;
inline constexpr UINT IDS_TXTREPORT_OTHER_DATA = 62311;
inline constexpr UINT IDS_TXTREPORT_BAD_FORMAT = 62312;
// Shared with the rest of the program: registration leaves a text already stored under this id as
// it is.
inline constexpr UINT IDS_TXTREPORT_WAITING = 573;
inline constexpr UINT IDS_TXTREPORT_CANNOT_OPEN_DSN = 402;
inline constexpr UINT IDS_TXTREPORT_DEFAULT_ALARM_TABLE = 7240;

void RegisterTextReportStrings();
