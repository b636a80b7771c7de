// CDrawSaxBasicObj: the engine wrapper that runs the Basic code of one
// drawing object at a time, the per-thread free lists of such wrappers, and
// the drawing objects' script host (IDrawScriptHost) built on them.
#pragma once

#include "runtime/logic/basic/BasicEngineWrapper.h"

#include <map>

class CDrawObj;
class CDBVariableObj;

// A script's DoEvents: paint first, then input, then the rest up to WM_SYSCOMMAND.
void PumpScriptMessages();
// The error of an object's or a screen's script on the script page, its line
// in the user's numbering; a cancel by the user only re-enables the engine.
// Code that does not compile runs nothing at all, so its error also goes to
// the output window when the code's own output targets leave it out.
void ReportScriptErrorAlert(CWW_BasicNoUIObj& engine, bool& busy, SHORT lineOffset, WORD& outputTargets);

class CDrawSaxBasicObj : public CWW_BasicNoUIObj {
public:
    CDrawSaxBasicObj();
    ~CDrawSaxBasicObj() override;

    // From the pool "DrawScript" when General/DrawScriptHeap is not 0.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static UINT GetLiveCount();

    // Takes an idle wrapper of the calling thread (a new one when there is
    // none) and gives it to owner.
    static CDrawSaxBasicObj* AcquireForObject(CDrawObj* owner);
    // Back into the calling thread's free list, disabled and emptied.
    void ReleaseToThread();
    // Deletes the calling thread's idle wrappers (thread end).
    static void FreeThreadObjects();
    static size_t GetThreadFreeCount();
    // From any thread: stops the code running in the wrappers of threadId.
    static void StopRunningScripts(DWORD threadId);

    void Begin() override;
    void DebugPrint(LPCTSTR text) override;
    void DoEvents() override;
    void End() override;
    void ErrorAlert() override;
    void ModalDialog(BOOL entering) override;
    void OverrideModalWindowOwner(HWND& owner) override;
    void Pause() override;
    void Resume() override;
    HWND WindowHandle() override;
    SHORT ReadMacro(LPCTSTR name, CString& code) override;
    // Errors of handler calls: stop codes are silent; the rest is raised in
    // the engine, which reports it through ErrorAlert with the engine's line.
    void HandleScriptError(CException* exception);

    std::map<int, COleDispatchDriver*> m_eventHandlers;
    std::map<CDBVariableObj*, COleDispatchDriver*> m_variableHandlers;
    CDrawObj* m_owner = nullptr;
    // 4 output window, 2 historical log, 1 printer.
    WORD m_outputTargets = 0;
    SHORT m_lineOffset = 1;
    bool m_inHandler = false, m_running = false, m_paused = false, m_busy = false;
    bool m_pumping = false, m_pumpingPreset = false, m_modal = false;
};

// Method 1 of a handler object with every argument by reference (their
// values come back changed); an exception of the code comes back in error
// as the framework's dispatch exception, which the caller deletes.
HRESULT CallScriptHandlerByReference(IDispatch* handler, VARIANT* args, int count, CException*& error);

// Installs the drawing objects' script host (the application's start, tests).
void InstallDrawScriptHost();
void UninstallDrawScriptHost();
