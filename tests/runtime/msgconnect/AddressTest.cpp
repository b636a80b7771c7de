// Addresses, routes, routers, send order and the messenger's checks.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace MsgConnect;
using namespace mctest;

TEST(Routes, ParseCompareAndBuild) {
    struct Case {
        const char* text;
        bool hasA;
        uint32_t a, b;
        bool hasHost;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"5:3:10.0.0.1:5000", true, 5, 3, true, "10.0.0.1", 5000},
        {"7:h:80", true, 7, 0, true, "h", 80},
        {"host:81", false, 0, 0, true, "host", 81},
        {"4\\9:h:1", true, 4, 9, true, "h", 1},
        {"12:", true, 12, 0, false, "", 0},
        {"", false, 0, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        const MCRoute r = ParseRoute(c.text);
        EXPECT_EQ(r.HasConnection, c.hasA) << c.text;
        EXPECT_EQ(r.ConnectionId, c.a) << c.text;
        EXPECT_EQ(r.LocalNumber, c.b) << c.text;
        EXPECT_EQ(r.HasHost, c.hasHost) << c.text;
        EXPECT_EQ(r.Host, c.host) << c.text;
        EXPECT_EQ(r.Port, c.port) << c.text;
    }
    EXPECT_TRUE(SameRoute("1:2:Host:80", "host:80"));
    EXPECT_FALSE(SameRoute("host:80", "host:81"));
    EXPECT_FALSE(SameRoute("", "host:80"));
    char* t = BuildRouteText(3, 4, "h", 9);
    EXPECT_STREQ(t, "3:4:h:9");
    free(t);
    t = BuildRouteText(3, 4, nullptr, 0);
    EXPECT_STREQ(t, "3:4");
    free(t);
    // The largest numbers, and a host cut at 255 characters.
    const std::string longHost(300, 'a');
    t = BuildRouteText(4294967295u, 0, longHost.c_str(), 65535);
    EXPECT_EQ(std::string(t), "4294967295:0:" + std::string(255, 'a') + ":65535");
    free(t);
    char* host = nullptr;
    uint32_t port = 0;
    ASSERT_TRUE(SplitHostPort("gw:6000", host, port));
    EXPECT_STREQ(host, "gw");
    EXPECT_EQ(port, 6000u);
    free(host);
    EXPECT_FALSE(SplitHostPort("gw", host, port));
}

TEST(Routes, TransportAddressesAndSettings) {
    MCSocketTransport t;
    char address[] = "socket:10.0.0.5:5000|MSQ";
    EXPECT_TRUE(t.AcceptsAddress(address, true));
    EXPECT_STREQ(address, "10.0.0.5:5000|MSQ");
    char other[] = "SOCKETS:1:2|Q";
    EXPECT_FALSE(t.AcceptsAddress(other, false));

    MCMessageEnvelope e;
    e.SetRouteText("1:2:10.0.0.9:5000");
    char small[4] = {'x', 'x', 'x', 0};
    uint32_t length = 0;
    t.GetAddressText(&e, small, sizeof small, &length);
    EXPECT_STREQ(small, "") << "a buffer too small gets an empty text";
    EXPECT_EQ(length, strlen("SOCKET:1:2:10.0.0.9:5000"));
    char big[64];
    t.GetAddressText(&e, big, sizeof big, &length);
    EXPECT_STREQ(big, "SOCKET:1:2:10.0.0.9:5000");

    t.SetBindAddress("255.255.255.255");
    EXPECT_STREQ(t.BindAddress(), "255.255.255.255");
    try {
        t.SetBindAddress("not-an-address");
        FAIL();
    } catch (const EMCError& err) {
        EXPECT_EQ(err.ErrorCode, 204);
    }
    EXPECT_EQ(t.BindAddress(), nullptr);
    EXPECT_FALSE(t.Active());
}

namespace {
// Records the addresses the messenger routes to it.
struct CaptureTransport : MCBaseTransport {
    std::string last;
    CaptureTransport() : MCBaseTransport("CAP") {}
    bool Cancel(MCList*, MCMessageEnvelope*) override { return false; }
    bool SendEnvelope(char* address, MCMessageEnvelope* e) override {
        last = address;
        delete e;
        return true;
    }
    void Reply(MCMessageEnvelope* e) override { delete e; }
    void Housekeeping() override {}
    void FailAllPending() override {}
    int PendingCount() override { return 0; }
};
}  // namespace

