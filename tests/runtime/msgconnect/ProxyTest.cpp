// Connection through proxies: the socket transport through a real SOCKS 5
// server (microsocks) and a real HTTP CONNECT proxy (tinyproxy), with and
// without credentials, and a scripted proxy for the refusals and for data
// that arrives with the proxy's answer.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace MsgConnect;
using namespace mctest;

namespace {

// An outside program of ours, ended by its id at the end.
struct Program {
    pid_t pid = -1;
    Program(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool Listening(uint16_t port) {
    return testutil::WaitUntil(
        [&] {
            MCStdSocket s;
            s.Create(skStream, false);
            s.SetRemoteAddress("127.0.0.1");
            s.SetRemotePort(port);
            return s.ConnectBlocking() == 0;
        },
        5000, 20);
}

uint32_t Ask(Station& client, Station& server, uint32_t value) {
    MCMessage m;
    m.Param1 = value;
    uint32_t result = 0;
    if (client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 10000, 1, 0, &result) != 1) return 0;
    return result;
}

struct Stations {
    Station server{0, 1};
    Station client{0, 2};
    Stations() {
        server.handler = [](MCMessage* m, bool& handled) {
            m->Result = m->Param1 + 1;
            handled = true;
        };
        server.Start();
        server.Serve();
    }
};

}  // namespace

TEST(Proxy, ThroughASocks5Server) {
    if (access("/usr/bin/microsocks", X_OK) != 0) GTEST_SKIP() << "microsocks is not installed";
    struct Case {
        const char* name;
        bool serverAuth;
        uint32_t clientAuth;
        const char* password;
        bool works;
    } cases[] = {
        {"no authentication", false, 0, "", true},
        {"user and password", true, 1, "s3cret", true},
        {"wrong password", true, 1, "guess", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t port = FreePort();
        std::vector<std::string> args = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (c.serverAuth) args.insert(args.end(), {"-u", "station", "-P", "s3cret"});
        Program proxy(args);
        ASSERT_TRUE(Listening(port));
        Stations s;
        s.client.transport.m_useSocksProxy = true;
        s.client.transport.m_socksHost = "127.0.0.1";
        s.client.transport.m_socksPort = port;
        s.client.transport.m_socksVersion = 1;
        s.client.transport.m_socksAuthentication = c.clientAuth;
        s.client.transport.m_socksUser = "station";
        s.client.transport.m_socksPassword = c.password;
        s.client.Start();
        if (c.works)
            EXPECT_EQ(Ask(s.client, s.server, 41), 42u);
        else {
            try {
                Ask(s.client, s.server, 41);
                ADD_FAILURE() << "refused by the proxy";
            } catch (const EMCError& e) {
                EXPECT_EQ(e.ErrorCode, 206);
            }
        }
    }
}

TEST(Proxy, ThroughAnHttpConnectProxy) {
    if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
    struct Case {
        const char* name;
        bool basicAuth;
        const char* password;
        bool works;
    } cases[] = {
        {"open proxy", false, "", true},
        {"basic authentication", true, "s3cret", true},
        {"wrong password", true, "guess", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t port = FreePort();
        const std::string conf = "/tmp/mc-tinyproxy-" + std::to_string(getpid()) + ".conf";
        {
            std::ofstream f(conf);
            f << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\n"
              << "LogLevel Critical\n";
            if (getuid() == 0) f << "User nobody\nGroup nogroup\n";
            if (c.basicAuth) f << "BasicAuth station s3cret\n";
        }
        Program proxy({"/usr/bin/tinyproxy", "-d", "-c", conf});
        ASSERT_TRUE(Listening(port));
        Stations s;
        s.client.transport.m_useHttpProxy = true;
        s.client.transport.m_httpProxyHost = "127.0.0.1";
        s.client.transport.m_httpProxyPort = port;
        s.client.transport.m_httpProxyAuthentication = c.basicAuth ? 1 : 0;
        s.client.transport.m_httpProxyUser = "station";
        s.client.transport.m_httpProxyPassword = c.password;
        s.client.Start();
        if (c.works)
            EXPECT_EQ(Ask(s.client, s.server, 9), 10u);
        else {
            try {
                Ask(s.client, s.server, 9);
                ADD_FAILURE() << "refused by the proxy";
            } catch (const EMCError& e) {
                EXPECT_EQ(e.ErrorCode, 206);
            }
        }
        unlink(conf.c_str());
    }
}

namespace {

// A proxy that reads one request and answers with fixed bytes.
struct ScriptedProxy {
    MCStdSocket listening;
    std::string request;
    std::thread thread;
    explicit ScriptedProxy(std::vector<std::string> answers) {
        listening.Create(skStream, true);
        listening.SetLocalAddress("127.0.0.1");
        listening.SetLocalPort(0);
        listening.Listen(5);
        thread = std::thread([this, answers] {
            MCSocket* peer = listening.Accept();
            if (!peer) return;
            for (const std::string& answer : answers) {
                char buf[1024];
                int got = 0;
                peer->Receive(buf, sizeof buf, got);
                request.append(buf, size_t(std::max(got, 0)));
                int sent = 0;
                peer->Send(answer.data(), int(answer.size()), sent);
            }
            plat::SocketWait w = {peer->Handle(), true, false, false, false, false, false};
            plat::WaitSockets(&w, 1, 2000);  // until the client closes
            delete peer;
        });
    }
    ~ScriptedProxy() { thread.join(); }
    uint16_t Port() const { return listening.LocalPort(); }
};

}  // namespace

TEST(Proxy, RefusalsAndDataBehindTheAnswer) {
    {
        ScriptedProxy p({std::string("\x05\xFF", 2)});
        MCStdSocket s;
        s.Create(skStream, false);
        s.SetRemoteAddress("10.1.2.3");
        s.SetRemotePort(5000);
        s.m_socksHost = "127.0.0.1";
        s.m_socksPort = p.Port();
        try {
            s.ConnectSocks(nullptr, 3000);
            ADD_FAILURE();
        } catch (const EMCError& e) {
            EXPECT_EQ(e.ErrorCode, 501) << "every method refused";
        }
        EXPECT_EQ(s.State(), ssClosed);
    }
    {
        ScriptedProxy p({"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n"});
        MCStdSocket s;
        s.Create(skStream, false);
        s.SetRemoteAddress("gateway");
        s.SetRemotePort(6000);
        s.m_httpProxyHost = "127.0.0.1";
        s.m_httpProxyPort = p.Port();
        s.m_httpProxyAuthentication = 1;
        s.m_httpProxyUser = "Aladdin";
        s.m_httpProxyPassword = "open sesame";
        try {
            s.ConnectHttpProxy(nullptr, 3000);
            ADD_FAILURE();
        } catch (const EMCError& e) {
            EXPECT_EQ(e.ErrorCode, 551);
        }
        EXPECT_EQ(p.request.substr(0, 33), "CONNECT gateway:6000 HTTP/1.0\r\nUs");
        EXPECT_NE(p.request.find("Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
    }
    {
        ScriptedProxy p({"HTTP/1.1 200 Connection established\r\n\r\nEIDP-early"});
        MCStdSocket s;
        s.Create(skStream, false);
        s.SetRemoteAddress("10.1.2.3");
        s.SetRemotePort(5000);
        s.m_httpProxyHost = "127.0.0.1";
        s.m_httpProxyPort = p.Port();
        ASSERT_TRUE(s.ConnectHttpProxy(nullptr, 3000));
        EXPECT_TRUE(s.HasBufferedData());
        char buf[32] = {};
        int got = 0;
        ASSERT_EQ(s.Receive(buf, sizeof buf, got), 0);
        EXPECT_EQ(std::string(buf, size_t(got)), "EIDP-early") << "read before anything from the network";
        s.Close(true);
    }
}

TEST(Sockets, ListenBroadcastAndUnresolvableHosts) {
    MCStdSocket l;
    ASSERT_EQ(l.Create(skStream, true), 0);
    l.SetLocalAddress("127.0.0.1");
    EXPECT_EQ(l.Listen(10), 0);
    EXPECT_EQ(l.State(), ssListening);
    EXPECT_TRUE(l.IsServerSide());
    EXPECT_NE(l.LocalPort(), 0);
    EXPECT_THROW(l.SetRemotePort(1), EMCError) << "202 in the listening state";

    MCStdSocket d;
    ASSERT_EQ(d.Create(skDatagram, true), 0);
    int sent = 0;
    try {
        d.SendTo("x", 1, "no-such-host.invalid", 9, sent);
        ADD_FAILURE();
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 204);
    }
    EXPECT_EQ(d.SendTo("x", 1, "127.0.0.1", l.LocalPort(), sent), 0);
    EXPECT_EQ(d.State(), ssBound) << "a datagram socket learns its local port by sending";

    MCStdSocket c;
    c.Create(skStream, false);
    c.SetRemoteAddress("127.0.0.1");
    c.SetRemotePort(l.LocalPort());
    EXPECT_EQ(c.ConnectTimed(nullptr, 0), 1) << "time-out 0 connects blocking";
    MCSocket* a = l.Accept();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsServerSide());
    EXPECT_EQ(a->State(), ssConnected);
    delete a;
}
