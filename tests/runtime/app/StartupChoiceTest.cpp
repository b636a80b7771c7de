// Start-up without a project named anywhere (the file-open dialog decides),
// the document templates that start-up makes and exit destroys, and the
// application's message-box hook that switches the desktop's redraw on, and
// the display font added at start-up and removed at exit.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/ui.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/msgconnect/PlatformData.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// The boot file's name follows the program's name in lower case: process 123 runs as
// "\Choice123.EXE" and looks for "choice123.boot". No test here writes that file, so the boot file
// can't name a project.
CString ProgramName() { return CString(plat::FromUtf8("\\Choice" + std::to_string(getpid()) + ".EXE")); }

// What the operator does at the dialog: the text typed, then Enter, or
// Escape when the text is empty.
std::u16string g_answer;
// Counts the dialogs of one test; SetUp sets it back to zero.
int g_shown = 0;
std::u16string g_filterName;

// Runs as the file dialog's hook, inside InitInstance, so a test must set g_answer before it
// starts the application.
void Operator(HWND dlg) {
    ++g_shown;
    char16_t type[128] = {};
    // The limit is one below the zeroed buffer's size, so the copied text stays terminated
    // whatever its length.
    GetDlgItemTextW(dlg, IDC_OFN_TYPES, type, 127);
    g_filterName = type;
    if (g_answer.empty()) {
        plat::InjectKey(VK_ESCAPE, true);
        plat::InjectKey(VK_ESCAPE, false);
        return;
    }
    // The name has to be in the field before Enter is injected, because Enter accepts what the
    // field holds.
    SetDlgItemTextW(dlg, IDC_OFN_NAME, g_answer.c_str());
    plat::InjectKey(VK_RETURN, true);
    plat::InjectKey(VK_RETURN, false);
}

class StartupChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetProgramPath(ProgramName());
        // The start takes a single-instance lock by this name and ends at once when another
        // process holds it. The process id keeps test programs that run side by side from blocking
        // each other.
        app.SetInstanceMutexName(CString(plat::FromUtf8("Shmi_choice_" + std::to_string(getpid()))));
        app.SetInstanceManagerName(CString(plat::FromUtf8("Choice " + std::to_string(getpid()))));
        g_shown = 0;
        // An empty answer means Escape, so a test that sets none cancels the dialog.
        g_answer.clear();
        plat::SetFileDialogHook(&Operator);
    }
    void TearDown() override {
        plat::SetFileDialogHook(nullptr);
        // These flags are global and outlive the application object. They are reset here because a
        // failed ASSERT leaves the test before its ExitInstance.
        CGlobalData& g = GetGlobalData();
        g.m_bSafeMode = false;
        g.m_bRunning = false;
        g.m_bStartupComplete = false;
        GetAppRunFlags().RuntimeActive = false;
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    // Declared last and so destroyed first, while the project folder and the output window still
    // exist.
    CKivXCEApp app;
};

TEST_F(StartupChoiceTest, CancelledDialogEndsTheStart) {
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(g_shown, 1) << "nothing named a project: the operator is asked";
    EXPECT_EQ(g_filterName, u"Solvane HMI(*.hmiprj)");
    EXPECT_EQ(app.GetDocument(), nullptr);
    EXPECT_EQ(app.GetScreenTemplate(), nullptr);
    // Exit also has to cope with a start that ended early, without a document or templates.
    app.ExitInstance();
    EXPECT_FALSE(GetAppRunFlags().RuntimeActive.load());
}

