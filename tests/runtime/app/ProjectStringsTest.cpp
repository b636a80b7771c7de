// Tests of the project's string tables: languages found beside the project,
// the table loaded at open, the switch and the active-string file, lookups
// with references, user tables, and broken or missing table files.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/ProjectAlarmLink.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/RuntimeServices.h"
#include "platform/ui/WinUser.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> g_languageNotices{0}, g_colourNotices{0};

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == 0x850C) ++g_languageNotices;
    if (message == WM_SYSCOLORCHANGE) ++g_colourNotices;
    return DefWindowProcW(window, message, w, l);
}

using apptest::ProjectFolder;
using apptest::Section;

std::string Table(const std::vector<std::pair<std::string, std::string>>& items, const std::string& clsid = "") {
    std::string body = "<list>\n";
    for (const auto& [key, value] : items) body += "<item key=\"" + key + "\" value=\"" + value + "\"/>\n";
    body += "</list>\n";
    return Section("strings", body, clsid);
}

CString Text(CWdeDoc& doc, const char16_t* id, CUser* user = nullptr) {
    CString text = u"<unchanged>";
    if (!doc.GetStringFromID(id, text, user)) return u"<none>";
    return text;
}

class ProjectStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write("plantstring.English", Table({{"Pump", "Pump"},
                                                   {"Greeting", "Hello"},
                                                   {"Empty", ""},
                                                   {"Two", "first\\nsecond"},
                                                   {"Same", "Shared"}}));
        folder.Write("plantstring.Deutsch", Table({{"Pump", "Pumpe"}, {"Greeting", "Hallo"}}));
    }
    void TearDown() override { GetAppRunFlags().RuntimeMode = true; }
    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(ProjectStringsTest, LanguagesAreSortedAndTheFirstIsLoadedAtOpenWithoutAnActiveStringFile) {
    folder.Write("plantstring.txt.bak", "x");  // its name without the last extension is not the prefix
    folder.Write("otherstring.French", Table({}));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    std::vector<CString> languages;
    doc.EnumLanguages(languages);
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0], u"Deutsch");
    EXPECT_EQ(languages[1], u"English");
    EXPECT_EQ(doc.GetActiveLanguage(), u"Deutsch");
    EXPECT_EQ(Text(doc, u"Pump"), u"Pumpe");
    EXPECT_FALSE(folder.Exists("plant.actstr"));  // the open does not remember a language

    // The lower layers read the same table through their seams.
    ASSERT_NE(GetProjectStrings(), nullptr);
    CString text;
    EXPECT_TRUE(GetProjectStrings()->GetStringFromID(u"Greeting", text));
    EXPECT_EQ(text, u"Hallo");
}

TEST_F(ProjectStringsTest, ServicesAreRemovedWithTheDocument) {
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_NE(GetProjectStrings(), nullptr);
    }
    EXPECT_EQ(GetProjectStrings(), nullptr);
}

