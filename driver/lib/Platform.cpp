// The platform object of the driver library over the kernel services of the
// platform layer: tick count, Sleep, critical sections, manual-reset events
// and named threads.
#include "platform/platform.h"

#include "driver/lib/Platform.h"

#include <mutex>

namespace shmi_driver_lib {
namespace {

// One clock state per process, shared by every platform object. The update
// of the last tick and the wrap count is one step under the lock, so two
// threads reading the clock across a wrap neither lose nor double it.
struct ClockState {
    std::mutex lock;
    bool initialised = false;
    uint32_t lastTicks = 0;
    uint32_t wraps = 0;
};

ClockState& Clock() {
    static ClockState state;
    return state;
}

class WindowsCriticalSection final : public ICriticalSection {
public:
    WindowsCriticalSection() { InitializeCriticalSection(&cs_); }
    ~WindowsCriticalSection() override { DeleteCriticalSection(&cs_); }
    void Enter() override { EnterCriticalSection(&cs_); }
    void Leave() override { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class WindowsEvent final : public IEvent {
public:
    WindowsEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WindowsEvent() override {
        if (handle_) CloseHandle(handle_);
    }
    uint32_t Wait(uint32_t timeoutMs) override { return WaitForSingleObject(handle_, timeoutMs); }
    uint32_t Wait() override { return WaitForSingleObject(handle_, INFINITE); }
    void Set() override { SetEvent(handle_); }
    void Reset() override { ResetEvent(handle_); }

private:
    HANDLE handle_;
};

class WindowsThread final : public IThread {
public:
    ~WindowsThread() override {
        if (handle_) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
        }
    }

    void* Start(IRunnable* runnable) override {
        if (handle_) return nullptr;
        runnable_ = runnable;
        DWORD id = 0;
        handle_ = ::CreateThread(nullptr, 0, &WindowsThread::Main, this, 0, &id);
        threadId_ = id;
        return handle_;
    }

    void Stop() override {
        if (!handle_) return;
        if (runnable_) runnable_->Stop();
        WaitForSingleObject(handle_, INFINITE);
    }

private:
    static DWORD WINAPI Main(LPVOID param) {
        plat::SetThreadName("Kaldra station");
        auto* self = static_cast<WindowsThread*>(param);
        self->runnable_->Run();
        return 0;
    }

    HANDLE handle_ = nullptr;
    uint32_t threadId_ = 0;
    IRunnable* runnable_ = nullptr;
};

class WindowsSystem final : public ISystem {
public:
    uint64_t GetTime() override { return ExtendTickCount(GetTickCount()); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
    ICriticalSection* CreateCriticalSection() override { return new WindowsCriticalSection; }
    IEvent* CreateEvent() override { return new WindowsEvent; }
    IThread* CreateThread() override { return new WindowsThread; }
};

}  // namespace

uint64_t ExtendTickCount(uint32_t ticks) {
    ClockState& c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.initialised) {
        c.initialised = true;
        c.lastTicks = ticks;
    }
    if (c.lastTicks > ticks) ++c.wraps;
    c.lastTicks = ticks;
    return (uint64_t(c.wraps) << 32) + ticks;
}

ISystem* CreateWindowsSystem() { return new WindowsSystem; }

}  // namespace shmi_driver_lib
