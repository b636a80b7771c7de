// Messages between windows and threads: SendMessage across threads with the
// sender still serving what is sent to it, SendMessageTimeout, posting,
// broadcasts, ReplyMessage and registered message ids.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace uitest;

namespace {

constexpr UINT kAsk = WM_APP + 1;  // answered with wParam * 2
constexpr UINT kAskBack = WM_APP + 2;  // the receiver asks the sender's window, then answers
constexpr UINT kSlow = WM_APP + 3;  // the receiver waits for an event before answering
constexpr UINT kReplyEarly = WM_APP + 4;
constexpr UINT kStop = WM_APP + 9;

// A thread that owns one window and runs a message loop until kStop.
class Peer {
public:
    Peer() {
        m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this] {
            plat::SetThreadName("ui-test-peer");
            m_window = MakeWindow(WS_POPUP, 0, 0, 10, 10);
            m_tid = GetCurrentThreadId();
            SetEvent(m_ready);
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                if (m.message == kStop) break;
                DispatchMessageW(&m);
            }
            DestroyWindow(m_window);
        });
        WaitForSingleObject(m_ready, INFINITE);
    }
    ~Peer() {
        SetEvent(m_release);
        PostThreadMessageW(m_tid, kStop, 0, 0);
        m_thread.join();
        CloseHandle(m_ready);
        CloseHandle(m_release);
    }
    HWND Window() const { return m_window; }
    DWORD Tid() const { return m_tid; }
    HANDLE Release() const { return m_release; }

private:
    HANDLE m_ready, m_release;
    std::thread m_thread;
    HWND m_window = nullptr;
    DWORD m_tid = 0;
};

std::atomic<HWND> g_mainWindow{nullptr};
HANDLE g_release = nullptr;

void InstallHandler() {
    SetHandler([](HWND h, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        switch (m) {
        case kAsk: *r = static_cast<LRESULT>(w * 2); return true;
        case kAskBack:
            // Sent back to the sender while it waits for us: must not
            // deadlock.
            *r = SendMessageW(g_mainWindow.load(), kAsk, w, 0) + 1;
            return true;
        case kSlow:
            WaitForSingleObject(g_release, 10000);
            *r = 5;
            return true;
        case kReplyEarly:
            ReplyMessage(77);
            *r = 1;
            return true;
        default: return false;
        }
    });
}

TEST(Messages, SendWithinAndAcrossThreads) {
    InstallHandler();
    HWND mine = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    g_mainWindow = mine;
    Peer peer;
    EXPECT_EQ(SendMessageW(mine, kAsk, 4, 0), 8) << "same thread: called at once";
    EXPECT_EQ(SendMessageW(peer.Window(), kAsk, 21, 0), 42);
    EXPECT_EQ(SendMessageW(peer.Window(), kAskBack, 5, 0), 11) << "the sender served the peer's message while waiting";
    bool seenOnMine = false;
    for (const Seen& s : TheLog().Take())
        if (s.hwnd == mine && s.message == kAsk && s.wParam == 5) seenOnMine = true;
    EXPECT_TRUE(seenOnMine);
    EXPECT_EQ(SendMessageW(peer.Window(), kReplyEarly, 0, 0), 77) << "ReplyMessage answers before the handler ends";
    DestroyWindow(mine);
    SetHandler(nullptr);
}

// A message sent while the receiver is between serving its sent messages
// and going to sleep must still wake it: many quick round trips, in both
// directions, each of which would time out if its wake-up were lost.
TEST(Messages, QuickRoundTripsLoseNoWakeUp) {
    InstallHandler();
    HWND mine = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    g_mainWindow = mine;
    Peer peer;
    for (int i = 0; i < 5000; ++i) {
        DWORD_PTR r = 0;
        const UINT m = i % 4 == 0 ? kAskBack : kAsk;
        ASSERT_NE(SendMessageTimeoutW(peer.Window(), m, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 20000, &r), 0)
            << "round trip " << i;
        ASSERT_EQ(r, static_cast<DWORD_PTR>(m == kAsk ? 2 * i : 2 * i + 1));
    }
    TheLog().Take();
    DestroyWindow(mine);
    SetHandler(nullptr);
}

