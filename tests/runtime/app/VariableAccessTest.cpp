// The variables' access masks against the project's active user, through a
// running project: a user-side write and read by users of different masks,
// by nobody on the main UI thread and by nobody on a worker.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// op may write Setpoint (mask 1), eng may read Recipe (mask 2); both are
// refused the other.
const char kProject[] = "<UserAndGroupsSettings EnablePasswordMng=\"1\" EnableAutoLoggoff=\"0\"/>"
                        "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Crew</Name><UsersList>"
                        "<User><Name Password=\"op1\" AccessLevel=\"1\">op</Name></User>"
                        "<User><Name Password=\"eng1\" AccessLevel=\"2\">eng</Name></User>"
                        "</UsersList></UserGroup></UserGroupsList>";

const char kDatabase[] =
    "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" UseSharedMemory=\"0\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"4\" AreaType=\"2\" Address=\"0\" Shared=\"1\" AccessLevelWrite=\"1\">Setpoint</Name>"
    "</Variable>"
    "<Variable><Name Type=\"4\" AreaType=\"2\" Address=\"4\" Shared=\"1\" AccessLevelRead=\"2\">Recipe</Name>"
    "</Variable>"
    "</VariableList>";

class VariableAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();  // the test thread is the panel's
        folder.Write("Plant.hmiprj", Section("ProjectSettings", kProject));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
    }
    void TearDown() override {
        doc.StopProject(nullptr);
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    bool Logon(const char16_t* name, const char16_t* password) {
        int failures = 0;
        return doc.GetUserManager()->LogonUser(name, password, 0, failures);
    }
    CDBVariableObj* Variable(const char16_t* name) { return doc.GetDatabase()->FindVariable(name); }
    static bool Write(CDBVariableObj* v, LONG value) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = value;
        return v->SetValue(&x, nullptr, FALSE) != FALSE;
    }
    static bool Read(CDBVariableObj* v) {
        VARIANT x;
        VariantInit(&x);
        const bool ok = v->GetValue(&x, FALSE) != FALSE;
        VariantClear(&x);
        return ok;
    }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(VariableAccessTest, MasksOfTheActiveUserDecide) {
    CDBVariableObj* setpoint = Variable(u"Setpoint");
    CDBVariableObj* recipe = Variable(u"Recipe");
    ASSERT_TRUE(setpoint && recipe);
    struct Case {
        const char16_t* user;  // null: nobody logged on
        const char16_t* password;
        bool write;  // Setpoint written
        bool read;  // Recipe read
    } cases[] = {
        {nullptr, nullptr, false, true},  // nobody on the panel's thread: no protected write, every read
        {u"op", u"op1", true, false},
        {u"eng", u"eng1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user ? plat::ToUtf8(c.user) : "nobody");
        doc.GetUserManager()->LogOffActiveUser();
        if (c.user) {
            ASSERT_TRUE(Logon(c.user, c.password));
        }
        EXPECT_EQ(Write(setpoint, 7), c.write);
        EXPECT_EQ(Read(recipe), c.read);
    }
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Access Denied writing variable 'Setpoint'"));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Access Denied reading variable 'Recipe'"));

    // A worker that acts for no UI thread is no operator: its write passes;
    // redirected to the panel's thread it has the panel's user.
    doc.GetUserManager()->LogOffActiveUser();
    bool alone = false, redirected = true;
    std::thread worker([&] {
        alone = Write(setpoint, 8);
        doc.GetUserManager()->AddThreadRedirect(GetCurrentThreadId(), GetGlobalData().m_dwUIThreadId);
        redirected = Write(setpoint, 9);
        doc.GetUserManager()->RemoveThreadRedirect(GetCurrentThreadId());
    });
    worker.join();
    EXPECT_TRUE(alone);
    EXPECT_FALSE(redirected);
    EXPECT_EQ(setpoint->GetValueAsDouble(), 8.0);
}

}  // namespace
