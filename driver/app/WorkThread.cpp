// The work thread's passes, its variable index and the host notifications.
#include "platform/platform.h"

#include "driver/app/WorkThread.h"

#include "driver/app/FrameworkDynamic.h"
#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TarkonDriverApp.h"

#include <algorithm>
#include <memory>

using tarkon::CSafeWinThreadPointer;
// Hands waiting jobs to their stations from the thread's idle loop and keeps the index from
// variable names to jobs. OnIdle calls RunCycle while work is pending; a cycle first applies the
// queued in-use and change requests, then moves due jobs out of waitingJobs, and ReturnJob brings
// them back. Calls about variables mostly just fill queues, each under its own lock, for the next
// cycle. Dynamic and automation jobs are created, merged and removed in the last part under
// dynamicLock and join the same job list.
IMPLEMENT_DYNCREATE(CDirtyWorkThread, CSafeWinThreadPointer)

namespace {

// Keeps the order of first insertion. The result tells whether the value was new, which ReturnJob
// relies on.
template <class T>
bool AddOnce(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) != list.end()) return false;
    list.push_back(value);
    return true;
}

// Removes every equal entry and does nothing when there is none, so callers need not look first.
template <class T>
void Erase(std::vector<T>& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

void CDirtyWorkThread::Step() {
    // Every 50th step gives up the processor for 10 ms, so a loop over 200 steps sleeps four
    // times. Callers may hold a lock meanwhile, which then stays held during the sleep.
    if (++steps % 50 == 0) Sleep(10);
}

BOOL CDirtyWorkThread::OnIdle(LONG count) {
    BOOL r = CSafeWinThreadPointer::OnIdle(count);
    // With nothing pending the base class's answer stands, so the thread can go back to waiting
    // for messages until SignalWork wakes it.
    if (!HasPendingWork()) return r;
    CTarkonDriverApp* app = GetDriverApp();
    if (app && app->IsShuttingDown()) return FALSE;
    // The base class still has idle work of its own; the cycle waits for a later idle call.
    if (r) return TRUE;
    if (app) app->PollStations();
    RunCycle();
    Sleep(10);
    // TRUE asks for another idle call, so cycles repeat without a new message for as long as the
    // pending count stays above zero.
    return TRUE;
}

void CDirtyWorkThread::TakeJobs(const std::vector<CJob*>& list) {
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        for (CJob* job : list)
            if (job->IsInitialised()) AddOnce(waitingJobs, job);
    }
    // Called after waitingLock is released: RebuildIndex takes that lock only for a short copy and
    // does the long work without it.
    RebuildIndex();
}

// Returns a copy, so callers can go through the jobs without holding indexLock. Using find keeps
// an unknown name from leaving an empty entry in the index.
std::vector<CJob*> CDirtyWorkThread::JobsOf(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    auto it = variableIndex.find(name);
    return it == variableIndex.end() ? std::vector<CJob*>() : it->second;
}

void CDirtyWorkThread::RunCycle() {
    handedSomething = false;
    // These three steps run before the job pass so that it tests jobs which already carry the
    // in-use changes and write requests queued since the last cycle.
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
        // Automation jobs are never handed over by this pass; they run only when something else
        // queues them.
        const bool automationJob = (job->state & CJob::AutomationSingleType) != 0;
        bool due = !automationJob && (job->IsPollingDue(now) || job->IsOutputDue()) && job->IsConditionTrue();
        // With SynchroStart set, a job whose first read is awaited and which has not yet run is
        // handed over even if its polling time has not come or its condition is false.
        if (!due && synchroStart && !automationJob && !(job->state & CJob::Executed) && job->IsFirstReadAwaited())
            due = true;
        if (!due) {
            ++i;
            continue;
        }
        // Taken out before the handover: if it were still listed when the station returns it,
        // AddOnce in ReturnJob would refuse it and leave its queued mark set. The index stays put
        // because the next job moves into this place.
        waitingJobs.erase(waitingJobs.begin() + std::ptrdiff_t(i));
        // A job that is no longer initialised leaves the waiting list for good, and the scan
        // starts again from the front.
        if (!job->IsInitialised()) {
            i = 0;
            continue;
        }
        // A block output asks for a write only when its values have changed; otherwise it is
        // queued without a new write request.
        if (job->taskType == CJob::BlockOutput && job->HasOutputChanged()) job->writeRequested = 1;
        Step();
        // A refusal ends the pass and moves the job to the end: with A refused, [A, B, C] becomes
        // [B, C, A], so the next cycle begins with B.
        if (!job->QueueExecution(0, 0)) {
            waitingJobs.push_back(job);
            break;
        }
        handedSomething = true;
    }
    // Keeps the loop from spinning when no job was due.
    if (!handedSomething) Sleep(1);
}

