// A client source of the network server: its life, its monitored variables,
// its reply address and the posts it receives.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "platform/win32/Module.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/rtdb/DBVarObj.h"

namespace {
std::u16string Key(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }
bool IsDefaultAccount(const CString& name) { return name == CString(u"_DefaultAccount_"); }
}  // namespace

// ---- Monitored variable --------------------------------------------------------

CNetVarChangedMonitor::CNetVarChangedMonitor(CDBVariableObj* variable, CNetSourceMonitor* source)
    : Variable(variable), Source(source) {
    Variable->SetInUse(TRUE, Source, 0, nullptr, FALSE);
}

CNetVarChangedMonitor::~CNetVarChangedMonitor() { Variable->SetInUse(FALSE, Source, 0, nullptr, FALSE); }

// ---- Life ----------------------------------------------------------------------

CNetSourceMonitor::CNetSourceMonitor(CNetworkServer* server, const CString& address)
    : Name(address), SourceAddress(address), LastActivity(GetTickCount()), Server(server) {}

CNetSourceMonitor::~CNetSourceMonitor() {
    INetworkProject* project = Server ? Server->GetProjectLink() : nullptr;
    if (AlarmMonitoring.exchange(false) | AlarmSoundMonitoring.exchange(false)) {
        if (project) project->UnregisterAlarmObserver(this);
    }
    if (RecordedWebLogin && HasUser && !User.Name.IsEmpty() && !IsDefaultAccount(User.Name) && project) {
        CString text;
        text.Format(LoadStringResource(IDS_NET_WEB_LOGOUT), User.Name.GetString());
        project->AddSysLogMessage(text, 7);
    }
    CloseScreenView();
    ReleaseRemoteView();
    RemoveAllMonitors();
    CloseActivityLog();
    if (LanguageLibrary) {
        FreeLibrary(LanguageLibrary);
        LanguageLibrary = nullptr;
    }
    if (!TracedScripts.empty()) {
        CWdeDoc* doc = GetProjectDoc();
        for (const CString& script : TracedScripts) ReleaseScriptTrace(doc, script, this);
        TracedScripts.clear();
    }
}

int CNetSourceMonitor::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = GetObjectText();
    typeText = u"Network Source";
    return 45;
}

CString CNetSourceMonitor::GetObjectText() const {
    CString text = Name;
    if (HasUser) text += u" (" + User.Name + u")";
    return text;
}

CString CNetSourceMonitor::UserName() const {
    if (HasUser) return User.Name;
    return Server ? Server->UnknownUserName() : CString(u"<Unknown>");
}

void CNetSourceMonitor::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CNetSourceMonitor::GetProjectDoc() { return Server ? Server->GetProjectDoc() : nullptr; }

// ---- Monitored variables ---------------------------------------------------------

CNetVarChangedMonitor* CNetSourceMonitor::FindMonitor(const CString& name) const {
    auto it = m_monitors.find(Key(name));
    return it == m_monitors.end() ? nullptr : it->second.get();
}

CNetVarChangedMonitor* CNetSourceMonitor::AddMonitor(const CString& name, CDBVariableObj* variable) {
    auto& slot = m_monitors[Key(name)];
    if (!slot) slot = std::make_unique<CNetVarChangedMonitor>(variable, this);
    return slot.get();
}

void CNetSourceMonitor::RemoveMonitor(const CString& name) { m_monitors.erase(Key(name)); }

void CNetSourceMonitor::RemoveAllMonitors() { m_monitors.clear(); }

void CNetSourceMonitor::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    // A source is not told of its own writes; the others are.
    if (changer == this || !Server) return;
    Server->QueueVariableChange(variable, dynamic_cast<CNetSourceMonitor*>(changer));
}

// ---- Job flags -------------------------------------------------------------------

void CNetSourceMonitor::SetJobRequested(ServerJobKind kind, bool on) {
    if (on)
        m_jobRequested.fetch_or(Bit(kind));
    else
        m_jobRequested.fetch_and(~Bit(kind));
}

void CNetSourceMonitor::SetJobDone(ServerJobKind kind, bool on) {
    if (on)
        m_jobDone.fetch_or(Bit(kind));
    else
        m_jobDone.fetch_and(~Bit(kind));
}

void CNetSourceMonitor::ClearJob(ServerJobKind kind) {
    SetJobRequested(kind, false);
    SetJobDone(kind, false);
}
