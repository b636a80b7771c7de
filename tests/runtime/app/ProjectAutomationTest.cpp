// The project's automation object through late-bound calls as scripts make
// them, the broadcast to the remote-access router, the main-thread queue fed
// from other threads, the run-time users files read again on the main
// thread's tick when they change, and the name lists of a small project.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/WinUser.h"
#include "runtime/app/ProjectCmdTarget.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/BmpObject.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"
#include "tools/dispatcher/QueueServer.h"
#include "platform/ui/Sound.h"
#include "runtime/alarms/AlarmManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;
using testutil::Call;
using testutil::Invoke;

// The startup screen set here is what the StartupScreen and GetStartupScreenName tests expect to
// read back. The dispatcher test extends the same text with a user group.
const char kProject[] = "<ProjectExecution StartupSynoptic=\"Main\"/>";

// The name-list test depends on the attributes: Motor is marked visible and lists with three
// elements, Secret has read mask 2 and no visible mark, Hidden has neither. The system variables
// serve the connector test, which also relies on some of the names it triggers having no variable
// here.
const char kDatabase[] =
    "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"10\" ElementType=\"2\" AreaType=\"1\" Bit=\"3\" Visible=\"1\">Motor</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"8\" AccessLevelRead=\"2\">Secret</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"12\">Hidden</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"16\">_SysVar_:RemoteAccessSessionCount</Name></Variable>"
    "<Variable><Name Type=\"9\" AreaType=\"1\" Address=\"20\">_SysVar_:SMSMsgText</Name></Variable>"
    "<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"60\">_SysVar_:StrobeLoadScreen</Name></Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"62\">_SysVar_:ScreenToLoad</Name></Variable>"
    "</VariableList>";

// Opens a small project and holds its automation object, but does not run it, so tests see the
// answers of a stopped project. A test that needs a run starts and stops it itself.
class ProjectAutomationTest : public ::testing::Test {
protected:
    // Both files must exist before OnOpenDocument, since the document finds the database beside
    // the project file. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", kProject));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        doc = std::make_unique<CWdeDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(folder.Path("Plant.hmiprj")));
        // TRUE asks for a reference of the caller's own. TearDown gives it back, so a test that
        // replaces the object must release the old one first.
        object = doc->GetDispatch(TRUE);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // The object can still be null when SetUp stopped early. It is released before the
        // fixture's members go, so normally the document is still alive at this point.
        if (object) object->Release();
    }
    // Sends both flags, as a late-bound script call does that cannot tell a property read from a
    // method without arguments. One helper therefore reaches members of either kind.
    void Get(Call& call, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
        Invoke(call, object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
    }
    // Hands the HRESULT back instead of checking it, because some tests expect the set to be
    // refused.
    HRESULT Put(const char16_t* name, VARIANT value) {
        Call call;
        Invoke(call, object, name, DISPATCH_PROPERTYPUT, {value});
        return call.hr;
    }
    CString Text(const char16_t* name) {
        Call call;
        Get(call, name);
        EXPECT_EQ(call.hr, S_OK) << CString(name).ToUtf8();
        return call.Text();
    }
    double Number(const char16_t* name) {
        Call call;
        Get(call, name);
        EXPECT_EQ(call.hr, S_OK) << CString(name).ToUtf8();
        return call.Number();
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    // Held by pointer so that a test can destroy the document while the automation object lives
    // on, or put another project in its place. Declared after the folder, it is destroyed before
    // the folder is.
    std::unique_ptr<CWdeDoc> doc;
    IDispatch* object = nullptr;
};

// Each table row ties a script name to a document field through a pointer to member. A set is
// checked on both sides, in the field and through the property, so a name wired to the wrong field
// shows up.
TEST_F(ProjectAutomationTest, SettingsReadAndWriteThroughTheirProperties) {
    struct TextCase {
        const char16_t* name;
        CString CWdeDoc::*field;
    } texts[] = {
        {u"StartupScreen", &CWdeDoc::StartupSynoptic},
        {u"StartupScript", &CWdeDoc::StartupScript},
        {u"ShutdownScript", &CWdeDoc::ShutdownScript},
        {u"HisLogUser", &CWdeDoc::User},
        {u"HisLogDsn", &CWdeDoc::Dsn},
        {u"HisLogTimeColName", &CWdeDoc::TimeCol},
        {u"HisLogSysTable", &CWdeDoc::SysTable},
        {u"HisLogTransactionIDColName", &CWdeDoc::TransactionIDCol},
    };
    // Has to come before the loop, whose first row overwrites the startup screen with "Given".
    EXPECT_EQ(Text(u"StartupScreen"), u"Main");
    for (const TextCase& c : texts) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        EXPECT_EQ(Put(c.name, testutil::VBstr(u"Given")), S_OK);
        EXPECT_EQ((*doc).*c.field, u"Given");
        EXPECT_EQ(Text(c.name), u"Given");
    }
    struct BoolCase {
        const char16_t* name;
        bool CWdeDoc::*field;
    } bools[] = {
        {u"StoreCryptProject", &CWdeDoc::CryptProject},
        {u"StoreCryptProjectStrings", &CWdeDoc::CryptStrings},
        {u"StoreZippedProject", &CWdeDoc::ZippedProject},
        {u"TargetPlatformWinCE", &CWdeDoc::TargetWinCE},
        {u"HisLogRecycleDBConnection", &CWdeDoc::RecycleDBConnection},
    };
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        // The set uses the opposite of the current value, so a put that did nothing cannot pass by
        // matching the default. With before false, the property is set to true and must read -1;
        // with before true it must read 0.
        const bool before = (*doc).*c.field;
        EXPECT_EQ(Put(c.name, testutil::VBool(!before)), S_OK);
        EXPECT_EQ((*doc).*c.field, !before);
        EXPECT_EQ(Number(c.name), before ? 0 : -1);  // automation true is -1
    }
    EXPECT_EQ(Put(u"HisLogMaxError", testutil::VI4(7)), S_OK);
    EXPECT_EQ(doc->MaxError, 7u);
    EXPECT_EQ(Put(u"SizeKeypad", testutil::VI4(2)), S_OK);
    EXPECT_EQ(Number(u"SizeKeypad"), 2);
    EXPECT_EQ(Put(u"HisLogSystemsDurationMinutes", testutil::VI4(45)), S_OK);
    EXPECT_EQ(doc->SystemsDurationMinutes, 45);
}

