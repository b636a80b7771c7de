// CUserGroupCmdTarget: one user group as scripts see it; only an
// administrator logged on at the main window reads or changes it.
#pragma once

#include "platform/platform.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"
#include "UserCmdTarget.h"

#include <atomic>
#include <mutex>
#include <memory>

class CUserGroup;
class CUserManager;
struct CUserManagerLife;

// {A3D90F18-6C2E-4B71-8E5A-0F4B2C7D9E63}
DEFINE_GUID(IID_IUserGroupCmdTarget, 0xA3D90F18, 0x6C2E, 0x4B71, 0x8E, 0x5A, 0x0F, 0x4B, 0x2C, 0x7D, 0x9E, 0x63);

class CUserGroupCmdTarget : public CUserObjectCmdTarget<CUserGroupCmdTarget, CUserGroup> {
public:
    // Both pointers are plain and borrowed. The manager's destructor deletes its groups right
    // after it clears the alive flag in its life block, so a group pointer kept here must not be
    // followed once that flag is down.
    CUserGroupCmdTarget(CUserGroup* group, CUserManager* users);

    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IUserGroupCmdTarget"; }

// Each use declares one text property as a getter and setter pair: SHMI_GROUP_TEXT(Name) gives
// BSTR GetName() and void SetName(LPCTSTR value). By the COM rule the caller frees the returned
// BSTR.
#define SHMI_GROUP_TEXT(Name)                                                                                          \
    BSTR Get##Name();                                                                                                  \
    void Set##Name(LPCTSTR value);
    SHMI_GROUP_TEXT(Name)
    SHMI_GROUP_TEXT(Description)
    SHMI_GROUP_TEXT(DefaultLogonScript)
    SHMI_GROUP_TEXT(DefaultLogoffScript)
    SHMI_GROUP_TEXT(Language)
    SHMI_GROUP_TEXT(CommandListLogon)
    SHMI_GROUP_TEXT(CommandListLogoff)
#undef SHMI_GROUP_TEXT
    SHORT GetDefaultLevel();
    void SetDefaultLevel(SHORT value);
    LONG GetDefaultAccessLevel();
    void SetDefaultAccessLevel(LONG value);
    BOOL GetDefaultEnableAutoLoggoff();
    void SetDefaultEnableAutoLoggoff(BOOL value);
    // The SHORT limits what passes through here to 32767, while the web client's counterpart below
    // takes a ULONG.
    SHORT GetDefaultSecsAutoLoggoffTimeout();
    void SetDefaultSecsAutoLoggoffTimeout(SHORT value);
    LONG GetDefaultExpiringDaysPassword();
    void SetDefaultExpiringDaysPassword(LONG value);
    ULONG GetWebClientAutoLoggoffSecs();
    void SetWebClientAutoLoggoffSecs(ULONG value);

    LPDISPATCH GetUserObject(LPCTSTR name);
    BSTR GetXMLSettings();
    LONG GetNumUsers();
    LPDISPATCH GetUserAtPos(LONG position);

    // Declaring a method above does not make it callable from a script; it also needs its entry in
    // the dispatch map.
    DECLARE_DISPATCH_MAP()

private:
    bool Admin();
};
