// The IL programs' texts in the program's string table.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_IL_VARIABLE_NOT_BOUND = 865,
    IDS_IL_COMPILE_ERROR = 866,
    IDS_IL_EXCEPTION = 868,
    IDS_IL_BAD_CODE = 869,
    IDS_IL_VARIABLE_MISSING = 872,
    IDS_IL_BAD_OPERAND = 873,
    IDS_IL_BAD_TIMER = 877,
    IDS_IL_LABEL_MISSING = 878,
    IDS_IL_THREAD_FAILED = 879,
    IDS_IL_LOADING_PROJECT = 880,
    IDS_IL_STOPPING = 881,
    IDS_IL_STOPPING_PROJECT = 882,
    IDS_IL_WAITING_PROJECT = 883,
    IDS_IL_WAITING = 884,
    // Not among the messages of the original: a wait on the logic thread
    // that gave up.
    IDS_IL_REMOVE_TIMEOUT = 885,
    IDS_IL_THREAD_STUCK = 886,
};

// Registers the texts once; every IL entry point calls it.
void RegisterILStrings();
