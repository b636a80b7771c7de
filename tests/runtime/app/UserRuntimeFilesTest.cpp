// Tests of the run-time users files: where they are, which run-time records
// are accepted and which design users they may change, which passwords a
// password file hands over, and the files the runtime writes.
#include "platform/platform.h"

#include "UsersTestSupport.h"
#include "runtime/app/UserManager.h"
#include "runtime/shell/TabViewBar.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using usertest::RecordingHost;

namespace {

// Both helpers put this declaration in front of the text they get, so the XML in the tests starts
// directly at an element.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Wraps the text in a root R and steps into it, because SerializeUserGroupsList expects the
// archive to stand on the parent of the list. The last argument, false, keeps users of level 1024
// in the result. The groups come back as raw pointers, which the callers hand to DesignGroups(). A
// parse failure is an EXPECT because ASSERT macros cannot be used in a function that returns a
// value.
std::vector<CUserGroup*> GroupsFromXml(const std::string& xml, IUserHost* host) {
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.LoadFromBytes(kDecl + ("<R>" + xml + "</R>")));
    std::vector<CUserGroup*> groups;
    ar.FindElem(u"R");
    ar.IntoElem();
    SerializeUserGroupsList(ar, groups, host, false);
    return groups;
}

// Takes a path already mapped to the host, creates its folders and replaces an existing file. The
// temporary stream closes at the end of the statement, so the text is on disk before a test goes
// on to load it.
void WriteFile(const std::string& hostPath, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    std::ofstream(hostPath, std::ios::binary) << kDecl << text;
}

// The levels are picked around the limit of 500 set in SetUp: ed (700) lies above it, carl (3)
// lies below but is locked, dora (4) is free to change, and dev has 1024. The own level of fay is
// 4 although her group's default is 900, which shows whose default a record without a level takes.
const char* const kDesign = R"(<UserGroupsList>
 <UserGroup><Name DefLevel="2">Operators</Name><UsersList>
  <User><Name Password="ed-pw" Level="700" Description="Ed">ed</Name></User>
  <User><Name Password="carl-pw" Level="3" CannotBeChanged="1" Description="Carl">carl</Name></User>
  <User><Name Password="dora-pw" Level="4" Description="Dora" Email="dora@old">dora</Name></User>
  <User><Name Password="dev-pw" Level="1024">dev</Name></User>
 </UsersList></UserGroup>
 <UserGroup><Name DefLevel="900">Chiefs</Name><UsersList>
  <User><Name Password="fay-pw" Level="4">fay</Name></User>
 </UsersList></UserGroup>
</UserGroupsList>)";

// Member order matters: the private data root is built first and destroyed last, and the host must
// exist before the manager that is given its address.
struct RuntimeUsersFiles : ::testing::Test {
    testutil::ScopedDataRoot root{"rtusers"};
    RecordingHost host;
    CUserManager users{nullptr, &host};
    std::vector<std::u16string> messages;

    // Groups and rules have to be in place before PrepareUsers. RuntimeRules.enabled keeps its
    // default here, under which PrepareUsers reads no run-time file, so the tests call
    // LoadRuntimeUsers themselves.
    void SetUp() override {
        users.DesignGroups() = GroupsFromXml(kDesign, &host);
        users.RuntimeRules.projectPath = u"\\Flash\\Plant.hmiprj";
        users.RuntimeRules.allowRuntimeLevel = 500;
        users.SetMessageSink([this](const CString& t) { messages.push_back(t.GetString()); });
        users.PrepareUsers();
    }
    std::string Host(const CString& path) { return plat::MapPath(path.GetString()); }
    void WriteRuntimeUsers(const std::string& groups) {
        WriteFile(Host(users.GetRuntimeUsersFilePath()), "<UserAndGroupSettings>" + groups + "</UserAndGroupSettings>");
    }
    // Gives null for an unknown name, so tests can check for absence. Refused records are still
    // found here, because they stay in the map as disabled users; FindUser does not return them.
    CUser* Runtime(const char16_t* name) {
        auto it = users.RuntimeUserMap().find(name);
        return it == users.RuntimeUserMap().end() ? nullptr : it->second;
    }
    CUser* Design(const char16_t* name) { return users.DesignUserMap().at(name); }
    // Looks for a fragment within any message, so a test need not repeat a whole warning.
    bool Logged(const std::u16string& fragment) {
        for (auto& m : messages)
            if (m.find(fragment) != std::u16string::npos) return true;
        return false;
    }
};

