// The Winsock layer: start-up rules, address texts, non-blocking connect
// with its network events, a socket's mode under event selection, data both
// ways, a peer's end, the error numbers, datagrams longer than the buffer,
// and the wake-up handle.
#include "platform/platform.h"

#include "platform/net/Winsock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>

namespace {

// Ties one start-up to one clean-up for the length of a test. Start-ups are counted, so an
// unbalanced one would break the test that expects calls before any start-up to fail.
class Wsa {
public:
    Wsa() { EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0); }
    ~Wsa() { WSACleanup(); }
    WSADATA data{};
};

// A listener on a free loopback port.
SOCKET Listen(uint16_t& port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, which lets the system pick a free one. getsockname then
    // tells which it was, and the caller gets it in host byte order.
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s, 4), 0);
    int n = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    port = ntohs(a.sin_port);
    return s;
}

// Takes the port in host order, as Listen returns it. inet_addr already gives network order, so
// only the port is converted.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

TEST(Winsock, StartupVersionsAndCallsBeforeIt) {
    // No Wsa object here: these three checks need the layer not yet started.
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);

    struct Case {
        WORD requested;
        int result;
        // A request above 2.2, such as 3.1, succeeds and is granted 2.2. The refused 1.1 still has
        // wVersion filled in, which is why the version is checked in every row.
        WORD granted;
    } cases[] = {{MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
                 {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
                 {MAKEWORD(3, 1), 0, MAKEWORD(2, 2)},
                 {MAKEWORD(1, 1), WSAVERNOTSUPPORTED, MAKEWORD(2, 2)}};
    for (const Case& c : cases) {
        WSADATA d{};
        EXPECT_EQ(WSAStartup(c.requested, &d), c.result) << std::hex << c.requested;
        EXPECT_EQ(d.wVersion, c.granted);
        // A refused start-up is not counted, so a clean-up here would have nothing to undo.
        if (c.result == 0) {
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
}

TEST(Winsock, AddressTextsAndByteOrder) {
    struct Case {
        const char* text;
        uint32_t hostOrder;
    } cases[] = {{"127.0.0.1", 0x7F000001u},       {"0.0.0.0", 0},
                 {"255.255.255.254", 0xFFFFFFFEu}, {"1.2.3", INADDR_NONE},
                 {"1.2.3.256", INADDR_NONE},       {"1.2.3.4 ", INADDR_NONE},
                 {"a.b.c.d", INADDR_NONE},         {"", INADDR_NONE}};
    for (const Case& c : cases) {
        uint32_t a = inet_addr(c.text);
        EXPECT_EQ(a == INADDR_NONE ? a : ntohl(a), c.hostOrder) << c.text;
    }
    // The swapped bytes assume a little-endian machine.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(htonl(0x11223344u), 0x44332211u);
}

TEST(Winsock, ConnectRefusedIsReportedByTheConnectEvent) {
    Wsa wsa;
    uint16_t port = 0;
    SOCKET l = Listen(port);
    closesocket(l);  // nobody listens there now
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ULONG on = 1;
    ASSERT_EQ(ioctlsocket(s, LONG(FIONBIO), &on), 0);
    WSAEVENT e = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(s, e, FD_CONNECT), 0);
    sockaddr_in a = Loopback(port);
    int r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // A connect that ends at once leaves no pending event to wait for, so the event checks apply
    // only to the unfinished one.
    if (r != 0) {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, 10000, FALSE), WSA_WAIT_EVENT_0);
        WSANETWORKEVENTS ne{};
        // Besides filling ne, this clears the recorded events and resets e. Without the reset the
        // zero-time wait below would succeed again.
        ASSERT_EQ(WSAEnumNetworkEvents(s, e, &ne), 0);
        EXPECT_TRUE(ne.lNetworkEvents & FD_CONNECT);
        EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
        // Reported once.
        EXPECT_EQ(WSAWaitForMultipleEvents(1, &e, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
    }
    EXPECT_TRUE(WSACloseEvent(e));
    EXPECT_FALSE(WSACloseEvent(e));
    EXPECT_EQ(closesocket(s), 0);
    // Nothing may open a socket between the two closes: the system could hand out the same number
    // again, and the second close would then succeed.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Winsock, DataBothWaysAndThePeersEnd) {
    Wsa wsa;
    uint16_t port = 0;
    SOCKET l = Listen(port);
    WSAEVENT le = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(l, le, FD_ACCEPT), 0);

    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    WSAEVENT ce = WSACreateEvent();
    // The event selection also makes the client non-blocking, so connect may return before the
    // link stands.
    ASSERT_EQ(WSAEventSelect(c, ce, FD_CONNECT), 0);
    sockaddr_in a = Loopback(port);
    int r = connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The last error has meaning only when connect failed, and the short circuit reads it only
    // then. r is kept because the code below must know whether a connect event is still to come.
    ASSERT_TRUE(r == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &le, FALSE, 10000, FALSE), WSA_WAIT_EVENT_0);
    SOCKET server = accept(l, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    if (r != 0) {
        ASSERT_EQ(WSAWaitForMultipleEvents(1, &ce, FALSE, 10000, FALSE), WSA_WAIT_EVENT_0);
        WSANETWORKEVENTS ne{};
        WSAEnumNetworkEvents(c, ce, &ne);
        EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], 0);
    }

    // Nothing to read yet: the non-blocking receive would block.
    char buf[16];
    EXPECT_EQ(recv(c, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // A new selection replaces the old one, so connect events no longer set ce. It stays unset
    // here since the server has sent nothing yet.
    ASSERT_EQ(WSAEventSelect(c, ce, FD_READ | FD_CLOSE), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &ce, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

    // The accepted socket blocks until an event selection makes it
    // non-blocking; the selection off and FIONBIO 0 make it block again, and
    // a later selection (a server re-arms its event after each request) makes
    // it non-blocking again, however often it is repeated.
    const auto blocking = [](SOCKET s) { return (fcntl(int(s), F_GETFL, 0) & O_NONBLOCK) == 0; };
    // Checked before the first selection on this socket, so it shows the mode accept gives.
    EXPECT_TRUE(blocking(server));
    WSAEVENT se = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(server, se, FD_READ), 0);
    EXPECT_FALSE(blocking(server));
    // The order matters: Winsock refuses to make a socket blocking while an event selection is
    // active, so the selection goes first and FIONBIO 0 second.
    ASSERT_EQ(WSAEventSelect(server, se, 0), 0);
    ULONG off = 0;
    ASSERT_EQ(ioctlsocket(server, LONG(FIONBIO), &off), 0);
    EXPECT_TRUE(blocking(server));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(WSAEventSelect(server, se, FD_READ | FD_CLOSE), 0);
        EXPECT_FALSE(blocking(server));
        // Shows the mode by behaviour as well as by flag: a blocking socket would hang here, since
        // the client sends nothing.
        EXPECT_EQ(recv(server, buf, sizeof buf, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    // The selection is taken off before its event is closed, so the socket is not left tied to a
    // dead handle.
    ASSERT_EQ(WSAEventSelect(server, se, 0), 0);
    WSACloseEvent(se);

    EXPECT_EQ(send(server, "hello", 5, 0), 5);
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &ce, FALSE, 10000, FALSE), WSA_WAIT_EVENT_0);
    WSANETWORKEVENTS ne{};
    ASSERT_EQ(WSAEnumNetworkEvents(c, ce, &ne), 0);
    // Compared for equality and not by bit, so a close reported too early would fail here.
    EXPECT_EQ(ne.lNetworkEvents, FD_READ);
    EXPECT_EQ(recv(c, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    // The peer ends: readable (the receive gives 0) and FD_CLOSE once.
    closesocket(server);
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &ce, FALSE, 10000, FALSE), WSA_WAIT_EVENT_0);
    ASSERT_EQ(WSAEnumNetworkEvents(c, ce, &ne), 0);
    EXPECT_TRUE(ne.lNetworkEvents & FD_CLOSE);
    EXPECT_EQ(recv(c, buf, sizeof buf, 0), 0);
    // The end was already reported by the call above. Asking again, after the receive of 0, must
    // not bring FD_CLOSE back.
    ASSERT_EQ(WSAEnumNetworkEvents(c, ce, &ne), 0);
    EXPECT_FALSE(ne.lNetworkEvents & FD_CLOSE);
    // A send to the ended link fails instead of raising a signal.
    int sent = 0;
    // The first send may still succeed, because the system accepts the byte before the peer's
    // refusal arrives. The loop stops at the first failure, and the limit of 50 keeps it from
    // running on.
    for (int i = 0; i < 50 && sent >= 0; ++i) sent = send(c, "x", 1, 0);
    EXPECT_EQ(sent, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    closesocket(c);
    closesocket(l);
    WSACloseEvent(ce);
    WSACloseEvent(le);
}

// Some errors fall together: EINPROGRESS from a pending connect and EAGAIN from an empty receive
// both become WSAEWOULDBLOCK, and EPIPE from a send to an ended link becomes WSAECONNRESET. Zero
// stays zero, so success is not turned into an error.
TEST(Winsock, ErrnoNumbers) {
    struct Case {
        int error;
        int wsa;
    } cases[] = {{ECONNREFUSED, WSAECONNREFUSED}, {ETIMEDOUT, WSAETIMEDOUT},
                 {EINPROGRESS, WSAEWOULDBLOCK},   {EAGAIN, WSAEWOULDBLOCK},
                 {EPIPE, WSAECONNRESET},          {EADDRINUSE, WSAEADDRINUSE},
                 {ENOTCONN, WSAENOTCONN},         {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(plat::WsaErrorFromErrno(c.error), c.wsa) << c.error;
}

}  // namespace

TEST(Winsock, DatagramsLongerThanTheBufferAndMulticastOptions) {
    Wsa wsa;
    // Port 0 in the zeroed address gives each socket a free port of its own.
    auto bound = [] {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return s;
    };
    SOCKET receiver = bound(), sender = bound();
    sockaddr_in to{};
    int len = sizeof to;
    // Fills in the receiver's chosen port, already in network order, so the address can go
    // straight to sendto.
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &len), 0);
    // A long datagram is reported, not cut silently; the next one is whole.
    const std::string big(600, 'b'), small = "small";
    // Both are queued before the first receive, the long one in front, so the second receive shows
    // what the first left behind.
    for (const std::string* d : {&big, &small})
        ASSERT_EQ(sendto(sender, d->data(), int(d->size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  int(d->size()));
    char buffer[512];
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    // The 88 bytes of the long datagram that did not fit in 512 are dropped. If they were kept,
    // this receive would return them instead of the 5 bytes of "small".
    ASSERT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), int(small.size()));
    EXPECT_EQ(std::string(buffer, small.size()), small);

    const int on = 1, ttl = 4, loop = 0;
    EXPECT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(setsockopt(sender, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl), 0);
    EXPECT_EQ(setsockopt(sender, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop), sizeof loop), 0);
    int got = 0, n = sizeof got;
    EXPECT_EQ(getsockopt(sender, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<char*>(&got), &n), 0);
    EXPECT_EQ(got, 4);
    // getsockopt takes the buffer size in n and writes the result's size back, so n is set again
    // before the next call.
    n = sizeof got;
    // got still holds 4 from the call before, so the 0 checked next must have been written by this
    // one.
    EXPECT_EQ(getsockopt(sender, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<char*>(&got), &n), 0);
    EXPECT_EQ(got, 0);
    closesocket(receiver);
    closesocket(sender);
}

