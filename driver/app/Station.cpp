// The protocol-neutral station: its settings, its job lists and the bits of
// its state variable.
#include "platform/platform.h"

#include "driver/app/Station.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/ProtocolThread.h"
#include "driver/app/TarkonDriverApp.h"

#include "platform/com/Variant.h"

#include <algorithm>
#include <cstring>

CStation::CStation(const std::u16string& stationName) : name(stationName) {}

void CStation::CopyFrom(const CStation& other) {
    name = other.name;
    MaxRetries = other.MaxRetries;
    StateVariable = other.StateVariable;
    GenericRxTimeout = other.GenericRxTimeout;
    GenericTxTimeout = other.GenericTxTimeout;
    errorTime = other.errorTime;
    status = BYTE((status & ~InError) | (other.status & InError));
    lastErrorCode = other.lastErrorCode;
    std::vector<CJob*> otherJobs, otherDynamic;
    {
        auto& o = const_cast<CStation&>(other);
        std::lock_guard<std::recursive_mutex> guard(o.jobLock);
        otherJobs = o.jobs;
        otherDynamic = o.dynamicJobs;
    }
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    jobs = otherJobs;
    dynamicJobs = otherDynamic;
}

void CStation::WakeForJob(CJob* job) {
    // A job already queued moves to the write queue; one that waits is
    // handed out by the work thread's next pass.
    ++wakeRequests;
    if (job && job->queued) PromoteJob(job);
}

CRuntimeClass* CStation::GetProtocolThreadClass() { return RUNTIME_CLASS(CProtocolThread); }

BOOL CStation::ThreadStart(DWORD, DWORD) {
    status |= ReportNextSuccess;
    CTarkonDriverApp* app = GetDriverApp();
    int priority = THREAD_PRIORITY_NORMAL;
    if (app) {
        switch (app->PriorityProtocolThread) {
        case 1: priority = THREAD_PRIORITY_ABOVE_NORMAL; break;
        case 2: priority = THREAD_PRIORITY_HIGHEST; break;
        case 3:
            priority = THREAD_PRIORITY_TIME_CRITICAL;
            app->WaitTime = std::max<DWORD>(app->WaitTime, 1);
            break;
        default: break;
        }
    }
    CRuntimeClass* type = GetProtocolThreadClass();
    auto* thread = type ? dynamic_cast<CProtocolThread*>(type->CreateObject()) : nullptr;
    if (!thread) return FALSE;
    thread->station = this;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return FALSE;
    }
    thread->SetThreadPriority(priority);
    protocolThread = thread;
    m_nRunning = 1;
    thread->ResumeThread();
    return TRUE;
}

BOOL CStation::ThreadRun(DWORD, DWORD) {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (pin.IsLocked()) protocolThread->SignalWork(TRUE);
    return TRUE;
}

BOOL CStation::ThreadStopRequest(DWORD, DWORD, DWORD, DWORD, BOOL&) {
    m_nRunning = 0;
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (pin.IsLocked()) protocolThread->PostQuit();
    return TRUE;
}

BOOL CStation::ThreadStopAndCleanUp(DWORD, DWORD, DWORD, DWORD, BOOL&) {
    if (protocolThread) {
        {
            tarkon::CLockThreadPointer pin(protocolThread, TRUE);
            protocolThread->PostQuit();
        }
        if (!protocolThread->IsTerminated()) return FALSE;
        delete protocolThread;
        protocolThread = nullptr;
    }
    std::vector<CJob*> released;
    {
        std::lock_guard<std::recursive_mutex> guard(jobLock);
        released.swap(jobs);
        dynamicJobs.clear();
    }
    CTarkonDriverApp* app = GetDriverApp();
    for (CJob* job : released) {
        job->station = nullptr;
        if (app) app->JobReleased(job);
    }
    return TRUE;
}

BOOL CStation::ThreadLongOperation(BOOL flag) {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (pin.IsLocked()) protocolThread->SignalWork(flag ? FALSE : TRUE);
    return TRUE;
}

int CStation::ThreadGetHandles(HANDLE* handles) {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (!pin.IsLocked()) return 0;
    if (handles) handles[0] = protocolThread->m_hThread;
    return 1;
}