TEST_F(RuntimeUsersFiles, FileNamesFollowTheProjectOrTheSetting) {
    // The name derived from the project path comes out in lower case, \Flash\Plant giving
    // \flash\plant, while the new extension keeps its capitals.
    EXPECT_EQ(CString(u"\\flash\\plant.rtUsers"), users.GetRuntimeUsersFilePath());
    EXPECT_EQ(CString(u"\\flash\\plant.uxp"), users.GetUserPasswordsFilePath());
    EXPECT_EQ(CString(u"\\flash\\plant.rtDesc"), users.GetUserDescriptionsFilePath());

    users.RuntimeRules.configuredFile = u"Panel.txt";  // bare name: the project's folder, extension dropped
    // A configured name keeps its case in the users file path, but the password file path made
    // from it is lowered, as the next check shows.
    EXPECT_EQ(CString(u"\\Flash\\Panel.rtUsers"), users.GetRuntimeUsersFilePath());
    EXPECT_EQ(CString(u"\\flash\\panel.uxp"), users.GetUserPasswordsFilePath());
    // Passing true asks for the project's own password file even though another location is
    // configured.
    EXPECT_EQ(CString(u"\\flash\\plant.uxp"), users.GetUserPasswordsFilePath(true));

    users.RuntimeRules.configuredFile = u"\\Storage\\Shared\\Crew";
    // A configured name with a folder is taken as it stands, without the project's folder, and
    // only gets the extension added.
    EXPECT_EQ(CString(u"\\Storage\\Shared\\Crew.rtUsers"), users.GetRuntimeUsersFilePath());
    // Only the first project extension is replaced.
    users.RuntimeRules.projectPath = u"\\A.hmiprj\\B.hmiprj";
    EXPECT_EQ(CString(u"\\a.rtDesc\\b.hmiprj"), users.GetUserDescriptionsFilePath());
}

TEST_F(RuntimeUsersFiles, RecordsAreCheckedAndMayChangeOnlyLowDesignUsers) {
    // Only "short", with 5 characters, falls below this. The passwords of boss, ed and carl have 7
    // or 8, so their refusals must come from the other rules. An empty password, as nopw has, is
    // accepted all the same.
    users.RuntimeRules.minPasswordLength = 6;
    // Each record aims at one rule. The record for ed asks for 400, under the limit of 500, yet is
    // refused because the design user has 700: the existing level counts as well as the new one.
    // LogonScript stands on a refused and on an accepted record, since it must be dropped from
    // both.
    WriteRuntimeUsers(R"(<UserGroupsList>
 <UserGroup><Name DefLevel="1">Crew</Name><UsersList>
  <User><Name Password="longpass" Level="600" LogonScript="Evil">boss</Name></User>
  <User><Name Password="" Level="10" LogonScript="Evil">nopw</Name></User>
  <User><Name Password="short" Level="10">shorty</Name></User>
  <User><Name Password="edpass1" Level="400">ed</Name></User>
  <User><Name Password="carlpass" Level="3">carl</Name></User>
  <User><Name Password="dorapass" Level="1" Email="dora@new">dora</Name></User>
  <User><Name Password="faypass1">fay</Name></User>
 </UsersList></UserGroup>
</UserGroupsList>)");
    // Refused records do not make the load fail; the result is true although four of the seven are
    // turned down.
    ASSERT_TRUE(users.LoadRuntimeUsers());
    EXPECT_TRUE(Logged(u"Reading runtime Users from '\\flash\\plant.rtUsers'"));

    struct Row {
        const char16_t* name;
        bool disabled;
        const char16_t* warning;  // nullptr: none names this user
    } rows[] = {
        {u"boss", true, u"'Crew\\boss' cannot be added because his/her level is higher"},
        {u"nopw", false, nullptr},
        {u"shorty", true, u"'Crew\\shorty' cannot be added because his/her Name and/or Password"},
        {u"ed", true, u"Matched Runtime User 'Crew\\ed' cannot be changed because his/her level"},
        {u"carl", true, u"'Crew\\carl' cannot be changed because is marked as unchangeable"},
        {u"dora", false, nullptr},
        {u"fay", false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(&r - rows));
        CUser* u = Runtime(r.name);
        // Stops the test here, since the checks below use the pointer.
        ASSERT_NE(nullptr, u);
        EXPECT_EQ(r.disabled, u->m_bAccountDisabled);
        EXPECT_TRUE(u->m_strLogonScript.IsEmpty());
        if (r.warning) {
            EXPECT_TRUE(Logged(r.warning));
        }
    }
    // This count covers the rows without a warning: an extra message about nopw, dora or fay would
    // raise it above five.
    EXPECT_EQ(5u, messages.size());  // the reading line and four warnings
    // A disabled record is found by no lookup.
    EXPECT_EQ(nullptr, users.FindUser(u"shorty"));

    // A refused record leaves the design user untouched: ed keeps 700 and "ed-pw" instead of 400
    // and "edpass1".
    EXPECT_EQ(700, Design(u"ed")->GetLevel());
    EXPECT_TRUE(Design(u"ed")->CheckPassword(u"ed-pw", false));
    EXPECT_TRUE(Design(u"carl")->CheckPassword(u"carl-pw", false));
    // An accepted record overwrites the design user of the same name: level 4 becomes 1, and the
    // e-mail and password follow.
    EXPECT_EQ(1, Design(u"dora")->GetLevel());
    EXPECT_EQ(CString(u"dora@new"), Design(u"dora")->m_strEmail);
    EXPECT_TRUE(Design(u"dora")->CheckPassword(u"dorapass", false));
    // "As the group" is the run-time group's level 1, never the design
    // group's 900.
    EXPECT_EQ(1, Design(u"fay")->GetLevel());
}

