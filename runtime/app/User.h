// CUser: one user of a project: credentials, password level and access mask,
// contact data, language, log-on and log-off actions, and the values it takes
// from its group where its own are left open.
#pragma once

#include "platform/platform.h"
#include "runtime/app/OwnedDispatch.h"

#include <atomic>
#include <map>
#include <vector>
#include <mutex>

class CUserGroup;
class CUserCmdTarget;
class IUserHost;
namespace markup {
class CMarkupArchive;
}

// Password levels with a meaning of their own.
inline constexpr SHORT USER_LEVEL_GROUP_DEFAULT = -1;
inline constexpr SHORT USER_LEVEL_ADMINISTRATOR = 1023;
inline constexpr SHORT USER_LEVEL_DEVELOPER = 1024;
// An access mask that takes the group's default mask.
inline constexpr DWORD USER_MASK_GROUP_DEFAULT = 0xFFFFFFFF;
// The object mask that everyone may use, and the mask of a new user.
inline constexpr DWORD ACCESS_MASK_EVERYONE = 0xFFFF0000;

class CUser : public CObject {
public:
    explicit CUser(CUserGroup* group);
    ~CUser() override;
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    CUserGroup* GetGroup() const { return m_pGroup; }
    IUserHost* GetHost() const;

    // Effective values: the user's own, or the group's where the user's own
    // value says "as the group".
    SHORT GetLevel() const;
    DWORD GetAccessMask() const;
    CString GetLanguage() const;
    CString GetStyleSource() const;
    CString GetLogonScript() const;
    CString GetLogoffScript() const;
    const CStringList& GetLogonCommands() const;
    const CStringList& GetLogoffCommands() const;
    DWORD GetExpiringDaysPassword() const;
    // Group name, a backslash and the user name.
    CString GetFullName() const;

    // An empty password never matches: such a user cannot log on. The
    // numeric password counts only when asked for.
    bool CheckPassword(const CString& typed, bool numeric) const;
    bool HasPassword() const { return !m_strPassword.IsEmpty(); }
    int GetPasswordLength() const { return m_strPassword.GetLength(); }
    // For a log-on to another station in this user's name; never shown or logged.
    const CString& GetPassword() const { return m_strPassword; }
    bool IsPasswordExpired() const;
    bool IsPasswordExpired(const COleDateTime& now) const;
    bool CanChangePassword() const;
    bool SetPassword(const CString& password);

    // Marks the user online or offline and runs its log-on or log-off
    // actions through the host. Going offline may delete a set-aside group
    // with its users: the caller must not use the user afterwards.
    void SetOnline(bool online);
    bool IsOnline() const { return m_bOnline.load(); }
    DWORD GetLastActionTick() const { return m_dwLastActionTick.load(); }
    COleDateTime GetLastTimeUserAction() const { return COleDateTime(m_lastActionTime.load()); }
    void TouchLastAction();

    void CopySettingsFrom(const CUser& other);
    // The password, its time and the must-change mark of a password-file record.
    void TakePasswordFrom(const CUser& other);

    // The record inside a "User" element. With skipDeveloper a user of
    // effective level 1024 or more writes nothing; withoutPasswords writes
    // both password attributes empty (the text scripts may read).
    void SerializeXML(markup::CMarkupArchive& ar, bool skipDeveloper, bool withoutPasswords = false);

    // The variables the user may read for a request kind (7777 to 7781),
    // names each followed by a line feed: with an empty text the user's
    // readable variables (built once and kept), with a variable's name its
    // items. 1 done, 0 the answer reaches the maximum length (text emptied
    // or cut there), -1 no such variable or neither structure nor array.
    int GetListAccessVariable(CString& text, UINT maximumLength, int kind);
    // Clears the cached answers of the accessible-variable requests.
    void ResetListAccessVariables();

    // Script properties by key, in memory only.
    CString GetProp(const CString& key);
    void SetProp(const CString& key, const CString& value);

    // The user's automation object, made on first request; with addRef a
    // reference for the caller. The user keeps one reference of its own and
    // orphans the object when it goes.
    IDispatch* GetIDispatch(BOOL addRef);
    // The object's last reference went while the user still lives.
    void DispatchDestroyed(CUserCmdTarget* object);
    // Orphans the object and drops the user's reference (the destructor).
    void ReleaseDispatch();

    CString m_strName;
    CString m_strDescription;
    CString m_strMobileCountryCode, m_strMobileAreaCode, m_strMobilePhoneNumber, m_strEmail;
    CString m_strStyleSource;
    CString m_strLanguage;
    CString m_strLanguageInUse;
    SHORT m_nLevel = USER_LEVEL_GROUP_DEFAULT;
    DWORD m_dwAccessMask = ACCESS_MASK_EVERYONE;
    DWORD m_dwExpiringDaysPassword = 0;
    bool m_bAccountDisabled = false;
    bool m_bCannotBeChanged = false;
    bool m_bMustChangePassword = false;
    bool m_bCannotChangePassword = true;
    CString m_strLogonScript, m_strLogoffScript;
    DWORD m_dwWebClientAutoLogoff = 0;
    CStringList m_logonCommands, m_logoffCommands;
    bool m_bEnableAutoLogoff = true;
    DWORD m_dwAutoLogoffSecs = 60;
    COleDateTime m_timePassword;
    // A remote connection's user: it never goes online here.
    bool m_bRemote = false;

    // Passwords are private so that nothing prints them by accident; the
    // record and the credential check are the only readers.
    void SetStoredPasswords(const CString& password, const CString& numeric) {
        m_strPassword = password;
        m_strNumericPassword = numeric;
    }

private:
    CUserGroup* m_pGroup;
    CString m_strPassword;
    CString m_strNumericPassword;
    // A user may be active on several UI threads, and the main frame's
    // timer reads the last action while input sets it.
    std::atomic<bool> m_bOnline{false};
    std::atomic<DWORD> m_dwLastActionTick{0};
    std::atomic<DATE> m_lastActionTime{0};
    std::mutex m_lock;  // the accessible-variable caches and the properties
    std::map<int, CString> m_accessAnswers;
    std::vector<CString> m_accessVariables;
    bool m_accessVariablesBuilt = false;
    std::map<std::u16string, CString> m_props;
    COwnedDispatch<CUserCmdTarget> m_dispatch;
};
