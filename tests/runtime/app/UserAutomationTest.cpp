// The users, user and group automation objects through late-bound calls as
// scripts make them: what an administrator at the main window may read and
// change, what everyone else gets, passwords never given back, the run-time
// users file as XML, and objects that outlive their users.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectCmdTarget.h"
#include "runtime/app/User.h"
#include "runtime/app/UserAndGroupCmdTarget.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using apptest::ProjectFolder;
using apptest::Section;
using testutil::Call;
using testutil::Invoke;
using namespace testutil;

std::string Project(bool passwordManagement) {
    return std::string("<UserAndGroupsSettings EnablePasswordMng=\"") + (passwordManagement ? "1" : "0") +
           "\" AllowRuntimeLevel=\"500\" EnableRuntimeUsers=\"1\"/>"
           "<UserGroupsList>"
           "<UserGroup><Name DefLevel=\"1023\">Admins</Name><UsersList>"
           "<User><Name Password=\"root\">admin</Name></User>"
           "<User><Name Password=\"devpw\" Level=\"1024\">dev</Name></User>"
           "</UsersList></UserGroup>"
           "<UserGroup><Name DefLevel=\"300\">Crew</Name><UsersList>"
           "<User><Name Password=\"a1\" Email=\"anna@plant\">anna</Name></User>"
           "<User><Name Password=\"b1\" Level=\"700\" Email=\"boss@plant\">boss</Name></User>"
           "</UsersList></UserGroup>"
           "</UserGroupsList>";
}

class UserAutomationTest : public ::testing::Test {
protected:
    void Open(bool passwordManagement = true) {
        CDynHistoryCtrl::SetEchoToStderr(false);
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();  // the test thread is the main window's
        folder.Write("Plant.hmiprj", Section("ProjectSettings", Project(passwordManagement)));
        doc = std::make_unique<CWdeDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(folder.Path("Plant.hmiprj")));
        doc->GetUserManager()->SetFailurePause([](DWORD) {});
        doc->GetUserManager()->PrepareUsers();
        Call call;
        IDispatch* project = doc->GetDispatch(FALSE);
        Invoke(call, project, u"GetUserAndGroup", DISPATCH_METHOD, {});
        ASSERT_EQ(call.result.vt, VT_DISPATCH);
        users = call.result.pdispVal;
        users->AddRef();
    }
    void TearDown() override {
        if (users) users->Release();
        doc.reset();
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    // A property or method answer.
    static void Get(Call& call, IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
        Invoke(call, object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
    }
    static CString Text(IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
        Call call;
        Get(call, object, name, args);
        return call.Text();
    }
    static double Number(IDispatch* object, const char16_t* name) {
        Call call;
        Get(call, object, name);
        return call.Number();
    }
    static void Put(IDispatch* object, const char16_t* name, VARIANT value) {
        Call call;
        Invoke(call, object, name, DISPATCH_PROPERTYPUT, {value});
        EXPECT_EQ(call.hr, S_OK) << CString(name).ToUtf8();
    }
    // The object a call answers, with a reference for the test; null when none.
    static IDispatch* Object(IDispatch* from, const char16_t* name, std::initializer_list<VARIANT> args) {
        Call call;
        Get(call, from, name, args);
        if (call.result.vt != VT_DISPATCH || !call.result.pdispVal) return nullptr;
        call.result.pdispVal->AddRef();
        return call.result.pdispVal;
    }
    bool LogOn(const char16_t* name, const char16_t* password) {
        Call call;
        Get(call, users, u"LogonUser", {VBstr(name), VBstr(password)});
        return call.result.vt == VT_BOOL && call.result.boolVal != VARIANT_FALSE;
    }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    std::unique_ptr<CWdeDoc> doc;
    IDispatch* users = nullptr;
};

}  // namespace

