// Tests of the settings object: every key's default and limits, the registry
// fallback, the provider flag, the locale values, the exit actions, and the
// logging members before and after the output window exists.
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogLines.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/foundation/SettingsProfile.h"
#include "tests/common/RuntimeFakes.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/shell/TabViewBar.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/Registry.h"

#include <optional>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataRoot.emplace("settings");
        m_root = m_dataRoot->Path();
        GetKivXCEApp().SetRegistryKey(u"");
        GetSettingsProfile().SetSettingsFilePath(u"\\solvanehmice.ini");
        CDynHistoryCtrl::SetEchoToStderr(false);
    }
    void TearDown() override {
        DestroyOutputWindow();
        GetGlobalData().m_pDoc = nullptr;
        GetGlobalData().m_bRunning = false;
        GetSettingsProfile().SetSettingsFilePath(u"");
        m_dataRoot.reset();
    }
    void WriteSettings(const std::string& sections) {
        std::ofstream(m_root + "/solvanehmice.ini", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Settings>" << sections << "</Settings>";
        GetSettingsProfile().SetSettingsFilePath(u"\\solvanehmice.ini");
    }
    std::optional<testutil::ScopedDataRoot> m_dataRoot;
    std::string m_root;
};

using Getter = std::function<UINT(const CGlobalData&)>;

struct KeyCase {
    const char* section;
    const char* key;
    UINT builtIn;
    Getter get;
};

#define NUM(sec, key, dflt, member)                                                                                    \
    {                                                                                                                  \
        sec, key, dflt, [](const CGlobalData& g) { return UINT(g.member); }                                            \
    }

const std::vector<KeyCase>& KeyTable() {
    static const std::vector<KeyCase> table = {
        NUM("General", "ShowSIP", 1, m_nShowSIP),
        NUM("General", "WebServiceClientBlockUIOnLoading", 0, m_bWebServiceClientBlockUIOnLoading),
        NUM("General", "MaxProcessingLogLine", 100, m_nMaxProcessingLogLine),
        NUM("General", "UseScreenCacheFile", 0, m_bUseScreenCacheFile),
        NUM("General", "UseMouseGestureOnScreen", 0, m_bUseMouseGestureOnScreen),
        NUM("General", "MaxGestureSpeedRate", 200, m_nMaxGestureSpeedRate),
        NUM("General", "UseOffScreenMem", 1, m_bUseOffScreenMem),
        NUM("General", "SelectAllTextOnEdit", 0, m_bSelectAllTextOnEdit),
        NUM("General", "CheckCoveredOnClick", 1, m_bCheckCoveredOnClick),
        NUM("General", "NoAlarmStatusOnACK", 0, m_bNoAlarmStatusOnACK),
        NUM("General", "UseGroupDescription", 0, m_bUseGroupDescription),
        NUM("General", "AllowClockSetting", 0, m_bAllowClockSetting),
        NUM("General", "AllowShutDownOS", 0, m_bAllowShutDownOS),
        NUM("General", "FloatingPointPrecision", 0, m_nFloatingPointPrecision),
        NUM("BasicScript", "EscapeKeyDownFreeUI", 1, m_bEscapeKeyDownFreeUI),
        NUM("BasicScript", "Trace", 0, m_bBasicScriptTrace),
        NUM("OPCClient", "Trace", 0, m_bOPCClientTrace),
        NUM("OPCClient", "WriteMaxBuffer", 1, m_nOPCWriteMaxBuffer),
        NUM("Help", "Trace", 1, m_bHelpTrace),
        NUM("General", "MaxAvailVirtual", 5000000, m_nMaxAvailVirtual),
        NUM("General", "DontUseDecorativeFont", 1, m_bDontUseDecorativeFont),
        NUM("General", "MaxCacheFont", 0, m_nMaxCacheFont),
        NUM("Help", "TerminatingCounter", 5, m_nHelpTerminatingCounter),
        NUM("General", "MaxILInstruction", 100, m_nMaxILInstruction),
        NUM("General", "ILSleep", 50, m_nILSleep),
        NUM("General", "NumberShade", 16, m_nNumberShade),
        NUM("General", "BrightnessOffset", 50, m_nBrightnessOffset),
        NUM("General", "BlinkTypeSlow", 2000, m_nBlinkTypeSlow),
        NUM("General", "BlinkTypeMedium", 1000, m_nBlinkTypeMedium),
        NUM("General", "BlinkTypeFast", 500, m_nBlinkTypeFast),
        NUM("General", "MaxTimeStartupDrivers", 20000, m_nMaxTimeStartupDrivers),
        NUM("General", "GridSizeX", 10, m_nGridSizeX),
        NUM("General", "GridSizeY", 10, m_nGridSizeY),
        NUM("General", "UsePCSpeaker", 1, m_bUsePCSpeaker),
        NUM("General", "TimeToWaitAfterODBCError", 10000, m_nTimeToWaitAfterODBCError),
        NUM("General", "ODBCMaxReadingChars", 2048, m_nODBCMaxReadingChars),
        NUM("General", "ODBCUseBooleanForBitTag", 0, m_bODBCUseBooleanForBitTag),
        NUM("General", "DontRemoveOPCItems", 1, m_bDontRemoveOPCItems),
        NUM("General", "CreateSharedVariables", 0, m_bCreateSharedVariables),
        NUM("General", "NotSharedRetentive", 0, m_bNotSharedRetentive),
        NUM("General", "TimerEventFrequence", 10, m_nTimerEventFrequence),
        NUM("General", "MaxNumTimerEvents", 10, m_nMaxNumTimerEvents),
        NUM("General", "DefaultNewNumInput", 32768, m_nDefaultNewNumInput),
        NUM("General", "DefaultNewNumOutput", 32768, m_nDefaultNewNumOutput),
        NUM("General", "DefaultNewNumFlag", 32768, m_nDefaultNewNumFlag),
        NUM("General", "MaxObjectCacheOverSize", 100, m_nMaxObjectCacheOverSize),
        NUM("General", "DrawScriptHeap", 0, m_nDrawScriptHeap),
        NUM("General", "DrawIPCamerahHeap", 0, m_nDrawIPCamerahHeap),
        NUM("General", "OldStretchImageSize", 0, m_bOldStretchImageSize),
        NUM("General", "DrawPolyhHeap", 0, m_nDrawPolyhHeap),
        NUM("General", "OPCObjectsHeap", 0, m_nOPCObjectsHeap),
        NUM("General", "MaxAppInstances", 100, m_nMaxAppInstances),
        NUM("General", "MaxLoginFailed", 3, m_nMaxLoginFailed),
        NUM("General", "RowsOneColor", 0, m_nRowsOneColor),
    };
    return table;
}

