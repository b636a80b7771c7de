// The framework's settings file: general settings, jobs and stations in the
// order it writes them, and the two lists it writes for the host (the
// cross-reference list and the diagnostic variables).
#include "platform/platform.h"

#include "driver/app/TarkonDriverApp.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TCPIPStation.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using markup::CMarkupArchive;
using tarkon::ReadFlag;
using tarkon::WriteFlag;

// Reads and writes the driver's settings as XML and produces two lists for the host.
// SerializeGeneral covers the general section in both directions, branching on the archive's mode,
// so saving and loading share one function. SaveSettings and LoadSettings wrap it with the job and
// station sections, where each object serializes itself between IntoElem and OutOfElem.
// LoadGeneralSettings reads the general section alone. The cross-reference export first calls
// LoadSettings and then walks the jobs and stations in memory.
void CTarkonDriverApp::SerializeGeneral(CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        // Both version fields are refreshed just before storing, so values that an earlier load
        // put into them are not written back.
        BaseClassBuild = LONG(GetBaseClassBuild());
        DriverVersion = GetVersionNumber();
        ar.AddElem(u"GeneralSettings");
        ar.SetAttrib(u"WaitTime", unsigned(WaitTime));
        ar.SetAttrib(u"TimeOut", unsigned(TimeOut));
        WriteFlag(ar, u"SynchroStart", SynchroStart);
        ar.SetAttrib(u"MinimumJobThreshold", unsigned(MinimumJobThreshold));
        ar.SetAttrib(u"DefRefreshTimeNotInUse", unsigned(DefRefreshTimeNotInUse));
        WriteFlag(ar, u"EnableCOMInterface", EnableCOMInterface);
        ar.SetAttrib(u"PollingTime", unsigned(PollingTime));
        ar.SetAttrib(u"PollingTimeNotInUse", unsigned(PollingTimeNotInUse));
        // Cut to the low byte because loading reads it back as a byte; 300 would go out as 44.
        ar.SetAttrib(u"PriorityProtocolThread", unsigned(BYTE(PriorityProtocolThread)));
        ar.SetAttrib(u"BaseClassBuild", int(BaseClassBuild));
        ar.SetAttrib(u"DriverVersion", unsigned(DriverVersion));
        ar.SetAttrib(u"AggregationLimit", unsigned(AggregationLimit));
        WriteFlag(ar, u"DirectWriteIO", DirectWriteIO);
        WriteFlag(ar, u"SetInUseStructureFields", SetInUseStructureFields);
        WriteFlag(ar, u"SuspendTasksInError", SuspendTasksInError);
        ar.SetAttrib(u"szWinCEProtocolPriority", int(szWinCEProtocolPriority));
        ar.SetAttrib(u"MaxTransactionSize", unsigned(MaxTransactionSize));
        ar.SetAttrib(u"InUseOffsetTime", unsigned(InUseOffsetTime));
        return;
    }
    // Without the section the function returns here and the fields keep their present values.
    if (!ar.FindElem(u"GeneralSettings")) return;
    ar.ReadDWordAttrib(u"WaitTime", WaitTime);
    ar.ReadDWordAttrib(u"TimeOut", TimeOut);
    ReadFlag(ar, u"SynchroStart", SynchroStart);
    ar.ReadDWordAttrib(u"MinimumJobThreshold", MinimumJobThreshold);
    ar.ReadDWordAttrib(u"DefRefreshTimeNotInUse", DefRefreshTimeNotInUse);
    ReadFlag(ar, u"EnableCOMInterface", EnableCOMInterface);
    ar.ReadDWordAttrib(u"PollingTime", PollingTime);
    ar.ReadDWordAttrib(u"PollingTimeNotInUse", PollingTimeNotInUse);
    // The reader fills a BYTE, so the value passes through a local. It starts from the present
    // setting, not from an undefined value.
    BYTE priority = BYTE(PriorityProtocolThread);
    ar.ReadByteAttrib(u"PriorityProtocolThread", priority);
    PriorityProtocolThread = priority;
    ar.ReadLongAttrib(u"BaseClassBuild", BaseClassBuild);
    ar.ReadDWordAttrib(u"DriverVersion", DriverVersion);
    ar.ReadDWordAttrib(u"AggregationLimit", AggregationLimit);
    ReadFlag(ar, u"DirectWriteIO", DirectWriteIO);
    ReadFlag(ar, u"SetInUseStructureFields", SetInUseStructureFields);
    ReadFlag(ar, u"SuspendTasksInError", SuspendTasksInError);
    ar.ReadLongAttrib(u"szWinCEProtocolPriority", szWinCEProtocolPriority);
    ar.ReadDWordAttrib(u"MaxTransactionSize", MaxTransactionSize);
    ar.ReadDWordAttrib(u"InUseOffsetTime", InUseOffsetTime);
}

BOOL CTarkonDriverApp::SaveSettings(const std::u16string& path) {
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path.c_str(), false)) return FALSE;
    ar.AddElem(u"DriverSettings");
    ar.IntoElem();
    // The general section comes first, then jobs, then stations: LoadSettings searches forward in
    // that order.
    SerializeGeneral(ar);
    ar.AddElem(u"JobList");
    ar.IntoElem();
    for (CJob* job : m_jobs) {
        ar.AddElem(u"Job");
        ar.IntoElem();
        job->SerializeXML(ar);
        // Steps back out so that the next Job is added beside this one and not inside it.
        ar.OutOfElem();
    }
    ar.OutOfElem();
    ar.AddElem(u"StationList");
    ar.IntoElem();
    for (CStation* station : Stations()) {
        ar.AddElem(u"Station");
        ar.IntoElem();
        station->SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
    // The result comes from Close, so a failure that shows only at closing still reaches the
    // caller.
    return ar.Close() ? TRUE : FALSE;
}

