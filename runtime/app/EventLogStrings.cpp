// The event log's texts in the program's string table: the event types'
// display names and the user log-on, log-off and log-on failure records.
#include "platform/platform.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/EventLogStrings.h"
#include "runtime/foundation/EventTypeStrings.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kEventLogStrings[] = {
    {IDS_USER_LOGGED_IN, u"User '%s' has logged in"},
    {IDS_USER_LOGGED_OUT, u"User '%s' has logged out"},
    {IDS_USER_LOGIN_FAILED, u"Login failed. User '%s'"},
    {IDS_USER_GROUP_TYPE, u"User Group"},
    {IDS_USER_TYPE, u"User"},
};
}  // namespace

void RegisterEventLogStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kEventLogStrings); });
    RegisterEventTypeStrings();
}