// Takes back a job its station has finished with. The job may be deleted here, so the caller must
// not touch the pointer afterwards.
void CDirtyWorkThread::ReturnJob(CJob* job) {
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    if (job->state & CJob::AutoDelete) {
        // Removed while its station held it.
        std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
        ForgetDynamicJob(job);
        delete job;
        return;
    }
    // The queued mark is cleared only when the job really joins the list, so a repeated return
    // changes nothing.
    if (AddOnce(waitingJobs, job)) job->queued = 0;
}

// Appends without looking for duplicates, so the caller must pass only jobs that are not waiting
// yet; LoadDynamicJobs passes freshly loaded ones.
void CDirtyWorkThread::AddWaitingJobs(const std::vector<CJob*>& list) {
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    waitingJobs.insert(waitingJobs.end(), list.begin(), list.end());
}

size_t CDirtyWorkThread::WaitingCount() {
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    return waitingJobs.size();
}

bool CDirtyWorkThread::RunJobNow(CJob* job, DWORD toFront, DWORD waitMs) {
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        // Removed first so that a cycle cannot hand over the same job as well. The lock ends with
        // this block because QueueExecution below is given a wait time.
        Erase(waitingJobs, job);
    }
    if (job->taskType == CJob::Output || job->taskType == CJob::BlockOutput) job->writeRequested = 1;
    return job->QueueExecution(toFront, waitMs);
}

void CDirtyWorkThread::IndexVariable(CJob* job, const std::u16string& name, bool add) {
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    // Removing the last job leaves the name with an empty list, which JobsOf reports just like an
    // unknown name.
    if (add)
        AddOnce(variableIndex[name], job);
    else if (auto it = variableIndex.find(name); it != variableIndex.end())
        Erase(it->second, job);
    // The host is told later, by FlushInUseNotices. One state is kept per name, so adding and
    // removing a variable between two flushes yields a single notice with false.
    pendingInUse[name] = add;
}

// Indexes all tags of a job at once and, unlike IndexVariable, records no in-use notice for the
// host.
void CDirtyWorkThread::IndexJob(CJob* job, bool add) {
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    std::lock_guard<std::recursive_mutex> jobGuard(job->Lock());
    for (const auto& [name, tag] : job->tags) {
        if (add)
            AddOnce(variableIndex[name], job);
        else if (auto it = variableIndex.find(name); it != variableIndex.end())
            Erase(it->second, job);
    }
}

void CDirtyWorkThread::RebuildIndex() {
    std::vector<CJob*> list;
    {
        std::lock_guard<std::recursive_mutex> guard(waitingLock);
        list = waitingJobs;
    }
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    // The job list becomes a copy of the waiting list. A job that is not waiting at this moment
    // has to be added again by the caller, as LoadDynamicJobs does for automation tasks.
    jobs = list;
    for (CJob* job : jobs) IndexJob(job, true);
    std::lock_guard<std::recursive_mutex> indexGuard(indexLock);
    for (const auto& [name, holders] : variableIndex) {
        // The search starts at position 1, so a leading colon does not count as a separator.
        // "Motor:Speed:Unit" gives structure "Motor" and member "Speed:Unit"; "Motor:" has no
        // member and is skipped.
        size_t colon = name.find(u':', 1);
        if (colon == std::u16string::npos || colon + 1 >= name.size()) continue;
        AddOnce(structureMembers[name.substr(0, colon)], name.substr(colon + 1));
    }
}

