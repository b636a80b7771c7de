// The IL logic thread: programs registered with it run in turn while work
// is signalled (and, for the project's thread, while the project runs); a
// removal waits for the slice that executes the program.
#include "platform/platform.h"

#include "ILTestSupport.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/il/ILLogicThread.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs a real logic thread against the test database. Each test prepares its programs on the test
// thread, registers them with the logic thread and watches the variables they count up. The fake
// project answers from atomics, because the logic thread asks while the test changes the answer.
// The programs live on the test's stack, so each test removes them and ends the thread before it
// clears their links.
class FakeProject : public IILThreadProject {
public:
    bool IsILProjectRunning() override {
        ++asked;
        return running.load();
    }
    std::atomic<bool> running{false};
    std::atomic<int> asked{0};
};

class ILThreadTest : public iltest::ILFixture {
protected:
    void SetUp() override {
        m_savedSleep = GetGlobalData().m_nILSleep;
        // Shortens the pause of the logic thread so that the waits below end quickly. The setting
        // is global to the process, which is why the old value is put back.
        GetGlobalData().m_nILSleep = 1;
    }
    void TearDown() override {
        // Comes before the setting is restored and also ends a thread that a failed ASSERT left
        // running.
        StopThread();
        GetGlobalData().m_nILSleep = m_savedSleep;
    }
    void StartThread(bool projectThread = false) {
        thread = new CILLogicThread();
        thread->ProjectThread = projectThread;
        thread->Project = &project;
        // The flag and the project are already set when the thread is created, so it cannot run
        // without them.
        ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
        thread->ResumeThread();
        thread->SignalWork(TRUE);
    }
    void StopThread() {
        // Lets TearDown call this again after a test has stopped the thread itself.
        if (!thread) return;
        // On a timeout this returns before the delete, so a thread object still in use is not
        // freed.
        ASSERT_TRUE(thread->WaitForExit(10000, 10));
        delete thread;
        thread = nullptr;
    }
    void Prepare(CILCode& code, const char16_t* text) {
        code.ILCode = text;
        ASSERT_TRUE(code.PrepareRun(&owner));
    }

    CILLogicThread* thread = nullptr;
    FakeProject project;
    UINT m_savedSleep = 50;
};

TEST_F(ILThreadTest, RunsEveryProgramInTurnAndKeepsEachOnce) {
    CILCode first, second;
    Prepare(first, u"L N\nINC 1\nT N");
    Prepare(second, u"L M\nINC 2\nT M");
    StartThread();
    thread->AddLogic(&first);
    thread->AddLogic(&first);
    thread->AddLogic(&second);
    // Adding the same program twice keeps one entry.
    EXPECT_EQ(thread->GetProgramCount(), 2u);
    // Both counters have to rise, so neither program can starve the other; 3 and 6 are three runs
    // each.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"N") >= 3 && Get(u"M") >= 6; }, 10000));
    EXPECT_TRUE(thread->RemoveLogic(&first));
    EXPECT_TRUE(thread->RemoveLogic(&second));
    EXPECT_EQ(thread->GetProgramCount(), 0u);
    StopThread();
    first.ClearVariableLinks();
    second.ClearVariableLinks();
}

TEST_F(ILThreadTest, ProjectThreadRunsOnlyWhileTheProjectRuns) {
    CILCode code;
    Prepare(code, u"L N\nINC 1\nT N");
    StartThread(true);
    thread->AddLogic(&code);
    // The thread asks, finds the project stopped and sleeps in its queue.
    ASSERT_TRUE(testutil::WaitUntil([&] { return project.asked >= 1; }, 10000));
    EXPECT_EQ(Get(u"N"), 0);
    project.running = true;
    // Setting the flag does not wake a thread that waits for messages; the posted message makes it
    // ask the project again.
    thread->PostThreadMessage(WM_KICKIDLE, 0, 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Get(u"N") >= 2; }, 10000));
    thread->RemoveLogic(&code);
    StopThread();
    code.ClearVariableLinks();
}

TEST_F(ILThreadTest, RemovalWaitsForTheSliceThatRunsTheProgram) {
    // A listener that holds the logic thread inside the program's write.
    struct Blocker : testutil::CTestUpdater {
        void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override {
            entered = true;
            // The wait is bounded, so a failing test cannot hold the logic thread for good.
            WaitForSingleObject(release, 20000);
        }
        std::atomic<bool> entered{false};
        // A manual-reset event: once set it stays set, and later writes by the program pass
        // straight through.
        HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    } blocker;
    CDBVariablePlusBit mark(db[u"M"], 255);
    mark.AcquireInUse(&blocker);

    CILCode code;
    Prepare(code, u"L M\nINC 1\nT M");
    StartThread();
    thread->AddLogic(&code);
    // Only now is it certain that a slice is inside the program, which the timed removal depends
    // on.
    ASSERT_TRUE(testutil::WaitUntil([&] { return blocker.entered.load(); }, 10000));
    EXPECT_FALSE(thread->RemoveLogic(&code, 100));  // still executing: the caller must keep its links
    EXPECT_FALSE(thread->IsListed(&code));
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"The IL Logic for 'Panel' (Screen) is still executing after 100 ms"), 1);
    SetEvent(blocker.release);
    // The program has already left the list, yet the call still waits for the running slice to end
    // before it reports success.
    EXPECT_TRUE(thread->RemoveLogic(&code));
    const double after = Get(u"M");
    StopThread();
    EXPECT_EQ(Get(u"M"), after);  // nothing ran once it was removed
    mark.ReleaseInUse();
    CloseHandle(blocker.release);
    code.ClearVariableLinks();
}

}  // namespace
