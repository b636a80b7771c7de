// The stand-in modem as a program: ModemStandIn <link> [PIN state] [PIN].
// It answers until it is ended and prints each message it took, one line:
// "PDU <body>" or "TEXT <destination> <charset> <body>".
#include "platform/platform.h"

#include "tools/modem/ModemStandIn.h"

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ModemStandIn <link> [PIN state] [PIN]\n");
        return 2;
    }
    modemstandin::Config config;
    if (argc > 2) config.pinState = argv[2];
    if (argc > 3) config.pin = argv[3];
    modemstandin::ModemStandIn modem(config);
    if (!modem.Start(argv[1])) {
        std::fprintf(stderr, "ModemStandIn: cannot make the terminal %s\n", argv[1]);
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    size_t printed = 0;
    while (!g_stop) {
        Sleep(50);
        const auto messages = modem.Messages();
        for (; printed < messages.size(); ++printed) {
            const auto& m = messages[printed];
            if (m.pdu)
                std::printf("PDU %s\n", m.body.c_str());
            else
                std::printf("TEXT %s %s %s\n", m.destination.c_str(), m.charset.c_str(), m.body.c_str());
            std::fflush(stdout);
        }
    }
    modem.Stop();
    return 0;
}
