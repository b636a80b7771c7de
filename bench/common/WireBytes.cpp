// Apart from the benchmarks: the system's socket headers clash with the
// platform's Winsock names, so this file includes only the system's.
#include "bench/common/WireBytes.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace benchutil {

WireBytes BytesToPort(uint16_t port) {
    WireBytes total;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return total;
    while (dirent* e = readdir(d)) {
        const int fd = std::atoi(e->d_name);
        struct stat st;
        if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) continue;
        total.sent += info.tcpi_bytes_acked;
        total.received += info.tcpi_bytes_received;
    }
    closedir(d);
    return total;
}

}  // namespace benchutil
