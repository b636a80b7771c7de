// Tests of the active user: level and mask tests, the credential check with
// its name forms, the three log-on operations, the failure counting and its
// pause, log-off, thread redirects and the automatic log-off.
#include "platform/platform.h"

#include "UsersTestSupport.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/UserManager.h"
#include "runtime/foundation/GlobalData.h"
#include "platform/ui/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using usertest::RecordingHost;

namespace {

// Takes every event the log hands the historical log.
class RecordingQueue : public IHisLogQueue {
public:
    bool AddEntry(CHisLogEntry&& entry) override {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(std::u16string(entry.text.GetString()));
        return true;
    }
    std::mutex lock;
    std::vector<std::u16string> texts;
};

class ActiveUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetHistoricalLog(&queue);
        users.DesignGroups() = usertest::LoadFixtureGroups(&host);
        users.RebuildDesignUserMap();
        users.Settings.passwordManagement = true;
        users.MainThreadId = GetCurrentThreadId();
        users.SetFailurePause([this](DWORD ms) { pauses.push_back(ms); });
        host.actions.clear();
    }
    bool Logon(const char16_t* name, const char16_t* password, DWORD thread = 0) {
        int failures = 0;
        return users.LogonUser(name, password, thread, failures);
    }
    // The id of a thread that has ended, usable as a UI thread's id.
    static DWORD OtherThreadId() {
        DWORD id = 0;
        std::thread([&] { id = GetCurrentThreadId(); }).join();
        return id;
    }

    RecordingHost host;
    RecordingQueue queue;
    CEventLog log;
    CUserManager users{&log, &host};
    std::vector<DWORD> pauses;
};

TEST_F(ActiveUserTest, LevelAndMaskTests) {
    struct Case {
        bool management;
        const char16_t* user;  // null: nobody logged on
        LONG level;
        DWORD objectMask;
        bool levelOk, maskOk;
    } cases[] = {
        {false, nullptr, 1023, 0x1, true, true},  // management off: everything passes
        {true, nullptr, 0, 0x1, false, false},  // nobody: even level 0 fails
        {true, nullptr, 0, ACCESS_MASK_EVERYONE, false, true},
        {true, u"bob", 700, 0x2, true, true},
        {true, u"bob", 701, 0x1, false, false},
        {true, u"anna", 300, 0x4, true, true},  // group's DefAccLevel 15
        {true, u"anna", 301, 0x10, false, false},
        {true, u"admin", 1023, 0x10000, true, true},  // a new user's mask 0xFFFF0000
    };
    for (const Case& c : cases) {
        users.PrepareUsers();
        users.Settings.passwordManagement = true;
        if (c.user) {
            CUser* user = users.FindUser(c.user);
            ASSERT_NE(nullptr, user);
            users.RegisterThreadId(true, user, 0);
        }
        users.Settings.passwordManagement = c.management;
        EXPECT_EQ(c.levelOk, users.CheckAccessLevel(c.level)) << c.level;
        EXPECT_EQ(c.maskOk, users.CheckAccessMask(c.objectMask)) << std::hex << c.objectMask;
    }
    users.Settings.passwordManagement = true;
    users.PrepareUsers();
    EXPECT_EQ(0u, users.GetNumActiveUsers());
}

