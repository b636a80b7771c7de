// CUserManager: name maps and lookups, the per-thread active user with its
// redirects, the level and mask tests, credential checks, the log-on
// operations with their failure pause, the log-off and the automatic
// log-off.
#include "platform/platform.h"
#include "platform/ui/ui.h"

#include "runtime/app/UserManager.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/EventLogStrings.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <set>

namespace {

// Waits without a sleep: on the panel's thread its messages keep flowing,
// so a wrong password does not freeze the screen. The main window takes no
// input meanwhile, as under the log-on box: a press there would open a
// second prompt inside this one's pause, and hold its record back.
void DefaultPause(DWORD milliseconds, bool pumpMessages) {
    // Nothing ever sets this event, so both waits below end by their timeout. If it cannot be
    // created, the function returns without a pause.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!never) return;
    if (pumpMessages) {
        HWND main = static_cast<HWND>(GetGlobalData().m_pMainWnd);
        // EnableWindow returns nonzero if the window was already disabled, so the flag is true
        // only when this call did the disabling. A window that a dialog had disabled before is
        // then left disabled after the pause.
        const bool disabled = main && IsWindow(main) && IsWindowEnabled(main) && !EnableWindow(main, FALSE);
        WaitForObjectPumpingMessages(never, milliseconds);
        // The window is tested again because a message pumped during the wait may have destroyed
        // it.
        if (disabled && IsWindow(main)) EnableWindow(main, TRUE);
    } else {
        WaitForSingleObject(never, milliseconds);
    }
    CloseHandle(never);
}

}  // namespace

// The default group exists for the manager's whole life, so AuthenticateUser and FindLogOnAccount
// use it without a null test.
CUserManager::CUserManager(CEventLog* eventLog, IUserHost* host)
    : m_pEventLog(eventLog), m_pHost(host), m_pDefaultGroup(new CUserGroup(host)) {
    RegisterEventLogStrings();
}

CUserManager::~CUserManager() {
    {
        // Waits for the automation calls that use this manager now.
        std::unique_lock<std::shared_mutex> guard(m_life->lock);
        // Cleared under the exclusive lock and before any group is deleted: a call that takes the
        // lock later finds the flag down instead of reaching freed users.
        m_life->alive = false;
    }
    // Both lists own their groups, so a group may stand in only one of them, or it would be
    // deleted twice.
    for (CUserGroup* g : m_designGroups) delete g;
    for (CUserGroup* g : m_runtimeGroups) delete g;
    delete m_pDefaultGroup;
}

void CUserManager::SetParent(CUserManager* parent, const CString& nameInParent) {
    m_pParent = parent;
    m_strNameInParent = nameInParent;
}

// Climbs to the topmost project. Its manager holds the active users and thread redirects for the
// whole tree, which is why so many methods here start by fetching the root.
CUserManager* CUserManager::GetRoot() { return m_pParent ? m_pParent->GetRoot() : this; }

// Adds to the map without clearing it, and a later user with the same key replaces the earlier
// one. The level limit applies only with a prefix. With prefix "Pump\" and maxLevel 5, "ann" of
// level 3 is stored as "Pump\ann", while a user of level 6 is left out. The prefix must bring its
// own backslash to match the key that FindUser builds.
void CUserManager::BuildUserMap(const std::vector<CUserGroup*>& groups, CUserMap& map, const CString& prefix,
                                SHORT maxLevel) {
    for (CUserGroup* group : groups) {
        for (CUser* user : group->GetUsers()) {
            if (!prefix.IsEmpty()) {
                if (user->GetLevel() > maxLevel) continue;
            }
            map[(prefix + user->m_strName).GetString()] = user;
            // A child project's signature names its project path, once.
            if (!prefix.IsEmpty() && !user->m_strDescription.IsEmpty() &&
                user->m_strDescription.Left(prefix.GetLength()) != prefix)
                user->m_strDescription = prefix + user->m_strDescription;
            user->ResetListAccessVariables();
        }
    }
}

void CUserManager::RebuildDesignUserMap() {
    m_designUsers.clear();
    BuildUserMap(m_designGroups, m_designUsers);
}

