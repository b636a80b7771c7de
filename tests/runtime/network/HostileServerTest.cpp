// The network client against servers that are not what they seem: one that
// accepts and never answers, one that answers garbage, one that closes each
// connection after the log-on. The variable shows the failure, the log tells
// it once, the client neither floods the peer with connections nor grows its
// queues, and its stop keeps its bound.
#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/TestPorts.h"

#include "platform/net/Winsock.h"
#include "runtime/msgconnect/MCSocketTransport.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nettest::CFakeProject;
using nettest::PageLines;
using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {

const char16_t kVariables[] = u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"
                              u"<Variable><Name Type=\"7\" AreaType=\"1\">LevelCopy</Name></Variable>";

enum class Mode { Silent, Garbage, LogOnOnly };

// Knows the password the client logs on with.
class CPasswordProject : public CFakeProject {
public:
    bool GetUserPassword(const CString& name, CString& password) override {
        auto it = users.find(std::u16string(name.GetString()));
        if (it == users.end()) return false;
        password = it->second.password;
        return true;
    }
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One whole frame at the front of a stream (its bytes moved to unit), or
// nothing yet; code is the envelope's message code, 0 for none (the
// transformer negotiation, a poll without a body).
bool TakeFrame(std::vector<uint8_t>& stream, std::vector<uint8_t>& unit, uint32_t& code) {
    if (stream.size() < 8) return false;
    const uint32_t length = U32At(stream, 4);
    if (length < 8 || stream.size() < length) return false;
    unit.assign(stream.begin(), stream.begin() + length);
    stream.erase(stream.begin(), stream.begin() + length);
    code = 0;
    if (length >= 24) {
        const size_t at = 24 + size_t(U32At(unit, 20));
        if (at + 108 <= length) code = U32At(unit, at + 104);
    }
    return true;
}

bool SendAll(SOCKET s, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const int n = send(s, reinterpret_cast<const char*>(data + at), int(size - at), 0);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// A listener on a port of its own that plays the server of a mode; for
// LogOnOnly it passes the connection through to a real server until that
// has answered a log-on, and closes a connection that asks anything else.
class HostileServer {
public:
    HostileServer(Mode mode, uint16_t realPort) : m_mode(mode), m_realPort(realPort) {
        WSADATA data;
        WSAStartup(0x0202, &data);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        a.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 64);
        int size = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }
    ~HostileServer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_connections) t.join();
        closesocket(m_listen);
    }
    uint16_t port = 0;
    std::atomic<int> accepted{0};

private:
    void Accept() {
        while (!m_stop) {
            plat::SocketWait w = {m_listen, true, false, false, false, false, false};
            if (plat::WaitSockets(&w, 1, 50) <= 0 || !w.readable) continue;
            const SOCKET s = accept(m_listen, nullptr, nullptr);
            if (s == INVALID_SOCKET) continue;
            ++accepted;
            m_connections.emplace_back([this, s] { Serve(s); });
        }
    }
    SOCKET Upstream() {
        const SOCKET u = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        a.sin_port = htons(m_realPort);
        if (connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            closesocket(u);
            return INVALID_SOCKET;
        }
        return u;
    }
    void Serve(SOCKET s) {
        SOCKET up = m_mode == Mode::LogOnOnly ? Upstream() : INVALID_SOCKET;
        std::vector<uint8_t> fromClient, fromServer, unit;
        uint8_t buffer[4096];
        unsigned seed = 12345;
        bool open = m_mode != Mode::LogOnOnly || up != INVALID_SOCKET;
        while (open && !m_stop) {
            plat::SocketWait w[2] = {{s, true, false, false, false, false, false},
                                     {up, true, false, false, false, false, false}};
            const int ready = plat::WaitSockets(w, up == INVALID_SOCKET ? 1 : 2, 50);
            if (ready <= 0) continue;
            if (w[0].readable) {
                const int n = recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
                if (n <= 0) break;
                if (m_mode == Mode::Garbage) {
                    // Bytes that are no frame, and a prefix that promises more
                    // than any station sends.
                    uint8_t junk[64];
                    for (uint8_t& b : junk) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
                    memcpy(junk, "EIDP\xff\xff\xff\x7f", 8);
                    if (!SendAll(s, junk, sizeof junk)) break;
                } else if (m_mode == Mode::LogOnOnly) {
                    fromClient.insert(fromClient.end(), buffer, buffer + n);
                    uint32_t code = 0;
                    while (open && TakeFrame(fromClient, unit, code)) {
                        if (code != 0 && code != 1001)
                            open = false;  // nothing but a log-on is served
                        else
                            open = SendAll(up, unit.data(), unit.size());
                    }
                }
            }
            if (open && up != INVALID_SOCKET && w[1].readable) {
                const int n = recv(up, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
                if (n <= 0) break;
                fromServer.insert(fromServer.end(), buffer, buffer + n);
                uint32_t code = 0;
                while (open && TakeFrame(fromServer, unit, code)) {
                    open = SendAll(s, unit.data(), unit.size());
                    if (code == 1001) open = false;  // the log-on is answered: gone
                }
            }
        }
        if (up != INVALID_SOCKET) closesocket(up);
        closesocket(s);
    }

    Mode m_mode;
    uint16_t m_realPort;
    SOCKET m_listen = INVALID_SOCKET;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;  // joined by the destructor only
};

}  // namespace

