// ICMP echo over POSIX sockets. A datagram socket gets its identifier from
// the kernel and sees only its own replies; a raw socket sees every ICMP
// packet of the host, with the IP header in front, and picks its reply by
// identifier and sequence.
#include "platform/platform.h"

#include "platform/net/IcmpEcho.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace plat {

namespace {

constexpr DWORD kTimedOut = 11010;
constexpr DWORD kUnreachable = 11003;

uint16_t Checksum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (n & 1) sum += uint32_t(data[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}

bool Resolve(const std::string& host, in_addr& address) {
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

EchoResult IcmpEcho(const std::string& host, DWORD timeoutMs, DWORD& error) {
    error = 0;
    bool raw = false;
    Fd s{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)};
    if (s.fd < 0) {
        s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (s.fd < 0) return EchoResult::NotPermitted;
    in_addr address{};
    if (!Resolve(host, address)) {
        error = kUnreachable;
        return EchoResult::NoReply;
    }
    static std::atomic<uint16_t> sequence{0};
    const uint16_t seq = ++sequence;
    const uint16_t id = uint16_t(getpid());
    uint8_t request[8] = {ICMP_ECHO, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(seq >> 8), uint8_t(seq)};
    const uint16_t sum = Checksum(request, sizeof request);
    std::memcpy(request + 2, &sum, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    if (sendto(s.fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        error = kUnreachable;
        return EchoResult::NoReply;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{s.fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) break;
        uint8_t reply[576];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(s.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0 || from.sin_addr.s_addr != address.s_addr) continue;
        size_t offset = 0;
        if (raw) {
            offset = size_t(reply[0] & 0x0F) * 4;
            if (size_t(n) < offset + 8) continue;
        } else if (n < 8) {
            continue;
        }
        const uint8_t* icmp = reply + offset;
        if (icmp[0] != ICMP_ECHOREPLY) continue;
        const uint16_t replySeq = uint16_t(icmp[6] << 8 | icmp[7]);
        // The kernel owns the identifier of a datagram socket.
        if (replySeq != seq || (raw && uint16_t(icmp[4] << 8 | icmp[5]) != id)) continue;
        return EchoResult::Reply;
    }
    error = kTimedOut;
    return EchoResult::NoReply;
}

}  // namespace plat
