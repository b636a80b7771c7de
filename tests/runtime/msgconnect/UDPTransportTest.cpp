// The UDP transport: two messengers in this process, a relay between them
// that loses, repeats and cuts datagrams, hostile datagrams, the frame size
// limit, modes and multicast options, and a messenger in a child process
// that dies.
#include "platform/platform.h"

#include "runtime/msgconnect/MCUDPTransport.h"
#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs UDP transports against each other and against hand-made datagrams, all on loopback. A
// UDPStation bundles messenger, transport and queue. Start activates the transport, after which
// Address can name the port the system gave, and Serve lets an owner thread dispatch incoming
// messages to the handler. RawSocket and Frame speak the wire format without a transport, Relay
// sits in front of a station and alters what passes, and UDPChild runs this same program again as
// a station in another process, which uses the environment declared here.
extern char** environ;

using namespace MsgConnect;
using namespace mctest;

namespace {

// The queue callback holds a pointer to the station, so a station must stay where it was built.
// Set the handler before Serve, because the owner thread reads it without a lock.
struct UDPStation {
    MCMessenger messenger;
    MCUDPTransport transport;
    MCQueue queue;
    std::function<void(MCMessage*, bool&)> handler;
    std::atomic<int> handled{0};
    // Manual reset, so once set it stays set for both the loop's own check and the wait inside
    // WaitForMessages.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner;

    explicit UDPStation(uint32_t mode = 0) {
        transport.m_port = 0;
        // Mode 0 both sends and receives, 1 only receives and 2 only sends.
        transport.m_mode = mode;
        transport.SetBindAddress("127.0.0.1");
        queue.SetName("MSQ");
        queue.m_onUnhandled = [](void* self, MCQueue*, MCMessage* m, bool& done) {
            auto* s = static_cast<UDPStation*>(self);
            // Counted before the handler runs, so a test that sees the count go up cannot assume
            // the handler has finished.
            ++s->handled;
            if (s->handler) s->handler(m, done);
        };
        queue.m_unhandledUserData = this;
        queue.SetMessenger(&messenger);
        messenger.SetHousekeepingInterval(20);
        transport.SetMessenger(&messenger);
    }
    void Start() { transport.SetActive(true); }
    void Serve() {
        owner = std::thread([this] {
            while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
                messenger.WaitForMessages(2, stop, nullptr);
                messenger.DispatchMessages();
            }
        });
    }
    // The owner thread is joined first, so nothing dispatches while the transport and the queue
    // are taken apart. The event is closed last because that thread waits on it.
    ~UDPStation() {
        SetEvent(stop);
        if (owner.joinable()) owner.join();
        transport.SetActive(false);
        queue.SetMessenger(nullptr);
        transport.SetMessenger(nullptr);
        CloseHandle(stop);
    }
    // Port 0 stands for the station's own port, known only after Start; another port sends the
    // request through a relay.
    std::string Address(uint32_t port = 0) const {
        return "UDP:127.0.0.1:" + std::to_string(port ? port : transport.m_port) + "|MSQ";
    }
};

// Answers with Param1 + 1 and the text behind "echo ". The new text is built before the old block
// is freed, because it is read from that block.
void Echo(MCMessage* m, bool& handled) {
    m->Result = m->Param1 + 1;
    const std::string text = "echo " + TextOf(*m);
    free(m->Data);
    SetText(*m, text);
    handled = true;
}

// Gives 0 when nothing was thrown, so a test can compare the result with an error code directly.
// Exceptions of other types pass through.
int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EMCError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// A datagram socket of the test's own on 127.0.0.1.
struct RawSocket {
    MCStdSocket socket;
    RawSocket() {
        socket.Create(skDatagram, true);
        socket.SetLocalAddress("127.0.0.1");
        socket.SetLocalPort(0);
        socket.Bind();
    }
    uint16_t Port() const { return socket.LocalPort(); }
    void SendTo(uint16_t port, const void* data, size_t n) {
        int sent = 0;
        socket.SendTo(data, int(n), "127.0.0.1", port, sent);
    }
    // One datagram within the time, or none.
    bool Receive(std::vector<uint8_t>& out, DWORD ms) {
        if (plat::WaitSocket(socket.Handle(), false, ms) != 1) return false;
        // 2048 bytes are well above what a station sends, so a datagram is not cut here; the
        // vector then shrinks to what arrived.
        out.resize(2048);
        int got = 0;
        std::string host;
        uint16_t port = 0;
        if (socket.ReceiveFrom(out.data(), int(out.size()), got, host, port) != 0) return false;
        out.resize(size_t(got));
        return true;
    }
};

