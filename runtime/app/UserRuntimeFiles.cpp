// The run-time users files beside a project: the run-time users, the current
// passwords with their change times, and the descriptions in use as
// electronic signatures.
#include "platform/platform.h"

#include "runtime/app/UserManager.h"
#include "runtime/foundation/DamagedFile.h"

#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Reads run-time users from an archive, checks them against the project's rules and lays accepted
// records over the design users of the same name. A refused user stays in its group, only disabled
// and reported. The loads look names up in the manager's maps, so the design map must be built
// before the users are read, and passwords come last because they go to users already in the maps.
// Saving writes the groups back in the order in which the password load reads them. The maps and
// run-time groups are changed here under the user lock.
enum : UINT {
    IDS_RTUSER_LEVEL_TOO_HIGH = 260,
    IDS_RTUSER_MATCH_LEVEL_TOO_HIGH = 261,
    IDS_RTUSER_MATCH_UNCHANGEABLE = 262,
    IDS_RTUSER_TOO_SHORT = 263,
    IDS_RTUSER_READING = 371,
    IDS_RTUSER_SIGNATURE_IN_USE = 1047,
};

// The placeholders are filled in the order of the arguments given to FormatResourceString: the
// signature text takes the user's full name first, then the description.
const StringResource kRuntimeUserStrings[] = {
    {IDS_RTUSER_LEVEL_TOO_HIGH,
     u"Runtime User '%s' cannot be added because his/her level is higher than the maximum allowed"},
    {IDS_RTUSER_MATCH_LEVEL_TOO_HIGH,
     u"Matched Runtime User '%s' cannot be changed because his/her level is higher than the maximun allowed"},
    {IDS_RTUSER_MATCH_UNCHANGEABLE, u"Matched Runtime User '%s' cannot be changed because is marked as unchangeable"},
    {IDS_RTUSER_TOO_SHORT,
     u"Runtime User '%s' cannot be added because his/her Name and/or Password doesn't meet the minimun criteria"},
    {IDS_RTUSER_READING, u"Reading runtime Users from '%s'"},
    {IDS_RTUSER_SIGNATURE_IN_USE,
     u"Runtime User '%s' cannot be added because his/her Description (Electronic Signature CRF21) '%s' is already in "
     u"use"},
};

// Must run before the first text is formatted, so LoadRuntimeUsers calls it at the top. The once
// flag is static, so several managers, such as a child project's and its root's, register the
// table a single time.
void RegisterRuntimeUserStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kRuntimeUserStrings); });
}

const char16_t* const kProjectExtension = u".hmiprj";

// The first occurrence only: a folder may carry the extension in its name.
CString ReplaceFirst(const CString& text, const char16_t* what, const char16_t* with) {
    const int at = text.Find(what);
    // Text without the searched part comes back unchanged, and the search is case-sensitive, which
    // is why callers pass the path through Lower first.
    if (at < 0) return text;
    return text.Left(at) + with + text.Mid(at + int(std::char_traits<char16_t>::length(what)));
}

// Accepts both separators. The result is -1 when there is none, so a caller's cut + 1 becomes 0:
// an empty folder and the whole text as the name.
int LastSeparator(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = i;
    return cut;
}

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

// Any map built from the list holds plain pointers to these groups' users and must not be used
// afterwards.
void DeleteGroups(std::vector<CUserGroup*>& groups) {
    for (CUserGroup* g : groups) delete g;
    groups.clear();
}

UINT WriteMode(bool unicode) {
    using A = markup::CMarkupArchive;
    return A::ArchiveWrite | A::ArchiveEncrypted | A::ArchiveCompressed | (unicode ? A::ArchiveUnicode : 0u);
}

}  // namespace

void CUserManager::Report(const CString& text) {
    if (m_messages)
        m_messages(text);
    else
        GetGlobalData().LogSystemText(text, LOG_COLOUR_NORMAL);
}

