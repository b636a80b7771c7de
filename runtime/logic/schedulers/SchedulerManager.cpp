// CSchedulerManager: the schedulers of one project and their thread.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/logic/schedulers/SchedulerStrings.h"
#include "runtime/logic/schedulers/SchedulerThread.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>

namespace {

void ReadList(markup::CMarkupArchive& ar, ISchedulerProject* project, CSchedulerManager* manager,
              std::vector<CSchedulerObject*>& out) {
    ar.IntoElem();
    while (ar.FindElem(u"Scheduler")) {
        auto* scheduler = new CSchedulerObject(project);
        scheduler->Manager = manager;
        ar.IntoElem();
        scheduler->SerializeXML(ar);
        ar.OutOfElem();
        out.push_back(scheduler);
    }
    ar.OutOfElem();
}

void DeleteAll(std::vector<CSchedulerObject*>& list) {
    for (CSchedulerObject* scheduler : list) delete scheduler;
    list.clear();
}

}  // namespace

CSchedulerManager::CSchedulerManager(ISchedulerProject* project) : m_project(project) { RegisterSchedulerStrings(); }

CSchedulerManager::~CSchedulerManager() {
    StopSchedulers(30000);
    if (m_thread) {
        // A thread that would not stop keeps its objects; nothing it may
        // still touch is freed under it.
        return;
    }
    DeleteAll(Definitions);
    DeleteAll(Dynamic);
    // Nothing holds a scheduler past its project's manager.
    DeleteAll(m_retired);
}

BOOL CSchedulerManager::ReadDefinitions(markup::CMarkupArchive& ar) {
    DeleteAll(Definitions);
    ar.ResetMainPos();
    if (!ar.FindElem(u"SchedulerList")) return FALSE;
    ReadList(ar, m_project, this, Definitions);
    return TRUE;
}

void CSchedulerManager::LoadRuntimeSchedulers() {
    DeleteAll(Dynamic);
    if (!m_project) return;
    const CString path = m_project->GetDataPath() + u"rtsched.xml";
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path, false) || !ar.FindElem(u"SchedulerObject")) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_LIST_BROKEN, LOG_COLOUR_ALARM, path);
        return;
    }
    ar.IntoElem();
    if (ar.FindElem(u"SchedulerList")) ReadList(ar, m_project, this, Dynamic);
}

void CSchedulerManager::DeleteRunning() {
    std::vector<CSchedulerObject*> doomed;
    {
        std::lock_guard guard(ListLock);
        for (CSchedulerObject* scheduler : Running)
            if (std::find(Dynamic.begin(), Dynamic.end(), scheduler) == Dynamic.end()) doomed.push_back(scheduler);
        for (CSchedulerObject* scheduler : m_pendingAdd)
            if (std::find(Dynamic.begin(), Dynamic.end(), scheduler) == Dynamic.end() &&
                std::find(doomed.begin(), doomed.end(), scheduler) == doomed.end())
                doomed.push_back(scheduler);
        Running.clear();
        m_pendingAdd.clear();
        m_pendingRemove.clear();
        m_byName.clear();
    }
    DeleteAll(doomed);
}

BOOL CSchedulerManager::StartSchedulers(const Progress& progress, const CString& projectFile,
                                        const CString& programFolder) {
    // A start while the schedulers run keeps them, and their names.
    if (m_thread) return TRUE;
    {
        std::lock_guard guard(ListLock);
        m_byName.clear();
    }
    CSchedulerObject::LoadDefaultHolidays(projectFile, programFolder);
    LoadRuntimeSchedulers();
    if (Definitions.empty() && Dynamic.empty()) return TRUE;

    if (progress) progress(FormatResourceString(IDS_SCHEDULER_INITIALIZING));
    auto* thread = new CSchedulerThread(this);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    m_thread = thread;
    thread->ResumeThread();
    DeleteRunning();

    // Each scheduler is started before the thread can see it, so a check
    // never meets a half-started scheduler.
    auto enter = [&](CSchedulerObject* scheduler) {
        const BOOL started = scheduler->Start();
        if (!started) GetGlobalData().LogSystemMessage(IDS_SCHEDULER_INIT_FAILED, LOG_COLOUR_ALARM, scheduler->Name);
        std::lock_guard guard(ListLock);
        Running.push_back(scheduler);
        if (started) m_byName[scheduler->Name.GetString()] = scheduler;
    };
    for (CSchedulerObject* definition : Definitions) {
        auto* copy = new CSchedulerObject(m_project);
        copy->CopyFrom(*definition);
        enter(copy);
    }
    for (CSchedulerObject* dynamic : Dynamic) enter(dynamic);
    thread->SignalWork(TRUE);
    return TRUE;
}

void CSchedulerManager::SignalWork(BOOL on) {
    if (!m_thread) return;
    if (on) {
        if (m_thread->PendingWork() == 0) m_thread->SignalWork(TRUE);
    } else {
        while (m_thread->PendingWork() > 0) m_thread->SignalWork(FALSE);
    }
}

