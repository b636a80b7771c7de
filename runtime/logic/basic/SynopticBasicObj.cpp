// The screens' Basic engines: one wrapper per screen while it runs code,
// kept afterwards in its thread's pool (apart from the drawing objects') for
// the next screen of that thread, and the screens' script host.
#include "platform/platform.h"

#include "runtime/logic/basic/SynopticBasicObj.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/screens/SynopticView.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace {

constexpr UINT IDS_SCRIPT_ERROR = 365;
const char16_t kCodeHeader[] = u"' screen script\r\n";

std::mutex g_poolLock;
std::unordered_map<DWORD, std::list<CSynopticBasicObj*>*>& Pools() {
    static std::unordered_map<DWORD, std::list<CSynopticBasicObj*>*> map;
    return map;
}

std::mutex g_runningLock;
std::unordered_map<CSynopticBasicObj*, DWORD>& Running() {
    static std::unordered_map<CSynopticBasicObj*, DWORD> map;
    return map;
}

CSynopticBasicObj* EngineOf(CResourceSynoptic& screen) {
    return static_cast<CSynopticBasicObj*>(screen.m_pScriptObject);
}

CDBVariableDoc* DatabaseOf(CResourceSynoptic& screen) {
    IScreenProject* host = GetScreenProject();
    return host && screen.GetProject() ? host->GetDatabase(screen.GetProject()) : nullptr;
}

}  // namespace

std::list<CSynopticBasicObj*>& GetThreadScreenScripts() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    auto*& list = Pools()[GetCurrentThreadId()];
    if (!list) list = new std::list<CSynopticBasicObj*>;
    return *list;
}

void ReleaseThreadScreenScripts() {
    std::list<CSynopticBasicObj*>* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_poolLock);
        auto it = Pools().find(GetCurrentThreadId());
        if (it == Pools().end()) return;
        list = it->second;
        Pools().erase(it);
    }
    for (CSynopticBasicObj* engine : *list) DeleteBasicObject(engine);
    delete list;
}

// ---- the wrapper ---------------------------------------------------------------------------

CSynopticBasicObj::~CSynopticBasicObj() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running().erase(this);
    }
    for (auto* map : {&m_eventHandlers}) {
        for (auto& [index, handler] : *map) {
            try {
                handler->ReleaseDispatch();
            } catch (...) {}
            delete handler;
        }
    }
    for (auto& [variable, handler] : m_variableHandlers) {
        try {
            handler->ReleaseDispatch();
        } catch (...) {}
        delete handler;
    }
}

CSynopticBasicObj* CSynopticBasicObj::Acquire(CResourceSynoptic* owner) {
    std::list<CSynopticBasicObj*>& list = GetThreadScreenScripts();
    if (list.empty()) {
        auto* made = new CSynopticBasicObj;
        list.push_back(made);
        try {
            made->CreateEngine();
            if (GetGlobalData().m_bBasicScriptTrace) made->InitOptions();
            made->SetBoolProperty(basic_dispid::kHostOption, TRUE);
        } catch (CException* e) {
            e->Delete();
        }
    }
    CSynopticBasicObj* engine = list.front();
    list.pop_front();
    engine->m_inHandler = engine->m_keyboard = engine->m_running = engine->m_paused = engine->m_busy = false;
    engine->m_pumping = engine->m_pumpingPreset = engine->m_modal = false;
    engine->m_outputTargets = 0;
    engine->m_lineOffset = 1;
    engine->m_owner = owner;
    if (owner) try {
            engine->SetCaption(owner->GetTypeText());
        } catch (CException* e) {
            e->Delete();
        }
    return engine;
}

void CSynopticBasicObj::ReleaseToThread() {
    try {
        SetEnabled(FALSE);
        ClearCode();
    } catch (CException* e) {
        e->Delete();
    }
    m_owner = nullptr;
    GetThreadScreenScripts().push_back(this);
}

void CSynopticBasicObj::StopRunningScripts(DWORD threadId) {
    std::lock_guard<std::mutex> guard(g_runningLock);
    for (auto& [engine, thread] : Running())
        if (thread == threadId) try {
                engine->SetEnabled(FALSE);
            } catch (CException* e) {
                e->Delete();
            }
}

