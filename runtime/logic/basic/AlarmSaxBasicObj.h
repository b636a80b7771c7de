// CAlarmSaxBasicObj: the engine wrapper that runs the Basic code of an alarm
// threshold, and the per-thread pool of such engines. Engines belong to the
// thread that made them, and threshold code runs on the alarm script thread,
// so a threshold takes a set-up engine from its thread's pool and the thread
// puts it back, disabled and emptied, when the threshold lets go; a thread's
// idle engines are deleted when it ends.
#pragma once

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include <atomic>
#include <list>
#include <map>

class CAlarmThresholdObject;
class CDBVariableObj;

class CAlarmSaxBasicObj : public CWW_BasicNoUIObj {
public:
    CAlarmSaxBasicObj();
    ~CAlarmSaxBasicObj() override;

    // From the pool "AlarmSaxBasicObj" when General/AlarmScriptHeap is not 0
    // (message 8500 and a memory exception past the limit).
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static UINT GetLiveCount();
    static UINT GetPeakCount();

    // The fields as a fresh take from the pool has them, for owner.
    void Reset(CAlarmThresholdObject* owner);
    // Releases the handler objects of both maps.
    void ReleaseHandlers();

    void Begin() override;
    void DebugPrint(LPCTSTR text) override;
    void DebugTrace(LPCTSTR text) override;
    void DoEvents() override;
    void End() override;
    void ErrorAlert() override;
    void ModalDialog(BOOL entering) override;
    void OverrideModalWindowOwner(HWND& owner) override;
    void Pause() override;
    void Pending() override;
    void Resume() override;
    HWND WindowHandle() override;
    SHORT ReadMacro(LPCTSTR name, CString& code) override;
    void HandleDispatchException(CException* exception) override;

    BYTE m_reserved1 = 0;
    // Targets of Debug.Print output: 1 printer, 2 historical log, 4 output
    // window; 0 prints nothing.
    WORD m_outputTargets = 0;
    BYTE m_reserved2 = 0;
    std::atomic<bool> m_running{false};
    bool m_paused = false;
    bool m_inErrorAlert = false;
    bool m_flag = true;
    bool m_uiFreeDefault = false;
    bool m_modalDialog = false;
    // DoEvents pumps the thread's messages.
    bool m_uiFree = false;
    std::map<int, COleDispatchDriver> m_eventHandlers;
    std::map<CDBVariableObj*, COleDispatchDriver> m_variableHandlers;
    UINT m_escapeCount = 0;
    CAlarmThresholdObject* m_owner = nullptr;
    // Lines the owner put in front of the user's code.
    SHORT m_lineOffset = 1;
};

// Takes an engine from the calling thread's pool, making and setting up a
// new one when the pool is empty. Never null (a full pool throws).
CAlarmSaxBasicObj* AcquireThreadAlarmScriptObject(CAlarmThresholdObject* owner);
// The calling thread's free list, created empty on first use. An engine is
// given back disabled, with its code cleared, appended at the end.
std::list<CAlarmSaxBasicObj*>& GetThreadAlarmScriptPool();
// Deletes the calling thread's idle engines and forgets its pool; nothing
// for a thread that never took one.
void ReleaseThreadBasicObjects();
// Whether the calling thread has a pool entry (tests).
bool HasThreadAlarmScriptPool();

// The log-on request for the Administrator level (1023) that the Escape-key
// release asks for while password management is on; installed by the
// application. Without one the release is refused under password management.
void SetAlarmScriptAdministratorLogOn(BOOL (*logOn)(CAlarmThresholdObject& owner));
