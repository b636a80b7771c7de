// The project's events and scalings: reading their sections, building the
// run-time objects at start, their threads' work signal and stop, running an
// event by name, and the evaluator's and schedulers' call points.
#include "platform/platform.h"

#include "runtime/app/ProjectLogic.h"

#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/EventThread.h"
#include "runtime/logic/objects/ScalingThread.h"
#include "runtime/logic/objects/UIInterface.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/ChildProjectInfo.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"

#include <algorithm>

namespace {

// Each id here pairs with one row of kStrings, which Install registers before the first project
// logic is built, so a new message needs an entry in both.
enum : UINT {
    IDS_EVENTS_ANALYZING = 671,
    IDS_EVENTS_THREAD_FAILED = 672,
    IDS_EVENTS_INITIALIZING = 673,
    IDS_EVENTS_LOADING_COMPILED = 674,
    IDS_EVENTS_COMPILING = 675,
    IDS_EVENTS_SAVING = 692,
    IDS_SCALINGS_THREAD_FAILED = 676,
    IDS_EVENT_INIT_FAILED = 678,
    IDS_EVENT_NOT_FOUND_FOR_VARIABLE = 680,
    IDS_SCALINGS_INITIALIZING = 682,
    IDS_SCALING_INIT_FAILED = 693,
};

const StringResource kStrings[] = {
    {IDS_EVENTS_ANALYZING, u"Analyzing Events for Variable '%s'"},
    {IDS_EVENTS_THREAD_FAILED, u"Cannot start Event Thread"},
    {IDS_EVENTS_INITIALIZING, u"Initializing Events..."},
    {IDS_EVENTS_LOADING_COMPILED, u"Loading compiled Events..."},
    {IDS_EVENTS_COMPILING, u"Compiling Events..."},
    {IDS_EVENTS_SAVING, u"Saving Events..."},
    {IDS_SCALINGS_THREAD_FAILED, u"Cannot start Scaling Thread"},
    {IDS_EVENT_INIT_FAILED, u"Event '%s' failed to initialize"},
    {IDS_EVENT_NOT_FOUND_FOR_VARIABLE, u"Error : The Event '%s' cannot be found for the variable '%s'"},
    {IDS_SCALINGS_INITIALIZING, u"Initializing Scalings..."},
    {IDS_SCALING_INIT_FAILED, u"Scaling '%s' failed to initialize"},
};

std::mutex g_hooksLock;
LogicManagerHooks g_evaluatorHooks, g_schedulerHooks;

// Hands out a copy made under the lock, so the hook functions are called with the lock free. A
// hook that called one of the setters would otherwise block on the non-recursive mutex.
LogicManagerHooks Hooks(const LogicManagerHooks& hooks) {
    std::lock_guard guard(g_hooksLock);
    return hooks;
}

// The project document as the script user-interface object asks it.
class CUIProject : public IUIProject {
public:
    CString GetActiveLanguage(CWdeDoc* project) override { return project ? project->GetActiveLanguage() : CString(); }
    BOOL SetActiveLanguage(CWdeDoc* project, const CString& language) override {
        return project && project->SetActiveLanguage(&language, FALSE, nullptr);
    }
    // The access and password questions go to the project's user manager; while there is none the
    // answer is FALSE, the same as a refusal.
    BOOL CheckAccessLevel(CWdeDoc* project, LONG level) override {
        return project && project->GetUserManager() && project->GetUserManager()->CheckAccessLevel(level);
    }
    BOOL GetPasswordFromLevel(CWdeDoc* project, SHORT level) override {
        return project && project->GetUserManager() && project->GetUserManager()->GetPasswordFromLevel(level);
    }
    BOOL GetPasswordFromUser(CWdeDoc* project, const CString& userOrGroup, BOOL lock) override {
        return project && project->GetUserManager() &&
               project->GetUserManager()->GetPasswordFromUser(userOrGroup, lock != FALSE);
    }
    void LogOffActiveUser(CWdeDoc* project) override {
        if (project && project->GetUserManager()) project->GetUserManager()->LogOffActiveUser();
    }
    CString GetLastActiveSynoptic(CWdeDoc* project) override {
        return project ? project->GetLastOpenedScreenName() : CString();
    }
    // Ties the calling thread to the user-interface thread. RemoveThreadRedirect has to be called
    // on the same thread, since it uses that thread's own id as the key.
    BOOL AddThreadRedirect(CWdeDoc* project) override {
        if (!project || !project->GetUserManager()) return FALSE;
        return project->GetUserManager()->AddThreadRedirect(GetCurrentThreadId(), GetGlobalData().m_dwUIThreadId) > 0;
    }
    void RemoveThreadRedirect(CWdeDoc* project) override {
        if (project && project->GetUserManager()) project->GetUserManager()->RemoveThreadRedirect(GetCurrentThreadId());
    }
    void RefreshOwnerScreen(CPropertyBaseUpdater* owner) override {
        CResourceSynoptic* screen = CResourceSynoptic::FromRequester(owner);
        if (auto* object = dynamic_cast<CDrawObj*>(owner); object && !screen)
            screen = dynamic_cast<CResourceSynoptic*>(object->Screen);
        if (screen) screen->UpdateAllViews(5, nullptr);
    }
};

}  // namespace

