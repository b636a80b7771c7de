// The script's own automation object and the global script lock.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptMEInterface.h"

#include "platform/com/OleException.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterThread.h"
#include "runtime/logic/basic/ScriptResource.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// Owned by one ME object (one script) at a time, entered as often as it
// likes; a count per owner keeps enter and leave balanced.
struct GlobalScriptLock {
    // Guards the fields below and the depth counts of the ME objects. It is held only while they
    // are read or changed, never while a script is inside its global section; what a script holds
    // there is expressed by owner and depth.
    std::mutex lock;
    std::condition_variable released;
    // Used for comparison by address only and never followed, so the lock needs to know nothing of
    // the object's type.
    const void* owner = nullptr;
    // Follows the owner's own m_nGlobalLockDepth: both rise and fall together, and at 0 the owner
    // is null again.
    LONG depth = 0;
};

GlobalScriptLock& TheLock() {
    // Built on the first call, which C++ makes thread-safe, so no start-up order between source
    // files matters.
    static GlobalScriptLock instance;
    return instance;
}
}  // namespace

// The answer is a snapshot: the owner may have changed by the time the caller looks at it.
const void* GetGlobalScriptLockOwner() {
    GlobalScriptLock& g = TheLock();
    std::lock_guard guard(g.lock);
    return g.owner;
}

IMPLEMENT_DYNAMIC(CScriptMEInterface, CCmdTarget)

BEGIN_DISPATCH_MAP(CScriptMEInterface, CCmdTarget)
DISP_FUNCTION_ID(CScriptMEInterface, "GetParameter", 1, GetParameter, VT_BSTR, VTS_I2)
DISP_FUNCTION_ID(CScriptMEInterface, "HasPreviousInstance", 2, HasPreviousInstance, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CScriptMEInterface, "GetInstanceNumber", 3, GetInstanceNumber, VT_UI4, VTS_NONE)
DISP_FUNCTION_ID(CScriptMEInterface, "EnterGlobalCriticalSection", 4, EnterGlobalCriticalSection, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CScriptMEInterface, "LeaveGlobalCriticalSection", 5, LeaveGlobalCriticalSection, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CScriptMEInterface, "ShowDebuggerWnd", 6, ShowDebuggerWnd, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "SyncroScriptTimeout", 7, GetSyncroScriptTimeout, SetSyncroScriptTimeout,
                    VT_UI4)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "ThreadPriority", 8, GetThreadPriority, SetThreadPriority, VT_UI1)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "StatusVariable", 9, GetStatusVariable, SetStatusVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "MaxInstances", 10, GetMaxInstances, SetMaxInstances, VT_UI4)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "SleepExecution", 11, GetSleepExecution, SetSleepExecution, VT_UI4)
DISP_FUNCTION_ID(CScriptMEInterface, "RunningOnServerSide", 12, RunningOnServerSide, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "RunAtServer", 13, GetRunAtServer, SetReadOnlyBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "UseUIInterface", 14, GetUseUIInterface, SetReadOnlyBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "SeparateThread", 15, GetSeparateThread, SetReadOnlyBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "UseOwnTrace", 16, GetUseOwnTrace, SetReadOnlyBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CScriptMEInterface, "ModalDialog", 17, GetModalDialog, SetReadOnlyBool, VT_BOOL)
DISP_FUNCTION_ID(CScriptMEInterface, "GetCurrentUser", 18, GetCurrentUser, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CScriptMEInterface, "IsStopping", 19, IsStopping, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

CScriptMEInterface::CScriptMEInterface(CScriptExecuter* executer) : m_pExecuter(executer) { EnableAutomation(); }

// An object destroyed while it is the owner would leave its address in the lock and keep the other
// scripts waiting.
CScriptMEInterface::~CScriptMEInterface() { ReleaseGlobalLock(); }

BOOL CScriptMEInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_IScriptMEInterface;
    return TRUE;
}

