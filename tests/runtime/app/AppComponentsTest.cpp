// Tests of what start-up adds around the project: the components it
// registers (their ProgIDs can be created afterwards), the database
// installation, the instance manager and its maximum, and the message
// filter of the UI thread.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/OXInstanceManager.h"
#include "platform/ui/ui.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/MainFrame.h"
#include "platform/win32/Registry.h"
#include "tests/common/SpawnSelf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

std::string Pid() { return std::to_string(getpid()); }
CString Unique(const char* what) { return CString(plat::FromUtf8(std::string("shmi_test_") + what + "_" + Pid())); }

// The child process of the cross-process count: one more instance of the
// name the parent gave.
class InstanceChild : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv("APP_INSTANCE_CHILD");
        if (!name) return;
        COXInstanceManager manager(CString(plat::FromUtf8(name)).GetString());
        int code = 0;
        if (manager.GetNumberOfInstances() != 2)
            code = 2;
        else if (manager.GetMaxAllowedInstances() != 1)
            code = 3;
        else if (manager.CheckMaxAllowedInstances(TRUE))
            code = 4;
        _exit(code);
    }
};
[[maybe_unused]] ::testing::Environment* const g_instanceChild = ::testing::AddGlobalTestEnvironment(new InstanceChild);

// A manager whose activation requests are counted.
struct ActivatedManager {
    explicit ActivatedManager(const CString& name) : manager(name.GetString()) {
        activated = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        manager.SetActivationHandler([this] { SetEvent(activated); });
    }
    ~ActivatedManager() {
        manager.SetActivationHandler(nullptr);
        CloseHandle(activated);
    }
    COXInstanceManager manager;
    HANDLE activated;
};

