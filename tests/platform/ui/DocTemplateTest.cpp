// Document templates: the document string's fields, documents, frames and
// views made from the template's classes, the initial update, a file that
// does not open, and the message box routed through the application.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the string table while a test runs. Template fields are parted by \n and are found
// by position, so an empty field still needs its \n. An id that is not listed, such as 15102,
// gives an empty string.
CString Strings(UINT id) {
    switch (id) {
    case 15005:
        // The leading \n makes field 0, the window title, empty: asking for it fails although the
        // string exists. The rest follow in index order, so docName is field 1, filterName field 3
        // and filterExt field 4.
        return CString(u"\nSolvane HMI\nSolvane HMI\nSolvane HMI Embedded Report Files (*.hmirep)\n.hmirep\n"
                       u"Solvane HMI.EmbeddedReportDocument\nSolvane HMI.EmbeddedReportDocument");
    // Only two fields: the window title "Trend window" and the document name "Trend". The name is
    // also the stem of a new document's title, and later fields are past the end.
    case 300: return CString(u"Trend window\nTrend");
    case 400: return CString(u"Are you sure?");
    default: return CString();
    }
}

// Counts the initial updates of every TestView. SetUp sets it back to 0, so the numbers expected
// in a test are its own.
int g_initialUpdates = 0;

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    // A path containing "missing" is refused before the base class sees it, which gives the tests
    // an open that fails without needing a broken file.
    BOOL OnOpenDocument(LPCTSTR path) override {
        if (std::u16string(path).find(u"missing") != std::u16string::npos) return FALSE;
        return CDocument::OnOpenDocument(path);
    }
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
    DECLARE_DYNCREATE(TestView)
public:
    void OnDraw(CDC*) override {}
    // Counts without calling the base class, so the counter is the one trace an initial update
    // leaves here.
    void OnInitialUpdate() override { ++g_initialUpdates; }
};
IMPLEMENT_DYNCREATE(TestView, CView)

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)
};
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)

class TemplateTest : public ::testing::Test {
protected:
    // The loader is shared by the process, so it is set before a test builds its templates and
    // taken out again in TearDown, where later tests no longer see it.
    void SetUp() override {
        plat::SetStringResourceLoader(&Strings);
        g_initialUpdates = 0;
    }
    void TearDown() override { plat::SetStringResourceLoader(nullptr); }
};

