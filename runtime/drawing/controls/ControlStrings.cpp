// The controls' own message texts, entered into the program's string table
// once together with the drawing core's (the message 1519 and the action
// names the controls report by).
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlStrings.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kControlStrings[] = {
    {133, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {IDS_STATISTICS_NOT_ENABLED,
     u"Variable Statistics are not enabled for the variable '%s', object '%s', Screen '%s'"},
};
}  // namespace

void RegisterControlStrings() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterAnimationStrings();
        RegisterStringResources(kControlStrings);
    });
}
