// Tests of the database's life cycle with the test driver module: the
// hand-written project loads, starts, exchanges values with the driver,
// tells it which variables are in use, ticks its system variables, keeps its
// retentive values across a restart and stops cleanly.
#include "platform/platform.h"

#include "platform/adoce/AdoCe.h"

#include "RtdbTestProject.h"
#include "tests/common/VariableWatcher.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// The driver module fills this block through a bare pointer, so the order and sizes of the fields
// have to match what RtdbTestDriver_State writes. The area pointers are the ones the driver
// received, which lets a test compare them with the database's own.
struct DriverState {
    LPBYTE input;
    LPBYTE output;
    DWORD inputSize, outputSize;
    // The life-cycle test reads the counts at three points: initCount after StartThreads,
    // startupCount after ResumeThreads and shutdownCount after the stop, expecting 1 each time.
    int initCount, startupCount, shutdownCount, longOperation;
};

// The test side of the driver module, bound from the copy the database loaded.
struct TestDriver {
    // Null until Bind succeeds in loading the module; the destructor gives back only a reference
    // that was really taken.
    HMODULE module = nullptr;
    void (*state)(DriverState*) = nullptr;
    void (*inUseLog)(char16_t*, int) = nullptr;
    INT (*write)(LPCWSTR, LONG) = nullptr;
    INT (*read)(LPCWSTR, double*) = nullptr;

    // Loading a library that is already in the process yields the same module with one more
    // reference, so the counters and the log read here are those of the running database. Returns
    // false if the module or one of the four exports is absent. The other methods call through the
    // pointers unchecked, so callers have to assert the result first.
    bool Bind() {
        module = LoadLibraryW(u"\\DRIVERS\\RtdbTestDriver.dll");
        if (!module) return false;
        // The detour through void* keeps compilers from warning about a cast between unrelated
        // function pointer types.
        state =
            reinterpret_cast<decltype(state)>(reinterpret_cast<void*>(GetProcAddress(module, "RtdbTestDriver_State")));
        inUseLog = reinterpret_cast<decltype(inUseLog)>(
            reinterpret_cast<void*>(GetProcAddress(module, "RtdbTestDriver_InUseLog")));
        write =
            reinterpret_cast<decltype(write)>(reinterpret_cast<void*>(GetProcAddress(module, "RtdbTestDriver_Write")));
        read = reinterpret_cast<decltype(read)>(reinterpret_cast<void*>(GetProcAddress(module, "RtdbTestDriver_Read")));
        return state && inUseLog && write && read;
    }
    // Gives back the reference taken by Bind. Until then the module stays loaded even if the
    // database has released its own, which is why PlantRunsWithTheTestDriver can still read
    // shutdownCount after the stop.
    ~TestDriver() {
        if (module) FreeLibrary(module);
    }
    DriverState State() const {
        // Zeroed first, so a field the module leaves alone reads as 0 or null and not as stack
        // garbage.
        DriverState s{};
        state(&s);
        return s;
    }
    // Returns the notices so far as one text with entries separated by '|'. Earlier entries stay
    // in it, so a test can check the order of notices as well as their presence.
    CString InUseLog() const {
        char16_t buffer[4096];
        inUseLog(buffer, 4096);
        return CString(buffer);
    }
};

using CWatcher = testutil::CVariableWatcher;

double ValueOf(CDBVariableObj* v) { return v->GetValueAsDouble(); }

// Gives the text of a string variable. A value of another type comes back as an empty text, so a
// wrong type shows up as a failed comparison.
CString TextOf(CDBVariableObj* v) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, FALSE);
    // The text is copied before VariantClear, which frees the BSTR.
    CString text = value.vt == VT_BSTR ? CString(value.bstrVal) : CString();
    VariantClear(&value);
    return text;
}