// Starts from nobody logged on: the active users are dropped without a log-out entry or a
// SetOnline call. The maps are built under the lock, the stored data is loaded after it is
// released, and passwords come last, when the runtime users have been loaded.
void CUserManager::PrepareUsers() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        m_activeUsers.clear();
        m_redirects.clear();
        m_redirectCount.store(0, std::memory_order_release);
        RebuildDesignUserMap();
        // Takes m_userLock again on the same thread, which works only because the mutex is
        // recursive.
        RebuildRuntimeUserMap();
        CollectSignatures();
    }
    if (RuntimeRules.projectPath.IsEmpty()) return;
    if (RuntimeRules.enabled) LoadRuntimeUsers();
    LoadUserPasswords(false);
}

// Has to run while the groups still exist, because it reads their users to know which entries to
// drop. It only forgets them: no log-out is recorded and no SetOnline is called.
void CUserManager::ForgetActiveUsers(const std::vector<CUserGroup*>& groups) {
    std::set<const CUser*> going;
    for (CUserGroup* group : groups)
        for (CUser* user : group->GetUsers()) going.insert(user);
    CUserManager* root = GetRoot();
    std::lock_guard<std::recursive_mutex> guard(root->m_userLock);
    for (auto it = root->m_activeUsers.begin(); it != root->m_activeUsers.end();)
        it = going.count(it->second) ? root->m_activeUsers.erase(it) : std::next(it);
}

void CUserManager::RebuildRuntimeUserMap() {
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    m_runtimeUsers.clear();
    BuildUserMap(m_runtimeGroups, m_runtimeUsers);
}

// The child's users join the design map, but their groups do not join m_designGroups, so this
// manager's destructor does not delete them. RebuildDesignUserMap clears the map and refills it
// from its own groups, so after PrepareUsers the child projects must be added again.
void CUserManager::AddChildProjectUsers(const CString& prefix, const std::vector<CUserGroup*>& groups, SHORT maxLevel) {
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    BuildUserMap(groups, m_designUsers, prefix, maxLevel);
    CollectSignatures();
}

// Expects the caller to hold m_userLock, as both callers do. Each distinct non-empty description
// is listed once; with crf21 off the list stays empty.
void CUserManager::CollectSignatures() {
    m_signatures.clear();
    if (!Settings.crf21) return;
    for (auto& [key, user] : m_designUsers) {
        const CString& d = user->m_strDescription;
        if (!d.IsEmpty() && std::find(m_signatures.begin(), m_signatures.end(), d) == m_signatures.end())
            m_signatures.push_back(d);
    }
}

std::vector<CString> CUserManager::GetElectronicSignatures() {
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    return m_signatures;
}

// Design users are looked up by their full map key, disabled ones included; runtime users by plain
// name, enabled ones only. Then the parent is asked twice: a child known there as "Pump" that
// looks for "ann" tries "Pump\ann" first and then "ann", so its own user wins over a namesake in
// the parent.
CUser* CUserManager::FindUser(const CString& name) {
    auto it = m_designUsers.find(name.GetString());
    if (it != m_designUsers.end()) return it->second;
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        for (auto& [key, user] : m_runtimeUsers)
            if (!user->m_bAccountDisabled && user->m_strName == name) return user;
    }
    if (m_pParent) {
        if (CUser* user = m_pParent->FindUser(m_strNameInParent + u"\\" + name)) return user;
        return m_pParent->FindUser(name);
    }
    return nullptr;
}

// Reaches groups through their runtime users, so a group without an enabled user is not found
// here. FindUserGroup also finds design groups, even empty ones.
CUserGroup* CUserManager::FindGroupOfUsers(const CString& name) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        for (auto& [key, user] : m_runtimeUsers)
            if (!user->m_bAccountDisabled && user->GetGroup()->m_strName == name) return user->GetGroup();
    }
    return m_pParent ? m_pParent->FindGroupOfUsers(name) : nullptr;
}

CUserGroup* CUserManager::FindUserGroup(const CString& name) {
    for (CUserGroup* group : m_designGroups)
        if (group->m_strName == name) return group;
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        for (auto& [key, user] : m_runtimeUsers)
            if (!user->m_bAccountDisabled && user->GetGroup()->m_strName == name) return user->GetGroup();
    }
    return m_pParent ? m_pParent->FindUserGroup(name) : nullptr;
}

bool CUserManager::IsPasswordMngEnabled() { return GetRoot()->Settings.passwordManagement; }