// The lock is given back first, then the link is cut. With a null executer
// EnterGlobalCriticalSection refuses, so the object cannot become owner again afterwards.
void CScriptMEInterface::Detach() {
    ReleaseGlobalLock();
    m_pExecuter = nullptr;
}

LONG CScriptMEInterface::ReleaseGlobalLock() {
    GlobalScriptLock& g = TheLock();
    std::lock_guard guard(g.lock);
    // The count is kept for the return value before it is cleared. A script that entered three
    // times and left once has 2 here: the lock's depth falls from 2 to 0, the owner is cleared and
    // 2 is returned.
    const LONG released = m_nGlobalLockDepth;
    if (released > 0 && g.owner == this) {
        g.depth -= released;
        if (g.depth <= 0) {
            g.depth = 0;
            g.owner = nullptr;
            // Wakes every waiter; each tests the owner again under the mutex, so one gets the lock
            // and the rest go back to waiting.
            g.released.notify_all();
        }
    }
    m_nGlobalLockDepth = 0;
    return released;
}

// Cuts one item out of the comma-separated parameters, counted from 0. With "a,,c" index 0 gives
// "a", index 1 the empty text between the commas, and index 2 "c". Blanks are not trimmed and
// quotes have no meaning.
BSTR CScriptMEInterface::GetParameter(SHORT index) {
    CString item;
    if (m_pExecuter && index >= 0) {
        const CString& text = m_pExecuter->Parameters;
        int start = 0;
        for (int n = 0;; ++n) {
            const int comma = text.Find(u',', start);
            if (n == index) {
                item = comma < 0 ? text.Mid(start) : text.Mid(start, comma - start);
                break;
            }
            // The last item has been passed, so the index is too high and the item stays empty, as
            // it does for a negative index.
            if (comma < 0) break;
            start = comma + 1;
        }
    }
    // The new string belongs to the caller, who frees it. With nothing found it is a string of
    // length 0, not null.
    return SysAllocString(item.GetString());
}

BOOL CScriptMEInterface::HasPreviousInstance() { return m_pExecuter && m_pExecuter->InstanceNumber != 0; }

ULONG CScriptMEInterface::GetInstanceNumber() { return m_pExecuter ? m_pExecuter->InstanceNumber : 0; }

// Takes the lock, or enters it once more when this script has it already. A timeout of -1 waits
// without limit. Other values are tested after each slice, so they are coarse: 250 gives up at
// about 300 ms, and 0 still waits one slice of up to 100 ms when the lock is taken.
BOOL CScriptMEInterface::EnterGlobalCriticalSection(LONG timeout) {
    if (!m_pExecuter) return FALSE;
    GlobalScriptLock& g = TheLock();
    std::unique_lock guard(g.lock);
    const auto start = std::chrono::steady_clock::now();
    auto available = [&] { return g.owner == nullptr || g.owner == this; };
    while (!available()) {
        // Waits in slices, so that a script asked to stop does not stay
        // blocked here even without a time-out.
        if (m_pExecuter->StopRequested) return FALSE;
        // Waiting frees the mutex, without which the owner could not leave. A notification ends
        // the slice early, and a wake-up without cause does no harm because the loop tests again.
        g.released.wait_for(guard, std::chrono::milliseconds(100));
        // The owner is tested once more before giving up, so a lock that came free in the last
        // slice is still taken after the time has run out.
        if (timeout != -1 && !available() &&
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(DWORD(timeout)))
            return FALSE;
    }
    // The mutex has been held since the successful test, so no other script can get in between the
    // test and this assignment.
    g.owner = this;
    ++g.depth;
    ++m_nGlobalLockDepth;
    return TRUE;
}

