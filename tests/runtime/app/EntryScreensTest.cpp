// The project's own acknowledge-comment screen in place of the built-in
// dialog, operated with posted clicks and keys: its parameters show the
// alarm, the operator types the comment on the edit box's pad, ticks "for
// all" and OK and closes it; closed without OK it is a cancel; a project
// without the screen answers -1.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/ui.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// The comment screen: its parameters as local variables, the comment's edit
// box with a pad, "for all" and "OK" check buttons and a close button.
std::string CommentScreen() {
    std::string variables;
    for (auto [name, type] :
         {std::pair{"title_", 9}, std::pair{"State_", 9}, std::pair{"Help_", 9}, std::pair{"TimeOn_", 9},
          std::pair{"TimeOff_", 9}, std::pair{"Comment_", 9}, std::pair{"UseForAll_", 0}, std::pair{"OK_", 0}})
        variables += "<Variable><Name Type=\"" + std::to_string(type) + "\">" + name + "</Name></Variable>";
    const std::string check = "<object>Button</object><type x=\"%X\" y=\"50\" width=\"50\" height=\"40\">check</type>";
    auto at = [](std::string text, int x) { return text.replace(text.find("%X"), 2, std::to_string(x)); };
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n<General ID=\"1\" SizeX=\"200\" "
           "SizeY=\"100\"/><Style FitInWindow=\"0\"/><ListSynopticDraw>"
           "<child><object>Edit</object><editbox x=\"10\" y=\"10\" width=\"180\" height=\"30\"/>"
           "<style spin=\"0\" edit=\"1\" promptpad=\"1\"/><execution var=\"Comment_\"/></child>"
           "<child>" +
           at(check, 10) + "<Mechanic CheckVariable=\"UseForAll_\">1</Mechanic></child><child>" + at(check, 70) +
           "<Mechanic CheckVariable=\"OK_\">1</Mechanic></child>"
           "<child><object>Button</object><type x=\"130\" y=\"50\" width=\"60\" height=\"40\">normal</type>"
           "<Mechanic>0</Mechanic><Commands n0=\"&lt;CommandType "
           "action=&quot;5&quot;&gt;Synoptic&lt;/CommandType&gt;\"/>"
           "</child></ListSynopticDraw><VariableList>" +
           variables + "</VariableList>\r\n</KivResource>\r\n";
}

// The alphanumeric pad shown by the edit box (its value field is 317).
HWND FindPad() {
    struct Search {
        static BOOL CALLBACK Each(HWND h, LPARAM found) {
            if (::GetWindowThreadProcessId(h, nullptr) == ::GetCurrentThreadId() && ::IsWindowVisible(h) &&
                ::GetDlgItem(h, 317)) {
                *reinterpret_cast<HWND*>(found) = h;
                return FALSE;
            }
            return TRUE;
        }
    };
    HWND pad = nullptr;
    ::EnumWindows(&Search::Each, reinterpret_cast<LPARAM>(&pad));
    return pad;
}

// The view of the modal screen shown now, once its objects run.
CSynopticView* RunningScreenView() {
    CFrameWnd* frame = CModalFrameLock::CurrentFrame();
    if (!frame) return nullptr;
    auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
    if (!view)
        view = dynamic_cast<CSynopticView*>(CWnd::FromHandle(::GetDlgItem(frame->GetSafeHwnd(), AFX_IDW_PANE_FIRST)));
    CResourceSynoptic* screen = view ? view->GetSynoptic() : nullptr;
    return screen && screen->IsRuntimeStarted() ? view : nullptr;
}

