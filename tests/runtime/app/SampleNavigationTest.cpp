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
#include "runtime/screens/ResourceSynoptic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
        {"Planning", 480, {u"Main"}},
        {"Faceplate", 480, {u"Main"}},
    };
    CScreenNavigationEditor& navigation = *doc.GetScreenNavigation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        CResourceSynoptic* file = doc.FindScreenResource(CString(plat::FromUtf8(c.screen)));
        ASSERT_NE(file, nullptr);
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

}  // namespace
