// CDBVariableDoc: the database's life cycle as one manager of the project:
// areas and retentive data, validation of the variables and the run-time
// lists, the drivers with their dynamic variables, the worker threads, and
// the ordered stop.
#include "platform/platform.h"

#include "runtime/rtdb/DBConnections.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/rtdb/RealTimeODBCThread.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/OPCClientLink.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/InUseNotifier.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/rtdb/SystemVariableThread.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

void AddUnique(CVariablePtrList& list, CDBVariableObj* variable) {
    if (!list.Find(variable)) list.AddTail(variable);
}

bool IsSysVarRoot(const CDBVariableObj* variable) { return variable->Name.Compare(u"_SysVar_") == 0; }

// The driver named by a dynamic setting "[DRV]Name.Settings": the text
// between the brackets.
bool DriverOfSettings(const CString& settings, CString& driver) {
    if (settings.GetLength() < 3 || settings[0] != u'[') return false;
    int close = settings.Find(u']');
    if (close <= 1) return false;
    CString rest = settings.Mid(1, close - 1);
    if (rest.CompareNoCase(u"DRV") == 0) {
        int dot = settings.Find(u'.', close + 1);
        if (dot <= close + 1) return false;
        driver = settings.Mid(close + 1, dot - close - 1);
        return true;
    }
    return false;
}

}  // namespace

void CDBVariableDoc::StartRuntime() {
    if (!(RebuildOnStart || AreasReleased) || Variables.IsEmpty()) return;
    ForEachVariable(Variables, [&](const CString&, CDBVariableObj* variable) { variable->ResetRuntimeState(); });
}

void CDBVariableDoc::ReallocateStructVariables(const CStringList& prototypes) {
    if (prototypes.IsEmpty()) return;
    AreasReleased = 1;
    ForEachVariable(Variables, [&](const CString&, CDBVariableObj* variable) {
        if (variable->Type != enum_VAR_TYPE_STRUCT || !prototypes.Find(variable->StructType)) return;
        delete variable->StructCopy;
        variable->StructCopy = nullptr;
        AssignFreeAddress(variable, 0);
        if (variable->Shared)
            GetGlobalData().LogSystemMessage(2017, LOG_COLOUR_MESSAGE, variable->Name, variable->StructType);
    });
}

// Overlapping variables of one area are linked both ways, so a write to
// either tells the holders of the other.
void CDBVariableDoc::RegisterAreaVariable(CDBVariableObj* variable) {
    const uint64_t size = GetVariableSize(variable);
    const uint64_t address = variable->Address;
    AreaIndex& area = AreaVariableIndex[variable->AreaType];
    // Only variables starting within the largest size below the address, at
    // it, or inside the variable can overlap it; they are linked in the order
    // they were registered, as a walk of the whole list would.
    const uint64_t reach = area.largest > 0 ? area.largest - 1 : 0;
    const auto first = area.byAddress.lower_bound(address - std::min(address, reach));
    const auto last = area.byAddress.upper_bound(address + (size > 0 ? size - 1 : 0));
    std::vector<const AreaEntry*> overlapping;
    for (auto it = first; it != last; ++it) {
        const AreaEntry& entry = it->second;
        CDBVariableObj* other = entry.variable;
        bool overlap;
        if (other->Address == variable->Address) {
            overlap = !(other->Type == enum_VAR_TYPE_BIT && variable->Type == enum_VAR_TYPE_BIT &&
                        other->Bit != variable->Bit);
        } else if (other->Address < variable->Address) {
            overlap = uint64_t(other->Address) + entry.size > address;
        } else {
            overlap = address + size > other->Address;
        }
        if (overlap) overlapping.push_back(&entry);
    }
    std::sort(overlapping.begin(), overlapping.end(),
              [](const AreaEntry* a, const AreaEntry* b) { return a->order < b->order; });
    for (const AreaEntry* entry : overlapping) {
        for (auto [a, b] : {std::pair{variable, entry->variable}, std::pair{entry->variable, variable}}) {
            if (!a->Elements) a->Elements = new CVariablePtrList(10);
            AddUnique(*a->Elements, b);
        }
    }
    area.byAddress.emplace(address, AreaEntry{size_t(AreaVariables.GetCount()), variable, size});
    area.largest = std::max(area.largest, size);
    AreaVariables.AddTail(variable);
}

