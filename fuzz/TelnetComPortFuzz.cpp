// Fuzz target: any bytes from the network peer of a Telnet COM-port bridge
// (RFC 2217), in chunks, through the receive parser of a client and of a
// server: negotiation, subnegotiations, commands served against a serial
// side that takes every setting, data with IAC doubling.
// Input: first byte bit 0 server/client, bits 1-7 the chunk size (1-128).
#include "platform/platform.h"

#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/TelnetBridge.h"

#include <cstdint>
#include <vector>

namespace {

class Endpoint : public SerialEndpoint {
public:
    Endpoint() : SerialEndpoint(nullptr) {}
    int WriteSerial(const BYTE*, int length) override { return length; }
    bool PutBaudrate(DWORD b) override {
        baud = b;
        return true;
    }
    bool PutLineControl(BYTE s, BYTE p, BYTE d) override {
        stop = s, parity = p, bits = d;
        return true;
    }
    bool PutHandflow(const Handflow& h) override {
        flow = h;
        return true;
    }
    bool PutDtr(bool) override { return true; }
    bool PutRts(bool) override { return true; }
    bool PutDcd(bool) override { return true; }
    bool PutBreak(bool) override { return true; }
    DWORD GetModemSignals() override { return MS_CTS_ON | MS_DSR_ON; }
    DWORD GetBaudRate() override { return baud; }
    void GetLineControl(BYTE* s, BYTE* p, BYTE* d) override { *s = stop, *p = parity, *d = bits; }
    Handflow GetHandflow() override { return flow; }
    bool SendSettings() override { return true; }

    DWORD baud = 9600;
    BYTE stop = ONESTOPBIT, parity = NOPARITY, bits = 8;
    Handflow flow{0x01, 0x40, 0, 0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool server = data[0] & 1;
    const size_t chunk = size_t(data[0] >> 1) + 1;
    Endpoint endpoint;
    size_t sent = 0;
    TelnetBridge telnet(
        server,
        [&](const BYTE*, int n) {
            sent += size_t(n);
            return true;
        },
        [&] { return &endpoint; });
    telnet.allowDtr = telnet.allowRts = telnet.allowDcd = true;
    telnet.purge = [](BYTE) {};
    telnet.StartNegotiation();
    for (size_t at = 1; at < size; at += chunk) telnet.Parse(data + at, int(std::min(chunk, size - at)));
    // Serial-side events after whatever the peer made of the option.
    telnet.OnBaudRate(19200);
    telnet.OnSignal(8, 9, true);
    telnet.ConnectionGone();
    return 0;
}