TEST_F(ActiveUserTest, CredentialCheckNameForms) {
    struct Case {
        const char16_t* typed;
        const char16_t* password;
        bool numeric;
        const char16_t* found;  // null: fails
    } cases[] = {
        {u"bob", u"Bob", false, u"bob"},       {u"PLANT\\bob", u"Bob", false, u"bob"},
        {u"a\\b\\bob", u"Bob", false, u"bob"}, {u"bob@plant.local", u"Bob", false, u"bob"},
        {u"Bob", u"Bob", false, nullptr},  // names are case-sensitive
        {u"bob", u"BOB", false, nullptr},      {u"bob", u"4711", false, nullptr},
        {u"bob", u"4711", true, u"bob"},  // the network server's numeric password
        {u"nopass", u"", false, nullptr},      {u"gone", u"x", false, nullptr},  // disabled
        {u"nobody", u"x", false, nullptr},
    };
    for (const Case& c : cases) {
        CUser* user = reinterpret_cast<CUser*>(1);
        const bool ok = users.AuthenticateUser(c.typed, c.password, user, c.numeric);
        EXPECT_EQ(c.found != nullptr, ok) << CString(c.typed).ToUtf8();
        if (c.found) {
            ASSERT_NE(nullptr, user);
            EXPECT_EQ(CString(c.found), user->m_strName);
        } else {
            EXPECT_EQ(nullptr, user);
        }
    }
    // A disabled design user is still found by name.
    EXPECT_NE(nullptr, users.FindUser(u"gone"));
    // Management off: an unknown name gets the default account, made once.
    users.Settings.passwordManagement = false;
    CUser* first = nullptr;
    CUser* second = nullptr;
    ASSERT_TRUE(users.AuthenticateUser(u"stranger", u"", first, false));
    ASSERT_TRUE(users.AuthenticateUser(u"other", u"", second, false));
    EXPECT_EQ(first, second);
    EXPECT_EQ(CString(kDefaultAccountName), first->m_strName);
    EXPECT_EQ(0, first->GetLevel());
}

TEST_F(ActiveUserTest, LogonSwitchesTheThreadsUserWithRecordsAndActions) {
    ASSERT_TRUE(Logon(u"anna", u"anna1"));
    EXPECT_EQ(CString(u"Operators\\anna"), users.GetActiveUserName());
    ASSERT_TRUE(Logon(u"bob", u"Bob"));
    EXPECT_EQ(users.FindUser(u"bob"), users.GetActiveUser());
    const std::vector<std::u16string> records = {u"User 'Operators\\anna' has logged in",
                                                 u"User 'Operators\\anna' has logged out",
                                                 u"User 'Operators\\bob' has logged in"};
    EXPECT_EQ(records, queue.texts);
    const std::vector<std::u16string> actions = {
        u"lang:German",      u"script:anna:Welcome", u"cmds:anna:<cmd a=\"1\"/>|<cmd a=\"2\"/>",
        u"clear:anna",       u"script:anna:Goodbye", u"lang:English",
        u"script:bob:BobIn", u"cmds:bob:<group/>"};
    EXPECT_EQ(actions, host.actions);
    // A failed log-on leaves bob in place.
    EXPECT_FALSE(Logon(u"anna", u"wrong"));
    EXPECT_EQ(users.FindUser(u"bob"), users.GetActiveUser());
    users.LogOffActiveUser();
    EXPECT_EQ(nullptr, users.GetActiveUser());
    EXPECT_EQ(u"User 'Operators\\bob' has logged out", queue.texts.back());
    const size_t count = queue.texts.size();
    users.LogOffActiveUser();  // nobody: nothing
    EXPECT_EQ(count, queue.texts.size());
    // With management off a log-on changes nothing.
    users.Settings.passwordManagement = false;
    EXPECT_TRUE(Logon(u"anna", u"wrong"));
    EXPECT_EQ(nullptr, users.GetActiveUser());

    // With signatures on, the active user's name is its description.
    users.Settings.passwordManagement = true;
    users.Settings.crf21 = true;
    ASSERT_TRUE(Logon(u"anna", u"anna1"));
    EXPECT_EQ(CString(u"Anna A."), users.GetActiveUserName());
}