void CDirtyWorkThread::ProcessVariableQueues() {
    {
        // Requests are moved into work lists under requestLock alone, so callers of VariableInUse
        // wait only for this copy and not for the jobs to be updated.
        std::lock_guard<std::recursive_mutex> guard(requestLock);
        inUseWork.insert(inUseWork.end(), inUseRequests.begin(), inUseRequests.end());
        notInUseWork.insert(notInUseWork.end(), notInUseRequests.begin(), notInUseRequests.end());
        inUseRequests.clear();
        notInUseRequests.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(indexLock);
        for (const auto* work : {&inUseWork, &notInUseWork}) {
            // The address of the list tells which of the two is being handled: in-use names first,
            // then those no longer in use.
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

void CDirtyWorkThread::FlushChangedVariables() {
    {
        // As with the in-use requests, the names are moved out under a short lock, so
        // VariableChanged is not held up while the jobs are visited.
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
                    // Every job that holds the variable gets the write request; a name that no job
                    // holds is dropped.
                    job->RequestWrite(name);
                    Step();
                }
            Step();
        }
    }
    changedWork.clear();
}

void CDirtyWorkThread::FlushInUseNotices() {
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    for (const auto& [name, inUse] : pendingInUse) {
        if (app) app->SetInUse(name.c_str(), inUse);
        Step();
    }
    pendingInUse.clear();
}

// A null name switches the in-use management on or off for the whole driver; any other name queues
// a request for one variable, which takes effect in ProcessVariableQueues.
void CDirtyWorkThread::VariableInUse(const char16_t* name, bool inUse) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!name) {
        inUseManagement = inUse;
        if (inUse) {
            if (!app) return;
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            for (CJob* job : jobs) {
                // A reference to the application's own list: each name is erased once its job is
                // marked, so a remembered state is restored only once.
                auto& remembered = app->RememberedInUseJobs();
                auto it = std::find(remembered.begin(), remembered.end(), job->name);
                if (it == remembered.end()) continue;
                job->SetTagInUse(nullptr, true);
                remembered.erase(it);
            }
        } else {
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            // With the management switched off every job is marked in use, and the test below then
            // ignores later releases.
            for (CJob* job : jobs) job->SetTagInUse(nullptr, true);
        }
        return;
    }
    if (!inUseManagement && !inUse) return;
    const std::u16string text(name);
    std::lock_guard<std::recursive_mutex> guard(requestLock);
    if (inUse) {
        // A name stands in only one of the two request lists, so the latest call wins: in use
        // followed by not in use within one cycle leaves just the release.
        AddOnce(inUseRequests, text);
        Erase(notInUseRequests, text);
        ++variablesInUse;
    } else {
        if (text.find(u':') != std::u16string::npos) return;  // a structure member follows its structure
        AddOnce(notInUseRequests, text);
        Erase(inUseRequests, text);
        // The counter counts calls, not distinct names, and stops at zero when there are more
        // releases than uses.
        if (variablesInUse > 0) --variablesInUse;
    }
    LONG type = 0;
    DWORD size = 0;
    if (app && app->SetInUseStructureFields && app->GetVariableInfo(name, type, size, 0) && type == 11)
        ExpandStructureInUse(text, inUse);
}

