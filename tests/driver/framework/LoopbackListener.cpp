/*
 * Accepts TCP connections on a single background thread and records what the peers send, while the
 * test thread reads the record or sends bytes back. Start binds and listens before it launches the
 * thread, so after a true result clients can connect at once. The client list, the last peer and
 * the received bytes are shared under m_lock. A negative m_fd marks a listener that is not
 * running.
 */
#include "tests/driver/framework/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testdrv {

bool Listener::Start() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_port);
    a.sin_addr.s_addr = inet_addr(m_address.c_str());
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// The thread is joined before its descriptors are closed, so Loop cannot poll or read a closed
// one. A second call, such as the destructor's, returns at the first line.
void Listener::Stop() {
    if (m_fd < 0) return;
    m_stop = true;
    m_thread.join();
    close(m_fd);
    m_fd = -1;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int c : m_clients) close(c);
    m_clients.clear();
}

std::string Listener::LastPeer() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_peer;
}

std::vector<uint8_t> Listener::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

void Listener::SendToLast(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Without MSG_NOSIGNAL, writing to a link the peer has closed would raise SIGPIPE and end the
    // test process.
    if (!m_clients.empty()) (void)::send(m_clients.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Slot 0 is the listening socket. The clients are copied under the lock, which is released before
// the poll; the 20 ms timeout bounds how long an idle thread takes to see m_stop.
void Listener::Loop() {
    while (!m_stop) {
        pollfd fds[16];
        size_t n = 0;
        fds[n++] = {m_fd, POLLIN, 0};
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (int c : m_clients)
                if (n < 16) fds[n++] = {c, POLLIN, 0};
        }
        if (poll(fds, n, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const int c = accept(m_fd, reinterpret_cast<sockaddr*>(&from), &length);
            if (c >= 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_clients.push_back(c);
                m_peer = inet_ntoa(from.sin_addr);
                ++m_accepted;
            }
        }
        for (size_t i = 1; i < n; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            uint8_t buffer[512];
            const ssize_t r = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (r <= 0) continue;
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.insert(m_received.end(), buffer, buffer + r);
        }
    }
}

}  // namespace testdrv