CString CUserManager::GetRuntimeUsersFilePath(bool defaultLocation) const {
    const CString& project = RuntimeRules.projectPath;
    // The default lies beside the project and is lower-cased: "C:\Lines\Press.hmiprj" gives
    // "c:\lines\press.rtUsers".
    if (defaultLocation || RuntimeRules.configuredFile.IsEmpty())
        return ReplaceFirst(Lower(project), kProjectExtension, u".rtUsers");
    // The extension given in the setting is dropped.
    const CString& configured = RuntimeRules.configuredFile;
    const int cut = LastSeparator(configured);
    CString folder = configured.Left(cut + 1);
    CString name = configured.Mid(cut + 1);
    if (const int dot = name.ReverseFind(u'.'); dot >= 0) name = name.Left(dot);
    // A bare file name goes to the project's folder: "ops.txt" with the project
    // "C:\Lines\Press.hmiprj" gives "C:\Lines\ops.rtUsers". A folder in the setting is kept as
    // written.
    if (folder.IsEmpty()) folder = project.Left(LastSeparator(project) + 1);
    return folder + name + u".rtUsers";
}

CString CUserManager::GetUserPasswordsFilePath(bool defaultLocation) const {
    // Lower-casing turns ".rtUsers" into ".rtusers", the form searched for here; without it the
    // default path would keep its extension and name the users file itself.
    return ReplaceFirst(Lower(GetRuntimeUsersFilePath(defaultLocation)), u".rtusers", u".uxp");
}

CString CUserManager::GetUserDescriptionsFilePath() const {
    return ReplaceFirst(Lower(RuntimeRules.projectPath), kProjectExtension, u".rtDesc");
}

void CUserManager::ClearRuntimeUsers() {
    CUserManager* root = GetRoot();
    // The root's lock comes first because active users are kept there; it keeps that table still
    // while the groups are sorted into deleted and set aside. For a root manager both guards take
    // the same mutex, which works because it is recursive.
    std::lock_guard<std::recursive_mutex> rootGuard(root->m_userLock);
    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    const bool running = m_pHost && m_pHost->IsRuntimeActive();
    // A set, so a user active on two threads counts once: a group whose users A and B are active,
    // A on two threads, gets a count of 2.
    std::set<CUser*> active;
    for (auto& [thread, user] : root->m_activeUsers) active.insert(user);
    while (!m_runtimeGroups.empty()) {
        CUserGroup* group = m_runtimeGroups.front();
        m_runtimeGroups.erase(m_runtimeGroups.begin());
        LONG online = 0;
        // Outside a running project, or without a host, the count stays 0 and the group is deleted
        // at once.
        if (running)
            for (CUser* user : group->GetUsers())
                if (active.count(user)) ++online;
        if (online > 0) {
            // Lives until the last of its active users goes offline.
            group->m_bSetAside = true;
            // The group has already left m_runtimeGroups, so from here on this count decides how
            // long it lives.
            group->m_nActiveUsersLeft = online;
        } else {
            delete group;
        }
    }
    // The entries point at users just deleted or set aside, so none of them may be found by name
    // any more.
    m_runtimeUsers.clear();
}

