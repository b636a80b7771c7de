// The IL programs' texts: run-time messages, and the compile errors, whose
// codes are the ids of their texts.
#include "platform/platform.h"

#include "runtime/logic/il/ILStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kILStrings[] = {
    {862, u"Not enough memory. ! %s"},
    {IDS_IL_VARIABLE_NOT_BOUND, u"The IL Logic for '%s' (%s) cannot find the variable '%s'"},
    {IDS_IL_COMPILE_ERROR, u"Error compiling the IL Logic for '%s' (%s) : '%s' at the line %lu"},
    {IDS_IL_EXCEPTION, u"An Exception has occurred while executing the IL Logic for '%s' (%s) : '%s' at the "
                       u"instruction %lu"},
    {IDS_IL_BAD_CODE, u"A Bad Code has been found while executing the IL Logic for '%s' (%s) at the instruction %lu"},
    {IDS_IL_VARIABLE_MISSING, u"A Variable cannot be found while executing the IL Logic for '%s' (%s) at the "
                              u"instruction %lu"},
    {IDS_IL_BAD_OPERAND, u"A Bad Operand has been found while executing the IL Logic for '%s' (%s) at the "
                         u"instruction %lu"},
    {IDS_IL_BAD_TIMER, u"An Inconsistent Timer has been found while executing the IL Logic for '%s' (%s) at the "
                       u"instruction %lu"},
    {IDS_IL_LABEL_MISSING, u"A Label has not been found while executing the IL Logic for '%s' (%s) : '%s' at the "
                           u"instruction %lu"},
    {IDS_IL_THREAD_FAILED, u"Cannot start IL Logic Thread"},
    {IDS_IL_LOADING_PROJECT, u"Loading Project IL Logic Executer..."},
    {IDS_IL_STOPPING, u"Stopping IL Logic Executer"},
    {IDS_IL_STOPPING_PROJECT, u"Stopping Project IL Logic Executer"},
    {IDS_IL_WAITING_PROJECT, u"Waiting for Project IL Logic Executer..."},
    {IDS_IL_WAITING, u"Waiting for Project IL Logic Executer..."},
    {IDS_IL_REMOVE_TIMEOUT, u"The IL Logic for '%s' (%s) is still executing after %lu ms; its variables stay bound"},
    {IDS_IL_THREAD_STUCK, u"The IL Logic Executer did not end within %lu ms"},
    {1000, u"Unknown instruction"},
    {1001, u"Wrong operand"},
    {1002, u"Instruction not available with this operand"},
    {1007, u"Wrong operand code number"},
    {1008, u"Lost operand point separator"},
    {1009, u"Wrong operator code number"},
    {1010, u"Variable not found"},
    {1018, u"Exceeded the max char number for a String"},
    {1027, u"Label definition needs a String"},
    {1028, u"Label already defined"},
    {1104, u"Variable type is not supported form this type of Logic"},
    {1105, u"Unexpected char (Instruction already complete)"},
    {1106, u"Loading integer constant instruction with floating point logic active"},
    {1107, u"Loading floating point constant instruction with integer logic active"},
    {1108, u"Last parenthesis was not closed"},
    {1109, u"Close parenthesis instruction with no open instruction"},
    {1110, u"The maximum parenthesis level was reached"},
    {1119, u"The label has not been defined"},
    {1200, u"Wrong constant number"},
    {1201, u"Wrong constant type"},
    {1203, u"Time value for the timer not valid"},
    {1320, u"Exceeded the maximum number of available timers"},
    {1419, u"Array index out of range"},
    {1421, u"Array index not valid"},
};
}  // namespace

// May be called from several threads and any number of times. The first call registers the table,
// and a call that arrives meanwhile waits for it, so the texts are in place for each caller on
// return.
void RegisterILStrings() {
    // The flag has to be static: a local one would be new in each call and the table would be
    // registered again.
    static std::once_flag once;
    // If the registration throws, the flag stays unset and the next call tries again. The table
    // has static storage, so its rows and texts stay valid after this call.
    std::call_once(once, [] { RegisterStringResources(kILStrings); });
}
