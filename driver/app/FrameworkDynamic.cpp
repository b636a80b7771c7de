// The framework's dynamic settings file.
#include "platform/platform.h"

#include "driver/app/FrameworkDynamic.h"
#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/TarkonDriverApp.h"
#include "driver/app/WorkThread.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cctype>
#include <memory>

namespace tarkon {

using markup::CMarkupArchive;

bool SaveDynamicSettings(const std::u16string& path, const std::vector<CJob*>& jobs, const DynamicJobMap& map) {
    if (jobs.empty()) return true;
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path.c_str(), false)) return false;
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
        if (!job) continue;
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
                         DynamicJobMap& map) {
    CMarkupArchive ar(0x04);
    if (!ar.Open(path.c_str(), false)) return false;
    if (!ar.FindElem(u"DriverSettings")) return false;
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
                    byName.emplace(job->name, job);  // the first of a name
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
            if (ar.FindElem(u"KeyName")) key = std::u16string(ar.GetData());
            if (!map.count(key)) {
                while (ar.FindElem(u"JobName")) {
                    auto it = byName.find(std::u16string(ar.GetData()));
                    if (it != byName.end()) map[key] = it->second;
                }
            }
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    ar.OutOfElem();
    return ar.Close();
}

}  // namespace tarkon

// ---- dynamic variables from the host's file

namespace {

using Item = std::pair<std::u16string, std::u16string>;  // name, settings text

// The host's information for a name, with the buffer the host may rewrite.
bool AskHost(CTarkonDriverApp& app, std::u16string& name, LONG& type, DWORD& size) {
    if (!app.variableInfoCallback || name.size() >= DRIVER_VARINFO_NAME_CAPACITY) return false;
    char16_t buffer[DRIVER_VARINFO_NAME_CAPACITY + 1] = {};
    std::copy(name.begin(), name.end(), buffer);
    UINT_PTR address = 0;
    const bool ok = app.variableInfoCallback(app.hostCookie, buffer, &type, &size, &address) != 0;
    name = buffer;
    return ok;
}

std::u16string MemberKey(const std::u16string& structure, int n) {
    return structure + u"#" + plat::FromLatin1(std::to_string(n));
}

// One variable's items: a structure the host names the members of is split
// into one item per member, each member's address after the previous one.
void CollectItems(CTarkonDriverApp& app, const std::u16string& name, const std::u16string& settings,
                  std::vector<Item>& items) {
    LONG type = 0;
    DWORD size = 0;
    std::u16string asked = name;
    if (AskHost(app, asked, type, size) && type == DRIVER_VAR_STRUCT) {
        std::u16string member = MemberKey(name, 1);
        LONG memberType = DRIVER_VAR_STRUCT;
        DWORD memberSize = DRIVER_VARINFO_NAME_CAPACITY;
        if (AskHost(app, member, memberType, memberSize) && member != MemberKey(name, 1)) {
            std::unique_ptr<CJob> scratch(app.CreateJob());
            if (scratch) {
                items.emplace_back(name + u":" + member, settings);
                std::u16string previousText = settings;
                for (int n = 2;; ++n) {
                    const LONG previousType = memberType;
                    const DWORD previousSize = memberSize;
                    member = MemberKey(name, n);
                    memberType = DRIVER_VAR_STRUCT;
                    memberSize = DRIVER_VARINFO_NAME_CAPACITY;
                    if (!AskHost(app, member, memberType, memberSize)) break;
                    std::u16string text = scratch->OffsetDynamicSettings(previousText, memberSize, BYTE(memberType),
                                                                         previousSize, BYTE(previousType));
                    if (text.empty()) {
                        app.LogMessage(u"Setting of addresses for fields of the structure " + name +
                                       u" interrupted on unsupported field " + member);
                        break;
                    }
                    items.emplace_back(name + u":" + member, text);
                    previousText = text;
                }
                return;
            }
        }
    }
    items.emplace_back(name, settings);
}

const char16_t* ErrorText(int id) {
    return id == 25 ? u"Task size exceeds the maximun allowed size for this protocol" : u"";
}

}  // namespace

bool CTarkonDriverApp::HandOverDynamicVariables(const std::map<std::u16string, Item>& items) {
    tarkon::CLockThreadPointer pin(m_workThread, TRUE);
    return pin.IsLocked() && m_workThread->AddDynamicVariables(items, false);
}

