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

    // The application's jobs: the initialised ones wait, every one is
    // indexed.
    void TakeJobs(const std::vector<CJob*>& jobs);
    void AddStructureMember(const std::u16string& structure, const std::u16string& member);
    void ForgetDynamicJob(CJob* job);
    void RememberJobsInUse(std::vector<std::u16string>& names);
    size_t WaitingCount();
    DWORD VariablesInUse() const { return variablesInUse; }

protected:
    // Counts a step of a bulk loop; every 50th yields 10 ms.
    void Step();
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
    unsigned steps = 0;
    bool handedSomething = false;
};
