// Thread message queues: posting, ranges, PM_NOREMOVE, the quit request and
// messages between threads.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Empties the calling thread's queue (queues outlive a test on the main
// thread).
void Drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
}

TEST(MessageQueue, PeekHonoursRangesAndNoRemove) {
    Drain();
    const DWORD me = GetCurrentThreadId();
    for (UINT m : {UINT(WM_USER + 1), UINT(WM_TIMER), UINT(WM_APP + 5), UINT(WM_USER + 2)})
        ASSERT_TRUE(PostThreadMessageW(me, m, m, 0));

    struct Case {
        UINT min, max, flags;
        BOOL found;
        UINT message;
    };
    // Run in order: each line sees what the lines before left.
    const Case cases[] = {
        {WM_APP, 0xFFFF, PM_NOREMOVE, TRUE, WM_APP + 5},
        {WM_APP, 0xFFFF, PM_NOREMOVE, TRUE, WM_APP + 5},  // still there
        {WM_USER + 2, WM_USER + 2, PM_REMOVE, TRUE, WM_USER + 2},
        {WM_USER + 2, WM_USER + 2, PM_REMOVE, FALSE, 0},
        {WM_NULL + 1, WM_CLOSE, PM_REMOVE, FALSE, 0},
        {0, 0, PM_REMOVE, TRUE, WM_USER + 1},  // 0..0 is every message, oldest first
        {0, 0, PM_REMOVE, TRUE, WM_TIMER},
        {0, 0, PM_REMOVE, TRUE, WM_APP + 5},
        {0, 0, PM_REMOVE, FALSE, 0},
    };
    for (const Case& c : cases) {
        MSG msg{};
        EXPECT_EQ(PeekMessageW(&msg, nullptr, c.min, c.max, c.flags), c.found) << c.min << ".." << c.max;
        if (c.found) {
            EXPECT_EQ(msg.message, c.message);
            EXPECT_EQ(msg.wParam, WPARAM(c.message));
            EXPECT_EQ(msg.hwnd, nullptr);
        }
    }
}

// Holds looks for a message by its number and masked wParam, posted or
// input, and takes nothing.
TEST(MessageQueue, HoldsFindsAWaitingMessageAndTakesNothing) {
    Drain();
    const DWORD me = GetCurrentThreadId();
    auto queue = plat::CurrentMessageQueue();
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 7, 0xF063, 0));
    MSG key{};
    key.message = 0x0100;  // a key down
    key.wParam = 0x41;
    ASSERT_TRUE(queue->PostInput(key));
    struct Case {
        UINT message;
        WPARAM wParam, mask;
        bool held;
    };
    const Case cases[] = {
        {WM_USER + 7, 0xF060, 0xFFF0, true},  // the low bits masked off
        {WM_USER + 7, 0xF060, ~WPARAM(0), false},
        {WM_USER + 8, 0xF060, 0xFFF0, false},
        {0x0100, 0x41, ~WPARAM(0), true},  // input too
    };
    for (const Case& c : cases)
        EXPECT_EQ(queue->Holds(c.message, c.wParam, c.mask), c.held) << c.message << " " << c.wParam;
    MSG m{};
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
    EXPECT_FALSE(queue->Holds(WM_USER + 7, 0xF060, 0xFFF0));
    Drain();
}

// A message answered otherwise (a close held behind a handler, answered by
// its prompt) leaves the queue, and only it: the same code with another
// parameter and the message before it stay in their order.
TEST(MessageQueue, DiscardDropsOnlyTheMessagesGiven) {
    Drain();
    const DWORD me = GetCurrentThreadId();
    auto queue = plat::CurrentMessageQueue();
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 2, 0xF060, 0));
    MSG press{};
    press.message = 0x0201;  // a left button press
    press.lParam = 0x000B0312;
    press.time = 7;
    ASSERT_TRUE(queue->PostInput(press));
    std::vector<MSG> waiting = queue->Waiting();
    ASSERT_EQ(waiting.size(), 3u);
    const MSG answered = waiting[1];
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 2, 0xF060, 1));
    EXPECT_EQ(queue->Discard({answered, waiting[2]}), 2u);
    EXPECT_EQ(queue->Discard({answered}), 0u);
    waiting = queue->Waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].message, UINT(WM_USER + 1));
    EXPECT_EQ(waiting[1].message, UINT(WM_USER + 2));
    Drain();
}

TEST(MessageQueue, GetMessageReturnsZeroForQuitAfterEarlierMessages) {
    Drain();
    const DWORD me = GetCurrentThreadId();
    PostQuitMessage(3);
    PostThreadMessageW(me, WM_APP, 1, 2);
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1) << "posted messages come before the quit request";
    EXPECT_EQ(msg.message, UINT(WM_APP));
    EXPECT_EQ(msg.lParam, 2);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(3));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit request is taken once";
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);

    PostThreadMessageW(me, WM_QUIT, 9, 0);  // a posted WM_QUIT is an ordinary message
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, WPARAM(9));
}

TEST(MessageQueue, RenewedQuitRequestIsNotNewInputForAWait) {
    Drain();
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    MSG msg{};
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(msg.message, UINT(WM_QUIT));
    PostQuitMessage(0);  // what a waiting loop does when it sees the quit it must not take
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT) << "no busy loop";
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0) << "and the renewed request still ends the outer loop";
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, PostToUnknownThreadFails) {
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

DWORD WINAPI Echo(LPVOID p) {
    const DWORD back = static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) PostThreadMessageW(back, msg.message, msg.wParam + 1, 0);
    return static_cast<DWORD>(msg.wParam);
}

TEST(MessageQueue, ThreadsExchangeMessagesFromTheMomentOfCreation) {
    Drain();
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, Echo, reinterpret_cast<LPVOID>(uintptr_t(GetCurrentThreadId())), 0, &id);
    // No wait for the thread to reach its loop: its queue exists already.
    for (WPARAM i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessageW(id, WM_APP + 1, i, 0));
    std::vector<WPARAM> got;
    MSG msg;
    while (got.size() < 100 && GetMessageW(&msg, nullptr, 0, 0) > 0) got.push_back(msg.wParam);
    ASSERT_EQ(got.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(got[i], i + 1) << "in order";
    PostThreadMessageW(id, WM_QUIT, 5, 0);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(PostThreadMessageW(id, WM_APP, 0, 0)) << "the queue ends with its thread";
    CloseHandle(h);
}

TEST(MessageQueue, QueueStatusReportsNewAndWaitingInput) {
    Drain();
    GetQueueStatus(QS_ALLINPUT);
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    DWORD s = GetQueueStatus(QS_ALLINPUT);
    EXPECT_TRUE(HIWORD(s) & QS_POSTMESSAGE);
    EXPECT_TRUE(LOWORD(s) & QS_POSTMESSAGE);
    s = GetQueueStatus(QS_ALLINPUT);
    EXPECT_TRUE(HIWORD(s) & QS_POSTMESSAGE) << "still waiting";
    EXPECT_FALSE(LOWORD(s) & QS_POSTMESSAGE) << "no longer new";
    Drain();
}

TEST(MessageQueue, WaitMessageReturnsForInputFromAnotherThread) {
    Drain();
    const DWORD me = GetCurrentThreadId();
    std::thread t([me] { PostThreadMessageW(me, WM_KICKIDLE, 0, 0); });
    EXPECT_TRUE(WaitMessage());
    t.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KICKIDLE));
    EXPECT_EQ(GetMessageTime(), static_cast<LONG>(msg.time));
}

}  // namespace
