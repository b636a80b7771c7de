// The controls' message and action texts, entered into the program's string
// table once.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kControlStrings[] = {
    {133, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {IDS_VARIABLE_NOT_FOUND, u"Cannot find the variable '%s', action '%s', object '%s', Screen '%s'"},
    {IDS_STATISTICS_NOT_ENABLED,
     u"Variable Statistics are not enabled for the variable '%s', object '%s', Screen '%s'"},
    {IDS_ACTION_CHECK_BUTTON, u"Check Button"},
    {IDS_ACTION_EDIT, u"EditBox-Display"},
    {IDS_ACTION_EDIT_MIN, u"EditBox-Display Min."},
    {IDS_ACTION_EDIT_MAX, u"EditBox-Display Max."},
    {IDS_ACTION_LISTBOX, u"List Box"},
    {IDS_ACTION_LISTBOX_LIST, u"List Box List"},
    {IDS_ACTION_EDIT_PASSWORD, u"EditBox-Display Password Style"},
    {IDS_ACTION_EDIT_FORMAT, u"EditBox-Display Format Variable"},
};
}  // namespace

void RegisterControlStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kControlStrings); });
}
