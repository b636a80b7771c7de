// String-table ids of the schedulers.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_SCHEDULER_THREAD_FAILED = 677,
    IDS_SCHEDULER_INITIALIZING = 683,
    IDS_SCHEDULER_INIT_FAILED = 695,
    IDS_SCHEDULER_ENABLE_VARIABLE_MISSING = 1138,
    IDS_SCHEDULER_SAVE_FAILED = 1141,
    IDS_SCHEDULER_GET_PLAN_FAILED = 1145,
    IDS_SCHEDULER_SET_PLAN_FAILED = 1146,
    IDS_SCHEDULER_KIND = 10055,
    // Files that do not parse or lack their root.
    IDS_SCHEDULER_FILE_BROKEN = 63760,
    IDS_SCHEDULER_LIST_BROKEN = 63761,
    IDS_SCHEDULER_HOLIDAYS_BROKEN = 63762,
    // A stored plan that is not a byte array.
    IDS_SCHEDULER_PLAN_BROKEN = 63763,
};

// Idempotent.
void RegisterSchedulerStrings();
