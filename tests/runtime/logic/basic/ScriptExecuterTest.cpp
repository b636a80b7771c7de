// The script executer on its thread: runs with parameters and instances,
// the script's own object, soft and forced stops, the global script lock
// after errors, variable handlers, the status variable and the shutdown.
#include "platform/platform.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/OleException.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterThread.h"
#include "runtime/logic/basic/ScriptMEInterface.h"
#include "runtime/logic/basic/ScriptResource.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>

using testutil::CTestDatabase;
using testutil::Number;
using testutil::WaitUntil;

namespace {

// The database variables of every test here. The scripts use them by name like globals, so "Out =
// 5" in Basic writes the database variable that the test then reads.
const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Out</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Count</Name></Variable>"
                              u"<Variable><Name Type=\"4\" AreaType=\"1\">State</Name></Variable>";

// Makes Basic code fit for an XML element. It goes through the input once, character by character,
// so the ampersand of an inserted "&lt;" is not escaped a second time.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

class ScriptExecuterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }

    // All four start at zero, so loops such as "Do While Level = 0" and counters such as "Count =
    // Count + 1" begin from a known value.
    ScriptExecuterTest() {
        for (const char16_t* name : {u"Level", u"Out", u"Count", u"State"}) db[name]->SetValueDouble(0, nullptr);
    }

    // Every executer is stopped before any is destroyed, and all of them go before the resources
    // and the database they point to.
    ~ScriptExecuterTest() override {
        for (auto& executer : executers) StopAndWait(*executer);
        executers.clear();
    }

    // A script resource file; execution holds the attributes of "Execution",
    // mode those of "Mode", events the "EventVarList" attributes.
    CScriptResource& Script(const char* name, const std::string& code, const std::string& execution = "",
                            const std::string& mode = "", const std::string& events = "") {
        const std::string file = std::string(name) + ".hmibas";
        std::ofstream(root.Path() + "/" + file)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivResource><ScriptCode>" << Escape(code)
            << "</ScriptCode>" << (events.empty() ? "" : "<EventVarList " + events + "/>") << "<Mode " << mode
            << "/><Execution " << execution << "/></KivResource>\n";
        // Held by pointer, so the reference returned for one script stays valid when the vector
        // grows with the next. The path starts with a backslash and names the file just written to
        // the data root.
        resources.push_back(
            std::make_unique<CScriptResource>(nullptr, CString(std::string(name)), CString(u"\\") + CString(file)));
        return *resources.back();
    }

    // Creates the executer, starts its thread and lets it go on. It returns without waiting for
    // the set-up of the script, so a test that depends on it has to wait, either for a run or for
    // HasDoneSetup.
    CScriptExecuter& Start(CScriptResource& resource) {
        executers.push_back(std::make_unique<CScriptExecuter>(&resource, db.db.get()));
        CScriptExecuter& executer = *executers.back();
        executer.StartThreads(nullptr, nullptr);
        executer.ResumeThreads();
        return executer;
    }

    // The full shutdown in its required order: notice, request, then asking WaitStopped until it
    // agrees or the time is up. It can be called again on an executer that has already stopped, as
    // the destructor does after a test that stopped its own.
    static bool StopAndWait(CScriptExecuter& executer) {
        executer.PreStopNotice(TRUE);
        executer.RequestStop();
        return WaitUntil([&] { return executer.WaitStopped() != FALSE; }, 20000, 10);
    }

    CDBVariableObj* Var(const char16_t* name) { return db[name]; }

    // The order of the members matters: they are destroyed from the bottom up, so executers go
    // first, then the resources, the database and the data root.
    testutil::ScopedDataRoot root{"scriptexec"};
    CTestDatabase db{kVariables};
    std::vector<std::unique_ptr<CScriptResource>> resources;
    std::vector<std::unique_ptr<CScriptExecuter>> executers;
};

}  // namespace

