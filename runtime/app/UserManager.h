// CUserManager: the users of a project at run time: the design and run-time
// groups, the name maps, the active user of each UI thread and the worker
// threads redirected to it, the level and access-mask tests, the credential
// check, the three log-on operations with their failure counting, the
// log-off and the automatic log-off. The project document owns one and
// forwards its members to it; a child project's manager forwards the
// active-user members to its root's.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class CUser;
class CUserGroup;
class CEventLog;
class IUserHost;

inline constexpr const char16_t* kDefaultAccountName = u"_DefaultAccount_";

struct UserSettings {
    bool passwordManagement = false;  // EnablePasswordMng
    bool crf21 = false;  // EnableCRF21Settings: descriptions act as signatures
    bool autoLogoff = true;  // EnableAutoLoggoff
    DWORD autoLogoffSecs = 60;  // SecsAutoLoggoffTimeout
    UINT maxLoginFailed = 3;  // General/MaxLoginFailed
};

// What the run-time users files need of the project settings.
struct RuntimeUserRules {
    CString projectPath;  // the project file's full path
    CString configuredFile;  // RuntimeUserFileName; empty = beside the project
    bool enabled = false;  // EnableRuntimeUsers here or in the parent project
    SHORT allowRuntimeLevel = 5;  // AllowRuntimeLevel, 0..1023
    UINT minUserLength = 0, minPasswordLength = 0;
    bool unicode = false;  // UnicodeProject: files written in UTF-16
};

using CUserMap = std::map<std::u16string, CUser*>;

// What the operator typed into the log-on dialog.
struct LogOnEntry {
    CString userName, password;
    CString levelText;  // names what is asked for, after the caption
    SHORT level = -1;
    bool changeRequest = false;  // change the password after the log-on
    bool preset = false;  // the user name is given and may not be edited
    // Why the prompt shows again (the last attempt failed); empty at first.
    CString failure;
};

// The log-on prompts' dialogs (or the project's screens in their place) and
// message box. Results are the dialogs' (1 OK, 2 Cancel, -1 not shown);
// every result but 1 counts as a cancel.
class ILogOnUi {
public:
    virtual ~ILogOnUi() = default;
    // Around each prompt, which may show the log-on several times.
    virtual void BeginPrompt() {}
    virtual void EndPrompt() {}
    // The project names a log-on screen: the prompt shows it at once and
    // counts every confirmed entry as an attempt.
    virtual bool UsesLogOnScreen() { return false; }
    virtual int ShowLogOn(LogOnEntry& entry) = 0;
    // userName: what was typed at the log-on.
    virtual int ShowPasswordExpired(int minimumLength, const CString& userName, CString& newPassword) = 0;
    virtual void ShowMessage(const CString& text) = 0;
};

// Whether a user manager still exists, for the automation objects that
// scripts may hold past it: a call holds the lock shared while it uses the
// manager, the manager's end takes it exclusively.
struct CUserManagerLife {
    std::shared_mutex lock;
    bool alive = true;
};

class CUserManager {
public:
    std::shared_ptr<CUserManagerLife> GetLife() const { return m_life; }
    explicit CUserManager(CEventLog* eventLog = nullptr, IUserHost* host = nullptr);
    ~CUserManager();  // deletes every group it owns with its users
    CUserManager(const CUserManager&) = delete;
    CUserManager& operator=(const CUserManager&) = delete;

    UserSettings Settings;
    // The project services the groups it reads are given.
    IUserHost* GetHost() const { return m_pHost; }
    // The thread whose message loop is the panel's: the failure pause keeps
    // it pumping, and the 5-second floor spares it.
    DWORD MainThreadId = 0;

    // A child project: the root's manager and the name the parent lists it
    // under. Lookups that fail here are asked there; active users live there.
    void SetParent(CUserManager* parent, const CString& nameInParent);
    CUserManager* GetRoot();

    // ---- Groups and maps. The lists own their groups.
    std::vector<CUserGroup*>& DesignGroups() { return m_designGroups; }
    // Read and changed only under the user lock.
    std::vector<CUserGroup*>& RuntimeGroups() { return m_runtimeGroups; }
    std::recursive_mutex& UserLock() { return m_userLock; }
    // Enters the users of the groups under prefix + name; with a prefix,
    // users above maxLevel are left out and the prefix goes in front of
    // their descriptions (once).
    static void BuildUserMap(const std::vector<CUserGroup*>& groups, CUserMap& map, const CString& prefix = CString(),
                             SHORT maxLevel = 1023);
    // After the project settings are read.
    void RebuildDesignUserMap();
    // At every run: drops active users and redirects (without records or
    // actions), rebuilds the design map and the run-time map, then reads the
    // run-time users (when enabled) and the password files.
    void PrepareUsers();
    // The users of groups about to be deleted stop being anyone's active
    // user (no records, no actions): nothing may reach them afterwards.
    void ForgetActiveUsers(const std::vector<CUserGroup*>& groups);
    // After the run-time users file filled RuntimeGroups().
    void RebuildRuntimeUserMap();
    // With IncludeChildProjectUsers, after PrepareUsers: the users of a
    // loaded child project under its path prefix ("Line1\", "Line1\Press\"),
    // none above the root's MaximumChildProjectLevels.
    void AddChildProjectUsers(const CString& prefix, const std::vector<CUserGroup*>& groups, SHORT maxLevel);
    const CUserMap& DesignUserMap() const { return m_designUsers; }
    // With EnableCRF21Settings: each distinct non-empty description of the
    // map's users, the electronic signatures; rebuilt by PrepareUsers.
    std::vector<CString> GetElectronicSignatures();