// Passes datagrams from its port to a target port, through a rule that
// can drop, repeat or cut them.
struct Relay {
    RawSocket in;
    std::atomic<bool> stop{false};
    // Maps one datagram to those to send on: an empty list drops it, two entries repeat it. It
    // runs on the relay's thread.
    std::function<std::vector<std::vector<uint8_t>>(std::vector<uint8_t>)> rule;
    std::thread thread;
    // Relays one way only. Answers do not come back through it, because the frame's route text
    // names the sender's own port and a station answers there. The 50 ms receive limit lets the
    // loop notice the stop flag soon.
    Relay(uint16_t target, decltype(rule) r) : rule(std::move(r)) {
        thread = std::thread([this, target] {
            std::vector<uint8_t> d;
            while (!stop)
                if (in.Receive(d, 50))
                    for (auto& out : rule(d)) in.SendTo(target, out.data(), out.size());
        });
    }
    ~Relay() {
        stop = true;
        thread.join();
    }
};

// A hand-made station frame for the hostile datagrams.
std::vector<uint8_t> Frame(const std::string& route, const MCMessageEnvelope& e, int seal = 0,
                           const std::string& destination = "") {
    // Builds a 24-byte head, the header part and the envelope header. The header part is the route
    // with a zero byte, one more zero byte, and three strings, each behind a 4-byte length: an
    // empty one, the destination and the queue name. No message data is appended, whatever
    // DataSize says.
    MCMemStream body;
    WriteEnvelopeHeader(&e, &body);
    // Zero-filled, so the head words not set below stay 0.
    std::vector<uint8_t> f(kFrameHeaderSize);
    memcpy(f.data(), "EIDP", 4);
    // The 14 are the two zero bytes and three lengths of 4. A 15-character route, no destination
    // and "MSQ" give 14 + 15 + 0 + 3 = 32.
    const uint32_t headerLength =
        14 + uint32_t(route.size()) + uint32_t(destination.size()) + uint32_t(strlen(e.QueueName));
    PutU32(&f[16], uint32_t(seal));
    PutU32(&f[20], headerLength);
    f.insert(f.end(), route.begin(), route.end());
    f.push_back(0);
    f.push_back(0);
    for (const std::string& s : {std::string(), destination, std::string(e.QueueName)}) {
        uint8_t n[4];
        PutU32(n, uint32_t(s.size()));
        f.insert(f.end(), n, n + 4);
        f.insert(f.end(), s.begin(), s.end());
    }
    f.insert(f.end(), body.Data(), body.Data() + body.GetSize());
    // The total length goes in last, when the size is known.
    PutU32(&f[4], uint32_t(f.size()));
    return f;
}

}  // namespace

TEST(UDPTransport, RequestsBetweenTwoMessengersOfOneProcess) {
    // Each transport gets its own transformer objects, declared before the stations so that they
    // are destroyed after them.
    MCCRC32Sealing crcA, crcB;
    MCZLibCompression zlibA, zlibB;
    UDPStation server, client;
    server.transport.SetSealing(&crcA);
    server.transport.SetCompression(&zlibA);
    client.transport.SetSealing(&crcB);
    client.transport.SetCompression(&zlibB);
    server.handler = Echo;
    server.Start();
    client.Start();
    server.Serve();
    ASSERT_NE(server.transport.m_port, 0u) << "the port the system gave is written back";
    for (uint32_t i = 1; i <= 3; ++i) {
        MCMessage m;
        m.Param1 = i;
        // Asks for the reply's data too. After the call m.Data is the reply's text, which the test
        // frees.
        m.ReplyData = 1;
        SetText(m, "hello " + std::to_string(i));
        uint32_t result = 0;
        // 1 means answered and 0 means timed out; requests that cannot be sent throw instead.
        ASSERT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 3000, 1, 0, &result), 1);
        EXPECT_EQ(result, i + 1);
        EXPECT_EQ(TextOf(m), "echo hello " + std::to_string(i));
        free(m.Data);
    }
    EXPECT_EQ(client.transport.PendingCount(), 0);
}