TEST(Messages, SendMessageTimeoutCases) {
    InstallHandler();
    Peer peer;
    g_release = peer.Release();
    struct Case {
        UINT message;
        UINT timeout;
        LRESULT ret;
        DWORD_PTR result;
        DWORD error;
    };
    const Case cases[] = {
        {kAsk, 5000, TRUE, 6, 0}, {kSlow, 50, FALSE, 0, 1460},  // ERROR_TIMEOUT while the peer waits
    };
    for (const Case& c : cases) {
        DWORD_PTR result = 99;
        SetLastError(0);
        EXPECT_EQ(SendMessageTimeoutW(peer.Window(), c.message, 3, 0, SMTO_NORMAL, c.timeout, &result), c.ret);
        EXPECT_EQ(result, c.result);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // The timed-out message is still handled once the peer is free; the
    // next send goes through after it.
    SetEvent(peer.Release());
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(peer.Window(), kAsk, 10, 0, SMTO_BLOCK, 10000, &result));
    EXPECT_EQ(result, 20u);
    HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
    EXPECT_FALSE(SendMessageTimeoutW(bogus, kAsk, 1, 0, SMTO_NORMAL, 100, &result));
    EXPECT_EQ(GetLastError(), 1400u);
    SetHandler(nullptr);
}

// A thread that ends takes its windows with it (without messages: nobody is
// left to handle them); what is sent to them fails instead of hanging, and
// the desktop under them is shown again.
TEST(Messages, WindowsOfAThreadThatEndedAreGone) {
    HWND orphan = nullptr, child = nullptr;
    HWND mine = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    std::thread t([&] {
        orphan = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 5, 5);
        child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 2, 2, orphan, 1);
        Drain();
    });  // never destroyed, thread ends
    t.join();
    Drain();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(mine));
    EXPECT_EQ(WindowFromPoint(POINT{1, 1}), mine);
    TheLog().Take();
    plat::InjectMouse(WM_LBUTTONDOWN, 2, 2);
    plat::InjectMouse(WM_LBUTTONUP, 2, 2);
    Drain();
    bool clicked = false;
    for (const Seen& s : TheLog().Take())
        if (s.message == WM_LBUTTONDOWN) clicked = s.hwnd == mine;
    EXPECT_TRUE(clicked) << "input goes to what is under the gone windows";
    DestroyWindow(mine);
    DWORD_PTR r = 1;
    EXPECT_FALSE(SendMessageTimeoutW(orphan, kAsk, 1, 0, SMTO_NORMAL, INFINITE, &r));
    EXPECT_EQ(SendMessageW(orphan, kAsk, 1, 0), 0);
    EXPECT_FALSE(PostMessageW(orphan, kAsk, 1, 0));
}

TEST(Messages, PostedMessagesArriveInOrderAfterSent) {
    TheLog().Take();
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    Drain();
    TheLog().Take();
    for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(PostMessageW(w, WM_APP + 20, i, 0));
    MSG m;
    std::vector<WPARAM> order;
    while (PeekMessageW(&m, w, WM_APP + 20, WM_APP + 20, PM_REMOVE)) order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_TRUE(TheLog().Take().empty()) << "peeking does not dispatch";

    HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, w, 1);
    PostMessageW(child, WM_APP + 21, 0, 0);
    EXPECT_TRUE(PeekMessageW(&m, w, 0, 0, PM_REMOVE)) << "a window filter takes its children's messages";
    EXPECT_EQ(m.hwnd, child);
    DestroyWindow(w);
    EXPECT_FALSE(PostMessageW(w, WM_APP, 0, 0));
}

TEST(Messages, BroadcastReachesTopLevelWindowsOnly) {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND c = MakeWindow(WS_CHILD, 0, 0, 5, 5, a, 1);
    Peer peer;
    const UINT id = RegisterWindowMessageW(u"UiTestBroadcast");
    TheLog().Take();
    PostMessageW(HWND_BROADCAST, id, 1, 0);
    SendMessageTimeoutW(HWND_BROADCAST, id, 2, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    Drain();
    std::vector<std::pair<HWND, WPARAM>> got;
    for (const Seen& s : TheLog().Take())
        if (s.message == id) got.emplace_back(s.hwnd, s.wParam);
    auto has = [&](HWND h, WPARAM w) { return std::find(got.begin(), got.end(), std::make_pair(h, w)) != got.end(); };
    for (HWND h : {a, b, peer.Window()}) {
        EXPECT_TRUE(has(h, 2)) << "sent";
    }
    EXPECT_TRUE(has(a, 1) && has(b, 1)) << "posted";
    EXPECT_FALSE(has(c, 1) || has(c, 2));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(Messages, RegisteredIdsAreSharedByName) {
    const UINT a = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"shmikelmoraconnectoripcmessage"), a);
    EXPECT_NE(RegisterWindowMessageW(u"Other"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(Messages, PostedTimerMessagesCannotCallArbitraryCode) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    static bool called = false;
    TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { called = true; };
    PostMessageW(w, WM_TIMER, 5, reinterpret_cast<LPARAM>(proc));
    Drain();
    EXPECT_FALSE(called) << "only procedures given to SetTimer run";
    DestroyWindow(w);
}

}  // namespace
