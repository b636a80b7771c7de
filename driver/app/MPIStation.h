// CMPIStation: one S7 PLC reached through the local MPI service: the PLC's
// bus address, rack and slot, its family (S7-300/400 or S7-200) and a
// backup PLC; the service listens on the ISO-on-TCP port.
#pragma once

#include "driver/app/TCPIPStation.h"

class CMPIStation : public CTCPIPRASStation {
public:
    explicit CMPIStation(const std::u16string& stationName);

    // Throws std::bad_cast for a station that is not an MPI station.
    void CopyFrom(const CStation& other) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;

    BYTE RemoteDeviceID = 2;
    BYTE RemoteRack = 0;
    BYTE RemoteSlot = 2;
    LONG S7_200 = 0;
    BYTE BackupDeviceID = 2;
    BYTE BackupRack = 0;
    BYTE BackupSlot = 2;
};
