// Tests of the output window's pages: the fixed pages, the page writers, the
// bounded line lists, colours, log files per page, requests from other
// threads, the active page during start-up, and lines from several threads.
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"

#include "runtime/shell/TabViewBar.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Registry.h"

#include <optional>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Drives a headless output window and compares what its pages hold in memory with what their log
// files hold on disk. Tests put the global settings in place first, create the window, write
// through the bar, and then look at two lists: lines wait on a page until FlushPages moves them to
// the visible list. The file is written at once, without a flush, so the two sides can be checked
// apart. The settings, the registry key and the window are shared by the whole process, so the
// fixture sets them up for a test and puts them back after it.
class BarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataRoot.emplace("bar");
        m_root = m_dataRoot->Path();
        // Both folders must be there before a page writes: the first takes the log files from
        // creation on, the second is the one tests switch to with SetLogFolder.
        std::filesystem::create_directories(m_root + "/Trelvi/SolvaneHMI CE/Log");
        std::filesystem::create_directories(m_root + "/Project/Log");
        // Names a settings file that the fixture does not create, so no stored settings take part
        // in a test.
        GetSettingsProfile().SetSettingsFilePath(u"\\none.ini");
        CDynHistoryCtrl::SetEchoToStderr(false);
        CGlobalData& gd = GetGlobalData();
        // Bounds the lines waiting on a page: 150 writes leave 100. A test that needs another
        // bound sets it before it creates the window.
        gd.m_nMaxProcessingLogLine = 100;
        gd.m_bSafeMode = false;
        // Not running means start-up, the state in which a flush may change the active page.
        gd.m_bRunning = false;
        gd.m_bBasicScriptTrace = false;
        gd.m_bHelpTrace = true;
    }
    void TearDown() override {
        // The window goes first and the data root last, so the folder is still there while the
        // window is taken down.
        DestroyOutputWindow();
        GetGlobalData().m_bSafeMode = false;
        GetGlobalData().m_bRunning = false;
        GetKivXCEApp().SetRegistryKey(u"");
        GetSettingsProfile().SetSettingsFilePath(u"");
        m_dataRoot.reset();
    }
    std::string Read(const std::string& rel) const {
        // A file that does not exist reads as an empty string, which FileLines turns into an empty
        // list. A test that counts lines therefore also notices a file that was not written.
        std::ifstream in(m_root + "/" + rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lines of a UTF-16 log file, the mark dropped.
    std::vector<std::u16string> FileLines(const std::string& rel) const {
        const std::string bytes = Read(rel);
        std::vector<std::u16string> lines;
        // Without two bytes there is not even a byte-order mark, so there are no lines. A file
        // holding only the mark gives one empty line instead.
        if (bytes.size() < 2) return lines;
        std::u16string text;
        // Bytes come in pairs, low byte first, so 41 00 becomes 'A'. The condition leaves out an
        // odd last byte.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        size_t start = 0;
        for (;;) {
            const size_t end = text.find(u"\r\n", start);
            // Without a further line break end is npos, and substr then takes the whole rest.
            // "a\r\nb" gives two entries, while a closing break would give an empty third one, so
            // the counts in the tests also show that breaks stand only between lines.
            lines.push_back(text.substr(start, end - start));
            if (end == std::u16string::npos) break;
            start = end + 2;
        }
        return lines;
    }
    static bool EndsWith(const std::u16string& s, const std::u16string& tail) {
        // The size test must come first: the subtraction is unsigned and would wrap for a line
        // shorter than the tail. Comparing only the end lets the tests ignore what the bar puts
        // before the message.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    // Optional, so that SetUp can make the root and TearDown can drop it as its last step, not at
    // the end of the fixture's life.
    std::optional<testutil::ScopedDataRoot> m_dataRoot;
    std::string m_root;
};

const std::string kDefaultLog = "Trelvi/SolvaneHMI CE/Log/";

TEST_F(BarTest, FixedPagesFollowTheTraceSettings) {
    struct Case {
        bool scriptTrace, helpTrace;
        std::vector<CString> pages;
    } cases[] = {
        {false,
         true,
         {u"System", u"Default", u"OPC Client", u"OPC Server", u"Network Services", u"Network Client", u"Users Log",
          u"DBMS Log", u"Help Trace"}},
        {true,
         false,
         {u"System", u"Default", u"OPC Client", u"OPC Server", u"Network Services", u"Network Client", u"Users Log",
          u"DBMS Log", u"Script Debug Trace"}},
    };
    for (const Case& c : cases) {
        GetGlobalData().m_bBasicScriptTrace = c.scriptTrace;
        GetGlobalData().m_bHelpTrace = c.helpTrace;
        // The flags must be set before this call, as they decide which trace page is made. The
        // second round calls it again without destroying the first window, and must get the new
        // set of pages.
        CTabViewBar* bar = CreateHeadlessOutputWindow();
        EXPECT_EQ(c.pages, bar->GetPageNames());
        EXPECT_EQ(CString(u"System"), bar->GetActivePage());
        // In the first round the script trace page does not exist, and the call must simply do
        // nothing harmful. The count below is checked in the second round only.
        bar->AddScriptTraceMessage(u"trace");
        if (CDynHistoryCtrl* page = bar->FindPage(u"Script Debug Trace")) {
            EXPECT_EQ(1u, page->GetPendingLines().size());
        }
    }
}

TEST_F(BarTest, WritersReachTheirPagesAndLogFiles) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    struct Case {
        std::function<void()> write;
        const char* page;
        const char16_t* text;
    } cases[] = {
        {[&] { bar->AddSystemMessage(u"sys", -1); }, "System", u" sys"},
        {[&] { bar->AddOPCClientMessage(u"opc", 1); }, "OPC Client", u" opc"},
        {[&] { bar->AddNetworkServicesMessage(u"ns", 2); }, "Network Services", u" ns"},
        {[&] { bar->AddNetworkClientMessage(u"nc", 3); }, "Network Client", u" nc"},
        {[&] { bar->AddUsersLogMessage(u"user", 0); }, "Users Log", u" user"},
        {[&] { bar->AddDBMSLogMessage(u"db", -1); }, "DBMS Log", u" db"},
    };
    for (const Case& c : cases) {
        c.write();
        // The log file carries the page's name, so "OPC Client" writes "OPC Client.log". Each page
        // is written once, which makes one line the exact count.
        const auto lines = FileLines(kDefaultLog + c.page + ".log");
        ASSERT_EQ(1u, lines.size()) << c.page;
        EXPECT_TRUE(EndsWith(lines[0], c.text)) << c.page;
        const auto pending = bar->FindPage(CString(c.page))->GetPendingLines();
        ASSERT_EQ(1u, pending.size());
        // The page and the file must hold the same full line, including the part before the
        // message that EndsWith skips.
        EXPECT_EQ(lines[0], pending[0].text.Str());
    }
}

TEST_F(BarTest, LineBreaksBecomeBlanks) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    bar->AddSystemMessage(u"one\r\ntwo\nthree\rfour", -1);
    const auto lines = FileLines(kDefaultLog + "System.log");
    ASSERT_EQ(1u, lines.size());
    // Each break character becomes one blank, so "\r\n" leaves two between "one" and "two". The
    // message stays a single line in the file.
    EXPECT_TRUE(EndsWith(lines[0], u" one  two three four"));
}