TEST_F(ProjectAutomationTest, DefaultNamesFixedAnswersAndReadOnlyProperties) {
    // Empty settings answer the default names; a set one answers itself.
    EXPECT_EQ(Text(u"HisLogTimeColName"), u"TimeCol");
    EXPECT_EQ(Text(u"HisLogLocalTimeColName"), u"LocalCol");
    EXPECT_EQ(Text(u"HisLogAlarmTable"), u"Alarms");
    EXPECT_EQ(Text(u"HisLogDriverTable"), u"Drivers");
    // Written straight into the field after the default name was read once. The next read must
    // follow the field, so the property may not keep its first answer.
    doc->TimeCol = u"Stamp";
    EXPECT_EQ(Text(u"HisLogTimeColName"), u"Stamp");

    // Read-only properties refuse the set; fixed ones ignore it.
    EXPECT_NE(Put(u"ChildProjectName", testutil::VBstr(u"X")), S_OK);
    EXPECT_NE(Put(u"HisLogUseIMDB", testutil::VBool(true)), S_OK);
    // This set succeeds and yet changes nothing: the read after it still gives 0. The two sets
    // above it return an error instead.
    EXPECT_EQ(Put(u"EnableAdminAlert", testutil::VBool(true)), S_OK);
    EXPECT_EQ(Number(u"EnableAdminAlert"), 0);
    EXPECT_EQ(Put(u"ServerNameAdminAlert", testutil::VBstr(u"X")), S_OK);
    EXPECT_EQ(Text(u"ServerNameAdminAlert"), u"");

    EXPECT_EQ(Number(u"RunningOnCE"), -1);
    EXPECT_EQ(Number(u"IsChildProject"), 0);
    EXPECT_EQ(Number(u"IsRunning"), 0);
    // A project that is open but was not started answers 0 for IsRunning and true for
    // IsInStoppingMode at the same time, so a script cannot take the second as proof that a run is
    // ending.
    EXPECT_EQ(Number(u"IsInStoppingMode"), -1);
    EXPECT_EQ(Text(u"GetProjectTitle"), u"Plant");
    // The extension with its dot is 7 characters long: a path ending in "Plant.hmiprj" must come
    // back ending in "Plant".
    EXPECT_EQ(Text(u"GetProjectFileName"), doc->GetPathName().Left(doc->GetPathName().GetLength() - 7));
    EXPECT_EQ(Text(u"GetLogPath"), doc->GetLogPath());
    EXPECT_EQ(Text(u"GetResourcePath"), doc->GetProjectPath());
}

// Managers the project does not have, and names it does not know, are no errors to a script: the
// call returns S_OK with an object result whose pointer is null.
TEST_F(ProjectAutomationTest, ObjectsOfTheManagersAndNeutralAnswersForUnknownNames) {
    struct Case {
        const char16_t* name;
        bool found;
    } cases[] = {
        {u"GetRealTimeDB", true}, {u"GetOPCClient", true},         {u"GetNetworkClient", true},
        {u"GetOPCServer", false}, {u"GetNetworkRedudancy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        Call call;
        Get(call, c.name);
        ASSERT_EQ(call.hr, S_OK);
        // The type is asserted before the pointer is read, as pdispVal means something only when
        // the variant holds a dispatch. A null pointer still has to come as VT_DISPATCH.
        ASSERT_EQ(call.result.vt, VT_DISPATCH);
        EXPECT_EQ(call.result.pdispVal != nullptr, c.found);
    }
    // The OPC client's object is the one the client itself hands out.
    {
        Call call;
        Get(call, u"GetOPCClient");
        // FALSE asks for the pointer without adding a reference, so nothing here releases it. It
        // is used for comparing identity.
        IDispatch* own = doc->GetOPCClient()->GetIDispatch(FALSE);
        EXPECT_EQ(call.result.pdispVal, own);
        Call inner;
        // Calling a member through the returned object shows that it answers calls and is not just
        // a matching pointer. The unknown name "none" must not turn into an error.
        Invoke(inner, call.result.pdispVal, u"GetOPCDAClientObject", DISPATCH_METHOD, {testutil::VBstr(u"none")});
        EXPECT_EQ(inner.hr, S_OK);
    }
    // The project has no alarms file and no scheduler file, so "Pump" names nothing, and each
    // lookup must give a null object with S_OK.
    for (const char16_t* lookup : {u"GetAlarm", u"GetEvent", u"GetScaling", u"GetScheduler"}) {
        Call call;
        Get(call, lookup, {testutil::VBstr(u"Pump")});
        EXPECT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.result.pdispVal, nullptr) << CString(lookup).ToUtf8();
    }
    EXPECT_EQ(Text(u"GetCurrentListAlarms"), u"");
    Call area;
    Get(area, u"IsAlarmAreaON", {testutil::VBstr(u""), testutil::VBstr(u"Nowhere")});
    EXPECT_EQ(area.hr, S_OK);
    EXPECT_EQ(area.Number(), 0);
    Call language;
    Get(language, u"StringFromID", {testutil::VBstr(u"NoSuchId")});
    EXPECT_EQ(language.hr, S_OK);
    EXPECT_EQ(language.Text(), u"");
}

