// Free ports for a test's listeners, taken from the system: a socket bound
// to port 0 on every address, its port read back and the socket let go.
// For a program that must be told its port before it listens; a listener of
// the test's own binds port 0 itself.
#pragma once

#include <cstdint>
#include <vector>

namespace testutil {

// 0 when the system gives none.
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();
// Distinct ports, each held until all are chosen.
std::vector<uint16_t> FreeTcpPorts(int count);

}  // namespace testutil