BOOL CSchedulerManager::StopSchedulers(DWORD timeoutMs) {
    if (m_thread) {
        SignalWork(FALSE);
        if (!m_thread->WaitForExit(timeoutMs, 50)) return FALSE;
        WaitForSingleObject(m_thread->m_hThread, INFINITE);
        delete m_thread;
        m_thread = nullptr;
    }
    DeleteRunning();
    return TRUE;
}

CSchedulerObject* CSchedulerManager::FindScheduler(const CString& name) {
    std::lock_guard guard(ListLock);
    auto it = m_byName.find(name.GetString());
    return it == m_byName.end() ? nullptr : it->second;
}

CSchedulerManager::Hold CSchedulerManager::HoldLocked(CSchedulerObject* scheduler) {
    ++m_holds[scheduler];
    return Hold(scheduler, [this](CSchedulerObject* s) { Release(s); });
}

void CSchedulerManager::Release(CSchedulerObject* scheduler) {
    {
        std::lock_guard guard(ListLock);
        auto it = m_holds.find(scheduler);
        if (it == m_holds.end() || --it->second > 0) return;
        m_holds.erase(it);
        auto retired = std::find(m_retired.begin(), m_retired.end(), scheduler);
        if (retired == m_retired.end()) return;
        m_retired.erase(retired);
    }
    delete scheduler;
}

CSchedulerManager::Hold CSchedulerManager::HoldScheduler(const CString& name) {
    std::lock_guard guard(ListLock);
    auto it = m_byName.find(name.GetString());
    return it == m_byName.end() ? nullptr : HoldLocked(it->second);
}

std::vector<CSchedulerManager::Hold> CSchedulerManager::HoldDynamic() {
    std::lock_guard guard(ListLock);
    std::vector<Hold> held;
    // One waiting for its removal has already left the name map.
    for (CSchedulerObject* scheduler : Dynamic) {
        auto it = m_byName.find(scheduler->Name.GetString());
        if (it != m_byName.end() && it->second == scheduler) held.push_back(HoldLocked(scheduler));
    }
    return held;
}

CSchedulerObject* CSchedulerManager::AddRuntimeScheduler(const CString& name, bool holidaysAsSunday) {
    if (CSchedulerObject* existing = FindScheduler(name)) return existing;
    auto* scheduler = new CSchedulerObject(m_project);
    scheduler->Name = name;
    scheduler->Type = enum_ST_PLAN;
    scheduler->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS | CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY |
                             CSchedulerObject::OPT_RUNTIME,
                         false);
    scheduler->SetOption(CSchedulerObject::OPT_HAS_HOLIDAYS | CSchedulerObject::OPT_RUNTIME, true);
    scheduler->SetOption(CSchedulerObject::OPT_HOLIDAYS_AS_SUNDAY, holidaysAsSunday);
    scheduler->Visible = true;
    scheduler->Start();
    std::lock_guard guard(ListLock);
    // Another thread may have asked for the same name meanwhile.
    auto it = m_byName.find(name.GetString());
    if (it != m_byName.end()) {
        delete scheduler;
        return it->second;
    }
    m_byName[name.GetString()] = scheduler;
    m_pendingAdd.push_back(scheduler);
    Dynamic.push_back(scheduler);
    return scheduler;
}

BOOL CSchedulerManager::RemoveRuntimeScheduler(const CString& name) {
    std::lock_guard guard(ListLock);
    auto it = m_byName.find(name.GetString());
    if (it == m_byName.end()) return FALSE;
    m_pendingRemove.push_back(it->second);
    m_byName.erase(it);
    return TRUE;
}

BOOL CSchedulerManager::ApplyPendingChanges() {
    std::vector<CSchedulerObject*> removed;
    {
        std::lock_guard guard(ListLock);
        if (m_pendingAdd.empty() && m_pendingRemove.empty()) return FALSE;
        for (CSchedulerObject* scheduler : m_pendingAdd)
            if (std::find(Running.begin(), Running.end(), scheduler) == Running.end()) Running.push_back(scheduler);
        m_pendingAdd.clear();
        for (CSchedulerObject* scheduler : m_pendingRemove) {
            Running.erase(std::remove(Running.begin(), Running.end(), scheduler), Running.end());
            Dynamic.erase(std::remove(Dynamic.begin(), Dynamic.end(), scheduler), Dynamic.end());
            removed.push_back(scheduler);
        }
        m_pendingRemove.clear();
    }
    // Called on the scheduler thread between rounds: this thread checks them
    // no more; one still held elsewhere goes with its last hold.
    for (CSchedulerObject* scheduler : removed) {
        scheduler->ReleaseRuntime();
        {
            std::lock_guard guard(ListLock);
            if (m_holds.count(scheduler)) {
                m_retired.push_back(scheduler);
                continue;
            }
        }
        delete scheduler;
    }
    return TRUE;
}

void CSchedulerManager::RemoveDefinition(CSchedulerObject* scheduler) {
    Definitions.erase(std::remove(Definitions.begin(), Definitions.end(), scheduler), Definitions.end());
}