// Turns a request for a structure into requests for its known members: "Motor" with members
// "Speed" and "Temp" queues "Motor:Speed" and "Motor:Temp". VariableInUse calls this with
// requestLock already held, which works because the mutex is recursive. An unknown structure adds
// nothing.
void CDirtyWorkThread::ExpandStructureInUse(const std::u16string& structure, bool inUse) {
    std::lock_guard<std::recursive_mutex> guard(requestLock);
    auto it = structureMembers.find(structure);
    if (it == structureMembers.end()) return;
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

void CDirtyWorkThread::VariableChanged(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(changeLock);
    // Only the name is kept, so several changes between two cycles end in one round of write
    // requests.
    AddOnce(changedVariables, name);
}

INT CDirtyWorkThread::DeviceRead(const std::u16string& name) {
    std::vector<CJob*> holders = JobsOf(name);
    if (holders.empty()) return 0;
    CTarkonDriverApp* app = GetDriverApp();
    // Only the first job holding the variable is read. It is queued with the front flag and the
    // driver's TimeOut as wait time; 0 means no holder or a refused request.
    return holders.front()->QueueExecution(1, app ? app->TimeOut : 0) ? 1 : 0;
}

INT CDirtyWorkThread::ChangeUpdateRate(const std::u16string& name, DWORD interval) {
    std::vector<CJob*> holders = JobsOf(name);
    if (holders.empty()) return 0;
    CJob* job = holders.front();
    // Zero restores the interval that fits the job's in-use state. Any other value can only
    // shorten it: at 1000, a request for 200 takes effect and a later one for 500 is ignored until
    // a reset.
    if (interval == 0)
        job->currentInterval = job->IsInUse() ? job->pollingTime : job->pollingTimeNotInUse;
    else if (interval < job->currentInterval)
        job->currentInterval = interval;
    return 0;
}

bool CDirtyWorkThread::AreAllJobsReady() {
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    // A job is ready once it has run, or when no first read is awaited.
    for (CJob* job : jobs)
        if (job->IsFirstReadAwaited() && !(job->state & CJob::Executed)) return false;
    return true;
}

// Adds to the map that RebuildIndex fills from tag names, so a member can be known here even if no
// job holds it as a tag.
void CDirtyWorkThread::AddStructureMember(const std::u16string& structure, const std::u16string& member) {
    if (structure.empty() || member.empty()) return;
    std::lock_guard<std::recursive_mutex> guard(indexLock);
    AddOnce(structureMembers[structure], member);
}

// Must run before the job is deleted, since it still reads the job's name. The maps are scanned to
// the end because one job can serve several variables after merging.
void CDirtyWorkThread::ForgetDynamicJob(CJob* job) {
    std::lock_guard<std::recursive_mutex> guard(dynamicLock);
    for (auto it = dynamicVariableMap.begin(); it != dynamicVariableMap.end();)
        it = it->second == job ? dynamicVariableMap.erase(it) : std::next(it);
    Erase(newDynamicJobs, job);
    for (auto it = dynamicJobMap.begin(); it != dynamicJobMap.end();)
        it = it->second == job ? dynamicJobMap.erase(it) : std::next(it);
    Erase(dynamicJobNames, job->name);
}

void CDirtyWorkThread::RememberJobsInUse(std::vector<std::u16string>& names) {
    names.clear();
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    for (CJob* job : jobs)
        if (job->IsInUse()) names.push_back(job->name);
}

int CDirtyWorkThread::ExitInstance() {
    {
        std::lock_guard<std::recursive_mutex> guard(jobListLock);
        // All jobs are uninitialised before any is deleted, while the list still holds the dynamic
        // and automation jobs too.
        for (CJob* job : jobs) job->Uninitialize();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(indexLock);
        variableIndex.clear();
        pendingInUse.clear();
        structureMembers.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(dynamicLock);
        dynamicJobMap.clear();
        dynamicVariableMap.clear();
        dynamicJobNames.clear();
        // Only the jobs in these two lists are deleted here; the others are merely uninitialised.
        for (std::vector<CJob*>* owned : {&newDynamicJobs, &automationJobs}) {
            for (CJob* job : *owned) {
                {
                    std::lock_guard<std::recursive_mutex> listGuard(jobListLock);
                    // The pointer leaves the job list and the waiting list before the delete, so
                    // neither keeps a dangling entry.
                    Erase(jobs, job);
                }
                {
                    std::lock_guard<std::recursive_mutex> waitingGuard(waitingLock);
                    Erase(waitingJobs, job);
                }
                delete job;
            }
            owned->clear();
        }
    }
    return CSafeWinThreadPointer::ExitInstance();
}

// ---- dynamic variables and automation tasks

CJob* CDirtyWorkThread::PrepareDynamicJob(CTarkonDriverApp& app, const std::u16string& variable,
                                          const std::u16string& settings, CTag*& tag) {
    // On success the caller owns both the job and the tag. Clearing the tag first means that every
    // early return hands back null for both.
    tag = nullptr;
    CJob* job = app.CreateJob();
    if (!job) return nullptr;
    if (!job->ParseDynamicSettings(settings, -1, nullptr)) {
        delete job;
        return nullptr;
    }
    job->state |= CJob::Dynamic;
    LONG type = 0;
    DWORD size = 0;
    if (!app.GetVariableInfo(variable.c_str(), type, size, 0)) {
        delete job;
        return nullptr;
    }
    if (job->elementCount > 0) {
        // An element count in the settings overrides the host's size: 10 elements of 2 bytes give
        // 20. The host's type survives only for arrays and structures.
        size = job->GetElementSize(job->dataType) * DWORD(job->elementCount);
        if (type != DRIVER_VAR_ARRAY && type != DRIVER_VAR_STRUCT) type = job->GetNativeDataType();
    } else {
        const BYTE native = job->GetNativeDataType();
        const DWORD element = job->GetElementSize(native);
        // A variable smaller than one device element is widened to it: a 1-byte variable on a
        // 2-byte element becomes size 2 with the native type. A string also gets the size of one
        // element but keeps its type.
        if (size < element || type == DRIVER_VAR_STRING) {
            size = element;
            if (type != DRIVER_VAR_STRING) type = native;
        }
    }
    job->totalSize = size;
    tag = new CTag(variable, SHORT(type), 0);
    tag->size = size;
    return job;
}

// For a job that failed to initialise in AddDynamicVariables. The caller holds dynamicLock, and
// the pointer is dead afterwards.
void CDirtyWorkThread::DropDynamicJob(CJob* job) {
    for (auto it = dynamicJobMap.begin(); it != dynamicJobMap.end();)
        it = it->second == job ? dynamicJobMap.erase(it) : std::next(it);
    Erase(dynamicJobNames, job->name);
    delete job;
}

// Places each variable in a job of its own or in a neighbour that can take it. Unusable settings,
// a job that does not initialise or a refused immediate run make the result false while the rest
// goes on; a variable with an unknown station or one unknown to the host is skipped without
// changing the result.
bool CDirtyWorkThread::AddDynamicVariables(const DynamicItems& items, bool runNow) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app) return false;
    std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
    bool result = true;
    bool firstPlaced = true;
    auto candidate = [&] { return u"DynTask " + plat::FromLatin1(std::to_string(dynamicJobCounter)); };
    auto nameTaken = [&](const std::u16string& n) {
        return std::find(dynamicJobNames.begin(), dynamicJobNames.end(), n) != dynamicJobNames.end();
    };
    for (const auto& [key, item] : items) {
        const std::u16string& variable = item.first;
        const std::u16string& settings = item.second;
        CTag* tag = nullptr;
        // A trial job, used only to check the settings and the station before the host is asked
        // about the variable.
        CJob* job = app->CreateJob();
        if (!job) break;
        if (!job->ParseDynamicSettings(settings, -1, nullptr)) {
            delete job;
            result = false;
            continue;
        }
        CStation* station = nullptr;
        if (!app->FindStation(job->stationName, station) || !station) {
            app->LogMessage(u"Invalid Station " + job->stationName + u" for Variable " + variable);
            delete job;
            continue;
        }
        delete job;
        // The same job again, sized from the host's information.
        job = PrepareDynamicJob(*app, variable, settings, tag);
        if (!job) continue;  // the host does not know the variable
        // Frees the tag at the end of this pass on every way out; a job that stays alone receives
        // its own copy below.
        std::unique_ptr<CTag> ownTag(tag);
        while (nameTaken(candidate())) ++dynamicJobCounter;
        job->name = candidate();
        dynamicJobNames.push_back(job->name);
        // Entered before any merge is decided, because its place in key order is what yields the
        // neighbours. Equal keys are allowed.
        auto own = dynamicJobMap.emplace(key, job);

        // Neighbours in key order: the nearest earlier job that can take the
        // variable (at most 11 asked), and the next one.
        CJob* previous = nullptr;
        CJob* next = nullptr;
        int previousKind = CJob::MergeNo, nextKind = CJob::MergeNo;
        DWORD previousGap = 0, nextGap = 0;
        {
            auto it = own;
            for (int asked = 0; it != dynamicJobMap.begin() && asked < 11; ++asked) {
                --it;
                DWORD gap = 0;
                const int kind = it->second->CanMergeWith(*job, *tag, gap);
                if (kind != CJob::MergeNo) {
                    previous = it->second;
                    previousKind = kind;
                    previousGap = gap;
                    break;
                }
            }
            auto after = std::next(own);
            if (after != dynamicJobMap.end()) {
                DWORD gap = 0;
                const int kind = after->second->CanMergeWith(*job, *tag, gap);
                if (kind != CJob::MergeNo) {
                    next = after->second;
                    nextKind = kind;
                    nextGap = gap;
                }
            }
        }
        CJob* chosen = nullptr;
        int kind = CJob::MergeNo;
        DWORD gap = 0;
        // The following job wins only with a strictly smaller gap: 4 before and 2 after chooses
        // the next one, 4 and 4 the previous.
        if (previous && next && nextGap < previousGap)
            chosen = next, kind = nextKind, gap = nextGap;
        else if (previous)
            chosen = previous, kind = previousKind, gap = previousGap;
        else if (next)
            chosen = next, kind = nextKind, gap = nextGap;
        // The first variable placed in each call keeps a job of its own even when a neighbour
        // could take it.
        bool alone = !chosen || firstPlaced;
        // A limit of 0 means no limit. With a limit of 100, a chosen job of 96 bytes and a gap of
        // 6 make 102, so the variable stays alone.
        if (!alone && app->AggregationLimit != 0 && app->AggregationLimit < chosen->totalSize + gap) alone = true;
        CJob* holder = job;
        if (!alone) {
            std::lock_guard<std::recursive_mutex> guard(chosen->Lock());
            // After a successful merge the neighbour serves the variable, so the new job gives up
            // its key and name before it is deleted. A failed merge falls back to a job of its
            // own.
            if (chosen->MergeTag(*job, tag, kind)) {
                holder = chosen;
                dynamicJobMap.erase(own);
                Erase(dynamicJobNames, job->name);
                delete job;
                job = nullptr;
            } else {
                alone = true;
            }
        }
        if (alone) {
            // The job starts from an empty tag list, so that it holds exactly this variable when
            // it is attached.
            job->ClearTags();
            job->AddTag(new CTag(*tag));
            app->AttachJobs({job}, true);
        }
        firstPlaced = false;
        if (!holder->IsInitialised()) {
            // AttachJobs has said why; the variable stays unplaced.
            DropDynamicJob(holder);
            result = false;
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            // A neighbour that took the variable is usually in both lists already, hence AddOnce.
            AddOnce(newDynamicJobs, holder);
            AddOnce(jobs, holder);
        }
        IndexVariable(holder, variable, true);
        app->SetQuality(variable.c_str(), holder->station ? holder->station->GetQuality() : WORD(8));
        // The key joins variable and settings, so RemoveDynamicVariables finds the entry directly
        // only when given the same pair.
        dynamicVariableMap[variable + settings] = holder;
        if (runNow) {
            // The call stands before the earlier result, so this job is run even if a previous
            // variable failed.
            result = holder->QueueExecution(1, app->TimeOut) && result;
        } else if (app->IsInitialised()) {
            // A job that joined a neighbour may be at its station just now:
            // it comes back by itself and must not wait twice.
            if (!holder->queued) ReturnJob(holder);
        } else {
            holder->QueueExecution(1, 0);
        }
    }
    return result;
}