void CDBVariableDoc::RegisterRuntimeLists(CDBVariableObj* variable) {
    if (variable->EnableTrace) TraceVariables.AddTail(variable);
    if (variable->EnableMapRealTimeToDB)
        (variable->RTDBMode == 0 || variable->RTDBMode == 2 ? RTDBVariables : RTDBVariables2).AddTail(variable);
    if (variable->DataLoggerList && !variable->DataLoggerList->IsEmpty()) DataLoggerVariables.AddTail(variable);
    if (variable->AlarmList && !variable->AlarmList->IsEmpty()) AlarmVariables.AddTail(variable);
    if (variable->EventList && !variable->EventList->IsEmpty()) EventVariables.AddTail(variable);
    if (variable->DynamicSettings.IsEmpty()) {
        if (variable->EnableNetworkClient) NetworkVariables.AddTail(variable);
        return;
    }
    CString driver;
    if (DriverOfSettings(variable->DynamicSettings, driver)) {
        void* list = nullptr;
        if (!DriverDynamicVariables.Lookup(driver, list)) {
            list = new CVariablePtrList(10);
            DriverDynamicVariables.SetAt(driver, list);
        }
        AddUnique(*static_cast<CVariablePtrList*>(list), variable);
        return;
    }
    CString node, server, item;
    if (ParseOPCReference(variable->DynamicSettings, node, server, item, FALSE) == 1) {
        if (COPCClientLinkPin client(this); client && client->AddDynamicTag(node, server, item, variable)) {
            variable->InUseAux = 1;
            return;
        }
    }
    NetworkVariables.AddTail(variable);
}

IProjectDriver* CDBVariableDoc::FindRunningDriver(const CString& name) const {
    void* driver = nullptr;
    return RunningDrivers.Lookup(name, driver) ? static_cast<IProjectDriver*>(driver) : nullptr;
}

void CDBVariableDoc::HandOverDynamicVariables() {
    CStringList pending;
    const bool all = !DriverDynamicsDone || RunningDrivers.IsEmpty();
    for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
        CString name;
        void* d = nullptr;
        RunningDrivers.GetNextAssoc(pos, name, d);
        if (all) {
            pending.AddTail(name);
            continue;
        }
        // The driver still knows its variables from the last run unless it
        // says otherwise.
        if (!static_cast<IProjectDriver*>(d)->SetDynamicVariables(nullptr, 1, 0)) {
            pending.AddTail(name);
        } else {
            void* list = nullptr;
            if (DriverDynamicVariables.Lookup(name, list)) {
                auto* vars = static_cast<CVariablePtrList*>(list);
                for (POSITION v = vars->GetHeadPosition(); v;) vars->GetNext(v)->InUseAux = 1;
            }
        }
    }
    CStringList handled;
    bool ok = true;
    if ((all || !pending.IsEmpty()) && !DriverDynamicVariables.IsEmpty()) {
        for (POSITION pos = DriverDynamicVariables.GetStartPosition(); pos;) {
            CString name;
            void* list = nullptr;
            DriverDynamicVariables.GetNextAssoc(pos, name, list);
            auto* vars = static_cast<CVariablePtrList*>(list);
            IProjectDriver* driver = FindRunningDriver(name);
            if (!pending.Find(name)) {
                if (driver) handled.AddTail(name);
                continue;
            }
            if (vars->IsEmpty()) {
                if (driver) {
                    handled.AddTail(name);
                    driver->SetDynamicVariables(nullptr, 0, 0);
                }
                continue;
            }
            if (driver) {
                handled.AddTail(name);
                driver->SetDynamicVariables(vars, 1, 0);
                for (POSITION v = vars->GetHeadPosition(); v;) vars->GetNext(v)->InUseAux = 1;
            } else {
                CDBVariableObj* first = vars->GetHead();
                GetGlobalData().LogSystemText(FormatResourceString(1056, name, first->Name, first->DynamicSettings),
                                              LOG_COLOUR_NORMAL);
                ok = false;
            }
        }
    }
    for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
        CString name;
        void* d = nullptr;
        RunningDrivers.GetNextAssoc(pos, name, d);
        if (!handled.Find(name)) static_cast<IProjectDriver*>(d)->SetDynamicVariables(nullptr, 0, 0);
    }
    if (ok) DriverDynamicsDone = 1;
}

