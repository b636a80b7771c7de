// A port instance in this process: initialisation from the registry, the
// raw TCP server and client and UDP modes against plain sockets, the
// receive rings, event masks, time-outs and a CTS hold.
#include "platform/platform.h"

#include "remote/serialport/PortDevice.h"
#include "tests/remote/serialport/DurvelPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using durveltest::Instance;

// One port instance with what a test opened around it. The helpers record handles and sockets as
// they are made, so a test that returns early from a failed ASSERT still gets them released.
class PortTest : public ::testing::Test {
protected:
    // Handles go before the device they were opened on, and the peer sockets last. A device of 0
    // is skipped: either Init failed or the test ended the device itself.
    void TearDown() override {
        for (DWORD_PTR h : m_handles) COM_Close(h);
        if (m_device) COM_Deinit(m_device);
        for (int fd : m_fds) close(fd);
    }
    // Instance adds DeviceArrayIndex 0 to the values, so tests need not give it. The result
    // replaces m_device, so a test that starts a second instance must end the first with
    // COM_Deinit before it calls this again.
    DWORD_PTR Init(durveltest::Values values) {
        m_device = COM_Init(Instance(values).c_str(), nullptr);
        return m_device;
    }
    // A refused open returns 0 and is not recorded, and nothing runs between the refusal and the
    // return, so the caller can still check GetLastError. An access of 0 asks for a handle that
    // neither reads nor writes.
    DWORD_PTR Open(DWORD access = GENERIC_READ | GENERIC_WRITE) {
        const DWORD_PTR h = COM_Open(m_device, access, 0);
        if (h) m_handles.push_back(h);
        return h;
    }
    // The handle leaves the list first, otherwise TearDown would close it a second time.
    void Close(DWORD_PTR h) {
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), h), m_handles.end());
        COM_Close(h);
    }
    // Hands the descriptor to TearDown and returns it unchanged, so a call can be wrapped around
    // socket or accept. A failed -1 is recorded too; closing it later only fails.
    int Keep(int fd) {
        m_fds.push_back(fd);
        return fd;
    }
    // The values stand in the order of COMMTIMEOUTS: read interval, read multiplier, read
    // constant, write multiplier, write constant, in milliseconds.
    static void Timeouts(DWORD_PTR h, COMMTIMEOUTS t) {
        COM_IOControl(h, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&t), sizeof t, nullptr, 0, nullptr);
    }
    static SERIAL_DEV_STATUS Status(DWORD_PTR h) {
        SERIAL_DEV_STATUS st{};
        DWORD r = 0;
        COM_IOControl(h, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, reinterpret_cast<PBYTE>(&st), sizeof st, &r);
        return st;
    }
    static DWORD Modem(DWORD_PTR h) {
        DWORD m = 0, r = 0;
        COM_IOControl(h, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, reinterpret_cast<PBYTE>(&m), 4, &r);
        return m;
    }
    // Collects up to count bytes and returns fewer when ms runs out. It replaces the handle's
    // time-outs and leaves its own in place, so a test that needs others must set them again
    // afterwards.
    static std::string ReadAll(DWORD_PTR h, size_t count, DWORD ms) {
        std::string out;
        // With interval and multiplier both MAXDWORD, a read returns at once with whatever is
        // queued, or waits at most 50 ms for a first byte. This keeps each turn of the loop short.
        Timeouts(h, {MAXDWORD, MAXDWORD, 50, 0, 1000});
        testutil::WaitUntil(
            [&] {
                char buf[4096];
                // Asks only for what is still missing, so bytes beyond count stay in the ring for
                // the next call.
                const DWORD n = COM_Read(h, buf, DWORD(std::min<size_t>(sizeof buf, count - out.size())));
                // DWORD(-1) reports a failed read and must not be taken as a length.
                if (n != DWORD(-1)) out.append(buf, n);
                return out.size() >= count;
            },
            ms);
        return out;
    }

    testutil::ScopedDataRoot m_root{"durvel-port"};
    DWORD_PTR m_device = 0;
    std::vector<DWORD_PTR> m_handles;
    std::vector<int> m_fds;
};

