// CTCPIPDriver and CTCPIPRASDriver: the driver applications whose stations
// are reached over TCP/IP, and over TCP/IP through a dial-up connection.
#pragma once

#include "driver/app/TarkonDriverApp.h"

class CTCPIPDriver : public CTarkonDriverApp {
public:
    CStation* CreateStation(const std::u16string& name) override;
};

class CTCPIPRASDriver : public CTCPIPDriver {
public:
    CStation* CreateStation(const std::u16string& name) override;
    // The host's list: job names in the labels of the conditional and
    // offset variables, and every station's phone number.
    INT CrossRefList(LPCSTR folder, LPCSTR outputPath) override;
};