TEST_F(UserAutomationTest, OnlyAnAdministratorReadsUserData) {
    Open();
    // Nobody at the main window: neutral answers, no objects.
    EXPECT_EQ(CString(), Text(users, u"GetXMLSettings"));
    EXPECT_EQ(0.0, Number(users, u"EnableRuntimeUsers"));
    EXPECT_EQ(nullptr, Object(users, u"GetGroupObject", {VBstr(u"Crew")}));
    EXPECT_EQ(2.0, Number(users, u"GetNumDesignGroups"));

    EXPECT_FALSE(LogOn(u"admin", u"wrong"));
    ASSERT_TRUE(LogOn(u"admin", u"root"));
    EXPECT_EQ(CString(u"Admins\\admin"), doc->GetUserManager()->GetActiveUserName());
    EXPECT_NE(0.0, Number(users, u"EnableRuntimeUsers"));
    EXPECT_EQ(500.0, Number(users, u"AllowRuntimeChangesForUsersBelowThisLevel"));
    const CString xml = Text(users, u"GetXMLSettings");
    EXPECT_GE(xml.Find(u"<XMLSettings>"), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u">anna<"), 0) << xml.ToUtf8();
    EXPECT_LT(xml.Find(u">dev<"), 0) << "the Developer is left out";
    for (const char16_t* password : {u"root", u"a1", u"b1", u"devpw"})
        EXPECT_LT(xml.Find(CString(u"\"") + password + u"\""), 0) << "no password in " << xml.ToUtf8();
    EXPECT_EQ(nullptr, Object(users, u"GetDesignGroupAtPos", {VI4(-1)}));
    EXPECT_EQ(nullptr, Object(users, u"GetDesignGroupAtPos", {VI4(2)}));
    IDispatch* crew = Object(users, u"GetDesignGroupAtPos", {VI4(1)});
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(CString(u"Crew"), Text(crew, u"Name"));
    EXPECT_EQ(2.0, Number(crew, u"GetNumUsers"));
    crew->Release();

    // A write of 1024 or more is ignored.
    Put(users, u"AllowRuntimeChangesForUsersBelowThisLevel", VI2(1024));
    EXPECT_EQ(500.0, Number(users, u"AllowRuntimeChangesForUsersBelowThisLevel"));
}

TEST_F(UserAutomationTest, UserObjectsGuardTheirUsers) {
    Open();
    ASSERT_TRUE(LogOn(u"admin", u"root"));
    IDispatch* anna = Object(users, u"GetUserObject", {VBstr(u"Crew"), VBstr(u"anna")});
    IDispatch* boss = Object(users, u"GetUserObject", {VBstr(u"Crew"), VBstr(u"boss")});
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(boss, nullptr);
    IDispatch* again = Object(users, u"GetUserObject", {VBstr(u"Crew"), VBstr(u"anna")});
    EXPECT_EQ(again, anna) << "one object per user";
    again->Release();

    EXPECT_EQ(CString(), Text(anna, u"Password")) << "never given back, also to an administrator";
    EXPECT_EQ(CString(u"anna@plant"), Text(anna, u"Email"));
    struct Row {
        const char* what;
        IDispatch* user;
        SHORT write;
        double levelAfter;
    };
    const Row rows[] = {
        {"above the allowed level is dropped", anna, 600, 300},
        {"within it is taken", anna, 400, 400},
        // boss (700) is beyond changes: reads are neutral, writes dropped.
        {"a user above the allowed level cannot be changed", boss, 100, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Put(r.user, u"Level", VI2(r.write));
        EXPECT_EQ(r.levelAfter, Number(r.user, u"Level"));
    }
    EXPECT_EQ(CString(), Text(boss, u"Email"));
    EXPECT_EQ(CString(u"boss"), Text(boss, u"Name")) << "the name is always readable";
    Put(boss, u"Password", VBstr(u"taken"));
    EXPECT_TRUE(doc->GetUserManager()->FindUser(u"boss")->CheckPassword(u"b1", false));
    Put(anna, u"Password", VBstr(u"new"));
    EXPECT_TRUE(doc->GetUserManager()->FindUser(u"anna")->CheckPassword(u"new", false));

    // Command lists go in and out as XML, for anyone.
    Put(anna, u"CommandListLogon", VBstr(u"<Commands><CommandList n0=\"&lt;a/&gt;\" n1=\"&lt;b/&gt;\"/></Commands>"));
    const CStringList& commands = doc->GetUserManager()->FindUser(u"anna")->m_logonCommands;
    ASSERT_EQ(commands.GetCount(), 2);
    EXPECT_EQ(CString(u"<a/>"), commands.GetHead());
    const CString xml = Text(anna, u"CommandListLogon");
    EXPECT_GE(xml.Find(u"<CommandList"), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u"n1=\"&lt;b/&gt;\""), 0) << xml.ToUtf8();

    {
        Call set;
        Invoke(set, anna, u"SetProp", DISPATCH_METHOD, {VBstr(u"shift"), VBstr(u"night")});
    }
    EXPECT_EQ(CString(u"night"), Text(anna, u"GetProp", {VBstr(u"shift")}));
    EXPECT_EQ(CString(), Text(anna, u"GetProp", {VBstr(u"other")}));

    // The project goes while the script still holds the objects: they
    // answer neutral values and reach nothing.
    users->Release();
    users = nullptr;
    doc.reset();
    EXPECT_EQ(CString(), Text(anna, u"Name"));
    EXPECT_EQ(-1.0, Number(anna, u"Level"));
    Put(anna, u"Email", VBstr(u"x"));
    anna->Release();
    boss->Release();
}