TEST(InstanceManagerTest, AFurtherInstanceBeyondTheMaximumActivatesThePreviousOne) {
    const CString name = Unique("instances");
    ActivatedManager first(name);
    EXPECT_EQ(first.manager.GetNumberOfInstances(), 1);
    EXPECT_EQ(first.manager.GetMaxAllowedInstances(), 0);  // no limit until the first sets one
    ASSERT_TRUE(first.manager.SetMaxAllowedInstances(2));
    {
        COXInstanceManager second(name.GetString());
        EXPECT_EQ(second.GetNumberOfInstances(), 2);
        EXPECT_EQ(second.GetMaxAllowedInstances(), 2);
        EXPECT_TRUE(second.CheckMaxAllowedInstances(TRUE));
        COXInstanceManager third(name.GetString());
        EXPECT_FALSE(third.CheckMaxAllowedInstances(TRUE));
        EXPECT_EQ(WaitForSingleObject(first.activated, 10000), WAIT_OBJECT_0);
        // Without activation nobody is asked.
        EXPECT_FALSE(third.CheckMaxAllowedInstances(FALSE));
        EXPECT_EQ(WaitForSingleObject(first.activated, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    EXPECT_EQ(first.manager.GetNumberOfInstances(), 1);
    // Another name counts on its own.
    COXInstanceManager other(Unique("other").GetString());
    EXPECT_EQ(other.GetNumberOfInstances(), 1);
}

TEST(InstanceManagerTest, InstancesOfOtherProcessesCountAndAreActivated) {
    const CString name = Unique("processes");
    ActivatedManager first(name);
    ASSERT_TRUE(first.manager.SetMaxAllowedInstances(1));
    EXPECT_EQ(testutil::SpawnSelfAndWait("APP_INSTANCE_CHILD", name.ToUtf8()), 0);
    EXPECT_EQ(WaitForSingleObject(first.activated, 10000), WAIT_OBJECT_0);
    // The ended process no longer counts.
    EXPECT_EQ(first.manager.GetNumberOfInstances(), 1);
}

class AppComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("A.hmiprj", Section("ProjectSettings", ""));
        app.SetProgramPath(folder.Path("SolvaneHMICE"));
        app.SetInstanceMutexName(Unique("lock"));
        app.SetInstanceManagerName(Unique("manager"));
    }
    void TearDown() override {
        app.ExitInstance();
        GetKivXCEApp().SetSettingsFilePath(u"");
        CGlobalData& g = GetGlobalData();
        g.m_bSafeMode = false;
        g.m_bRunning = false;
        g.m_bStartupComplete = false;
        GetAppRunFlags().RuntimeActive = false;
    }
    void Start(const CString& commandLine) {
        app.SetCommandLine(commandLine);
        ASSERT_TRUE(app.InitInstance());
    }
    // The settings of the application under test and of the one application
    // object, which the settings object reads at start-up.
    void UseSettings(const std::string& sections) {
        folder.Write("settings.ini", Section("Settings", sections));
        GetKivXCEApp().SetSettingsFilePath(folder.Path("settings.ini").GetString());
        app.SetSettingsFilePath(folder.Path("settings.ini").GetString());
    }
    CString WriteSafeCommand(const CString& project) {
        return apptest::WriteSafeCommandFile(folder.Path("TFR1.tmp"), u"0", project);
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CKivXCEApp app;
};

TEST_F(AppComponentsTest, StartupRegistersTheComponentsTheRuntimeCreates) {
    Start(folder.Path("A.hmiprj"));
    EXPECT_TRUE(GetGlobalData().m_bScriptEnginePresent);
    EXPECT_TRUE(GetGlobalData().m_bDBComponentsPresent);
    for (const char16_t* progId : {u"SolvaneHMI.BasicEngine", u"ADOCE.Connection.3.1", u"ADOCE.Recordset.3.1"}) {
        SCOPED_TRACE(plat::ToUtf8(progId));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        IUnknown* object = nullptr;
        ASSERT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
        object->Release();
    }
}

TEST_F(AppComponentsTest, RegisterComponentNeedsALibraryWithARegistrationEntry) {
    struct Case {
        const char16_t* path;
        bool ok;
    } cases[] = {
        {u"\\Any Folder\\wb9ent.ocx", true},  // carried by the program itself
        {u"\\Windows\\ADOCE31.DLL", true},  // any case
        {u"\\DRIVERS\\RtdbTestDriver.dll", false},  // loads, but registers nothing
        {u"\\nowhere\\missing.dll", false},
    };
    for (const Case& c : cases) EXPECT_EQ(app.RegisterComponent(c.path), c.ok) << plat::ToUtf8(c.path);
}

// The installation copies what lies beside the program into "\Windows\",
// keeps files that are there already, and runs once per process.
TEST_F(AppComponentsTest, DatabaseInstallationCopiesWithoutOverwritingOnce) {
    namespace fs = std::filesystem;
    const fs::path windows = fs::path(plat::DataRoot()) / "Windows";
    const bool hadWindows = fs::exists(windows);
    fs::create_directories(windows);
    const fs::path kept = windows / "msdaer.dll", copied = windows / "adosync.dll";
    if (fs::exists(kept) || fs::exists(copied)) GTEST_SKIP() << "the data root has database components already";
    std::ofstream(kept) << "old";
    folder.Write("msdaer.dll", "new");
    folder.Write("adosync.dll", "new");

    app.InstallDatabaseComponents();
    EXPECT_TRUE(app.AreComponentsInstalled());
    EXPECT_TRUE(GetGlobalData().m_bDBComponentsPresent);
    EXPECT_TRUE(fs::exists(copied));
    std::string text;
    std::ifstream(kept) >> text;
    EXPECT_EQ(text, "old");

    fs::remove(copied);
    app.InstallDatabaseComponents();
    EXPECT_FALSE(fs::exists(copied));
    fs::remove(kept);
    if (!hadWindows) fs::remove_all(windows);
}

// A safe process gets past the single-instance lock, but not past the
// instance manager's maximum, which the first instance set from the
// settings; the first instance is asked to come to the front.
TEST_F(AppComponentsTest, ASafeProcessBeyondTheMaximumEnds) {
    UseSettings("<General><MaxAppInstances>1</MaxAppInstances></General>");
    Start(folder.Path("A.hmiprj"));
    ASSERT_NE(app.GetInstanceManager(), nullptr);
    EXPECT_EQ(app.GetInstanceManager()->GetMaxAllowedInstances(), 1);

    CKivXCEApp safe;
    safe.SetProgramPath(folder.Path("SolvaneHMICE"));
    safe.SetInstanceMutexName(Unique("lock"));
    safe.SetInstanceManagerName(Unique("manager"));
    safe.SetCommandLine(u"-safe \"" + WriteSafeCommand(folder.Path("A.hmiprj")) + u"\"");
    EXPECT_FALSE(safe.InitInstance());
    EXPECT_EQ(safe.GetDocument(), nullptr);
    safe.ExitInstance();
    EXPECT_EQ(app.GetInstanceManager()->GetNumberOfInstances(), 1);

    // The request reaches the UI thread as a thread message.
    MSG msg{};
    bool activated = false;
    for (int i = 0; i < 1000 && !activated; ++i) {
        while (!activated && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            activated = msg.hwnd == nullptr && msg.message == WM_APP_ACTIVATE_INSTANCE;
        if (!activated) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_TRUE(activated);
}

TEST_F(AppComponentsTest, HiddenCursorSettingHidesItHoweverOftenItWasShown) {
    for (int i = 0; i < 3; ++i) ShowCursor(TRUE);
    UseSettings("<MouseCursor><Visible>0</Visible></MouseCursor>");
    Start(folder.Path("A.hmiprj"));
    const int count = ShowCursor(TRUE);  // one up from where start-up left it
    EXPECT_EQ(count, 0);
}

MSG KeyMessage(HWND h, UINT message, WPARAM key, LPARAM flags = 0) { return MSG{h, message, key, flags, 0, {}}; }

bool PostedF1(HWND h) {
    MSG msg;
    bool found = false;
    while (PeekMessageW(&msg, h, 0, 0, PM_REMOVE))
        if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == ID_SCREEN_F1_HELP) found = true;
    return found;
}

TEST_F(AppComponentsTest, FilterTurnsF1IntoTheScreenCommandOncePerPress) {
    Start(folder.Path("A.hmiprj"));
    HWND frame = CreateWindowExW(0, u"Static", u"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        const char* name;
        MSG msg;
        bool consumed, f1;
    } cases[] = {
        {"F1 pressed", KeyMessage(frame, WM_KEYDOWN, VK_F1), true, true},
        {"F1 held (auto-repeat)", KeyMessage(frame, WM_KEYDOWN, VK_F1, 0x40000000), false, false},
        {"F1 released", KeyMessage(frame, WM_KEYUP, VK_F1), false, false},
        {"another key", KeyMessage(frame, WM_KEYDOWN, 'A'), false, false},
        {"paint passes", KeyMessage(frame, WM_PAINT, 0), false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app.FilterRuntimeMessage(&c.msg) != FALSE, c.consumed);
        EXPECT_EQ(PostedF1(frame), c.f1);
    }
    // The project's key handling comes first.
    std::vector<UINT> keys;
    app.SetKeyEventHandler([&keys](UINT key, bool, bool, bool, bool down) {
        keys.push_back(key);
        return down;
    });
    MSG down = KeyMessage(frame, WM_KEYDOWN, VK_F1), up = KeyMessage(frame, WM_KEYUP, VK_F1);
    EXPECT_TRUE(app.FilterRuntimeMessage(&down));
    EXPECT_FALSE(app.FilterRuntimeMessage(&up));
    EXPECT_FALSE(PostedF1(frame));
    EXPECT_EQ(keys, (std::vector<UINT>{VK_F1, VK_F1}));
    // Before the project is active nothing is filtered.
    app.SetKeyEventHandler(nullptr);
    GetAppRunFlags().RuntimeActive = false;
    EXPECT_FALSE(app.FilterRuntimeMessage(&down));
    EXPECT_FALSE(PostedF1(frame));
    DestroyWindow(frame);
}

// F1 in a window inside a screen's view (a list window's report control)
// is the screen's: the view gets the command, not the control, which would
// leave it unanswered; a window outside any view keeps it.
TEST_F(AppComponentsTest, FilterHandsF1ToTheScreenThatHoldsTheKeysWindow) {
    Start(folder.Path("A.hmiprj"));
    HWND frame = CreateWindowExW(0, u"Static", u"frame", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    auto* view = static_cast<CSynopticView*>(RUNTIME_CLASS(CSynopticView)->CreateObject());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Create(nullptr, u"view", WS_CHILD, CRect(0, 0, 100, 100), CWnd::FromHandle(frame), 1, nullptr));
    HWND list =
        CreateWindowExW(0, u"Static", u"list", WS_CHILD, 0, 0, 50, 50, view->GetSafeHwnd(), nullptr, nullptr, nullptr);
    HWND inner = CreateWindowExW(0, u"Static", u"cell", WS_CHILD, 0, 0, 10, 10, list, nullptr, nullptr, nullptr);
    HWND box =
        CreateWindowExW(0, u"Static", u"box", WS_POPUP, 0, 0, 50, 50, view->GetSafeHwnd(), nullptr, nullptr, nullptr);
    HWND boxChild =
        CreateWindowExW(0, u"Static", u"box control", WS_CHILD, 0, 0, 10, 10, box, nullptr, nullptr, nullptr);
    const struct {
        const char* name;
        HWND keys, answers;
    } cases[] = {{"the view itself", view->GetSafeHwnd(), view->GetSafeHwnd()},
                 {"a control in the view", list, view->GetSafeHwnd()},
                 {"a control in that control", inner, view->GetSafeHwnd()},
                 {"a control of a box the view owns", boxChild, boxChild},
                 {"a window of no view", frame, frame}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MSG down = KeyMessage(c.keys, WM_KEYDOWN, VK_F1);
        EXPECT_TRUE(app.FilterRuntimeMessage(&down));
        // Children first: a window's look takes its children's messages too.
        for (HWND h : {inner, boxChild, list, box, view->GetSafeHwnd(), frame})
            EXPECT_EQ(PostedF1(h), h == c.answers)
                << "the window " << (h == c.answers ? "did not get" : "got") << " F1";
    }
    DestroyWindow(box);
    view->DestroyWindow();
    DestroyWindow(frame);
}

// Keys and clicks are the operator's interaction; mouse moves and paint
// messages are not.
TEST_F(AppComponentsTest, FilterRecordsTheLastInteractionOfTheThreadsUser) {
    Start(folder.Path("A.hmiprj"));
    CUserManager* users = app.GetDocument()->GetUserManager();
    ASSERT_NE(users, nullptr);
    HWND h = app.GetMainFrame()->GetSafeHwnd();
    struct Case {
        const char* name;
        UINT message;
        bool counts;
    } cases[] = {
        {"mouse move", WM_MOUSEMOVE, false}, {"paint", WM_PAINT, false},     {"timer", WM_TIMER, false},
        {"click", WM_LBUTTONDOWN, true},     {"wheel", WM_MOUSEWHEEL, true}, {"key up", WM_KEYUP, true},
        {"character", WM_CHAR, true},
    };
    CUserGroup group(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUser user(&group);  // never touched yet: tick 0
        users->RegisterThreadId(true, &user, 0);
        MSG msg = KeyMessage(h, c.message, 'A');
        EXPECT_FALSE(app.FilterRuntimeMessage(&msg));
        EXPECT_EQ(user.GetLastActionTick() != 0, c.counts);
        users->RegisterThreadId(false, &user, 0);
    }
}

TEST_F(AppComponentsTest, FilterGuardsSystemCommandsByLevel) {
    Start(folder.Path("A.hmiprj"));
    CUserManager* users = app.GetDocument()->GetUserManager();
    ASSERT_NE(users, nullptr);
    users->Settings.passwordManagement = true;  // nobody logged on: every level fails
    app.GetDocument()->AllowResizingLevel = 5;
    std::vector<LONG> asked;
    bool answer = false;
    app.SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        return answer;
    });
    HWND h = app.GetMainFrame()->GetSafeHwnd();
    struct Case {
        const char* name;
        MSG msg;
        LONG level;  // 0: not asked
    } cases[] = {
        {"close", KeyMessage(h, WM_SYSCOMMAND, 0xF060), 1023},
        {"move", KeyMessage(h, WM_SYSCOMMAND, 0xF010), 5},
        {"keyboard menu", KeyMessage(h, WM_SYSCOMMAND, 0xF100), 0},
        {"Alt+Tab", KeyMessage(h, WM_SYSKEYDOWN, VK_TAB), 5},
        {"Alt+A", KeyMessage(h, WM_SYSKEYDOWN, 'A'), 0},
    };
    for (bool given : {false, true}) {
        answer = given;
        for (Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (given ? " with the password" : " without"));
            asked.clear();
            EXPECT_EQ(app.FilterRuntimeMessage(&c.msg) != FALSE, c.level != 0 && !given);
            EXPECT_EQ(asked, c.level ? std::vector<LONG>{c.level} : std::vector<LONG>{});
        }
    }
    // A level of 0 needs nothing; without password management every test passes.
    app.GetDocument()->AllowResizingLevel = 0;
    answer = false;
    MSG move = KeyMessage(h, WM_SYSCOMMAND, 0xF010);
    EXPECT_FALSE(app.FilterRuntimeMessage(&move));
    users->Settings.passwordManagement = false;
    MSG close = KeyMessage(h, WM_SYSCOMMAND, 0xF060);
    EXPECT_FALSE(app.FilterRuntimeMessage(&close));
    // While the log-on dialog is open its own commands are not guarded; the
    // main window's close is (the display's close over the prompt).
    users->Settings.passwordManagement = true;
    app.SetLogonDialogOpen(true);
    HWND dialog = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    MSG dialogClose = KeyMessage(dialog, WM_SYSCOMMAND, 0xF060);
    EXPECT_FALSE(app.FilterRuntimeMessage(&dialogClose));
    asked.clear();
    EXPECT_TRUE(app.FilterRuntimeMessage(&close));
    EXPECT_EQ(asked, std::vector<LONG>{1023});
    answer = true;
    EXPECT_FALSE(app.FilterRuntimeMessage(&close));
    // A close that comes while its prompt is open is dropped, not asked
    // again over it.
    asked.clear();
    bool again = false;
    app.SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        if (asked.size() == 1) again = app.FilterRuntimeMessage(&close);
        return false;
    });
    EXPECT_TRUE(app.FilterRuntimeMessage(&close));
    EXPECT_TRUE(again) << "the second close was let through";
    EXPECT_EQ(asked, std::vector<LONG>{1023});
    DestroyWindow(dialog);
    app.SetLogonDialogOpen(false);
    app.SetPasswordPrompt(nullptr);
}

