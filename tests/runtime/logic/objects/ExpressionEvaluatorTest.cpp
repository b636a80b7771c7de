// Expressions in place of variable names: computed variables that follow
// the variables they use, indexed expressions both ways, and the texts that
// are rejected.
#include "platform/platform.h"

#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "platform/basic/EngineObject.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">A</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">B</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Idx</Name></Variable>"
    u"<Variable><Name Type=\"10\" ElementType=\"4\" AreaType=\"1\" Bit=\"4\">Arr</Name></Variable>";

class ExpressionEvaluatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::basic::RegisterBasicEngineClass(); }
    void SetUp() override {
        GetGlobalData().m_bScriptEnginePresent = true;
        StartExpressionEvaluator(nullptr, m_db.db.get());
    }
    void TearDown() override { StopExpressionEvaluator(m_db.db.get()); }

    void Set(const char16_t* name, double value) { ASSERT_TRUE(m_db[name]->SetValueDouble(value, nullptr)); }
    // The manager has worked off the changes its registrations queued.
    bool Settled() {
        return testutil::WaitUntil([&] { return !GetExpressionEvaluator(m_db.db.get())->IsBusy(); }, 5000);
    }
    CDBVariableObj* Lookup(const char16_t* text) { return m_db.db->FindReference(text, TRUE); }
    static bool Reads(CDBVariableObj* v, double value) {
        return testutil::WaitUntil([&] { return v->GetValueAsDouble() == value; }, 5000);
    }

    testutil::CTestDatabase m_db{kVariables};
};

TEST_F(ExpressionEvaluatorTest, ASumFollowsItsVariables) {
    Set(u"A", 1);
    Set(u"B", 2);
    CDBVariableObj* sum = Lookup(u"A+B");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->Type, enum_VAR_TYPE_DOUBLE);
    EXPECT_TRUE(Reads(sum, 3));
    Set(u"B", 5);
    EXPECT_TRUE(Reads(sum, 6));
    // The same text is the same variable.
    EXPECT_EQ(Lookup(u"A+B"), sum);
    EXPECT_EQ(GetExpressionEvaluator(m_db.db.get())->GetExpressionVariableName(u"A+B"), sum->Name);
}

TEST_F(ExpressionEvaluatorTest, TextsThatAreNoExpressionsAreRejected) {
    for (const char16_t* text : {u"NoSuchTag", u"Area_1:Tag2", u"1+2"}) {
        EXPECT_EQ(Lookup(text), nullptr) << CString(text).ToUtf8();
        // Asked again, the answer comes without reaching the manager.
        EXPECT_EQ(Lookup(text), nullptr);
    }
}

TEST_F(ExpressionEvaluatorTest, AnIndexedExpressionWorksBothWays) {
    ASSERT_TRUE(Lookup(u"Arr[2]")->SetValueDouble(40, nullptr));
    Set(u"Idx", 2);
    CDBVariableObj* element = Lookup(u"Arr[Idx]");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(Reads(element, 40));
    ASSERT_TRUE(Settled());
    // Writing the computed variable writes the element it stands for.
    ASSERT_TRUE(element->SetValueDouble(7, nullptr));
    EXPECT_TRUE(Reads(Lookup(u"Arr[2]"), 7));
    // It follows the index.
    ASSERT_TRUE(Lookup(u"Arr[1]")->SetValueDouble(11, nullptr));
    Set(u"Idx", 1);
    EXPECT_TRUE(Reads(element, 11));
    // Beyond the array: the error names the index variable.
    Set(u"Idx", 9);
    EXPECT_TRUE(testutil::WaitUntil(
        [] {
            return testutil::CTestDatabase::SystemLines(
                       u"The 'Array index out of range. (Idx)' error has been caught evaluating the expression") > 0;
        },
        5000));
}

TEST_F(ExpressionEvaluatorTest, AFailingExpressionOverExistingVariablesIsStillRegistered) {
    Set(u"A", 1);
    Set(u"B", 0);
    CDBVariableObj* ratio = Lookup(u"A/B");
    ASSERT_NE(ratio, nullptr);
    EXPECT_TRUE(
        testutil::WaitUntil([] { return testutil::CTestDatabase::SystemLines(u"Division by zero") > 0; }, 5000));
    Set(u"B", 4);
    EXPECT_TRUE(Reads(ratio, 0.25));
}