// Counts the pending lines of the System page that contain the text; two matches within one line
// count once. The page belongs to the window made in SetUp, so a line from an earlier test can't
// raise the count.
int SystemLinesWith(const char16_t* text) {
    int n = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
        if (line.text.Find(text) >= 0) ++n;
    return n;
}

// Repeats the wait-and-clean-up step as the project does until it is done.
bool StopDatabase(CDBVariableDoc& db) {
    // The request comes first and returns without waiting for the end. WaitStopped then does a
    // step of the work per call and answers FALSE while some remains, hence the repetition. A
    // false result means the database was still not done when the time ran out.
    db.RequestStop();
    return testutil::WaitUntil([&] { return db.WaitStopped() != FALSE; }, 60000, 20);
}

// The output window is global, so each test gets a fresh one. The databases are locals of the test
// bodies and are destroyed before TearDown, so the window is still there for whatever they report
// while going.
class DBLifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override { CreateHeadlessOutputWindow(); }
    void TearDown() override { DestroyOutputWindow(); }
};

// A parent and a child project run side by side: each database's shared
// variables live in its own areas, whichever allocated last.
TEST_F(DBLifeCycleTest, SharedVariablesUseTheAreasOfTheirOwnDatabase) {
    ProjectFolder parentFolder, childFolder("_child");
    rtdbtest::CTestProject parentProject(parentFolder), childProject(childFolder);
    CDBVariableDoc parent(&parentProject), child(&childProject);
    ASSERT_TRUE(LoadPlant(parent, parentFolder));
    ASSERT_TRUE(LoadPlant(child, childFolder));
    // The start order matters: the parent allocates first and the child second, which leaves the
    // global area pointer on the child.
    parent.StartRuntime();
    parent.StartThreads(nullptr, nullptr);
    child.StartRuntime();
    child.StartThreads(nullptr, nullptr);
    ASSERT_NE(parent.InputArea, nullptr);
    ASSERT_NE(child.InputArea, nullptr);
    // Precondition for the rest of the test. With the global pointer on the child's area, a parent
    // variable that went through it would write into the child's bytes, and the comparisons below
    // would notice.
    ASSERT_EQ(GetGlobalData().m_pInputArea, child.InputArea);

    // One variable per row, with different values for the two databases so that a mix-up can't go
    // unseen. The area is picked by a function without captures, as the same row is applied to
    // both databases.
    struct Case {
        const char16_t* name;
        double parentValue, childValue;
        BYTE* (*area)(CDBVariableDoc&);
        UINT offset;
    };
    const Case cases[] = {
        {u"Level", 111, 222, [](CDBVariableDoc& d) { return d.InputArea; }, 2},
        {u"Mode", 7, 9, [](CDBVariableDoc& d) { return d.FlagArea; }, 8},
        {u"Motor1:Speed", 300, 400, [](CDBVariableDoc& d) { return d.FlagArea; }, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        // The last row names a structure member, so the lookup has to resolve "Motor1:Speed" as
        // well as plain names.
        CDBVariableObj* p = parent.FindReference(c.name);
        CDBVariableObj* k = child.FindReference(c.name);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(k, nullptr);
        ASSERT_TRUE(p->SetValueDouble(c.parentValue, nullptr));
        ASSERT_TRUE(k->SetValueDouble(c.childValue, nullptr));
        // Read back only after both writes, so a child write landing in the parent's area would
        // already have spoilt the parent's value.
        EXPECT_EQ(ValueOf(p), c.parentValue);
        EXPECT_EQ(ValueOf(k), c.childValue);
        EXPECT_EQ(c.area(parent)[c.offset], BYTE(c.parentValue));
        EXPECT_EQ(c.area(child)[c.offset], BYTE(c.childValue));
    }

    // The child goes: the parent's variables keep their bytes and their area.
    ASSERT_TRUE(StopDatabase(child));
    // Done only after the stop, when the child's threads no longer use its areas.
    child.FreeAreas(false);
    CDBVariableObj* level = parent.FindVariable(u"Level");
    EXPECT_EQ(ValueOf(level), 111.0);
    ASSERT_TRUE(level->SetValueDouble(5, nullptr));
    // Level lies at byte 2 of the input area, so the write made after the child's end has to
    // appear there in the parent's memory.
    EXPECT_EQ(parent.InputArea[2], 5);
    ASSERT_TRUE(StopDatabase(parent));
}

// Walks one database through its whole life in a fixed order: load, start, resume, traffic in both
// directions, in-use notices, system variables, stop. Later steps build on earlier ones, because
// the driver's log and counters keep growing through the test.
TEST_F(DBLifeCycleTest, PlantRunsWithTheTestDriver) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    // The notices under former names checked below (OldLevel, OldMotor) are expected with this
    // switch on, so it is set before the start.
    db.EnableRenamingMng = true;
    db.StartRuntime();
    db.StartThreads(nullptr, nullptr);

    TestDriver driver;
    ASSERT_TRUE(driver.Bind());
    DriverState s = driver.State();
    EXPECT_EQ(s.initCount, 1);
    // Equal addresses mean that driver and database work on the same memory, not on copies. The
    // raw byte checks further down rely on it.
    EXPECT_EQ(s.input, db.InputArea);
    EXPECT_EQ(s.output, db.OutputArea);
    EXPECT_EQ(s.inputSize, 64u);
    EXPECT_EQ(s.outputSize, 64u);
    EXPECT_NE(db.RunningDrivers.GetCount(), 0);

    // The variable outside its area is left out; the others are valid.
    EXPECT_FALSE(db.FindVariable(u"OutOfArea")->Defined);
    EXPECT_EQ(SystemLinesWith(u"The Variable 'OutOfArea' is not valid !"), 1);
    EXPECT_TRUE(db.FindVariable(u"Level")->Defined);
    // That one is Counter, whose file Plant_Counter.var is checked in the restart test.
    EXPECT_EQ(db.ValueFileVariables.GetCount(), 1);
    EXPECT_EQ(ValueOf(db.FindVariable(u"Counter")), 42.0);
    EXPECT_EQ(ValueOf(db.FindVariable(u"Ratio")), 1.5);
    EXPECT_EQ(TextOf(db.FindVariable(u"Label")), CString(u"hello"));

    db.ResumeThreads();
    EXPECT_EQ(driver.State().startupCount, 1);
    EXPECT_EQ(SystemLinesWith(u"The Real Time DB IO Comm. Driver 'TestDriver' has been started..."), 1);

    // Device side in, through the host callbacks and the shared area.
    ASSERT_EQ(driver.write(u"Level", 1234), 1);
    EXPECT_EQ(ValueOf(db.FindVariable(u"Level")), 1234.0);
    // The raw word is taken out with memcpy, since a byte address in the area need not be aligned
    // for a WORD.
    WORD raw = 0;
    std::memcpy(&raw, db.InputArea + 2, 2);
    EXPECT_EQ(raw, 1234);
    ASSERT_EQ(driver.write(u"Motor1:Speed", 300), 1);
    // Motor1 starts at flag byte 16; Run and Fault take one byte each, which puts Speed at 16 + 1
    // + 1 = 18.
    std::memcpy(&raw, db.FlagArea + 18, 2);
    EXPECT_EQ(raw, 300);
    EXPECT_EQ(driver.write(u"NoSuchVariable", 1), 0);
    // User side out: the driver reads what was written.
    ASSERT_TRUE(db.FindVariable(u"Setpoint")->SetValueDouble(2.5, nullptr));
    double read = 0;
    ASSERT_EQ(driver.read(u"Setpoint", &read), 1);
    EXPECT_EQ(read, 2.5);
    // Read through the pointer the driver reported, so this checks the memory as the driver sees
    // it. 2.5 has an exact float form, so a plain equality is enough.
    float outFloat = 0;
    std::memcpy(&outFloat, s.output + 4, 4);
    EXPECT_EQ(outFloat, 2.5f);

    // In use: told after the quiet period, under the former name too; a mark
    // taken back before delivery is never told.
    CWatcher user;
    db.FindVariable(u"Level")->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    // Marked and released with no flush in between, so the two changes cancel out while still
    // queued.
    db.FindVariable(u"Mode")->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    db.FindVariable(u"Mode")->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    // Notices are delivered later by the notifier, so the log may be compared only after a
    // successful flush. The same holds for the later flushes in this test.
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    CString log = driver.InUseLog();
    // The entry without a name tells the driver whether in-use management is on: 1 here, 0 in the
    // test that turns it off.
    EXPECT_GE(log.Find(u"<null>=1"), 0) << log.ToUtf8();
    // The leading bar matters: "Level=1" alone would also be found inside "OldLevel=1".
    EXPECT_GE(log.Find(u"|Level=1"), 0) << log.ToUtf8();
    EXPECT_GE(log.Find(u"|OldLevel=1"), 0) << log.ToUtf8();
    // Searched without the bar, so that a notice for Mode with either value, at whatever place in
    // the log, fails the check.
    EXPECT_EQ(log.Find(u"Mode="), -1) << log.ToUtf8();
    db.FindVariable(u"Level")->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    EXPECT_GE(driver.InUseLog().Find(u"|Level=0"), 0);
    // A member reaches the drivers as structure:member, and under the
    // structure's former name too.
    db.RenamedVariablesReverse.SetAt(u"Motor1", u"OldMotor");
    db.LookupVariable(u"Motor1:Run")->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    log = driver.InUseLog();
    // One mark on the member leads to four notices: the structure and the member, each under its
    // present and its former name.
    for (const char16_t* told : {u"|Motor1=1", u"|Motor1:Run=1", u"|OldMotor:Run=1", u"|OldMotor=1"})
        EXPECT_GE(log.Find(told), 0) << CString(told).ToUtf8() << " in " << log.ToUtf8();
    db.LookupVariable(u"Motor1:Run")->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    // A variable with a driver address belongs to its driver from the start
    // (the driver said it knows its variables) and stays connected after its
    // last user goes.
    CDBVariableObj* remote = db.FindVariable(u"Remote");
    // The map is keyed by driver name and holds its lists as untyped pointers, hence the cast
    // after the lookup.
    void* remoteList = nullptr;
    ASSERT_TRUE(db.DriverDynamicVariables.Lookup(u"TestDriver", remoteList));
    EXPECT_TRUE(static_cast<CVariablePtrList*>(remoteList)->Find(remote));
    // InUseAux follows the connection and not the users: 1 from the start, 0 once the settings
    // change, and 1 again at the next use.
    EXPECT_EQ(remote->InUseAux, 1);
    remote->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    remote->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    log = driver.InUseLog();
    EXPECT_GE(log.Find(u"|Remote=1"), 0) << log.ToUtf8();
    EXPECT_GE(log.Find(u"|Remote=0"), 0) << log.ToUtf8();
    // Being used and released has not ended the connection, or this entry would be in the log.
    EXPECT_EQ(log.Find(u"<dyn file,0>"), -1) << log.ToUtf8();
    // New settings end the connection; the next use makes it again.
    db.SetDynamicSettings(remote, u"[DRV]TestDriver.W6");
    EXPECT_EQ(remote->DynamicSettings, CString(u"[DRV]TestDriver.W6"));
    EXPECT_EQ(remote->InUseAux, 0);
    // No flush comes before this check: the end of the connection is told within the call that
    // changes the settings.
    EXPECT_GE(driver.InUseLog().Find(u"|<dyn file,0>"), 0);
    remote->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    log = driver.InUseLog();
    // The three entries are searched as one text, so they must follow each other directly: old
    // connection ended, new one made, then the variable in use. A driver told of the use first
    // would have no connection for it.
    EXPECT_GE(log.Find(u"<dyn file,0>|<dyn file,1>|Remote=1"), 0) << log.ToUtf8();
    EXPECT_EQ(remote->InUseAux, 1);
    remote->SetInUse(FALSE, &user, 0, nullptr, FALSE);

    // System variables: the constants are written at once, the toggle bits tick.
    CWatcher ticks;
    CDBVariableObj* toggle = db.FindVariable(u"_SysVar_:ToggleBits");
    toggle->SetInUse(TRUE, &ticks, 0, nullptr, FALSE);
    // Several changes are awaited, because a single one could be just the first value being
    // written and would not show a repeated tick.
    ASSERT_TRUE(ticks.WaitForChanges(3, 30000));
    EXPECT_EQ(TextOf(db.FindVariable(u"_SysVar_:PlatformType")), CString(u"SolvaneHMI CE"));
    EXPECT_EQ(ValueOf(db.FindVariable(u"_SysVar_:PlatformVerBuild")), 1152.0);
    toggle->SetInUse(FALSE, &ticks, 0, nullptr, FALSE);

    ASSERT_TRUE(StopDatabase(db));
    // Can still be asked after the stop because the test driver holds its own reference to the
    // module.
    EXPECT_EQ(driver.State().shutdownCount, 1);
    // The stop also clears the pointers to its helpers, so nothing can reach a thread or notifier
    // that has ended.
    EXPECT_EQ(db.SystemVariableThread, nullptr);
    EXPECT_EQ(db.InUseNotifier.load(), nullptr);
    EXPECT_TRUE(db.WaitStopped());  // done once, done again at once
}

