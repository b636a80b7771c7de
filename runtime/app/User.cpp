// CUser: effective values taken from the group, password expiry and change
// rules, the online state with its log-on and log-off actions, and the XML
// record of a user.
#include "platform/platform.h"

#include "runtime/app/User.h"

#include "runtime/app/UserGroup.h"
#include "runtime/app/UserXml.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

CUser::CUser(CUserGroup* group) : m_pGroup(group) { m_timePassword = COleDateTime::GetCurrentTime(); }

CUser::~CUser() {
    ReleaseDispatch();
    ResetListAccessVariables();
}

IUserHost* CUser::GetHost() const { return m_pGroup ? m_pGroup->GetHost() : nullptr; }

SHORT CUser::GetLevel() const {
    return m_nLevel == USER_LEVEL_GROUP_DEFAULT && m_pGroup ? m_pGroup->m_nDefLevel : m_nLevel;
}

DWORD CUser::GetAccessMask() const {
    return m_dwAccessMask == USER_MASK_GROUP_DEFAULT && m_pGroup ? m_pGroup->m_dwDefAccessMask : m_dwAccessMask;
}

CString CUser::GetLanguage() const {
    return m_strLanguage.IsEmpty() && m_pGroup ? m_pGroup->m_strLanguage : m_strLanguage;
}

CString CUser::GetStyleSource() const {
    return m_strStyleSource.IsEmpty() && m_pGroup ? m_pGroup->m_strStyleSource : m_strStyleSource;
}

CString CUser::GetLogonScript() const {
    return m_strLogonScript.IsEmpty() && m_pGroup ? m_pGroup->m_strLogonScript : m_strLogonScript;
}

CString CUser::GetLogoffScript() const {
    return m_strLogoffScript.IsEmpty() && m_pGroup ? m_pGroup->m_strLogoffScript : m_strLogoffScript;
}

const CStringList& CUser::GetLogonCommands() const {
    return m_logonCommands.IsEmpty() && m_pGroup ? m_pGroup->m_logonCommands : m_logonCommands;
}

const CStringList& CUser::GetLogoffCommands() const {
    return m_logoffCommands.IsEmpty() && m_pGroup ? m_pGroup->m_logoffCommands : m_logoffCommands;
}

// Administrators and developers never inherit the group's password lifetime.
DWORD CUser::GetExpiringDaysPassword() const {
    if (m_dwExpiringDaysPassword != 0) return m_dwExpiringDaysPassword;
    if (m_pGroup && GetLevel() < USER_LEVEL_ADMINISTRATOR) return m_pGroup->m_dwExpiringDaysPassword;
    return 0;
}

CString CUser::GetFullName() const { return (m_pGroup ? m_pGroup->m_strName : CString()) + u"\\" + m_strName; }

bool CUser::CheckPassword(const CString& typed, bool numeric) const {
    if (m_strPassword.IsEmpty()) return false;
    if (typed == m_strPassword) return true;
    return numeric && !m_strNumericPassword.IsEmpty() && typed == m_strNumericPassword;
}

bool CUser::IsPasswordExpired() const { return IsPasswordExpired(COleDateTime::GetCurrentTime()); }

bool CUser::IsPasswordExpired(const COleDateTime& now) const {
    if (m_bMustChangePassword) return true;
    const DWORD days = GetExpiringDaysPassword();
    if (days == 0) return false;
    // Whole days: a password exactly "days" old is still valid.
    const double elapsed = DATE(now) - DATE(m_timePassword);
    return elapsed >= 0 && DWORD(elapsed) > days;
}

bool CUser::CanChangePassword() const { return !(GetExpiringDaysPassword() == 0 && m_bCannotChangePassword); }

bool CUser::SetPassword(const CString& password) {
    m_strPassword = password;
    m_timePassword = COleDateTime::GetCurrentTime();
    m_bMustChangePassword = false;
    return true;
}

void CUser::TouchLastAction() {
    m_dwLastActionTick = GetTickCount();
    m_lastActionTime = DATE(COleDateTime::GetCurrentTime());
}

void CUser::SetOnline(bool online) {
    if (m_bOnline.exchange(online) == online) return;
    TouchLastAction();
    IUserHost* host = GetHost();
    if (host) {
        if (online) {
            m_strLanguageInUse = GetLanguage();
            if (!m_strLanguageInUse.IsEmpty()) host->SetActiveLanguage(m_strLanguageInUse);
        } else {
            host->ClearUserStringTable(*this);
        }
        const CString script = online ? GetLogonScript() : GetLogoffScript();
        if (!script.IsEmpty()) host->RunUserScript(*this, script);
        // A copy: the commands may change the user's lists while they run.
        CStringList commands;
        commands.AddTail(&(online ? GetLogonCommands() : GetLogoffCommands()));
        if (!commands.IsEmpty()) host->RunCommandList(*this, commands);
    }
    if (!online && m_pGroup && m_pGroup->m_bSetAside) {
        CUserGroup* group = m_pGroup;
        if (group->m_nActiveUsersLeft > 0) --group->m_nActiveUsersLeft;
        if (group->m_nActiveUsersLeft <= 0) {
            group->m_bSetAside = false;
            delete group;  // deletes this user too
        }
    }
}

void CUser::TakePasswordFrom(const CUser& o) {
    m_strPassword = o.m_strPassword;
    m_strNumericPassword = o.m_strNumericPassword;
    m_timePassword = o.m_timePassword;
    m_bMustChangePassword = o.m_bMustChangePassword;
}

