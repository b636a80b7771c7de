// Events, semaphores, mutexes (local and named, also across processes),
// critical sections and the wait functions.
#include "platform/platform.h"

#include "tests/common/ChildProcess.h"
#include "tests/common/WaitUntil.h"

#include <fstream>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Exercises the Win32 wait and synchronisation calls by checking wake counts, return codes and
// last errors, inside one process and against a second one. The second process is this same
// executable, spawned with two extra environment variables that name a mode and an object; a
// static object's constructor finds them before main, runs the mode and reports through the exit
// status. Modes that have to be caught in the middle of something first set a "-ready" event,
// which the parent creates before it spawns. Thread tests start counted waiters and poll the
// counters with a time limit, so that a lost wake tends to show as a failed check rather than as a
// hang.
extern char** environ;

namespace plat {
// Declared by hand for the stop-in-state-lock child. A true result means the caller is inside the
// state lock of the named object when the call returns.
bool HoldNamedStateLock(std::u16string_view name);
}

namespace {

// The process id keeps two test programs running at once from sharing objects: "ev" in process 812
// gives "shmi-test-ev-812". A child must be given the finished name, since building it again from
// its own id would give another one.
std::u16string UniqueName(const char* what) {
    return plat::FromUtf8(std::string("shmi-test-") + what + "-" + std::to_string(getpid()));
}

// A second process of this test program: SHMI_SYNC_CHILD selects what it
// does with the object named SHMI_SYNC_NAME, and its exit status reports
// the result (0 = as expected).
pid_t SpawnChild(const char* mode, const std::u16string& name) {
    std::string exe(4096, '\0');
    // readlink writes no terminator. Cutting the string to the returned length makes c_str() end
    // right after the path.
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return -1;
    exe.resize(static_cast<size_t>(n));
    std::vector<std::string> env;
    // The child keeps the parent's whole environment, library paths included, and gets the two
    // selecting variables on top.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string("SHMI_SYNC_CHILD=") + mode);
    env.push_back("SHMI_SYNC_NAME=" + plat::ToUtf8(name));
    // The pointers are taken only after the last push_back into env. Growing that vector moves its
    // strings, and pointers taken earlier could then point to freed memory.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // No test arguments are passed on; the environment alone tells the child what to do.
    char* argv[] = {exe.data(), nullptr};
    pid_t pid;
    // posix_spawn returns the error number itself, so anything but 0 means that no child was
    // started and pid holds nothing usable.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Blocks until the child has ended and reaps it. A failed spawn and a child ended by a signal both
// give -1, which no mode returns, so neither can be mistaken for a reported result.
int RunChild(const char* mode, const std::u16string& name) {
    const pid_t pid = SpawnChild(mode, name);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using testproc::ProcessState;

// A child working on the event of that name once it has set the name's
// "-ready" event; -1 when it could not start or did not get ready.
pid_t SpawnReadyChild(const char* mode, const std::u16string& name, HANDLE& ev, HANDLE& ready) {
    // Both events must exist before the spawn, because the child opens them with OpenEventW, which
    // does not create. The handles go out through the references and are closed by the caller.
    ev = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ready = CreateEventW(nullptr, FALSE, FALSE, (name + u"-ready").c_str());
    if (!ev || !ready) return -1;
    const pid_t child = SpawnChild(mode, name);
    // This wait also consumes the auto-reset ready event, so it is unset again when the caller
    // gets the child. A child that misses the limit is killed and reaped here and leaves neither a
    // process nor a zombie behind.
    if (child > 0 && WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Whether the thread (of this or another process) sleeps in a futex: in
// the middle of a wait.
bool InFutexWait(const std::string& task) {
    // task is a path below /proc: "812" for the main thread of a process, "812/task/815" for one
    // of its threads. A file that cannot be read leaves the text empty and gives false, so false
    // does not prove that the thread is running.
    FILE* f = fopen(("/proc/" + task + "/wchan").c_str(), "r");
    char text[64] = {};
    if (f) {
        if (!fgets(text, sizeof text, f)) text[0] = 0;
        fclose(f);
    }
    return std::string(text).find("futex") != std::string::npos;
}

// The child side, run before the tests when the variables are set.
int ChildMain(const std::string& mode, const std::u16string& name) {
    if (mode == "mutex-exists") {
        // The handle is non-null whether the mutex was created or opened; only the last error
        // tells the two apart, so it is read before any other call can change it.
        HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
        return h && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
    }
    if (mode == "set-event") {
        // Opening instead of creating makes a missing event fail with 1. Creating would set a
        // fresh event that nobody waits on and still report success.
        HANDLE h = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        return h && SetEvent(h) ? 0 : 1;
    }
    if (mode == "wait-forever") {
        HANDLE h = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, (name + u"-ready").c_str());
        // The ready event is set before the wait starts, so the parent learns only that the wait
        // is near, and has to look separately for the moment it blocks.
        if (!h || !ready || !SetEvent(ready)) return 1;
        WaitForSingleObject(h, INFINITE);  // until killed
        // Reached only when the wait returned after all, which is a failure for this mode.
        return 1;
    }
    if (mode == "hold-mutex") {
        // Takes a handle but no ownership: FALSE asks for none and no wait follows. It is the
        // existence of the name that the parent checks, not who owns the mutex.
        HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
        HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, (name + u"-ready").c_str());
        if (!h || !ready || !SetEvent(ready)) return 1;
        for (;;) pause();  // until killed
    }
    if (mode == "stop-in-state-lock") {
        HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, (name + u"-ready").c_str());
        // The order matters: the lock is taken first, so once the parent has seen the ready event
        // the lock is surely held.
        if (!ready || !plat::HoldNamedStateLock(name) || !SetEvent(ready)) return 1;
        // SIGSTOP cannot be caught or ignored, so the process halts here, lock in hand, until it
        // is continued or killed.
        raise(SIGSTOP);
        return 0;  // still holding it
    }
    if (mode == "own-and-die") {
        HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
        // Neither ReleaseMutex nor CloseHandle is called, and the caller leaves through _exit, so
        // the mutex is still owned when the process ends.
        return h && WaitForSingleObject(h, 5000) == WAIT_OBJECT_0 ? 0 : 1;  // exits holding it
    }
    // An unknown mode gets its own status, apart from the 1 of a mode that failed.
    return 2;
}

// The constructor of the static object runs during static initialisation, before main can start a
// test. In a child it never returns: _exit ends the process without running static destructors or
// exit handlers in a program that is only partly initialised. Without both variables it does
// nothing and the tests run as usual.
struct ChildDispatch {
    ChildDispatch() {
        const char* mode = getenv("SHMI_SYNC_CHILD");
        const char* name = getenv("SHMI_SYNC_NAME");
        if (mode && name) _exit(ChildMain(mode, plat::FromUtf8(name)));
    }
} childDispatch;

// Starts n threads that each wait once on h and count the waits that
// succeed; returns after all of them are blocked (or done).
struct Waiters {
    std::atomic<int> woken{0};
    std::atomic<int> started{0};
    // The threads use this object through the captured this pointer, so it must stay in place
    // until Join. Join is also required before destruction, since destroying a joinable
    // std::thread ends the program.
    std::vector<std::thread> threads;
    Waiters(HANDLE h, int n) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, h] {
                // Counted before the wait call, so when the constructor returns each thread has
                // come this far but may not be blocked yet. A test must give the right result for
                // a late waiter too.
                ++started;
                if (WaitForSingleObject(h, 10000) == WAIT_OBJECT_0) ++woken;
            });
        while (started < n) std::this_thread::yield();
    }
    void Join() {
        for (auto& t : threads) t.join();
    }
};