// A script thread keeps calling the users object and a user's and a group's
// objects while the project closes on the main thread: every call answers,
// the ones after the close neutral ones.
TEST_F(UserAutomationTest, UserObjectCalledWhileTheProjectCloses) {
    Open();
    ASSERT_TRUE(LogOn(u"admin", u"root"));
    IDispatch* anna = Object(users, u"GetUserObject", {VBstr(u"Crew"), VBstr(u"anna")});
    IDispatch* crew = Object(users, u"GetGroupObject", {VBstr(u"Crew")});
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(crew, nullptr);
    std::atomic<int> calls{0};
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    double last = 0, lastRule = 0;
    std::thread script([&] {
        while (afterClose.load() < 50) {
            const bool wasClosed = closed.load();
            last = Number(anna, u"Level");
            Number(crew, u"DefaultLevel");
            lastRule = Number(users, u"AllowRuntimeLevel");
            Put(anna, u"Level", VI2(400));
            ++calls;
            if (wasClosed) ++afterClose;
        }
    });
    while (calls.load() < 20) std::this_thread::yield();
    doc.reset();
    closed = true;
    script.join();
    EXPECT_EQ(-1.0, last);
    EXPECT_EQ(0.0, lastRule) << "the users object answers neutral values";
    anna->Release();
    crew->Release();
}

TEST_F(UserAutomationTest, RuntimeUsersFileNeedsAnAdministrator) {
    Open();
    folder.Write("plant.rtUsers", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<UserAndGroupSettings>"
                                  "<UserGroupsList/></UserAndGroupSettings>");
    struct Row {
        const char* what;
        VARIANT name, password;
        bool answered;
    };
    const Row rows[] = {
        {"nobody at the main window", MakeVariant(VT_ERROR), MakeVariant(VT_ERROR), false},
        {"an operator's credentials", VBstr(u"anna"), VBstr(u"a1"), false},
        {"an administrator's credentials", VBstr(u"admin"), VBstr(u"root"), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CString text = Text(users, u"ReadRuntimeUsersXML", {r.name, r.password});
        EXPECT_EQ(r.answered, text.Find(u"<UserAndGroupSettings>") >= 0) << text.ToUtf8();
        EXPECT_LT(text.Find(u"<?xml"), 0) << "the declaration is taken off";
    }
    Call refused;
    Get(refused, users, u"SaveRuntimeUsersXML",
        {VBstr(u"<UserAndGroupSettings/>"), VBool(false), VBstr(u"admin"), VBstr(u"root")});
    EXPECT_NE(refused.result.boolVal, VARIANT_FALSE);
    Call bad;
    Get(bad, users, u"SaveRuntimeUsersXML", {VBstr(u"<open"), VBool(false), VBstr(u"admin"), VBstr(u"root")});
    EXPECT_EQ(bad.result.boolVal, VARIANT_FALSE) << "text that is no XML is not written";
    EXPECT_GE(Text(users, u"ReadRuntimeUsersXML", {VBstr(u"admin"), VBstr(u"root")}).Find(u"<UserAndGroupSettings"), 0);
}

TEST_F(UserAutomationTest, WithoutPasswordManagementTheFileNeedsNoUser) {
    Open(false);
    folder.Write("plant.rtUsers", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<UserAndGroupSettings/>");
    const CString text = Text(users, u"ReadRuntimeUsersXML", {MakeVariant(VT_ERROR), MakeVariant(VT_ERROR)});
    EXPECT_GE(text.Find(u"<UserAndGroupSettings"), 0) << text.ToUtf8();
}

TEST(LogOnFailureWindow, CountsTogetherWithinTenSeconds) {
    const double second = 1.0 / 86400.0;
    struct Step {
        double after;  // seconds since the previous attempt
        int failuresBefore;
        int failuresAfter;
    };
    const Step steps[] = {{0, 5, 0}, {4, 1, 1}, {10, 2, 2}, {11, 2, 0}, {65, 1, 1}, {72, 1, 0}};
    DATE last = 0, now = 45000.0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.after);
        now += s.after * second;
        int failures = s.failuresBefore;
        UpdateLogOnFailureWindow(last, failures, now);
        EXPECT_EQ(s.failuresAfter, failures);
        EXPECT_EQ(now, last);
    }
}

