// String-table ids of events, scalings and the script objects.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_LOGIC_INVALID_PARAMETER = 2501,
    IDS_SCALING_VARIABLE_MISSING = 703,
    IDS_EVENT_VARIABLE_MISSING = 704,
    IDS_EVENT_TYPE = 10053,
    IDS_SCALING_TYPE = 10054,
};

// Idempotent; every object of these files calls it when constructed.
void RegisterEventStrings();
// Raises the automation error 87 "Invalid Parameter".
[[noreturn]] void ThrowInvalidLogicParameter();