// The close button of the main window's bar and Alt+F4 close through the
// guarded system command, so an operator below the closing level is asked
// for a password and, without it, the runtime stays.
TEST_F(AppComponentsTest, TheCloseButtonAndAltF4AreGuardedAsTheSystemClose) {
    Start(folder.Path("A.hmiprj"));
    CUserManager* users = app.GetDocument()->GetUserManager();
    ASSERT_NE(users, nullptr);
    users->Settings.passwordManagement = true;
    std::vector<LONG> asked;
    app.SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        return false;
    });
    HWND frame = app.GetMainFrame()->GetSafeHwnd();
    HWND bar = GetDlgItem(frame, 0xE800);
    ASSERT_NE(bar, nullptr);
    RECT c;
    GetClientRect(bar, &c);
    // The close messages the action posts to the frame (paints are left).
    const auto posted = [&](const std::function<void()>& action) {
        MSG msg{};
        for (UINT m : {UINT(WM_SYSCOMMAND), UINT(WM_CLOSE)})
            while (PeekMessageW(&msg, frame, m, m, PM_REMOVE)) {}
        action();
        std::vector<MSG> got;
        for (UINT m : {UINT(WM_SYSCOMMAND), UINT(WM_CLOSE)})
            while (PeekMessageW(&msg, frame, m, m, PM_REMOVE)) got.push_back(msg);
        return got;
    };
    struct Case {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"close button",
         [&] { SendMessageW(bar, WM_LBUTTONDOWN, 0, MAKELPARAM(c.right - (c.bottom - 4) / 2 - 2, c.bottom / 2)); }},
        {"Alt+F4", [&] { SendMessageW(frame, WM_SYSKEYDOWN, VK_F4, 1 << 29); }},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        asked.clear();
        std::vector<MSG> got = posted(k.action);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, UINT(WM_SYSCOMMAND));
        EXPECT_EQ(got[0].wParam & 0xFFF0, WPARAM(0xF060));  // SC_CLOSE
        EXPECT_TRUE(app.FilterRuntimeMessage(&got[0]));
        EXPECT_EQ(asked, std::vector<LONG>{1023});
    }
    EXPECT_TRUE(IsWindow(frame));
    users->Settings.passwordManagement = false;
    app.SetPasswordPrompt(nullptr);
}

}  // namespace

