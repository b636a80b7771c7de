#include "platform/platform.h"

#include "driver/app/MPIStation.h"
#include "driver/app/FrameworkHelpers.h"

#include <cstdio>

CMPIStation::CMPIStation(const std::u16string& stationName) : CTCPIPRASStation(stationName)
{
    ServerPort = 102;
    EnableRASCallOnThisStation = 0;
}

void CMPIStation::CopyFrom(const CStation& other)
{
    CTCPIPRASStation::CopyFrom(other);
    const auto& mpi = dynamic_cast<const CMPIStation&>(other);
    RemoteDeviceID = mpi.RemoteDeviceID;
    RemoteRack = mpi.RemoteRack;
    RemoteSlot = mpi.RemoteSlot;
    S7_200 = mpi.S7_200;
    BackupDeviceID = mpi.BackupDeviceID;
    BackupRack = mpi.BackupRack;
    BackupSlot = mpi.BackupSlot;
}

void CMPIStation::SerializeXML(markup::CMarkupArchive& ar)
{
    CTCPIPRASStation::SerializeXML(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"DeviceStationSettings");
        ar.SetAttrib(u"S7_200", int(S7_200));
        ar.SetAttrib(u"RemoteDeviceID", unsigned(RemoteDeviceID));
        ar.SetAttrib(u"RemoteRack", unsigned(RemoteRack));
        ar.SetAttrib(u"RemoteSlot", unsigned(RemoteSlot));
        ar.SetAttrib(u"BackupDeviceID", unsigned(BackupDeviceID));
        ar.SetAttrib(u"BackupRack", unsigned(BackupRack));
        ar.SetAttrib(u"BackupSlot", unsigned(BackupSlot));
        return;
    }
    if (!ar.FindElem(u"DeviceStationSettings"))
        return;
    const std::string family = tarkon::Narrow(tarkon::ReadText(ar, u"S7_200"));
    int value = 0;
    if (std::sscanf(family.c_str(), "%d", &value) == 1)
        S7_200 = value;
    ar.ReadByteAttrib(u"RemoteDeviceID", RemoteDeviceID);
    ar.ReadByteAttrib(u"RemoteRack", RemoteRack);
    ar.ReadByteAttrib(u"RemoteSlot", RemoteSlot);
    ar.ReadByteAttrib(u"BackupDeviceID", BackupDeviceID);
    ar.ReadByteAttrib(u"BackupRack", BackupRack);
    ar.ReadByteAttrib(u"BackupSlot", BackupSlot);
}
