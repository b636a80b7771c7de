// The framework's dynamic settings file.
#include "platform/platform.h"

#include "driver/app/FrameworkDynamic.h"
#include "driver/app/Job.h"
#include "driver/app/TarkonDriverApp.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace tarkon {

using markup::CMarkupArchive;

bool SaveDynamicSettings(const std::u16string& path, const std::vector<CJob*>& jobs, const DynamicJobMap& map)
{
    if (jobs.empty())
        return true;
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path.c_str(), false))
        return false;
    ar.AddElem(u"DriverSettings");
    ar.IntoElem();
    ar.AddElem(u"JobList");
    ar.IntoElem();
    for (CJob* job : jobs) {
        ar.AddElem(u"Job");
        ar.IntoElem();
        job->SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
    ar.AddElem(u"DynamicJobMap");
    ar.IntoElem();
    for (const auto& [key, job] : map) {
        if (!job)
            continue;
        ar.AddElem(u"DynKey");
        ar.IntoElem();
        ar.AddElem(u"KeyName", key.c_str());
        ar.AddElem(u"JobName", job->name.c_str());
        ar.OutOfElem();
    }
    ar.OutOfElem();
    ar.OutOfElem();
    return ar.Close();
}

bool LoadDynamicSettings(CTarkonDriverApp& app, const std::u16string& path, std::vector<CJob*>& jobs,
                         DynamicJobMap& map)
{
    CMarkupArchive ar(0x04);
    if (!ar.Open(path.c_str(), false))
        return false;
    if (!ar.FindElem(u"DriverSettings"))
        return false;
    ar.IntoElem();
    std::map<std::u16string, CJob*> byName;
    if (ar.FindElem(u"JobList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Job")) {
            ar.IntoElem();
            if (CJob* job = app.CreateJob()) {
                job->SerializeXML(ar);
                if (job->name.empty()) {
                    delete job;
                } else {
                    jobs.push_back(job);
                    byName.emplace(job->name, job); // the first of a name
                }
            }
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    if (ar.FindElem(u"DynamicJobMap")) {
        ar.IntoElem();
        while (ar.FindElem(u"DynKey")) {
            ar.IntoElem();
            std::u16string key;
            if (ar.FindElem(u"KeyName"))
                key = std::u16string(ar.GetData());
            if (!map.count(key)) {
                while (ar.FindElem(u"JobName")) {
                    auto it = byName.find(std::u16string(ar.GetData()));
                    if (it != byName.end())
                        map[key] = it->second;
                }
            }
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    ar.OutOfElem();
    return ar.Close();
}

} // namespace tarkon
