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

// A port where nothing listens, for a dead peer: held bound for the
// object's life, so that no listener of another test takes it and no
// outgoing connection gets it as its own port (and meets itself).
class DeadTcpPort {
public:
    DeadTcpPort();
    ~DeadTcpPort();
    DeadTcpPort(const DeadTcpPort&) = delete;
    DeadTcpPort& operator=(const DeadTcpPort&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

}  // namespace testutil
