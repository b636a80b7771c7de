// The main frame on a running project, through the application's host: the
// users' system variables after log-on and log-off, the automatic log-off
// by the user's, the group's or the project's time, and the commands of the
// user and sound panes; the comments that acknowledges of alarms wait for,
// asked through the project's comment screen or the built-in dialog.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/MainFrameHost.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/MainFrame.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// The variable list stays empty because SetUp adds the system variables by code, after the
// document is open.
const char kDatabase[] = "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" UseSharedMemory=\"0\"/>"
                         "<VariableList></VariableList>";

// The tick count the automatic log-off sees; 0: the real one.
DWORD g_now = 0;

// Gives the shared wait a limit of three seconds, so that most checks can leave the timeout out.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 3000) {
    return testutil::PumpUntil(condition, timeoutMs);
}

// Runs a real document, host and frame on the test thread. Tests act through window messages and
// the user manager, then read the result back from the system variables, the host or the global
// data.
class MainFrameHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynHistoryCtrl::SetEchoToStderr(false);
        // The global data outlives the test, so the old thread id is kept here and put back by
        // TearDown.
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();  // the test thread is the panel's
        folder.Write("Plant.hmiprj", Section("ProjectSettings", kProject));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        // The database is fetched after the document has opened, since the variables have to go
        // into the one the project runs with.
        CDBVariableDoc* db = doc.GetDatabase();
        for (auto [name, type] : {std::pair{u"_SysVar_:ActivePassLevel", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:ActiveUserName", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:ActiveMaskLevel", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:AlarmsSoundState", enum_VAR_TYPE_SIGNDWORD}}) {
            // The object is entered in the map under the same text as its Name, and that key is
            // what FindVariable is given later in Number and Text.
            auto* v = new CDBVariableObj(db, BYTE(type), enum_VAR_AREA_FLAG, 0, 40, nullptr);
            v->Name = name;
            v->Shared = false;
            v->Retentive = false;
            db->Variables.SetAt(name, v);
        }
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        // The lambda reads g_now at each call, so a test can move the clock after SetUp. Zero
        // falls back to the real tick count and so cannot itself be simulated.
        host.SetTickSource([] { return g_now ? g_now : GetTickCount(); });
        // The frame gets its host before its window is created and before any message can reach
        // it.
        frame.SetHost(&host);
        ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
        frame.OnProjectStarted(-1);
        // A null user writes the values for nobody logged on. The first test relies on this, as it
        // expects "-1 -1 " without waiting.
        host.WriteUserVariables(nullptr);
    }
    void TearDown() override {
        // The prompt set by a test captures that test's locals by reference, and these are gone by
        // now. It is cleared first, before the frame or the project can ask again.
        GetKivXCEApp().SetPasswordPrompt(nullptr);
        frame.Destroy();
        doc.StopProject(nullptr);
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_strUIUserName.Empty();
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    CUserManager& Users() { return *doc.GetUserManager(); }
    // True when the log-on succeeded; the count of failures that LogonUser hands back is dropped.
    bool Logon(const char16_t* name, const char16_t* password) {
        int failures = 0;
        return Users().LogonUser(name, password, 0, failures);
    }
    // The found variable is used without a null check, so the name must be one that the database
    // holds.
    double Number(const char16_t* name) { return doc.GetDatabase()->FindVariable(name)->GetValueAsDouble(); }
    // Reads a string variable through a VARIANT. Another type or a null string gives an empty
    // text.
    CString Text(const char16_t* name) {
        VARIANT v;
        VariantInit(&v);
        doc.GetDatabase()->FindVariable(name)->GetValue(&v, FALSE);
        // The text is copied before VariantClear, which frees the string the VARIANT holds.
        CString s = v.vt == VT_BSTR && v.bstrVal ? CString(v.bstrVal) : CString();
        VariantClear(&v);
        return s;
    }
    // The three user variables as one text: "level mask name".
    CString UserVariables() {
        CString s;
        // With nobody logged on the name is empty but its separator stays, so the text is "-1 -1 "
        // with a space at the end. Expected values must include that space.
        s.Format(u"%d %d %s", int(Number(u"_SysVar_:ActivePassLevel")), int(Number(u"_SysVar_:ActiveMaskLevel")),
                 Text(u"_SysVar_:ActiveUserName").GetString());
        return s;
    }
    // Compares the three values as one text, so a moment when just some of them have been written
    // does not end the wait.
    bool WaitForUserVariables(const char16_t* expected) {
        return PumpUntil([&] { return UserVariables() == CString(expected); });
    }
    // Four main-timer ticks: one automatic log-off check.
    void TicksOfTwoSeconds() {
        // The ticks are sent, not posted: each has been handled when SendMessageW returns, so a
        // test can look at the active user straight after, without any real time passing.
        for (int i = 0; i < 4; ++i) SendMessageW(frame.GetSafeHwnd(), WM_TIMER, 778, 0);
    }
    // Returns once the command has been handled. When the command opens a modal dialog, that means
    // after the dialog has closed, so whatever answers it must be set up beforehand.
    void PaneCommand(UINT id) { SendMessageW(frame.GetSafeHwnd(), WM_COMMAND, id, 0); }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    // Declared after doc and before frame: the host keeps a pointer to the document and the frame
    // one to the host. Members are destroyed in reverse order, so neither pointer outlives its
    // target during destruction.
    CAppFrameHost host{&doc};
    CMainFrame frame;
};

// Covers the three sources of level and mask. For bob both values in the project are 4294967295,
// which gives way to the group's: level 300, and mask 983040 >> 16 = 15.
TEST_F(MainFrameHostTest, UserVariablesFollowLogOnAndLogOff) {
    EXPECT_EQ(CString(u"-1 -1 "), UserVariables()) << "nobody logged on";
    const struct {
        const char16_t* user;
        const char16_t* password;
        const char16_t* variables;
    } cases[] = {
        {u"anna", u"a1", u"700 3 anna"},  // her own level, mask 0x30000 >> 16
        {u"bob", u"b1", u"300 15 bob"},  // the group's level and mask 0xF0000
        {u"carl", u"c1", u"9 65535 carl"},  // no mask of his own: everyone's, 0xFFFF0000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.user));
        ASSERT_TRUE(Logon(c.user, c.password));
        EXPECT_TRUE(WaitForUserVariables(c.variables)) << UserVariables().ToUtf8();
        EXPECT_EQ(CString(c.user), GetGlobalData().m_strUIUserName) << "the last logged user";
        EXPECT_EQ(CString(c.user), host.GetActiveUserName()) << "the user pane's name";
        // Also brings back the state with no user that the next case starts from.
        Users().LogOffActiveUser();
        EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();
        EXPECT_TRUE(GetGlobalData().m_strUIUserName.IsEmpty());
        EXPECT_TRUE(host.GetActiveUserName().IsEmpty());
    }
}

// Checks both sides of each limit. Bob's own log-off is disabled, so his group's 30 seconds count;
// carl's and his group's are both disabled, which leaves the project's 90.
TEST_F(MainFrameHostTest, AutomaticLogOffByTheFirstTimeThatApplies) {
    const struct {
        const char16_t* user;
        const char16_t* password;
        DWORD seconds;  // the time that applies
    } cases[] = {
        {u"anna", u"a1", 60},  // her own
        {u"bob", u"b1", 30},  // his group's
        {u"carl", u"c1", 90},  // the project's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.user));
        ASSERT_TRUE(Logon(c.user, c.password));
        ASSERT_TRUE(PumpUntil([&] { return Text(u"_SysVar_:ActiveUserName") == CString(c.user); }));
        // The simulated times are counted from the user's own last action, so the real time spent
        // on logging on and waiting does not shift the limit.
        const DWORD lastAction = Users().GetActiveUser()->GetLastActionTick();
        // One second short of the limit: for anna 59000 ms after her last action.
        g_now = lastAction + (c.seconds - 1) * 1000;
        TicksOfTwoSeconds();
        EXPECT_NE(Users().GetActiveUser(), nullptr) << "still within the time";
        // One millisecond past the limit: for anna 60001 ms, so the result does not hang on
        // whether the exact limit itself counts.
        g_now = lastAction + c.seconds * 1000 + 1;
        TicksOfTwoSeconds();
        EXPECT_EQ(Users().GetActiveUser(), nullptr) << "logged off once the time has passed";
        EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();
        // Back to the real clock before the next user logs on; otherwise that log-on would run
        // under this user's simulated time.
        g_now = 0;
    }
}

// The prompt records every level it is asked for, so the size of the list tells whether the pane
// asked at all.
TEST_F(MainFrameHostTest, UserPaneLogsOnAndOff) {
    std::vector<LONG> asked;
    bool grant = false;
    GetKivXCEApp().SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        // A refused prompt stops at grant and never reaches Logon. A granted one does the log-on
        // itself and returns its result.
        return grant && Logon(u"bob", u"b1");
    });
    PaneCommand(kPaneUser);  // cancelled
    EXPECT_EQ(std::vector<LONG>{1}, asked);
    EXPECT_EQ(Users().GetActiveUser(), nullptr);

    grant = true;
    PaneCommand(kPaneUser);
    EXPECT_EQ((std::vector<LONG>{1, 1}), asked);
    EXPECT_TRUE(WaitForUserVariables(u"300 15 bob")) << UserVariables().ToUtf8();

    PaneCommand(kPaneUser);  // somebody logged on: the pane logs off
    // Still two requests: logging off needs no password.
    EXPECT_EQ(2u, asked.size());
    EXPECT_EQ(Users().GetActiveUser(), nullptr);
    EXPECT_TRUE(WaitForUserVariables(u"-1 -1 ")) << UserVariables().ToUtf8();

    Users().Settings.passwordManagement = false;  // without user management the pane does nothing
    PaneCommand(kPaneUser);
    EXPECT_EQ(2u, asked.size());
    // Switched on again so that in the next step nothing but the running flag can keep the pane
    // from asking.
    Users().Settings.passwordManagement = true;

    GetGlobalData().m_bRunning = false;  // nor before or after the run
    PaneCommand(kPaneUser);
    EXPECT_EQ(2u, asked.size());
}

