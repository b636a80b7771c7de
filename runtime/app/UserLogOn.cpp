// The two log-on prompts: a user of at least a level, or a named user or a
// member of a named group, each followed by the password change an expired
// password or the operator asks for.
#include "platform/platform.h"

#include "runtime/app/UserManager.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {

enum : UINT {
    IDS_LOGON_USER_LOGON = 259,
    IDS_LOGON_INVALID = 1265,
    IDS_LOGON_NOT_AUTHORIZED = 1847,
    IDS_LOGON_REFUSED_CHANGE = 1848,
    IDS_LOGON_LEVEL_0 = 17000,
    IDS_LOGON_LEVEL_ADMIN = 17009,
    IDS_LOGON_LEVEL_DEVELOPER = 17010,
    IDS_LOGON_LEVEL_N = 17012,
};

const StringResource kLogOnStrings[] = {
    {IDS_LOGON_USER_LOGON, u"User Logon"},
    {IDS_LOGON_INVALID, u"User and/or password are invalid"},
    {IDS_LOGON_NOT_AUTHORIZED, u"Current user is not authorized to change the password"},
    {IDS_LOGON_REFUSED_CHANGE, u"The user '%s' refused to change the password (the old password is retained)"},
    {17000, u"User Level 0 (0)"},
    {17001, u"User Level 1 (1)"},
    {17002, u"User Level 2 (2)"},
    {17003, u"User Level 3 (3)"},
    {17004, u"User Level 4 (4)"},
    {17005, u"User Level 5 (5)"},
    {17006, u"User Level 6 (6)"},
    {17007, u"User Level 7 (7)"},
    {17008, u"User Level 8 (8)"},
    {IDS_LOGON_LEVEL_ADMIN, u"User Level Administrator (1023)"},
    {IDS_LOGON_LEVEL_DEVELOPER, u"User Level Developer (1024)"},
    {IDS_LOGON_LEVEL_N, u"User Level %d (%d)"},
};

void RegisterLogOnStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kLogOnStrings); });
}

// What each showing starts with.
void ClearEntry(LogOnEntry& entry) {
    if (!entry.preset) entry.userName.Empty();
    entry.password.Empty();
    entry.changeRequest = false;
}

}  // namespace

CString CUserManager::LevelText(SHORT level) {
    RegisterLogOnStrings();
    if (level >= 0) {
        CString id, text;
        id.Format(u"_LEV%04u_GETPTEXT_", unsigned(level));
        if (m_lookup && m_lookup(id, text)) return text;
    }
    if (level >= 0 && level <= 8) return LoadStringResource(IDS_LOGON_LEVEL_0 + UINT(level));
    if (level >= 9 && level <= 1022) return FormatResourceString(IDS_LOGON_LEVEL_N, int(level), int(level));
    if (level == USER_LEVEL_ADMINISTRATOR) return LoadStringResource(IDS_LOGON_LEVEL_ADMIN);
    if (level == USER_LEVEL_DEVELOPER) return LoadStringResource(IDS_LOGON_LEVEL_DEVELOPER);
    return CString();
}

bool CUserManager::ChangePassword(CUser& user, const CString& typedName) {
    const UINT minimum = RuntimeRules.minPasswordLength ? RuntimeRules.minPasswordLength : 1;
    CString newPassword;
    if (!m_pLogOnUi || m_pLogOnUi->ShowPasswordExpired(int(minimum), typedName, newPassword) != 1) return false;
    // The dialog enforces the rules; a caller without one must not bypass them.
    if (UINT(newPassword.GetLength()) < minimum) return false;
    user.SetPassword(newPassword);
    SaveUserPasswords();
    return true;
}

namespace {

// The prompt's dialogs and screens are set up for one prompt and left with it.
class PromptScope {
public:
    explicit PromptScope(ILogOnUi* ui) : m_ui(ui) {
        if (m_ui) m_ui->BeginPrompt();
    }
    ~PromptScope() {
        if (m_ui) m_ui->EndPrompt();
    }
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;

private:
    ILogOnUi* m_ui;
};

}  // namespace

