// CUserGroupCmdTarget: one user group as scripts see it, and the group's side
// of its automation object.
#include "platform/platform.h"

#include "runtime/app/UserGroupCmdTarget.h"

#include "runtime/app/User.h"
#include "runtime/app/UserCmdTarget.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

namespace {

BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

}  // namespace

IDispatch* CUserGroup::GetIDispatch(BOOL addRef) {
    return m_dispatch.Get(
        addRef, [this] { return new CUserGroupCmdTarget(this, m_pHost ? m_pHost->GetUserManager() : nullptr); });
}

void CUserGroup::DispatchDestroyed(CUserGroupCmdTarget* object) { m_dispatch.Destroyed(object); }

void CUserGroup::ReleaseDispatch() { m_dispatch.Release(); }

CUserGroupCmdTarget::CUserGroupCmdTarget(CUserGroup* group, CUserManager* users)
    : CUserObjectCmdTarget(group, users, users ? users->GetLife() : nullptr) {}

BOOL CUserGroupCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IUserGroupCmdTarget;
    return TRUE;
}

bool CUserGroupCmdTarget::Admin() {
    // The manager only while it is known to exist (the project may be closing).
    userrights::ManagerUse manager(m_life);
    return manager && !IsOrphaned() && userrights::IsAdministrator(m_pUsers);
}

#define SHMI_ADMIN_VALUE(Name, Type, member, neutral)                                                                  \
    Type CUserGroupCmdTarget::Get##Name() {                                                                            \
        if (!Admin()) return neutral;                                                                                  \
        Use group(this);                                                                                               \
        return group ? Type(group->member) : neutral;                                                                  \
    }
#define SHMI_ADMIN_TEXT(Name, member)                                                                                  \
    BSTR CUserGroupCmdTarget::Get##Name() {                                                                            \
        if (!Admin()) return Text(CString());                                                                          \
        Use group(this);                                                                                               \
        return Text(group ? group->member : CString());                                                                \
    }                                                                                                                  \
    void CUserGroupCmdTarget::Set##Name(LPCTSTR value) {                                                               \
        if (!Admin()) return;                                                                                          \
        Use group(this);                                                                                               \
        if (group) group->member = Arg(value);                                                                         \
    }
SHMI_ADMIN_TEXT(Name, m_strName)
SHMI_ADMIN_TEXT(Description, m_strDescription)
SHMI_ADMIN_TEXT(DefaultLogonScript, m_strLogonScript)
SHMI_ADMIN_TEXT(DefaultLogoffScript, m_strLogoffScript)
SHMI_ADMIN_TEXT(Language, m_strLanguage)
#undef SHMI_ADMIN_TEXT

#define SHMI_ADMIN_NUMBER(Name, Type, member, Stored)                                                                  \
    SHMI_ADMIN_VALUE(Name, Type, member, Type(0))                                                                      \
    void CUserGroupCmdTarget::Set##Name(Type value) {                                                                  \
        if (!Admin()) return;                                                                                          \
        Use group(this);                                                                                               \
        if (group) group->member = Stored(value);                                                                      \
    }
SHMI_ADMIN_NUMBER(DefaultLevel, SHORT, m_nDefLevel, SHORT)
SHMI_ADMIN_NUMBER(DefaultAccessLevel, LONG, m_dwDefAccessMask, DWORD)
SHMI_ADMIN_NUMBER(DefaultSecsAutoLoggoffTimeout, SHORT, m_dwAutoLogoffSecs, DWORD)
SHMI_ADMIN_NUMBER(DefaultExpiringDaysPassword, LONG, m_dwExpiringDaysPassword, DWORD)
SHMI_ADMIN_NUMBER(WebClientAutoLoggoffSecs, ULONG, m_dwWebClientAutoLogoff, DWORD)
#undef SHMI_ADMIN_NUMBER
#undef SHMI_ADMIN_VALUE

BOOL CUserGroupCmdTarget::GetDefaultEnableAutoLoggoff() {
    if (!Admin()) return FALSE;
    Use group(this);
    return group && group->m_bEnableAutoLogoff ? TRUE : FALSE;
}
void CUserGroupCmdTarget::SetDefaultEnableAutoLoggoff(BOOL value) {
    if (!Admin()) return;
    Use group(this);
    if (group) group->m_bEnableAutoLogoff = value != FALSE;
}

