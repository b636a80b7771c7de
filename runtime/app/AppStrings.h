// IDs of the texts the application adds to the program's string table beyond
// the fixed ones, and their registration.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_APP_PROJECT_RUNNING = 40100,
    IDS_APP_PROJECT_STOPPED = 40101,
    IDS_APP_SECTION_REJECTED = 40102,
    IDS_APP_NO_PROJECT = 40103,
    IDS_APP_SAFE_COMMAND_INVALID = 40104,
    IDS_APP_OPEN_EXCEPTION = 40105,
    IDS_APP_SAFE_COMMAND_OUTSIDE = 40106,
    IDS_APP_REPORT_MODE_INVALID = 40107,
    IDS_APP_STOP_HELD_BY_SCRIPT = 40108,
    IDS_APP_CLOSE_HELD_BY_SCRIPT = 40109,
};

// Adds the application's texts (once).
void RegisterAppStrings();