// The language dialog's answer: the language picked by name, then OK.
std::u16string g_pick;
// The languages in the order the list box showed them, filled anew for each dialog that is
// answered.
std::vector<std::u16string> g_offered;

// Timer callback, run from the dialog's own message loop while PaneCommand is still blocked in the
// test. Ticks before the dialog opens find no window and do nothing.
void CALLBACK AnswerLanguageDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = FindWindowW(nullptr, u"Select Language");
    if (!dlg) return;
    // With the title changed, a later tick no longer finds this dialog and cannot answer it twice.
    SetWindowTextW(dlg, u"answered");
    HWND list = GetDlgItem(dlg, 1044);
    g_offered.clear();
    const int count = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // LB_GETTEXT is not told the size of the buffer, so language names in these tests must
        // stay below 64 characters.
        char16_t text[64] = {};
        SendMessageW(list, LB_GETTEXT, i, LPARAM(text));
        g_offered.push_back(text);
        // A name that is not in the list leaves the dialog's own selection as it was.
        if (g_pick == text) SendMessageW(list, LB_SETCURSEL, i, 0);
    }
    // Posted, so the dialog handles OK from its loop after this callback has returned, when the
    // selection is already set.
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDOK)));
}

TEST_F(MainFrameHostTest, LanguagePaneShowsTheActiveLanguageAndSwitchesIt) {
    const std::string table = Section("strings", "<list><item key=\"Title\" value=\"T\"/></list>");
    // Each string table makes one language available, named by the file's extension.
    folder.Write("plantstring.English", table);
    folder.Write("plantstring.Deutsch", table);
    const CString english = u"English";
    ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));
    EXPECT_FALSE(host.IsProjectHeld());
    EXPECT_EQ(host.GetActiveLanguage(), english);
    // The host knows the new language at once, but the status bar's pane follows later, hence the
    // wait.
    EXPECT_TRUE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(4) == english; }))
        << frame.GetStatusBar().GetPaneText(4).ToUtf8();

    g_pick = u"Deutsch";
    // The timer must be running before the command is sent, since PaneCommand returns only after
    // the dialog has been answered. With no window, SetTimer picks the id itself, and KillTimer
    // needs that returned value.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, AnswerLanguageDialog);
    PaneCommand(kPaneLanguage);
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_offered, (std::vector<std::u16string>{u"Deutsch", u"English"}));
    EXPECT_EQ(doc.GetActiveLanguage(), CString(u"Deutsch"));
    EXPECT_TRUE(PumpUntil([&] { return frame.GetStatusBar().GetPaneText(4) == CString(u"Deutsch"); }));

    // A project whose managers do not run holds the panel: the yellow lamp,
    // and the user pane is off.
    doc.PrepareStopProject();
    // TearDown calls StopProject on this document again, so it has to bear a second call.
    doc.StopProject(nullptr);
    EXPECT_TRUE(host.IsProjectHeld());
}