// Thread 0 stands for the calling thread. A redirect is followed for one step only: with 10 to 20
// and 20 to 30 registered, thread 10 resolves to 20. The lookup uses this manager's own map, so
// callers go through the root.
DWORD CUserManager::TargetThread(DWORD thread) {
    if (thread == 0) thread = GetCurrentThreadId();
    // No thread redirected: nothing to look up (a redirection made meanwhile
    // is one made after this question).
    if (m_redirectCount.load(std::memory_order_acquire) == 0) return thread;
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    auto it = m_redirects.find(thread);
    return it == m_redirects.end() ? thread : it->second;
}

CUser* CUserManager::ActiveUserOf(DWORD target) {
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    auto it = m_activeUsers.find(target);
    return it == m_activeUsers.end() ? nullptr : it->second;
}

CUser* CUserManager::GetActiveUser() {
    CUserManager* root = GetRoot();
    return root->ActiveUserOf(root->TargetThread(0));
}

CString CUserManager::GetActiveUserName() {
    CUser* user = GetActiveUser();
    if (!user) return CString();
    if (GetRoot()->Settings.crf21 && !user->m_strDescription.IsEmpty()) return user->m_strDescription;
    return user->GetFullName();
}

// Levels are ordered, so a higher one passes every lower demand. With password management off the
// test passes even when nobody is logged on.
bool CUserManager::CheckAccessLevel(LONG level) {
    if (!IsPasswordMngEnabled()) return true;
    CUser* user = GetActiveUser();
    return user && user->GetLevel() >= level;
}

// One shared bit is enough: an object mask of 6 admits a user mask of 2 (6 & 2 = 2) but not 1 (6 &
// 1 = 0).
bool CUserManager::CheckAccessMask(DWORD objectMask, CUser* user) {
    if (!IsPasswordMngEnabled() || objectMask == ACCESS_MASK_EVERYONE) return true;
    if (!user) user = GetActiveUser();
    return user && (objectMask & user->GetAccessMask()) != 0;
}

// An existing redirect is kept: emplace does not overwrite it, and the return value 0 tells the
// caller that nothing was added. The count is stored under the same lock as the map change, since
// TargetThread skips the map when it reads zero.
int CUserManager::AddThreadRedirect(DWORD thread, DWORD uiThread) {
    CUserManager* root = GetRoot();
    std::lock_guard<std::recursive_mutex> guard(root->m_userLock);
    const bool added = root->m_redirects.emplace(thread, uiThread).second;
    root->m_redirectCount.store(root->m_redirects.size(), std::memory_order_release);
    return added ? 1 : 0;
}

void CUserManager::RemoveThreadRedirect(DWORD thread) {
    CUserManager* root = GetRoot();
    std::lock_guard<std::recursive_mutex> guard(root->m_userLock);
    root->m_redirects.erase(thread);
    root->m_redirectCount.store(root->m_redirects.size(), std::memory_order_release);
}

// Writes the entry directly, with no redirect followed, nothing logged and no SetOnline call;
// SwitchActiveUser and LogOff do the full change.
void CUserManager::RegisterThreadId(bool add, CUser* user, DWORD thread) {
    CUserManager* root = GetRoot();
    if (thread == 0) thread = GetCurrentThreadId();
    std::lock_guard<std::recursive_mutex> guard(root->m_userLock);
    if (add)
        root->m_activeUsers[thread] = user;
    else
        root->m_activeUsers.erase(thread);
}

// Counts threads, not people: one user active on two threads counts as two.
size_t CUserManager::GetNumActiveUsers() {
    CUserManager* root = GetRoot();
    std::lock_guard<std::recursive_mutex> guard(root->m_userLock);
    return root->m_activeUsers.size();
}

// Strips a domain in either form: "PLANT\ann" and "ann@plant" both give "ann". A backslash takes
// precedence, so "PLANT\ann@x" gives "ann@x".
CString CUserManager::AccountName(const CString& typedName) {
    CString name = typedName;
    const int slash = name.ReverseFind(u'\\');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    else if (const int at = name.ReverseFind(u'@'); at >= 0)
        name = name.Left(at);
    return name;
}

