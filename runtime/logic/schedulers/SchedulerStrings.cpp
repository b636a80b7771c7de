// The schedulers' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerStrings.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Holds the schedulers' message texts, keyed by the ids of the header, and hands them to the
// program's string table on the first registration call. Callers must pass the %s arguments in
// each text's own order: the save failure names the scheduler before the file, the unreadable-file
// message the file before the scheduler.
const StringResource kSchedulerStrings[] = {
    {IDS_SCHEDULER_THREAD_FAILED, u"Cannot start Scheduler Thread"},
    {IDS_SCHEDULER_INITIALIZING, u"Initializing Schedulers..."},
    {IDS_SCHEDULER_INIT_FAILED, u"Scheduler '%s' failed to initialize"},
    {IDS_SCHEDULER_ENABLE_VARIABLE_MISSING, u"Cannot find the variable value '%s' for the Scheduler '%s'"},
    {IDS_SCHEDULER_SAVE_FAILED, u"Failed to save the Scheduler '%s' to the file '%s'"},
    {IDS_SCHEDULER_GET_PLAN_FAILED, u"Failed to get the Hour Plan for the scheduler object '%s'"},
    {IDS_SCHEDULER_SET_PLAN_FAILED, u"Failed to set the Hour Plan for the scheduler object '%s'"},
    {IDS_SCHEDULER_KIND, u"Scheduler"},
    {IDS_SCHEDULER_FILE_BROKEN, u"The file '%s' of the Scheduler '%s' cannot be read; its stored values are not used"},
    {IDS_SCHEDULER_LIST_BROKEN, u"The file '%s' cannot be read; the schedulers it holds are not used"},
    {IDS_SCHEDULER_HOLIDAYS_BROKEN, u"The file '%s' cannot be read; its holidays are not used"},
    {IDS_SCHEDULER_PLAN_BROKEN, u"The plan '%s' of the Scheduler '%s' is not a stored byte array; it is not used"},
};
}  // namespace

void RegisterSchedulerStrings() {
    static std::once_flag once;
    // Several threads may call this: one registers the table, the others wait until it is done.
    std::call_once(once, [] { RegisterStringResources(kSchedulerStrings); });
}
