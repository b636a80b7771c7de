// CInUseNotifier: batching of in-use changes and their delivery to the
// drivers.
#include "platform/platform.h"

#include "runtime/rtdb/InUseNotifier.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/OPCClientLink.h"
#include "runtime/rtdb/ProjectDriver.h"

CInUseNotifier::CInUseNotifier(CDBVariableDoc* database, HANDLE inUseEvent) : m_db(database), m_inUseEvent(inUseEvent) {
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_flushRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_flushDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CInUseNotifier::~CInUseNotifier() {
    Stop();
    for (HANDLE h : {m_stopEvent, m_endedEvent, m_flushRequest, m_flushDone}) CloseHandle(h);
}

bool CInUseNotifier::Start() {
    if (m_thread) return true;
    for (HANDLE h : {m_endedEvent, m_inUseEvent, m_stopEvent, m_flushRequest, m_flushDone}) ResetEvent(h);
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!m_thread) return false;
    SetThreadPriority(m_thread, 3);
    ResumeThread(m_thread);
    return true;
}

void CInUseNotifier::RequestStop() { SetEvent(m_stopEvent); }

void CInUseNotifier::Stop() {
    if (!m_thread) return;
    SetEvent(m_stopEvent);
    WaitForSingleObject(m_endedEvent, INFINITE);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

bool CInUseNotifier::HasEnded() const { return !m_thread || WaitForSingleObject(m_endedEvent, 0) == WAIT_OBJECT_0; }

bool CInUseNotifier::Flush(DWORD timeoutMs) {
    if (!m_thread || HasEnded()) return false;
    ResetEvent(m_flushDone);
    SetEvent(m_flushRequest);
    return WaitForSingleObject(m_flushDone, timeoutMs) == WAIT_OBJECT_0;
}

bool CInUseNotifier::StopRequested() const { return WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0; }

DWORD WINAPI CInUseNotifier::ThreadProc(LPVOID parameter) {
    plat::SetThreadName("shmi-inuse");
    static_cast<CInUseNotifier*>(parameter)->Run();
    return 0;
}

void CInUseNotifier::Run() {
    // Nothing is told before the project has started running.
    while (!m_db->IsProjectStarted()) {
        if (WaitForSingleObject(m_stopEvent, 250) == WAIT_OBJECT_0) break;
    }
    HANDLE waits[] = {m_stopEvent, m_inUseEvent, m_flushRequest};
    while (!StopRequested()) {
        DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        // A batch starts only after half a second without new changes. A stop
        // ends the wait at once instead of after the quiet time.
        HANDLE quiet[] = {m_stopEvent, m_inUseEvent};
        while (WaitForMultipleObjects(2, quiet, FALSE, QuietPeriodMs) == WAIT_OBJECT_0 + 1) {
            ResetEvent(m_inUseEvent);
            if (WaitForSingleObject(m_stopEvent, 50) == WAIT_OBJECT_0) break;
        }
        // A flush asked for by now covers every change queued before it, and
        // all of those are in the map: it is answered after this batch. One
        // asked for during the batch waits for the next.
        const bool answer = WaitForSingleObject(m_flushRequest, 0) == WAIT_OBJECT_0;
        if (answer) ResetEvent(m_flushRequest);
        bool stop = false;
        for (;;) {
            if (StopRequested()) {
                stop = true;
                break;
            }
            CDBVariableObj* variable = m_db->TakePendingInUse();
            if (!variable) break;
            Deliver(variable);
        }
        if (stop) break;
        if (COPCClientLinkPin client(m_db); client) client->InUseBatchDone();
        if (answer) SetEvent(m_flushDone);
    }
    m_db->DiscardPendingInUse();
    SetEvent(m_flushDone);
    SetEvent(m_endedEvent);
}

void CInUseNotifier::Deliver(CDBVariableObj* variable) {
    CDBVariableObj* root = variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    // The state now, not the one queued: a release and a new mark before
    // delivery tell "in use".
    const BOOL inUse = variable->InUseCount > 0;
    LeaveCriticalSection(&root->InUseLock);

    // The names a driver may know the variable by.
    const CString name = variable->GetFullName();
    CString previous;
    if (m_db->EnableRenamingMng) {
        CString former;
        if (variable->StructParent) {
            if (m_db->RenamedVariablesReverse.Lookup(variable->StructParent->Name, former))
                previous = former + u":" + variable->Name;
        } else if (m_db->RenamedVariablesReverse.Lookup(variable->Name, former)) {
            previous = former;
        }
    }
    CString childName = name, childPrevious = previous;
    if (!m_db->ChildProjectName.IsEmpty()) {
        childName = m_db->ChildProjectName + u"\\" + name;
        if (!previous.IsEmpty()) childPrevious = m_db->ChildProjectName + u"\\" + previous;
    }

    m_db->ConnectDynamicForInUse(variable, inUse);

    if (COPCClientLinkPin client(m_db); client) {
        const CString names[] = {name, previous, childName != name ? childName : CString(),
                                 childPrevious != previous ? childPrevious : CString()};
        client->VariableInUse(names, 4, inUse);
    }

    for (POSITION pos = m_db->Drivers.GetHeadPosition(); pos;) {
        if (StopRequested()) return;
        IProjectDriver* driver = m_db->Drivers.GetNext(pos);
        driver->CallVariableInUse(name, inUse);
        if (childName != name) driver->CallVariableInUse(childName, inUse);
        if (!previous.IsEmpty()) {
            driver->CallVariableInUse(previous, inUse);
            if (childPrevious != previous) driver->CallVariableInUse(childPrevious, inUse);
        }
    }
}