// The value runs 1, 0, 1, 0 over the three toggles, back to 1 at log-off and to 0 when anna
// returns. The odd number of toggles leaves her silenced.
TEST_F(MainFrameHostTest, SoundPaneTogglesTheUsersSound) {
    ASSERT_TRUE(Logon(u"anna", u"a1"));
    ASSERT_TRUE(WaitForUserVariables(u"700 3 anna"));
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState")) << "set with the log-on";
    PaneCommand(kPaneSound);
    EXPECT_EQ(0.0, Number(u"_SysVar_:AlarmsSoundState"));
    PaneCommand(kPaneSound);
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState"));
    PaneCommand(kPaneSound);  // silenced for anna only
    Users().LogOffActiveUser();
    ASSERT_TRUE(WaitForUserVariables(u"-1 -1 "));
    EXPECT_EQ(1.0, Number(u"_SysVar_:AlarmsSoundState")) << "the project's sound is on";
    ASSERT_TRUE(Logon(u"anna", u"a1"));
    ASSERT_TRUE(WaitForUserVariables(u"700 3 anna"));
    EXPECT_EQ(0.0, Number(u"_SysVar_:AlarmsSoundState")) << "anna's silence is kept";
}

// ---- Acknowledge comments -------------------------------------------------------------------

// Two thresholds of one alarm that both ask a comment on acknowledge, and a
// third that only one of them has the option for.
const char kAlarmDatabase[] =
    "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" UseSharedMemory=\"0\"/><VariableList>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable></VariableList>";
