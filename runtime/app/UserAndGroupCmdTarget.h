// CUserAndGroupCmdTarget: a project's user management as scripts see it:
// its settings, groups and users, a log-on, and the run-time users file as
// XML. Made new for every request of the project object; a script may keep
// it past the project, so every call holds the project's user management
// (and finds nothing once it has gone).
#pragma once

#include "platform/platform.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <memory>

class CWdeDoc;
class CUserManager;
struct CUserManagerLife;

// {3F61C8D2-0B7A-4E95-9C24-D81E6A5B7F30}
DEFINE_GUID(IID_IUserAndGroupCmdTarget, 0x3F61C8D2, 0x0B7A, 0x4E95, 0x9C, 0x24, 0xD8, 0x1E, 0x6A, 0x5B, 0x7F, 0x30);

class CUserAndGroupCmdTarget : public CCmdTarget {
public:
    explicit CUserAndGroupCmdTarget(CWdeDoc* document);

    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IUserAndGroupCmdTarget"; }

    BOOL LogonUser(LPCTSTR name, LPCTSTR password);
    LPDISPATCH GetGroupObject(LPCTSTR name);
    LPDISPATCH GetUserObject(LPCTSTR group, LPCTSTR name);
    LPDISPATCH GetActiveUserObject();
    LONG GetNumActiveUsers();
    BOOL GetEnableAutoLogoff();
    void SetEnableAutoLogoff(BOOL value);
    BOOL GetEnableRuntimeUsers();
    void SetEnableRuntimeUsers(BOOL value);
    SHORT GetAllowRuntimeLevel();
    void SetAllowRuntimeLevel(SHORT value);
    SHORT GetAllowResizingLevel();
    void SetAllowResizingLevel(SHORT value);
    LONG GetSecsAutoLoggoffTimeout();
    void SetSecsAutoLoggoffTimeout(LONG value);
    LONG GetMinimumUserLength();
    void SetMinimumUserLength(LONG value);
    LONG GetMinimumPasswordLength();
    void SetMinimumPasswordLength(LONG value);
    ULONG GetWebClientAutoLoggoffSecs();
    void SetWebClientAutoLoggoffSecs(ULONG value);
    BOOL GetExecCmdOnLogin();
    void SetExecCmdOnLogin(BOOL value);
    BSTR GetRuntimeUserFile();
    void SetRuntimeUserFile(LPCTSTR value);
    BOOL GetZeroBool();
    void SetIgnoredBool(BOOL);
    SHORT GetZeroShort();
    void SetIgnoredShort(SHORT);
    LONG GetZeroLong();
    void SetIgnoredLong(LONG);
    BSTR GetXMLSettings();
    LONG GetNumDesignGroups();
    LONG GetNumRuntimeGroups();
    LPDISPATCH GetDesignGroupAtPos(LONG position);
    LPDISPATCH GetRuntimeGroupAtPos(LONG position);
    BSTR ReadRuntimeUsersXML(const VARIANT& userName, const VARIANT& password);
    BOOL SaveRuntimeUsersXML(LPCTSTR xml, BOOL crypt, const VARIANT& userName, const VARIANT& password);

    DECLARE_DISPATCH_MAP()

private:
    CUserManager* Users() const;
    bool Admin();
    // The caller of the run-time users file: a named administrator, or
    // without a name the one at the main window; anyone while password
    // management is off.
    bool MayUseRuntimeFile(const VARIANT& userName, const VARIANT& password);
    CWdeDoc* m_pDocument;
    CUserManager* m_pUsers;
    std::shared_ptr<CUserManagerLife> m_life;
    DATE m_lastAttempt = 0;
    int m_nFailures = 0;
};

// The log-on failure window shared by the users object and OnLine: before
// each attempt the counter restarts when the seconds since the previous
// attempt, taken modulo 60, exceed 10.
void UpdateLogOnFailureWindow(DATE& lastAttempt, int& failures, DATE now);