TEST_F(BarTest, ColoursByKindWithRegistryOverrides) {
    // Set before the window is created, so the override written below is found under this vendor's
    // key. TearDown clears the key again.
    GetKivXCEApp().SetRegistryKey(u"Vendor");
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor\\SolvaneHMICE\\General", 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    const DWORD alarmBk = 0x00123456;
    RegSetValueExW(h, u"SysColorAlarmBk", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&alarmBk), 4);
    RegCloseKey(h);
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    // Only the background of kind 2 comes from the registry value; the other colours are the
    // defaults. A COLORREF keeps red in its low byte, so 0x00FFFF for kind 3 is yellow, and
    // 0x123456 has red 0x56.
    const struct {
        int kind;
        COLORREF text, back;
    } cases[] = {{-1, 0x000000, 0xFFFFFF},
                 {0, 0xFFFFFF, 0x000000},
                 {1, 0xFFFFFF, 0x800080},
                 {2, 0xFFFFFF, 0x123456},
                 {3, 0x000000, 0x00FFFF}};
    for (const auto& c : cases) bar->AddSystemMessage(u"x", c.kind);
    const auto lines = bar->FindPage(u"System")->GetPendingLines();
    ASSERT_EQ(5u, lines.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(cases[i].text, lines[i].textColour) << cases[i].kind;
        EXPECT_EQ(cases[i].back, lines[i].backColour) << cases[i].kind;
    }
}

