// Tests of opening a project: the fixed order of the section files seen in
// the log, missing and rejected sections, the project settings' reading
// rules, the project folders and stored paths, and the project's names.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/app/UserManager.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kClsid[] = "{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}";
const char kOtherClsid[] = "{11111111-2222-3333-4444-555555555555}";

class ProjectLoadTest : public ::testing::Test {
protected:
    void TearDown() override { GetAppRunFlags().RuntimeMode = true; }
    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(ProjectLoadTest, SectionsAreReadInTheFixedOrderAndMissingOnesAreLoggedUnlessOptional) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    folder.Write(
        "plant.hmirealtimedb",
        Section("RealTimeDB",
                "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" Shared=\"0\">Level</Name>"
                "</Variable></VariableList>",
                kClsid));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_NE(doc.GetDatabase()->FindVariable(u"Level"), nullptr);

    // The progress texts in order. Every section but the real-time database
    // is a feature a project may lack: no file, no message.
    std::vector<std::u16string> expected = {u"Reading Projects settings...",
                                            u"Reading Real Time DB settings...",
                                            u"Reading OPC Client settings...",
                                            u"Reading Network Services settings...",
                                            u"Reading Client settings...",
                                            u"Reading Data Loggers and Recipes settings...",
                                            u"Reading Alarm settings...",
                                            u"Reading Event settings...",
                                            u"Reading Scaling settings...",
                                            u"Reading Scheduler settings...",
                                            u"Reading Logic and Script settings...",
                                            u"Reading Screen Navigation settings..."};
    EXPECT_EQ(apptest::SystemTexts(), expected);

    // Without its real-time database file the project says so, once.
    std::filesystem::remove(folder.Host("plant.hmirealtimedb"));
    CWdeDoc second;
    ASSERT_TRUE(second.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CString database = CWdeDoc::GetSectionPath(folder.Path("Plant.hmiprj"), SECTION_REALTIMEDB);
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Failed to open the document '" + database.Str() + u"'"));
}

TEST_F(ProjectLoadTest, AnOptionalSectionThatIsThereButDamagedIsReported) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    folder.Write("plant.scrnav", "<ScreenNavigation><Style ButtonPos=\"1\"");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const CString path = CWdeDoc::GetSectionPath(folder.Path("Plant.hmiprj"), SECTION_SCREENNAVIGATION);
    EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"Failed to open the document '" + path.Str() + u"'"));
}

TEST_F(ProjectLoadTest, SectionPathsComeFromTheLowerCasedProjectPath) {
    struct Case {
        const char16_t* project;
        ProjectSection section;
        const char16_t* expected;
    } cases[] = {
        {u"\\Flash\\Plant\\Plant.HMIPRJ", SECTION_ALARMS, u"\\flash\\plant\\plant.hmialr"},
        {u"\\a.hmiprj\\b.hmiprj", SECTION_REALTIMEDB, u"\\a.hmirealtimedb\\b.hmirealtimedb"},
        {u"\\P\\X.hmiprj", SECTION_SCREENNAVIGATION, u"\\p\\x.scrnav"},
        {u"\\P\\X.hmiprj", SECTION_MEMBERSLISTDB, u"\\p\\x.hmirtmembers"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWdeDoc::GetSectionPath(c.project, c.section), CString(c.expected)) << plat::ToUtf8(c.project);
}

TEST_F(ProjectLoadTest, ProjectFileMissingOrWithoutItsRootFailsTheOpen) {
    CWdeDoc missing;
    EXPECT_FALSE(missing.OnOpenDocument(folder.Path("None.hmiprj")));
    folder.Write("Bad.hmiprj", Section("SomethingElse", "<Build>1</Build>"));
    CWdeDoc wrongRoot;
    EXPECT_FALSE(wrongRoot.OnOpenDocument(folder.Path("Bad.hmiprj")));
    folder.Write("Broken.hmiprj", "<ProjectSettings><Build>1</Bu");
    CWdeDoc broken;
    EXPECT_FALSE(broken.OnOpenDocument(folder.Path("Broken.hmiprj")));
    // No section was looked for.
    EXPECT_FALSE(apptest::HasText(apptest::SystemTexts(), u"Reading Real Time DB settings..."));
}

// The runtime takes every section; with the editor's rule a foreign CLSID
// stops the open and leaves the later sections unread.
TEST_F(ProjectLoadTest, SectionCLSIDRule) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    folder.Write("plant.hmialr", Section("Alarms", "", kOtherClsid));
    folder.Write("plant.hmiopcclient", Section("OPCClientEditor", ""));  // no CLSID: accepted
    {
        CWdeDoc doc;
        EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    }
    GetAppRunFlags().RuntimeMode = false;
    CWdeDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const auto texts = apptest::SystemTexts();
    EXPECT_EQ(apptest::CountText(texts, u"Reading Alarm settings..."), 2u);
    EXPECT_EQ(apptest::CountText(texts, u"Reading Event settings..."), 1u);  // only in the first open
    EXPECT_TRUE(apptest::HasText(texts, u"belongs to another project"));

    // The project's own CLSID passes under the editor's rule too.
    folder.Write("plant.hmialr", Section("Alarms", "", kClsid));
    CWdeDoc same;
    EXPECT_TRUE(same.OnOpenDocument(folder.Path("Plant.hmiprj")));
}