TEST_F(ProjectAutomationTest, StringFromIDSetEntersTheString) {
    Call put;
    // A property put with an index: the first argument is the ID, the last one the new text. The
    // read below passes the ID alone.
    Invoke(put, object, u"StringFromID", DISPATCH_PROPERTYPUT, {testutil::VBstr(u"Greeting"), testutil::VBstr(u"Hi")});
    EXPECT_EQ(put.hr, S_OK);
    Call get;
    Get(get, u"StringFromID", {testutil::VBstr(u"Greeting")});
    EXPECT_EQ(get.Text(), u"Hi");
}

// The automation object is reference counted and can outlive its document. Once the document is
// gone, reads must give empty text, 0 or a null object, and a put must be accepted without effect,
// all without touching the destroyed document.
TEST_F(ProjectAutomationTest, OrphanedObjectAnswersNeutralValues) {
    doc->AckAllAlarms(nullptr, nullptr, false);
    doc.reset();  // the script still holds the object
    EXPECT_EQ(Text(u"StartupScreen"), u"");
    EXPECT_EQ(Number(u"IsRunning"), 0);
    Call remote;
    Get(remote, u"SetRemoteAccess", {testutil::VBool(true)});
    EXPECT_EQ(remote.hr, S_OK);
    EXPECT_EQ(remote.Number(), 0);
    Call call;
    Get(call, u"GetRealTimeDB");
    EXPECT_EQ(call.result.pdispVal, nullptr);
    EXPECT_EQ(Put(u"StartupScript", testutil::VBstr(u"X")), S_OK);
}

// ---- remote access -------------------------------------------------------------------------

std::mutex g_noticesLock;
// The wParam and lParam of each recorded message, in order of arrival. RouterProc fills it and the
// broadcast test reads it, both under g_noticesLock.
std::vector<std::pair<WPARAM, LPARAM>> g_notices;
UINT g_routerMessage = 0;

// Stands in for the router's window. Messages other than the registered one must go to
// DefWindowProcW, since a plain 0 for WM_NCCREATE would make CreateWindowExW fail.
LRESULT CALLBACK RouterProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The ID stays 0 until the test registers the message. Without the first condition, WM_NULL,
    // which is also 0, would be recorded as a notice.
    if (g_routerMessage && m == g_routerMessage) {
        std::lock_guard guard(g_noticesLock);
        g_notices.emplace_back(w, l);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

TEST_F(ProjectAutomationTest, RemoteAccessAndChatAreBroadcastToTheRouter) {
    // A static initializer runs once per process. A second RegisterClassW with the same name would
    // fail, for instance when the tests are repeated in one run.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &RouterProc;
        wc.lpszClassName = u"RemoteRouter";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Windows gives the same ID to everyone who registers the same text, which is how sender and
    // receiver agree on it. The text must therefore match the document's exactly.
    g_routerMessage = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
    // A top-level window, because a broadcast post does not reach child or message-only windows.
    HWND router =
        CreateWindowExW(0, u"RemoteRouter", u"router", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(router, nullptr);
    {
        std::lock_guard guard(g_noticesLock);
        g_notices.clear();
    }
    struct Case {
        const char16_t* member;
        bool value;
    } cases[] = {
        {u"SetRemoteAccess", true}, {u"SetRemoteAccess", false}, {u"SetRemoteChat", true}, {u"SetRemoteChat", false}};
    for (const Case& c : cases) {
        Call call;
        Get(call, c.member, {testutil::VBool(c.value)});
        EXPECT_EQ(call.Number(), -1);
    }
    // Sent after the four counted calls. If it posted anything, a fifth pair would appear in
    // g_notices and the comparison at the end would fail.
    EXPECT_EQ(doc->PostRemoteAccessCommand(4), g_routerMessage);  // posts nothing
    // Takes the lock only for the length of the call. Held while messages are dispatched, it would
    // block RouterProc on the same thread, as std::mutex cannot be locked twice.
    auto count = [] {
        std::lock_guard guard(g_noticesLock);
        return g_notices.size();
    };
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            // The window belongs to this thread, so posted messages reach RouterProc only when the
            // test itself takes them from the queue and dispatches them.
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            return count() >= 4;
        },
        5000));
    // One more pass after the wait, which ends as soon as four notices are in, so that a surplus
    // message already queued is recorded too.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::lock_guard guard(g_noticesLock);
    // wParam is the command and lParam the switch: SetRemoteAccess posts 5 and SetRemoteChat 7, so
    // SetRemoteChat with true arrives as {7, 1}.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{5, 1}, {5, 0}, {7, 1}, {7, 0}};
    EXPECT_EQ(g_notices, expected);
    DestroyWindow(router);
}

