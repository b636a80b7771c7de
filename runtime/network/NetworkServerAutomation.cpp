// The network server's script object: created on first request and cut
// loose from the server (under one lock) when either side goes first.
#include "platform/platform.h"

#include "runtime/network/NetworkServerAutomation.h"

#include "platform/com/DispatchMap.h"
#include "runtime/network/NetworkServer.h"

#include <mutex>

// Gives a server one script object, made on demand, and keeps the pointers between the two in
// step. Either side may end first: ReleaseServerAutomation or OnFinalRelease clears the links
// under a lock that all servers share.
IMPLEMENT_DYNAMIC(CNetworkServerCmd, CCmdTarget)

namespace {
std::mutex g_serverAutomationLock;
}

IDispatch* CNetworkServer::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> l(g_serverAutomationLock);
    if (!Automation) Automation = new CNetworkServerCmd(this);
    return Automation->GetIDispatch(addRef);
}

void ReleaseServerAutomation(CNetworkServer* server) {
    CNetworkServerCmd* object = nullptr;
    {
        std::lock_guard<std::mutex> l(g_serverAutomationLock);
        object = server->Automation;
        server->Automation = nullptr;
        if (object) object->Server = nullptr;
    }
    // Called after the lock is dropped: if this is the last reference, OnFinalRelease takes the
    // same mutex, which can't be locked twice by one thread.
    if (object) object->ExternalRelease();
}

CNetworkServerCmd::CNetworkServerCmd(CNetworkServer* server) : Server(server) { EnableAutomation(); }

void CNetworkServerCmd::OnFinalRelease() {
    {
        std::lock_guard<std::mutex> l(g_serverAutomationLock);
        // Server is already null here if ReleaseServerAutomation ran first.
        if (Server && Server->Automation == this) Server->Automation = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CNetworkServerCmd::GetDispatchIID(IID* iid) {
    *iid = IID_INetworkServerCmd;
    return TRUE;
}

BEGIN_DISPATCH_MAP(CNetworkServerCmd, CCmdTarget)
END_DISPATCH_MAP()