TEST_F(RuntimeUsersFiles, SignaturesMustStayUnique) {
    // With this setting the description serves as the signature, which two users may not share. Of
    // two run-time records with the same one, the first in the file wins, so sam stays and sam2 is
    // disabled.
    users.Settings.crf21 = true;
    WriteRuntimeUsers(R"(<UserGroupsList>
 <UserGroup><Name DefLevel="1">Crew</Name><UsersList>
  <User><Name Description="Sam">sam</Name></User>
  <User><Name Description="Sam">sam2</Name></User>
  <User><Name Description="Ed">dora</Name></User>
  <User><Name Description="Dora">dora2</Name></User>
 </UsersList></UserGroup>
</UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    EXPECT_FALSE(Runtime(u"sam")->m_bAccountDisabled);
    EXPECT_TRUE(Runtime(u"sam2")->m_bAccountDisabled);
    // A design user of another name already signs as "Ed": the record is
    // refused and changes nothing.
    EXPECT_TRUE(Runtime(u"dora")->m_bAccountDisabled);
    EXPECT_EQ(CString(u"Dora"), Design(u"dora")->m_strDescription);
    // Only the run-time record is disabled; the design user dora can still be used.
    EXPECT_FALSE(Design(u"dora")->m_bAccountDisabled);
    // The clash is also found the other way round: "Dora" belongs to the design user dora, so a
    // new user may not sign with it.
    EXPECT_TRUE(Runtime(u"dora2")->m_bAccountDisabled);
    EXPECT_TRUE(Logged(u"(Electronic Signature CRF21) 'Sam' is already in use"));
}

TEST_F(RuntimeUsersFiles, MissingFileKeepsUsersAndMissingRootDropsThem) {
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="x" Level="2">kim</Name></User></UsersList></UserGroup></UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    ASSERT_NE(nullptr, Runtime(u"kim"));
    // With no file to read, the load returns false and leaves the earlier users alone.
    std::filesystem::remove(Host(users.GetRuntimeUsersFilePath()));
    EXPECT_FALSE(users.LoadRuntimeUsers());
    EXPECT_NE(nullptr, Runtime(u"kim"));
    // A readable file without the expected root counts as a successful load of nothing, so the
    // result is true and the old users and groups go.
    WriteFile(Host(users.GetRuntimeUsersFilePath()), "<Other/>");
    EXPECT_TRUE(users.LoadRuntimeUsers());
    EXPECT_TRUE(users.RuntimeUserMap().empty());
    EXPECT_TRUE(users.RuntimeGroups().empty());
}

// A FIFO, a device or a folder in the users file's place is said to be
// one (not "damaged"), at once: the open never waits for a writer, and the
// users loaded stay.
TEST_F(RuntimeUsersFiles, AUsersFileThatIsNoFileIsSaidSo) {
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="x" Level="2">kim</Name></User></UsersList></UserGroup></UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    const std::string file = Host(users.GetRuntimeUsersFilePath());
    struct Case {
        const char* name;
        // An ASSERT inside such a function leaves only that function, not the test.
        std::function<void()> make;
        const char16_t* said;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0666), 0); }, u"' is a FIFO, not a regular file: "},
        {"a device", [&] { std::filesystem::create_symlink("/dev/null", file); },
         u"' is a device, not a regular file: "},
        {"a folder", [&] { std::filesystem::create_directory(file); }, u"' is a folder, not a regular file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, or the regular file in the first one, because none
        // of the three can be created over an existing entry. For the link it removes the link and
        // not its target.
        std::filesystem::remove_all(file);
        c.make();
        // A new window for each case keeps the pending lines down to those of this load, which the
        // count of one relies on.
        CreateHeadlessOutputWindow();
        EXPECT_FALSE(users.LoadRuntimeUsers());
        EXPECT_NE(nullptr, Runtime(u"kim"));
        const auto lines = GetOutputWindow()->FindPage(u"System")->GetPendingLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.Find(users.GetRuntimeUsersFilePath() + c.said), -1) << lines[0].text.ToUtf8();
        EXPECT_EQ(lines[0].text.Find(u"damaged"), -1) << lines[0].text.ToUtf8();
        DestroyOutputWindow();
    }
    std::filesystem::remove_all(file);
}

