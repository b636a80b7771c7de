// The project's network server and client.
#include "platform/platform.h"

#include "runtime/app/ProjectNetwork.h"

#include "platform/ui/OXInstanceManager.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/network/UserVariableList.h"
#include "runtime/network/RemoteView.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

CProjectNetwork::CProjectNetwork(CWdeDoc* project)
    : Server(project, this), Client(project, &Server), m_project(project) {}

CProjectNetwork::~CProjectNetwork() {
    // Connected variables leave the client before the database goes.
    Client.RequestStop();
    while (!Client.WaitStopped()) Sleep(10);
    Server.RequestStop();
    while (!Server.WaitStopped()) Sleep(10);
}

namespace {
// The project's side of the screens the network server serves to web clients.
class CProjectRemoteView : public IRemoteViewProject {
public:
    // A name with a child project's prefix ("Pump\Motor") or the parent's
    // ("..\Main") names a screen of that project.
    // A client names a screen of a project and nothing else: no drive, no
    // path from the root, no way out of the project's folder, and no new
    // spelling of a screen's file (each would be a document of its own).
    CResourceSynoptic* FindScreen(CWdeDoc* project, const CString& name) override {
        if (!project) return nullptr;
        CString rest = name;
        CWdeDoc* owner = project->ResolveProjectPrefix(rest);
        if (!owner || !IsProjectResourceName(rest, true)) return nullptr;
        CResourceSynoptic* screen = owner->GetScreenResource(rest);
        if (!screen) return nullptr;
        CString folder = owner->GetProjectPath(), file = screen->GetFilePath();
        folder.Replace(u'/', u'\\');
        file.Replace(u'/', u'\\');
        folder.MakeLower();
        file.MakeLower();
        return !folder.IsEmpty() && file.Find(folder) == 0 ? screen : nullptr;
    }
    // GetStartupScreen keeps its default: the screens' own start-up name.
    CResourceSynoptic* GetNavigationScreen(CWdeDoc* project) override {
        CScreenNavigationEditor* navigation = project ? project->GetScreenNavigation() : nullptr;
        return navigation ? navigation->GetDiagramScreen() : nullptr;
    }
    DWORD GetAutoLogoffSeconds(CWdeDoc* project, const CString& user, bool hasUser) override {
        if (!project) return 0;
        CUserManager* users = hasUser ? project->GetUserManager() : nullptr;
        CUser* u = users ? users->FindUser(user) : nullptr;
        if (u && u->m_dwWebClientAutoLogoff) return u->m_dwWebClientAutoLogoff;
        if (u && u->GetGroup() && u->GetGroup()->m_dwWebClientAutoLogoff) return u->GetGroup()->m_dwWebClientAutoLogoff;
        return project->SecsWebClientAutoLoggoff;
    }
    void RegisterViewThread(CWdeDoc* project, const CString& user, DWORD threadId, bool add) override {
        CUserManager* users = project ? project->GetUserManager() : nullptr;
        if (!users) return;
        users->RegisterThreadId(add, user.IsEmpty() ? nullptr : users->FindUser(user), threadId);
    }
};

// A child project that its parent gives a network server runs its "run at
// server" scripts on that server, through its own network client.
class CChildServerScripts : public IScriptServerHandOff {
public:
    bool RunAtServer(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL& result) override {
        const CString server = ServerOf(project);
        if (server.IsEmpty()) return false;
        CProjectNetwork* network = project->GetNetwork();
        result = network && network->Client.QueueRunScript(server, nameAndParameters, waitMs);
        return true;
    }
    bool StopAtServer(CWdeDoc* project, const CString& nameAndInstance, BOOL& result) override {
        const CString server = ServerOf(project);
        if (server.IsEmpty()) return false;
        CProjectNetwork* network = project->GetNetwork();
        result = network && network->Client.QueueStopScript(server, nameAndInstance);
        return true;
    }

private:
    static CString ServerOf(CWdeDoc* project) {
        CChildProjectInfo info;
        if (!project || !project->GetChildProjectInfo(info)) return CString();
        return info.GetNetworkServer();
    }
};
}  // namespace

void CProjectNetwork::Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        static CProjectRemoteView remoteView;
        SetRemoteViewProject(&remoteView);
        static CChildServerScripts childScripts;
        SetScriptServerHandOff(&childScripts);
        CWdeDoc::SetSectionReader(SECTION_NETWORKSERVICES, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
            if (CProjectNetwork* n = project.GetNetwork()) {
                n->Server.SerializeXML(ar);
                n->HasServerSettings = true;
            }
            ar.ResetMainPos();
        });
        CWdeDoc::SetSectionReader(SECTION_CLIENTSETTINGS, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
            if (CProjectNetwork* n = project.GetNetwork()) n->Client.SerializeXML(ar);
            ar.ResetMainPos();
        });
    });
}

bool CProjectNetwork::ClientStartsServer(BYTE startOptions) {
    if (!(startOptions & START_NETWORK_CLIENT) || GetGlobalData().m_bSafeMode) return false;
    CDBVariableDoc* db = GetVariableDatabase();
    if (!db) return false;
    for (POSITION pos = db->NetworkVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = db->NetworkVariables.GetNext(pos);
        if (v && v->EnableNetworkClient && !v->RemoteServer.IsEmpty()) return true;
    }
    return false;
}

