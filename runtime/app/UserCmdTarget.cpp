// The user's automation object, the rights of script calls and the
// command lists as XML.
#include "platform/platform.h"

#include "runtime/app/UserCmdTarget.h"

#include "runtime/app/User.h"
#include "runtime/app/UserAndGroupCmdTarget.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

#include <algorithm>
#include <vector>

namespace {

// Allocates with SysAllocString, so the receiver of the BSTR frees it. Every getter returns
// through here, also when it has nothing to tell, and a script then sees empty text.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }
// Maps a null string argument to empty text, which lets a script clear a property without a
// special case in the setters.
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

}  // namespace

// ---- Rights

namespace userrights {

// For its lifetime, lets a script thread count as the main UI thread, so that GetActiveUser finds
// the user logged on there. Nothing is redirected when no main thread is known or the caller
// already is that thread.
MainThreadScope::MainThreadScope(CUserManager* users) {
    if (!users) return;
    CUserManager* root = users->GetRoot();
    const DWORD main = root->MainThreadId;
    if (!main || main == GetCurrentThreadId()) return;
    // A thread that already acts for a UI thread keeps its mapping.
    if (root->AddThreadRedirect(GetCurrentThreadId(), main) > 0) m_users = root;
}

// m_users is set only when this scope added the redirect itself. An inner scope, or one on a
// thread that was mapped before, thus leaves the existing mapping to its owner.
MainThreadScope::~MainThreadScope() {
    if (m_users) m_users->RemoveThreadRedirect(GetCurrentThreadId());
}

// The redirect ends on return, but the pointer lives on in the caller without protection. A caller
// that uses the user must hold the root's user lock around this call and the use, as
// GetActiveUserObject does.
CUser* MainWindowUser(CUserManager* users) {
    if (!users) return nullptr;
    MainThreadScope scope(users);
    return users->GetActiveUser();
}

// Tests the user at the main window, not the user object a script is working on. The level is the
// effective one, so a user who takes the level from an administrator group passes too. No manager
// or nobody logged on gives false.
bool IsAdministrator(CUserManager* users) {
    if (!users) return false;
    MainThreadScope scope(users);
    // The user may log off on another thread while its level is read.
    std::lock_guard<std::recursive_mutex> guard(users->GetRoot()->UserLock());
    CUser* user = users->GetActiveUser();
    return user && user->GetLevel() >= USER_LEVEL_ADMINISTRATOR;
}

namespace {
// The managers this thread holds in a call now.
thread_local std::vector<CUserManagerLife*> t_heldManagers;
}  // namespace

// Holds the manager's life record with a shared lock, once for each thread. Public methods call
// each other, and a second shared lock on the same thread could deadlock if a writer began to wait
// in between. SaveRuntimeUsersXML, for example, locks, and the MayUseRuntimeFile it calls finds
// the entry and does not. Only a raw pointer is kept, so the caller's shared_ptr must outlive this
// object.
ManagerUse::ManagerUse(const std::shared_ptr<CUserManagerLife>& life) : m_life(life.get()) {
    if (!m_life) return;
    if (std::find(t_heldManagers.begin(), t_heldManagers.end(), m_life) == t_heldManagers.end()) {
        m_life->lock.lock_shared();
        m_locked = true;
        t_heldManagers.push_back(m_life);
    }
    // Read only once the lock is held by this object or an outer one on the same thread, so the
    // answer stays valid for as long as the use lasts.
    m_alive = m_life->alive;
}

// Only the use that took the lock gives it back. Uses are scoped objects, so inner ones end first
// and the outermost one removes the entry and unlocks.
ManagerUse::~ManagerUse() {
    if (!m_locked) return;
    t_heldManagers.erase(std::find(t_heldManagers.begin(), t_heldManagers.end(), m_life));
    m_life->lock.unlock_shared();
}

}  // namespace userrights

// ---- Command lists as XML

