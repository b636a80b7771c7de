// One transaction run on a station runtime with a clock of the test's own:
// the minimum gap between transactions, the station disabled by its state
// variable, a failed exchange, undecodable tags, and the polling schedule.
#include "tests/driver/common/DriverFixture.h"

#include "driver/lib/InUseManager.h"
#include "driver/lib/Platform.h"
#include "driver/lib/RunningHelper.h"
#include "driver/lib/StationRuntime.h"
#include "driver/lib/Transaction.h"

using namespace shmi_driver_lib;
using testdrv::DriverFixture;

namespace {

// A clock that moves only when told; Sleep records and advances it.
class ManualClock final : public ISystem {
public:
    uint64_t GetTime() override { return now; }
    void Sleep(uint32_t ms) override {
        slept.push_back(ms);
        now += ms;
    }
    ICriticalSection* CreateCriticalSection() override { return real->CreateCriticalSection(); }
    IEvent* CreateEvent() override { return real->CreateEvent(); }
    IThread* CreateThread() override { return real->CreateThread(); }

    uint64_t now = 1000;
    std::vector<uint32_t> slept;
    std::unique_ptr<ISystem> real{CreateWindowsSystem()};
};

// A read request whose answer and per-tag results the test sets.
class ScriptedRead final : public IReadTransactionDriverInfo {
public:
    bool Execute() override {
        ++executed;
        return answer;
    }
    void ApplyOffset(const std::vector<uint8_t>& b) override { offset = b.empty() ? -1 : b[0]; }
    void Describe(std::ostream& out) const override { out << "block| "; }
    bool GetTagValue(const TagEntry& tag, uint8_t* buffer) override {
        if (tag.Name == undecodable) return false;
        buffer[0] = value;
        return true;
    }

    bool answer = true;
    int executed = 0;
    int offset = -2;
    uint8_t value = 3;
    std::string undecodable;
};

class TransactionTest : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        for (const char* n : {"A", "B", "St", "Off"}) host().Add(n, DRIVER_VAR_BYTE, 1);
        station.Settings["StationName"] = "S";
        for (const char* n : {"A", "B", "St", "Off"}) station.GetOrCreateTagWithInfo(n, DRIVER_VAR_BYTE, 1);
        event.reset(clock.CreateEvent());
        inUse = std::make_unique<InUseManager>(clock, *event, station.Settings);
        runtime = std::make_unique<StationRuntime>(clock, *inUse, station, nullptr, *event, state);
    }
    void TearDown() override {
        runtime.reset();
        DriverFixture::TearDown();
    }
    // A read of A and B; the transaction owns the request.
    ReadTransaction& MakeRead() {
        auto* info = new ScriptedRead;
        request = info;
        read = std::make_unique<ReadTransaction>(*runtime->communication, info);
        read->tagMap[runtime->FindTagValue("A")] = nullptr;
        read->tagMap[runtime->FindTagValue("B")] = nullptr;
        return *read;
    }

    ManualClock clock;
    StationSettings station;
    std::unique_ptr<IEvent> event;
    std::unique_ptr<InUseManager> inUse;
    std::atomic<int32_t> state{RunningHelper::STARTING};
    std::unique_ptr<StationRuntime> runtime;
    std::unique_ptr<ReadTransaction> read;
    ScriptedRead* request = nullptr;
};

// Writes the host hands a station thread that is held up (a device that
// does not answer) stop at their bound: the oldest are kept, newer ones
// dropped, said once, and the count once the thread took the kept ones.
TEST_F(TransactionTest, WritesForAHeldStationStopAtTheirBound) {
    runtime->writeQueue.Limit.MaxEntries = 2;
    for (int n = 1; n <= 4; ++n) {
        host().SetNumber("A", n);
        runtime->VariableChanged("A");
    }
    EXPECT_EQ(runtime->writeQueue.Limit.Entries(), 2u);
    EXPECT_EQ(host().CountLogs("The queue of the station's writes has reached its bound of 2 entries"), 1);
    runtime->ProcessWriteQueue();
    EXPECT_EQ(runtime->FindTagValue("A")->Current(), ByteVector{2}) << "the last kept write";
    EXPECT_EQ(host().CountLogs("The queue of the station's writes has drained; 2 entries were dropped"), 1);
    host().SetNumber("A", 5);
    runtime->VariableChanged("A");
    runtime->ProcessWriteQueue();
    EXPECT_EQ(runtime->FindTagValue("A")->Current(), ByteVector{5});
    EXPECT_EQ(host().CountLogs("has reached its bound"), 1);
}