// Waits until `count` reaches at least `want` (generous limit).
bool Reaches(std::atomic<int>& count, int want) {
    return testutil::WaitUntil([&] { return count >= want; }, 30000, 1);
}

TEST(Sync, AutoResetEventWakesExactlyOneWaiterPerSet) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Waiters w(ev, 4);
    Sleep(20);  // let them block; correctness does not depend on it
    // If no thread has blocked yet, the event stays set and the first one to wait takes it, so the
    // count reaches 1 either way.
    SetEvent(ev);
    ASSERT_TRUE(Reaches(w.woken, 1));
    // Gives a surplus wake time to show up before the count is checked for exactly 1.
    Sleep(50);
    EXPECT_EQ(w.woken, 1);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "the wake consumed the signal";
    // Sets on a set event do not add up: one more waiter per set and wake.
    for (int i = 2; i <= 4; ++i) {
        SetEvent(ev);
        ASSERT_TRUE(Reaches(w.woken, i));
    }
    // Four sets for four waiters, each set made after the wake before it was seen, so each thread
    // has been served and the join ends.
    w.Join();
    EXPECT_EQ(w.woken, 4);
    CloseHandle(ev);
}

// A set of an auto-reset event wakes one of its waiters. When that waiter
// takes another object of its wait instead, the wake must reach a waiter
// that can use it: here the only one whose own event is not set.
TEST(Sync, AnAutoResetWakeThatIsNotUsedGoesToTheNextWaiter) {
    constexpr int kWorkers = 4;
    HANDLE shared = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE own[kWorkers], resume[kWorkers];
    std::atomic<int> sharedTaken{0}, ownTaken{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        own[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        resume[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        workers.emplace_back([&, i] {
            // The order in the array is a priority: when several objects are set, a wait for any
            // reports the lowest index. A worker that finds both its own event and shared set
            // therefore takes its own and leaves shared to another, which is the case this test
            // needs.
            const HANDLE waits[3] = {stop, own[i], shared};
            for (;;) {
                const DWORD r = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
                if (r == WAIT_OBJECT_0) return;
                if (r == WAIT_OBJECT_0 + 2) {
                    ++sharedTaken;
                    continue;
                }
                // Busy with its own work until the round is over.
                ++ownTaken;
                // Parks the worker until the round is over. Otherwise it could go back to the wait
                // and take shared itself, hiding a wake that never reached the free worker.
                WaitForSingleObject(resume[i], INFINITE);
            }
        });
    }
    for (int round = 1; round <= 300; ++round) {
        // The worker whose own event stays unset in this round: worker 1 in round 1, worker 0 in
        // round 4. Moving it along puts the free worker at each position of the waiters in turn.
        const int free = round % kWorkers;
        // Set first, so that its wake can go to a worker whose own event is set a moment later. A
        // worker may also take shared before that; it then loops and takes its own event, and the
        // totals of the round stay the same.
        SetEvent(shared);
        for (int i = 0; i < kWorkers; ++i)
            if (i != free) SetEvent(own[i]);
        ASSERT_TRUE(testutil::WaitUntil([&] { return sharedTaken == round; }, 10000, 1)) << "round " << round;
        // Three of the four workers take their own event in each round, so the total is 3 after
        // round 1 and 6 after round 2. Waiting for both totals before the resume keeps one round
        // from running into the next.
        ASSERT_TRUE(testutil::WaitUntil([&] { return ownTaken == round * (kWorkers - 1); }, 10000, 1));
        for (int i = 0; i < kWorkers; ++i)
            if (i != free) SetEvent(resume[i]);
    }
    // A manual-reset event, so this one set ends all the workers; an auto-reset event would
    // release just one.
    SetEvent(stop);
    for (auto& t : workers) t.join();
    for (int i = 0; i < kWorkers; ++i) {
        CloseHandle(own[i]);
        CloseHandle(resume[i]);
    }
    CloseHandle(shared);
    CloseHandle(stop);
}

TEST(Sync, ManualResetEventWakesAllAndStaysSet) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Waiters w(ev, 4);
    // No pause is needed before this set: the event stays set, so a thread that starts its wait
    // late passes as well.
    SetEvent(ev);
    w.Join();
    EXPECT_EQ(w.woken, 4);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    ResetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST(Sync, PulseEventReleasesCurrentWaitersAndLeavesEventReset) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Waiters w(ev, 3);
    // A pulse reaches only the threads already waiting: pulse until all
    // three have been reached, however late they block.
    for (int i = 0; i < 10000 && w.woken < 3; ++i) {
        PulseEvent(ev);
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT) << "reset after every pulse";
        Sleep(1);
    }
    // Should the pulses miss a thread, its own wait still runs out of time, so the join ends and
    // the count below reports the miss.
    w.Join();
    EXPECT_EQ(w.woken, 3);
    CloseHandle(ev);
}