TEST_F(BarTest, WaitingAndVisibleLinesAreBounded) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    for (int i = 0; i < 150; ++i) bar->AddSystemMessage(plat::Format(u"line %d", i), -1);
    CDynHistoryCtrl* page = bar->FindPage(u"System");
    auto pending = page->GetPendingLines();
    ASSERT_EQ(100u, pending.size());
    EXPECT_TRUE(EndsWith(pending.front().text.Str(), u" line 50"));
    EXPECT_EQ(150u, FileLines(kDefaultLog + "System.log").size());

    // A flush moves at most the given number; the visible list keeps 100.
    bar->FlushPages(60);
    // 100 waiting less the 60 moved leaves 40; the oldest go first, so order is kept across
    // flushes.
    EXPECT_EQ(40u, page->GetPendingLines().size());
    EXPECT_EQ(60u, page->GetVisibleLines().size());
    bar->FlushPages(100);
    EXPECT_TRUE(page->GetPendingLines().empty());
    for (int i = 0; i < 30; ++i) bar->AddSystemMessage(plat::Format(u"more %d", i), -1);
    bar->FlushPages(100);
    const auto visible = page->GetVisibleLines();
    ASSERT_EQ(100u, visible.size());
    EXPECT_TRUE(EndsWith(visible.front().text.Str(), u" line 80"));
    EXPECT_TRUE(EndsWith(visible.back().text.Str(), u" more 29"));
    EXPECT_TRUE(EndsWith(page->GetLastFlushedText().Str(), u" more 29"));
}

TEST_F(BarTest, SmallerProcessingLimitBoundsWaitingLines) {
    GetGlobalData().m_nMaxProcessingLogLine = 5;
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    for (int i = 0; i < 12; ++i) bar->AddDBMSLogMessage(plat::Format(u"l%d", i), -1);
    const auto pending = bar->FindPage(u"DBMS Log")->GetPendingLines();
    ASSERT_EQ(5u, pending.size());
    // Twelve lines, l0 to l11, with room for five: l0 to l6 are dropped and l7 is the oldest left.
    EXPECT_TRUE(EndsWith(pending.front().text.Str(), u" l7"));
}

TEST_F(BarTest, SafeModeKeepsLinesButWritesNoFile) {
    GetGlobalData().m_bSafeMode = true;
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    bar->AddSystemMessage(u"shown", -1);
    EXPECT_EQ(1u, bar->FindPage(u"System")->GetPendingLines().size());
    // The log folder exists, so a missing file is due to safe mode and not to a failed open.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/" + kDefaultLog + "System.log"));
}

TEST_F(BarTest, APageWithoutItsLogFolderKeepsItsLines) {
    // Takes away the default log folder before the window exists, so the page has nowhere to
    // write. Its lines must stay in memory all the same.
    std::filesystem::remove_all(m_root + "/Trelvi");
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    for (int i = 0; i < 3; ++i) bar->AddSystemMessage(plat::Format(u"line %d", i), -1);
    const auto pending = bar->FindPage(u"System")->GetPendingLines();
    ASSERT_EQ(3u, pending.size());
    EXPECT_TRUE(EndsWith(pending[0].text.Str(), u" line 0"));
    EXPECT_TRUE(EndsWith(pending[2].text.Str(), u" line 2"));
    // The project's folder takes the lines from then on.
    bar->SetLogFolder(u"\\Project\\Log\\");
    bar->AddSystemMessage(u"kept", -1);
    // Only the line written after the switch is in the new file. The three earlier ones are not
    // copied there, though they still wait on the page, which makes four.
    EXPECT_EQ(1u, FileLines("Project/Log/System.log").size());
    EXPECT_EQ(4u, bar->FindPage(u"System")->GetPendingLines().size());
}

TEST_F(BarTest, LogFolderMovesFixedPagesAndClearsVisibleLines) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    bar->AddSystemMessage(u"before", -1);
    // Leaves one line visible and the next one waiting, so the switch of folder can be seen to
    // treat the two lists differently.
    bar->FlushPages(100);
    bar->AddSystemMessage(u"waiting", -1);
    ASSERT_EQ(0, bar->AddPage(u"Script A"));
    bar->SetLogFolder(u"\\Project\\Log\\");
    CDynHistoryCtrl* page = bar->FindPage(u"System");
    EXPECT_TRUE(page->GetVisibleLines().empty());
    EXPECT_EQ(1u, page->GetPendingLines().size());  // waiting lines stay
    bar->AddSystemMessage(u"after", -1);
    const auto lines = FileLines("Project/Log/System.log");
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(EndsWith(lines[0], u" after"));
    // "before" and "waiting" stay in the old file; the switch neither moves nor copies what is
    // already written.
    EXPECT_EQ(2u, FileLines(kDefaultLog + "System.log").size());
    // A page added by a script keeps no file until a project is open.
    bar->AddPageMessage(u"Script A", u"script line");
    EXPECT_FALSE(std::filesystem::exists(m_root + "/Project/Log/Script A.log"));
}

