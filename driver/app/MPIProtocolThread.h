// The MPI station's protocol thread and the MPI application's work thread.
// The protocol thread hands whole queues to its station, which packs the
// jobs into S7 requests; the work thread passes every change of a host
// variable, with the value it had when the change was reported, to the MPI
// jobs that hold it, so that each change is written in order.
#pragma once

#include "driver/app/ProtocolThread.h"
#include "driver/app/WorkThread.h"
#include "platform/com/Variant.h"
#include "platform/win32/QueueBound.h"

#include <deque>
#include <string>

class CMPIProtocolThread : public CTCPIPRASProtocolThread {
    DECLARE_DYNCREATE(CMPIProtocolThread)
public:
    enum Kind { Normal, Write };

    CMPIProtocolThread();
    ~CMPIProtocolThread() override;

    BOOL OnIdle(LONG count) override;
    void ProcessJobs() override;
    // FALSE too when another caller already waits for a job.
    bool QueueJob(CJob* job, bool toFront, DWORD waitMs) override;
    bool HasWork(Kind& kind);

private:
    CRITICAL_SECTION m_waitLock;
};

class CMPIDirtyWorkThread : public CDirtyWorkThread {
    DECLARE_DYNCREATE(CMPIDirtyWorkThread)
public:
    CMPIDirtyWorkThread();
    ~CMPIDirtyWorkThread() override;

    void VariableChanged(const std::u16string& name) override;
    void FlushChangedVariables() override;
    void QueueChangedVariable(const std::u16string& name);
    void ProcessChangedVariables();

private:
    struct Change {
        std::u16string name;
        VARIANT value;
    };
    std::deque<Change> m_changes;
    std::mutex m_changeQueueLock;

public:
    // The bound of the changes waiting for the thread (under its lock).
    plat::QueueBound ChangeLimit;
};
