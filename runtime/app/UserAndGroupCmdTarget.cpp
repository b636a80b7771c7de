// CUserAndGroupCmdTarget: the project's user management as scripts see it;
// every call holds the user management while it runs.
#include "platform/platform.h"

#include "runtime/app/UserAndGroupCmdTarget.h"

#include "runtime/app/User.h"
#include "runtime/app/UserCmdTarget.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

#include <cmath>

namespace {

// Returns a new BSTR that passes to the caller, as automation expects of a returned string. An
// empty CString gives an allocated string of length zero, so a refused call hands the script ""
// and not a null pointer.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }
// A null argument is treated as empty text, so the methods below can compare and store it without
// a null check of their own.
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

// An optional argument that a script leaves out arrives as VT_ERROR, and an uninitialized variable
// as VT_EMPTY. Both count as missing, while VT_NULL or an empty string counts as given.
bool IsGiven(const VARIANT& v) { return v.vt != VT_EMPTY && v.vt != VT_ERROR; }

// Converts into a second VARIANT, so the caller's const argument stays as it was: a number 42
// becomes "42". A value that has no text form leaves the result empty. The text is copied into the
// CString before VariantClear frees the BSTR.
CString AsText(const VARIANT& v) {
    VARIANT text;
    VariantInit(&text);
    CString result;
    if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.bstrVal) result = text.bstrVal;
    VariantClear(&text);
    return result;
}

// The declaration the archive writes in front of a document, with and
// without its line break.
void StripDeclaration(CString& text, const char16_t* encoding) {
    // The longer form with the line break is tried first. Were the shorter one tried first, it
    // would match as well and leave the line break at the head of the text. Only a declaration at
    // position 0 is removed.
    CString declaration;
    declaration.Format(u"<?xml version=\"1.0\" encoding=\"%s\" ?>\r\n", encoding);
    if (text.Find(declaration) == 0) {
        text = text.Mid(declaration.GetLength());
        return;
    }
    // Drops the two characters \r\n from the pattern for a document whose declaration is followed
    // directly by its first element.
    declaration = declaration.Left(declaration.GetLength() - 2);
    if (text.Find(declaration) == 0) text = text.Mid(declaration.GetLength());
}

}  // namespace

// Updates both of the caller's variables in place, and has to run before the attempt so that the
// log-on receives the adjusted count. Adding a failure to the count is not done here.
void UpdateLogOnFailureWindow(DATE& lastAttempt, int& failures, DATE now) {
    // Zero is the initial value of the stored time and means that no attempt has been made, so
    // there is no interval to measure.
    if (lastAttempt == 0) {
        failures = 0;
    } else {
        // A DATE counts days, so the difference times 86400 gives seconds. Rounding keeps
        // floating-point noise from turning 11 seconds into 10.
        const long long seconds = std::llround((now - lastAttempt) * 86400.0);
        if (seconds % 60 > 10) failures = 0;
    }
    // Stored at every attempt, so the next interval runs from the latest attempt and not from the
    // first of a series.
    lastAttempt = now;
}

// The initializers depend on the order of the members in the class: m_pUsers is set from the
// document, then m_life from m_pUsers. A null document leaves all three null, and every later call
// then finds no manager. The shared life record can outlast the manager, which makes its alive
// flag readable after the project has closed.
CUserAndGroupCmdTarget::CUserAndGroupCmdTarget(CWdeDoc* document)
    : m_pDocument(document), m_pUsers(document ? document->GetUserManager() : nullptr),
      m_life(m_pUsers ? m_pUsers->GetLife() : nullptr) {
    EnableAutomation();
}

BOOL CUserAndGroupCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IUserAndGroupCmdTarget;
    return TRUE;
}

// Null once the project's user management has gone: the document and its
// settings are reached only through a call that found it (the call holds it).
CUserManager* CUserAndGroupCmdTarget::Users() const { return m_life && m_life->alive ? m_pUsers : nullptr; }

// False also when the manager is gone, because IsAdministrator rejects null. A method that has
// passed this test may therefore use m_pDocument and Users() without a further null check, as long
// as its own ManagerUse is still in scope.
bool CUserAndGroupCmdTarget::Admin() { return userrights::IsAdministrator(Users()); }

