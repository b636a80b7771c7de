// The alarm's evaluation of its thresholds: conditions, hysteresis and
// exclusive mode from one table of value sequences, delays, quality, the
// enable variable, the events cache and the state lock's holds.
#include "platform/platform.h"

#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

using namespace alarmtest;

namespace {

const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"0\" AreaType=\"1\">Enable</Name></Variable>"
                              u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>"
                              u"<Variable><Name Type=\"4\" AreaType=\"1\">Counter</Name></Variable>";

class AlarmEvaluationTest : public AlarmFixture {
protected:
    AlarmEvaluationTest() : AlarmFixture(kVariables) {}
    void Start(const CString& attributes, const CString& thresholds) {
        m_alarm.reset(ReadAlarm(&m_manager, u"<Name Variable=\"Level\" " + attributes + u">A</Name><ThresholdList>" +
                                                thresholds + u"</ThresholdList>"));
        ASSERT_TRUE(m_alarm->StartRuntime());
    }
    // Writes the value and evaluates what the alarm queued.
    void Feed(double value) {
        Set(u"Level", value);
        m_alarm->Evaluate();
    }
    std::string Statuses() {
        std::string s;
        for (CAlarmThresholdObject* t : m_alarm->Thresholds)
            s += (s.empty() ? "" : ",") + std::to_string(t->GetStatus());
        return s;
    }
    CAlarmManager m_manager{&m_project};
    std::unique_ptr<CAlarmObject> m_alarm;
};

TEST_F(AlarmEvaluationTest, ConditionsHysteresisAndExclusiveModeFromATable) {
    struct Case {
        const char* name;
        const char16_t* attributes;
        const char16_t* thresholds;
        const char* values;
        const char* statuses;  // one group per value, thresholds in ascending order
    } cases[] = {
        {"major", u"", u"<Threshold><Name>H</Name><Execution Condition=\"0\" Threshold=\"50\"/></Threshold>",
         "40 50 49", "0 3 1"},
        {"major inside the hysteresis band stays on", u"Hysteresis=\"5\"",
         u"<Threshold><Name>H</Name><Execution Condition=\"0\" Threshold=\"50\"/></Threshold>", "60 47 44", "3 3 1"},
        {"minor", u"", u"<Threshold><Name>L</Name><Execution Condition=\"1\" Threshold=\"10\"/></Threshold>",
         "20 10 11", "0 3 1"},
        {"equal with half the hysteresis each side", u"Hysteresis=\"2\"",
         u"<Threshold><Name>E</Name><Execution Condition=\"2\" Threshold=\"5\"/></Threshold>", "5 5.9 6.5", "3 3 1"},
        {"different", u"", u"<Threshold><Name>D</Name><Execution Condition=\"5\" Threshold=\"0\"/></Threshold>",
         "0 1 0", "0 3 1"},
        {"between", u"",
         u"<Threshold><Name>B</Name><Execution Condition=\"6\" Threshold=\"80\" ThresholdLow=\"20\"/></Threshold>",
         "50 90 50 10", "3 1 3 1"},
        {"plain mode: every threshold that holds", u"",
         u"<Threshold><Name>H2</Name><Execution Threshold=\"80\"/></Threshold>"
         u"<Threshold><Name>H1</Name><Execution Threshold=\"50\"/></Threshold>",
         "85 60", "3,3 3,1"},
        {"exclusive: the nearest holding threshold", u"ThresholdExclusive=\"1\"",
         u"<Threshold><Name>T90</Name><Execution Threshold=\"90\"/></Threshold>"
         u"<Threshold><Name>T50</Name><Execution Threshold=\"50\"/></Threshold>"
         u"<Threshold><Name>T80</Name><Execution Threshold=\"80\"/></Threshold>",
         "85 95 60 10", "0,3,0 0,1,3 3,1,1 1,1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.attributes, c.thresholds);
        std::istringstream values(c.values), statuses(c.statuses);
        double value;
        std::string expected;
        while (values >> value && statuses >> expected) {
            SCOPED_TRACE(value);
            Feed(value);
            EXPECT_EQ(Statuses(), expected);
        }
        m_alarm.reset();
        std::filesystem::remove_all(AlarmsFolder());
        std::filesystem::create_directories(AlarmsFolder());
    }
}

// An alarm of one plain threshold makes its ON and OFF without the general
// walk: each tells the status variable when one is bound and runs the
// commands of its own list, either alone, both or neither, and its record
// is logged all the same.
TEST_F(AlarmEvaluationTest, TheOneThresholdRoadTellsItsStatusVariableAndRunsItsOwnListsCommands) {
    struct Case {
        const char* name;
        bool status;
        bool onCommands, offCommands;
    } cases[] = {
        {"neither", false, false, false},
        {"a status variable alone", true, false, false},
        {"the ON's commands alone", false, true, false},
        {"the OFF's commands alone", false, false, true},
        {"a status variable and both lists", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(u"Status", 0);
        Set(u"Counter", 0);
        Start(u"", ThresholdXml(u"H", c.status ? u"Threshold=\"50\" VariableStatus=\"Status\"" : u"Threshold=\"50\""));
        CAlarmThresholdObject* t = m_alarm->Thresholds.front();
        t->Commands[CMDLIST_ON].RemoveAll();
        t->Commands[CMDLIST_OFF].RemoveAll();
        if (c.onCommands)
            t->Commands[CMDLIST_ON].AddTail(
                u"<CommandType variable=\"Counter\" action=\"4\" value=\"1\">Variable</CommandType>");
        if (c.offCommands)
            t->Commands[CMDLIST_OFF].AddTail(
                u"<CommandType variable=\"Counter\" action=\"4\" value=\"10\">Variable</CommandType>");
        t->CompileCommands();
        const size_t logged = m_project.Records().size();
        Feed(60);
        EXPECT_EQ(Statuses(), "3");
        EXPECT_EQ(testutil::Number(m_db[u"Status"]), c.status ? 64.0 : 0.0);  // bit 6: ON
        EXPECT_EQ(testutil::Number(m_db[u"Counter"]), c.onCommands ? 1.0 : 0.0);
        Feed(10);
        EXPECT_EQ(Statuses(), "1");
        EXPECT_EQ(testutil::Number(m_db[u"Status"]), c.status ? 16.0 : 0.0);  // bit 4: OFF
        EXPECT_EQ(testutil::Number(m_db[u"Counter"]), (c.onCommands ? 1.0 : 0.0) + (c.offCommands ? 10.0 : 0.0));
        ASSERT_EQ(m_project.Records().size(), logged + 2);
        EXPECT_EQ(m_project.Records()[logged].type, EVENT_ALARM_ON_TYPE);
        EXPECT_EQ(m_project.Records().back().type, EVENT_ALARM_OFF_TYPE);
        m_alarm.reset();
        std::filesystem::remove_all(AlarmsFolder());
        std::filesystem::create_directories(AlarmsFolder());
    }
}

// Three thresholds move the list out of the alarm; left with one, the
// alarm evaluates it from there.
TEST_F(AlarmEvaluationTest, AnAlarmLeftWithOneOfThreeThresholdsFollowsItsValue) {
    m_alarm.reset(ReadAlarm(&m_manager, u"<Name Variable=\"Level\">A</Name><ThresholdList>"
                                        u"<Threshold><Name>T90</Name><Execution Threshold=\"90\"/></Threshold>"
                                        u"<Threshold><Name>T50</Name><Execution Threshold=\"50\"/></Threshold>"
                                        u"<Threshold><Name>T80</Name><Execution Threshold=\"80\"/></Threshold>"
                                        u"</ThresholdList>"));
    ASSERT_EQ(m_alarm->Thresholds.size(), 3u);
    CAlarmThresholdObject* kept = nullptr;
    for (CAlarmThresholdObject* t :
         std::vector<CAlarmThresholdObject*>(m_alarm->Thresholds.begin(), m_alarm->Thresholds.end()))
        if (t->m_strName == u"T50")
            kept = t;
        else
            t->Remove(FALSE, FALSE);
    ASSERT_EQ(m_alarm->Thresholds.size(), 1u);
    ASSERT_TRUE(m_alarm->StartRuntime());
    for (const auto& [value, status] : {std::pair{60.0, enum_ALARMON}, {40.0, enum_ALARMOFF}, {70.0, enum_ALARMON}}) {
        SCOPED_TRACE(value);
        Feed(value);
        EXPECT_EQ(kept->GetStatus(), status);
    }
}

TEST_F(AlarmEvaluationTest, DelayedThresholdGoesOnOnlyAfterItsDelay) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\" SecDelay=\"1\"/></Threshold>");
    Feed(60);
    EXPECT_EQ(Statuses(), "0");
    EXPECT_TRUE(m_alarm->Thresholds[0]->DelayRunning());
    Sleep(1100);
    m_alarm->Evaluate();  // the re-check while the value stands
    EXPECT_EQ(Statuses(), "3");
}

TEST_F(AlarmEvaluationTest, BadQualityIsSkipped) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    CComVariant value(60.0);
    const WORD bad = QUALITY_BAD;
    ASSERT_TRUE(m_db[u"Level"]->SetValue(&value, nullptr, FALSE, &bad));
    m_alarm->Evaluate();
    EXPECT_EQ(Statuses(), "0");
    CComVariant next(61.0);
    const WORD good = QUALITY_GOOD;
    ASSERT_TRUE(m_db[u"Level"]->SetValue(&next, nullptr, FALSE, &good));
    m_alarm->Evaluate();
    EXPECT_EQ(Statuses(), "3");
}