// The thresholds do not exclude each other, so a Level of 90 passes both 50 and 80 and puts Hi and
// HiHi on together.
const char kAlarms[] =
    "<AlarmList><Alarm><Name Variable=\"Level\" Device=\"Pump\" ThresholdExclusive=\"0\">Tank</Name><ThresholdList>"
    "<Threshold><Name>Hi</Name><Execution Threshold=\"50\"/><Style SupportAck=\"1\" CommentOnAck=\"1\"/>"
    "</Threshold>"
    "<Threshold><Name>HiHi</Name><Execution Threshold=\"80\"/><Style SupportAck=\"1\" CommentOnAck=\"1\"/>"
    "</Threshold>"
    "</ThresholdList></Alarm></AlarmList>";

// The answering timer finds the dialog by this exact title, so it must match the dialog's caption
// to the letter.
const char16_t kCommentCaption[] = u"Insert a comment for the alarm";

// Answers the built-in comment dialogs as they open: types the comment,
// ticks "Use for all" when asked to and presses the button; records the
// alarm name each dialog showed.
struct DialogAnswer {
    // Typed into the dialog one character at a time.
    std::u16string comment;
    bool all;
    // The id of the button to press, IDOK or IDCANCEL.
    int button;
};
// Matched by order: the first dialog takes the first entry, the second dialog the next. A test
// fills this before the dialogs open.
std::vector<DialogAnswer> g_answers;
// Doubles as the count of dialogs answered, which picks the next entry of g_answers.
std::vector<std::u16string> g_shown;

void CALLBACK AnswerCommentDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = FindWindowW(nullptr, kCommentCaption);
    if (!dlg) return;
    SetWindowTextW(dlg, u"answered");  // found once
    char16_t name[128] = {};
    GetWindowTextW(GetDlgItem(dlg, 1046), name, 128);
    g_shown.push_back(name);
    // The name was just added, so the second dialog, with two names recorded, takes entry 1.
    const size_t i = g_shown.size() - 1;
    // A dialog beyond the scripted answers is cancelled. It would otherwise stay open and block
    // the test, and its name in g_shown still gives it away.
    const DialogAnswer a = i < g_answers.size() ? g_answers[i] : DialogAnswer{u"", false, IDCANCEL};
    // The characters are posted ahead of the button's command to the same thread's queue, so the
    // comment is complete when the button is handled.
    for (char16_t c : a.comment) PostMessageW(GetDlgItem(dlg, 317), WM_CHAR, c, 0);
    if (a.all) SendMessageW(GetDlgItem(dlg, 1573), BM_SETCHECK, BST_CHECKED, 0);
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(a.button, BN_CLICKED), LPARAM(GetDlgItem(dlg, a.button)));
}

