// Kept apart from the tests' sources: the POSIX socket headers cannot meet
// the platform layer's socket names.
#include "tests/common/FreePorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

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

// Whether a listener could bind the port on every address now.
bool Bindable(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

unsigned EphemeralFirst() {
    unsigned first = 32768, last = 60999;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u %u", &first, &last) != 2) first = 32768;
        std::fclose(f);
    }
    return first;
}

// The lock file of a port, held for the process's life when taken; -1 when
// another process holds it.
int LockPort(uint16_t port) {
    static const std::string folder = [] {
        const std::string f = "/tmp/shmi-test-ports";
        mkdir(f.c_str(), 01777);
        chmod(f.c_str(), 01777);  // every user's tests share it
        return f;
    }();
    const std::string file = folder + "/" + std::to_string(port);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    fchmod(fd, 0666);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::pair<uint16_t, uint16_t> KeptPortRange(unsigned ephemeralFirst) {
    // Above the ports that programs of this system listen on by default
    // (12233 and the like) when the system leaves room for it.
    const unsigned last = ephemeralFirst > 1025 ? std::min(ephemeralFirst - 1, 65535u) : 0;
    const unsigned first = last >= 22000 ? 20000 : 1025;
    if (last < first) return {0, 0};
    return {uint16_t(first), uint16_t(last)};
}

uint16_t KeptTcpPort() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    const auto [first, last] = KeptPortRange(EphemeralFirst());
    if (first == 0) return FreeTcpPort();  // no room below the range: the best there is
    const unsigned span = unsigned(last) - first + 1;
    // Test processes that start together begin their search apart.
    const unsigned start =
        unsigned(getpid() * 7919u + unsigned(std::chrono::steady_clock::now().time_since_epoch().count())) % span;
    for (unsigned i = 0; i < span; ++i) {
        const uint16_t port = uint16_t(first + (start + i) % span);
        const int fd = LockPort(port);
        if (fd < 0) continue;
        // Locked but taken by a program that does not lock (or a socket in
        // its closing wait): the next one.
        if (!Bindable(port)) {
            close(fd);
            continue;
        }
        return port;  // the descriptor stays open: the lock goes with the process
    }
    return 0;
}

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
