// The framework's own life cycle: Init starts the work thread and one
// protocol thread per station, Startup lets them run jobs, ShutDown stops
// and frees every thread within its bound (also while a job is in the
// middle of a slow exchange) and can be repeated; the protocol thread's
// queue order and hold-backs; the work thread's in-use notices.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/ProtocolThread.h"
#include "driver/app/WorkThread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using testdrv::FrameworkTest;

namespace {

std::atomic<int> g_reads{0};
std::atomic<int> g_slowMs{0};

// Reads a counting word and may take its time like a slow device.
class CountingJob : public testdrv::WordJob {
public:
    // The count rises after the sleep, so a test that sees it move knows that a slow exchange has
    // ended, not that one has begun. Its low byte becomes the first data byte, so the block
    // differs from one read to the next.
    bool ReadBlock(BYTE* buffer, DWORD size) override {
        if (int ms = g_slowMs.load()) Sleep(DWORD(ms));
        int n = ++g_reads;
        std::fill(buffer, buffer + size, BYTE(0));
        buffer[0] = BYTE(n);
        return true;
    }
};

// The protocol-neutral framework: plain stations and work thread.
class CountingApp : public testdrv::FrameworkApp {
public:
    CJob* CreateJob() override { return new CountingJob; }
    CStation* CreateStation(const std::u16string& name) override { return new CStation(name); }
    CRuntimeClass* GetWorkThreadClass() override { return RUNTIME_CLASS(CDirtyWorkThread); }
};

// One job per station, so that each of the two protocol threads has work. The polling times are
// equal, so the pace does not depend on whether A and B are in use.
constexpr char kTwoStations[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings>
  <GeneralSettings PollingTime="20" PollingTimeNotInUse="20"/>
  <JobList>
    <Job><Name Station="PLC1" Type="0" PollingTimeNotInUse="20">J1</Name><VariableList V0="A"/></Job>
    <Job><Name Station="PLC2" Type="0" PollingTimeNotInUse="20">J2</Name><VariableList V0="B"/></Job>
  </JobList>
  <StationList>
    <Station><Name>PLC1</Name></Station>
    <Station><Name>PLC2</Name></Station>
  </StationList>
</DriverSettings>)";

class LifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        testdrv::FakeHost::Instance().Reset();
        g_reads = 0;
        g_slowMs = 0;
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(testdrv::FakeHost::kCookie, &testdrv::FakeHost::GetValueCallback,
                            &testdrv::FakeHost::SetValueCallback, &testdrv::FakeHost::SetInUseCallback);
        app.logCallback = &testdrv::FakeHost::LogCallback;
        host().Add("A", DRIVER_VAR_WORD, 2);
        host().Add("B", DRIVER_VAR_WORD, 2);
        folder.WriteFile("Proj/Kaldra.drvsettings", kTwoStations);
    }
    // This also runs after a failed ASSERT, so ShutDown comes first: the threads have ended by the
    // time the global app pointer and the data root are taken away.
    void TearDown() override {
        app.ShutDown();
        SetDriverApp(nullptr);
        plat::SetDataRoot("");
    }
    static testdrv::FakeHost& host() { return testdrv::FakeHost::Instance(); }
    INT Init() {
        return app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, &testdrv::FakeHost::VariableInfoCallback);
    }
    // ShutDown on another thread; false when it did not return in time.
    bool ShutDownWithin(std::chrono::seconds limit) {
        auto done = std::async(std::launch::async, [this] { app.ShutDown(); });
        return done.wait_for(limit) == std::future_status::ready;
    }
    std::vector<CProtocolThread*> ProtocolThreads() {
        std::vector<CProtocolThread*> list;
        for (CStation* s : app.Stations()) list.push_back(s->ProtocolThread());
        return list;
    }

    testdrv::TestFolder folder;
    CountingApp app;
};