TEST(UDPTransport, AFrameOfAtMost512Bytes) {
    UDPStation server, client;
    server.handler = Echo;
    server.Start();
    client.Start();
    server.Serve();
    // The frame: its 24-byte head, the route text, 14 bytes, the queue name,
    // the 128-byte envelope header and the data.
    const std::string route = "127.0.0.1:" + std::to_string(client.transport.m_port);
    // With a 15-character route this is 512 - 24 - 14 - 15 - 3 - 128 = 328 data bytes. The route
    // holds the client's port, so the room for data changes with the number of its digits.
    const uint32_t fits = kUDPMaxDatagram - kFrameHeaderSize - 14 - uint32_t(route.size()) - 3 - kEnvelopeHeaderSize;
    MCMessage m;
    SetText(m, std::string(fits, 'x'));
    uint32_t result = 0;
    EXPECT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 3000, 1, 0, &result), 1);
    free(m.Data);
    MCMessage big;
    SetText(big, std::string(fits + 1, 'x'));
    // One byte more is refused in the sending call itself, so the server's count stays at 1.
    EXPECT_EQ(
        ErrorOf([&] { client.messenger.SendMessageTimeout(server.Address().c_str(), &big, 3000, 1, 0, nullptr); }), 52);
    free(big.Data);
    EXPECT_EQ(server.handled, 1);
}

TEST(UDPTransport, LostRepeatedAndCutDatagrams) {
    UDPStation server, client;
    server.handler = Echo;
    server.Start();
    client.Start();
    server.Serve();
    // The handled number is how often the server's handler runs. The transport does not filter out
    // repeats: the repeated request is handled twice, and the client is satisfied with one reply.
    struct Case {
        const char* what;
        std::function<std::vector<std::vector<uint8_t>>(std::vector<uint8_t>)> rule;
        bool replied;
        int handled;
    } cases[] = {
        {"lost", [](std::vector<uint8_t>) { return std::vector<std::vector<uint8_t>>{}; }, false, 0},
        {"repeated",
         [](std::vector<uint8_t> d) {
             return std::vector<std::vector<uint8_t>>{d, d};
         },
         true, 2},
        {"cut",
         [](std::vector<uint8_t> d) {
             // The frame names its own total length, so a datagram 7 bytes shorter no longer
             // matches, nor does one with a byte added.
             d.resize(d.size() - 7);
             return std::vector<std::vector<uint8_t>>{d};
         },
         false, 0},
        {"grown",
         [](std::vector<uint8_t> d) {
             d.push_back(0);
             return std::vector<std::vector<uint8_t>>{d};
         },
         false, 0},
    };
    for (const Case& c : cases) {
        // Can be reset while the server runs, because the previous case waited for its count to be
        // reached.
        server.handled = 0;
        Relay relay(uint16_t(server.transport.m_port), c.rule);
        MCMessage m;
        m.Param1 = 4;
        uint32_t result = 0;
        const DWORD start = GetTickCount();
        // A send that must fail waits a short time; one that is answered
        // has room for a loaded machine.
        const int r = client.messenger.SendMessageTimeout(server.Address(relay.in.Port()).c_str(), &m,
                                                          c.replied ? 10000 : 400, 1, 0, &result);
        EXPECT_EQ(r, c.replied ? 1 : 0) << c.what;
        if (!c.replied) {
            EXPECT_LT(GetTickCount() - start, 3000u) << c.what;
        }
        if (c.replied) {
            EXPECT_EQ(result, 5u);
        }
        // Polled because the reply to the first copy can arrive before the second copy has been
        // handled.
        EXPECT_TRUE(testutil::WaitUntil([&] { return server.handled == c.handled; }, 2000)) << c.what;
        free(m.Data);
        // A repeated reply finds nothing to match and is dropped.
        EXPECT_TRUE(testutil::WaitUntil([&] { return client.transport.PendingCount() == 0; }, 2000)) << c.what;
    }
}

