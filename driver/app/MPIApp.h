// CMPIApp: the MPI driver application: its general settings (the panel's
// MPI address, the highest bus address), the driver's key text and class
// identifier, and the factories of the protocol's jobs and stations.
#pragma once

#include "driver/app/TCPIPDriver.h"

class CMPIApp : public CTCPIPRASDriver {
public:
    INT CheckDriverKey(const std::u16string& text) override;
    CJob* CreateJob() override;
    CStation* CreateStation(const std::u16string& name) override;
    CRuntimeClass* GetWorkThreadClass() override;
    // The short description of a dynamic address that the job parsed
    // (area, coding and address); empty when the job holds no MPI address.
    std::u16string DescribeDynamicAddress(CJob& job) const;
    void SerializeGeneral(markup::CMarkupArchive& ar) override;
    void GetDriverClassId(GUID& out) const;
    CCmdTarget* CreateAutomationObject() override;

    BYTE LocalDeviceID = 1;
    BYTE HighestMPIAddress = 31;
    BYTE rack = 0;
    BYTE slot = 0;
};
