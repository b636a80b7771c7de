// The navigation bar a starting screen gets: where its buttons stand, their
// texts, shortcuts and screen commands, the settings read from the
// ScreenNavigation section; the links read from the navigation diagram, its
// first screen as the start-up choice, and the screen history it limits.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

class NavigationBarTest : public ::testing::Test {
protected:
    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
    CScreenNavigationEditor nav{&doc};

    // A project whose screens Main and Trend exist: links are filed under
    // their file paths.
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("RESOURCES/Plant/Main.hmiscr", "");
        folder.Write("RESOURCES/Plant/Trend.hmiscr", "");
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    CString ScreenPath(const char* name) const {
        return folder.Path(std::string("RESOURCES\\Plant\\") + name + ".hmiscr");
    }
    std::unique_ptr<CResourceSynoptic> Screen(const CString& path, LONG w, LONG h) {
        auto screen = std::make_unique<CResourceSynoptic>(&doc, CString(u"s"), path);
        screen->SizeX = w;
        screen->SizeY = h;
        return screen;
    }
    static std::vector<CDrawButton*> Buttons(const CResourceSynoptic& screen) {
        std::vector<CDrawButton*> list;
        for (CDrawObj* o : screen.GetObjects())
            if (auto* b = dynamic_cast<CDrawButton*>(o)) list.push_back(b);
        return list;
    }
    static SynopticCommandArgs CommandOf(CDrawButton* button) {
        CCommandInterpreter command(button->Commands.GetHead().GetString(), nullptr);
        command.Parse();
        SynopticCommandArgs args;
        command.GetSynopticCommand(args);
        return args;
    }
};