TEST_F(ActiveUserTest, LogonForLevel) {
    int failures = 0;
    ASSERT_TRUE(Logon(u"bob", u"Bob"));
    const size_t records = queue.texts.size();
    // The current user's level suffices: name and password are not looked at.
    EXPECT_TRUE(users.LogonUserForLevel(u"x", u"y", 500, 0, failures));
    EXPECT_EQ(records, queue.texts.size());
    EXPECT_FALSE(users.LogonUserForLevel(u"anna", u"anna1", 800, 0, failures));  // anna has 300
    EXPECT_EQ(users.FindUser(u"bob"), users.GetActiveUser());
    EXPECT_TRUE(users.LogonUserForLevel(u"admin", u"root", 800, 0, failures));
    EXPECT_EQ(users.FindUser(u"admin"), users.GetActiveUser());
    // Management off: every level passes but the Developer level, which
    // still needs a Developer.
    users.Settings.passwordManagement = false;
    EXPECT_TRUE(users.LogonUserForLevel(u"x", u"y", 1023, 0, failures));
    EXPECT_FALSE(users.LogonUserForLevel(u"admin", u"root", 1024, 0, failures));
    EXPECT_TRUE(users.LogonUserForLevel(u"dev", u"dev", 1024, 0, failures));
    EXPECT_EQ(users.FindUser(u"dev"), users.GetActiveUser());
}

TEST_F(ActiveUserTest, LogonNamedUser) {
    struct Case {
        const char16_t* requested;
        const char16_t* typed;
        const char16_t* password;
        bool ok;
    } cases[] = {
        {u"bob", u"bob", u"Bob", true},
        {u"bob", u"anna", u"anna1", false},
        {u"Operators", u"anna", u"anna1", true},  // a group's name without a backslash
        {u"Operators\\", u"bob", u"Bob", true},  // a group followed by a backslash
        {u"Admins\\", u"bob", u"Bob", false},
        {u"Operators\\anna", u"anna", u"anna1", true},  // group and user both named
        {u"Admins\\anna", u"anna", u"anna1", false},
        {u"x\\Operators\\anna", u"anna", u"anna1", false},
    };
    for (const Case& c : cases) {
        users.PrepareUsers();
        int failures = 0;
        EXPECT_EQ(c.ok, users.LogonNamedUser(c.typed, c.password, c.requested, 0, failures))
            << CString(c.requested).ToUtf8();
    }
    // The active user already matching answers at once.
    int failures = 0;
    users.PrepareUsers();
    ASSERT_TRUE(Logon(u"bob", u"Bob"));
    EXPECT_TRUE(users.LogonNamedUser(u"", u"", u"bob", 0, failures));
}

