// Tests of menu and accelerator resources: their files, the Windows menu a
// menu resource builds, item state from variables, and keys handed to the
// project as the message filter hands them.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/MainFrameHost.h"
#include "runtime/app/ProjectMenus.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "platform/ui/Wnd.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/shell/MainFrame.h"
#include "runtime/shell/frames/RoPopup.h"
#include "platform/ui/CommandBar.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// "Nowhere" is not declared here, so menu items and keys that name it have a missing enable
// variable. The two _SysVar_ entries must be declared for the keyboard test to read them.
const char kDatabase[] =
    "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
    "<VariableList>"
    "<Variable><Name Type=\"6\" AreaType=\"1\">Count</Name></Variable>"
    "<Variable><Name Type=\"6\" AreaType=\"1\">Other</Name></Variable>"
    "<Variable><Name Type=\"6\" AreaType=\"1\">Allow</Name></Variable>"
    "<Variable><Name Type=\"6\" AreaType=\"1\" Address=\"200\">_SysVar_:LastKeyPressed</Name></Variable>"
    "<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"210\">_SysVar_:ControlKeyDown</Name></Variable>"
    "</VariableList>";

// One command that adds 1 to a variable, as an attribute value.
std::string Add(const std::string& variable) {
    // Quotes and brackets are written as entities, so the result belongs inside a double-quoted
    // attribute. One XML parse turns it back into the command's own markup.
    return "&lt;CommandType variable=&quot;" + variable +
           "&quot; action=&quot;4&quot; value=&quot;1&quot; max=&quot;100000&quot;&gt;Variable&lt;/CommandType&gt;";
}

// The number in a type element tells a command (0) from a separator (1) and a pop-up (2). Several
// entries are irregular for the tests' sake: Start's commands skip n2, Child's list begins at "0"
// instead of "n0", and "Empty" is a pop-up without children standing before "Never".
const std::string kMenu =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Menu>"
    "<MenuPos X=\"100\" Y=\"50\"/>"
    "<MenuItemList>"
    "<MenuItem><type caption=\"Start\" prompt=\"StartPrompt\" EnableVariable=\"Allow\" CheckVariable=\"Other\">0</type>"
    "<CommandList n0=\"" +
    Add("Count") + "\" n1=\"" + Add("Count") + "\" n3=\"" + Add("Count") +
    "\"/></MenuItem>"
    "<MenuItem><type caption=\"Hidden\">1</type></MenuItem>"
    "<MenuItem><type caption=\"More\">2</type><popuplist>"
    "<popup><type caption=\"Child\">0</type><CommandList 0=\"" +
    Add("Other") +
    "\"/></popup>"
    "<popup><type caption=\"Missing\" EnableVariable=\"Nowhere\">0</type></popup>"
    "</popuplist></MenuItem>"
    "<MenuItem><type caption=\"Empty\">2</type><popuplist/></MenuItem>"
    "<MenuItem><type caption=\"Never\">0</type></MenuItem>"
    "</MenuItemList></Menu>";

// Each key exercises one attribute: 65 needs Ctrl, 66 runs on release, 67 has an enable variable,
// 68 names a missing one, and 69 asks for access level 5. Count and Other show which command ran.
const std::string kAccelerator = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Accelerator>"
                                 "<ActiveOnModal>false</ActiveOnModal>"
                                 "<AcceleratorList>"
                                 "<Accelerator><KeyCode VirtualKey=\"1\">65</KeyCode><CommandList n0=\"" +
                                 Add("Count") +
                                 "\"/></Accelerator>"
                                 "<Accelerator><KeyCode CommandOnRelease=\"true\">66</KeyCode><CommandList n0=\"" +
                                 Add("Other") +
                                 "\"/></Accelerator>"
                                 "<Accelerator><KeyCode EnableVariable=\"Allow\">67</KeyCode><CommandList n0=\"" +
                                 Add("Count") +
                                 "\"/></Accelerator>"
                                 "<Accelerator><KeyCode EnableVariable=\"Nowhere\">68</KeyCode><CommandList n0=\"" +
                                 Add("Other") +
                                 "\"/></Accelerator>"
                                 "<Accelerator><KeyCode AccessLevel=\"5\">69</KeyCode><CommandList n0=\"" +
                                 Add("Count") +
                                 "\"/></Accelerator>"
                                 "</AcceleratorList></Accelerator>";

