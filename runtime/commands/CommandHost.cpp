// The installed command host and the registry of command actions.
#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"

#include "runtime/commands/CommandInterpreter.h"
#include "runtime/rtdb/RecordServices.h"

#include <atomic>

namespace {
CCommandHost g_defaultHost;
// Null means that g_defaultHost answers; GetCommandHost makes that choice anew at each call.
std::atomic<CCommandHost*> g_host{nullptr};
std::atomic<CommandAction> g_actions[enum_ct_unknown];
}  // namespace

CDBVariableDoc* CCommandHost::GetDatabase(CWdeDoc* document) {
    const auto& services = rtdb::GetDatabaseServices();
    return (document && services.GetProjectDatabase) ? services.GetProjectDatabase(document) : nullptr;
}

BOOL CCommandHost::QueueMainThreadCommand(CWdeDoc*, CCommandInterpreter* command) {
    // The method takes ownership even when it refuses: the command is deleted, so a caller that
    // gets FALSE must not touch it again.
    delete command;
    return FALSE;
}

void SetCommandHost(CCommandHost* host) { g_host = host; }

CCommandHost& GetCommandHost() {
    CCommandHost* host = g_host.load();
    return host ? *host : g_defaultHost;
}

void SetCommandAction(int type, CommandAction action) {
    // A type outside 0 to enum_ct_unknown - 1 is ignored, and a null action takes an earlier
    // registration back.
    if (type >= 0 && type < enum_ct_unknown) g_actions[type] = action;
}

CommandAction GetCommandAction(int type) {
    return (type >= 0 && type < enum_ct_unknown) ? g_actions[type].load() : nullptr;
}
