// Alarm threshold scripts on the alarm script thread: the engine of a
// threshold is taken from the thread's pool on the first event, set up with
// the database's objects, the threshold's own object, its code and the
// handlers of the Subs the code defines, and given back when the thread ends.
#include "platform/platform.h"

#include "runtime/logic/basic/AlarmScriptEngine.h"

#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/logic/basic/AlarmSaxBasicObj.h"
#include "runtime/logic/basic/PooledBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "platform/com/ClassRegistry.h"

namespace {

// Indexed by the ALARM_EVENT_ constants, so the order must follow them. The parameters must match
// what RunAlarmEvent passes: none for loading and unloading, two for the set event, one for the
// others.
const char16_t* const kEventPrototypes[ALARM_EVENT_COUNT] = {
    u"Sub AlarmLoading() '#Handles Optional",
    u"Sub AlarmUnloading() '#Handles Optional",
    u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean) '#Handles Optional",
    u"Sub OnAckAlarm(bRet As Boolean) '#Handles Optional",
    u"Sub OnResetAlarm(bRet As Boolean) '#Handles Optional",
    u"Sub OnHelpAlarm(bRet As Boolean) '#Handles Optional",
    u"Sub OnCommentAlarm(bRet As Boolean) '#Handles Optional",
    u"Sub OnResetAlarmStatistics(bRet As Boolean) '#Handles Optional",
};

// One line in front of the user's code, so that the engine's line numbers
// less the wrapper's line offset are the lines as the user wrote them.
const char16_t kCodeHeader[] = u"' threshold script\r\n";

// The threshold's code holder: the script code of the logic layer behind
// the alarms' interface.
class CAlarmCodeHolder : public CAlarmScriptCode {
public:
    // The holder keeps a reference to its threshold, so the threshold must outlive it.
    explicit CAlarmCodeHolder(CAlarmThresholdObject& threshold) : m_threshold(threshold), Code(&threshold) {}

    void SerializeXML(markup::CMarkupArchive& archive) override { Code.SerializeXML(archive); }
    bool IsEmpty() override { return Code.IsEmpty() != FALSE; }
    // The copy belongs to the caller and stays bound to the same threshold.
    CAlarmScriptCode* Clone() override {
        auto* copy = new CAlarmCodeHolder(m_threshold);
        copy->Code.CopyFrom(Code);
        return copy;
    }
    CString GetCodeText() override { return Code.Code; }
    void GetSelection(int& start, int& length) override {
        start = static_cast<int>(Code.StartSel);
        length = static_cast<int>(Code.SelLength);
    }
    void GetVariableEvents(CStringList& variables) override {
        for (POSITION p = Code.EventVariables.GetHeadPosition(); p;)
            variables.AddTail(Code.EventVariables.GetNext(p)->VariableName);
    }
    // Gives the full declarations, the form PrepareScript hands to the engine. A variable for
    // which no Sub name can be formed is left out.
    void GetVariableEventPrototypes(CStringList& prototypes) override {
        for (POSITION p = Code.EventVariables.GetHeadPosition(); p;) {
            CString text;
            if (Code.EventVariables.GetNext(p)->GetEventSubName(text, TRUE)) prototypes.AddTail(text);
        }
    }
    // Names are compared without regard to case, so adding "TANK1" when "Tank1" is listed changes
    // nothing. Removing a name that is not listed also returns TRUE.
    BOOL SetVariableEvent(BOOL add, const CString& variable) override {
        for (POSITION p = Code.EventVariables.GetHeadPosition(); p;) {
            // GetNext moves p on before the entry has been compared, so the entry's own position
            // is kept for RemoveAt.
            POSITION at = p;
            CVariableChangedObj* entry = Code.EventVariables.GetNext(p);
            if (entry->VariableName.CompareNoCase(variable) != 0) continue;
            if (add) return TRUE;
            Code.EventVariables.RemoveAt(at);
            // The list holds plain pointers, and taking an entry out does not delete it.
            delete entry;
            return TRUE;
        }
        if (add) Code.AddEventVariable(variable);
        return TRUE;
    }

    CAlarmThresholdObject& m_threshold;
    CScriptCode Code;
};

// The cast is unchecked: ScriptObject must hold nothing but the engine that PrepareScript stored,
// or null.
CAlarmSaxBasicObj* EngineOf(CAlarmThresholdObject& threshold) {
    return static_cast<CAlarmSaxBasicObj*>(threshold.ScriptObject.load());
}

// Null when the threshold has no code or a holder of another type; callers then treat it as having
// no script.
CScriptCode* CodeOf(CAlarmThresholdObject& threshold) {
    auto* holder = dynamic_cast<CAlarmCodeHolder*>(threshold.Code);
    return holder ? &holder->Code : nullptr;
}