TEST_F(RuntimeUsersFiles, ReloadKeepsTheGroupOfALoggedOnUserAlive) {
    users.Settings.passwordManagement = true;
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="kimpass" Level="2">kim</Name></User></UsersList></UserGroup></UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    int failures = 0;
    ASSERT_TRUE(users.LogonUser(u"kim", u"kimpass", 0, failures));
    // This pointer is kept across the reload on purpose, to compare it with the new object and to
    // look at the old one.
    CUser* kim = users.GetActiveUser();
    ASSERT_TRUE(users.LoadRuntimeUsers());
    EXPECT_NE(kim, Runtime(u"kim"));  // the reloaded user is a new object
    // The old group cannot be deleted while its user is logged on, so it is only marked and goes
    // when its last active user logs off. After the log-off below, the pointer must not be used
    // again.
    EXPECT_TRUE(kim->GetGroup()->m_bSetAside);
    EXPECT_EQ(CString(u"kim"), kim->m_strName);  // still alive
    users.LogOffActiveUser();  // frees the set-aside group (checked by the sanitizer)
    EXPECT_EQ(nullptr, users.GetActiveUser());
}

TEST_F(RuntimeUsersFiles, PasswordFilesRoundTrip) {
    users.RuntimeRules.unicode = true;
    // TimePassword decides which password is newer. SetPassword stamps the current time, so with a
    // clock past this date the entry saved below beats the password in the users file.
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="kimpass" Level="2" TimePassword="2026-01-01T00:00:00Z">kim</Name></User>
  </UsersList></UserGroup></UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    // No password file has been written yet, and a missing one gives false.
    EXPECT_FALSE(users.LoadUserPasswords());

    Design(u"dora")->SetPassword(u"dora-new");
    Design(u"dev")->SetPassword(u"dev-new");
    Runtime(u"kim")->SetPassword(u"kim-new");
    ASSERT_TRUE(users.SaveUserPasswords());
    // Written enciphered and compressed: no password in the clear.
    {
        std::ifstream in(Host(users.GetUserPasswordsFilePath()), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(std::string::npos, bytes.find("dora-new"));
    }

    // A fresh project: the file's passwords come back, except the Developer's.
    RecordingHost host2;
    CUserManager again(nullptr, &host2);
    // The design users start again with their original passwords, so "dora-new" can only come from
    // the file.
    again.DesignGroups() = GroupsFromXml(kDesign, &host2);
    // The same rules, under the same data root, lead the second manager to the files written by
    // the first.
    again.RuntimeRules = users.RuntimeRules;
    again.SetMessageSink([](const CString&) {});
    again.PrepareUsers();
    // Run-time users are loaded before the passwords, so that kim exists when her entry is
    // applied.
    ASSERT_TRUE(again.LoadRuntimeUsers());
    ASSERT_TRUE(again.LoadUserPasswords());
    EXPECT_TRUE(again.DesignUserMap().at(u"dora")->CheckPassword(u"dora-new", false));
    EXPECT_TRUE(again.DesignUserMap().at(u"dev")->CheckPassword(u"dev-pw", false));
    EXPECT_TRUE(again.RuntimeUserMap().at(u"kim")->CheckPassword(u"kim-new", false));

    // An older password-file entry does not replace a newer run-time one.
    CUser* kim = again.RuntimeUserMap().at(u"kim");
    kim->SetPassword(u"kim-newest");
    // The date is set after SetPassword, which would otherwise overwrite it with the current time.
    // 2099 is later than the saved entry, so the load must leave this password alone.
    kim->m_timePassword = COleDateTime(2099, 1, 1, 0, 0, 0);
    ASSERT_TRUE(again.LoadUserPasswords());
    EXPECT_TRUE(kim->CheckPassword(u"kim-newest", false));
}

TEST_F(RuntimeUsersFiles, ConfiguredLocationGetsItsOwnPasswordFile) {
    users.RuntimeRules.configuredFile = u"\\Storage\\Crew";
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="kimpass" Level="2">kim</Name></User></UsersList></UserGroup></UserGroupsList>)");
    ASSERT_TRUE(users.LoadRuntimeUsers());
    Runtime(u"kim")->SetPassword(u"kim-new");
    // The users file went to \Storage, so WriteFile has not made the project's folder, where the
    // save also puts a copy.
    std::filesystem::create_directories(Host(u"\\flash"));
    ASSERT_TRUE(users.SaveUserPasswords());
    EXPECT_TRUE(std::filesystem::exists(Host(users.GetUserPasswordsFilePath(true))));
    EXPECT_TRUE(std::filesystem::exists(Host(u"\\storage\\crew.uxp")));

    Runtime(u"kim")->SetPassword(u"changed-again");
    // Set back to 2000, the password in memory is older than the saved entry, so the load replaces
    // "changed-again" with "kim-new".
    Runtime(u"kim")->m_timePassword = COleDateTime(2000, 1, 1, 0, 0, 0);
    ASSERT_TRUE(users.LoadUserPasswords(true));  // the configured file alone
    EXPECT_TRUE(Runtime(u"kim")->CheckPassword(u"kim-new", false));
}

