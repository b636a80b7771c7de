// Closing a trend whose worker is stuck in a history load: the close gives
// up after the trend's stop time-out, says so, and the worker, released
// later, ends without touching the freed trend (the sanitizers watch).
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"

#include "runtime/drawing/trend/TrendThread.h"
#include "tests/common/WaitUntil.h"

#include <algorithm>
#include <atomic>

namespace trendtest {
namespace {

std::atomic<int> g_queries{0};
HANDLE g_release = nullptr;

class TrendStop : public HistoryFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        g_queries = 0;
        g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Every statement of a load waits until the test lets it go.
        SetTrendHistoryQueryHook([](const CString&) {
            ++g_queries;
            WaitForSingleObject(g_release, 20000);
        });
    }
    void TearDown() override {
        SetEvent(g_release);
        testutil::WaitUntil([] { return CTrendThread::KeptCount() == 0; }, 20000);
        SetTrendHistoryQueryHook(nullptr);
        CloseHandle(g_release);
        g_release = nullptr;
        HistoryFixture::TearDown();
    }
    bool Logged(const char* text) const {
        return std::any_of(system.begin(), system.end(), [&](const std::string& s) { return s.find(text) != s.npos; });
    }
    // Deletes the trend as its screen does on closing.
    void Close(CDrawTrendObj* t) {
        auto it = std::find_if(m_trends.begin(), m_trends.end(), [&](auto& p) { return p.get() == t; });
        ASSERT_NE(it, m_trends.end());
        m_trends.erase(it);
    }
};

TEST_P(TrendStop, CloseDuringBlockedLoadReturnsAndWorkerEndsLater) {
    CReport* logger = MakeLogger(GetParam());
    for (int i = 0; i < 5; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), double(i), i);
    auto t = MakeTrend(10);
    t->ThreadStopTimeoutMs = 100;
    t->StartWorker();
    t->QueueWorkerCommand(1);
    ASSERT_TRUE(testutil::WaitUntil([] { return g_queries > 0; }, 10000));

    // The screen's own wait for the worker gives up and reports, too.
    EXPECT_FALSE(t->WaitForWorker(50));
    EXPECT_TRUE(Logged("did not finish in time"));

    Close(t);
    EXPECT_TRUE(Logged("did not stop in time"));
    EXPECT_EQ(CTrendThread::KeptCount(), 1u);

    // Released, the query runs on the database the worker kept; the worker
    // then unwinds and its thread is collected.
    SetEvent(g_release);
    EXPECT_TRUE(testutil::WaitUntil([] { return CTrendThread::KeptCount() == 0; }, 10000));
    EXPECT_EQ(g_queries.load(), 1);
}

// A worker that is idle or finishes in time stops as before, without a report.
TEST_P(TrendStop, WorkerThatFinishesStopsQuietly) {
    CReport* logger = MakeLogger(GetParam());
    for (int i = 0; i < 5; ++i) AddRow(*logger, Time(2026, 3, 10, 12, 0, WORD(i)), double(i), i);
    auto t = MakeTrend(10);
    t->ThreadStopTimeoutMs = 10000;
    t->StartWorker();
    SetEvent(g_release);
    t->QueueWorkerCommand(1);
    // Not WaitForWorker: a waiting screen makes the load stop at its next row.
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            std::lock_guard guard(t->WorkerLock);
            return t->RefreshPending;
        },
        10000));
    EXPECT_GT(g_queries.load(), 0);
    EXPECT_GT(t->ValidSamples, 0u);
    t->StopWorker();
    Close(t);
    EXPECT_FALSE(Logged("did not stop in time"));
    EXPECT_EQ(CTrendThread::KeptCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, TrendStop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "File"; });

}  // namespace
}  // namespace trendtest