const KeyCase& Key(const char* name, const char* section = "General") {
    for (const KeyCase& k : KeyTable())
        if (std::string(k.key) == name && std::string(k.section) == section) return k;
    throw std::runtime_error(name);
}

TEST_F(SettingsTest, MissingFileKeepsEveryBuiltInDefault) {
    CGlobalData gd;
    gd.LoadSettings();
    for (const KeyCase& k : KeyTable()) EXPECT_EQ(k.builtIn, k.get(gd)) << k.section << "/" << k.key;
    EXPECT_EQ(CString(u"Solvane HMI"), gd.m_strAppTitle);  // string 319 replaces the built-in title
    EXPECT_EQ(CString(u".sdf"), gd.m_strADOCEDataSourceExt);
    EXPECT_TRUE(gd.m_bSQLServerProvider);  // the default provider names SQL Server
    EXPECT_EQ(u'[', gd.m_chSQLOpenBracket);
    EXPECT_EQ(u']', gd.m_chSQLCloseBracket);
    // The display's geometry, and the window class the main frame uses.
    HDC screen = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), gd.m_nHorzRes);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), gd.m_nVertRes);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), gd.m_nLogPixelsX);
    EXPECT_EQ(gd.m_nHorzSize * 100 / gd.m_nHorzRes, gd.m_nPixelPitchX);
    DeleteDC(screen);
    EXPECT_GT(gd.m_nHorzRes, 0);
    WNDCLASSW wc{};
    ASSERT_FALSE(gd.m_strWndClassName.IsEmpty());
    ASSERT_TRUE(GetClassInfoW(nullptr, gd.m_strWndClassName.GetString(), &wc));
    EXPECT_EQ(UINT(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), wc.style & (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_NE(nullptr, gd.m_hScreenCursor);
    EXPECT_EQ(GetCurrentThreadId(), gd.m_dwUIThreadId);
}

TEST_F(SettingsTest, FileValuesWithLimits) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        UINT expected;
    } cases[] = {
        {"General", "MaxProcessingLogLine", "200", 200},
        {"General", "GridSizeX", "0", 2},
        {"General", "GridSizeX", "1", 2},
        {"General", "GridSizeX", "2", 2},
        {"General", "GridSizeY", "1", 2},
        {"General", "TimerEventFrequence", "0", 10},
        {"General", "TimerEventFrequence", "2", 5},
        {"General", "TimerEventFrequence", "3", 3},
        {"General", "TimerEventFrequence", "5", 2},
        {"General", "TimerEventFrequence", "6", 1},
        {"General", "TimerEventFrequence", "25", 1},
        {"General", "MaxNumTimerEvents", "0", 1},
        {"General", "DefaultNewNumFlag", "5", 10},
        {"General", "DefaultNewNumInput", "9", 10},
        {"General", "DefaultNewNumOutput", "11", 11},
        {"General", "UseOffScreenMem", "0", 0},
        {"General", "UseScreenCacheFile", "7", 1},
        {"Help", "Trace", "0", 0},
        {"OPCClient", "WriteMaxBuffer", "12", 12},
        {"General", "DrawPolyhHeap", "300", 300},
        {"General", "OldStretchImageSize", "1", 1},
        {"General", "MaxAvailVirtual", "letters", 5000000},
        {"General", "ShowSIP", "-1", 0xFFFFFFFFu},
        {"General", "AllowShutDownOS", "1", 1},
    };
    for (const Case& c : cases) {
        WriteSettings(std::string("<") + c.section + "><" + c.key + ">" + c.text + "</" + c.key + "></" + c.section +
                      ">");
        CGlobalData gd;
        gd.LoadSettings();
        EXPECT_EQ(c.expected, Key(c.key, c.section).get(gd)) << c.section << "/" << c.key << " = " << c.text;
    }
}

