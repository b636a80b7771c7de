// The work thread's passes, its variable index and the host notifications.
#include "platform/platform.h"

#include "driver/app/WorkThread.h"

#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TarkonDriverApp.h"

#include <algorithm>

using tarkon::CSafeWinThreadPointer;
IMPLEMENT_DYNCREATE(CDirtyWorkThread, CSafeWinThreadPointer)

namespace {

template <class T>
bool AddOnce(std::vector<T>& list, const T& value)
{
    if (std::find(list.begin(), list.end(), value) != list.end())
        return false;
    list.push_back(value);
    return true;
}

template <class T>
void Erase(std::vector<T>& list, const T& value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

void CDirtyWorkThread::Step()
{
    if (++steps % 50 == 0)
        Sleep(10);
}

BOOL CDirtyWorkThread::OnIdle(LONG count)
{
    BOOL r = CSafeWinThreadPointer::OnIdle(count);
    if (!HasPendingWork())
        return r;
    CTarkonDriverApp* app = GetDriverApp();
    if (app && app->IsShuttingDown())
        return FALSE;
    if (r)
        return TRUE;
    if (app)
        app->PollStations();
    RunCycle();
    Sleep(10);
    return TRUE;
}

void CDirtyWorkThread::TakeJobs(const std::vector<CJob*>& list)
{
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        for (CJob* job : list)
            if (job->IsInitialised())
                AddOnce(waitingJobs, job);
    }
    RebuildIndex();
}

std::vector<CJob*> CDirtyWorkThread::JobsOf(const std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    auto it = variableIndex.find(name);
    return it == variableIndex.end() ? std::vector<CJob*>() : it->second;
}

void CDirtyWorkThread::RunCycle()
{
    handedSomething = false;
    FlushInUseNotices();
    ProcessVariableQueues();
    FlushChangedVariables();
    CTarkonDriverApp* app = GetDriverApp();
    const bool synchroStart = app && app->SynchroStart;
    const DWORD now = GetTickCount();
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    for (size_t i = 0; i < waitingJobs.size();) {
        CJob* job = waitingJobs[i];
        Step();
        const bool automationJob = (job->state & CJob::AutomationSingleType) != 0;
        bool due = !automationJob && (job->IsPollingDue(now) || job->IsOutputDue()) && job->IsConditionTrue();
        if (!due && synchroStart && !automationJob && !(job->state & CJob::Executed) && job->IsFirstReadAwaited())
            due = true;
        if (!due) {
            ++i;
            continue;
        }
        waitingJobs.erase(waitingJobs.begin() + std::ptrdiff_t(i));
        if (!job->IsInitialised()) {
            i = 0;
            continue;
        }
        if (job->taskType == CJob::BlockOutput && job->HasOutputChanged())
            job->writeRequested = 1;
        Step();
        if (!job->QueueExecution(0, 0)) {
            waitingJobs.push_back(job);
            break;
        }
        handedSomething = true;
    }
    if (!handedSomething)
        Sleep(1);
}

void CDirtyWorkThread::ReturnJob(CJob* job)
{
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    if (AddOnce(waitingJobs, job))
        job->queued = 0;
}

void CDirtyWorkThread::AddWaitingJobs(const std::vector<CJob*>& list)
{
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    waitingJobs.insert(waitingJobs.end(), list.begin(), list.end());
}

size_t CDirtyWorkThread::WaitingCount()
{
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    return waitingJobs.size();
}

bool CDirtyWorkThread::RunJobNow(CJob* job, DWORD toFront, DWORD waitMs)
{
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        Erase(waitingJobs, job);
    }
    if (job->taskType == CJob::Output || job->taskType == CJob::BlockOutput)
        job->writeRequested = 1;
    return job->QueueExecution(toFront, waitMs);
}

void CDirtyWorkThread::IndexVariable(CJob* job, const std::u16string& name, bool add)
{
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    if (add)
        AddOnce(variableIndex[name], job);
    else if (auto it = variableIndex.find(name); it != variableIndex.end())
        Erase(it->second, job);
    pendingInUse[name] = add;
}

void CDirtyWorkThread::IndexJob(CJob* job, bool add)
{
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    std::lock_guard<std::recursive_mutex> jobGuard(job->Lock());
    for (const auto& [name, tag] : job->tags) {
        if (add)
            AddOnce(variableIndex[name], job);
        else if (auto it = variableIndex.find(name); it != variableIndex.end())
            Erase(it->second, job);
    }
}

void CDirtyWorkThread::RebuildIndex()
{
    std::vector<CJob*> list;
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        list = waitingJobs;
    }
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    jobs = list;
    for (CJob* job : jobs)
        IndexJob(job, true);
    std::lock_guard<std::recursive_mutex> indexGuard(indexLock);
    for (const auto& [name, holders] : variableIndex) {
        size_t colon = name.find(u':', 1);
        if (colon == std::u16string::npos || colon + 1 >= name.size())
            continue;
        AddOnce(structureMembers[name.substr(0, colon)], name.substr(colon + 1));
    }
}

void CDirtyWorkThread::ProcessVariableQueues()
{
    {
        std::lock_guard<std::recursive_mutex> guard(requestLock);
        inUseWork.insert(inUseWork.end(), inUseRequests.begin(), inUseRequests.end());
        notInUseWork.insert(notInUseWork.end(), notInUseRequests.begin(), notInUseRequests.end());
        inUseRequests.clear();
        notInUseRequests.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(indexLock);
        for (const auto* work : {&inUseWork, &notInUseWork}) {
            const bool inUse = work == &inUseWork;
            for (const std::u16string& name : *work) {
                auto it = variableIndex.find(name);
                if (it != variableIndex.end())
                    for (CJob* job : it->second) {
                        job->SetTagInUse(name.c_str(), inUse);
                        Step();
                    }
                Step();
            }
        }
    }
    inUseWork.clear();
    notInUseWork.clear();
}

