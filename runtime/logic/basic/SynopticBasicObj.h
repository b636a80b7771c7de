// CSynopticBasicObj: the engine wrapper that runs the Basic code of one
// screen at a time, the per-thread pools of such wrappers (apart from the
// drawing objects'), and the screens' script host (ISynopticScriptHost).
#pragma once

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include <list>
#include <map>

class CResourceSynoptic;
class CDBVariableObj;

class CSynopticBasicObj : public CWW_BasicNoUIObj {
public:
    CSynopticBasicObj() = default;
    ~CSynopticBasicObj() override;

    // An idle wrapper of the calling thread (a new one when there is none),
    // given to owner with its caption set.
    static CSynopticBasicObj* Acquire(CResourceSynoptic* owner);
    // Back into the calling thread's pool, disabled and emptied.
    void ReleaseToThread();
    // From any thread: stops the code running in the wrappers of threadId.
    static void StopRunningScripts(DWORD threadId);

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
    void HandleScriptException(CException* exception);

    std::map<int, COleDispatchDriver*> m_eventHandlers;
    std::map<CDBVariableObj*, COleDispatchDriver*> m_variableHandlers;
    CResourceSynoptic* m_owner = nullptr;
    WORD m_outputTargets = 0;
    SHORT m_lineOffset = 1;
    bool m_inHandler = false, m_keyboard = false, m_running = false, m_paused = false, m_busy = false;
    bool m_pumping = false, m_pumpingPreset = false, m_modal = false;
};

// The calling thread's pool, created on first use.
std::list<CSynopticBasicObj*>& GetThreadScreenScripts();
// Deletes the calling thread's idle wrappers (thread end).
void ReleaseThreadScreenScripts();

void InstallSynopticScriptHost();
void UninstallSynopticScriptHost();
