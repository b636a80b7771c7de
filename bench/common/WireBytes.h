// The TCP payload bytes that this process's sockets to one port have sent
// and received, from the kernel's own counts: a benchmark's baseline can
// send exactly the bytes a request and its answer take on the wire.
#pragma once

#include <cstdint>

namespace benchutil {

struct WireBytes {
    uint64_t sent = 0;  // acknowledged by the peer
    uint64_t received = 0;
};

// Summed over every IPv4 TCP socket of the process whose peer is the port.
WireBytes BytesToPort(uint16_t port);

}  // namespace benchutil