TEST_F(ScriptExecuterTest, LoadingThenMainWithParametersOfEachInstance) {
    // Out packs four facts into decimal digits: thousands for the value set by Loading, hundreds
    // and tens for the lengths of the two parameters, and ones for the instance number.
    CScriptResource& resource = Script("Params",
                                       "Dim loaded\n"
                                       "Sub Loading()\n loaded = 7\nEnd Sub\n"
                                       "Sub Main()\n"
                                       " Out = loaded * 1000 + Len(GetParameter(0)) * 100 + Len(GetParameter(1)) * 10 "
                                       "+ GetInstanceNumber()\n"
                                       " If HasPreviousInstance() Then Count = Count + 1\n"
                                       "End Sub\n",
                                       "MaxInstances=\"3\"");
    CScriptExecuter& executer = Start(resource);
    ASSERT_TRUE(executer.Execute(10000));
    // Loading ran before Main (7), there are no parameters, and the script itself is instance 0.
    EXPECT_EQ(Number(Var(u"Out")), 7000.0);
    EXPECT_EQ(Number(Var(u"Count")), 0.0);

    ASSERT_TRUE(executer.RunInstance(10000, u"abc,de", nullptr));
    // "abc,de" gives lengths 3 and 2 in instance 1: 7 * 1000 + 3 * 100 + 2 * 10 + 1 = 7321.
    // Loading therefore ran for the new instance too.
    EXPECT_EQ(Number(Var(u"Out")), 7321.0);
    // The first run had no previous instance and did not count; this one did.
    EXPECT_EQ(Number(Var(u"Count")), 1.0);
    ASSERT_EQ(executer.Instances.size(), 1u);
    CString name, type;
    executer.Instances[0]->GetObjectInfo(name, type, TRUE);
    EXPECT_EQ(name, CString(u"Params (1)"));

    // The idle instance is taken again rather than a new one made.
    ASSERT_TRUE(executer.RunInstance(10000, u"x", nullptr));
    // One parameter of length 1, none in second place and instance 1 again: 7000 + 100 + 0 + 1.
    EXPECT_EQ(Number(Var(u"Out")), 7101.0);
    EXPECT_EQ(executer.Instances.size(), 1u);
}

// The lines of a remote station's synchronisation stop at their bound, in
// entries or bytes, while nobody takes them (a station that stopped
// fetching, a script thread held up): the oldest are kept, newer ones are
// dropped, said once, and counted once the lines were taken.
TEST_F(ScriptExecuterTest, SyncLinesStopAtTheirBound) {
    CScriptResource& resource = Script("Sync", "Sub Main\nEnd Sub\n");
    // The executer is never started, so no script thread takes lines from the input queue.
    CScriptExecuter executer(&resource, db.db.get());
    executer.SyncOutputLimit.MaxEntries = 3;
    // The output is bound by entries and the input by bytes. All input lines here are as long as
    // "in1", so this bound also lets exactly three in.
    executer.SyncInputLimit.MaxBytes = 3 * CScriptExecuter::SyncLineBytes(u"in1");
    for (int n = 1; n <= 5; ++n) {
        executer.OnSynchronizing(CString(("out" + std::to_string(n)).c_str()));
        executer.AddSyncInput(CString(("in" + std::to_string(n)).c_str()));
    }
    {
        // The input queue is read directly, so its lock has to be held.
        std::lock_guard guard(executer.SyncLock);
        EXPECT_EQ(executer.SyncInput.size(), 3u);
    }
    CString line;
    std::vector<std::string> taken;
    while (executer.GetSyncOutput(line)) taken.push_back(line.ToUtf8());
    EXPECT_EQ(taken, (std::vector<std::string>{"out1", "out2", "out3"}));
    // Two lines were dropped but the bound is reported once. The message with the count of 2 comes
    // after the queue has been emptied.
    EXPECT_EQ(
        CTestDatabase::SystemLines(u"The queue of the lines from the script 'Sync' has reached its bound of 3 entries"),
        1);
    EXPECT_EQ(CTestDatabase::SystemLines(u"The queue of the lines to the script 'Sync' has reached its bound of"), 1);
    EXPECT_EQ(CTestDatabase::SystemLines(
                  u"The queue of the lines from the script 'Sync' has drained; 2 entries were dropped"),
              1);
    // Once drained, the queue takes lines again.
    executer.OnSynchronizing(u"out6");
    ASSERT_TRUE(executer.GetSyncOutput(line));
    EXPECT_EQ(line, CString(u"out6"));
}

