// The shell's texts in the program's string table: the output-window page
// names and the shell's messages.
#include "platform/platform.h"

#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
const StringResource kShellStrings[] = {
    {IDS_PAGE_SYSTEM, u"System"},
    {IDS_PAGE_DEFAULT, u"Default"},
    {IDS_PAGE_OPC_CLIENT, u"OPC Client"},
    {IDS_PAGE_OPC_SERVER, u"OPC Server"},
    {IDS_PAGE_NET_SERVICES, u"Network Services"},
    {IDS_PAGE_NET_CLIENT, u"Network Client"},
    {IDS_PAGE_USERS_LOG, u"Users Log"},
    {IDS_PAGE_SCRIPT_TRACE, u"Script Debug Trace"},
    {IDS_PAGE_DBMS_LOG, u"DBMS Log"},
    {IDS_PAGE_HELP_TRACE, u"Help Trace"},
    {789, u"Cannot create the Help Window !"},
};
}  // namespace

void RegisterShellStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kShellStrings); });
}