// A screen that waits for the expressions lowers an above-normal manager to
// normal; the manager takes its own priority back once its queue is empty.
TEST_F(ExpressionEvaluatorTest, AWaitingScreenLowersTheManagerUntilItsQueueIsEmpty) {
    Set(u"A", 1);
    Set(u"B", 2);
    ASSERT_NE(Lookup(u"A*B"), nullptr);
    ASSERT_TRUE(Settled());
    CExpEvaluatorThread* manager = nullptr;
    ASSERT_TRUE(WithExpressionEvaluator(m_db.db.get(), [&](CExpEvaluatorThread& m) { manager = &m; }));
    ASSERT_TRUE(manager->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL));
    ASSERT_TRUE(WithExpressionEvaluator(m_db.db.get(), [](CExpEvaluatorThread& m) { m.LowerPriorityWhileBusy(); }));
    EXPECT_EQ(manager->GetThreadPriority(), THREAD_PRIORITY_NORMAL);
    Set(u"A", 3);
    EXPECT_TRUE(
        testutil::WaitUntil([&] { return manager->GetThreadPriority() == THREAD_PRIORITY_ABOVE_NORMAL; }, 5000));
    EXPECT_FALSE(WithExpressionEvaluator(nullptr, [](CExpEvaluatorThread&) {}));
}

// A listener that hangs on a write of the manager, as a peer that stopped
// answering would, until it is released.
struct Hanging : testutil::CTestUpdater {
    std::atomic<bool> entered{false};
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Hanging() override { CloseHandle(release); }
    void OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) override {
        entered = true;
        WaitForSingleObject(release, 30000);
    }
};

// A+B in use by the hanging listener, which a change of A has entered.
class BusyManagerTest : public ExpressionEvaluatorTest {
protected:
    void HangOnASum() {
        Set(u"A", 1);
        Set(u"B", 2);
        sum = Lookup(u"A+B");
        ASSERT_NE(sum, nullptr);
        ASSERT_TRUE(Settled());
        sum->SetInUse(TRUE, &hanging, 0, nullptr, TRUE);
        Set(u"A", 5);
        ASSERT_TRUE(testutil::WaitUntil([&] { return hanging.entered.load(); }, 5000));
    }
    Hanging hanging;
    CDBVariableObj* sum = nullptr;
};

// A listener that hangs on a write of the manager (a peer that stopped
// answering) while another thread waits to register an expression: the
// stop wakes the waiting registrar, whose pin would otherwise hold the stop
// off past its budget, and the manager ends once the listener lets go.
TEST_F(BusyManagerTest, AStopWakesARegistrarThatWaitsForABusyManager) {
    ASSERT_NO_FATAL_FAILURE(HangOnASum());
    CExpEvaluatorThread* manager = GetExpressionEvaluator(m_db.db.get());
    manager->RegisterTimeoutMs = 20000;

    std::atomic<bool> registered{false};
    CDBVariableObj* difference = reinterpret_cast<CDBVariableObj*>(1);
    std::thread registrar([&] {
        difference = Lookup(u"A-B");
        registered = true;
    });
    // The registrar has its pin and waits.
    ASSERT_TRUE(testutil::WaitUntil([&] { return manager->HasPendingRegistrations(); }, 5000));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        StopExpressionEvaluator(m_db.db.get());
        stopped = true;
    });
    EXPECT_TRUE(testutil::WaitUntil([&] { return registered.load(); }, 5000));
    SetEvent(hanging.release);
    EXPECT_TRUE(testutil::WaitUntil([&] { return stopped.load(); }, 15000));
    registrar.join();
    stopper.join();
    EXPECT_EQ(difference, nullptr);
    EXPECT_EQ(GetExpressionEvaluator(m_db.db.get()), nullptr);
    sum->SetInUse(FALSE, &hanging, 0, nullptr, TRUE);
}

// A manager that is still hanging when its stop's budget is spent is kept,
// not lost, and deleted once it has ended after all.
TEST_F(BusyManagerTest, AManagerThatOutlivesItsStopIsDeletedOnceItEnds) {
    ASSERT_NO_FATAL_FAILURE(HangOnASum());
    StopExpressionEvaluator(m_db.db.get(), 300);
    EXPECT_EQ(GetExpressionEvaluator(m_db.db.get()), nullptr);
    EXPECT_EQ(KeptExpressionManagers(), 1u);
    SetEvent(hanging.release);
    EXPECT_TRUE(testutil::WaitUntil([] { return KeptExpressionManagers() == 0; }, 10000));
    sum->SetInUse(FALSE, &hanging, 0, nullptr, TRUE);
}

}  // namespace