TEST(Sync, WaitForMultipleObjectsAnyAllAndTimeout) {
    // Each row gives the starting states of two fresh auto-reset events. With only set1 true, a
    // wait for any returns WAIT_OBJECT_0 + 1, the index of the second event; a wait for all
    // returns WAIT_OBJECT_0 once both are set.
    struct Case {
        const char* what;
        bool set0, set1, waitAll;
        DWORD expected;
    };
    const Case cases[] = {
        {"any, second set", false, true, false, WAIT_OBJECT_0 + 1},
        {"any, both set: lowest index", true, true, false, WAIT_OBJECT_0},
        {"any, none set", false, false, false, WAIT_TIMEOUT},
        {"all, one set", true, false, true, WAIT_TIMEOUT},
        {"all, both set", true, true, true, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        HANDLE h[2] = {CreateEventW(nullptr, FALSE, c.set0, nullptr), CreateEventW(nullptr, FALSE, c.set1, nullptr)};
        EXPECT_EQ(WaitForMultipleObjects(2, h, c.waitAll, 10), c.expected) << c.what;
        // Applies to the row "all, one set": event 0 starts set and the wait-all times out for
        // lack of event 1. A zero wait must still find event 0 set; a wait-all that took its
        // objects one by one would have used it up.
        if (c.waitAll && c.expected == WAIT_TIMEOUT) {
            EXPECT_EQ(WaitForSingleObject(h[0], 0), DWORD(c.set0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT))
                << c.what << ": a failed wait-all takes nothing";
        }
        CloseHandle(h[0]);
        CloseHandle(h[1]);
    }
}

// Each event keeps its own state lock: pairs of threads passing turns through
// their own events, a wait-all over events that two threads set at once and
// a wait on an event beside a thread (the common lock and an own one in one
// wait) all go on side by side, and no wake is lost between a look and the
// sleep. A lost wake shows as a wait that runs out of time.
TEST(Sync, WaitsOnDifferentObjectsRunSideBySideAndLoseNoWake) {
    // The group around the wait-all runs kTurns / 4 = 500 rounds. Its three threads must use the
    // same number, or one of them would wait for a partner that has already finished.
    constexpr int kPairs = 6, kTurns = 2000;
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    std::vector<HANDLE> events;
    for (int p = 0; p < kPairs; ++p) {
        HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr), pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        events.insert(events.end(), {ping, pong});
        // ping and pong are captured by value, because the variables end with this pass of the
        // loop while the threads go on. The handles themselves are kept in events and closed after
        // the join.
        threads.emplace_back([&, ping, pong] {
            for (int i = 0; i < kTurns; ++i) {
                SetEvent(ping);
                if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) ++lost;
            }
        });
        threads.emplace_back([&, ping, pong] {
            for (int i = 0; i < kTurns; ++i) {
                if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) ++lost;
                SetEvent(pong);
            }
        });
    }
    HANDLE both[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE done[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    threads.emplace_back([&] {
        for (int i = 0; i < kTurns / 4; ++i) {
            // Consumes both events at once, then gives each side its own done event. One shared
            // auto-reset event would release only one side per set.
            if (WaitForMultipleObjects(2, both, TRUE, 10000) != WAIT_OBJECT_0) ++lost;
            SetEvent(done[0]);
            SetEvent(done[1]);
        }
    });
    for (int side = 0; side < 2; ++side)
        threads.emplace_back([&, side] {
            for (int i = 0; i < kTurns / 4; ++i) {
                // A side sets its event again only after its done event has come, so two sets
                // cannot fall together into one signal and be taken for a lost wake.
                SetEvent(both[side]);
                if (WaitForSingleObject(done[side], 10000) != WAIT_OBJECT_0) ++lost;
            }
        });
    // Stays unset throughout, so the mixed wait can end only through the thread handle at index 1,
    // which is signalled when the thread returns.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 7; }, nullptr, 0, nullptr);
    HANDLE mixed[2] = {never, worker};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 10000), WAIT_OBJECT_0 + 1);
    for (auto& t : threads) t.join();
    // The counter holds failed waits from the pairs and from the wait-all group alike; one wait
    // that ran out of time is enough to fail here.
    EXPECT_EQ(lost.load(), 0);
    for (HANDLE h : events) CloseHandle(h);
    for (HANDLE h : {both[0], both[1], done[0], done[1], never, worker}) CloseHandle(h);
}

