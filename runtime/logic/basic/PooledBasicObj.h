// CPooledBasicObj: what the engine wrappers of drawing objects and of
// screens share. A wrapper runs the code of one owner at a time and goes
// back afterwards into its thread's free list for the next owner of that
// thread; the wrappers whose code runs are registered with their threads, so
// that a closing screen can stop them from another thread. Each kind
// (Derived) has lists of its own. The helpers below are the steps both
// script hosts take to prepare an engine and to call a handler.
#pragma once

#include "platform/mfc/Collections.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/basic/BasicEngineWrapper.h"
#include "runtime/logic/basic/ScriptCode.h"

#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

class CDBVariableObj;
class CDBVariableDoc;
class CPropertyBaseUpdater;
class CDrawObj;
class IDrawScreen;
namespace markup {
class CMarkupArchive;
}

// A new pooled engine made ready: the engine itself, the trace options while
// tracing is on, and the host option. On a failure the object still serves:
// its engine calls then do nothing.
inline void PreparePooledEngine(CWW_BasicBaseObj& engine) {
    try {
        engine.CreateEngine();
        if (GetGlobalData().m_bBasicScriptTrace) engine.InitOptions();
        engine.SetBoolProperty(basic_dispid::kHostOption, TRUE);
    } catch (CException* e) {
        e->Delete();
    }
}

template <class Derived>
class CPooledBasicObj : public CWW_BasicNoUIObj {
public:
    ~CPooledBasicObj() override {
        {
            std::lock_guard<std::mutex> guard(RunningLock());
            Running().erase(this);
        }
        for (auto& [index, handler] : m_eventHandlers) Free(handler);
        for (auto& [variable, handler] : m_variableHandlers) Free(handler);
    }

    // Back into the calling thread's free list, disabled and emptied.
    void ReleaseToThread() {
        try {
            SetEnabled(FALSE);
            ClearCode();
        } catch (CException* e) {
            e->Delete();
        }
        static_cast<Derived*>(this)->m_owner = nullptr;
        ThreadFreeList().push_back(static_cast<Derived*>(this));
    }
    // Deletes the calling thread's idle wrappers (thread end).
    static void FreeThreadObjects() {
        std::list<Derived*>* list = nullptr;
        {
            std::lock_guard<std::mutex> guard(ListsLock());
            auto it = FreeLists().find(GetCurrentThreadId());
            if (it == FreeLists().end()) return;
            list = it->second;
            FreeLists().erase(it);
        }
        for (Derived* engine : *list) DeleteBasicObject(engine);
        delete list;
    }
    static size_t GetThreadFreeCount() {
        std::lock_guard<std::mutex> guard(ListsLock());
        auto it = FreeLists().find(GetCurrentThreadId());
        return it == FreeLists().end() ? 0 : it->second->size();
    }
    // From any thread: stops the code running in the wrappers of threadId.
    static void StopRunningScripts(DWORD threadId) {
        std::lock_guard<std::mutex> guard(RunningLock());
        // The enable switch is the one member the engine takes from any thread.
        for (auto& [engine, thread] : Running())
            if (thread == threadId) try {
                    engine->SetEnabled(FALSE);
                } catch (CException* e) {
                    e->Delete();
                }
    }

    void Begin() override {
        {
            std::lock_guard<std::mutex> guard(RunningLock());
            Running()[this] = GetCurrentThreadId();
        }
        m_running = true;
        m_paused = m_busy = false;
        m_pumping = m_pumpingPreset;
    }
    void End() override {
        {
            std::lock_guard<std::mutex> guard(RunningLock());
            Running().erase(this);
        }
        m_running = m_paused = false;
    }
    void Pause() override { m_paused = m_pumping = true; }
    void Resume() override { m_paused = false; }
    void ErrorAlert() override {
        ReportScriptErrorAlert(*this, m_busy, m_lineOffset, m_outputTargets,
                               static_cast<Derived*>(this)->GetOwnerCodeFile());
    }