BOOL CUserAndGroupCmdTarget::LogonUser(LPCTSTR name, LPCTSTR password) {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    if (!users) return FALSE;
    UpdateLogOnFailureWindow(m_lastAttempt, m_nFailures, DATE(COleDateTime::GetCurrentTime()));
    CUserManager* root = users->GetRoot();
    // The log-on is meant for the main UI thread, even if the script runs on another one. While no
    // main thread is registered (id 0), the calling thread is taken instead.
    const DWORD target = root->MainThreadId ? root->MainThreadId : GetCurrentThreadId();
    return users->LogonUser(Arg(name), Arg(password), target, m_nFailures) ? TRUE : FALSE;
}

// Design groups are searched before run-time groups, so with the same name in both the design
// group is returned. The object carries a reference for the caller. A caller without administrator
// rights gets the same null as for an unknown name.
LPDISPATCH CUserAndGroupCmdTarget::GetGroupObject(LPCTSTR name) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return nullptr;
    CUserManager* users = Users();
    const CString wanted = Arg(name);
    for (CUserGroup* group : users->DesignGroups())
        if (group->m_strName == wanted) return group->GetIDispatch(TRUE);
    // Held until GetIDispatch has added the caller's reference, so that no other thread can change
    // the run-time groups between the match and the use of the group.
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    for (CUserGroup* group : users->RuntimeGroups())
        if (group->m_strName == wanted) return group->GetIDispatch(TRUE);
    return nullptr;
}

// A design group with the wanted name that lacks the user does not end the search; the run-time
// users are tried next, in a map keyed by user name.
LPDISPATCH CUserAndGroupCmdTarget::GetUserObject(LPCTSTR groupName, LPCTSTR name) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return nullptr;
    CUserManager* users = Users();
    const CString wantedGroup = Arg(groupName), wanted = Arg(name);
    for (CUserGroup* group : users->DesignGroups())
        if (group->m_strName == wantedGroup)
            if (CUser* user = group->FindUser(wanted)) return user->GetIDispatch(TRUE);
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    auto it = users->RuntimeUserMap().find(wanted.GetString());
    return it != users->RuntimeUserMap().end() ? it->second->GetIDispatch(TRUE) : nullptr;
}

// Open to every script, with no administrator test, because it only hands out the user who is
// active at the main window. Null when nobody is logged on there.
LPDISPATCH CUserAndGroupCmdTarget::GetActiveUserObject() {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    if (!users) return nullptr;
    // MainWindowUser returns a bare pointer. The lock has to cover both that call and
    // GetIDispatch, or a log-off on another thread could remove the user in between.
    std::lock_guard<std::recursive_mutex> guard(users->GetRoot()->UserLock());
    CUser* user = userrights::MainWindowUser(users);
    return user ? user->GetIDispatch(TRUE) : nullptr;
}

LONG CUserAndGroupCmdTarget::GetNumActiveUsers() {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    return users ? LONG(users->GetNumActiveUsers()) : 0;
}