TEST_F(ProjectAutomationTest, ConnectorWritesItsSystemVariables) {
    CGlobalData& g = GetGlobalData();
    const DWORD savedUI = g.m_dwUIThreadId;
    // The run takes this thread as the main one. The ID is global and shared with other tests, so
    // the old value is put back after StopProject.
    g.m_dwUIThreadId = GetCurrentThreadId();
    ASSERT_TRUE(doc->RunProject(nullptr));
    doc->SetRemoteAccessSessionCount(3);
    doc->SetRemoteAccessServiceConnected(1);  // no such variable: nothing happens
    // Of the three texts the database has a variable for the message alone, so that is the one
    // checked below.
    doc->SetSmsSystemVariables(u"+4912345", u"Pump down", u"12:00");
    CDBVariableDoc* database = doc->GetDatabase();
    EXPECT_EQ(database->FindVariable(u"_SysVar_:RemoteAccessSessionCount")->GetValueAsDouble(), 3.0);
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(database->FindVariable(u"_SysVar_:SMSMsgText")->GetValue(&v, FALSE));
    // Asserted before bstrVal is read. The string in the variant belongs to the caller, and
    // VariantClear below frees it.
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(CString(v.bstrVal), u"Pump down");
    VariantClear(&v);

    // A screen-load request for an ID no screen has opens nothing and is reset.
    CDBVariableObj* strobe = database->FindVariable(u"_SysVar_:StrobeLoadScreen");
    // The screen ID is written before the strobe is raised, so the tick that sees the strobe also
    // finds the ID. The strobe must read 0 afterwards although 77 opened nothing, or the request
    // would stay pending.
    ASSERT_TRUE(database->FindVariable(u"_SysVar_:ScreenToLoad")->SetValueDouble(77, nullptr));
    ASSERT_TRUE(strobe->SetValueDouble(1, nullptr));
    doc->RunMainThreadTick();
    EXPECT_EQ(strobe->GetValueAsDouble(), 0.0);
    doc->StopProject(nullptr);
    g.m_dwUIThreadId = savedUI;
}

// ---- services -------------------------------------------------------------------------------

TEST_F(ProjectAutomationTest, HisLogColumnNamesTakeSettingsOrDefaults) {
    CStringList names;
    // An old entry, to show that the list is emptied before it is filled: "stale" is not among the
    // expected names.
    names.AddTail(u"stale");
    doc->DescriptionCol = u"Text";
    // FALSE takes the project's settings where they are filled and the default names elsewhere.
    // TRUE further down ignores the settings, so the seventh name goes from "Text" back to
    // "DescCol".
    doc->GetHisLogColumnNames(names, FALSE);
    std::vector<CString> got;
    // GetNext returns the current name and moves the position on, which becomes null after the
    // last one; that is why the loop has no step of its own.
    for (POSITION p = names.GetHeadPosition(); p;) got.push_back(names.GetNext(p));
    // The order is part of the result, since the check below finds the description column by its
    // index, 6.
    const std::vector<CString> expected = {u"TimeCol", u"MSecCol",   u"LocalCol", u"UserCol", u"EventCol", u"EvNumCol",
                                           u"Text",    u"EvDescCol", u"CommCol",  u"DurCol",  u"UniID",    u"TraID"};
    EXPECT_EQ(got, expected);
    doc->GetHisLogColumnNames(names, TRUE);
    // Still 12 and not 24: the second call replaces the names from the first.
    EXPECT_EQ(names.GetCount(), 12);
    EXPECT_EQ(names.GetAt(names.FindIndex(6)), u"DescCol");
}

// A refused or unknown script is reported by a result of 0 and a line on the System page, while
// the call itself succeeds, so a script that calls it is not broken off by an error.
TEST_F(ProjectAutomationTest, ScriptsOutsideARunAreRefusedAndUnknownOnesUnloadAsFalse) {
    Call run;
    Get(run, u"RunScript", {testutil::VBstr(u"Nothing"), testutil::VI4(-1), testutil::VBool(false)});
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Number(), 0);
    Call unload;
    Get(unload, u"UnloadScript", {testutil::VBstr(u"Nothing,1")});
    EXPECT_EQ(unload.Number(), 0);
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Cannot find the script 'Nothing'"));
}

// ---- names ---------------------------------------------------------------------------------