class ProjectMenusTest : public ::testing::Test {
protected:
    // The files come first because opening reads them. RuntimeActive is set before a test acquires
    // a resource, since a resource acquired while it is false gets no commands bound.
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
        folder.Write("plantstring.English",
                     Section("strings", "<list><item key=\"StartPrompt\" value=\"Starts the line\"/>"
                                        "<item key=\"Start\" value=\"Go\"/></list>"));
        folder.Write("RESOURCES/Main.hmimenu", kMenu);
        folder.Write("RESOURCES/Keys.hmiacc", kAccelerator);
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        GetAppRunFlags().RuntimeActive = true;
    }
    // Undoes SetUp in reverse: the flag is cleared before the project stops.
    void TearDown() override {
        GetAppRunFlags().RuntimeActive = false;
        doc.StopProject(nullptr);
    }
    // Reads the value as it is now. That suits commands that run within the call; values that
    // arrive later, such as the keyboard variables, are polled with WaitUntil.
    double Value(const char16_t* name) { return doc.GetDatabase()->FindVariable(name)->GetValueAsDouble(); }
    void Set(const char16_t* name, double v) { doc.GetDatabase()->FindVariable(name)->SetValueDouble(v, nullptr); }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CWdeDoc doc;
};

TEST_F(ProjectMenusTest, MenuFileBuildsItemsIdsAndRunsCommands) {
    CResourceMenu menu(&doc);
    menu.SetName(u"Main");
    ASSERT_TRUE(menu.LoadFile(folder.Path("RESOURCES\\Main.hmimenu")));
    EXPECT_EQ(menu.MenuPosX, 100);
    EXPECT_EQ(menu.MenuPosY, 50);
    // Reading keeps the five items, "Empty" and "Never" included. It is the building of the
    // Windows menu that leaves "Never" out.
    ASSERT_EQ(menu.items.size(), 5u);
    EXPECT_EQ(menu.items[0]->CommandList.GetCount(), 2);  // reading stops at the missing n2
    EXPECT_EQ(menu.items[2]->children[0]->CommandList.GetCount(), 1);  // "0", "1" ... without n0

    // Acquire binds the commands to the items; without it ExecuteItem further down would have
    // nothing to run.
    menu.Acquire();
    HMENU bar = menu.GetMenuHandle(FALSE);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(menu.GetMenuHandle(FALSE), bar);  // built once
    // Start 15000, separator 15001, More and its first child 15002, the
    // second child 15003; the empty pop-up stops the menu there.
    ASSERT_EQ(GetMenuItemCount(bar), 4);  // the empty pop-up's own entry stays
    EXPECT_EQ(GetMenuItemID(bar, 0), 15000u);
    EXPECT_EQ(menu.FindItem(15000), menu.items[0].get());
    // More and its first child share 15002, and the lookup answers with the child. That is why
    // choosing this id runs Child's command.
    EXPECT_EQ(menu.FindItem(15002), menu.items[2]->children[0].get());
    EXPECT_EQ(menu.FindItem(15003), menu.items[2]->children[1].get());
    EXPECT_EQ(menu.FindItem(15004), nullptr);  // the counter passed it after the last child
    EXPECT_EQ(menu.FindItem(15005), menu.items[3].get());  // the empty pop-up
    EXPECT_EQ(menu.FindItem(15006), nullptr);  // "Never" was not added

    // The only language was loaded at open: prompts are looked up as ids.
    CString prompt;
    EXPECT_TRUE(menu.GetCommandPrompt(15000, prompt));
    EXPECT_EQ(prompt, u"Starts the line");
    // An item without a prompt still gives TRUE with an empty text. FALSE is kept for an id that
    // has no item, such as 14999.
    EXPECT_TRUE(menu.GetCommandPrompt(15003, prompt));
    EXPECT_EQ(prompt, u"");
    EXPECT_FALSE(menu.GetCommandPrompt(14999, prompt));

    // The child shares the pop-up's id and runs; the item runs both commands.
    menu.ExecuteItem(15002);
    EXPECT_EQ(Value(u"Other"), 1.0);
    // Start holds two commands that add 1 each, so Count goes from 0 to 2; the one under n3 was
    // never read.
    menu.ExecuteItem(15000);
    EXPECT_EQ(Value(u"Count"), 2.0);
    menu.ExecuteItem(16001);  // no item: nothing
    EXPECT_EQ(Value(u"Count"), 2.0);

    // Item state follows the enable and check variables; a missing variable enables.
    CCmdUI ui;
    ui.m_nID = 15000;
    // Allow is Start's enable variable and Other its check variable, so 0 and 1 must give a greyed
    // item with a check mark.
    Set(u"Allow", 0);
    Set(u"Other", 1);
    ASSERT_TRUE(menu.UpdateItemState(&ui));
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 1);
    Set(u"Allow", 1);
    ASSERT_TRUE(menu.UpdateItemState(&ui));
    EXPECT_TRUE(ui.m_bEnabled);
    CCmdUI missing;
    missing.m_nID = 15003;
    // Set to 1 beforehand so that an untouched check state can be told from one that was cleared.
    missing.m_nCheck = 1;
    ASSERT_TRUE(menu.UpdateItemState(&missing));
    EXPECT_TRUE(missing.m_bEnabled);
    EXPECT_EQ(missing.m_nCheck, 1);  // no check variable: left as it was
    ui.m_nID = 14999;
    EXPECT_FALSE(menu.UpdateItemState(&ui));
    menu.Release();
}

