// Scalings: both conversions from tables of ranges (normal, reversed, with
// table points and dead bands), the thread's merged requests and changer
// check, the start's refusals, settings and automation.
#include "platform/platform.h"

#include "platform/com/OleException.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/ScalingCmdTarget.h"
#include "runtime/logic/objects/ScalingObject.h"
#include "runtime/logic/objects/ScalingThread.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/VariableWatcher.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using testutil::CTestDatabase;

// Make ties its scalings to Raw and Scaled; Other is the new target in the automation test.
const char16_t kVariables[] = u"<Variable><Name Type=\"8\" AreaType=\"1\">Raw</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Scaled</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">Other</Name></Variable>";

// The smallest project a scaling and its thread can work with: it hands out the database, the
// current thread and the list of scalings. It owns none of them; the fixture creates and ends
// them.
class CTestScalingProject : public IScalingProject {
public:
    explicit CTestScalingProject(CDBVariableDoc* database) : m_database(database) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return m_database; }
    CScalingThread* GetScalingThread() override { return thread; }
    std::vector<CScalingObject*> GetRunTimeScalings() override { return scalings; }
    void RemoveScalingDefinition(CScalingObject*) override {}

    // Null while no thread runs, which is a state the tests use: Start still converts then, but
    // Reinit has nowhere to queue.
    CScalingThread* thread = nullptr;
    std::vector<CScalingObject*> scalings;

private:
    CDBVariableDoc* m_database;
};

// Either pair may run downwards, such as a raw range of 100 to 0; a raw range with equal ends
// makes Start fail.
struct Ranges {
    double rawMin, rawMax, scaledMin, scaledMax;
};

// Fixture that runs scalings with or without the worker thread. Without it, only Start and direct
// calls convert, which makes results readable at once; with it, tests have to wait for them.
// TearDown stops the thread before destroying the scalings, so it cannot be working on one that is
// going away.
class ScalingTest : public ::testing::Test {
protected:
    void TearDown() override {
        StopThread();
        for (CScalingObject* s : m_project.scalings) s->Destroy();
    }
    // With signal false the thread runs but leaves requests queued until the test calls
    // SignalWork, so several changes can be collected first.
    void StartThread(bool signal) {
        // The pointer is in the project before the thread is resumed, so the project already
        // returns it when the thread starts to run.
        m_project.thread = new CScalingThread(&m_project);
        ASSERT_TRUE(m_project.thread->CreateThread(CREATE_SUSPENDED));
        m_project.thread->ResumeThread();
        if (signal) m_project.thread->SignalWork(TRUE);
    }
    void StopThread() {
        if (!m_project.thread) return;
        // The object may be deleted only after the thread has ended. The pointer is then cleared,
        // so the call from TearDown does nothing when a test has already stopped the thread.
        EXPECT_TRUE(m_project.thread->WaitForExit(10000, 10));
        delete m_project.thread;
        m_project.thread = nullptr;
    }
    CScalingObject* Make(const Ranges& r, std::vector<CNonLinearScaleObject> table = {}) {
        auto* s = new CScalingObject(&m_project);
        s->Name = u"Sc";
        s->RawVar = u"Raw";
        s->ScaledVar = u"Scaled";
        s->RawMin = r.rawMin;
        s->RawMax = r.rawMax;
        s->ScaledMin = r.scaledMin;
        s->ScaledMax = r.scaledMax;
        // The two dead band values differ and lie outside the scaled ranges used in these tests,
        // so a result of -3 or -2 tells which of them was written.
        s->DeadBand = -3;
        s->DeadBandHigh = -2;
        s->Table = std::move(table);
        // TearDown destroys what is in this list, so the test must not delete the returned
        // scaling.
        m_project.scalings.push_back(s);
        return s;
    }
    void Write(const char16_t* name, double value) { ASSERT_TRUE(m_db[name]->SetValueDouble(value, nullptr)); }
    double Value(const char16_t* name) { return m_db[name]->GetValueAsDouble(); }

    CTestDatabase m_db{kVariables};
    CTestScalingProject m_project{m_db.db.get()};
};

