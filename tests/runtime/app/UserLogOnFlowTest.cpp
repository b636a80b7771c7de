// Tests of the log-on prompts: the dialogs they show and what the operator
// answers, failures and their pauses, the password change after a log-on,
// log-off and the automatic log-off, and the default account.
#include "platform/platform.h"

#include "UsersTestSupport.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/UserManager.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

using usertest::RecordingHost;

namespace {

class RecordingQueue : public IHisLogQueue {
public:
    bool AddEntry(CHisLogEntry&& entry) override {
        texts.push_back(std::u16string(entry.text.GetString()));
        return true;
    }
    std::vector<std::u16string> texts;
};

// Answers each dialog from a script and records what it was shown.
class ScriptedUi : public ILogOnUi {
public:
    struct Answer {
        const char16_t* name;
        const char16_t* password;
        bool change;
        int result;
    };
    int ShowLogOn(LogOnEntry& entry) override {
        shown.push_back(entry);
        if (logOns.empty()) return 2;
        const Answer a = logOns.front();
        logOns.pop_front();
        if (!entry.preset) entry.userName = a.name;
        entry.password = a.password;
        entry.changeRequest = a.change;
        return a.result;
    }
    int ShowPasswordExpired(int minimumLength, const CString&, CString& newPassword) override {
        minimums.push_back(minimumLength);
        if (whileChanging) whileChanging();
        if (newPasswords.empty()) return 2;
        newPassword = newPasswords.front();
        newPasswords.pop_front();
        return 1;
    }
    void ShowMessage(const CString& text) override { messages.push_back(text.GetString()); }

    std::deque<Answer> logOns;
    std::deque<const char16_t*> newPasswords;
    std::function<void()> whileChanging;  // what happens while the change is asked
    std::vector<LogOnEntry> shown;
    std::vector<int> minimums;
    std::vector<std::u16string> messages;
};

const char* const kGroups = R"(<?xml version="1.0" encoding="UTF-8"?>
<R><UserGroupsList>
 <UserGroup><Name DefLevel="3">Operators</Name><UsersList>
  <User><Name Password="op-pw" Level="3" CannotChangePassword="0">op</Name></User>
  <User><Name Password="old-pw" Level="7" ExpDaysPassw="1" TimePassword="2020-01-01T00:00:00Z">old</Name></User>
  <User><Name Password="fx-pw" Level="7" CannotChangePassword="1">fixed</Name></User>
  <User><Name Password="ch-pw" Level="9" CannotChangePassword="0">chief</Name></User>
 </UsersList></UserGroup>
 <UserGroup><Name DefLevel="1023">Admins</Name><UsersList>
  <User><Name Password="ad-pw">admin</Name></User>
 </UsersList></UserGroup>
</UserGroupsList></R>)";

class LogOnFlow : public ::testing::Test {
protected:
    void SetUp() override {
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.LoadFromBytes(kGroups));
        ar.FindElem(u"R");
        ar.IntoElem();
        SerializeUserGroupsList(ar, users.DesignGroups(), &host, false);
        log.SetHistoricalLog(&queue);
        users.RuntimeRules.projectPath = u"\\Flash\\Plant.hmiprj";
        std::filesystem::create_directories(plat::MapPath(u"\\Flash"));
        users.PrepareUsers();
        users.Settings.passwordManagement = true;
        users.Settings.maxLoginFailed = 2;
        users.MainThreadId = GetCurrentThreadId();
        users.SetFailurePause([this](DWORD ms) { pauses.push_back(ms); });
        users.SetLogOnUi(&ui);
    }
    CString Active() {
        CUser* u = users.GetActiveUser();
        return u ? u->m_strName : CString(u"-");
    }
    bool LoggedText(const std::u16string& fragment) {
        for (auto& t : queue.texts)
            if (t.find(fragment) != std::u16string::npos) return true;
        return false;
    }

    testutil::ScopedDataRoot root{"logon"};
    RecordingHost host;
    RecordingQueue queue;
    CEventLog log;
    CUserManager users{&log, &host};
    ScriptedUi ui;
    std::vector<DWORD> pauses;
};

