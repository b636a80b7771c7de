// The foundation's messages in the program's string table. They are formats of
// the system's own code; project texts are passed to them as arguments only.
#include "platform/platform.h"

#include "runtime/foundation/EventTypeStrings.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"

#include <mutex>

namespace {
const StringResource kEventTypeStrings[] = {
    {EVENT_ALARM_ON, u"ALARM ON"},     {EVENT_ALARM_OFF, u"ALARM OFF"},     {EVENT_ALARM_ACK, u"ALARM ACK"},
    {EVENT_MESSAGE_ON, u"MESSAGE ON"}, {EVENT_MESSAGE_OFF, u"MESSAGE OFF"}, {EVENT_COM_DRIVER, u"Com. Driver"},
    {EVENT_SYSTEM, u"System"},         {EVENT_ALARM_RESET, u"ALARM RESET"}, {EVENT_TRACE, u"Trace"},
};

const StringResource kFoundationStrings[] = {
    {100, u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {133, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {139, u"XML Parser Error on file '%s' : '%s'"},
    {144, u"A Duplicate member '%s' has been found for the struct definition '%s' in the file '%s'"},
    {171, u"A duplicate variable name '%s' has been found in the file '%s'"},
    {172, u"A duplicate IO Comm. Driver Name '%s' has been found in the file '%s'"},
    {173, u"A duplicate member name '%s' has been found for the struct definition '%s' in the file '%s'"},
    {174, u"Object Type %s, %s, %u"},
    {175, u"Object Type : Unknown"},
    {176, u"The Variable '%s' (User '%s') has changed by '%s'. Previous value '%s'. Actual Value '%s'. Changing "
          u"value '%s'"},
    {178, u"Failed to repair and compact the source database '%s'"},
    {29750, u"The database '%s' is damaged (%s): it has been set aside as '%s' and a new one created"},
    {29751, u"The database '%s' is damaged (%s) and could not be set aside as '%s'"},
    {29752, u"The database '%s' is damaged (%s): it has been set aside as '%s', but no new one could be created"},
    {29753, u"The table file '%s' is damaged: %s of its lines were left out or held a number that is none (read as "
            u"0); the file as it was is kept as '%s'"},
    {29754, u"The table file '%s' was being saved when the program stopped: the unfinished file '%s' has been "
            u"removed and the table loads from the last complete save"},
    {244, u"Operation is not allowed : Folder is not empty ! "},
    {279, u"Cannot start Expression Manager Thread"},
    {314, u"<Unknown>"},
    {319, u"Solvane HMI"},
    {353, u"Cannot create a new variable identifier !"},
    {374, u"Failed to save the value for Variable '%s'  to the file '%s'"},
    {402, u"Cannot open DBMS DSN=%s"},
    {576, u"Shutting down OS from System Variable"},
    {704, u"Cannot find the variable '%s' for the Event '%s'"},
    {713, u"DBMS : Column '%s' not found for the Real Time DBMS '%s'. Table '%s' has been recreated!"},
    {723, u"DBMS has reported the following error for the Real Time DBMS variable '%s' :\n\n%s"},
    {725, u"%H:%M:%S"},
    {740, u"Timeout contacting the network server '%s'"},
    {848, u"The Variable length string entered exceeds the available memory space ! String not entered"},
    {988, u"Member %s : "},
    {989, u"Array Element %lu : "},
    {1056, u"The IO Comm. Driver '%s' not installed : variable '%s', Dynamic Settings '%s'"},
    {1057, u"Cannot access the Server Project : OPC Server or Network server MUST be enabled on the Server side"},
    {1068, u"You are running on a low memory condition !"},
    {1117, u"Access Denied reading variable '%s'"},
    {1118, u"Access Denied writing variable '%s'"},
    {1139, u"Failed to Execute : system error %d"},
    {1165, u"IMDB has reported the following error :\n\n%s"},
    {1169, u"Restarting Project '%s' as Remote User '%s' has requested"},
    {1317, u"The Structure definition '%s' exceeds the maximum size (%u, max size %u)"},
    {1459, u"The running project has not the InUse Variable manager enabled !"},
    {2017, u"Variable '%s' of type struct '%s' has been reallocated"},
    {2501, u"Invalid Parameter"},
    {8500, u"Not enough Heap memory (%s, %u)"},
    {10000, u"Struct Prototypes"},
    {10001, u"Project"},
    {10016, u"System Variable Manager"},
    {10019, u"Variable Interface"},
    {10100, u"Variable (Tag)"},
    {10108, u"RealTimeDB"},
    {10110, u"Struct Member"},
    {10111, u"Real Time DB"},
    {25781, u"Running"},
    {25804, u"Error (%s)"},
    {25816, u" (Tot.Time %s)"},
    {65031, u"Yes"},
    {65032, u"No"},
    {65134, u"Off"},
    {65135, u"On"},
};
}  // namespace

void RegisterFoundationStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kFoundationStrings); });
}

void RegisterEventTypeStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kEventTypeStrings); });
}
