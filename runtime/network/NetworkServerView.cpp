// The remote view requests (1022-1033) and the source's off-screen view.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

using MsgConnect::MCMessage;

void CNetworkServer::HandleRemoteViewRequest(CNetSourceMonitor*, MCMessage* m, bool& handled) {
    handled = true;
    SetMessageText(*m, CString());
    m->Result = 3;
}

BOOL CNetSourceMonitor::CreateScreenView() { return FALSE; }

BOOL CNetSourceMonitor::CloseScreenView() {
    std::lock_guard<std::recursive_mutex> lock(ScreenLock);
    ViewWindow = nullptr;
    View = nullptr;
    ViewThread = nullptr;
    return TRUE;
}

void CNetSourceMonitor::ReleaseRemoteView() {}
