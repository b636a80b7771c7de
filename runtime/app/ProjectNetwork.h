// The project's network services: its network server and network client,
// the section readers for their settings, and the project as the server
// and client see it (users, variables, child projects).
#pragma once

#include "platform/platform.h"

#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CWdeDoc;
class CThreadInterface;

class CProjectNetwork : public INetworkProject {
public:
    explicit CProjectNetwork(CWdeDoc* project);
    ~CProjectNetwork() override;
    CProjectNetwork(const CProjectNetwork&) = delete;
    CProjectNetwork& operator=(const CProjectNetwork&) = delete;

    // The section readers of the network services and client settings.
    static void Install();
    // The server, then the client, as the start options ask for them.
    void AddManagers(std::vector<CThreadInterface*>& managers, BYTE startOptions);
    // The client's variables of other stations start the server on demand.
    bool ClientStartsServer(BYTE startOptions);
    // The variables that carry their own network client settings follow
    // their servers once the client runs.
    void ConnectNetworkVariables();

    CString GetProjectFileName() override;
    bool CheckUserLogon(const CString& user, const CString& password, bool alternatePassword, CNetUser& found) override;
    bool FindUser(const CString& name, CNetUser& found) override;
    bool CurrentUser(const CNetUser& session, CNetUser& now) override;
    CString LogOnAccount(const CString& typed, bool& known) override;
    bool PasswordManagement() override;
    bool IsChildProject() override;
    bool GetUserPassword(const CString& name, CString& password) override;
    int RunningInstances() override;
    CDBVariableDoc* GetVariableDatabase() override;
    bool OnServerVariableChanged(int32_t session, const CString& remote) override;
    bool IsSessionServer(int32_t session, const CString& host) override;
    void AddSysLogMessage(const CString& text, int targets) override;
    bool HasUserVariableMap(const CNetUser& user) override;
    void BuildUserVariableMap(const CNetUser& user) override;
    int GetVariableListText(const CNetUser& user, CString& text, uint32_t maxLength, int32_t clientType) override;
    CString GetNetworkUserLogPath() override;
    // The alarm observers of the network server's sources: ProjectNetworkAlarms.cpp.
    void RegisterAlarmObserver(CPropertyBaseUpdater* observer, std::deque<CAlarmThresholdObject*>* list) override;
    void UnregisterAlarmObserver(CPropertyBaseUpdater* observer) override;
    bool HasSoundingAlarms(const CNetUser* user) override;

    CNetworkServer Server;
    CNetworkClient Client;
    bool HasServerSettings = false;

private:
    CWdeDoc* m_project;
    // The variables each user may reach, built by the server's job.
    std::mutex m_userMapLock;
    std::map<std::u16string, std::vector<CString>> m_userVariables;
};