TEST_F(AlarmEvaluationTest, TheEnableVariableSwitchesTheAlarm) {
    Set(u"Enable", 1);
    Start(u"EnableVariable=\"Enable\" Hysteresis=\"20\"",
          u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    Feed(60);
    EXPECT_EQ(Statuses(), "3");
    Set(u"Enable", 0);
    m_alarm->Evaluate();
    EXPECT_EQ(Statuses(), "1");  // off at once, whatever the band
    Feed(70);
    EXPECT_EQ(Statuses(), "1");
    Set(u"Enable", 1);
    m_alarm->Evaluate();
    EXPECT_EQ(Statuses(), "3");
}

TEST_F(AlarmEvaluationTest, AFullEventsCacheDropsTheOldestSamples) {
    Start(u"EventsCache=\"2\"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    for (double v : {60.0, 10.0, 20.0, 30.0, 40.0}) Set(u"Level", v);
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"Events cache entries number limit for Alarm 'A' have been reached"), 2);
    m_alarm->Evaluate();
    // The sample of 60 was dropped: the threshold never went on.
    EXPECT_EQ(Statuses(), "0");
    EXPECT_EQ(m_project.Records().size(), 0u);
}

// A change that comes and goes before the evaluation is not lost: each
// queued sample is evaluated in its turn, and then the queue is empty.
TEST_F(AlarmEvaluationTest, EveryQueuedSampleIsEvaluatedInItsOrder) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    for (double v : {60.0, 10.0, 70.0}) Set(u"Level", v);
    EXPECT_TRUE(m_alarm->HasQueuedSamples());
    m_alarm->Evaluate();
    EXPECT_FALSE(m_alarm->HasQueuedSamples());
    std::vector<UINT> types;
    for (const AlarmLogRecord& r : m_project.Records()) types.push_back(r.type);
    EXPECT_EQ(types, (std::vector<UINT>{EVENT_ALARM_ON_TYPE, EVENT_ALARM_OFF_TYPE, EVENT_ALARM_ON_TYPE}));
    EXPECT_EQ(m_alarm->CurrentValue, 70.0);
    // The samples of the next change are the next evaluation's.
    Set(u"Level", 20);
    m_alarm->Evaluate();
    EXPECT_EQ(m_project.Records().size(), 4u);
    EXPECT_EQ(Statuses(), std::to_string(enum_ALARMOFF));
}