TEST_F(DBLifeCycleTest, RetentiveValuesSurviveARestart) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    {
        // The inner block destroys the first database before the second one loads, so the values
        // checked below can come only from the files in the folder.
        CDBVariableDoc db(&project);
        ASSERT_TRUE(LoadPlant(db, folder));
        db.StartRuntime();
        db.StartThreads(nullptr, nullptr);
        db.ResumeThreads();
        ASSERT_TRUE(db.FindVariable(u"PumpOn")->SetValueDouble(1, nullptr));
        ASSERT_TRUE(db.FindVariable(u"Mode")->SetValueDouble(7, nullptr));
        ASSERT_TRUE(db.FindVariable(u"Counter")->SetValueDouble(77, nullptr));
        ASSERT_TRUE(StopDatabase(db));
        // The stop writes the queued value files; the areas are saved by the
        // once-a-second pass, run here once more.
        db.SaveRetentiveAreas();
    }
    // Two kinds of storage are involved: one file for the retentive range of the flag area, where
    // Mode at byte 8 lies below the limit of 32, and a file of its own for Counter.
    EXPECT_TRUE(rtdbtest::fs::exists(folder.Host("DATA/Plant.FLG")));
    EXPECT_TRUE(rtdbtest::fs::exists(folder.Host("DATA/Plant_Counter.var")));

    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    db.StartRuntime();
    // ResumeThreads is not called here: the values have to be back before the threads get going.
    db.StartThreads(nullptr, nullptr);
    EXPECT_FALSE(db.RetFlagReadError);
    EXPECT_EQ(ValueOf(db.FindVariable(u"PumpOn")), 1.0);
    EXPECT_EQ(ValueOf(db.FindVariable(u"Mode")), 7.0);
    // Without the value file Counter would show its start value of 42, as in the test above.
    EXPECT_EQ(ValueOf(db.FindVariable(u"Counter")), 77.0);
    // The input area keeps no retentive range: it starts at zero again.
    EXPECT_EQ(ValueOf(db.FindVariable(u"Level")), 0.0);
    ASSERT_TRUE(StopDatabase(db));
}

