// The framework thread: idle processing and WM_KICKIDLE, the thread message
// table, AfxBeginThread in both forms, auto-deletion and AfxEndThread.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

constexpr UINT WM_PROBE = WM_APP + 1;

// Records what its loop does: the counts OnIdle is called with and the
// messages its table handles ("M" entries as -1000 - wParam).
class CIdleThread : public CWinThread {
    DECLARE_DYNCREATE(CIdleThread)
public:
    CIdleThread() {
        // The test reads the log and the exit code after the thread has ended, so the object must
        // outlive it. The test deletes it.
        m_bAutoDelete = FALSE;
        // Auto reset: each wait uses up one signal, so one wait stands for exactly one finished
        // idle round.
        idleDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~CIdleThread() override { CloseHandle(idleDone); }
    BOOL InitInstance() override { return TRUE; }
    // One idle round logs 0, 1 and 2: the first two calls ask for more by returning TRUE, the
    // third signals the event and returns FALSE. The signal comes after the push, so whoever waits
    // for it finds the round complete in the log.
    BOOL OnIdle(LONG lCount) override {
        std::lock_guard<std::mutex> g(lock);
        log.push_back(lCount);
        if (lCount < 2) return TRUE;  // wants more idle time
        SetEvent(idleDone);
        return FALSE;
    }
    void OnProbe(WPARAM w, LPARAM) {
        std::lock_guard<std::mutex> g(lock);
        // Idle counts are not negative, so a negative entry is clearly a message: wParam 7 is
        // logged as -1007.
        log.push_back(-1000 - static_cast<long>(w));
    }
    std::vector<long> Log() {
        std::lock_guard<std::mutex> g(lock);
        return log;
    }

    HANDLE idleDone;
    std::mutex lock;
    std::vector<long> log;
    DECLARE_THREAD_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CIdleThread, CWinThread)

BEGIN_THREAD_MESSAGE_MAP(CIdleThread, CWinThread)
ON_THREAD_MESSAGE(WM_PROBE, OnProbe)
END_THREAD_MESSAGE_MAP()

TEST(WinThread, IdleCountsRestartAfterEachMessageAndKickIdle) {
    // Started suspended so that the checks on the object are done before its loop runs.
    auto* t = static_cast<CIdleThread*>(
        AfxBeginThread(RUNTIME_CLASS(CIdleThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsKindOf(RUNTIME_CLASS(CIdleThread)));
    t->ResumeThread();
    // Each message is posted only after the previous idle round has ended. Posting earlier could
    // break into a round and change the logged order.
    ASSERT_EQ(WaitForSingleObject(t->idleDone, 10000), WAIT_OBJECT_0);
    // Idle has stopped: the loop blocks until a message comes.
    t->PostThreadMessage(WM_PROBE, 7, 0);
    ASSERT_EQ(WaitForSingleObject(t->idleDone, 10000), WAIT_OBJECT_0);
    t->PostThreadMessage(WM_KICKIDLE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(t->idleDone, 10000), WAIT_OBJECT_0);
    // The wParam of WM_QUIT becomes the thread's exit code, here 4.
    t->PostThreadMessage(WM_QUIT, 4, 0);
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 4u) << "ExitInstance returns the quit code";
    // The first 0, 1, 2 follow the start. WM_PROBE adds -1007 and a new round. WM_KICKIDLE adds
    // another round but no message entry, since the table has none for it.
    const std::vector<long> expected = {0, 1, 2, -1007, 0, 1, 2, 0, 1, 2};
    EXPECT_EQ(t->Log(), expected);
    delete t;
}

// Global because the destructor of an object the test no longer owns has to reach it.
HANDLE g_deleted = nullptr;

class CAutoThread : public CWinThread {
    DECLARE_DYNCREATE(CAutoThread)
public:
    ~CAutoThread() override { SetEvent(g_deleted); }
    // Posting the quit message here makes the loop end as soon as it starts, which leads on to the
    // automatic deletion.
    BOOL InitInstance() override {
        seenSelf = AfxGetThread() == this;
        PostQuitMessage(0);
        return TRUE;
    }
    // Static, so the result can still be read once the object is gone.
    static bool seenSelf;
};
bool CAutoThread::seenSelf = false;
IMPLEMENT_DYNCREATE(CAutoThread, CWinThread)

TEST(WinThread, AutoDeleteObjectDeletesItselfWhenItsThreadEnds) {
    // Must exist before the thread starts, since the destructor may run at once.
    g_deleted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The object may delete itself at any moment from here on, so t may be compared but not
    // dereferenced.
    CWinThread* t = AfxBeginThread(RUNTIME_CLASS(CAutoThread));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(g_deleted, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(CAutoThread::seenSelf);
    CloseHandle(g_deleted);
}

TEST(WinThread, AfxBeginThreadRefusesClassesThatAreNoThreads) {
    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CObject)), nullptr);
    // The casts pick the overload, since a bare null would fit both the class form and the
    // function form.
    EXPECT_EQ(AfxBeginThread(static_cast<CRuntimeClass*>(nullptr)), nullptr);
    EXPECT_EQ(AfxBeginThread(static_cast<AFX_THREADPROC>(nullptr), nullptr), nullptr);
}

struct WorkerArgs {
    HANDLE go;
    CWinThread* seen;
    bool endEarly;
};

UINT Worker(LPVOID p) {
    auto* a = static_cast<WorkerArgs*>(p);
    WaitForSingleObject(a->go, 10000);
    a->seen = AfxGetThread();
    // AfxEndThread does not return, so the exit code is 11 and the 22 below is not reached. FALSE
    // keeps the thread object alive for the test to delete.
    if (a->endEarly) AfxEndThread(11, FALSE);
    return 22;
}

TEST(WinThread, WorkerFunctionFormAndAfxEndThread) {
    struct Case {
        bool endEarly;
        DWORD code;
    };
    for (const Case c : {Case{false, 22}, Case{true, 11}}) {
        WorkerArgs args{CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr, c.endEarly};
        // The suspended start gives time to switch off automatic deletion before the worker can
        // finish. args lives on this stack frame, so the wait for the thread's end must come
        // before the end of the loop body.
        CWinThread* t = AfxBeginThread(Worker, &args, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
        ASSERT_NE(t, nullptr);
        t->m_bAutoDelete = FALSE;
        EXPECT_EQ(t->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
        t->ResumeThread();
        SetEvent(args.go);
        ASSERT_EQ(WaitForSingleObject(*t, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(*t, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(args.seen, t);
        delete t;
        CloseHandle(args.go);
    }
}

}  // namespace