TEST(UDPTransport, HostileDatagramsAreDropped) {
    UDPStation server;
    server.handler = Echo;
    server.Start();
    server.Serve();
    RawSocket peer;
    const std::string route = "127.0.0.1:" + std::to_string(peer.Port());
    MCMessageEnvelope e;
    e.State = esQueued;
    // Asks for an answer, so that the silence checked below means something: the unchanged frame
    // would be answered.
    e.ReplyExpected = 1;
    e.SetQueueName("MSQ");
    e.Message.Param1 = 7;
    const std::vector<uint8_t> good = Frame(route, e);
    // Changes a copy, so each case differs from the good frame in one point only.
    auto with = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> d = good;
        change(d);
        return d;
    };
    // The envelope names 1000 bytes of data while the frame carries none. It goes back to 0
    // afterwards because the table below builds more frames from the same envelope.
    e.Message.DataSize = 1000;
    const std::vector<uint8_t> shortData = Frame(route, e);
    e.Message.DataSize = 0;
    // A broken address part costs the message its route, not its delivery:
    // it is handled, but no answer can go out.
    const struct {
        const char* what;
        std::vector<uint8_t> datagram;
        int handled;
    } cases[] = {
        {"larger than any station sends", std::vector<uint8_t>(600, 'E'), 0},
        {"shorter than a frame head", std::vector<uint8_t>(good.begin(), good.begin() + 10), 0},
        {"another signature", with([](std::vector<uint8_t>& d) { d[0] = 'X'; }), 0},
        {"a header longer than the datagram", with([](std::vector<uint8_t>& d) { PutU32(&d[20], 0xFFFFFFF0u); }), 0},
        {"a transformer it does not have", Frame(route, e, 3), 0},
        {"less data than it names", shortData, 0},
        {"a destination elsewhere while forwarding is off", Frame(route, e, 0, "UDP:127.0.0.1:9"), 0},
        {"a string past the header's end",
         with([&](std::vector<uint8_t>& d) { PutU32(&d[kFrameHeaderSize + route.size() + 2], 0x7FFFFFFFu); }), 1},
    };
    // A running total, as the server's count is not reset between cases.
    int handled = 0;
    for (const auto& c : cases) {
        peer.SendTo(uint16_t(server.transport.m_port), c.datagram.data(), c.datagram.size());
        handled += c.handled;
        std::vector<uint8_t> answer;
        // Waiting out the 150 ms also gives the server time to take the datagram before its count
        // is compared.
        EXPECT_FALSE(peer.Receive(answer, 150)) << c.what;
        EXPECT_TRUE(testutil::WaitUntil([&] { return server.handled == handled; }, 1000)) << c.what;
    }
    // The receiver goes on: the frame as it should be is answered.
    peer.SendTo(uint16_t(server.transport.m_port), good.data(), good.size());
    std::vector<uint8_t> answer;
    ASSERT_TRUE(peer.Receive(answer, 3000));
    ASSERT_GE(answer.size(), kFrameHeaderSize);
    EXPECT_EQ(GetU32(&answer[4]), answer.size());
}

