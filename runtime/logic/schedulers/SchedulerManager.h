// CSchedulerManager: the schedulers of one project: the definitions of its
// scheduler section, the schedulers created at run time, the running copies
// with their name map, the queues of schedulers to add and remove, and the
// scheduler thread.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ISchedulerProject;
class CSchedulerObject;
class CSchedulerThread;
namespace markup {
class CMarkupArchive;
}

class CSchedulerManager {
public:
    explicit CSchedulerManager(ISchedulerProject* project);
    ~CSchedulerManager();
    CSchedulerManager(const CSchedulerManager&) = delete;
    CSchedulerManager& operator=(const CSchedulerManager&) = delete;

    // The definitions from the section's "SchedulerList" (at the archive's
    // current level); the previous ones are deleted. FALSE without a list.
    BOOL ReadDefinitions(markup::CMarkupArchive& ar);
    // The schedulers created at run time, from "rtsched.xml" in the DATA
    // folder.
    void LoadRuntimeSchedulers();

    using Progress = std::function<void(const CString&)>;
    // The project's start: default holidays, the thread, a started copy of
    // every definition and the run-time schedulers. FALSE when the thread
    // cannot be created.
    BOOL StartSchedulers(const Progress& progress, const CString& projectFile, const CString& programFolder);
    // Raises (TRUE) or withdraws the thread's work signal.
    void SignalWork(BOOL on);
    // Stops and deletes the thread and the running copies; FALSE when the
    // thread has not ended within the time-out.
    BOOL StopSchedulers(DWORD timeoutMs);

    // The running scheduler of that name, or null.
    CSchedulerObject* FindScheduler(const CString& name);
    // The same, held for use on another thread than the scheduler's: a
    // removal meanwhile deletes it only once the last hold has gone.
    using Hold = std::shared_ptr<CSchedulerObject>;
    Hold HoldScheduler(const CString& name);
    // Holds on the running run-time schedulers, those waiting for removal
    // left out.
    std::vector<Hold> HoldDynamic();
    // A plan scheduler an hour selector asks for: found, or created with the
    // type PLAN and the options HasHolidays and Runtime, started and queued
    // for the thread.
    CSchedulerObject* AddRuntimeScheduler(const CString& name, bool holidaysAsSunday);
    // Queues the running scheduler for removal by the thread.
    BOOL RemoveRuntimeScheduler(const CString& name);
    // Applies the queued additions and removals to the running list; TRUE
    // when there were any. Removed schedulers are deleted.
    BOOL ApplyPendingChanges();
    // Takes a definition out of the list (its removal operation).
    void RemoveDefinition(CSchedulerObject* scheduler);

    CSchedulerThread* GetThread() const { return m_thread; }
    ISchedulerProject* GetProject() const { return m_project; }

    // Guards the running list, the queues and the thread's position.
    std::mutex ListLock;
    std::vector<CSchedulerObject*> Running;
    std::vector<CSchedulerObject*> Definitions;
    std::vector<CSchedulerObject*> Dynamic;

private:
    void DeleteRunning();
    // Under the list lock.
    Hold HoldLocked(CSchedulerObject* scheduler);
    void Release(CSchedulerObject* scheduler);

    ISchedulerProject* m_project;
    CSchedulerThread* m_thread = nullptr;
    std::map<std::u16string, CSchedulerObject*> m_byName;  // under the list lock
    std::vector<CSchedulerObject*> m_pendingAdd, m_pendingRemove;  // under the list lock
    // Holds per scheduler, and the removed ones that wait for their last
    // hold to go (under the list lock).
    std::map<CSchedulerObject*, int> m_holds;
    std::vector<CSchedulerObject*> m_retired;
};