TEST_F(PortTest, InitNeedsTheDeviceIndexAndWritesItsConfigurationLines) {
    // Written with WriteKey directly, because Instance would add the very index that has to be
    // absent here.
    durveltest::WriteKey(u"Drivers\\BuiltIn\\NoIndex", {{u"DURVELNet", DWORD(2)}});
    durveltest::WriteKey(u"Drivers\\Active\\91", {{u"Key", std::u16string(u"Drivers\\BuiltIn\\NoIndex")}});
    EXPECT_EQ(COM_Init(u"Drivers\\Active\\91", nullptr), 0u);
    ASSERT_NE(Init({{u"TCPPort", DWORD(durveltest::FreePort())}, {u"EnableLog", DWORD(0)}}), 0u);
    std::ifstream in(m_root.Path() + "/Temp/SECLog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // The version and configuration lines are expected although EnableLog is 0.
    EXPECT_NE(log.find(";INFO;DURVEL "), std::string::npos) << log;
    EXPECT_NE(log.find("SEC Config;EnableLog;0"), std::string::npos) << log;
    // DisableNagle was not among the values, so this line shows that defaults are logged as well.
    EXPECT_NE(log.find("SEC Config;DisableNagle;0"), std::string::npos);
    EXPECT_EQ(COM_Seek(0, 0, 0), DWORD(-1));
}

TEST_F(PortTest, RawServerServesOneClientAndShowsItsLines) {
    const WORD port = durveltest::FreePort();
    // No DURVELNet value is given, so this covers the default mode, in which the port listens and
    // the test connects.
    ASSERT_NE(Init({{u"TCPPort", DWORD(port)}}), 0u);
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);
    const int client = Keep(durveltest::ConnectTo(port));
    ASSERT_GE(client, 0);
    // The client sends nothing to raise these lines; the connection alone does. They are waited
    // for because connect can return before the port has taken the client.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Modem(h) == (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON); }, 3000));
    // 0xFF is the Telnet escape byte. In raw mode it has to arrive as one ordinary byte.
    ASSERT_EQ(send(client, "ping\xff", 5, 0), 5);
    EXPECT_EQ(ReadAll(h, 5, 3000), "ping\xff");
    EXPECT_EQ(COM_Write(h, "pong", 4), 4u);
    EXPECT_EQ(durveltest::ReceiveSome(client, 4, 3000), "pong");

    // The second client may be refused outright or accepted and then closed; both count as being
    // turned away.
    const int second = Keep(durveltest::ConnectTo(port, 500));
    if (second >= 0) {
        EXPECT_TRUE(durveltest::PeerClosed(second, 3000));
    }

    close(client);
    // The descriptor number is free again and the next socket may get it, so a stale entry would
    // make TearDown close that number twice.
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), client));
    // Waits until the port has noticed the loss. Before that, the third client would be one too
    // many, like the second.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Modem(h) == 0; }, 3000));
    const int third = Keep(durveltest::ConnectTo(port));
    ASSERT_GE(third, 0);
    EXPECT_EQ(send(third, "again", 5, 0), 5);
    EXPECT_EQ(ReadAll(h, 5, 3000), "again");
}

TEST_F(PortTest, RawClientConnectsAtOpenAndDropsAtClose) {
    const WORD port = durveltest::FreePort();
    // The listener has to exist before Open, since the port connects while it is being opened.
    const int listener = Keep(durveltest::ListenOn(port));
    ASSERT_NE(Init({{u"DURVELNet", DWORD(1)}, {u"TCPHost", std::u16string(u"127.0.0.1")}, {u"TCPPort", DWORD(port)}}),
              0u);
    EXPECT_EQ(durveltest::AcceptWithin(listener, 300), -1);  // nothing before an application opens it
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);
    const int peer = Keep(durveltest::AcceptWithin(listener, 3000));
    ASSERT_GE(peer, 0);
    EXPECT_EQ(COM_Write(h, "to peer", 7), 7u);
    EXPECT_EQ(durveltest::ReceiveSome(peer, 7, 3000), "to peer");
    ASSERT_EQ(send(peer, "back", 4, 0), 4);
    EXPECT_EQ(ReadAll(h, 4, 3000), "back");
    Close(h);
    EXPECT_TRUE(durveltest::PeerClosed(peer, 3000));
    EXPECT_EQ(durveltest::AcceptWithin(listener, 400), -1);  // and no reconnecting
}

