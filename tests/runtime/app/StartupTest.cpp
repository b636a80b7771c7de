// Tests of the application's start-up: the project chosen from the command
// line or the boot file, the switches, the SafeCommand file and what it does
// to the start, and the single-instance lock that lets the safe process in.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "tests/common/RuntimeFakes.h"
#include "runtime/app/AppStrings.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

// A program name of this process alone, so its boot file is its own.
CString ProgramName() { return CString(plat::FromUtf8("\\Runtime" + std::to_string(getpid()) + ".EXE")); }
std::string BootFile() { return "My Documents/runtime" + std::to_string(getpid()) + ".boot"; }

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { app.SetProgramPath(ProgramName()); }
    void TearDown() override {
        std::filesystem::remove(std::filesystem::path(plat::DataRoot()) / BootFile());
        CGlobalData& g = GetGlobalData();
        g.m_bSafeMode = false;
        g.m_bRunning = false;
        g.m_bStartupComplete = false;
        GetAppRunFlags().RuntimeActive = false;
    }
    void WriteBootFile(const CString& project) {
        const std::string text = Section("boot", "<filename>" + project.ToUtf8() + "</filename>");
        const auto path = std::filesystem::path(plat::DataRoot()) / BootFile();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    CString WriteSafeCommand(const char16_t* kind, const CString& project, bool withPid = true) {
        return apptest::WriteSafeCommandFile(folder.Path("TFR1.tmp"), kind, project, withPid);
    }

    apptest::OutputWindow output;
    ProjectFolder folder;
    CKivXCEApp app;
};

TEST_F(StartupTest, BootFileNameFollowsTheProgramName) {
    EXPECT_EQ(app.GetBootFileName(), CString(plat::FromUtf8("runtime" + std::to_string(getpid()) + ".boot")));
    CKivXCEApp noExe;
    noExe.SetProgramPath(u"\\bin\\SolvaneHMICE");
    EXPECT_EQ(noExe.GetBootFileName(), CString(u"solvanehmice.boot"));
}

