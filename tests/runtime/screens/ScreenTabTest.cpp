// The tab control: other screens as pages, switched by clicks on the tabs
// posted to a real view and by Ctrl+Page keys; layout, persistence.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WindowTable.h"
#include "platform/mfc/File.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/controls/DrawTabObj.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Golden.h"
#include "tests/common/PumpUntil.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/StoredForms.h"

#include <map>
#include <memory>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x1000);

struct TabProject : screentest::StubScreenProject {
    TabProject() : StubScreenProject(nullptr, u"\\Proj\\") {}
};

const char* kPageA = R"X(<General ID="2" SizeX="200" SizeY="100"/><BackGround BkColor="8421631"/>
<ListSynopticDraw><child><object>base</object>
<type x="10" y="10" width="50" height="30" fill="rgb(0,0,255)" stroke="rgb(0,0,0)" stroke-width="1">rect</type>
<Name>Blue</Name></child></ListSynopticDraw>)X";

const char* kPageB = R"X(<General ID="3" SizeX="100" SizeY="100"/><BackGround BkColor="8454016"/>
<ListSynopticDraw><child><object>base</object>
<type x="50" y="50" width="40" height="40" fill="rgb(255,255,0)" stroke="rgb(0,0,0)" stroke-width="1">ellipse</type>
<Name>Sun</Name></child></ListSynopticDraw>)X";

const char* kTabs = R"X(<General ID="1" SizeX="260" SizeY="200"/><BackGround BkColor="16777215"/>
<Style FitInWindow="0"/>
<ListSynopticDraw><child><object>TabObj</object>
<TabObj x="10" y="10" width="240" height="180" fill="rgb(192,192,192)" stroke="rgb(0,0,0)" stroke-width="1"/>
<border>3</border><style ImageList=""/><Screens n0="PageA" n1="PageB"/>
<Name>Tabs</Name></child></ListSynopticDraw>)X";

HBITMAP Paint(CResourceSynoptic& screen) {
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, screen.SizeX, screen.SizeY);
    ReleaseDC(nullptr, screenDc);
    HGDIOBJ old = SelectObject(dc, bmp);
    screen.PaintScreen(dc, RECT{0, 0, screen.SizeX, screen.SizeY});
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

struct TabFixture {
    TabFixture() : files("screentabs") {
        RegisterDrawObjectKinds();
        files.Write("PageA.hmiscr", XmlFile(kPageA));
        files.Write("PageB.hmiscr", XmlFile(kPageB));
        files.Write("Tabs.hmiscr", XmlFile(kTabs));
        for (const char* name : {"PageA", "PageB", "Tabs"})
            project.screens[name] = std::make_unique<CResourceSynoptic>(kProject, CString(name),
                                                                        files.Windows(std::string(name) + ".hmiscr"));
        SetScreenProject(&project);
    }
    ~TabFixture() { SetScreenProject(nullptr); }
    CResourceSynoptic& Tabs() { return *project.screens["Tabs"]; }
    CDrawTabObj* Control() {
        for (CDrawObj* o : Tabs().GetObjects())
            if (auto* t = dynamic_cast<CDrawTabObj*>(o)) return t;
        return nullptr;
    }
    screentest::Running running;
    ScreenFiles files;
    TabProject project;
};

POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(TabControl, PostedClicksAndKeysSwitchThePages) {
    TabFixture f;
    CResourceSynoptic& screen = f.Tabs();
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    CCreateContext ctx;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    ctx.m_pCurrentDoc = &screen;
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(
        frame->Create(nullptr, u"Tabs", WS_POPUP | WS_VISIBLE, CRect(0, 0, 260, 200), nullptr, nullptr, 0, &ctx));
    auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
    frame->InitialUpdateFrame(&screen, TRUE);
    ASSERT_NE(view, nullptr);
    CDrawTabObj* tabs = f.Control();
    ASSERT_NE(tabs, nullptr);

    // The first paint builds the pages and shows the first one.
    EXPECT_EQ(tabs->GetPageCount(), 0);
    HBITMAP first = Paint(screen);
    ASSERT_EQ(tabs->GetPageCount(), 2);
    EXPECT_EQ(tabs->GetCurrentIndex(), 0);
    EXPECT_TRUE(tabs->IsPageStarted(0));
    EXPECT_FALSE(tabs->IsPageStarted(1)) << "a page never shown costs no run time";
    EXPECT_EQ(testgolden::CompareGolden(first, "screens/tabs-page-a"), "");
    DeleteObject(first);

    auto post = [&](POINT down, POINT up) {
        view->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
        view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(up.x, up.y));
        view->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
        testutil::PumpPending();
    };
    const POINT tabB = Middle(tabs->GetTabRect(1));
    // Pressed on the second tab, slid off and let go on the page: nothing.
    post(tabB, POINT{130, 150});
    EXPECT_EQ(tabs->GetCurrentIndex(), 0);
    post(tabB, tabB);
    EXPECT_EQ(tabs->GetCurrentIndex(), 1);
    CDrawObj* pageA = tabs->GetPage(0);
    CDrawObj* pageB = tabs->GetPage(1);
    EXPECT_FALSE(pageA->IsVisible());
    EXPECT_TRUE(pageB->IsVisible());
    EXPECT_TRUE(tabs->IsPageStarted(1));
    EXPECT_TRUE(EqualRect(&pageB->GetLogicalRect(), &tabs->GetPageRect()));
    HBITMAP second = Paint(screen);
    EXPECT_EQ(testgolden::CompareGolden(second, "screens/tabs-page-b"), "");
    DeleteObject(second);

    // Ctrl+Page Up / Down go one page back and on, and stop at the ends.
    auto ctrlKey = [&](UINT vk) {
        MSG m{};
        m.message = WM_KEYDOWN;
        m.wParam = VK_CONTROL;
        plat::ui::TrackKeyState(m);
        tabs->OnKeyDown(vk, 1, 0);
        m.message = WM_KEYUP;
        plat::ui::TrackKeyState(m);
    };
    ctrlKey(VK_NEXT);
    EXPECT_EQ(tabs->GetCurrentIndex(), 1) << "no page after the last";
    ctrlKey(VK_PRIOR);
    EXPECT_EQ(tabs->GetCurrentIndex(), 0);
    ctrlKey(VK_PRIOR);
    EXPECT_EQ(tabs->GetCurrentIndex(), 0);
    tabs->OnKeyDown(VK_NEXT, 1, 0);
    EXPECT_EQ(tabs->GetCurrentIndex(), 0) << "Page Down without Ctrl";

    // A disabled tab control ignores its tabs.
    tabs->Enabled = 0;
    post(tabB, tabB);
    EXPECT_EQ(tabs->GetCurrentIndex(), 0);
    tabs->Enabled = 1;

    frame->DestroyWindow();
    screen.ReleaseResource();
}

// A page the embedded views' pool refuses: the tab's first paint (in the
// view's window procedure) goes on, that page stays empty and can still be
// chosen; the next start without the limit has both pages.
TEST(TabControl, APageThePoolRefusesIsShownEmptyAndTheNextStartHasBoth) {
    TabFixture f;
    std::vector<CString> boxes;
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    for (UINT limit : {1u, 0u}) {
        SCOPED_TRACE(limit);
        GetGlobalData().m_nDrawWholeSynObjhHeap = limit;
        CResourceSynoptic& screen = f.Tabs();
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        auto* frame = new CFrameWnd;
        ASSERT_TRUE(
            frame->Create(nullptr, u"Tabs", WS_POPUP | WS_VISIBLE, CRect(0, 0, 260, 200), nullptr, nullptr, 0, &ctx));
        auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
        ASSERT_NE(view, nullptr);
        CDrawTabObj* tabs = f.Control();
        ASSERT_NE(tabs, nullptr);
        view->Invalidate();
        view->UpdateWindow();
        testutil::PumpPending();
        ASSERT_EQ(tabs->GetPageCount(), 2);
        EXPECT_NE(tabs->GetPage(0), nullptr);
        EXPECT_EQ(tabs->GetPage(1) == nullptr, limit == 1);
        tabs->SelectTab(1);
        EXPECT_EQ(tabs->GetCurrentIndex(), 1);
        HBITMAP shown = Paint(screen);
        DeleteObject(shown);
        frame->DestroyWindow();
        screen.ReleaseResource();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], CString(u"Not enough Heap memory (DrawEmbeddedView, 1)"));
}