void CDBVariableDoc::StartSystemVariableManager() {
    if (SystemVariableThread) return;
    auto* thread = new CSystemVariableThread;
    thread->Database = this;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemText(u"Cannot start System Variable Manager", LOG_COLOUR_ALARM);
        return;
    }
    SystemVariableThread = thread;
    thread->ResumeThread();
    // A retentive value written before the thread holds its marks would
    // never reach its value file: the start goes on once they are set.
    if (WaitForSingleObject(thread->Initialised, 30000) != WAIT_OBJECT_0)
        GetGlobalData().LogSystemText(u"System Variable Manager is slow to start", LOG_COLOUR_ALARM);
}

void CDBVariableDoc::StopRealTimeDBMSManager() {
    CRealTimeODBCThread* writer = RealTimeDBMSManager;
    if (!writer) return;
    writer->WaitForExit(INFINITE, 250);
    WaitForSingleObject(writer->m_hThread, INFINITE);
    RealTimeDBMSManager = nullptr;
    delete writer;
}

void CDBVariableDoc::StopSystemVariableThread() {
    CSystemVariableThread* thread = SystemVariableThread;
    if (!thread) return;
    thread->WaitForExit(INFINITE, 250);
    WaitForSingleObject(thread->m_hThread, INFINITE);
    SystemVariableThread = nullptr;
    delete thread;
}