TEST_F(ProjectStringsTest, LookupRules) {
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CString english = u"English";
    ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));
    struct Case {
        const char16_t* id;
        const char16_t* expected;
    } cases[] = {
        {u"Greeting", u"Hello"},
        {u"Two", u"first\r\nsecond"},  // backslash-n is a line break
        {u"Empty", u"Empty"},  // an empty text shows its id
        {u"@(Pump) and @(Greeting)!", u"Pump and Hello!"},  // references replaced
        {u"@(Pump) @(Nope) @(Pump)", u"Pump @(Nope) Pump"},  // unknown ones stay, all occurrences
        {u"@(Empty)", u"Empty"},  // the id shown for the empty text
        {u"@(Pump) @(Greeting", u"Pump @(Greeting"},  // an opening without ")" ends the scan
        {u"@(@(Pump)", u"@(@(Pump)"},  // the name "@(Pump" is no id
        {u"Unknown", u"<none>"},  // no table, no reference: not found
        {u"", u"<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(doc, c.id), c.expected) << CString(c.id).ToUtf8();

    CString id;
    EXPECT_TRUE(doc.GetIDFromString(u"Hello", id));
    EXPECT_EQ(id, u"Greeting");
    EXPECT_FALSE(doc.GetIDFromString(u"hello", id));  // exact comparison
    EXPECT_TRUE(doc.HasStringID(u"Empty"));
    EXPECT_FALSE(doc.HasStringID(u"@(Pump)"));
}

TEST_F(ProjectStringsTest, SwitchWritesTheActiveStringFileAndSkipsTheCurrentLanguageUnlessForced) {
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        const CString english = u"English";
        ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));
        EXPECT_EQ(Text(doc, u"Pump"), u"Pump");
        ASSERT_TRUE(folder.Exists("plant.actstr"));
        EXPECT_NE(folder.Read("plant.actstr").find("<LastActive>English</LastActive>"), std::string::npos);
        EXPECT_EQ(doc.GetActiveLanguage(), u"English");

        // The same language again keeps the loaded table; forced, the file is read again.
        folder.Write("plantstring.English", Table({{"Pump", "Pump v2"}}));
        EXPECT_TRUE(doc.SetActiveLanguage(&english, FALSE));
        EXPECT_EQ(Text(doc, u"Pump"), u"Pump");
        EXPECT_TRUE(doc.SetActiveLanguage(&english, TRUE));
        EXPECT_EQ(Text(doc, u"Pump"), u"Pump v2");
        EXPECT_EQ(Text(doc, u"Greeting"), u"<none>");  // the table was replaced, not merged
    }
    // The next open takes the remembered language.
    CWdeDoc again;
    ASSERT_TRUE(again.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_EQ(Text(again, u"Pump"), u"Pump v2");
}

// The status bar asks for the active language twice a second: it is read
// from the file once and kept from each switch, so a file changed behind the
// runtime's back, a damaged one or one of any size costs one read.
TEST_F(ProjectStringsTest, TheActiveLanguageIsReadOnceAndKeptFromEachSwitch) {
    folder.Write("plant.actstr", Section("ActiveString", "<LastActive>English</LastActive>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_EQ(doc.GetActiveLanguage(), u"English");
    folder.Write("plant.actstr", Section("ActiveString", "<LastActive>Deutsch</LastActive>"));
    EXPECT_EQ(doc.GetActiveLanguage(), u"English") << "read at the open, not at every call";
    const CString deutsch = u"Deutsch";
    ASSERT_TRUE(doc.SetActiveLanguage(&deutsch, TRUE));
    EXPECT_EQ(doc.GetActiveLanguage(), u"Deutsch");
    EXPECT_NE(folder.Read("plant.actstr").find("<LastActive>Deutsch</LastActive>"), std::string::npos);

    CString path = folder.Path("plant.actstr");
    path.MakeLower();
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
    std::string nested = head;
    for (int i = 0; i < 4000; ++i) nested += "<a>";
    const std::u16string said = u"The file '" + path.Str() + u"' is damaged: the first language is used";
    const struct {
        const char* what;
        std::string content;
    } damaged[] = {
        {"nested deep, within the bound", nested},
        // Over the bound of its kind: refused unread.
        {"a huge attribute", head + "<ActiveString Huge=\"" + std::string(8 << 20, 'x') + "\"/>"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        folder.Write("plant.actstr", d.content);
        const size_t before = apptest::CountText(apptest::SystemTexts(), said);
        CWdeDoc other;
        ASSERT_TRUE(other.OnOpenDocument(folder.Path("Plant.hmiprj")));
        for (int i = 0; i < 50; ++i) EXPECT_EQ(other.GetActiveLanguage(), u"Deutsch") << "the first language";
        EXPECT_EQ(apptest::CountText(apptest::SystemTexts(), said), before + 1);
    }
}

TEST_F(ProjectStringsTest, MissingBrokenAndRejectedTables) {
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_EQ(Text(doc, u"Pump"), u"Pumpe");

    // A table of another project is refused under the editor's rule.
    const char kClsid[] = "{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}";
    folder.Write("plantstring.Foreign", Table({{"Pump", "Foreign"}}, kClsid));
    const CString foreign = u"Foreign";
    GetAppRunFlags().RuntimeMode = false;
    EXPECT_FALSE(doc.SetActiveLanguage(&foreign, FALSE));
    EXPECT_EQ(Text(doc, u"Pump"), u"Pumpe");
    GetAppRunFlags().RuntimeMode = true;
    EXPECT_TRUE(doc.SetActiveLanguage(&foreign, FALSE));  // the runtime accepts it
    EXPECT_EQ(Text(doc, u"Pump"), u"Foreign");

    // A language without a readable file: logged, and the table is empty afterwards.
    folder.Write("plantstring.Broken", "<strings><list><item key=\"Pump\" value=\"x\"/></li");
    for (const char16_t* name : {u"Francais", u"Broken"}) {
        ASSERT_TRUE(doc.SetActiveLanguage(&foreign, TRUE));
        const CString language = name;
        EXPECT_TRUE(doc.SetActiveLanguage(&language, FALSE));
        EXPECT_EQ(Text(doc, u"Pump"), u"<none>");
        EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), std::u16string(u"plantstring.") + name));
    }
}

