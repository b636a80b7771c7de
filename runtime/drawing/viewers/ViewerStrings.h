// The viewer objects' texts in the program's string table.
#pragma once

enum : unsigned {
    IDS_VIEWER_INTERNAL_ERROR = 133,
    IDS_VIEWER_OPEN_FAILED = 343,
    // Alarm window: field captions (kind order), button captions (bar
    // order), status and condition texts, the duration format.
    IDS_ALARMWND_FIELD_FIRST = 27100,
    IDS_ALARMWND_BUTTON_FIRST = 27120,
    IDS_ALARMWND_STATUS_OFF = 27130,
    IDS_ALARMWND_STATUS_OFFACK = 27131,
    IDS_ALARMWND_STATUS_ON = 27132,
    IDS_ALARMWND_STATUS_ACK = 27133,
    IDS_ALARMWND_DURATION_FORMAT = 27134,
    IDS_ALARMWND_TYPE = 27135,
    IDS_ALARMBANNER_TYPE = 10058,
};

void RegisterViewerStrings();