bool CUserManager::LoadRuntimeUsers() {
    RegisterRuntimeUserStrings();
    const CString path = GetRuntimeUsersFilePath();
    markup::CMarkupArchive ar(0);
    if (path.IsEmpty() || !ar.Open(path.GetString(), false)) {
        if (IsFilePresent(path)) ReportDamagedFile(path, u"only the project's own users can log on");
        return false;
    }
    Report(FormatResourceString(IDS_RTUSER_READING, path));
    // Comes only after the file has opened, so a failed open leaves the loaded users in place. If
    // the file opens but lacks the expected element, the old users are gone, the list stays empty
    // and the result is still true.
    ClearRuntimeUsers();

    std::lock_guard<std::recursive_mutex> guard(m_userLock);
    if (ar.FindElem(u"UserAndGroupSettings")) {
        ar.IntoElem();
        SerializeUserGroupsList(ar, m_runtimeGroups, m_pHost, false);
        ar.OutOfElem();
    } else {
        ReportDamagedFile(path, u"only the project's own users can log on");
    }
    ar.Close();
    if (m_pParent) {
        CUserManager* root = GetRoot();
        // The root's limit applies in a child project: users above it do not enter the map, so the
        // loop below does not visit them.
        BuildUserMap(m_runtimeGroups, m_runtimeUsers, m_strNameInParent + u"\\", root->RuntimeRules.allowRuntimeLevel);
    } else {
        BuildUserMap(m_runtimeGroups, m_runtimeUsers);
    }

    const SHORT allowed = std::clamp<SHORT>(RuntimeRules.allowRuntimeLevel, 0, USER_LEVEL_ADMINISTRATOR);
    const UINT minPassword = RuntimeRules.minPasswordLength, minName = RuntimeRules.minUserLength;
    std::vector<CString> seen;
    for (auto& [key, u] : m_runtimeUsers) {
        // Run-time users never run scripts of their own.
        u->m_strLogonScript.Empty();
        u->m_strLogoffScript.Empty();
        if (u->GetLevel() > allowed) {
            u->m_bAccountDisabled = true;
            Report(FormatResourceString(IDS_RTUSER_LEVEL_TOO_HIGH, u->GetFullName()));
            continue;
        }
        u->m_bCannotBeChanged = false;
        // A user without a password passes whatever the minimum. With a minimum of 6, a password
        // of 4 characters is refused and one of 6 accepted; a minimum of 0 turns the test off.
        const bool passwordOk = !u->HasPassword() || minPassword == 0 || UINT(u->GetPasswordLength()) >= minPassword;
        const bool nameOk = minName == 0 || UINT(u->m_strName.GetLength()) >= minName;
        // With signatures enabled the description must reach the minimum length of a name too.
        const bool descriptionOk = !Settings.crf21 || minName == 0 || UINT(u->m_strDescription.GetLength()) >= minName;
        if (!passwordOk || !nameOk || !descriptionOk) {
            u->m_bAccountDisabled = true;
            Report(FormatResourceString(IDS_RTUSER_TOO_SHORT, u->GetFullName()));
            continue;
        }
        if (Settings.crf21) {
            const CString& d = u->m_strDescription;
            // Among run-time users with the same description, the first in map order that reaches
            // this test claims it and later ones are refused. The claim stands even if that first
            // user then clashes with a design user.
            bool clash = std::find(seen.begin(), seen.end(), d) != seen.end();
            if (!clash) {
                seen.push_back(d);
                // A design user of the same name may share the description, since this record is
                // about to be laid over that very user.
                for (auto& [name, p] : m_designUsers)
                    if (p->m_strDescription == d && p->m_strName != u->m_strName) {
                        clash = true;
                        break;
                    }
            }
            // A refused record changes no design user either.
            if (clash) {
                u->m_bAccountDisabled = true;
                Report(FormatResourceString(IDS_RTUSER_SIGNATURE_IN_USE, u->GetFullName(), d));
                continue;
            }
        }
        // Searches by the plain name, not by the key, which carries the project prefix in a child
        // project.
        auto match = m_designUsers.find(u->m_strName.GetString());
        if (match == m_designUsers.end()) continue;
        CUser* p = match->second;
        if (p->GetLevel() > allowed) {
            u->m_bAccountDisabled = true;
            Report(FormatResourceString(IDS_RTUSER_MATCH_LEVEL_TOO_HIGH, u->GetFullName()));
        } else if (p->m_bCannotBeChanged) {
            u->m_bAccountDisabled = true;
            Report(FormatResourceString(IDS_RTUSER_MATCH_UNCHANGEABLE, u->GetFullName()));
        } else {
            // The checked values are the ones taken over: "as the group" would
            // resolve against the design user's group, which may rank higher.
            const SHORT level = u->GetLevel();
            const DWORD mask = u->GetAccessMask();
            p->CopySettingsFrom(*u);
            // Written after the copy so that it wins. A record that takes level 5 from its own
            // group would otherwise get, say, 100 from the design user's group, past the limit
            // tested above.
            p->m_nLevel = level;
            p->m_dwAccessMask = mask;
        }
    }
    return true;
}

