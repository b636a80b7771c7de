// Loopback TCP sockets for tests and benchmarks that play a network peer:
// a free port, and a connect that retries until the listener is there.
#pragma once

#include "platform/platform.h"

#include "tests/common/FreePorts.h"
#include "tests/common/WaitUntil.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testutil {

// A free port for a program that must be told its port before it listens.
inline WORD FreePort() { return WORD(FreeTcpPort()); }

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