CString CommandListToXml(const CStringList& commands) {
    // This archive stays in memory: it is never opened on a file, and the finished text is taken
    // with GetDoc.
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"Commands");
    // Makes CommandList a child of Commands. Without this step it would not be nested where
    // CommandListFromXml looks for it.
    ar.IntoElem();
    WriteStringList(ar, u"CommandList", commands);
    ar.OutOfElem();
    return ar.GetDoc();
}

// Replaces the whole list or leaves it alone. Text that does not parse or has no Commands element
// changes nothing, while a Commands element without entries empties the list.
void CommandListFromXml(const CString& xml, CStringList& commands) {
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(xml.GetString()) || !ar.FindElem(u"Commands")) return;
    ar.IntoElem();
    // Reads into a local list first, so the caller's list is cleared only after the reading is
    // done.
    CStringList list;
    ReadStringList(ar, u"CommandList", list);
    commands.RemoveAll();
    commands.AddTail(&list);
}

// ---- The user's object, owned by the user

IDispatch* CUser::GetIDispatch(BOOL addRef) {
    // The lambda is the factory that m_dispatch uses when it needs a new object. A user without a
    // host gets an object with a null manager; such an object can still read the name but is never
    // changeable.
    return m_dispatch.Get(addRef, [this] {
        IUserHost* host = GetHost();
        return new CUserCmdTarget(this, host ? host->GetUserManager() : nullptr);
    });
}

// Called from the object's side, and passes on which object went, so the holder can compare it
// with the one it keeps.
void CUser::DispatchDestroyed(CUserCmdTarget* object) { m_dispatch.Destroyed(object); }

void CUser::ReleaseDispatch() { m_dispatch.Release(); }

// An unknown key gives empty text, the same as a key set to empty text. Using find keeps a read
// from creating an entry. The value is copied out while the lock is held.
CString CUser::GetProp(const CString& key) {
    std::lock_guard guard(m_lock);
    auto it = m_props.find(key.GetString());
    return it == m_props.end() ? CString() : it->second;
}

// Adds the key or overwrites its value. An empty value is stored like any other, so keys are not
// removed this way.
void CUser::SetProp(const CString& key, const CString& value) {
    std::lock_guard guard(m_lock);
    m_props[key.GetString()] = value;
}

// Without a manager the life record is null too, and a ManagerUse built from it takes no lock.
CUserCmdTarget::CUserCmdTarget(CUser* user, CUserManager* users)
    : CUserObjectCmdTarget(user, users, users ? users->GetLife() : nullptr) {}

BOOL CUserCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IUserCmdTarget;
    return TRUE;
}

// The gate in front of nearly all properties. The manager must exist, the object must still have
// its user, the main window must have an administrator, and the target's effective level must not
// exceed the allowed run-time level: with 500 allowed, a user at 500 passes and one at 501 does
// not. The hold on the user ends on return, so callers take their own Use and test it again.
bool CUserCmdTarget::Changeable(SHORT* allowedLevel) {
    // The project may be closing on another thread: its user manager is
    // used only while it is known to exist.
    userrights::ManagerUse manager(m_life);
    if (!manager || IsOrphaned() || !userrights::IsAdministrator(m_pUsers)) return false;
    const SHORT allowed = m_pUsers->RuntimeRules.allowRuntimeLevel;
    // Filled in before the level test, so the caller may rely on it only when the result is true.
    if (allowedLevel) *allowedLevel = allowed;
    Use user(this);
    return user && user->GetLevel() <= allowed;
}