class HostileServer_ : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        project.database = db.db.get();
        project.users[u"op"] = {u"pw", 1023};
        realServer.Settings.TCP.Port = nettest::FreePort();
        realServer.Settings.NetworkJobProcessingPoolSize = 1;
        ASSERT_TRUE(realServer.StartThreads(nullptr, nullptr));
        realServer.ResumeThreads();
        peer = std::make_unique<HostileServer>(GetParam(), realServer.Settings.TCP.Port);
        ownServer.Settings.TCP.Port = nettest::FreePort();
        client.DefaultRules.DefaultClientUser = u"op";
        client.DefaultRules.NetworkClientTimeout = 1000;
        ASSERT_TRUE(client.StartThreads(nullptr, nullptr));
        client.ResumeThreads();
        serverName.Format(u"127.0.0.1:%u", unsigned(peer->port));
    }
    void TearDown() override {
        if (!stopped) StopClient();
        realServer.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return realServer.WaitStopped() != FALSE; }, 20000));
        peer.reset();
        DestroyOutputWindow();
    }
    // The stop's time, in ms.
    DWORD StopClient() {
        stopped = true;
        const DWORD start = GetTickCount();
        client.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return client.WaitStopped() != FALSE; }, 20000));
        return GetTickCount() - start;
    }
    CTestDatabase db{kVariables};
    CPasswordProject project;
    CNetworkServer realServer{nullptr, &project};
    CNetworkServer ownServer{nullptr, &project};
    CNetworkClient client{nullptr, &ownServer};
    std::unique_ptr<HostileServer> peer;
    CString serverName;
    bool stopped = false;
};

TEST_P(HostileServer_, TheVariableFailsTheLogTellsOnceAndTheStopKeepsItsBound) {
    CDBVariableObj* copy = db[u"LevelCopy"];
    db[u"Level"]->SetValueDouble(5.0, nullptr);
    client.ConnectVariable(copy, serverName, u"Level", FALSE, FALSE);
    EXPECT_TRUE(WaitUntil([&] { return peer->accepted.load() > 0; }, 10000));
    // Long enough for several rounds of the client's retries.
    const DWORD watch = 8000, start = GetTickCount();
    bool good = false;
    int held = 0;  // the most the client's transport and messenger held at once
    while (GetTickCount() - start < watch) {
        good = good || copy->GetQuality() == CNetworkClient::QualityGood;
        const CNetworkMessengerSet& set = client.MessengerSet();
        if (set.Messenger && set.TCP)
            held = std::max(held,
                            set.TCP->PendingCount() + set.Messenger->IncomingCount() + set.Messenger->CompletedCount());
        Sleep(50);
    }
    EXPECT_FALSE(good) << "a server that serves nothing gave a good value";
    const WORD quality = copy->GetQuality();
    EXPECT_TRUE(quality == CNetworkClient::QualityFailed || quality == CNetworkClient::QualityNotConnected)
        << std::hex << quality;
    // The black list and the log-on retry pace the connections: a few a
    // second at the most, never a storm.
    EXPECT_LE(peer->accepted.load(), int(watch / 1000) * 3) << peer->accepted.load() << " connections";
    // The server closed the connection after the log-on: the client comes
    // back to the address it was given, not to the one the server's frames
    // claimed (the real server's, behind the peer here; a LAN address
    // behind a port forward; whatever a hostile server names).
    if (GetParam() == Mode::LogOnOnly) {
        EXPECT_GE(peer->accepted.load(), 2);
        // Its log-ons succeed and every request after them fails: told once.
        EXPECT_EQ(PageLines(u"Network Client", u"Client has successfully authenticated"), 1);
        EXPECT_EQ(PageLines(u"Network Client", u"Timeout contacting the network server"), 1);
    }
    EXPECT_LE(held, 4) << "the client's queues grew";
    const int lines = PageLines(u"Network Client", u"");
    EXPECT_LE(lines, 20) << "the failure flooded the log";
    EXPECT_GE(lines, 1) << "the failure was never told";
    const DWORD stop = StopClient();
    EXPECT_LE(stop, 5000u) << "the stop took " << stop << " ms";
    client.DisconnectVariable(copy);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileServer_, ::testing::Values(Mode::Silent, Mode::Garbage, Mode::LogOnOnly),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param == Mode::Silent    ? "AcceptsAndNeverAnswers"
                                                : info.param == Mode::Garbage ? "AnswersGarbage"
                                                                              : "ClosesAfterTheLogOn");
                         });
