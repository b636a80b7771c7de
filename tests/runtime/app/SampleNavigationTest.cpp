// The sample project's navigation as its files give it: the screen list of
// its menu, whose items open screens the project has, and the navigation
// bar its diagram gives every screen along the foot.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectMenus.h"
#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SampleNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        fs::copy(fs::path(SHMI_SAMPLES_DIR) / "Plant", folder.Host(""), fs::copy_options::recursive);
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        doc.SelectStartupScreen(nullptr);
    }
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(SampleNavigationTest, TheMenuListsTheScreensAndEachItemOpensOne) {
    // Every screen shows the start-up screen's menu: none has its own.
    CResourceMenu* menu = doc.GetScreenMenu(u"Monitor", true);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, doc.GetScreenMenu(u"Main", false));
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0]->caption, CString(u"&File"));
    const CMenuItem& screens = *menu->items[1];
    EXPECT_EQ(screens.caption, CString(u"&Screens"));
    std::vector<CString> opened;
    for (const auto& item : screens.children) {
        ASSERT_EQ(item->CommandList.GetCount(), 1) << item->caption.ToUtf8();
        CCommandInterpreter command(item->CommandList.GetHead().GetString(), nullptr);
        ASSERT_TRUE(command.Parse());
        ASSERT_EQ(command.GetType(), int(enum_ct_synoptic)) << item->caption.ToUtf8();
        SynopticCommandArgs args;
        command.GetSynopticCommand(args);
        EXPECT_EQ(args.action, 0);
        EXPECT_NE(doc.FindScreenResource(args.synoptic), nullptr) << args.synoptic.ToUtf8();
        opened.push_back(args.synoptic);
    }
    const std::vector<CString> expected = {u"Main", u"Monitor", u"History", u"Recipes", u"Planning", u"Faceplate"};
    EXPECT_EQ(opened, expected);
    // The bar the main window shows is made of it.
    menu->Acquire();
    HMENU bar = menu->BuildMenu();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 1)), 6);
    DestroyMenu(bar);
    menu->Release();
}

TEST_F(SampleNavigationTest, EveryScreenGetsABarOfItsLinksAlongItsFoot) {
    const struct {
        const char* screen;
        LONG height;
        std::vector<CString> links;
    } cases[] = {
        {"Main", 432, {u"Monitor", u"History", u"Recipes", u"Planning", u"Faceplate"}},
        {"Monitor", 432, {u"Main", u"History", u"Recipes"}},
        {"History", 432, {u"Main", u"Monitor", u"Recipes"}},
        {"Recipes", 432, {u"Main", u"Monitor", u"History"}},
        {"Planning", 432, {u"Main"}},
        {"Faceplate", 432, {u"Main"}},
    };
    CScreenNavigationEditor& navigation = *doc.GetScreenNavigation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        CResourceSynoptic* file = doc.FindScreenResource(CString(plat::FromUtf8(c.screen)));
        ASSERT_NE(file, nullptr);
        // The screen is the panel's between the menu bar and the status bar:
        // any other size is scaled to fit, its objects squeezed.
        std::ifstream in(fs::path(SHMI_SAMPLES_DIR) / "Plant" / "RESOURCES" / "Plant" /
                             (std::string(c.screen) + ".hmiscr"),
                         std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("SizeX=\"800\" SizeY=\"" + std::to_string(c.height) + "\""), std::string::npos);
        auto screen = std::make_unique<CResourceSynoptic>(&doc, CString(u"s"), file->GetFilePath());
        screen->SizeX = 800;
        screen->SizeY = c.height;
        EXPECT_TRUE(navigation.AddNavigationButtons(*screen));
        std::vector<CString> texts;
        for (CDrawObj* object : screen->GetObjects())
            if (auto* button = dynamic_cast<CDrawButton*>(object)) {
                texts.push_back(button->Text);
                const RECT r = button->GetLogicalRect();
                EXPECT_EQ(r.top, c.height - c.height / 12);
                EXPECT_EQ(r.bottom, c.height);
                EXPECT_EQ(r.right - r.left, 800 / LONG(c.links.size()));
            }
        EXPECT_EQ(texts, c.links);
    }
}

