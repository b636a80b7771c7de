// The variable database's own messages in the program's string table.
#include "platform/platform.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBAreas.h"
#include "runtime/rtdb/DatabaseStrings.h"

#include <mutex>

namespace {
// Two tables of ids and texts go into the program's string table, each once, however often and
// from however many threads the functions are called. The column names have a table and a flag of
// their own, so a caller can add them without the database's messages, while adding the messages
// brings the column names along.
const StringResource kTraceColumnStrings[] = {
    {7200, u"TimeCol"},    {7201, u"UserCol"},      {7202, u"ActionCol"},  {7203, u"BeforeCol"},
    {7204, u"AfterCol"},   {7205, u"ValueCol"},     {7206, u"LocalCol"},   {7207, u"QualityCol"},
    {7208, u"MSecCol"},    {7209, u"TimeStampCol"}, {7210, u"TagNameCol"}, {7211, u"TagGroupNameCol"},
    {7212, u"TagDescCol"},
};

// The %s places are filled in order by whoever formats the text by its id: 1838, for example,
// takes the driver's name first and the settings second. Changing their number or order means
// changing those callers too.
const StringResource kDatabaseStrings[] = {
    {847, u"The Variable '%s' is not valid !"},
    {1053, u"Invalid IO Comm. Driver Dynamic Settings '%s'"},
    {1054, u"Invalid OPC Client Dynamic Settings '%s'"},
    {1055, u"Invalid Network Dynamic Settings '%s'"},
    {1420, u"Invalid Array Variable Dynamic Settings '%s'"},
    {1837, u"Cannot probe dynamic var type for the IO Comm. Driver '%s' : Dynamic Settings '%s'"},
    {1838, u"Cannot Add the IO Comm. Driver settings for the driver '%s' : Dynamic Settings '%s'"},
    {1839, u"Cannot Add the array member '%s' : Dynamic Settings '%s'"},
    {1052, u"The Real Time DB IO Comm. Driver '%s' has been started..."},
    {1058, u"The Real Time DB IO Comm. Driver '%s' FAILED to start..."},
    {2501, u"Invalid Parameter"},
    {10019, u"Variable Interface"},
    {20000, u"The"},
    {20001, u"folder"},
    {20002, u"name"},
    {20003, u"cannot"},
    {20004, u"contain"},
    {20005, u"any"},
    {20006, u"of the"},
    {20007, u"following"},
    {20008, u"charachters: "},
    {20009, u"\\/:*?\"<>|"},
    {IDS_CANNOT_SAVE_RET_FLAGS, u"Cannot save Retentive Flags !"},
    {IDS_CANNOT_SAVE_RET_INPUTS, u"Cannot save Retentive Inputs !"},
    {IDS_CANNOT_SAVE_RET_OUTPUTS, u"Cannot save Retentive Outputs !"},
};
}  // namespace

void RegisterTraceColumnStrings() {
    // A second thread waits in call_once until the first has finished, so the texts are there when
    // either returns.
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kTraceColumnStrings); });
}

void RegisterDatabaseStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kDatabaseStrings); });
    // Stands outside the call_once above, since the column names may have been added earlier
    // through their own flag.
    RegisterTraceColumnStrings();
}
