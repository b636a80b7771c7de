// The drawing objects' Basic engines: one wrapper per object while it runs
// code, kept afterwards in its thread's free list for the next object of
// that thread, and the script host through which the drawing library reaches
// the code and the engines.
#include "platform/platform.h"

#include "runtime/logic/basic/DrawSaxBasicObj.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/objects/CodeFile.h"
#include "runtime/logic/objects/UIInterface.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ScreenProject.h"

#include <mutex>

namespace {

// Runs the Basic code of drawing objects on pooled engine wrappers and gives the drawing library a
// host through which it prepares, calls and releases them. PrepareScriptObject takes a wrapper
// from the calling thread's list, stores it in the object's ScriptObject, and loads extensions,
// code and handlers into it. CallEventHandler and CallVariableHandler then find the engine through
// that pointer, so preparation has to come before any call. ReleaseScriptObject clears the pointer
// and returns the wrapper to the list. Engine callbacks such as DebugPrint and ModalDialog act on
// the current owner and behave differently for client copies.
constexpr UINT IDS_SCRIPT_ERROR = 365;

void RegisterDrawScriptStrings() {
    static std::once_flag once;
    static const StringResource strings[] = {
        {IDS_SCRIPT_ERROR, u"Error executing Basic Script '%s' (line %d, offset %d) : \n\n\n\t%s"},
    };
    // The array is static, so the lambda can use it without a capture. Each wrapper's constructor
    // comes through here, and the once_flag lets only the first one register the strings.
    std::call_once(once, [] { RegisterStringResources(strings); });
}

// One line in front of the object's code, so that the engine's line less
// the line offset is the line as the user wrote it.
const char16_t kCodeHeader[] = u"' object script\r\n";

CFixedHeapClass& DrawScriptHeap() {
    // Built on first use, so the heap exists before the first wrapper is allocated, whatever the
    // order in which static objects are initialised.
    static CFixedHeapClass heap(u"DrawScript", false, 16551);
    return heap;
}

// The cast is unchecked: ScriptObject must hold null or the wrapper that PrepareScriptObject put
// there.
CDrawSaxBasicObj* EngineOf(CDrawObj& object) { return static_cast<CDrawSaxBasicObj*>(object.ScriptObject); }

// Returns null when there is no screen project host or the object has no project. The preparation
// steps accept that null and then leave out the database objects and the links to used variables.
CDBVariableDoc* DatabaseOf(CDrawObj& object) {
    IScreenProject* host = GetScreenProject();
    CWdeDoc* project = object.GetProjectDoc();
    return host && project ? host->GetDatabase(project) : nullptr;
}

bool IsClientCopy(CDrawObj* object) { return object && object->GetScreen() && object->GetScreen()->IsClientCopy(); }

}  // namespace

// ---- the wrapper ---------------------------------------------------------------------------

CDrawSaxBasicObj::CDrawSaxBasicObj() { RegisterDrawScriptStrings(); }

void* CDrawSaxBasicObj::operator new(size_t size) {
    CFixedHeapClass& heap = DrawScriptHeap();
    // The limit is read from the settings only while no wrapper is alive, so a changed setting
    // takes effect at the first allocation after the last wrapper has gone.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawScriptHeap);
    return heap.Allocate(size);
}

void CDrawSaxBasicObj::operator delete(void* p) {
    if (p) DrawScriptHeap().Release(p);
}

UINT CDrawSaxBasicObj::GetLiveCount() { return DrawScriptHeap().LiveCount(); }

CDrawSaxBasicObj* CDrawSaxBasicObj::AcquireForObject(CDrawObj* owner) {
    CDrawSaxBasicObj* engine = TakeFromThread();
    engine->m_owner = owner;
    // The caption is the object's name, which error reports later read back from the engine. A
    // failure to set it is swallowed, so the caller still gets a usable wrapper.
    if (owner) {
        CString name, type;
        owner->GetObjectInfo(name, type, TRUE);
        try {
            engine->SetCaption(name);
        } catch (CException* e) {
            e->Delete();
        }
    }
    return engine;
}

// With no output target the text is dropped. Text from a client copy is queued on its screen;
// other text goes to the project's system log with the target bits chosen in the code.
void CDrawSaxBasicObj::DebugPrint(LPCTSTR text) {
    if (!m_outputTargets || !m_owner) return;
    if (IsClientCopy(m_owner)) {
        m_owner->GetScreen()->QueueClientErrorMessage(CString(text));
        return;
    }
    if (IProjectLink* link = GetProjectLink())
        if (CWdeDoc* project = m_owner->GetProjectDoc())
            link->AddSysLogMessage(project, CString(text), m_outputTargets);
}