TEST_F(StartupChoiceTest, ChosenProjectIsOpenedWithTheTemplates) {
    // An empty settings section is enough for a project that opens.
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    g_answer = folder.Path("A.hmiprj").GetString();
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(g_shown, 1);
    ASSERT_NE(app.GetDocument(), nullptr);
    // Both paths are lowered, so a difference in letter case alone doesn't fail the test.
    EXPECT_EQ(app.GetDocument()->GetPathName().MakeLower(), folder.Path("A.hmiprj").MakeLower());
    EXPECT_TRUE(MsgConnect::GetPlatformData().Initialized);

    // Within a pair, the resource id, document class and view class are the same; only the frame
    // class differs between the main window and an own window.
    const struct {
        const char* name;
        CMultiDocTemplate* t;
        UINT id;
        CRuntimeClass *doc, *frame, *view;
    } templates[] = {
        {"screens", app.GetScreenTemplate(), 15102, RUNTIME_CLASS(CResourceSynoptic), RUNTIME_CLASS(CChildFrame),
         RUNTIME_CLASS(CSynopticView)},
        {"screens, own window", app.GetScreenTemplateNotMDI(), 15102, RUNTIME_CLASS(CResourceSynoptic),
         RUNTIME_CLASS(CChildNotMDIFrame), RUNTIME_CLASS(CSynopticView)},
        {"reports", app.GetReportTemplate(), 15005, RUNTIME_CLASS(CResourceEmbReport), RUNTIME_CLASS(CChildFrame),
         RUNTIME_CLASS(CEmbReportView)},
        {"reports, own window", app.GetReportTemplateNotMDI(), 15005, RUNTIME_CLASS(CResourceEmbReport),
         RUNTIME_CLASS(CChildNotMDIFrame), RUNTIME_CLASS(CEmbReportView)},
    };
    for (const auto& c : templates) {
        SCOPED_TRACE(c.name);
        // Ends the test on a missing template, before the lines below dereference it.
        ASSERT_NE(c.t, nullptr);
        EXPECT_EQ(c.t->m_nIDResource, c.id);
        EXPECT_EQ(c.t->m_pDocClass, c.doc);
        EXPECT_EQ(c.t->m_pFrameClass, c.frame);
        EXPECT_EQ(c.t->m_pViewClass, c.view);
    }
    CString ext;
    EXPECT_TRUE(app.GetReportTemplate()->GetDocString(ext, CDocTemplate::filterExt));
    EXPECT_EQ(ext, CString(u".hmirep"));
    EXPECT_FALSE(app.GetScreenTemplate()->GetDocString(ext, CDocTemplate::filterExt)) << "15102 is an icon only";

    // A screen the project keeps, shown in a window of its own and in the
    // main window through the templates.
    CResourceSynoptic screen;
    screen.SetTitle(u"Pumps");
    // One screen passes through both templates in turn. Each frame must be gone before the next is
    // made, or the view count would be 2 instead of 1.
    for (CMultiDocTemplate* t : {app.GetScreenTemplateNotMDI(), app.GetScreenTemplate()}) {
        CFrameWnd* frame = t->CreateNewFrame(&screen, nullptr);
        ASSERT_NE(frame, nullptr);
        // FALSE leaves the frame's visibility alone; the views still get their initial update.
        t->InitialUpdateFrame(frame, &screen, FALSE);
        ASSERT_EQ(screen.GetViewCount(), 1);
        EXPECT_TRUE(screen.GetView(0)->IsKindOf(RUNTIME_CLASS(CSynopticView)));
        EXPECT_EQ(static_cast<CSynopticView*>(screen.GetView(0))->GetSynoptic(), &screen);
        // Destroying the frame takes its view along, but the document must survive the loss of its
        // last view: it is a local object and the next turn uses it again.
        frame->DestroyWindow();
        EXPECT_EQ(screen.GetViewCount(), 0) << "the screen stays the project's";
    }

    // The pointers in the table above dangle from here on; only the application's getters may be
    // asked.
    app.ExitInstance();
    EXPECT_EQ(app.GetScreenTemplate(), nullptr);
    EXPECT_EQ(app.GetScreenTemplateNotMDI(), nullptr);
    EXPECT_EQ(app.GetReportTemplate(), nullptr);
    EXPECT_EQ(app.GetReportTemplateNotMDI(), nullptr);
}