// Samples handed over while the alarm thread takes them: each one crosses
// the limit, so a sample lost, taken twice, taken out of its order or
// replaced by the variable's later value shows in the records. Meanwhile a
// reader on a third thread sees only whole states.
TEST_F(AlarmEvaluationTest, SamplesWrittenOnAnotherThreadAreEachEvaluatedInTheirOrder) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    constexpr int kSamples = 200;
    std::atomic<bool> written{false}, torn{false};
    std::thread writer([&] {
        for (int i = 0; i < kSamples; ++i) {
            m_db[u"Level"]->SetValueDouble(i % 2 == 0 ? 60 : 10, nullptr);
            if (i % 8 == 0) std::this_thread::yield();
        }
        written = true;
    });
    CAlarmThresholdObject* threshold = m_alarm->Thresholds.front();
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            const ThresholdState s = threshold->GetState();
            const bool on = s.status == enum_ALARMON;
            // On: its period runs and it has not gone off; off: the period was added up.
            if (on != (s.onPeriodStart.m_dt != 0.0) || (on && IsTimeSet(s.timeOff)) || s.totNumOn < s.transactionId)
                torn = true;
        }
    });
    const DWORD limit = GetTickCount() + 20000;
    while ((!written || m_alarm->HasQueuedSamples()) && GetTickCount() < limit) m_alarm->Evaluate();
    writer.join();
    reading = false;
    reader.join();
    EXPECT_FALSE(torn);
    const std::vector<AlarmLogRecord> records = m_project.Records();
    ASSERT_EQ(records.size(), size_t(kSamples));
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].type, i % 2 == 0 ? UINT(EVENT_ALARM_ON_TYPE) : UINT(EVENT_ALARM_OFF_TYPE)) << i;
    EXPECT_EQ(threshold->GetState().totNumOn, DWORD(kSamples / 2));
}