void CDrawSaxBasicObj::DoEvents() {
    // A wrapper with an owner handles messages only while m_pumping is set; one without an owner
    // always does. Without this test, a script calling DoEvents could let other messages run in
    // the middle of its handler.
    if (!m_pumping && m_owner) return;
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    PumpScriptMessages();
}

CString CDrawSaxBasicObj::GetOwnerCodeFile() const { return GetCodeFileOf(m_owner); }

// The exception stays the caller's, who must still delete it, as PrepareScriptObject does after
// this call.
void CDrawSaxBasicObj::HandleScriptError(CException* exception) {
    if (!exception || IsBasicStopException(exception) || !m_owner) return;
    RaiseUnshifted(exception);
}

void CDrawSaxBasicObj::ModalDialog(BOOL entering) {
    // The flag is recorded for client copies too; only the work on the main window below is
    // skipped for them.
    m_modal = entering != FALSE;
    if (!m_owner || IsClientCopy(m_owner)) return;
    if (CWnd* main = AfxGetMainWnd()) main->EnableWindow(!entering);
    // WM_CANCELMODE makes the focused window give up a mouse capture or similar mode before the
    // dialog takes over.
    if (entering)
        if (HWND focus = GetFocus()) SendMessage(focus, WM_CANCELMODE, 0, 0);
}

void CDrawSaxBasicObj::OverrideModalWindowOwner(HWND& owner) {
    // Cleared first, so a client copy or a wrapper without an owner leaves the dialog with no
    // owner window.
    owner = nullptr;
    if (!m_owner || IsClientCopy(m_owner)) return;
    CWnd* main = AfxGetMainWnd();
    owner = main ? main->GetSafeHwnd() : nullptr;
}

