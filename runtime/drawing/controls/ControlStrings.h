// The controls' texts in the program's string table; their action names
// are those of the drawing core's table.
#pragma once

enum : unsigned {
    IDS_VARIABLE_NOT_FOUND = 1519,
    IDS_STATISTICS_NOT_ENABLED = 1534,
    IDS_ACTION_CHECK_BUTTON = 4757,
    IDS_ACTION_EDIT = 4770,
    IDS_ACTION_EDIT_MIN = 4771,
    IDS_ACTION_EDIT_MAX = 4772,
    IDS_ACTION_LISTBOX = 4777,
    IDS_ACTION_LISTBOX_LIST = 4779,
    IDS_ACTION_EDIT_PASSWORD = 4781,
    IDS_ACTION_EDIT_FORMAT = 4785,
};

void RegisterControlStrings();