TEST_F(ScriptExecuterTest, InstanceLimit) {
    CScriptExecuter& single = Start(Script("Single", "Sub Main()\nEnd Sub\n"));
    // Without MaxInstances the limit is one, which the script itself uses up, so no extra instance
    // can be made.
    EXPECT_FALSE(single.RunInstance(0, nullptr, nullptr)) << "one instance: the script itself";

    CScriptExecuter& two =
        Start(Script("Two", "Sub Main()\n Do While Level = 0\n  DoEvents\n Loop\nEnd Sub\n", "MaxInstances=\"2\""));
    // MaxInstances counts the script itself, so 2 leaves room for one extra instance. The time of
    // 0 starts it without waiting.
    ASSERT_TRUE(two.RunInstance(0, nullptr, nullptr));
    // The instance must really be running, since an idle one would be taken again instead of
    // refused.
    ASSERT_TRUE(WaitUntil([&] { return two.Instances[0]->Running.load(); }, 10000));
    EXPECT_FALSE(two.RunInstance(0, nullptr, nullptr)) << "the only extra instance is busy";
    // Ends the loop, so the busy instance becomes idle.
    Var(u"Level")->SetValueDouble(1, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !two.Instances[0]->IsRunning(); }, 10000));
}

TEST_F(ScriptExecuterTest, SynchronousRunTimesOutAndTheScriptGoesOn) {
    CScriptExecuter& executer =
        Start(Script("Slow", "Sub Main()\n Do While Level = 0\n  DoEvents\n Loop\n Out = 1\nEnd Sub\n"));
    // The script loops as long as Level is 0, so the wait of 300 ms runs out. The answer is about
    // the wait alone; the run itself is not broken off.
    EXPECT_FALSE(executer.Execute(300));
    EXPECT_TRUE(executer.IsRunning());
    Var(u"Level")->SetValueDouble(1, nullptr);
    // Out is set behind the loop, so this value proves that the script reached its end after the
    // caller had given up.
    EXPECT_TRUE(WaitUntil([&] { return Number(Var(u"Out")) == 1.0; }, 10000));
}

TEST_F(ScriptExecuterTest, SoftStopIsSeenByTheScript) {
    CScriptExecuter& executer =
        Start(Script("Soft", "Sub Main()\n Do While Not IsStopping()\n  DoEvents\n Loop\n Out = 5\nEnd Sub\n"));
    ASSERT_TRUE(executer.Execute(0));
    // Stopping before Main has begun would not test that the loop notices the request.
    ASSERT_TRUE(WaitUntil([&] { return executer.Running.load(); }, 10000));
    executer.Stop(CString());
    // Stop returns after the script has left its loop and finished, so the value is there without
    // a further wait.
    EXPECT_EQ(Number(Var(u"Out")), 5.0);
    EXPECT_EQ(CTestDatabase::SystemLines(u"did not stop softly"), 0);
}

TEST_F(ScriptExecuterTest, ScriptThatIgnoresTheStopIsTerminated) {
    // The loop never asks IsStopping, so a soft stop cannot end it and the executer has to
    // terminate it after the short time-out.
    CScriptExecuter& executer = Start(
        Script("Stubborn", "Sub Main()\n Do\n  Count = Count + 1\n Loop\nEnd Sub\n", "SyncroScriptTimeout=\"300\""));
    ASSERT_TRUE(executer.Execute(0));
    // A count above 10 shows that the script is inside its loop and not just about to start.
    ASSERT_TRUE(WaitUntil([&] { return Number(Var(u"Count")) > 10; }, 10000));
    executer.Stop(CString());
    EXPECT_EQ(CTestDatabase::SystemLines(u"The Script 'Stubborn' did not stop softly"), 1);
    EXPECT_TRUE(WaitUntil([&] { return !executer.IsRunning(); }, 5000));
    // A later run is not refused.
    EXPECT_TRUE(executer.Execute(0));
}