TEST(Sync, WaitAllWakesWhenTheLastObjectIsSignalledByAnotherThread) {
    // The first event is set from the start and the second is not, so the set made by the thread
    // completes the pair. If it comes before the wait begins, the event stays set and the wait
    // succeeds at once.
    HANDLE h[2] = {CreateEventW(nullptr, FALSE, TRUE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::thread t([&] { SetEvent(h[1]); });
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 10000), WAIT_OBJECT_0);
    t.join();
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 0), WAIT_TIMEOUT) << "both auto-reset events were consumed";
    CloseHandle(h[0]);
    CloseHandle(h[1]);
}

TEST(Sync, BadArgumentsFailTheWait) {
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // The first handle is valid and set, yet the wait must fail as a whole instead of returning
    // index 0: a bad handle counts even when an earlier object could satisfy the wait.
    HANDLE bad[2] = {ev, closed};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    // The event is set, so a wait on it could succeed; the refusal comes from the same handle
    // standing in the array twice. The call after it passes a count of 0, which fails too.
    HANDLE dup[2] = {ev, ev};
    EXPECT_EQ(WaitForMultipleObjects(2, dup, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, dup, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    // A valid handle of another kind, which shows that SetEvent checks the type of the object and
    // not just whether the handle is open.
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    EXPECT_FALSE(SetEvent(sem)) << "wrong kind";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(sem);
    CloseHandle(ev);
}

TEST(Sync, SemaphoreCountsAndLimits) {
    // Three bad pairs of start and maximum: 2 above a maximum of 1, a maximum of 0, and a negative
    // start.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreW(nullptr, -1, 3, nullptr), nullptr);

    HANDLE s = CreateSemaphoreW(nullptr, 1, 3, nullptr);
    LONG prev = -1;
    // 1 + 2 = 3 is exactly the maximum and is allowed. One more would make 4, so the next release
    // fails and leaves the count at 3, as the three successful waits and the time-out after them
    // confirm.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
    EXPECT_EQ(prev, 1);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev)) << "above the maximum";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(prev, 0);
    CloseHandle(s);
}

