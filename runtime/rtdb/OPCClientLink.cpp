// The OPC clients by database: a client registers itself for the database
// whose variables it serves, and a pin holds it for the length of a call.
#include "platform/platform.h"

#include "runtime/rtdb/OPCClientLink.h"

#include <unordered_map>

namespace {

std::shared_mutex& LinkLock() {
    static std::shared_mutex lock;
    return lock;
}

std::unordered_map<CDBVariableDoc*, IOPCClientLink*>& Links() {
    static std::unordered_map<CDBVariableDoc*, IOPCClientLink*> links;
    return links;
}

}  // namespace

void RegisterOPCClientLink(CDBVariableDoc* database, IOPCClientLink* client) {
    if (!database) return;
    std::unique_lock guard(LinkLock());
    if (client)
        Links()[database] = client;
    else
        Links().erase(database);
}

COPCClientLinkPin::COPCClientLinkPin(CDBVariableDoc* database) : m_lock(LinkLock()) {
    auto found = Links().find(database);
    if (found != Links().end()) m_client = found->second;
}