// Unlike OverrideModalWindowOwner, a wrapper without an owner gets the main window here. With an
// owner the two agree, so a client copy gets null.
HWND CDrawSaxBasicObj::WindowHandle() {
    HWND owner = nullptr;
    if (m_owner) {
        OverrideModalWindowOwner(owner);
        return owner;
    }
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

// Returns 0 when the code was found and 1 otherwise, and writes to code only on success. The name
// must start with an asterisk, which is cut off for the lookup: "*Init" searches for "Init".
SHORT CDrawSaxBasicObj::ReadMacro(LPCTSTR name, CString& code) {
    if (!name || name[0] != u'*' || !m_owner) return 1;
    CString text;
    if (!LookupScriptResourceCode(m_owner->GetProjectDoc(), CString(name + 1), text)) return 1;
    code = text;
    return 0;
}

// ---- the drawing objects' script host ---------------------------------------------------------

namespace {

class CDrawScriptHost : public IDrawScriptHost {
public:
    CScriptCode* ReadCodeXML(CDrawObj& owner, CScriptCode* code, markup::CMarkupArchive& ar) override {
        return scripthost::ReadCode(&owner, code, ar);
    }
    void WriteCodeXML(CScriptCode& code, markup::CMarkupArchive& ar) override { code.SerializeXML(ar); }
    bool IsCodeEmpty(const CScriptCode& code) override { return code.IsEmpty() != FALSE; }
    CScriptCode* CopyCode(CDrawObj& owner, CScriptCode* target, const CScriptCode* source) override {
        return scripthost::CopyCode(&owner, target, source);
    }
    void DeleteCode(CScriptCode* code) override { delete code; }
    // The new code belongs to the caller and is freed through DeleteCode.
    CScriptCode* MakeCode(CDrawObj& owner, const CString& text) override {
        auto* code = new CScriptCode(&owner);
        code->Code = text;
        return code;
    }
    // The reference points into the code object and is valid only as long as that object lives.
    // Either selection pointer may be null when the caller does not need it.
    const CString& GetCodeText(const CScriptCode& code, int* first, int* second) override {
        if (first) *first = static_cast<int>(code.StartSel);
        if (second) *second = static_cast<int>(code.SelLength);
        return code.Code;
    }
    int GetHandlerCache(CScriptCode& code, int index) override { return scripthost::GetHandlerCache(code, index); }
    void SetHandlerCache(CScriptCode& code, int index, bool present) override {
        scripthost::SetHandlerCache(code, index, present);
    }
    void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) override {
        scripthost::GetVariableHandlerPrototypes(code, list);
    }
    void EmptyRunTables(CScriptCode& code) override { scripthost::EmptyRunTables(code); }
    // Returns true when at least one event variable was found, even if its link already existed.
    // Names the object cannot resolve are skipped.
    bool BindEventVariables(CDrawObj& object, CScriptCode& code) override {
        bool linked = false;
        for (POSITION p = code.EventVariables.GetHeadPosition(); p;) {
            CVariableChangedObj* entry = code.EventVariables.GetNext(p);
            BYTE bit = 255;
            CDBVariableObj* variable = object.GetVariable(entry->VariableName, bit);
            if (!variable) continue;
            linked = true;
            // One link per variable: a second entry for the same variable still counts as found,
            // but makes no second link and takes no second use.
            if (code.VariableLinks.count(variable)) continue;
            auto* link = new CDBVariablePlusBit(variable, bit);
            link->AcquireInUse(&object);
            code.VariableLinks[variable] = link;
        }
        return linked;
    }

    bool IsEngineAvailable() override { return true; }

    // Returns null when the object has no code or no working engine could be had. Once the wrapper
    // is attached it is returned even if a later step throws: the error is reported, the remaining
    // steps are skipped, and the wrapper stays with the object until ReleaseScriptObject.
    void* PrepareScriptObject(CDrawObj& object) override {
        CScriptCode* code = object.Script;
        if (!code) return nullptr;
        CDrawSaxBasicObj* engine = nullptr;
        try {
            engine = CDrawSaxBasicObj::AcquireForObject(&object);
        } catch (CException* e) {
            e->Delete();
            return nullptr;
        }
        if (!engine->HasEngine()) {
            engine->ReleaseToThread();
            return nullptr;
        }
        // Attached before the code is loaded, so that calls arriving for this object during
        // loading already find its engine.
        object.ScriptObject = engine;
        CDBVariableDoc* database = DatabaseOf(object);
        try {
            engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
            scripthost::AddDatabaseExtensions(*engine, *code, database, &object);
            CPtrArray dispatches;
            CStringArray names, eventNames;
            object.GetAutomationInfo(dispatches, names, eventNames);
            scripthost::AddNamedObjects(*engine, dispatches, names);
            // The object itself is left out of the symbols, since its own interfaces were added
            // just above.
            if (object.Screen) scripthost::AddSymbols(*engine, *object.Screen, &object);
            if (IsClientCopy(&object)) scripthost::RestrictForClientCopy(*engine);
            // The targets first: putting the code reports its syntax error.
            engine->m_lineOffset = 1;
            engine->m_outputTargets = scripthost::OutputTargetsOf(*code);
            engine->SetCode(CString(kCodeHeader) + code->Code);
            scripthost::LinkUsedVariables(*code, database, &object);
            CStringList prototypes;
            int count = 0;
            object.GetEventPrototypes(prototypes, &count, TRUE);
            scripthost::CreateHandlerObjects(
                *engine, *code, prototypes, count, [&](int i) { return object.HasEventHandler(i) != FALSE; },
                [&](const CString& name) {
                    // The variable the handler's link holds: the object's
                    // scope (the screen's local variables) first.
                    BYTE bit = 255;
                    CDBVariableObj* variable = object.GetVariable(name, bit);
                    if (!variable && database) variable = database->GetDynamicVariable(name);
                    return variable;
                });
            // Enabled last, when the variable links and handler objects that the calls rely on are
            // in place.
            engine->SetEnabled(TRUE);
        } catch (CException* ex) {
            engine->HandleScriptError(ex);
            ex->Delete();
        }
        return engine;
    }

    void ReleaseScriptObject(CDrawObj& object) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        // The pointer is cleared before the wrapper goes back to the list. Otherwise the object
        // could still reach an engine that has since been given to another object.
        object.ScriptObject = nullptr;
        if (engine) engine->ReleaseToThread();
    }

    void SetScriptEnabled(CDrawObj& object, bool enabled) override {
        if (CDrawSaxBasicObj* engine = EngineOf(object)) try {
                engine->SetEnabled(enabled ? TRUE : FALSE);
            } catch (CException* e) {
                e->Delete();
            }
    }

    // Returns false when the object has no engine or the engine has no runnable handler for this
    // index.
    bool CallEventHandler(CDrawObj& object, int index, VARIANT* args, int count) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        COleDispatchDriver* handler = engine ? scripthost::RunnableEventHandler(*engine, index) : nullptr;
        return handler && scripthost::CallHandler(*engine, IsClientCopy(&object), handler->m_lpDispatch, args, count);
    }

    // Returns false for a name that is not among the code's event variables. Repeating a call
    // changes nothing: disabling "Level" twice leaves one entry, and enabling it once removes that
    // entry.
    bool EnableVariableEvent(CScriptCode& code, const CString& name, bool enable) override {
        bool handled = false;
        for (POSITION p = code.EventVariables.GetHeadPosition(); p && !handled;)
            handled = code.EventVariables.GetNext(p)->VariableName == name;
        if (!handled) return false;
        CStringArray& off = code.DisabledEventVariables;
        int at = -1;
        for (int i = 0; i < off.GetSize() && at < 0; ++i)
            if (off[i] == name) at = i;
        if (!enable && at < 0) off.Add(name);
        if (enable && at >= 0) off.RemoveAt(at);
        return true;
    }

    void CallVariableHandler(CDrawObj& object, CDBVariableObj* variable) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        // A busy engine ignores the change, so a variable handler is not started on top of work
        // such as an error report, which holds the same kind of flag.
        if (!engine || engine->m_busy) return;
        if (object.Script)
            for (int i = 0; i < object.Script->DisabledEventVariables.GetSize(); ++i)
                if (object.Script->DisabledEventVariables[i] == variable->Name) return;
        auto it = engine->m_variableHandlers.find(variable);
        if (it == engine->m_variableHandlers.end() || !it->second->m_lpDispatch) return;
        try {
            if (!engine->GetEnabled()) return;
        } catch (CException* e) {
            e->Delete();
            return;
        }
        VARIANT value;
        VariantInit(&value);
        variable->GetValue(&value, FALSE);
        VARIANT holder;
        VariantInit(&holder);
        // This is a bitwise copy, so a string in value now belongs to holder as well. Only holder
        // is cleared afterwards; clearing both would free the string twice.
        holder = value;  // the handler takes a Variant by reference
        scripthost::CallHandler(*engine, IsClientCopy(&object), it->second->m_lpDispatch, &holder, 1);
        VariantClear(&holder);
    }

    void FreeThreadObjects() override { CDrawSaxBasicObj::FreeThreadObjects(); }
    void StopRunningScripts(DWORD threadId) override { CDrawSaxBasicObj::StopRunningScripts(threadId); }
    bool IsScriptRunning(CDrawObj& object) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        return engine && engine->m_running;
    }

    IDispatch* CreateUIInterface(CPropertyBaseUpdater* owner, void*& object) override {
        auto* made = new CUIInterface(owner);
        object = made;
        // FALSE hands out the interface without adding a reference. The caller ends its use
        // through ReleaseUIInterface, which needs both the object pointer and this interface.
        return made->GetIDispatch(FALSE);
    }
    bool CollectILVariables(CDrawObj& object, CStringList& list) override {
        CILCode* code = object.ILCode;
        if (!code) return false;
        // Compiled only for an object on a screen; otherwise the variable table is read as it
        // stands. The result tells whether the list grew, not whether the code has variables.
        if (object.Screen) code->Compile(&object, TRUE);
        bool added = false;
        for (const auto& [number, name] : code->Variables)
            if (!list.Find(name)) {
                list.AddTail(name);
                added = true;
            }
        return added;
    }
    void CloseLongOperationDialog(void* object) override {
        if (object) static_cast<CUIInterface*>(object)->CloseLongOperationDialog();
    }
    void ReleaseUIInterface(void* object, IDispatch* dispatch) override {
        if (object) {
            auto* item = static_cast<CUIInterface*>(object);
            // The dialog is closed and the owner detached before Release, because Release may
            // destroy the object. If a script still holds a reference, the object lives on without
            // its owner.
            item->CloseLongOperationDialog();
            item->DetachOwner();
        }
        if (dispatch) dispatch->Release();
    }
};

// The host has no fields of its own; its state lives in the objects passed in, so one instance
// serves them all.
CDrawScriptHost g_host;

}  // namespace

void InstallDrawScriptHost() { SetDrawScriptHost(&g_host); }

void UninstallDrawScriptHost() {
    // Removes only this host, so one that was installed in its place meanwhile stays.
    if (GetDrawScriptHost() == &g_host) SetDrawScriptHost(nullptr);
}