TEST_F(LifeCycleTest, StartsRunsAndStopsEveryThreadAndRunsAgain) {
    // The second round shows that ShutDown leaves the app fit for a new Init. The read count goes
    // back to 0 in each round, because the check before Startup expects it there.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        g_reads = 0;
        ASSERT_EQ(1, Init());
        ASSERT_NE(nullptr, app.WorkThread());
        for (CProtocolThread* t : ProtocolThreads()) ASSERT_NE(nullptr, t);
        EXPECT_EQ(0, app.Init(nullptr, nullptr, 0, 0, 0, 0, u"\\Proj\\", 0, nullptr)) << "a second Init";
        EXPECT_TRUE(host().HasLog("already been initialized"));
        // Nothing runs before Startup.
        EXPECT_EQ(0, g_reads.load());
        app.Startup();
        ASSERT_TRUE(host().WaitFor([&] { return host().ValueWrites("A") >= 3 && host().ValueWrites("B") >= 3; }));
        EXPECT_EQ(0, app.RW());
        ASSERT_TRUE(ShutDownWithin(std::chrono::seconds(10)));
        EXPECT_EQ(nullptr, app.WorkThread());
        EXPECT_TRUE(app.Stations().empty());
        EXPECT_FALSE(app.IsInitialised());
        // A second ShutDown finds nothing to stop.
        EXPECT_TRUE(ShutDownWithin(std::chrono::seconds(1)));
    }
}

TEST_F(LifeCycleTest, StopDuringASlowExchangeIsBounded) {
    g_slowMs = 400;
    ASSERT_EQ(1, Init());
    app.Startup();
    // The wait ends once one read has slept its 400 ms. The other station's thread, or the next
    // read, is then usually asleep in its turn, so ShutDown meets a job in mid-exchange.
    ASSERT_TRUE(host().WaitFor([] { return g_reads.load() >= 1; }));
    ASSERT_TRUE(ShutDownWithin(std::chrono::seconds(10)));
    EXPECT_EQ(nullptr, app.WorkThread());
}

TEST_F(LifeCycleTest, LongOperationPausesTheThreadsAndResumesThem) {
    ASSERT_EQ(1, Init());
    app.Startup();
    ASSERT_TRUE(host().WaitFor([] { return g_reads.load() >= 2; }));
    app.LongOperation(1);
    // Whatever was already under way ends; then nothing new runs.
    Sleep(100);
    // Taken after the 100 ms of grace, as the mark that both checks measure from. The margin of 2
    // allows one late read for each of the two protocol threads.
    const int paused = g_reads.load();
    Sleep(200);
    EXPECT_LE(g_reads.load(), paused + 2);
    app.LongOperation(0);
    // Four above the mark lies beyond the margin of 2 allowed during the pause, so at least two of
    // these reads come after the threads were released.
    EXPECT_TRUE(host().WaitFor([&] { return g_reads.load() >= paused + 4; }));
}

TEST_F(LifeCycleTest, AMissingFileStartsWithoutJobsABrokenOneFails) {
    folder.WriteFile("Proj/Kaldra.drvsettings",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DriverSettings><JobList>");
    EXPECT_EQ(0, Init());
    EXPECT_TRUE(host().HasLog("Failure loading driver settings"));
    EXPECT_EQ(nullptr, app.WorkThread());
    std::remove((folder.Host() + "/Proj/Kaldra.drvsettings").c_str());
    // No ShutDown is needed in between: the failed Init does not count as initialised, so this
    // call is not refused as a second Init would be. With the file gone it returns 1 and starts
    // the work thread with no jobs.
    EXPECT_EQ(1, Init());
    EXPECT_NE(nullptr, app.WorkThread());
}

// Jobs that record the order in which the protocol thread runs them.
std::vector<std::u16string> g_order;

class OrderJob : public testdrv::WordJob {
public:
    // The tests run the thread's passes themselves, so this is called on the test thread and the
    // order list needs no lock.
    bool Execute() override {
        g_order.push_back(name);
        return false;
    }
};

class ProtocolQueueTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_order.clear();
        station = AddStation(u"PLC1");
        thread.station = station;
    }
    // The queue is given pointers to the jobs, so each job lives in its own unique_ptr: when the
    // vector grows, the owners move and the jobs stay where they are. writeRequested decides which
    // queue QueueJob picks.
    OrderJob& Job(const std::u16string& name, bool write) {
        auto& job = jobs.emplace_back(std::make_unique<OrderJob>());
        job->name = name;
        job->station = station;
        job->writeRequested = write ? 1 : 0;
        return *job;
    }
    // Ends when no job is queued. A suspended station keeps its jobs queued, so this would not
    // return there; the test for that case calls single passes instead.
    void RunAll() {
        while (thread.HasQueuedJobs()) thread.ProcessJobsLocked();
    }
    CStation* station = nullptr;
    CProtocolThread thread;  // not started: the test runs its passes
    std::vector<std::unique_ptr<OrderJob>> jobs;
};