// A settings file far larger than any real one is not read (it would hold
// memory and the start): the defaults hold, and one line names it, on the
// console at once and on the System page once the output window exists
// (the settings are read before it, as at the start).
TEST_F(SettingsTest, ASettingsFileFarTooLargeIsRefusedWithOneLine) {
    RestartEarlyLines();
    WriteSettings("<General><MaxProcessingLogLine>200</MaxProcessingLogLine></General>");
    std::filesystem::resize_file(m_root + "/solvanehmice.ini", (16u << 20) + 1);
    GetSettingsProfile().SetSettingsFilePath(u"\\solvanehmice.ini");
    CGlobalData gd;
    testing::internal::CaptureStderr();
    gd.LoadSettings();
    gd.LoadSettings();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("System: "), std::string::npos) << console;
    EXPECT_NE(console.find("solvanehmice.ini' has 16777217 bytes"), std::string::npos) << console;
    EXPECT_EQ(Key("MaxProcessingLogLine", "General").builtIn, Key("MaxProcessingLogLine", "General").get(gd));
    CreateHeadlessOutputWindow();
    size_t lines = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
        if (line.text.Find(u"solvanehmice.ini") >= 0 && line.text.Find(u"it is not read") >= 0) ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(SettingsTest, TextKeysFromFile) {
    struct Case {
        const char* key;
        const char* text;
        CString CGlobalData::*member;
    } cases[] = {
        {"AppTitle", "Line 4 Panel", &CGlobalData::m_strAppTitle},
        {"AppTitle", "", &CGlobalData::m_strAppTitle},  // an empty element is an empty title
        {"PdfViewer", "\\Windows\\pdf.exe", &CGlobalData::m_strPdfViewer},
        {"ADOCEDataSourceExt", ".db", &CGlobalData::m_strADOCEDataSourceExt},
        {"ADOCEExtendedOptions", "ssce:max buffer size=640", &CGlobalData::m_strADOCEExtendedOptions},
        {"EditUsersExe", "Users.exe", &CGlobalData::m_strEditUsersExe},
    };
    for (const Case& c : cases) {
        WriteSettings(std::string("<General><") + c.key + ">" + c.text + "</" + c.key + "></General>");
        CGlobalData gd;
        gd.LoadSettings();
        EXPECT_EQ(CString(c.text), gd.*c.member) << c.key;
    }
}

TEST_F(SettingsTest, SameKeyNameInDifferentSections) {
    WriteSettings("<OPCClient><Trace>1</Trace></OPCClient><BasicScript><Trace>1</Trace></BasicScript>");
    CGlobalData gd;
    gd.LoadSettings();
    EXPECT_TRUE(gd.m_bOPCClientTrace);
    EXPECT_TRUE(gd.m_bBasicScriptTrace);
    EXPECT_TRUE(gd.m_bHelpTrace);  // Help/Trace absent: stays on
}