TEST(TabControl, TabsInRowsOnTopOrAtTheBottom) {
    TabFixture f;
    const struct {
        const char* what;
        RECT rect;
        bool bottom;
        int entries;
    } cases[] = {
        {"three in a row on top", {0, 0, 600, 200}, false, 3},
        {"three in a row at the bottom", {0, 0, 600, 200}, true, 3},
        {"too narrow: a new row", {0, 0, 150, 200}, false, 3},
        {"one tab wider than the object", {0, 0, 40, 200}, false, 1},
    };
    for (const auto& c : cases) {
        CDrawTabObj tab(c.rect);
        tab.SetScreen(&f.Tabs());
        tab.Bottom = c.bottom;
        for (int i = 0; i < c.entries; ++i) tab.Screens.AddTail(CString(u"Page") + CString(plat::Format(u"%d", i)));
        tab.RecalcPosition(nullptr, TRUE);
        tab.LoadScreens();
        ASSERT_EQ(tab.GetPageCount(), c.entries) << c.what;
        const RECT t0 = tab.GetTabRect(0);
        const int h = t0.bottom - t0.top;
        EXPECT_GT(h, 10) << c.what;
        if (c.rect.right == 40) {
            EXPECT_EQ(t0.right, 40) << "cut at the object's edge";
            continue;
        }
        EXPECT_GT(t0.right - t0.left, 75) << c.what;
        if (c.bottom) {
            EXPECT_EQ(t0.bottom, 200) << c.what;
            EXPECT_EQ(tab.GetPageRect().bottom, t0.top) << c.what;
        } else {
            EXPECT_EQ(t0.top, 0) << c.what;
            EXPECT_EQ(tab.GetPageRect().top, tab.GetStripRect().bottom) << c.what;
        }
        const RECT t1 = tab.GetTabRect(1);
        if (c.rect.right == 150) {
            EXPECT_EQ(t1.left, 0) << c.what;
            EXPECT_EQ(t1.top, t0.bottom) << "one tab height further down";
            EXPECT_EQ(tab.GetPageRect().top, tab.GetTabRect(2).bottom) << c.what;
        } else {
            EXPECT_EQ(t1.left, t0.right - h + 4) << c.what;
            EXPECT_EQ(t1.top, t0.top) << c.what;
        }
        tab.UnloadScreens();
        EXPECT_EQ(tab.GetPageCount(), 0);
        tab.SetScreen(nullptr);
    }
}

TEST(TabControl, StoredFormsKeepEverySetting) {
    TabFixture f;
    CDrawTabObj tab(RECT{5, 6, 305, 206});
    tab.Border = 2;
    tab.Bottom = true;
    tab.ImageList = u"tabs.bmp";
    tab.Screens.AddTail(u"One");
    tab.Screens.AddTail(u"Two");

    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"child");
    out.IntoElem();
    tab.SerializeXML(out);
    out.OutOfElem();
    const CString xml = out.GetDoc();
    EXPECT_GE(xml.Find(u"<TabObj x=\"5\" y=\"6\" width=\"300\" height=\"200\""), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u"<style bottom=\"1\" ImageList=\"tabs.bmp\"/>"), 0) << xml.ToUtf8();
    EXPECT_GE(xml.Find(u"<Screens n0=\"One\" n1=\"Two\"/>"), 0) << xml.ToUtf8();

    // Old files number the entries "0", "1"; no "bottom" keeps the tabs on top.
    CString old = xml;
    old.Replace(u"n0=", u"0=");
    old.Replace(u"n1=", u"1=");
    old.Replace(u"bottom=\"1\" ", u"");
    for (const CString& text : {xml, old}) {
        markup::CMarkupArchive in(0);
        ASSERT_TRUE(in.SetDoc(text.GetString()));
        in.FindElem(u"child");
        in.IntoElem();
        CDrawTabObj back;
        back.SerializeXML(in);
        EXPECT_EQ(back.Border, 2);
        EXPECT_EQ(back.Bottom, text == xml);
        EXPECT_EQ(back.ImageList, CString(u"tabs.bmp"));
        ASSERT_EQ(back.Screens.GetCount(), 2);
        EXPECT_EQ(back.Screens.GetTail(), CString(u"Two"));
        EXPECT_TRUE(EqualRect(&back.GetLogicalRect(), &tab.GetLogicalRect()));
    }
    CDrawTabObj onTop(RECT{0, 0, 10, 10});
    markup::CMarkupArchive top(markup::CMarkupArchive::ArchiveWrite);
    top.AddElem(u"child");
    top.IntoElem();
    onTop.SerializeXML(top);
    EXPECT_LT(top.GetDoc().Find(u"bottom="), 0) << "false is the default";

    // The compiled form, byte for byte through a second round.
    const std::vector<BYTE> bytes = testutil::SaveBinary(tab);
    CDrawTabObj loaded;
    testutil::LoadBinary(loaded, bytes);
    EXPECT_EQ(loaded.Screens.GetCount(), 2);
    EXPECT_TRUE(loaded.Bottom);
    EXPECT_EQ(testutil::SaveBinary(loaded), bytes);

    // A copy over a tab control that shows pages unloads them first.
    CDrawTabObj shown(RECT{0, 0, 300, 200});
    shown.SetScreen(&f.Tabs());
    shown.Screens.AddTail(u"PageA");
    shown.LoadScreens();
    ASSERT_EQ(shown.GetPageCount(), 1);
    shown.CopyFrom(tab, nullptr);
    EXPECT_EQ(shown.GetPageCount(), 0);
    EXPECT_EQ(shown.Screens.GetCount(), 2);
    shown.SetScreen(nullptr);
}

}  // namespace

