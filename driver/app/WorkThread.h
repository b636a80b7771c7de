// CDirtyWorkThread: the application's work thread. Each pass hands the due
// waiting jobs to their stations' protocol threads and turns the host's
// notifications (in use, not in use, changed) into job operations through
// an index from variable names to the jobs that hold them; the in-use notices
// back to the host are sent in batches. Jobs come back through ReturnJob.
#pragma once

#include "driver/app/ThreadBase.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CJob;
class CTag;
class CTarkonDriverApp;

class CDirtyWorkThread : public tarkon::CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CDirtyWorkThread)
public:
    CDirtyWorkThread() = default;
    ~CDirtyWorkThread() override = default;

    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    virtual bool RunJobNow(CJob* job, DWORD toFront, DWORD waitMs);
    virtual void RunCycle();
    virtual void ReturnJob(CJob* job);
    virtual void AddWaitingJobs(const std::vector<CJob*>& jobs);
    virtual void IndexVariable(CJob* job, const std::u16string& name, bool add);
    virtual void IndexJob(CJob* job, bool add);
    virtual void RebuildIndex();
    virtual void ProcessVariableQueues();
    virtual void FlushChangedVariables();
    virtual void FlushInUseNotices();
    // A null name switches in-use management on or off.
    virtual void VariableInUse(const char16_t* name, bool inUse);
    virtual void VariableChanged(const std::u16string& name);
    virtual INT DeviceRead(const std::u16string& name);
    virtual INT ChangeUpdateRate(const std::u16string& name, DWORD interval);
    virtual void ExpandStructureInUse(const std::u16string& structure, bool inUse);
    virtual bool AreAllJobsReady();

    // Dynamic variables: dynamic key -> (variable name, settings text). Each
    // variable gets a "DynTask" job of its own or joins a neighbouring one.
    using DynamicItems = std::map<std::u16string, std::pair<std::u16string, std::u16string>>;
    virtual bool AddDynamicVariables(const DynamicItems& items, bool runNow);
    // Takes the pairs off the list; false when a pair's job was not found.
    virtual bool RemoveDynamicVariables(std::vector<std::pair<std::u16string, std::u16string>>& pairs);
    virtual bool LoadDynamicJobs();
    virtual bool SaveDynamicJobs();
    // Tasks made through the driver's automation object.
    virtual LPDISPATCH AddAutomationJob(const std::u16string& name, const std::u16string& settings);
    virtual bool RemoveAutomationJob(const std::u16string& name);
    virtual LPDISPATCH GetJobDispatch(const std::u16string& name);

    // The application's jobs: the initialised ones wait, every one is
    // indexed.
    void TakeJobs(const std::vector<CJob*>& jobs);
    void AddStructureMember(const std::u16string& structure, const std::u16string& member);
    void ForgetDynamicJob(CJob* job);
    void RememberJobsInUse(std::vector<std::u16string>& names);
    size_t WaitingCount();
    DWORD VariablesInUse() const { return variablesInUse; }
    // False while every job keeps all its tags in use.
    bool InUseManagement() const { return inUseManagement; }

protected:
    // Counts a step of a bulk loop; every 50th yields 10 ms.
    void Step();
    // A job made from a dynamic-settings text for one variable, sized from
    // the host's information; null when the host does not know it.
    CJob* PrepareDynamicJob(CTarkonDriverApp& app, const std::u16string& variable, const std::u16string& settings,
                            CTag*& tag);
    void DropDynamicJob(CJob* job);
    std::vector<CJob*> JobsOf(const std::u16string& name);

    std::recursive_mutex waitingLock;
    std::vector<CJob*> waitingJobs;
    std::recursive_mutex jobListLock;
    std::vector<CJob*> jobs;
    std::recursive_mutex indexLock;
    bool inUseManagement = true;
    DWORD variablesInUse = 0;
    std::map<std::u16string, std::vector<CJob*>> variableIndex;
    std::map<std::u16string, bool> pendingInUse;
    std::vector<std::u16string> dynamicJobNames;
    std::recursive_mutex requestLock;
    std::vector<std::u16string> inUseRequests, notInUseRequests;
    std::vector<std::u16string> inUseWork, notInUseWork;
    std::multimap<std::u16string, CJob*> dynamicJobMap;
    std::recursive_mutex changeLock;
    std::vector<std::u16string> changedVariables;
    std::vector<std::u16string> changedWork;
    std::map<std::u16string, std::vector<std::u16string>> structureMembers;
    std::recursive_mutex dynamicLock;
    std::vector<CJob*> newDynamicJobs;
    std::vector<CJob*> automationJobs;
    std::map<std::u16string, CJob*> dynamicVariableMap;
    DWORD dynamicJobCounter = 0;
    unsigned steps = 0;
    bool handedSomething = false;
};