TEST_F(SettingsTest, RegistryProfileFillsKeysTheFileLacks) {
    GetKivXCEApp().SetRegistryKey(u"Vendor");
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor\\SolvaneHMICE\\General", 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    const DWORD lines = 321, grid = 1;
    RegSetValueExW(h, u"MaxProcessingLogLine", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lines), 4);
    RegSetValueExW(h, u"GridSizeX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&grid), 4);
    const char16_t title[] = u"From registry";
    RegSetValueExW(h, u"AppTitle", 0, REG_SZ, reinterpret_cast<const BYTE*>(title), sizeof title);
    RegCloseKey(h);
    WriteSettings("<General><GridSizeY>7</GridSizeY></General>");

    CGlobalData gd;
    gd.LoadSettings();
    GetKivXCEApp().SetRegistryKey(u"");
    EXPECT_EQ(321u, gd.m_nMaxProcessingLogLine);
    EXPECT_EQ(2u, gd.m_nGridSizeX);  // the limit applies to registry values too
    EXPECT_EQ(7u, gd.m_nGridSizeY);
    EXPECT_EQ(CString(u"From registry"), gd.m_strAppTitle);
}

TEST_F(SettingsTest, ProviderFlagFollowsProviderText) {
    struct Case {
        const char* provider;
        bool flag;
    } cases[] = {{"Microsoft.SQLSERVER.MOBILE.OLEDB.3.0", true},
                 {"my.SqlServer.provider", true},
                 {"Jet.OLEDB", false},
                 {"", false}};
    for (const Case& c : cases) {
        WriteSettings(std::string("<General><ADOCEProvider>") + c.provider + "</ADOCEProvider></General>");
        CGlobalData gd;
        gd.LoadSettings();
        EXPECT_EQ(c.flag, gd.m_bSQLServerProvider) << c.provider;
        EXPECT_EQ(CString(c.provider), gd.m_strADOCEProvider);
    }
}

TEST_F(SettingsTest, LocaleValuesAreFilled) {
    CGlobalData gd;
    gd.RefreshLocaleSettings();
    EXPECT_NE(u'\0', gd.m_chDecimalSep.load());
    EXPECT_NE(u'\0', gd.m_chListSep.load());
    EXPECT_FALSE(gd.ShortDateFormat().IsEmpty());
    EXPECT_FALSE(gd.TimeFormat().IsEmpty());
    EXPECT_NE(std::u16string::npos, gd.LocaleName().Str().find(u'-'));
}

CString g_restartLine;
int g_powerOffs = 0;
void RecordPowerOff() { ++g_powerOffs; }
void RecordRestart(const CString& line) { g_restartLine = line; }

// Setting the clock is refused unless the settings allow it; then this
// process's clock moves.
// The system-variable thread refreshes the locale once a second while every
// other thread formats with it: a reader sees one locale's whole text, the
// old or the new, and the offsets a whole value, whatever the refresh does.
TEST_F(SettingsTest, LocaleTextsReadWhileTheLocaleChanges) {
    CGlobalData gd;
    struct Seen {
        CString name, shortDate, time;
    };
    auto settle = [&](LCID lcid) {
        plat::SetProcessLocale(lcid);
        gd.RefreshLocaleSettings();
        return Seen{gd.LocaleName(), gd.ShortDateFormat(), gd.TimeFormat()};
    };
    const Seen us = settle(0x0409), de = settle(0x0407);
    ASSERT_NE(us.name, de.name);
    ASSERT_NE(us.shortDate, de.shortDate);
    const LONG offset = gd.m_nUTCOffsetMinutes;

    std::atomic<bool> stop{false};
    std::thread refresher([&] {
        for (int i = 0; !stop.load(); ++i) {
            plat::SetProcessLocale(i % 2 ? 0x0407 : 0x0409);
            gd.RefreshLocaleSettings();
        }
    });
    int changes = 0;
    CString last;
    for (int i = 0; i < 20000 && changes < 200; ++i) {
        const CString name = gd.LocaleName();
        ASSERT_TRUE(name == us.name || name == de.name) << name.Str().size();
        const CString date = gd.ShortDateFormat();
        ASSERT_TRUE(date == us.shortDate || date == de.shortDate);
        const CString time = gd.TimeFormat();
        ASSERT_TRUE(time == us.time || time == de.time);
        ASSERT_EQ(offset, gd.m_nUTCOffsetMinutes.load());
        if (name != last) ++changes;
        last = name;
    }
    stop = true;
    refresher.join();
    plat::SetProcessLocale(0);
    // A set text is what readers get until the next refresh.
    gd.SetShortDateFormat(u"dd.MM.yyyy");
    EXPECT_EQ(gd.ShortDateFormat(), CString(u"dd.MM.yyyy"));
    gd.RefreshLocaleSettings();
    EXPECT_NE(gd.ShortDateFormat(), CString(u"dd.MM.yyyy"));
}