// A peer going away can leave its listening socket to the kernel, which
// still takes connections and bytes that nobody will read. The Telnet
// client acknowledges no write before the peer has answered its
// negotiation; once a peer answers, writes go.
TEST_F(PortTest, TelnetClientAcknowledgesNoWriteBeforeThePeerAnswers) {
    // This port number is listened on twice, with a gap in between, so it must remain available to
    // the test.
    const WORD port = WORD(testutil::KeptTcpPort());
    ASSERT_NE(port, 0);
    // Not passed to Keep, because the test closes it by hand below.
    int dying = durveltest::ListenOn(port);  // never accepts, never answers
    ASSERT_NE(Init({{u"DURVELNet", DWORD(4)},
                    {u"TCPHost", std::u16string(u"127.0.0.1")},
                    {u"TCPPort", DWORD(port)},
                    {u"EnableLog", DWORD(0)}}),
              0u);
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);  // the kernel completed the handshake
    // Each unacknowledged write gives up after 500 ms and returns 0 instead of blocking the test.
    Timeouts(h, {MAXDWORD, MAXDWORD, 100, 0, 500});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(COM_Write(h, "lost", 4), 0u);
    close(dying);  // the connection waiting in its queue is reset
    const DWORD down = GetTickCount();
    DWORD acknowledged = 0;
    testutil::WaitUntil(
        [&] {
            acknowledged += COM_Write(h, "lost", 4);
            return GetTickCount() - down >= 500;
        },
        3000, 20);
    EXPECT_EQ(acknowledged, 0u);

    // A peer that answers: the reconnect finds it and writes go.
    const int listener = Keep(durveltest::ListenOn(port));
    const int peer = Keep(durveltest::AcceptWithin(listener, 5000));
    ASSERT_GE(peer, 0);
    const std::string negotiation = durveltest::ReceiveSome(peer, 12, 3000);
    // The length 12 is needed because the text contains zero bytes; without it the string would
    // end after its first two bytes.
    EXPECT_EQ(negotiation, std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c\xff\xfd\x2c", 12));
    // The peer has received the negotiation but not answered it, so a connection alone is not yet
    // enough.
    EXPECT_EQ(COM_Write(h, "lost", 4), 0u);
    ASSERT_EQ(send(peer, "\xff\xfd\x2c\xff\xfb\x2c", 6, 0), 6);
    // The answer reaches the driver at some later moment, so the write is repeated until one is
    // taken whole.
    EXPECT_TRUE(testutil::WaitUntil([&] { return COM_Write(h, "sent", 4) == 4u; }, 3000, 20));
    std::string got;
    testutil::WaitUntil(
        [&] {
            // Asking for one byte returns after the first chunk, however long that is, or after 50
            // ms with nothing.
            got += durveltest::ReceiveSome(peer, 1, 50);
            return got.find("sent") != std::string::npos;
        },
        3000, 0);
    EXPECT_NE(got.find("sent"), std::string::npos);
    // Writes that returned 0 were not kept back and sent later either.
    EXPECT_EQ(got.find("lost"), std::string::npos);
}

TEST_F(PortTest, RawClientWithoutPeerRefusesAccessOpensOnly) {
    ASSERT_NE(Init({{u"DURVELNet", DWORD(1)},
                    {u"TCPHost", std::u16string(u"127.0.0.1")},
                    {u"TCPPort", DWORD(durveltest::FreePort())}}),
              0u);
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(GetLastError(), 1201u);
    // A handle without read or write access opens even though no peer can be reached.
    EXPECT_NE(Open(0), 0u);
}