// Unlike LoadSettings this does not test m_initialised and leaves jobs and stations alone, so it
// can also refresh the general values of a running driver. A file without a GeneralSettings
// section still gives TRUE, since only the root element is checked.
BOOL CTarkonDriverApp::LoadGeneralSettings(const std::u16string& path) {
    CMarkupArchive ar(0x04);
    if (!ar.Open(path.c_str(), false) || !ar.FindElem(u"DriverSettings")) return FALSE;
    ar.IntoElem();
    // Taken only after the file is open and its root found, so opening the file does not hold up
    // other users of the lock.
    std::lock_guard<std::recursive_mutex> guard(m_appLock);
    SerializeGeneral(ar);
    return TRUE;
}

// Replaces jobs and stations with those of the file. FALSE means that the driver is already
// initialised or the file did not open; a file that opens without a DriverSettings root gives TRUE
// and leaves the present lists alone.
BOOL CTarkonDriverApp::LoadSettings(const std::u16string& path) {
    if (m_initialised) return FALSE;  // a running driver keeps its settings
    CMarkupArchive ar(0x04);
    if (!ar.Open(path.c_str(), false)) return FALSE;
    if (ar.FindElem(u"DriverSettings")) {
        ar.IntoElem();
        SerializeGeneral(ar);
        // The old lists go only once the root element is found, and before the new entries are
        // read: a station left over under the same name would make the loaded one count as a
        // duplicate.
        RemoveAllJobs();
        RemoveAllStations();
        // Each search goes on after the element found last: the sections
        // count only in the order the framework writes them.
        if (ar.FindElem(u"JobList")) {
            ar.IntoElem();
            while (ar.FindElem(u"Job")) {
                ar.IntoElem();
                CJob* job = CreateJob();
                // When no job could be created the element is skipped, but OutOfElem below still
                // runs, so the next search starts at the right level.
                if (job) {
                    job->SerializeXML(ar);
                    // A job without a name after reading is dropped. Unlike stations, jobs are not
                    // compared by name here.
                    if (job->name.empty())
                        delete job;
                    else
                        m_jobs.push_back(job);
                }
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
        if (ar.FindElem(u"StationList")) {
            ar.IntoElem();
            while (ar.FindElem(u"Station")) {
                ar.IntoElem();
                CStation* station = CreateStation(u"Default Station");
                if (station) {
                    station->SerializeXML(ar);
                    // The lock spans the duplicate test and the insertion. The key is the name
                    // held after SerializeXML, and the first station wins: a second "Line1" is
                    // deleted.
                    std::lock_guard<std::recursive_mutex> guard(m_stationLock);
                    if (station->name.empty() || m_stations.count(station->name))
                        delete station;
                    else
                        m_stations[station->name] = station;
                }
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
    }
    ar.Close();
    return TRUE;
}

// The plain form of the list: no job names in the labels of the two special variables and no phone
// numbers.
INT CTarkonDriverApp::CrossRefList(LPCSTR folder, LPCSTR outputPath) {
    return WriteCrossRefList(folder, outputPath, false);
}

INT CTarkonDriverApp::WriteCrossRefList(LPCSTR folder, LPCSTR outputPath, bool dialUp) {
    if (!outputPath) return 0;
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    if (!ar.Open(plat::FromLatin1(outputPath).c_str(), false)) return 0;
    ar.AddElem(u"CrossRefList");
    ar.IntoElem();
    // On an initialised driver LoadSettings refuses, and the list then describes the jobs and
    // stations already in memory. A null folder counts as an empty path.
    LoadSettings(BuildPath(plat::FromLatin1(folder ? folder : ""), u".drvsettings"));
    // SetAttrib applies to the element added last, so each Variable must be added before its Used
    // text.
    auto add = [&](const std::u16string& variable, const std::u16string& used) {
        ar.AddElem(u"Variable", variable.c_str());
        ar.SetAttrib(u"Used", used.c_str());
    };
    for (CJob* job : m_jobs) {
        std::lock_guard<std::recursive_mutex> guard(job->Lock());
        // The dial-up list names the job in the labels of its two variables.
        std::u16string prefix = dialUp ? job->name + u" - " : std::u16string();
        // Job "J1" on station "S1" gives Used="J1 - S1". Its conditional variable is labelled "J1
        // - Conditional Variable" in the dial-up list and "Conditional Variable" in the plain one.
        for (const std::u16string& variable : job->variableList) add(variable, job->name + u" - " + job->stationName);
        if (!job->conditionalVariable.empty()) add(job->conditionalVariable, prefix + u"Conditional Variable");
        if (!job->addressOffsetVariable.empty())
            add(job->addressOffsetVariable, prefix + u"Start Address Offset Variable");
    }
    for (CStation* station : Stations()) {
        if (!station->StateVariable.empty()) add(station->StateVariable, u"State Variable - " + station->name);
        // The pointer stays null for the plain list and for stations of another type, so only
        // dial-up stations add a phone number.
        if (auto* ras = dialUp ? dynamic_cast<CTCPIPRASStation*>(station) : nullptr)
            add(ras->PhoneNumber, u"Phone Number - " + station->name);
    }
    return ar.Close() ? 1 : 0;
}

// Writes a document that holds just the DiagnosticVar root. The result is 0 on every path, so it
// does not tell whether the file was written.
INT CTarkonDriverApp::AddDriverDiagVar(LPCWSTR outputPath) {
    if (!outputPath) return 0;
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    if (ar.Open(outputPath, false)) {
        ar.AddElem(u"DiagnosticVar");
        ar.IntoElem();
        ar.Close();
    }
    return 0;
}