TEST(Routes, RouterRewritesDestinations) {
    MCRouter router;
    router.AddRoute("CAP:*", "cap:gw:6000");
    router.AddRoute("CAP:10.0.0.7:1", "cap:other:1");
    router.AddRoute("cap:10.0.0.7:1", "");  // removes, ignoring case
    ASSERT_EQ(router.Routes().Count(), 1);
    char* r = router.Resolve("CAP:10.0.0.5:5000");
    EXPECT_STREQ(r, "cap:gw:6000");
    free(r);
    EXPECT_EQ(router.Resolve("CAP:"), nullptr);
    EXPECT_EQ(router.Resolve("OTHER:1:2"), nullptr);

    MCMessenger messenger;
    CaptureTransport t;
    t.SetMessenger(&messenger);
    t.SetActive(true);
    messenger.SetRouter(&router);
    MCMessage m;
    messenger.SendMessageCallback("CAP:10.0.0.5:5000|MSQ", &m, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(t.last, "cap:gw:6000|CAP:10.0.0.5:5000|MSQ");
    messenger.SendMessageCallback("CAP:|MSQ", &m, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(t.last, "CAP:|MSQ") << "an address part without text after the colon stays";
    t.SetMessenger(nullptr);
}

TEST(SendOrder, RepliesFirstThenPriorityThenArrival) {
    MCList list;
    struct Item {
        uint32_t reply;
        int8_t priority;
    } items[] = {{0, 0}, {0, 5}, {1, 0}, {0, 0}, {1, 0}, {0, -1}};
    std::vector<MCMessageEnvelope*> made;
    for (const Item& i : items) {
        auto* e = new MCMessageEnvelope;
        e->ReplyExpected = i.reply;
        e->Message.Priority = i.priority;
        made.push_back(e);
        InsertInSendOrder(list, e);
    }
    const int want[] = {2, 4, 1, 0, 3, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.Get(i), made[size_t(want[i])]) << i;
    for (auto* e : made) delete e;
}

TEST(RateLimit, PerSecondWindowAllowsOneMoreReadThenWaits) {
    MCRateCounter c;
    c.Reset(5200);
    EXPECT_EQ(RateQuota(c, 0, 8192, 1, 5200), 8192u) << "no limit";
    EXPECT_EQ(RateQuota(c, 1000, 8192, 1, 5200), 1000u);
    c.Count(999);
    EXPECT_EQ(RateQuota(c, 1000, 8192, 1, 5300), 1000u) << "999 counted: one more read";
    c.Count(1000);
    EXPECT_EQ(RateQuota(c, 1000, 8192, 1, 5900), 0u);
    EXPECT_EQ(RateQuota(c, 1000, 8192, 1, 6000), 1000u) << "the next whole second";

    MCRateCounter avg;
    avg.Reset(0);
    EXPECT_EQ(RateQuota(avg, 1000, 8192, 0, 0), 1000u);
    avg.Count(3000);
    EXPECT_EQ(RateQuota(avg, 1000, 8192, 0, 1000), 0u) << "ahead of the running average";
    EXPECT_EQ(RateQuota(avg, 1000, 8192, 0, 4000), 1000u);
}

TEST(Messenger, CredentialsSourcesAndWaiting) {
    Station server(0, 1), client(0, 2);
    std::string source;
    server.handler = [&](MCMessage* m, bool& handled) {
        char text[256];
        server.messenger.GetMessageSource(m, text, sizeof text);
        source = text;
        handled = true;
    };
    server.messenger.SetCredentialsCheck(
        [](void*, MCMessenger*, MCMessage* m, const uint8_t* credentials, bool& accept) {
            for (int i = 0; i < 32; ++i) EXPECT_EQ(credentials[i], 0);
            accept = m->MsgCode != 666;
        },
        nullptr);
    server.Start();
    client.Start();

    MCMessage post;
    client.messenger.SendMessageCallback(server.Address().c_str(), &post, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.messenger.IncomingCount() == 1; }, 5000));
    const DWORD start = GetTickCount();
    EXPECT_EQ(server.messenger.WaitForMessages(2, nullptr, nullptr), 2);
    EXPECT_LT(GetTickCount() - start, 1000u) << "a waiting message answers at once";
    server.messenger.DispatchMessages();
    EXPECT_EQ(server.handled, 1);
    EXPECT_EQ(source.rfind("SOCKET:", 0), 0u) << source;
    EXPECT_NE(source.find("127.0.0.1"), std::string::npos) << source;

    server.Serve();
    MCMessage refused;
    refused.MsgCode = 666;
    try {
        client.messenger.SendMessageTimeout(server.Address().c_str(), &refused, 5000, 1, 0, nullptr);
        FAIL();
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 16);
    }
    EXPECT_EQ(server.handled, 1);
}
