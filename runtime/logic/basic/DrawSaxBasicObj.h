// CDrawSaxBasicObj: the engine wrapper that runs the Basic code of one
// drawing object at a time, the per-thread free lists of such wrappers, and
// the drawing objects' script host (IDrawScriptHost) built on them.
#pragma once

#include "runtime/logic/basic/PooledBasicObj.h"

class CDrawObj;

class CDrawSaxBasicObj : public CPooledBasicObj<CDrawSaxBasicObj> {
public:
    CDrawSaxBasicObj();

    // From the pool "DrawScript" when General/DrawScriptHeap is not 0.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static UINT GetLiveCount();

    // Takes an idle wrapper of the calling thread (a new one when there is
    // none) and gives it to owner.
    static CDrawSaxBasicObj* AcquireForObject(CDrawObj* owner);

    void DebugPrint(LPCTSTR text) override;
    void DoEvents() override;
    void ModalDialog(BOOL entering) override;
    void OverrideModalWindowOwner(HWND& owner) override;
    HWND WindowHandle() override;
    SHORT ReadMacro(LPCTSTR name, CString& code) override;
    // Errors of handler calls: stop codes are silent; the rest is raised in
    // the engine, which reports it through ErrorAlert with the engine's line.
    void HandleScriptError(CException* exception);
    // The screen file of the owner, named in the error lines.
    CString GetOwnerCodeFile() const;

    CDrawObj* m_owner = nullptr;
};

// Installs the drawing objects' script host (the application's start, tests).
void InstallDrawScriptHost();
void UninstallDrawScriptHost();
