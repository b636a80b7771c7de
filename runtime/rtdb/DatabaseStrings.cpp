// The variable database's own messages in the program's string table.
#include "platform/platform.h"

#include "runtime/app/StringTable.h"
#include "runtime/rtdb/DBAreas.h"

#include <mutex>

namespace {
const plat::StringResource kDatabaseStrings[] = {
    {IDS_CANNOT_SAVE_RET_FLAGS, u"Cannot save Retentive Flags !"},
    {IDS_CANNOT_SAVE_RET_INPUTS, u"Cannot save Retentive Inputs !"},
    {IDS_CANNOT_SAVE_RET_OUTPUTS, u"Cannot save Retentive Outputs !"},
};
} // namespace

namespace plat {
void RegisterDatabaseStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kDatabaseStrings); });
}
} // namespace plat