    std::map<int, COleDispatchDriver*> m_eventHandlers;
    std::map<CDBVariableObj*, COleDispatchDriver*> m_variableHandlers;
    // 4 output window, 2 historical log, 1 printer.
    WORD m_outputTargets = 0;
    SHORT m_lineOffset = 1;
    bool m_inHandler = false, m_running = false, m_paused = false, m_busy = false;
    bool m_pumping = false, m_pumpingPreset = false, m_modal = false;

protected:
    // Raises the script's error with the owner's leading lines not counted;
    // what the raise throws in turn is dropped.
    void RaiseUnshifted(CException* exception) {
        const SHORT saved = m_lineOffset;
        m_lineOffset = 0;
        try {
            this->RaiseScriptError(exception);
        } catch (CException* e) {
            e->Delete();
        }
        m_lineOffset = saved;
    }

    // An idle wrapper of the calling thread, made with its engine when there
    // is none, its run state cleared; the caller gives it its owner.
    static Derived* TakeFromThread() {
        std::list<Derived*>& list = ThreadFreeList();
        if (list.empty()) {
            auto* made = new Derived;
            list.push_back(made);
            PreparePooledEngine(*made);
        }
        if (list.empty()) AfxThrowOleException(E_FAIL);
        Derived* engine = list.front();
        list.pop_front();
        engine->m_inHandler = engine->m_running = engine->m_paused = engine->m_busy = false;
        engine->m_pumping = engine->m_pumpingPreset = engine->m_modal = false;
        engine->m_outputTargets = 0;
        engine->m_lineOffset = 1;
        return engine;
    }

private:
    static void Free(COleDispatchDriver* handler) {
        try {
            handler->ReleaseDispatch();
        } catch (...) {}
        delete handler;
    }
    // Thread id -> that thread's idle wrappers; each thread touches its own
    // entry, the lock guards the map.
    static std::mutex& ListsLock() {
        static std::mutex lock;
        return lock;
    }
    static std::unordered_map<DWORD, std::list<Derived*>*>& FreeLists() {
        static std::unordered_map<DWORD, std::list<Derived*>*> map;
        return map;
    }
    static std::list<Derived*>& ThreadFreeList() {
        std::lock_guard<std::mutex> guard(ListsLock());
        auto*& list = FreeLists()[GetCurrentThreadId()];
        if (!list) list = new std::list<Derived*>;
        return *list;
    }
    static std::mutex& RunningLock() {
        static std::mutex lock;
        return lock;
    }
    static std::unordered_map<CPooledBasicObj*, DWORD>& Running() {
        static std::unordered_map<CPooledBasicObj*, DWORD> map;
        return map;
    }
};

// A script's DoEvents: paint first, then input, then the rest up to WM_SYSCOMMAND.
void PumpScriptMessages();

// The error of an object's or a screen's script on the script page, its line
// in the user's numbering; a cancel by the user only re-enables the engine.
// Code that does not compile runs nothing at all, so its error also goes to
// the output window when the code's own output targets leave it out.
// `file`: the file of the owner's code, named in the line (empty: none).
void ReportScriptErrorAlert(CWW_BasicNoUIObj& engine, bool& busy, SHORT lineOffset, WORD& outputTargets,
                            const CString& file);

// Method 1 of a handler object with every argument by reference (their
// values come back changed); an exception of the code comes back in error
// as the framework's dispatch exception, which the caller deletes.
HRESULT CallScriptHandlerByReference(IDispatch* handler, VARIANT* args, int count, CException*& error);

// ---- the steps of the script hosts ----------------------------------------------------------

namespace scripthost {

// The code of owner read from ar: null (and code deleted) when it is empty.
CScriptCode* ReadCode(CPropertyBaseUpdater* owner, CScriptCode* code, markup::CMarkupArchive& ar);
// target made like source (made for owner when needed); null and target
// deleted without a source.
CScriptCode* CopyCode(CPropertyBaseUpdater* owner, CScriptCode* target, const CScriptCode* source);
// Whether the code holds handler index: -1 not known yet, 0 no, 1 yes.
int GetHandlerCache(CScriptCode& code, int index);
void SetHandlerCache(CScriptCode& code, int index, bool present);
// The prototypes of the code's variable-change handlers, appended to list.
void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list);

// Lets go of the variables the code linked at its start.
void EmptyRunTables(CScriptCode& code);