// Compares m_strName, not the map key, so users added from child projects match by their plain
// name. Design users come before runtime users, and a disabled account is passed over, so an
// enabled namesake can still match. Once a name is found its password decides; no other account is
// tried.
bool CUserManager::AuthenticateUser(const CString& typedName, const CString& password, CUser*& out, bool numeric) {
    out = nullptr;
    const CString name = AccountName(typedName);

    CUser* found = nullptr;
    for (auto& [key, user] : m_designUsers)
        if (!user->m_bAccountDisabled && user->m_strName == name) {
            found = user;
            break;
        }
    if (!found) {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        for (auto& [key, user] : m_runtimeUsers)
            if (!user->m_bAccountDisabled && user->m_strName == name) {
                found = user;
                break;
            }
    }
    if (found) {
        if (!found->CheckPassword(password, numeric)) return false;
        out = found;
        return true;
    }
    if (IsPasswordMngEnabled()) return false;
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    // Reached only for an unknown name with password management off. Lookup and creation share one
    // lock, so two threads cannot both add the default account.
    CUser* account = m_pDefaultGroup->FindUser(kDefaultAccountName);
    if (!account) {
        account = new CUser(m_pDefaultGroup);
        account->m_strName = kDefaultAccountName;
        m_pDefaultGroup->AddUser(account);
    }
    out = account;
    return true;
}

// Searches in the order of AuthenticateUser but without a password, and takes the name as given,
// with no domain stripped. The default account is returned only if it has been created before.
CUser* CUserManager::FindLogOnAccount(const CString& name) {
    for (auto& [key, user] : m_designUsers)
        if (!user->m_bAccountDisabled && user->m_strName == name) return user;
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    for (auto& [key, user] : m_runtimeUsers)
        if (!user->m_bAccountDisabled && user->m_strName == name) return user;
    if (name == kDefaultAccountName && !IsPasswordMngEnabled()) return m_pDefaultGroup->FindUser(kDefaultAccountName);
    return nullptr;
}

void CUserManager::SwitchActiveUser(DWORD target, CUser* user) {
    CUser* previous = ActiveUserOf(target);
    const bool skip = LogsWithSkipTaskBar(target);
    if (previous) {
        if (m_pEventLog) m_pEventLog->LogUserLogOut(previous->GetFullName(), skip);
        // The previous user's actions run while the thread still names it.
        previous->SetOnline(false);
    }
    {
        // The lock covers just the map write. Logging and both SetOnline calls run outside it, so
        // the actions they start do not hold up other threads that ask for the active user.
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        m_activeUsers[target] = user;
    }
    if (m_pEventLog) m_pEventLog->LogUserLogIn(user->GetFullName(), skip);
    user->SetOnline(true);
}

// The counter belongs to the caller, so in the log-on prompts each prompt counts from zero. With a
// limit of 3 the first two failures bring no pause, the third waits 3000 ms and the seventh 7000
// ms. With floorForWorkers set and a target other than the main thread, the third waits 5000 ms
// and the seventh still 7000.
void CUserManager::OnFailure(const CString& typedName, int& failures, bool floorForWorkers, DWORD target) {
    ++failures;
    const UINT max = GetRoot()->Settings.maxLoginFailed;
    if (UINT(failures) >= max) {
        DWORD delay = DWORD(failures) * 1000;
        if (floorForWorkers && target != MainThreadId && delay <= 5000) delay = 5000;
        // No lock is held here.
        if (m_pause)
            m_pause(delay);
        else
            DefaultPause(delay, GetCurrentThreadId() == MainThreadId);
    }
    // Every failure is in the audit trail as the log-ons are, with the name
    // as typed and never the password; a try without a name is nobody's.
    if (m_pEventLog && !typedName.IsEmpty()) m_pEventLog->LogUserLogOnFailed(typedName);
}

// True does not imply that somebody is logged on: with password management off it returns before
// any user is looked up.
bool CUserManager::LogonUser(const CString& typedName, const CString& password, DWORD thread, int& failures) {
    if (m_pParent) return GetRoot()->LogonUser(typedName, password, thread, failures);
    if (!IsPasswordMngEnabled()) return true;
    const DWORD target = TargetThread(thread);
    CUser* user = nullptr;
    if (AuthenticateUser(typedName, password, user, false)) {
        SwitchActiveUser(target, user);
        return true;
    }
    OnFailure(typedName, failures, false, target);
    return false;
}

bool CUserManager::LogonUserForLevel(const CString& typedName, const CString& password, LONG level, DWORD thread,
                                     int& failures) {
    if (m_pParent) return GetRoot()->LogonUserForLevel(typedName, password, level, thread, failures);
    // The Developer level is asked for in every case.
    if (level != USER_LEVEL_DEVELOPER && !IsPasswordMngEnabled()) return true;
    const DWORD target = TargetThread(thread);
    // A current user of sufficient level passes without the typed name or password being looked
    // at.
    if (CUser* current = ActiveUserOf(target); current && current->GetLevel() >= level) return true;
    // A correct password with too low a level counts as a failure too, and the previous user stays
    // logged on.
    CUser* user = nullptr;
    if (AuthenticateUser(typedName, password, user, false) && user->GetLevel() >= level) {
        SwitchActiveUser(target, user);
        return true;
    }
    OnFailure(typedName, failures, true, target);
    return false;
}

