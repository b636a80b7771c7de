// Tests of users and groups: the record read from a hand-written file, the
// values users take from their group, the written form of levels, the
// Developer filter, password expiry and change rules, and the log-on and
// log-off actions of the online state.
#include "platform/platform.h"

#include "UsersTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using usertest::RecordingHost;
using usertest::UserNamed;

namespace {

struct GroupsOwner {
    std::vector<CUserGroup*> groups;
    ~GroupsOwner() {
        for (CUserGroup* g : groups) delete g;
    }
};

TEST(Users, EffectiveValuesFromTheFile) {
    RecordingHost host;
    GroupsOwner own{usertest::LoadFixtureGroups(&host)};
    ASSERT_EQ(3u, own.groups.size());
    struct Case {
        const char16_t* name;
        SHORT level;
        DWORD mask;
        const char16_t* language;
        const char16_t* logonScript;
        const char16_t* fullName;
    } cases[] = {
        // -1 and 0xFFFFFFFF take the group's DefLevel and DefAccLevel.
        {u"anna", 300, 15, u"German", u"Welcome", u"Operators\\anna"},
        {u"bob", 700, 2, u"English", u"BobIn", u"Operators\\bob"},
        // A number that does not parse and an empty attribute leave the defaults.
        {u"odd", 300, ACCESS_MASK_EVERYONE, u"German", u"Welcome", u"Operators\\odd"},
        {u"admin", 1023, ACCESS_MASK_EVERYONE, u"", u"", u"Admins\\admin"},
        {u"dev", 1024, ACCESS_MASK_EVERYONE, u"", u"", u"Admins\\dev"},
        // A group without its "Name" element still reads its users.
        {u"nameless-group", 0, ACCESS_MASK_EVERYONE, u"", u"", u"\\nameless-group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        CUser* u = UserNamed(own.groups, c.name);
        ASSERT_NE(nullptr, u);
        EXPECT_EQ(c.level, u->GetLevel());
        EXPECT_EQ(c.mask, u->GetAccessMask());
        EXPECT_EQ(CString(c.language), u->GetLanguage());
        EXPECT_EQ(CString(c.logonScript), u->GetLogonScript());
        EXPECT_EQ(CString(c.fullName), u->GetFullName());
    }
    CUser* anna = UserNamed(own.groups, u"anna");
    CUser* bob = UserNamed(own.groups, u"bob");
    EXPECT_EQ(SHORT(-1), anna->m_nLevel);  // "4294967295" reads back as -1
    EXPECT_FALSE(anna->m_bEnableAutoLogoff);
    EXPECT_FALSE(own.groups[0]->m_bEnableAutoLogoff);
    EXPECT_EQ(120u, own.groups[0]->m_dwAutoLogoffSecs);
    EXPECT_TRUE(UserNamed(own.groups, u"gone")->m_bAccountDisabled);
    EXPECT_TRUE(UserNamed(own.groups, u"odd")->m_bMustChangePassword);
    // Own commands, the group's commands, and the older "0", "1" names.
    ASSERT_EQ(2, anna->GetLogonCommands().GetCount());
    EXPECT_EQ(CString(u"<cmd a=\"1\"/>"), anna->GetLogonCommands().GetHead());
    ASSERT_EQ(1, bob->GetLogonCommands().GetCount());
    EXPECT_EQ(CString(u"<group/>"), bob->GetLogonCommands().GetHead());
    ASSERT_EQ(2, bob->GetLogoffCommands().GetCount());
    EXPECT_EQ(CString(u"<older/>"), bob->GetLogoffCommands().GetTail());
    // Passwords: exact match; the numeric one only when asked for; an empty
    // one never matches.
    EXPECT_TRUE(bob->CheckPassword(u"Bob", false));
    EXPECT_FALSE(bob->CheckPassword(u"bob", false));
    EXPECT_FALSE(bob->CheckPassword(u"4711", false));
    EXPECT_TRUE(bob->CheckPassword(u"4711", true));
    EXPECT_FALSE(UserNamed(own.groups, u"nopass")->CheckPassword(u"", false));
}

std::string Written(std::vector<CUserGroup*>& groups, bool skipDeveloper) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    SerializeUserGroupsList(ar, groups, nullptr, skipDeveloper);
    return ar.BuildStoredBytes();
}

TEST(Users, WrittenRecordReadsBackTheSame) {
    GroupsOwner own{usertest::LoadFixtureGroups(nullptr)};
    const std::string bytes = Written(own.groups, false);
    EXPECT_NE(std::string::npos, bytes.find("Level=\"4294967295\""));
    // The record keeps its element order: Name, UsersList, command lists.
    const size_t name = bytes.find("<Name"), users = bytes.find("<UsersList"), cmds = bytes.find("<LogonCommands");
    EXPECT_LT(name, users);
    EXPECT_LT(users, cmds);

    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.LoadFromBytes(bytes));
    GroupsOwner back;
    SerializeUserGroupsList(in, back.groups, nullptr, false);
    ASSERT_EQ(own.groups.size(), back.groups.size());
    for (size_t g = 0; g < own.groups.size(); ++g) {
        ASSERT_EQ(own.groups[g]->GetUsers().size(), back.groups[g]->GetUsers().size());
        for (size_t i = 0; i < own.groups[g]->GetUsers().size(); ++i) {
            CUser* a = own.groups[g]->GetUsers()[i];
            CUser* b = back.groups[g]->GetUsers()[i];
            EXPECT_EQ(a->m_strName, b->m_strName);
            EXPECT_EQ(a->m_nLevel, b->m_nLevel);
            EXPECT_EQ(a->m_dwAccessMask, b->m_dwAccessMask);
            EXPECT_EQ(a->m_bAccountDisabled, b->m_bAccountDisabled);
            EXPECT_EQ(a->GetLogoffCommands().GetCount(), b->GetLogoffCommands().GetCount());
            EXPECT_EQ(a->m_timePassword.GetSecond(), b->m_timePassword.GetSecond());
            EXPECT_EQ(a->m_timePassword.GetDay(), b->m_timePassword.GetDay());
            EXPECT_TRUE(b->CheckPassword(u"Bob", false) == a->CheckPassword(u"Bob", false));
        }
    }
}

