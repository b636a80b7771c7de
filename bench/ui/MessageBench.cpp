// Message round trips: PostMessage and SendMessage to a window of the same
// thread and of another thread, against a plain function call.
#include "platform/platform.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

HWND MakeWindow() {
    return CreateWindowExW(0, Class(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// A thread with a window and a message loop, the receiver of the
// cross-thread cases.
class Peer {
public:
    Peer() {
        thread_ = std::thread([this] {
            plat::SetThreadName("bench-peer");
            window_ = MakeWindow();
            tid_ = GetCurrentThreadId();
            ready_ = true;
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != kStop) DispatchMessageW(&m);
            DestroyWindow(window_);
        });
        while (!ready_.load()) std::this_thread::yield();
    }
    ~Peer() {
        PostThreadMessageW(tid_, kStop, 0, 0);
        thread_.join();
    }
    HWND Window() const { return window_; }

private:
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    DWORD tid_ = 0;
};

void BM_DirectCall(benchmark::State& state) {
    HWND w = MakeWindow();
    WPARAM v = 0;
    for (auto _ : state) {
        v = static_cast<WPARAM>(Proc(w, kPing, v, 0));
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

} // namespace
