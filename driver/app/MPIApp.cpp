// The MPI driver application's own answers: key text, class identifier,
// its general settings, the protocol jobs and stations, and the short
// description of a dynamic address.
#include "platform/platform.h"

#include "driver/app/MPIApp.h"
#include "driver/app/DriverAutomationKey.h"
#include "driver/app/DriverInterface.h"
#include "driver/app/MPIJob.h"
#include "driver/app/MPIProtocolThread.h"
#include "driver/app/MPIStation.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstdio>

// Zero means that the key matches and 1 that it does not, the reverse of a BOOL.
INT CMPIApp::CheckDriverKey(const std::u16string& text) { return text == tarkon::kDriverAutomationKey ? 0 : 1; }

CCmdTarget* CMPIApp::CreateAutomationObject() { return new CMPIDriverInterface; }

CJob* CMPIApp::CreateJob() { return new CMPIJob; }

CStation* CMPIApp::CreateStation(const std::u16string& name) { return new CMPIStation(name); }

CRuntimeClass* CMPIApp::GetWorkThreadClass() { return RUNTIME_CLASS(CMPIDirtyWorkThread); }

// Describes what the job's last parse left in SiemAddress, so ParseDynamicSettings has to succeed
// on the job first. Area 132 with DBNumber 5, Type 2 and Address 10 gives "DataBlock 5 Address =
// 10"; with Type 0 and Bit 3 the end reads "10.3".
std::u16string CMPIApp::DescribeDynamicAddress(CJob& job) const {
    auto* mpi = dynamic_cast<CMPIJob*>(&job);
    if (!mpi || mpi->SiemAddress.Status != CSiemAddress::Decoded) return std::u16string();
    const CSiemAddress& a = mpi->SiemAddress;
    char area[64] = "";
    switch (a.Area) {
    case 5: std::snprintf(area, sizeof area, "System Merker"); break;
    case 6: std::snprintf(area, sizeof area, "Analog Input"); break;
    case 7: std::snprintf(area, sizeof area, "Analog Output"); break;
    case 28: std::snprintf(area, sizeof area, "Counter"); break;
    case 29: std::snprintf(area, sizeof area, "Timer"); break;
    case 30: std::snprintf(area, sizeof area, "Counter IEC"); break;
    case 31: std::snprintf(area, sizeof area, "Timer IEC"); break;
    case 32: std::snprintf(area, sizeof area, "High Speed Counter"); break;
    case 128:
        // Area 128 does not tell the direction of the periphery; the parallel S7Address does.
        std::snprintf(area, sizeof area, "%s",
                      mpi->S7Address.AreaKind == CStep7Address::InputPeriphery    ? "Peripheral Input"
                      : mpi->S7Address.AreaKind == CStep7Address::OutputPeriphery ? "Peripheral Output"
                                                                                  : "Peripheral");
        break;
    case 129: std::snprintf(area, sizeof area, "Input"); break;
    case 130: std::snprintf(area, sizeof area, "Output"); break;
    case 131: std::snprintf(area, sizeof area, "Merker"); break;
    case 132: std::snprintf(area, sizeof area, "DataBlock %d", int(a.DBNumber)); break;
    // An area not listed adds no name, and the description then starts with the blank before
    // "Address".
    default: break;
    }
    std::string text = area;
    // Only the timer and counter codings add words here; for the other types the area and the
    // address say enough.
    switch (a.Type) {
    case 4: text += " time base 0,01sec"; break;
    case 5: text += " time base 0,1sec"; break;
    case 6: text += " time base 1sec"; break;
    case 7: text += " time base 10sec"; break;
    case 8: text += " generic timer"; break;
    case 9: text += " counter"; break;
    default: break;
    }
    char address[64];
    if (a.Type != 0)
        std::snprintf(address, sizeof address, "Address = %d", int(a.Address));
    else
        std::snprintf(address, sizeof address, "Address = %d.%d", int(a.Address), int(a.Bit));
    text += " ";
    text += address;
    // Widening character by character is right because every piece of the text is plain ASCII.
    return std::u16string(text.begin(), text.end());
}

// The base class goes first in both directions, so the general settings keep one order in the
// archive. On loading, a missing MPIDriverSettings element leaves both members as they are, which
// is 1 and 31 on a new application.
void CMPIApp::SerializeGeneral(markup::CMarkupArchive& ar) {
    CTCPIPRASDriver::SerializeGeneral(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"MPIDriverSettings");
        ar.SetAttrib(u"LocalDeviceID", unsigned(LocalDeviceID));
        ar.SetAttrib(u"HighestMPIAddress", unsigned(HighestMPIAddress));
        return;
    }
    if (!ar.FindElem(u"MPIDriverSettings")) return;
    ar.ReadByteAttrib(u"LocalDeviceID", LocalDeviceID);
    ar.ReadByteAttrib(u"HighestMPIAddress", HighestMPIAddress);
}

void CMPIApp::GetDriverClassId(GUID& out) const { out = CLSID_KaldraDriver; }