// Traced: W1 to W5 use up the five writes in a row, R1 then gets its turn although W6 and W7 still
// wait, the count starts afresh for those two, and R2 runs when no write is left.
TEST_F(ProtocolQueueTest, FiveWritesThenOneRead) {
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(thread.QueueJob(&Job(u"W" + std::u16string(1, char16_t(u'1' + i)), true), false, 0));
    ASSERT_TRUE(thread.QueueJob(&Job(u"R1", false), false, 0));
    ASSERT_TRUE(thread.QueueJob(&Job(u"R2", false), false, 0));
    RunAll();
    const std::vector<std::u16string> expected{u"W1", u"W2", u"W3", u"W4", u"W5", u"R1", u"W6", u"W7", u"R2"};
    EXPECT_EQ(expected, g_order);
}

// Each job runs once, however often it was queued. B moves ahead of A, C joins behind them, and
// its write request then takes it out of the read queue and in front of both, which gives C, B, A.
TEST_F(ProtocolQueueTest, FrontAndWriteRequestsMoveAQueuedJob) {
    OrderJob& a = Job(u"A", false);
    OrderJob& b = Job(u"B", false);
    thread.QueueJob(&a, false, 0);
    thread.QueueJob(&b, false, 0);
    thread.QueueJob(&b, true, 0);  // to the front of the read queue
    OrderJob& c = Job(u"C", false);
    thread.QueueJob(&c, false, 0);
    c.writeRequested = 1;
    thread.QueueJob(&c, false, 0);  // into the write queue, ahead of the reads
    EXPECT_EQ(0, c.writeRequested);
    EXPECT_EQ(1, a.queued);
    RunAll();
    const std::vector<std::u16string> expected{u"C", u"B", u"A"};
    EXPECT_EQ(expected, g_order);
}

TEST_F(ProtocolQueueTest, ASuspendedStationRunsNothingAndShowsQuality8) {
    host().Add("St", DRIVER_VAR_WORD, 2);
    host().SetNumber("St", 2);  // bit 1: suspended by the project
    station->StateVariable = u"St";
    station->quality = 192;
    OrderJob& a = Job(u"A", false);
    thread.QueueJob(&a, false, 0);
    thread.ProcessJobsLocked();
    EXPECT_TRUE(g_order.empty());
    EXPECT_EQ(8, station->GetQuality());
    EXPECT_TRUE(thread.HasQueuedJobs());
    host().SetNumber("St", 0);
    thread.ProcessJobsLocked();
    EXPECT_EQ(std::vector<std::u16string>{u"A"}, g_order);
}

class WorkThreadTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        host().Add("A", DRIVER_VAR_WORD, 2);
        host().Add("B", DRIVER_VAR_WORD, 2);
        CStation* station = AddStation(u"PLC1");
        job.stationName = u"PLC1";
        job.name = u"J";
        for (const char16_t* n : {u"A", u"B"}) {
            auto* tag = new CTag(n, 4, n[0] == u'A' ? 0 : 2);
            tag->size = 2;
            job.tags[n] = tag;
            job.variableList.push_back(n);
        }
        job.totalSize = 4;
        ASSERT_TRUE(job.Initialize(false));
        job.AttachToStation(station);
        job.SetTagInUse(nullptr, false);
        work.TakeJobs({&job});
    }
    bool TagInUse(const std::u16string& name) { return job.FindTag(name)->IsInUse(); }

    // The order of these two members matters: they are destroyed in reverse, so the work thread
    // object, which was handed a pointer to job, goes first.
    testdrv::WordJob job;
    CDirtyWorkThread work;  // not started: the test runs its passes
};

