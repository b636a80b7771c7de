// The built-in texts of the historical-log and trace windows.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_VIEWER_REFRESH = 1112,  // "Refresh (F5)"
    IDS_VIEWER_FILTER = 1113,  // "Filter (F2)"
    IDS_HISLOG_TYPE = 10041,  // "Log Window"
    IDS_TRACE_TYPE = 10042,  // "TraceDB Window"
    IDS_DURATION_FORMAT = 63740,  // "%D,%H:%M:%S"
    IDS_HISLOG_FIRST_CAPTION = 63970,  // see HisLogCaptionId
    IDS_TRACE_FIRST_CAPTION = 63980,  // see TraceCaptionId
    IDS_DBMS_OPEN_ERROR = 402,  // "Cannot open DBMS DSN=%s"
    IDS_INTERNAL_ERROR = 133,
};

// The default caption string of a field kind.
UINT HisLogCaptionId(int kind);
UINT TraceCaptionId(int kind);

// Enters the texts into the string table (once).
void RegisterLogWindowStrings();