void CProjectLogic::Install() {
    static std::once_flag once;
    // The readers capture nothing and ask the document they are given for its logic, so one
    // registration serves all projects. The section of a document without project logic is not
    // read.
    std::call_once(once, [] {
        RegisterStringResources(kStrings);
        CWdeDoc::SetSectionReader(SECTION_EVENTS, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
            if (project.GetProjectLogic()) project.GetProjectLogic()->LoadEvents(ar);
        });
        CWdeDoc::SetSectionReader(SECTION_LISTSCALING, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
            if (project.GetProjectLogic()) project.GetProjectLogic()->LoadScalings(ar);
        });
        // Static, so the address given to SetUIProject stays valid after this lambda returns.
        static CUIProject uiProject;
        SetUIProject(&uiProject);
    });
}

// Start and WaitStopped each fetch the hooks anew, so a set exchanged while a project runs would
// be stopped through functions that did not start it.
void CProjectLogic::SetExpressionEvaluatorHooks(const LogicManagerHooks& hooks) {
    std::lock_guard guard(g_hooksLock);
    g_evaluatorHooks = hooks;
}

void CProjectLogic::SetSchedulerHooks(const LogicManagerHooks& hooks) {
    std::lock_guard guard(g_hooksLock);
    g_schedulerHooks = hooks;
}

CProjectLogic::CProjectLogic(CWdeDoc* document) : m_document(document) { Install(); }

// Polls the non-blocking stop step every 10 ms for at most 30 seconds. The unsigned difference
// keeps the limit right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it is 0x20, so 32 ms.
CProjectLogic::~CProjectLogic() {
    // The threads end before the objects they serve.
    const DWORD start = GetTickCount();
    while (!WaitStopped() && GetTickCount() - start < 30000) Sleep(10);
    DeleteContents();
}

CDBVariableDoc* CProjectLogic::GetDatabase() { return m_document ? m_document->GetDatabase() : nullptr; }

// ---- Definitions ----------------------------------------------------------------------------

namespace {
// Serves the project section and the compiled events alike. The position is reset first because
// the search goes forward from where the archive stands. The caller owns the returned objects and
// ends them with Destroy; without an EventList the vector is empty.
std::vector<CEventObject*> ReadEventList(CProjectLogic* owner, markup::CMarkupArchive& ar) {
    std::vector<CEventObject*> events;
    ar.ResetMainPos();
    if (!ar.FindElem(u"EventList")) return events;
    ar.IntoElem();
    while (ar.FindElem(u"Event")) {
        auto* event = new CEventObject(owner);
        ar.IntoElem();
        event->SerializeXML(ar);
        ar.OutOfElem();
        events.push_back(event);
    }
    ar.OutOfElem();
    return events;
}
}  // namespace

