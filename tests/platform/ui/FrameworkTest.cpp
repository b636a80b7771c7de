// The framework's window classes: message maps and their handler
// signatures, command routing through frame, view and document, the
// status bar layout, scroll views, framework dialogs with data exchange,
// and pop-up menus.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Document.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

#include <vector>

using namespace uitest;

namespace {

// Small window, document, view, frame and dialog classes whose handlers mostly do nothing but
// append a short text to g_calls. A test clears that log, sends, posts or injects something, and
// compares the whole vector, so a missing, extra or misrouted call fails alike. Modal dialogs
// block their caller, so their checks sit in a script that a timer starts from inside the loop.
// Message box and menu hooks are process-wide: the tests install them before use and set them back
// to null at the end. g_registered has to be filled before the message it names is sent.
UINT g_registered = 0;
std::vector<std::string> g_calls;

// Has a handler for several shapes of message-map entry, so that the arguments unpacked from
// wParam and lParam can be read back from the log.
class MapWnd : public CWnd {
public:
    int OnCreate(LPCREATESTRUCT cs) {
        // The base handler's result is passed back because a WM_CREATE answer of -1 would make the
        // window creation fail.
        g_calls.push_back("create " + plat::ToUtf8(cs->lpszName));
        return CWnd::OnCreate(cs);
    }
    void OnSize(UINT type, int cx, int cy) {
        g_calls.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnLButtonDown(UINT flags, CPoint p) {
        g_calls.push_back("down " + std::to_string(flags) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnTimer(UINT_PTR id) { g_calls.push_back("timer " + std::to_string(id)); }
    void OnKeyDown(UINT ch, UINT rep, UINT flags) {
        g_calls.push_back("key " + std::to_string(ch) + " " + std::to_string(rep) + " " + std::to_string(flags));
    }
    LRESULT OnProbe(WPARAM w, LPARAM l) {
        g_calls.push_back("probe " + std::to_string(w) + " " + std::to_string(l));
        // An answer that default handling would not give, so the test can tell that the handler's
        // result travels back through SendMessage.
        return 99;
    }
    LRESULT OnRegistered(WPARAM w, LPARAM) {
        g_calls.push_back("registered " + std::to_string(w));
        return 7;
    }
    void OnSave() { g_calls.push_back("save"); }
    void OnRange(UINT id) { g_calls.push_back("range " + std::to_string(id)); }
    void OnUpdateSave(CCmdUI* ui) {
        // Both settings differ from a fresh item, which is enabled and unchecked, so the test can
        // see that this handler ran.
        ui->Enable(FALSE);
        ui->SetCheck(1);
    }
    void OnButton() { g_calls.push_back("button"); }
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT kind) {
        g_calls.push_back("ctlcolor " + std::to_string(kind));
        // A stock brush needs no deletion, and its handle is the same on every request, which lets
        // the test compare the result with a second GetStockObject call.
        return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};

// The number behind g_registered is not known until the test has registered the message, so that
// entry names the variable and not a constant. The range entry takes in both ends: 205 is handled
// and 206 is not.
BEGIN_MESSAGE_MAP(MapWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_APP + 5, OnProbe)
ON_REGISTERED_MESSAGE(g_registered, OnRegistered)
ON_COMMAND(100, OnSave)
ON_UPDATE_COMMAND_UI(100, OnUpdateSave)
ON_COMMAND_RANGE(200, 205, OnRange)
ON_BN_CLICKED(300, OnButton)
END_MESSAGE_MAP()

TEST(Framework, ATemporaryDcStaysWhileOthersComeAndGo) {
    // A view's OnDraw gets a temporary CDC and paints through more of them.
    HDC outer = CreateCompatibleDC(nullptr);
    // The pointer comes from the framework's table of temporary wrappers. The test does not own it
    // and must not delete it.
    CDC* held = CDC::FromHandle(outer);
    std::vector<HDC> inner;
    // All hundred DCs stay alive during this loop, so the table has to grow without moving or
    // dropping the wrapper already handed out.
    for (int i = 0; i < 100; ++i) {
        inner.push_back(CreateCompatibleDC(nullptr));
        CDC::FromHandle(inner.back());
    }
    EXPECT_EQ(held->GetSafeHdc(), outer);
    // The DCs are deleted by handle, behind the backs of their wrappers, which leaves a hundred
    // stale entries for the next lookup to deal with.
    for (HDC dc : inner) DeleteDC(dc);
    HDC later = CreateCompatibleDC(nullptr);
    CDC::FromHandle(later);  // drops those whose DC is gone
    // The same live handle must still give the very same object, so the clearing may touch none
    // but the entries whose DC is gone.
    EXPECT_EQ(CDC::FromHandle(outer), held);
    DeleteDC(later);
    DeleteDC(outer);
}

TEST(Framework, MessageMapsCallHandlersWithTheirArguments) {
    // Must come before the case table below, which copies the value of g_registered when it is
    // built.
    g_registered = RegisterWindowMessageW(u"FrameworkTestMessage");
    g_calls.clear();
    MapWnd w;
    // A popup without border or caption has a client area as large as its window, which the size
    // check after MoveWindow relies on.
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"mapped", WS_POPUP | WS_VISIBLE, CRect(0, 0, 120, 80), nullptr, 0));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    struct Case {
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        std::string call;
    };
    // Coordinates are signed: -3 is packed as the word 0xFFFD and must come out as -3, not 65533.
    // For the key, the low word of lParam is the repeat count 1 and the high word 0x3C is the
    // flags, 60; VK_F2 is 0x71, or 113. A handled WM_COMMAND answers 1 and an unhandled one 0. The
    // control colour kind counts from WM_CTLCOLORMSGBOX, so the edit message gives 1.
    const Case cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, static_cast<WORD>(-3)), 0, "down 1 5,-3"},
        {WM_TIMER, 42, 0, 0, "timer 42"},
        {WM_KEYDOWN, VK_F2, MAKELPARAM(1, 0x3C), 0, "key 113 1 60"},
        {WM_APP + 5, 3, 4, 99, "probe 3 4"},
        {g_registered, 8, 0, 7, "registered 8"},
        {WM_COMMAND, MAKEWPARAM(100, 0), 0, 1, "save"},
        {WM_COMMAND, MAKEWPARAM(203, 0), 0, 1, "range 203"},
        {WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), 1, 1, "button"},
        {WM_CTLCOLOREDIT, 0, 0, reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)), "ctlcolor 1"},
        {WM_COMMAND, MAKEWPARAM(206, 0), 0, 0, ""},  // outside the range: default handling
    };
    for (const Case& c : cases) {
        g_calls.clear();
        // SendMessage returns after the handler has run, so the log can be read without pumping
        // messages.
        EXPECT_EQ(w.SendMessage(c.message, c.w, c.l), c.result) << c.call;
        EXPECT_EQ(g_calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
    g_calls.clear();
    // The position stays the same and the size changes, giving one WM_SIZE with type 0,
    // SIZE_RESTORED.
    w.MoveWindow(0, 0, 150, 90);
    EXPECT_EQ(g_calls, std::vector<std::string>{"size 0 150x90"});

    CCmdUI ui;
    ui.m_nID = 100;
    // The second argument asks for the item to be disabled when no command handler exists. It has
    // no effect here, since the update handler decides; the next two items depend on it.
    EXPECT_TRUE(ui.DoUpdate(&w, TRUE));
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 1);
    CCmdUI other;
    other.m_nID = 201;  // a command handler but no update handler: enabled
    other.DoUpdate(&w, TRUE);
    EXPECT_TRUE(other.m_bEnabled);
    CCmdUI none;
    none.m_nID = 999;
    none.DoUpdate(&w, TRUE);
    EXPECT_FALSE(none.m_bEnabled) << "nobody handles it";

    w.DestroyWindow();
    EXPECT_EQ(w.m_hWnd, nullptr) << "the object let go of its window";
}

