// Script commands run and stop project scripts by name through the
// project's script list: the file from the project folder, parameters,
// waiting runs, unknown scripts and the stop of every executer.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/ScriptRuntime.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

namespace {

// A project whose folder is the test's data root and whose "System" events
// are recorded.
class CFakeProjectLink : public IProjectLink {
public:
    // Scripts log from their own threads while the test reads the list, so both sides take the
    // lock. Only the targets of the latest message are kept.
    void AddSysLogMessage(CWdeDoc*, const CString& text, UINT targets) override {
        std::lock_guard guard(lock);
        events.push_back(text);
        lastTargets = targets;
    }
    // Answers the same folder for any project and folder kind. It matches the Project directory
    // that the fixture creates below the data root.
    CString GetFolder(CWdeDoc*, ProjectFolder) override { return u"\\Project\\"; }
    IEventLog* GetEventLog(CWdeDoc*) override { return nullptr; }
    UINT GetNumActiveUsers(CWdeDoc*) override { return 0; }
    // Compares whole messages, so "hello c" would not match "hello c/".
    bool Has(const char16_t* text) {
        std::lock_guard guard(lock);
        for (const CString& e : events)
            if (e == text) return true;
        return false;
    }
    std::mutex lock;
    std::vector<CString> events;
    UINT lastTargets = 0;
};

// Serves as an identity for the project; this file passes the pointer on and never reads through
// it.
CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x1000);

class ScriptCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::basic::RegisterBasicEngineClass();
        InstallScriptCommands();
    }
    // The members are constructed before this body runs, so the data root exists when the script
    // file is written. The script prints its first two parameters and then loops, but only if the
    // first one is "wait", until it is told to stop. OutLog and OutPrinter are off, which leaves a
    // single log target for the first test to check.
    ScriptCommandTest() {
        InstallProjectLink(&link);
        std::filesystem::create_directories(root.Path() + "/Project");
        std::ofstream(root.Path() + "/Project/Hello.hmibas")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode OutLog=\"0\" OutPrinter=\"0\">"
               "Sub Main()\n Debug.Print \"hello \" &amp; GetParameter(0) &amp; \"/\" &amp; GetParameter(1)\n"
               " Do While IsStopping() = False And GetParameter(0) = \"wait\"\n  DoEvents\n Loop\nEnd Sub"
               "</ScriptCode></KivResource>\n";
    }
    // The scripts are stopped first because they log through the link; after that the link can be
    // withdrawn and the members destroyed.
    ~ScriptCommandTest() override {
        StopProjectScripts(kProject);
        InstallProjectLink(nullptr);
    }
    BOOL Run(const char16_t* attributes) {
        // The joined string is a temporary that lives until the constructor has returned.
        CCommandInterpreter command((CString(u"<CommandType ") + attributes + u">Script</CommandType>").GetString(),
                                    nullptr);
        return command.Execute(kProject, nullptr);
    }

    testutil::ScopedScriptRuntime running;
    testutil::ScopedDataRoot root{"scriptcmd"};
    testutil::CTestDatabase db{u""};
    CFakeProjectLink link;
};

}  // namespace

TEST_F(ScriptCommandTest, RunsTheScriptOfTheProjectFolderWithItsParameters) {
    // Action 1 waits for the end of the run, so the output can be checked right after it. The
    // parameter text is split at the comma into "a" and "b".
    EXPECT_TRUE(Run(u"script=\"Hello\" action=\"1\" parameters=\"a,b\" timeout=\"10000\""));
    EXPECT_TRUE(link.Has(u"hello a/b"));
    EXPECT_EQ(link.lastTargets, UINT(LOG_TARGET_OUTPUT)) << "the code's output switches";
    ASSERT_NE(FindProjectScript(kProject, u"hello"), nullptr) << "names are not case-sensitive";

    // The executer is kept: a second run reuses it.
    CScriptExecuter* first = FindProjectScript(kProject, u"Hello").get();
    EXPECT_TRUE(Run(u"script=\"HELLO\" action=\"1\" parameters=\"c\" timeout=\"10000\""));
    // The second parameter is missing and reads as empty text, so nothing follows the slash.
    EXPECT_TRUE(link.Has(u"hello c/"));
    EXPECT_EQ(FindProjectScript(kProject, u"Hello").get(), first);
}

TEST_F(ScriptCommandTest, StopCommandEndsARunningScript) {
    // Action 0 returns without waiting for the run, which matters here because "wait" keeps the
    // script looping.
    EXPECT_TRUE(Run(u"script=\"Hello\" action=\"0\" parameters=\"wait\""));
    ASSERT_TRUE(testutil::WaitUntil([&] { return IsProjectScriptRunning(kProject, u"Hello") != FALSE; }, 10000));
    // The stop command returns after the script has ended, so the next check needs no wait.
    EXPECT_TRUE(Run(u"script=\"Hello\" action=\"3\""));
    EXPECT_FALSE(IsProjectScriptRunning(kProject, u"Hello"));
}

TEST_F(ScriptCommandTest, UnknownScriptsAreReported) {
    EXPECT_FALSE(Run(u"script=\"Nowhere\" action=\"0\""));
    EXPECT_FALSE(Run(u"script=\"Nowhere\" action=\"3\""));
    // Starting and stopping each report the unknown name, which makes two lines.
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Cannot find the script 'Nowhere'"), 2);
    EXPECT_EQ(FindProjectScript(kProject, u"Nowhere"), nullptr);
    // An empty name is refused as well.
    EXPECT_FALSE(Run(u"script=\"\" action=\"0\""));
}