TEST_F(BarTest, ScriptPageNamesStayInsideTheLogFolder) {
    // Answers every folder request with the project's log folder; the other calls are stubs.
    struct Link : IProjectLink {
        void AddSysLogMessage(CWdeDoc*, const CString&, UINT) override {}
        CString GetFolder(CWdeDoc*, ProjectFolder) override { return u"\\Project\\Log\\"; }
        IEventLog* GetEventLog(CWdeDoc*) override { return nullptr; }
        UINT GetNumActiveUsers(CWdeDoc*) override { return 0; }
    } link;
    IProjectLink* before = GetProjectLink();
    // The link is a local object, so the earlier one must be put back before the test returns. The
    // checks here are EXPECTs, which do not leave the test early, so the last lines are reached.
    InstallProjectLink(&link);
    CWdeDoc* const doc = reinterpret_cast<CWdeDoc*>(&link);  // any project: only its folder is asked
    GetGlobalData().m_pDoc = doc;
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    // A name that could lead the file out of the folder is refused (its lines
    // go to "Default"); any other name is kept as it stands.
    const struct {
        const char16_t* page;
        const char* file;  // null: refused
    } cases[] = {
        {u"..\\..\\evil", nullptr},
        {u"a/b", nullptr},
        {u"..", nullptr},
        {u".", nullptr},
        {u"", nullptr},
        {u"Loading...", "Project/Log/Loading....log"},
        {u"Line 1: Pumps", "Project/Log/Line 1: Pumps.log"},
        {u"Plain", "Project/Log/Plain.log"},
    };
    for (const auto& c : cases) {
        if (!c.file) {
            EXPECT_EQ(-1, bar->AddPage(c.page));
            EXPECT_EQ(nullptr, bar->FindPage(c.page));
            // The result 1 says that the line was taken by some page, not that the named page
            // exists.
            EXPECT_EQ(1, bar->AddPageMessage(c.page, u"line")) << "the line goes to Default";
            continue;
        }
        EXPECT_EQ(0, bar->AddPage(c.page));
        bar->AddPageMessage(c.page, u"line");
        // ".log" is added to the whole name, so the dots of "Loading..." stay and the file has
        // four in a row.
        EXPECT_TRUE(std::filesystem::exists(m_root + "/" + c.file)) << c.file;
    }
    // "..\\..\\evil" taken from Project/Log would end up exactly here, at the data root.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/evil.log"));
    GetGlobalData().m_pDoc = nullptr;
    InstallProjectLink(before);
}

TEST_F(BarTest, PageMessageFallsBackToDefault) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    ASSERT_EQ(0, bar->AddPage(u"Script A"));
    // A name already in use gives -2 and leaves the first page as it is; a new page gives 0.
    EXPECT_EQ(-2, bar->AddPage(u"Script A"));
    EXPECT_EQ(1, bar->AddPageMessage(u"Script A", u"to a"));
    EXPECT_EQ(1u, bar->FindPage(u"Script A")->GetPendingLines().size());
    // RemovePage gives 1 for a page it removed and 0 when there is none of that name, so a
    // repeated call does no harm.
    EXPECT_EQ(1, bar->RemovePage(u"Script A"));
    EXPECT_EQ(0, bar->RemovePage(u"Script A"));
    EXPECT_EQ(1, bar->AddPageMessage(u"Script A", u"removed"));
    EXPECT_EQ(1, bar->AddPageMessage(nullptr, u"null name"));
    // The two lines are the one for the removed page and the one with a null name; "to a" went to
    // its own page.
    EXPECT_EQ(2u, bar->FindPage(u"Default")->GetPendingLines().size());
    ASSERT_EQ(1, bar->RemovePage(u"Default"));
    // With "Default" gone too there is nowhere to fall back to: the result is 0 and the line is
    // lost.
    EXPECT_EQ(0, bar->AddPageMessage(u"nowhere", u"lost"));
}