// Uses up the list it is given. A variable without a job makes the result false, but the remaining
// pairs are still handled.
bool CDirtyWorkThread::RemoveDynamicVariables(std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
    std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
    bool result = true;
    while (!pairs.empty()) {
        // Copies, not references, because the next line erases the pair they come from.
        const auto [variable, settings] = pairs.front();
        pairs.erase(pairs.begin());
        CJob* holder = nullptr;
        auto mapped = dynamicVariableMap.find(variable + settings);
        if (mapped != dynamicVariableMap.end()) {
            holder = mapped->second;
        } else {
            // Without an entry for this exact pair, the first job that holds a tag of this name is
            // taken.
            std::lock_guard<std::recursive_mutex> guard(jobListLock);
            for (CJob* job : jobs)
                if (job->FindTag(variable)) {
                    holder = job;
                    break;
                }
        }
        if (!holder) {
            result = false;
            continue;
        }
        IndexVariable(holder, variable, false);
        if (holder->RemoveTag(0, variable)) {
            Erase(dynamicJobNames, holder->name);
            for (auto it = dynamicJobMap.begin(); it != dynamicJobMap.end();)
                it = it->second == holder ? dynamicJobMap.erase(it) : std::next(it);
            {
                std::lock_guard<std::recursive_mutex> jobGuard(jobListLock);
                Erase(jobs, holder);
                Erase(newDynamicJobs, holder);
            }
            for (auto it = dynamicVariableMap.begin(); it != dynamicVariableMap.end();)
                it = it->second == holder && it != mapped ? dynamicVariableMap.erase(it) : std::next(it);
            std::lock_guard<std::recursive_mutex> guard(waitingLock);
            // A waiting job is at no station and can be deleted at once; one that is away is only
            // marked, and ReturnJob deletes it.
            if (std::find(waitingJobs.begin(), waitingJobs.end(), holder) != waitingJobs.end()) {
                Erase(waitingJobs, holder);
                delete holder;
            } else {
                holder->state |= CJob::AutoDelete;  // deleted when its station gives it back
            }
        }
        if (mapped != dynamicVariableMap.end()) dynamicVariableMap.erase(mapped);
    }
    return result;
}