// The engine may run the threshold's handlers now.
bool Usable(CAlarmSaxBasicObj* engine) {
    // An engine in the middle of an error alert is refused, so an event arriving during the report
    // does not start a handler on it.
    if (!engine || engine->m_inErrorAlert || !engine->HasEngine()) return false;
    try {
        return engine->GetEnabled() != FALSE;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// Runs one handler call with the running flag set; an automation error goes
// to the engine's error handling. FALSE when the call failed.
template <class Call>
BOOL RunGuarded(CAlarmSaxBasicObj* engine, Call&& call) {
    // The old value is restored, not simply false: when a handler triggers a second event on the
    // same engine, the inner call ends with the flag still true and CanStop goes on answering no
    // until the outer one returns.
    const bool saved = engine->m_running.load();
    engine->m_running = true;
    BOOL ok = TRUE;
    try {
        call();
    } catch (CException* e) {
        ok = FALSE;
        // The engine reports the exception but does not take it over, so it is deleted here.
        engine->HandleDispatchException(e);
        e->Delete();
    }
    engine->m_running = saved;
    return ok;
}

// A single instance serves all thresholds; what belongs to one threshold is kept in its
// ScriptObject and its code holder.
CAlarmScriptEngine g_engine;

}  // namespace

CAlarmScriptCode* CAlarmScriptEngine::CreateCode(CAlarmThresholdObject& threshold) {
    return new CAlarmCodeHolder(threshold);
}

bool CAlarmScriptEngine::InitScriptThread() {
    // Engines are created through the class registry, per thread.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

// The engines hold COM objects, so they must be deleted before COM is closed for the thread.
// Thresholds have to be released first, because an engine not yet back in the pool is not deleted
// here.
void CAlarmScriptEngine::ExitScriptThread() {
    ReleaseThreadBasicObjects();
    CoUninitialize();
}

// Sets the engine up on the first call and returns the same one afterwards. Null means there is
// nothing to run: no code, empty code or no project. A returned engine may still have failed its
// set-up, so callers check it with Usable.
CAlarmSaxBasicObj* CAlarmScriptEngine::PrepareScript(CAlarmThresholdObject& threshold) {
    if (CAlarmSaxBasicObj* existing = EngineOf(threshold)) return existing;
    CScriptCode* code = CodeOf(threshold);
    IAlarmProject* project = threshold.GetProject();
    if (!code || code->Code.IsEmpty() || !project) return nullptr;
    CDBVariableDoc* database = project->GetDatabase();

    CAlarmSaxBasicObj* engine = AcquireThreadAlarmScriptObject(&threshold);
    // Stored before the set-up, so an engine whose set-up fails still belongs to the threshold,
    // and ReleaseThreshold gives it back.
    threshold.ScriptObject = engine;
    try {
        engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
        if (database) {
            // The two automation objects are kept with the code and made when they are absent, so
            // one that is still there serves a later engine too.
            if (!code->DispatchA) code->DispatchA = CDBVariableDoc::CreateDBAutomationObject(database, &threshold);
            if (!code->DispatchB)
                code->DispatchB = CDBVariableDoc::CreateVariableAutomationObject(database, &threshold);
            if (code->DispatchA) engine->AddExtension(u"", code->DispatchA);
            if (code->DispatchB) engine->AddExtension(u"", code->DispatchB);
        }
        CPtrArray dispatches;
        CStringArray names, eventNames;
        threshold.GetAutomationInfo(dispatches, names, eventNames);
        // Extensions and named objects go in before the code, so that the names are known when the
        // engine reads it.
        scripthost::AddNamedObjects(*engine, dispatches, names);
        // The targets first: putting the code reports its syntax error.
        engine->m_lineOffset = 1;
        engine->m_outputTargets = scripthost::OutputTargetsOf(*code);
        engine->SetCode(CString(kCodeHeader) + code->Code);

        scripthost::LinkUsedVariables(*code, database, &threshold);
        if (database) {
            for (POSITION p = code->EventVariables.GetHeadPosition(); p;) {
                CVariableChangedObj* entry = code->EventVariables.GetNext(p);
                CString sub, prototype;
                // The same call gives two forms: FALSE the short "Sub Name" used for the search,
                // TRUE the full declaration used to make the handler.
                if (!entry->GetEventSubName(sub, FALSE) || !entry->GetEventSubName(prototype, TRUE)) continue;
                // Mid(4) drops the four characters of "Sub ", so "Sub Abc" is searched for as
                // "Abc". This is a plain text search that spares handlers for variables the code
                // never mentions; a mention in a remark passes too.
                if (code->Code.Find(sub.Mid(4)) < 0) continue;  // the name after "Sub "
                CDBVariableObj* variable = database->GetDynamicVariable(entry->VariableName);
                // Two entries can lead to the same variable; the first handler is kept. An unknown
                // variable is skipped without an error.
                if (!variable || engine->m_variableHandlers.count(variable)) continue;
                // The driver takes over the reference and releases it when ReleaseHandlers clears
                // the map.
                engine->m_variableHandlers[variable].AttachDispatch(engine->CreateModuleInstance(prototype));
            }
        }
        // An event without a handler gets no map entry, which RunAlarmEvent later takes as nothing
        // to run.
        for (int i = 0; i < ALARM_EVENT_COUNT; ++i)
            if (threshold.HasScriptEventHandler(i) && !engine->m_eventHandlers.count(i))
                engine->m_eventHandlers[i].AttachDispatch(engine->CreateModuleInstance(kEventPrototypes[i]));
        // Enabled last, once code and handlers are in place. An error above skips this step.
        engine->SetEnabled(TRUE);
    } catch (CException* e) {
        // The engine is still returned and stays with the threshold, so a faulty script is
        // reported once and not set up again at every event.
        engine->HandleDispatchException(e);
        e->Delete();
    }
    return engine;
}

// FALSE means that no handler ran or that it failed; answer then keeps the caller's value.
BOOL CAlarmScriptEngine::RunAlarmEvent(CAlarmThresholdObject& threshold, int index, bool set, bool& answer) {
    if (index < 0 || index >= ALARM_EVENT_COUNT) return FALSE;
    CAlarmSaxBasicObj* engine = PrepareScript(threshold);
    if (!Usable(engine)) return FALSE;
    auto it = engine->m_eventHandlers.find(index);
    if (it == engine->m_eventHandlers.end() || !IsScriptHandlerDefined(it->second)) return FALSE;
    COleDispatchDriver& handler = it->second;
    if (index == ALARM_EVENT_LOADING || index == ALARM_EVENT_UNLOADING)
        return RunGuarded(engine, [&] { InvokeScriptHandler(handler, VTS_NONE); });
    if (index == ALARM_EVENT_SET) {
        // Starts as true, so a handler that never touches bRet answers yes.
        VARIANT_BOOL ret = VARIANT_TRUE;
        const BOOL ok = RunGuarded(engine, [&] { InvokeScriptHandler(handler, VTS_BOOL VTS_PBOOL, set, &ret); });
        if (ok) answer = ret != VARIANT_FALSE;
        return ok;
    }
    // These events pass bRet as a VARIANT, so the script may leave another type in it. The result
    // is converted: a number 0 becomes false and 5 becomes true.
    VARIANT ret;
    VariantInit(&ret);
    ret.vt = VT_BOOL;
    ret.boolVal = VARIANT_TRUE;
    const BOOL ok = RunGuarded(engine, [&] { InvokeScriptHandler(handler, VTS_PVARIANT, &ret); });
    if (ok) {
        VARIANT b;
        VariantInit(&b);
        // A value that cannot be converted leaves answer as it was, though the call still counts
        // as successful.
        if (SUCCEEDED(VariantChangeType(&b, &ret, 0, VT_BOOL))) answer = b.boolVal != VARIANT_FALSE;
    }
    // The script may have left a string or an object in ret, which has to be freed.
    VariantClear(&ret);
    return ok;
}

// The handler gets the variable's value as read just before the call. What it writes into the
// parameter goes to this local copy and is discarded.
void CAlarmScriptEngine::RunVariableEvent(CAlarmThresholdObject& threshold, CDBVariableObj* variable) {
    if (!variable || !CodeOf(threshold)) return;
    CAlarmSaxBasicObj* engine = PrepareScript(threshold);
    if (!Usable(engine)) return;
    auto it = engine->m_variableHandlers.find(variable);
    // The map has no entry when the code does not mention the variable's Sub, and the dispatch is
    // null when no module instance was made.
    if (it == engine->m_variableHandlers.end() || !it->second.m_lpDispatch) return;
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    RunGuarded(engine, [&] { InvokeScriptHandler(it->second, VTS_PVARIANT, &value); });
    VariantClear(&value);
}

// Must run on the thread that prepared the engine, because the engine goes into the calling
// thread's pool. The links to variables are released even if no engine was ever taken.
void CAlarmScriptEngine::ReleaseThreshold(CAlarmThresholdObject& threshold) {
    CAlarmSaxBasicObj* engine = EngineOf(threshold);
    // Cleared first, so that the threshold no longer leads to an engine being emptied; a later
    // event would prepare a new one.
    threshold.ScriptObject = nullptr;
    if (CScriptCode* code = CodeOf(threshold)) code->ReleaseVariableLinks();
    if (!engine) return;
    // The handlers are instances made from the engine's code, so they are let go before the code
    // is cleared.
    engine->ReleaseHandlers();
    try {
        engine->SetEnabled(FALSE);
        engine->ClearCode();
    } catch (CException* e) {
        // An error while disabling or clearing is dropped, so the engine still gets back to the
        // pool.
        e->Delete();
    }
    engine->m_owner = nullptr;
    GetThreadAlarmScriptPool().push_back(engine);
}

// A threshold without an engine can stop at once. m_running is atomic, so this may be asked from
// another thread while a handler runs.
BOOL CAlarmScriptEngine::CanStop(CAlarmThresholdObject& threshold) {
    CAlarmSaxBasicObj* engine = EngineOf(threshold);
    return !engine || !engine->m_running;
}

void InstallAlarmScriptEngine() { SetAlarmScriptEngine(&g_engine); }

void UninstallAlarmScriptEngine() {
    // An engine that someone else installed in the meantime is left in place.
    if (GetAlarmScriptEngine() == &g_engine) SetAlarmScriptEngine(nullptr);
}