bool CStation::QueueJob(CJob* job, bool toFront, DWORD waitMs) {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    return pin.IsLocked() && protocolThread->QueueJob(job, toFront, waitMs);
}

bool CStation::PromoteJob(CJob* job) {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (!pin.IsLocked()) return false;
    protocolThread->PromoteJob(job);
    return true;
}

void CStation::SuspendProtocol() {
    tarkon::CLockThreadPointer pin(protocolThread, TRUE);
    if (pin.IsLocked() && !executionHeld) {
        protocolThread->EnterExecution();
        executionHeld = true;
    }
}

void CStation::ResumeProtocol() {
    if (executionHeld && protocolThread) {
        executionHeld = false;
        protocolThread->LeaveExecution();
    }
}

void CStation::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", name.c_str());
        ar.SetAttrib(u"MaxRetries", unsigned(MaxRetries));
        ar.SetAttrib(u"StateVariable", StateVariable.c_str());
        ar.SetAttrib(u"GenericRxTimeout", unsigned(GenericRxTimeout));
        ar.SetAttrib(u"GenericTxTimeout", unsigned(GenericTxTimeout));
        return;
    }
    if (!ar.FindElem(u"Name")) return;
    name = ar.GetData().Str();
    ar.ReadDWordAttrib(u"MaxRetries", MaxRetries);
    StateVariable = tarkon::ReadText(ar, u"StateVariable");
    ar.ReadDWordAttrib(u"GenericRxTimeout", GenericRxTimeout);
    ar.ReadDWordAttrib(u"GenericTxTimeout", GenericTxTimeout);
}

void CStation::AddJob(CJob* job) {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (std::find(jobs.begin(), jobs.end(), job) != jobs.end()) return;
    jobs.push_back(job);
    if (job->IsDynamic()) dynamicJobs.push_back(job);
}

void CStation::RemoveJob(CJob* job) {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    dynamicJobs.erase(std::remove(dynamicJobs.begin(), dynamicJobs.end(), job), dynamicJobs.end());
}

std::vector<CJob*> CStation::Jobs() {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    return jobs;
}

std::vector<CJob*> CStation::DynamicJobs() {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    return dynamicJobs;
}

bool CStation::IsSuspendedByProject() {
    CTarkonDriverApp* app = GetDriverApp();
    if (StateVariable.empty() || !app) return false;
    VARIANT v;
    VariantInit(&v);
    if (!app->GetValue(StateVariable.c_str(), &v)) return false;
    VARIANT n;
    VariantInit(&n);
    bool suspended = SUCCEEDED(VariantChangeType(&n, &v, 0, VT_UI4)) && (n.ulVal & (1u << StateSuspended)) != 0;
    VariantClear(&v);
    VariantClear(&n);
    return suspended;
}

namespace {

void SendTagQuality(CTarkonDriverApp& app, CJob& job, WORD quality) {
    std::lock_guard<std::recursive_mutex> guard(job.Lock());
    for (auto& [name, tag] : job.tags) {
        app.SetQuality(name.c_str(), quality);
        tag->flags |= CTag::RefreshPending;
    }
}

// Width in bits and variant type of a state variable of the host's type.
bool StateVariableLayout(LONG type, WORD& bits, VARTYPE& vt) {
    switch (type) {
    case 0:
        bits = 1;
        vt = VT_BOOL;
        return true;
    case 1:
        bits = 8;
        vt = VT_I1;
        return true;
    case 2:
        bits = 8;
        vt = VT_UI1;
        return true;
    case 3:
        bits = 16;
        vt = VT_I2;
        return true;
    case 4:
        bits = 16;
        vt = VT_UI2;
        return true;
    case 5:
        bits = 32;
        vt = VT_I4;
        return true;
    case 6:
        bits = 32;
        vt = VT_UI4;
        return true;
    default: return false;
    }
}

}  // namespace

void CStation::SetQuality(WORD newQuality, bool markJobs, WORD tagQuality) {
    if (newQuality == quality) return;
    quality = newQuality;
    WORD sent = tagQuality == 0xFFFF ? newQuality : tagQuality;
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    for (CJob* job : jobs) {
        if (markJobs) job->state |= CJob::NotifyAll;
        if (app) {
            app->OnQualityChanged(job);
            SendTagQuality(*app, *job, sent);
        }
    }
}