TEST_F(ScriptExecuterTest, StopOfOneInstanceLeavesTheOthersRunning) {
    // MaxInstances of 0 admits both extra instances. They have to loop at the same time, so that
    // stopping one can be told apart from stopping both.
    CScriptExecuter& executer =
        Start(Script("Many", "Sub Main()\n Do While Not IsStopping()\n  DoEvents\n Loop\n Count = Count + 1\nEnd Sub\n",
                     "MaxInstances=\"0\"", "SeparateThread=\"1\""));
    ASSERT_TRUE(executer.RunInstance(0, nullptr, nullptr));
    ASSERT_TRUE(executer.RunInstance(0, nullptr, nullptr));
    ASSERT_EQ(executer.Instances.size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return executer.Instances[0]->Running && executer.Instances[1]->Running; }, 10000));
    // The text names the instance by number. Numbers of extra instances start at 1, so "2" is
    // Instances[1].
    executer.Stop(u"2");
    // Count goes up behind the loop, so 1 means that a single instance left it.
    EXPECT_EQ(Number(Var(u"Count")), 1.0);
    EXPECT_TRUE(executer.Instances[0]->IsRunning());
    EXPECT_FALSE(executer.Instances[1]->IsRunning());
}

TEST_F(ScriptExecuterTest, GlobalLockIsReleasedAfterAnErrorAndAtTheEnd) {
    // Atomic because the callback may be called from a script's thread.
    std::atomic<int> boxes{0};
    testutil::ScopedMessageBox box([&](const CString&, UINT, UINT) {
        ++boxes;
        return IDOK;
    });
    CScriptExecuter& failing = Start(Script("Failing", "Sub Main()\n"
                                                       " EnterGlobalCriticalSection -1\n"
                                                       " EnterGlobalCriticalSection -1\n"
                                                       " Out = 1 / 0\n"
                                                       "End Sub\n"));
    // Enters twice and leaves once, so one entry is still held when the script ends normally.
    CScriptExecuter& partial = Start(Script("Partial", "Sub Main()\n"
                                                       " EnterGlobalCriticalSection -1\n"
                                                       " EnterGlobalCriticalSection -1\n"
                                                       " Count = LeaveGlobalCriticalSection() + 10\n"
                                                       "End Sub\n"));
    CScriptExecuter& other = Start(
        Script("Other", "Sub Main()\n Level = EnterGlobalCriticalSection(1000)\n LeaveGlobalCriticalSection\nEnd Sub\n",
               "", "SeparateThread=\"1\""));

    // The wait succeeds even though the script failed; the error shows in Aborted instead.
    ASSERT_TRUE(failing.Execute(10000));
    EXPECT_TRUE(failing.Aborted);
    EXPECT_EQ(GetGlobalScriptLockOwner(), nullptr);
    // Named with its file.
    EXPECT_EQ(CTestDatabase::SystemLines(
                  u"Error executing Basic Script 'Failing' of the file '\\Failing.hmibas' (line 4, offset 1)"),
              1);
    EXPECT_EQ(boxes.load(), 0) << "a script error opens no box";

    ASSERT_TRUE(partial.Execute(10000));
    // True counts as -1 in Basic arithmetic, so -1 + 10 gives 9; False would have given 10.
    EXPECT_EQ(Number(Var(u"Count")), 9.0) << "Leave answered True";
    EXPECT_EQ(GetGlobalScriptLockOwner(), nullptr) << "the entry still held is released at the end";

    ASSERT_TRUE(other.Execute(10000));
    // Here True is assigned straight to the variable, which holds it as 1 and not as -1.
    EXPECT_EQ(Number(Var(u"Level")), 1.0) << "True: the lock was free";

    // The failed script runs again on request.
    EXPECT_TRUE(failing.Execute(10000));
    // The second run fails in the same way and is reported again, so the total is 2.
    EXPECT_EQ(CTestDatabase::SystemLines(u"Error executing Basic Script 'Failing'"), 2);
}