TEST_F(TemplateTest, DocStringFieldsComeFromTheResourceString) {
    CMultiDocTemplate report(15005, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    const struct {
        CDocTemplate::DocStringIndex index;
        BOOL found;
        const char16_t* text;
    } cases[] = {
        {CDocTemplate::windowTitle, FALSE, u""},
        {CDocTemplate::docName, TRUE, u"Solvane HMI"},
        {CDocTemplate::filterName, TRUE, u"Solvane HMI Embedded Report Files (*.hmirep)"},
        {CDocTemplate::filterExt, TRUE, u".hmirep"},
        {CDocTemplate::regFileTypeName, TRUE, u"Solvane HMI.EmbeddedReportDocument"},
    };
    for (const auto& c : cases) {
        // Starting from "old" shows that a field that is not found also clears the text: the
        // windowTitle case expects FALSE and an empty string, not "old".
        CString text(u"old");
        EXPECT_EQ(report.GetDocString(text, c.index), c.found) << c.index;
        EXPECT_EQ(text, CString(c.text)) << c.index;
    }
    // An id with no string (an icon only): every field is empty.
    CMultiDocTemplate icon(15102, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    CString text;
    EXPECT_FALSE(icon.GetDocString(text, CDocTemplate::filterExt));
    // Fewer fields than asked for.
    CMultiDocTemplate shortOne(300, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    // Id 300 has fields 0 and 1 only. docName is field 1 and gives "Trend"; regFileTypeId is field
    // 5 and is not there.
    EXPECT_TRUE(shortOne.GetDocString(text, CDocTemplate::docName));
    EXPECT_EQ(text, CString(u"Trend"));
    EXPECT_FALSE(shortOne.GetDocString(text, CDocTemplate::regFileTypeId));
}

TEST_F(TemplateTest, NewFrameHasAViewOfTheClassForTheDocument) {
    CMultiDocTemplate t(300, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    // A document made elsewhere (a project's screen) and kept by its owner.
    TestDoc doc;
    // The document lives on the stack. With auto-delete left on, losing its last view would make
    // it delete itself, which must not happen to an object that new did not make.
    doc.m_bAutoDelete = FALSE;
    doc.SetTitle(u"Pumps");
    CFrameWnd* frame = t.CreateNewFrame(&doc, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(TestFrame)));
    EXPECT_EQ(frame->m_nIDHelp, 300u);
    ASSERT_EQ(doc.GetViewCount(), 1);
    CView* view = doc.GetView(0);
    EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(TestView)));
    EXPECT_EQ(::GetParent(view->GetSafeHwnd()), frame->GetSafeHwnd());
    EXPECT_EQ(::GetDlgCtrlID(view->GetSafeHwnd()), AFX_IDW_PANE_FIRST);
    EXPECT_FALSE(::IsWindowVisible(frame->GetSafeHwnd()));

    // Not visible: the view becomes active, nothing is updated or shown; the
    // caller sends the initial update itself.
    t.InitialUpdateFrame(frame, &doc, FALSE);
    EXPECT_EQ(frame->GetActiveView(), view);
    EXPECT_EQ(g_initialUpdates, 0);
    EXPECT_FALSE(::IsWindowVisible(frame->GetSafeHwnd()));
    EXPECT_EQ(uitest::TextOf(frame->GetSafeHwnd()), u"Pumps - Trend window") << "the document's title first";
    // The call with FALSE left the counter at 0, so this message to the frame's descendants brings
    // it to 1. The next InitialUpdateFrame, with TRUE, sends the update itself and makes it 2.
    frame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    EXPECT_EQ(g_initialUpdates, 1);
    t.InitialUpdateFrame(frame, &doc, TRUE);
    EXPECT_EQ(g_initialUpdates, 2);
    EXPECT_TRUE(::IsWindowVisible(frame->GetSafeHwnd()));

    frame->DestroyWindow();
    EXPECT_EQ(doc.GetViewCount(), 0) << "the view went with its frame; the owner's document stays";
    EXPECT_EQ(t.GetDocumentCount(), 0) << "a document the template did not make is not its";
}

TEST_F(TemplateTest, OpenDocumentFileMakesDocumentFrameAndView) {
    CMultiDocTemplate t(300, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    // The visible argument is left at its default, so the frame is shown and the view gets its
    // initial update within this one call.
    CDocument* doc = t.OpenDocumentFile(u"\\Project\\Pumps.hmiscr");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(TestDoc)));
    EXPECT_EQ(doc->GetDocTemplate(), &t);
    EXPECT_EQ(doc->GetPathName(), CString(u"\\Project\\Pumps.hmiscr"));
    EXPECT_EQ(t.GetDocumentCount(), 1);
    POSITION pos = t.GetFirstDocPosition();
    EXPECT_EQ(t.GetNextDoc(pos), doc);
    EXPECT_EQ(pos, nullptr);
    ASSERT_EQ(doc->GetViewCount(), 1);
    EXPECT_EQ(g_initialUpdates, 1) << "a visible frame updates its view";
    CFrameWnd* frame = doc->GetView(0)->GetParentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(::IsWindowVisible(frame->GetSafeHwnd()));

    // A new document gets the template's default title.
    CDocument* fresh = t.OpenDocumentFile(nullptr, FALSE);
    ASSERT_NE(fresh, nullptr);
    // The number counts untitled documents, not open ones: Pumps.hmiscr is already open, and yet
    // the first new document is "Trend1".
    EXPECT_EQ(fresh->GetTitle(), CString(u"Trend1"));
    EXPECT_EQ(t.GetDocumentCount(), 2);

    // Closing the frame takes its view and, with it, the document, which
    // leaves the template.
    frame->DestroyWindow();
    EXPECT_EQ(t.GetDocumentCount(), 1);

    // A file that does not open leaves nothing behind.
    const size_t windows = [] {
        size_t n = 0;
        for (HWND h = ::GetTopWindow(nullptr); h; h = ::GetWindow(h, GW_HWNDNEXT)) ++n;
        return n;
    }();
    // Compared by number of top-level windows, because a frame made for the failed document would
    // show up there even though no pointer to it comes back. The hidden frame of fresh is in both
    // counts.
    EXPECT_EQ(t.OpenDocumentFile(u"\\missing.hmiscr"), nullptr);
    EXPECT_EQ(t.GetDocumentCount(), 1);
    size_t after = 0;
    for (HWND h = ::GetTopWindow(nullptr); h; h = ::GetWindow(h, GW_HWNDNEXT)) ++after;
    EXPECT_EQ(after, windows) << "its frame is gone";
    fresh->GetView(0)->GetParentFrame()->DestroyWindow();
    EXPECT_EQ(t.GetDocumentCount(), 0);
}