// A full cache drops the oldest sample while the alarm thread takes the
// slot: a sample is either evaluated or named by the cache's message, never
// lost unnamed, and the last one written (never the oldest) decides the
// state.
TEST_F(AlarmEvaluationTest, AFullCacheRacingTheTakeLosesNoSampleUnnamed) {
    Start(u"EventsCache=\"2\"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    constexpr int kSamples = 2001;  // odd: the last one is 60
    // Every message of the cache kept, to be counted.
    const UINT keptLines = GetGlobalData().m_nMaxProcessingLogLine;
    GetGlobalData().m_nMaxProcessingLogLine = 2 * kSamples;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0; i < kSamples; ++i) {
            m_db[u"Level"]->SetValueDouble(i % 2 == 0 ? 60 : 10, nullptr);
            if (i % 16 == 0) std::this_thread::yield();
        }
        written = true;
    });
    const DWORD limit = GetTickCount() + 20000;
    while ((!written || m_alarm->HasQueuedSamples()) && GetTickCount() < limit) m_alarm->Evaluate();
    writer.join();
    m_alarm->Evaluate();
    EXPECT_FALSE(m_alarm->HasQueuedSamples());
    const int dropped =
        testutil::CTestDatabase::SystemLines(u"Events cache entries number limit for Alarm 'A' have been reached");
    GetGlobalData().m_nMaxProcessingLogLine = keptLines;
    const std::vector<AlarmLogRecord> records = m_project.Records();
    // Transitions alternate whatever was dropped; a dropped sample takes at
    // most two of them (the one into it and the one out).
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].type, i % 2 == 0 ? UINT(EVENT_ALARM_ON_TYPE) : UINT(EVENT_ALARM_OFF_TYPE)) << i;
    EXPECT_LE(records.size(), size_t(kSamples));
    EXPECT_GE(records.size() + 2 * size_t(dropped), size_t(kSamples));
    EXPECT_EQ(Statuses(), std::to_string(enum_ALARMON));
    EXPECT_EQ(m_alarm->CurrentValue, 60.0);
}

// Each sample written the moment the last was given back, so that the
// variable's side fills the slot again while the alarm thread is still in
// its take: a slot given back before it was read would hand over the newer
// sample in place of the older (one lost, one taken twice).
TEST_F(AlarmEvaluationTest, ASampleWrittenAsTheLastIsTakenIsNotMistakenForIt) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    constexpr int kSamples = 10000;
    // The writer spins on the slot for a while, which meets the take on a
    // second core, then sleeps until the next evaluation; the evaluator
    // sleeps while nothing is queued until the next write. Neither needs the
    // other to run beside it, so a machine with fewer free cores than
    // threads only loses the race, never the time limit, and the writer gives
    // up with the evaluator instead of waiting for it sample by sample.
    constexpr int kSpins = 1000;
    std::atomic<bool> written{false}, givenUp{false};
    std::atomic<unsigned> writes{0}, evaluations{0};
    std::thread writer([&] {
        for (int i = 0; i < kSamples && !givenUp; ++i) {
            for (int spin = 0; m_alarm->HasQueuedSamples() && !givenUp; ++spin) {
                const unsigned seen = evaluations.load();
                if (spin >= kSpins && m_alarm->HasQueuedSamples()) evaluations.wait(seen);
            }
            m_db[u"Level"]->SetValueDouble(i % 2 == 0 ? 60 : 10, nullptr);
            ++writes;
            writes.notify_one();
        }
        written = true;
        ++writes;
        writes.notify_one();
    });
    const DWORD limit = GetTickCount() + 20000;
    while ((!written || m_alarm->HasQueuedSamples()) && GetTickCount() < limit) {
        const unsigned seen = writes.load();
        m_alarm->Evaluate();
        ++evaluations;
        evaluations.notify_one();
        if (!written && !m_alarm->HasQueuedSamples()) writes.wait(seen);
    }
    givenUp = true;
    ++evaluations;
    evaluations.notify_one();
    writer.join();
    const std::vector<AlarmLogRecord> records = m_project.Records();
    ASSERT_EQ(records.size(), size_t(kSamples));
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].type, i % 2 == 0 ? UINT(EVENT_ALARM_ON_TYPE) : UINT(EVENT_ALARM_OFF_TYPE)) << i;
}