// The status texts and progress steps of the start go to the status window
// and progress control the project hands in; the project hands in none (it
// has no status window), so the two arguments are not used.
BOOL CDBVariableDoc::StartThreads(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 1;
    PendingInUse.clear();
    if (!ChangedStructures.IsEmpty()) {
        ReallocateStructVariables(ChangedStructures);
        ChangedStructures.RemoveAll();
    }
    AllocateAreas();
    try {
        ReadRetentiveAreas();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    } catch (const std::exception& e) {
        GetGlobalData().LogSystemText(CString(e.what()), LOG_COLOUR_ALARM);
    }
    DatabaseRunning = 1;

    if (AreasReleased) {
        for (CVariablePtrList* list :
             {&DataLoggerVariables, &AlarmVariables, &EventVariables, &NetworkVariables, &ValueFileVariables,
              &StatisticsVariables, &TraceVariables, &RTDBVariables, &RTDBVariables2})
            list->RemoveAll();
        ClearDriverDynamicVariables();
        ScriptNames.RemoveAll();
        ScriptObjects.RemoveAll();
        ScriptDispatch.RemoveAll();
    }
    AreaVariables.RemoveAll();
    AreaVariableIndex.clear();

    if ((RebuildOnStart || AreasReleased) && !Variables.IsEmpty()) {
        RebuildOnStart = 0;
        AreasReleased = 0;
        ScriptNames.RemoveAll();
        ScriptObjects.RemoveAll();
        ScriptDispatch.RemoveAll();
        if (COPCClientLinkPin client(this); client) client->ResetDynamicTags();
        const COleDateTime now = COleDateTime::GetCurrentTime();
        // Seam: a child project takes the network server of its parent's
        // CChildProjectInfo record here, once the project document links
        // parents and children; until then no child is served remotely.
        const CString networkServer;
        ForEachVariable(Variables, [&](const CString& key, CDBVariableObj* variable) {
            variable->Defined = CheckAreaAddress(variable) != FALSE;
            if (!variable->Defined || (!variable->InUseMarked && !CreateStructMembers(variable))) {
                variable->Defined = false;
                GetGlobalData().LogSystemText(FormatResourceString(847, key), LOG_COLOUR_NORMAL);
                return;
            }
            variable->Name = key;
            if (!networkServer.IsEmpty()) variable->Retentive = false;
            variable->InitValue();
            if (variable->Shared) RegisterAreaVariable(variable);
            if (!FirstInstance) return;

            CVariablePtrList members;
            if (variable->StructCopy) {
                for (POSITION m = variable->StructCopy->MemberOrder.GetHeadPosition(); m;) {
                    if (CDBVariableObj* member =
                            variable->StructCopy->FindMember(variable->StructCopy->MemberOrder.GetNext(m)))
                        members.AddTail(member);
                }
            }
            auto addStatistics = [&](CDBVariableObj* x) {
                if (!x->StatisticData || !networkServer.IsEmpty() || StatisticsVariables.Find(x)) return;
                StatisticsVariables.AddTail(x);
                if (x->UpdateStatisticPeriods(now)) x->SaveVarFile();
            };
            addStatistics(variable);
            for (POSITION m = members.GetHeadPosition(); m;) addStatistics(members.GetNext(m));
            if (variable->Retentive && !IsSysVarRoot(variable)) {
                ValueFileVariables.AddTail(variable);
                for (POSITION m = members.GetHeadPosition(); m;) {
                    CDBVariableObj* member = members.GetNext(m);
                    if (member->Type == enum_VAR_TYPE_STRING) ValueFileVariables.AddTail(member);
                }
            }
            RegisterRuntimeLists(variable);
            for (POSITION m = members.GetHeadPosition(); m;) RegisterRuntimeLists(members.GetNext(m));
        });
    }
    AreaVariables.RemoveAll();
    AreaVariableIndex.clear();
    RegisterScriptVariables();
    RegisterScriptObjects();

    if (!CommunicationService) {
        StartSystemVariableManager();
        // Seam: the project document prepares its data loggers here (service
        // flag false) once it has them.
        if (GetGlobalData().m_bStartOption) StartInUseNotifier();
        return TRUE;
    }

    RunningDrivers.RemoveAll();
    for (POSITION pos = Drivers.GetHeadPosition(); pos;) {
        IProjectDriver* driver = Drivers.GetNext(pos);
        if (!driver->IsLoaded()) driver->Load();
    }
    const CString baseFolder = GetPathFolder(GetProjectPath());
    for (POSITION pos = Drivers.GetHeadPosition(); pos;) {
        IProjectDriver* driver = Drivers.GetNext(pos);
        // One that did not load has said why; its init would try the load
        // again and say it once more.
        if (driver->IsLoaded() && driver->InitDriver(baseFolder)) RunningDrivers.SetAt(driver->GetName(), driver);
    }
    HandOverDynamicVariables();
    StartSystemVariableManager();
    if (!TraceVariables.IsEmpty() && !TraceManager.load()) TraceManager = rtdb::StartTraceManager(*this);
    if (!RTDBVariables.IsEmpty() || !RTDBVariables2.IsEmpty())
        RealTimeDBMSManager = rtdb::StartRealTimeDBMSManager(*this);
    StartInUseNotifier();
    // Seam: the project's own managers follow, each by its service flag of
    // the project document: data loggers, alarms, schedulers, scalings, then
    // the events (compiled or compiled now, and the event thread). They
    // belong to the project document and start here once it has them.
    return TRUE;
}

void CDBVariableDoc::ResumeThreads(IStatusTextWindow*, IProgressBar*) {
    if (RunStarted) return;
    RunStarted = 1;
    {
        CLockThreadPointer pin(SystemVariableThread);
        if (pin.IsPinned()) SystemVariableThread->SignalWork(TRUE);
    }
    {
        CLockThreadPointer pin(RealTimeDBMSManager);
        if (pin.IsPinned()) RealTimeDBMSManager->SignalWork(TRUE);
    }
    // Seam: the trace thread is pinned and signalled the same way once it exists.
    if (!RunningDrivers.IsEmpty()) {
        CMapStringToPtr pending;
        for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
            CString name;
            void* d = nullptr;
            RunningDrivers.GetNextAssoc(pos, name, d);
            static_cast<IProjectDriver*>(d)->CallStartup();
            pending.SetAt(name, d);
        }
        const DWORD start = GetTickCount();
        const DWORD limit = GetGlobalData().m_nMaxTimeStartupDrivers;
        while (!pending.IsEmpty()) {
            bool removed = false;
            for (POSITION pos = pending.GetStartPosition(); pos;) {
                CString name;
                void* d = nullptr;
                pending.GetNextAssoc(pos, name, d);
                if (!static_cast<IProjectDriver*>(d)->CallIsStarted()) {
                    Sleep(250);
                    continue;
                }
                pending.RemoveKey(name);
                GetGlobalData().LogSystemText(FormatResourceString(1052, name), LOG_COLOUR_NORMAL);
                removed = true;
                break;
            }
            if (!removed && GetTickCount() - start >= limit) break;
        }
        for (POSITION pos = pending.GetStartPosition(); pos;) {
            CString name;
            void* d = nullptr;
            pending.GetNextAssoc(pos, name, d);
            GetGlobalData().LogSystemText(FormatResourceString(1058, name), LOG_COLOUR_NORMAL);
        }
    }
    // The NetworkVariables are connected by the project's network client
    // once the database runs (the project's run asks it), or by the in-use
    // notifier as they come into use.

    // Without a project document to say so, the database's own run is the
    // project's start for the in-use notifier.
    ProjectStarted = true;
}