bool CDirtyWorkThread::LoadDynamicJobs() {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app) return false;
    std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
    std::vector<CJob*> loaded;
    tarkon::DynamicJobMap map;
    if (!tarkon::LoadDynamicSettings(*app, app->GetDynSettingsPath(), loaded, map)) {
        // A failed load may already have created some jobs; they belong to this function and are
        // released here.
        for (CJob* job : loaded) delete job;
        return false;
    }
    for (CJob* job : loaded) job->state |= CJob::Dynamic;
    app->AttachJobs(loaded, false);
    std::vector<CJob*> ready;
    for (CJob* job : loaded) {
        if (job->IsInitialised()) {
            ready.push_back(job);
            AddOnce(newDynamicJobs, job);
            AddOnce(dynamicJobNames, job->name);
        } else {
            // The map entries of a failed job go before the job itself, so the copy into
            // dynamicJobMap below takes over no dead pointers.
            for (auto it = map.begin(); it != map.end();) it = it->second == job ? map.erase(it) : std::next(it);
            delete job;  // AttachJobs has said why
        }
    }
    for (const auto& [key, job] : map) dynamicJobMap.emplace(key, job);
    // Has to come before RebuildIndex, which takes its job list from the waiting jobs.
    AddWaitingJobs(ready);
    RebuildIndex();
    // Keep automation tasks and jobs at their stations in the list too.
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    for (CJob* job : automationJobs) AddOnce(jobs, job);
    return true;
}