// Pool limits far below the sample's: the diagram, read while the project
// opens, takes no place in the rectangle and line pools and loses no link;
// the bar's buttons count in the button pool, and one it refuses is left
// out with a line while the others keep their places and keys.
struct Limits {
    Limits() {
        GetGlobalData().m_nDrawRecthHeap = 1;
        GetGlobalData().m_nDrawPolyhHeap = 1;
        GetGlobalData().m_nDrawButtonhHeap = 2;
    }
    ~Limits() {
        GetGlobalData().m_nDrawRecthHeap = 0;
        GetGlobalData().m_nDrawPolyhHeap = 0;
        GetGlobalData().m_nDrawButtonhHeap = 0;
    }
};

class SampleNavigationUnderPoolLimitsTest : public SampleNavigationTest {
protected:
    Limits limits;  // before the fixture opens the project
    std::vector<CString> boxes;
    testutil::ScopedMessageBox box{[this](const CString& text, UINT, UINT) {
        boxes.push_back(text);
        return IDOK;
    }};
};

TEST_F(SampleNavigationUnderPoolLimitsTest, TheDiagramKeepsEveryLinkAndTheBarLeavesOutWhatThePoolRefuses) {
    // Made and gone once, so that both pools exist to be asked.
    delete new CDrawRect(RECT{0, 0, 1, 1});
    delete new CDrawPoly;
    UINT live = 9, peak = 0;
    for (UINT row : {16526u, 16533u}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(CFixedHeapClass::GetStatisticCounts(row, live, peak));
        EXPECT_EQ(live, 0u) << "the diagram's objects are not in the pool";
    }
    CScreenNavigationEditor& navigation = *doc.GetScreenNavigation();
    const struct {
        const char* screen;
        std::vector<CString> made;
    } cases[] = {
        {"Main", {u"Monitor", u"History"}},  // of five, the pool's two
        {"Monitor", {u"Main", u"History"}},  // the third is refused
        {"Planning", {u"Main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        CResourceSynoptic* file = doc.FindScreenResource(CString(plat::FromUtf8(c.screen)));
        ASSERT_NE(file, nullptr);
        auto screen = std::make_unique<CResourceSynoptic>(&doc, CString(u"s"), file->GetFilePath());
        screen->SizeX = 800;
        screen->SizeY = 432;
        EXPECT_TRUE(navigation.AddNavigationButtons(*screen));
        std::vector<CString> texts;
        for (CDrawObj* object : screen->GetObjects())
            if (auto* button = dynamic_cast<CDrawButton*>(object)) texts.push_back(button->Text);
        EXPECT_EQ(texts, c.made);
        // Each keeps its place and key: the second link is F2 in the second place.
        if (texts.size() == 2) {
            auto* second = dynamic_cast<CDrawButton*>(screen->GetObjects()[1]);
            EXPECT_EQ(second->KeyCode, 0x71);
        }
    }
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"The navigation button 'Recipes' could not be made"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], CString(u"Not enough Heap memory (DrawButton, 2)"));
}

}  // namespace

// Both samples carry out an operation that asked for a log-on once the
// log-on succeeded (a recipe's Save): the operator is not asked twice.
TEST(SampleLogOn, BothSamplesRunTheOperationAfterTheLogOnItAskedFor) {
    RegisterDrawObjectKinds();
    for (const char* name : {"Plant", "Station"}) {
        SCOPED_TRACE(name);
        apptest::OutputWindow output;
        apptest::ProjectFolder folder;
        fs::copy(fs::path(SHMI_SAMPLES_DIR) / name, folder.Host(""), fs::copy_options::recursive);
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path(std::string(name) + ".hmiprj")));
        EXPECT_TRUE(doc.EnablePasswordMng);
        EXPECT_TRUE(doc.ExecCmdOnLogin);
    }
}