TEST_F(PortTest, UdpTakesDatagramsOnlyFromItsPeer) {
    const WORD port = durveltest::FreePort();
    // Binds to the given loopback address, which becomes the source address of what the socket
    // sends. All sockets can use the same port number because their addresses differ.
    auto udp = [&](const char* address) {
        int s = Keep(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return s;
    };
    const int peer = udp("127.0.0.2"), stranger = udp("127.0.0.3");
    ASSERT_NE(Init({{u"DURVELNet", DWORD(16)}, {u"TCPHost", std::u16string(u"127.0.0.2")}, {u"TCPPort", DWORD(port)}}),
              0u);
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);
    sockaddr_in durvel{};
    durvel.sin_family = AF_INET;
    durvel.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &durvel.sin_addr);
    // The stranger sends first: if its datagram were taken, the four bytes read below would be
    // "evil".
    sendto(stranger, "evil", 4, 0, reinterpret_cast<sockaddr*>(&durvel), sizeof durvel);
    sendto(peer, "good", 4, 0, reinterpret_cast<sockaddr*>(&durvel), sizeof durvel);
    EXPECT_EQ(ReadAll(h, 4, 3000), "good");
    EXPECT_EQ(COM_Write(h, "datagram", 8), 8u);
    char buf[64];
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_EQ(std::string(buf, size_t(recv(peer, buf, sizeof buf, 0))), "datagram");
}

TEST_F(PortTest, RingsMasksAndTimeouts) {
    const WORD port = durveltest::FreePort();
    ASSERT_NE(Init({{u"TCPPort", DWORD(port)}, {u"PortIsShared", DWORD(1)}}), 0u);
    const DWORD_PTR a = Open(), b = Open(GENERIC_READ);
    ASSERT_TRUE(a && b);
    // Idle read with the default time-outs: nothing, after its time.
    char none[10];
    EXPECT_EQ(COM_Read(a, none, 10), 0u);

    const int client = Keep(durveltest::ConnectTo(port));
    ASSERT_GE(client, 0);
    send(client, "both", 4, 0);
    EXPECT_EQ(ReadAll(a, 4, 3000), "both");
    // Reading on one handle takes nothing from the other; each has a ring of its own.
    EXPECT_EQ(ReadAll(b, 4, 3000), "both");

    // A wait needs a mask; a new mask releases a wait with no events.
    DWORD events = 7, r = 0;
    EXPECT_FALSE(COM_IOControl(a, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<PBYTE>(&events), 4, &r));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DWORD mask = EV_RING;
    COM_IOControl(a, IOCTL_SERIAL_SET_WAIT_MASK, reinterpret_cast<PBYTE>(&mask), 4, nullptr, 0, nullptr);
    // Static, because a lambda used as a thread function cannot capture.
    static DWORD_PTR waiting;
    static DWORD seen;
    waiting = a;
    // A value the wait would not return, so the 0 checked below must have been written by the
    // request.
    seen = 99;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            DWORD rr;
            COM_IOControl(waiting, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<PBYTE>(&seen), 4, &rr);
            return 0;
        },
        nullptr, 0, nullptr);
    // The waiter is inside its request once it holds a call on the handle,
    // but may not wait yet: a mask set before its wait begins is the mask it
    // waits with, so the mask is set again until a set releases it.
    ASSERT_TRUE(testutil::WaitUntil([&] { return reinterpret_cast<OpenHandle*>(a)->calls.load() > 0; }, 3000));
    mask = EV_RXCHAR;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            COM_IOControl(a, IOCTL_SERIAL_SET_WAIT_MASK, reinterpret_cast<PBYTE>(&mask), 4, nullptr, 0, nullptr);
            // The 20 ms give a released waiter time to finish; if it has not, the mask is set once
            // more.
            return WaitForSingleObject(t, 20) == WAIT_OBJECT_0;
        },
        3000));
    CloseHandle(t);
    EXPECT_EQ(seen, 0u);
    send(client, "x", 1, 0);
    EXPECT_TRUE(COM_IOControl(a, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<PBYTE>(&events), 4, &r));
    EXPECT_EQ(events, DWORD(EV_RXCHAR));
    ReadAll(a, 1, 1000);
    ReadAll(b, 1, 1000);
}