// The source is the datagram's host too, also for a route that names no
// host or port at all (no answer can go to such a one).
TEST(UDPTransport, RepliesGoToTheHostTheDatagramCameFrom) {
    UDPStation server;
    // The handler adds sources on the owner thread while the test reads them on its own.
    std::mutex lock;
    std::vector<std::string> sources;
    server.handler = [&](MCMessage* m, bool& handled) {
        char source[256] = {};
        server.messenger.GetMessageSource(m, source, sizeof source);
        {
            std::lock_guard<std::mutex> guard(lock);
            sources.push_back(source);
        }
        Echo(m, handled);
    };
    server.Start();
    server.Serve();
    RawSocket peer;
    MCMessageEnvelope e;
    e.State = esQueued;
    e.ReplyExpected = 1;
    e.SetQueueName("MSQ");
    // Neither host is where the peer is, yet the answer reaches it: the host is taken from the
    // datagram, the port from the route text.
    for (const std::string host : {"0.0.0.0", "10.1.2.3"}) {
        const std::vector<uint8_t> request = Frame(host + ":" + std::to_string(peer.Port()), e);
        peer.SendTo(uint16_t(server.transport.m_port), request.data(), request.size());
        std::vector<uint8_t> answer;
        EXPECT_TRUE(peer.Receive(answer, 3000)) << host;
    }
    // Without a colon there is no port, so the source ends in ":0". The test waits for the count
    // because no answer will come.
    const std::vector<uint8_t> hostless = Frame("2130706433", e);
    peer.SendTo(uint16_t(server.transport.m_port), hostless.data(), hostless.size());
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.handled == 3; }, 3000));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0], "UDP:127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_EQ(sources[1], "UDP:127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_EQ(sources[2], "UDP:127.0.0.1:0");
}

TEST(UDPTransport, ForwardingPassesAFrameOnUnchanged) {
    UDPStation relay, target;
    relay.transport.m_allowForwarding = true;
    target.handler = Echo;
    relay.Start();
    target.Start();
    relay.Serve();
    target.Serve();
    RawSocket peer;
    MCMessageEnvelope e;
    e.State = esQueued;
    e.SetQueueName("MSQ");
    e.Message.MsgCode = 31;
    // The destination names the target's transport and the queue "MSQ" exists on both stations, so
    // a relay count of 0 shows that the destination decides, not the queue name.
    const std::vector<uint8_t> f = Frame("127.0.0.1:" + std::to_string(peer.Port()), e, 0,
                                         "UDP:127.0.0.1:" + std::to_string(target.transport.m_port));
    peer.SendTo(uint16_t(relay.transport.m_port), f.data(), f.size());
    EXPECT_TRUE(testutil::WaitUntil([&] { return target.handled == 1; }, 3000));
    EXPECT_EQ(relay.handled, 0);
}

TEST(UDPTransport, TransformersMustMatch) {
    MCCRC32Sealing crc;
    UDPStation server, client;
    client.transport.SetSealing(&crc);
    server.handler = Echo;
    server.Start();
    client.Start();
    server.Serve();
    MCMessage m;
    // The server has no sealing, so it drops the sealed frame without a word. The client learns
    // nothing of the reason and ends with its time-out.
    EXPECT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 300, 1, 0, nullptr), 0);
    EXPECT_EQ(server.handled, 0);
}

TEST(UDPTransport, AddressesAndModes) {
    UDPStation client;
    client.Start();
    MCMessage m;
    // These break the form of an address: no bar, no host, an empty queue name, a path for a host.
    // They give error 5, while the well-formed address without a port below gives 204.
    for (const char* bad : {"UDP:nobar", "UDP:|MSQ", "UDP:127.0.0.1:9|", "UDP:/path|MSQ"})
        EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout(bad, &m, 1000, 1, 0, nullptr); }), 5) << bad;
    EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout("UDP:127.0.0.1|MSQ", &m, 1000, 1, 0, nullptr); }), 204);

    UDPStation receiveOnly(1), sendOnly(2);
    receiveOnly.Start();
    sendOnly.Start();
    EXPECT_NE(receiveOnly.transport.Receiver(), nullptr);
    EXPECT_EQ(receiveOnly.transport.Sender(), nullptr);
    // Which error is left open; what matters is that the call fails at once and leaves nothing
    // pending.
    EXPECT_NE(
        ErrorOf([&] { receiveOnly.messenger.SendMessageTimeout(client.Address().c_str(), &m, 300, 1, 0, nullptr); }),
        0);
    EXPECT_EQ(receiveOnly.transport.PendingCount(), 0) << "a receive-only transport queues nothing";
    EXPECT_EQ(sendOnly.transport.Receiver(), nullptr) << "no receiving socket";
    EXPECT_NE(sendOnly.transport.Sender(), nullptr);
}