// What the project's comment screen was shown: title, state and which times.
std::vector<CString> Asked(const testutil::ScriptedCommentEntry& screen) {
    // Gives lines such as "Pump - Hi|ON|on": the time it came on is set, the time it went off is
    // empty. The times themselves differ from run to run, so just their presence is noted.
    std::vector<CString> asked;
    for (const auto& a : screen.shown)
        asked.push_back(a.title + u"|" + a.state + u"|" + (a.timeOn.IsEmpty() ? u"" : u"on") +
                        (a.timeOff.IsEmpty() ? u"" : u"off"));
    return asked;
}

// Starts every test with both thresholds on and waiting for an acknowledge. Comments can come from
// the scripted screen or from the built-in dialog, which the timer answers.
class AckCommentTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynHistoryCtrl::SetEchoToStderr(false);
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kAlarmDatabase));
        folder.Write("plant.hmialr", Section("Alarms", kAlarms));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetGlobalData().m_bRunning = true;
        frame.SetHost(&host);
        ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
        frame.OnProjectStarted(-1);
        // Installed globally but owned by this fixture, so TearDown must take it out before the
        // member is destroyed.
        InstallOperatorEntry(&screen);
        g_answers.clear();
        g_shown.clear();
        // Runs for the whole test, so a dialog is answered whenever it opens, also one that the
        // test does not expect.
        timer = SetTimer(nullptr, 0, 10, AnswerCommentDialog);
        // Whatever is not named Hi is taken as HiHi, which holds as long as the alarm has just
        // these two thresholds.
        for (CAlarmThresholdObject* t : doc.GetAlarmManager()->GetAllThresholds())
            (t->m_strName == u"Hi" ? hi : hihi) = t;
        ASSERT_TRUE(hi && hihi);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = 90;
        doc.GetDatabase()->FindVariable(u"Level")->SetValue(&v, nullptr, FALSE);
        // The alarms change state some time after the value is written. Tests may acknowledge only
        // once both are on.
        ASSERT_TRUE(
            PumpUntil([&] { return hi->GetStatus() == enum_ALARMON && hihi->GetStatus() == enum_ALARMON; }, 10000));
    }
    void TearDown() override {
        // Stopped first, so no late tick answers a dialog while the frame and the project are
        // being taken down.
        KillTimer(nullptr, timer);
        InstallOperatorEntry(nullptr);
        frame.Destroy();
        doc.StopProject(nullptr);
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    // What the alarms post for a threshold waiting for its comment.
    void Waiting(CAlarmThresholdObject* t) {
        // Carries the handle and the transaction id of the present state. It is posted like the
        // batch's end, so messages arrive in the order of the calls.
        PostMessageW(frame.GetSafeHwnd(), WM_MAINFRAME_ACKCOMMENT, WPARAM(t->GetHandle()),
                     LPARAM(t->GetState().transactionId));
    }
    // The end of the batch; the comments are asked while it is handled.
    void BatchEnd() {
        // A zero handle stands for no threshold and closes the batch.
        PostMessageW(frame.GetSafeHwnd(), WM_MAINFRAME_ACKCOMMENT, 0, 0);
        // The condition never holds and the limit is zero, so this just lets posted messages be
        // handled. It promises no result; callers wait for the outcome themselves.
        PumpUntil([] { return false; }, 0);
    }
    static CString Comment(CAlarmThresholdObject* t) { return t->GetState().lastComment; }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    CAppFrameHost host{&doc};
    CMainFrame frame;
    // With no answers scripted it is still asked and records the request, and the built-in dialog
    // then opens. The first three tests work that way.
    testutil::ScriptedCommentEntry screen;
    UINT_PTR timer = 0;
    CAlarmThresholdObject *hi = nullptr, *hihi = nullptr;
};

