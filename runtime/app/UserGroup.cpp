// CUserGroup: the group's users and defaults, and the XML of a group and of
// a "UserGroupsList".
#include "platform/platform.h"

#include "runtime/app/UserGroup.h"

#include "runtime/app/User.h"
#include "runtime/app/UserXml.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>

CUserGroup::CUserGroup(IUserHost* host) : m_pHost(host) {}

CUserGroup::~CUserGroup() {
    ReleaseDispatch();
    std::vector<CUser*> users;
    users.swap(m_users);
    for (CUser* user : users) delete user;
}

bool CUserGroup::AddUser(CUser* user) {
    m_users.push_back(user);
    if (m_pHost && !m_pHost->IsRuntimeActive()) m_pHost->SetModified();
    return true;
}

bool CUserGroup::RemoveUser(CUser* user) {
    auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it == m_users.end()) return false;
    m_users.erase(it);
    if (m_pHost && !m_pHost->IsRuntimeActive()) m_pHost->SetModified();
    return true;
}

CUser* CUserGroup::FindUser(const CString& name) const {
    if (name.IsEmpty()) return nullptr;
    for (CUser* user : m_users)
        if (user->m_strName == name) return user;
    return nullptr;
}

void CUserGroup::SerializeXML(markup::CMarkupArchive& ar, bool skipDeveloper, bool withoutPasswords) {
    using namespace userxml;
    const Field fields[] = {
        TextField(u"Description", m_strDescription),
        NumberField(u"DefAccLevel", m_dwDefAccessMask),
        LevelField(u"DefLevel", m_nDefLevel),
        NumberField(u"WebClientAutoLoggoff", m_dwWebClientAutoLogoff),
        TextField(u"LogonScript", m_strLogonScript),
        TextField(u"LogoffScript", m_strLogoffScript),
        TextField(u"SynopticStyleSource", m_strStyleSource),
        BoolField(u"EnableAutoLogoff", m_bEnableAutoLogoff),
        NumberField(u"AutoLogoffSecsTimeout", m_dwAutoLogoffSecs),
        NumberField(u"ExpiringDaysPassword", m_dwExpiringDaysPassword),
        TextField(u"Language", m_strLanguage),
    };
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", m_strName);
        WriteFields(ar, fields);
        ar.AddElem(u"UsersList");
        ar.IntoElem();
        for (CUser* user : m_users) {
            if (skipDeveloper && user->GetLevel() >= USER_LEVEL_DEVELOPER) continue;
            ar.AddElem(u"User");
            ar.IntoElem();
            user->SerializeXML(ar, skipDeveloper, withoutPasswords);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        WriteStringList(ar, u"LogonCommands", m_logonCommands);
        WriteStringList(ar, u"LogoffCommands", m_logoffCommands);
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"Name")) {
        m_strName = ar.GetData();
        ReadFields(ar, fields);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"UsersList")) {
        ar.IntoElem();
        while (ar.FindElem(u"User")) {
            auto* user = new CUser(this);
            ar.IntoElem();
            user->SerializeXML(ar, false);
            ar.OutOfElem();
            AddUser(user);
        }
        ar.OutOfElem();
    }
    ar.ResetMainPos();
    ReadStringList(ar, u"LogonCommands", m_logonCommands);
    ar.ResetMainPos();
    ReadStringList(ar, u"LogoffCommands", m_logoffCommands);
}

void SerializeUserGroupsList(markup::CMarkupArchive& ar, std::vector<CUserGroup*>& groups, IUserHost* host,
                             bool skipDeveloper, bool withoutPasswords) {
    if (ar.IsStoring()) {
        ar.AddElem(u"UserGroupsList");
        ar.IntoElem();
        for (CUserGroup* group : groups) {
            ar.AddElem(u"UserGroup");
            ar.IntoElem();
            group->SerializeXML(ar, skipDeveloper, withoutPasswords);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    if (!ar.FindElem(u"UserGroupsList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"UserGroup")) {
        auto* group = new CUserGroup(host);
        ar.IntoElem();
        group->SerializeXML(ar, false);
        ar.OutOfElem();
        groups.push_back(group);
    }
    ar.OutOfElem();
}