void CSynopticBasicObj::Begin() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running()[this] = GetCurrentThreadId();
    }
    m_running = true;
    m_paused = m_busy = false;
    m_pumping = m_pumpingPreset;
}

void CSynopticBasicObj::End() {
    {
        std::lock_guard<std::mutex> guard(g_runningLock);
        Running().erase(this);
    }
    m_running = m_paused = false;
}

void CSynopticBasicObj::Pause() { m_paused = m_pumping = true; }
void CSynopticBasicObj::Pending() { m_pumping = true; }
void CSynopticBasicObj::Resume() { m_paused = false; }

void CSynopticBasicObj::DebugPrint(LPCTSTR text) {
    if (!m_outputTargets || !m_owner) return;
    if (m_owner->IsClientCopy()) {
        m_owner->QueueClientErrorMessage(CString(text));
        return;
    }
    if (IProjectLink* link = GetProjectLink())
        if (m_owner->GetProject()) link->AddSysLogMessage(m_owner->GetProject(), CString(text), m_outputTargets);
}

void CSynopticBasicObj::DebugTrace(LPCTSTR text) {
    if (IOutputWindow* out = GetGlobalData().m_pOutputWnd.load())
        out->AddPageLine(IDS_PAGE_SCRIPT_TRACE, CString(text), -1);
}

void CSynopticBasicObj::DoEvents() {
    if (!m_pumping) return;
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    PumpScriptMessages();
}

void CSynopticBasicObj::ErrorAlert() { ReportScriptErrorAlert(*this, m_busy, m_lineOffset, m_outputTargets); }

void CSynopticBasicObj::HandleScriptException(CException* exception) {
    if (!exception || IsBasicStopException(exception)) return;
    const SHORT saved = m_lineOffset;
    m_lineOffset = 0;
    try {
        RaiseScriptError(exception);
    } catch (CException* e) {
        e->Delete();
    }
    m_lineOffset = saved;
}

void CSynopticBasicObj::ModalDialog(BOOL entering) {
    m_modal = entering != FALSE;
    if (!m_owner || m_owner->IsClientCopy()) return;
    CWW_BasicBaseObj::ModalDialog(entering);
    if (entering)
        if (HWND focus = GetFocus()) SendMessage(focus, WM_CANCELMODE, 0, 0);
}

void CSynopticBasicObj::OverrideModalWindowOwner(HWND& owner) { owner = WindowHandle(); }