// Name and description are always readable; the password never is.
BSTR CUserCmdTarget::GetName() {
    Use user(this);
    return Text(user ? user->m_strName : CString());
}
// Reading the name needs no rights, but writing it passes the gate. The second test of the user is
// needed because the user may go between Changeable and this Use.
void CUserCmdTarget::SetName(LPCTSTR value) {
    if (!Changeable()) return;
    Use user(this);
    if (user) user->m_strName = Arg(value);
}
BSTR CUserCmdTarget::GetPassword() { return Text(CString()); }
void CUserCmdTarget::SetPassword(LPCTSTR value) {
    if (!Changeable()) return;
    Use user(this);
    // Goes through CUser::SetPassword instead of writing a field, since the password is private to
    // the user. A property write has no return value, so the bool result is not passed to the
    // script.
    if (user) user->SetPassword(Arg(value));
}
BSTR CUserCmdTarget::GetDescription() {
    Use user(this);
    return Text(user ? user->m_strDescription : CString());
}
void CUserCmdTarget::SetDescription(LPCTSTR value) {
    if (!Changeable()) return;
    Use user(this);
    if (user) user->m_strDescription = Arg(value);
}

// Builds a getter and a setter that both pass the gate, so here even reading needs an
// administrator. The BOOL and ULONG macros further down work alike. Each has a neutral answer for
// a refused read: empty text, FALSE, or the given number, where -1 for ExpiringDaysPassword reads
// as 4294967295.
#define SHMI_CHANGEABLE_TEXT(Name, member)                                                                             \
    BSTR CUserCmdTarget::Get##Name() {                                                                                 \
        if (!Changeable()) return Text(CString());                                                                     \
        Use user(this);                                                                                                \
        return Text(user ? user->member : CString());                                                                  \
    }                                                                                                                  \
    void CUserCmdTarget::Set##Name(LPCTSTR value) {                                                                    \
        if (!Changeable()) return;                                                                                     \
        Use user(this);                                                                                                \
        if (user) user->member = Arg(value);                                                                           \
    }
// These getters return the user's own field, not the effective value. A user whose Language is
// left open reads as empty here, although CUser::GetLanguage would supply the group's.
SHMI_CHANGEABLE_TEXT(MobileCountryCode, m_strMobileCountryCode)
SHMI_CHANGEABLE_TEXT(MobileAreaCode, m_strMobileAreaCode)
SHMI_CHANGEABLE_TEXT(MobilePhoneNumber, m_strMobilePhoneNumber)
SHMI_CHANGEABLE_TEXT(Email, m_strEmail)
SHMI_CHANGEABLE_TEXT(Language, m_strLanguage)
SHMI_CHANGEABLE_TEXT(LogonScript, m_strLogonScript)
SHMI_CHANGEABLE_TEXT(LogoffScript, m_strLogoffScript)
#undef SHMI_CHANGEABLE_TEXT

#define SHMI_CHANGEABLE_BOOL(Name, member)                                                                             \
    BOOL CUserCmdTarget::Get##Name() {                                                                                 \
        if (!Changeable()) return FALSE;                                                                               \
        Use user(this);                                                                                                \
        return user && user->member ? TRUE : FALSE;                                                                    \
    }                                                                                                                  \
    void CUserCmdTarget::Set##Name(BOOL value) {                                                                       \
        if (!Changeable()) return;                                                                                     \
        Use user(this);                                                                                                \
        if (user) user->member = value != FALSE;                                                                       \
    }
SHMI_CHANGEABLE_BOOL(AccountDisabled, m_bAccountDisabled)
SHMI_CHANGEABLE_BOOL(Locked, m_bCannotBeChanged)
SHMI_CHANGEABLE_BOOL(MustChangedPasswordLogon, m_bMustChangePassword)
SHMI_CHANGEABLE_BOOL(CannotChangePassword, m_bCannotChangePassword)
SHMI_CHANGEABLE_BOOL(EnableAutoLoggoff, m_bEnableAutoLogoff)
#undef SHMI_CHANGEABLE_BOOL