TEST_F(ProjectLoadTest, SectionsWithoutAnOwnerHereGoToTheirRegisteredReaders) {
    static int served = 0;
    served = 0;
    CWdeDoc::SetSectionReader(SECTION_LOGICANDSCRIPTS, [](CWdeDoc&, markup::CMarkupArchive& ar) {
        if (ar.FindElem(u"Port")) ++served;
    });
    CWdeDoc::SetSectionReader(SECTION_SCREENNAVIGATION, [](CWdeDoc&, markup::CMarkupArchive& ar) {
        if (ar.FindElem(u"Port")) ++served;
    });
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmiils", Section("LogicAndScripts", "<Port>1</Port>"));
    folder.Write("plant.scrnav", Section("ScreenNavigation", "<Port>2</Port>"));
    folder.Write("plant.hmievt", Section("NotEvents", ""));  // no root: skipped silently
    CWdeDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CWdeDoc::SetSectionReader(SECTION_LOGICANDSCRIPTS, nullptr);
    CWdeDoc::SetSectionReader(SECTION_SCREENNAVIGATION, nullptr);
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(apptest::HasText(apptest::SystemTexts(), u"plant.hmievt'"));
}

TEST_F(ProjectLoadTest, DefaultsOfAProjectWithOnlyItsCLSID) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings", "", kClsid));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_EQ(doc.Build, -1);
    EXPECT_EQ(doc.ProjectBuild, 1);
    EXPECT_EQ(doc.DefScreenSizeX, 800);
    EXPECT_EQ(doc.DefScreenSizeY, 600);
    EXPECT_EQ(doc.DefScreenColor, 0xFFFFFFu);
    EXPECT_EQ(doc.MaxError, 3u);
    EXPECT_EQ(doc.MaxNumberTrans, 10u);
    EXPECT_EQ(doc.MaxCacheBeforeFlush, 32767u);
    EXPECT_EQ(doc.DefVarCharPrecision, 255);
    EXPECT_EQ(doc.DiskCacheSize, 104857600u);
    EXPECT_EQ(doc.MemoryCacheSize, 20971520u);
    EXPECT_EQ(doc.SecsAutoLoggoffTimeout, 60u);
    EXPECT_EQ(doc.AllowRuntimeLevel, 5);
    EXPECT_EQ(doc.AllowResizingLevel, 1023);
    EXPECT_EQ(doc.MaximumChildProjectLevels, 5);
    EXPECT_EQ(doc.StartOptions1, 0xFF);
    EXPECT_EQ(doc.StartOptions2, 0xFF);
    EXPECT_EQ(doc.GetRunState(), 0);
    GUID expected{};
    ASSERT_TRUE(SUCCEEDED(CLSIDFromString(u"{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}", &expected)));
    EXPECT_TRUE(doc.ProjectCLSID == expected);
}