HWND CSynopticBasicObj::WindowHandle() {
    if (!m_owner || m_owner->IsClientCopy()) return nullptr;
    if (CSynopticView* view = m_owner->GetSynopticView(); view && view->GetSafeHwnd()) return view->GetSafeHwnd();
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

SHORT CSynopticBasicObj::ReadMacro(LPCTSTR name, CString& code) {
    if (!name || !m_owner) return 1;
    CString text;
    const CString resource = name[0] == u'*' ? CString(name + 1) : CString(name);
    if (!LookupScriptResourceCode(m_owner->GetProject(), resource, text)) return 1;
    code = text;
    return 0;
}

// ---- the screens' script host ------------------------------------------------------------------

namespace {

CString CacheKey(int index) {
    CString key;
    key.Format(u"#%d", index);
    return key;
}

class CSynopticScriptHost : public ISynopticScriptHost {
public:
    CScriptCode* ReadCodeXML(CResourceSynoptic& screen, CScriptCode* code, markup::CMarkupArchive& ar) override {
        if (!code) code = new CScriptCode(screen.GetRequester());
        code->SerializeXML(ar);
        if (code->IsEmpty()) {
            delete code;
            return nullptr;
        }
        return code;
    }
    CScriptCode* CopyCode(CResourceSynoptic& screen, CScriptCode* target, const CScriptCode* source) override {
        if (!source) {
            delete target;
            return nullptr;
        }
        if (!target) target = new CScriptCode(screen.GetRequester());
        target->CopyFrom(*source);
        return target;
    }
    void DeleteCode(CScriptCode* code) override { delete code; }
    const CString& GetCodeText(const CScriptCode& code) override { return code.Code; }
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

    void StartCode(CResourceSynoptic& screen) override {
        CScriptCode* code = screen.GetScript();
        if (!code) return;
        Empty(*code);
        code->RunTimeList2.RemoveAll();
        for (POSITION p = code->EventVariables.GetHeadPosition(); p;) {
            CVariableChangedObj* entry = code->EventVariables.GetNext(p);
            if (GetGlobalData().m_bRunning) {
                CString resolved = entry->VariableName;
                screen.ResolveAliasedName(resolved);
                if (resolved != entry->VariableName) {
                    CString before, after;
                    entry->GetEventSubName(before, TRUE);
                    entry->VariableName = resolved;
                    entry->GetEventSubName(after, TRUE);
                    code->Code.Replace(before, after);
                }
            }
            CString header;
            entry->GetEventSubName(header, FALSE);
            if (code->Code.Find(header) >= 0 && !code->UsedVariableNames.Find(entry->VariableName))
                code->UsedVariableNames.AddTail(entry->VariableName);
        }
        for (POSITION p = code->UsedVariableNames.GetHeadPosition(); p;) {
            const CString& name = code->UsedVariableNames.GetNext(p);
            const rtdb::VariableReference ref = screen.GetVariableReference(name, TRUE);
            if (!ref.variable) {
                screen.ReportMissingVariable(4774, name);
                continue;
            }
            if (!code->VariableLinks.count(ref.variable))
                code->VariableLinks[ref.variable] = new CDBVariablePlusBit(ref.variable, ref.bit);
            if (!code->RunTimeList1.Find(ref.variable)) code->RunTimeList1.AddTail(ref.variable);
            if (!code->RunTimeList2.Find(ref.variable)) code->RunTimeList2.AddTail(ref.variable);
        }
        for (auto& [variable, link] : code->VariableLinks) link->AcquireInUse(screen.GetRequester());
    }
    void StopCode(CResourceSynoptic& screen) override {
        if (CScriptCode* code = screen.GetScript()) Empty(*code);
    }
    bool IsHandledVariable(CResourceSynoptic& screen, CDBVariableObj* variable) override {
        CScriptCode* code = screen.GetScript();
        return code && code->RunTimeList2.Find(variable) != nullptr;
    }

    void PrepareScriptObject(CResourceSynoptic& screen) override {
        CScriptCode* code = screen.GetScript();
        if (!code) return;
        CSynopticBasicObj* engine = CSynopticBasicObj::Acquire(&screen);
        if (!engine->HasEngine()) {
            engine->ReleaseToThread();
            return;
        }
        screen.m_pScriptObject = engine;
        CDBVariableDoc* database = DatabaseOf(screen);
        try {
            engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
            if (database) {
                CPropertyBaseUpdater* owner = screen.GetRequester();
                if (!code->DispatchB) code->DispatchB = CDBVariableDoc::CreateVariableAutomationObject(database, owner);
                if (!code->DispatchA) code->DispatchA = CDBVariableDoc::CreateDBAutomationObject(database, owner);
                if (code->DispatchB) engine->AddExtension(u"", code->DispatchB);
                if (code->DispatchA) engine->AddExtension(u"", code->DispatchA);
            }
            CPtrArray dispatches;
            CStringArray names;
            screen.GetAutomationInfo(dispatches, names);
            for (INT_PTR i = 0; i < dispatches.GetSize(); ++i) {
                const CString& name = names[i];
                const int dot = name.Find(u'.');
                engine->AddNamedObject(dot >= 0 ? name.Left(dot) : CString(), static_cast<LPDISPATCH>(dispatches[i]));
            }
            if (screen.IsClientCopy()) {
                engine->SetStringProperty(basic_dispid::kDisabledCommands,
                                          u"AppActivate AboutWinWrapBasic Shell ShowPopupMenu");
                engine->SetBoolProperty(basic_dispid::kNoUserInterface, TRUE);
            }
            // The targets first: putting the code reports its syntax error.
            engine->m_lineOffset = 1;
            engine->m_outputTargets =
                static_cast<WORD>((code->OutStatusBar ? 4 : 0) | (code->OutLog ? 2 : 0) | (code->OutPrinter ? 1 : 0));
            engine->SetCode(CString(kCodeHeader) + code->Code);
            CStringList prototypes;
            int count = 0;
            screen.GetEventPrototypes(prototypes, &count, TRUE);
            POSITION p = prototypes.FindIndex(count);
            for (POSITION v = code->EventVariables.GetHeadPosition(); v && p;) {
                CVariableChangedObj* entry = code->EventVariables.GetNext(v);
                const CString& prototype = prototypes.GetNext(p);
                CString header;
                if (!entry->GetEventSubName(header, FALSE) || code->Code.Find(header) < 0) continue;
                CDBVariableObj* variable = screen.FindVariable(entry->VariableName, FALSE);
                if (!variable && database) variable = database->GetDynamicVariable(entry->VariableName);
                if (!variable || engine->m_variableHandlers.count(variable)) continue;
                auto* driver = new COleDispatchDriver;
                driver->AttachDispatch(engine->CreateModuleInstance(prototype));
                engine->m_variableHandlers[variable] = driver;
            }
            POSITION e = prototypes.GetHeadPosition();
            for (int i = 0; i < count && e; ++i) {
                const CString& prototype = prototypes.GetNext(e);
                if (!screen.HasEventHandler(i) || engine->m_eventHandlers.count(i)) continue;
                auto* driver = new COleDispatchDriver;
                driver->AttachDispatch(engine->CreateModuleInstance(prototype));
                engine->m_eventHandlers[i] = driver;
            }
            engine->SetEnabled(TRUE);
        } catch (CException* ex) {
            engine->HandleScriptException(ex);
            ex->Delete();
        }
    }

    void ReleaseScriptObject(CResourceSynoptic& screen) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        screen.m_pScriptObject = nullptr;
        if (engine) engine->ReleaseToThread();
    }

    bool CallEventHandler(CResourceSynoptic& screen, int index, VARIANT* args, int count) override {
        CSynopticBasicObj* engine = EngineOf(screen);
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
        const bool key = index >= SYNEVENT_KEYDOWN && index <= SYNEVENT_KEYUP;
        return Call(screen, *engine, it->second->m_lpDispatch, args, count, key);
    }

    void CallVariableHandler(CResourceSynoptic& screen, CDBVariableObj* variable) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        if (!engine || engine->m_busy) return;
        auto it = engine->m_variableHandlers.find(variable);
        if (it == engine->m_variableHandlers.end() || !it->second->m_lpDispatch) return;
        try {
            if (!engine->GetEnabled() || !IsScriptHandlerDefined(*it->second)) return;
        } catch (CException* e) {
            e->Delete();
            return;
        }
        VARIANT value;
        VariantInit(&value);
        variable->GetValue(&value, FALSE);
        Call(screen, *engine, it->second->m_lpDispatch, &value, 1, false);
        VariantClear(&value);
    }

    bool IsScriptRunning(CResourceSynoptic& screen) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        return engine && engine->m_running;
    }
    void StopRunningScripts(DWORD threadId) override { CSynopticBasicObj::StopRunningScripts(threadId); }
    void FreeThreadObjects() override { ReleaseThreadScreenScripts(); }

private:
    static void Empty(CScriptCode& code) {
        code.ReleaseVariableLinks();
        code.UsedVariableNames.RemoveAll();
        code.RunTimeList1.RemoveAll();
    }
    static bool Call(CResourceSynoptic& screen, CSynopticBasicObj& engine, IDispatch* handler, VARIANT* args, int count,
                     bool key) {
        const bool inHandler = engine.m_inHandler, keyboard = engine.m_keyboard;
        engine.m_inHandler = true;
        if (key) engine.m_keyboard = true;
        CException* error = nullptr;
        const HRESULT hr = CallScriptHandlerByReference(handler, args, count, error);
        if (error) {
            if (!screen.IsClientCopy()) engine.HandleScriptException(error);
            error->Delete();
        }
        engine.m_inHandler = inHandler;
        engine.m_keyboard = keyboard;
        return SUCCEEDED(hr) || hr == DISP_E_EXCEPTION;
    }
};

CSynopticScriptHost g_host;

}  // namespace

void InstallSynopticScriptHost() { SetSynopticScriptHost(&g_host); }

void UninstallSynopticScriptHost() {
    if (GetSynopticScriptHost() == &g_host) SetSynopticScriptHost(nullptr);
}
