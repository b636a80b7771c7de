// Free ports for a test's listeners, taken from the system: a socket bound
// to port 0 on every address, its port read back and the socket let go.
// For a program that must be told its port before it listens; a listener of
// the test's own binds port 0 itself. A server that stops and listens again
// on its port takes a kept port instead (below).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace testutil {

// 0 when the system gives none.
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();
// Distinct ports, each held until all are chosen.
std::vector<uint16_t> FreeTcpPorts(int count);

// A port for a server that stops and starts again on it: one of the system's
// ephemeral range (a port of FreeTcpPort) may be taken meanwhile by any
// outgoing connection or port-0 listener of another test. This one lies
// below that range (/proc/sys/net/ipv4/ip_local_port_range), where the
// system hands out no port by itself, was free when chosen, and is locked
// by a file in the machine's temporary folder until this process ends, so
// that test processes of every checkout choose different ones. 0 when none
// is free.
uint16_t KeptTcpPort();
// The range KeptTcpPort chooses from, [first, last], given the first port of
// the ephemeral range.
std::pair<uint16_t, uint16_t> KeptPortRange(unsigned ephemeralFirst);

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