namespace {

// The requested name split at its last backslash: group part and user part.
bool MatchesRequest(const CUser& user, const CString& groupPart, const CString& userPart, bool asGroup) {
    // "Operators\" splits into group "Operators" and an empty user part, and so accepts any
    // member; "ann" has an empty group part and names a user.
    const CString& group = user.GetGroup()->m_strName;
    if (userPart.IsEmpty() && group == groupPart) return true;
    if (groupPart.IsEmpty() && user.m_strName == userPart) return true;
    // A bare "Operators" can also mean the group, but only if the caller allows it through
    // asGroup.
    if (asGroup && groupPart.IsEmpty() && group == userPart) return true;
    // "group\user" names that user of that group.
    if (!groupPart.IsEmpty() && !userPart.IsEmpty() && group == groupPart && user.m_strName == userPart) return true;
    return user.GetFullName() == userPart;
}

}  // namespace

// Unlike the other log-on methods this one does not pass the call to the root. The credentials are
// checked against this manager's own users, while the active user, the failure pause and the log
// entries are the root's.
bool CUserManager::LogonNamedUser(const CString& typedName, const CString& password, const CString& requested,
                                  DWORD thread, int& failures) {
    CUserManager* root = GetRoot();
    if (!IsPasswordMngEnabled()) return true;
    const int slash = requested.ReverseFind(u'\\');
    const CString groupPart = slash >= 0 ? requested.Left(slash) : CString();
    const CString userPart = slash >= 0 ? requested.Mid(slash + 1) : requested;
    const DWORD target = root->TargetThread(thread);
    // With asGroup false, a user already logged on does not satisfy a bare group name; such a
    // request needs typed credentials, which are matched below with asGroup true.
    if (CUser* current = root->ActiveUserOf(target); current && MatchesRequest(*current, groupPart, userPart, false))
        return true;
    CUser* user = nullptr;
    if (AuthenticateUser(typedName, password, user, false) && MatchesRequest(*user, groupPart, userPart, true)) {
        root->SwitchActiveUser(target, user);
        return true;
    }
    root->OnFailure(typedName, failures, true, target);
    return false;
}

// The entry is removed before SetOnline(false), so the user's actions run when the thread no
// longer names anyone, the reverse of SwitchActiveUser. Finding and erasing under one lock means
// that of two simultaneous log-offs only one logs and acts.
void CUserManager::LogOff(DWORD target) {
    CUser* user = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        auto it = m_activeUsers.find(target);
        if (it == m_activeUsers.end()) return;
        user = it->second;
        m_activeUsers.erase(it);
    }
    if (m_pEventLog) m_pEventLog->LogUserLogOut(user->GetFullName(), LogsWithSkipTaskBar(target));
    user->SetOnline(false);
}

void CUserManager::LogOffActiveUser() {
    CUserManager* root = GetRoot();
    root->LogOff(root->TargetThread(0));
}

// Watches only the main thread's user. nowTick must come from the same millisecond clock as
// GetLastActionTick, since the two are subtracted.
void CUserManager::CheckAutoLogoff(DWORD nowTick) {
    CUserManager* root = GetRoot();
    CUser* user = root->ActiveUserOf(root->MainThreadId);
    if (!user) return;
    DWORD seconds = 0;
    // The first enabled setting wins: the user's, then the group's, then the project's. With 300 s
    // on the user and 60 s on the group, 300 counts; exactly 300000 ms idle keeps the user on,
    // 300001 ms logs off.
    if (user->m_bEnableAutoLogoff)
        seconds = user->m_dwAutoLogoffSecs;
    else if (user->GetGroup()->m_bEnableAutoLogoff)
        seconds = user->GetGroup()->m_dwAutoLogoffSecs;
    else if (root->Settings.autoLogoff)
        seconds = root->Settings.autoLogoffSecs;
    else
        return;
    // Unsigned 32-bit: the idle time survives the tick count's wrap.
    if (uint64_t(seconds) * 1000 < DWORD(nowTick - user->GetLastActionTick())) root->LogOff(root->MainThreadId);
}