TEST(Sync, MutexIsRecursiveAndOnlyTheOwnerReleasesIt) {
    // TRUE makes this thread the owner with a depth of 1. The wait that follows raises it to 2, so
    // it takes two releases to free the mutex.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "owner enters again";
    // Ownership belongs to a thread, so the refusals can be seen only from another one. Joining at
    // once keeps the steps strictly in order.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT) << "one release of two"; }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    // Nobody owns the mutex any more, so a third release is refused even for its former owner.
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        ReleaseMutex(m);
    }).join();
    CloseHandle(m);
}

TEST(Sync, MutexOfAnEndedThreadIsAbandonedToTheNextWaiter) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE ev = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    // The thread ends while it owns m and never releases it.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    HANDLE both[2] = {ev, m};
    // An abandoned mutex still satisfies the wait: the result is WAIT_ABANDONED_0 plus the index
    // of the mutex, here 1. The event has been consumed and this thread owns m, as the release
    // that follows shows.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(m)) << "the waiter owns it";
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    ReleaseMutex(m);
    CloseHandle(m);
    CloseHandle(ev);
}

TEST(Sync, WaitAllDoesNotHoldTheFreeMutexWhileTheOtherIsOwned) {
    HANDLE a = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE b = CreateMutexW(nullptr, TRUE, nullptr);  // owned by this thread
    HANDLE both[2] = {a, b};
    std::atomic<bool> done{false};
    std::thread t([&] {
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
        ReleaseMutex(a);
        ReleaseMutex(b);
        done = true;
    });
    // Gives the thread time to block on the pair. The check below holds even if it is late, since
    // nobody has taken a by then.
    Sleep(20);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a stays free while the waiter lacks b";
    // Both mutexes must be given back: the wait-all needs a and b free at the same moment, so
    // releasing b alone would leave the thread waiting.
    ReleaseMutex(a);
    ReleaseMutex(b);
    t.join();
    EXPECT_TRUE(done);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner enters a second time and the depth becomes 2, so both leaves below are needed
    // before another thread can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&cs));
        LeaveCriticalSection(&cs);
    }).join();
    DeleteCriticalSection(&cs);
}