TEST(Users, DeveloperFilterAndPasswordFreeText) {
    GroupsOwner own{usertest::LoadFixtureGroups(nullptr)};
    // A Developer by the group's level is left out too.
    own.groups[1]->m_nDefLevel = 1024;
    const std::string bytes = Written(own.groups, true);
    EXPECT_EQ(std::string::npos, bytes.find(">dev<"));
    EXPECT_EQ(std::string::npos, bytes.find(">admin<"));
    EXPECT_NE(std::string::npos, bytes.find(">anna<"));

    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"User");
    ar.IntoElem();
    UserNamed(own.groups, u"bob")->SerializeXML(ar, false, true);
    const std::string text = ar.BuildStoredBytes();
    EXPECT_NE(std::string::npos, text.find("Password=\"\""));
    EXPECT_EQ(std::string::npos, text.find("4711"));
    EXPECT_EQ(std::string::npos, text.find("\"Bob\""));
}

TEST(Users, PasswordExpiryAndChange) {
    struct Case {
        DWORD userDays, groupDays;
        SHORT level;
        bool mustChange, cannotChange;
        double ageDays;
        bool expired, canChange;
    } cases[] = {
        {0, 0, 10, false, true, 400, false, false},  // never expires; new users cannot change
        {0, 30, 10, false, true, 30.5, false, true},  // exactly 30 whole days: still valid
        {0, 30, 10, false, true, 31.2, true, true},
        {0, 30, 1023, false, true, 90, false, false},  // administrators do not inherit the lifetime
        {0, 30, 1024, false, true, 90, false, false},
        {5, 30, 1024, false, true, 6, true, true},  // an own lifetime applies at any level
        {0, 0, 10, true, true, 0, true, false},  // must change: expired at once
        {0, 0, 10, false, false, 0, false, true},
    };
    for (const Case& c : cases) {
        CUserGroup group;
        group.m_dwExpiringDaysPassword = c.groupDays;
        CUser user(&group);
        user.m_dwExpiringDaysPassword = c.userDays;
        user.m_nLevel = c.level;
        user.m_bMustChangePassword = c.mustChange;
        user.m_bCannotChangePassword = c.cannotChange;
        const COleDateTime now(2026, 6, 1, 12, 0, 0);
        user.m_timePassword = COleDateTime(DATE(now) - c.ageDays);
        EXPECT_EQ(c.expired, user.IsPasswordExpired(now)) << c.userDays << "/" << c.groupDays << "/" << c.ageDays;
        EXPECT_EQ(c.canChange, user.CanChangePassword()) << c.userDays << "/" << c.groupDays;
    }
    CUserGroup group;
    CUser user(&group);
    user.m_bMustChangePassword = true;
    user.m_timePassword = COleDateTime(2000, 1, 1, 0, 0, 0);
    EXPECT_TRUE(user.SetPassword(u"new"));
    EXPECT_FALSE(user.m_bMustChangePassword);
    EXPECT_TRUE(user.CheckPassword(u"new", false));
    EXPECT_GT(user.m_timePassword.GetYear(), 2000);
}

TEST(Users, OnlineStateRunsActionsOnce) {
    RecordingHost host;
    GroupsOwner own{usertest::LoadFixtureGroups(&host)};
    CUser* anna = UserNamed(own.groups, u"anna");
    CUser* bob = UserNamed(own.groups, u"bob");
    host.actions.clear();
    anna->SetOnline(true);
    anna->SetOnline(true);
    anna->SetOnline(false);
    anna->SetOnline(false);
    bob->SetOnline(true);
    const std::vector<std::u16string> expected = {
        u"lang:German",  u"script:anna:Welcome", u"cmds:anna:<cmd a=\"1\"/>|<cmd a=\"2\"/>",
        u"clear:anna",   u"script:anna:Goodbye",  // no own log-off commands and none in the group
        u"lang:English", u"script:bob:BobIn",    u"cmds:bob:<group/>",
    };
    EXPECT_EQ(expected, host.actions);
    EXPECT_TRUE(bob->IsOnline());
    EXPECT_FALSE(anna->IsOnline());
    EXPECT_EQ(CString(u"German"), anna->m_strLanguageInUse);  // kept after the log-off
}

TEST(Users, ModifiedOnlyWhileNotRunningAndSetAsideGroupGoesWithItsLastUser) {
    RecordingHost host;
    host.runtimeActive = false;
    auto* group = new CUserGroup(&host);
    auto* a = new CUser(group);
    auto* b = new CUser(group);
    group->AddUser(a);
    EXPECT_EQ(1, host.modified);
    host.runtimeActive = true;
    group->AddUser(b);
    EXPECT_EQ(1, host.modified);
    EXPECT_FALSE(group->RemoveUser(nullptr));

    a->SetOnline(true);
    b->SetOnline(true);
    group->m_bSetAside = true;
    group->m_nActiveUsersLeft = 2;
    a->SetOnline(false);
    EXPECT_EQ(1, group->m_nActiveUsersLeft);
    b->SetOnline(false);  // deletes the group with both users; ASan sees a leak or a double free
}

}  // namespace
