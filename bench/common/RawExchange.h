// A loopback TCP connection whose far end, on a thread of its own, answers
// every request of a fixed size with an answer of a fixed size: the floor of
// a request/answer protocol that moves the same bytes.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace benchutil {

class RawExchange {
public:
    RawExchange(size_t requestBytes, size_t answerBytes);
    ~RawExchange();
    RawExchange(const RawExchange&) = delete;
    RawExchange& operator=(const RawExchange&) = delete;
    bool Connected() const { return m_client >= 0; }
    // One request sent and its whole answer received.
    bool RoundTrip();

private:
    int m_listener = -1, m_client = -1, m_server = -1;
    std::vector<char> m_request, m_answer, m_received;
    std::thread m_peer;
};

}  // namespace benchutil