TEST_F(ProjectLoadTest, ProjectSettingsReadingRules) {
    struct Case {
        const char* name;
        std::string body;
        std::function<void(const CWdeDoc&)> check;
    } cases[] = {
        {"level above 1023 is clamped", "<UserAndGroupsSettings AllowRuntimeLevel=\"2000\"/>",
         [](const CWdeDoc& d) { EXPECT_EQ(d.AllowRuntimeLevel, 1023); }},
        {"level 0 stays", "<UserAndGroupsSettings AllowRuntimeLevel=\"0\"/>",
         [](const CWdeDoc& d) { EXPECT_EQ(d.AllowRuntimeLevel, 0); }},
        {"level not a number keeps 5", "<UserAndGroupsSettings AllowRuntimeLevel=\"abc\"/>",
         [](const CWdeDoc& d) { EXPECT_EQ(d.AllowRuntimeLevel, 5); }},
        {"old build takes CryptStrings from CryptProjectResources",
         "<Build>1000</Build><CryptProjectResources>1</CryptProjectResources><CryptStrings>0</CryptStrings>",
         [](const CWdeDoc& d) { EXPECT_TRUE(d.CryptStrings); }},
        {"build 1080 keeps CryptStrings",
         "<Build>1080</Build><CryptProjectResources>1</CryptProjectResources><CryptStrings>0</CryptStrings>",
         [](const CWdeDoc& d) { EXPECT_FALSE(d.CryptStrings); }},
        {"an element before one already passed is not found", "<Platforms DefScreenSizeX=\"1024\"/><Build>1200</Build>",
         [](const CWdeDoc& d) {
             EXPECT_EQ(d.Build, 1200);
             EXPECT_EQ(d.DefScreenSizeX, 800);
         }},
        {"gesture speed needs its element", "<HeapManager SetHeapValues=\"0\" MouseGestureSpeed=\"9\"/>",
         [](const CWdeDoc& d) { EXPECT_EQ(d.MouseGestureSpeed, 50); }},
        {"gesture speed with its element", "<MouseGestures MouseGestureSpeed=\"9\">1</MouseGestures>",
         [](const CWdeDoc& d) {
             EXPECT_TRUE(d.MouseGestures);
             EXPECT_EQ(d.MouseGestureSpeed, 9);
         }},
        {"renamed screens and their reverse table",
         "<RenamedScreens><item key=\"Main\" value=\"Start\"/></RenamedScreens>",
         [](const CWdeDoc& d) {
             CString value;
             // Found by the lower-cased old name, as every lookup asks.
             EXPECT_TRUE(d.RenamedResources[0].Lookup(u"main", value));
             EXPECT_EQ(value, CString(u"Start"));
             EXPECT_TRUE(d.RenamedResourcesReverse[0].Lookup(u"start", value));
             EXPECT_EQ(value, CString(u"Main"));
         }},
        {"start-up commands in both attribute forms",
         "<ProjectExecution StartupSynoptic=\"Main\" ShowStatusBar=\"0\"/>"
         "<StartupCommands n0=\"&lt;a/&gt;\" n1=\"&lt;b/&gt;\" n3=\"&lt;c/&gt;\"/>"
         "<ShuttingCommands 0=\"&lt;x/&gt;\"/>",
         [](const CWdeDoc& d) {
             EXPECT_EQ(d.StartupSynoptic, CString(u"Main"));
             EXPECT_FALSE(d.ShowStatusBar);
             EXPECT_EQ(d.StartupCommands.GetCount(), 2);
             EXPECT_EQ(d.ShuttingCommands.GetCount(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("Plant.hmiprj", Section("ProjectSettings", c.body));
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        c.check(doc);
    }
}

CString Num(long long v) { return CString(std::to_string(v)); }
CString Text(const CString& v) { return v; }

// Every attribute of the project settings reaches its member: each is given
// a value away from its default, and the member is read back as text.
TEST_F(ProjectLoadTest, EverySettingAttributeIsRead) {
    struct Row {
        const char16_t* element;
        const char16_t* attribute;
        const char16_t* value;
        std::function<CString(const CWdeDoc&)> read;
    };
    const Row rows[] = {
        {u"Platforms", u"TargetWin32", u"0", [](const CWdeDoc& d) { return Num(d.TargetWin32); }},
        {u"Platforms", u"TargetWinCE", u"1", [](const CWdeDoc& d) { return Num(d.TargetWinCE); }},
        {u"Platforms", u"TargetWinCE7", u"1", [](const CWdeDoc& d) { return Num(d.TargetWinCE7); }},
        {u"Platforms", u"DefScreenSizeX", u"4", [](const CWdeDoc& d) { return Num(d.DefScreenSizeX); }},
        {u"Platforms", u"DefScreenSizeY", u"5", [](const CWdeDoc& d) { return Num(d.DefScreenSizeY); }},
        {u"Platforms", u"DefScreenColor", u"6", [](const CWdeDoc& d) { return Num(d.DefScreenColor); }},
        {u"Platforms", u"DefScreenNumColor", u"7", [](const CWdeDoc& d) { return Num(d.DefScreenNumColor); }},
        {u"ProjectPaths", u"Alarms", u"T8", [](const CWdeDoc& d) { return Text(d.AlarmsSetting); }},
        {u"ProjectPaths", u"Data", u"T9", [](const CWdeDoc& d) { return Text(d.DataSetting); }},
        {u"ProjectPaths", u"Images", u"T10", [](const CWdeDoc& d) { return Text(d.ImagesSetting); }},
        {u"ProjectPaths", u"Resources", u"T11", [](const CWdeDoc& d) { return Text(d.ResourcesSetting); }},
        {u"ProjectPaths", u"Logs", u"T12", [](const CWdeDoc& d) { return Text(d.LogsSetting); }},
        {u"ProjectPaths", u"DataLoggers", u"T13", [](const CWdeDoc& d) { return Text(d.DataLoggersSetting); }},
        {u"ProjectPaths", u"NetworkUserPath", u"T14", [](const CWdeDoc& d) { return Text(d.NetworkUserPathSetting); }},
        {u"ProjectPaths", u"HelpFilePath", u"T15", [](const CWdeDoc& d) { return Text(d.HelpFilePath); }},
        {u"UserAndGroupsSettings", u"EnableAutoLoggoff", u"0",
         [](const CWdeDoc& d) { return Num(d.EnableAutoLoggoff); }},
        {u"UserAndGroupsSettings", u"EnableRuntimeUsers", u"1",
         [](const CWdeDoc& d) { return Num(d.EnableRuntimeUsers); }},
        {u"UserAndGroupsSettings", u"RuntimeUserFileName", u"T18",
         [](const CWdeDoc& d) { return Text(d.RuntimeUserFileName); }},
        {u"UserAndGroupsSettings", u"AllowRuntimeLevel", u"19",
         [](const CWdeDoc& d) { return Num(d.AllowRuntimeLevel); }},
        {u"UserAndGroupsSettings", u"AllowResizingLevel", u"20",
         [](const CWdeDoc& d) { return Num(d.AllowResizingLevel); }},
        {u"UserAndGroupsSettings", u"IncludeChildProjectUsers", u"1",
         [](const CWdeDoc& d) { return Num(d.IncludeChildProjectUsers); }},
        {u"UserAndGroupsSettings", u"MaximumChildProjectLevels", u"22",
         [](const CWdeDoc& d) { return Num(d.MaximumChildProjectLevels); }},
        {u"UserAndGroupsSettings", u"EnablePasswordProtectedProject", u"1",
         [](const CWdeDoc& d) { return Num(d.EnablePasswordProtectedProject); }},
        {u"UserAndGroupsSettings", u"EnablePasswordMng", u"1",
         [](const CWdeDoc& d) { return Num(d.EnablePasswordMng); }},
        {u"UserAndGroupsSettings", u"SecsAutoLoggoffTimeout", u"25",
         [](const CWdeDoc& d) { return Num(d.SecsAutoLoggoffTimeout); }},
        {u"UserAndGroupsSettings", u"MinimumUserLength", u"26",
         [](const CWdeDoc& d) { return Num(d.MinimumUserLength); }},
        {u"UserAndGroupsSettings", u"MinimumPasswordLength", u"27",
         [](const CWdeDoc& d) { return Num(d.MinimumPasswordLength); }},
        {u"UserAndGroupsSettings", u"SecsWebClientAutoLoggoff", u"28",
         [](const CWdeDoc& d) { return Num(d.SecsWebClientAutoLoggoff); }},
        {u"UserAndGroupsSettings", u"EnableCRF21Settings", u"1",
         [](const CWdeDoc& d) { return Num(d.EnableCRF21Settings); }},
        {u"UserAndGroupsSettings", u"ExecCmdOnLogin", u"1", [](const CWdeDoc& d) { return Num(d.ExecCmdOnLogin); }},
        {u"ProjectExecution", u"StartupSynoptic", u"T31", [](const CWdeDoc& d) { return Text(d.StartupSynoptic); }},
        {u"ProjectExecution", u"StartupScript", u"T32", [](const CWdeDoc& d) { return Text(d.StartupScript); }},
        {u"ProjectExecution", u"ShutdownScript", u"T33", [](const CWdeDoc& d) { return Text(d.ShutdownScript); }},
        {u"ProjectExecution", u"StartFullScreen", u"1", [](const CWdeDoc& d) { return Num(d.StartFullScreen); }},
        {u"ProjectExecution", u"ShowStatusBar", u"0", [](const CWdeDoc& d) { return Num(d.ShowStatusBar); }},
        {u"ProjectExecution", u"ShowTraceBar", u"1", [](const CWdeDoc& d) { return Num(d.ShowTraceBar); }},
        {u"ProjectExecution", u"HideTaskBar", u"1", [](const CWdeDoc& d) { return Num(d.HideTaskBar); }},
        {u"ProjectExecution", u"DiskCacheSize", u"38", [](const CWdeDoc& d) { return Num(d.DiskCacheSize); }},
        {u"ProjectExecution", u"MemoryCacheSize", u"39", [](const CWdeDoc& d) { return Num(d.MemoryCacheSize); }},
        {u"ProjectExecution", u"StatObjBack", u"1", [](const CWdeDoc& d) { return Num(d.StatObjBack); }},
        {u"ProjectExecution", u"AlphaNumericScreen", u"T41",
         [](const CWdeDoc& d) { return Text(d.AlphaNumericScreen); }},
        {u"ProjectExecution", u"NumericScreen", u"T42", [](const CWdeDoc& d) { return Text(d.NumericScreen); }},
        {u"ProjectExecution", u"GetPasswordScreen", u"T43", [](const CWdeDoc& d) { return Text(d.GetPasswordScreen); }},
        {u"ProjectExecution", u"PasswordExpiredScreen", u"T44",
         [](const CWdeDoc& d) { return Text(d.PasswordExpiredScreen); }},
        {u"ProjectExecution", u"TraceCommentScreen", u"T45",
         [](const CWdeDoc& d) { return Text(d.TraceCommentScreen); }},
        {u"ProjectExecution", u"AckCommentScreen", u"T46", [](const CWdeDoc& d) { return Text(d.AckCommentScreen); }},
        {u"ProjectExecution", u"ExtCaption", u"0", [](const CWdeDoc& d) { return Num(d.ExtCaption); }},
        {u"ProjectExecution", u"ExtBorder", u"0", [](const CWdeDoc& d) { return Num(d.ExtBorder); }},
        {u"ProjectExecution", u"ExtResizeable", u"1", [](const CWdeDoc& d) { return Num(d.ExtResizeable); }},
        {u"ProjectExecution", u"SmallKeypad", u"50", [](const CWdeDoc& d) { return Num(d.SmallKeypad); }},
        {u"ProjectExecution", u"ExtSysMenu", u"0", [](const CWdeDoc& d) { return Num(d.ExtSysMenu); }},
        {u"ProjectExecution", u"ScanAndLoadNotDestroyableScreens", u"1",
         [](const CWdeDoc& d) { return Num(d.ScanAndLoadNotDestroyableScreens); }},
        {u"ProjectExecution", u"EnableRenamingMng", u"0", [](const CWdeDoc& d) { return Num(d.EnableRenamingMng); }},
        {u"HeapManager", u"DrawRecthHeap", u"54", [](const CWdeDoc& d) { return Num(d.HeapSizes[0]); }},
        {u"HeapManager", u"DrawAlarmWndhHeap", u"55", [](const CWdeDoc& d) { return Num(d.HeapSizes[1]); }},
        {u"HeapManager", u"DrawAlarmBannerhHeap", u"56", [](const CWdeDoc& d) { return Num(d.HeapSizes[2]); }},
        {u"HeapManager", u"DrawHisLogWndhHeap", u"57", [](const CWdeDoc& d) { return Num(d.HeapSizes[3]); }},
        {u"HeapManager", u"DrawDLWndhHeap", u"58", [](const CWdeDoc& d) { return Num(d.HeapSizes[4]); }},
        {u"HeapManager", u"DrawTraceDBWndhHeap", u"59", [](const CWdeDoc& d) { return Num(d.HeapSizes[5]); }},
        {u"HeapManager", u"DrawButtonhHeap", u"60", [](const CWdeDoc& d) { return Num(d.HeapSizes[6]); }},
        {u"HeapManager", u"DrawPolyhHeap", u"61", [](const CWdeDoc& d) { return Num(d.HeapSizes[7]); }},
        {u"HeapManager", u"DrawOcxObjhHeap", u"62", [](const CWdeDoc& d) { return Num(d.HeapSizes[8]); }},
        {u"HeapManager", u"DrawGrouphHeap", u"63", [](const CWdeDoc& d) { return Num(d.HeapSizes[9]); }},
        {u"HeapManager", u"DrawWholeSynObjhHeap", u"64", [](const CWdeDoc& d) { return Num(d.HeapSizes[10]); }},
        {u"HeapManager", u"DrawTrendObjhHeap", u"65", [](const CWdeDoc& d) { return Num(d.HeapSizes[11]); }},
        {u"HeapManager", u"DrawGaugeObjhHeap", u"66", [](const CWdeDoc& d) { return Num(d.HeapSizes[12]); }},
        {u"HeapManager", u"DrawEditBoxObjhHeap", u"67", [](const CWdeDoc& d) { return Num(d.HeapSizes[13]); }},
        {u"HeapManager", u"DrawTabObjhHeap", u"68", [](const CWdeDoc& d) { return Num(d.HeapSizes[14]); }},
        {u"HeapManager", u"DrawHourSelectorhHeap", u"69", [](const CWdeDoc& d) { return Num(d.HeapSizes[15]); }},
        {u"HeapManager", u"DrawListBoxhHeap", u"70", [](const CWdeDoc& d) { return Num(d.HeapSizes[16]); }},
        {u"HeapManager", u"DrawGridBoxhHeap", u"71", [](const CWdeDoc& d) { return Num(d.HeapSizes[17]); }},
        {u"HeapManager", u"DrawDynamicHeap", u"72", [](const CWdeDoc& d) { return Num(d.HeapSizes[18]); }},
        {u"HeapManager", u"VariableHeap", u"73", [](const CWdeDoc& d) { return Num(d.HeapSizes[19]); }},
        {u"HeapManager", u"AlarmHeap", u"74", [](const CWdeDoc& d) { return Num(d.HeapSizes[20]); }},
        {u"HeapManager", u"OPCItemObjectsHeap", u"75", [](const CWdeDoc& d) { return Num(d.HeapSizes[21]); }},
        {u"HeapManager", u"OPCGroupObjectsHeap", u"76", [](const CWdeDoc& d) { return Num(d.HeapSizes[22]); }},
        {u"HeapManager", u"OPCObjectsHeap", u"77", [](const CWdeDoc& d) { return Num(d.HeapSizes[23]); }},
        {u"HeapManager", u"DrawScriptHeap", u"78", [](const CWdeDoc& d) { return Num(d.HeapSizes[24]); }},
        {u"HeapManager", u"AlarmScriptHeap", u"79", [](const CWdeDoc& d) { return Num(d.HeapSizes[25]); }},
        {u"HisLogSett", u"RecycleDBConnection", u"0", [](const CWdeDoc& d) { return Num(d.RecycleDBConnection); }},
        {u"HisLogSett", u"MaxError", u"81", [](const CWdeDoc& d) { return Num(d.MaxError); }},
        {u"HisLogSett", u"MaxNumberTrans", u"82", [](const CWdeDoc& d) { return Num(d.MaxNumberTrans); }},
        {u"HisLogSett", u"MaxCacheBeforeFlush", u"83", [](const CWdeDoc& d) { return Num(d.MaxCacheBeforeFlush); }},
        {u"HisLogSett", u"Dsn", u"T84", [](const CWdeDoc& d) { return Text(d.Dsn); }},
        {u"HisLogSett", u"User", u"T85", [](const CWdeDoc& d) { return Text(d.User); }},
        {u"HisLogSett", u"DefVarCharPrecision", u"86", [](const CWdeDoc& d) { return Num(d.DefVarCharPrecision); }},
        {u"HisLogSett", u"TimeCol", u"T87", [](const CWdeDoc& d) { return Text(d.TimeCol); }},
        {u"HisLogSett", u"MSecCol", u"T88", [](const CWdeDoc& d) { return Text(d.MSecCol); }},
        {u"HisLogSett", u"LocTimeCol", u"T89", [](const CWdeDoc& d) { return Text(d.LocTimeCol); }},
        {u"HisLogSett", u"UserCol", u"T90", [](const CWdeDoc& d) { return Text(d.UserCol); }},
        {u"HisLogSett", u"EventTypeCol", u"T91", [](const CWdeDoc& d) { return Text(d.EventTypeCol); }},
        {u"HisLogSett", u"EventTypeNumCol", u"T92", [](const CWdeDoc& d) { return Text(d.EventTypeNumCol); }},
        {u"HisLogSett", u"DescriptionCol", u"T93", [](const CWdeDoc& d) { return Text(d.DescriptionCol); }},
        {u"HisLogSett", u"SubEventTypeCol", u"T94", [](const CWdeDoc& d) { return Text(d.SubEventTypeCol); }},
        {u"HisLogSett", u"CommentCol", u"T95", [](const CWdeDoc& d) { return Text(d.CommentCol); }},
        {u"HisLogSett", u"DurationCol", u"T96", [](const CWdeDoc& d) { return Text(d.DurationCol); }},
        {u"HisLogSett", u"UniqueIDCol", u"T97", [](const CWdeDoc& d) { return Text(d.UniqueIDCol); }},
        {u"HisLogSett", u"TransactionIDCol", u"T98", [](const CWdeDoc& d) { return Text(d.TransactionIDCol); }},
        {u"HisLogSett", u"AlarmTable", u"T99", [](const CWdeDoc& d) { return Text(d.AlarmTable); }},
        {u"HisLogSett", u"DriverTable", u"T100", [](const CWdeDoc& d) { return Text(d.DriverTable); }},
        {u"HisLogSett", u"SysTable", u"T101", [](const CWdeDoc& d) { return Text(d.SysTable); }},
        {u"HisLogSett", u"AlarmsDurationDays", u"102", [](const CWdeDoc& d) { return Num(d.AlarmsDurationDays); }},
        {u"HisLogSett", u"AlarmsDurationHours", u"103", [](const CWdeDoc& d) { return Num(d.AlarmsDurationHours); }},
        {u"HisLogSett", u"AlarmsDurationMinutes", u"104",
         [](const CWdeDoc& d) { return Num(d.AlarmsDurationMinutes); }},
        {u"HisLogSett", u"DriversDurationDays", u"105", [](const CWdeDoc& d) { return Num(d.DriversDurationDays); }},
        {u"HisLogSett", u"DriversDurationHours", u"106", [](const CWdeDoc& d) { return Num(d.DriversDurationHours); }},
        {u"HisLogSett", u"DriversDurationMinutes", u"107",
         [](const CWdeDoc& d) { return Num(d.DriversDurationMinutes); }},
        {u"HisLogSett", u"SystemsDurationDays", u"108", [](const CWdeDoc& d) { return Num(d.SystemsDurationDays); }},
        {u"HisLogSett", u"SystemsDurationHours", u"109", [](const CWdeDoc& d) { return Num(d.SystemsDurationHours); }},
        {u"HisLogSett", u"SystemsDurationMinutes", u"110",
         [](const CWdeDoc& d) { return Num(d.SystemsDurationMinutes); }},
        // The editor spells the first of the clean-up attributes "Allarms".
        {u"HisLogSett", u"ClearAllarmsHistoricLog", u"T111",
         [](const CWdeDoc& d) { return Text(d.ClearAlarmsHistoricLog); }},
        {u"HisLogSett", u"ClearDriversHistoricLog", u"T112",
         [](const CWdeDoc& d) { return Text(d.ClearDriversHistoricLog); }},
        {u"HisLogSett", u"ClearSystemHistoricLog", u"T113",
         [](const CWdeDoc& d) { return Text(d.ClearSystemHistoricLog); }},
        {u"HisLogSett", u"UseRoDuvariDI", u"1", [](const CWdeDoc& d) { return Num(d.UseRoDuvariDI); }},
        {u"HisLogSett", u"IMDBSharedTable", u"0", [](const CWdeDoc& d) { return Num(d.HisLogIMDBSharedTable); }},
        {u"HisLogSett", u"IMDBSaveColumnName", u"0", [](const CWdeDoc& d) { return Num(d.HisLogIMDBSaveColumnName); }},
        {u"HisLogSett", u"IMDBExportXMLTable", u"1", [](const CWdeDoc& d) { return Num(d.HisLogIMDBExportXMLTable); }},
        {u"HisLogSett", u"IMDBExportCSVTable", u"1", [](const CWdeDoc& d) { return Num(d.HisLogIMDBExportCSVTable); }},
        {u"HisLogSett", u"IMDBCryptFile", u"1", [](const CWdeDoc& d) { return Num(d.HisLogIMDBCryptFile); }},
        {u"HisLogSett", u"SecWriteBehindDelay", u"117",
         [](const CWdeDoc& d) { return Num(d.HisLogSecWriteBehindDelay); }},
        {u"HisLogSett", u"MaxRecordsNumber", u"118", [](const CWdeDoc& d) { return Num(d.HisLogMaxRecordsNumber); }},
        {u"HisLogSett", u"cIMDBDelimiter", u";",
         [](const CWdeDoc& d) { return CString(std::u16string(1, d.HisLogIMDBDelimiter)); }},
        {u"HisLogSett", u"cIMDBEndOfLine", u"|",
         [](const CWdeDoc& d) { return CString(std::u16string(1, d.HisLogIMDBEndOfLine)); }},
    };
    // The history settings are read only when their element says so.
    auto close = [](const CString& element) { return element == u"HisLogSett" ? u">1</HisLogSett>" : u"/>"; };
    CString body, open;
    for (const Row& row : rows) {
        if (open != row.element) {
            if (!open.IsEmpty()) body += close(open);
            open = row.element;
            body += u"<" + open;
        }
        body += CString(u" ") + row.attribute + u"=\"" + row.value + u"\"";
    }
    body += close(open);
    folder.Write("Plant.hmiprj", Section("ProjectSettings", body.ToUtf8()));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    for (const Row& row : rows)
        EXPECT_EQ(row.read(doc).ToUtf8(), CString(row.value).ToUtf8()) << CString(row.attribute).ToUtf8();
}

TEST_F(ProjectLoadTest, ProjectFoldersAndStoredPaths) {
    struct Case {
        std::string paths;
        const char* logSuffix;  // after the data root's folder of the test; null: absolute
        const char16_t* absoluteLog;
    } cases[] = {
        {"", "LOGS\\", nullptr},
        {"<ProjectPaths Logs=\"Archive\\Logs\"/>", "Archive\\Logs\\", nullptr},
        {"<ProjectPaths Logs=\"D:\\AppLogs_PID\"/>", nullptr, u"\\AppLogs_PID\\"},
    };
    CString absolute;  // made outside the test's own folder: removed once its project is gone
    for (const Case& c : cases) {
        std::string paths = c.paths;
        const std::string pid = std::to_string(getpid());
        for (size_t at; (at = paths.find("PID")) != std::string::npos;) paths.replace(at, 3, pid);
        folder.Write("Plant.hmiprj", Section("ProjectSettings", paths));
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        if (c.logSuffix) {
            EXPECT_EQ(doc.GetLogPath(), folder.Path(c.logSuffix));
        } else {
            CString expected(c.absoluteLog);
            expected.Replace(u"PID", plat::FromUtf8(pid).c_str());
            EXPECT_EQ(doc.GetLogPath().ToUtf8(), expected.ToUtf8());
            absolute = expected;
        }
        EXPECT_EQ(doc.GetProjectFolder(), folder.Path(""));
        EXPECT_EQ(doc.GetProjectPath(), folder.Path("RESOURCES\\Plant\\"));
        EXPECT_EQ(doc.GetDataPath(), folder.Path("DATA\\"));
        for (const char* sub : {"DATA", "ALARM", "DLOGGERS", "IMAGES", "NETLOG", "RESOURCES/Plant"})
            EXPECT_TRUE(std::filesystem::is_directory(folder.Host(sub))) << sub;
    }
    if (!absolute.IsEmpty()) std::filesystem::remove_all(plat::MapPath(absolute.Str()));

    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("stored.paths", Section("StoredPaths", "<CommandReport value=\"\\Reports\\\"/><VarDoc value=\"x\"/>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_EQ(doc.GetStoredPath(u"CommandReport"), CString(u"\\Reports\\"));
    EXPECT_EQ(doc.GetStoredPath(u"CommandSystem"), doc.GetDataLoggerRecipePath());
    EXPECT_EQ(doc.GetStoredPath(u"VarDoc"), doc.GetDataPath());
    EXPECT_EQ(doc.GetStoredPath(u"Images"), doc.GetDrawingPath());
}

// A 24-bit bitmap file of w x h pixels.
std::string Bmp24(int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + static_cast<uint32_t>(stride * h);
    std::string b(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[28] = 24;
    return b;
}

// The project's images, own and resources folders are where its pictures
// are found; one that cannot be read is logged with its path and cause.
TEST_F(ProjectLoadTest, PicturesAreFoundInTheProjectFoldersAndFailuresAreNamed) {
    RCImage::ImageCache& cache = RCImage::GetImageCache();
    cache.ClearFolders();
    cache.Purge();
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("IMAGES/Logo.bmp", Bmp24(12, 7));
    folder.Write("Beside.bmp", Bmp24(3, 2));
    folder.Write("RESOURCES/Plant/Inner.bmp", Bmp24(5, 4));
    folder.Write("IMAGES/Broken.png", "\x89PNG not really");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    const std::pair<const char16_t*, SIZE> found[] = {
        {u"Logo.bmp", {12, 7}},  {u"Beside.bmp", {3, 2}}, {u"Inner.bmp", {5, 4}},
        {u"Broken.png", {0, 0}}, {u"None.png", {0, 0}},
    };
    for (const auto& [name, size] : found) {
        RCImage::ImageHandle handle;
        const SIZE got = handle.Open(name);
        EXPECT_EQ(got.cx, size.cx) << plat::ToUtf8(name);
        EXPECT_EQ(got.cy, size.cy) << plat::ToUtf8(name);
    }
    RCImage::ImageHandle again;
    again.Bind(u"None.png", 20, 20);  // a new size of the same name: logged once
    int broken = 0, missing = 0;
    for (const std::u16string& text : apptest::SystemTexts()) {
        if (text.rfind(u"Image Broken.png cannot be read from " + folder.Path("IMAGES\\Broken.png").Str() + u": ", 0) ==
            0)
            ++broken;
        if (text.rfind(u"Image None.png cannot be read: no such file (searched ", 0) == 0) {
            ++missing;
            EXPECT_NE(text.find(folder.Path("IMAGES\\None.png").Str()), std::u16string::npos);
        }
    }
    EXPECT_EQ(broken, 1);
    EXPECT_EQ(missing, 1);
    cache.ClearFolders();
    cache.Purge();
}

// Files beside the project that are there but cannot be used are named,
// with what was done instead; the project opens all the same.
TEST_F(ProjectLoadTest, DamagedFilesBesideTheProjectAreNamed) {
    struct Case {
        const char* file;
        const char* content;
        const char16_t* action;
    } cases[] = {
        {"stored.paths", "\x01\x02 not xml", u"the default paths are used"},
        {"stored.paths", "<?xml version=\"1.0\"?><Other/>", u"the default paths are used"},
        {"plant.actstr", "<?xml version=\"1.0\"?><ActiveStr", u"the first language is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
        folder.Write(c.file, c.content);
        CString path = folder.Path(c.file);
        path.MakeLower();
        const std::u16string line = u"The file '" + path.Str() + u"' is damaged: " + c.action;
        auto count = [&] {
            const auto texts = apptest::SystemTexts();
            return std::count(texts.begin(), texts.end(), line);
        };
        const auto before = count();
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        EXPECT_EQ(count(), before + 1);
        std::filesystem::remove(folder.Host(c.file));
    }
}

TEST_F(ProjectLoadTest, TitleAndName) {
    struct Case {
        const char16_t* path;
        const char16_t* title;
        const char16_t* name;
    } cases[] = {
        {u"\\Flash\\Plant\\Plant.hmiprj", u"Plant.hmiprj", u"Plant"},
        {u"\\Flash\\My.Plant.hmiprj", u"My.Plant.hmiprj", u"My.Plant"},
        {u"C:Plant.hmiprj", u"Plant.hmiprj", u"Plant"},
    };
    for (const Case& c : cases) {
        CWdeDoc doc;
        doc.SetPathName(c.path);
        EXPECT_EQ(doc.GetProjectTitle(), CString(c.title));
        EXPECT_EQ(doc.GetProjectName(), CString(c.name));
    }
}

TEST_F(ProjectLoadTest, PoolMemoryNeed) {
    CWdeDoc doc;
    EXPECT_EQ(doc.GetProjectHeapSize(), 0u);
    doc.HeapSizes[0] = 10;  // DrawRecthHeap, 624 bytes each
    doc.HeapSizes[7] = 3;  // DrawPolyhHeap with its point arrays
    doc.HeapSizes[19] = 100;  // VariableHeap
    EXPECT_EQ(doc.GetProjectHeapSize(), 6240u + 3u * 2448u + (3u * 8192u) / 10u + (3u * 2048u) / 3u + 64000u);
}

}  // namespace

namespace {

TEST_F(ProjectLoadTest, UserGroupsOfTheProjectFileReachTheUsers) {
    folder.Write("Plant.hmiprj", Section("ProjectSettings",
                                         "<UserAndGroupsSettings EnablePasswordMng=\"1\"/>"
                                         "<CLSID>{5A0C3E2B-7D41-4C8E-9B6A-1F2E3D4C5B6A}</CLSID>"
                                         "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Operators</Name><UsersList>"
                                         "<User><Name Password=\"op\" Level=\"4294967295\">operator</Name></User>"
                                         "</UsersList></UserGroup></UserGroupsList>"));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    CUserManager* users = doc.GetUserManager();
    ASSERT_NE(users, nullptr);
    EXPECT_NE(users->FindUser(u"operator"), nullptr);
    EXPECT_NE(users->FindUserGroup(u"Operators"), nullptr);
    EXPECT_TRUE(users->IsPasswordMngEnabled());
    // Emptying the document drops them again.
    doc.DeleteContents();
    EXPECT_EQ(users->FindUser(u"operator"), nullptr);
}

}  // namespace