TEST_F(ProjectAutomationTest, VariableNameListFollowsVisibilityAndTheUsersMask) {
    CString text;
    // Without a user the visible mark decides, which leaves Motor. An array is listed by its own
    // name and then by each element, all parted by a bar.
    doc->GetVariableNameList(text, nullptr, FALSE);
    EXPECT_EQ(text, u"Motor|Motor[0]|Motor[1]|Motor[2]");

    // A user whose mask meets the read mask sees the hidden variable too;
    // the list is appended to with a separator.
    CUserGroup group;
    group.m_strName = u"Crew";
    auto* eng = new CUser(&group);
    eng->m_strName = u"eng";
    // Mask 2 shares a bit with Secret's read mask 2, which is enough to list it. Hidden names no
    // read mask and is not marked visible, so it stays out for this user as well.
    eng->m_dwAccessMask = 2;
    group.AddUser(eng);
    CString withUser = u"First";
    doc->GetVariableNameList(withUser, eng, FALSE);
    EXPECT_NE(withUser.Find(u"First|"), -1);
    EXPECT_NE(withUser.Find(u"Secret"), -1);
    EXPECT_EQ(withUser.Find(u"Hidden"), -1);
}

// A chosen screen takes precedence over the one from the project settings, which answers as long
// as EffectiveStartupScreen is empty.
TEST_F(ProjectAutomationTest, StartupScreenNameOfTheProject) {
    EXPECT_EQ(doc->GetStartupScreenName(), u"Main");
    doc->EffectiveStartupScreen = u"Chosen";
    EXPECT_EQ(doc->GetStartupScreenName(), u"Chosen");
}

// Objects are shared by the exact file name, upper and lower case included, so "Tank.bmp" gets an
// object of its own. No such file is written by the test: the object is handed out by name alone.
TEST_F(ProjectAutomationTest, SharedBitmapsAreOnePerFileName) {
    CBmpObject* tank = doc->GetSharedBmpObject(u"tank.bmp");
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->Url, u"tank.bmp");
    EXPECT_EQ(doc->GetSharedBmpObject(u"tank.bmp"), tank);
    EXPECT_NE(doc->GetSharedBmpObject(u"Tank.bmp"), tank);
}

// ---- main thread ---------------------------------------------------------------------------

