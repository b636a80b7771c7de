// The project's log-on prompts as an operator meets them: the log-on and
// password-expired dialogs driven by posted keys, and the project's own
// log-on and password screens in their place, whose parameters carry what
// was typed.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/ui.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// The elements in the order the project file is read.
std::string Project(const std::string& execution) {
    return "<UserAndGroupsSettings EnablePasswordMng=\"1\" MinimumPasswordLength=\"4\"/>"
           "<ProjectExecution " +
           execution +
           "/>"
           "<UserGroupsList><UserGroup><Name DefLevel=\"700\">Crew</Name><UsersList>"
           "<User><Name Password=\"a1\">anna</Name></User>"
           "<User><Name Password=\"e1\" MustChangePassword=\"1\">eve</Name></User>"
           "</UsersList></UserGroup></UserGroupsList>";
}

using Step = std::function<void(HWND)>;

Step Type(int id, const std::u16string& text) {
    return [id, text](HWND dlg) {
        for (char16_t c : text) ::PostMessageW(::GetDlgItem(dlg, id), WM_CHAR, c, 0);
    };
}
Step Press(int id) {
    return [id](HWND dlg) { ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
}
std::u16string TextOf(HWND h) {
    char16_t buffer[256] = {};
    ::GetWindowTextW(h, buffer, 256);
    return buffer;
}

// Plays one list of steps per dialog shown, a step per tick; a dialog
// without a list left is cancelled. Records what each showing looked like.
class DialogOperator {
public:
    DialogOperator() {
        s_self = this;
        m_timer = ::SetTimer(nullptr, 0, 15, &Tick);
    }
    ~DialogOperator() {
        ::KillTimer(nullptr, m_timer);
        s_self = nullptr;
    }
    void Then(std::vector<Step> steps) { m_scripts.push_back(std::move(steps)); }

    struct Seen {
        bool logOn;  // else the password-expired dialog
        std::u16string caption, user;
        bool userEnabled;
    };
    std::vector<Seen> seen;

private:
    static BOOL CALLBACK Find(HWND h, LPARAM found) {
        if (::GetWindowThreadProcessId(h, nullptr) == ::GetCurrentThreadId() && ::IsWindowVisible(h) &&
            ::GetDlgItem(h, IDC_LOGON_PASSWORD)) {
            *reinterpret_cast<HWND*>(found) = h;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        DialogOperator* self = s_self;
        if (!self) return;
        HWND dlg = nullptr;
        ::EnumWindows(&Find, reinterpret_cast<LPARAM>(&dlg));
        if (!dlg) {
            self->m_dialog = nullptr;
            return;
        }
        if (dlg != self->m_dialog) {
            self->m_dialog = dlg;
            self->m_idle = 0;
            const bool logOn = ::GetDlgItem(dlg, IDC_LOGON_CHANGE_PASSWORD) != nullptr;
            self->seen.push_back({logOn, TextOf(dlg), TextOf(::GetDlgItem(dlg, IDC_LOGON_USER)),
                                  ::IsWindowEnabled(::GetDlgItem(dlg, IDC_LOGON_USER)) != FALSE});
            self->m_current.clear();
            if (self->m_scripts.empty()) {
                self->m_current.push_back(Press(IDCANCEL));
            } else {
                for (Step& s : self->m_scripts.front()) self->m_current.push_back(std::move(s));
                self->m_scripts.pop_front();
            }
        }
        if (self->m_current.empty()) {
            // Played out and still there: ended, so that the test fails
            // instead of hanging in the dialog's modal loop.
            if (++self->m_idle == 250) {
                ADD_FAILURE() << "a dialog stayed open after its last step";
                ::EndDialog(dlg, IDCANCEL);
            }
            return;
        }
        self->m_idle = 0;
        Step step = std::move(self->m_current.front());
        self->m_current.pop_front();
        step(dlg);
    }

    static inline DialogOperator* s_self = nullptr;
    UINT_PTR m_timer = 0;
    HWND m_dialog = nullptr;
    int m_idle = 0;
    std::deque<std::vector<Step>> m_scripts;
    std::deque<Step> m_current;
};

std::vector<Step> LogOn(const std::u16string& user, const std::u16string& password) {
    return {Type(IDC_LOGON_USER, user), Type(IDC_LOGON_PASSWORD, password), Press(IDOK)};
}
std::vector<Step> NewPassword(const std::u16string& a, const std::u16string& b) {
    return {Type(IDC_LOGON_USER, a), Type(IDC_LOGON_PASSWORD, b), Press(IDOK)};
}

class LogOnPromptTest : public ::testing::Test {
protected:
    void Open(const std::string& execution, const std::string& screens = "") {
        CDynHistoryCtrl::SetEchoToStderr(false);
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", Project(execution)));
        if (!screens.empty()) folder.Write("RESOURCES/Plant/Logon.hmiscr", screens);
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        Users().SetFailurePause([](DWORD) {});
        Users().PrepareUsers();
    }
    void TearDown() override { GetGlobalData().m_dwUIThreadId = savedUIThread; }
    CUserManager& Users() { return *doc.GetUserManager(); }
    CString Active() {
        CUser* user = Users().GetActiveUser();
        return user ? user->m_strName : CString();
    }

    DWORD savedUIThread = 0;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

}  // namespace

TEST_F(LogOnPromptTest, LevelPromptInTheDialogs) {
    Open("");
    testutil::ScopedMessageBox box([](const CString&, UINT, UINT) { return IDOK; });
    struct Row {
        const char* what;
        std::vector<std::vector<Step>> scripts;
        bool result;
        const char16_t* active;
        size_t showings;
    };
    const Row rows[] = {
        {"a wrong password shows the dialog again", {LogOn(u"anna", u"zz"), LogOn(u"anna", u"a1")}, true, u"anna", 2},
        {"cancelled", {}, false, u"", 1},
        {"a refused change keeps the old password and lets the action go on", {LogOn(u"eve", u"e1")}, true, u"eve", 2},
        {"an expired password is changed at once",
         {LogOn(u"eve", u"e1"), NewPassword(u"new1", u"new1")},
         true,
         u"eve",
         2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Users().LogOffActiveUser();
        DialogOperator op;
        for (const auto& s : r.scripts) op.Then(s);
        EXPECT_EQ(r.result, Users().GetPasswordFromLevel(5));
        EXPECT_EQ(CString(r.active), Active());
        ASSERT_EQ(op.seen.size(), r.showings);
        EXPECT_TRUE(op.seen[0].logOn);
        EXPECT_EQ(op.seen[0].caption, u"Enter Password for User Level 5 (5)");
        for (const auto& s : op.seen) EXPECT_EQ(s.user, u"") << "every showing starts empty";
    }
    CUser* eve = Users().FindUser(u"eve");
    ASSERT_NE(eve, nullptr);
    EXPECT_TRUE(eve->CheckPassword(u"new1", false));
    EXPECT_FALSE(eve->IsPasswordExpired());
    EXPECT_TRUE(std::filesystem::exists(plat::MapPath(Users().GetUserPasswordsFilePath(true).GetString())))
        << "the new password is saved beside the project";
}

TEST_F(LogOnPromptTest, NamedUserPromptShowsALockedName) {
    Open("");
    DialogOperator op;
    op.Then({Type(IDC_LOGON_PASSWORD, u"a1"), Press(IDOK)});
    EXPECT_TRUE(Users().GetPasswordFromUser(u"anna", true));
    EXPECT_EQ(CString(u"anna"), Active());
    ASSERT_EQ(op.seen.size(), 1u);
    EXPECT_EQ(op.seen[0].user, u"anna");
    EXPECT_FALSE(op.seen[0].userEnabled);
    EXPECT_EQ(op.seen[0].caption, u"Enter Password for User Logon");
}

namespace {

// A screen with the prompt parameters as local variables.
std::string PromptScreen() {
    std::string variables;
    for (auto [name, type] :
         {std::pair{"title_", 9}, std::pair{"user_", 9}, std::pair{"password_", 9}, std::pair{"OK_", 0},
          std::pair{"reset_", 0}, std::pair{"userLocked_", 5}, std::pair{"nMinimunPasswordLength_", 6}})
        variables += "<Variable><Name Type=\"" + std::to_string(type) + "\">" + name + "</Name></Variable>";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n<General ID=\"1\" SizeX=\"200\" "
           "SizeY=\"100\"/><VariableList>" +
           variables + "</VariableList>\r\n</KivResource>\r\n";
}

// Plays the operator on each prompt screen: reads the parameters given,
// writes the answers into the screen's variables and closes it.
class ScreenOperator {
public:
    using Answers = std::map<std::u16string, CComVariant>;
    ScreenOperator() {
        s_self = this;
        m_timer = ::SetTimer(nullptr, 0, 20, &Tick);
    }
    ~ScreenOperator() {
        ::KillTimer(nullptr, m_timer);
        s_self = nullptr;
    }
    void Then(Answers answers) { m_answers.push_back(std::move(answers)); }
    std::vector<std::map<std::u16string, std::u16string>> given;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ScreenOperator* self = s_self;
        CFrameWnd* frame = CModalFrameLock::CurrentFrame();
        if (!self || !frame) return;
        // A showing is known by its window: the frame object of the next
        // showing may take the place of the last one in memory.
        if (frame->GetSafeHwnd() == self->m_frame) {
            // Answered and still there: the modal loop did not end on the
            // close. It is ended, so that the test fails instead of hanging.
            if (++self->m_waited == 250) {
                ADD_FAILURE() << "a prompt screen stayed open after it was closed";
                ::DestroyWindow(self->m_frame);
            }
            return;
        }
        auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        if (!view)
            view =
                dynamic_cast<CSynopticView*>(CWnd::FromHandle(::GetDlgItem(frame->GetSafeHwnd(), AFX_IDW_PANE_FIRST)));
        CResourceSynoptic* screen = view ? view->GetSynoptic() : nullptr;
        if (!screen || !screen->IsRuntimeStarted()) {
            // A screen that never runs is closed unanswered.
            if (++self->m_waited > 100) {
                self->m_frame = frame->GetSafeHwnd();
                self->m_waited = 0;
                self->given.push_back({});
                frame->PostMessage(WM_CLOSE);
            }
            return;
        }
        self->m_waited = 0;
        self->m_frame = frame->GetSafeHwnd();
        std::map<std::u16string, std::u16string> values;
        for (const char16_t* name : {u"title_", u"user_", u"userLocked_", u"nMinimunPasswordLength_"}) {
            if (CDBVariableObj* v = screen->FindLocalVariable(name)) {
                CComVariant value;
                v->GetValue(&value, FALSE);
                CComVariant text;
                VariantChangeType(&text, &value, 0, VT_BSTR);
                values[name] = text.bstrVal ? text.bstrVal : u"";
            }
        }
        self->given.push_back(values);
        if (!self->m_answers.empty()) {
            for (auto& [name, value] : self->m_answers.front())
                if (CDBVariableObj* v = screen->FindLocalVariable(name.c_str())) v->SetValue(&value, nullptr, FALSE);
            self->m_answers.pop_front();
        }
        frame->PostMessage(WM_CLOSE);
    }

    static inline ScreenOperator* s_self = nullptr;
    UINT_PTR m_timer = 0;
    HWND m_frame = nullptr;
    int m_waited = 0;
    std::deque<Answers> m_answers;
};

ScreenOperator::Answers Typed(const char16_t* user, const char16_t* password, bool ok) {
    return {{u"user_", CComVariant(user)}, {u"password_", CComVariant(password)}, {u"OK_", CComVariant(ok)}};
}

}  // namespace

TEST_F(LogOnPromptTest, ProjectScreensTakeThePlaceOfTheDialogs) {
    Open("GetPasswordScreen=\"Logon\" PasswordExpiredScreen=\"Logon\"", PromptScreen());
    // Screens run their objects and variables only while the project runs.
    struct Running {
        Running() { GetGlobalData().m_bRunning = true; }
        ~Running() { GetGlobalData().m_bRunning = false; }
    } running;
    DialogOperator noDialog;  // a dialog shown instead would be cancelled
    ScreenOperator op;
    op.Then(Typed(u"anna", u"zz", true));  // wrong: the screen again, empty
    op.Then(Typed(u"anna", u"a1", false));  // closed without OK: cancelled
    EXPECT_FALSE(Users().GetPasswordFromLevel(5));
    EXPECT_EQ(CString(), Active());
    ASSERT_EQ(op.given.size(), 2u);
    EXPECT_EQ(op.given[0][u"title_"], u"User Level 5 (5)");
    EXPECT_EQ(op.given[1][u"user_"], u"") << "the screen starts empty again";
    EXPECT_EQ(op.given[0][u"userLocked_"], u"0");

    // An expired password: the password screen answers a new password
    // shorter than the minimum, which counts as a refusal.
    op.given.clear();
    op.Then(Typed(u"eve", u"e1", true));
    op.Then({{u"password_", CComVariant(u"abc")}, {u"OK_", CComVariant(true)}});
    EXPECT_TRUE(Users().GetPasswordFromLevel(5));
    EXPECT_EQ(CString(u"eve"), Active());
    ASSERT_EQ(op.given.size(), 2u);
    EXPECT_EQ(op.given[1][u"title_"], u"eve");
    EXPECT_EQ(op.given[1][u"nMinimunPasswordLength_"], u"4");
    CUser* eve = Users().FindUser(u"eve");
    ASSERT_NE(eve, nullptr);
    EXPECT_TRUE(eve->CheckPassword(u"e1", false)) << "the old password stays";
    EXPECT_TRUE(eve->IsPasswordExpired());

    // The named-user prompt hands the locked name to the screen.
    Users().LogOffActiveUser();
    op.given.clear();
    op.Then({{u"password_", CComVariant(u"a1")}, {u"OK_", CComVariant(true)}});
    EXPECT_TRUE(Users().GetPasswordFromUser(u"anna", true));
    EXPECT_EQ(CString(u"anna"), Active());
    EXPECT_TRUE(noDialog.seen.empty());
    ASSERT_EQ(op.given.size(), 1u);
    EXPECT_EQ(op.given[0][u"user_"], u"anna");
    EXPECT_EQ(op.given[0][u"userLocked_"], u"1");
}

TEST_F(LogOnPromptTest, AMissingScreenFallsBackToTheDialog) {
    Open("GetPasswordScreen=\"NoSuchScreen\"");
    DialogOperator op;
    op.Then(LogOn(u"anna", u"a1"));
    EXPECT_TRUE(Users().GetPasswordFromLevel(5));
    ASSERT_EQ(op.seen.size(), 1u);
    EXPECT_TRUE(op.seen[0].logOn);
}