struct ForwardCase {
    const char* name;
    Ranges ranges;
    std::vector<CNonLinearScaleObject> table;
    double raw, scaled;
};

TEST_F(ScalingTest, ForwardConversion) {
    // With the reversed range, raw 100 maps to 0 and raw 0 to 10, so raw 25 gives (25 - 100) / (0
    // - 100) * 10 = 7.5.
    const Ranges defaults{0, 1000, 0, 100}, reversed{100, 0, 0, 10}, small{0, 100, 0, 10};
    // Table points continue from the end of the range. For small, the first segment runs from
    // (100, 10) to (200, 50), so 150 gives 30; the second runs to (400, 60), so 300 gives 55. For
    // reversed, the table starts at (0, 10) and falls to (-100, 20), so -50 gives 15.
    const std::vector<CNonLinearScaleObject> points{{200, 50}, {400, 60}}, falling{{-100, 20}, {-300, 40}};
    // The dead band is chosen by the numeric side, not by which end is named minimum: in the range
    // 100 to 0, raw 150 gets the high one although it lies beyond RawMin.
    const ForwardCase cases[] = {
        {"inside the range", defaults, {}, 500, 50},
        {"at the low end", defaults, {}, 0, 0},
        {"below the range: the dead band", defaults, {}, -1, -3},
        {"above the range without a table: the high dead band", defaults, {}, 1001, -2},
        {"first table segment", small, points, 150, 30},
        {"second table segment", small, points, 300, 55},
        {"past the last point", small, points, 500, -2},
        {"reversed raw range inside", reversed, {}, 25, 7.5},
        {"reversed raw range past its start: the high dead band", reversed, {}, 150, -2},
        {"reversed raw range past its end: the dead band", reversed, {}, -5, -3},
        {"reversed raw range into its table", reversed, falling, -50, 15},
        {"reversed scaled range", {0, 100, 10, 0}, {}, 25, 7.5},
        {"values are not clamped to a segment", {0, 10, 0, 1}, {}, 5, 0.5},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(u"Raw", c.raw);
        CScalingObject* s = Make(c.ranges, c.table);
        // No thread runs in this test, so the value checked next was written by Start itself, from
        // the raw value set before it.
        ASSERT_TRUE(s->Start());
        EXPECT_NEAR(Value(u"Scaled"), c.scaled, 1e-9);
        EXPECT_EQ(s->LastRaw, c.raw);
    }
}

struct InverseCase {
    const char* name;
    Ranges ranges;
    double scaled;
    std::optional<double> raw;  // none: nothing written
};

// The inverse is called directly, without a thread. The raw variable first gets -12345, which no
// case can produce, so an unchanged value proves that nothing was written.
TEST_F(ScalingTest, InverseConversion) {
    // Inside the range the formula is the forward one turned round: scaled 25 in the range 100 to
    // 0 gives (25 - 100) / (0 - 100) * 1000 = 750.
    const InverseCase cases[] = {
        {"inside the range", {0, 1000, 0, 100}, 25, 250},
        {"above the range: nothing", {0, 1000, 0, 100}, 150, std::nullopt},
        {"below the range: nothing", {0, 1000, 0, 100}, -1, std::nullopt},
        {"reversed raw range", {100, 0, 0, 10}, 7.5, 25},
        // A reversed scaled range converts back as a normal one does.
        {"reversed scaled range", {0, 1000, 100, 0}, 25, 750},
        {"reversed scaled range outside", {0, 1000, 100, 0}, 101, std::nullopt},
    };
    for (const InverseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScalingObject* s = Make(c.ranges);
        Write(u"Raw", -12345);
        ASSERT_TRUE(s->Start());
        Write(u"Raw", -12345);
        // Written after Start, because the forward conversion in Start writes this variable too.
        Write(u"Scaled", c.scaled);
        s->ScaleInverse();
        // The scaled value is remembered even when it is out of range and the raw variable stays
        // untouched.
        EXPECT_EQ(s->LastScaled, c.scaled);
        EXPECT_NEAR(Value(u"Raw"), c.raw.value_or(-12345), 1e-9);
    }
}