TEST_F(ScriptExecuterTest, VariableHandlersStatusVariableAndUnloading) {
    // A handler is matched by name: Level leads to OnLevelChanged. "Missing" is listed too, but
    // the code has no sub for it.
    CScriptExecuter& executer = Start(Script("Handlers",
                                             "Sub OnLevelChanged(ByRef value As Variant)\n"
                                             " Out = value * 2\n Count = Count + 1\nEnd Sub\n"
                                             "Sub Unloading()\n Out = 99\nEnd Sub\n",
                                             "StatusVariable=\"State\"", "", "n0=\"Level\" n1=\"Missing\""));
    // The thread pointer is null at first, so it is tested before it is used. The set-up must be
    // done before Level changes, because the handler and the status variable are bound by then.
    ASSERT_TRUE(WaitUntil([&] { return executer.Thread.load() && executer.Thread.load()->HasDoneSetup(); }, 10000));
    EXPECT_EQ(executer.StatusVar, Var(u"State"));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the variable 'Missing' for the Script 'Handlers'"), 0)
        << "an event variable without a handler in the code is not looked up";
    // The handler gets the new value as its argument and doubles it: 21 gives 42.
    Var(u"Level")->SetValueDouble(21, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Number(Var(u"Out")) == 42.0; }, 10000));

    // No Main: reported on every run, the status says idle.
    EXPECT_TRUE(executer.Execute(10000));
    EXPECT_TRUE(executer.Execute(10000));
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the Main method to be executed for the Script 'Handlers'"), 2);
    // The low three bits of the status value are checked alone; other bits may be set.
    EXPECT_EQ(int(Number(Var(u"State"))) & 0x07, 0);

    ASSERT_TRUE(StopAndWait(executer));
    // Nothing but Unloading writes 99, and it had run by the time the stop was complete.
    EXPECT_EQ(Number(Var(u"Out")), 99.0) << "Unloading ran at the stop";
    EXPECT_EQ(executer.Engine, nullptr) << "the engine went with its thread";
    EXPECT_EQ(executer.Thread.load(), nullptr);
}

TEST_F(ScriptExecuterTest, StatusVariableNotFoundIsReportedOnce) {
    CScriptExecuter& executer = Start(Script("NoStatus", "Sub Main()\nEnd Sub\n", "StatusVariable=\"Nowhere\""));
    ASSERT_TRUE(executer.Execute(10000));
    // The set-up and the run together report the missing variable a single time, and the run
    // succeeds without it.
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the variable 'Nowhere' for the Script 'NoStatus'"), 1);
}

TEST_F(ScriptExecuterTest, StopWhileScriptLoopsEndsAfterTheTimeOut) {
    CScriptExecuter& executer =
        Start(Script("Loop", "Sub Main()\n Do\n  Count = Count + 1\n Loop\nEnd Sub\n", "SyncroScriptTimeout=\"300\""));
    ASSERT_TRUE(executer.Execute(0));
    ASSERT_TRUE(WaitUntil([&] { return executer.Running.load(); }, 10000));
    // Unlike the test with Stop, this shuts down the whole executer while the script is still
    // looping.
    executer.PreStopNotice(TRUE);
    executer.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return executer.WaitStopped() != FALSE; }, 20000, 10));
    // At least one line, since the shutdown may report the script more than once.
    EXPECT_GE(CTestDatabase::SystemLines(u"The Script 'Loop' did not stop softly"), 1);
}

// ---- The script's own object, without a thread.