TEST(Sync, InterlockedOperationsAreAtomicAndReturnTheDocumentedValues) {
    // Increment and decrement return the new value, the exchanges the old one. v runs 5, 6, 5, 15,
    // 1; the compare with 2 does not match and leaves 1, the compare with 1 stores 7.
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);
    EXPECT_EQ(InterlockedExchange(&v, 1), 15);
    EXPECT_EQ(InterlockedCompareExchange(&v, 7, 2), 1) << "no match: unchanged";
    EXPECT_EQ(InterlockedCompareExchange(&v, 7, 1), 1);
    EXPECT_EQ(v, 7);
    int a = 0, b = 0;
    PVOID p = &a;
    // p equals &a, so it becomes &b and the old &a is returned. The plain exchange then returns &b
    // and leaves p null.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);

    LONG counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            // Four threads add 10000 each; an increment that was not atomic could lose updates and
            // end below 40000.
            for (int k = 0; k < 10000; ++k) InterlockedIncrement(&counter);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Sync, NamedObjectsInOneProcess) {
    const std::u16string name = UniqueName("ev");
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Asks for the opposite of the first call, auto-reset and set. The time-out on b and the two
    // successful waits on a further down show that the first creator's arguments stand.
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, name.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "opened, not created: the new arguments are ignored";
    HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(c, nullptr);
    SetEvent(c);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "manual reset as created";

    // All kinds of object share one set of names, so a mutex or semaphore cannot be made or opened
    // under the name of a live event.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr) << "name used by another kind";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    // The name lasts as long as one handle is open, so a, b and c must all be closed before this
    // open fails.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr) << "gone with its last handle";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(Sync, NamedMutexAndSemaphoreWaitAcrossThreads) {
    const std::u16string name = UniqueName("mx");
    HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
    std::thread([&] {
        // A second handle to the same mutex. Being the owner depends on the thread and not on the
        // handle, so this thread can neither take nor release it.
        HANDLE m2 = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
        EXPECT_EQ(WaitForSingleObject(m2, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m2));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
        CloseHandle(m2);
    }).join();
    // The owner's second entry after the TRUE above, hence the two releases.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));

    const std::u16string sname = UniqueName("sem");
    HANDLE s = CreateSemaphoreW(nullptr, 0, 2, sname.c_str());
    HANDLE local = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE mixed[2] = {local, s};
    // May run before or after the wait begins: a count of 1 stays in the semaphore until a wait
    // takes it.
    std::thread t([&] { ReleaseSemaphore(s, 1, nullptr); });
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 10000), WAIT_OBJECT_0 + 1) << "local and shared in one wait";
    t.join();
    // Adding 3 exceeds the maximum of 2 whatever the count is at this moment.
    EXPECT_FALSE(ReleaseSemaphore(s, 3, nullptr));
    CloseHandle(s);
    CloseHandle(local);
    CloseHandle(m);
}

TEST(Sync, NamedMutexIsSeenByASecondProcess) {
    const std::u16string name = UniqueName("single");
    HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(m, nullptr);
    // The child only opens the mutex and does not wait for it, so it can answer although this
    // thread owns it.
    EXPECT_EQ(RunChild("mutex-exists", name), 0);
    CloseHandle(m);
}

TEST(Sync, NamedEventIsSetByASecondProcess) {
    const std::u16string name = UniqueName("link");
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(RunChild("set-event", name), 0);
    // The child has already exited, but the handle held here keeps the event and its signal alive.
    // The first wait consumes the signal, so the second one times out.
    EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
    CloseHandle(ev);
}

TEST(Sync, NamedMutexOfADeadProcessIsAbandoned) {
    const std::u16string name = UniqueName("dead");
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    // The child has ended and been reaped when this returns. The handle m keeps the mutex in
    // existence, so the next wait finds an abandoned mutex and not a new, free one.
    ASSERT_EQ(RunChild("own-and-die", name), 0);
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

// A runtime killed a moment ago and not yet reaped by its parent (a zombie)
// holds its instance lock no more: the next start must not take it for a
// running instance and end.
TEST(Sync, NamedMutexOfAnUnreapedProcessIsGone) {
    const std::u16string name = UniqueName("zombie");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, (name + u"-ready").c_str());
    ASSERT_NE(ready, nullptr);
    const pid_t child = SpawnChild("hold-mutex", name);
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    // The counter-check to the create below: the name exists while its holder runs. This process
    // opens no handle of its own before the kill, because that handle would keep the name alive by
    // itself.
    EXPECT_EQ(RunChild("mutex-exists", name), 0) << "a running holder is seen";
    kill(child, SIGKILL);
    // Z is the state of a process that has ended but has not been reaped.
    EXPECT_TRUE(testutil::WaitUntil([&] { return ProcessState(child) == 'Z'; }, 5000, 1));
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the zombie still counted as the holder";
    // Reaped only after the create was checked; an earlier waitpid would remove the zombie this
    // test is about.
    waitpid(child, nullptr, 0);
    CloseHandle(m);
    CloseHandle(ready);
}