// Every failure is in the audit trail with the typed name (as each log-on
// is); the pauses grow from MaxLoginFailed on. A try without a name
// records nothing.
TEST_F(ActiveUserTest, FailuresPauseAndEachIsRecorded) {
    struct Case {
        UINT maxFailed;
        bool workerTarget;
        bool forLevel;
        std::vector<DWORD> pauses;
        size_t failedRecords;
    } cases[] = {
        {3, false, false, {3000, 4000}, 4}, {0, false, false, {1000, 2000, 3000, 4000}, 4},
        {3, true, true, {5000, 5000}, 4},  // a worker's target thread waits at least 5 s
        {3, true, false, {3000, 4000}, 4},  {1, false, true, {1000, 2000, 3000, 4000}, 4},
    };
    for (const Case& c : cases) {
        users.Settings.maxLoginFailed = c.maxFailed;
        users.MainThreadId = c.workerTarget ? OtherThreadId() : GetCurrentThreadId();
        pauses.clear();
        queue.texts.clear();
        int failures = 0;
        for (int i = 0; i < 4; ++i) {
            const bool ok = c.forLevel ? users.LogonUserForLevel(u"bob", u"s3cr3t", 10, 0, failures)
                                       : users.LogonUser(u"bob", u"s3cr3t", 0, failures);
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(4, failures);
        EXPECT_EQ(c.pauses, pauses) << c.maxFailed;
        ASSERT_EQ(c.failedRecords, queue.texts.size()) << c.maxFailed;
        // The typed name is recorded, the typed password never.
        for (const auto& t : queue.texts) {
            EXPECT_EQ(u"Login failed. User 'bob'", t);
            EXPECT_EQ(std::u16string::npos, t.find(u"s3cr3t"));
        }
    }
    queue.texts.clear();
    int failures = 0;
    EXPECT_FALSE(users.LogonUser(u"", u"s3cr3t", 0, failures));
    EXPECT_TRUE(queue.texts.empty());
}

TEST_F(ActiveUserTest, RedirectedWorkerActsForItsUIThread) {
    ASSERT_TRUE(Logon(u"admin", u"root"));
    const DWORD ui = GetCurrentThreadId();
    std::thread worker([&] {
        EXPECT_EQ(nullptr, users.GetActiveUser());
        EXPECT_FALSE(users.CheckAccessLevel(0));
        const DWORD self = GetCurrentThreadId();
        EXPECT_EQ(self, users.RedirectTarget(self));
        EXPECT_EQ(1, users.AddThreadRedirect(self, ui));
        EXPECT_EQ(0, users.AddThreadRedirect(self, 12345));  // a second redirect changes nothing
        EXPECT_EQ(ui, users.RedirectTarget(self));
        EXPECT_TRUE(users.IsAdministratorLogged());
        // Logging off on the worker logs off the UI thread's user.
        users.LogOffActiveUser();
        EXPECT_EQ(nullptr, users.GetActiveUser());
        users.RemoveThreadRedirect(self);
        EXPECT_EQ(self, users.RedirectTarget(self));
    });
    worker.join();
    EXPECT_EQ(nullptr, users.GetActiveUser());
    EXPECT_FALSE(users.FindUser(u"admin")->IsOnline());
}

TEST_F(ActiveUserTest, UserActiveOnTwoThreads) {
    const DWORD other = OtherThreadId();
    int failures = 0;
    ASSERT_TRUE(users.LogonUser(u"bob", u"Bob", 0, failures));
    host.actions.clear();
    ASSERT_TRUE(users.LogonUser(u"bob", u"Bob", other, failures));
    EXPECT_TRUE(host.actions.empty());  // already online
    EXPECT_EQ(2u, users.GetNumActiveUsers());
    users.LogOffActiveUser();
    EXPECT_FALSE(users.FindUser(u"bob")->IsOnline());
    EXPECT_EQ(1u, users.GetNumActiveUsers());
}

TEST_F(ActiveUserTest, AutomaticLogoff) {
    struct Case {
        bool userOwn, groupOwn, project;
        DWORD userSecs, groupSecs, projectSecs;
        DWORD idleMs;
        bool loggedOff;
    } cases[] = {
        {true, false, false, 60, 120, 300, 60000, false},  // not yet more than 60 s
        {true, false, false, 60, 120, 300, 60001, true},
        {false, true, false, 60, 120, 300, 100000, false},
        {false, true, false, 60, 120, 300, 120001, true},
        {false, false, true, 60, 120, 300, 300001, true},
        {false, false, true, 60, 120, 300, 299000, false},
        {false, false, false, 60, 120, 300, 0x7FFFFFFF, false},  // nothing enabled: never
    };
    for (const Case& c : cases) {
        users.PrepareUsers();
        CUser* bob = users.FindUser(u"bob");
        bob->m_bEnableAutoLogoff = c.userOwn;
        bob->m_dwAutoLogoffSecs = c.userSecs;
        bob->GetGroup()->m_bEnableAutoLogoff = c.groupOwn;
        bob->GetGroup()->m_dwAutoLogoffSecs = c.groupSecs;
        users.Settings.autoLogoff = c.project;
        users.Settings.autoLogoffSecs = c.projectSecs;
        bob->SetOnline(false);
        ASSERT_TRUE(Logon(u"bob", u"Bob"));
        // The idle time counts from the log-on; the tick may wrap.
        users.CheckAutoLogoff(bob->GetLastActionTick() + c.idleMs);
        EXPECT_EQ(c.loggedOff, users.GetActiveUser() == nullptr) << c.idleMs;
    }
}

TEST_F(ActiveUserTest, ChildProjectLookupsAndForwarding) {
    CUserManager child{&log, &host};
    child.SetParent(&users, u"Line1");
    auto* group = new CUserGroup(&host);
    group->m_strName = u"Crew";
    auto* carl = new CUser(group);
    carl->m_strName = u"carl";
    carl->SetStoredPasswords(u"c", u"");
    group->AddUser(carl);
    child.DesignGroups().push_back(group);
    child.RebuildDesignUserMap();
    // Parent users as Line1\name first, then by plain name.
    auto* line1bob = new CUser(users.DesignGroups()[0]);
    line1bob->m_strName = u"Line1\\bob";
    users.DesignGroups()[0]->AddUser(line1bob);
    users.RebuildDesignUserMap();
    EXPECT_EQ(line1bob, child.FindUser(u"bob"));
    EXPECT_EQ(users.FindUser(u"anna"), child.FindUser(u"anna"));
    EXPECT_EQ(users.FindUserGroup(u"Admins"), child.FindUserGroup(u"Admins"));
    // The child's user becomes the root's active user.
    int failures = 0;
    CUser* found = nullptr;
    EXPECT_TRUE(child.AuthenticateUser(u"carl", u"c", found, false));
    EXPECT_TRUE(child.LogonNamedUser(u"carl", u"c", u"Crew", 0, failures));
    EXPECT_EQ(carl, users.GetActiveUser());
    EXPECT_EQ(carl, child.GetActiveUser());
    users.LogOffActiveUser();
}

TEST_F(ActiveUserTest, ChildUsersInTheRootMap) {
    CUserMap map;
    auto* group = new CUserGroup(&host);
    std::unique_ptr<CUserGroup> own(group);
    auto* bob = new CUser(group);
    bob->m_strName = u"bob";
    bob->m_nLevel = 300;
    bob->m_strDescription = u"Bob B.";
    auto* admin = new CUser(group);
    admin->m_strName = u"admin";
    admin->m_nLevel = 1023;
    group->AddUser(bob);
    group->AddUser(admin);
    CUserManager::BuildUserMap({group}, map, u"Line1\\", 500);
    CUserManager::BuildUserMap({group}, map, u"Line1\\", 500);
    EXPECT_EQ(1u, map.size());
    EXPECT_EQ(bob, map[u"Line1\\bob"]);
    EXPECT_EQ(CString(u"Line1\\Bob B."), bob->m_strDescription);
}

TEST_F(ActiveUserTest, ChildProjectUsersAndSignaturesAtTheRun) {
    auto* group = new CUserGroup(&host);
    std::vector<CUserGroup*> child{group};
    std::unique_ptr<CUserGroup> own(group);
    auto* bob = new CUser(group);
    bob->m_strName = u"bob";
    bob->m_nLevel = 300;
    bob->m_strDescription = u"Anna A.";  // the same signature as the root's anna
    auto* boss = new CUser(group);
    boss->m_strName = u"boss";
    boss->m_nLevel = 1023;
    group->AddUser(bob);
    group->AddUser(boss);
    users.Settings.crf21 = true;
    users.PrepareUsers();
    users.AddChildProjectUsers(u"Line1\\", child, 500);
    EXPECT_EQ(bob, users.FindUser(u"Line1\\bob"));
    EXPECT_EQ(nullptr, users.FindUser(u"Line1\\boss"));
    const std::vector<CString> signatures = users.GetElectronicSignatures();
    EXPECT_NE(signatures.end(), std::find(signatures.begin(), signatures.end(), CString(u"Anna A.")));
    EXPECT_NE(signatures.end(), std::find(signatures.begin(), signatures.end(), CString(u"Line1\\Anna A.")));
    // A new run drops the child's entries until they are added again.
    users.PrepareUsers();
    EXPECT_EQ(nullptr, users.FindUser(u"Line1\\bob"));
    users.Settings.crf21 = false;
    users.PrepareUsers();
    EXPECT_TRUE(users.GetElectronicSignatures().empty());
}

TEST_F(ActiveUserTest, RuntimeUsersAreFoundUnlessDisabled) {
    auto* group = new CUserGroup(&host);
    group->m_strName = u"Panel";
    auto* rt = new CUser(group);
    rt->m_strName = u"rt";
    rt->SetStoredPasswords(u"p", u"");
    auto* off = new CUser(group);
    off->m_strName = u"off";
    off->m_bAccountDisabled = true;
    off->SetStoredPasswords(u"p", u"");
    group->AddUser(rt);
    group->AddUser(off);
    {
        std::lock_guard<std::recursive_mutex> guard(users.UserLock());
        users.RuntimeGroups().push_back(group);
    }
    users.RebuildRuntimeUserMap();
    EXPECT_EQ(rt, users.FindUser(u"rt"));
    EXPECT_EQ(nullptr, users.FindUser(u"off"));
    EXPECT_EQ(group, users.FindUserGroup(u"Panel"));
    EXPECT_EQ(group, users.FindGroupOfUsers(u"Panel"));
    EXPECT_EQ(nullptr, users.FindGroupOfUsers(u"Operators"));  // design groups are not asked
    EXPECT_NE(nullptr, users.FindUserGroup(u"Operators"));
    CUser* found = nullptr;
    EXPECT_TRUE(users.AuthenticateUser(u"rt", u"p", found, false));
    EXPECT_EQ(rt, found);
    EXPECT_FALSE(users.AuthenticateUser(u"off", u"p", found, false));
}

// On the panel's thread the pause keeps its messages flowing.
TEST(ActiveUserPause, MainThreadKeepsPumpingMessages) {
    CEventLog log;
    CUserManager users{&log, nullptr};
    users.Settings.passwordManagement = true;
    users.Settings.maxLoginFailed = 1;
    users.MainThreadId = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 0, 0));
    int failures = 0;
    EXPECT_FALSE(users.LogonUser(u"x", u"y", 0, failures));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
}

