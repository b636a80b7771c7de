// The alarm requests (1015-1019, 1040, 1046, 1047), the source's alarm
// observer slot and its alarm filter.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

using MsgConnect::MCMessage;

void CNetworkServer::HandleAlarmRequest(CNetSourceMonitor*, MCMessage* m, bool& handled) {
    handled = true;
    SetMessageText(*m, CString());
    m->Result = 3;
}

void CNetSourceMonitor::OnAlarmStateChanged(CAlarmThresholdObject*, int) {}

BOOL CNetSourceMonitor::MatchesAlarmFilter(CAlarmThresholdObject*) { return FALSE; }