BSTR CUserGroupCmdTarget::GetCommandListLogon() { return CommandListText(&CUserGroup::m_logonCommands); }
void CUserGroupCmdTarget::SetCommandListLogon(LPCTSTR value) {
    SetCommandListText(&CUserGroup::m_logonCommands, value);
}
BSTR CUserGroupCmdTarget::GetCommandListLogoff() { return CommandListText(&CUserGroup::m_logoffCommands); }
void CUserGroupCmdTarget::SetCommandListLogoff(LPCTSTR value) {
    SetCommandListText(&CUserGroup::m_logoffCommands, value);
}

LPDISPATCH CUserGroupCmdTarget::GetUserObject(LPCTSTR name) {
    if (!Admin()) return nullptr;
    Use group(this);
    CUser* user = group ? group->FindUser(Arg(name)) : nullptr;
    return user ? user->GetIDispatch(TRUE) : nullptr;
}

BSTR CUserGroupCmdTarget::GetXMLSettings() {
    if (!Admin()) return Text(CString());
    Use group(this);
    if (!group) return Text(CString());
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { group->SerializeXML(ar, true, true); }));
}

LONG CUserGroupCmdTarget::GetNumUsers() {
    if (!Admin()) return 0;
    Use group(this);
    return group ? LONG(group->GetUsers().size()) : 0;
}

LPDISPATCH CUserGroupCmdTarget::GetUserAtPos(LONG position) {
    if (!Admin()) return nullptr;
    Use group(this);
    if (!group || position < 0 || size_t(position) >= group->GetUsers().size()) return nullptr;
    return group->GetUsers()[size_t(position)]->GetIDispatch(TRUE);
}

#define SHMI_P(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CUserGroupCmdTarget, name, id, get, set, vt)
#define SHMI_M(name, id, fn, vt, args) DISP_FUNCTION_ID(CUserGroupCmdTarget, name, id, fn, vt, args)

BEGIN_DISPATCH_MAP(CUserGroupCmdTarget, CCmdTarget)
SHMI_P("Name", 1, GetName, SetName, VT_BSTR)
SHMI_P("Description", 2, GetDescription, SetDescription, VT_BSTR)
SHMI_P("DefaultLevel", 3, GetDefaultLevel, SetDefaultLevel, VT_I2)
SHMI_P("DefaultAccessLevel", 4, GetDefaultAccessLevel, SetDefaultAccessLevel, VT_I4)
SHMI_P("DefaultLogonScript", 5, GetDefaultLogonScript, SetDefaultLogonScript, VT_BSTR)
SHMI_P("DefaultLogoffScript", 6, GetDefaultLogoffScript, SetDefaultLogoffScript, VT_BSTR)
SHMI_P("DefaultEnableAutoLoggoff", 7, GetDefaultEnableAutoLoggoff, SetDefaultEnableAutoLoggoff, VT_BOOL)
SHMI_P("DefaultSecsAutoLoggoffTimeout", 8, GetDefaultSecsAutoLoggoffTimeout, SetDefaultSecsAutoLoggoffTimeout, VT_I2)
SHMI_P("DefaultExpiringDaysPassword", 9, GetDefaultExpiringDaysPassword, SetDefaultExpiringDaysPassword, VT_I4)
SHMI_M("GetUserObject", 10, GetUserObject, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetXMLSettings", 13, GetXMLSettings, VT_BSTR, VTS_NONE)
SHMI_M("GetNumUsers", 14, GetNumUsers, VT_I4, VTS_NONE)
SHMI_M("GetUserAtPos", 15, GetUserAtPos, VT_DISPATCH, VTS_I4)
SHMI_P("CommandListLogon", 16, GetCommandListLogon, SetCommandListLogon, VT_BSTR)
SHMI_P("CommandListLogoff", 17, GetCommandListLogoff, SetCommandListLogoff, VT_BSTR)
SHMI_P("Language", 18, GetLanguage, SetLanguage, VT_BSTR)
SHMI_P("WebClientAutoLoggoffSecs", 19, GetWebClientAutoLoggoffSecs, SetWebClientAutoLoggoffSecs, VT_UI4)
END_DISPATCH_MAP()