bool g_redrawAtBox = false;
// Answers in the operator's place and notes the redraw state at the moment the box would appear,
// which is what the hook must have changed by then.
int RecordRedraw(HWND, const std::u16string&, const std::u16string&, UINT) {
    g_redrawAtBox = plat::DesktopRedrawEnabled();
    return IDOK;
}

TEST_F(StartupChoiceTest, MessageBoxSwitchesTheDesktopRedrawOnFirst) {
    plat::SetMessageBoxAnswerer(&RecordRedraw);
    SendMessageW(GetDesktopWindow(), WM_SETREDRAW, FALSE, 0);
    ASSERT_FALSE(plat::DesktopRedrawEnabled());
    EXPECT_EQ(AfxMessageBox(u"Check", MB_OK), IDOK);
    EXPECT_TRUE(g_redrawAtBox);
    // The runtime's own boxes go through the application too.
    SendMessageW(GetDesktopWindow(), WM_SETREDRAW, FALSE, 0);
    // Cleared so that the second box can't pass on the value the first one left.
    g_redrawAtBox = false;
    EXPECT_EQ(MessageBoxText(u"Check again", MB_OK, 0), IDOK);
    EXPECT_TRUE(g_redrawAtBox);
    plat::SetMessageBoxAnswerer(nullptr);
}

int g_fontChanges = 0;
// Stands for another program's window that listens for font changes.
LRESULT CALLBACK CountFontChanges(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_FONTCHANGE) ++g_fontChanges;
    return DefWindowProcW(h, m, w, l);
}

// Its own data root, so the font file in "\Windows" is this test's alone.
TEST(StartupFontTest, DisplayFontIsAddedAndRemovedEachTimeAnnounced) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("shmi_font_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Windows");
    fs::create_directories(root / "Plant");
    const char* data = std::getenv("SHMI_TEST_DATA");
    fs::copy_file(fs::path(data ? data : "tests/data") / "gdi" / "shmidig.fon", root / "Windows" / "DIGFONT.FON");
    // The temporary stream closes at the end of this statement, so the project is on disk before
    // the start reads it.
    std::ofstream(root / "Plant" / "A.hmiprj") << Section("ProjectSettings", "");
    plat::SetDataRoot(root.string());
    {
        // The inner scope destroys the application and the output window before the data root is
        // switched back and its folder deleted.
        apptest::OutputWindow output;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CountFontChanges;
        wc.lpszClassName = u"FontChangeCounter";
        RegisterClassW(&wc);
        // It has to be a top-level window, since broadcast messages don't reach child windows, and
        // it must exist before the start announces the font.
        HWND top =
            CreateWindowExW(0, u"FontChangeCounter", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        g_fontChanges = 0;
        CKivXCEApp app;
        app.SetProgramPath(ProgramName());
        app.SetInstanceMutexName(CString(plat::FromUtf8("Shmi_font_" + std::to_string(getpid()))));
        app.SetInstanceManagerName(CString(plat::FromUtf8("Font " + std::to_string(getpid()))));
        // Names the project, so no dialog opens. The path is taken from the data root and leads to
        // the file in "Plant" written above.
        app.SetCommandLine(u"\\Plant\\A.hmiprj");
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(g_fontChanges, 1) << "added and announced";
        app.ExitInstance();
        // The count runs on from the start: 1 after adding, 2 after removing.
        EXPECT_EQ(g_fontChanges, 2) << "removed and announced";
        DestroyWindow(top);
    }
    plat::SetDataRoot("");
    fs::remove_all(root);
    // This test has no fixture, so it resets the global flags itself.
    CGlobalData& g = GetGlobalData();
    g.m_bRunning = false;
    g.m_bStartupComplete = false;
    GetAppRunFlags().RuntimeActive = false;
}

}  // namespace