// A TCP peer that sends faster than the application reads is held back
// while the ring is full, and every byte arrives in order.
TEST_F(PortTest, AFullRingHoldsATcpPeerBack) {
    const WORD port = durveltest::FreePort();
    ASSERT_NE(Init({{u"TCPPort", DWORD(port)}}), 0u);
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);
    const int client = Keep(durveltest::ConnectTo(port));
    ASSERT_GE(client, 0);
    std::string sent(1024 * 1024, 0);
    // Without i / 509 the pattern would repeat every 256 bytes, and a lost or doubled block of
    // that size would go unseen. With it, byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 13 + i / 509) & 0xFF);
    // Needs its own thread: send blocks once the buffers are full, and only the reads below free
    // them.
    std::thread writer([&] {
        for (size_t done = 0; done < sent.size();) {
            const ssize_t n = send(client, sent.data() + done, sent.size() - done, 0);
            if (n <= 0) break;
            done += size_t(n);
        }
    });
    // The application looks away until its ring is full, then reads.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Status(h).ComStat.cbInQue == 2048; }, 5000));
    const std::string got = ReadAll(h, sent.size(), 60000);
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte.
    EXPECT_TRUE(got == sent);
    EXPECT_FALSE(Status(h).Errors & CE_RXOVER);
}

// A datagram peer cannot be held: what finds the ring full is an overrun.
TEST_F(PortTest, ADatagramPeerThatFindsTheRingFullIsAnOverrun) {
    const WORD port = durveltest::FreePort();
    int peer = Keep(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_NE(Init({{u"DURVELNet", DWORD(16)}, {u"TCPHost", std::u16string(u"127.0.0.2")}, {u"TCPPort", DWORD(port)}}),
              0u);
    const DWORD_PTR h = Open();
    ASSERT_NE(h, 0u);
    sockaddr_in durvel = a;
    inet_pton(AF_INET, "127.0.0.1", &durvel.sin_addr);
    // The ring keeps its first 2048 bytes in order and reports the overrun;
    // it wraps for what follows.
    std::string big(3000, 0);
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('A' + i % 26);
    // Of these 3000 bytes the ring takes 2048 and the last 952 are lost.
    sendto(peer, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&durvel), sizeof durvel);
    EXPECT_TRUE(testutil::WaitUntil([&] { return Status(h).Errors & CE_RXOVER; }, 3000));
    // Reading 1500 of the 2048 bytes leaves 548 queued and 1500 free.
    EXPECT_EQ(ReadAll(h, 1500, 3000), big.substr(0, 1500));
    // Fills the free space exactly, 548 + 1500 = 2048, so nothing of this datagram is lost.
    sendto(peer, big.data(), 1500, 0, reinterpret_cast<sockaddr*>(&durvel), sizeof durvel);
    EXPECT_EQ(ReadAll(h, 548 + 1500, 3000), big.substr(1500, 548) + big.substr(0, 1500));
}

TEST_F(PortTest, ASecondWriterNeedsASharedPort) {
    ASSERT_NE(Init({{u"TCPPort", DWORD(durveltest::FreePort())}}), 0u);
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(GetLastError(), 12u);
    // Opening without access is allowed beside the writer, but such a handle may not change the
    // line settings, as the refused SET_DCB shows.
    const DWORD_PTR query = Open(0);
    ASSERT_NE(query, 0u);
    DCB dcb{};
    dcb.BaudRate = 300;
    EXPECT_FALSE(
        COM_IOControl(query, IOCTL_SERIAL_SET_DCB, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), 12u);
}