    CUser* FindUser(const CString& name);
    CUserGroup* FindUserGroup(const CString& name);
    CUserGroup* FindGroupOfUsers(const CString& name);

    // ---- Active user and tests (forwarded to the root).
    bool IsPasswordMngEnabled();
    CUser* GetActiveUser();
    CString GetActiveUserName();
    bool CheckAccessLevel(LONG level);
    bool IsAdministratorLogged() { return CheckAccessLevel(1023); }
    // The mask rule of protected objects; user null = the active user.
    bool CheckAccessMask(DWORD objectMask, CUser* user = nullptr);
    int AddThreadRedirect(DWORD thread, DWORD uiThread);
    void RemoveThreadRedirect(DWORD thread);
    // The UI thread a thread acts for (the thread itself when not redirected).
    DWORD RedirectTarget(DWORD thread) { return GetRoot()->TargetThread(thread); }
    void RegisterThreadId(bool add, CUser* user, DWORD thread);
    size_t GetNumActiveUsers();

    // ---- Log-on and log-off. Thread id 0 = the calling thread. The
    // counter belongs to the caller and counts failures across calls.
    bool AuthenticateUser(const CString& typedName, const CString& password, CUser*& user, bool numeric);
    // The enabled account a log-on by this exact name admits, the default
    // account too while password management is off; null when none. Call
    // and use the answer under UserLock(): run-time users may go meanwhile.
    CUser* FindLogOnAccount(const CString& name);
    // The user name a typed name is checked as: "domain\user" and
    // "user@domain" name the user.
    static CString AccountName(const CString& typedName);
    bool LogonUser(const CString& typedName, const CString& password, DWORD thread, int& failures);
    bool LogonUserForLevel(const CString& typedName, const CString& password, LONG level, DWORD thread, int& failures);
    bool LogonNamedUser(const CString& typedName, const CString& password, const CString& requested, DWORD thread,
                        int& failures);
    void LogOffActiveUser();
    // The main frame's fourth-tick check with the current tick count.
    void CheckAutoLogoff(DWORD nowTick);

    // ---- Log-on prompts (UserLogOn.cpp). True when the action that asked
    // may go on. They run on the calling thread and log on for the UI
    // thread it acts for; no lock is held while a dialog is shown.
    void SetLogOnUi(ILogOnUi* ui) { m_pLogOnUi = ui; }
    // The project's string lookup by id text, for the level texts.
    using StringLookup = std::function<bool(const CString& id, CString& text)>;
    void SetStringLookup(StringLookup lookup) { m_lookup = std::move(lookup); }
    bool GetPasswordFromLevel(SHORT level);
    bool GetPasswordFromUser(const CString& requested, bool lockName);
    CString LevelText(SHORT level);

    // ---- Run-time users files (UserRuntimeFiles.cpp).
    RuntimeUserRules RuntimeRules;
    // The run-time users file of the default location, or the active one.
    CString GetRuntimeUsersFilePath(bool defaultLocation = false) const;
    CString GetUserPasswordsFilePath(bool defaultLocation = false) const;
    CString GetUserDescriptionsFilePath() const;
    // False when the file could not be opened (the loaded users stay).
    bool LoadRuntimeUsers();
    bool LoadUserPasswords(bool skipFirst = false);
    void ClearRuntimeUsers();
    bool SaveUserPasswords();
    bool SaveUserDescriptions();
    // Where the warnings of a read go; the default is the System page.
    using MessageSink = std::function<void(const CString& text)>;
    void SetMessageSink(MessageSink sink) { m_messages = std::move(sink); }
    const CUserMap& RuntimeUserMap() const { return m_runtimeUsers; }

    // The pause after failed attempts. The default waits on the main UI
    // thread while pumping its messages, and blocks other threads; tests
    // record the delays instead.
    using FailurePause = std::function<void(DWORD milliseconds)>;
    void SetFailurePause(FailurePause pause) { m_pause = std::move(pause); }

private:
    std::shared_ptr<CUserManagerLife> m_life = std::make_shared<CUserManagerLife>();
    void CollectSignatures();
    DWORD TargetThread(DWORD thread);
    CUser* ActiveUserOf(DWORD thread);
    void SwitchActiveUser(DWORD target, CUser* user);
    void LogOff(DWORD target);
    void OnFailure(const CString& typedName, int& failures, bool floorForWorkers, DWORD target);
    bool LogsWithSkipTaskBar(DWORD target) const { return target != MainThreadId; }

    CEventLog* m_pEventLog;
    IUserHost* m_pHost;
    CUserManager* m_pParent = nullptr;
    CString m_strNameInParent;
    std::vector<CUserGroup*> m_designGroups, m_runtimeGroups;
    CUserMap m_designUsers, m_runtimeUsers;
    std::recursive_mutex m_userLock;
    std::vector<CString> m_signatures;
    std::map<DWORD, CUser*> m_activeUsers;
    std::map<DWORD, DWORD> m_redirects;
    // The size of m_redirects, read without the lock: every variable write
    // of every station thread asks for its redirection.
    std::atomic<size_t> m_redirectCount{0};
    CUserGroup* m_pDefaultGroup;
    FailurePause m_pause;
    MessageSink m_messages;
    ILogOnUi* m_pLogOnUi = nullptr;
    StringLookup m_lookup;
    // The password change after a log-on: false when the operator refused.
    bool ChangePassword(CUser& user, const CString& typedName);
    void Report(const CString& text);
};