TEST_F(ScriptExecuterTest, MEObjectMembers) {
    // The code is empty because no thread is started; the object is called directly from the test.
    CScriptResource& resource = Script("Me", "", "MaxInstances=\"2\" StatusVariable=\"State\"");
    // The resource has to be loaded before the executer is built on it. The matching release is at
    // the end of the test.
    ASSERT_TRUE(resource.AcquireResource(nullptr, FALSE));
    CScriptExecuter executer(&resource, db.db.get());
    CScriptMEInterface me(&executer);

    // The text is split at the comma alone, so the blank stays in front of "second". An index
    // behind the last parameter or below zero gives empty text.
    executer.Parameters = u"first, second";
    struct Case {
        SHORT index;
        const char16_t* item;
    } cases[] = {{0, u"first"}, {1, u" second"}, {2, u""}, {-1, u""}};
    for (const Case& c : cases) {
        BSTR item = me.GetParameter(c.index);
        EXPECT_EQ(CString(item), CString(c.item)) << c.index;
        // The returned string belongs to the caller and has to be freed.
        SysFreeString(item);
    }
    EXPECT_FALSE(me.HasPreviousInstance());
    // Any number above zero stands for an extra instance; the script itself has 0.
    executer.InstanceNumber = 3;
    EXPECT_TRUE(me.HasPreviousInstance());
    EXPECT_EQ(me.GetInstanceNumber(), 3u);

    bool refused = false;
    try {
        // A value that is not supported raises an exception and leaves the priority as it was,
        // which the check after it confirms.
        me.SetThreadPriority(3);
    } catch (COleDispatchException* e) {
        refused = e->m_scError == CTL_E_SETNOTSUPPORTED;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(me.GetThreadPriority(), enum_stp_belownormal);
    me.SetThreadPriority(enum_stp_abovenormal);
    EXPECT_EQ(me.GetThreadPriority(), enum_stp_abovenormal);

    me.SetMaxInstances(5);
    // The executer works on a resource object of its own, so a script that changes its limit to 5
    // does not touch the 2 of the project.
    EXPECT_EQ(executer.Resource->MaxInstances, 5u);
    EXPECT_EQ(resource.MaxInstances, 2u) << "the project's resource keeps its limit";
    EXPECT_FALSE(me.ShowDebuggerWnd());
    EXPECT_TRUE(me.RunningOnServerSide());
    EXPECT_EQ(me.GetCurrentUser(), nullptr);
    EXPECT_FALSE(me.IsStopping());
    // IsStopping reports this flag, and it is reset before the lock is tested.
    executer.StopRequested = true;
    EXPECT_TRUE(me.IsStopping());
    executer.StopRequested = false;

    EXPECT_FALSE(me.LeaveGlobalCriticalSection()) << "never entered";
    // A second object on the same executer and the same thread. The lock belongs to the object and
    // not to the thread, so one can keep the other out within this test.
    CScriptMEInterface holder(&executer);
    ASSERT_TRUE(holder.EnterGlobalCriticalSection(-1));
    // The holder may enter again at once, even with no waiting time; each entry needs its own
    // Leave.
    ASSERT_TRUE(holder.EnterGlobalCriticalSection(0));
    const DWORD start = GetTickCount();
    EXPECT_FALSE(me.EnterGlobalCriticalSection(250));
    // The refusal comes after the full 250 ms and not straight away.
    EXPECT_GE(GetTickCount() - start, 250u);
    EXPECT_TRUE(holder.LeaveGlobalCriticalSection());
    EXPECT_EQ(GetGlobalScriptLockOwner(), &holder) << "entered twice, left once";
    EXPECT_TRUE(holder.LeaveGlobalCriticalSection());
    EXPECT_EQ(GetGlobalScriptLockOwner(), nullptr);
    EXPECT_TRUE(me.EnterGlobalCriticalSection(0));
    // Gives back whatever the object still holds and answers the number of entries, here 1.
    EXPECT_EQ(me.ReleaseGlobalLock(), 1);
    EXPECT_EQ(GetGlobalScriptLockOwner(), nullptr);

    // After Detach the object has no executer any more. Calls on it still return, with 0 or false.
    me.Detach();
    EXPECT_EQ(me.GetInstanceNumber(), 0u);
    EXPECT_FALSE(me.EnterGlobalCriticalSection(0));
    resource.ReleaseResource();
}

TEST_F(ScriptExecuterTest, RunRequestedBeforeItsSetUpWaitsForIt) {
    // Three set-ups queue on the shared thread, one served per pass; the
    // run of the last one must wait for its own set-up.
    Start(Script("First", "Sub Main()\nEnd Sub\n"));
    Start(Script("Second", "Sub Main()\nEnd Sub\n"));
    CScriptExecuter& third = Start(Script("Third", "Sub Main()\n Out = 3\nEnd Sub\n"));
    // The run is requested right after the start, most likely while the earlier set-ups are still
    // queued. If it did not wait for its own, Main would not be found yet.
    ASSERT_TRUE(third.Execute(10000));
    EXPECT_EQ(Number(Var(u"Out")), 3.0);
    // A run served too early would have left this message in the log.
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the Main method"), 0);
}
