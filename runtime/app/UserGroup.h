// CUserGroup: a group of project users with the defaults its users inherit,
// and IUserHost, the project services that users and groups call.
#pragma once

#include "platform/platform.h"
#include "runtime/app/OwnedDispatch.h"

#include <mutex>
#include <vector>

class CUser;
class CUserManager;
class CUserGroupCmdTarget;
namespace markup {
class CMarkupArchive;
}

// What a user needs of its project: the run state, the modified mark, and
// the log-on and log-off actions (language switch, script start, command
// lists). The project document implements it; without a host a user has no
// actions and nothing is marked modified.
class IUserHost {
public:
    virtual ~IUserHost() = default;
    virtual bool IsRuntimeActive() const = 0;
    virtual void SetModified() = 0;
    // Switches the string table of the calling thread's active user.
    virtual void SetActiveLanguage(const CString& language) = 0;
    virtual void ClearUserStringTable(CUser& user) = 0;
    // The script name may carry parameters after ",".
    virtual void RunUserScript(CUser& user, const CString& script) = 0;
    // Each text is the XML of one command; they run in order on this thread.
    virtual void RunCommandList(CUser& user, const CStringList& commands) = 0;
    // The project's users, for the rights of the user automation objects.
    virtual CUserManager* GetUserManager() { return nullptr; }
    // The names of the project's variables (children's behind their names)
    // the user may read, sorted.
    virtual std::vector<CString> GetReadableVariables(CUser&) { return {}; }
    // The items of the named variable: its members, or "Item[%u]" per element
    // of an array. False when it is unknown or neither.
    virtual bool GetVariableItems(const CString&, std::vector<CString>&) { return false; }
};

class CUserGroup : public CObject {
public:
    explicit CUserGroup(IUserHost* host = nullptr);
    ~CUserGroup() override;  // deletes its users
    CUserGroup(const CUserGroup&) = delete;
    CUserGroup& operator=(const CUserGroup&) = delete;

    IUserHost* GetHost() const { return m_pHost; }
    void SetHost(IUserHost* host) { m_pHost = host; }

    // The group takes ownership. While the project is not running the
    // project is marked modified.
    bool AddUser(CUser* user);
    // True when the user was in the list; the user is not deleted.
    bool RemoveUser(CUser* user);
    const std::vector<CUser*>& GetUsers() const { return m_users; }
    // The group's automation object, as for users (User.h).
    IDispatch* GetIDispatch(BOOL addRef);
    void DispatchDestroyed(CUserGroupCmdTarget* object);
    void ReleaseDispatch();
    // The first user of that name (case-sensitive), or null.
    CUser* FindUser(const CString& name) const;

    // The record inside a "UserGroup" element.
    void SerializeXML(markup::CMarkupArchive& ar, bool skipDeveloper, bool withoutPasswords = false);

    CString m_strName;
    CString m_strDescription;
    SHORT m_nDefLevel = 0;
    DWORD m_dwDefAccessMask = 0;
    CString m_strLogonScript, m_strLogoffScript;
    CString m_strStyleSource;
    DWORD m_dwWebClientAutoLogoff = 0;
    CStringList m_logonCommands, m_logoffCommands;
    CString m_strLanguage;
    bool m_bEnableAutoLogoff = true;
    DWORD m_dwAutoLogoffSecs = 60;
    DWORD m_dwExpiringDaysPassword = 0;

    // A run-time group taken out of its list while some of its users were
    // active: it lives until the last of them goes offline.
    bool m_bSetAside = false;
    LONG m_nActiveUsersLeft = 0;

private:
    IUserHost* m_pHost;
    std::vector<CUser*> m_users;
    COwnedDispatch<CUserGroupCmdTarget> m_dispatch;
};

// Reads every "UserGroup" of the "UserGroupsList" element at the current
// level into new groups appended to the list, or writes them.
void SerializeUserGroupsList(markup::CMarkupArchive& ar, std::vector<CUserGroup*>& groups, IUserHost* host,
                             bool skipDeveloper, bool withoutPasswords = false);
