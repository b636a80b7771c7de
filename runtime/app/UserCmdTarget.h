// CUserCmdTarget: one user as scripts see it. Most members are protected:
// only an administrator logged on at the main window may read or change
// them, and not for a user above the level run-time changes are allowed
// for. The password is never given back. A user that goes while scripts
// hold the object orphans it; an orphaned object answers neutral values.
#pragma once

#include "platform/platform.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <atomic>
#include <mutex>
#include <memory>

class CUser;
class CUserManager;
struct CUserManagerLife;

// {5E2B7A40-91C3-4D8E-A6F1-3B7C0D9E2A54}
DEFINE_GUID(IID_IUserCmdTarget, 0x5E2B7A40, 0x91C3, 0x4D8E, 0xA6, 0xF1, 0x3B, 0x7C, 0x0D, 0x9E, 0x2A, 0x54);

// The rights of a script's call, decided by the user logged on at the main
// window: the calling thread acts for the main UI thread while it is asked.
namespace userrights {
// That user exists and has at least the Administrator level.
bool IsAdministrator(CUserManager* users);
// The user active at the main window, or null.
CUser* MainWindowUser(CUserManager* users);
// Maps the calling thread to the main UI thread for its scope (only when
// it was not mapped already).
class MainThreadScope {
public:
    explicit MainThreadScope(CUserManager* users);
    ~MainThreadScope();
    MainThreadScope(const MainThreadScope&) = delete;
    MainThreadScope& operator=(const MainThreadScope&) = delete;

private:
    CUserManager* m_users = nullptr;
};
// Keeps the user manager from going while an automation call uses it; the
// call finds it gone when it went first. Nested calls on one thread share
// the outer hold.
class ManagerUse {
public:
    explicit ManagerUse(const std::shared_ptr<CUserManagerLife>& life);
    ~ManagerUse();
    ManagerUse(const ManagerUse&) = delete;
    ManagerUse& operator=(const ManagerUse&) = delete;
    explicit operator bool() const { return m_alive; }

private:
    CUserManagerLife* m_life = nullptr;
    bool m_locked = false, m_alive = false;
};
}  // namespace userrights

// Reading a command list gives "<Commands><CommandList n0=... /></Commands>";
// writing parses such a text and replaces the list.
CString CommandListToXml(const CStringList& commands);
void CommandListFromXml(const CString& xml, CStringList& commands);

// What a user's and a group's script object share: the owner may go while
// scripts still hold the object, which then answers neutral values.
template <class Derived, class Owner>
class CUserObjectCmdTarget : public CCmdTarget {
public:
    // The owner goes: no member reaches it from now on.
    void Orphan() {
        std::lock_guard guard(m_useLock);
        m_bOwnsOwner = true;
        m_pOwner = nullptr;
    }
    bool IsOrphaned() const { return m_bOwnsOwner.load(); }

    void OnFinalRelease() override {
        {
            Use owner(this);
            if (owner) owner->DispatchDestroyed(static_cast<Derived*>(this));
        }
        CCmdTarget::OnFinalRelease();
    }

protected:
    CUserObjectCmdTarget(Owner* owner, CUserManager* users, std::shared_ptr<CUserManagerLife> life)
        : m_pOwner(owner), m_pUsers(users), m_life(std::move(life)) {
        EnableAutomation();
    }

    // Holds the owner for one member call: an orphaning owner waits for the
    // calls in progress, and a call after it sees none. No other lock is
    // taken while it is held.
    class Use {
    public:
        explicit Use(CUserObjectCmdTarget* target)
            : m_guard(target->m_useLock), m_owner(target->m_bOwnsOwner.load() ? nullptr : target->m_pOwner) {}
        Owner* operator->() const { return m_owner; }
        Owner* get() const { return m_owner; }
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        std::lock_guard<std::recursive_mutex> m_guard;
        Owner* m_owner;
    };

    // One of the owner's command lists as text (empty once orphaned), and
    // its replacement from such a text.
    BSTR CommandListText(CStringList Owner::*list) {
        Use owner(this);
        return SysAllocString((owner ? CommandListToXml(owner.get()->*list) : CString()).GetString());
    }
    void SetCommandListText(CStringList Owner::*list, LPCTSTR value) {
        Use owner(this);
        if (owner) CommandListFromXml(value ? CString(value) : CString(), owner.get()->*list);
    }

    std::atomic<bool> m_bOwnsOwner{false};
    Owner* m_pOwner;
    CUserManager* m_pUsers;
    std::shared_ptr<CUserManagerLife> m_life;
    std::recursive_mutex m_useLock;
};

class CUserCmdTarget : public CUserObjectCmdTarget<CUserCmdTarget, CUser> {
public:
    CUserCmdTarget(CUser* user, CUserManager* users);

    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IUserCmdTarget"; }

#define SHMI_USER_TEXT(Name)                                                                                           \
    BSTR Get##Name();                                                                                                  \
    void Set##Name(LPCTSTR value);
    SHMI_USER_TEXT(Name)
    SHMI_USER_TEXT(Password)
    SHMI_USER_TEXT(Description)
    SHMI_USER_TEXT(MobileCountryCode)
    SHMI_USER_TEXT(MobileAreaCode)
    SHMI_USER_TEXT(MobilePhoneNumber)
    SHMI_USER_TEXT(Email)
    SHMI_USER_TEXT(Language)
    SHMI_USER_TEXT(LogonScript)
    SHMI_USER_TEXT(LogoffScript)
    SHMI_USER_TEXT(CommandListLogon)
    SHMI_USER_TEXT(CommandListLogoff)
#undef SHMI_USER_TEXT
#define SHMI_USER_BOOL(Name)                                                                                           \
    BOOL Get##Name();                                                                                                  \
    void Set##Name(BOOL value);
    SHMI_USER_BOOL(OnLine)
    SHMI_USER_BOOL(AccountDisabled)
    SHMI_USER_BOOL(Locked)
    SHMI_USER_BOOL(MustChangedPasswordLogon)
    SHMI_USER_BOOL(CannotChangePassword)
    SHMI_USER_BOOL(EnableAutoLoggoff)
#undef SHMI_USER_BOOL
#define SHMI_USER_ULONG(Name)                                                                                          \
    ULONG Get##Name();                                                                                                 \
    void Set##Name(ULONG value);
    SHMI_USER_ULONG(AccessLevel)
    SHMI_USER_ULONG(ExpiringDaysPassword)
    SHMI_USER_ULONG(SecsAutoLoggoffTimeout)
    SHMI_USER_ULONG(WebClientAutoLoggoffSecs)
#undef SHMI_USER_ULONG
    SHORT GetLevel();
    void SetLevel(SHORT value);
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR);

    ULONG GetDaysBeforePasswExpires();
    BSTR GetXMLSettings();
    LPDISPATCH GetGroupObject();
    DATE GetLastTimeUserAction();
    BOOL IsRemote();
    BSTR GetListAccessVariable();
    BOOL ResetListAccessVariables();
    BSTR GetProp(LPCTSTR key);
    void SetProp(LPCTSTR key, LPCTSTR value);

    DECLARE_DISPATCH_MAP()

private:
    // The caller may change this user (an administrator, and the user not
    // above the allowed run-time level); false once orphaned.
    bool Changeable(SHORT* allowedLevel = nullptr);
    // The log-on failure window of OnLine.
    DATE m_lastAttempt = 0;
    int m_nFailures = 0;
};
