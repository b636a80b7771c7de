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

CUser::~CUser() { ResetListAccessVariables(); }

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
            delete group; // deletes this user too
        }
    }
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

void CUser::ResetListAccessVariables() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_accessAnswers.clear();
}

void CUser::SerializeXML(markup::CMarkupArchive& ar, bool skipDeveloper, bool withoutPasswords) {
    using namespace userxml;
    if (ar.IsStoring()) {
        if (skipDeveloper && GetLevel() >= USER_LEVEL_DEVELOPER) return;
        ar.AddElem(u"Name", m_strName);
        ar.SetAttrib(u"Password", withoutPasswords ? u"" : m_strPassword.GetString());
        ar.SetAttrib(u"NumericPassword", withoutPasswords ? u"" : m_strNumericPassword.GetString());
        ar.SetAttrib(u"Description", m_strDescription);
        WriteNumber(ar, u"ExpDaysPassw", m_dwExpiringDaysPassword);
        WriteNumber(ar, u"AccessLevel", m_dwAccessMask);
        WriteNumber(ar, u"Level", DWORD(LONG(m_nLevel)));
        ar.SetAttrib(u"MobileCountryCode", m_strMobileCountryCode);
        ar.SetAttrib(u"MobileAreaCode", m_strMobileAreaCode);
        ar.SetAttrib(u"MobilePhoneNumber", m_strMobilePhoneNumber);
        ar.SetAttrib(u"Email", m_strEmail);
        WriteBool(ar, u"AccDisabled", m_bAccountDisabled);
        WriteBool(ar, u"CannotBeChanged", m_bCannotBeChanged);
        WriteNumber(ar, u"WebClientAutoLoggoff", m_dwWebClientAutoLogoff);
        ar.SetAttrib(u"LogonScript", m_strLogonScript);
        ar.SetAttrib(u"LogoffScript", m_strLogoffScript);
        ar.SetAttrib(u"SynopticStyleSource", m_strStyleSource);
        WriteBool(ar, u"EnableAutoLogoff", m_bEnableAutoLogoff);
        WriteNumber(ar, u"AutoLogoffSecsTimeout", m_dwAutoLogoffSecs);
        ar.SetAttrib(u"Language", m_strLanguage);
        WriteLocalTime(ar, u"TimePassword", m_timePassword);
        WriteBool(ar, u"MustChangePassword", m_bMustChangePassword);
        WriteBool(ar, u"CannotChangePassword", m_bCannotChangePassword);
        WriteStringList(ar, u"LogonCommands", m_logonCommands);
        WriteStringList(ar, u"LogoffCommands", m_logoffCommands);
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"Name")) {
        m_strName = ar.GetData();
        ReadText(ar, u"Password", m_strPassword);
        ReadText(ar, u"NumericPassword", m_strNumericPassword);
        ReadText(ar, u"Description", m_strDescription);
        ReadNumber(ar, u"ExpDaysPassw", m_dwExpiringDaysPassword);
        ReadNumber(ar, u"AccessLevel", m_dwAccessMask);
        DWORD level = DWORD(LONG(m_nLevel));
        if (ReadNumber(ar, u"Level", level)) m_nLevel = SHORT(WORD(level & 0xFFFF));
        ReadText(ar, u"MobileCountryCode", m_strMobileCountryCode);
        ReadText(ar, u"MobileAreaCode", m_strMobileAreaCode);
        ReadText(ar, u"MobilePhoneNumber", m_strMobilePhoneNumber);
        ReadText(ar, u"Email", m_strEmail);
        ReadBool(ar, u"AccDisabled", m_bAccountDisabled);
        ReadBool(ar, u"CannotBeChanged", m_bCannotBeChanged);
        ReadNumber(ar, u"WebClientAutoLoggoff", m_dwWebClientAutoLogoff);
        ReadText(ar, u"LogonScript", m_strLogonScript);
        ReadText(ar, u"LogoffScript", m_strLogoffScript);
        ReadText(ar, u"SynopticStyleSource", m_strStyleSource);
        ReadBool(ar, u"EnableAutoLogoff", m_bEnableAutoLogoff);
        ReadNumber(ar, u"AutoLogoffSecsTimeout", m_dwAutoLogoffSecs);
        ReadText(ar, u"Language", m_strLanguage);
        ReadLocalTime(ar, u"TimePassword", m_timePassword);
        ReadBool(ar, u"MustChangePassword", m_bMustChangePassword);
        ReadBool(ar, u"CannotChangePassword", m_bCannotChangePassword);
    }
    ar.ResetMainPos();
    ReadStringList(ar, u"LogonCommands", m_logonCommands);
    ar.ResetMainPos();
    ReadStringList(ar, u"LogoffCommands", m_logoffCommands);
}