// The wake-up handle counts: readable while posts outnumber takes, seen by
// a wait beside sockets, and woken from another thread.
TEST(Winsock, WakeHandleIsReadableWhilePostsOutnumberTakes) {
    Wsa wsa;
    const SOCKET wake = plat::CreateWakeHandle();
    ASSERT_NE(wake, INVALID_SOCKET);
    uint16_t port = 0;
    const SOCKET listener = Listen(port);
    // True only when the wake-up handle is the single ready entry. The listener has no connection
    // pending and must stay unready, which shows that results are told apart per entry.
    auto readable = [&](DWORD ms) {
        plat::SocketWait w[2] = {{listener, true, false, false, false, false, false},
                                 {wake, true, false, false, false, false, false}};
        const int r = plat::WaitSockets(w, 2, ms);
        EXPECT_FALSE(w[0].readable);
        return r == 1 && w[1].readable;
    };
    EXPECT_FALSE(readable(0));
    // Taking with no post waiting returns false at once instead of blocking.
    EXPECT_FALSE(plat::TakeWakeHandle(wake));
    ASSERT_TRUE(plat::PostWakeHandle(wake));
    ASSERT_TRUE(plat::PostWakeHandle(wake));
    // Waiting does not use up a post, only taking does. Two posts therefore need two takes: the
    // count goes 2, 1, 0 and the handle is readable until the last.
    EXPECT_TRUE(readable(0));
    EXPECT_TRUE(plat::TakeWakeHandle(wake));
    EXPECT_TRUE(readable(0)) << "one post is still waiting";
    EXPECT_TRUE(plat::TakeWakeHandle(wake));
    EXPECT_FALSE(readable(0));
    EXPECT_FALSE(plat::TakeWakeHandle(wake));

    std::thread poster([&] { plat::PostWakeHandle(wake); });
    // It makes no difference whether the post comes before or during the wait, since a post is
    // kept until it is taken.
    EXPECT_TRUE(readable(5000));
    // The handle is closed below, so the posting thread must be finished with it first.
    poster.join();
    EXPECT_TRUE(plat::TakeWakeHandle(wake));
    EXPECT_EQ(closesocket(wake), 0);
    EXPECT_EQ(closesocket(listener), 0);
}