TEST_F(ProjectMenusTest, MenuWithoutItemsIsReported) {
    // Written after the project was opened and started; LoadFile takes a full path and reads the
    // file when called.
    folder.Write("RESOURCES/Bare.hmimenu",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Menu><MenuItemList/></Menu>\n");
    CResourceMenu menu(&doc);
    menu.SetName(u"Bare");
    // A menu with an empty item list still loads. The failure comes when its handle is asked for,
    // and the message names the menu, which is why SetName is called above.
    ASSERT_TRUE(menu.LoadFile(folder.Path("RESOURCES\\Bare.hmimenu")));
    EXPECT_EQ(menu.GetMenuHandle(TRUE), nullptr);
    EXPECT_FALSE(menu.TrackPopup(-1, -1));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Bare"));
    CResourceMenu none(&doc);
    // A file that does not exist fails at LoadFile already.
    EXPECT_FALSE(none.LoadFile(folder.Path("RESOURCES\\None.hmimenu")));
}

TEST_F(ProjectMenusTest, KeysRunOnTheirEdgeWithExactModifiersAndTheirEnableVariable) {
    CResourceAccelerator keys(&doc);
    ASSERT_TRUE(keys.LoadFile(folder.Path("RESOURCES\\Keys.hmiacc")));
    ASSERT_EQ(keys.keys.size(), 5u);
    EXPECT_FALSE(doc.OnKeyEvent(65, true, false, false, true));  // no active accelerator
    // No Acquire is called here, yet the keys below run their commands once the document holds
    // this resource as the active one.
    doc.SetActiveAccelerator(&keys);

    // The rows run in order on the same variables, so count and other are running totals, not
    // changes per row. A key can be matched without running: 67 returns true while Allow is 0 and
    // both totals stay as they were.
    struct Case {
        UINT key;
        bool ctrl, shift, alt, down, matched;
        double count, other;
    } cases[] = {
        {65, true, false, false, true, true, 1, 0},  // Ctrl+A on press
        {65, true, false, false, false, false, 1, 0},  // not on release
        {65, true, true, false, true, false, 1, 0},  // Ctrl+Shift+A is another key
        {65, false, false, false, true, false, 1, 0},  // bare A
        {66, false, false, false, true, false, 1, 0},  // B runs on release only
        {66, false, false, false, false, true, 1, 1},
        {67, false, false, false, true, true, 1, 1},  // Allow is 0: matched, not run
        {68, false, false, false, true, true, 1, 2},  // missing enable variable: always runs
    };
    for (const auto& c : cases) {
        // OnKeyEvent's result is compared with FALSE to get a bool that can be checked against the
        // table.
        EXPECT_EQ(doc.OnKeyEvent(c.key, c.ctrl, c.shift, c.alt, c.down) != FALSE, c.matched) << c.key;
        EXPECT_EQ(Value(u"Count"), c.count) << c.key;
        EXPECT_EQ(Value(u"Other"), c.other) << c.key;
    }
    // The same key that was matched without effect in the table now runs, taking Count from 1 to
    // 2.
    Set(u"Allow", 1);
    EXPECT_TRUE(doc.OnKeyEvent(67, false, false, false, true));
    EXPECT_EQ(Value(u"Count"), 2.0);

    // A modal main frame stops keys unless the resource allows them.
    bool modal = true;
    doc.IsMainFrameModal = [&] { return modal; };
    EXPECT_FALSE(doc.OnKeyEvent(65, true, false, false, true));
    // The file says false for this setting, so the Ctrl+A that worked earlier was just refused.
    // Changing the field is enough; the resource is not loaded again.
    keys.ActiveOnModal = true;
    EXPECT_TRUE(doc.OnKeyEvent(65, true, false, false, true));
    EXPECT_EQ(Value(u"Count"), 3.0);
    // The accelerator is a local of this test while the document lives on in the fixture, so the
    // document must let go of it first.
    doc.SetActiveAccelerator(nullptr);
}

// Every key reaches the keyboard system variables, with or without an
// accelerator.
TEST_F(ProjectMenusTest, KeysReachTheKeyboardSystemVariables) {
    // No accelerator is active, so the key is not consumed, but the variables still receive it.
    EXPECT_FALSE(doc.OnKeyEvent(70, true, false, false, true));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return Value(u"_SysVar_:LastKeyPressed") == 70 && Value(u"_SysVar_:ControlKeyDown") == 1; }, 10000));
    EXPECT_FALSE(doc.OnKeyEvent(71, false, false, false, false));  // a release names no key
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"_SysVar_:ControlKeyDown") == 0; }, 10000));
    // The wait above showed that the release of 71 had arrived, since ControlKeyDown went back to
    // 0. Finding 70 here therefore means that the release did not replace it.
    EXPECT_EQ(Value(u"_SysVar_:LastKeyPressed"), 70);
}