// The project settings, for an administrator only; the user management's
// copies follow them.
BOOL CUserAndGroupCmdTarget::GetEnableAutoLogoff() {
    userrights::ManagerUse manager(m_life);
    return Admin() && m_pDocument->EnableAutoLoggoff;
}
// Writes the document and the running manager's copy together. If only the document were set, the
// manager would go on with the old value. The other setters with a Settings or RuntimeRules line
// follow the same pattern.
void CUserAndGroupCmdTarget::SetEnableAutoLogoff(BOOL value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->EnableAutoLoggoff = value != FALSE;
    Users()->Settings.autoLogoff = value != FALSE;
}
BOOL CUserAndGroupCmdTarget::GetEnableRuntimeUsers() {
    userrights::ManagerUse manager(m_life);
    return Admin() && m_pDocument->EnableRuntimeUsers;
}
void CUserAndGroupCmdTarget::SetEnableRuntimeUsers(BOOL value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->EnableRuntimeUsers = value != FALSE;
    Users()->RuntimeRules.enabled = value != FALSE;
}
SHORT CUserAndGroupCmdTarget::GetAllowRuntimeLevel() {
    userrights::ManagerUse manager(m_life);
    // A script without administrator rights reads 0, which it cannot tell from a stored level of
    // 0.
    return Admin() ? m_pDocument->AllowRuntimeLevel : 0;
}
void CUserAndGroupCmdTarget::SetAllowRuntimeLevel(SHORT value) {
    userrights::ManagerUse manager(m_life);
    // Levels from 1024 up belong to the Developer and are silently ignored: 1023 is stored, 1024
    // leaves the old value in place.
    if (!Admin() || value >= 1024) return;
    m_pDocument->AllowRuntimeLevel = value;
    Users()->RuntimeRules.allowRuntimeLevel = value;
}
SHORT CUserAndGroupCmdTarget::GetAllowResizingLevel() {
    userrights::ManagerUse manager(m_life);
    return Admin() ? m_pDocument->AllowResizingLevel : 0;
}
// Has the same upper limit as the run-time level, but the value lives only in the document; there
// is no manager copy to keep in step.
void CUserAndGroupCmdTarget::SetAllowResizingLevel(SHORT value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin() || value >= 1024) return;
    m_pDocument->AllowResizingLevel = value;
}
LONG CUserAndGroupCmdTarget::GetSecsAutoLoggoffTimeout() {
    userrights::ManagerUse manager(m_life);
    return Admin() ? LONG(m_pDocument->SecsAutoLoggoffTimeout) : 0;
}
void CUserAndGroupCmdTarget::SetSecsAutoLoggoffTimeout(LONG value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->SecsAutoLoggoffTimeout = UINT(value);
    Users()->Settings.autoLogoffSecs = DWORD(value);
}
LONG CUserAndGroupCmdTarget::GetMinimumUserLength() {
    userrights::ManagerUse manager(m_life);
    return Admin() ? LONG(m_pDocument->MinimumUserLength) : 0;
}
void CUserAndGroupCmdTarget::SetMinimumUserLength(LONG value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->MinimumUserLength = UINT(value);
    Users()->RuntimeRules.minUserLength = UINT(value);
}
LONG CUserAndGroupCmdTarget::GetMinimumPasswordLength() {
    userrights::ManagerUse manager(m_life);
    return Admin() ? LONG(m_pDocument->MinimumPasswordLength) : 0;
}
void CUserAndGroupCmdTarget::SetMinimumPasswordLength(LONG value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->MinimumPasswordLength = UINT(value);
    Users()->RuntimeRules.minPasswordLength = UINT(value);
}
ULONG CUserAndGroupCmdTarget::GetWebClientAutoLoggoffSecs() {
    userrights::ManagerUse manager(m_life);
    return Admin() ? ULONG(m_pDocument->SecsWebClientAutoLoggoff) : 0;
}
void CUserAndGroupCmdTarget::SetWebClientAutoLoggoffSecs(ULONG value) {
    userrights::ManagerUse manager(m_life);
    if (Admin()) m_pDocument->SecsWebClientAutoLoggoff = UINT(value);
}
BOOL CUserAndGroupCmdTarget::GetExecCmdOnLogin() {
    userrights::ManagerUse manager(m_life);
    return Admin() && m_pDocument->ExecCmdOnLogin;
}
void CUserAndGroupCmdTarget::SetExecCmdOnLogin(BOOL value) {
    userrights::ManagerUse manager(m_life);
    if (Admin()) m_pDocument->ExecCmdOnLogin = value != FALSE;
}

BSTR CUserAndGroupCmdTarget::GetRuntimeUserFile() {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return Text(CString());
    return Text(Users()->GetRuntimeUsersFilePath());
}
// The name goes into the document and the manager's rules before anything is loaded, so both loads
// already run with the new setting. Users are loaded first, then their passwords. The getter
// returns the path the manager works out, which need not equal the text written here.
void CUserAndGroupCmdTarget::SetRuntimeUserFile(LPCTSTR value) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return;
    m_pDocument->RuntimeUserFileName = Arg(value);
    CUserManager* users = Users();
    users->RuntimeRules.configuredFile = Arg(value);
    users->LoadRuntimeUsers();
    users->LoadUserPasswords(false);
}

// These six stand behind properties such as EnableNTUserLogin and the DefaultPriv group: they read
// as false or 0 and drop what is written. Their names and ids stay in the dispatch map, so a
// script that uses them still resolves.
BOOL CUserAndGroupCmdTarget::GetZeroBool() { return FALSE; }
void CUserAndGroupCmdTarget::SetIgnoredBool(BOOL) {}
SHORT CUserAndGroupCmdTarget::GetZeroShort() { return 0; }
void CUserAndGroupCmdTarget::SetIgnoredShort(SHORT) {}
LONG CUserAndGroupCmdTarget::GetZeroLong() { return 0; }
void CUserAndGroupCmdTarget::SetIgnoredLong(LONG) {}

// Never with passwords, and without the Developer.
BSTR CUserAndGroupCmdTarget::GetXMLSettings() {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return Text(CString());
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) {
        SerializeUserGroupsList(ar, Users()->DesignGroups(), nullptr, true, true);
    }));
}

LONG CUserAndGroupCmdTarget::GetNumDesignGroups() {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    return users ? LONG(users->DesignGroups().size()) : 0;
}