TEST_F(ProjectStringsTest, NoLanguagesLeaveAnEmptyTableAndTheOpenGoesOn) {
    ProjectFolder bare;
    bare.Write("Bare.hmiprj", Section("ProjectSettings", ""));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(bare.Path("Bare.hmiprj")));
    EXPECT_EQ(doc.GetActiveLanguage(), u"");
    EXPECT_EQ(Text(doc, u"Pump"), u"<none>");
    EXPECT_FALSE(doc.SetActiveLanguage(nullptr, FALSE));
}

TEST_F(ProjectStringsTest, UserTablesComeBeforeTheProjectTable) {
    folder.Write("plantstring.English", Table({{"Pump", "Pump"}, {"Same", "Shared"}, {"OnlyEnglish", "Yes"}}));
    folder.Write("plantstring.Deutsch", Table({{"Pump", "Pumpe"}, {"SameDe", "Shared"}}));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CString english = u"English";
    ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));

    CUserGroup group;
    group.m_strName = u"Operators";
    group.m_strLanguage = u"Deutsch";
    auto* user = new CUser(&group);
    user->m_strName = u"anna";
    group.AddUser(user);

    EXPECT_TRUE(doc.LoadUserLanguageTable(user));  // the group's language
    EXPECT_EQ(Text(doc, u"Pump", user), u"Pumpe");
    EXPECT_EQ(Text(doc, u"OnlyEnglish", user), u"Yes");  // the project table behind it
    EXPECT_EQ(Text(doc, u"Pump"), u"Pump");  // without a user: the project's
    CString id;
    EXPECT_TRUE(doc.GetIDFromString(u"Shared", id, user));
    EXPECT_EQ(id, u"SameDe");
    EXPECT_TRUE(doc.HasStringID(u"SameDe", user));
    EXPECT_FALSE(doc.HasStringID(u"SameDe"));

    // A switch for the user fills the user's table and remembers the language.
    EXPECT_TRUE(doc.SetActiveLanguage(&english, FALSE, user));
    EXPECT_EQ(user->m_strLanguageInUse, u"English");
    EXPECT_EQ(Text(doc, u"Pump", user), u"Pump");
    doc.ClearUserStringTable(user);
    EXPECT_FALSE(doc.HasStringID(u"SameDe", user));

    // A user with no language anywhere has no table of his own.
    CUserGroup plain;
    plain.m_strName = u"Plain";
    auto* bob = new CUser(&plain);
    bob->m_strName = u"bob";
    plain.AddUser(bob);
    EXPECT_FALSE(doc.LoadUserLanguageTable(bob));
}