TEST_F(TransactionTest, WaitTimeIsTheGapSinceTheLastTransaction) {
    station.WaitTime = 500;
    ReadTransaction& t = MakeRead();
    t.Process();  // the first never waits
    EXPECT_TRUE(clock.slept.empty());
    clock.now += 200;
    t.Process();
    EXPECT_EQ(clock.slept, std::vector<uint32_t>{300});
    clock.now += 600;
    t.Process();
    EXPECT_EQ(clock.slept.size(), 1u);
    EXPECT_EQ(request->executed, 3);
}

TEST_F(TransactionTest, DisabledStationSendsNothing) {
    station.StateVariable = station.FindTag("St");
    ReadTransaction& t = MakeRead();
    ByteVector two{6};
    runtime->FindTagValue("St")->SwapCurrent(two);
    request->answer = false;  // would fail if it ran
    t.Process();
    EXPECT_EQ(request->executed, 0);
    EXPECT_EQ(state, RunningHelper::STARTING);
    ByteVector four{4};
    runtime->FindTagValue("St")->SwapCurrent(four);
    EXPECT_THROW(t.Process(), TransactionFailedException);
    EXPECT_EQ(request->executed, 1);
}

TEST_F(TransactionTest, FailedReadLeavesValuesAndRaises) {
    ReadTransaction& t = MakeRead();
    t.Process();
    EXPECT_EQ(state, RunningHelper::ESTABLISHED);
    EXPECT_EQ(host().Number("A"), 3);
    request->value = 9;
    request->answer = false;
    EXPECT_THROW(t.Process(), TransactionFailedException);
    EXPECT_EQ(state, RunningHelper::COMM_ERROR);
    EXPECT_EQ(runtime->FindTagValue("A")->Current(), ByteVector{3});
    EXPECT_EQ(host().CountLogs("Communication error : station S"), 1);
    EXPECT_THROW(t.Process(), TransactionFailedException);
    EXPECT_EQ(host().CountLogs("Communication error : station S"), 1);  // once per change
}

TEST_F(TransactionTest, UndecodableTagAloneGoesBad) {
    ReadTransaction& t = MakeRead();
    t.offsetTag = runtime->FindTagValue("Off");
    request->undecodable = "B";
    t.Process();
    EXPECT_EQ(request->offset, 0);  // the offset tag's bytes were handed over
    EXPECT_EQ(host().Quality("A"), DRIVER_QUALITY_GOOD);
    EXPECT_EQ(host().Quality("B"), DRIVER_QUALITY_BAD);
    // Once decodable again it is published even though its bytes are equal.
    request->undecodable.clear();
    request->value = 0;
    int writes = host().ValueWrites("B");
    t.Process();
    EXPECT_EQ(host().ValueWrites("B"), writes + 1);
    EXPECT_EQ(host().Quality("B"), DRIVER_QUALITY_GOOD);
}

TEST_F(TransactionTest, PollingScheduleOrderAndRescheduling) {
    TaskKey key;
    key.Trigger = PERIODIC;
    key.Period = 100;
    auto& task = *station.Tasks.try_emplace(key).first;
    std::vector<ReadTransaction*> order;
    for (int i = 0; i < 3; ++i) {
        auto* t = new ReadTransaction(*runtime->communication, new ScriptedRead);
        order.push_back(t);
        runtime->pollingSchedule.Insert(PollingEntry{t, &task, 0});
    }
    // Equal due times run in the order they were scheduled.
    for (ReadTransaction* expected : order) {
        EXPECT_EQ(runtime->pollingSchedule.TakeFirst().transaction, expected);
    }
    for (ReadTransaction* t : order) runtime->pollingSchedule.Insert(PollingEntry{t, &task, 0});
    // A run counts its period from its end; a failing one is rescheduled too.
    static_cast<ScriptedRead*>(order[0]->GetDriverInfo())->answer = false;
    EXPECT_THROW(runtime->RunDuePollingEntry(), TransactionFailedException);
    EXPECT_EQ(runtime->pollingSchedule.Size(), 3u);
    clock.now += 30;
    runtime->RunDuePollingEntry();
    PollingEntry first = runtime->pollingSchedule.TakeFirst();
    EXPECT_EQ(first.transaction, order[2]);
    PollingEntry second = runtime->pollingSchedule.TakeFirst();
    EXPECT_EQ(second.transaction, order[0]);
    EXPECT_EQ(second.due, 1000u + 100);
    PollingEntry third = runtime->pollingSchedule.TakeFirst();
    EXPECT_EQ(third.due, 1030u + 100);
    for (PollingEntry e : {first, second, third}) runtime->pollingSchedule.Insert(e);
    // Deleting a task's transactions empties the schedule of it.
    runtime->pollingSchedule.DeleteTaskTransactions(task);
    EXPECT_EQ(runtime->pollingSchedule.Size(), 0u);
}

}  // namespace
