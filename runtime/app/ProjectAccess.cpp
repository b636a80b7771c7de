// The drawing objects' access checks answered by the project's user
// management: the active user's levels and masks, and whether password
// management is on at all.
#include "platform/platform.h"

#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawObjInput.h"

#include <mutex>

namespace {

CUserManager* UsersOf(CWdeDoc* project) { return project ? project->GetUserManager() : nullptr; }

// A level beyond the range of levels stays beyond every user's.
SHORT PromptLevel(long long level) { return SHORT(level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level); }

class CProjectUserAccess : public IDrawUserAccess {
public:
    bool IsPasswordManagementOn(CWdeDoc* project) override {
        CUserManager* users = UsersOf(project);
        return users && users->IsPasswordMngEnabled();
    }

    bool GetActiveUser(CWdeDoc* project, CDrawUser& user) override {
        CUserManager* users = UsersOf(project);
        if (!users) return false;
        // The user may log off on another thread while its values are taken.
        std::lock_guard<std::recursive_mutex> guard(users->GetRoot()->UserLock());
        CUser* active = users->GetActiveUser();
        if (!active) return false;
        user.level = active->GetLevel();
        user.mask = active->GetAccessMask();
        if (CUserGroup* group = active->GetGroup()) {
            user.groupLevel = group->m_nDefLevel;
            user.groupMask = group->m_dwDefAccessMask;
        }
        return true;
    }

    bool CheckAccessLevel(CWdeDoc* project, int level) override {
        CUserManager* users = UsersOf(project);
        return users && users->CheckAccessLevel(level);
    }

    bool LogOnForLevel(CWdeDoc* project, int level) override {
        CUserManager* users = UsersOf(project);
        return users && users->GetPasswordFromLevel(PromptLevel(level));
    }

    bool GetUserCredentials(CWdeDoc* project, const CString& name, CString& user, CString& password) override {
        CUserManager* users = UsersOf(project);
        if (!users || name.IsEmpty()) return false;
        std::lock_guard<std::recursive_mutex> guard(users->GetRoot()->UserLock());
        CUser* found = users->FindUser(name);
        if (!found || found->m_bAccountDisabled) return false;
        user = found->m_strName;
        password = found->GetPassword();
        return true;
    }

    bool GetExecCmdOnLogin(CWdeDoc* project) override { return project && project->GetRootDocument()->ExecCmdOnLogin; }
};

}  // namespace

void InstallProjectAccess() {
    static CProjectUserAccess access;
    SetDrawUserAccess(&access);
}