TEST_F(LogOnFlow, LevelPromptTable) {
    struct Case {
        const char* what;
        SHORT level;
        std::vector<ScriptedUi::Answer> answers;
        std::vector<const char16_t*> newPasswords;
        bool result;
        const char16_t* active;
        size_t dialogs;
        size_t changeDialogs;
        const char16_t* message;  // the message box, or null
        size_t pauses;
    } cases[] = {
        {"a user of enough level", 5, {{u"chief", u"ch-pw", false, 1}}, {}, true, u"chief", 1, 0, nullptr, 0},
        {"cancel", 5, {}, {}, false, u"-", 1, 0, nullptr, 0},
        {"too low, then enough",
         5,
         {{u"op", u"op-pw", false, 1}, {u"chief", u"ch-pw", false, 1}},
         {},
         true,
         u"chief",
         2,
         0,
         nullptr,
         0},
        {"two wrong passwords, then cancel",
         5,
         {{u"chief", u"nope", false, 1}, {u"chief", u"nope2", false, 1}},
         {},
         false,
         u"-",
         3,
         0,
         nullptr,
         1},
        {"empty name shows the dialog again",
         5,
         {{u"", u"", false, 1}, {u"chief", u"ch-pw", false, 1}},
         {},
         true,
         u"chief",
         2,
         0,
         nullptr,
         0},
        {"expired: refused, the old password stays",
         5,
         {{u"old", u"old-pw", false, 1}},
         {},
         true,
         u"old",
         1,
         1,
         nullptr,
         0},
        {"expired: new password", 5, {{u"old", u"old-pw", false, 1}}, {u"fresh"}, true, u"old", 1, 1, nullptr, 0},
        {"change asked for", 5, {{u"chief", u"ch-pw", true, 1}}, {u"newchief"}, true, u"chief", 1, 1, nullptr, 0},
        {"change asked for, not allowed",
         5,
         {{u"fixed", u"fx-pw", true, 1}},
         {},
         true,
         u"fixed",
         1,
         0,
         u"Current user is not authorized to change the password",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        users.LogOffActiveUser();
        ui = ScriptedUi();
        pauses.clear();
        ui.logOns.assign(c.answers.begin(), c.answers.end());
        ui.newPasswords.assign(c.newPasswords.begin(), c.newPasswords.end());
        EXPECT_EQ(c.result, users.GetPasswordFromLevel(c.level));
        EXPECT_EQ(CString(c.active), Active());
        EXPECT_EQ(c.dialogs, ui.shown.size());
        EXPECT_EQ(c.changeDialogs, ui.minimums.size());
        EXPECT_EQ(c.pauses, pauses.size());
        // Every showing starts empty; one after a refused name and
        // password says so (an empty name only shows the dialog again).
        for (size_t i = 0; i < ui.shown.size(); ++i) {
            const LogOnEntry& e = ui.shown[i];
            EXPECT_TRUE(e.userName.IsEmpty() && e.password.IsEmpty() && !e.changeRequest);
            EXPECT_EQ(CString(u"User Level 5 (5)"), e.levelText);
            const bool refused = i > 0 && *c.answers[i - 1].name;
            EXPECT_EQ(refused ? CString(u"User and/or password are invalid") : CString(), e.failure) << i;
        }
        if (c.message) {
            ASSERT_EQ(1u, ui.messages.size());
            EXPECT_EQ(std::u16string(c.message), ui.messages[0]);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
    }
    // The changed passwords are in force and saved.
    EXPECT_TRUE(users.FindUser(u"old")->CheckPassword(u"fresh", false));
    EXPECT_TRUE(users.FindUser(u"chief")->CheckPassword(u"newchief", false));
    EXPECT_TRUE(std::filesystem::exists(plat::MapPath(u"\\flash\\plant.uxp")));
    // The refusal names the typed user, never a password.
    EXPECT_TRUE(LoggedText(u"The user 'old' refused to change the password"));
    for (auto& t : queue.texts) EXPECT_EQ(std::u16string::npos, t.find(u"-pw"));
    // Each wrong password is recorded with the typed name.
    EXPECT_TRUE(LoggedText(u"Login failed. User 'chief'"));
    EXPECT_TRUE(LoggedText(u"Login failed. User 'op'")) << "a level too low is a failed log-on too";
}

TEST_F(LogOnFlow, LevelTexts) {
    users.SetStringLookup([](const CString& id, CString& text) {
        if (id != u"_LEV0007_GETPTEXT_") return false;
        text = u"Shift leader";
        return true;
    });
    EXPECT_EQ(CString(u"User Level 0 (0)"), users.LevelText(0));
    EXPECT_EQ(CString(u"Shift leader"), users.LevelText(7));
    EXPECT_EQ(CString(u"User Level 42 (42)"), users.LevelText(42));
    EXPECT_EQ(CString(u"User Level Administrator (1023)"), users.LevelText(1023));
    EXPECT_EQ(CString(u"User Level Developer (1024)"), users.LevelText(1024));
    EXPECT_TRUE(users.LevelText(2000).IsEmpty());
}

TEST_F(LogOnFlow, MinimumLengthOfTheNewPassword) {
    users.RuntimeRules.minPasswordLength = 0;
    ui.logOns = {{u"old", u"old-pw", false, 1}};
    ui.newPasswords = {u"x"};
    EXPECT_TRUE(users.GetPasswordFromLevel(5));
    ASSERT_EQ(1u, ui.minimums.size());
    EXPECT_EQ(1, ui.minimums[0]);
    users.LogOffActiveUser();

    // A too short answer is never taken, whatever the dialog let through.
    users.RuntimeRules.minPasswordLength = 6;
    users.FindUser(u"chief")->m_bMustChangePassword = true;
    ui = ScriptedUi();
    ui.logOns = {{u"chief", u"ch-pw", false, 1}};
    ui.newPasswords = {u"short"};
    EXPECT_TRUE(users.GetPasswordFromLevel(5));
    EXPECT_EQ(6, ui.minimums.at(0));
    EXPECT_TRUE(users.FindUser(u"chief")->CheckPassword(u"ch-pw", false));
}

// The automatic log-off ends the log-on while the new password is asked:
// what the operator typed is kept, but the action that asked for the user
// does not run with nobody logged on.
TEST_F(LogOnFlow, ALogOffWhileThePasswordIsChangedRefusesTheAction) {
    const char16_t* passwords[] = {u"ch-pw", u"new-pw-1", u"new-pw-2"};
    for (int i = 0; i < 2; ++i) {
        const bool named = i == 1;
        SCOPED_TRACE(named ? "a named user's prompt" : "a level's prompt");
        users.FindUser(u"chief")->m_bMustChangePassword = true;
        ui = ScriptedUi();
        ui.logOns = {{u"chief", passwords[i], false, 1}};
        ui.newPasswords = {passwords[i + 1]};
        ui.whileChanging = [&] { users.LogOffActiveUser(); };
        EXPECT_FALSE(named ? users.GetPasswordFromUser(u"chief", false) : users.GetPasswordFromLevel(5));
        EXPECT_EQ(CString(u"-"), Active());
        EXPECT_TRUE(users.FindUser(u"chief")->CheckPassword(passwords[i + 1], false));
    }
}

TEST_F(LogOnFlow, NamedUserPrompt) {
    // A member of the group who is already active needs no dialog.
    int failures = 0;
    ASSERT_TRUE(users.LogonUser(u"op", u"op-pw", 0, failures));
    EXPECT_TRUE(users.GetPasswordFromUser(u"Operators\\", false));
    EXPECT_TRUE(ui.shown.empty());

    // Another group: the dialog, empty and editable, then the admin.
    ui.logOns = {{u"admin", u"ad-pw", false, 1}};
    EXPECT_TRUE(users.GetPasswordFromUser(u"Admins", false));
    EXPECT_EQ(CString(u"admin"), Active());
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_FALSE(ui.shown[0].preset);
    EXPECT_EQ(CString(u"User Logon"), ui.shown[0].levelText);

    // Locked name: preset and kept at every showing; only a password is typed.
    users.LogOffActiveUser();
    ui = ScriptedUi();
    ui.logOns = {{u"", u"bad", false, 1}, {u"", u"ch-pw", false, 1}};
    EXPECT_TRUE(users.GetPasswordFromUser(u"chief", true));
    EXPECT_EQ(CString(u"chief"), Active());
    ASSERT_EQ(2u, ui.shown.size());
    for (auto& e : ui.shown) EXPECT_TRUE(e.preset && e.userName == u"chief" && e.password.IsEmpty());

    // Expired and refused: the dialog again; cancel leaves the log-on in force.
    users.LogOffActiveUser();
    ui = ScriptedUi();
    ui.logOns = {{u"old", u"old-pw", false, 1}};
    EXPECT_FALSE(users.GetPasswordFromUser(u"old", false));
    EXPECT_EQ(CString(u"old"), Active());
    EXPECT_EQ(2u, ui.shown.size());
    EXPECT_FALSE(LoggedText(u"refused"));
}

TEST_F(LogOnFlow, LogOffAndAutomaticLogOff) {
    ui.logOns = {{u"chief", u"ch-pw", false, 1}};
    ASSERT_TRUE(users.GetPasswordFromLevel(5));
    CUser* chief = users.GetActiveUser();
    chief->m_bEnableAutoLogoff = true;
    chief->m_dwAutoLogoffSecs = 30;
    chief->TouchLastAction();
    const DWORD start = chief->GetLastActionTick();
    users.CheckAutoLogoff(start + 10000);
    EXPECT_EQ(CString(u"chief"), Active());
    users.CheckAutoLogoff(start + 31000);
    EXPECT_EQ(CString(u"-"), Active());
    EXPECT_TRUE(LoggedText(u"User 'Operators\\chief' has logged in"));
    EXPECT_TRUE(LoggedText(u"User 'Operators\\chief' has logged out"));
    // The next protected action asks again.
    EXPECT_FALSE(users.GetPasswordFromLevel(5));
    EXPECT_EQ(1u, ui.shown.size() - 1);
}

TEST_F(LogOnFlow, WithoutPasswordManagementUnknownNamesGetTheDefaultAccount) {
    users.Settings.passwordManagement = false;
    CUser* user = nullptr;
    ASSERT_TRUE(users.AuthenticateUser(u"intruder", u"anything", user, false));
    ASSERT_NE(nullptr, user);
    EXPECT_EQ(CString(u"_DefaultAccount_"), user->m_strName);
    EXPECT_EQ(0, user->GetLevel());
    // A known name still needs its password.
    EXPECT_FALSE(users.AuthenticateUser(u"admin", u"wrong", user, false));
    // Every level test passes; a prompt asked anyway takes any name and
    // makes nobody active.
    EXPECT_TRUE(users.CheckAccessLevel(1023));
    ui.logOns = {{u"intruder", u"x", false, 1}};
    EXPECT_TRUE(users.GetPasswordFromLevel(1023));
    EXPECT_EQ(CString(u"-"), Active());
    EXPECT_FALSE(users.IsAdministratorLogged() && users.GetActiveUser());
}

}  // namespace