bool CUserManager::GetPasswordFromLevel(SHORT level) {
    if (m_pParent) return GetRoot()->GetPasswordFromLevel(level);
    RegisterLogOnStrings();
    PromptScope scope(m_pLogOnUi);
    const bool screen = m_pLogOnUi && m_pLogOnUi->UsesLogOnScreen();
    LogOnEntry entry;
    entry.level = level;
    entry.levelText = LevelText(level);
    int failures = 0;
    // After the log-on: an expired password, or a change the operator asked
    // for, is changed; a refusal keeps the old one and lets the action go on.
    auto afterLogOn = [&] {
        CUser* active = GetActiveUser();
        if (!active) return true;
        if (!active->IsPasswordExpired()) {
            if (!entry.changeRequest) return true;
            if (!active->CanChangePassword()) {
                if (m_pLogOnUi) m_pLogOnUi->ShowMessage(LoadStringResource(IDS_LOGON_NOT_AUTHORIZED));
                return true;
            }
        }
        if (!ChangePassword(*active, entry.userName)) {
            const CString text = FormatResourceString(IDS_LOGON_REFUSED_CHANGE, entry.userName);
            if (m_pEventLog) m_pEventLog->AddSysLogMessage(text, EVENT_TO_ALL);
            GetGlobalData().LogUsersMessage(IDS_LOGON_REFUSED_CHANGE, LOG_COLOUR_MESSAGE, entry.userName);
        }
        // The automatic log-off may have ended the log-on while the change
        // was asked: then nobody is there to act.
        return GetActiveUser() == active;
    };
    for (;;) {
        if (screen) {
            // Every confirmed screen is an attempt, also with an empty name.
            ClearEntry(entry);
            if (m_pLogOnUi->ShowLogOn(entry) != 1) return false;
            if (LogonUserForLevel(entry.userName, entry.password, level, 0, failures)) return afterLogOn();
            continue;
        }
        if (!entry.userName.IsEmpty()) {
            if (LogonUserForLevel(entry.userName, entry.password, level, 0, failures)) return afterLogOn();
            entry.failure = LoadStringResource(IDS_LOGON_INVALID);
        }
        ClearEntry(entry);
        if (!m_pLogOnUi || m_pLogOnUi->ShowLogOn(entry) != 1) return false;
    }
}

bool CUserManager::GetPasswordFromUser(const CString& requested, bool lockName) {
    if (m_pParent) return GetRoot()->GetPasswordFromUser(requested, false);
    RegisterLogOnStrings();
    PromptScope scope(m_pLogOnUi);
    const bool screen = m_pLogOnUi && m_pLogOnUi->UsesLogOnScreen();
    LogOnEntry entry;
    entry.levelText = LoadStringResource(IDS_LOGON_USER_LOGON);
    if (lockName && !requested.IsEmpty()) {
        entry.userName = requested;
        entry.preset = true;
    }
    int failures = 0;
    if (screen) {
        for (;;) {
            ClearEntry(entry);
            if (m_pLogOnUi->ShowLogOn(entry) != 1) return false;
            if (!LogonNamedUser(entry.userName, entry.password, requested, 0, failures)) continue;
            CUser* active = GetActiveUser();
            if (!active) return true;
            if (!active->IsPasswordExpired() && !(entry.changeRequest && active->CanChangePassword())) return true;
            // A refused change keeps the user logged on and asks again.
            if (ChangePassword(*active, entry.userName)) return GetActiveUser() == active;
        }
    }
    for (;;) {
        // The first attempt runs before anything is shown: a user who
        // already matches the request passes without a dialog.
        if (LogonNamedUser(entry.userName, entry.password, requested, 0, failures)) {
            CUser* active = GetActiveUser();
            if (!active || !active->IsPasswordExpired()) return true;
            if (ChangePassword(*active, entry.userName)) return GetActiveUser() == active;
        } else if (!entry.userName.IsEmpty() && !entry.password.IsEmpty()) {
            // Not the first try, before anything was typed: that is no
            // operator's failure.
            entry.failure = LoadStringResource(IDS_LOGON_INVALID);
        }
        ClearEntry(entry);
        if (!m_pLogOnUi || m_pLogOnUi->ShowLogOn(entry) != 1) return false;
    }
}
