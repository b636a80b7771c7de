// CMPIApp: the MPI driver application: its general settings (the panel's
// MPI address, the highest bus address), the driver's key text and class
// identifier, and the factories of the protocol's jobs and stations.
#pragma once

#include "driver/app/TarkonDriverApp.h"

class CMPIApp : public CTarkonDriverApp {
public:
    INT CheckDriverKey(const std::u16string& text) override;
    CJob* CreateJob() override;
    void GetDriverClassId(GUID& out) const;

    BYTE LocalDeviceID = 1;
    BYTE HighestMPIAddress = 31;
    BYTE rack = 0;
    BYTE slot = 0;

    static const char16_t kDriverKey[];
};
