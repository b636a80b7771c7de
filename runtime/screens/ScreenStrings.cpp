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
    {599, u"The public source symbol '%s' cannot be found and the symbol '%s' won't be updated"},
    {600, u"Cannot find the Public Symbol resource container '%s'"},
    {1130, u"The screen '%s' cannot be opened with the exclusive Write Access"},
    {1131, u"The user '%s' has opened the screen '%s' with exclusive write access"},
    {1175, u"Failed to save the compiled screen '%s'"},
    {1176, u"Failed to load the compiled screen '%s'"},
    {1537, u"Global symbol name '%s' already defined, searching for a new name..."},
    {1221, u"Cannot find the Style Symbol resource container '%s'"},
    {1527, u"Cannot find the variable '%s', action '%s', screen '%s'"},
    {1601, u"Global symbol name renamed as '%s'"},
    {4773, u"Screen Layer"},
    {4774, u"Script Code"},
    {10020, u"Screen"},
    {61729, u"%s\nCannot find this file.\nPlease verify that the correct path and file name are given."},
    {61733, u"An unexpected error occurred while reading %s."},
    {IDS_SCREEN_PARAMETER_OUTSIDE, u"The parameter file '%s' lies outside the project's folders: it is not read"},
    {IDS_SCREEN_LOW_MEMORY, u"Unloading Screen '%s'. The system is running on a low memory condition"},
    {IDS_SCREEN_OBJECT_NOT_MADE, u"An object of type '%s' could not be made: the screen is loaded without it"},
    {IDS_SCREEN_SCRIPT_STOPPED, u"The scripts of the screen '%s' did not end while it closed and were stopped"},
    {IDS_SCREEN_NAV_BUTTON_NOT_MADE,
     u"The navigation button '%s' could not be made: the screen's bar is shown without it"},
    {IDS_SCREEN_COMPILED_POOL_FULL,
     u"The compiled screen '%s' needs more objects than the object pools allow: it is kept as it is and the screen "
     u"is read from its XML file without the objects the pools refuse"},
    {IDS_SCREEN_NOT_COMPILED_POOL_FULL,
     u"The object pools refused objects of the screen: '%s' is not written, so that a later start reads every "
     u"object again"},
    {IDS_SCREEN_COMPILED_FALLBACK,
     u"The compiled screen '%s' is damaged: it is set aside with the extension '.bad' and the screen is read from "
     u"its XML file"},
};
}  // namespace

void RegisterScreenStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kScreenStrings); });
}
