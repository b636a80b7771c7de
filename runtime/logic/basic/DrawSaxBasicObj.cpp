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
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ScreenProject.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace {

constexpr UINT IDS_SCRIPT_ERROR = 365;

void RegisterDrawScriptStrings() {
    static std::once_flag once;
    static const StringResource strings[] = {
        {IDS_SCRIPT_ERROR, u"Error executing Basic Script '%s' (line %d, offset %d) : \n\n\n\t%s"},
    };
    std::call_once(once, [] { RegisterStringResources(strings); });
}

// One line in front of the object's code, so that the engine's line less
// the line offset is the line as the user wrote it.
const char16_t kCodeHeader[] = u"' object script\r\n";

CFixedHeapClass& DrawScriptHeap() {
    static CFixedHeapClass heap(u"DrawScript", false, 16551);
    return heap;
}

// Thread id -> that thread's idle wrappers; each thread touches its own
// entry, the lock guards the map.
std::mutex g_listsLock;
std::unordered_map<DWORD, std::list<CDrawSaxBasicObj*>*>& FreeLists() {
    static std::unordered_map<DWORD, std::list<CDrawSaxBasicObj*>*> map;
    return map;
}

// The wrappers whose code runs now, with their threads: a closing screen
// may stop them from another thread.
std::mutex g_runningLock;
std::unordered_map<CDrawSaxBasicObj*, DWORD>& Running() {
    static std::unordered_map<CDrawSaxBasicObj*, DWORD> map;
    return map;
}

std::list<CDrawSaxBasicObj*>& ThreadFreeList() {
    std::lock_guard<std::mutex> guard(g_listsLock);
    auto*& list = FreeLists()[GetCurrentThreadId()];
    if (!list) list = new std::list<CDrawSaxBasicObj*>;
    return *list;
}

CDrawSaxBasicObj* EngineOf(CDrawObj& object) { return static_cast<CDrawSaxBasicObj*>(object.ScriptObject); }

CDBVariableDoc* DatabaseOf(CDrawObj& object) {
    IScreenProject* host = GetScreenProject();
    CWdeDoc* project = object.GetProjectDoc();
    return host && project ? host->GetDatabase(project) : nullptr;
}

bool IsClientCopy(CDrawObj* object) { return object && object->GetScreen() && object->GetScreen()->IsClientCopy(); }

// The engine's exception as the framework's dispatch exception.
COleDispatchException* MakeException(const EXCEPINFO& info) {
    auto* e = new COleDispatchException(info.bstrDescription ? info.bstrDescription : u"", 0, info.wCode);
    e->m_scError = info.scode;
    if (info.bstrSource) e->m_strSource = info.bstrSource;
    return e;
}

void FreeExcepInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
}

}  // namespace

HRESULT CallScriptHandlerByReference(IDispatch* handler, VARIANT* args, int count, CException*& error) {
    error = nullptr;
    std::vector<VARIANT> refs(count);
    for (int i = 0; i < count; ++i) {
        VARIANT& r = refs[count - 1 - i];  // rgvarg holds them last first
        VariantInit(&r);
        VARIANT& a = args[i];
        switch (a.vt) {
        case VT_I2: r.vt = VT_BYREF | VT_I2, r.piVal = &a.iVal; break;
        case VT_I4: r.vt = VT_BYREF | VT_I4, r.plVal = &a.lVal; break;
        case VT_R4: r.vt = VT_BYREF | VT_R4, r.pfltVal = &a.fltVal; break;
        case VT_BSTR: r.vt = VT_BYREF | VT_BSTR, r.pbstrVal = &a.bstrVal; break;
        default: r.vt = VT_BYREF | VT_VARIANT, r.pvarVal = &a; break;
        }
    }
    DISPPARAMS params{count ? refs.data() : nullptr, nullptr, static_cast<UINT>(count), 0};
    UINT argError = 0;
    EXCEPINFO info{};
    const HRESULT hr =
        handler->Invoke(basic_handler::kCall, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &argError);
    if (hr == DISP_E_EXCEPTION) error = MakeException(info);
    FreeExcepInfo(info);
    return hr;
}