// The state lock is held across a caller's own read and change (as an
// acknowledge from the panel holds it): a transition on the alarm thread
// waits for it, and then goes on from the state the holder left.
TEST_F(AlarmEvaluationTest, ATransitionWaitsForAHolderOfTheStateLock) {
    Start(u"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    CAlarmThresholdObject* threshold = m_alarm->Thresholds.front();
    std::atomic<bool> held{false}, started{false}, evaluated{false}, finishedWhileHeld{false};
    std::thread holder([&] {
        std::lock_guard guard(threshold->StateLock);
        {
            std::lock_guard again(threshold->StateLock);  // it nests
        }
        ThresholdState s = threshold->GetState();
        held = true;
        while (!started) std::this_thread::yield();
        // The transition cannot end while the lock is held.
        const DWORD until = GetTickCount() + 50;
        while (!evaluated && GetTickCount() < until) std::this_thread::yield();
        finishedWhileHeld = evaluated.load();
        s.lastComment = u"held";
        threshold->SetState(s);
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(threshold->StateLock.try_lock());
    std::thread alarmThread([&] {
        started = true;
        Feed(60);
        evaluated = true;
    });
    holder.join();
    alarmThread.join();
    EXPECT_FALSE(finishedWhileHeld);
    EXPECT_EQ(Statuses(), "3");
    EXPECT_EQ(threshold->GetState().lastComment, u"held");
    EXPECT_EQ(threshold->GetState().totNumOn, 1u);
    EXPECT_TRUE(threshold->StateLock.try_lock());
    threshold->StateLock.unlock();
}

// The evaluating thread holds state locks by plain stores while no other
// thread takes one: another thread's hold waits for such a hold to end, and
// from then on the evaluator takes the exchange, until it finds the others
// quiet again. A second evaluator takes the exchange throughout.
TEST(ThresholdStateLockTest, AnotherThreadWaitsForTheEvaluatorsPlainHold) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no plain holds under ThreadSanitizer";
#endif
    using Evaluator = CThresholdStateLock::Evaluator;
    CThresholdStateLock lock;
    std::atomic<int> stage{0};
    std::atomic<bool> otherIn{false};
    bool plainFirst = false, otherInWhileHeld = true, plainAfterOther = true, plainWhenQuiet = false,
         secondPlain = true;
    int guarded = 0, seenByOther = 0;
    std::thread evaluator([&] {
        const Evaluator claim;
        Evaluator::Idle();
        plainFirst = Evaluator::Plain();
        {
            std::lock_guard guard(lock);
            {
                std::lock_guard again(lock);  // it nests
            }
            stage = 1;
            const DWORD until = GetTickCount() + 50;
            while (!otherIn && GetTickCount() < until) std::this_thread::yield();
            otherInWhileHeld = otherIn.load();
            guarded = 1;
        }
        const DWORD until = GetTickCount() + 5000;
        while (stage < 2 && GetTickCount() < until) std::this_thread::yield();
        plainAfterOther = Evaluator::Plain();
        Evaluator::Idle();  // the other's hold came and went since the last look
        Evaluator::Idle();
        plainWhenQuiet = Evaluator::Plain();
    });
    std::thread other([&] {
        const DWORD until = GetTickCount() + 5000;
        while (stage < 1 && GetTickCount() < until) std::this_thread::yield();
        {
            std::lock_guard guard(lock);
            otherIn = true;
            seenByOther = guarded;
        }
        const Evaluator second;
        Evaluator::Idle();
        secondPlain = Evaluator::Plain();
        stage = 2;
    });
    other.join();
    evaluator.join();
    if (!plainFirst) GTEST_SKIP() << "no process-wide barrier here: every thread takes the exchange";
    EXPECT_FALSE(otherInWhileHeld);
    EXPECT_EQ(seenByOther, 1);
    EXPECT_FALSE(plainAfterOther);
    EXPECT_TRUE(plainWhenQuiet);
    EXPECT_FALSE(secondPlain);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

// Holds of the evaluator and of two other threads on one lock, the others
// beginning each burst of theirs while the evaluator holds by plain stores:
// no increment made under the lock is lost. The evaluator's holds are in
// turn a caller's (lock) and a transition's (Take, given back as taken),
// some of the latter with a hold nested inside.
TEST(ThresholdStateLockTest, NoHoldOverlapsAcrossTheEvaluatorsModes) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no plain holds under ThreadSanitizer";
#endif
    using Evaluator = CThresholdStateLock::Evaluator;
    CThresholdStateLock lock;
    long counter = 0;
    std::atomic<long> plainRounds{0};
    std::atomic<int> othersDone{0};
    std::atomic<bool> stalled{false};
    long evaluatorHolds = 0, evaluatorBumps = 0;
    constexpr int kBursts = 200, kHolds = 50;
    // A read and a write apart, so that two holds at once lose an increment;
    // the evaluator's the longer, so that a burst tends to begin inside one.
    auto bump = [&counter](int apart) {
        const long read = counter;
        for (volatile int k = 0; k < apart; k = k + 1) {}
        counter = read + 1;
    };
    std::thread evaluator([&] {
        const Evaluator claim;
        while (othersDone < 2 && !stalled) {
            Evaluator::Idle();
            const bool plain = Evaluator::Plain();
            const int way = int(evaluatorHolds % 3);
            if (way == 0) {
                std::lock_guard guard(lock);
                if (plain) ++plainRounds;  // inside the hold: the next burst begins in it
                bump(50000);
            } else {
                const CThresholdStateLock::Hold hold = lock.Take();
                if (plain) ++plainRounds;
                if (way == 2) {
                    std::lock_guard again(lock);
                    bump(25000);
                    ++evaluatorBumps;
                }
                bump(25000);
                lock.Release(hold);
            }
            ++evaluatorHolds;
            ++evaluatorBumps;
            // The others wait by looking again, so on one core they run only
            // when this thread gives the core up: mostly inside a hold, where
            // they find the lock taken. Given up between holds, the core goes
            // to a waiter while the lock is free.
            std::this_thread::yield();
        }
    });
    auto burst = [&](int seed) {
        long seen = -1;
        for (int b = 0; b < kBursts && !stalled; ++b) {
            const DWORD until = GetTickCount() + 5000;
            while (plainRounds.load() == seen && GetTickCount() < until) std::this_thread::yield();
            if (plainRounds.load() == seen) stalled = true;
            seen = plainRounds.load();
            for (int i = 0; i < kHolds; ++i) {
                if ((i + seed) % 3 == 0) {
                    while (!lock.try_lock()) std::this_thread::yield();
                } else {
                    lock.lock();
                }
                if ((i + seed) % 5 == 0) {
                    std::lock_guard again(lock);
                    bump(20);
                } else {
                    bump(20);
                }
                lock.unlock();
            }
        }
        ++othersDone;
    };
    std::thread first(burst, 0), second(burst, 1);
    first.join();
    second.join();
    evaluator.join();
    if (plainRounds == 0) GTEST_SKIP() << "no process-wide barrier here: every thread takes the exchange";
    EXPECT_FALSE(stalled) << "the evaluator never found the others quiet again";
    EXPECT_EQ(counter, evaluatorBumps + 2L * kBursts * kHolds);
}

TEST_F(AlarmEvaluationTest, WithoutACacheEachEvaluationReadsTheVariable) {
    Start(u"EventsCache=\"1\"", u"<Threshold><Name>H</Name><Execution Threshold=\"50\"/></Threshold>");
    EXPECT_FALSE(m_alarm->IsCacheActive());
    Set(u"Level", 60);
    Set(u"Level", 10);
    EXPECT_FALSE(m_alarm->HasQueuedSamples());
    m_alarm->Evaluate();
    EXPECT_EQ(Statuses(), "0");
}

TEST_F(AlarmEvaluationTest, AnAlarmWithoutItsVariableDoesNotStart) {
    std::unique_ptr<CAlarmObject> alarm(ReadAlarm(
        &m_manager,
        u"<Name Variable=\"Missing\">M</Name><ThresholdList><Threshold><Name>H</Name></Threshold></ThresholdList>"));
    EXPECT_FALSE(alarm->StartRuntime());
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Cannot find the variable 'Missing' for the Alarm 'M'"), 1);
    // An empty Variable watches the variable of the alarm's name.
    std::unique_ptr<CAlarmObject> named(ReadAlarm(
        &m_manager, u"<Name>Level</Name><ThresholdList><Threshold><Name>H</Name></Threshold></ThresholdList>"));
    EXPECT_TRUE(named->StartRuntime());
    EXPECT_EQ(named->GetVariable(), m_db[u"Level"]);
}

}  // namespace
