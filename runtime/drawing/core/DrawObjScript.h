// The Basic code of drawing objects. The code object (CScriptCode) and the
// engine objects belong to the logic layer, which sits above this library:
// it implements IDrawScriptHost and installs it once at start. Without a
// host objects keep no code and fire no script events.
#pragma once

#include "platform/win32/Types.h"
#include "platform/com/Variant.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CDrawObj;
class CPropertyBaseUpdater;
struct IDispatch;
class CDBVariableObj;
class CScriptCode;
namespace markup {
class CMarkupArchive;
}

// The common events of every drawing object; kinds append theirs from
// DRAWEVENT_COUNT on.
enum eDrawObjEvent : int {
    DRAWEVENT_PRESYMBOLLOADING = 0,
    DRAWEVENT_SYMBOLLOADING = 1,
    DRAWEVENT_SYMBOLUNLOADING = 2,
    DRAWEVENT_KEYDOWN = 3,
    DRAWEVENT_KEYPRESS = 4,
    DRAWEVENT_KEYUP = 5,
    DRAWEVENT_DBLCLICK = 6,
    DRAWEVENT_CLICK = 7,
    DRAWEVENT_MOUSEDOWN = 8,
    DRAWEVENT_MOUSEMOVE = 9,
    DRAWEVENT_MOUSEUP = 10,
    DRAWEVENT_MOUSEWHEEL = 11,
    DRAWEVENT_GESTURE = 12,
    DRAWEVENT_CHANGE = 13,
    DRAWEVENT_TOOLTIP = 14,
    DRAWEVENT_SETFOCUS = 15,
    DRAWEVENT_KILLFOCUS = 16,
    DRAWEVENT_TIMER = 17,
    DRAWEVENT_TEXTCHANGING = 18,
    DRAWEVENT_TEXTCHANGED = 19,
    DRAWEVENT_FIRESYNAPSE = 20,
    DRAWEVENT_FIREEXECUTION = 21,
    DRAWEVENT_EXECUTIONPENDING = 22,
    DRAWEVENT_TOPROMOTER = 23,
    DRAWEVENT_EXECUTIONCANCELED = 24,
    DRAWEVENT_SIZE = 25,
    DRAWEVENT_PREPAINT = 26,
    DRAWEVENT_POSTPAINT = 27,
    DRAWEVENT_COUNT = 28
};

// The prototype of a common event, null outside the table.
const char16_t* GetDrawEventPrototype(int index);

class IDrawScriptHost {
public:
    virtual ~IDrawScriptHost() = default;

    // ---- the code object, opaque here
    // Reads the "ScriptCode" element at the archive's level into code (made
    // for owner when null); answers the code, or null when it came out empty
    // (then it is deleted).
    virtual CScriptCode* ReadCodeXML(CDrawObj& owner, CScriptCode* code, markup::CMarkupArchive& ar) = 0;
    virtual void WriteCodeXML(CScriptCode& code, markup::CMarkupArchive& ar) = 0;
    virtual bool IsCodeEmpty(const CScriptCode& code) = 0;
    // A copy of source for owner into target (made when null); null and
    // target deleted when source is null.
    virtual CScriptCode* CopyCode(CDrawObj& owner, CScriptCode* target, const CScriptCode* source) = 0;
    virtual void DeleteCode(CScriptCode* code) = 0;
    // New code holding text, for owner.
    virtual CScriptCode* MakeCode(CDrawObj& owner, const CString& text) = 0;
    virtual const CString& GetCodeText(const CScriptCode& code, int* first, int* second) = 0;
    // The code's per-event cache of handler presence: -1 not asked yet.
    virtual int GetHandlerCache(CScriptCode& code, int index) = 0;
    virtual void SetHandlerCache(CScriptCode& code, int index, bool present) = 0;
    // The full prototypes of the variable-changed handlers, in list order.
    virtual void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) = 0;
    // Drops the variables the code held in use and empties its run tables.
    virtual void EmptyRunTables(CScriptCode& code) = 0;
    // Links the variables of the code's variable-changed handlers, in use
    // with the object as requester; true when one was linked.
    virtual bool BindEventVariables(CDrawObj& object, CScriptCode& code) = 0;

    // ---- the engine objects (used only on the thread of the object's screen)
    // The Basic engine can be created at all.
    virtual bool IsEngineAvailable() = 0;
    // Takes an engine object of the calling thread for object and prepares
    // it; sets object.ScriptObject. Null when that failed.
    virtual void* PrepareScriptObject(CDrawObj& object) = 0;
    // Disables and empties the object's engine object and gives it back to
    // the calling thread; object.ScriptObject becomes null.
    virtual void ReleaseScriptObject(CDrawObj& object) = 0;
    virtual void SetScriptEnabled(CDrawObj& object, bool enabled) = 0;
    // Calls the handler of event index with the arguments by reference
    // (their values may come back changed). False when no handler ran: no
    // engine object, busy answering an error, disabled, no such handler.
    virtual bool CallEventHandler(CDrawObj& object, int index, VARIANT* args, int count) = 0;
    // The variable-changed handler of variable, when the code has one.
    virtual void CallVariableHandler(CDrawObj& object, CDBVariableObj* variable) = 0;
    // Switches the change handler of the variable named name off or on;
    // false when the code has no handler for it.
    virtual bool EnableVariableEvent(CScriptCode& code, const CString& name, bool enable) {
        (void)code, (void)name, (void)enable;
        return false;
    }
    // Deletes the idle engine objects of the calling thread (thread end).
    virtual void FreeThreadObjects() = 0;
    // From any thread: stops the code running now in the engines of thread.
    virtual void StopRunningScripts(DWORD threadId) = 0;
    // The code of the object's engine object runs now.
    virtual bool IsScriptRunning(CDrawObj& object) = 0;

    // ---- the "UIInterface" item of the scripts of objects and screens
    // A new one acting for owner: its object in object and its interface
    // with the creation reference; null without one.
    virtual IDispatch* CreateUIInterface(CPropertyBaseUpdater* owner, void*& object) {
        (void)owner;
        object = nullptr;
        return nullptr;
    }
    // Appends the variables of the object's IL code not in list yet
    // (compiled first when the object has a screen); true when one was.
    virtual bool CollectILVariables(CDrawObj& object, CStringList& list) {
        (void)object, (void)list;
        return false;
    }
    // Closes the long-operation window the object shows.
    virtual void CloseLongOperationDialog(void* object) { (void)object; }
    // Its owner goes: it acts for nobody any more, and the creation
    // reference goes (a script may still hold it).
    virtual void ReleaseUIInterface(void* object, IDispatch* dispatch) { (void)object, (void)dispatch; }
};

void SetDrawScriptHost(IDrawScriptHost* host);
IDrawScriptHost* GetDrawScriptHost();