// ---- the wrapper ---------------------------------------------------------------------------

CDrawSaxBasicObj::CDrawSaxBasicObj() { RegisterDrawScriptStrings(); }

CDrawSaxBasicObj::~CDrawSaxBasicObj() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running().erase(this);
    }
    for (auto& [index, handler] : m_eventHandlers) {
        try {
            handler->ReleaseDispatch();
        } catch (...) {}
        delete handler;
    }
    for (auto& [variable, handler] : m_variableHandlers) {
        try {
            handler->ReleaseDispatch();
        } catch (...) {}
        delete handler;
    }
}

void* CDrawSaxBasicObj::operator new(size_t size) {
    CFixedHeapClass& heap = DrawScriptHeap();
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawScriptHeap);
    return heap.Allocate(size);
}

void CDrawSaxBasicObj::operator delete(void* p) {
    if (p) DrawScriptHeap().Release(p);
}

UINT CDrawSaxBasicObj::GetLiveCount() { return DrawScriptHeap().LiveCount(); }

CDrawSaxBasicObj* CDrawSaxBasicObj::AcquireForObject(CDrawObj* owner) {
    std::list<CDrawSaxBasicObj*>& list = ThreadFreeList();
    if (list.empty()) {
        auto* made = new CDrawSaxBasicObj;
        list.push_back(made);
        try {
            made->CreateEngine();
            if (GetGlobalData().m_bBasicScriptTrace) made->InitOptions();
            made->SetBoolProperty(basic_dispid::kHostOption, TRUE);
        } catch (CException* e) {
            e->Delete();
        }
    }
    if (list.empty()) AfxThrowOleException(E_FAIL);
    CDrawSaxBasicObj* engine = list.front();
    list.pop_front();
    engine->m_inHandler = engine->m_running = engine->m_paused = engine->m_busy = false;
    engine->m_pumping = engine->m_pumpingPreset = engine->m_modal = false;
    engine->m_outputTargets = 0;
    engine->m_lineOffset = 1;
    engine->m_owner = owner;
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

void CDrawSaxBasicObj::ReleaseToThread() {
    try {
        SetEnabled(FALSE);
        ClearCode();
    } catch (CException* e) {
        e->Delete();
    }
    m_owner = nullptr;
    ThreadFreeList().push_back(this);
}

void CDrawSaxBasicObj::FreeThreadObjects() {
    std::list<CDrawSaxBasicObj*>* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_listsLock);
        auto it = FreeLists().find(GetCurrentThreadId());
        if (it == FreeLists().end()) return;
        list = it->second;
        FreeLists().erase(it);
    }
    for (CDrawSaxBasicObj* engine : *list) DeleteBasicObject(engine);
    delete list;
}

void CDrawSaxBasicObj::StopRunningScripts(DWORD threadId) {
    std::lock_guard<std::mutex> guard(g_runningLock);
    // The enable switch is the one member the engine takes from any thread.
    for (auto& [engine, thread] : Running())
        if (thread == threadId) try {
                engine->SetEnabled(FALSE);
            } catch (CException* e) {
                e->Delete();
            }
}

size_t CDrawSaxBasicObj::GetThreadFreeCount() {
    std::lock_guard<std::mutex> guard(g_listsLock);
    auto it = FreeLists().find(GetCurrentThreadId());
    return it == FreeLists().end() ? 0 : it->second->size();
}

void CDrawSaxBasicObj::Begin() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running()[this] = GetCurrentThreadId();
    }
    m_running = true;
    m_paused = false;
    m_busy = false;
    m_pumping = m_pumpingPreset;
}

void CDrawSaxBasicObj::End() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running().erase(this);
    }
    m_running = false;
    m_paused = false;
}

void CDrawSaxBasicObj::Pause() {
    m_paused = true;
    m_pumping = true;
}

void CDrawSaxBasicObj::Resume() { m_paused = false; }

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

