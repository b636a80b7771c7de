// The framework's synchronisation classes and lock guards.
#include "platform/platform.h"

// Puts Win32 events, mutexes, semaphores and critical sections behind a common Lock and Unlock,
// with guards that remember what they acquired. Derived constructors store a kernel handle in
// m_hObject, which the base destructor closes; the critical section has no handle and overrides
// Lock instead. The guards keep plain pointers, so the objects must outlive them. Each guard
// releases only what its own Lock marked as acquired, at the latest in its destructor.
CSyncObject::CSyncObject(LPCTSTR) {}

CSyncObject::~CSyncObject() {
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
    DWORD r = WaitForSingleObject(m_hObject, dwTimeout);
    // An abandoned wait still gives this thread the mutex, so it counts as locked, though the
    // former owner ended without releasing it and may have left the guarded data half changed. A
    // time-out and a failed wait both give FALSE.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(lpszName) {
    // CreateEventW takes the manual-reset flag before the initial state, the reverse of this
    // constructor's order.
    m_hObject = CreateEventW(sa, bManualReset, bInitiallyOwn, lpszName);
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }
BOOL CEvent::PulseEvent() { return ::PulseEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

CMutex::CMutex(BOOL bInitiallyOwn, LPCTSTR lpszName, LPSECURITY_ATTRIBUTES sa) : CSyncObject(lpszName) {
    m_hObject = CreateMutexW(sa, bInitiallyOwn, lpszName);
}

// Only the owning thread can release, once for each successful lock.
BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaxCount, LPCTSTR pstrName, LPSECURITY_ATTRIBUTES sa)
    : CSyncObject(pstrName) {
    m_hObject = CreateSemaphoreW(sa, lInitialCount, lMaxCount, pstrName);
}

BOOL CSemaphore::Unlock() { return Unlock(1, nullptr); }
// If lCount would take the semaphore past its maximum, the call fails and the count stays
// unchanged.
BOOL CSemaphore::Unlock(LONG lCount, LPLONG lprevCount) { return ReleaseSemaphore(m_hObject, lCount, lprevCount); }

// m_hObject stays null, so the base destructor has no handle to close.
CCriticalSection::CCriticalSection() : CSyncObject(nullptr) { InitializeCriticalSection(&m_sect); }
CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

BOOL CCriticalSection::Lock(DWORD) {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject) {
    if (bInitialLock) Lock();
}

BOOL CSingleLock::Lock(DWORD dwTimeOut) {
    // A guard takes its object at most once: a second Lock returns TRUE without waiting, so one
    // Unlock is enough.
    if (!m_pObject || m_bAcquired) return m_bAcquired;
    m_bAcquired = m_pObject->Lock(dwTimeOut);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
    // If the release fails, m_bAcquired stays TRUE and the destructor tries again. With nothing
    // held the result is TRUE.
    if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG lCount, LPLONG lPrevCount) {
    if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock(lCount, lPrevCount);
    return !m_bAcquired;
}

CMultiLock::CMultiLock(CSyncObject* ppObjects[], DWORD dwCount, BOOL bInitialLock)
    : m_objects(ppObjects, ppObjects + dwCount), m_locked(dwCount, FALSE) {
    // Handles, objects and lock flags share one index, which lets Lock turn a wait result into the
    // entry to mark.
    for (CSyncObject* o : m_objects) m_handles.push_back(o ? o->m_hObject : nullptr);
    if (bInitialLock) Lock();
}

CMultiLock::~CMultiLock() { Unlock(); }

DWORD CMultiLock::Lock(DWORD dwTimeOut, BOOL bWaitForAll, DWORD dwWakeMask) {
    const DWORD n = static_cast<DWORD>(m_handles.size());
    DWORD r = dwWakeMask ? MsgWaitForMultipleObjects(n, m_handles.data(), bWaitForAll, dwTimeOut, dwWakeMask)
                         : WaitForMultipleObjects(n, m_handles.data(), bWaitForAll, dwTimeOut);
    // With a wake mask and 3 handles, results 0 to 2 are objects, while 3 means a message arrived;
    // that one, like a time-out, marks nothing as locked.
    if (r < WAIT_OBJECT_0 + n) {
        if (bWaitForAll)
            std::fill(m_locked.begin(), m_locked.end(), TRUE);
        else
            m_locked[r - WAIT_OBJECT_0] = TRUE;
    } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + n) {
        // When waiting for all, an abandoned result still means that every object was acquired.
        if (bWaitForAll)
            std::fill(m_locked.begin(), m_locked.end(), TRUE);
        else
            m_locked[r - WAIT_ABANDONED_0] = TRUE;
    }
    return r;
}

BOOL CMultiLock::Unlock() {
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_locked[i]) m_locked[i] = !m_objects[i]->Unlock();
    return TRUE;
}

BOOL CMultiLock::Unlock(LONG lCount, LPLONG lPrevCount) {
    BOOL ok = TRUE;
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_locked[i]) {
            m_locked[i] = !m_objects[i]->Unlock(lCount, lPrevCount);
            // Reports FALSE if an object is still held, whereas the plain Unlock returns TRUE
            // regardless.
            if (m_locked[i]) ok = FALSE;
        }
    return ok;
}

BOOL CMultiLock::IsLocked(DWORD dwItem) const { return dwItem < m_locked.size() && m_locked[dwItem]; }