TEST_F(SettingsTest, TheClockCanBeSetOnlyWhereTheSettingsAllowIt) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    t.wHour = WORD((t.wHour + 5) % 24);
    {
        CGlobalData gd;
        gd.LoadSettings();
        EXPECT_FALSE(SetLocalTime(&t));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }
    WriteSettings("<General><AllowClockSetting>1</AllowClockSetting></General>");
    CGlobalData gd;
    gd.LoadSettings();
    EXPECT_TRUE(SetLocalTime(&t));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wHour, t.wHour);
    plat::AllowClockOffset(false);
}

TEST_F(SettingsTest, ExitActions) {
    testutil::ScopedExitActions actions(RecordPowerOff, RecordRestart);
    g_restartLine = CString();
    g_powerOffs = 0;
    {
        CGlobalData gd;
        gd.m_strRestartProject = u"\\Projects\\Line 2\\Line2.shmi";
        gd.m_bRestartRequest = true;
    }
    const std::u16string& line = g_restartLine.Str();
    const std::u16string tail = u" -r \"\\Projects\\Line 2\\Line2.shmi\"";
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(tail, line.substr(line.size() - tail.size()));
    EXPECT_EQ(0, g_powerOffs);

    g_restartLine = CString();
    {
        CGlobalData gd;
        gd.m_bRestartRequest = true;
        gd.m_bPowerOffRequest = true;
    }
    EXPECT_EQ(1, g_powerOffs);  // both set: only the power-off happens
    EXPECT_TRUE(g_restartLine.IsEmpty());
}

// ---- Logging -------------------------------------------------------------

class RecordingDoc : public CWdeDoc {
public:
    void AddSysLogMessage(const CString& text, UINT targets) override {
        texts.push_back(text);
        flags.push_back(targets);
    }
    std::vector<CString> texts;
    std::vector<UINT> flags;
};

const StringResource kTestMessages[] = {
    {990001, u"Value [%1]"},
    {990002, u"%s has %u items"},
};

class LoggingTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        RegisterStringResources(kTestMessages);
        GetGlobalData().m_nMaxProcessingLogLine = 100;
    }
    static CString LastLine(const char16_t* page) {
        CTabViewBar* bar = GetOutputWindow();
        auto lines = bar->FindPage(page)->GetPendingLines();
        if (lines.empty()) return CString();
        // Drop the time stamp: everything up to the blank before the message
        // is the locale's date and time, so compare the end of the line.
        return lines.back().text;
    }
    static bool EndsWith(const CString& s, const char16_t* tail) {
        const std::u16string t(tail);
        return s.Str().size() >= t.size() && s.Str().compare(s.Str().size() - t.size(), t.size(), t) == 0;
    }
};

TEST_F(LoggingTest, BeforeOutputWindowEveryMemberReturnsFalse) {
    CGlobalData& gd = GetGlobalData();
    ASSERT_EQ(nullptr, gd.m_pOutputWnd.load());
    EXPECT_FALSE(gd.LogSystemMessage(8500, -1, u"pool", 3u));
    EXPECT_FALSE(gd.LogSystemText(u"x", -1, TRUE));
    EXPECT_FALSE(gd.LogOPCClientText(u"x"));
    EXPECT_FALSE(gd.LogOPCClientMessage(990002, 1, u"a", 1u));
    EXPECT_FALSE(gd.LogNetServicesMessage(990002, 1, u"a", 1u));
    EXPECT_FALSE(gd.LogNetClientMessage(990002, 1, u"a", 1u));
    EXPECT_FALSE(gd.LogUsersMessage(990002, 1, u"a", 1u));
    EXPECT_FALSE(gd.LogDBMSText(u"x"));
    EXPECT_FALSE(gd.LogDBMSMessage(990002, 1, u"a", 1u));
    // Formatting still happens.
    EXPECT_EQ(CString(u"Not enough Heap memory (pool, 3)"), gd.FormatSystemMessage(8500, u"pool", 3u));
}

