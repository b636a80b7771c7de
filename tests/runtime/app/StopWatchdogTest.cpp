// The stop's watchdog with short bounds: a request not taken, and a stop
// taken but not finished, each end the program with their own line; a stop
// that finishes in time ends nothing. The program's own watchdog on both
// roads to the stop is tested in ConsoleExitTest.
#include "platform/platform.h"

#include "runtime/app/StopWatchdog.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

TEST(StopWatchdogTest, WhatIsNotTakenOrNotFinishedEndsTheProgramAndAFinishedStopDoesNot) {
    enum Steps { Request, RequestTake, Start, StartFinish, RequestTakeFinish };
    const struct {
        const char* what;
        Steps steps;
        const char* ends;  // the line's start; null: nothing ends
    } cases[] = {
        {"a request never taken", Request, "The main thread did not take the stop request within 1 s"},
        {"a request taken, its stop never over", RequestTake, "The stop did not finish within 1 s of its start"},
        {"a close whose stop is never over", Start, "The stop did not finish within 1 s of its start"},
        {"a close whose stop is over", StartFinish, nullptr},
        {"a request taken and its stop over", RequestTakeFinish, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex lock;
        std::vector<std::string> lines;
        CStopWatchdog watchdog(200, 300, [&](const std::string& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        });
        auto ended = [&] {
            std::lock_guard guard(lock);
            return !lines.empty();
        };
        if (c.steps == Request || c.steps == RequestTake || c.steps == RequestTakeFinish) watchdog.RequestPosted();
        if (c.steps != Request) watchdog.StopStarted();
        if (c.steps == StartFinish || c.steps == RequestTakeFinish) watchdog.StopFinished();
        if (c.ends) {
            ASSERT_TRUE(testutil::WaitUntil(ended, 10000));
            std::lock_guard guard(lock);
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.ends, 0), 0u) << lines[0];
        } else {
            EXPECT_FALSE(watchdog.Watching());
            // Past both bounds, nothing has ended.
            EXPECT_FALSE(testutil::WaitUntil(ended, 700));
        }
    }
}

// A request held by a looping handler: the stall action runs once, before
// the bound; a request it frees (taken, then over) ends nothing, and one it
// cannot free still ends the program at the bound.
TEST(StopWatchdogTest, AnUntakenRequestRunsTheStallActionOnceBeforeTheBound) {
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "the action frees the main thread" : "the main thread stays held");
        std::mutex lock;
        std::vector<std::string> lines;
        int stalls = 0;
        CStopWatchdog watchdog(400, 300, [&](const std::string& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        });
        watchdog.SetStallAction(100, [&] {
            std::lock_guard guard(lock);
            EXPECT_TRUE(lines.empty()) << "the stall action came after the end";
            ++stalls;
        });
        auto count = [&] {
            std::lock_guard guard(lock);
            return stalls;
        };
        auto ended = [&] {
            std::lock_guard guard(lock);
            return !lines.empty();
        };
        watchdog.RequestPosted();
        ASSERT_TRUE(testutil::WaitUntil([&] { return count() == 1; }, 10000));
        if (freed) {
            watchdog.StopStarted();
            watchdog.StopFinished();
            EXPECT_FALSE(testutil::WaitUntil(ended, 900));
        } else {
            ASSERT_TRUE(testutil::WaitUntil(ended, 10000));
            std::lock_guard guard(lock);
            EXPECT_EQ(lines[0].rfind("The main thread did not take the stop request", 0), 0u) << lines[0];
        }
        EXPECT_EQ(count(), 1);
    }
}

// The program's own watchdog watches nothing until the program takes stop
// signals: a test that closes a main window is never ended by it.
TEST(StopWatchdogTest, TheProgramsWatchdogWaitsToBeEnabled) {
    CStopWatchdog& process = CStopWatchdog::Process();
    process.StopStarted();
    EXPECT_FALSE(process.Watching());
    process.RequestPosted();
    EXPECT_FALSE(process.Watching());
}

}  // namespace
