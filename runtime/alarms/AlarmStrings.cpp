// The alarms' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Pairs each alarm text with its id and hands the table to the program's string resources once.
// The placeholders are filled by position, so a changed text must keep their number, order and
// types: the save failure takes the threshold name first and the file path second, and the
// duplicate id text takes a number and then two names. Status texts are found by adding the status
// value to IDS_ALARM_STATUS_TEXT, so 3 gives "ON", and both 0 and 1 read "OFF". The event types at
// the end serve as ids too, so they must not coincide with the others.
const StringResource kAlarmStrings[] = {
    {IDS_ALARM_ACCESS_DENIED, u"Access to resource '%s' denied !"},
    {IDS_ALARM_INIT_FAILED, u"Alarm '%s' failed to initialize"},
    {IDS_ALARM_TEMPLATE_MISSING, u"Error : The Alarm '%s' cannot be found for the variable '%s'"},
    {IDS_ALARM_ANALYZING, u"Analyzing Alarms for Variable '%s'"},
    {IDS_ALARM_THREAD_FAILED, u"Cannot start Alarm Thread"},
    {IDS_ALARM_INITIALIZING, u"Initializing Alarms..."},
    {IDS_ALARM_LOADING_COMPILED, u"Loading compiled Alarms..."},
    {IDS_ALARM_COMPILING, u"Compiling Alarms..."},
    {IDS_ALARM_SAVING, u"Saving Alarms..."},
    {IDS_ALARM_STOPPING, u"Stopping Alarm Manager"},
    {IDS_ALARM_THRESHOLD_VARIABLE_MISSING, u"Cannot find the variable value '%s' for the Threshold '%s' : Alarm '%s'"},
    {IDS_ALARM_STATUS_SAVE_FAILED, u"Failed to save the Alarm Status for the Threshold '%s'  to the file '%s'"},
    {IDS_ALARM_HELPER_FAILED, u"Cannot start Alarm Manager Helper"},
    {IDS_ALARM_VARIABLE_MISSING, u"Cannot find the variable '%s' for the Alarm '%s'"},
    {IDS_ALARM_SCRIPT_VARIABLE_MISSING,
     u"Cannot find the variable '%s' for the Alarm Threshold '%s' Script : Alarm '%s'"},
    {IDS_ALARM_SCRIPT_HELPER_FAILED, u"Cannot start Alarm Script Thread Helper"},
    {IDS_ALARM_RECIPIENT_MISSING, u"Dispatcher Alarm : Cannot find the recipient '%s' for the alarm '%s'"},
    {IDS_ALARM_DISPATCHER_MISSING, u"Cannot start the alarm dispatcher or alarm dispatcher not installed !"},
    {IDS_ALARM_DISPATCHER_ERROR, u"The Alarm dispatcher returned the error '%ld' dispatching the alarm '%s', recipient "
                                 u"'%s', media '%s', status '%s'"},
    {IDS_ALARM_DISPATCHER_THREAD_FAILED, u"Cannot start Alarm Dispatcher Thread Helper"},
    {IDS_ALARM_DURATION_NO_STATISTICS, u"Cannot initialize Alarm '%s' for Duration because Variable Statistics for the "
                                       u"variable '%s' are not enabled"},
    {IDS_ALARM_CACHE_FULL, u"Events cache entries number limit for Alarm '%s' have been reached"},
    {IDS_ALARM_STATUS_TEXT + 0, u"OFF"},
    {IDS_ALARM_STATUS_TEXT + 1, u"OFF"},
    {IDS_ALARM_STATUS_TEXT + 2, u"OFF (ACK)"},
    {IDS_ALARM_STATUS_TEXT + 3, u"ON"},
    {IDS_ALARM_STATUS_TEXT + 4, u"ACK"},
    {IDS_ALARM_THRESHOLD_KIND, u"Threshold"},
    {IDS_ALARM_KIND, u"Alarm"},
    {IDS_ALARM_TOTAL_DURATION, u"Total Duration %D,%H:%M:%S"},
    {IDS_ALARM_DUPLICATE_UNIQUE_ID, u"The UniqueID %u of the Alarm Threshold '%s' is also held by the Alarm Threshold "
                                    u"'%s'"},
    {IDS_ALARM_DISPATCHER_START_FAILED, u"The alarm dispatcher program '%s' cannot be started (system error %d)"},
    {IDS_ALARM_DISPATCHER_DROPPED,
     u"The file '%s' cannot keep the records the alarm dispatcher did not take: %d records dropped"},
    {IDS_ALARM_DISPATCHER_KEPT,
     u"The alarm dispatcher could not be reached before the stop: %d records are kept in '%s' for the next start"},
    {IDS_ALARM_DISPATCHER_SENT_KEPT, u"%d kept alarm dispatcher records have been sent"},
    {IDS_ALARM_DISPATCHER_UNREAD_KEPT,
     u"the %d records it had not read are kept in '%s' and sent when a dispatcher serves again"},
    {IDS_ALARM_DISPATCHER_UNSENT_KEPT,
     u"%d records the alarm dispatcher did not take are kept in '%s' and sent when it serves again"},
    {IDS_ALARM_DISPATCHER_WAITING, u"Waiting for the alarm dispatcher to take %d dispatches..."},
    {IDS_ALARM_DISPATCHER_ENDING, u"Waiting for the alarm dispatcher to end..."},
    {EVENT_ALARM_ON_TYPE, u"ALARM ON"},
    {EVENT_ALARM_OFF_TYPE, u"ALARM OFF"},
    {EVENT_ALARM_ACK_TYPE, u"ALARM ACK"},
    {EVENT_MESSAGE_ON_TYPE, u"MESSAGE ON"},
    {EVENT_MESSAGE_OFF_TYPE, u"MESSAGE OFF"},
    {EVENT_ALARM_RESET_TYPE, u"ALARM RESET"},
};
}  // namespace

// May be called from several places and threads: the first call registers the table, calls made
// meanwhile wait for it to finish, and later ones do nothing. Code that formats one of these texts
// by its id relies on this having run before.
void RegisterAlarmStrings() {
    static std::once_flag once;
    // The flag counts as done when the lambda returns normally; if it throws, the next caller
    // tries again. The table has static lifetime, so its texts stay valid for as long as the
    // program runs.
    std::call_once(once, [] { RegisterStringResources(kAlarmStrings); });
}