TEST_F(ProjectMenusTest, AccessLevelPromptsOnlyWithPasswordManagement) {
    CResourceAccelerator keys(&doc);
    ASSERT_TRUE(keys.LoadFile(folder.Path("RESOURCES\\Keys.hmiacc")));
    // HandleKey is called on the resource directly, past the document, so the test has to bind the
    // commands itself.
    keys.Acquire();
    int prompts = 0;
    bool grant = false;
    // Stands in for the password dialog: it counts the calls, checks that the level is key 69's
    // AccessLevel, and answers with whatever grant holds at that moment.
    GetKivXCEApp().SetPasswordPrompt([&](LONG level) {
        ++prompts;
        EXPECT_EQ(level, 5);
        return grant;
    });
    // With password management off the level is ignored, so the key runs without a prompt and
    // Count becomes 1.
    doc.GetUserManager()->Settings.passwordManagement = false;
    EXPECT_TRUE(keys.HandleKey(69, false, false, false, true));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(Value(u"Count"), 1.0);
    doc.GetUserManager()->Settings.passwordManagement = true;
    EXPECT_TRUE(keys.HandleKey(69, false, false, false, true));  // refused: matched, nothing run
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(Value(u"Count"), 1.0);
    grant = true;
    // The third press is granted and Count goes from 1 to 2. It is the second prompt, because the
    // first press did not ask.
    EXPECT_TRUE(keys.HandleKey(69, false, false, false, true));
    EXPECT_EQ(Value(u"Count"), 2.0);
    EXPECT_TRUE(keys.HandleKey(65, true, false, false, true));  // level 0 never prompts
    EXPECT_EQ(prompts, 2);
    doc.GetUserManager()->Settings.passwordManagement = false;
    // The application object outlives this test and the prompt refers to its locals, so it must be
    // taken out before they go.
    GetKivXCEApp().SetPasswordPrompt(nullptr);
    keys.Release();
}

