// String-table ids of the event log and the users, and the registration of
// their texts.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_USER_LOGGED_IN = 433,
    IDS_USER_LOGGED_OUT = 434,
    IDS_USER_LOGIN_FAILED = 2032,
    IDS_USER_GROUP_TYPE = 10008,
    IDS_USER_TYPE = 10010,
};

// Idempotent; the event log and the user manager call it when created.
void RegisterEventLogStrings();