#define SHMI_CHANGEABLE_ULONG(Name, member, neutral)                                                                   \
    ULONG CUserCmdTarget::Get##Name() {                                                                                \
        if (!Changeable()) return ULONG(neutral);                                                                      \
        Use user(this);                                                                                                \
        return user ? ULONG(user->member) : ULONG(neutral);                                                            \
    }                                                                                                                  \
    void CUserCmdTarget::Set##Name(ULONG value) {                                                                      \
        if (!Changeable()) return;                                                                                     \
        Use user(this);                                                                                                \
        if (user) user->member = DWORD(value);                                                                         \
    }
SHMI_CHANGEABLE_ULONG(ExpiringDaysPassword, m_dwExpiringDaysPassword, -1)
SHMI_CHANGEABLE_ULONG(SecsAutoLoggoffTimeout, m_dwAutoLogoffSecs, 0)
SHMI_CHANGEABLE_ULONG(WebClientAutoLoggoffSecs, m_dwWebClientAutoLogoff, 0)
#undef SHMI_CHANGEABLE_ULONG

ULONG CUserCmdTarget::GetAccessLevel() {
    // A refused read gives 1. Otherwise the result is the effective mask, which may come from the
    // group.
    if (!Changeable()) return 1;
    Use user(this);
    return user ? ULONG(user->GetAccessMask()) : 1;
}
void CUserCmdTarget::SetAccessLevel(ULONG value) {
    if (!Changeable()) return;
    Use user(this);
    // Stores the user's own mask. Writing 0xFFFFFFFF means "as the group", so the next read
    // returns the group's mask and not the number written.
    if (user) user->m_dwAccessMask = DWORD(value);
}

// Returns the effective level, so it can differ from the value last written. The -1 of a refused
// read is the same number that, when stored, stands for the group's level.
SHORT CUserCmdTarget::GetLevel() {
    if (!Changeable()) return -1;
    Use user(this);
    return user ? user->GetLevel() : SHORT(-1);
}
void CUserCmdTarget::SetLevel(SHORT value) {
    SHORT allowed = 0;
    // Takes the limit from the same call that checked the rights, so the gate and the comparison
    // below use one value even if the setting changes meanwhile. With 500 allowed, writing 501 is
    // ignored.
    if (!Changeable(&allowed)) return;
    // An administrator may not lift a user above the allowed level.
    if (value > allowed) return;
    Use user(this);
    if (user) user->m_nLevel = value;
}

// Serves the voice, fax and messenger properties, which read as empty and ignore writes but keep
// their names and ids for scripts.
BSTR CUserCmdTarget::GetEmptyText() { return Text(CString()); }
void CUserCmdTarget::SetIgnoredText(LPCTSTR) {}

// Skips the gate, so any script may ask whether the user is online. A user that has gone counts as
// offline.
BOOL CUserCmdTarget::GetOnLine() {
    Use user(this);
    return user && user->IsOnline() ? TRUE : FALSE;
}

// Any value written logs the user on with its own stored credentials; the
// password never leaves the user object.
void CUserCmdTarget::SetOnLine(BOOL) {
    // Changeable holds the manager only while it runs. This outer use keeps it for the whole
    // method, since m_pUsers is needed again for the log-on below.
    userrights::ManagerUse manager(m_life);
    if (!manager || !Changeable()) return;
    CString name, password;
    {
        // The block ends the hold on the user before the log-on starts; from there on only the two
        // copies are used.
        Use user(this);
        if (!user) return;
        name = user->m_strName;
        password = user->GetPassword();
    }
    // The time and the failure count belong to this automation object, so they are separate from
    // those of the users object, though the same rule applies.
    UpdateLogOnFailureWindow(m_lastAttempt, m_nFailures, DATE(COleDateTime::GetCurrentTime()));
    CUserManager* root = m_pUsers->GetRoot();
    // The log-on goes to the root manager and the main UI thread, or to the calling thread while
    // no main thread is registered. Its result is not reported; a script can read OnLine to learn
    // the outcome.
    root->LogonUser(name, password, root->MainThreadId ? root->MainThreadId : GetCurrentThreadId(), m_nFailures);
}

