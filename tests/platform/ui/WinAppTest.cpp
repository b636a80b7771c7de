// The application object: its start-up and loop through RunApplication,
// AfxGetApp/AfxGetMainWnd, and the profile settings in the registry.
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <optional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// An application whose start-up either succeeds or refuses. With m_init TRUE it posts the quit
// message before the loop begins, so the loop ends with code 7. With FALSE the loop is skipped and
// the code comes from ExitInstance, 3.
class TestApp : public CWinApp {
public:
    explicit TestApp(BOOL init) : CWinApp(u"Viewer"), m_init(init) {}
    BOOL InitInstance() override {
        cmdLine = m_lpCmdLine;
        if (m_init) PostQuitMessage(7);
        return m_init;
    }
    int ExitInstance() override {
        ++exits;
        // After a loop, the base class hands back the code given to PostQuitMessage.
        return m_init ? CWinApp::ExitInstance() : 3;
    }
    BOOL OnIdle(LONG count) override {
        ++idles;
        return CWinApp::OnIdle(count);
    }
    std::u16string cmdLine;
    int exits = 0, idles = 0;

private:
    BOOL m_init;
};

TEST(WinApp, StartUpRunsTheLoopOrExitsAtOnce) {
    struct Case {
        BOOL init;
        int exitCode;
    } cases[] = {{TRUE, 7}, {FALSE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.init);
        // The application object registers itself when constructed and unregisters when destroyed.
        // The checks before and after the inner scope show that one case leaves nothing behind for
        // the next.
        EXPECT_EQ(AfxGetApp(), nullptr);
        {
            TestApp app(c.init);
            CWnd main;
            app.m_pMainWnd = &main;
            EXPECT_EQ(AfxGetApp(), &app);
            EXPECT_EQ(AfxGetMainWnd(), &main);
            EXPECT_EQ(AfxGetThread(), &app);
            EXPECT_EQ(plat::RunApplication(u"/r project.xml"), c.exitCode);
            EXPECT_EQ(app.cmdLine, u"/r project.xml");
            EXPECT_EQ(app.exits, 1);
            EXPECT_EQ(std::u16string(app.m_pszAppName), u"Viewer");
            // The window is declared after app and so is destroyed first. Clearing the pointer
            // keeps app from holding a dead window while it is destroyed itself.
            app.m_pMainWnd = nullptr;
        }
        EXPECT_EQ(AfxGetApp(), nullptr);
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
        EXPECT_EQ(AfxGetThread(), nullptr);
    }
    EXPECT_EQ(plat::RunApplication(), -1) << "no application object";
}

// Gives each test a data root of its own, so registry values written by one are not seen by
// another. The optional lets the root be made in SetUp and removed in TearDown.
class WinAppProfile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataRoot.emplace("winapp");
        m_root = m_dataRoot->Path();
    }
    void TearDown() override { m_dataRoot.reset(); }
    std::optional<testutil::ScopedDataRoot> m_dataRoot;
    std::string m_root;
};

TEST_F(WinAppProfile, WithoutARegistryKeyReadersGiveDefaultsAndWritersFail) {
    CWinApp app(u"Viewer");
    EXPECT_EQ(app.m_pszRegistryKey, nullptr);
    EXPECT_FALSE(app.WriteProfileInt(u"Screen", u"Width", 640));
    EXPECT_FALSE(app.WriteProfileString(u"Screen", u"Title", u"x"));
    // The default coming back also shows that the refused writes above stored nothing.
    EXPECT_EQ(app.GetProfileInt(u"Screen", u"Width", 5), 5u);
    EXPECT_EQ(app.GetProfileString(u"Screen", u"Title", u"d"), CString(u"d"));
}

TEST_F(WinAppProfile, ValuesRoundTripUnderTheApplicationsKeyAndPersist) {
    {
        CWinApp app(u"Viewer");
        app.SetRegistryKey(u"Vendor");
        EXPECT_EQ(std::u16string(app.m_pszRegistryKey), u"Vendor");
        EXPECT_TRUE(app.WriteProfileInt(u"Screen", u"Width", 640));
        EXPECT_TRUE(app.WriteProfileInt(u"Screen", u"Offset", -2));
        EXPECT_TRUE(app.WriteProfileString(u"Screen", u"Title", u"Line 1"));
        EXPECT_TRUE(app.WriteProfileString(u"Paths", u"Project", u"\\Storage Card\\p.xml"));
        // Flushed here and reloaded below, with a new application object, so the values read later
        // must have come from the stored registry and not from the first object.
        RegFlushKey(HKEY_CURRENT_USER);
    }
    plat::ReloadRegistry();
    CWinApp app(u"Viewer");
    app.SetRegistryKey(u"Vendor");
    // The defaults 9 and "d" differ from all the stored values, so a default cannot be mistaken
    // for a value that was read. A value of the other type counts as missing: Width asked for as
    // text gives "d".
    struct Case {
        const char16_t* section;
        const char16_t* entry;
        UINT asInt;  // with default 9
        const char16_t* asText;  // with default "d"
    } cases[] = {
        {u"Screen", u"Width", 640, u"d"},  // a number is no text
        {u"Screen", u"Offset", static_cast<UINT>(-2), u"d"},  // negative wraps
        {u"Screen", u"Title", 9, u"Line 1"},  // a text is no number
        {u"Paths", u"Project", 9, u"\\Storage Card\\p.xml"},
        {u"Screen", u"Missing", 9, u"d"},
        {u"Nowhere", u"Width", 9, u"d"},
    };
    for (const Case& c : cases) {
        // The entry names are plain ASCII, so copying them character by character into a narrow
        // string loses nothing.
        SCOPED_TRACE(std::string(c.entry, c.entry + std::u16string(c.entry).size()));
        EXPECT_EQ(app.GetProfileInt(c.section, c.entry, 9), c.asInt);
        EXPECT_EQ(app.GetProfileString(c.section, c.entry, u"d"), CString(c.asText));
    }
    // Where it is kept: other readers of the registry find it.
    std::u16string direct;
    // The key path is Software, the registry key, the application name and the section, in that
    // order. The entry is the value's name.
    EXPECT_EQ(plat::RegGetString(HKEY_CURRENT_USER, u"Software\\Vendor\\Viewer\\Screen", u"Title", &direct),
              ERROR_SUCCESS);
    EXPECT_EQ(direct, u"Line 1");

    EXPECT_TRUE(app.WriteProfileString(u"Screen", u"Title", nullptr)) << "a null value deletes the entry";
    EXPECT_EQ(app.GetProfileString(u"Screen", u"Title", u"gone"), CString(u"gone"));
    // Deleting Title left its neighbour in the same section alone.
    EXPECT_EQ(app.GetProfileInt(u"Screen", u"Width", 0), 640u);
    EXPECT_TRUE(app.WriteProfileString(u"Screen", nullptr, nullptr)) << "a null entry deletes the section";
    EXPECT_EQ(app.GetProfileInt(u"Screen", u"Width", 0), 0u);
    // Deleting the Screen section left the other section alone.
    EXPECT_EQ(app.GetProfileString(u"Paths", u"Project", u"d"), CString(u"\\Storage Card\\p.xml"));
}

}  // namespace