bool CUserManager::LoadUserPasswords(bool skipFirst) {
    const CString defaultUsers = GetRuntimeUsersFilePath(true);
    // SaveUserPasswords makes the same comparison; the two must agree on whether one file holds
    // both lists.
    const bool sameLocation = RuntimeRules.configuredFile.IsEmpty() || GetRuntimeUsersFilePath() == defaultUsers;
    std::vector<CUserGroup*> listA, listB;
    bool read = false;
    if (!skipFirst) {
        markup::CMarkupArchive ar(0);
        if (ar.Open(GetUserPasswordsFilePath(true).GetString(), false)) {
            read = true;
            if (ar.FindElem(u"RunTimeUsersSettings")) {
                ar.IntoElem();
                SerializeUserGroupsList(ar, listA, nullptr, false);
                // The run-time list follows the design list in a shared file, so the order of
                // these two reads matters.
                if (sameLocation) SerializeUserGroupsList(ar, listB, nullptr, false);
                ar.OutOfElem();
            }
            ar.Close();
        }
    }
    if (!sameLocation) {
        markup::CMarkupArchive ar(0);
        if (ar.Open(GetUserPasswordsFilePath().GetString(), false)) {
            read = true;
            if (ar.FindElem(u"RunTimeUsersSettings")) {
                ar.IntoElem();
                SerializeUserGroupsList(ar, listB, nullptr, false);
                ar.OutOfElem();
            }
            ar.Close();
        }
    }
    // False only when no file opened, which includes skipFirst with a single shared location,
    // where nothing is tried.
    if (!read) return false;

    CUserMap fileA, fileB;
    BuildUserMap(listA, fileA);
    BuildUserMap(listB, fileB);
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        // The Developer level is never changed by a password file.
        for (auto& [name, record] : fileA) {
            auto it = m_designUsers.find(name);
            // Design users take the stored password without comparing times, unlike the run-time
            // users below.
            if (it != m_designUsers.end() && it->second->GetLevel() < USER_LEVEL_DEVELOPER)
                it->second->TakePasswordFrom(*record);
        }
        // A run-time user's password is replaced only by a newer one.
        for (auto& [name, record] : fileB) {
            auto it = m_runtimeUsers.find(name);
            if (it == m_runtimeUsers.end()) continue;
            CUser* u = it->second;
            // Equal times change nothing; the record must be strictly later than the password the
            // user has.
            if (u->GetLevel() < USER_LEVEL_DEVELOPER && u->m_timePassword < record->m_timePassword)
                u->TakePasswordFrom(*record);
        }
    }
    // The records were needed until their passwords had been taken over; the manager's own groups
    // are not touched.
    DeleteGroups(listA);
    DeleteGroups(listB);
    return true;
}

bool CUserManager::SaveUserPasswords() {
    const UINT mode = WriteMode(RuntimeRules.unicode);
    auto ar = std::make_unique<markup::CMarkupArchive>(mode);
    if (!ar->Open(GetUserPasswordsFilePath(true).GetString(), false)) return false;
    ar->AddElem(u"RunTimeUsersSettings");
    ar->IntoElem();
    SerializeUserGroupsList(*ar, m_designGroups, m_pHost, false);
    if (GetRuntimeUsersFilePath() != GetRuntimeUsersFilePath(true)) {
        ar->OutOfElem();
        // The first file is finished before the second is opened. If either step fails, the design
        // users' part may be written while the run-time part is not.
        if (!ar->Close()) return false;
        ar = std::make_unique<markup::CMarkupArchive>(mode);
        if (!ar->Open(GetUserPasswordsFilePath().GetString(), false)) return false;
        ar->AddElem(u"RunTimeUsersSettings");
        ar->IntoElem();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_userLock);
        SerializeUserGroupsList(*ar, m_runtimeGroups, m_pHost, false);
    }
    ar->OutOfElem();
    return ar->Close();
}

bool CUserManager::SaveUserDescriptions() {
    markup::CMarkupArchive ar(WriteMode(RuntimeRules.unicode));
    if (!ar.Open(GetUserDescriptionsFilePath().GetString(), false)) return false;
    ar.AddElem(u"UserDescriptions");
    ar.IntoElem();
    ar.AddElem(u"List");
    const std::vector<CString> list = GetElectronicSignatures();
    for (size_t i = 0; i < list.size(); ++i) {
        CString name;
        // The attributes are numbered from zero: two signatures are stored as n0 and n1.
        name.Format(u"n%u", unsigned(i));
        ar.SetAttrib(name.GetString(), list[i]);
    }
    ar.OutOfElem();
    return ar.Close();
}