TEST_F(TemplateTest, ClassesThatDoNotFitMakeNothing) {
    // A view class as document, a document class as frame.
    CMultiDocTemplate wrongDoc(300, RUNTIME_CLASS(TestView), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    EXPECT_EQ(wrongDoc.OpenDocumentFile(nullptr), nullptr);
    CMultiDocTemplate wrongFrame(300, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestView));
    EXPECT_EQ(wrongFrame.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(wrongFrame.GetDocumentCount(), 0);
    TestDoc doc;
    EXPECT_EQ(wrongFrame.CreateNewFrame(&doc, nullptr), nullptr);
}

// A document outlives its template: it only forgets the template.
TEST_F(TemplateTest, DocumentsForgetADeletedTemplate) {
    auto* t = new CMultiDocTemplate(300, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    // Makes a document alone, with no frame or view. Nothing closes it by itself, so the test
    // deletes it, after the template is gone.
    CDocument* doc = t->CreateNewDocument();
    ASSERT_NE(doc, nullptr);
    delete t;
    EXPECT_EQ(doc->GetDocTemplate(), nullptr);
    delete doc;
}

struct BoxSeen {
    std::u16string text, caption;
    UINT type = 0;
};
BoxSeen g_box;
// Takes the place of the box on the screen and keeps only the last call. IDNO is a reply the
// caller can tell from a default such as IDOK or 0.
int Answer(HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
    g_box = {text, caption, type};
    return IDNO;
}

class HookedApp : public CWinApp {
public:
    HookedApp() : CWinApp(u"Hooked") {}
    // Records the prompt and then lets the base class go on, so the same call also reaches Answer
    // and the test can check both ends of the path.
    int DoMessageBox(LPCWSTR prompt, UINT type, UINT id) override {
        prompts.push_back(prompt);
        ids.push_back(id);
        return CWinApp::DoMessageBox(prompt, type, id);
    }
    std::vector<std::u16string> prompts;
    std::vector<UINT> ids;
};

TEST_F(TemplateTest, AfxMessageBoxGoesThroughTheApplication) {
    plat::SetMessageBoxAnswerer(&Answer);
    {
        // The application lives only within this block, so it is gone before the answerer is taken
        // out. Both calls below must pass through its DoMessageBox, and the second one's id 400
        // must have become its text by then.
        HookedApp app;
        EXPECT_EQ(AfxMessageBox(u"Stop?", MB_YESNO), IDNO);
        EXPECT_EQ(AfxMessageBox(400, MB_YESNO | MB_ICONQUESTION), IDNO);
        ASSERT_EQ(app.prompts.size(), 2u);
        EXPECT_EQ(app.prompts[1], u"Are you sure?");
        EXPECT_EQ(app.ids[1], 400u) << "the prompt's id is its help id";
        EXPECT_EQ(g_box.caption, u"Hooked");
        EXPECT_EQ(g_box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    }
    plat::SetMessageBoxAnswerer(nullptr);
}

}  // namespace
