// A free TCP port for a server of a test, which must be told its port
// before it listens.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCSocket.h"

#include <atomic>
#include <cstdint>

#include <unistd.h>

namespace nettest {

// The servers listen on every address, so the port is tried on every
// address too: the hostile peers of the tests bind other loopback addresses,
// and a port they hold there (connected, or waiting out its close) is free
// on 127.0.0.1 alone, yet no server can listen on it. The ports come from
// below the system's ephemeral range, each process walking its own stretch,
// so that no outgoing connection of a parallel test takes one between this
// call and the server's bind.
inline uint16_t FreePort() {
    constexpr int first = 20000, count = 12000, stretch = 40;
    static std::atomic<int> next{int(getpid() % (count / stretch)) * stretch};
    for (int tries = 0; tries < count; ++tries) {
        const uint16_t port = uint16_t(first + next++ % count);
        MsgConnect::MCStdSocket s;
        s.Create(MsgConnect::skStream, true);
        s.SetLocalAddress("0.0.0.0");
        s.SetLocalPort(port);
        if (s.Bind() == 0) return port;
    }
    return 0;
}

}  // namespace nettest