TEST(UDPTransport, AWithdrawnMessageIsMarkedOnlyWithASender) {
    // Send-only: the sender thread keeps the mark; receive-only: no sender.
    for (uint32_t mode : {2u, 1u}) {
        UDPStation s(mode);
        s.Start();
        // The first two get ids of their own and the third keeps none. Marks go by message id, so
        // marking one envelope must not show on another.
        MCMessageEnvelope e, other, unnamed;
        e.Message.MsgID = NewMessageId();
        other.Message.MsgID = NewMessageId();
        s.transport.MarkMessage(&e);
        EXPECT_EQ(s.transport.IsMarkedMessage(&e), mode == 2) << mode;
        EXPECT_FALSE(s.transport.IsMarkedMessage(&other)) << mode;
        s.transport.MarkMessage(&unnamed);
        EXPECT_FALSE(s.transport.IsMarkedMessage(&unnamed)) << "an envelope without an id is never marked";
    }
}

TEST(UDPTransport, DeactivationFailsWhatIsQueued) {
    // Send-only and facing a bound but silent socket, so no reply can complete the requests before
    // the transport is deactivated.
    UDPStation client(2);
    client.Start();
    RawSocket silent;
    std::atomic<int> errors{0}, code51{0};
    // Carries both counters through the callback's single user value. It has to live until the
    // error callbacks have run, which the last wait ensures.
    struct Out {
        std::atomic<int>*errors, *code51;
    } out{&errors, &code51};
    auto onError = [](uintptr_t u, MCMessage*, int code) {
        auto* o = reinterpret_cast<Out*>(u);
        ++*o->errors;
        if (code == 51) ++*o->code51;
    };
    for (int i = 0; i < 2; ++i) {
        MCMessage m;
        client.messenger.SendMessageCallback(("UDP:127.0.0.1:" + std::to_string(silent.Port()) + "|MSQ").c_str(), &m, 0,
                                             [](uintptr_t, MCMessage*) {}, nullptr, onError, uintptr_t(&out));
    }
    ASSERT_TRUE(testutil::WaitUntil([&] { return client.transport.PendingCount() == 2; }, 2000));
    // Empties the pending list at once, but the error callbacks run only when this thread
    // dispatches, as the station has no owner thread here.
    client.transport.SetActive(false);
    EXPECT_EQ(client.transport.PendingCount(), 0);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            client.messenger.DispatchMessages();
            return errors == 2;
        },
        3000));
    // Both requests fail with the same code, 51, not with a time-out.
    EXPECT_EQ(code51, 2);
}

TEST(UDPTransport, MulticastOptions) {
    UDPStation station;
    // The third part is the time to live and the fourth the loopback switch, as the socket options
    // read below confirm.
    station.transport.m_multicast.AddCopy("239.1.2.3|127.0.0.1|4|0");
    try {
        station.Start();
    } catch (const EMCError& e) {
        GTEST_SKIP() << "no multicast on this host's loopback (" << e.ErrorCode << ")";
    }
    ASSERT_NE(station.transport.Sender(), nullptr);
    const SOCKET s = station.transport.Sender()->Socket()->Handle();
    // Both start with values other than the expected 4 and 0, so a call that writes nothing would
    // be noticed.
    int ttl = 0, loop = 1, n = sizeof(int);
    ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<char*>(&ttl), &n), 0);
    // getsockopt overwrites the length, so it is set again before the second call.
    n = sizeof(int);
    ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<char*>(&loop), &n), 0);
    EXPECT_EQ(ttl, 4);
    EXPECT_EQ(loop, 0);
    MCMulticastEntry entry;
    EXPECT_FALSE(ParseMulticastEntry("239.1.2.3", entry));
}

// Two processes.