// A process stopped inside a named object's state lock (SIGSTOP, a
// debugger: a process killed there frees it) holds no call of another
// process past its time-out, nor past a few seconds where the call has
// none: a wait times out, a set and an open fail with ERROR_TIMEOUT. Once
// the process is gone the object works again.
TEST(Sync, AProcessStoppedInsideANamedObjectHoldsNoCallPastItsTimeOut) {
    const std::u16string name = UniqueName("stopped");
    HANDLE ev = nullptr, ready = nullptr;
    const pid_t child = SpawnReadyChild("stop-in-state-lock", name, ev, ready);
    ASSERT_GT(child, 0);
    // T means stopped. The child sets the ready event just before it stops itself, so that event
    // alone does not show that it has halted.
    EXPECT_TRUE(testutil::WaitUntil([&] { return ProcessState(child) == 'T'; }, 10000, 1));
    EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    // Cleared first, so that the ERROR_TIMEOUT read below must come from SetEvent and not from the
    // wait before it.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(ev));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    HANDLE both[] = {ready, ev};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    // 1 is what the child returns when its open or its set failed; a child that died from a signal
    // would give -1.
    EXPECT_EQ(RunChild("set-event", name), 1) << "another process opened and set it";
    // SIGKILL ends a stopped process too, without continuing it first.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(SetEvent(ev));
    EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(RunChild("set-event", name), 0);
    EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    CloseHandle(ready);
    CloseHandle(ev);
}

// A process killed while it waits on a named event (a runtime ended by a
// signal) leaves nothing behind that blocks the others: a set with another
// waiter present still returns and wakes that waiter.
TEST(Sync, NamedEventOutlivesAWaiterKilledWhileWaiting) {
    const std::u16string name = UniqueName("killed");
    HANDLE ev = nullptr, ready = nullptr;
    const pid_t child = SpawnReadyChild("wait-forever", name, ev, ready);
    ASSERT_GT(child, 0);
    // The result is not checked: where /proc does not show the futex, this only gives the child
    // time to block, and the test goes on.
    testutil::WaitUntil([&] { return InFutexWait(std::to_string(child)); }, 5000, 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The dead waiter gets the first set; a waiter of this process the next.
    SetEvent(ev);
    // Takes the signal if the dead waiter did not, so that the event is unset when the next waiter
    // starts.
    WaitForSingleObject(ev, 0);
    std::atomic<pid_t> waiterTask{0};
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        // The kernel's id of the thread is the number its /proc path needs; std::thread::get_id
        // does not promise that number.
        waiterTask = static_cast<pid_t>(syscall(SYS_gettid));
        woken = WaitForSingleObject(ev, 20000) == WAIT_OBJECT_0;
    });
    testutil::WaitUntil(
        [&] {
            return waiterTask != 0 && InFutexWait(std::to_string(getpid()) + "/task/" + std::to_string(waiterTask));
        },
        5000, 1);
    // Shared ownership, because the setter may be detached below and outlive this function; its
    // own copy of the pointer keeps the flag alive.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread setter([ev, done] {
        SetEvent(ev);
        *done = true;
    });
    const bool returned = testutil::WaitUntil([&] { return done->load(); }, 10000);
    // Joining a setter that is stuck would hang the whole test program, so the failure is reported
    // without waiting for it.
    if (!returned) {
        setter.detach();  // stuck in the event for good
        waiter.detach();
        FAIL() << "SetEvent blocked after a waiter died";
    }
    setter.join();
    waiter.join();
    EXPECT_TRUE(woken);
    CloseHandle(ready);
    CloseHandle(ev);
}

TEST(Sync, MsgWaitWakesOnAPostedMessage) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    MSG msg;
    // A thread gets its message queue with its first message call, and a message posted to a
    // thread without a queue is refused. It must therefore exist before the other thread posts.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
    const DWORD me = GetCurrentThreadId();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    std::thread t([&] { PostThreadMessageW(me, WM_APP + 3, 1, 2); });
    // Input is reported with the index after the last handle: with one handle that is
    // WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    t.join();
    SetEvent(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(ev);
    // Leaves the message in the queue but marks it as seen, which sets up the difference between
    // the next two waits.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT)
        << "a message already looked at is not new input";
    // MWMO_INPUTAVAILABLE also counts messages that were seen and are still queued, so the same
    // queue that timed out above now ends the wait.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
    // Takes the message out, so that it does not stay behind for later code on this thread.
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    CloseHandle(ev);
}

}  // namespace