TEST_F(ScalingTest, StartRefusesMissingVariablesAndDegenerateRanges) {
    CScalingObject* missing = Make({0, 1000, 0, 100});
    missing->RawVar = u"NoRaw";
    EXPECT_FALSE(missing->Start());
    EXPECT_EQ(CTestDatabase::SystemLines(u"Cannot find the variable 'NoRaw' for the Scaling 'Sc'"), 1);
    // Equal raw ends leave no width to divide by, so the start is refused and the running flag
    // stays off, also after a later change of the raw value.
    CScalingObject* flat = Make({5, 5, 0, 100});
    EXPECT_FALSE(flat->Start());
    Write(u"Raw", 1);
    EXPECT_FALSE(flat->HasFlag(CScalingObject::SCALING_RUNNING));
}

// The thread is held back while three raw values arrive, so the merging does not depend on timing.
TEST_F(ScalingTest, ThreadConvertsBothWaysAndMergesBursts) {
    StartThread(false);
    CScalingObject* s = Make({0, 1000, 0, 100});
    ASSERT_TRUE(s->Start());
    testutil::CVariableWatcher watcher;
    CDBVariablePlusBit watch(m_db[u"Scaled"], 255);
    watch.AcquireInUse(&watcher);
    // Baseline taken after Start, whose own conversion must not count towards the burst.
    const int before = watcher.changes.load();
    for (double raw : {100.0, 200.0, 300.0}) Write(u"Raw", raw);
    // Writing the raw variable converts nothing on the writer's own thread; the work waits for the
    // signal.
    EXPECT_EQ(watcher.changes.load(), before);
    m_project.thread->SignalWork(TRUE);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Value(u"Scaled") == 30; }, 10000));
    // The change count is compared only once the queue is empty; otherwise a second conversion
    // still to come would go unnoticed.
    ASSERT_TRUE(testutil::WaitUntil([&] { return !m_project.thread->HasWork(); }, 10000));
    // Three changes before the thread ran: one conversion of the latest.
    EXPECT_EQ(watcher.changes.load(), before + 1);

    // Here the change of the variable alone sets off the inverse conversion: 25 becomes 250 with
    // no call to ScaleInverse.
    Write(u"Scaled", 25);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Raw") == 250; }, 10000));
}

// A raw value that loses its quality (its PLC gone) takes the scaled one
// with it, the value unchanged, and gives it back; the inverse direction
// leaves the raw quality alone.
TEST_F(ScalingTest, TheScaledValueFollowsTheRawQuality) {
    StartThread(true);
    Write(u"Raw", 500);
    CScalingObject* s = Make({0, 1000, 0, 100});
    ASSERT_TRUE(s->Start());
    EXPECT_EQ(m_db[u"Scaled"]->GetQuality(), 192);
    m_db[u"Raw"]->SetQuality(0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_db[u"Scaled"]->GetQuality() == 0; }, 10000));
    // The value is still the 50 converted from 500; only the quality has gone.
    EXPECT_EQ(Value(u"Scaled"), 50);
    m_db[u"Raw"]->SetQuality(192, nullptr, nullptr, nullptr);
    ASSERT_TRUE(testutil::WaitUntil([&] { return m_db[u"Scaled"]->GetQuality() == 192; }, 10000));
    // The scaled variable gets a quality other than 192 before the write, so a quality carried
    // back to the raw variable would show in the last check.
    m_db[u"Scaled"]->SetQuality(8, nullptr, nullptr, nullptr);
    Write(u"Scaled", 25);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Value(u"Raw") == 250; }, 10000));
    EXPECT_EQ(m_db[u"Raw"]->GetQuality(), 192);
}