TEST_F(PortTest, ACtsHoldIsWaitedOutNotSpun) {
    const WORD port = durveltest::FreePort();
    // The peer shows DSR and DCD but not CTS.
    ASSERT_NE(Init({{u"TCPPort", DWORD(port)}, {u"LineOnConnect", DWORD(0xA0)}}), 0u);
    const DWORD_PTR h = Open();
    const int client = Keep(durveltest::ConnectTo(port));
    // 0xA0 is MS_DSR_ON (0x20) with MS_RLSD_ON (0x80); MS_CTS_ON (0x10) is absent.
    ASSERT_TRUE(testutil::WaitUntil([&] { return Modem(h) == (MS_DSR_ON | MS_RLSD_ON); }, 3000));
    DCB dcb{};
    DWORD r;
    // Reads the current settings first, so that only the CTS flow control changes.
    COM_IOControl(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &r);
    dcb.fOutxCtsFlow = 1;
    ASSERT_TRUE(COM_IOControl(h, IOCTL_SERIAL_SET_DCB, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, nullptr, 0, nullptr));
    Timeouts(h, {MAXDWORD, 0, 0, 0, 300});
    // The write waits out its 300 ms and takes no byte. The check for "free" at the end also shows
    // that "held" was not sent afterwards.
    EXPECT_EQ(COM_Write(h, "held", 4), 0u);
    // CTS comes on (a monitor's request): the hold ends and bytes go.
    COM_IOControl(h, 0x1B007C, reinterpret_cast<PBYTE>(1), 0, nullptr, 0, &r);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Modem(h) & MS_CTS_ON; }, 3000));
    Timeouts(h, {MAXDWORD, 0, 0, 0, 2000});
    EXPECT_EQ(COM_Write(h, "free", 4), 4u);
    EXPECT_EQ(durveltest::ReceiveSome(client, 4, 3000), "free");
}

// A port instance ended while its serial side still has signal, setting,
// data and open/close events on their way to the bridge: the bridge is
// destroyed only after the last of its callbacks, for every kind of bridge.
TEST_F(PortTest, EndingAPortWhileItsEventsArriveIsSafe) {
    struct Kind {
        DWORD mode;
        bool server;
    };
    // For the server modes the test connects to the port; for the client modes it listens and the
    // port connects. The ending depends on timing, so each mode gets twelve rounds.
    for (const Kind kind : {Kind{2, true}, Kind{8, true}, Kind{1, false}, Kind{4, false}}) {
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("mode " + std::to_string(kind.mode) + " round " + std::to_string(round));
            const WORD port = durveltest::FreePort();
            const int listener = kind.server ? -1 : Keep(durveltest::ListenOn(port));
            ASSERT_NE(Init({{u"DURVELNet", kind.mode},
                            {u"TCPHost", std::u16string(u"127.0.0.1")},
                            {u"TCPPort", DWORD(port)},
                            {u"EnableLog", DWORD(0)}}),
                      0u);
            const DWORD_PTR h = Open();
            ASSERT_NE(h, 0u);
            const int peer = Keep(kind.server ? durveltest::ConnectTo(port) : durveltest::AcceptWithin(listener, 3000));
            ASSERT_GE(peer, 0);
            // Writes wait at most 20 ms. In mode 4 the peer never answers the negotiation, so the
            // 40 writes of a round can take about 800 ms.
            Timeouts(h, {MAXDWORD, 0, 0, 0, 20});
            DCB dcb{};
            DWORD r = 0;
            COM_IOControl(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &r);
            for (int i = 0; i < 40; ++i) {
                for (DWORD code :
                     {IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_SET_RTS, IOCTL_SERIAL_CLR_DTR, IOCTL_SERIAL_CLR_RTS})
                    COM_IOControl(h, code, nullptr, 0, nullptr, 0, nullptr);
                // Alternates between two speeds so that each request really changes the setting.
                dcb.BaudRate = i % 2 ? 19200 : 9600;
                COM_IOControl(h, IOCTL_SERIAL_SET_DCB, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, nullptr, 0, nullptr);
                COM_Write(h, "event", 5);
            }
            // Follows the last write without a pause, while events can still be on their way. The
            // peer socket stays open until TearDown, so the ending comes from the port's side.
            Close(h);
            EXPECT_TRUE(COM_Deinit(m_device));
            // Keeps TearDown from ending the same device again.
            m_device = 0;
        }
    }
}

}  // namespace
