// What the drawing objects' access checks ask of the project's user
// management. The project document answers through IDrawUserAccess, which
// the application installs; without one password management counts as off.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;

// A user as the access checks see it: a level of -1 and a mask of
// 0xFFFFFFFF stand for the defaults of the user's group.
struct CDrawUser {
    SHORT level = 0;
    DWORD mask = 0;
    SHORT groupLevel = 0;
    DWORD groupMask = 0;
    SHORT EffectiveLevel() const { return level == -1 ? groupLevel : level; }
    DWORD EffectiveMask() const { return mask == 0xFFFFFFFF ? groupMask : mask; }
};

// An object mask that grants everybody.
inline constexpr DWORD kDrawAccessEveryone = 0xFFFF0000;

class IDrawUserAccess {
public:
    virtual ~IDrawUserAccess() = default;
    // Asked of the root project when there is one.
    virtual bool IsPasswordManagementOn(CWdeDoc* project) = 0;
    // The user logged on now; false when nobody is.
    virtual bool GetActiveUser(CWdeDoc* project, CDrawUser& user) = 0;
    // The active user's level is at least level.
    virtual bool CheckAccessLevel(CWdeDoc* project, int level) = 0;
    // The log-on prompt for at least level; true when a user logged on.
    virtual bool LogOnForLevel(CWdeDoc* project, int level) = 0;
    // The project runs the operation that asked for the log-on afterwards.
    virtual bool GetExecCmdOnLogin(CWdeDoc* project) = 0;
    // The name and password of an enabled project user, for an object that
    // logs on to a peer in that user's name; false when there is none.
    virtual bool GetUserCredentials(CWdeDoc* project, const CString& name, CString& user, CString& password) {
        (void)project, (void)name, (void)user, (void)password;
        return false;
    }
};

void SetDrawUserAccess(IDrawUserAccess* access);
IDrawUserAccess* GetDrawUserAccess();
// The last access check of this thread opened the log-on prompt (which took
// the release of the button or key that asked), and passed after it: the
// input that asked is completed by the caller, as if given after the log-on.
bool DrawAccessAskedLogOn();
bool DrawAccessLoggedOn();
// This thread is inside the log-on prompt of an access check now.
bool DrawAccessLogOnOpen();