TEST_F(NavigationBarTest, BarPositionAndButtonLengths) {
    struct Case {
        LONG pos, size, w, h;
        int links;
        bool back, up;
        RECT first;
        int expectedButtons;
    } cases[] = {
        // bottom, 1/12: 50 high at 550..600; two links along the width
        {3, 1, 800, 600, 2, false, false, {0, 550, 400, 600}, 2},
        // left, 1/8: 80 wide; three links, a gap, Back and Up: six positions of 80
        {0, 2, 640, 480, 3, true, true, {0, 0, 80, 80}, 5},
        // top, 1/15
        {1, 7, 600, 450, 1, false, false, {0, 0, 600, 30}, 1},
        // right, 1/12, Up only on an empty diagram: one full-length button
        {2, 1, 600, 480, 0, false, true, {550, 0, 600, 480}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        nav.ClearLinkMap();
        nav.ButtonPos = c.pos;
        nav.ButtonSize = c.size;
        nav.AddBackButton = c.back;
        nav.AddBackToStartupButton = c.up;
        std::vector<CString> targets;
        for (int i = 0; i < c.links; ++i)
            targets.push_back(CString(u"Target") + CString(std::u16string(1, char16_t(u'A' + i)).c_str()));
        nav.AddLinkTargets(u"Main", targets);
        auto screen = Screen(ScreenPath("Main"), c.w, c.h);
        EXPECT_EQ(nav.AddNavigationButtons(*screen), c.links > 0 ? TRUE : FALSE);
        const auto buttons = Buttons(*screen);
        ASSERT_EQ(int(buttons.size()), c.expectedButtons);
        const RECT r = buttons[0]->GetLogicalRect();
        EXPECT_EQ(r.left, c.first.left);
        EXPECT_EQ(r.top, c.first.top);
        EXPECT_EQ(r.right, c.first.right);
        EXPECT_EQ(r.bottom, c.first.bottom);
        if (c.links == 3) {
            // Back stands after the gap, at the fifth position.
            EXPECT_EQ(buttons[3]->GetLogicalRect().top, 320);
            EXPECT_EQ(buttons[3]->Text, CString(u"Back (<-)"));
            EXPECT_EQ(buttons[3]->KeyCode, 8);
            EXPECT_EQ(CommandOf(buttons[3]).action, 5);
            EXPECT_EQ(buttons[4]->Text, CString(u"Up (Esc)"));
            EXPECT_EQ(buttons[4]->KeyCode, 0x1B);
        }
    }
}

TEST_F(NavigationBarTest, LinkButtonsOpenTheirScreenWithFunctionKeys) {
    std::vector<CString> targets;
    for (int i = 0; i < 26; ++i) {
        CString name;
        name.Format(u"Screen%d", i + 1);
        targets.push_back(name);
    }
    // Links of a diagram object without a screen file are filed under its
    // name and found by a screen's lower-cased base name.
    nav.AddLinkTargets(u"gauges", targets);
    nav.AddBackButton = true;
    auto screen = Screen(u"\\Elsewhere\\Gauges.hmiscr", 2600, 600);
    ASSERT_TRUE(nav.AddNavigationButtons(*screen));
    const auto buttons = Buttons(*screen);
    ASSERT_EQ(buttons.size(), 27u);  // 26 links, the gap, Back
    EXPECT_EQ(buttons[0]->Text, CString(u"Screen1"));
    EXPECT_EQ(buttons[0]->PushStyle, 5);
    const SynopticCommandArgs open = CommandOf(buttons[0]);
    EXPECT_EQ(open.synoptic, CString(u"Screen1"));
    EXPECT_EQ(open.action, 0);
    EXPECT_TRUE(open.caption && open.border);
    EXPECT_FALSE(open.resizeable || open.sysMenu);
    struct Key {
        size_t index;
        BYTE key, virt;
        bool enabled;
    } keys[] = {
        {0, 0x70, 0, true}, {12, 0x7C, 0, true}, {13, 0x7D, 0x10, true}, {23, 0x87, 0x10, true}, {24, 0, 0, false}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(buttons[k.index]->KeyCode, k.key);
        EXPECT_EQ(buttons[k.index]->VirtualKey, k.virt);
        EXPECT_EQ(buttons[k.index]->EnableShortcut, k.enabled);
    }
}

TEST_F(NavigationBarTest, StartupScreenGetsLinksButNeverBackOrUp) {
    doc.StartupSynoptic = u"Main";
    nav.AddBackButton = nav.AddBackToStartupButton = true;
    nav.AddLinkTargets(u"Main", {CString(u"Trend")});
    auto startup = Screen(ScreenPath("Main"), 800, 600);
    EXPECT_TRUE(nav.AddNavigationButtons(*startup));
    ASSERT_EQ(Buttons(*startup).size(), 1u);
    EXPECT_EQ(Buttons(*startup)[0]->GetLogicalRect().right, 800);

    // Another screen without links: Back and Up, Up opening the start-up screen.
    auto other = Screen(ScreenPath("Trend"), 800, 600);
    EXPECT_FALSE(nav.AddNavigationButtons(*other));
    const auto buttons = Buttons(*other);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(CommandOf(buttons[1]).synoptic, CString(u"Main"));
}

TEST_F(NavigationBarTest, StyleIsReadFromTheSection) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.scrnav",
                 Section("ScreenNavigation",
                         "<Style ButtonPos=\"1\" ButtonSize=\"2\" AddBackButton=\"true\" "
                         "AssignShortcuts=\"0\" BackButtonTitle=\"Zurueck\" BackButtonMaxHistory=\"4\"/>"));
    CWdeDoc project;
    ASSERT_TRUE(project.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CScreenNavigationEditor& n = *project.GetScreenNavigation();
    EXPECT_EQ(n.ButtonPos, 1);
    EXPECT_EQ(n.ButtonSize, 2);
    EXPECT_TRUE(n.AddBackButton);
    EXPECT_FALSE(n.AddBackToStartupButton);
    EXPECT_FALSE(n.AssignShortcuts);
    EXPECT_EQ(n.BackButtonTitle, CString(u"Zurueck"));
    EXPECT_EQ(n.BackToStartupButtonTitle, CString());
    EXPECT_EQ(n.BackButtonMaxHistory, 4u);
    EXPECT_EQ(n.GetFileName(), CWdeDoc::GetSectionPath(folder.Path("Plant.hmiprj"), SECTION_SCREENNAVIGATION));
}

// ---- The diagram -----------------------------------------------------------------------------

// A diagram object standing for a screen, with one anchor of the kind given.
CDrawRect* Block(CResourceSynoptic& diagram, const char16_t* screen, LONG x, BYTE kind = 1) {
    auto* block = new CDrawRect(RECT{x, 100, x + 60, 140});
    block->Text = screen;
    block->Anchors = 1;
    block->AnchorAsst = new CAnchorAsst(block);
    block->AnchorAsst->GetAnchorFmt().Add()->type = kind;
    diagram.AddDrawObject(block);
    return block;
}