TEST_F(BarTest, RequestsFromOtherThreadsAreQueuedOnce) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    int results[3] = {};
    // Only the worker writes the results and the test reads them after the join, so they need no
    // lock.
    std::thread worker([&] {
        results[0] = bar->AddPage(u"Worker Page");
        results[1] = bar->AddPage(u"Worker Page");
        results[2] = bar->RemovePage(u"System");
    });
    worker.join();
    // -3 means the request was left for the window's own thread. Until that thread handles the
    // message the pages do not change, which is why the page is not found yet.
    EXPECT_EQ(-3, results[0]);
    EXPECT_EQ(-3, results[1]);
    EXPECT_EQ(-3, results[2]);
    EXPECT_EQ(nullptr, bar->FindPage(u"Worker Page"));

    int creates = 0, removes = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TABVIEW_CREATEPAGE) {
            ++creates;
            // The message brings no name to this call, so the bar itself has to remember the page
            // asked for.
            bar->OnCreatePage();
        } else if (msg.message == WM_TABVIEW_REMOVEPAGE) {
            ++removes;
            bar->OnRemovePage();
        }
    }
    EXPECT_EQ(1, creates);  // the second request for the same name posted nothing
    EXPECT_EQ(1, removes);
    EXPECT_NE(nullptr, bar->FindPage(u"Worker Page"));
    EXPECT_EQ(nullptr, bar->FindPage(u"System"));
}

TEST_F(BarTest, ActivePageFollowsLatestLinesOnlyDuringStartUp) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    bar->AddDBMSLogMessage(u"db", -1);
    bar->FlushPages(100);
    // The flush, not the write, brings the page with new lines to the front.
    EXPECT_EQ(CString(u"DBMS Log"), bar->GetActivePage());
    GetGlobalData().m_bRunning = true;
    bar->AddOPCClientMessage(u"opc", -1);
    bar->FlushPages(100);
    // Once running, new lines on another page no longer take the user away from the current one.
    EXPECT_EQ(CString(u"DBMS Log"), bar->GetActivePage());

    // Clearing acts on the active page's visible lines only.
    bar->AddDBMSLogMessage(u"waiting", -1);
    bar->ClearActivePage();
    EXPECT_TRUE(bar->FindPage(u"DBMS Log")->GetVisibleLines().empty());
    EXPECT_EQ(1u, bar->FindPage(u"DBMS Log")->GetPendingLines().size());
    EXPECT_EQ(1u, bar->FindPage(u"OPC Client")->GetVisibleLines().size());
    // Two lines for "DBMS Log" and one for "OPC Client": clearing the page has not touched its
    // file.
    EXPECT_EQ(3u, FileLines(kDefaultLog + "DBMS Log.log").size() + FileLines(kDefaultLog + "OPC Client.log").size());
}

TEST_F(BarTest, LinesFromSeveralThreads) {
    // Must be above the 800 lines written here, or the bound would drop lines and spoil the
    // counts.
    GetGlobalData().m_nMaxProcessingLogLine = 100000;
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([bar, t] {
            // The kinds run from -1 to 2, one for each thread, so writers with different colours
            // also mix.
            for (int i = 0; i < kLines; ++i) bar->AddSystemMessage(plat::Format(u"t%d n%d", t, i), t % 4 - 1);
        });
    std::thread flusher([bar] {
        // Reads the page while the writers fill it. It moves nothing, so all 800 lines are still
        // waiting at the end.
        for (int i = 0; i < 50; ++i) bar->FindPage(u"System")->GetVisibleLines();
    });
    for (auto& w : writers) w.join();
    flusher.join();
    const auto lines = FileLines(kDefaultLog + "System.log");
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
    // Every line arrives whole, and each thread's lines keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        const std::u16string prefix = plat::Format(u" t%d n", t);
        for (const auto& line : lines) {
            const size_t at = line.find(prefix);
            if (at == std::u16string::npos) continue;
            // What follows the prefix must be exactly the next number. A lost, doubled, swapped or
            // torn line of this thread would break the sequence.
            EXPECT_EQ(plat::Format(u"%d", next), line.substr(at + prefix.size()));
            ++next;
        }
        EXPECT_EQ(kLines, next);
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), bar->FindPage(u"System")->GetPendingLines().size());
}

}  // namespace
