// Name lists of the project for the hour selectors and the network server,
// and the start-up screen as a child project sees it.
#include "platform/platform.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/StructObj.h"

#include <algorithm>
#include <mutex>

namespace {

void Append(CString& text, const CString& entry) {
    if (!text.IsEmpty()) text += u"|";
    text += entry;
}

// Visible objects always; hidden ones readable by everyone while passwords
// are managed, or sharing a bit with the given user's mask.
bool Selected(bool visible, DWORD readMask, CUser* user, bool passwordManagement) {
    if (visible) return true;
    if (readMask == ACCESS_READ_EVERYONE && passwordManagement) return true;
    return user && (readMask & user->GetAccessMask()) != 0;
}

}  // namespace

void CWdeDoc::GetVariableNameList(CString& text, CUser* user, BOOL includeChildProjects) {
    CDBVariableDoc* database = GetDatabase();
    if (!database) return;
    // The name under which the root knows its top-level child on the way here.
    CString prefix;
    CWdeDoc* topChild = this;
    while (topChild->m_pParent && topChild->m_pParent->m_pParent) topChild = topChild->m_pParent;
    if (topChild->m_pParent && topChild->GetDatabase() && !topChild->GetDatabase()->ChildProjectName.IsEmpty())
        prefix = topChild->GetDatabase()->ChildProjectName + u"\\";

    CWdeDoc* root = GetRootDocument();
    const bool passwords =
        root->GetUserManager() ? root->GetUserManager()->IsPasswordMngEnabled() : root->EnablePasswordMng;
    auto translated = [&](const CString& name) {
        CString shown;
        if (HasStringID(name, user) && GetStringFromID(name, shown, user)) return shown;
        return name;
    };

    POSITION pos = database->Variables.GetStartPosition();
    while (pos) {
        CString key;
        void* value = nullptr;
        database->Variables.GetNextAssoc(pos, key, value);
        auto* variable = static_cast<CDBVariableObj*>(value);
        if (!variable) continue;
        if (Selected(variable->Visible, variable->AccessLevelRead, user, passwords)) {
            const CString name = translated(variable->Name);
            Append(text, prefix + name);
            if (variable->Type == enum_VAR_TYPE_ARRAY) {
                const WORD count = GetArraySize(*variable);
                for (WORD i = 0; i < count; ++i) {
                    CString element;
                    element.Format(u"%s[%lu]", variable->Name.GetString(), static_cast<unsigned long>(i));
                    Append(text, prefix + translated(element));
                }
            }
        }
        // Members are listed by their own rights, whether the structure was.
        if (CStructObj* members = variable->StructCopy) {
            POSITION m = members->MemberOrder.GetHeadPosition();
            while (m) {
                const CString memberName = members->MemberOrder.GetNext(m);
                CDBVariableObj* member = members->FindMember(memberName);
                if (member && Selected(member->Visible, member->AccessLevelRead, user, passwords))
                    Append(text, prefix + translated(variable->Name + u":" + memberName));
            }
        }
    }
    (void)includeChildProjects;  // child projects append their own entries where they are loaded
}

void CWdeDoc::GetSchedulerNameList(CString& text, CUser* user, BOOL includeChildProjects) {
    // Each level's name in its parent, nearest first.
    CString prefix;
    for (CWdeDoc* level = this; level->m_pParent; level = level->m_pParent)
        if (level->GetDatabase() && !level->GetDatabase()->ChildProjectName.IsEmpty())
            prefix += level->GetDatabase()->ChildProjectName + u"\\";
    CWdeDoc* root = GetRootDocument();
    const bool passwords =
        root->GetUserManager() ? root->GetUserManager()->IsPasswordMngEnabled() : root->EnablePasswordMng;
    CSchedulerManager& schedulers = GetProjectSchedulers(*this);
    std::lock_guard guard(schedulers.ListLock);
    // The running schedulers while the project runs, else the definitions,
    // in name order.
    std::vector<CSchedulerObject*> listed = schedulers.Running.empty() ? schedulers.Definitions : schedulers.Running;
    std::sort(listed.begin(), listed.end(),
              [](CSchedulerObject* a, CSchedulerObject* b) { return a->Name.Compare(b->Name) < 0; });
    for (CSchedulerObject* scheduler : listed)
        if (scheduler->Type.load() == enum_ST_PLAN &&
            Selected(scheduler->Visible, scheduler->AccessLevelRead, user, passwords))
            Append(text, prefix + scheduler->Name);
    (void)includeChildProjects;
}

CString CWdeDoc::GetStartupScreenName() {
    if (!EffectiveStartupScreen.IsEmpty()) return EffectiveStartupScreen;
    if (!StartupSynoptic.IsEmpty()) return StartupSynoptic;
    if (!m_pParent) return CString();
    CString up;
    for (CWdeDoc* level = this; level->m_pParent; level = level->m_pParent) up += u"..\\";
    const CString root = GetRootDocument()->GetStartupScreenName();
    return root.IsEmpty() ? CString() : up + root;
}