void CProjectNetwork::AddManagers(std::vector<CThreadInterface*>& managers, BYTE startOptions) {
    // A project without network services settings opens no port. A disabled
    // server that the client starts for its variables (listed once the
    // database has started) is not reported as disabled just before it starts.
    Server.StartedByClient = [this, startOptions] { return ClientStartsServer(startOptions); };
    if ((startOptions & START_NETWORK_SERVER) && HasServerSettings) managers.push_back(&Server);
    if (startOptions & START_NETWORK_CLIENT) managers.push_back(&Client);
}

void CProjectNetwork::ConnectNetworkVariables() {
    CDBVariableDoc* db = GetVariableDatabase();
    if (!db || !Client.IsEnabled()) return;
    for (POSITION pos = db->NetworkVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = db->NetworkVariables.GetNext(pos);
        if (v && v->EnableNetworkClient && !v->RemoteServer.IsEmpty())
            Client.ConnectVariable(v, nullptr, nullptr, FALSE, FALSE);
    }
}

CString CProjectNetwork::GetProjectFileName() { return m_project ? m_project->GetPathName() : CString(); }

namespace {

// What a session keeps of its user: copies, read under the user lock, since
// a run-time user may be deleted while the session stays.
void CopyUser(const CUser& u, CNetUser& to) {
    to.Name = u.m_strName;
    to.Level = u.GetLevel();
    to.AccessMask = u.GetAccessMask();
    to.Credential = NetCredentialOf(u.GetPassword());
}

}  // namespace

bool CProjectNetwork::CheckUserLogon(const CString& user, const CString& password, bool alternatePassword,
                                     CNetUser& found) {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    if (!users) return false;
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    CUser* u = nullptr;
    if (!users->AuthenticateUser(user, password, u, alternatePassword) || !u) return false;
    // The account's own name: "domain\user" and "user@domain" log on as the
    // user, and the records name the user, not what was typed.
    CopyUser(*u, found);
    return true;
}

bool CProjectNetwork::FindUser(const CString& name, CNetUser& found) {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    if (!users) return false;
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    CUser* u = users->FindUser(name);
    if (!u) return false;
    CopyUser(*u, found);
    return true;
}

// The account the session logged on as, looked for as a log-on looks for it
// (a child project's user under its own name, the default account).
bool CProjectNetwork::CurrentUser(const CNetUser& session, CNetUser& now) {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    if (!users) return false;
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    CUser* u = users->FindLogOnAccount(session.Name);
    if (!u) return false;
    CopyUser(*u, now);
    return true;
}

CString CProjectNetwork::LogOnAccount(const CString& typed, bool& known) {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    const CString name = CUserManager::AccountName(typed);
    CUser* u = users ? users->FindUser(name) : nullptr;
    known = u != nullptr;
    return u ? u->m_strName : name;
}

bool CProjectNetwork::PasswordManagement() {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    return users && users->IsPasswordMngEnabled();
}

bool CProjectNetwork::GetUserPassword(const CString& name, CString& password) {
    CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
    CUser* u = users ? users->FindUser(name) : nullptr;
    if (!u) return false;
    password = u->GetPassword();
    return true;
}

int CProjectNetwork::RunningInstances() {
    COXInstanceManager* instances = GetKivXCEApp().GetInstanceManager();
    return instances ? instances->GetNumberOfInstances() : 1;
}

bool CProjectNetwork::IsChildProject() { return m_project && m_project->GetRootDocument() != m_project; }

CDBVariableDoc* CProjectNetwork::GetVariableDatabase() { return m_project ? m_project->GetDatabase() : nullptr; }

bool CProjectNetwork::OnServerVariableChanged(int32_t session, const CString& remote) {
    return Client.OnServerVariableChanged(session, remote) != FALSE;
}

bool CProjectNetwork::IsSessionServer(int32_t session, const CString& host) {
    return Client.IsSessionServer(session, host) != FALSE;
}

void CProjectNetwork::AddSysLogMessage(const CString& text, int targets) {
    if (m_project) m_project->AddSysLogMessage(text, UINT(targets));
}

CString CProjectNetwork::GetNetworkUserLogPath() {
    if (!m_project) return CString();
    CString path = m_project->GetNetworkUserLogPath();
    // The activity log names are appended directly.
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/') path += u'/';
    return path;
}

bool CProjectNetwork::HasUserVariableMap(const CNetUser& user) {
    std::lock_guard<std::mutex> lock(m_userMapLock);
    return m_userVariables.count(std::u16string(user.Name.GetString())) != 0;
}

void CProjectNetwork::BuildUserVariableMap(const CNetUser& user) {
    std::vector<CString> names = CollectUserVariables(GetVariableDatabase(), user);
    std::lock_guard<std::mutex> lock(m_userMapLock);
    m_userVariables[std::u16string(user.Name.GetString())] = std::move(names);
}

int CProjectNetwork::GetVariableListText(const CNetUser& user, CString& text, uint32_t maxLength, int32_t clientType) {
    std::lock_guard<std::mutex> lock(m_userMapLock);
    auto it = m_userVariables.find(std::u16string(user.Name.GetString()));
    if (it == m_userVariables.end()) {
        text.Empty();
        return 0;
    }
    return FormatVariableList(GetVariableDatabase(), it->second, text, maxLength, clientType);
}
