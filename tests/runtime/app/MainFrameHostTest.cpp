// The main frame on a running project, through the application's host: the
// users' system variables after log-on and log-off, the automatic log-off
// by the user's, the group's or the project's time, and the commands of the
// user and sound panes.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/MainFrameHost.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/MainFrame.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// anna: her own level, mask and log-off time; bob: his group's level, mask
// and time; carl: neither he nor his group log off, the project's time does.
const char kProject[] =
    "<UserAndGroupsSettings EnablePasswordMng=\"1\" EnableAutoLoggoff=\"1\" SecsAutoLoggoffTimeout=\"90\"/>"
    "<UserGroupsList>"
    "<UserGroup><Name DefLevel=\"300\" DefAccLevel=\"983040\" EnableAutoLogoff=\"1\" AutoLogoffSecsTimeout=\"30\">"
    "Crew</Name><UsersList>"
    "<User><Name Password=\"a1\" Level=\"700\" AccessLevel=\"196608\" EnableAutoLogoff=\"1\" "
    "AutoLogoffSecsTimeout=\"60\">anna</Name></User>"
    "<User><Name Password=\"b1\" Level=\"4294967295\" AccessLevel=\"4294967295\" EnableAutoLogoff=\"0\">bob</Name>"
    "</User>"
    "</UsersList></UserGroup>"
    "<UserGroup><Name DefLevel=\"5\" EnableAutoLogoff=\"0\">Night</Name><UsersList>"
    "<User><Name Password=\"c1\" Level=\"9\" EnableAutoLogoff=\"0\">carl</Name></User>"
    "</UsersList></UserGroup>"
    "</UserGroupsList>";

const char kDatabase[] = "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" UseSharedMemory=\"0\"/>"
                         "<VariableList></VariableList>";

// The tick count the automatic log-off sees; 0: the real one.
DWORD g_now = 0;

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 3000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (condition()) return true;
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(2);
    }
}

class MainFrameHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynHistoryCtrl::SetEchoToStderr(false);
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId(); // the test thread is the panel's
        folder.Write("Plant.hmiprj", Section("ProjectSettings", kProject));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        CDBVariableDoc* db = doc.GetDatabase();
        for (auto [name, type] : {std::pair{u"_SysVar_:ActivePassLevel", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:ActiveUserName", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:ActiveMaskLevel", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:AlarmsSoundState", enum_VAR_TYPE_SIGNDWORD}}) {
            auto* v = new CDBVariableObj(db, BYTE(type), enum_VAR_AREA_FLAG, 0, 40, nullptr);
            v->Name = name;
            v->Shared = false;
            v->Retentive = false;
            db->Variables.SetAt(name, v);
        }
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        host.SetTickSource([] { return g_now ? g_now : GetTickCount(); });
        frame.SetHost(&host);
        ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
        frame.OnProjectStarted(-1);
        host.WriteUserVariables(nullptr);
    }
    void TearDown() override {
        GetKivXCEApp().SetPasswordPrompt(nullptr);
        frame.Destroy();
        doc.StopProject(nullptr);
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_strUIUserName.Empty();
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    CUserManager& Users() { return *doc.GetUserManager(); }
    bool Logon(const char16_t* name, const char16_t* password) {
        int failures = 0;
        return Users().LogonUser(name, password, 0, failures);
    }
    double Number(const char16_t* name) { return doc.GetDatabase()->FindVariable(name)->GetValueAsDouble(); }
    CString Text(const char16_t* name) {
        VARIANT v;
        VariantInit(&v);
        doc.GetDatabase()->FindVariable(name)->GetValue(&v, FALSE);
        CString s = v.vt == VT_BSTR && v.bstrVal ? CString(v.bstrVal) : CString();
        VariantClear(&v);
        return s;
    }
    // The three user variables as one text: "level mask name".
    CString UserVariables() {
        CString s;
        s.Format(u"%d %d %s", int(Number(u"_SysVar_:ActivePassLevel")), int(Number(u"_SysVar_:ActiveMaskLevel")),
                 Text(u"_SysVar_:ActiveUserName").GetString());
        return s;
    }
    bool WaitForUserVariables(const char16_t* expected) {
        return PumpUntil([&] { return UserVariables() == CString(expected); });
    }
    // Four main-timer ticks: one automatic log-off check.
    void TicksOfTwoSeconds() {
        for (int i = 0; i < 4; ++i) SendMessageW(frame.GetSafeHwnd(), WM_TIMER, 778, 0);
    }
    void PaneCommand(UINT id) { SendMessageW(frame.GetSafeHwnd(), WM_COMMAND, id, 0); }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    CAppFrameHost host{&doc};
    CMainFrame frame;
};

TEST_F(MainFrameHostTest, UserVariablesFollowLogOnAndLogOff) {
    EXPECT_EQ(CString(u"-1 -1 "), UserVariables()) << "nobody logged on";
    const struct {
        const char16_t* user;
        const char16_t* password;
        const char16_t* variables;
    } cases[] = {
        {u"anna", u"a1", u"700 3 anna"}, // her own level, mask 0x30000 >> 16
        {u"bob", u"b1", u"300 15 bob"},  // the group's level and mask 0xF0000
        {u"carl", u"c1", u"9 65535 carl"}, // no mask of his own: everyone's, 0xFFFF0000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.user));
        ASSERT_TRUE(Logon(c.user, c.password));
        EXPECT_TRUE(WaitForUserVariables(c.variables)) << UserVariables().ToUtf8();
        EXPECT_EQ(CString(c.user), GetGlobalData().m_strUIUserName) << "the last logged user";
        Users().LogOffActiveUser();
        EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();
        EXPECT_TRUE(GetGlobalData().m_strUIUserName.IsEmpty());
    }
}

TEST_F(MainFrameHostTest, AutomaticLogOffByTheFirstTimeThatApplies) {
    const struct {
        const char16_t* user;
        const char16_t* password;
        DWORD seconds; // the time that applies
    } cases[] = {
        {u"anna", u"a1", 60}, // her own
        {u"bob", u"b1", 30},  // his group's
        {u"carl", u"c1", 90}, // the project's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.user));
        ASSERT_TRUE(Logon(c.user, c.password));
        ASSERT_TRUE(PumpUntil([&] { return Text(u"_SysVar_:ActiveUserName") == CString(c.user); }));
        const DWORD lastAction = Users().GetActiveUser()->GetLastActionTick();
        g_now = lastAction + (c.seconds - 1) * 1000;
        TicksOfTwoSeconds();
        EXPECT_NE(Users().GetActiveUser(), nullptr) << "still within the time";
        g_now = lastAction + c.seconds * 1000 + 1;
        TicksOfTwoSeconds();
        EXPECT_EQ(Users().GetActiveUser(), nullptr) << "logged off once the time has passed";
        EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();
        g_now = 0;
    }
}

TEST_F(MainFrameHostTest, UserPaneLogsOnAndOff) {
    std::vector<LONG> asked;
    bool grant = false;
    GetKivXCEApp().SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        return grant && Logon(u"bob", u"b1");
    });
    PaneCommand(kPaneUser); // cancelled
    EXPECT_EQ(std::vector<LONG>{1}, asked);
    EXPECT_EQ(Users().GetActiveUser(), nullptr);

    grant = true;
    PaneCommand(kPaneUser);
    EXPECT_EQ((std::vector<LONG>{1, 1}), asked);
    EXPECT_TRUE(WaitForUserVariables(u"300 15 bob")) << UserVariables().ToUtf8();

    PaneCommand(kPaneUser); // somebody logged on: the pane logs off
    EXPECT_EQ(2u, asked.size());
    EXPECT_EQ(Users().GetActiveUser(), nullptr);
    EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();

    Users().Settings.passwordManagement = false; // without user management the pane does nothing
    PaneCommand(kPaneUser);
    EXPECT_EQ(2u, asked.size());
    Users().Settings.passwordManagement = true;

    GetGlobalData().m_bRunning = false; // nor before or after the run
    PaneCommand(kPaneUser);
    EXPECT_EQ(2u, asked.size());
}

TEST_F(MainFrameHostTest, SoundPaneTogglesTheUsersSound) {
    ASSERT_TRUE(Logon(u"anna", u"a1"));
    ASSERT_TRUE(WaitForUserVariables(u"700 3 anna"));
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState")) << "set with the log-on";
    PaneCommand(kPaneSound);
    EXPECT_EQ(0.0, Number(u"_SysVar_:AlarmsSoundState"));
    PaneCommand(kPaneSound);
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState"));
    PaneCommand(kPaneSound); // silenced for anna only
    Users().LogOffActiveUser();
    ASSERT_TRUE(WaitForUserVariables(u"-1 -1 "));
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState")) << "the project's sound is on";
    ASSERT_TRUE(Logon(u"anna", u"a1"));
    ASSERT_TRUE(WaitForUserVariables(u"700 3 anna"));
    EXPECT_EQ(0.0, Number(u"_SysVar_:AlarmsSoundState")) << "anna's silence is kept";
}

} // namespace
