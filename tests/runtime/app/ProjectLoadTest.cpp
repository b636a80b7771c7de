// Tests of opening a project: the fixed order of the section files seen in
// the log, missing and rejected sections, the project settings' reading
// rules, the project folders and stored paths, and the project's names.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/app/UserManager.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    // The progress texts in order; each missing section logs its lower-case path once.
    std::vector<std::u16string> expected = {u"Reading Projects settings...", u"Reading Real Time DB settings..."};
    const CString members = CWdeDoc::GetSectionPath(folder.Path("Plant.hmiprj"), SECTION_MEMBERSLISTDB);
    expected.push_back(u"Failed to open the document '" + members.Str() + u"'");
    // The OPC client, the network client and the navigation bar are
    // features a project may lack: no file, no message.
    const struct {
        ProjectSection section;
        const char16_t* text;
        bool optional;
    } rest[] = {
        {SECTION_OPCCLIENT, u"Reading OPC Client settings...", true},
        {SECTION_NETWORKSERVICES, u"Reading Network Services settings...", false},
        {SECTION_CLIENTSETTINGS, u"Reading Client settings...", true},
        {SECTION_DLANDRECIPE, u"Reading Data Loggers and Recipes settings...", false},
        {SECTION_ALARMS, u"Reading Alarm settings...", false},
        {SECTION_EVENTS, u"Reading Event settings...", false},
        {SECTION_LISTSCALING, u"Reading Scaling settings...", false},
        {SECTION_SCHEDULER, u"Reading Scheduler settings...", false},
        {SECTION_LOGICANDSCRIPTS, u"Reading Logic and Script settings...", false},
        {SECTION_SCREENNAVIGATION, u"Reading Screen Navigation settings...", true},
    };
    for (const auto& r : rest) {
        expected.push_back(r.text);
        const CString path = CWdeDoc::GetSectionPath(folder.Path("Plant.hmiprj"), r.section);
        if (!r.optional) expected.push_back(u"Failed to open the document '" + path.Str() + u"'");
    }
    EXPECT_EQ(apptest::SystemTexts(), expected);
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
             EXPECT_TRUE(d.RenamedResources[0].Lookup(u"Main", value));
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
            std::filesystem::remove_all(plat::MapPath(expected.Str()));
        }
        EXPECT_EQ(doc.GetProjectFolder(), folder.Path(""));
        EXPECT_EQ(doc.GetProjectPath(), folder.Path("RESOURCES\\Plant\\"));
        EXPECT_EQ(doc.GetDataPath(), folder.Path("DATA\\"));
        for (const char* sub : {"DATA", "ALARM", "DLOGGERS", "IMAGES", "NETLOG", "RESOURCES/Plant"})
            EXPECT_TRUE(std::filesystem::is_directory(folder.Host(sub))) << sub;
    }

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
