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
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/screens/SynopticView.h"

namespace {

// Put in front of each screen's code and exactly one line long. PrepareScriptObject sets
// m_lineOffset to 1 to match, so a change in the number of lines here needs the same change there.
const char16_t kCodeHeader[] = u"' screen script\r\n";

// The cast relies on PrepareScriptObject storing a CSynopticBasicObj in this member. The result is
// null for a screen without an engine, and callers have to test it.
CSynopticBasicObj* EngineOf(CResourceSynoptic& screen) {
    return static_cast<CSynopticBasicObj*>(screen.m_pScriptObject);
}

// Null when there is no screen project or the screen belongs to none; the script then runs without
// the database's objects.
CDBVariableDoc* DatabaseOf(CResourceSynoptic& screen) {
    IScreenProject* host = GetScreenProject();
    return host && screen.GetProject() ? host->GetDatabase(screen.GetProject()) : nullptr;
}

}  // namespace

void ReleaseThreadScreenScripts() { CSynopticBasicObj::FreeThreadObjects(); }

// ---- the wrapper ---------------------------------------------------------------------------

CSynopticBasicObj* CSynopticBasicObj::Acquire(CResourceSynoptic* owner) {
    // The wrapper may come from the pool with the state of an earlier screen, so the keyboard flag
    // and the owner are set anew before anyone uses it.
    CSynopticBasicObj* engine = TakeFromThread();
    engine->m_keyboard = false;
    engine->m_owner = owner;
    if (owner) try {
            engine->SetCaption(owner->GetTypeText());
        } catch (CException* e) {
            // The caption is not needed to run code, so a failure here is dropped. Framework
            // exceptions caught by pointer have to be deleted by the catcher.
            e->Delete();
        }
    return engine;
}

// Opens the way for DoEvents, which does nothing until this has been called.
void CSynopticBasicObj::Pending() { m_pumping = true; }

void CSynopticBasicObj::DebugPrint(LPCTSTR text) {
    // Without a target the text is dropped. For a client's copy of a screen it is queued on that
    // screen instead of going to the project's system log.
    if (!m_outputTargets || !m_owner) return;
    if (m_owner->IsClientCopy()) {
        m_owner->QueueClientErrorMessage(CString(text));
        return;
    }
    if (IProjectLink* link = GetProjectLink())
        if (m_owner->GetProject()) link->AddSysLogMessage(m_owner->GetProject(), CString(text), m_outputTargets);
}

void CSynopticBasicObj::DebugTrace(LPCTSTR text) {
    // The pointer is loaded once and kept in a local, so the test and the call use the same value
    // even if another thread changes the global in between.
    if (IOutputWindow* out = GetGlobalData().m_pOutputWnd.load())
        out->AddPageLine(IDS_PAGE_SCRIPT_TRACE, CString(text), -1);
}

void CSynopticBasicObj::DoEvents() {
    if (!m_pumping) return;
    // Runs the thread's first idle step before its messages are pumped, so idle work goes on while
    // a script keeps the thread busy.
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    PumpScriptMessages();
}

CString CSynopticBasicObj::GetOwnerCodeFile() const { return m_owner ? m_owner->GetPathName() : CString(); }

// Ignores null and the exceptions by which a script is stopped, since a stop is no error to
// report. The exception still belongs to the caller, who deletes it afterwards, as
// PrepareScriptObject does.
void CSynopticBasicObj::HandleScriptError(CException* exception) {
    if (!exception || IsBasicStopException(exception)) return;
    RaiseUnshifted(exception);
}

// The modal flag follows the script for a client copy too, but the window handling is left to
// screens shown here.
void CSynopticBasicObj::ModalDialog(BOOL entering) {
    m_modal = entering != FALSE;
    if (!m_owner || m_owner->IsClientCopy()) return;
    CWW_BasicBaseObj::ModalDialog(entering);
    // WM_CANCELMODE makes the focused window give up states such as mouse capture, which would
    // otherwise stay with it while the dialog is open.
    if (entering)
        if (HWND focus = GetFocus()) SendMessage(focus, WM_CANCELMODE, 0, 0);
}

void CSynopticBasicObj::OverrideModalWindowOwner(HWND& owner) { owner = WindowHandle(); }

