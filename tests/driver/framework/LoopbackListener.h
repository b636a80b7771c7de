// A TCP listener on one loopback address for the station tests: it accepts,
// remembers each peer's address and keeps what arrives. Stop closes it and
// every link it accepted. Its own file: it speaks the system's sockets,
// which cannot share a file with the platform's Winsock names.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testdrv {

class Listener {
public:
    Listener(const char* address, uint16_t port) : m_address(address), m_port(port) {}
    ~Listener() { Stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool Start();
    void Stop();
    int Accepted() const { return m_accepted; }
    std::string LastPeer();
    std::vector<uint8_t> Received();
    // To the link accepted last.
    void SendToLast(const std::vector<uint8_t>& bytes);

private:
    void Loop();

    std::string m_address;
    uint16_t m_port;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<int> m_clients;
    std::string m_peer;
    std::vector<uint8_t> m_received;
};

}  // namespace testdrv
