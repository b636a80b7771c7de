// The protocol-neutral station: its settings, its job lists and the bits of
// its state variable.
#include "platform/platform.h"

#include "driver/app/Station.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/TarkonDriverApp.h"

#include "platform/com/Variant.h"

#include <algorithm>

CStation::CStation(const std::u16string& stationName) : name(stationName) {}

void CStation::CopyFrom(const CStation& other)
{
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

void CStation::WakeForJob(CJob*)
{
    // Without a protocol thread there is nothing to wake; the request is
    // counted so the job's write stays visible.
    ++wakeRequests;
}

void CStation::SerializeXML(markup::CMarkupArchive& ar)
{
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", name.c_str());
        ar.SetAttrib(u"MaxRetries", unsigned(MaxRetries));
        ar.SetAttrib(u"StateVariable", StateVariable.c_str());
        ar.SetAttrib(u"GenericRxTimeout", unsigned(GenericRxTimeout));
        ar.SetAttrib(u"GenericTxTimeout", unsigned(GenericTxTimeout));
        return;
    }
    if (!ar.FindElem(u"Name"))
        return;
    name = ar.GetData().Str();
    ar.ReadDWordAttrib(u"MaxRetries", MaxRetries);
    StateVariable = tarkon::ReadText(ar, u"StateVariable");
    ar.ReadDWordAttrib(u"GenericRxTimeout", GenericRxTimeout);
    ar.ReadDWordAttrib(u"GenericTxTimeout", GenericTxTimeout);
}

void CStation::AddJob(CJob* job)
{
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (std::find(jobs.begin(), jobs.end(), job) != jobs.end())
        return;
    jobs.push_back(job);
    if (job->IsDynamic())
        dynamicJobs.push_back(job);
}

void CStation::RemoveJob(CJob* job)
{
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    dynamicJobs.erase(std::remove(dynamicJobs.begin(), dynamicJobs.end(), job), dynamicJobs.end());
}

std::vector<CJob*> CStation::Jobs()
{
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    return jobs;
}

std::vector<CJob*> CStation::DynamicJobs()
{
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    return dynamicJobs;
}

bool CStation::IsSuspendedByProject()
{
    CTarkonDriverApp* app = GetDriverApp();
    if (StateVariable.empty() || !app)
        return false;
    VARIANT v;
    VariantInit(&v);
    if (!app->GetValue(StateVariable.c_str(), &v))
        return false;
    VARIANT n;
    VariantInit(&n);
    bool suspended = SUCCEEDED(VariantChangeType(&n, &v, 0, VT_UI4)) && (n.ulVal & (1u << StateSuspended)) != 0;
    VariantClear(&v);
    VariantClear(&n);
    return suspended;
}