// Lines logged before the output window exists reach its pages once it is
// there, in their order and ahead of later lines; a later window (the
// frame's after the headless one) gets none again.
TEST_F(LoggingTest, EarlyLinesAreShownOnceTheWindowExists) {
    RestartEarlyLines();
    CGlobalData& gd = GetGlobalData();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gd.LogSystemText(u"early one", 2));
    EXPECT_FALSE(gd.LogDBMSMessage(990002, 1, u"db", 7u));
    EXPECT_FALSE(gd.LogSystemText(u"early two", -1));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("early one\n"), std::string::npos) << console;
    EXPECT_NE(console.find("DBMS Log: "), std::string::npos) << console;
    CreateHeadlessOutputWindow();
    EXPECT_TRUE(gd.LogSystemText(u"later", -1));
    const auto system = GetOutputWindow()->FindPage(u"System")->GetPendingLines();
    ASSERT_EQ(system.size(), 3u);
    EXPECT_TRUE(EndsWith(system[0].text, u" early one"));
    EXPECT_TRUE(EndsWith(system[1].text, u" early two"));
    EXPECT_TRUE(EndsWith(system[2].text, u" later"));
    EXPECT_NE(system[0].backColour, system[1].backColour) << "the colour class travels with the line";
    EXPECT_TRUE(EndsWith(LastLine(u"DBMS Log"), u" db has 7 items"));

    DestroyOutputWindow();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gd.LogSystemText(u"at the exit", -1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("at the exit"), std::string::npos);
    CreateHeadlessOutputWindow();
    EXPECT_TRUE(GetOutputWindow()->FindPage(u"System")->GetPendingLines().empty());
}

// A huge text in a line (a damaged file's name) is cut in the middle, with
// the count of what was left out; the words around it stay.
TEST(LogLines, LongRunsAndLinesAreCut) {
    const std::u16string name(50000, u'A');
    struct Case {
        const char* name;
        std::u16string text;
        size_t longest;  // the longest the result may be
        const char16_t* holds;
    } cases[] = {
        {"short line", u"The file 'a.xml' is damaged", 100, u"The file 'a.xml' is damaged"},
        {"a run at the bound", std::u16string(kLongRun, u'B'), size_t(kLongRun), nullptr},
        {"a huge name", u"The file '" + name + u"' is damaged: x", 1000, u"' is damaged: x"},
        {"two huge names", u"open '" + name + u"' (looked for '" + name + u"')", 1200, u"' (looked for '"},
        {"a long line of short words",
         [] {
             std::u16string s;
             for (int i = 0; i < 5000; ++i) s += u"word ";
             return s;
         }(),
         size_t(kLongLine) + 64, u"characters left out"},
    };
    for (const Case& c : cases) {
        const CString cut = CutLongLogText(CString(c.text));
        EXPECT_LE(size_t(cut.GetLength()), c.longest) << c.name;
        if (c.holds) {
            EXPECT_GE(cut.Find(c.holds), 0) << c.name << ": " << cut.ToUtf8();
        }
        if (c.text.size() <= c.longest) {
            EXPECT_EQ(cut.Str(), c.text) << c.name;
        }
    }
    const CString cut = CutLongLogText(u"x '" + CString(name) + u"'");
    EXPECT_GE(cut.Find(u"...(49618 characters left out)..."), 0) << cut.ToUtf8();
    // The output window's pages cut the texts that reach them directly too.
    CreateHeadlessOutputWindow();
    GetOutputWindow()->AddPageLine(IDS_PAGE_SYSTEM, u"direct '" + CString(name) + u"'", -1);
    EXPECT_LT(GetOutputWindow()->FindPage(u"System")->GetPendingLines().back().text.GetLength(), 1000);
    DestroyOutputWindow();
}