// A tab control and an embedded screen inside a group: hiding the group
// hides the windows of the objects they show, and showing it brings them
// back; the page keeps its own setting.
TEST(EmbeddedPages, TheirWindowsFollowAGroupAroundThem) {
    screentest::Running running;
    ScreenFiles files("screentabgroup");
    RegisterDrawObjectKinds();
    files.Write("PageL.hmiscr", XmlFile(R"X(<General ID="2" SizeX="200" SizeY="100"/>
<ListSynopticDraw><child><object>ListBox</object><listbox x="10" y="10" width="120" height="70"/>
<Execution ListData="Red|Green|Blue"/><Name>List</Name></child></ListSynopticDraw>)X"));
    const struct {
        const char* name;
        const char* child;
    } cases[] = {
        {"tab page", R"X(<child><type>TabObj</type><TabObj x="10" y="10" width="240" height="180"/>
<style ImageList=""/><Screens n0="PageL"/><Name>Tabs</Name></child>)X"},
        {"embedded screen", R"X(<child><type>EmbView</type>
<EmbeddedView x="10" y="10" width="240" height="180" Name="PageL"/><Name>Emb</Name></child>)X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.Write("Grouped.hmiscr", XmlFile(std::string(R"X(<General ID="1" SizeX="260" SizeY="200"/>
<Style FitInWindow="0"/>
<ListSynopticDraw><child><object>group</object><Name>G</Name>
<g id="1" x="0" y="0" width="260" height="200" ox="0" oy="0" owidth="260" oheight="200"/><childs>)X") +
                                              c.child + "</childs></child></ListSynopticDraw>"));
        TabProject project;
        for (const char* name : {"PageL", "Grouped"})
            project.screens[name] = std::make_unique<CResourceSynoptic>(kProject, CString(name),
                                                                        files.Windows(std::string(name) + ".hmiscr"));
        SetScreenProject(&project);
        CResourceSynoptic& screen = *project.screens["Grouped"];
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        auto* frame = new CFrameWnd;
        ASSERT_TRUE(
            frame->Create(nullptr, u"G", WS_POPUP | WS_VISIBLE, CRect(0, 0, 260, 200), nullptr, nullptr, 0, &ctx));
        frame->InitialUpdateFrame(&screen, TRUE);
        ASSERT_EQ(screen.GetObjects().size(), 1u);
        auto* group = dynamic_cast<CDrawGroup*>(screen.GetObjects().front());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Children.GetCount(), 1);
        CDrawObj* holder = group->Children.GetHead();
        DeleteObject(Paint(screen));
        auto* tabs = dynamic_cast<CDrawTabObj*>(holder);
        auto* page = dynamic_cast<CDrawWholeSynObj*>(tabs ? tabs->GetCurrentPage() : holder);
        ASSERT_NE(page, nullptr);
        CDrawListBox* list = nullptr;
        for (CDrawObj* o : page->GetChildren())
            if (auto* l = dynamic_cast<CDrawListBox*>(o)) list = l;
        ASSERT_TRUE(list && list->GetControl());
        const HWND window = list->GetControl()->GetSafeHwnd();
        ASSERT_TRUE(::IsWindowVisible(window));
        group->SetVisible(FALSE);
        EXPECT_FALSE(::IsWindowVisible(window));
        EXPECT_TRUE(page->IsVisible() && list->IsVisible()) << "they keep their own settings";
        group->SetVisible(TRUE);
        EXPECT_TRUE(::IsWindowVisible(window));
        frame->DestroyWindow();
        screen.ReleaseResource();
        SetScreenProject(nullptr);
    }
}