TEST_F(WorkThreadTest, OnlyTheLastInUseStateOfAPassReachesTheJobs) {
    work.VariableInUse(u"A", true);
    work.VariableInUse(u"A", true);
    work.VariableInUse(u"B", true);
    work.VariableInUse(u"B", false);
    work.VariableInUse(u"A:m", false);  // a member follows its structure
    // Until this pass the notices only wait. A ends on true, B on false after its earlier true,
    // and the false for A:m does not take A out of use.
    work.ProcessVariableQueues();
    EXPECT_TRUE(TagInUse(u"A"));
    EXPECT_FALSE(TagInUse(u"B"));
}

TEST_F(WorkThreadTest, WithoutInUseManagementEveryTagStaysInUse) {
    // The null name switches in-use management off: both tags count as in use without a queue pass
    // and in spite of the false. After that, a notice for a single variable changes nothing.
    work.VariableInUse(nullptr, false);
    EXPECT_TRUE(TagInUse(u"A"));
    EXPECT_TRUE(TagInUse(u"B"));
    work.VariableInUse(u"A", false);
    work.ProcessVariableQueues();
    EXPECT_TRUE(TagInUse(u"A"));
}

TEST_F(WorkThreadTest, ChangeUpdateRateOnlyShortensAndZeroRestores) {
    job.pollingTimeNotInUse = 1000;
    job.currentInterval = 1000;
    // From 1000, the request for 100 shortens the interval; 500 would lengthen it again and is
    // passed over; 0 returns to the job's own 1000. A name that no job holds gives 0.
    work.ChangeUpdateRate(u"A", 100);
    EXPECT_EQ(100u, job.currentInterval);
    work.ChangeUpdateRate(u"A", 500);
    EXPECT_EQ(100u, job.currentInterval);
    work.ChangeUpdateRate(u"A", 0);
    EXPECT_EQ(1000u, job.currentInterval);
    EXPECT_EQ(0, work.ChangeUpdateRate(u"Nobody", 10));
}

}  // namespace

namespace {

// Job events: coalesced per kind within the event delay, delivered on the
// driver's event thread, one event target at a time.
struct RecordingTarget : IDriverEventTarget {
    // FireJobEvent runs on the driver's event thread while the test polls Count, so both take this
    // lock.
    std::mutex lock;
    std::vector<std::pair<int, std::u16string>> events;
    void FireJobEvent(int kind, const std::u16string& job) override {
        std::lock_guard<std::mutex> guard(lock);
        events.emplace_back(kind, job);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
};

TEST_F(LifeCycleTest, JobEventsAreCoalescedAndDeliveredAfterTheDelay) {
    folder.WriteFile("Proj/Kaldra.drvsettings", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DriverSettings/>");
    ASSERT_EQ(1, Init());
    CountingJob one, two;
    one.name = u"One";
    two.name = u"Two";
    app.OnNewData(&one);  // no target yet: nothing is collected
    RecordingTarget target, other;
    ASSERT_TRUE(app.RegisterEventTarget(&target));
    EXPECT_FALSE(app.RegisterEventTarget(&other));
    for (int i = 0; i < 3; ++i) app.OnNewData(&one);
    app.OnNewData(&two);
    app.OnDataSent(&one);
    ASSERT_TRUE(host().WaitFor([&] { return target.Count() >= 3; }, 5000));
    // Five reports after registration become three events: the three of kind 1 for One merge, Two
    // has its own, and kind 2 for One stays apart from kind 1. Comparing the whole list also
    // exposes an extra event that had not merged by then.
    const std::vector<std::pair<int, std::u16string>> expected{{1, u"One"}, {1, u"Two"}, {2, u"One"}};
    EXPECT_EQ(expected, target.events);
    // A later report starts the next delivery.
    app.OnQualityChanged(&two);
    ASSERT_TRUE(host().WaitFor([&] { return target.Count() == 4; }, 5000));
    EXPECT_EQ((std::pair<int, std::u16string>{3, u"Two"}), target.events.back());
    // The target going away shuts the driver down.
    app.UnregisterEventTarget(&target);
    EXPECT_FALSE(app.IsInitialised());
    EXPECT_TRUE(app.RegisterEventTarget(&other));
    app.UnregisterEventTarget(&other);
}

}  // namespace