// The sample's File > Close stops the runtime as the close button does, so
// it asks for the same level (1023) when nobody of that level is logged on;
// refused, nothing runs.
TEST_F(ProjectMenusTest, TheSamplesCloseItemAsksForTheCloseButtonsLevel) {
    // Copies the sample's own menu file into the test project, so the test follows the sample if
    // its menu changes.
    folder.Write("RESOURCES/Sample.hmimenu", [] {
        std::ifstream in(std::filesystem::path(SHMI_SAMPLES_DIR) / "Plant" / "RESOURCES" / "Plant" / "Main.hmimenu");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    CResourceMenu menu(&doc);
    ASSERT_TRUE(menu.LoadFile(folder.Path("RESOURCES\\Sample.hmimenu")));
    menu.Acquire();
    // Building the menu hands out the ids, so it has to come before the search by id below.
    ASSERT_NE(menu.GetMenuHandle(FALSE), nullptr);
    UINT close = 0;
    // The id depends on where Close stands in the sample's menu, so it is found by caption. The
    // ampersand marks the shortcut letter and is part of the stored text. The loop ends at the
    // first match, and 0 means none was found.
    for (UINT id = 15000; id < 15100 && !close; ++id)
        if (CMenuItem* item = menu.FindItem(id); item && item->caption == u"&Close") close = id;
    ASSERT_NE(close, 0u);
    std::vector<LONG> asked;
    // Notes the level and refuses, so the close command is never carried out and the project keeps
    // running for TearDown to stop.
    GetKivXCEApp().SetPasswordPrompt([&](LONG level) {
        asked.push_back(level);
        return false;
    });
    doc.GetUserManager()->Settings.passwordManagement = true;
    menu.ExecuteItem(close);
    // Comparing the whole list checks both the level and that the question came exactly once.
    EXPECT_EQ(asked, std::vector<LONG>{1023});
    doc.GetUserManager()->Settings.passwordManagement = false;
    GetKivXCEApp().SetPasswordPrompt(nullptr);
    menu.Release();
}

TEST_F(ProjectMenusTest, ResourceAcquiredBeforeTheRunStaysUnboundUntilAcquiredAgain) {
    CResourceAccelerator keys(&doc);
    ASSERT_TRUE(keys.LoadFile(folder.Path("RESOURCES\\Keys.hmiacc")));
    // Cleared just for the first Acquire, to get a resource that knows its keys but has no
    // commands bound.
    GetAppRunFlags().RuntimeActive = false;
    keys.Acquire();
    GetAppRunFlags().RuntimeActive = true;
    EXPECT_TRUE(keys.HandleKey(65, true, false, false, true));
    EXPECT_EQ(Value(u"Count"), 0.0);  // matched, but no commands bound
    // Setting the flag afterwards does not bind anything by itself. The resource is released and
    // acquired again, and the same key then takes Count from 0 to 1.
    keys.Release();
    keys.Acquire();
    EXPECT_TRUE(keys.HandleKey(65, true, false, false, true));
    EXPECT_EQ(Value(u"Count"), 1.0);
    keys.Release();
}

// ---- Menu, language and help commands ------------------------------------------------------

namespace {
// ChooseFirstItem is a plain function with no object to write to, so it leaves the position it was
// given here for the test to read.
LONG g_popX = 0, g_popY = 0;
// Takes the operator's place: no menu waits for a click, and the id of the first item comes back
// at once. With kMenu that is Start, which adds 2 to Count.
UINT ChooseFirstItem(HMENU, int x, int y) {
    g_popX = x;
    g_popY = y;
    return MENU_COMMAND_FIRST;
}

// Runs a command as a button of the main thread does.
BOOL RunCommand(CWdeDoc& doc, const char16_t* xml) {
    // Parse has to come before Execute. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    CCommandInterpreter command(xml, nullptr);
    EXPECT_TRUE(command.Parse());
    return command.Execute(&doc, nullptr);
}

// Adds what panel commands need on top of the base fixture: the test thread posing as the main
// thread, a second language, and a menu that can be found by name.
class ProjectPanelCommandsTest : public ProjectMenusTest {
protected:
    void SetUp() override {
        // The thread id is global data, so the old value is kept and put back in TearDown.
        m_savedUi = GetGlobalData().m_dwUIThreadId;
        GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
        folder.Write("plantstring.Deutsch", Section("strings", "<list><item key=\"Start\" value=\"Los\"/></list>"));
        // In a folder below the project's resources, where a lookup by name searches.
        folder.Write("RESOURCES/Plant/Menus/Main.hmimenu", kMenu);
        // Comes last because it opens the project, and the files written above must be there by
        // then.
        ProjectMenusTest::SetUp();
    }
    void TearDown() override {
        // The project is stopped first, while the chooser and thread id are still those it ran
        // with.
        ProjectMenusTest::TearDown();
        plat::SetPopupMenuChooser(nullptr);
        GetGlobalData().m_dwUIThreadId = m_savedUi;
    }
    DWORD m_savedUi = 0;
};
}  // namespace

TEST_F(ProjectPanelCommandsTest, MenuCommandPopsTheProjectMenuAndRunsTheChosenItem) {
    plat::SetPopupMenuChooser(&ChooseFirstItem);
    // x given, y missing: the menu's own y.
    EXPECT_TRUE(RunCommand(doc, u"<CommandType menu=\"Main\" x=\"10\">Menu</CommandType>"));
    EXPECT_EQ(g_popX, 10);
    EXPECT_EQ(g_popY, 50);
    EXPECT_EQ(Value(u"Count"), 2.0);
    // By file name with its extension too; the document keeps the one it read.
    EXPECT_EQ(doc.GetMenuResource(u"Main"), doc.GetMenuResource(u"Main.hmimenu"));
    // Neither coordinate is given, so both come from the menu's own position, 100 and 50. Start
    // runs once more and Count goes from 2 to 4.
    EXPECT_TRUE(RunCommand(doc, u"<CommandType menu=\"Main.hmimenu\">Menu</CommandType>"));
    EXPECT_EQ(g_popX, 100);
    EXPECT_EQ(Value(u"Count"), 4.0);

    // An unknown menu makes the command fail and leaves a message, and Count stays at 4.
    EXPECT_FALSE(RunCommand(doc, u"<CommandType menu=\"Nowhere\">Menu</CommandType>"));
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Command execution failed"));
    EXPECT_EQ(Value(u"Count"), 4.0);
}

TEST_F(ProjectPanelCommandsTest, LanguageCommandWithoutANameAsksAndTheTextsChange) {
    const CString english = u"English";
    // This fixture has two language files, so the starting language is chosen explicitly.
    ASSERT_TRUE(doc.SetActiveLanguage(&english, TRUE));
    CString text;
    ASSERT_TRUE(doc.GetStringFromID(u"Start", text));
    ASSERT_EQ(text, CString(u"Go"));
    // The operator picks "Deutsch" in the chooser the command opens.
    std::vector<CString> languages;
    doc.EnumLanguages(languages);
    // The position in EnumLanguages is used as the row in the dialog's list, so the two must have
    // the same order. If Deutsch is absent, the position equals the size and the check below stops
    // the test.
    const auto at = std::find(languages.begin(), languages.end(), CString(u"Deutsch")) - languages.begin();
    ASSERT_LT(size_t(at), languages.size());
    std::atomic<bool> chosen{false};
    // The command does not return until its dialog is closed, so a second thread has to make the
    // choice. It looks for the window by title and gives up after 10 seconds, leaving chosen
    // false.
    std::thread finger([&] {
        HWND dialog = nullptr;
        testutil::WaitUntil([&] { return (dialog = FindWindowW(nullptr, u"Select Language")) != nullptr; }, 10000);
        if (!dialog) return;
        // Both messages are posted to the dialog's thread and handled in that order, so the row is
        // selected before OK is taken.
        PostMessageW(GetDlgItem(dialog, 1044), LB_SETCURSEL, WPARAM(at), 0);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        chosen = true;
    });
    const BOOL result = RunCommand(doc, u"<CommandType action=\"\">Language</CommandType>");
    // Joined before the next ASSERT: leaving the test with a joinable thread would end the whole
    // program.
    finger.join();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(result);
    EXPECT_EQ(doc.GetActiveLanguage(), CString(u"Deutsch"));
    ASSERT_TRUE(doc.GetStringFromID(u"Start", text));
    EXPECT_EQ(text, CString(u"Los"));

    // Cancel keeps the language and is no failure.
    std::thread cancel([&] {
        HWND dialog = nullptr;
        testutil::WaitUntil([&] { return (dialog = FindWindowW(nullptr, u"Select Language")) != nullptr; }, 10000);
        if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // The empty action opens the chooser again. The result is TRUE although the dialog is
    // cancelled, and Deutsch stays active.
    EXPECT_TRUE(RunCommand(doc, u"<CommandType action=\"\">Language</CommandType>"));
    cancel.join();
    EXPECT_EQ(doc.GetActiveLanguage(), CString(u"Deutsch"));
    // A named language switches without asking.
    EXPECT_TRUE(RunCommand(doc, u"<CommandType action=\"English\">Language</CommandType>"));
    ASSERT_TRUE(doc.GetStringFromID(u"Start", text));
    EXPECT_EQ(text, CString(u"Go"));
}

TEST_F(ProjectPanelCommandsTest, HelpCommandShowsTheTextInTheInfoBox) {
    EXPECT_FALSE(CRoPopup::IsOpen());
    EXPECT_TRUE(RunCommand(doc, u"<CommandType action=\"0\" topic=\"StartPrompt\">Help</CommandType>"));
    // The box is still open after the command has returned, so it does not block and can be found
    // by its title.
    HWND box = FindWindowW(nullptr, u"Info Box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(CRoPopup::IsOpen());
    // Destroying the window is what makes IsOpen false again; otherwise the box would outlast the
    // test.
    DestroyWindow(box);
    EXPECT_FALSE(CRoPopup::IsOpen());
}

// ---- The menu and keys of a screen ----------------------------------------------------------

const std::string kTrendMenu = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Menu><MenuItemList>"
                               "<MenuItem><type caption=\"Screens\">2</type><popuplist>"
                               "<popup><type caption=\"Count\" prompt=\"Counts\">0</type><CommandList n0=\"" +
                               Add("Count") +
                               "\"/></popup>"
                               "<popup><type caption=\"Other\" EnableVariable=\"Allow\">0</type><CommandList n0=\"" +
                               Add("Other") +
                               "\"/></popup>"
                               "</popuplist></MenuItem>"
                               "</MenuItemList></Menu>";

TEST_F(ProjectMenusTest, AScreensMenuIsNamedLikeItElseLikeTheStartupScreen) {
    folder.Write("RESOURCES/Plant/Main.hmimenu", kMenu);
    folder.Write("RESOURCES/Plant/Trend.hmimenu", kTrendMenu);
    folder.Write("RESOURCES/Plant/Trend.hmiacc", kAccelerator);
    // Main is the start-up screen and so the fallback for a screen without a menu file, such as
    // Alarms.
    doc.EffectiveStartupScreen = u"Main";
    CResourceMenu* trend = doc.GetMenuResource(u"Trend");
    CResourceMenu* main = doc.GetMenuResource(u"Main");
    // Both must exist first, or the comparisons in the table could hold between null pointers.
    ASSERT_TRUE(trend && main);
    const struct {
        const char16_t* screen;
        bool fallback;
        CResourceMenu* menu;
    } cases[] = {
        {u"Trend", true, trend},
        {u"Trend.hmiscr", false, trend},  // the extension goes
        {u"Alarms", true, main},
        {u"Alarms", false, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.GetScreenMenu(c.screen, c.fallback), c.menu) << plat::ToUtf8(c.screen) << " " << c.fallback;

    // Keys likewise; a screen with none of its own and no start-up keys
    // leaves the active ones as they are.
    EXPECT_TRUE(doc.ActivateScreenAccelerator(u"Trend.hmiscr"));
    CResourceAccelerator* keys = doc.GetActiveAccelerator();
    ASSERT_NE(keys, nullptr);
    // The active accelerator is the very object that a lookup by name returns, not a second copy.
    EXPECT_EQ(keys, doc.GetAcceleratorResource(u"Trend"));
    // Neither Alarms nor the start-up screen Main has a key file here, so nothing is activated and
    // Trend's keys remain.
    EXPECT_FALSE(doc.ActivateScreenAccelerator(u"Alarms"));
    EXPECT_EQ(doc.GetActiveAccelerator(), keys);
    doc.SetActiveAccelerator(nullptr);
}

TEST_F(ProjectMenusTest, TheMainWindowShowsTheScreensMenuAndRunsItsItems) {
    folder.Write("RESOURCES/Plant/Main.hmimenu", kMenu);
    folder.Write("RESOURCES/Plant/Trend.hmimenu", kTrendMenu);
    doc.EffectiveStartupScreen = u"Main";
    GetGlobalData().m_bRunning = true;
    // The frame keeps a pointer to the host. Declared before the frame, the host is destroyed
    // after it.
    CAppFrameHost host{&doc};
    CMainFrame frame;
    frame.SetHost(&host);
    ASSERT_TRUE(frame.Create(u"SolvaneHMI CE"));
    IScreenProject* project = GetScreenProject();
    ASSERT_NE(project, nullptr);

    // No Trend.hmiscr is written in this test; the screen's name is enough to find its menu.
    CResourceSynoptic trend(&doc, CString(u"Trend"), folder.Path("RESOURCES\\Plant\\Trend.hmiscr"));
    project->ApplyScreenMenu(&doc, &trend, false);
    ASSERT_EQ(frame.GetProjectMenu(), doc.GetMenuResource(u"Trend"));
    // The bar holds the resource's pop-up with its two items.
    HMENU bar = CommandBar_GetMenu(frame.GetCommandBar(), 0);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    HMENU screens = GetSubMenu(bar, 0);
    ASSERT_NE(screens, nullptr);
    ASSERT_EQ(GetMenuItemCount(screens), 2);
    // The pop-up shares its id with its first child, so numbering begins with the child: Count
    // gets 15000 and Other 15001.
    EXPECT_EQ(GetMenuItemID(screens, 0), 15000u);
    EXPECT_EQ(GetMenuItemID(screens, 1), 15001u);

    // An item chosen there runs its commands; its state and prompt come
    // from the resource.
    SendMessageW(frame.GetSafeHwnd(), WM_COMMAND, 15000, 0);
    EXPECT_EQ(Value(u"Count"), 1.0);
    // Starts as the opposite of what is expected, so the check shows that GetItemState really
    // wrote it.
    bool enabled = true;
    int checked = -1;
    Set(u"Allow", 0);
    ASSERT_TRUE(frame.GetProjectMenu()->GetItemState(15001, enabled, checked));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(frame.GetProjectMenu()->GetCommandPrompt(15000), CString(u"Counts"));
    // The menu ends at 15001, so the next id has no item and gives false.
    EXPECT_FALSE(frame.GetProjectMenu()->GetItemState(15002, enabled, checked));

    // The reload reads a changed menu file again (the menu object stays);
    // a plain apply keeps what was read.
    std::string three = kTrendMenu;
    // Inserted before the closing tag of the pop-up's list, the new entry becomes its third item.
    three.insert(three.find("</popuplist>"), "<popup><type caption=\"Third\">0</type></popup>");
    folder.Write("RESOURCES/Plant/Trend.hmimenu", three);
    // The order matters. The file has already changed, so a plain apply must still show 2 items
    // before the reload shows 3.
    const struct {
        bool reload;
        int items;
    } applies[] = {{false, 2}, {true, 3}};
    for (const auto& a : applies) {
        project->ApplyScreenMenu(&doc, &trend, a.reload);
        EXPECT_EQ(frame.GetProjectMenu(), doc.GetMenuResource(u"Trend"));
        // The menu is fetched from the bar again after each apply, because the handle from before
        // belongs to the earlier content.
        bar = CommandBar_GetMenu(frame.GetCommandBar(), 0);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 0)), a.items) << a.reload;
    }

    // A screen without a menu of its own shows the start-up screen's; with
    // neither, the frame's own menu comes back.
    CResourceSynoptic alarms(&doc, CString(u"Alarms"), folder.Path("RESOURCES\\Plant\\Alarms.hmiscr"));
    project->ApplyScreenMenu(&doc, &alarms, false);
    EXPECT_EQ(frame.GetProjectMenu(), doc.GetMenuResource(u"Main"));
    // Alarms has no menu file and is now the start-up screen as well, so the fallback finds
    // nothing either.
    doc.EffectiveStartupScreen = u"Alarms";
    project->ApplyScreenMenu(&doc, &alarms, true);
    EXPECT_EQ(frame.GetProjectMenu(), nullptr);
    bar = CommandBar_GetMenu(frame.GetCommandBar(), 0);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 2);  // File and Layout
    // The window is destroyed while m_bRunning is still set, and the global flag is then cleared
    // for the tests that follow.
    frame.Destroy();
    GetGlobalData().m_bRunning = false;
}

}  // namespace
