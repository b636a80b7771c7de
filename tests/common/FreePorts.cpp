// Kept apart from the tests' sources: the POSIX socket headers cannot meet
// the platform layer's socket names.
#include "tests/common/FreePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testutil {
namespace {

// A socket bound to a port of the system's choice on every address (the
// servers listen on all of them), or -1.
int BoundSocket(int type, uint16_t& port) {
    const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

uint16_t FreePortOf(int type) {
    uint16_t port = 0;
    const int s = BoundSocket(type, port);
    if (s < 0) return 0;
    close(s);
    return port;
}

}  // namespace

uint16_t FreeTcpPort() { return FreePortOf(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePortOf(SOCK_DGRAM); }

std::vector<uint16_t> FreeTcpPorts(int count) {
    std::vector<uint16_t> ports;
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        uint16_t port = 0;
        const int s = BoundSocket(SOCK_STREAM, port);
        if (s < 0) break;
        held.push_back(s);
        ports.push_back(port);
    }
    for (int s : held) close(s);
    return ports;
}

DeadTcpPort::DeadTcpPort() { m_socket = BoundSocket(SOCK_STREAM, m_port); }

DeadTcpPort::~DeadTcpPort() {
    if (m_socket >= 0) close(m_socket);
}

}  // namespace testutil