// Tries the screen's own view first and falls back to the main window while the view has no window
// yet. A client copy has no window here and gets null, which is also what OverrideModalWindowOwner
// then passes on.
HWND CSynopticBasicObj::WindowHandle() {
    if (!m_owner || m_owner->IsClientCopy()) return nullptr;
    if (CSynopticView* view = m_owner->GetSynopticView(); view && view->GetSafeHwnd()) return view->GetSafeHwnd();
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

// Answers 0 for success and 1 for failure. A leading "*" is not part of the name, so "*Lib" and
// "Lib" find the same resource. The caller's text is assigned only after the lookup worked.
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

// Holds no data of its own: what it works on lies in the screen, its code and its engine, so one
// object serves all screens. For one screen, StartCode has to come before PrepareScriptObject,
// because it changes the code text that the engine is given.
class CSynopticScriptHost : public ISynopticScriptHost {
public:
    CScriptCode* ReadCodeXML(CResourceSynoptic& screen, CScriptCode* code, markup::CMarkupArchive& ar) override {
        return scripthost::ReadCode(screen.GetRequester(), code, ar);
    }
    CScriptCode* CopyCode(CResourceSynoptic& screen, CScriptCode* target, const CScriptCode* source) override {
        return scripthost::CopyCode(screen.GetRequester(), target, source);
    }
    void DeleteCode(CScriptCode* code) override { delete code; }
    const CString& GetCodeText(const CScriptCode& code) override { return code.Code; }
    int GetHandlerCache(CScriptCode& code, int index) override { return scripthost::GetHandlerCache(code, index); }
    void SetHandlerCache(CScriptCode& code, int index, bool present) override {
        scripthost::SetHandlerCache(code, index, present);
    }
    void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) override {
        scripthost::GetVariableHandlerPrototypes(code, list);
    }

    // Prepares the variables in three passes: resolve the names of the event variables and collect
    // those with a handler, look up each name and build the links and run lists, then mark the
    // linked variables as in use.
    void StartCode(CResourceSynoptic& screen) override {
        CScriptCode* code = screen.GetScript();
        if (!code) return;
        // The tables are rebuilt from nothing, so a screen started again does not keep links of
        // its previous run. RunTimeList2 must be empty too, as IsHandledVariable answers from it.
        scripthost::EmptyRunTables(*code);
        code->RunTimeList2.RemoveAll();
        for (POSITION p = code->EventVariables.GetHeadPosition(); p;) {
            CVariableChangedObj* entry = code->EventVariables.GetNext(p);
            // Aliases are resolved only while the project runs; otherwise the code text keeps the
            // names as they were written.
            if (GetGlobalData().m_bRunning) {
                CString resolved = entry->VariableName;
                screen.ResolveAliasedName(resolved);
                if (resolved != entry->VariableName) {
                    CString before, after;
                    // The handler's header is made from VariableName, so it is taken once before
                    // and once after the assignment. Replacing the first by the second in the code
                    // keeps the handler attached to the variable under its resolved name.
                    entry->GetEventSubName(before, TRUE);
                    entry->VariableName = resolved;
                    entry->GetEventSubName(after, TRUE);
                    code->Code.Replace(before, after);
                }
            }
            CString header;
            entry->GetEventSubName(header, FALSE);
            // A variable whose handler does not occur in the code is left out and not kept in use
            // for nothing. The search in the list avoids a second entry for the same name.
            if (code->Code.Find(header) >= 0 && !code->UsedVariableNames.Find(entry->VariableName))
                code->UsedVariableNames.AddTail(entry->VariableName);
        }
        for (POSITION p = code->UsedVariableNames.GetHeadPosition(); p;) {
            const CString& name = code->UsedVariableNames.GetNext(p);
            const rtdb::VariableReference ref = screen.GetVariableReference(name, TRUE);
            if (!ref.variable) {
                // A missing variable is reported and passed over; the others are still linked, so
                // the rest of the script can work.
                screen.ReportMissingVariable(4774, name);
                continue;
            }
            // Two names can lead to the same variable, for instance through different bits. Only
            // the first makes a link; assigning again would lose the pointer to the earlier
            // object.
            if (!code->VariableLinks.count(ref.variable))
                code->VariableLinks[ref.variable] = new CDBVariablePlusBit(ref.variable, ref.bit);
            if (!code->RunTimeList1.Find(ref.variable)) code->RunTimeList1.AddTail(ref.variable);
            if (!code->RunTimeList2.Find(ref.variable)) code->RunTimeList2.AddTail(ref.variable);
        }
        // Done after the list is complete, so each variable is acquired once however many names
        // lead to it.
        for (auto& [variable, link] : code->VariableLinks) link->AcquireInUse(screen.GetRequester());
    }
    void StopCode(CResourceSynoptic& screen) override {
        if (CScriptCode* code = screen.GetScript()) scripthost::EmptyRunTables(*code);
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
            // Without a Basic engine the wrapper goes back at once and the screen keeps no script
            // object. Event and variable calls then find null and do nothing.
            engine->ReleaseToThread();
            return;
        }
        // Stored before the set-up, which may throw. The screen then still holds the wrapper, and
        // ReleaseScriptObject returns it to the pool in the usual way.
        screen.m_pScriptObject = engine;
        CDBVariableDoc* database = DatabaseOf(screen);
        try {
            engine->AddExtension(u"$Feature ExtensionCache False", nullptr);
            // Everything the code may refer to, from the database's objects to the screen's
            // symbols, is added before SetCode, which already checks the text.
            scripthost::AddDatabaseExtensions(*engine, *code, database, screen.GetRequester());
            CPtrArray dispatches;
            CStringArray names;
            screen.GetAutomationInfo(dispatches, names);
            scripthost::AddNamedObjects(*engine, dispatches, names);
            if (database) {
                // Must come before the next line, which reads the table of script objects.
                database->RegisterScriptObjects();
                scripthost::AddScriptObjectTable(*engine, database->ScriptObjects);
            }
            for (const auto& [key, dispatch] : screen.m_scriptObjects)
                if (dispatch) engine->AddExtension(key, dispatch);
            scripthost::AddSymbols(*engine, screen, nullptr);
            // Comes after the additions and before the code, so a client copy's script never runs
            // with the full set.
            if (screen.IsClientCopy()) scripthost::RestrictForClientCopy(*engine);
            // The targets first: putting the code reports its syntax error.
            engine->m_lineOffset = 1;
            engine->m_outputTargets = scripthost::OutputTargetsOf(*code);
            engine->SetCode(CString(kCodeHeader) + code->Code);
            CStringList prototypes;
            int count = 0;
            screen.GetEventPrototypes(prototypes, &count, TRUE);
            // The count covers only the fixed event prototypes; those after it belong to
            // variables. The first callback tells which events the screen handles, the second
            // finds the variable for a name.
            scripthost::CreateHandlerObjects(
                *engine, *code, prototypes, count, [&](int i) { return screen.HasEventHandler(i) != FALSE; },
                [&](const CString& name) {
                    CDBVariableObj* variable = screen.FindVariable(name, FALSE);
                    // A variable the screen does not know may still exist as a dynamic one in the
                    // database, which is therefore asked second.
                    if (!variable && database) variable = database->GetDynamicVariable(name);
                    return variable;
                });
            // Comes last, so no handler can run before all handler objects exist. After an
            // exception this line is not reached.
            engine->SetEnabled(TRUE);
        } catch (CException* ex) {
            engine->HandleScriptError(ex);
            ex->Delete();
        }
    }

    void ReleaseScriptObject(CResourceSynoptic& screen) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        // The member is cleared before the wrapper goes back to the pool, where the next screen
        // may take it; a late call for this screen then finds null instead of another screen's
        // engine.
        screen.m_pScriptObject = nullptr;
        if (engine) engine->ReleaseToThread();
    }

    // False means that nothing ran: no engine, no runnable handler for this event, or a call that
    // did not take place.
    bool CallEventHandler(CResourceSynoptic& screen, int index, VARIANT* args, int count) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        COleDispatchDriver* handler = engine ? scripthost::RunnableEventHandler(*engine, index) : nullptr;
        if (!handler) return false;
        // The test needs the key events to have consecutive numbers from SYNEVENT_KEYDOWN to
        // SYNEVENT_KEYUP.
        const bool key = index >= SYNEVENT_KEYDOWN && index <= SYNEVENT_KEYUP;
        return Call(screen, *engine, handler->m_lpDispatch, args, count, key);
    }

    void CallVariableHandler(CResourceSynoptic& screen, CDBVariableObj* variable) override {
        CSynopticBasicObj* engine = EngineOf(screen);
        // A change that arrives while the engine is busy is skipped, not queued, so a handler that
        // writes its own variable does not call itself again.
        if (!engine || engine->m_busy) return;
        auto it = engine->m_variableHandlers.find(variable);
        if (it == engine->m_variableHandlers.end() || !it->second->m_lpDispatch) return;
        try {
            // Asking the engine can itself throw; that is treated like a missing handler, and the
            // change passes without a call.
            if (!engine->GetEnabled() || !IsScriptHandlerDefined(*it->second)) return;
        } catch (CException* e) {
            e->Delete();
            return;
        }
        VARIANT value;
        // The variant must be valid before GetValue fills it, and it is cleared after the call
        // because it may own a string or an object.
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
    // A key event's handler runs with the engine's keyboard flag set.
    static bool Call(CResourceSynoptic& screen, CSynopticBasicObj& engine, IDispatch* handler, VARIANT* args, int count,
                     bool key) {
        // The old flag is saved and put back rather than just cleared. If a key handler leads to a
        // call that is no key event, the flag stays set through it and is still set when the key
        // handler goes on.
        const bool keyboard = engine.m_keyboard;
        if (key) engine.m_keyboard = true;
        const bool ran = scripthost::CallHandler(engine, screen.IsClientCopy(), handler, args, count);
        engine.m_keyboard = keyboard;
        return ran;
    }
};

// Lives as long as the program; the registration below passes its address and no ownership.
CSynopticScriptHost g_host;

}  // namespace

void InstallSynopticScriptHost() { SetSynopticScriptHost(&g_host); }

void UninstallSynopticScriptHost() {
    // Takes away only its own registration, so a host that someone else has set in the meantime
    // stays in place.
    if (GetSynopticScriptHost() == &g_host) SetSynopticScriptHost(nullptr);
}