namespace {

// The variables a user may read, as the user's list answers them.
TEST_F(UserAutomationTest, AccessibleVariablesFollowTheUsersMask) {
    folder.Write("plant.hmirealtimedb",
                 Section("RealTimeDB", "<VariableList>"
                                       "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Flow</Name></Variable>"
                                       "<Variable><Name Type=\"4\" AreaType=\"1\" Address=\"4\" "
                                       "AccessLevelRead=\"4\">Secret</Name></Variable>"
                                       "<Variable><Name Type=\"10\" ElementType=\"2\" AreaType=\"1\" Address=\"8\" "
                                       "Bit=\"3\">Motor</Name></Variable>"
                                       "</VariableList>"));
    Open();
    CUser* anna = doc->GetUserManager()->FindUser(u"anna");
    CUser* boss = doc->GetUserManager()->FindUser(u"boss");
    ASSERT_TRUE(anna && boss);
    anna->m_dwAccessMask = 0x00000004;
    boss->m_dwAccessMask = 0x00000008;

    CString list;
    EXPECT_EQ(anna->GetListAccessVariable(list, 0x7FFFFFFF, 7777), 1);
    EXPECT_EQ(list, CString(u"Flow\nMotor\nSecret\n"));
    // The automation member asks the same.
    Call call;
    Get(call, anna->GetIDispatch(FALSE), u"GetListAccessVariable");
    EXPECT_EQ(call.Text(), CString(u"Flow\nMotor\nSecret\n"));
    list.Empty();
    EXPECT_EQ(boss->GetListAccessVariable(list, 0x7FFFFFFF, 7779), 1);
    EXPECT_EQ(list, CString(u"Flow\nMotor\n"));

    // Cut at the maximum length; other kinds answer nothing.
    list.Empty();
    EXPECT_EQ(boss->GetListAccessVariable(list, 8, 7778), 0);
    EXPECT_EQ(list, CString(u"Flow\n"));
    list.Empty();
    EXPECT_EQ(boss->GetListAccessVariable(list, 0x7FFFFFFF, 1234), 1);
    EXPECT_TRUE(list.IsEmpty());

    // A variable's items: an array's elements; a plain variable or an unknown name has none.
    list = u"Motor";
    EXPECT_EQ(boss->GetListAccessVariable(list, 0x7FFFFFFF, 7777), 1);
    EXPECT_EQ(list, CString(u"Item[0]\nItem[1]\nItem[2]\n"));
    list = u"Flow";
    EXPECT_EQ(boss->GetListAccessVariable(list, 0x7FFFFFFF, 7777), -1);
    list = u"Nothing";
    EXPECT_EQ(boss->GetListAccessVariable(list, 0x7FFFFFFF, 7777), -1);

    // The answer is kept until the lists are reset.
    boss->m_dwAccessMask = 0x00000004;
    list.Empty();
    boss->GetListAccessVariable(list, 0x7FFFFFFF, 7779);
    EXPECT_EQ(list, CString(u"Flow\nMotor\n"));
    boss->ResetListAccessVariables();
    list.Empty();
    boss->GetListAccessVariable(list, 0x7FFFFFFF, 7779);
    EXPECT_EQ(list, CString(u"Flow\nMotor\nSecret\n"));
}

}  // namespace