void CStation::SetQualityAndReset(WORD newQuality, bool markJobs) {
    quality = newQuality;
    if (!markJobs) return;
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    for (CJob* job : jobs) job->state |= CJob::NotifyAll;
}

void CStation::ReportResult(bool failed, LONG code, const std::u16string& text, bool countRetry, WORD tagQuality) {
    CTarkonDriverApp* app = GetDriverApp();
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (failed) {
        Sleep(10);
        errorTime = GetTickCount();
        lastErrorCode = code;
        lastErrorText = text;
        ++errorStatistics[code];
        if (IsInError()) return;
        if (countRetry && retryCount < MaxRetries) {
            ++retryCount;
            return;
        }
        status |= InError;
        SetStateVariableBit(true, StateInError);
        if (app) app->LogMessage(u"Communication error : station " + name + u", error " + text);
        SetQuality(0, true, tagQuality);
        return;
    }
    bool jobInError = std::any_of(jobs.begin(), jobs.end(), [](CJob* j) { return j->inError != 0; });
    if (jobInError && !(app && app->SuspendTasksInError)) return;
    retryCount = 0;
    if (status & (InError | ReportNextSuccess)) {
        errorTime = 0;
        status &= BYTE(~(InError | ReportNextSuccess));
        SetStateVariableBit(false, StateInError);
        if (app) app->LogMessage(u"Communication established : station " + name);
    }
    quality = 192;
    if (!app) return;
    for (CJob* job : jobs)
        if (job->taskType == CJob::Output && !job->outputAtStartup) SendTagQuality(*app, *job, 192);
}

namespace {

// The state variable's current value as a word, with its width and type;
// false when the station has none, the host does not know it, its type has
// no bits or `bit` lies beyond them.
bool ReadStateWord(CTarkonDriverApp& app, const std::u16string& variable, WORD bit, uint64_t& word, WORD& bits,
                   VARTYPE& vt) {
    LONG type = 0;
    DWORD size = 0;
    if (variable.empty() || !app.GetVariableInfo(variable.c_str(), type, size, 0) ||
        !StateVariableLayout(type, bits, vt) || bit >= bits)
        return false;
    VARIANT current, n;
    VariantInit(&current);
    VariantInit(&n);
    const bool ok = app.GetValue(variable.c_str(), &current) && SUCCEEDED(VariantChangeType(&n, &current, 0, VT_I8));
    if (ok) word = uint64_t(n.llVal);
    VariantClear(&current);
    VariantClear(&n);
    return ok;
}

}  // namespace

bool CStation::SetStateVariableBit(bool value, WORD bit) {
    CTarkonDriverApp* app = GetDriverApp();
    uint64_t current = 0;
    WORD bits = 0;
    VARTYPE vt = VT_EMPTY;
    if (!app || !ReadStateWord(*app, StateVariable, bit, current, bits, vt)) return false;
    DWORD word = DWORD(current);
    word = value ? word | (1u << bit) : word & ~(1u << bit);
    VARIANT out;
    VariantInit(&out);
    if (vt == VT_BOOL) {
        out.vt = VT_BOOL;
        out.boolVal = word & 1 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        VARIANT w;
        VariantInit(&w);
        w.vt = VT_UI4;
        w.ulVal = word;
        // Negative values of the signed types wrap into their width.
        if (FAILED(VariantChangeType(&out, &w, 0, vt))) {
            out.vt = vt;
            out.llVal = 0;
            std::memcpy(&out.llVal, &word, bits / 8);
        }
    }
    const bool ok = app->SetValue(StateVariable.c_str(), &out, tarkon::GetCurrentDate(), 192) != 0;
    VariantClear(&out);
    return ok;
}

bool CStation::GetStateVariableBit(WORD bit, bool& value) {
    CTarkonDriverApp* app = GetDriverApp();
    uint64_t word = 0;
    WORD bits = 0;
    VARTYPE vt = VT_EMPTY;
    if (!app || !ReadStateWord(*app, StateVariable, bit, word, bits, vt)) return false;
    value = (word >> bit) & 1;
    return true;
}