bool CDirtyWorkThread::SaveDynamicJobs() {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app) return false;
    std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
    tarkon::DynamicJobMap map;
    for (const auto& [key, job] : dynamicJobMap) map[key] = job;  // the file keeps one job per key: the latest
    return tarkon::SaveDynamicSettings(app->GetDynSettingsPath(), newDynamicJobs, map);
}

// Creates a named task for a script. Null is returned for an empty or already used task name,
// unusable settings or a job that does not initialise; in the last two cases the new job is
// deleted again.
LPDISPATCH CDirtyWorkThread::AddAutomationJob(const std::u16string& name, const std::u16string& settings) {
    CTarkonDriverApp* app = GetDriverApp();
    if (!app || name.empty()) return nullptr;
    std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
    for (CJob* job : automationJobs)
        if (job->name == name) return nullptr;
    CJob* job = app->CreateJob();
    if (!job) return nullptr;
    BYTE type = 0;
    if (!job->ParseDynamicSettings(settings, -1, &type)) {
        delete job;
        return nullptr;
    }
    // Never less than one byte, even if the element size comes out as 0.
    job->totalSize = std::max<DWORD>(1, job->GetElementSize(type));
    job->name = name;
    // The first flag keeps the job out of RunCycle's handover, the second marks it in use from the
    // start.
    job->state |= CJob::AutomationSingleType | CJob::JobInUse;
    job->automationDataType = type;
    // Both rates are made equal, so the interval does not depend on the in-use state.
    job->pollingTimeNotInUse = job->pollingTime;
    app->AttachJobs({job}, false);
    if (!job->IsInitialised()) {
        delete job;
        return nullptr;
    }
    automationJobs.push_back(job);
    {
        std::lock_guard<std::recursive_mutex> guard(jobListLock);
        AddOnce(jobs, job);
    }
    return job->GetDispatch(true);
}

bool CDirtyWorkThread::RemoveAutomationJob(const std::u16string& name) {
    CJob* job = nullptr;
    {
        std::lock_guard<std::recursive_mutex> dynamicGuard(dynamicLock);
        auto it = std::find_if(automationJobs.begin(), automationJobs.end(), [&](CJob* j) { return j->name == name; });
        if (it == automationJobs.end()) return false;
        job = *it;
        // Leaves the automation list, and then the job list, before its fate is decided, so no new
        // lookup by name can find it. The locks are taken one after another, not nested.
        automationJobs.erase(it);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(jobListLock);
        Erase(jobs, job);
    }
    std::lock_guard<std::recursive_mutex> guard(waitingLock);
    if (job->queued) {
        job->state |= CJob::AutoDelete;  // deleted when its station gives it back
        return true;
    }
    // A script that still holds the task's object gets refusals from it.
    Erase(waitingJobs, job);
    delete job;
    return true;
}

// Searches all jobs in the list, not just automation tasks, and returns the first with this name
// or null.
LPDISPATCH CDirtyWorkThread::GetJobDispatch(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(jobListLock);
    for (CJob* job : jobs)
        if (job->name == name) return job->GetDispatch(true);
    return nullptr;
}
