// The command interpreter's texts in the program's string table: the type
// labels, the action labels of the descriptions and the failure messages.
#include "platform/platform.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/commands/CommandStrings.h"

#include <mutex>

namespace {
const StringResource kCommandStrings[] = {
    {IDS_CMD_LABEL_SCREEN, u"Screen"},
    {IDS_CMD_UNKNOWN_COMMAND, u"Unknown command to execute '%s' : '%s'"},
    {IDS_CMD_LABEL_VARIABLE, u"Variable"},
    {IDS_CMD_VARIABLE_NOT_FOUND, u"Command Variable not found for '%s, %s (command %s)"},
    {IDS_CMD_LABEL_SCRIPT, u"Script"},
    {IDS_CMD_LABEL_SYSTEM, u"System"},
    {IDS_CMD_LABEL_REPORT, u"Report-Recipe"},
    {IDS_CMD_LABEL_USERS, u"Users"},
    {IDS_CMD_LABEL_MENU, u"Menu"},
    {IDS_CMD_LABEL_HELP, u"Help"},
    {IDS_CMD_LABEL_ALARM, u"Alarm"},
    {IDS_CMD_EXECUTION_FAILED, u"Command execution failed : '%s' : '%s'"},
    {IDS_CMD_LABEL_LANGUAGE, u"Change Language"},
    {IDS_CMD_LOW_MEMORY, u"You are running on a low memory condition !"},
    {IDS_CMD_LABEL_EVENT, u"Event"},
    {7400, u"open normal (MDI child)"},
    {7401, u"open modal"},
    {7402, u"open frame"},
    {7403, u"open safe mode"},
    {7404, u"print"},
    {7405, u"close"},
    {7406, u"execute synapse"},
    {7407, u"open next (open normal next Screen ID)"},
    {7408, u"open prev (open normal prev Screen ID)"},
    {7409, u"Capture and Print"},
    {7410, u"Capture and Save"},
    {7420, u"set"},
    {7421, u"reset"},
    {7422, u"toggle"},
    {7423, u"strobe"},
    {7424, u"increase"},
    {7425, u"decrease"},
    {7426, u"alphanumeric pad"},
    {7427, u"numeric pad"},
    {7440, u"run normal"},
    {7441, u"run synchro"},
    {7442, u"run safe"},
    {7443, u"stop"},
    {7450, u"Shut down OS"},
    {7451, u"Shut down App"},
    {7452, u"Launch App"},
    {7453, u"Launch App and Wait"},
    {7470, u"view"},
    {7471, u"print"},
    {7472, u"view safe"},
    {7473, u"print safe"},
    {7480, u"logon"},
    {7481, u"logoff"},
    {7482, u"edit"},
    {7760, u"Ack All"},
    {7761, u"Reset All"},
    {7762, u"Toggle Sound"},
    {7763, u"View Report"},
    {7764, u"Print Report"},
    {65320, u"Connect"},
    {65321, u"Disconnect"},
    {65322, u"Show Chat"},
    {65323, u"Hide Chat"},
    {IDS_CMD_LABEL_REMOTE, u"RemoteAssistance"},
};
} // namespace

void RegisterCommandStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kCommandStrings); });
}
