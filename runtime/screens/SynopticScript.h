// The Basic code of screens. As for the drawing objects, the code object and
// the engines belong to the logic layer above, which implements
// ISynopticScriptHost and installs it at start; without a host screens keep
// no code and fire no script events.
#pragma once

#include "platform/win32/Types.h"
#include "platform/com/Variant.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CResourceSynoptic;
class CDBVariableObj;
class CScriptCode;
namespace markup {
class CMarkupArchive;
}

// The screen's events, in the order of their prototypes.
inline constexpr int kSynopticEventCount = 20;
const char16_t* GetSynopticEventPrototype(int index);

class ISynopticScriptHost {
public:
    virtual ~ISynopticScriptHost() = default;

    // ---- the code object, opaque here (as IDrawScriptHost's)
    virtual CScriptCode* ReadCodeXML(CResourceSynoptic& screen, CScriptCode* code, markup::CMarkupArchive& ar) = 0;
    virtual CScriptCode* CopyCode(CResourceSynoptic& screen, CScriptCode* target, const CScriptCode* source) = 0;
    virtual void DeleteCode(CScriptCode* code) = 0;
    virtual const CString& GetCodeText(const CScriptCode& code) = 0;
    virtual int GetHandlerCache(CScriptCode& code, int index) = 0;
    virtual void SetHandlerCache(CScriptCode& code, int index, bool present) = 0;
    virtual void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) = 0;

    // ---- run time, on the thread of the screen's view
    // The handled variables resolved in the screen's scope and held in use.
    virtual void StartCode(CResourceSynoptic& screen) = 0;
    // Their links released, the run tables emptied.
    virtual void StopCode(CResourceSynoptic& screen) = 0;
    virtual bool IsHandledVariable(CResourceSynoptic& screen, CDBVariableObj* variable) = 0;
    virtual void PrepareScriptObject(CResourceSynoptic& screen) = 0;
    virtual void ReleaseScriptObject(CResourceSynoptic& screen) = 0;
    // As IDrawScriptHost::CallEventHandler.
    virtual bool CallEventHandler(CResourceSynoptic& screen, int index, VARIANT* args, int count) = 0;
    virtual void CallVariableHandler(CResourceSynoptic& screen, CDBVariableObj* variable) = 0;
    virtual bool IsScriptRunning(CResourceSynoptic& screen) = 0;
    // From any thread: stops the code running in the screens' engines of thread.
    virtual void StopRunningScripts(DWORD threadId) = 0;
    // Deletes the calling thread's idle engines (thread end).
    virtual void FreeThreadObjects() = 0;
};

void SetSynopticScriptHost(ISynopticScriptHost* host);
ISynopticScriptHost* GetSynopticScriptHost();
