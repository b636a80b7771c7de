// The screens' texts in the program's string table.
#include "platform/platform.h"

#include "runtime/screens/ScreenStrings.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kScreenStrings[] = {
    {171, u"A duplicate variable name '%s' has been found in the file '%s'"},
    {547, u"Cannot find the Screen '%s'"},
    {554, u"Cannot understand object type '%s'"},
    {1175, u"Failed to save the compiled screen '%s'"},
    {1176, u"Failed to load the compiled screen '%s'"},
    {1537, u"Global symbol name '%s' already defined, searching for a new name..."},
    {1601, u"Global symbol name renamed as '%s'"},
    {10020, u"Screen"},
    {61729, u"%s\nCannot find this file.\nPlease verify that the correct path and file name are given."},
    {61733, u"An unexpected error occurred while reading %s."},
    {IDS_SCREEN_PARAMETER_OUTSIDE, u"The parameter file '%s' lies outside the project's folders: it is not read"},
    {IDS_SCREEN_COMPILED_FALLBACK, u"The compiled screen '%s' is damaged or of another version: the screen is read from its XML file"},
};
} // namespace

void RegisterScreenStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kScreenStrings); });
}