LONG CUserAndGroupCmdTarget::GetNumRuntimeGroups() {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    if (!users) return 0;
    // Run-time groups can change while the project runs, so even their count is read under the
    // user lock. The design groups are read without it.
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    return LONG(users->RuntimeGroups().size());
}

LPDISPATCH CUserAndGroupCmdTarget::GetDesignGroupAtPos(LONG position) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return nullptr;
    const auto& groups = Users()->DesignGroups();
    // The sign is tested before the cast, since -1 as size_t would be a huge number. Positions
    // start at 0: with three groups 0 to 2 are valid, and 3 gives null.
    if (position < 0 || size_t(position) >= groups.size()) return nullptr;
    return groups[size_t(position)]->GetIDispatch(TRUE);
}

LPDISPATCH CUserAndGroupCmdTarget::GetRuntimeGroupAtPos(LONG position) {
    userrights::ManagerUse manager(m_life);
    if (!Admin()) return nullptr;
    CUserManager* users = Users();
    // Covers the range check as well as the access, so the list cannot shrink between the two.
    std::lock_guard<std::recursive_mutex> guard(users->UserLock());
    const auto& groups = users->RuntimeGroups();
    if (position < 0 || size_t(position) >= groups.size()) return nullptr;
    return groups[size_t(position)]->GetIDispatch(TRUE);
}

// Takes its own ManagerUse although both callers hold one already. That costs nothing, as a nested
// use on the same thread does not lock again.
bool CUserAndGroupCmdTarget::MayUseRuntimeFile(const VARIANT& userName, const VARIANT& password) {
    userrights::ManagerUse manager(m_life);
    CUserManager* users = Users();
    if (!users) return false;
    if (!users->IsPasswordMngEnabled()) return true;
    // Both values must be given for a named check. With only one of them, the rights of the user
    // at the main window decide.
    if (!IsGiven(userName) || !IsGiven(password)) return Admin();
    CUser* user = nullptr;
    // A correct password is not enough: the effective level must be at least 1023, so 1022 is
    // refused while 1023 and 1024 pass.
    return users->AuthenticateUser(AsText(userName), AsText(password), user, false) && user &&
           user->GetLevel() >= USER_LEVEL_ADMINISTRATOR;
}

BSTR CUserAndGroupCmdTarget::ReadRuntimeUsersXML(const VARIANT& userName, const VARIANT& password) {
    userrights::ManagerUse manager(m_life);
    if (!MayUseRuntimeFile(userName, password)) return Text(CString());
    // Users() cannot be null here, because MayUseRuntimeFile returns true only after finding the
    // manager, and this method's ManagerUse keeps it in place.
    const CString path = Users()->GetRuntimeUsersFilePath();
    if (path.IsEmpty()) return Text(CString());
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) return Text(CString());
    CString text = ar.GetDoc();
    ar.Close();
    // The file may carry either encoding name, so both are tried; the call that does not match
    // leaves the text alone.
    StripDeclaration(text, u"UTF-16");
    StripDeclaration(text, u"ISO-8859-1");
    return Text(text);
}

BOOL CUserAndGroupCmdTarget::SaveRuntimeUsersXML(LPCTSTR xml, BOOL crypt, const VARIANT& userName,
                                                 const VARIANT& password) {
    userrights::ManagerUse manager(m_life);
    if (!MayUseRuntimeFile(userName, password)) return FALSE;
    // Encryption and Unicode are independent flags: the caller picks the first, the project
    // setting decides the second.
    UINT mode = markup::CMarkupArchive::ArchiveWrite;
    if (crypt) mode |= markup::CMarkupArchive::ArchiveEncrypted;
    if (m_pDocument->UnicodeProject) mode |= markup::CMarkupArchive::ArchiveUnicode;
    CMarkup parsed;
    // The text is parsed before the archive is opened for writing, so malformed XML returns FALSE
    // without touching the file.
    if (!parsed.SetDoc(Arg(xml).GetString())) return FALSE;
    const CString path = Users()->GetRuntimeUsersFilePath();
    if (path.IsEmpty()) return FALSE;
    markup::CMarkupArchive ar(mode);
    if (!ar.Open(path.GetString(), false)) return FALSE;
    if (!ar.SetDoc(parsed.GetDoc().GetString())) return FALSE;
    // The main-thread tick sees the changed file and reads it again.
    return ar.Close() ? TRUE : FALSE;
}