TEST_F(AckCommentTest, AnAcknowledgeWaitsForTheCommentAndUseForAllServesTheBatch) {
    // A single answer for two thresholds: a second dialog would be cancelled, HiHi would stay on
    // and the wait below would fail.
    g_answers = {{u"valve", true, IDOK}};
    // Through the alarm thread: each threshold posted, then the batch's end.
    doc.GetAlarmManager()->AckAlarms({hi, hihi}, false, nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return hi->GetStatus() == enum_ALARMACK && hihi->GetStatus() == enum_ALARMACK; }, 10000));
    EXPECT_EQ((std::vector<std::u16string>{u"Pump - Hi"}), g_shown) << "asked once";
    EXPECT_EQ(CString(u"valve"), Comment(hi));
    EXPECT_EQ(CString(u"valve"), Comment(hihi));
    EXPECT_EQ((std::vector<CString>{u"Pump - Hi|ON|on"}), Asked(screen)) << "the screen is asked first";
}

TEST_F(AckCommentTest, EachThresholdItsOwnCommentInTheOrderTheyCame) {
    // Answers go by the order of the dialogs, so "second" belongs to HiHi, which is posted first.
    g_answers = {{u"second", false, IDOK}, {u"first", false, IDOK}};
    Waiting(hihi);
    Waiting(hi);
    Waiting(hihi);  // again: still asked once, where it came first
    BatchEnd();
    ASSERT_TRUE(
        PumpUntil([&] { return hi->GetStatus() == enum_ALARMACK && hihi->GetStatus() == enum_ALARMACK; }, 5000));
    EXPECT_EQ((std::vector<std::u16string>{u"Pump - HiHi", u"Pump - Hi"}), g_shown);
    EXPECT_EQ(CString(u"second"), Comment(hihi));
    EXPECT_EQ(CString(u"first"), Comment(hi));
}

TEST_F(AckCommentTest, ACancelEndsTheRoundAndForgetsTheRest) {
    g_answers = {{u"", false, IDCANCEL}};
    Waiting(hi);
    Waiting(hihi);
    BatchEnd();
    // Waits for the dialog itself, because a cancel changes no status that could be waited for.
    ASSERT_TRUE(PumpUntil([] { return g_shown.size() == 1; }, 5000));
    BatchEnd();  // nothing waits any more
    // Gives an unwanted second dialog 200 ms to appear. The result is ignored; the count is
    // checked next.
    PumpUntil([] { return g_shown.size() > 1; }, 200);
    EXPECT_EQ(1u, g_shown.size());
    EXPECT_EQ(enum_ALARMON, hi->GetStatus());
    EXPECT_EQ(enum_ALARMON, hihi->GetStatus());

    // A handle whose threshold is gone is passed over.
    Waiting(hi);
    // No threshold has this handle. Were it asked about all the same, the count of two at the end
    // would not hold.
    PostMessageW(frame.GetSafeHwnd(), WM_MAINFRAME_ACKCOMMENT, WPARAM(hi->GetHandle() + 1000), 1);
    // One dialog has already been shown, so the next takes entry 1, this one. Entry 0 is the used
    // cancel.
    g_answers.push_back({u"x", false, IDOK});
    BatchEnd();
    ASSERT_TRUE(PumpUntil([&] { return hi->GetStatus() == enum_ALARMACK; }, 5000));
    EXPECT_EQ(2u, g_shown.size());
}

TEST_F(AckCommentTest, TheProjectsScreenAsksAgainForAnEmptyComment) {
    // The number is 1 for an accepted entry and 0 for a cancel. Hi takes the first two, as its
    // empty comment is not accepted; HiHi takes the third and stays on.
    screen.answers = {{1, u""}, {1, u"from screen"}, {0, u""}};
    Waiting(hi);
    Waiting(hihi);
    BatchEnd();
    ASSERT_TRUE(PumpUntil([&] { return hi->GetStatus() == enum_ALARMACK; }, 5000));
    EXPECT_EQ(CString(u"from screen"), Comment(hi));
    EXPECT_EQ(3u, screen.shown.size()) << "asked again after the empty one, then for HiHi";
    EXPECT_EQ(enum_ALARMON, hihi->GetStatus()) << "the screen's cancel";
    EXPECT_TRUE(g_shown.empty()) << "no built-in dialog while the project has a screen";
}

}  // namespace