TEST_F(LoggingTest, EachMemberReachesItsPage) {
    CreateHeadlessOutputWindow();
    CGlobalData& gd = GetGlobalData();
    struct Case {
        std::function<BOOL()> log;
        const char16_t* page;
        const char16_t* text;
    } cases[] = {
        {[&] { return gd.LogSystemMessage(8500, 2, u"pool", 3u); }, u"System", u" Not enough Heap memory (pool, 3)"},
        {[&] { return gd.LogSystemText(u"ready", 1); }, u"System", u" ready"},
        {[&] { return gd.LogOPCClientText(u"opc text"); }, u"OPC Client", u" opc text"},
        {[&] { return gd.LogOPCClientMessage(990002, 3, u"srv", 2u); }, u"OPC Client", u" srv has 2 items"},
        {[&] { return gd.LogNetServicesMessage(990002, 1, u"ns", 4u); }, u"Network Services", u" ns has 4 items"},
        {[&] { return gd.LogNetClientMessage(990002, 1, u"nc", 5u); }, u"Network Client", u" nc has 5 items"},
        {[&] { return gd.LogUsersMessage(990002, 0, u"u", 6u); }, u"Users Log", u" u has 6 items"},
        {[&] { return gd.LogDBMSText(u"db text", 2); }, u"DBMS Log", u" db text"},
        {[&] { return gd.LogDBMSMessage(990002, -1, u"db", 7u); }, u"DBMS Log", u" db has 7 items"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.log());
        EXPECT_TRUE(EndsWith(LastLine(c.page), c.text)) << plat::ToUtf8(c.text);
    }
    // FormatSystemMessage logs on System with the normal colour.
    const CString text = gd.FormatSystemMessage(990002, u"fmt", 1u);
    EXPECT_EQ(CString(u"fmt has 1 items"), text);
    EXPECT_TRUE(EndsWith(LastLine(u"System"), u" fmt has 1 items"));
}

TEST_F(LoggingTest, PercentOneBecomesStringOnlyOnSystemPage) {
    CreateHeadlessOutputWindow();
    CGlobalData& gd = GetGlobalData();
    EXPECT_TRUE(gd.LogSystemMessage(990001, -1, u"Pump7"));
    EXPECT_TRUE(EndsWith(LastLine(u"System"), u" Value [Pump7]"));
    // Elsewhere "%1]" is no conversion: it is copied as written.
    EXPECT_TRUE(gd.LogNetClientMessage(990001, -1, u"Pump7"));
    EXPECT_TRUE(EndsWith(LastLine(u"Network Client"), u" Value [%1]"));
}

TEST_F(LoggingTest, ProjectTextIsNeverUsedAsFormat) {
    CreateHeadlessOutputWindow();
    CGlobalData& gd = GetGlobalData();
    EXPECT_TRUE(gd.LogSystemText(u"100%s done %n"));
    EXPECT_TRUE(EndsWith(LastLine(u"System"), u" 100%s done %n"));
    EXPECT_TRUE(gd.LogSystemMessage(990002, -1, u"%s%n%x", 1u));
    EXPECT_TRUE(EndsWith(LastLine(u"System"), u" %s%n%x has 1 items"));
}

TEST_F(LoggingTest, UnknownIdLogsEmptyText) {
    CreateHeadlessOutputWindow();
    EXPECT_TRUE(FormatResourceString(999999, 1, 2).IsEmpty());
    EXPECT_TRUE(GetGlobalData().LogDBMSMessage(999999, -1));
    EXPECT_EQ(1u, GetOutputWindow()->FindPage(u"DBMS Log")->GetPendingLines().size());
}

TEST_F(LoggingTest, MissingPageStillReportsTrue) {
    CTabViewBar* bar = CreateHeadlessOutputWindow();
    ASSERT_EQ(1, bar->RemovePage(u"Users Log"));
    EXPECT_TRUE(GetGlobalData().LogUsersMessage(990002, -1, u"a", 1u));
}

TEST_F(LoggingTest, HistoryRoute) {
    CreateHeadlessOutputWindow();
    CGlobalData& gd = GetGlobalData();
    RecordingDoc doc;
    gd.m_pDoc = &doc;
    struct Case {
        bool running;
        BOOL history;
        int colour;
        bool recorded;
    } cases[] = {
        {true, TRUE, -1, true},   {true, TRUE, 2, false}, {true, FALSE, -1, false},
        {false, TRUE, -1, false}, {true, TRUE, 0, false},
    };
    for (const Case& c : cases) {
        doc.texts.clear();
        doc.flags.clear();
        gd.m_bRunning = c.running;
        EXPECT_TRUE(gd.LogSystemText(u"event", c.colour, c.history));
        ASSERT_EQ(c.recorded ? 1u : 0u, doc.texts.size()) << c.running << " " << c.history << " " << c.colour;
        if (c.recorded) {
            EXPECT_EQ(CString(u"event"), doc.texts[0]);
            EXPECT_EQ(3u, doc.flags[0]);
        }
    }
    // Without the output window the history route still runs on the caller's thread.
    DestroyOutputWindow();
    doc.texts.clear();
    gd.m_bRunning = true;
    EXPECT_FALSE(gd.LogSystemText(u"late", -1, TRUE));
    EXPECT_EQ(1u, doc.texts.size());
}