// The main window takes no input while the pause pumps its messages (a press
// there would start a second log-on inside the first one's pause), and takes
// it again afterwards; a window disabled before stays disabled.
TEST(ActiveUserPause, MainWindowTakesNoInputDuringThePause) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"PauseProbe";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND main = CreateWindowExW(0, u"PauseProbe", u"main", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    void* const saved = GetGlobalData().m_pMainWnd;
    GetGlobalData().m_pMainWnd = main;
    CEventLog log;
    CUserManager users{&log, nullptr};
    users.Settings.passwordManagement = true;
    users.Settings.maxLoginFailed = 1;
    users.MainThreadId = GetCurrentThreadId();
    for (const bool enabledBefore : {true, false}) {
        SCOPED_TRACE(enabledBefore ? "enabled before" : "disabled before");
        EnableWindow(main, enabledBefore ? TRUE : FALSE);
        // The pause lasts a second; a watcher waits for the window to be
        // disabled within it.
        std::atomic<bool> paused{false}, seenDisabled{false};
        std::thread watcher([&] {
            while (!paused) std::this_thread::yield();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (paused && std::chrono::steady_clock::now() < end && !seenDisabled)
                if (!IsWindowEnabled(main)) seenDisabled = true;
        });
        int failures = 0;
        paused = true;
        EXPECT_FALSE(users.LogonUser(u"x", u"y", 0, failures));
        paused = false;
        watcher.join();
        EXPECT_TRUE(seenDisabled);
        EXPECT_EQ(IsWindowEnabled(main) != FALSE, enabledBefore);
    }
    GetGlobalData().m_pMainWnd = saved;
    DestroyWindow(main);
}

}  // namespace