TEST_F(ProjectAutomationTest, CommandsQueuedFromOtherThreadsRunInOrderOnTheMainThread) {
    // The action below is a lambda without captures, so what it records has to be static. Statics
    // outlast a test run, which is why the list is cleared first.
    static std::mutex orderLock;
    static std::vector<CString> order;
    static std::atomic<DWORD> ranOn{0};
    order.clear();
    // Replaces the action of the help command for the whole process until the nullptr at the end
    // of the test takes it away again.
    SetCommandAction(enum_ct_help, [](CCommandInterpreter& c, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL {
        ranOn = GetCurrentThreadId();
        std::lock_guard guard(orderLock);
        order.push_back(c.GetAttribute(u"topic"));
        return TRUE;
    });
    // The main window to which the wake-up is sent. "Static" is a system class, so it needs no
    // registration.
    HWND frame = CreateWindowExW(0, u"Static", u"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    CGlobalData& g = GetGlobalData();
    const DWORD savedUI = g.m_dwUIThreadId;
    g.m_dwUIThreadId = GetCurrentThreadId();
    g.m_pMainWnd = frame;
    // Each worker is joined before the next one starts. The queue is thus filled from three
    // different threads, yet in a known order, which the final comparison needs.
    for (const char16_t* topic : {u"one", u"two", u"three"}) {
        std::thread worker([&] {
            CString text = CString(u"<CommandType topic=\"") + topic + u"\">Help</CommandType>";
            EXPECT_TRUE(doc->QueueMainThreadCommand(new CCommandInterpreter(text.GetString(), doc.get())));
        });
        worker.join();
    }
    // One wake-up for the first command only.
    int wakeups = 0;
    MSG m;
    // Takes the timer messages off the queue without dispatching them, so the commands stay
    // queued. The second and third command find one already waiting and need no further wake-up,
    // which leaves a count of 1.
    while (PeekMessageW(&m, frame, WM_TIMER, WM_TIMER, PM_REMOVE))
        if (m.wParam == WPARAM(UINT_PTR(-1))) ++wakeups;
    EXPECT_EQ(wakeups, 1);
    EXPECT_TRUE(order.empty());
    // Run by hand in place of the wake-up. The list was still empty just before, so the commands
    // ran here and not when they were queued.
    doc->RunMainThreadCommands();
    const std::vector<CString> expected = {u"one", u"two", u"three"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
    // Cleared before the window is destroyed, so that the global never refers to a dead window.
    g.m_pMainWnd = nullptr;
    g.m_dwUIThreadId = savedUI;
    SetCommandAction(enum_ct_help, nullptr);
    DestroyWindow(frame);
}

}  // namespace

namespace {

// A running project with one alarm on Level.
class ProjectAlarmAutomationTest : public ::testing::Test {
protected:
    // This project is running, unlike the one in the fixture above, because alarms are evaluated
    // during a run. The thread ID has to be set before RunProject.
    void SetUp() override {
        savedUI = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb",
                     Section("RealTimeDB", "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" "
                                           "UseSharedMemory=\"0\"/><VariableList><Variable><Name Type=\"4\" "
                                           "AreaType=\"1\" Address=\"0\">Level</Name></Variable></VariableList>"));
        // One alarm, Pump, watches Level with a single threshold, Hi, at 50. The test writes 60 to
        // raise it.
        folder.Write("plant.hmialr", Section("Alarms", "<AlarmList><Alarm><Name Variable=\"Level\">Pump</Name>"
                                                       "<ThresholdList><Threshold><Name>Hi</Name>"
                                                       "<Execution Threshold=\"50\"/></Threshold></ThresholdList>"
                                                       "</Alarm></AlarmList>"));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        object = doc.GetDispatch(TRUE);
    }
    // The thread ID is restored last, so that the stop still runs with this thread as the main
    // one.
    void TearDown() override {
        if (object) object->Release();
        doc.StopProject(nullptr);
        GetGlobalData().m_dwUIThreadId = savedUI;
    }
    // A fresh call every time, so it can be polled while the alarm is on its way.
    CString Active() {
        Call call;
        Invoke(call, object, u"GetCurrentListAlarms", DISPATCH_METHOD, {});
        return call.Text();
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    IDispatch* object = nullptr;
    DWORD savedUI = 0;
};

TEST_F(ProjectAlarmAutomationTest, AlarmsByExactNameAndTheActiveList) {
    Call found, other;
    Invoke(found, object, u"GetAlarm", DISPATCH_METHOD, {testutil::VBstr(u"Pump")});
    // Differs from the alarm's name only in case and must find nothing.
    Invoke(other, object, u"GetAlarm", DISPATCH_METHOD, {testutil::VBstr(u"pump")});
    ASSERT_EQ(found.result.vt, VT_DISPATCH);
    EXPECT_NE(found.result.pdispVal, nullptr);
    EXPECT_EQ(other.result.pdispVal, nullptr);
    EXPECT_EQ(Active(), u"");

    ASSERT_TRUE(doc.GetDatabase()->FindVariable(u"Level")->SetValueDouble(60, nullptr));
    // The alarm need not be on as soon as the value is written, so the list is polled for up to
    // ten seconds. An entry is the alarm's name and the threshold's, joined by a bar.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Active() == u"Pump|Hi"; }, 10000)) << Active().ToUtf8();
    Call last;
    Invoke(last, object, u"GetLastAlarmOn", DISPATCH_METHOD, {});
    EXPECT_NE(last.result.pdispVal, nullptr);
    Call ack;
    Invoke(ack, object, u"AckAllAlarms", DISPATCH_METHOD, {});
    EXPECT_EQ(ack.hr, S_OK);
}

}  // namespace

namespace {

// The list takes schedulers of type 12 only, so Daily stays out although it is marked visible.
// Names come sorted and not in file order: Weekly stands first in the file but last in the list.
TEST(ProjectNamesTest, SchedulerNameListHoldsThePlanSchedulersTheUserMaySee) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmisch", Section("SchedulerObject",
                                         "<SchedulerList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                                         "<Scheduler><Name type=\"12\" Visible=\"1\">Weekly</Name></Scheduler>"
                                         "<Scheduler><Name type=\"12\" Visible=\"1\">Boiler</Name></Scheduler>"
                                         "<Scheduler><Name type=\"12\" AccessLevelRead=\"4\">Service</Name></Scheduler>"
                                         "<Scheduler><Name type=\"0\" Visible=\"1\">Daily</Name></Scheduler>"
                                         "</SchedulerList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CString text;
    doc.GetSchedulerNameList(text, nullptr, FALSE);
    EXPECT_EQ(text, u"Boiler|Weekly");

    CUserGroup group;
    group.m_strName = u"Crew";
    auto* tech = new CUser(&group);
    tech->m_strName = u"tech";
    // Mask 4 meets the read mask of Service, which has no visible mark, so this user sees one name
    // more than nobody does.
    tech->m_dwAccessMask = 4;
    group.AddUser(tech);
    CString withUser;
    doc.GetSchedulerNameList(withUser, tech, FALSE);
    EXPECT_EQ(withUser, u"Boiler|Service|Weekly");
}

TEST(ProjectMainThreadTest, RuntimeUsersFilesAreReadAgainOnTheTickAfterAChange) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<UserAndGroupsSettings EnablePasswordMng=\"1\" "
                                                            "EnableRuntimeUsers=\"1\" AllowRuntimeLevel=\"500\"/>"));
    // Writes a complete file with a single user. The names used all have three letters, so the
    // files differ in content but not in size.
    const auto writeUsers = [&](const std::string& name) {
        folder.Write("plant.rtUsers", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserAndGroupSettings>"
                                      "<UserGroupsList><UserGroup><Name DefLevel=\"2\">Crew</Name><UsersList>"
                                      "<User><Name Password=\"pw\" Level=\"3\">" +
                                          name +
                                          "</Name></User></UsersList></UserGroup></UserGroupsList>"
                                          "</UserAndGroupSettings>");
    };
    writeUsers("amy");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    doc.GetUserManager()->PrepareUsers();  // as the run does
    const auto runtimeUsers = [&] {
        CString names;
        for (const auto& [name, user] : doc.GetUserManager()->RuntimeUserMap()) names += CString(name.c_str()) + u";";
        return names;
    };
    ASSERT_EQ(CString(u"amy;"), runtimeUsers()) << "read for the run";

    writeUsers("bob");
    // Four ticks are too few for a look at the files, so the old user must still be there. The
    // fifth one, below, reads the change.
    for (int i = 0; i < 4; ++i) doc.RunMainThreadTick();
    EXPECT_EQ(CString(u"amy;"), runtimeUsers()) << "the files are looked at every fifth tick";
    doc.RunMainThreadTick();
    EXPECT_EQ(CString(u"bob;"), runtimeUsers());
    EXPECT_EQ(folder.Read("plant.rtUsers"), folder.Read("plant.rtUsers_")) << "the shadow copy";

    writeUsers("cyd");  // the same length: a byte differs
    // Five ticks again, as the count to the next look starts over after each one.
    for (int i = 0; i < 5; ++i) doc.RunMainThreadTick();
    EXPECT_EQ(CString(u"cyd;"), runtimeUsers());
}