CString g_boxText;
UINT g_boxType = 0, g_boxHelp = 0;
int RecordBox(const CString& text, UINT type, UINT help) {
    g_boxText = text;
    g_boxType = type;
    g_boxHelp = help;
    return 6;  // IDYES
}

TEST_F(LoggingTest, MessageBoxFormatShowsTextWithFlags) {
    testutil::ScopedMessageBox box(RecordBox);
    const UINT stopIcon = 0x10;
    EXPECT_EQ(6, MessageBoxFormat(990002, 77, stopIcon | 4u, u"Box", 9u));
    EXPECT_EQ(CString(u"Box has 9 items"), g_boxText);
    EXPECT_EQ(stopIcon | 4u, g_boxType);
    EXPECT_EQ(77u, g_boxHelp);
}

}  // namespace

// Date and time texts under a fixed locale, so that the expected texts hold on
// every machine.
class DateTimeTextTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProcessLocale(0x0407); }
    void TearDown() override { plat::SetProcessLocale(0); }
};

TEST_F(DateTimeTextTest, SystemTimeTexts) {
    struct Case {
        const char* name;
        SYSTEMTIME st;
        const char16_t* time;
        const char16_t* date;
    };
    const Case cases[] = {
        {"all zero gives empty texts", {0, 0, 0, 0, 0, 0, 0, 0}, u"", u""},
        {"afternoon stays 24-hour", {2026, 12, 2, 15, 14, 5, 9, 0}, u"14:05:09", u"15.12.2026"},
        {"midnight", {2026, 1, 4, 1, 0, 0, 0, 0}, u"00:00:00", u"01.01.2026"},
        // The formatter refuses a month 13; the texts fall back to the
        // separators of the settings object.
        {"invalid fields fall back", {2026, 13, 0, 40, 25, 61, 61, 0}, u"25:61:61", u"40/13/2026"},
    };
    CGlobalData gd;
    gd.m_chTimeSep = u':';
    gd.m_chDateSep = u'/';
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(c.time), gd.FormatTime(c.st).Str()) << c.name;
        EXPECT_EQ(std::u16string(c.date), gd.FormatDate(c.st).Str()) << c.name;
    }
}

TEST_F(DateTimeTextTest, OleDateTexts) {
    CGlobalData gd;
    const COleDateTime valid(2026, 12, 15, 6, 7, 8);
    EXPECT_EQ(u"06:07:08", gd.FormatOleTime(valid).Str());
    EXPECT_EQ(u"15.12.2026", gd.FormatOleDate(valid).Str());

    COleDateTime invalid(2026, 12, 15, 6, 7, 8);
    invalid.SetStatus(COleDateTime::invalid);
    EXPECT_EQ(u"", gd.FormatOleTime(invalid).Str());
    EXPECT_EQ(u"", gd.FormatOleDate(invalid).Str());
    COleDateTime null;
    null.SetStatus(COleDateTime::null);
    EXPECT_EQ(u"", gd.FormatOleDate(null).Str());
}

TEST(HostName, LocalNamesAndAddresses) {
    CGlobalData& gd = GetGlobalData();
    const CString host = gd.GetHostName();
    EXPECT_EQ(plat::LocalHostName(), host.Str());
    EXPECT_EQ(host.Str(), gd.m_strHostName.Str()) << "kept after the first call";

    CString upper(host);
    upper.MakeUpper();
    struct Case {
        CString name;
        BOOL local;
    } cases[] = {
        {CString(), TRUE},
        {CString(u"LOCALHOST"), TRUE},
        {CString(u"127.0.0.1"), TRUE},
        {upper, TRUE},
        {CString(u"no-such-host.invalid"), FALSE},
        {CString(u"192.0.2.1"), FALSE},  // documentation range, never assigned
        {CString(u"127.0.0.2"), FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.local, IsLocalHostName(c.name)) << c.name.ToUtf8();
    for (const std::u16string& address : plat::LocalIPv4Addresses())
        EXPECT_TRUE(IsLocalHostName(CString(address))) << plat::ToUtf8(address);
}
