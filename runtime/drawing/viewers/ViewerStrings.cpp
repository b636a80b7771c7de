// The list windows' shared and the alarm windows' built-in texts, registered
// once with the program's string table when the first list window is made.
#include "platform/platform.h"

#include "runtime/drawing/viewers/ViewerStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Pairs string ids with their default texts and hands the whole table to the string table in one
// call. The ids of the alarm fields and buttons are a base plus an index, so the position counts:
// field 13 is 27100 + 13 = 27113, button 7 is 27120 + 7 = 27127. The fields have room up to 27119
// before they would run into the button ids, and the buttons up to 27129 before the status ids.
const StringResource kViewerStrings[] = {
    {IDS_VIEWER_INTERNAL_ERROR, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {IDS_VIEWER_OPEN_FAILED, u"Failed to open the document '%s'"},
    {IDS_ALARMWND_FIELD_FIRST + 0, u"Alarm Description"},
    {IDS_ALARMWND_FIELD_FIRST + 1, u"Time ON"},
    {IDS_ALARMWND_FIELD_FIRST + 2, u"Time ACK"},
    {IDS_ALARMWND_FIELD_FIRST + 3, u"Time OFF"},
    {IDS_ALARMWND_FIELD_FIRST + 4, u"Time RESET"},
    {IDS_ALARMWND_FIELD_FIRST + 5, u"Duration"},
    {IDS_ALARMWND_FIELD_FIRST + 6, u"Severity"},
    {IDS_ALARMWND_FIELD_FIRST + 7, u"Status"},
    {IDS_ALARMWND_FIELD_FIRST + 8, u"Condition"},
    {IDS_ALARMWND_FIELD_FIRST + 9, u"Image"},
    {IDS_ALARMWND_FIELD_FIRST + 10, u"Total Time ON"},
    {IDS_ALARMWND_FIELD_FIRST + 11, u"Total Num ON"},
    {IDS_ALARMWND_FIELD_FIRST + 12, u"Total Num ACK"},
    {IDS_ALARMWND_FIELD_FIRST + 13, u"Total Num RESET"},
    {IDS_ALARMWND_BUTTON_FIRST + 0, u"Ack Sel (A)"},
    {IDS_ALARMWND_BUTTON_FIRST + 1, u"Ack All (Ctrl+A)"},
    {IDS_ALARMWND_BUTTON_FIRST + 2, u"Reset Sel (R)"},
    {IDS_ALARMWND_BUTTON_FIRST + 3, u"Reset All (Ctrl+R)"},
    {IDS_ALARMWND_BUTTON_FIRST + 4, u"Toggle Sound (S)"},
    {IDS_ALARMWND_BUTTON_FIRST + 5, u"Help (H)"},
    {IDS_ALARMWND_BUTTON_FIRST + 6, u"Get History (G)"},
    {IDS_ALARMWND_BUTTON_FIRST + 7, u"Comment (M)"},
    {IDS_ALARMWND_STATUS_OFF, u"OFF"},
    {IDS_ALARMWND_STATUS_OFFACK, u"OFF (ACK)"},
    {IDS_ALARMWND_STATUS_ON, u"ON"},
    {IDS_ALARMWND_STATUS_ACK, u"ACK"},
    {IDS_ALARMWND_DURATION_FORMAT, u"%D,%H:%M:%S"},
    {IDS_ALARMWND_TYPE, u"Alarm Window"},
    {IDS_ALARMBANNER_TYPE, u"Alarm Banner"},
};
}  // namespace

void RegisterViewerStrings() {
    // The flag is static, so repeated calls return without registering again, and a thread that
    // arrives during the first registration waits until it is done. Should the registration throw,
    // the flag stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kViewerStrings); });
}
