// The connect sequence of the PLC link against a scripted peer: the frames
// the link sends byte by byte, and the answers it accepts or refuses
// (confirm code, set-up length, packet header faults, answers in pieces).
#include "platform/platform.h"

#include "driver/s7mpi/S7PlcIo.h"
#include "platform/net/Winsock.h"
#include "tests/driver/common/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace s7mpi;
using Bytes = std::vector<uint8_t>;

namespace {

// Puts the four-byte packet header in front of a payload: version 3, a zero, then the total length
// with the high byte first. The length counts the header itself, so the 18 bytes of the confirm
// give 22, sent as 0x00 0x16.
Bytes Packet(const Bytes& payload) {
    Bytes p{3, 0, uint8_t((payload.size() + 4) >> 8), uint8_t(payload.size() + 4)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

const Bytes kConfirm = Packet(
    {0x11, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00, 0xC0, 0x01, 0x09, 0xC1, 0x02, 0x00, 0x00, 0xC2, 0x02, 0x04, 0x02});

// The template holds 23 bytes. A length of 22 cuts its last byte and 27 adds four zeros. Packet
// runs after the resize, so the header agrees with the changed length and the answer is wrong or
// right by its content alone.
Bytes SetupAnswer(size_t length) {
    Bytes a{0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00,
            0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
    a.resize(length, 0);
    return Packet(a);
}

// A peer that accepts one link, reads each frame the link sends and
// answers it with the next scripted reply, sent in the given pieces.
class Peer {
public:
    // Fill this before Start, because the serving thread reads it without a lock. An entry without
    // pieces still reads one request and sends nothing back.
    std::vector<std::vector<Bytes>> replies;  // per request: the pieces
    // Written by the serving thread, so read it after Join. The frames are kept without their
    // four-byte header.
    std::vector<Bytes> received;

    Peer() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Listening begins in the constructor, so a link that connects before the thread reaches
        // accept waits in the queue and is not refused.
        listen(m_listener, 1);
        int n = sizeof a;
        // The address was bound with port 0, which lets the system pick a free one; the chosen
        // port is read back here for the link.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() {
        if (m_thread.joinable()) m_thread.join();
        closesocket(m_listener);
        WSACleanup();
    }
    // The thread keeps a pointer to this object, so the peer must stay in place until it is
    // joined. Its accept waits without a time limit, so a started peer needs one incoming
    // connection before a join can return.
    void Start() {
        m_thread = std::thread([this] { Serve(); });
    }
    void Join() { m_thread.join(); }
    uint16_t port = 0;

private:
    void Serve() {
        SOCKET s = accept(m_listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        int on = 1;
        // Sends small pieces at once; otherwise TCP may hold a piece back and merge it with the
        // next.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        for (const std::vector<Bytes>& pieces : replies) {
            Bytes frame;
            // Ends the script early when the link has closed its side, as it may after refusing an
            // answer.
            if (!ReadPacket(s, frame)) break;
            received.push_back(frame);
            for (const Bytes& piece : pieces) {
                send(s, reinterpret_cast<const char*>(piece.data()), int(piece.size()), 0);
                // Shapes the stream into pieces; the outcome does not depend on it.
                Sleep(5);
            }
        }
        // Closing after the last reply is what gives the link the end of the stream in the
        // truncated and unanswered cases.
        closesocket(s);
    }
    // recv may deliver less than asked for, so the loop goes on until n bytes are there. An end of
    // stream or an error before that gives false.
    static bool ReadExactly(SOCKET s, uint8_t* p, size_t n) {
        while (n > 0) {
            int r = recv(s, reinterpret_cast<char*>(p), int(n), 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    static bool ReadPacket(SOCKET s, Bytes& frame) {
        uint8_t h[4];
        if (!ReadExactly(s, h, 4)) return false;
        frame.assign(size_t((h[2] << 8) | h[3]) - 4, 0);
        return ReadExactly(s, frame.data(), frame.size());
    }
    SOCKET m_listener;
    std::thread m_thread;
};

// Cuts b at the given sizes and adds the remainder as a last piece. The 22 bytes of the confirm
// with {2, 2} become 2, 2 and 18, which splits even the packet header. The sizes together must not
// exceed the length of b.
std::vector<Bytes> Pieces(const Bytes& b, std::initializer_list<size_t> sizes) {
    std::vector<Bytes> out;
    size_t at = 0;
    for (size_t n : sizes) {
        out.emplace_back(b.begin() + long(at), b.begin() + long(at + n));
        at += n;
    }
    out.emplace_back(b.begin() + long(at), b.end());
    return out;
}

class S7ConnectTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetDataRoot(folder.Host()); }
    void TearDown() override {
        ::unsetenv("SHMI_MPI_PORT");
        plat::SetDataRoot("");
    }
    testdrv::TestFolder folder;
};

TEST_F(S7ConnectTest, FramesAndAnswers) {
    struct Case {
        const char* name;
        std::vector<std::vector<Bytes>> replies;
        bool connects;
    } cases[] = {
        {"sound, in pieces of 2, 2 and the rest", {Pieces(kConfirm, {2, 2}), Pieces(SetupAnswer(23), {2, 2})}, true},
        {"longer set-up answer", {{kConfirm}, {SetupAnswer(27)}}, true},
        // The second answer arrives with the first, before its request: it
        // is kept for the next receive.
        {"both answers in one piece",
         {{[] {
              Bytes b = kConfirm;
              Bytes a = SetupAnswer(23);
              b.insert(b.end(), a.begin(), a.end());
              return b;
          }()},
          {}},
         true},
        {"not a confirm",
         {{[] {
             Bytes b = kConfirm;
             // Index 5 is the second byte behind the four-byte header. 0xE0 is the code the link's
             // own first frame carries at that place.
             b[5] = 0xE0;
             return b;
         }()}},
         false},
        {"set-up answer of 22 bytes", {{kConfirm}, {SetupAnswer(22)}}, false},
        {"version 2",
         {{[] {
             Bytes b = kConfirm;
             b[0] = 2;
             return b;
         }()}},
         false},
        {"length 0",
         {{[] {
             Bytes b = kConfirm;
             b[2] = b[3] = 0;
             return b;
         }()}},
         false},
        {"length below the header read",
         {{[] {
             Bytes b = kConfirm;
             b[2] = 0;
             // A total length of 5 leaves one byte after the packet header, although 18 follow.
             b[3] = 5;
             return b;
         }()}},
         false},
        {"length beyond the buffer",
         {{[] {
             Bytes b = kConfirm;
             // 0x012C announces 300 bytes, while the packet has 22.
             b[2] = 0x01;
             b[3] = 0x2C;
             return b;
         }()}},
         false},
        {"truncated confirm, then the end", {{Bytes(kConfirm.begin(), kConfirm.begin() + 9)}}, false},
        {"no answer, then the end", {{}}, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own peer and with it its own port, so the variable for the port has
        // to be set again before the link is made.
        Peer peer;
        peer.replies = c.replies;
        peer.Start();
        ::setenv("SHMI_MPI_PORT", std::to_string(peer.port).c_str(), 1);
        S7PlcIo link(shmi_driver_lib::SettingsMap{{"MPIDriverSettings.LocalDeviceID", "0"},
                                                  {"DeviceStationSettings.RemoteDeviceID", "4"},
                                                  {"Name.GenericRxTimeout", "3000"}});
        EXPECT_EQ(link.Connect(), c.connects) << c.name;
        // Disconnect comes before Join, as the peer may still be waiting in recv for another
        // frame.
        link.Disconnect();
        peer.Join();
        ASSERT_GE(peer.received.size(), 1u) << c.name;
        EXPECT_EQ(peer.received[0], (Bytes{0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC1, 0x02, 0x00, 0x00, 0xC2, 0x02,
                                           0x04, 0x02, 0xC0, 0x01, 0x09}))
            << c.name;
        // The peer reads a second frame just in the cases with two reply entries. In the others
        // the size stays 1 and this check is skipped.
        if (peer.received.size() > 1) {
            EXPECT_EQ(peer.received[1], (Bytes{0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08,
                                               0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}))
                << c.name;
        }
    }
}

}  // namespace