BOOL CScriptMEInterface::LeaveGlobalCriticalSection() {
    GlobalScriptLock& g = TheLock();
    std::lock_guard guard(g.lock);
    // A leave without a matching enter, or by a script that is not the owner, changes nothing and
    // answers FALSE.
    if (m_nGlobalLockDepth <= 0 || g.owner != this) return FALSE;
    --m_nGlobalLockDepth;
    // Only the last leave frees the lock: after two enters the first leave brings the depth to 1
    // and the others keep waiting.
    if (--g.depth <= 0) {
        g.depth = 0;
        g.owner = nullptr;
        g.released.notify_all();
    }
    return TRUE;
}

BOOL CScriptMEInterface::ShowDebuggerWnd() { return FALSE; }

ULONG CScriptMEInterface::GetSyncroScriptTimeout() {
    return m_pExecuter ? m_pExecuter->Resource->SyncroScriptTimeout : 0;
}

// Writes straight into the resource of the executer, so the new value is what the getter returns
// next. Once detached, the value is dropped without an error.
void CScriptMEInterface::SetSyncroScriptTimeout(ULONG value) {
    if (m_pExecuter) m_pExecuter->Resource->SyncroScriptTimeout = value;
}

BYTE CScriptMEInterface::GetThreadPriority() {
    return m_pExecuter ? BYTE(m_pExecuter->Resource->ThreadPriority & 0xFF) : 0;
}

void CScriptMEInterface::SetThreadPriority(BYTE value) {
    if (value > enum_stp_abovenormal) SetNotSupported();
    if (!m_pExecuter) return;
    if (CScriptExecuterThread* thread = m_pExecuter->Thread) thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    m_pExecuter->Resource->ThreadPriority = value;
}

BSTR CScriptMEInterface::GetStatusVariable() {
    return SysAllocString(m_pExecuter ? m_pExecuter->Resource->StatusVariable.GetString() : u"");
}

// The property has a setter only so that an assignment from a script raises the automation error
// for read-only properties.
void CScriptMEInterface::SetStatusVariable(LPCTSTR) { SetNotSupported(); }

ULONG CScriptMEInterface::GetMaxInstances() { return m_pExecuter ? m_pExecuter->Resource->MaxInstances : 0; }

void CScriptMEInterface::SetMaxInstances(ULONG value) {
    if (m_pExecuter) m_pExecuter->Resource->MaxInstances = value;
}

ULONG CScriptMEInterface::GetSleepExecution() { return m_pExecuter ? m_pExecuter->Resource->SleepExecution : 0; }

void CScriptMEInterface::SetSleepExecution(ULONG value) {
    if (m_pExecuter) m_pExecuter->Resource->SleepExecution = value;
}

BOOL CScriptMEInterface::RunningOnServerSide() { return TRUE; }

BOOL CScriptMEInterface::GetRunAtServer() { return m_pExecuter && m_pExecuter->Resource->RunAtServer; }
BOOL CScriptMEInterface::GetUseUIInterface() { return m_pExecuter && m_pExecuter->Resource->UseUIInterface; }
BOOL CScriptMEInterface::GetSeparateThread() { return m_pExecuter && m_pExecuter->Resource->SeparateThread; }
BOOL CScriptMEInterface::GetUseOwnTrace() { return m_pExecuter && m_pExecuter->Resource->UseOwnTrace; }
BOOL CScriptMEInterface::GetModalDialog() { return m_pExecuter && m_pExecuter->Resource->ModalDialogs; }

// Shared by the five yes/no settings in the dispatch map; the value is ignored because each
// assignment is refused.
void CScriptMEInterface::SetReadOnlyBool(BOOL) { SetNotSupported(); }

LPDISPATCH CScriptMEInterface::GetCurrentUser() {
    IDispatch* user = m_pExecuter ? m_pExecuter->GetUser() : nullptr;
    // A returned dispatch pointer is released by its receiver, so it needs a reference of its own;
    // without it the executer's reference would be used up.
    if (user) user->AddRef();
    return user;
}

// Lets a long loop in a script ask whether it should end by itself. It reads the same flag that
// breaks off the wait for the global lock.
BOOL CScriptMEInterface::IsStopping() { return m_pExecuter && m_pExecuter->StopRequested; }