// Plays the operator, one step a tick, each waiting for the window it acts on.
class Operator {
public:
    struct Step {
        bool onPad;
        std::function<void(HWND)> act;
    };
    explicit Operator(std::vector<Step> steps) : m_steps(std::move(steps)) {
        s_self = this;
        m_timer = ::SetTimer(nullptr, 0, 20, &Tick);
    }
    ~Operator() {
        ::KillTimer(nullptr, m_timer);
        s_self = nullptr;
    }
    static Step Click(int x, int y) {
        return {false, [x, y](HWND view) {
                    ::PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                    ::PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                }};
    }
    static Step Key(int id) {
        return {true, [id](HWND pad) {
                    ::PostMessageW(pad, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(::GetDlgItem(pad, id)));
                }};
    }
    // What the screen was given, read at its first showing.
    std::map<std::u16string, std::u16string> given;
    size_t done = 0;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Operator* self = s_self;
        if (!self) return;
        CSynopticView* view = RunningScreenView();
        // A window that does not do what the steps expect is closed after a
        // while, so that the test fails instead of waiting for ever.
        if (++self->m_waited > 250) {
            if (HWND pad = FindPad())
                ::PostMessageW(pad, WM_COMMAND, IDCANCEL, 0);
            else if (CFrameWnd* frame = CModalFrameLock::CurrentFrame())
                frame->PostMessage(WM_CLOSE);
            return;
        }
        if (self->done >= self->m_steps.size()) return;
        if (view && self->given.empty()) {
            for (const char16_t* name : {u"title_", u"State_", u"Help_", u"TimeOn_", u"TimeOff_"})
                if (CDBVariableObj* v = view->GetSynoptic()->FindLocalVariable(name))
                    self->given[name] = v->GetValueText().Str();
        }
        const Step& step = self->m_steps[self->done];
        const HWND pad = FindPad();
        if (step.onPad ? !pad : (pad || !view)) return;
        ++self->done;
        self->m_waited = 0;
        step.act(step.onPad ? pad : view->GetSafeHwnd());
    }

    static inline Operator* s_self = nullptr;
    UINT_PTR m_timer = 0;
    int m_waited = 0;
    std::vector<Step> m_steps;
};

class EntryScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedUIThread = GetGlobalData().m_dwUIThreadId;
        savedDoc = GetGlobalData().m_pDoc;
    }
    void Open(const std::string& execution) {
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("Plant.hmiprj", Section("ProjectSettings", "<ProjectExecution " + execution + "/>"));
        folder.Write("RESOURCES/Plant/AckComment.hmiscr", CommentScreen());
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        GetGlobalData().m_pDoc = &doc;
        // Screens run their objects only while the project runs.
        GetGlobalData().m_bRunning = true;
    }
    void TearDown() override {
        GetGlobalData().m_bRunning = false;
        GetGlobalData().m_pDoc = savedDoc;
        GetGlobalData().m_dwUIThreadId = savedUIThread;
    }
    int Ask(BOOL& forAll, CString& comment) {
        return GetGlobalData().AckCommentEntry(u"Pump tripped", u"ON", u"Check the pump", u"10:00", u"", forAll,
                                               comment);
    }

    DWORD savedUIThread = 0;
    CWdeDoc* savedDoc = nullptr;
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

}  // namespace

TEST_F(EntryScreensTest, TheAckCommentScreenTakesTheOperatorsComment) {
    Open("AckCommentScreen=\"AckComment\"");
    Operator op({Operator::Click(100, 25), Operator::Key('V'), Operator::Key('A'), Operator::Key('L'),
                 Operator::Key('V'), Operator::Key('E'), Operator::Key(IDOK), Operator::Click(35, 70),
                 Operator::Click(95, 70), Operator::Click(160, 70)});
    BOOL forAll = FALSE;
    CString comment;
    EXPECT_EQ(Ask(forAll, comment), 1);
    EXPECT_EQ(op.done, 10u);
    EXPECT_EQ(comment, CString(u"VALVE"));
    EXPECT_TRUE(forAll);
    EXPECT_EQ(op.given[u"title_"], u"Pump tripped");
    EXPECT_EQ(op.given[u"State_"], u"ON");
    EXPECT_EQ(op.given[u"Help_"], u"Check the pump");
    EXPECT_EQ(op.given[u"TimeOn_"], u"10:00");
}

TEST_F(EntryScreensTest, ClosedWithoutOkIsACancel) {
    Open("AckCommentScreen=\"AckComment\"");
    Operator op({Operator::Click(160, 70)});
    BOOL forAll = TRUE;
    CString comment;
    EXPECT_EQ(Ask(forAll, comment), 0);
    EXPECT_EQ(op.done, 1u);
}

TEST_F(EntryScreensTest, WithoutTheScreenTheCallerShowsItsDialog) {
    for (const char* execution : {"", "AckCommentScreen=\"Nowhere\""}) {
        SCOPED_TRACE(execution);
        Open(execution);
        BOOL forAll = FALSE;
        CString comment;
        EXPECT_EQ(Ask(forAll, comment), -1);
    }
}