#define SHMI_P(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CUserAndGroupCmdTarget, name, id, get, set, vt)
#define SHMI_M(name, id, fn, vt, args) DISP_FUNCTION_ID(CUserAndGroupCmdTarget, name, id, fn, vt, args)

// The type given in an entry must match the C++ signature, as the framework calls the method by
// it: SHORT goes with VT_I2, ULONG with VT_UI4. The ids are explicit, so entries can move freely,
// but a changed id breaks a caller that kept the number.
BEGIN_DISPATCH_MAP(CUserAndGroupCmdTarget, CCmdTarget)
SHMI_M("LogonUser", 1, LogonUser, VT_BOOL, VTS_BSTR VTS_BSTR)
SHMI_M("GetGroupObject", 2, GetGroupObject, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetUserObject", 3, GetUserObject, VT_DISPATCH, VTS_BSTR VTS_BSTR)
SHMI_M("GetActiveUserObject", 4, GetActiveUserObject, VT_DISPATCH, VTS_NONE)
SHMI_M("GetNumActiveUsers", 5, GetNumActiveUsers, VT_I4, VTS_NONE)
SHMI_P("EnableAutoLogoff", 6, GetEnableAutoLogoff, SetEnableAutoLogoff, VT_BOOL)
SHMI_P("EnableRuntimeUsers", 7, GetEnableRuntimeUsers, SetEnableRuntimeUsers, VT_BOOL)
SHMI_P("AllowRuntimeChangesForUsersBelowThisLevel", 8, GetAllowRuntimeLevel, SetAllowRuntimeLevel, VT_I2)
SHMI_P("EnableNTUserLogin", 9, GetZeroBool, SetIgnoredBool, VT_BOOL)
SHMI_P("DefaultPrivAdminLevel", 10, GetZeroShort, SetIgnoredShort, VT_I2)
SHMI_P("DefaultPrivAdminAccessLevel", 11, GetZeroLong, SetIgnoredLong, VT_I4)
SHMI_P("DefaultPrivUserLevel", 12, GetZeroShort, SetIgnoredShort, VT_I2)
SHMI_P("DefaultPrivUserAccessLevel", 13, GetZeroLong, SetIgnoredLong, VT_I4)
SHMI_P("DefaultPrivGuestLevel", 14, GetZeroShort, SetIgnoredShort, VT_I2)
SHMI_P("DefaultPrivGuestAccessLevel", 15, GetZeroLong, SetIgnoredLong, VT_I4)
SHMI_P("SecsAutoLoggoffTimeout", 16, GetSecsAutoLoggoffTimeout, SetSecsAutoLoggoffTimeout, VT_I4)
SHMI_P("MinimumUserLength", 17, GetMinimumUserLength, SetMinimumUserLength, VT_I4)
SHMI_P("MinimumPasswordLength", 18, GetMinimumPasswordLength, SetMinimumPasswordLength, VT_I4)
SHMI_M("GetXMLSettings", 19, GetXMLSettings, VT_BSTR, VTS_NONE)
SHMI_M("GetNumDesignGroups", 20, GetNumDesignGroups, VT_I4, VTS_NONE)
SHMI_M("GetNumRuntimeGroups", 21, GetNumRuntimeGroups, VT_I4, VTS_NONE)
SHMI_M("GetDesignGroupAtPos", 22, GetDesignGroupAtPos, VT_DISPATCH, VTS_I4)
SHMI_M("GetRuntimeGroupAtPos", 23, GetRuntimeGroupAtPos, VT_DISPATCH, VTS_I4)
SHMI_P("RuntimeUserFile", 24, GetRuntimeUserFile, SetRuntimeUserFile, VT_BSTR)
SHMI_P("WebClientAutoLoggoffSecs", 25, GetWebClientAutoLoggoffSecs, SetWebClientAutoLoggoffSecs, VT_UI4)
SHMI_P("ExecCmdOnLogin", 26, GetExecCmdOnLogin, SetExecCmdOnLogin, VT_BOOL)
SHMI_M("ReadRuntimeUsersXML", 27, ReadRuntimeUsersXML, VT_BSTR, VTS_VARIANT VTS_VARIANT)
SHMI_M("SaveRuntimeUsersXML", 28, SaveRuntimeUsersXML, VT_BOOL, VTS_BSTR VTS_BOOL VTS_VARIANT VTS_VARIANT)
SHMI_P("AllowResizingForUsersBelowThisLevel", 29, GetAllowResizingLevel, SetAllowResizingLevel, VT_I2)
END_DISPATCH_MAP()