// A PLC that comes back writes the raw value and its good quality at once;
// the scaled one must follow in one change too: its listeners (the level
// event, the logger, the stations) never see the new value as bad, neither
// at the recovery nor at the start.
TEST_F(ScalingTest, TheScaledValueTakesValueAndQualityInOneChange) {
    // Records value and quality together at the moment of each notification, since reading them
    // afterwards would hide an intermediate state. The scaling thread can notify while the test
    // reads, hence the lock; it is released before the base class handles the change.
    struct PairWatcher : testutil::CVariableWatcher {
        void OnVariableChanged(CDBVariableObj* v, CPropertyBaseUpdater* changer) override {
            {
                std::lock_guard guard(lock);
                seen.emplace_back(v->GetValueAsDouble(), v->GetQuality());
            }
            CVariableWatcher::OnVariableChanged(v, changer);
        }
        std::vector<std::pair<double, WORD>> Seen() {
            std::lock_guard guard(lock);
            return seen;
        }
        std::mutex lock;
        std::vector<std::pair<double, WORD>> seen;
    };
    StartThread(true);
    Write(u"Raw", 500);
    // The scaled variable starts out bad and with a value other than 50, so Start has both to
    // change. Two separate writes would show up as an extra pair before {50, 192}.
    m_db[u"Scaled"]->SetQuality(0, nullptr, nullptr, nullptr);
    Write(u"Scaled", 10);
    PairWatcher watcher;
    CDBVariablePlusBit watch(m_db[u"Scaled"], 255);
    watch.AcquireInUse(&watcher);
    CScalingObject* s = Make({0, 1000, 0, 100});
    ASSERT_TRUE(s->Start());
    EXPECT_EQ(watcher.Seen(), (std::vector<std::pair<double, WORD>>{{50, 192}})) << "the start";

    m_db[u"Raw"]->SetQuality(0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(watcher.WaitUntil([&] { return m_db[u"Scaled"]->GetQuality() == 0; }, 10000));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0;
    const WORD good = 192;
    // Value and quality go in with one call. Set one after the other, the raw variable itself
    // would pass through a mixed state. Raw 0 gives scaled 0, which differs from the 50 held
    // during the loss.
    ASSERT_TRUE(m_db[u"Raw"]->SetValue(&v, nullptr, TRUE, &good));
    ASSERT_TRUE(
        watcher.WaitUntil([&] { return Value(u"Scaled") == 0 && m_db[u"Scaled"]->GetQuality() == 192; }, 10000));
    // The list is compared as a whole, so the thread must be done first; a late extra change would
    // otherwise be missed.
    ASSERT_TRUE(testutil::WaitUntil([&] { return !m_project.thread->HasWork(); }, 10000));
    EXPECT_EQ(watcher.Seen(), (std::vector<std::pair<double, WORD>>{{50, 192}, {50, 0}, {0, 192}}))
        << "the loss and the recovery";
}

TEST_F(ScalingTest, DisabledScalingConvertsOnlyAtStart) {
    StartThread(true);
    CScalingObject* s = Make({0, 1000, 0, 100});
    // The flag does not keep Start from converting once: 500 still becomes 50. It only blocks the
    // later change to 800, which would have given 80.
    s->SetFlag(CScalingObject::SCALING_ENABLED, false);
    Write(u"Raw", 500);
    ASSERT_TRUE(s->Start());
    EXPECT_EQ(Value(u"Scaled"), 50);
    // The change is refused where it arrives: nothing is queued.
    Write(u"Raw", 800);
    EXPECT_FALSE(m_project.thread->HasWork());
    EXPECT_EQ(Value(u"Scaled"), 50);
}

TEST_F(ScalingTest, StopReleasesTheLinks) {
    StartThread(true);
    CScalingObject* s = Make({0, 1000, 0, 100});
    ASSERT_TRUE(s->Start());
    StopThread();
    Write(u"Raw", 700);
    // Had the change still been converted, 700 would have given 70.
    EXPECT_EQ(Value(u"Scaled"), 0);
}

// ---- Settings -------------------------------------------------------------------------------

void Read(CScalingObject& s, const char16_t* xml) {
    // SerializeXML serves both directions, depending on the archive: this one reads, the one made
    // with 0x11 below writes. Either way the archive must already be inside the Scaling element. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(xml));
    ASSERT_TRUE(ar.FindElem(u"Scaling"));
    ar.IntoElem();
    s.SerializeXML(ar);
}

TEST_F(ScalingTest, SettingsWithOneDeadBandAndTableScratch) {
    // A local object that is never started and is not in the project's list, so TearDown does not
    // touch it.
    CScalingObject s(&m_project);
    Read(s, u"<Scaling><Name RawVar=\"Raw\" ScaledVar=\"Scaled\" DeadBand=\"5\" RawMin=\"1\" RawMax=\"2\" "
            u"ScaledMin=\"3\" ScaledMax=\"4\" Enabled=\"0\">S1</Name>"
            u"<List><Item><Data raw=\"200\" scaled=\"50\"/></Item><Item><Data raw=\"400\"/></Item>"
            u"<Item/></List></Scaling>");
    EXPECT_EQ(s.Name, u"S1");
    EXPECT_EQ(s.DeadBand, 5);
    // The text holds only DeadBand, and the high dead band takes its value from it.
    EXPECT_EQ(s.DeadBandHigh, 5);
    EXPECT_EQ(s.RawMax, 2);
    EXPECT_EQ(s.ScaledMin, 3);
    EXPECT_FALSE(s.HasFlag(CScalingObject::SCALING_ENABLED));
    // The empty third item still counts as a point and repeats the second, raw 400 and scaled 50.
    ASSERT_EQ(s.Table.size(), 3u);
    // What an item lacks, the item before gave.
    EXPECT_EQ(s.Table[1].Raw, 400);
    EXPECT_EQ(s.Table[1].Scaled, 50);
    EXPECT_EQ(s.Table[2].Raw, 400);

    // Written settings read back the same, table points included.
    markup::CMarkupArchive out(0x11);
    out.AddElem(u"Scaling");
    out.IntoElem();
    // Made different from DeadBand, so reading back 7 proves that the high value was written
    // itself and not filled in from the 5.
    s.DeadBandHigh = 7;
    s.SerializeXML(out);
    out.OutOfElem();
    CScalingObject back(&m_project);
    Read(back, out.GetDoc().GetString());
    EXPECT_EQ(back.DeadBandHigh, 7);
    ASSERT_EQ(back.Table.size(), 3u);
    EXPECT_EQ(back.Table[0].Scaled, 50);
    EXPECT_EQ(back.Table[2].Raw, 400);
}

// ---- Automation -----------------------------------------------------------------------------

TEST_F(ScalingTest, AutomationRefusesDegenerateRangesAndReinitRestarts) {
    CScalingObject* s = Make({0, 1000, 0, 100});
    ASSERT_TRUE(s->Start());
    // FALSE asks for the interface without adding a reference, so there is nothing to release
    // here.
    auto* target = static_cast<CScalingCmdTarget*>(CCmdTarget::FromIDispatch(s->GetIDispatch(FALSE)));
    ASSERT_NE(target, nullptr);
    // Each value would make a range empty: RawMin 1000 meets RawMax 1000, and ScaledMax 0 meets
    // ScaledMin 0. Both are refused with 87.
    for (auto put : {&CScalingCmdTarget::SetRawMinValue, &CScalingCmdTarget::SetScaledMaxValue}) {
        bool refused = false;
        try {
            (target->*put)(put == &CScalingCmdTarget::SetRawMinValue ? 1000.0 : 0.0);
        } catch (COleDispatchException* e) {
            refused = e->m_wCode == 87;
            e->Delete();
        }
        EXPECT_TRUE(refused);
    }
    EXPECT_EQ(target->Reinit(), FALSE);  // no thread to queue on

    StartThread(true);
    // The new limit applies without a Reinit: 250 of 500 gives 50, where the old limit of 1000
    // would give 25.
    target->SetRawMaxValue(500);
    Write(u"Raw", 250);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Scaled") == 50; }, 10000));
    // Unlike the limit, the new name is followed by a Reinit, which queues the restart on the
    // thread; its result is therefore awaited.
    target->SetScaleVariableName(u"Other");
    EXPECT_EQ(target->Reinit(), -1);
    // The restart converts the present raw value into the new variable.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Value(u"Other") == 50; }, 10000));
    // -1 is the automation value for true, VARIANT_TRUE.
    EXPECT_EQ(target->GetEnabled(), -1);
}

}  // namespace