void PumpScriptMessages() {
    // Paint first, then input, then everything up to WM_SYSCOMMAND.
    static const std::pair<UINT, UINT> kRanges[] = {
        {WM_PAINT, WM_PAINT}, {0x100, 0x108}, {0x200, 0x20D}, {0x104, 0x107}, {0, WM_SYSCOMMAND}};
    for (int i = 0; i < 100; ++i) {
        MSG msg{};
        bool found = false;
        for (const auto& [low, high] : kRanges)
            if (PeekMessage(&msg, nullptr, low, high, PM_REMOVE)) {
                found = true;
                break;
            }
        if (!found) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void ReportScriptErrorAlert(CWW_BasicNoUIObj& engine, bool& busy, SHORT lineOffset, WORD& outputTargets) {
    const bool saved = busy;
    const WORD targets = outputTargets;
    busy = true;
    try {
        CString text;
        engine.GetErrorText(text);
        if (text.Find(u"User pressed cancel.") >= 0) {
            engine.SetEnabled(TRUE);
        } else if (!text.IsEmpty()) {
            const bool compileError = !engine.GetBoolProperty(basic_dispid::kCodeCompiled);
            const SHORT offset = engine.GetErrorOffset();
            if (offset != -1 || compileError) {
                CString caption;
                engine.GetCaption(caption);
                const LONG line = engine.GetErrorLine() - lineOffset;
                if (compileError) outputTargets = static_cast<WORD>(outputTargets | LOG_TARGET_OUTPUT);
                engine.DebugPrint(FormatResourceString(IDS_SCRIPT_ERROR, caption, static_cast<int>(line),
                                                       static_cast<int>(offset), text));
            }
        }
    } catch (CException* e) {
        e->Delete();
    }
    outputTargets = targets;
    busy = saved;
}

void CDrawSaxBasicObj::DoEvents() {
    if (!m_pumping && m_owner) return;
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    PumpScriptMessages();
}

void CDrawSaxBasicObj::ErrorAlert() { ReportScriptErrorAlert(*this, m_busy, m_lineOffset, m_outputTargets); }

void CDrawSaxBasicObj::HandleScriptError(CException* exception) {
    if (!exception || IsBasicStopException(exception) || !m_owner) return;
    const SHORT saved = m_lineOffset;
    m_lineOffset = 0;
    try {
        RaiseScriptError(exception);
    } catch (CException* e) {
        e->Delete();
    }
    m_lineOffset = saved;
}

void CDrawSaxBasicObj::ModalDialog(BOOL entering) {
    m_modal = entering != FALSE;
    if (!m_owner || IsClientCopy(m_owner)) return;
    if (CWnd* main = AfxGetMainWnd()) main->EnableWindow(!entering);
    if (entering)
        if (HWND focus = GetFocus()) SendMessage(focus, WM_CANCELMODE, 0, 0);
}

void CDrawSaxBasicObj::OverrideModalWindowOwner(HWND& owner) {
    owner = nullptr;
    if (!m_owner || IsClientCopy(m_owner)) return;
    CWnd* main = AfxGetMainWnd();
    owner = main ? main->GetSafeHwnd() : nullptr;
}

HWND CDrawSaxBasicObj::WindowHandle() {
    HWND owner = nullptr;
    if (m_owner) {
        OverrideModalWindowOwner(owner);
        return owner;
    }
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

SHORT CDrawSaxBasicObj::ReadMacro(LPCTSTR name, CString& code) {
    if (!name || name[0] != u'*' || !m_owner) return 1;
    CString text;
    if (!LookupScriptResourceCode(m_owner->GetProjectDoc(), CString(name + 1), text)) return 1;
    code = text;
    return 0;
}

// ---- the drawing objects' script host ---------------------------------------------------------

namespace {

CString CacheKey(int index) {
    CString key;
    key.Format(u"#%d", index);
    return key;
}

class CDrawScriptHost : public IDrawScriptHost {
public:
    CScriptCode* ReadCodeXML(CDrawObj& owner, CScriptCode* code, markup::CMarkupArchive& ar) override {
        if (!code) code = new CScriptCode(&owner);
        code->SerializeXML(ar);
        if (code->IsEmpty()) {
            delete code;
            return nullptr;
        }
        return code;
    }
    void WriteCodeXML(CScriptCode& code, markup::CMarkupArchive& ar) override { code.SerializeXML(ar); }
    bool IsCodeEmpty(const CScriptCode& code) override { return code.IsEmpty() != FALSE; }
    CScriptCode* CopyCode(CDrawObj& owner, CScriptCode* target, const CScriptCode* source) override {
        if (!source) {
            delete target;
            return nullptr;
        }
        if (!target) target = new CScriptCode(&owner);
        target->CopyFrom(*source);
        return target;
    }
    void DeleteCode(CScriptCode* code) override { delete code; }
    CScriptCode* MakeCode(CDrawObj& owner, const CString& text) override {
        auto* code = new CScriptCode(&owner);
        code->Code = text;
        return code;
    }
    const CString& GetCodeText(const CScriptCode& code, int* first, int* second) override {
        if (first) *first = static_cast<int>(code.StartSel);
        if (second) *second = static_cast<int>(code.SelLength);
        return code.Code;
    }
    int GetHandlerCache(CScriptCode& code, int index) override {
        auto it = code.HandlerPresence.find(CacheKey(index));
        return it == code.HandlerPresence.end() ? -1 : (it->second ? 1 : 0);
    }
    void SetHandlerCache(CScriptCode& code, int index, bool present) override {
        code.HandlerPresence[CacheKey(index)] = present ? TRUE : FALSE;
    }
    void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) override {
        for (POSITION p = code.EventVariables.GetHeadPosition(); p;) {
            CString text;
            if (code.EventVariables.GetNext(p)->GetEventSubName(text, TRUE)) list.AddTail(text);
        }
    }
    void EmptyRunTables(CScriptCode& code) override {
        code.ReleaseVariableLinks();
        code.UsedVariableNames.RemoveAll();
        code.RunTimeList1.RemoveAll();
    }
    bool BindEventVariables(CDrawObj& object, CScriptCode& code) override {
        bool linked = false;
        for (POSITION p = code.EventVariables.GetHeadPosition(); p;) {
            CVariableChangedObj* entry = code.EventVariables.GetNext(p);
            BYTE bit = 255;
            CDBVariableObj* variable = object.GetVariable(entry->VariableName, bit);
            if (!variable) continue;
            linked = true;
            if (code.VariableLinks.count(variable)) continue;
            auto* link = new CDBVariablePlusBit(variable, bit);
            link->AcquireInUse(&object);
            code.VariableLinks[variable] = link;
        }
        return linked;
    }

    bool IsEngineAvailable() override { return true; }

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
        object.ScriptObject = engine;
        CDBVariableDoc* database = DatabaseOf(object);
        try {
            engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
            if (database) {
                if (!code->DispatchB)
                    code->DispatchB = CDBVariableDoc::CreateVariableAutomationObject(database, &object);
                if (!code->DispatchA) code->DispatchA = CDBVariableDoc::CreateDBAutomationObject(database, &object);
                if (code->DispatchB) engine->AddExtension(u"", code->DispatchB);
                if (code->DispatchA) engine->AddExtension(u"", code->DispatchA);
            }
            CPtrArray dispatches;
            CStringArray names, eventNames;
            object.GetAutomationInfo(dispatches, names, eventNames);
            for (INT_PTR i = 0; i < dispatches.GetSize(); ++i) {
                CString name = i < names.GetSize() ? names[i] : CString();
                const int dot = name.Find(u'.');
                engine->AddNamedObject(dot >= 0 ? name.Left(dot) : CString(), static_cast<LPDISPATCH>(dispatches[i]));
            }
            if (IsClientCopy(&object)) {
                engine->SetStringProperty(basic_dispid::kDisabledCommands,
                                          u"AppActivate AboutWinWrapBasic Shell ShowPopupMenu");
                engine->SetBoolProperty(basic_dispid::kNoUserInterface, TRUE);
            }
            // The targets first: putting the code reports its syntax error.
            engine->m_lineOffset = 1;
            engine->m_outputTargets =
                static_cast<WORD>((code->OutStatusBar ? 4 : 0) | (code->OutLog ? 2 : 0) | (code->OutPrinter ? 1 : 0));
            engine->SetCode(CString(kCodeHeader) + code->Code);
            if (database) {
                CVariablePtrList used;
                database->GetScriptUsedVariables(code->Code, used);
                for (POSITION p = used.GetHeadPosition(); p;) {
                    CDBVariableObj* variable = used.GetNext(p);
                    if (!variable || code->VariableLinks.count(variable)) continue;
                    auto* link = new CDBVariablePlusBit(variable, 255);
                    link->AcquireInUse(&object);
                    code->VariableLinks[variable] = link;
                }
            }
            CStringList prototypes;
            int count = 0;
            object.GetEventPrototypes(prototypes, &count, TRUE);
            POSITION p = prototypes.FindIndex(count);
            for (POSITION v = code->EventVariables.GetHeadPosition(); v && p;) {
                CVariableChangedObj* entry = code->EventVariables.GetNext(v);
                const CString& prototype = prototypes.GetNext(p);
                CString header;
                if (!entry->GetEventSubName(header, FALSE) || code->Code.Find(header) < 0 || !database) continue;
                CDBVariableObj* variable = database->GetDynamicVariable(entry->VariableName);
                if (!variable || engine->m_variableHandlers.count(variable)) continue;
                auto* driver = new COleDispatchDriver;
                driver->AttachDispatch(engine->CreateModuleInstance(prototype));
                engine->m_variableHandlers[variable] = driver;
            }
            POSITION e = prototypes.GetHeadPosition();
            for (int i = 0; i < count && e; ++i) {
                const CString& prototype = prototypes.GetNext(e);
                if (!object.HasEventHandler(i) || engine->m_eventHandlers.count(i)) continue;
                auto* driver = new COleDispatchDriver;
                driver->AttachDispatch(engine->CreateModuleInstance(prototype));
                engine->m_eventHandlers[i] = driver;
            }
            engine->SetEnabled(TRUE);
        } catch (CException* ex) {
            engine->HandleScriptError(ex);
            ex->Delete();
        }
        return engine;
    }

    void ReleaseScriptObject(CDrawObj& object) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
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

    bool CallEventHandler(CDrawObj& object, int index, VARIANT* args, int count) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        if (!engine || engine->m_busy) return false;
        auto it = engine->m_eventHandlers.find(index);
        try {
            if (!engine->GetEnabled()) return false;
            if (it == engine->m_eventHandlers.end() || !it->second->m_lpDispatch) return false;
            if (!IsScriptHandlerDefined(*it->second)) return false;
        } catch (CException* e) {
            e->Delete();
            return false;
        }
        return Call(object, *engine, it->second->m_lpDispatch, args, count);
    }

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
        holder = value;  // the handler takes a Variant by reference
        Call(object, *engine, it->second->m_lpDispatch, &holder, 1);
        VariantClear(&holder);
    }

    void FreeThreadObjects() override { CDrawSaxBasicObj::FreeThreadObjects(); }
    void StopRunningScripts(DWORD threadId) override { CDrawSaxBasicObj::StopRunningScripts(threadId); }
    bool IsScriptRunning(CDrawObj& object) override {
        CDrawSaxBasicObj* engine = EngineOf(object);
        return engine && engine->m_running;
    }

private:
    static bool Call(CDrawObj& object, CDrawSaxBasicObj& engine, IDispatch* handler, VARIANT* args, int count) {
        const bool saved = engine.m_inHandler;
        engine.m_inHandler = true;
        CException* error = nullptr;
        const HRESULT hr = CallScriptHandlerByReference(handler, args, count, error);
        if (error) {
            if (!IsClientCopy(&object)) engine.HandleScriptError(error);
            error->Delete();
        }
        engine.m_inHandler = saved;
        return SUCCEEDED(hr) || hr == DISP_E_EXCEPTION;
    }
};

CDrawScriptHost g_host;

}  // namespace

void InstallDrawScriptHost() { SetDrawScriptHost(&g_host); }

void UninstallDrawScriptHost() {
    if (GetDrawScriptHost() == &g_host) SetDrawScriptHost(nullptr);
}