void CDBVariableDoc::RequestStop(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 0;
    DatabaseRunning = 0;
    RunStarted = 0;
    ProjectStarted = false;
    for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
        CString name;
        void* d = nullptr;
        RunningDrivers.GetNextAssoc(pos, name, d);
        static_cast<IProjectDriver*>(d)->CallShutDown();
    }
    RunningDrivers.RemoveAll();
    {
        CLockThreadPointer pin(SystemVariableThread);
        if (pin.IsPinned()) SystemVariableThread->PostQuit();
    }
    if (CRealTimeODBCThread* writer = RealTimeDBMSManager) writer->PostQuit();
    if (CSafeWinThreadPointer* trace = TraceManager.load()) trace->PostQuit();
    // Seam: the purge
    // worker of the dynamic tags gets its stop event with the in-use
    // notifier once there is one.
    if (CInUseNotifier* notifier = InUseNotifier.load()) notifier->RequestStop();
}

BOOL CDBVariableDoc::WaitStopped(IStatusTextWindow*, IProgressBar*) {
    if (CSystemVariableThread* thread = SystemVariableThread) {
        thread->PostQuit();
        if (WaitForSingleObject(thread->m_hThread, 0) != WAIT_OBJECT_0) return FALSE;
        SystemVariableThread = nullptr;
        delete thread;
    }
    if (CRealTimeODBCThread* writer = RealTimeDBMSManager) {
        writer->PostQuit();
        if (WaitForSingleObject(writer->m_hThread, 0) != WAIT_OBJECT_0) return FALSE;
        RealTimeDBMSManager = nullptr;
        delete writer;
    }
    if (CSafeWinThreadPointer* trace = TraceManager.load()) {
        trace->PostQuit();
        if (WaitForSingleObject(trace->m_hThread, 0) != WAIT_OBJECT_0) return FALSE;
        TraceManager = nullptr;
        delete trace;
    }
    if (CInUseNotifier* notifier = InUseNotifier.load()) {
        if (!notifier->HasEnded()) return FALSE;
        StopInUseNotifier();
    }
    // Seam: the purge worker is waited for here once there is one.
    if (m_pUsedVariables) {
        for (POSITION pos = m_pUsedVariables->GetHeadPosition(); pos;)
            m_pUsedVariables->GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, FALSE);
        delete m_pUsedVariables;
        m_pUsedVariables = nullptr;
    }
    DestroyDynamicTags();
    ConnectedDynamicTags.RemoveAll();
    ReleaseScriptVariablesCache();
    RunStarted = 0;
    return TRUE;
}

BOOL CDBVariableDoc::PreStopNotice(BOOL longOperation) {
    DatabaseRunning = longOperation ? 0 : 1;
    {
        CLockThreadPointer pin(SystemVariableThread);
        if (pin.IsPinned()) SystemVariableThread->SignalWork(longOperation ? FALSE : TRUE);
    }
    {
        CLockThreadPointer pin(RealTimeDBMSManager);
        if (pin.IsPinned()) RealTimeDBMSManager->SignalWork(longOperation ? FALSE : TRUE);
    }
    // Seam: the trace thread is signalled here too once it exists.
    for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
        CString name;
        void* d = nullptr;
        RunningDrivers.GetNextAssoc(pos, name, d);
        static_cast<IProjectDriver*>(d)->CallLongOperation(longOperation != FALSE);
    }
    return TRUE;
}
