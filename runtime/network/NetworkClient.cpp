// The property-owner answers of the network client and its change monitor.
#include "platform/platform.h"

#include "runtime/network/NetworkClient.h"

IMPLEMENT_DYNAMIC(CNetworkClient, CObject)
IMPLEMENT_DYNAMIC(CNetVarChangedMonitor, CObject)

CNetworkClient::~CNetworkClient() = default;
int CNetworkClient::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Network Client";
    typeText = u"Network Client";
    return 0;
}
int CNetworkClient::GetStateImage() { return 0; }
void CNetworkClient::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}
CWdeDoc* CNetworkClient::GetProjectDoc() { return m_pProject; }

CNetVarChangedMonitor::~CNetVarChangedMonitor() = default;
int CNetVarChangedMonitor::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Network Monitor";
    typeText = u"Network Monitor";
    return 0;
}
int CNetVarChangedMonitor::GetStateImage() { return 0; }
void CNetVarChangedMonitor::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}
CWdeDoc* CNetVarChangedMonitor::GetProjectDoc() { return m_pProject; }
