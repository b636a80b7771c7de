// The texts of events, scalings and the script objects in the string table.
#include "platform/platform.h"

#include "runtime/logic/objects/EventStrings.h"

#include "platform/com/OleException.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Both "Cannot find" texts take the variable first and then the object's name, the order in which
// CEventObject::Start passes them.
const StringResource kStrings[] = {
    {IDS_LOGIC_INVALID_PARAMETER, u"Invalid Parameter"},
    {IDS_SCALING_VARIABLE_MISSING, u"Cannot find the variable '%s' for the Scaling '%s'"},
    {IDS_EVENT_VARIABLE_MISSING, u"Cannot find the variable '%s' for the Event '%s'"},
    {IDS_EVENT_TYPE, u"Event"},
    {IDS_SCALING_TYPE, u"Scaling"},
};
}  // namespace

void RegisterEventStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kStrings); });
}

void ThrowInvalidLogicParameter() {
    // Registers here as well, so the text is found even if no event was constructed before.
    RegisterEventStrings();
    // Throws, which keeps the [[noreturn]] promise.
    AfxThrowOleDispatchException(87, FormatResourceString(IDS_LOGIC_INVALID_PARAMETER));
}