TEST_F(DBLifeCycleTest, RealTimeDBMSWriterRunsWithTheDatabase) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    CGlobalData& gd = GetGlobalData();
    // The flag is global and outlives this test, so its former value is kept and put back at the
    // end.
    const bool components = gd.m_bDBComponentsPresent;
    // The database components are COM objects: COM is initialised before they are registered and
    // released again after the database has stopped.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    plat::RegisterAdoCe();
    gd.m_bDBComponentsPresent = true;
    // Set before the start, because the writer is created there only when mapped variables and the
    // database components are present.
    db.FindVariable(u"Level")->EnableMapRealTimeToDB = TRUE;
    db.StartRuntime();
    db.StartThreads(nullptr, nullptr);
    ASSERT_NE(db.RealTimeDBMSManager, nullptr) << "mapped variables start the writer";
    db.ResumeThreads();
    db.PreStopNotice(TRUE);
    db.RequestStop();
    // Same polling as StopDatabase, spelled out because PreStopNotice has to come before the
    // request.
    testutil::WaitUntil([&] { return db.WaitStopped() != FALSE; }, 60000, 25);
    EXPECT_EQ(db.RealTimeDBMSManager, nullptr) << "stopped and freed with the database";
    gd.m_bDBComponentsPresent = components;
    CoUninitialize();
}