INT CTarkonDriverApp::DynamicVariable(LPCWSTR path) {
    if (!path) {
        // The dynamic jobs of the last run count only when the settings file
        // was made by this build and version; otherwise it is brought up to
        // date and they are not used.
        if (BaseClassBuild == LONG(GetBaseClassBuild()) && DriverVersion == GetVersionNumber()) {
            tarkon::CLockThreadPointer pin(m_workThread, TRUE);
            if (!m_firstDynamicLoadPending || !pin.IsLocked()) return 0;
            const bool loaded = m_workThread->LoadDynamicJobs();
            if (loaded) m_firstDynamicLoadPending = false;
            return loaded ? 1 : 0;
        }
        SaveSettings(BuildPath(m_settingsFolder, u".drvsettings"));
        return 0;
    }
    std::vector<Item> items;
    std::u16string lastRead, prefix;
    bool readable = false;
    {
        markup::CMarkupArchive in(0x04);
        if (in.Open(path, false) && in.FindElem(u"DV")) {
            readable = true;
            in.IntoElem();
            while (in.FindElem(u"Variable")) {
                lastRead = std::u16string(in.GetAttrib(u"Name"));
                if (lastRead.size() > 2) prefix = lastRead.substr(0, 3);
                CollectItems(*this, lastRead, std::u16string(in.GetAttrib(u"Settings")), items);
            }
            in.OutOfElem();
            in.Close();
        }
    }
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    if (!out.Open(path, false)) return 0;
    out.AddElem(u"DV");
    out.IntoElem();
    if (!readable) {
        out.AddElem(u"Variable");
        out.SetAttrib(u"Error",
                      u"A generic or syntax error has been encountered processing the dynamic variables file");
        out.OutOfElem();
        out.Close();
        return 0;
    }
    std::map<std::u16string, Item> checked;
    std::unique_ptr<CJob> scratch(CreateJob());
    for (const Item& item : items) {
        if (!scratch) break;
        scratch->ClearTags();
        scratch->state = 0;
        LONG type = 0;
        DWORD size = 0;
        const bool known = GetVariableInfo(item.first.c_str(), type, size, 0) != 0;
        BYTE dataType = 0;
        bool good = known && scratch->ParseDynamicSettings(item.second, -1, &dataType);
        if (good) {
            auto* tag = new CTag(item.first, SHORT(type), 0);
            const BYTE native = scratch->GetNativeDataType();
            const DWORD element = scratch->GetElementSize(scratch->dataType);
            if (scratch->elementCount > 0) {
                tag->size = DWORD(scratch->elementCount) * element;
                if (type != DRIVER_VAR_STRUCT && type != DRIVER_VAR_ARRAY) tag->type = native;
            } else if (size < scratch->GetElementSize(native)) {
                tag->size = scratch->GetElementSize(native);
                tag->type = native;
            } else {
                tag->size = size;
            }
            scratch->AddTag(tag);
            good = scratch->ParseDynamicSettings(item.second, int(tag->size), &dataType);
        }
        if (good) {
            checked[scratch->dynamicKey] = item;
        } else {
            const char16_t* error = ErrorText(scratch->CheckSize());
            out.AddElem(u"Variable");
            out.SetAttrib(u"Error", error);
            out.SetAttrib(u"Name", item.first.c_str());
            out.SetAttrib(u"Settings", item.second.c_str());
            LogMessage(u"'" + item.first + u"' " + error);
        }
        scratch->ClearTags();
    }
    // False without a work thread to take them.
    const bool result = HandOverDynamicVariables(checked);
    {
        tarkon::CLockThreadPointer pin(m_workThread, TRUE);
        if (pin.IsLocked()) {
            // The host's own single "DRV..." variable is no reason to save.
            const bool hostOwn = items.size() == 1 && prefix.size() == 3 && std::toupper(prefix[0]) == 'D' &&
                                 std::toupper(prefix[1]) == 'R' && std::toupper(prefix[2]) == 'V';
            bool saved = false;
            if (m_firstDynamicLoadPending && !m_started) {
                m_firstDynamicLoadPending = false;
                if (!hostOwn) {
                    m_workThread->SaveDynamicJobs();
                    saved = true;
                }
            }
            if (!lastRead.empty() && (m_workThread->InUseManagement() || (items.size() == 1 && !hostOwn && !saved)))
                m_workThread->VariableInUse(lastRead.c_str(), true);
        }
    }
    out.OutOfElem();
    out.Close();
    return result ? 1 : 0;
}
