// Loopback TCP sockets for tests and benchmarks that play a network peer:
// a free port, and a connect that retries until the listener is there.
#pragma once

#include "platform/platform.h"

#include "tests/common/WaitUntil.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testutil {

// A free loopback port for a program that must be told its port before it
// listens (a listener of ours takes port 0 and reads its port back instead).
// The ports come from below the system's ephemeral range, so that neither a
// port-0 listener nor an outgoing connection of a parallel test gets the
// same one between this call and the program's bind; each process walks
// its own stretch of that range, one port after the other.
inline WORD FreePort() {
    constexpr int first = 20000, count = 12000, stretch = 40;
    static std::atomic<int> next{int(getpid() % (count / stretch)) * stretch};
    for (int tries = 0; tries < count; ++tries) {
        const WORD port = WORD(first + next++ % count);
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (free) return port;
    }
    return 0;
}

inline int ConnectTo(WORD port, DWORD timeoutMs = 3000) {
    int fd = -1;
    testutil::WaitUntil(
        [&] {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd);
            fd = -1;
            return false;
        },
        timeoutMs);
    return fd;
}

}  // namespace testutil