TEST_F(DBLifeCycleTest, SafeModeStartsNoDriver) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    // Set after loading and before the start, since the start is where it decides whether drivers
    // are loaded.
    db.CommunicationService = false;
    db.StartRuntime();
    db.StartThreads(nullptr, nullptr);
    EXPECT_TRUE(db.RunningDrivers.IsEmpty());
    // The driver stays in the project's list; only its library is left unloaded.
    EXPECT_FALSE(db.Drivers.GetHead()->IsLoaded());
    // System variables need no driver, so their thread runs anyway. The notifier is absent, as
    // there is no driver to tell.
    EXPECT_NE(db.SystemVariableThread, nullptr);
    EXPECT_EQ(db.InUseNotifier.load(), nullptr);
    db.ResumeThreads();
    ASSERT_TRUE(StopDatabase(db));
}

TEST_F(DBLifeCycleTest, InUseManagementOffServesEverything) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    db.EnableInUseVarMng = 0;
    db.StartRuntime();
    db.StartThreads(nullptr, nullptr);
    db.ResumeThreads();
    TestDriver driver;
    ASSERT_TRUE(driver.Bind());
    CWatcher user;
    db.FindVariable(u"Level")->SetInUse(TRUE, &user, 0, nullptr, FALSE);
    EXPECT_EQ(db.InUseNotifier.load(), nullptr);
    // With management off a mark is not even queued, so the log can be read straight away without
    // a flush.
    EXPECT_TRUE(db.PendingInUse.empty());
    const CString log = driver.InUseLog();
    EXPECT_GE(log.Find(u"<null>=0"), 0) << log.ToUtf8();
    EXPECT_EQ(log.Find(u"Level"), -1) << log.ToUtf8();
    EXPECT_EQ(SystemLinesWith(u"The running project has not the InUse Variable manager enabled !"), 1);
    db.FindVariable(u"Level")->SetInUse(FALSE, &user, 0, nullptr, FALSE);
    ASSERT_TRUE(StopDatabase(db));
}