// The list lock is held for the whole write, so no event can be taken out of the list and
// destroyed midway. Nothing called from here may lock m_listLock again.
void CProjectLogic::WriteRuntimeEvents(markup::CMarkupArchive& ar) {
    std::lock_guard guard(m_listLock);
    ar.AddElem(u"EventList");
    ar.IntoElem();
    for (CEventObject* event : m_events) {
        ar.AddElem(u"Event");
        ar.IntoElem();
        event->SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
}

// The new events are parsed without the lock, which is taken just for the exchange. m_eventMap
// stays empty until StartEvents has started them, so until then none can be run by name.
void CProjectLogic::ReadRuntimeEvents(markup::CMarkupArchive& ar) {
    DestroyRunTimeEvents();
    std::vector<CEventObject*> events = ReadEventList(this, ar);
    std::lock_guard guard(m_listLock);
    m_events = std::move(events);
}

// Reading a section again replaces the definitions instead of adding to them. The run-time copies
// are separate objects and are not touched.
void CProjectLogic::LoadEvents(markup::CMarkupArchive& ar) {
    for (CEventObject* event : m_eventDefinitions) event->Destroy();
    m_eventDefinitions = ReadEventList(this, ar);
}

void CProjectLogic::LoadScalings(markup::CMarkupArchive& ar) {
    for (CScalingObject* scaling : m_scalingDefinitions) scaling->Destroy();
    m_scalingDefinitions.clear();
    ar.ResetMainPos();
    if (!ar.FindElem(u"ScalingList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"Scaling")) {
        auto* scaling = new CScalingObject(this);
        ar.IntoElem();
        scaling->SerializeXML(ar);
        ar.OutOfElem();
        m_scalingDefinitions.push_back(scaling);
    }
    ar.OutOfElem();
}

// List and name map are emptied together under the lock, so no later lookup can hand out an event
// about to be destroyed. Destroy runs with the lock free, so code it reaches can still lock the
// lists.
void CProjectLogic::DestroyRunTimeEvents() {
    std::vector<CEventObject*> events;
    {
        std::lock_guard guard(m_listLock);
        events.swap(m_events);
        m_eventMap.clear();
    }
    for (CEventObject* event : events) event->Destroy();
}

void CProjectLogic::DestroyRunTimeScalings() {
    std::vector<CScalingObject*> scalings;
    {
        std::lock_guard guard(m_listLock);
        scalings.swap(m_scalings);
    }
    for (CScalingObject* scaling : scalings) scaling->Destroy();
}

// The worker threads work on the run-time objects, so they have to be stopped before this call, as
// the destructor does.
void CProjectLogic::DeleteContents() {
    DestroyRunTimeEvents();
    DestroyRunTimeScalings();
    for (CEventObject* event : m_eventDefinitions) event->Destroy();
    m_eventDefinitions.clear();
    for (CScalingObject* scaling : m_scalingDefinitions) scaling->Destroy();
    m_scalingDefinitions.clear();
}

// Takes the pointer out of the list without deleting it; a pointer that is not in the list, such
// as a run-time copy, is ignored.
void CProjectLogic::RemoveEventDefinition(CEventObject* event) {
    auto it = std::find(m_eventDefinitions.begin(), m_eventDefinitions.end(), event);
    if (it != m_eventDefinitions.end()) m_eventDefinitions.erase(it);
}

void CProjectLogic::RemoveScalingDefinition(CScalingObject* scaling) {
    auto it = std::find(m_scalingDefinitions.begin(), m_scalingDefinitions.end(), scaling);
    if (it != m_scalingDefinitions.end()) m_scalingDefinitions.erase(it);
}

// Returns a copy of the list so the caller can walk it without the lock. The objects are not
// copied: they end with DestroyRunTimeEvents, so the pointers must not be kept across a restart.
std::vector<CEventObject*> CProjectLogic::GetRunTimeEvents() {
    std::lock_guard guard(m_listLock);
    return m_events;
}

std::vector<CScalingObject*> CProjectLogic::GetRunTimeScalings() {
    std::lock_guard guard(m_listLock);
    return m_scalings;
}

// ---- Start ----------------------------------------------------------------------------------

void CProjectLogic::ShowProgress(bool progress, UINT id) {
    if (progress && m_document) m_document->ShowStatus(id);
}

BOOL CProjectLogic::Start(bool progress) {
    const BYTE options = m_document ? m_document->StartOptions1 : 0xFF;
    BOOL ok = TRUE;
    // The order of the database's start: schedulers, scalings, events.
    // ---- Call point: the schedulers (installed with SetSchedulerHooks).
    if (options & START_SCHEDULERS) {
        // A scheduler that does not start leaves ok as it is. The flag makes Run, PreStop and
        // WaitStopped turn to the schedulers only after a successful start.
        const LogicManagerHooks schedulers = Hooks(g_schedulerHooks);
        if (schedulers.start && m_document) m_schedulersStarted = schedulers.start(*m_document) != FALSE;
    }
    // A failure is noted but does not keep the events or the evaluator from starting. FALSE at the
    // end tells the caller that at least one worker thread could not be made.
    if ((options & START_SCALINGS) && !StartScalings(progress)) ok = FALSE;
    if ((options & START_EVENTS) && !StartEvents(progress, true)) ok = FALSE;
    // ---- Call point: the expression evaluator (SetExpressionEvaluatorHooks).
    const LogicManagerHooks evaluator = Hooks(g_evaluatorHooks);
    if (evaluator.start && m_document) m_evaluatorStarted = evaluator.start(*m_document) != FALSE;
    return ok;
}

// Makes one copy of each enabled definition, then one more for each variable that lists it. With a
// definition Alarm listed by the variable Tank1, the result holds Alarm and AlarmTank1, the second
// bound to Tank1. The returned vector and m_events hold the same pointers, so the caller must not
// destroy them.
std::vector<CEventObject*> CProjectLogic::CompileRunTimeEvents(bool progress) {
    ShowProgress(progress, IDS_EVENTS_COMPILING);
    std::vector<CEventObject*> events;
    std::map<std::u16string, CEventObject*> byName;
    for (CEventObject* definition : m_eventDefinitions) {
        // Disabled definitions stay out of byName too, so a variable that lists one gets the
        // not-found message below. When two enabled definitions share a name, both are copied but
        // the variables get the later one.
        if (!definition->HasFlag(CEventObject::EVENT_ENABLE)) continue;
        byName[definition->Name.Str()] = definition;
        auto* event = new CEventObject(this);
        event->CopyFrom(*definition);
        events.push_back(event);
    }
    if (CDBVariableDoc* database = GetDatabase()) {
        for (POSITION pos = database->EventVariables.GetHeadPosition(); pos;) {
            CDBVariableObj* variable = database->EventVariables.GetNext(pos);
            if (!variable->EventList) continue;
            const CString fullName = variable->GetFullName();
            if (progress) m_document->ShowStatusText(FormatResourceString(IDS_EVENTS_ANALYZING, fullName));
            for (POSITION n = variable->EventList->GetHeadPosition(); n;) {
                const CString name = variable->EventList->GetNext(n);
                auto it = byName.find(name.Str());
                if (it == byName.end()) {
                    GetGlobalData().LogSystemMessage(IDS_EVENT_NOT_FOUND_FOR_VARIABLE, LOG_COLOUR_ALARM, name,
                                                     fullName);
                    continue;
                }
                auto* event = new CEventObject(this);
                event->CopyFrom(*it->second);
                event->Variable = fullName;
                event->Name = it->second->Name + fullName;
                events.push_back(event);
            }
        }
    }
    {
        std::lock_guard guard(m_listLock);
        m_events = events;
    }
    // m_events is set and its lock released before the save, since WriteRuntimeEvents reads the
    // one and takes the other. An empty result is not saved.
    if (!events.empty() && m_document) {
        ShowProgress(progress, IDS_EVENTS_SAVING);
        m_document->SaveCompiledEvents();
    }
    return events;
}

// With createThread false the events are only built, which also works while the project is not
// running. With it true a project that is not running gets nothing built, and the result is still
// TRUE.
BOOL CProjectLogic::StartEvents(bool progress, bool createThread) {
    {
        std::lock_guard guard(m_listLock);
        m_eventMap.clear();
    }
    const bool running = m_document && (m_document->GetRunState() & RUNSTATE_RUNNING) != 0;
    if ((!running && createThread) || m_eventThread.load()) return TRUE;

    // Made again at every start, from the compiled file while it is newer
    // than every file it was made from, else from the definitions.
    DestroyRunTimeEvents();
    ShowProgress(progress, IDS_EVENTS_LOADING_COMPILED);
    std::vector<CEventObject*> events;
    if (m_document && m_document->LoadCompiledEvents()) {
        std::lock_guard guard(m_listLock);
        events = m_events;
    } else {
        // A load that fails may have left part of a list behind, so that is destroyed before the
        // events are compiled.
        DestroyRunTimeEvents();
        events = CompileRunTimeEvents(progress);
    }
    if (events.empty() || !createThread) return TRUE;
    ShowProgress(progress, IDS_EVENTS_INITIALIZING);
    auto* thread = new CEventThread(this);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_EVENTS_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    // The thread is made suspended and stored before it runs, so GetEventThread already returns it
    // when the thread's first code or an event's Start asks.
    m_eventThread = thread;
    thread->ResumeThread();
    for (CEventObject* event : events) {
        if (!event->Start()) {
            // An event that fails to start stays in m_events and is destroyed with the others, but
            // it gets no map entry and cannot be run by name. The start as a whole still succeeds.
            GetGlobalData().LogSystemMessage(IDS_EVENT_INIT_FAILED, LOG_COLOUR_ALARM, event->Name);
            continue;
        }
        std::lock_guard guard(m_listLock);
        m_eventMap[event->Name.Str()] = event;
    }
    return TRUE;
}

BOOL CProjectLogic::StartScalings(bool progress) {
    const bool running = m_document && (m_document->GetRunState() & RUNSTATE_RUNNING) != 0;
    if (!running || m_scalingThread.load() || m_scalingDefinitions.empty()) return TRUE;
    ShowProgress(progress, IDS_SCALINGS_INITIALIZING);
    auto* thread = new CScalingThread(this);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_SCALINGS_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    m_scalingThread = thread;
    thread->ResumeThread();
    DestroyRunTimeScalings();
    for (CScalingObject* definition : m_scalingDefinitions) {
        auto* scaling = new CScalingObject(this);
        scaling->CopyFrom(*definition);
        {
            // Listed before Start, so GetRunTimeScalings already includes the scaling while it
            // starts. One that fails stays listed and is destroyed with the others.
            std::lock_guard guard(m_listLock);
            m_scalings.push_back(scaling);
        }
        if (!scaling->Start())
            GetGlobalData().LogSystemMessage(IDS_SCALING_INIT_FAILED, LOG_COLOUR_ALARM, definition->Name);
    }
    return TRUE;
}

// ---- Run, pre-stop, stop --------------------------------------------------------------------

void CProjectLogic::Run() {
    // The casts give both pointers one type for the loop. Either slot may be empty, as in a
    // project without scalings, and is then passed over.
    for (CSafeWinThreadPointer* thread : {static_cast<CSafeWinThreadPointer*>(m_eventThread.load()),
                                          static_cast<CSafeWinThreadPointer*>(m_scalingThread.load())}) {
        CLockThreadPointer pin(thread);
        if (pin.IsPinned()) thread->SignalWork(TRUE);
    }
    const LogicManagerHooks schedulers = Hooks(g_schedulerHooks);
    if (m_schedulersStarted && schedulers.signal && m_document) schedulers.signal(*m_document, TRUE);
}

void CProjectLogic::PreStop() {
    for (CSafeWinThreadPointer* thread : {static_cast<CSafeWinThreadPointer*>(m_eventThread.load()),
                                          static_cast<CSafeWinThreadPointer*>(m_scalingThread.load())}) {
        CLockThreadPointer pin(thread);
        // Withdrawn only while work is pending, so a pre-stop without a run before it takes
        // nothing away.
        if (pin.IsPinned() && thread->PendingWork() > 0) thread->SignalWork(FALSE);
    }
    const LogicManagerHooks schedulers = Hooks(g_schedulerHooks);
    if (m_schedulersStarted && schedulers.signal && m_document) schedulers.signal(*m_document, FALSE);
}

// Stops the parts in a fixed order: events, scalings, schedulers, evaluator. The first that has
// not ended returns FALSE and the caller has to call again. The flags cleared on the way keep a
// part that has ended from being stopped twice.
BOOL CProjectLogic::WaitStopped() {
    if (!StopWorkerInSlot(m_eventThread)) return FALSE;
    if (!StopWorkerInSlot(m_scalingThread)) return FALSE;
    // ---- Call points: the schedulers' and the evaluator's stop.
    if (m_schedulersStarted) {
        const LogicManagerHooks schedulers = Hooks(g_schedulerHooks);
        if (schedulers.stop && m_document && !schedulers.stop(*m_document)) return FALSE;
        m_schedulersStarted = false;
    }
    if (m_evaluatorStarted) {
        const LogicManagerHooks evaluator = Hooks(g_evaluatorHooks);
        if (evaluator.stop && m_document && !evaluator.stop(*m_document)) return FALSE;
        m_evaluatorStarted = false;
    }
    return TRUE;
}

// ---- Running an event by name ---------------------------------------------------------------

CEventObject* CProjectLogic::FindRunTimeEvent(const CString& name) {
    std::lock_guard guard(m_listLock);
    auto it = m_eventMap.find(name.Str());
    return it == m_eventMap.end() ? nullptr : it->second;
}

LONG CProjectLogic::ExecuteEvent(const CString& name) {
    // "..\" names the parent's event, "child\name" a child's.
    CString local = name;
    CWdeDoc* owner = m_document ? m_document->ResolveProjectPrefix(local) : nullptr;
    if (!owner) return 0;
    // Another project may have no logic, which counts as not queued. The name left in local is
    // looked up in the owner's map, not in this one.
    CProjectLogic* logic = owner == m_document ? this : owner->GetProjectLogic();
    return logic ? logic->RunEvent(local) : 0;
}

LONG CProjectLogic::RunEvent(const CString& name) {
    // The event must be known and started here even when it will run on the server, because its
    // own flag decides where it goes.
    CEventObject* event = FindRunTimeEvent(name);
    if (!event) return 0;
    // A child given a network server runs its "run at server" events there.
    CChildProjectInfo info;
    if (event->HasFlag(CEventObject::EVENT_RUN_AT_SERVER) && m_document->GetChildProjectInfo(info) &&
        !info.GetNetworkServer().IsEmpty()) {
        CProjectNetwork* network = m_document->GetNetwork();
        return network && network->Client.QueueFireEvent(info.GetNetworkServer(), name) ? 1 : 0;
    }
    CEventThread* thread = m_eventThread.load();
    // The pin holds the thread object while the event is queued, as a stop may run at the same
    // time. The result 1 means queued, not finished.
    CLockThreadPointer pin(thread);
    if (!pin.IsPinned()) return 0;
    thread->QueueRun(event);
    return 1;
}