// A connector tied from one block's anchor to another's; the anchors count
// the ends tied to them.
void Link(CResourceSynoptic& diagram, CDrawRect* from, CDrawRect* to) {
    auto* line = new CDrawPoly;
    line->PolyKind = CDrawPoly::connector;
    line->Points = {POINT{0, 0}, POINT{10, 10}};
    line->RecalcBounds(FALSE);
    line->SnapTies = 1;
    line->SnapTiesAsst = new CConnectSnapTiesAsst(line);
    diagram.AddDrawObject(line);
    CAnchorOb* start = from->AnchorAsst->GetAnchorFmt().GetAt(0);
    CAnchorOb* end = to->AnchorAsst->GetAnchorFmt().GetAt(0);
    line->SnapTiesAsst->ties[0] = {from->GetID(), start->id};
    line->SnapTiesAsst->ties[1] = {to->GetID(), end->id};
    ++start->C0;
    ++end->C1;
}

std::vector<CString> Texts(const std::vector<CDrawButton*>& buttons) {
    std::vector<CString> texts;
    for (CDrawButton* b : buttons) texts.push_back(b->Text);
    return texts;
}

TEST_F(NavigationBarTest, TheDiagramsTiedConnectorsAreTheLinks) {
    RegisterDrawObjectKinds();
    CResourceSynoptic& diagram = *nav.GetDiagramScreen();
    EXPECT_EQ(&diagram, nav.GetDiagramScreen()) << "made once";
    EXPECT_TRUE(diagram.IsBuiltInMemory());
    EXPECT_TRUE(diagram.IsExcludedFromLoadedList());
    EXPECT_FALSE(diagram.FitInWindow);
    EXPECT_EQ(diagram.SizeX, 2 * doc.DefScreenSizeX);
    EXPECT_EQ(diagram.SizeY, 2 * doc.DefScreenSizeY);

    CDrawRect* main = Block(diagram, u"Main", 0);
    CDrawRect* trend = Block(diagram, u"Trend", 100);
    CDrawRect* alarms = Block(diagram, u"alarms", 200);  // no such screen: filed by name
    CDrawRect* notes = Block(diagram, u"notes", 300, 2);  // not a connector anchor: no links of its own
    Link(diagram, main, trend);
    Link(diagram, main, alarms);
    Link(diagram, notes, trend);
    EXPECT_EQ(CString(u"Main"), nav.GetFirstDiagramScreen());

    const struct {
        CString path;
        std::vector<CString> buttons;
    } cases[] = {
        {ScreenPath("Main"), {u"Trend", u"alarms"}},
        {ScreenPath("Trend"), {u"Main", u"notes"}},  // either end of a connector links
        {u"\\Elsewhere\\Alarms.hmiscr", {u"Main"}},
        {u"\\Elsewhere\\Notes.hmiscr", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.ToUtf8());
        auto screen = Screen(c.path, 800, 600);
        EXPECT_EQ(!c.buttons.empty(), bool(nav.AddNavigationButtons(*screen)));
        EXPECT_EQ(c.buttons, Texts(Buttons(*screen)));
    }
}

TEST_F(NavigationBarTest, TheDiagramsFirstScreenStartsAndItsSettingsLimitTheHistory) {
    RegisterDrawObjectKinds();
    CScreenNavigationEditor& own = *doc.GetScreenNavigation();
    Block(*own.GetDiagramScreen(), u"Trend", 0);
    doc.SelectStartupScreen(nullptr);
    EXPECT_EQ(CString(u"Trend"), doc.EffectiveStartupScreen) << "before the screen list's Main";

    // An object without anchors stands for its screen as well; a line does not.
    {
        CResourceSynoptic& diagram = *nav.GetDiagramScreen();
        auto* line = new CDrawPoly;
        line->Points = {POINT{0, 0}, POINT{10, 10}};
        line->SnapTies = 1;
        line->SnapTiesAsst = new CConnectSnapTiesAsst(line);
        diagram.AddDrawObject(line);
        auto* plain = new CDrawRect(RECT{0, 0, 60, 40});
        plain->Text = u"Overview";
        diagram.AddDrawObject(plain);
        Block(diagram, u"Trend", 100);
        EXPECT_EQ(CString(u"Overview"), nav.GetFirstDiagramScreen());
    }

    own.BackButtonMaxHistory = 2;
    for (const char16_t* name : {u"A", u"B", u"C"}) doc.AddScreenToHistory(name, CString());
    const auto history = doc.GetScreenHistory();
    ASSERT_EQ(2u, history.size());
    EXPECT_EQ(CString(u"C"), history[0].name);
    EXPECT_EQ(CString(u"B"), history[1].name);

    // The first screen that starts reads the diagram and empties the history.
    auto screen = Screen(ScreenPath("Main"), 800, 600);
    own.AddNavigationButtons(*screen);
    EXPECT_TRUE(doc.GetScreenHistory().empty());
}

}  // namespace