TEST_F(DBLifeCycleTest, InUseChangesFromManyThreads) {
    ProjectFolder folder;
    rtdbtest::CTestProject project(folder);
    CDBVariableDoc db(&project);
    ASSERT_TRUE(LoadPlant(db, folder));
    db.StartRuntime();
    db.StartThreads(nullptr, nullptr);
    db.ResumeThreads();
    TestDriver driver;
    ASSERT_TRUE(driver.Bind());
    const char16_t* names[] = {u"Level", u"Setpoint", u"Mode", u"Ratio"};
    // One watcher and one variable per thread, so the threads compete only inside the database and
    // each variable's final state is known.
    CWatcher users[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, because the loop goes on changing its own. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            plat::SetThreadName("rtdb-inuse-test");
            CWatcher& user = users[t];
            CDBVariableObj* v = db.FindVariable(names[t]);
            for (int i = 0; i < 200; ++i) {
                v->SetInUse(TRUE, &user, 0, nullptr, FALSE);
                v->SetInUse(FALSE, &user, 0, nullptr, FALSE);
            }
            v->SetInUse(TRUE, &user, 0, nullptr, FALSE);
            // Threads 1 and 3 end with their variable released, threads 0 and 2 with it in use.
            if (t % 2) v->SetInUse(FALSE, &user, 0, nullptr, FALSE);
        });
    }
    for (auto& t : threads) t.join();
    // Flushed only after the joins, so no mark can arrive behind it.
    ASSERT_TRUE(db.FlushInUseChanges(30000));
    // The last notice of each variable is its final state.
    const CString log = driver.InUseLog();
    for (int t = 0; t < 4; ++t) {
        const CString on = CString(u"|") + names[t] + u"=1", off = CString(u"|") + names[t] + u"=0";
        // Position of the last notice of each kind, or -1 if there was none. For
        // "|Level=1|Level=0|Level=1" lastOn is 16 and lastOff is 8, so the final state is in use.
        int lastOn = -1, lastOff = -1;
        for (int at = log.Find(on); at >= 0; at = log.Find(on, at + 1)) lastOn = at;
        for (int at = log.Find(off); at >= 0; at = log.Find(off, at + 1)) lastOff = at;
        // A released variable may have no notices at all, when its marks cancelled out before
        // delivery. If there are some, the last one has to be the release.
        if (t % 2)
            EXPECT_TRUE(lastOn < lastOff || (lastOn < 0 && lastOff < 0)) << CString(names[t]).ToUtf8();
        else
            EXPECT_GT(lastOn, lastOff) << CString(names[t]).ToUtf8();
    }
    // Only the even threads left a mark behind. It is taken back while the watchers still exist.
    for (int t = 0; t < 4; t += 2) db.FindVariable(names[t])->SetInUse(FALSE, &users[t], 0, nullptr, FALSE);
    ASSERT_TRUE(StopDatabase(db));
}

