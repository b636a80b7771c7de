// A small HTTP server on the loopback for tests that play a network camera:
// each connection is served on a thread of its own by the handler, which
// gets the request's path and headers and writes the answer to the socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// An accept thread gives each connection a worker, which reads up to the blank line, records the
// request, runs the handler and closes the socket. m_lock guards the open sockets, the workers and
// the recorded requests. The destructor waits for every worker, so a handler that streams without
// end must return once Send fails or Stopping turns true.
class HttpStandIn {
public:
    using Handler = std::function<void(int socket, const std::string& path, const std::string& headers)>;

    explicit HttpStandIn(Handler handler) : m_handler(std::move(handler)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left 0, so the system picks a free one, read back below for Port and Url.
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 16);
        // Started last, when the socket is listening and all members exist.
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~HttpStandIn() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        // Joined before the workers are collected, so that no new one can be added behind the
        // swap.
        m_accept.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Wakes workers blocked in recv or send; closing the descriptor is left to Serve.
            for (int s : m_open) shutdown(s, SHUT_RDWR);
            // Moved out so that the joins run without the lock: Serve needs it to finish, and
            // joining while holding it would deadlock.
            workers.swap(m_workers);
        }
        for (auto& t : workers) t.join();
    }
    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool Stopping() const { return m_stop; }
    // The requests seen so far: path and headers, in arrival order.
    std::vector<std::pair<std::string, std::string>> Requests() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }

    static bool Send(int s, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
            // into an error return instead of a SIGPIPE that would end the test program.
            const ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    static std::string Answer(int code, const std::string& type, const std::string& body,
                              const std::string& extra = std::string()) {
        // Each header line in extra must bring its own \r\n, because the blank line that ends the
        // headers follows it directly.
        return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" +
               body;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void AcceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 100 ms timeout lets the loop look at m_stop again when nobody connects.
            if (poll(&p, 1, 100) <= 0) continue;
            const int s = accept(m_listen, nullptr, nullptr);
            if (s < 0) continue;
            std::lock_guard<std::mutex> g(m_lock);
            m_open.push_back(s);
            m_workers.emplace_back([this, s] { Serve(s); });
        }
    }
    void Serve(int s) {
        std::string request;
        char buffer[1024];
        // Searches all that has arrived, since the blank line may be split between two reads. Body
        // bytes that came along stay in the request.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
            // Not HTTP (a TLS greeting): no answer.
            if (!std::isupper(static_cast<unsigned char>(request[0]))) break;
        }
        const size_t sp1 = request.find(' ');
        const size_t sp2 = request.find(' ', sp1 + 1);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the 6 characters from
        // 4 on. Without a space the path is empty and the handler is not called.
        const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Recorded before the handler runs, so a test can see a request whose answer is still
            // being sent.
            m_requests.emplace_back(path, request);
        }
        if (!path.empty()) m_handler(s, path, request);
        shutdown(s, SHUT_RDWR);
        // Held until after the close: the entry goes before the descriptor number is free for
        // reuse, so the destructor cannot shut down an unrelated socket.
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_open.begin(); it != m_open.end(); ++it)
            if (*it == s) {
                m_open.erase(it);
                break;
            }
        close(s);
    }

    Handler m_handler;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::mutex m_lock;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    std::vector<std::pair<std::string, std::string>> m_requests;
};

}  // namespace testutil