// ---- Frame, view, document ---------------------------------------------------------

int g_viewsAlive = 0;

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    // The document lives on the test's stack. With automatic deletion it would delete itself when
    // its last view goes, and the view count is still read after that.
    TestDoc() { m_bAutoDelete = FALSE; }
    void OnDocCommand() { g_calls.push_back("doc"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(501, OnDocCommand)
ON_COMMAND(502, OnDocCommand)
END_MESSAGE_MAP()

class TestView : public CScrollView {
    DECLARE_DYNCREATE(TestView)
public:
    // The framework creates and deletes the view, so the test has no pointer of its own to check
    // at the end; this count shows whether the object really went.
    TestView() { ++g_viewsAlive; }
    ~TestView() override { --g_viewsAlive; }
    void OnDraw(CDC* dc) override {
        RECT r{0, 0, 50, 50};
        dc->FillSolidRect(&r, RGB(255, 0, 0));
        // The viewport origin is the negated scroll position, so the log shows how far the drawing
        // was shifted.
        g_calls.push_back("draw " + std::to_string(dc->GetViewportOrg().y));
    }
    void OnUpdate(CView*, LPARAM hint, CObject*) override { g_calls.push_back("update " + std::to_string(hint)); }
    void OnViewCommand() { g_calls.push_back("view"); }
    DECLARE_MESSAGE_MAP()
};
// Lets the frame create the view from its runtime class, which is all that the create context
// carries.
IMPLEMENT_DYNCREATE(TestView, CScrollView)
BEGIN_MESSAGE_MAP(TestView, CScrollView)
ON_COMMAND(500, OnViewCommand)
ON_COMMAND(501, OnViewCommand)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
public:
    void OnFrameCommand() { g_calls.push_back("frame"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_COMMAND(500, OnFrameCommand)
ON_COMMAND(502, OnFrameCommand)
ON_COMMAND(503, OnFrameCommand)
END_MESSAGE_MAP()

TEST(Framework, FrameRoutesCommandsToViewThenDocumentThenItself) {
    // Declared before the frame is made and destroyed after it, so the view never refers to a
    // document that is gone.
    TestDoc doc;
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(TestView);
    ctx.m_pCurrentDoc = &doc;
    // On the heap because the frame deletes itself when its window is destroyed; a frame on the
    // stack would be freed wrongly.
    auto* frame = new TestFrame;
    ASSERT_TRUE(
        frame->Create(nullptr, u"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, nullptr, 0, &ctx));
    auto* view = dynamic_cast<TestView*>(frame->GetActiveView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetDocument(), &doc);
    EXPECT_EQ(doc.GetViewCount(), 1);

    // The ids overlap on purpose. View and frame both map 500, view and document both map 501,
    // document and frame both map 502, so each shared id settles one pair in the order. 503 is
    // mapped by the frame alone and must get past the other two.
    const struct {
        UINT id;
        const char* handler;
    } routes[] = {{500, "view"}, {501, "view"}, {502, "doc"}, {503, "frame"}};
    for (const auto& r : routes) {
        g_calls.clear();
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(r.id, 0), 0);
        EXPECT_EQ(g_calls, std::vector<std::string>{r.handler}) << r.id;
    }
    g_calls.clear();
    // A null sender means that no view is left out of the update; 5 is the hint handed through to
    // OnUpdate.
    doc.UpdateAllViews(nullptr, 5);
    EXPECT_EQ(g_calls, std::vector<std::string>{"update 5"});

    // The status bar sits at the bottom; the view takes the rest.
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    // The separator makes pane 0, the message pane, so id 111 is at index 2.
    const UINT ids[] = {ID_SEPARATOR, 110, 111};
    bar.SetIndicators(ids, 3);
    bar.SetPaneInfo(1, 110, SBPS_NORMAL, 40);
    bar.SetPaneText(0, u"Ready");
    EXPECT_EQ(bar.CommandToIndex(111), 2);
    // The bar was created after the frame had given its view the space, so the layout must be
    // worked out again before the rectangles are compared.
    frame->RecalcLayout();
    CRect vr, br, fr;
    view->GetWindowRect(&vr);
    bar.GetWindowRect(&br);
    frame->GetClientRect(&fr);
    EXPECT_EQ(vr.bottom, br.top);
    // One rectangle is in screen and the other in client coordinates. They can be compared because
    // the frame is a borderless popup at 0,0.
    EXPECT_EQ(br.bottom, fr.bottom);
    EXPECT_EQ(vr.Height() + br.Height(), fr.Height());
    CRect p0, p1;
    bar.GetItemRect(0, &p0);
    bar.GetItemRect(1, &p1);
    EXPECT_GT(p0.Width(), p1.Width()) << "the message pane stretches";
    EXPECT_EQ(bar.GetPaneText(0), CString(u"Ready"));

    // Scrolling moves the drawing by the position.
    view->SetScrollSizes(MM_TEXT, CSize(400, 1000), CSize(400, 100), CSize(10, 10));
    view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    // One line of 10 and one page of 100, as set in the scroll sizes.
    EXPECT_EQ(view->GetScrollPosition().y, 110);
    view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    CRect vc;
    view->GetClientRect(&vc);
    EXPECT_EQ(view->GetScrollPosition().y, 1000 - vc.Height()) << "no further than the end";
    g_calls.clear();
    view->Invalidate();
    plat::PaintAll();
    ASSERT_FALSE(g_calls.empty());
    // The last entry is taken because the log may hold more than one paint. With a client height
    // of 280, for example, the end position is 720 and the origin -720.
    EXPECT_EQ(g_calls.back(), "draw " + std::to_string(-(1000 - vc.Height())));

    // The bar is a stack object whose window is a child of the frame, so it is taken down before
    // its parent.
    bar.DestroyWindow();
    frame->DestroyWindow();  // deletes the frame and its view
    EXPECT_EQ(g_viewsAlive, 0);
    EXPECT_EQ(doc.GetViewCount(), 0);
}

// ---- Dialog with data exchange ----------------------------------------------------------

enum : WORD { kCount = 10, kName, kOn, kA, kB, kList };

// The members start with values that differ from those of empty controls, so the script can see
// that they were carried in. DoModal needs script to be set first, since OnTimer calls it without
// a check.
class TestDialog : public CDialog {
public:
    TestDialog(LPCDLGTEMPLATE t) : CDialog(t, nullptr) {}
    int m_count = 5;
    CString m_name = CString(u"pump");
    int m_on = 1;
    // An index within the radio group, not a control id: 0 is kA and 1 is kB.
    int m_choice = 1;
    int m_index = 2;
    std::function<void(HWND)> script;
    CListBox m_list;
    BOOL OnInitDialog() override {
        // A control object of its own class, bound to the dialog's control.
        m_list.SubclassDlgItem(kList, this);
        for (const char16_t* s : {u"a", u"b", u"c"}) m_list.AddString(s);
        // The base class carries the members into the controls here, so the list must already be
        // filled: index 2 could not be selected in an empty list.
        CDialog::OnInitDialog();
        // The script has to wait for the modal loop. By the time the timer fires, this method has
        // returned and the dialog is running.
        SetTimer(1, 10);
        return TRUE;
    }
    // Runs in both directions: members to controls at the start, controls to members on OK. Each
    // DDV check follows the DDX line of its own field, because a failed check sends the focus to
    // the control exchanged last. A failure ends the exchange.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kCount, m_count);
        DDV_MinMaxInt(dx, m_count, 0, 100);
        DDX_Text(dx, kName, m_name);
        DDV_MaxChars(dx, m_name, 8);
        DDX_Check(dx, kOn, m_on);
        // Names the first button of the group; the exchange finds the others by walking to the
        // next control with WS_GROUP.
        DDX_Radio(dx, kA, m_choice);
        DDX_LBIndex(dx, kList, m_index);
    }
    void OnTimer(UINT_PTR) {
        // Stopped before the script runs, so that a message loop inside it cannot start the script
        // again.
        KillTimer(1);
        script(m_hWnd);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Framework, DialogExchangesDataAndRefusesBadInput) {
    // kB is written out without WS_TABSTOP and has no WS_GROUP, which keeps it in the group that
    // kA opens. WS_GROUP on the list box closes that group.
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const std::vector<WORD> t =
        plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 160, 100, u"Settings", 8, u"Tahoma",
                                  {{child | WS_BORDER, 5, 5, 60, 12, kCount, u"Edit", u""},
                                   {child | WS_BORDER, 5, 20, 60, 12, kName, u"Edit", u""},
                                   {child | BS_AUTOCHECKBOX, 5, 35, 60, 10, kOn, u"Button", u"On"},
                                   {child | WS_GROUP | BS_AUTORADIOBUTTON, 5, 50, 60, 10, kA, u"Button", u"A"},
                                   {WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 5, 62, 60, 10, kB, u"Button", u"B"},
                                   {child | WS_GROUP | WS_BORDER, 80, 5, 60, 40, kList, u"ListBox", u""},
                                   {child | BS_DEFPUSHBUTTON, 80, 80, 40, 14, IDOK, u"Button", u"OK"}});
    TestDialog dlg(reinterpret_cast<LPCDLGTEMPLATE>(t.data()));
    // The hook is a plain function and cannot capture, hence the static; it is emptied so that a
    // repeated run starts from zero boxes.
    static std::vector<std::u16string> boxes;
    boxes.clear();
    plat::SetMessageBoxAnswerer([](HWND, const std::u16string& text, const std::u16string&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    dlg.script = [](HWND h) {
        // The members came into the controls.
        EXPECT_EQ(TextOf(GetDlgItem(h, kCount)), u"5");
        EXPECT_EQ(TextOf(GetDlgItem(h, kName)), u"pump");
        EXPECT_EQ(IsDlgButtonChecked(h, kOn), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(h, kB), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(SendDlgItemMessageW(h, kList, LB_GETCURSEL, 0, 0), 2);
        // A count that is not a number is refused; the dialog stays.
        SetDlgItemTextW(h, kCount, u"12x");
        // Sent, not posted, so the refusal with its message box and focus change is over when the
        // next line checks it.
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDOK)));
        EXPECT_TRUE(IsWindowVisible(h));
        EXPECT_EQ(GetFocus(), GetDlgItem(h, kCount)) << "the focus goes to the bad field";
        // Fixed by the operator: the count typed anew, and A chosen.
        SetDlgItemTextW(h, kCount, u"");
        // These keys reach the count field because the refusal left the focus there. The virtual
        // key codes of digits equal their characters.
        for (UINT k : {UINT('4'), UINT('2')}) {
            plat::InjectKey(k, true);
            plat::InjectKey(k, false);
        }
        RECT r;
        GetWindowRect(GetDlgItem(h, kA), &r);
        plat::InjectMouse(WM_LBUTTONDOWN, r.left + 3, r.top + 3);
        plat::InjectMouse(WM_LBUTTONUP, r.left + 3, r.top + 3);
        // Injected input waits in the queue until the script returns, then is taken in order:
        // digits, click, Return. Return presses the default button, so OK sees 42 and A.
        plat::InjectKey(VK_RETURN, true);
        plat::InjectKey(VK_RETURN, false);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // One box for the refused 12x and none for the second OK.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Please enter an integer.");
    EXPECT_EQ(dlg.m_count, 42);
    EXPECT_EQ(dlg.m_choice, 0);
    EXPECT_EQ(dlg.m_name, CString(u"pump"));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    plat::SetMessageBoxAnswerer(nullptr);
}

// A dialog made without a parent belongs to the main window: a press on
// the panel behind it (a drag begun as it opened) neither hides it behind
// the panel nor takes its keys, so Escape still ends its loop.
class ScriptDialog : public CDialog {
public:
    explicit ScriptDialog(LPCDLGTEMPLATE t) : CDialog(t, nullptr) {}
    std::function<void(HWND)> script;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 10);
        return TRUE;
    }
    // Timer 1 runs the script; timer 2 is a time limit of three seconds that keeps a failing test
    // from hanging in DoModal. IDABORT differs from the expected IDCANCEL, so the caller's check
    // fails as well.
    void OnTimer(UINT_PTR id) {
        KillTimer(id);
        if (id == 1) {
            script(m_hWnd);
            SetTimer(2, 3000);
            return;
        }
        // Still open: the test says so and ends it itself.
        ADD_FAILURE() << "Escape did not end the dialog";
        EndDialog(IDABORT);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ScriptDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Framework, AParentlessDialogStaysAboveThePanelAndEndsOnEscape) {
    HWND panel = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400);
    ASSERT_TRUE(panel);
    CWinApp app(u"Viewer");
    // The panel was made without a CWnd, so a wrapper is looked up for it. The main window is what
    // a dialog without a parent takes as its owner.
    app.m_pMainWnd = CWnd::FromHandle(panel);
    const std::vector<WORD> t = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_SETFONT, 10, 10, 100, 60, u"Filter", 8, u"Tahoma",
        {{WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 5, 80, 12, 100, u"Edit", u""},
         {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 30, 40, 14, IDCANCEL, u"Button", u"Cancel"}});
    ScriptDialog dlg(reinterpret_cast<LPCDLGTEMPLATE>(t.data()));
    dlg.script = [panel](HWND h) {
        EXPECT_FALSE(IsWindowEnabled(panel)) << "the panel takes input beside its dialog";
        // A drag across the panel, then Escapes at once.
        RECT d;
        GetWindowRect(h, &d);
        // Forty pixels beyond the dialog's lower right corner, so the press lands on the panel.
        // The drag then moves in five steps of 10 to x + 50, y - 50, where the button is released.
        const int x = d.right + 40, y = d.bottom + 40;
        plat::InjectMouse(WM_LBUTTONDOWN, x, y);
        for (int k = 1; k <= 5; ++k) plat::InjectMouse(WM_MOUSEMOVE, x + 10 * k, y - 10 * k);
        plat::InjectMouse(WM_LBUTTONUP, x + 50, y - 50);
        // Both presses are queued before the loop takes either; the first ends the dialog.
        for (int i = 0; i < 2; ++i) {
            plat::InjectKey(VK_ESCAPE, true);
            plat::InjectKey(VK_ESCAPE, false);
        }
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(panel));
    EXPECT_EQ(GetActiveWindow(), panel) << "the panel does not take input again";
    Drain();  // the second Escape is the panel's
    // Cleared while the window still exists, so the application does not keep a pointer to the
    // wrapper of a destroyed window.
    app.m_pMainWnd = nullptr;
    DestroyWindow(panel);
}

// ---- Menus ------------------------------------------------------------------------------

TEST(Framework, PopupMenuChoicesBecomeCommands) {
    g_calls.clear();
    MapWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"menu owner", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 100, u"Save");
    menu.AppendMenu(MF_SEPARATOR);
    CMenu sub;
    sub.CreatePopupMenu();
    sub.AppendMenu(MF_STRING, 202, u"Second");
    sub.AppendMenu(MF_STRING | MF_GRAYED, 203, u"Grey");
    // Detach gives the handle up to the parent menu, which destroys its submenus along with
    // itself. Otherwise the destructor of sub would destroy it too.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), u"More");
    EXPECT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_EQ(menu.GetSubMenu(2)->GetMenuItemID(0), 202u);
    // The search by command starts at the top menu and must go down into the submenu to find 203.
    EXPECT_EQ(menu.GetMenuState(203, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    menu.CheckMenuItem(100, MF_CHECKED);
    EXPECT_EQ(menu.GetMenuState(100, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));

    static UINT pick = 0;
    plat::SetPopupMenuChooser([](HMENU, int, int) { return pick; });
    // With TPM_RETURNCMD the choice is the return value and nothing is posted; without it the call
    // answers TRUE and the command goes to the owner. The ids 202 and 204 lie in the range MapWnd
    // handles, so a command posted by mistake would show up in the log as a range call.
    const struct {
        UINT pick;
        UINT flags;
        BOOL result;
        std::vector<std::string> calls;
    } cases[] = {
        {202, TPM_RETURNCMD, 202, {}},
        {203, TPM_RETURNCMD, 0, {}},  // greyed: not chosen
        {999, TPM_RETURNCMD, 0, {}},  // not in the menu
        {0, 0, TRUE, {}},  // dismissed
        {100, 0, TRUE, {"save"}},  // posted as WM_COMMAND
        {204, 0, TRUE, {}},  // not in the menu: nothing posted
    };
    for (const auto& c : cases) {
        pick = c.pick;
        g_calls.clear();
        EXPECT_EQ(menu.TrackPopupMenu(c.flags, 10, 10, &w), c.result) << c.pick;
        // A posted command does not reach the handler until the queue is pumped.
        Drain();
        EXPECT_EQ(g_calls, c.calls) << c.pick;
    }
    plat::SetPopupMenuChooser(nullptr);
    // The handle is copied first because DestroyMenu clears the one in the object.
    HMENU h = menu.m_hMenu;
    menu.DestroyMenu();
    EXPECT_FALSE(IsMenu(h));
}

}  // namespace
