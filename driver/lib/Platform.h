// The driver library's view of the operating system: a 64-bit millisecond
// clock, sleeping, locks, manual-reset wake events and threads, behind small
// interfaces so that the library never calls the system directly.
#pragma once

#include <cstdint>

namespace shmi_driver_lib {

class ICriticalSection {
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual ~ICriticalSection() = default;
};

// Manual reset: a set event stays signalled until Reset, so a wait that
// begins after a set returns at once.
class IEvent {
public:
    virtual uint32_t Wait(uint32_t timeoutMs) = 0;
    virtual uint32_t Wait() = 0;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual ~IEvent() = default;
};

class IRunnable {
public:
    virtual void Run() = 0;
    virtual void Stop() = 0;
    virtual ~IRunnable() = default;
};

class IThread {
public:
    // Runs runnable.Run on a new thread; the result is the thread's handle,
    // null when the thread could not be made.
    virtual void* Start(IRunnable* runnable) = 0;
    // Asks the runnable to stop and waits until Run has returned. Harmless on
    // a thread that never started.
    virtual void Stop() = 0;
    virtual ~IThread() = default;
};

class ISystem {
public:
    // Milliseconds of the device clock, extended past the 32-bit wrap. Every
    // time stamp, due time and deadline of the library is a value of it.
    virtual uint64_t GetTime() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual ICriticalSection* CreateCriticalSection() = 0;
    virtual IEvent* CreateEvent() = 0;
    virtual IThread* CreateThread() = 0;
    virtual ~ISystem() = default;
};

// Holds a critical section for the length of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(ICriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CriticalSectionLock() { m_cs.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    ICriticalSection& m_cs;
};

// A new platform object over the kernel services of the platform layer.
ISystem* CreateWindowsSystem();

// The 32-bit tick counter extended to 64 bits with the process-wide wrap
// state; exposed so that the wrap can be tested with chosen tick values.
uint64_t ExtendTickCount(uint32_t ticks);

}  // namespace shmi_driver_lib