TEST_F(DBLifeCycleTest, DriverLibrariesComeOnlyFromTheDriversFolder) {
    CDBVariableDoc db;
    // The first four names carry a parent step, an absolute path, a drive or a folder and are
    // refused as names. Missing.dll is a plain file name, so it gets past that check and fails at
    // loading with a different message.
    struct {
        const char16_t* file;
        const char16_t* error;
    } cases[] = {
        {u"..\\RtdbTestDriver.dll", u"not a file name of the drivers folder"},
        {u"/tmp/RtdbTestDriver.dll", u"not a file name of the drivers folder"},
        {u"C:RtdbTestDriver.dll", u"not a file name of the drivers folder"},
        {u"DRIVERS\\RtdbTestDriver.dll", u"not a file name of the drivers folder"},
        {u"Missing.dll", u"Error loading 'Missing.dll'"},
    };
    for (const auto& c : cases) {
        // A new link for each row, so ErrorText can't be left over from the row before.
        CDriverLink driver(&db);
        driver.Name = u"Any";
        driver.FileName = c.file;
        EXPECT_FALSE(driver.Load()) << CString(c.file).ToUtf8();
        EXPECT_GE(driver.ErrorText.Find(c.error), 0) << driver.ErrorText.ToUtf8();
        // A link whose library failed to load has to refuse initialisation too, without calling
        // into a module it does not have.
        EXPECT_FALSE(driver.InitDriver(u"\\"));
    }
    CDriverLink good(&db);
    good.Name = u"TestDriver";
    good.FileName = u"RtdbTestDriver.dll";
    EXPECT_TRUE(good.Load());
    // A driver's marks and writes are the device side's.
    EXPECT_TRUE(CDBVariableObj::IsIORequester(&good));
    CWatcher user;
    EXPECT_FALSE(CDBVariableObj::IsIORequester(&user));
}

}  // namespace