TEST_F(RuntimeUsersFiles, DescriptionsFileListsTheSignatures) {
    users.Settings.crf21 = true;
    // Run again because the setting was changed after SetUp had already prepared the users.
    users.PrepareUsers();
    std::filesystem::create_directories(Host(u"\\flash"));
    ASSERT_TRUE(users.SaveUserDescriptions());
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.Open(users.GetUserDescriptionsFilePath().GetString(), false));
    ASSERT_TRUE(ar.FindElem(u"UserDescriptions"));
    ar.IntoElem();
    ASSERT_TRUE(ar.FindElem(u"List"));
    // Carl is the second user in the design list but comes first here, so the list does not follow
    // the order of the file; Carl, Dora, Ed fits a sorted one. An entry n2 shows that all three
    // descriptions are there.
    EXPECT_EQ(CString(u"Carl"), ar.GetAttrib(u"n0"));
    EXPECT_FALSE(ar.GetAttrib(u"n2").IsEmpty());
}

}  // namespace

namespace {

TEST_F(RuntimeUsersFiles, ARunReadsTheFilesOnlyWhenEnabled) {
    WriteRuntimeUsers(R"(<UserGroupsList><UserGroup><Name>Crew</Name><UsersList>
  <User><Name Password="kimpass" Level="2">kim</Name></User></UsersList></UserGroup></UserGroupsList>)");
    // The file is already on disk, but with the default rules this call passes over it. The same
    // call finds kim once enabled is set.
    users.PrepareUsers();
    EXPECT_EQ(nullptr, Runtime(u"kim"));
    users.RuntimeRules.enabled = true;
    users.PrepareUsers();
    EXPECT_NE(nullptr, Runtime(u"kim"));
    EXPECT_NE(nullptr, users.FindUser(u"kim"));
}

}  // namespace