namespace {

// Without any project the start registers the project file type (under a
// data root of its own, so its registry is the test's alone) and ends.
TEST(ProjectFileTypeTest, AStartWithoutAProjectRegistersTheFileType) {
    const std::string root = "/tmp/shmi-filetype-" + Pid();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root);
    plat::ReloadRegistry();
    {
        apptest::OutputWindow output;
        CKivXCEApp app;
        app.SetProgramPath(u"\\Program Files\\SolvaneHMICE");
        app.SetInstanceMutexName(Unique("filetype"));
        app.SetInstanceManagerName(Unique("filetype_m"));
        EXPECT_FALSE(app.InitInstance());
        app.ExitInstance();
    }
    struct Case {
        const char16_t *key, *name, *value;
    } cases[] = {
        {u"Solvane HMI.Document", nullptr, u"Solvane HMI.Document"},
        {u"Solvane HMI.Document\\DefaultIcon", nullptr, u"\\Program Files\\iconx.exe,-128"},
        {u"Solvane HMI.Document\\shell\\open\\command", nullptr, u"\"\\Program Files\\SolvaneHMICE\" \"%1\""},
        {u".hmiprj", nullptr, u"Solvane HMI.Document"},
        {u".hmiprj\\ShellNew", u"NullFile", u""},
    };
    for (const Case& c : cases) {
        std::u16string value = u"<missing>";
        plat::RegGetString(HKEY_CLASSES_ROOT, c.key, c.name, &value);
        EXPECT_EQ(value, c.value) << plat::ToUtf8(c.key);
    }
    plat::SetDataRoot("");
    plat::ReloadRegistry();
    std::filesystem::remove_all(root);
}

}  // namespace
