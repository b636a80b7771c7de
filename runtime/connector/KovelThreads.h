// Locks and threads of the connector library: a critical section behind an
// interface, and a runnable with the thread that runs it.
#pragma once

#include "platform/platform.h"

#include "platform/win32/Sync.h"
#include "platform/win32/Thread.h"

namespace kovel {

// How long a stop waits for a message loop or thread to end.
inline constexpr DWORD kStopWait = 10000;

class ICriticalSection {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~ICriticalSection() = default;
};

class WindowsCriticalSection : public ICriticalSection {
public:
    WindowsCriticalSection() { InitializeCriticalSection(&m_section); }
    void Lock() override { EnterCriticalSection(&m_section); }
    void Unlock() override { LeaveCriticalSection(&m_section); }
    ~WindowsCriticalSection() override { DeleteCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// A new critical section, or null when memory runs out.
ICriticalSection* CreateCriticalSection();

class ScopedLock {
public:
    explicit ScopedLock(ICriticalSection* section) : m_section(section) { m_section->Lock(); }
    ~ScopedLock() { m_section->Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ICriticalSection* m_section;
};

}  // namespace kovel

class IRunnable {
public:
    // The thread body.
    virtual void Run() = 0;
    // Asks Run to end and waits for it.
    virtual void Stop() = 0;
    virtual ~IRunnable() = default;
};

class IThread {
public:
    virtual void Start(IRunnable* runnable) = 0;
    virtual void Stop() = 0;
    virtual ~IThread() = default;
};

class WindowsThread : public IThread {
public:
    WindowsThread() = default;
    WindowsThread(const WindowsThread&) = delete;
    WindowsThread& operator=(const WindowsThread&) = delete;
    void Start(IRunnable* runnable) override;
    // Stops the runnable and waits (bounded) for the thread.
    void Stop() override;
    // Whether the thread has ended (or never began): only then may its
    // runnable go.
    bool Ended() const;
    // Closes the handle; the thread runs on.
    ~WindowsThread() override;

private:
    static DWORD WINAPI ThreadProc(LPVOID parameter);
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    IRunnable* m_runnable = nullptr;
};