TEST_F(ProjectStringsTest, SwitchNotifiesTheMainFrameAndItsWindowsOnTheMainThread) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &NoticeProc;
        wc.lpszClassName = u"LanguageNotices";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND frame =
        CreateWindowExW(0, u"LanguageNotices", u"main", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND child =
        CreateWindowExW(0, u"LanguageNotices", u"screen", WS_CHILD, 0, 0, 10, 10, frame, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // A screen in a window of its own is notified through the frame list.
    auto* own = new CChildNotMDIFrame;
    ASSERT_TRUE(own->Create(nullptr, u"own", WS_POPUP, CRect(0, 0, 50, 50)));
    HWND ownChild = CreateWindowExW(0, u"LanguageNotices", u"screen", WS_CHILD, 0, 0, 10, 10, own->GetSafeHwnd(),
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(ownChild, nullptr);
    CGlobalData& g = GetGlobalData();
    const DWORD savedUIThread = g.m_dwUIThreadId;
    g.m_pMainWnd = frame;
    g.m_dwUIThreadId = GetCurrentThreadId();
    g_languageNotices = 0;
    g_colourNotices = 0;
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));  // loads Deutsch: one notice
        const CString english = u"English";
        ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));
        EXPECT_TRUE(doc.SetActiveLanguage(&english, FALSE));  // already loaded: no notice
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    EXPECT_EQ(g_languageNotices.load(), 2);
    EXPECT_GE(g_colourNotices.load(), 4);  // both children at least, once per switch
    g.m_pMainWnd = nullptr;
    g.m_dwUIThreadId = savedUIThread;
    own->DestroyWindow();
    DestroyWindow(frame);
}

TEST_F(ProjectStringsTest, StyleSourceByLanguageAndUser) {
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_EQ(doc.GetStyleSource(), u"");
    doc.SetStyleSource(u"Deutsch", u"StyleDe");
    EXPECT_EQ(doc.GetStyleSource(), u"StyleDe");
    doc.DeleteContents();
    EXPECT_EQ(doc.GetStyleSource(), u"");
}

// Alarm texts asked for a named user come in that user's language.
TEST_F(ProjectStringsTest, AlarmTextsForAUserAreInTheUsersLanguage) {
    folder.Write("Plant.hmiprj",
                 Section("ProjectSettings", "<UserGroupsList><UserGroup><Name DefLevel=\"1\">Crew</Name><UsersList>"
                                            "<User><Name Password=\"a1\" Language=\"Deutsch\">anna</Name></User>"
                                            "<User><Name Password=\"b1\">bob</Name></User>"
                                            "</UsersList></UserGroup></UserGroupsList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CString english = u"English";
    ASSERT_TRUE(doc.SetActiveLanguage(&english, FALSE));
    ASSERT_NE(doc.GetUserManager()->FindUser(u"anna"), nullptr);
    CProjectAlarmLink link(&doc);
    const struct {
        const char16_t* user;
        const char16_t* text;
    } cases[] = {
        {u"anna", u"Pumpe"},  // her own language
        {u"bob", u"Pump"},  // no language of his own: the project's
        {u"", u"Pump"},  // nobody named
        {u"nobody", u"Pump"},
    };
    for (const auto& c : cases) {
        CString text;
        EXPECT_TRUE(link.GetStringFromID(u"Pump", text, c.user)) << plat::ToUtf8(c.user);
        EXPECT_EQ(text, CString(c.text)) << plat::ToUtf8(c.user);
    }
    CString text;
    EXPECT_FALSE(link.GetStringFromID(u"NoSuchId", text, u"anna"));
    EXPECT_TRUE(link.GetStringFromID(u"Pump", text, u""));
}

}  // namespace
