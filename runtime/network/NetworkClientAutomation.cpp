// The network client's automation objects.
#include "platform/platform.h"

#include "runtime/network/NetworkClient.h"

void ReleaseRulesAutomation(CClientRules*) {}
IDispatch* CClientRules::GetIDispatch(BOOL) { return nullptr; }
IDispatch* CNetworkClient::GetIDispatch(BOOL) { return nullptr; }