void CUser::CopySettingsFrom(const CUser& o) {
    m_strName = o.m_strName;
    m_strPassword = o.m_strPassword;
    m_strNumericPassword = o.m_strNumericPassword;
    m_strMobileCountryCode = o.m_strMobileCountryCode;
    m_strMobileAreaCode = o.m_strMobileAreaCode;
    m_strMobilePhoneNumber = o.m_strMobilePhoneNumber;
    m_strEmail = o.m_strEmail;
    m_strDescription = o.m_strDescription;
    m_nLevel = o.m_nLevel;
    m_dwAccessMask = o.m_dwAccessMask;
    m_bAccountDisabled = o.m_bAccountDisabled;
    m_dwWebClientAutoLogoff = o.m_dwWebClientAutoLogoff;
    m_strLogonScript = o.m_strLogonScript;
    m_strLogoffScript = o.m_strLogoffScript;
    m_strStyleSource = o.m_strStyleSource;
    m_strLanguage = o.m_strLanguage;
    m_logonCommands.RemoveAll();
    m_logonCommands.AddTail(&o.m_logonCommands);
    m_logoffCommands.RemoveAll();
    m_logoffCommands.AddTail(&o.m_logoffCommands);
    m_bCannotBeChanged = o.m_bCannotBeChanged;
    m_bMustChangePassword = o.m_bMustChangePassword;
    m_bCannotChangePassword = o.m_bCannotChangePassword;
    m_bEnableAutoLogoff = o.m_bEnableAutoLogoff;
    m_dwAutoLogoffSecs = o.m_dwAutoLogoffSecs;
    m_dwExpiringDaysPassword = o.m_dwExpiringDaysPassword;
}

namespace {
// Appends each item and a line feed; 0 as soon as the text would reach the
// maximum length or the count of items would pass it.
int JoinItems(const std::vector<CString>& items, UINT maximumLength, CString& text) {
    UINT count = 0;
    for (const CString& item : items) {
        if (UINT(text.GetLength() + item.GetLength() + 1) >= maximumLength || count >= maximumLength) return 0;
        text += item + u"\n";
        ++count;
    }
    return 1;
}
}  // namespace

int CUser::GetListAccessVariable(CString& text, UINT maximumLength, int kind) {
    IUserHost* host = GetHost();
    if (!text.IsEmpty()) {
        std::vector<CString> items;
        if (!host || !host->GetVariableItems(text, items)) return -1;
        text.Empty();
        return JoinItems(items, maximumLength, text);
    }
    if (kind < 7777 || kind > 7781) return 1;
    std::vector<CString> names;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto cached = m_accessAnswers.find(kind);
        if (cached != m_accessAnswers.end()) {
            if (UINT(cached->second.GetLength()) < maximumLength) {
                text = cached->second;
                return 1;
            }
            return 0;
        }
        if (m_accessVariablesBuilt) names = m_accessVariables;
    }
    // The host walks the project without the user's lock held.
    if (names.empty() && host) {
        names = host->GetReadableVariables(*this);
        std::lock_guard<std::mutex> guard(m_lock);
        m_accessVariables = names;
        m_accessVariablesBuilt = true;
    }
    const int result = JoinItems(names, maximumLength, text);
    if (result == 1) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accessAnswers[kind] = text;
    }
    return result;
}

void CUser::ResetListAccessVariables() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_accessAnswers.clear();
    m_accessVariables.clear();
    m_accessVariablesBuilt = false;
}

void CUser::SerializeXML(markup::CMarkupArchive& ar, bool skipDeveloper, bool withoutPasswords) {
    using namespace userxml;
    // The passwords stay out of a copy written without them.
    CString noPassword;
    const bool hidePasswords = ar.IsStoring() && withoutPasswords;
    const Field fields[] = {
        TextField(u"Password", hidePasswords ? noPassword : m_strPassword),
        TextField(u"NumericPassword", hidePasswords ? noPassword : m_strNumericPassword),
        TextField(u"Description", m_strDescription),
        NumberField(u"ExpDaysPassw", m_dwExpiringDaysPassword),
        NumberField(u"AccessLevel", m_dwAccessMask),
        LevelField(u"Level", m_nLevel),
        TextField(u"MobileCountryCode", m_strMobileCountryCode),
        TextField(u"MobileAreaCode", m_strMobileAreaCode),
        TextField(u"MobilePhoneNumber", m_strMobilePhoneNumber),
        TextField(u"Email", m_strEmail),
        BoolField(u"AccDisabled", m_bAccountDisabled),
        BoolField(u"CannotBeChanged", m_bCannotBeChanged),
        NumberField(u"WebClientAutoLoggoff", m_dwWebClientAutoLogoff),
        TextField(u"LogonScript", m_strLogonScript),
        TextField(u"LogoffScript", m_strLogoffScript),
        TextField(u"SynopticStyleSource", m_strStyleSource),
        BoolField(u"EnableAutoLogoff", m_bEnableAutoLogoff),
        NumberField(u"AutoLogoffSecsTimeout", m_dwAutoLogoffSecs),
        TextField(u"Language", m_strLanguage),
        LocalTimeField(u"TimePassword", m_timePassword),
        BoolField(u"MustChangePassword", m_bMustChangePassword),
        BoolField(u"CannotChangePassword", m_bCannotChangePassword),
    };
    if (ar.IsStoring()) {
        if (skipDeveloper && GetLevel() >= USER_LEVEL_DEVELOPER) return;
        ar.AddElem(u"Name", m_strName);
        WriteFields(ar, fields);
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
    ReadStringList(ar, u"LogonCommands", m_logonCommands);
    ar.ResetMainPos();
    ReadStringList(ar, u"LogoffCommands", m_logoffCommands);
}