// A wait set tells what its sockets are watched for now: data on a socket
// whose read interest was taken away, even while a thread waits on the set,
// wakes nobody, and it is told at once when the interest comes back.
TEST(Winsock, WaitSetWatchesWhatItIsToldWhileOneWaits) {
    Wsa wsa;
    uint16_t port = 0;
    const SOCKET listener = Listen(port);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const SOCKET server = accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    const SOCKET wake = plat::CreateWakeHandle();
    const SOCKET set = plat::CreateWaitSet();
    ASSERT_NE(set, INVALID_SOCKET);
    // The last argument is true when a socket first enters the set, and false in the later calls
    // that change what it is watched for.
    ASSERT_TRUE(plat::WatchSocket(set, wake, true, false, true));
    ASSERT_TRUE(plat::WatchSocket(set, server, true, false, true));
    // Gives 0 for a timeout, 1 for the wake-up handle, 2 for the server socket and -1 when
    // something ended the wait but neither is readable. The caller passes the same read interest
    // that the set was last told.
    auto wait = [&](DWORD ms, bool watchRead) {
        plat::SocketWait w[2] = {{wake, true, false, false, false, false, false},
                                 {server, watchRead, false, false, false, false, false}};
        const int r = plat::WaitSocketSet(set, w, 2, ms);
        return r == 0 ? 0 : w[0].readable ? 1 : w[1].readable ? 2 : -1;
    };
    EXPECT_EQ(wait(0, true), 0);
    EXPECT_EQ(send(client, "x", 1, 0), 1);
    // The byte "x" is left unread on purpose, so the server socket still holds data when its read
    // interest is taken away.
    EXPECT_EQ(wait(5000, true), 2);

    // Taken away while a thread waits: more data does not end its wait, the
    // wake-up does.
    ASSERT_TRUE(plat::WatchSocket(set, server, false, false, false));
    // -2 is no result of wait, so as long as it stands the waiter has not returned.
    std::atomic<int> seen{-2};
    std::thread waiter([&] { seen = wait(INFINITE, false); });
    EXPECT_EQ(send(client, "y", 1, 0), 1);
    char buffer[4];
    // At least "x" is there. "y" may or may not have arrived, hence one or more.
    EXPECT_GE(recv(server, buffer, sizeof buffer, 0), 1) << "another thread reads it meanwhile";
    // Leaves a byte that nobody reads, which the last wait must report.
    EXPECT_EQ(send(client, "z", 1, 0), 1);
    EXPECT_EQ(seen, -2) << "the waiter still waits";
    // The waiter waits without a time limit, so the post has to come before the join or the join
    // would not return.
    ASSERT_TRUE(plat::PostWakeHandle(wake));
    waiter.join();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(plat::TakeWakeHandle(wake));
    ASSERT_TRUE(plat::WatchSocket(set, server, true, true, false));
    plat::SocketWait w[2] = {{wake, true, false, false, false, false, false},
                             {server, true, true, false, false, false, false}};
    // Counts ready sockets and not conditions: the server socket is both readable and writable but
    // adds 1. The wake-up handle adds nothing because its post was taken.
    EXPECT_EQ(plat::WaitSocketSet(set, w, 2, 5000), 1);
    EXPECT_TRUE(w[1].readable) << "what came meanwhile is told once watched again";
    EXPECT_TRUE(w[1].writable);
    EXPECT_EQ(closesocket(set), 0);
    EXPECT_EQ(closesocket(wake), 0);
    EXPECT_EQ(closesocket(server), 0);
    EXPECT_EQ(closesocket(client), 0);
    EXPECT_EQ(closesocket(listener), 0);
}
