// A client source of the network server.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/rtdb/Dbvarobj.h"

CNetSourceMonitor::CNetSourceMonitor(CNetworkServer* server, const CString& address)
    : Name(address), LastActivity(GetTickCount()), Server(server) {}

CNetSourceMonitor::~CNetSourceMonitor() {
    UnwatchAll();
    for (Job* j : Jobs) delete j;
}

int CNetSourceMonitor::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = u"Network Source";
    return 0;
}

void CNetSourceMonitor::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CNetSourceMonitor::GetProjectDoc() { return Server ? Server->GetProjectDoc() : nullptr; }

void CNetSourceMonitor::BuildReplyAddress() {
    Flags |= Notify;
    // The station answers on its own server: kind, host and the port the
    // frames name, then the server queue.
    CString address = Name;
    const int dash = address.ReverseFind(u'-');
    if (dash > 0 && address.Find(u':') >= 0 && dash > address.ReverseFind(u':')) address = address.Left(dash);
    ReplyAddress = address + u"|MSQ";
}

void CNetSourceMonitor::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    (void)changer;
    if (!Server) return;
    Server->QueueVariableChange(variable);
}

void CNetSourceMonitor::Watch(CDBVariableObj* variable, const CString& remoteName) {
    const std::u16string key(remoteName.GetString(), size_t(remoteName.GetLength()));
    if (m_watched.count(key)) return;
    m_watched[key] = variable;
    variable->SetInUse(TRUE, this, 0, nullptr, FALSE);
}

void CNetSourceMonitor::Unwatch(const CString& remoteName) {
    auto it = m_watched.find(std::u16string(remoteName.GetString(), size_t(remoteName.GetLength())));
    if (it == m_watched.end()) return;
    it->second->SetInUse(FALSE, this, 0, nullptr, FALSE);
    m_watched.erase(it);
}

bool CNetSourceMonitor::Watches(CDBVariableObj* variable) const {
    for (const auto& kv : m_watched)
        if (kv.second == variable) return true;
    return false;
}

void CNetSourceMonitor::UnwatchAll() {
    for (auto& kv : m_watched) kv.second->SetInUse(FALSE, this, 0, nullptr, FALSE);
    m_watched.clear();
}