namespace {

// Child mode: a UDP station that writes its port to the parent's pipe;
// code 999 ends it, 998 kills it without a reply.
struct UDPChildMode : testing::Environment {
    // Runs in every process of this program before its first test. Without the variable it returns
    // at once and the tests follow; in the child it never returns, since each path ends in _exit,
    // so the child runs no tests.
    void SetUp() override {
        const char* pipeFd = std::getenv("SHMI_MC_UDP_CHILD");
        if (!pipeFd) return;
        auto* station = new UDPStation;
        // Static so that the handler can set it without a capture.
        static std::atomic<bool> quit{false};
        station->handler = [](MCMessage* m, bool& handled) {
            // Ends the process inside the handler, before a result is set, so the sender gets no
            // reply. The exit code 3 tells this end from a failed pipe write, which gives 4.
            if (m->MsgCode == 998) _exit(3);
            if (m->MsgCode == 999) quit = true;
            m->Result = m->Param1 + 1000;
            handled = true;
        };
        station->Start();
        const uint16_t port = uint16_t(station->transport.m_port);
        const int fd = atoi(pipeFd);
        // The raw two bytes are enough, as both ends are the same program on the same machine.
        // Writing after Start also tells the parent that the station is ready.
        if (write(fd, &port, sizeof port) != sizeof port) _exit(4);
        close(fd);
        while (!quit) {
            station->messenger.WaitForMessages(2, nullptr, nullptr);
            station->messenger.DispatchMessages();
        }
        // Gives the reply to the last message up to 2 seconds to leave before the process ends.
        testutil::WaitUntil([&] { return station->transport.PendingCount() == 0; }, 2000);
        _exit(0);
    }
};
// Registered while globals are initialised, before the tests run. The framework takes over the
// object and deletes it.
[[maybe_unused]] testing::Environment* const g_udpChild = testing::AddGlobalTestEnvironment(new UDPChildMode);

struct UDPChild {
    pid_t pid = -1;
    int status = -1;
    uint16_t port = 0;
    UDPChild() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        // The child inherits the pipe under the same number, because pipe() does not mark its ends
        // to be closed on exec.
        env.push_back("SHMI_MC_UDP_CHILD=" + std::to_string(fds[1]));
        // Filled in a second loop, once env has stopped growing, since the pointers lead into its
        // strings.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
        // The parent has to drop its copy of the write end. Otherwise a child that dies early
        // would not end the pipe, and the poll would last its full 10 seconds.
        close(fds[1]);
        pollfd p = {fds[0], POLLIN, 0};
        // If the child fails to start or sends no port, port stays 0 and the test stops at its
        // first check.
        if (pid > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &port, sizeof port) != sizeof port) port = 0;
        close(fds[0]);
    }
    int Exit(DWORD ms = 10000) {
        testutil::WaitUntil([&] { return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid; }, ms);
        // The initial status of -1 does not read as a normal exit, so a child still running after
        // the time also gives -1, and the destructor then kills it.
        if (!WIFEXITED(status)) return -1;
        // Forgets the reaped process, so that the destructor does not signal a number the system
        // may have given to another.
        pid = -1;
        return WEXITSTATUS(status);
    }
    ~UDPChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            // Collects the killed child so that it does not stay behind as a zombie.
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Address() const { return "UDP:127.0.0.1:" + std::to_string(port) + "|MSQ"; }
};

}  // namespace

TEST(UDPTransport, RequestsToAMessengerInAnotherProcessThatDies) {
    UDPChild child;
    ASSERT_NE(child.port, 0);
    UDPStation client;
    client.Start();
    MCMessage m;
    m.Param1 = 5;
    uint32_t result = 0;
    ASSERT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &m, 3000, 1, 0, &result), 1);
    // The child answers Param1 + 1000, so 1005 shows that the reply came from it and not from an
    // Echo handler, which would give 6.
    EXPECT_EQ(result, 1005u);
    // It dies while it handles the next one: nothing answers, and the
    // request ends with its time-out.
    MCMessage fatal;
    fatal.MsgCode = 998;
    const DWORD start = GetTickCount();
    EXPECT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &fatal, 800, 1, 0, nullptr), 0);
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ(child.Exit(), 3);
    EXPECT_TRUE(testutil::WaitUntil([&] { return client.transport.PendingCount() == 0; }, 2000));
}