// Both list properties share one pair of helpers and differ only in the member pointer they pass,
// so log-on and log-off lists are treated alike.
BSTR CUserCmdTarget::GetCommandListLogon() { return CommandListText(&CUser::m_logonCommands); }
void CUserCmdTarget::SetCommandListLogon(LPCTSTR value) { SetCommandListText(&CUser::m_logonCommands, value); }
BSTR CUserCmdTarget::GetCommandListLogoff() { return CommandListText(&CUser::m_logoffCommands); }
void CUserCmdTarget::SetCommandListLogoff(LPCTSTR value) { SetCommandListText(&CUser::m_logoffCommands, value); }

ULONG CUserCmdTarget::GetDaysBeforePasswExpires() {
    if (!Changeable()) return 0;
    Use user(this);
    if (!user || user->GetExpiringDaysPassword() == 0) return 0;
    const double days = DATE(COleDateTime::GetCurrentTime()) - DATE(user->m_timePassword);
    return days > 0 ? ULONG(days) : 0;
}

BSTR CUserCmdTarget::GetXMLSettings() {
    if (!Changeable()) return Text(CString());
    Use user(this);
    if (!user) return Text(CString());
    // The first flag makes a user of effective level 1024 or more write nothing, so the document
    // then holds no record. The second writes the password attributes empty.
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { user->SerializeXML(ar, true, true); }));
}

LPDISPATCH CUserCmdTarget::GetGroupObject() {
    if (!Changeable()) return nullptr;
    Use user(this);
    CUserGroup* group = user ? user->GetGroup() : nullptr;
    // TRUE adds a reference for the script, which releases it when done. The user's group keeps
    // its own object handling.
    return group ? group->GetIDispatch(TRUE) : nullptr;
}

// A result of 0 stands for a refused read as well as for a user without any action so far, since
// the stored time starts at 0. As an automation date, 0 is 30 December 1899.
DATE CUserCmdTarget::GetLastTimeUserAction() {
    if (!Changeable()) return 0;
    Use user(this);
    return user ? DATE(user->GetLastTimeUserAction()) : 0;
}

BOOL CUserCmdTarget::IsRemote() {
    Use user(this);
    return user && user->m_bRemote ? TRUE : FALSE;
}

BSTR CUserCmdTarget::GetListAccessVariable() {
    Use user(this);
    CString list;
    // The empty text asks for the list of readable variables, not for the items of one. The
    // largest positive int as maximum keeps the answer from being cut in practice.
    if (user) user->GetListAccessVariable(list, 0x7FFFFFFF, 7777);
    return Text(list);
}

// Reports TRUE even when the user has gone, as there are then no cached answers left to clear.
BOOL CUserCmdTarget::ResetListAccessVariables() {
    Use user(this);
    if (user) user->ResetListAccessVariables();
    return TRUE;
}

// Neither this nor SetProp passes the gate: any script may read and write these values, and they
// do not touch the user's settings.
BSTR CUserCmdTarget::GetProp(LPCTSTR key) {
    Use user(this);
    return Text(user ? user->GetProp(Arg(key)) : CString());
}

void CUserCmdTarget::SetProp(LPCTSTR key, LPCTSTR value) {
    Use user(this);
    if (user) user->SetProp(Arg(key), Arg(value));
}

#define SHMI_P(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CUserCmdTarget, name, id, get, set, vt)
#define SHMI_M(name, id, fn, vt, args) DISP_FUNCTION_ID(CUserCmdTarget, name, id, fn, vt, args)