// A users file damaged before the start is told once, by the run's read; the
// tick reads it again only when it changes. A file that goes away is read
// once more, and not again while it stays away.
TEST(ProjectMainThreadTest, ADamagedRuntimeUsersFileIsToldOnce) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<UserAndGroupsSettings EnablePasswordMng=\"1\" "
                                                            "EnableRuntimeUsers=\"1\" AllowRuntimeLevel=\"500\"/>"));
    // The text breaks off inside an attribute, so it is not well-formed XML and the read has to
    // report it.
    folder.Write("plant.rtUsers", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserAndGroupSettings>"
                                  "<UserGroupsList><UserGroup><Name DefLevel=\"2");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // Counts the pending lines on the System page that contain the phrase. Find gives -1 when it
    // is absent, so the comparison adds 0 or 1 for each line.
    const auto told = [] {
        int n = 0;
        for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
            n += line.text.Find(u"is damaged") >= 0;
        return n;
    };
    // As the run does.
    doc.GetUserManager()->PrepareUsers();
    // Records the files in the state the run has just read. The ticks compare with that state, so
    // an unchanged damaged file is not read and reported again.
    doc.RememberRuntimeUsersFiles();
    ASSERT_EQ(told(), 1);
    // Fifteen ticks make three looks at the files, one on every fifth.
    for (int i = 0; i < 15; ++i) doc.RunMainThreadTick();
    EXPECT_EQ(told(), 1) << "said again by the tick";

    ASSERT_TRUE(DeleteFileW(folder.Path("plant.rtUsers").GetString()));
    for (int i = 0; i < 15; ++i) doc.RunMainThreadTick();
    // INVALID_FILE_ATTRIBUTES is the answer for a path that does not exist: the shadow copy must
    // go together with its file.
    EXPECT_EQ(GetFileAttributesW(folder.Path("plant.rtUsers_").GetString()), INVALID_FILE_ATTRIBUTES)
        << "the shadow of a file gone";
    folder.Write("plant.rtUsers", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserAndGroupSettings>"
                                  "<UserGroupsList><UserGroup><Name DefLevel=\"2\">Crew</Name><UsersList>"
                                  "<User><Name Password=\"pw\" Level=\"3\">amy</Name></User></UsersList>"
                                  "</UserGroup></UserGroupsList></UserAndGroupSettings>");
    for (int i = 0; i < 5; ++i) doc.RunMainThreadTick();
    EXPECT_EQ(doc.GetUserManager()->RuntimeUserMap().size(), 1u) << "a mended file is read";
    // Neither the file's disappearance nor its return adds a report, so the count stays at the one
    // from the start.
    EXPECT_EQ(told(), 1);
}

// ---- sounds, the dispatcher and the time zone -----------------------------------------------

namespace {
std::mutex g_soundsLock;
std::vector<std::pair<std::u16string, DWORD>> g_sounds;
// A plain function, as the observer is set by address, so its records live at namespace scope. A
// test clears them before it sets the observer.
void RecordSound(const std::u16string& file, DWORD flags) {
    std::lock_guard guard(g_soundsLock);
    g_sounds.emplace_back(file, flags);
}

// A wave file of silence lasting the given milliseconds (8 kHz, 8 bits, mono).
std::string Wave(unsigned ms) {
    // 8000 samples a second at one byte each are 8 bytes per millisecond, so Wave(20) carries 160
    // bytes of samples.
    const uint32_t data = 8 * ms;
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header make 36, plus the samples. For 160 bytes of samples
    // that is 196.
    std::string w = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16);
    // PCM with one channel, 8000 samples and 8000 bytes a second, one byte per sample frame, 8
    // bits. The braces build the string from single characters, so the zero bytes are kept.
    w += std::string{1, 0, 1, 0} + le32(8000) + le32(8000) + std::string{1, 0, 8, 0};
    // Samples of 8 bits are unsigned in a wave file, so silence is the middle value 0x80 and not
    // 0.
    return w + "data" + le32(data) + std::string(data, char(0x80));
}
}  // namespace