TEST_F(StartupTest, ProjectFromCommandLineOrBootFile) {
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    folder.Write("B.hmiprj", Section("ProjectSettings", ""));
    folder.Write("My Plant.hmiprj", Section("ProjectSettings", ""));
    const CString a = folder.Path("A.hmiprj"), b = folder.Path("B.hmiprj"), spaced = folder.Path("My Plant.hmiprj");
    const CString missing = folder.Path("Missing.hmiprj");
    struct Case {
        const char* name;
        CString commandLine;
        CString boot;  // empty: no boot file
        CString expected;
        bool safe;
    } cases[] = {
        {"command line", a, b, a, false},
        {"missing on the command line falls back to the boot file", missing, b, b, false},
        {"boot file only", CString(), b, b, false},
        {"boot file naming a missing project", CString(), missing, CString(), false},
        {"nothing at all", CString(), CString(), CString(), false},
        {"r switch before the project", u"-r " + a, CString(), a, false},
        {"quoted path with a blank", u"\"" + spaced + u"\"", CString(), spaced, false},
        {"unknown switches are ignored", u"/x -Fast " + a, CString(), a, false},
        {"safe in capitals with a dash", u"-SAFE " + a, CString(), a, true},
        {"safe in small letters with a slash", u"/safe " + a, CString(), a, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(std::filesystem::path(plat::DataRoot()) / BootFile());
        if (!c.boot.IsEmpty()) WriteBootFile(c.boot);
        app.SetCommandLine(c.commandLine);
        app.ParseCommandSwitches();
        EXPECT_EQ(app.IsSafeSwitch(), c.safe);
        EXPECT_EQ(app.FindProjectFile(), c.expected);
    }
}

// The boot file names a project of the data root: a name without a root is
// taken from the root, not from the current folder, and one that leads out
// of the root is refused with a message.
TEST_F(StartupTest, TheBootFilesProjectIsTakenFromTheDataRootOnly) {
    RegisterAppStrings();
    folder.Write("B.hmiprj", Section("ProjectSettings", ""));
    const std::filesystem::path outside =
        std::filesystem::temp_directory_path() / ("shmi-boot-outside-" + std::to_string(getpid()));
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "X.hmiprj") << Section("ProjectSettings", "");
    std::filesystem::create_directory_symlink(outside, folder.Host("Out"));
    const CString relative = folder.Path("B.hmiprj").Mid(1);
    struct Case {
        const char* name;
        CString boot;
        CString expected;
        bool refused;
    } cases[] = {
        {"a name without a root", relative, folder.Path("B.hmiprj"), false},
        {"a link that leads out", folder.Path("Out\\X.hmiprj"), CString(), true},
        {"a host path outside", CString(plat::FromUtf8((outside / "X.hmiprj").string())), CString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBootFile(c.boot);
        app.SetCommandLine(CString());
        app.ParseCommandSwitches();
        EXPECT_EQ(app.FindProjectFile(), c.expected);
        const std::u16string message = u"The boot file's project '" + c.boot.Str() + u"' lies outside the data folder";
        bool logged = false;
        for (const std::u16string& text : apptest::SystemTexts()) logged |= text.rfind(message, 0) == 0;
        EXPECT_EQ(logged, c.refused);
    }
    std::filesystem::remove_all(outside);
}

// A damaged boot file does not hold the start: one beyond its bound is not
// read and is named; a huge name within it is cut in the line that says it
// is not found.
TEST_F(StartupTest, AHugeBootFileIsRefusedAndAHugeNameIsCutInItsLine) {
    RegisterAppStrings();
    struct Case {
        const char* name;
        size_t nameLength;
        const char16_t* said;
    } cases[] = {
        {"beyond the bound", size_t(2) << 20, u"more than the 1048576 a file of its kind may have"},
        {"a huge name within it", size_t(500) << 10, u"named by the boot file is not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBootFile(CString(std::u16string(c.nameLength, u'A')));
        app.SetCommandLine(CString());
        app.ParseCommandSwitches();
        EXPECT_EQ(app.FindProjectFile(), CString());
        bool said = false;
        for (const std::u16string& text : apptest::SystemTexts()) {
            EXPECT_LT(text.size(), size_t(4096));
            said |= text.find(c.said) != std::u16string::npos;
        }
        EXPECT_TRUE(said);
    }
}

TEST_F(StartupTest, SafeCommandFilesAreReadOnceAndDeleted) {
    const CString project = folder.Path("A.hmiprj");
    struct Case {
        const char* name;
        const char16_t* kind;
        bool withPid, valid;
    } cases[] = {
        {"screen", u"0", true, true},         {"script", u"1", true, true},
        {"kind 2", u"2", true, false},        {"no type element", nullptr, true, false},
        {"no process id", u"0", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString path = WriteSafeCommand(c.kind, project, c.withPid);
        SafeCommand command;
        command.processId = 7;
        EXPECT_EQ(CKivXCEApp::ReadSafeCommandFile(path, command) != FALSE, c.valid);
        EXPECT_FALSE(folder.Exists("TFR1.tmp"));
        if (!c.valid) continue;
        EXPECT_EQ(command.project, project);
        EXPECT_EQ(command.resource, CString(u"Pumps"));
        EXPECT_EQ(command.parameters, CString(u"1,2"));
        EXPECT_EQ(command.processId, c.withPid ? 4242u : 7u);
    }
    SafeCommand command;
    EXPECT_FALSE(CKivXCEApp::ReadSafeCommandFile(folder.Path("none.tmp"), command));
}

TEST_F(StartupTest, SafeCommandFilesOutsideTheDataRootAreLeftAlone) {
    // The file is deleted after reading, so a command line naming one outside
    // the data folder (relative to a current folder outside it, or through a
    // link that leads out) is refused and the file kept.
    RegisterAppStrings();
    const std::filesystem::path outside =
        std::filesystem::temp_directory_path() / ("shmi-safe-outside-" + std::to_string(getpid()));
    std::filesystem::create_directories(outside);
    const CString inside = WriteSafeCommand(u"0", folder.Path("A.hmiprj"));
    std::filesystem::copy_file(plat::MapPath(inside.Str()), outside / "TFR2.tmp");
    std::filesystem::remove(plat::MapPath(inside.Str()));
    std::filesystem::create_directory_symlink(outside, plat::MapPath(folder.Path("out").Str()));
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(outside);
    struct Case {
        const char* name;
        CString path;
    } cases[] = {
        {"relative to a folder outside", u"TFR2.tmp"},
        {"through a link that leads out", folder.Path("out\\TFR2.tmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SafeCommand command;
        EXPECT_FALSE(CKivXCEApp::ReadSafeCommandFile(c.path, command));
        EXPECT_TRUE(std::filesystem::exists(outside / "TFR2.tmp"));
        EXPECT_TRUE(apptest::HasText(apptest::SystemTexts(), u"outside the data folder"));
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(outside);
}

TEST_F(StartupTest, SafeCommandLineQuotesProgramAndFile) {
    app.SetProgramPath(u"\\Program Files\\SolvaneHMICE");
    EXPECT_EQ(app.GetSafeCommandLine(u"\\Temp\\TFR12.tmp"),
              CString(u"\"\\Program Files\\SolvaneHMICE\" -safe \"\\Temp\\TFR12.tmp\""));
}

TEST_F(StartupTest, SafeCommandSetsTheStartOptions) {
    struct Case {
        UINT kind;
        BYTE options1, options2;
        const char16_t* startupScript;
        const char16_t* startupScreen;
    } cases[] = {
        {SAFE_COMMAND_SCREEN, START_EVENTS | START_SCALINGS | START_STARTUP_SCRIPT,
         START_NORMAL_PROJECT | START_NETWORK_CLIENT | START_OPC_CLIENT, u"Start", u"Pumps"},
        {SAFE_COMMAND_SCRIPT, START_EVENTS | START_SCALINGS | START_STARTUP_SCRIPT,
         START_NETWORK_CLIENT | START_OPC_CLIENT, u"Pumps", u""},
    };
    for (const Case& c : cases) {
        CWdeDoc doc;
        doc.StartupScript = u"Start";
        doc.StartupSynoptic = u"Main";
        doc.GetDatabase()->UseSharedMemory = 1;
        SafeCommand command;
        command.kind = c.kind;
        command.resource = u"Pumps";
        command.parameters = u"x";
        CKivXCEApp::ApplySafeCommand(doc, command);
        EXPECT_EQ(doc.StartOptions1, c.options1);
        // Bits 6 and 7 of the second byte have no manager and stay as they were.
        EXPECT_EQ(doc.StartOptions2 & 0x3F, c.options2);
        EXPECT_EQ(doc.StartupScript, CString(c.startupScript));
        EXPECT_EQ(doc.EffectiveStartupScreen, CString(c.startupScreen));
        EXPECT_EQ(doc.StartupScriptParameters, CString(u"x"));
        EXPECT_EQ(doc.GetDatabase()->UseSharedMemory, 0);
    }
}

// A second process ends at once, but the safe process that a running
// instance starts for one screen gets past the lock and runs.
TEST_F(StartupTest, SingleInstanceLockLetsOnlyTheSafeProcessIn) {
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    const CString project = folder.Path("A.hmiprj");
    const CString lockName(plat::FromUtf8("Shmi_test_" + std::to_string(getpid())));
    HANDLE first = CreateMutexW(nullptr, FALSE, lockName.GetString());
    ASSERT_NE(first, nullptr);

    app.SetInstanceMutexName(lockName);
    app.SetCommandLine(project);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetDocument(), nullptr);
    app.ExitInstance();

    CKivXCEApp safe;
    safe.SetProgramPath(ProgramName());
    safe.SetInstanceMutexName(lockName);
    safe.SetCommandLine(u"-safe \"" + WriteSafeCommand(u"0", project) + u"\"");
    ASSERT_TRUE(safe.InitInstance());
    ASSERT_NE(safe.GetDocument(), nullptr);
    EXPECT_TRUE(GetGlobalData().m_bSafeMode);
    EXPECT_TRUE(GetAppRunFlags().RuntimeActive.load());
    EXPECT_EQ(safe.GetDocument()->StartOptions1 & START_DRIVERS, 0);
    EXPECT_EQ(safe.GetDocument()->EffectiveStartupScreen, CString(u"Pumps"));
    EXPECT_TRUE(safe.IsStartupComplete());
    EXPECT_FALSE(safe.GetDocument()->IsInStoppingMode());
    safe.ExitInstance();
    EXPECT_EQ(safe.GetDocument(), nullptr);
    EXPECT_EQ(GetGlobalData().m_pDoc, nullptr);
    CloseHandle(first);
}

// The object scripts of the main thread's screens leave their engines idle
// on the thread for reuse; the program's end frees them (a headless runtime
// whose screen ran object code lost them at every exit).
TEST_F(StartupTest, ExitFreesTheIdleScriptEnginesOfTheMainThread) {
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    // A lock of its own: the build's lock is held by whichever test of this
    // program runs a project at the same time.
    app.SetInstanceMutexName(CString(plat::FromUtf8("Shmi_idle_engines_" + std::to_string(getpid()))));
    app.SetCommandLine(folder.Path("A.hmiprj"));
    ASSERT_TRUE(app.InitInstance());
    CDrawSaxBasicObj::AcquireForObject(nullptr)->ReleaseToThread();
    ASSERT_EQ(CDrawSaxBasicObj::GetThreadFreeCount(), 1u);
    app.ExitInstance();
    EXPECT_EQ(CDrawSaxBasicObj::GetThreadFreeCount(), 0u);
}

// The remote restart: the main window closes on the request, and the exit
// starts the program again with the project once the instance lock is free.
TEST_F(StartupTest, RestartRequestStartsTheProgramAgainAfterTheLockIsFree) {
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    const CString project = folder.Path("A.hmiprj");
    const CString lockName(plat::FromUtf8("Shmi_restart_" + std::to_string(getpid())));
    CString line;
    bool lockFree = false;
    int powerOffs = 0;
    testutil::ScopedExitActions actions([&] { ++powerOffs; },
                                        [&](const CString& l) {
                                            line = l;
                                            HANDLE probe = CreateMutexW(nullptr, FALSE, lockName.GetString());
                                            lockFree = probe && GetLastError() != ERROR_ALREADY_EXISTS;
                                            if (probe) CloseHandle(probe);
                                        });
    app.SetInstanceMutexName(lockName);
    app.SetCommandLine(project);
    ASSERT_TRUE(app.InitInstance());
    CGlobalData& g = GetGlobalData();
    g.m_strRestartProject = project;
    g.m_bRestartRequest = true;
    app.ExitInstance();
    const std::u16string tail = u" -r \"" + project.Str() + u"\"";
    ASSERT_GT(line.GetLength(), int(tail.size()));
    EXPECT_EQ(line.Str().substr(line.Str().size() - tail.size()), tail);
    // The program path quoted: without ".exe" nothing else ends it.
    EXPECT_EQ(line.Left(1), u"\"") << line.ToUtf8();
    EXPECT_EQ(line.Find(u"\" -r \""), line.GetLength() - int(tail.size()) - 1) << line.ToUtf8();
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(powerOffs, 0);
    // Done once: nothing is left for the end of the process.
    EXPECT_FALSE(g.m_bRestartRequest.load());
}

// A restart whose new process cannot start leaves the plant stopped: the
// exit code says so instead of a clean end.
TEST_F(StartupTest, ARestartThatCannotStartEndsWithAnError) {
    folder.Write("A.hmiprj", Section("ProjectSettings", ""));
    const CString project = folder.Path("A.hmiprj");
    testutil::ScopedExitActions actions([] {}, [](const CString&) {});
    actions.restartStarts = false;
    app.SetInstanceMutexName(CString(plat::FromUtf8("Shmi_restart_fail_" + std::to_string(getpid()))));
    app.SetCommandLine(project);
    ASSERT_TRUE(app.InitInstance());
    CGlobalData& g = GetGlobalData();
    g.m_strRestartProject = project;
    g.m_bRestartRequest = true;
    EXPECT_NE(app.ExitInstance(), 0);
}

TEST_F(StartupTest, StartEndsWhenNoProjectCanBeOpened) {
    const CString lockName(plat::FromUtf8("Shmi_test_" + std::to_string(getpid())));
    struct Case {
        const char* name;
        CString commandLine;
    } cases[] = {
        {"no project anywhere", CString()},
        {"project not valid", folder.Path("Bad.hmiprj")},
        {"invalid safe command", u"-safe " + folder.Path("none.tmp")},
    };
    folder.Write("Bad.hmiprj", Section("NotAProject", ""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKivXCEApp one;
        one.SetProgramPath(ProgramName());
        one.SetInstanceMutexName(lockName);
        one.SetCommandLine(c.commandLine);
        EXPECT_FALSE(one.InitInstance());
        EXPECT_EQ(one.GetDocument(), nullptr);
        one.ExitInstance();
        EXPECT_FALSE(GetAppRunFlags().RuntimeActive.load());
    }
}

}  // namespace
