/*
 * Holds both ends of a loopback TCP connection in one process and passes fixed-size messages over
 * it. The constructor connects, then starts a thread that reads a whole request and sends a whole
 * answer until a transfer fails. RoundTrip does the reverse on the calling thread, so the messages
 * need no framing, only sizes both ends agree on.
 */
#include "bench/common/RawExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace benchutil {
namespace {
bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}
bool ReceiveAll(int fd, char* data, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r <= 0) return false;
        data += r;
        n -= size_t(r);
    }
    return true;
}
}  // namespace

// A size of zero becomes 1: with an empty request the peer would not wait and would send answers
// unasked.
RawExchange::RawExchange(size_t requestBytes, size_t answerBytes)
    : m_request(requestBytes ? requestBytes : 1, 0x22), m_answer(answerBytes ? answerBytes : 1, 0x11),
      m_received(m_answer.size()) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose; getsockname puts the chosen port into address for
    // the connect below.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0) return;
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return;
    }
    m_server = ::accept(m_listener, nullptr, nullptr);
    if (m_server < 0) {
        ::close(client);
        return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(m_server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set only once both ends exist, since Connected and RoundTrip test it.
    m_client = client;
    m_peer = std::thread([this] {
        std::vector<char> in(m_request.size());
        while (ReceiveAll(m_server, in.data(), in.size()) && SendAll(m_server, m_answer.data(), m_answer.size())) {}
    });
}

RawExchange::~RawExchange() {
    // The shutdown makes the peer's blocked recv return so that the join can finish; the
    // descriptors are closed only after the thread has stopped using them.
    if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
    if (m_peer.joinable()) m_peer.join();
    for (int fd : {m_client, m_server, m_listener})
        if (fd >= 0) ::close(fd);
}

bool RawExchange::RoundTrip() {
    return m_client >= 0 && SendAll(m_client, m_request.data(), m_request.size()) &&
           ReceiveAll(m_client, m_received.data(), m_received.size());
}

}  // namespace benchutil