// Names missing here are looked up next in the map of CCmdTarget, the base named in this line, not
// in that of CUserObjectCmdTarget. Types must match the methods: DATE goes with VT_DATE, and
// VT_EMPTY marks SetProp as returning nothing.
BEGIN_DISPATCH_MAP(CUserCmdTarget, CCmdTarget)
SHMI_P("Name", 1, GetName, SetName, VT_BSTR)
SHMI_P("Password", 2, GetPassword, SetPassword, VT_BSTR)
SHMI_P("Description", 3, GetDescription, SetDescription, VT_BSTR)
SHMI_P("MobileCountryCode", 4, GetMobileCountryCode, SetMobileCountryCode, VT_BSTR)
SHMI_P("MobileAreaCode", 5, GetMobileAreaCode, SetMobileAreaCode, VT_BSTR)
SHMI_P("MobilePhoneNumber", 6, GetMobilePhoneNumber, SetMobilePhoneNumber, VT_BSTR)
SHMI_P("VoiceCountryCode", 7, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("VoiceAreaCode", 8, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("VoicePhoneNumber", 9, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("FaxCountryCode", 10, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("FaxAreaCode", 11, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("FaxPhoneNumber", 12, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("MessengerRecipient", 13, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("Email", 14, GetEmail, SetEmail, VT_BSTR)
SHMI_P("Level", 15, GetLevel, SetLevel, VT_I2)
SHMI_P("AccessLevel", 16, GetAccessLevel, SetAccessLevel, VT_UI4)
SHMI_P("ExpiringDaysPassword", 17, GetExpiringDaysPassword, SetExpiringDaysPassword, VT_UI4)
SHMI_M("GetDaysBeforePasswExpires", 18, GetDaysBeforePasswExpires, VT_UI4, VTS_NONE)
SHMI_P("OnLine", 19, GetOnLine, SetOnLine, VT_BOOL)
SHMI_P("AccountDisabled", 20, GetAccountDisabled, SetAccountDisabled, VT_BOOL)
SHMI_P("Locked", 21, GetLocked, SetLocked, VT_BOOL)
SHMI_P("MustChangedPasswordLogon", 22, GetMustChangedPasswordLogon, SetMustChangedPasswordLogon, VT_BOOL)
SHMI_P("LogonScript", 23, GetLogonScript, SetLogonScript, VT_BSTR)
SHMI_P("LogoffScript", 24, GetLogoffScript, SetLogoffScript, VT_BSTR)
SHMI_P("EnableAutoLoggoff", 25, GetEnableAutoLoggoff, SetEnableAutoLoggoff, VT_BOOL)
SHMI_P("SecsAutoLoggoffTimeout", 26, GetSecsAutoLoggoffTimeout, SetSecsAutoLoggoffTimeout, VT_UI4)
SHMI_M("GetXMLSettings", 27, GetXMLSettings, VT_BSTR, VTS_NONE)
SHMI_M("GetGroupObject", 28, GetGroupObject, VT_DISPATCH, VTS_NONE)
SHMI_M("GetLastTimeUserAction", 29, GetLastTimeUserAction, VT_DATE, VTS_NONE)
SHMI_M("IsRemote", 30, IsRemote, VT_BOOL, VTS_NONE)
SHMI_M("GetListAccessVariable", 31, GetListAccessVariable, VT_BSTR, VTS_NONE)
SHMI_M("ResetListAccessVariables", 32, ResetListAccessVariables, VT_BOOL, VTS_NONE)
SHMI_M("GetProp", 33, GetProp, VT_BSTR, VTS_BSTR)
SHMI_M("SetProp", 34, SetProp, VT_EMPTY, VTS_BSTR VTS_BSTR)
SHMI_P("CommandListLogon", 35, GetCommandListLogon, SetCommandListLogon, VT_BSTR)
SHMI_P("CommandListLogoff", 36, GetCommandListLogoff, SetCommandListLogoff, VT_BSTR)
SHMI_P("Language", 37, GetLanguage, SetLanguage, VT_BSTR)
SHMI_P("WebClientAutoLoggoffSecs", 38, GetWebClientAutoLoggoffSecs, SetWebClientAutoLoggoffSecs, VT_UI4)
SHMI_P("CannotChangePassword", 39, GetCannotChangePassword, SetCannotChangePassword, VT_BOOL)
END_DISPATCH_MAP()
