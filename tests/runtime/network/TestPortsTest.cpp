// The kept port of a server that stops and starts again on it: below the
// range the system hands out by itself, free for the server, and never
// chosen by another test process at the same time.
#include "platform/platform.h"

#include "platform/net/Winsock.h"
#include "tests/runtime/network/TestPorts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks that kept ports lie below the range the system hands out by itself, can be listened on,
// and are not shared between processes. The range's lower end is read from the proc file, with 0
// standing for a file that cannot be read or parsed. One test binds a kept port twice in a row,
// one forks a child that keeps ports while the parent holds its own, and one checks the range
// calculation from a table.
unsigned EphemeralFirst() {
    unsigned first = 0, last = 0;
    std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    if (!f) return 0;
    const bool read = std::fscanf(f, "%u %u", &first, &last) == 2;
    std::fclose(f);
    return read ? first : 0;
}

bool ServerCanListenOn(uint16_t port) {
    WSADATA data;
    WSAStartup(0x0202, &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 1) == 0;
    closesocket(s);
    return ok;
}

}  // namespace

TEST(TestPorts, AKeptPortLiesBelowTheSystemsRangeAndIsFreeForTheServer) {
    const unsigned first = EphemeralFirst();
    ASSERT_GT(first, 0u);
    const uint16_t port = nettest::KeptPort();
    ASSERT_NE(port, 0);
    EXPECT_LT(port, first);
    EXPECT_TRUE(ServerCanListenOn(port));
    EXPECT_TRUE(ServerCanListenOn(port)) << "and again after the first server let it go";
}

TEST(TestPorts, AnotherProcessNeverChoosesAPortThisOneKeeps) {
    std::set<uint16_t> mine;
    // The set drops duplicates, so a size of 20 proves that all twenty ports differ.
    for (int i = 0; i < 20; ++i) mine.insert(nettest::KeptPort());
    EXPECT_EQ(mine.size(), 20u);
    EXPECT_EQ(mine.count(0), 0u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        for (int i = 0; i < 200; ++i) {
            const uint16_t port = testutil::KeptTcpPort();
            if (write(fds[1], &port, sizeof port) != sizeof port) break;
        }
        // Ends the child here; otherwise it would return from the test body and run the remaining
        // tests a second time.
        _exit(0);
    }
    // The parent's copy of the write end must go first, or the read loop would never see the end
    // of the pipe after the child exits.
    close(fds[1]);
    std::set<uint16_t> theirs;
    uint16_t port = 0;
    while (read(fds[0], &port, sizeof port) == sizeof port) theirs.insert(port);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(theirs.size(), 200u);
    for (uint16_t p : theirs) EXPECT_EQ(mine.count(p), 0u) << p;
}

TEST(TestPorts, TheKeptRangeEndsBelowTheSystemsRange) {
    struct Case {
        unsigned ephemeralFirst;
        uint16_t first, last;
    } cases[] = {
        {32768, 20000, 32767},  // the usual range: above the system's own fixed ports
        {49152, 20000, 49151}, {15000, 1025, 14999},  // little room: all of it
        {1025, 0, 0},  // none
        {1024, 0, 0},
    };
    for (const Case& c : cases) {
        // The last port is one below the system's first: 32768 gives 20000 to 32767. With 15000
        // the usual start of 20000 no longer fits, so the range starts at 1025. With 1025 nothing
        // is left, which is reported as 0 and 0.
        const auto [first, last] = testutil::KeptPortRange(c.ephemeralFirst);
        EXPECT_EQ(first, c.first) << c.ephemeralFirst;
        EXPECT_EQ(last, c.last) << c.ephemeralFirst;
    }
}
