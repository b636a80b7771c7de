// Critical sections, events, semaphores and mutexes, and the wait functions
// over every waitable kernel object. Named objects live in POSIX shared
// memory so that other processes see them too.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Handle.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

// Recursive lock of one process. The owning thread may enter it again; each
// enter needs its leave.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    bool initialized;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

namespace plat {

struct WaitBlock;

// Base of every object that WaitForSingleObject and WaitForMultipleObjects
// accept. Later layers derive their own waitable kinds from it.
//
// A waitable keeps its signal state under its state lock, StateLock(): the
// process's one WaitLock() unless the kind has a lock of its own (the
// events, semaphores and mutexes of this file, so that threads handing
// turns through different events never meet on one lock). A derived class
// implements:
//   IsSignaledFor(tid): would a wait by thread tid be satisfied now?
//   Acquire(tid): the wait by tid is satisfied; consume what a wait consumes
//     (reset an auto-reset event, take a semaphore count, own a mutex) and
//     return true when the acquisition is an abandoned mutex.
// Both are called with the state lock held and must not block. When the
// state turns signalled, the class calls NotifyWaiters() (also under the
// lock), which wakes every thread waiting on the object to look again.
// A wait on several objects holds all their state locks while it looks:
// WaitLock() first, then the own locks in address order, so code that holds
// WaitLock() may still set an event.
//
// Objects that keep their state elsewhere (the named objects in shared
// memory) override IsShared() and the Shared* operations instead; a wait
// that mixes them with local objects polls the shared ones.
class Waitable : public KernelObject {
public:
    virtual bool IsSignaledFor(DWORD tid) = 0;
    virtual bool Acquire(DWORD tid) = 0;
    virtual std::mutex& StateLock();

    // Threads of the wait functions register here while they block.
    void AddWaiter(WaitBlock* w);
    void RemoveWaiter(WaitBlock* w);
    void NotifyWaiters();
    // For a state that one wait consumes (an auto-reset event): wakes one
    // waiter not yet woken, so a pool of threads on one event is not woken
    // whole for every set. A wait-all waiter, or one that also waits on a
    // shared object, among them gets every waiter woken, as NotifyWaiters
    // does.
    void NotifyOneWaiter();
    // True when one wait consumes the signal, so that a waiter leaving
    // without taking it must hand the wake on.
    virtual bool WakesOne() const { return false; }
    // The waiters registered now (under the state lock).
    const std::vector<WaitBlock*>& Waiters() const { return m_waiters; }

    // Objects in shared memory: lock/unlock their own state, check and
    // acquire as above, and block on the object alone.
    virtual bool IsShared() const { return false; }
    // False when its lock could not be taken (ERROR_TIMEOUT).
    virtual bool SharedLock() { return true; }
    virtual void SharedUnlock() {}
    // Blocks up to ms milliseconds (INFINITE for no limit); returns a
    // WAIT_* code.
    virtual DWORD SharedWait(DWORD ms) { return WAIT_FAILED; }

private:
    std::vector<WaitBlock*> m_waiters;
};

// One blocked wait. The thread sleeps on `woken` as a futex word with none
// of its objects' locks held; the objects it waits on set it under their
// own state locks, so different objects may wake it at once. A pulsed event
// that must count as signalled for this wait only is entered in pulsed.
struct WaitBlock {
    // Woken and not yet looked again (cleared, with every state lock of the
    // wait held, when it looks).
    std::atomic<uint32_t> woken{0};
    // A wait for any one of local objects only: it always leaves once one
    // of them is signalled, so a single wake is never stranded with it.
    bool wakeOneSafe = false;
    void Wake();
    // Pulses come under their events' locks, several events at once.
    void AddPulse(Waitable* w);
    std::vector<Waitable*> TakePulses();

private:
    std::mutex m_pulseLock;
    std::vector<Waitable*> m_pulsed;
};

// The state lock of the waitables that have none of their own (threads,
// processes, message queues).
std::mutex& WaitLock();

// Releases the mutexes the calling thread owns as abandoned; called when a
// thread ends.
void AbandonOwnedMutexes();

}  // namespace plat

#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002
#define SYNCHRONIZE 0x00100000L
#define EVENT_ALL_ACCESS 0x001F0003
#define EVENT_MODIFY_STATE 0x0002
#define MUTEX_ALL_ACCESS 0x001F0001
#define SEMAPHORE_ALL_ACCESS 0x001F0003
#define SEMAPHORE_MODIFY_STATE 0x0002

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
// Wakes the waiters there are now (all for manual reset, one for auto reset)
// and leaves the event reset.
BOOL PulseEvent(HANDLE h);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName);
HANDLE OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL ReleaseSemaphore(HANDLE h, LONG lReleaseCount, LPLONG lpPreviousCount);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE h);

inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCTSTR n) { return CreateEventW(sa, m, i, n); }
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCTSTR n) { return OpenEventW(a, i, n); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG i, LONG m, LPCTSTR n) {
    return CreateSemaphoreW(sa, i, m, n);
}
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCTSTR n) { return OpenSemaphoreW(a, i, n); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, LPCTSTR n) { return CreateMutexW(sa, o, n); }
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCTSTR n) { return OpenMutexW(a, i, n); }

DWORD WaitForSingleObject(HANDLE h, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Which kinds of new input wake MsgWaitForMultipleObjects.
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define QS_ALLPOSTMESSAGE 0x0100

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// Waits for the handles or for new input of the given kinds in the calling
// thread's message queue (result WAIT_OBJECT_0 + nCount). Input counts as
// new when it arrived after the thread last looked at its queue with
// GetMessage or PeekMessage; MWMO_INPUTAVAILABLE also counts input already
// waiting. With MWMO_WAITALL the handles are waited for all at once, and
// input alone also ends the wait.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);