// The variable and database objects of the code's owner as extensions of
// engine; without a database none.
void AddDatabaseExtensions(CWW_BasicNoUIObj& engine, CScriptCode& code, CDBVariableDoc* database,
                           CPropertyBaseUpdater* owner);
// The owner's automation objects under the first part of their names.
void AddNamedObjects(CWW_BasicNoUIObj& engine, const CPtrArray& dispatches, const CStringArray& names);
// The entries of a script-object table (key "-" + name + "." to the address
// of an interface) as extensions under their keys; empty slots are skipped.
void AddScriptObjectTable(CWW_BasicNoUIObj& engine, const CMapStringToPtr& table);
// Every object of the screen's symbol map but except, its "SymbolInterface"
// as a named object under its symbol name.
void AddSymbols(CWW_BasicNoUIObj& engine, IDrawScreen& screen, CDrawObj* except);
// A copy served to a web client runs without the commands that reach the
// server's desktop and without user interface.
void RestrictForClientCopy(CWW_BasicNoUIObj& engine);
// The output targets the code asks for (see CPooledBasicObj::m_outputTargets).
WORD OutputTargetsOf(const CScriptCode& code);
// Links, in use by owner, each variable the code names that it has not
// linked yet; without a database none.
void LinkUsedVariables(CScriptCode& code, CDBVariableDoc* database, CPropertyBaseUpdater* owner);

// Makes the handler objects of the code: one per variable-change handler
// the code defines whose variable findVariable knows, after the first count
// prototypes, and one per event hasHandler says the code has.
template <class Engine, class HasHandler, class FindVariable>
void CreateHandlerObjects(Engine& engine, CScriptCode& code, CStringList& prototypes, int count, HasHandler hasHandler,
                          FindVariable findVariable) {
    POSITION p = prototypes.FindIndex(count);
    for (POSITION v = code.EventVariables.GetHeadPosition(); v && p;) {
        CVariableChangedObj* entry = code.EventVariables.GetNext(v);
        const CString& prototype = prototypes.GetNext(p);
        CString header;
        if (!entry->GetEventSubName(header, FALSE) || code.Code.Find(header) < 0) continue;
        CDBVariableObj* variable = findVariable(entry->VariableName);
        if (!variable || engine.m_variableHandlers.count(variable)) continue;
        auto* driver = new COleDispatchDriver;
        driver->AttachDispatch(engine.CreateModuleInstance(prototype));
        engine.m_variableHandlers[variable] = driver;
    }
    POSITION e = prototypes.GetHeadPosition();
    for (int i = 0; i < count && e; ++i) {
        const CString& prototype = prototypes.GetNext(e);
        if (!hasHandler(i) || engine.m_eventHandlers.count(i)) continue;
        auto* driver = new COleDispatchDriver;
        driver->AttachDispatch(engine.CreateModuleInstance(prototype));
        engine.m_eventHandlers[i] = driver;
    }
}

// The handler object of event index when the engine may run it now; null
// otherwise (busy, disabled, no such handler or not defined by the code).
template <class Engine>
COleDispatchDriver* RunnableEventHandler(Engine& engine, int index) {
    if (engine.m_busy) return nullptr;
    auto it = engine.m_eventHandlers.find(index);
    try {
        if (!engine.GetEnabled()) return nullptr;
        if (it == engine.m_eventHandlers.end() || !it->second->m_lpDispatch) return nullptr;
        if (!IsScriptHandlerDefined(*it->second)) return nullptr;
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
    return it->second;
}

// Calls handler with args by reference inside the engine; an error of the
// code is reported unless the owner is a web client's copy. True when the
// code ran (also when it raised an error).
template <class Engine>
bool CallHandler(Engine& engine, bool clientCopy, IDispatch* handler, VARIANT* args, int count) {
    const bool saved = engine.m_inHandler;
    engine.m_inHandler = true;
    CException* error = nullptr;
    const HRESULT hr = CallScriptHandlerByReference(handler, args, count, error);
    if (error) {
        if (!clientCopy) engine.HandleScriptError(error);
        error->Delete();
    }
    engine.m_inHandler = saved;
    return SUCCEEDED(hr) || hr == DISP_E_EXCEPTION;
}

}  // namespace scripthost
