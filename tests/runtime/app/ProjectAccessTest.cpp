// Objects of a project screen against the project's users: refused below
// their level and outside their mask, passed for a user who qualifies, and
// everything passed with password management off.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// op: level 1, mask 1; boss: level 9, mask 2; crew's defaults level 3, mask 4.
const char kProject[] = "<UserAndGroupsSettings EnablePasswordMng=\"1\" EnableAutoLoggoff=\"0\"/>"
                        "<UserGroupsList><UserGroup><Name DefLevel=\"3\" DefAccLevel=\"4\">Crew</Name><UsersList>"
                        "<User><Name Password=\"op1\" Level=\"1\" AccessLevel=\"1\">op</Name></User>"
                        "<User><Name Password=\"boss1\" Level=\"9\" AccessLevel=\"2\">boss</Name></User>"
                        "<User><Name Password=\"deck1\" Level=\"-1\" AccessLevel=\"4294967295\">deck</Name></User>"
                        "</UsersList></UserGroup></UserGroupsList>";

class ProjectAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", kProject));
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        // The runtime's start installs the project's answers.
        ASSERT_NE(GetDrawUserAccess(), nullptr);
    }
    void TearDown() override {
        doc.StopProject(nullptr);
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    bool Logon(const char16_t* name, const char16_t* password) {
        int failures = 0;
        return doc.GetUserManager()->LogonUser(name, password, 0, failures);
    }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

}  // namespace

TEST_F(ProjectAccessTest, ObjectsOnAProjectScreenFollowTheActiveUser) {
    CResourceSynoptic screen(&doc, u"Main");
    auto* object = new CDrawObj(RECT{0, 0, 10, 10});
    screen.AddDrawObject(object);
    ASSERT_EQ(object->GetProjectDoc(), &doc);
    const struct {
        const char16_t* user;  // null: nobody
        const char16_t* password;
        SHORT level;
        DWORD mask;
        bool allowed;
    } cases[] = {
        {nullptr, nullptr, 0, kDrawAccessEveryone, true},
        {nullptr, nullptr, 1, kDrawAccessEveryone, false},
        {u"op", u"op1", 5, kDrawAccessEveryone, false},  // below the level
        {u"boss", u"boss1", 5, kDrawAccessEveryone, true},
        {u"boss", u"boss1", 0, 0x1, false},  // outside the mask
        {u"op", u"op1", 0, 0x1, true},
        {u"deck", u"deck1", 3, 0x4, true},  // the group's level and mask
        {u"deck", u"deck1", 4, kDrawAccessEveryone, false},
    };
    for (const auto& c : cases) {
        doc.GetUserManager()->LogOffActiveUser();
        if (c.user) {
            ASSERT_TRUE(Logon(c.user, c.password)) << plat::ToUtf8(c.user);
        }
        object->AccessLevel = c.level;
        object->acw = c.mask;
        EXPECT_EQ(object->CheckAccess(FALSE, nullptr) != FALSE, c.allowed)
            << (c.user ? plat::ToUtf8(c.user) : std::string("nobody")) << " level " << c.level << " mask " << c.mask;
    }
    // Password management off: the same low user passes everything.
    doc.GetUserManager()->LogOffActiveUser();
    ASSERT_TRUE(Logon(u"op", u"op1"));
    doc.GetUserManager()->Settings.passwordManagement = false;
    object->AccessLevel = 9;
    object->acw = 0x2;
    EXPECT_TRUE(object->CheckAccess(FALSE, nullptr));
    doc.GetUserManager()->Settings.passwordManagement = true;
    doc.GetUserManager()->LogOffActiveUser();
}

// What a running screen asks of its project: the user logged on (its name,
// its automation object), the style source of the user or the language, the
// gesture settings of the root project, whether the project is closing, and
// the mark that a screen was shown.
TEST_F(ProjectAccessTest, ScreensSeeTheUserStyleGesturesAndStateOfTheirProject) {
    IScreenProject* host = GetScreenProject();
    ASSERT_NE(host, nullptr);
    CResourceSynoptic screen(&doc, u"Main");
    screen.SynopticStyleSource = u"OwnStyle";

    doc.GetUserManager()->LogOffActiveUser();
    EXPECT_TRUE(host->GetActiveUserName(&doc).IsEmpty());
    EXPECT_EQ(host->GetActiveUserDispatch(&doc), nullptr);
    ASSERT_TRUE(Logon(u"boss", u"boss1"));
    EXPECT_EQ(host->GetActiveUserName(&doc), doc.GetUserManager()->GetActiveUser()->GetFullName());
    IDispatch* user = host->GetActiveUserDispatch(&doc);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user, doc.GetUserManager()->GetActiveUser()->GetIDispatch(FALSE));
    user->Release();

    // The language's style source; the screen's own without one.
    screen.LoadStyleSource();
    EXPECT_EQ(screen.GetStyleSourceName(), CString(u"OwnStyle"));
    doc.SetStyleSource(doc.GetActiveLanguage(), u"NightStyle");
    EXPECT_EQ(host->GetCurrentStyleSource(&doc), CString(u"NightStyle"));
    screen.LoadStyleSource();
    EXPECT_EQ(screen.GetStyleSourceName(), CString(u"NightStyle"));

    // Gestures: threshold = rate - rate * speed / 100.
    doc.MouseGestures = true;
    doc.MouseGestureSpeed = 80;
    ASSERT_TRUE(screen.StartRuntime());
    EXPECT_DOUBLE_EQ(screen.GetGestureThreshold(), GetGlobalData().m_nMaxGestureSpeedRate * 0.2);
    screen.StopRuntime();

    EXPECT_FALSE(doc.WasScreenShown());
    host->MarkScreenShown(&doc);
    EXPECT_TRUE(doc.WasScreenShown());

    EXPECT_FALSE(host->IsClosingOrStopping(&doc));
    EXPECT_FALSE(host->IsExpressionEvaluatorBusy(&doc));
    doc.PrepareStopProject();
    EXPECT_TRUE(host->IsClosingOrStopping(&doc));
}