TEST_F(ProjectAutomationTest, SoundFilesPlayFromTheResourcesFolderAndStop) {
    folder.Write("RESOURCES/Plant/Horn.wav", Wave(20));
    {
        std::lock_guard guard(g_soundsLock);
        g_sounds.clear();
    }
    plat::SetSoundObserver(&RecordSound);
    Call played, looped, stopped, missing;
    // With both switches off the call waits until the sound has ended, which is why the file lasts
    // only 20 milliseconds.
    Invoke(played, object, u"PlaySoundFile", DISPATCH_METHOD,
           {testutil::VBstr(u"Horn.wav"), testutil::VBool(false), testutil::VBool(false)});
    Invoke(looped, object, u"PlaySoundFile", DISPATCH_METHOD,
           {testutil::VBstr(u"Horn.wav"), testutil::VBool(true), testutil::VBool(true)});
    Invoke(stopped, object, u"StopPlaySoundFile", DISPATCH_METHOD, {});
    Invoke(missing, object, u"PlaySoundFile", DISPATCH_METHOD,
           {testutil::VBstr(u"None.wav"), testutil::VBool(true), testutil::VBool(false)});
    plat::SetSoundObserver(nullptr);
    EXPECT_NE(played.Number(), 0.0);
    EXPECT_NE(looped.Number(), 0.0);
    EXPECT_NE(stopped.Number(), 0.0);
    EXPECT_EQ(missing.Number(), 0.0);
    std::lock_guard guard(g_soundsLock);
    // Four calls but three records: the file that does not exist is refused with 0 before anything
    // is played. The stop is recorded as an entry without a file name.
    ASSERT_EQ(g_sounds.size(), 3u);
    EXPECT_EQ(CString(g_sounds[0].first), doc->GetProjectPath() + u"Horn.wav");
    EXPECT_EQ(g_sounds[0].second & (SND_ASYNC | SND_LOOP), 0u);  // waited for
    EXPECT_EQ(g_sounds[1].second & (SND_ASYNC | SND_LOOP), SND_ASYNC | SND_LOOP);
    EXPECT_TRUE(g_sounds[2].first.empty());
}

TEST_F(ProjectAutomationTest, DispatcherMessagesReachTheDispatchersQueue) {
    // A project whose group is the message's recipient.
    object->Release();
    folder.Write("Plant.hmiprj",
                 Section("ProjectSettings", std::string(kProject) +
                                                "<UserGroupsList><UserGroup><Name>Operators</Name><UsersList>"
                                                "<User><Name Password=\"a1\" MobilePhoneNumber=\"555\">anna</Name>"
                                                "</User></UsersList></UserGroup></UserGroupsList>"));
    // The project file was rewritten, so a new document has to read it. The old one goes with this
    // assignment, its automation object having been released above.
    doc = std::make_unique<CWdeDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(folder.Path("Plant.hmiprj")));
    object = doc->GetDispatch(TRUE);
    CAlarmManager* alarms = doc->GetAlarmManager();
    ASSERT_NE(alarms, nullptr);
    // The process ID in the name keeps test processes running side by side from reading each
    // other's queue.
    const std::u16string queue = u"AppDispatch" + CString(std::to_string(getpid()).c_str()).Str();
    alarms->DispatcherQueueName = queue.c_str();
    // A path that leads to no program, together with a wait of 0, keeps a real dispatcher out of
    // the test. The server below takes its place and must exist before the message is sent.
    alarms->DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
    alarms->DispatcherStartWaitMs = 0;
    dispatcher::CQueueServer server;
    ASSERT_TRUE(server.Create(queue));
    Call sent;
    Invoke(sent, object, u"SendDispatcherMessage", DISPATCH_METHOD,
           {testutil::VBstr(u"sms"), testutil::VBstr(u"Pump failed"), testutil::VBstr(u"Operators"), testutil::VI4(3)});
    EXPECT_NE(sent.Number(), 0.0);
    std::vector<uint8_t> message;
    ASSERT_TRUE(server.Read(message, 10000));
    // The group's member first, then the group's own record.
    const std::u16string entry = dispatcher::EntryText(message);
    // The fields follow the call's arguments in another order: medium, text, the number 3, then
    // the recipient. The phone number 555 shows that the group was resolved to its member anna.
    EXPECT_NE(entry.find(u"sms|Pump failed|3|Operators|Operators|"), std::u16string::npos) << plat::ToUtf8(entry);
    EXPECT_NE(entry.find(u"|555|"), std::u16string::npos) << plat::ToUtf8(entry);
    // The group's own record must arrive as well; its content is not looked at.
    ASSERT_TRUE(server.Read(message, 10000));
}

TEST_F(ProjectAutomationTest, TimeZoneIsTheSettingsObjectsOffset) {
    CGlobalData& g = GetGlobalData();
    const LONG saved = g.m_nUTCOffsetHours;
    // A negative offset shows that the sign reaches the script unchanged. The value is global, so
    // the former one is restored for the other tests.
    g.m_nUTCOffsetHours = -5;
    EXPECT_EQ(Number(u"GetAppTimeZone"), -5);
    g.m_nUTCOffsetHours = saved;
}

}  // namespace
