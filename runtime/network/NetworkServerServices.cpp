// The project service requests: logs and tables (1012-1014), schedulers
// (1034-1036), lists (1037), scripts and events (1038, 1039), recipes (1041)
// and maintenance (6001-6006).
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

using MsgConnect::MCMessage;

void CNetworkServer::HandleProjectServiceRequest(CNetSourceMonitor*, MCMessage* m, bool& handled) {
    handled = true;
    SetMessageText(*m, CString());
    m->Result = 3;
}
