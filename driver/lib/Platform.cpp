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
    WindowsCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~WindowsCriticalSection() override { DeleteCriticalSection(&m_cs); }
    void Enter() override { EnterCriticalSection(&m_cs); }
    void Leave() override { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

class WindowsEvent final : public IEvent {
public:
    WindowsEvent() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WindowsEvent() override {
        if (m_handle) CloseHandle(m_handle);
    }
    uint32_t Wait(uint32_t timeoutMs) override { return WaitForSingleObject(m_handle, timeoutMs); }
    uint32_t Wait() override { return WaitForSingleObject(m_handle, INFINITE); }
    void Set() override { SetEvent(m_handle); }
    void Reset() override { ResetEvent(m_handle); }

private:
    HANDLE m_handle;
};

class WindowsThread final : public IThread {
public:
    ~WindowsThread() override {
        if (m_handle) {
            WaitForSingleObject(m_handle, INFINITE);
            CloseHandle(m_handle);
        }
    }

    void* Start(IRunnable* runnable) override {
        if (m_handle) return nullptr;
        m_runnable = runnable;
        DWORD id = 0;
        m_handle = ::CreateThread(nullptr, 0, &WindowsThread::Main, this, 0, &id);
        m_threadId = id;
        return m_handle;
    }

    void Stop() override {
        if (!m_handle) return;
        if (m_runnable) m_runnable->Stop();
        WaitForSingleObject(m_handle, INFINITE);
    }

private:
    static DWORD WINAPI Main(LPVOID param) {
        plat::SetThreadName("Kaldra station");
        auto* self = static_cast<WindowsThread*>(param);
        self->m_runnable->Run();
        return 0;
    }

    HANDLE m_handle = nullptr;
    uint32_t m_threadId = 0;
    IRunnable* m_runnable = nullptr;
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
