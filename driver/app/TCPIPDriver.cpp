// The station factories of the TCP/IP and dial-up applications and the
// dial-up application's cross-reference list.
#include "platform/platform.h"

#include "driver/app/TCPIPDriver.h"

#include "driver/app/TCPIPStation.h"

CStation* CTCPIPDriver::CreateStation(const std::u16string& name) { return new CTCPIPStation(name); }

CStation* CTCPIPRASDriver::CreateStation(const std::u16string& name) { return new CTCPIPRASStation(name); }

INT CTCPIPRASDriver::CrossRefList(LPCSTR folder, LPCSTR outputPath) {
    return WriteCrossRefList(folder, outputPath, true);
}