void CDirtyWorkThread::FlushChangedVariables()
{
    {
        std::lock_guard<std::recursive_mutex> guard(changeLock);
        changedWork.insert(changedWork.end(), changedVariables.begin(), changedVariables.end());
        changedVariables.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(indexLock);
        for (const std::u16string& name : changedWork) {
            auto it = variableIndex.find(name);
            if (it != variableIndex.end())
                for (CJob* job : it->second) {
                    job->RequestWrite(name);
                    Step();
                }
            Step();
        }
    }
    changedWork.clear();
}

void CDirtyWorkThread::FlushInUseNotices()
{
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    for (const auto& [name, inUse] : pendingInUse) {
        if (app)
            app->SetInUse(name.c_str(), inUse);
        Step();
    }
    pendingInUse.clear();
}

void CDirtyWorkThread::VariableInUse(const char16_t* name, bool inUse)
{
    CTarkonDriverApp* app = GetDriverApp();
    if (!name) {
        inUseManagement = inUse;
        if (inUse) {
            if (!app)
                return;
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            for (CJob* job : jobs) {
                auto& remembered = app->RememberedInUseJobs();
                auto it = std::find(remembered.begin(), remembered.end(), job->name);
                if (it == remembered.end())
                    continue;
                job->SetTagInUse(nullptr, true);
                remembered.erase(it);
            }
        } else {
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            for (CJob* job : jobs)
                job->SetTagInUse(nullptr, true);
        }
        return;
    }
    if (!inUseManagement && !inUse)
        return;
    const std::u16string text(name);
    std::lock_guard<std::recursive_mutex> guard(requestLock);
    if (inUse) {
        AddOnce(inUseRequests, text);
        Erase(notInUseRequests, text);
        ++variablesInUse;
    } else {
        if (text.find(u':') != std::u16string::npos)
            return; // a structure member follows its structure
        AddOnce(notInUseRequests, text);
        Erase(inUseRequests, text);
        if (variablesInUse > 0)
            --variablesInUse;
    }
    LONG type = 0;
    DWORD size = 0;
    if (app && app->SetInUseStructureFields && app->GetVariableInfo(name, type, size, 0) && type == 11)
        ExpandStructureInUse(text, inUse);
}

void CDirtyWorkThread::ExpandStructureInUse(const std::u16string& structure, bool inUse)
{
    std::lock_guard<std::recursive_mutex> guard(requestLock);
    auto it = structureMembers.find(structure);
    if (it == structureMembers.end())
        return;
    for (const std::u16string& member : it->second) {
        std::u16string name = structure + u":" + member;
        if (inUse) {
            AddOnce(inUseRequests, name);
            Erase(notInUseRequests, name);
        } else {
            AddOnce(notInUseRequests, name);
            Erase(inUseRequests, name);
        }
        Step();
    }
}

void CDirtyWorkThread::VariableChanged(const std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> guard(changeLock);
    AddOnce(changedVariables, name);
}

INT CDirtyWorkThread::DeviceRead(const std::u16string& name)
{
    std::vector<CJob*> holders = JobsOf(name);
    if (holders.empty())
        return 0;
    CTarkonDriverApp* app = GetDriverApp();
    return holders.front()->QueueExecution(1, app ? app->TimeOut : 0) ? 1 : 0;
}

INT CDirtyWorkThread::ChangeUpdateRate(const std::u16string& name, DWORD interval)
{
    std::vector<CJob*> holders = JobsOf(name);
    if (holders.empty())
        return 0;
    CJob* job = holders.front();
    if (interval == 0)
        job->currentInterval = job->IsInUse() ? job->pollingTime : job->pollingTimeNotInUse;
    else if (interval < job->currentInterval)
        job->currentInterval = interval;
    return 0;
}

bool CDirtyWorkThread::AreAllJobsReady()
{
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    // A job is ready once it has run, or when no first read is awaited.
    for (CJob* job : jobs)
        if (job->IsFirstReadAwaited() && !(job->state & CJob::Executed))
            return false;
    return true;
}

void CDirtyWorkThread::AddStructureMember(const std::u16string& structure, const std::u16string& member)
{
    if (structure.empty() || member.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    AddOnce(structureMembers[structure], member);
}

void CDirtyWorkThread::ForgetDynamicJob(CJob* job)
{
    for (auto it = dynamicJobMap.begin(); it != dynamicJobMap.end();)
        it = it->second == job ? dynamicJobMap.erase(it) : std::next(it);
    Erase(dynamicJobNames, job->name);
}

void CDirtyWorkThread::RememberJobsInUse(std::vector<std::u16string>& names)
{
    names.clear();
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    for (CJob* job : jobs)
        if (job->IsInUse())
            names.push_back(job->name);
}

int CDirtyWorkThread::ExitInstance()
{
    {
        std::lock_guard<std::recursive_mutex> guard(jobListLock);
        for (CJob* job : jobs)
            job->Uninitialize();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(indexLock);
        variableIndex.clear();
        pendingInUse.clear();
        structureMembers.clear();
    }
    dynamicJobMap.clear();
    return CSafeWinThreadPointer::ExitInstance();
}
