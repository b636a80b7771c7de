// Message round trips: PostMessage and SendMessage to a window of the same
// thread and of another thread. Peers: a plain function call for sending on
// the same thread, a queue and a call for posting on it, and a mutex and
// condition-variable hand-off to a waiting thread for the cross-thread
// cases; prints the ratios.
#include "platform/platform.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kStop = WM_APP + 2;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kPing) {
        // The last message of a batch carries an event to set.
        if (l) SetEvent(reinterpret_cast<HANDLE>(l));
        return static_cast<LRESULT>(w + 1);
    }
    return DefWindowProcW(h, m, w, l);
}

LPCWSTR Class() {
    static bool once = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = u"BenchWindow";
        return RegisterClassW(&wc) != 0;
    }();
    (void)once;
    return u"BenchWindow";
}

HWND MakeWindow() { return CreateWindowExW(0, Class(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr); }

// A thread with a window and a message loop, the receiver of the
// cross-thread cases.
class Peer {
public:
    Peer() {
        m_thread = std::thread([this] {
            plat::SetThreadName("bench-peer");
            m_window = MakeWindow();
            m_tid = GetCurrentThreadId();
            m_ready = true;
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != kStop) DispatchMessageW(&m);
            DestroyWindow(m_window);
        });
        while (!m_ready.load()) std::this_thread::yield();
    }
    ~Peer() {
        PostThreadMessageW(m_tid, kStop, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_window; }

private:
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    HWND m_window = nullptr;
    DWORD m_tid = 0;
};

void BM_DirectCall(benchmark::State& state) {
    HWND w = MakeWindow();
    WPARAM v = 0;
    // Through a pointer, as a window procedure is called: a call the compiler
    // sees would be folded into the loop.
    WNDPROC volatile proc = Proc;
    for (auto _ : state) {
        v = static_cast<WPARAM>(proc(w, kPing, v, 0));
        benchmark::DoNotOptimize(v);
    }
    DestroyWindow(w);
}
BENCHMARK(BM_DirectCall);

void BM_SendSameThread(benchmark::State& state) {
    HWND w = MakeWindow();
    WPARAM v = 0;
    for (auto _ : state) v = static_cast<WPARAM>(SendMessageW(w, kPing, v, 0));
    benchmark::DoNotOptimize(v);
    DestroyWindow(w);
}
BENCHMARK(BM_SendSameThread);

void BM_PostAndDispatchSameThread(benchmark::State& state) {
    HWND w = MakeWindow();
    MSG m;
    for (auto _ : state) {
        PostMessageW(w, kPing, 1, 0);
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageW(&m);
    }
    DestroyWindow(w);
}
BENCHMARK(BM_PostAndDispatchSameThread);

void BM_SendCrossThread(benchmark::State& state) {
    Peer peer;
    WPARAM v = 0;
    for (auto _ : state) v = static_cast<WPARAM>(SendMessageW(peer.Window(), kPing, v, 0));
    benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_SendCrossThread)->UseRealTime();

void BM_PostCrossThread(benchmark::State& state) {
    Peer peer;
    // Posts in batches; the last one of each sets an event once the peer
    // has handled it (posted messages arrive in order).
    const int batch = 64;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        for (int i = 1; i < batch; ++i) PostMessageW(peer.Window(), kPing, 0, 0);
        PostMessageW(peer.Window(), kPing, 0, reinterpret_cast<LPARAM>(done));
        WaitForSingleObject(done, INFINITE);
    }
    CloseHandle(done);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostCrossThread)->UseRealTime();

// The same-thread post's peer: the message queued and taken back, then the
// procedure called.
void BM_QueueAndCall(benchmark::State& state) {
    HWND w = MakeWindow();
    std::deque<MSG> queue;
    for (auto _ : state) {
        queue.push_back(MSG{w, kPing, 1, 0, 0, {}});
        const MSG m = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(Proc(m.hwnd, m.message, m.wParam, m.lParam));
    }
    DestroyWindow(w);
}
BENCHMARK(BM_QueueAndCall);

// The cross-thread peer: a thread waiting on a condition variable for
// entries of a mutex-guarded queue, which it hands to the procedure; the
// sender waits for the answer of the last one.
class HandOff {
public:
    HandOff() {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                const WPARAM w = m_queue.front();
                m_queue.pop_front();
                const bool last = m_queue.empty() && m_want > 0;
                lock.unlock();
                const LRESULT r = Proc(nullptr, kPing, w, 0);
                lock.lock();
                if (last) {
                    m_answer = r;
                    --m_want;
                    m_done.notify_one();
                }
            }
        });
    }
    ~HandOff() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // n entries queued; returns the answer to the last.
    LRESULT Send(int n, WPARAM w) {
        std::unique_lock lock(m_mutex);
        for (int i = 0; i < n; ++i) m_queue.push_back(w);
        ++m_want;
        m_wake.notify_one();
        m_done.wait(lock, [this] { return m_want == 0; });
        return m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<WPARAM> m_queue;
    int m_want = 0;
    LRESULT m_answer = 0;
    bool m_stop = false;
    std::thread m_thread;
};

void BM_HandOffCrossThread(benchmark::State& state) {
    HandOff peer;
    WPARAM v = 0;
    for (auto _ : state) v = static_cast<WPARAM>(peer.Send(1, v));
    benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_HandOffCrossThread)->UseRealTime();

void BM_HandOffBatchCrossThread(benchmark::State& state) {
    HandOff peer;
    const int batch = 64;
    for (auto _ : state) benchmark::DoNotOptimize(peer.Send(batch, 0));
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_HandOffBatchCrossThread)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto time = [&](const char* name) { return benchutil::TimesReporter::Find(reporter.times, name); };
    struct Pair {
        const char* ours;
        const char* peer;
        const char* text;
    } pairs[] = {
        {"BM_SendSameThread", "BM_DirectCall", "SendMessage on the same thread / a plain call of the procedure"},
        {"BM_PostAndDispatchSameThread", "BM_QueueAndCall",
         "PostMessage and dispatch on the same thread / a queue and a call"},
        {"BM_SendCrossThread", "BM_HandOffCrossThread",
         "SendMessage to another thread / a condition-variable hand-off"},
        {"BM_PostCrossThread", "BM_HandOffBatchCrossThread",
         "64 posts to another thread / a hand-off of 64 queued entries"},
    };
    for (const Pair& p : pairs)
        if (time(p.ours) > 0 && time(p.peer) > 0)
            std::printf("ratio: %s (peer): %.2f\n", p.text, time(p.ours) / time(p.peer));
    benchmark::Shutdown();
    return 0;
}
