// CSynopticBasicObj: the engine wrapper that runs the Basic code of one
// screen at a time, the per-thread pools of such wrappers (apart from the
// drawing objects'), and the screens' script host (ISynopticScriptHost).
#pragma once

#include "runtime/logic/basic/PooledBasicObj.h"

class CResourceSynoptic;

class CSynopticBasicObj : public CPooledBasicObj<CSynopticBasicObj> {
public:
    // An idle wrapper of the calling thread (a new one when there is none),
    // given to owner with its caption set.
    static CSynopticBasicObj* Acquire(CResourceSynoptic* owner);

    void DebugPrint(LPCTSTR text) override;
    void DebugTrace(LPCTSTR text) override;
    void DoEvents() override;
    void ModalDialog(BOOL entering) override;
    void OverrideModalWindowOwner(HWND& owner) override;
    void Pending() override;
    HWND WindowHandle() override;
    SHORT ReadMacro(LPCTSTR name, CString& code) override;
    void HandleScriptError(CException* exception);
    // The owner's screen file, named in the error lines.
    CString GetOwnerCodeFile() const;

    CResourceSynoptic* m_owner = nullptr;
    bool m_keyboard = false;
};

// Deletes the calling thread's idle wrappers (thread end).
void ReleaseThreadScreenScripts();

void InstallSynopticScriptHost();
void UninstallSynopticScriptHost();
