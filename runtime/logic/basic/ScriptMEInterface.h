// CScriptMEInterface: the automation object through which a running script
// sees itself (interface IScriptMEInterface): its run parameters, instance
// number, execution settings, user and stop request, and the global script
// lock with which scripts exclude each other.
//
// The global script lock belongs to one script at a time, not to a thread:
// scripts of the shared script thread exclude each other as well. A script
// may enter it several times and leaves it as often; whatever it still holds
// when it ends, fails or leaves a handler by an exception is released for it
// (ReleaseGlobalLock), so no finished script keeps the others waiting.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

class CScriptExecuter;

// {DEEFA9E0-4EAF-40FE-9E2A-E64973A2087E}
DEFINE_GUID(IID_IScriptMEInterface, 0xDEEFA9E0, 0x4EAF, 0x40FE, 0x9E, 0x2A, 0xE6, 0x49, 0x73, 0xA2, 0x08, 0x7E);

class CScriptMEInterface : public CCmdTarget {
    DECLARE_DYNAMIC(CScriptMEInterface)
public:
    explicit CScriptMEInterface(CScriptExecuter* executer);
    ~CScriptMEInterface() override;

    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IScriptMEInterface"; }

    // The executer goes: every member answers its empty value from now on.
    void Detach();
    bool HoldsGlobalLock() const { return m_nGlobalLockDepth > 0; }
    // Leaves every entry this script still holds; the number left.
    LONG ReleaseGlobalLock();

    // ---- Members.
    BSTR GetParameter(SHORT index);
    BOOL HasPreviousInstance();
    ULONG GetInstanceNumber();
    BOOL EnterGlobalCriticalSection(LONG timeout);
    BOOL LeaveGlobalCriticalSection();
    BOOL ShowDebuggerWnd();
    ULONG GetSyncroScriptTimeout();
    void SetSyncroScriptTimeout(ULONG value);
    BYTE GetThreadPriority();
    void SetThreadPriority(BYTE value);
    BSTR GetStatusVariable();
    void SetStatusVariable(LPCTSTR value);
    ULONG GetMaxInstances();
    void SetMaxInstances(ULONG value);
    ULONG GetSleepExecution();
    void SetSleepExecution(ULONG value);
    BOOL RunningOnServerSide();
    BOOL GetRunAtServer();
    BOOL GetUseUIInterface();
    BOOL GetSeparateThread();
    BOOL GetUseOwnTrace();
    BOOL GetModalDialog();
    void SetReadOnlyBool(BOOL value);
    LPDISPATCH GetCurrentUser();
    BOOL IsStopping();

    DECLARE_DISPATCH_MAP()

private:
    CScriptExecuter* m_pExecuter;
    LONG m_nGlobalLockDepth = 0;
};

// The process-wide script lock (tests and diagnostics): the object that
// holds it, or null.
const void* GetGlobalScriptLockOwner();
