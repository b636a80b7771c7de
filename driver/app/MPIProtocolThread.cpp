// One step of the MPI protocol thread, and the MPI work thread's changes.
#include "platform/platform.h"

#include "driver/app/MPIProtocolThread.h"

#include "driver/app/MPIJob.h"
#include "driver/app/MPIStation.h"
#include "driver/app/TarkonDriverApp.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CMPIProtocolThread, CTCPIPRASProtocolThread)
IMPLEMENT_DYNCREATE(CMPIDirtyWorkThread, CDirtyWorkThread)

CMPIProtocolThread::CMPIProtocolThread() { InitializeCriticalSection(&m_waitLock); }

CMPIProtocolThread::~CMPIProtocolThread() { DeleteCriticalSection(&m_waitLock); }

bool CMPIProtocolThread::QueueJob(CJob* job, bool toFront, DWORD waitMs) {
    if (!job) return false;
    if (auto* mpi = dynamic_cast<CMPIJob*>(job)) mpi->StayQueued = 1;
    if (waitMs != 0) {
        EnterCriticalSection(&m_waitLock);
        const bool busy = AwaitedJob() != nullptr;
        LeaveCriticalSection(&m_waitLock);
        if (busy) return false;
    }
    return CTCPIPRASProtocolThread::QueueJob(job, toFront, waitMs);
}

bool CMPIProtocolThread::HasWork(Kind& kind) {
    std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
    if (!readQueue.empty()) {
        kind = writeQueue.empty() || writeRun >= 5 ? Normal : Write;
        return true;
    }
    if (!writeQueue.empty()) {
        kind = Write;
        return true;
    }
    return false;
}

void CMPIProtocolThread::ProcessJobs() {
    Kind kind = Normal;
    if (!HasWork(kind)) return;
    auto* mpi = dynamic_cast<CMPIStation*>(station);
    if (!mpi) {
        Sleep(1);
        return;
    }
    bool suspended = false;
    if (mpi->GetStateVariableBit(CStation::StateSuspended, suspended) && suspended) {
        if (mpi->GetQuality() != 8) mpi->SetQualityAndReset(8, true);
        SignalJobDone();
        Sleep(1);
        return;
    }
    CTarkonDriverApp* app = GetDriverApp();
    const DWORD holdBack = app ? app->DefRefreshTimeNotInUse : 0;
    if (mpi->IsInError() && holdBack != 0 && GetTickCount() - mpi->errorTime < holdBack) {
        SignalJobDone();
        Sleep(1);
        return;
    }
    bool waitedDone = false;
    std::deque<CJob*> step;
    {
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        step = kind == Normal ? readQueue : writeQueue;
    }
    mpi->ExecuteJobs(step, waitedDone, kind == Write);
    {
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        writeRun = kind == Normal ? 0 : writeRun + 1;
    }
    std::vector<CJob*> againWrite, againNormal, finished;
    {
        std::lock_guard<std::recursive_timed_mutex> guard(queueMutex);
        for (std::deque<CJob*>* q : {&readQueue, &writeQueue}) {
            for (CJob* job : *q) {
                auto* m = dynamic_cast<CMPIJob*>(job);
                bool writes = false;
                {
                    std::lock_guard<std::recursive_mutex> jobGuard(job->Lock());
                    writes = !job->pendingWrites.empty() || !job->writesInProgress.empty();
                }
                if (writes) {
                    againWrite.push_back(job);
                } else if (m && m->StayQueued) {
                    againNormal.push_back(job);
                } else {
                    if (m) m->SetLastExecutionTime(GetTickCount());
                    finished.push_back(job);
                }
            }
            q->clear();
        }
        readQueue.insert(readQueue.end(), againNormal.begin(), againNormal.end());
        writeQueue.insert(writeQueue.end(), againWrite.begin(), againWrite.end());
    }
    for (CJob* job : finished) {
        Sleep(10);
        if (app) app->JobReleased(job);
    }
    if (finished.empty()) Sleep(10);
    if (waitedDone) SignalJobDone();
}

BOOL CMPIProtocolThread::OnIdle(LONG count) {
    if (auto* mpi = dynamic_cast<CMPIStation*>(station); mpi && mpi->DisconnectRequested) {
        mpi->DisconnectRequested = 0;
        mpi->CloseConnection();
        mpi->Connected = 0;
    }
    return CTCPIPRASProtocolThread::OnIdle(count);
}

CMPIDirtyWorkThread::CMPIDirtyWorkThread() = default;

CMPIDirtyWorkThread::~CMPIDirtyWorkThread() {
    for (Change& c : m_changes) VariantClear(&c.value);
}

void CMPIDirtyWorkThread::VariableChanged(const std::u16string& name) { QueueChangedVariable(name); }

void CMPIDirtyWorkThread::FlushChangedVariables() { ProcessChangedVariables(); }

void CMPIDirtyWorkThread::QueueChangedVariable(const std::u16string& name) {
    Change change{name, {}};
    VariantInit(&change.value);
    CTarkonDriverApp* app = GetDriverApp();
    if (!app || !app->GetValue(name.c_str(), &change.value)) VariantClear(&change.value);
    const size_t bytes = sizeof(Change) + name.size() * sizeof(char16_t) + CMPIJob::WriteBytes(change.value);
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(m_changeQueueLock);
        if (ChangeLimit.Admit(bytes)) {
            m_changes.push_back(change);
            return;
        }
        first = ChangeLimit.TakeFirstDrop();
    }
    VariantClear(&change.value);
    if (first && app) app->LogMessage(ChangeLimit.FullText(u"the changed variables"));
}

void CMPIDirtyWorkThread::ProcessChangedVariables() {
    std::deque<Change> taken;
    uint64_t dropped;
    {
        std::lock_guard<std::mutex> guard(m_changeQueueLock);
        taken.swap(m_changes);
        ChangeLimit.Cleared();
        dropped = ChangeLimit.TakeDrained();
    }
    if (dropped)
        if (CTarkonDriverApp* app = GetDriverApp())
            app->LogMessage(plat::QueueBound::DrainedText(u"the changed variables", dropped));
    for (Change& c : taken) {
        {
            std::lock_guard<std::recursive_mutex> guard(indexLock);
            auto it = variableIndex.find(c.name);
            if (it != variableIndex.end())
                for (CJob* job : it->second)
                    if (auto* mpi = dynamic_cast<CMPIJob*>(job)) mpi->QueueWriteValue(c.name, c.value);
        }
        VariantClear(&c.value);
    }
}
