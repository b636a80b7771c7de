// The server against a hostile peer and a sloppy one over loopback: raw
// station frames from sockets of the test's own (some bound to other
// loopback addresses, as other hosts), each attack with what must hold
// afterwards: no job, thread or socket left behind, the lock on a guessed
// name, the sessions of the others, the refused connection.
#include "platform/platform.h"

#include "tests/runtime/network/ClientStation.h"
#include "tests/runtime/network/RawPeer.h"
#include "tests/runtime/network/ServerTestHelpers.h"

#include "runtime/msgconnect/MCSocketTransport.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace MsgConnect;
using mctest::Bytes;
using nettest::Answer;
using nettest::CFakeProject;
using nettest::FreePort;
using nettest::PageLines;
using nettest::RawPeer;
using testutil::WaitUntil;

namespace {

size_t Entries(const char* folder) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
    return n;
}
size_t Threads() { return Entries("/proc/self/task"); }
size_t Descriptors() { return Entries("/proc/self/fd"); }

}  // namespace

class HostileClient : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        project.users[u"engineer"] = {u"right", 1023};
        project.users[u"operator"] = {u"op", 1};
        port = FreePort();
        server.Settings.TCP.Port = port;
        server.Settings.NetworkJobProcessingPoolSize = 1;
        server.Settings.NetworkBeepOnAttack = false;
    }
    // After the test's own settings and hooks.
    void Start() {
        ASSERT_TRUE(server.StartThreads(nullptr, nullptr));
        server.ResumeThreads();
        ASSERT_NE(server.TCPTransport(), nullptr);
    }
    void TearDown() override {
        hold = false;
        server.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
        DestroyOutputWindow();
    }
    MCSocketTransport& Tcp() { return *server.TCPTransport(); }
    // What the tests that read find (a test gives it to the project).
    testutil::CTestDatabase db{u"<Variable><Name Type=\"7\" AreaType=\"1\">Level</Name></Variable>"};
    CFakeProject project;
    CNetworkServer server{nullptr, &project};
    uint16_t port = 0;
    std::atomic<bool> hold{false};  // keeps the main thread from dispatching
};

// Requests whose sender is gone before the answer: before, each reply
// started an outgoing job that retried its connection once a second for ever.
TEST_F(HostileClient, OneShotRequestsLeaveNoJobThreadOrSocketBehind) {
    Start();
    {
        RawPeer warm(port);
        ASSERT_TRUE(warm.Negotiate());
        ASSERT_NE(warm.LogOn("operator", "op"), 0u);
    }
    ASSERT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 20000));
    const size_t threads = Threads(), descriptors = Descriptors();
    for (int i = 0; i < 100; ++i) {
        RawPeer p(port);
        ASSERT_TRUE(p.Negotiate());
        ASSERT_TRUE(p.Send(p.RequestFrame(i % 2 ? 1001 : 1003, 0, i % 2 ? "operator\top" : "Level")));
    }
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 20000));
    // No connection of the server's own is trying to reach anyone.
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountClientConnections() == 0 && Tcp().PendingCount() == 0; }, 20000))
        << Tcp().CountClientConnections() << " outgoing connections";
    // The pool's threads beyond its minimum end after their idle time.
    const size_t pool = size_t(Tcp().Pool().m_minThreads);
    EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads + pool && Descriptors() <= descriptors + 2; }, 20000))
        << Threads() << " threads (" << threads << " before), " << Descriptors() << " descriptors (" << descriptors
        << " before)";
}

// A banned host that resets its connection right after a log-on frame was
// judged by the host its frame claimed.
TEST_F(HostileClient, AFrameWhoseConnectionIsGoneIsNeitherJudgedByItsClaimNorServed) {
    server.Settings.BannedIPList = {u"127.0.0.1"};
    hold = true;
    server.LoopHook = [this] {
        while (hold.load()) Sleep(1);
    };
    Start();
    for (int i = 0; i < 5; ++i) {
        RawPeer p(port);
        ASSERT_TRUE(p.Negotiate());
        ASSERT_TRUE(p.Send(p.RequestFrame(1001, 0, "operator\top")));
        ASSERT_TRUE(WaitUntil([&] { return server.Messenger()->IncomingCount() == i + 1; }, 10000));
    }
    ASSERT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 20000));
    hold = false;
    ASSERT_TRUE(WaitUntil([&] { return server.Messenger()->IncomingCount() == 0; }, 10000));
    EXPECT_EQ(server.ActiveSourceCount(), 0);
    EXPECT_EQ(PageLines(u"Network Services", u"has been accepted"), 0);
    EXPECT_EQ(Tcp().CountClientConnections(), 0) << "no reply goes out over a new connection";
}

// Reads are answered on their connection's thread: with the main thread held,
// a logged-on session's read is answered, and every other read is judged as
// the main thread judges it (a session logged off, a wrong session, a banned
// host). A read behind an earlier request of its connection waits for it.
TEST_F(HostileClient, ReadsAreJudgedAndOrderedOnTheirConnectionsThread) {
    project.database = db.db.get();
    server.Settings.BannedIPList = {u"127.0.8.5"};
    std::atomic<bool> held{false};
    server.LoopHook = [&] {
        while (hold.load()) {
            held = true;
            Sleep(1);
        }
    };
    Start();
    RawPeer reader(port, "127.0.8.3"), gone(port, "127.0.8.3"), banned(port, "127.0.8.5"), waker(port, "127.0.8.4");
    for (RawPeer* p : {&reader, &gone, &banned, &waker}) ASSERT_TRUE(p->Negotiate());
    const uint32_t session = reader.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    ASSERT_EQ(reader.Request(1002, session, "Level").result, 1u);
    const uint32_t loggedOff = gone.LogOn("operator", "op");
    ASSERT_NE(loggedOff, 0u);
    ASSERT_EQ(gone.Request(1002, loggedOff, "Level").result, 1u);
    ASSERT_EQ(gone.Request(1007, loggedOff, "").result, 1u);

    // The main thread stops at its next pass, which a log-on wakes.
    hold = true;
    ASSERT_TRUE(waker.Send(waker.RequestFrame(1001, 0, "operator\top")));
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 10000));
    // Held at the pass the log-on woke, it waits in the queue; a pass under
    // way when the hold was asked for took it first and its answer waits on
    // the connection instead. Nothing leaves the queue while held.
    int logOnQueued = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (server.Messenger()->IncomingCount() == 1)
                logOnQueued = 1;
            else if (waker.Readable())
                logOnQueued = 0;
            return logOnQueued >= 0;
        },
        10000));
    struct Case {
        RawPeer* peer;
        uint32_t session;
        const char* name;
        uint32_t result;
    } cases[] = {
        {&reader, session, "Level", 1},
        {&reader, session, "NoSuchVariable", 3},
        {&reader, session + 1000, "Level", 2},
        {&gone, loggedOff, "Level", 2},
        {&banned, 0, "Level", 0},  // blocked by the list, and banned
        {&banned, 0, "Level", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.session));
        const Answer a = c.peer->Request(1003, c.session, c.name);
        EXPECT_TRUE(a.arrived);
        EXPECT_EQ(a.result, c.result);
        if (c.result == 1) {
            EXPECT_NE(a.text.find("<"), std::string::npos) << "the value record";
        } else if (c.result == 2 || c.result == 3) {
            EXPECT_TRUE(a.text.empty());
        }
    }
    EXPECT_TRUE(server.IsBanned(u"127.0.8.5"));
    // The stop of the monitoring waits for the main thread; the read sent
    // behind it on the same connection is answered after it.
    ASSERT_TRUE(reader.Send(reader.RequestFrame(1004, session, "Level")));
    ASSERT_TRUE(reader.Send(reader.RequestFrame(1003, session, "Level")));
    ASSERT_TRUE(WaitUntil([&] { return server.Messenger()->IncomingCount() == 2 + logOnQueued; }, 10000))
        << server.Messenger()->IncomingCount() << " queued, the log-on " << (logOnQueued ? "among them" : "answered");
    hold = false;
    EXPECT_EQ(reader.ReadAnswer().result, 1u) << "the stop first";
    EXPECT_EQ(reader.ReadAnswer().result, 3u) << "then the read, of a variable no longer monitored";
    EXPECT_NE(waker.ReadAnswer().result, 0u);
}

// Admitted reads of different sessions share the serve lock: while one is
// held inside its answer, another session's read is answered; a read of a
// wrong session needs the lock alone, waits for the held one and is refused.
TEST_F(HostileClient, ReadsOfDifferentSessionsAreAnsweredSideBySide) {
    project.database = db.db.get();
    std::atomic<bool> held{false}, inside{false}, release{false};
    std::atomic<uint32_t> heldSession{0};
    server.LoopHook = [&] {
        while (hold.load()) {
            held = true;
            Sleep(1);
        }
    };
    server.RequestHook = [&](CNetSourceMonitor* s, MCMessage* m) {
        if (m->MsgCode != 1003 || uint32_t(s->Number) != heldSession.load()) return;
        inside = true;
        WaitUntil([&] { return release.load(); }, 20000);
    };
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    Start();
    RawPeer first(port, "127.0.8.3"), second(port, "127.0.8.4"), waker(port, "127.0.8.6");
    for (RawPeer* p : {&first, &second, &waker}) ASSERT_TRUE(p->Negotiate());
    const uint32_t a = first.LogOn("operator", "op"), b = second.LogOn("operator", "op");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_EQ(first.Request(1002, a, "Level").result, 1u);
    ASSERT_EQ(second.Request(1002, b, "Level").result, 1u);
    // The main thread waits outside the lock, so that only the reads meet.
    hold = true;
    ASSERT_TRUE(waker.Send(waker.RequestFrame(1001, 0, "operator\top")));
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 10000));

    heldSession = a;
    ASSERT_TRUE(first.Send(first.RequestFrame(1003, a, "Level")));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }, 10000));
    const Answer beside = second.Request(1003, b, "Level");
    EXPECT_TRUE(beside.arrived) << "a read of another session waited for the held one";
    EXPECT_EQ(beside.result, 1u);
    ASSERT_TRUE(second.Send(second.RequestFrame(1003, b + 1000, "Level")));
    release = true;
    EXPECT_EQ(first.ReadAnswer().result, 1u);
    EXPECT_EQ(second.ReadAnswer().result, 2u);
    hold = false;
    EXPECT_NE(waker.ReadAnswer().result, 0u);
}

// A read's connection keeps the verdict on its source from one read to the
// next: whatever it rests on that changes after a read counts for the next
// read on that connection, as it would for a read judged from the start.
// The server's changes are made inside the first read (its admission is
// decided, the connection's thread holds the lock the main thread's pass
// takes); the peer's own come between the reads.
TEST_F(HostileClient, WhatChangesAfterAReadJudgesTheNextReadOfItsConnection) {
    project.database = db.db.get();
    using Change = std::function<void(CNetworkServer&, const CString& host, CNetSourceMonitor*)>;
    using Step = std::function<uint32_t(RawPeer&, uint32_t session)>;  // the session to read with next
    struct Case {
        const char* what;
        const char* host;
        Change onServer;  // inside the first read
        Step onPeer;  // after it
        std::vector<uint32_t> next;  // the results of the reads that follow
        Step then;  // after those, then one more read
        uint32_t last;
    };
    const auto ban = [](CNetworkServer& s, const CString& host, CNetSourceMonitor*) { s.BanSourceName(host); };
    const Case cases[] = {
        {"quarantined", "127.0.9.1", ban, nullptr, {101, 101}, nullptr, 101},
        {"the quarantine ends",
         "127.0.9.2",
         ban,
         nullptr,
         {101},
         [this](RawPeer&, uint32_t session) {
             server.ClearBannedSources();
             return session;
         },
         1},
        {"its host on the banned list",
         "127.0.9.3",
         [](CNetworkServer& s, const CString& host, CNetSourceMonitor*) { s.Settings.BannedIPList.push_back(host); },
         nullptr,
         {0, 101},
         nullptr,
         101},
        {"removed for its inactivity",
         "127.0.9.4",
         [](CNetworkServer&, const CString&, CNetSourceMonitor* s) { s->LastActivity = GetTickCount() - 60000; },
         [](RawPeer&, uint32_t session) {
             const CString line(("127.0.9.4:4000-" + std::to_string(session) + "' inactivity timeout").c_str());
             EXPECT_TRUE(WaitUntil([&] { return PageLines(u"Network Services", line) > 0; }, 20000));
             return session;
         },
         {2},
         nullptr,
         2},
        {"logged off, then on again",
         "127.0.9.5",
         nullptr,
         [](RawPeer& p, uint32_t session) {
             EXPECT_EQ(p.Request(1007, session, "").result, 1u);
             return session;
         },
         {2},
         [](RawPeer& p, uint32_t) {
             const uint32_t again = p.LogOn("operator", "op");
             EXPECT_NE(again, 0u);
             EXPECT_EQ(p.Request(1002, again, "Level").result, 1u);
             return again;
         },
         1},
        {"another peer port claimed",
         "127.0.9.6",
         nullptr,
         [](RawPeer& p, uint32_t session) {
             p.route = "0:0:10.9.9.9:4001";
             return session;
         },
         {2},
         [](RawPeer& p, uint32_t session) {
             p.route = "0:0:10.9.9.9:4000";
             return session;
         },
         1},
        // Changes for every host: the last ones.
        {"outside the address range",
         "127.0.9.9",
         [](CNetworkServer& s, const CString&, CNetSourceMonitor*) { s.Settings.TCP.EndingIPAddress = u"127.0.9.8"; },
         nullptr,
         {0, 101},
         nullptr,
         101},
        {"the network off",
         "127.0.9.7",
         [](CNetworkServer& s, const CString&, CNetSourceMonitor*) { s.Settings.EnableNetwork = false; },
         nullptr,
         {0, 0},
         nullptr,
         0},
    };
    std::atomic<uint32_t> armed{0};
    std::atomic<const Case*> current{nullptr};
    server.RequestHook = [&](CNetSourceMonitor* s, MCMessage* m) {
        uint32_t session = uint32_t(s->Number);
        if (m->MsgCode == 1003 && session != 0 && armed.compare_exchange_strong(session, 0))
            if (const Case* c = current.load(); c && c->onServer) c->onServer(server, CString(c->host), s);
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer p(port, c.host);
        ASSERT_TRUE(p.Negotiate());
        uint32_t session = p.LogOn("operator", "op");
        ASSERT_NE(session, 0u);
        ASSERT_EQ(p.Request(1002, session, "Level").result, 1u);
        ASSERT_EQ(p.Request(1003, session, "Level").result, 1u) << "a verdict to keep";
        current = &c;
        armed = session;
        ASSERT_EQ(p.Request(1003, session, "Level").result, 1u) << "the read the change comes in";
        EXPECT_EQ(armed.load(), 0u);
        if (c.onPeer) session = c.onPeer(p, session);
        for (const uint32_t result : c.next) {
            const Answer a = p.Request(1003, session, "Level");
            EXPECT_TRUE(a.arrived);
            EXPECT_EQ(a.result, result);
            if (result != 1) {
                EXPECT_EQ(a.text.find('<'), std::string::npos) << "no value record";
            }
        }
        if (c.then) session = c.then(p, session);
        EXPECT_EQ(p.Request(1003, session, "Level").result, c.last);
    }
}

// The transport's address range judges the socket's peer: every frame of the
// raw peer claims 10.9.9.9 in its route.
TEST_F(HostileClient, TheAddressRangeJudgesThePeerNotTheRoutesClaim) {
    server.Settings.TCP.StartingIPAddress = u"10.9.9.9";
    server.Settings.TCP.EndingIPAddress = u"10.9.9.9";
    Start();
    RawPeer claims(port);
    ASSERT_TRUE(claims.Negotiate());
    EXPECT_EQ(claims.LogOn("operator", "op"), 0u);
    EXPECT_EQ(server.ActiveSourceCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return server.IsBanned(u"127.0.0.1"); }, 5000)) << "the peer is banned, not its claim";
    EXPECT_FALSE(server.IsBanned(u"10.9.9.9"));
}

// Guesses for one name from one host lock that name there for a while that
// grows; a success in between clears nothing; other names, other hosts and
// the sessions already logged on go on.
TEST_F(HostileClient, GuessedNamesAreLockedPerHostAndNameWithAGrowingDelay) {
    server.Settings.NetworkMaxFailsNum = 3;
    server.LogOnLockout = 1500;
    Start();
    RawPeer a(port, "127.0.0.1"), b(port, "127.0.0.2");
    ASSERT_TRUE(a.Negotiate());
    ASSERT_TRUE(b.Negotiate());
    const uint32_t kept = a.LogOn("operator", "op");
    ASSERT_NE(kept, 0u);
    struct Step {
        RawPeer* peer;
        const char* user;
        const char* password;
        uint32_t result;
    } steps[] = {
        {&a, "engineer", "guess1", 2},  {&a, "engineer", "guess2", 2},
        {&a, "Engineer", "guess3", 2},  // the name in any case
        {&a, "engineer", "right", 1},  // a success leaves the count
        {&a, "engineer", "guess4", 2},  // the fourth failure locks
        {&a, "engineer", "right", 101},  // not even checked
        {&b, "engineer", "right", 1},  // another host
        {&a, "operator", "op", 1},  // another name
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.user) + "/" + s.password);
        EXPECT_EQ(s.peer->Request(1001, 0, std::string(s.user) + "\t" + s.password).result, s.result);
    }
    EXPECT_EQ(a.Request(6002, kept, "").result, 3u) << "the session logged on before is still served";
    EXPECT_FALSE(server.IsBanned(u"127.0.0.1")) << "the host itself is not banned";
    EXPECT_EQ(PageLines(u"Network Services", u"refused for 2 s"), 1);
    // The lock ends; the next one lasts twice as long.
    EXPECT_TRUE(WaitUntil([&] { return a.Request(1001, 0, "engineer\tright").result == 1; }, 10000, 100));
    for (int i = 0; i < 4; ++i) a.Request(1001, 0, "engineer\twrong");
    EXPECT_EQ(PageLines(u"Network Services", u"refused for 3 s"), 1);
    EXPECT_EQ(a.Request(1001, 0, "engineer\tright").result, 101u);
    // The log names the user, never what was typed as the password.
    EXPECT_GT(PageLines(u"Network Services", u"User engineer"), 0);
    for (const char16_t* password : {u"guess", u"wrong", u"right"})
        EXPECT_EQ(PageLines(u"Network Services", password), 0);
}

// The account check reads "domain\\user" and "user@domain" as the user: so
// does the guess count, and a lock holds under every spelling.
TEST_F(HostileClient, EverySpellingOfAnAccountCountsAgainstItsGuesses) {
    server.Settings.NetworkMaxFailsNum = 3;
    server.LogOnLockout = 60000;
    Start();
    RawPeer a(port, "127.0.0.1"), b(port, "127.0.0.2");
    ASSERT_TRUE(a.Negotiate());
    ASSERT_TRUE(b.Negotiate());
    for (const char* typed : {"x\\engineer", "engineer@plant", "y\\Engineer", "ENGINEER@x"})
        EXPECT_EQ(a.Request(1001, 0, std::string(typed) + "\twrong").result, 2u) << typed;
    for (const char* typed : {"engineer", "zz\\engineer", "engineer@zz"})
        EXPECT_EQ(a.Request(1001, 0, std::string(typed) + "\tright").result, 101u) << typed;
    EXPECT_EQ(b.Request(1001, 0, "zz\\engineer\tright").result, 1u) << "another host";
}

// Failures under made-up names by the thousand fill the table: they make
// room for each other, and the count of a real account's guesses stays.
TEST_F(HostileClient, MadeUpNamesClearNoCountOfARealAccount) {
    server.Settings.NetworkMaxFailsNum = 3;
    server.LogOnLockout = 60000;
    Start();
    RawPeer a(port, "127.0.0.1"), flood(port, "127.0.0.5");
    ASSERT_TRUE(a.Negotiate());
    ASSERT_TRUE(flood.Negotiate());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.Request(1001, 0, "engineer\twrong").result, 2u);
    for (int i = 0; i < 4200; ++i)
        ASSERT_EQ(flood.Request(1001, 0, "nobody" + std::to_string(i) + "\twrong").result, 2u) << i;
    EXPECT_EQ(a.Request(1001, 0, "engineer\twrong").result, 2u);
    EXPECT_EQ(a.Request(1001, 0, "engineer\tright").result, 101u) << "the fourth guess locked the account";
    EXPECT_LE(server.LogOnRecordCount(), 4096u);
}

// Another program holds the station's port at the start: the log names the
// port and tells no start, and the server listens once the port is free.
TEST_F(HostileClient, ATakenPortIsNamedAndListenedOnOnceItIsFree) {
    auto holder = std::make_unique<MCStdSocket>();
    holder->Create(skStream, true);
    holder->SetLocalAddress("0.0.0.0");
    holder->SetLocalPort(port);
    ASSERT_EQ(holder->Bind(), 0);
    ASSERT_EQ(holder->Listen(5), 0);
    const int started = PageLines(u"Network Services", u"Network Services started");
    Start();
    const CString inUse = CString(u"TCP port ") + CString(std::to_string(port).c_str()) + u" is in use";
    EXPECT_EQ(PageLines(u"Network Services", inUse.GetString()), 1);
    EXPECT_EQ(PageLines(u"Network Services", u"Network Services started"), started) << "no start is told";
    EXPECT_EQ(PageLines(u"Network Services", u"Exception 10048"), 0);
    EXPECT_TRUE(server.WaitsForItsPort());
    holder.reset();
    ASSERT_TRUE(WaitUntil([&] { return !server.WaitsForItsPort(); }, 20000));
    EXPECT_EQ(PageLines(u"Network Services", u"Network Services started"), started + 1);
    RawPeer p(port);
    ASSERT_TRUE(p.Negotiate());
    EXPECT_NE(p.LogOn("operator", "op"), 0u);
}

// The server reads what a segment holds, not a frame's prefix alone: frames
// that share a segment, a frame cut inside its prefix or its body, and a
// log-on sent in the segment of the transformer negotiation are each
// answered, in order, as when sent one at a time.
TEST_F(HostileClient, FramesAreAnsweredHoweverTheSegmentsCutThem) {
    Start();
    RawPeer p(port);
    Bytes hello = {'E', 'I', 'D', 'P'};
    for (uint32_t v : {24u, 0u, 0u, 0u, 0u}) mctest::U32(hello, v);
    Bytes first = hello;
    const Bytes logOn = p.RequestFrame(1001, 0, "operator\top");
    first.insert(first.end(), logOn.begin(), logOn.end());
    ASSERT_TRUE(p.Send(first));
    Bytes negotiated(24);
    ASSERT_TRUE(p.Read(negotiated.data(), 24, 5000));
    const Answer logged = p.ReadAnswer();
    ASSERT_EQ(logged.result, 1u) << "the log-on behind the negotiation";
    const uint32_t session = uint32_t(strtoul(logged.text.c_str(), nullptr, 10));
    const std::string names[3] = {"Level", "NoSuchVariable", "Level"};
    Answer alone[3];
    for (int i = 0; i < 3; ++i) {
        alone[i] = p.Request(1003, session, names[i]);
        ASSERT_TRUE(alone[i].arrived) << i;
    }
    struct Cut {
        const char* what;
        size_t firstCut, secondCut;  // offsets into the three frames end to end
    };
    Bytes all;
    std::vector<size_t> ends;
    for (const std::string& n : names) {
        const Bytes f = p.RequestFrame(1003, session, n);
        all.insert(all.end(), f.begin(), f.end());
        ends.push_back(all.size());
    }
    const Cut cuts[] = {
        {"all three in one segment", all.size(), all.size()},
        {"the third cut inside its prefix", ends[1] + 5, all.size()},
        {"the second cut inside its body, the third after its prefix", ends[0] + 30, ends[1] + 8},
    };
    for (const Cut& c : cuts) {
        // Each round builds fresh frames: references are not reused.
        all.clear();
        for (const std::string& n : names) {
            const Bytes f = p.RequestFrame(1003, session, n);
            all.insert(all.end(), f.begin(), f.end());
        }
        ASSERT_TRUE(p.Send(Bytes(all.begin(), all.begin() + long(c.firstCut)))) << c.what;
        if (c.firstCut < all.size()) {
            ASSERT_TRUE(p.Send(Bytes(all.begin() + long(c.firstCut), all.begin() + long(c.secondCut)))) << c.what;
            if (c.secondCut < all.size()) {
                ASSERT_TRUE(p.Send(Bytes(all.begin() + long(c.secondCut), all.end())));
            }
        }
        for (int i = 0; i < 3; ++i) {
            const Answer a = p.ReadAnswer();
            EXPECT_TRUE(a.arrived) << c.what << ", answer " << i;
            EXPECT_EQ(a.result, alone[i].result) << c.what << ", answer " << i;
            EXPECT_EQ(a.text, alone[i].text) << c.what << ", answer " << i;
        }
    }
}

// A peer that sends and never reads: the replies it leaves cost its own
// connection, not the station's memory.
TEST_F(HostileClient, RepliesThatAreNeverReadCostOnlyTheConnection) {
    Start();
    Tcp().m_frameTimeLimit = 1000;
    RawPeer p(port);
    ASSERT_TRUE(p.Negotiate());
    const uint32_t session = p.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    const Bytes request = p.RequestFrame(6002, session, std::string(200, 'x'));
    int sent = 0;
    int most = 0;
    while (sent < 20000 && p.Send(request)) {
        ++sent;
        most = std::max(most, Tcp().PendingCount());
        if (Tcp().CountServerConnections() == 0) break;
    }
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 20000)) << sent << " sent";
    EXPECT_LE(most, int(Tcp().m_maxPendingPerConnection) + 1);
    EXPECT_TRUE(WaitUntil([&] { return Tcp().PendingCount() == 0; }, 5000));
    // The log names the host once, with the count of its kind.
    server.ReportRefusedConnections(true);
    EXPECT_EQ(PageLines(u"Network Services", u"Connections of '127.0.0.1' closed"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u", 1 standing still,"), 1);
}

// A connection that never logs on sends frames of the largest size to a
// queue that does not exist and reads nothing: the server stops reading it
// once it holds its bound of requests not answered and answers not sent,
// closes it when its answers do not move, and holds nothing of it after.
TEST_F(HostileClient, BigFramesThatAreNeverReadCostNoMoreThanTheConnectionsBound) {
    Start();
    Tcp().m_frameTimeLimit = 2000;
    const uint32_t largest = server.Settings.TCP.MaxMsgSize;
    RawPeer p(port, "127.0.7.1");
    ASSERT_TRUE(p.Negotiate());
    auto frameOf = [&](const std::string& data) {
        Bytes envelope = nettest::Envelope(1002, 7780, 0, data, 1);
        memcpy(&envelope[20], "NOQ", 3);  // no such queue
        return mctest::Frame(p.route, envelope);
    };
    const Bytes frame = frameOf(std::string(largest - frameOf("").size(), 'x'));
    ASSERT_EQ(frame.size(), largest);
    // The server stops reading; the kernel's buffers fill; the sender blocks
    // until the connection is closed.
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (p.Send(frame)) ++sent;
    });
    const int64_t bound = int64_t(Tcp().m_maxHeldBytesPerConnection) + largest + 1024;
    int64_t most = 0;
    const bool closed = WaitUntil(
        [&] {
            most = std::max(most, Tcp().HeldBytes());
            return sent.load() > 0 && Tcp().CountServerConnections() == 0;
        },
        30000);
    // A send still blocked (the server kept the connection) ends; the socket
    // is closed once its sender is done with it.
    p.Shutdown();
    sender.join();
    p.Close();
    EXPECT_TRUE(closed) << sent.load() << " frames sent";
    EXPECT_GT(most, int64_t(largest)) << "the connection held something";
    EXPECT_LE(most, bound) << sent.load() << " frames sent";
    EXPECT_TRUE(WaitUntil([&] { return Tcp().HeldBytes() == 0; }, 10000)) << Tcp().HeldBytes() << " bytes held";
}

// A flood of connections from one host that never log on, beside a client
// of another host that takes its time to log on: the flood's own oldest go,
// and the client gets in.
TEST_F(HostileClient, AFloodFromOneHostPushesOutItsOwnNotASlowClient) {
    server.UnauthenticatedConnections = 8;
    Start();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::vector<std::unique_ptr<RawPeer>> open;
        while (flooding) {
            open.push_back(std::make_unique<RawPeer>(port, "127.0.8.1"));
            Sleep(2);
            if (open.size() > 24) open.erase(open.begin());
        }
    });
    RawPeer slow(port, "127.0.8.2");
    ASSERT_TRUE(slow.Negotiate());
    // Long enough for the flood to turn the slots over many times.
    const uint32_t before = Tcp().m_droppedConnections.load();
    const bool turned = WaitUntil([&] { return Tcp().m_droppedConnections.load() >= before + 400; }, 30000);
    const uint32_t session = slow.LogOn("operator", "op");
    flooding = false;
    flood.join();
    EXPECT_TRUE(turned) << Tcp().m_droppedConnections.load() - before << " dropped";
    EXPECT_NE(session, 0u) << "the slow client was pushed out";
}

// A frame, or the transformer negotiation, sent one byte at a time is cut
// off at the frame time limit instead of holding its connection for ever.
TEST_F(HostileClient, FramesThatTrickleAreCutOff) {
    Start();
    Tcp().m_frameTimeLimit = 1000;
    struct Case {
        const char* name;
        bool negotiated;
    } cases[] = {{"negotiation", false}, {"log-on frame", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer p(port);
        ASSERT_TRUE(p.Connected());
        if (c.negotiated) {
            ASSERT_TRUE(p.Negotiate());
        }
        Bytes bytes = p.RequestFrame(1001, 0, "operator\top");
        if (!c.negotiated) {
            bytes = {'E', 'I', 'D', 'P'};
            for (uint32_t v : {24u, 0u, 0u, 0u, 0u}) mctest::U32(bytes, v);
        }
        ASSERT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 1; }, 5000));
        size_t at = 0;
        for (; at + 1 < bytes.size() && Tcp().CountServerConnections() == 1; ++at) {
            if (!p.Send(Bytes{bytes[at]})) break;
            Sleep(100);
        }
        EXPECT_LT(at + 1, bytes.size()) << "the connection outlived the whole frame";
        EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 5000));
    }
    EXPECT_EQ(server.ActiveSourceCount(), 0);
    server.ReportRefusedConnections(true);
    EXPECT_EQ(PageLines(u"Network Services", u", 2 standing still,"), 1);
}

// Idle connections from one host are bounded; other hosts still get in.
TEST_F(HostileClient, ConnectionsOfOneHostAreBounded) {
    Start();
    Tcp().m_frameTimeLimit = 120000;  // the idle ones stay for the whole test
    const size_t threads = Threads();
    const uint32_t limit = server.ConnectionsPerHost.load(), tried = limit + 40;
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (uint32_t i = 0; i < tried; ++i) idle.push_back(std::make_unique<RawPeer>(port, "127.0.0.3"));
    EXPECT_TRUE(WaitUntil([&] { return Tcp().m_refusedConnections.load() >= tried - limit; }, 10000))
        << Tcp().m_refusedConnections.load() << " refused";
    EXPECT_LE(uint32_t(Tcp().CountServerConnections()), limit);
    EXPECT_LE(Threads(), threads + limit + 2);
    RawPeer other(port, "127.0.0.4");
    ASSERT_TRUE(other.Negotiate());
    EXPECT_NE(other.LogOn("operator", "op"), 0u);
}

// A crowd at the door is taken off the listening socket's short queue as it
// comes, also while the admission of what was taken is held up (here by the
// transport lock, as by a long walk over the connections): no connect waits
// for its retries, which come a second and more apart. Once admitted the
// crowd meets the limits as any connection does: one host's share, and the
// refusals told for it.
TEST_F(HostileClient, ACrowdIsTakenOffTheQueueWhileItsAdmissionWaits) {
    Start();
    Tcp().m_frameTimeLimit = 120000;  // the crowd stays for the whole test
    const uint32_t limit = server.ConnectionsPerHost.load(), tried = limit + 8;
    ASSERT_GT(tried, 6u) << "more than the listening socket's queue holds";
    struct Connect {
        SOCKET s = INVALID_SOCKET;
        ~Connect() {
            if (s != INVALID_SOCKET) closesocket(s);
        }
    };
    std::vector<Connect> crowd(tried);
    const uint32_t refused = Tcp().m_refusedConnections.load();
    {
        MCLock held(Tcp().m_transportLock);
        for (Connect& c : crowd) {
            c.s = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_NE(c.s, INVALID_SOCKET);
            sockaddr_in local{}, far{};
            local.sin_family = far.sin_family = AF_INET;
            local.sin_addr.s_addr = inet_addr("127.0.0.5");
            far.sin_addr.s_addr = inet_addr("127.0.0.1");
            far.sin_port = htons(port);
            ASSERT_EQ(bind(c.s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
            ULONG on = 1;
            ioctlsocket(c.s, LONG(FIONBIO), &on);
            // Under way, or there at once.
            if (connect(c.s, reinterpret_cast<sockaddr*>(&far), sizeof far) != 0) {
                ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            }
        }
        // A connect is done once the far end's queue has taken it.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return std::all_of(crowd.begin(), crowd.end(),
                                   [](const Connect& c) { return plat::WaitSocket(c.s, true, 0) > 0; });
            },
            30000))
            << Tcp().m_acceptedConnections.load() << " taken while the admission waits";
        EXPECT_EQ(Tcp().CountServerConnections(), 0) << "none is admitted yet";
    }
    EXPECT_TRUE(WaitUntil([&] { return Tcp().m_refusedConnections.load() >= refused + tried - limit; }, 30000))
        << Tcp().m_refusedConnections.load() - refused << " refused";
    EXPECT_TRUE(WaitUntil([&] { return uint32_t(Tcp().CountServerConnections()) == limit; }, 30000))
        << Tcp().CountServerConnections();
    server.ReportRefusedConnections(true);
    EXPECT_EQ(PageLines(u"Network Services", u"Connections of '127.0.0.5' closed"), 1) << "one line for the host";
    EXPECT_EQ(PageLines(u"Network Services", u": 8 over its share per host,"), 1);
    RawPeer other(port, "127.0.0.6");
    ASSERT_TRUE(other.Negotiate());
    EXPECT_NE(other.LogOn("operator", "op"), 0u);
}

// Sessions that never log off stay until their inactivity ends them: one host
// holds a quarter of the table at most, and the others still log on.
TEST_F(HostileClient, SessionsOfOneHostCannotFillTheTable) {
    server.Settings.MaxNumberConnectedClients = 8;
    Start();
    RawPeer greedy(port, "127.0.0.8"), other(port, "127.0.0.9");
    ASSERT_TRUE(greedy.Negotiate());
    ASSERT_TRUE(other.Negotiate());
    const uint32_t share = server.SourcesPerHost();
    ASSERT_EQ(share, 2u);
    for (uint32_t i = 0; i < share; ++i) EXPECT_NE(greedy.LogOn("operator", "op"), 0u) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(greedy.Request(1001, 0, "operator\top").result, 2u) << i;
    for (uint32_t i = 0; i < share; ++i) EXPECT_NE(other.LogOn("operator", "op"), 0u) << i;
    EXPECT_EQ(server.ActiveSourceCount(), int(2 * share));
}

// ClientThreadLimit bounds the logged-on connections served at once,
// whichever hosts they come from: one over is closed when accepted, and costs
// no thread. Idle connections that never log on count against it no more.
TEST_F(HostileClient, ClientThreadLimitBoundsTheLoggedOnConnectionsServedAtOnce) {
    server.Settings.TCP.ClientThreadLimit = 4;
    server.UnauthenticatedConnections = 16;
    Start();
    Tcp().m_frameTimeLimit = 120000;  // the idle ones stay for the whole test
    EXPECT_EQ(Tcp().Pool().m_maxThreads, 4 + 16 + 1) << "the limit, those not logged on and the listener";
    const size_t threads = Threads();
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 50; ++i) idle.push_back(std::make_unique<RawPeer>(port, i % 2 ? "127.0.1.1" : "127.0.1.2"));
    ASSERT_TRUE(WaitUntil([&] { return Tcp().m_droppedConnections.load() >= 50 - 16; }, 10000))
        << Tcp().m_droppedConnections.load() << " dropped";
    std::vector<std::unique_ptr<RawPeer>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawPeer>(port, ("127.0.1." + std::to_string(i + 10)).c_str()));
        ASSERT_TRUE(clients.back()->Negotiate()) << i;
        EXPECT_NE(clients.back()->LogOn("operator", "op"), 0u) << "idle connections keep no client out";
    }
    const uint32_t refused = Tcp().m_refusedConnections.load();
    RawPeer over(port, "127.0.1.30");
    EXPECT_TRUE(WaitUntil([&] { return Tcp().m_refusedConnections.load() > refused; }, 10000)) << "one over the limit";
    EXPECT_LE(Threads(), threads + 4 + 16 + 1);
    // Once a client goes, the next one is served.
    clients.pop_back();
    ASSERT_TRUE(
        WaitUntil([&] { return Tcp().CountServerConnections() - Tcp().CountUntrustedConnections() == 3; }, 20000));
    RawPeer next(port, "127.0.1.20");
    ASSERT_TRUE(next.Negotiate());
    EXPECT_NE(next.LogOn("operator", "op"), 0u);
}

// Connections that never log on, from many hosts: past their bound the
// oldest goes, so that a client of a new host still logs on; the sessions
// logged on before are kept; one that does not log on in time is dropped.
TEST_F(HostileClient, AFloodOfConnectionsThatNeverLogOnKeepsNoClientOut) {
    server.UnauthenticatedConnections = 8;
    server.LogOnTimeLimit = 3000;
    server.Settings.TCP.Inactivity = 120000;  // the session logged on first idles throughout
    Start();
    Tcp().m_frameTimeLimit = 120000;
    RawPeer kept(port, "127.0.3.1");
    ASSERT_TRUE(kept.Negotiate());
    const uint32_t session = kept.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    const size_t threads = Threads();
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 60; ++i)
        flood.push_back(std::make_unique<RawPeer>(port, ("127.0.4." + std::to_string(i % 8 + 1)).c_str()));
    ASSERT_TRUE(WaitUntil([&] { return Tcp().m_droppedConnections.load() >= 60 - 8; }, 10000))
        << Tcp().m_droppedConnections.load() << " dropped";
    EXPECT_LE(Tcp().CountUntrustedConnections(), 8);
    // The dropped ones' threads end, beyond the pool's own.
    const size_t most = threads + 8 + size_t(Tcp().Pool().m_minThreads) + 2;
    EXPECT_TRUE(WaitUntil([&] { return Threads() <= most; }, 20000)) << Threads() << " threads";
    RawPeer fresh(port, "127.0.3.2");
    ASSERT_TRUE(fresh.Negotiate());
    EXPECT_NE(fresh.LogOn("operator", "op"), 0u);
    // The flood's last connections have their time to log on, no more.
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountUntrustedConnections() == 0; }, 10000));
    EXPECT_EQ(kept.Request(6002, session, "").result, 3u) << "the session logged on before is still served";
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 2; }, 10000))
        << Tcp().CountServerConnections() << " connections, not only the two logged-on clients";
}

// Another station's server posts its change notices over a connection that
// never logs on: one whose notice names a session of this station's client,
// sent from that session's server, keeps its connection past the time to
// log on; a forged one, or the right session from another host, does not.
TEST_F(HostileClient, ChangeNoticesOfAKnownServerKeepTheirConnection) {
    server.LogOnTimeLimit = 1500;
    server.Settings.TCP.Inactivity = 120000;
    project.noticeSession = 77;
    project.noticeHost = u"127.0.5.1";
    Start();
    RawPeer known(port, "127.0.5.1"), forged(port, "127.0.5.2"), elsewhere(port, "127.0.5.3");
    ASSERT_TRUE(known.Negotiate());
    ASSERT_TRUE(forged.Negotiate());
    ASSERT_TRUE(elsewhere.Negotiate());
    ASSERT_TRUE(known.Send(known.RequestFrame(1010, 77, "TankLevel")));
    ASSERT_TRUE(forged.Send(forged.RequestFrame(1010, 78, "TankLevel")));
    ASSERT_TRUE(elsewhere.Send(elsewhere.RequestFrame(1010, 77, "TankLevel")));
    ASSERT_TRUE(WaitUntil([&] { return project.notices == 3; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return Tcp().m_droppedConnections.load() == 2; }, 10000))
        << "the forged one and the one from another host";
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 1; }, 10000));
    EXPECT_EQ(Tcp().CountUntrustedConnections(), 0);
}

// A change notice is judged by its host before it is served: from a banned
// host it gets no answer and asks the client for nothing.
TEST_F(HostileClient, ANoticeFromABannedHostGetsNoAnswer) {
    server.Settings.BannedIPList = {u"127.0.11.1"};
    Start();
    server.BanSourceName(u"127.0.11.2");
    for (const char* host : {"127.0.11.1", "127.0.11.2"}) {
        SCOPED_TRACE(host);
        RawPeer p(port, host);
        ASSERT_TRUE(p.Negotiate());
        ASSERT_TRUE(p.Send(p.RequestFrame(1010, 77, "TankLevel")));
        // The first answer that comes is the log-on's: the notice had none.
        EXPECT_EQ(p.Request(1001, 0, "operator\top").result, 101u);
    }
    EXPECT_EQ(project.notices, 0);
}

namespace {
// Routes that name no usable host, or no port: the server must judge each
// frame by the socket's peer all the same.
const char* const kHostlessRoutes[] = {"7:", "7:0::", "garbage", "7:0:127.0.0.1:", "2130706433:"};
}  // namespace

TEST_F(HostileClient, RoutesWithoutAHostAreJudgedByTheSocketsPeer) {
    server.Settings.BannedIPList = {u"127.0.7.1"};
    Start();
    for (const char* route : kHostlessRoutes) {
        SCOPED_TRACE(route);
        RawPeer p(port, "127.0.7.1");
        p.route = route;
        ASSERT_TRUE(p.Negotiate());
        const Answer a = p.Request(1001, 0, "operator\top");
        EXPECT_TRUE(a.arrived);
        EXPECT_NE(a.result, 1u) << "a banned host logs on";
        EXPECT_EQ(server.ActiveSourceCount(), 0);
    }
    EXPECT_TRUE(server.IsBanned(u"127.0.7.1"));
    EXPECT_EQ(PageLines(u"Network Services", u"'127.0.7.1' has been blocked"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u"SOCKET:7:"), 0) << "no line names a source after the frame's claim";
}

TEST_F(HostileClient, GuessesUnderRoutesWithoutAHostLockTheRealHost) {
    server.Settings.NetworkMaxFailsNum = 3;
    server.LogOnLockout = 60000;
    Start();
    for (int i = 0; i < 4; ++i) {
        RawPeer p(port, "127.0.7.2");
        p.route = kHostlessRoutes[i];
        ASSERT_TRUE(p.Negotiate());
        EXPECT_EQ(p.Request(1001, 0, "engineer\twrong").result, 2u) << i;
    }
    for (const char* route : kHostlessRoutes) {
        RawPeer p(port, "127.0.7.2");
        p.route = route;
        ASSERT_TRUE(p.Negotiate());
        EXPECT_EQ(p.Request(1001, 0, "engineer\tright").result, 101u) << route;
    }
    RawPeer plain(port, "127.0.7.2");
    ASSERT_TRUE(plain.Negotiate());
    EXPECT_EQ(plain.Request(1001, 0, "engineer\tright").result, 101u) << "an ordinary route from that host";
    EXPECT_EQ(PageLines(u"Network Services", u"'engineer' from '127.0.7.2' are refused"), 1);
    RawPeer other(port, "127.0.7.3");
    ASSERT_TRUE(other.Negotiate());
    EXPECT_NE(other.LogOn("engineer", "right"), 0u) << "another host";
}

// Sources from routes without a host count against the socket's host, the
// log names it, and a source's notices go to that host, never to one its
// frame named ("2130706601" reads as 127.0.0.169).
TEST_F(HostileClient, SourcesUnderRoutesWithoutAHostAreBoundedAndNamedByTheirHost) {
    server.Settings.MaxNumberConnectedClients = 8;
    Start();
    ASSERT_EQ(server.SourcesPerHost(), 2u);
    std::vector<uint32_t> sessions;
    for (const char* route : {"2130706601:", "11:", "12:", "13:"}) {
        RawPeer p(port, "127.0.7.4");
        p.route = route;
        ASSERT_TRUE(p.Negotiate());
        sessions.push_back(p.LogOn("operator", "op"));
    }
    EXPECT_NE(sessions[0], 0u);
    EXPECT_NE(sessions[1], 0u);
    EXPECT_EQ(sessions[2], 0u) << "past the host's share";
    EXPECT_EQ(sessions[3], 0u);
    EXPECT_EQ(server.ActiveSourceCount(), 2);
    EXPECT_GE(PageLines(u"Network Services", u"'SOCKET:127.0.7.4:"), 2);
    EXPECT_EQ(PageLines(u"Network Services", u"SOCKET:11:"), 0);
    for (const auto& [key, s] : server.TCPSources) {
        EXPECT_GE(s->ReplyAddress.Find(u"127.0.7.4"), 0) << s->ReplyAddress.ToUtf8();
        EXPECT_LT(s->ReplyAddress.Find(u"2130706601"), 0) << s->ReplyAddress.ToUtf8();
    }
}

// One session on many connections from one host: the host's share holds for
// logged-on connections too, and the session trusts only a few of them.
// After a log-off the trust is gone: the connections have their time to log
// on again and go.
TEST_F(HostileClient, OneSessionCarriesNoHostPastItsShareOfConnections) {
    server.LogOnTimeLimit = 1500;
    server.Settings.TCP.Inactivity = 120000;
    server.RefusalReportPeriod = 2000;
    Start();
    Tcp().m_frameTimeLimit = 120000;
    const uint32_t share = server.ConnectionsPerHost.load();
    const size_t threads = Threads();
    struct Case {
        const char* host;
        bool logOff;
    } cases[] = {{"127.0.8.1", false}, {"127.0.8.2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const uint32_t refused = Tcp().m_refusedConnections.load();
        RawPeer first(port, c.host);
        ASSERT_TRUE(first.Negotiate());
        const uint32_t session = first.LogOn("operator", "op");
        ASSERT_NE(session, 0u);
        std::vector<std::unique_ptr<RawPeer>> peers;
        int served = 0;
        for (int i = 0; i < 40; ++i) {
            peers.push_back(std::make_unique<RawPeer>(port, c.host));
            if (!peers.back()->Negotiate()) continue;
            served += peers.back()->Request(6002, session, "").result == 3;
        }
        EXPECT_LE(served, int(share) - 1);
        EXPECT_GE(Tcp().m_refusedConnections.load() - refused, 41 - share);
        EXPECT_LE(uint32_t(Tcp().CountServerConnections()), share);
        EXPECT_LE(Tcp().CountServerConnections() - Tcp().CountUntrustedConnections(),
                  int(server.ConnectionsPerSession.load()));
        EXPECT_LE(Threads(), threads + share + 2);
        if (c.logOff) {
            EXPECT_EQ(first.Request(1007, session, "").result, 1u);
            EXPECT_TRUE(
                WaitUntil([&] { return Tcp().CountUntrustedConnections() == Tcp().CountServerConnections(); }, 5000))
                << "a connection kept the trust of a session that logged off";
        }
        // Those the session does not trust have their time to log on, no more.
        EXPECT_TRUE(WaitUntil(
            [&] { return Tcp().CountServerConnections() <= (c.logOff ? 0 : int(server.ConnectionsPerSession.load())); },
            10000))
            << Tcp().CountServerConnections() << " connections";
    }
    // One line per host and period tells the refusals.
    EXPECT_TRUE(
        WaitUntil([&] { return PageLines(u"Network Services", u"Connections of '127.0.8.2' closed") >= 1; }, 20000));
    EXPECT_LE(PageLines(u"Network Services", u"Connections of '127.0.8.1' closed"), 2);
}

// A session that ends by its inactivity takes its trust with it, as a
// log-off does: the connection it left has its time to log on, no more.
TEST_F(HostileClient, ASessionThatTimesOutLeavesItsConnectionNotLoggedOn) {
    server.Settings.TCP.Inactivity = 1000;  // the source goes after 2 s
    server.LogOnTimeLimit = 1500;
    Start();
    Tcp().m_inactivityTimeout = 0;  // else the connection idles out with its source
    Tcp().m_frameTimeLimit = 120000;
    RawPeer p(port, "127.0.12.1");
    ASSERT_TRUE(p.Negotiate());
    ASSERT_NE(p.LogOn("operator", "op"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 1; }, 5000));
    EXPECT_EQ(Tcp().CountUntrustedConnections(), 0);
    ASSERT_TRUE(WaitUntil([&] { return PageLines(u"Network Services", u"inactivity timeout") == 1; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 0; }, 10000))
        << "the connection kept the trust of a session that ended";
}

// Refused log-ons of an account from other hosts fill the table: it makes
// room from records that guard nothing, never from another host's count;
// past its hard bound a host without a record is refused unchecked.
TEST_F(HostileClient, AFullTableOfRefusedLogOnsKeepsEveryAccountsCount) {
    server.Settings.NetworkMaxFailsNum = 3;
    server.LogOnLockout = 60000;
    server.LogOnRecordLimit = 2;  // 32 records at most
    Start();
    RawPeer a(port, "127.0.9.1");
    ASSERT_TRUE(a.Negotiate());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.Request(1001, 0, "engineer\twrong").result, 2u);
    for (int i = 1; i <= 31; ++i) {
        RawPeer p(port, ("127.0.10." + std::to_string(i)).c_str());
        ASSERT_TRUE(p.Negotiate());
        ASSERT_EQ(p.Request(1001, 0, "operator\twrong").result, 2u) << i;
    }
    EXPECT_EQ(server.LogOnRecordCount(), 32u);
    RawPeer full(port, "127.0.10.99");
    ASSERT_TRUE(full.Negotiate());
    EXPECT_EQ(full.Request(1001, 0, "operator\top").result, 101u) << "a guess that could not be counted";
    EXPECT_EQ(PageLines(u"Network Services", u"refused unchecked"), 1);
    RawPeer counted(port, "127.0.10.1");
    ASSERT_TRUE(counted.Negotiate());
    EXPECT_NE(counted.LogOn("operator", "op"), 0u) << "a host with a record is checked";
    EXPECT_EQ(a.Request(1001, 0, "engineer\twrong").result, 2u);
    EXPECT_EQ(a.Request(1001, 0, "engineer\tright").result, 101u) << "the fourth guess locked the account";
}

// A program the runtime starts (the alarm dispatcher) inherits none of the
// server's sockets: it would hold the station's port after the runtime ended.
TEST_F(HostileClient, NoSocketIsInheritedByAProgramTheRuntimeStarts) {
    Start();
    RawPeer p(port);
    ASSERT_TRUE(p.Negotiate());
    ASSERT_NE(p.LogOn("operator", "op"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 1; }, 5000));
    int sockets = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(e.path(), error).string();
        if (error || target.rfind("socket:", 0) != 0) continue;
        const int fd = std::stoi(e.path().filename().string());
        ++sockets;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket " << fd << " " << target;
    }
    EXPECT_GE(sockets, 3) << "the listener, the accepted connection and the peer's";
}

// The listener binds the address its settings name, and only that one.
TEST_F(HostileClient, TheListenerBindsItsSettingsAddress) {
    server.Settings.TCP.BindSourceIP = u"127.0.0.1";
    Start();
    RawPeer elsewhere(port, "127.0.0.1", "127.0.0.2");
    EXPECT_FALSE(elsewhere.Connected());
    RawPeer named(port, "127.0.0.1", "127.0.0.1");
    EXPECT_TRUE(named.Connected());
}

// With encryption on nothing is taken in clear, and the log says when
// log-ons do travel in clear.
TEST_F(HostileClient, PlainFramesAreRefusedWhenTheServerEncrypts) {
    struct Case {
        bool encrypt;
        bool logsClear;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encrypt ? "encrypting" : "in clear");
        CNetworkServer s(nullptr, &project);
        s.Settings.TCP.Port = FreePort();
        s.Settings.TCP.Encrypt = c.encrypt;
        s.Settings.NetworkJobProcessingPoolSize = 1;
        const int before = PageLines(u"Network Services", u"travel in clear");
        ASSERT_TRUE(s.StartThreads(nullptr, nullptr));
        s.ResumeThreads();
        EXPECT_EQ(PageLines(u"Network Services", u"travel in clear") - before, c.logsClear ? 1 : 0);
        RawPeer p(s.Settings.TCP.Port);
        Bytes answer;
        ASSERT_TRUE(p.Negotiate(&answer));
        EXPECT_EQ(GetU32(&answer[12]), c.encrypt ? 0xFFFFFFFFu : 0u) << "the encryption the server answers";
        // A peer that sends in clear anyway is not served.
        const Answer a = p.Request(1001, 0, "operator\top");
        EXPECT_EQ(a.result == 1, !c.encrypt);
        EXPECT_EQ(s.ActiveSourceCount(), c.encrypt ? 0 : 1);
        s.RequestStop();
        EXPECT_TRUE(WaitUntil([&] { return s.WaitStopped() != FALSE; }, 20000));
    }
}

// The stop while hostile clients hold their connections in every state (a
// negotiation cut short, a frame cut in the middle, a length far beyond what
// follows, a sender that never reads, idle connections): none of them holds
// it up.
TEST_F(HostileClient, AStopIsNotHeldUpByConnectionsInAnyState) {
    Start();
    Tcp().m_frameTimeLimit = 120000;  // none is cut off before the stop
    RawPeer negotiating(port, "127.0.9.1"), cut(port, "127.0.9.2"), promising(port, "127.0.9.3"),
        deaf(port, "127.0.9.4");
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawPeer>(port, "127.0.9.5"));
    ASSERT_TRUE(negotiating.Send(Bytes{'E', 'I', 'D', 'P', 24, 0}));
    ASSERT_TRUE(cut.Negotiate());
    const Bytes logOn = cut.RequestFrame(1001, 0, "operator\top");
    ASSERT_TRUE(cut.Send(Bytes(logOn.begin(), logOn.begin() + logOn.size() / 2)));
    ASSERT_TRUE(promising.Negotiate());
    Bytes prefix = {'E', 'I', 'D', 'P'};
    mctest::U32(prefix, server.Settings.TCP.MaxMsgSize - 1);
    for (uint32_t v : {0u, 0u, 0u, 20u}) mctest::U32(prefix, v);
    ASSERT_TRUE(promising.Send(prefix));
    ASSERT_TRUE(deaf.Negotiate());
    const uint32_t session = deaf.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const Bytes request = deaf.RequestFrame(6002, session, std::string(200, 'x'));
        while (sent < 100000 && deaf.Send(request)) ++sent;
    });
    // The server has stopped reading the deaf one, or closed it.
    int last = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int now = sent.load();
            const bool still = now == last;
            last = now;
            return still && now > 0;
        },
        20000, 200));
    const DWORD start = GetTickCount();
    server.RequestStop();
    EXPECT_TRUE(WaitUntil([&] { return server.WaitStopped() != FALSE; }, 20000));
    const DWORD took = GetTickCount() - start;
    EXPECT_LE(took, 5000u) << "the stop took " << took << " ms";
    deaf.Shutdown();
    sender.join();
}

// A flood of log-ons (made-up names, and more than the table of sources
// takes) is answered one by one but told in a few lines: the host's first
// sources of the period line by line, the rest in one count when the period
// ends. Another host's log-on is told as ever.
TEST_F(HostileClient, ALogOnFloodIsToldInAFewLines) {
    server.Settings.MaxNumberConnectedClients = 8;
    Start();
    RawPeer flood(port, "127.0.10.1"), other(port, "127.0.10.2");
    ASSERT_TRUE(flood.Negotiate());
    ASSERT_TRUE(other.Negotiate());
    int answered = 0;
    for (int i = 0; i < 200; ++i)
        answered += flood.Request(1001, 0, "nobody" + std::to_string(i) + "\tguess").result == 2;
    EXPECT_EQ(answered, 200);
    // Sessions that stay: past the host's share of the table each is refused.
    std::vector<std::unique_ptr<RawPeer>> held;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<RawPeer>(port, "127.0.10.1"));
        if (held.back()->Negotiate() && held.back()->LogOn("operator", "op") == 0) ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_NE(other.LogOn("operator", "op"), 0u);
    const uint32_t most = CNetworkServer::kSourceLinesPerHost;
    EXPECT_LE(PageLines(u"Network Services", u"'SOCKET:127.0.10.1:4000' has been accepted") +
                  PageLines(u"Network Services", u"'SOCKET:127.0.10.1:4000' cannot be accepted"),
              int(most));
    // Sessions that did log on are told, as ever.
    EXPECT_LE(PageLines(u"Network Services", u"'SOCKET:127.0.10.1:4000-"), int(2 * most) + 20 - refused);
    EXPECT_EQ(PageLines(u"Network Services", u"'SOCKET:127.0.10.2:4000' has been accepted"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u"has successfully authenticated the user 'operator'"), 1 + 20 - refused);
    server.ReportUntoldSources(true);
    EXPECT_EQ(PageLines(u"Network Services", u"Sources of '127.0.10.1' in the last"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u"not told one by one"), 1) << "nothing untold of the other host";
}

// Bytes that are no frame of a peer, each on a connection of its own after
// the negotiation: what cannot be framed closes its connection, a frame
// whose inside is broken is dropped; nothing else is touched, and the
// session of a good client on another connection is served throughout.
TEST_F(HostileClient, MalformedFramesCostOnlyTheirOwnConnection) {
    project.database = db.db.get();
    Start();
    RawPeer good(port, "127.0.0.2");
    ASSERT_TRUE(good.Negotiate());
    const uint32_t session = good.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    ASSERT_EQ(good.Request(1002, session, "Level").result, 1u);
    auto prefix = [](uint32_t length) {
        Bytes b = {'E', 'I', 'D', 'P'};
        mctest::U32(b, length);
        return b;
    };
    const Bytes valid = mctest::Frame("0:0:127.0.0.1:4000", nettest::Envelope(1003, 7780, 1, "Level", 1));
    auto withHeaderLength = [&](uint32_t h) {
        Bytes b = valid;
        PutU32(&b[20], h);
        return b;
    };
    auto withBodyCut = [&](size_t keep) {
        Bytes b(valid.begin(), valid.end() - ptrdiff_t(128 + 5 - keep));
        PutU32(&b[4], uint32_t(b.size()));
        return b;
    };
    auto withDataSize = [&](uint32_t size) {
        Bytes b = valid;
        PutU32(&b[b.size() - 5 - 4], size);
        return b;
    };
    const std::string http = "GET / HTTP/1.1\r\nHost: plant\r\n\r\n";
    // What the peer gets: its connection closed, nothing (the frame is
    // dropped), or an error answer to the request it meant.
    enum Outcome { Closed, Dropped, Refused };
    struct Case {
        const char* what;
        Bytes bytes;
        Outcome outcome;
    } cases[] = {
        {"text of another protocol", Bytes(http.begin(), http.end()), Closed},
        {"a length of 4 GB", prefix(0xFFFFFFFFu), Closed},
        {"a length that reads as negative", prefix(0x80000000u), Closed},
        {"a length shorter than the prefix", prefix(4), Closed},
        {"a length shorter than the header", prefix(23), Closed},
        {"a length past MaxMsgSize", prefix(server.Settings.TCP.MaxMsgSize + 1), Closed},
        {"a header length beyond the frame", withHeaderLength(0xFFFFFFF0u), Dropped},
        {"a header length of 0", withHeaderLength(0), Dropped},
        {"a body cut inside the envelope", withBodyCut(60), Dropped},
        {"no envelope at all", withBodyCut(0), Dropped},
        {"a data size beyond the frame", withDataSize(0xFFFFFFFFu), Refused},
        {"a data size that reads as negative", withDataSize(0x80000001u), Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer bad(port, "127.0.0.3");
        ASSERT_TRUE(bad.Negotiate());
        ASSERT_TRUE(bad.Send(c.bytes));
        if (c.outcome == Closed)
            EXPECT_TRUE(bad.ClosedWithin(10000));
        else {
            if (c.outcome == Refused) {
                const Answer refused = bad.ReadAnswer();
                EXPECT_TRUE(refused.arrived);
                EXPECT_NE(refused.error, 0u);
                EXPECT_EQ(refused.result, 0u);
            }
            // The connection still frames what follows.
            const Answer next = bad.Request(1001, 0, "operator\top");
            EXPECT_TRUE(next.arrived);
            EXPECT_EQ(next.result, 1u);
        }
        const Answer read = good.Request(1003, session, "Level");
        EXPECT_TRUE(read.arrived);
        EXPECT_EQ(read.result, 1u);
    }
    // The closed ones are told with their host: a client whose frames pass
    // the bound is not cut off without a word.
    EXPECT_TRUE(WaitUntil([&] { return Tcp().CountServerConnections() == 1; }, 10000));
    server.ReportRefusedConnections(true);
    EXPECT_EQ(PageLines(u"Network Services", u"Connections of '127.0.0.3' closed"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u", 6 sending what is no frame,"), 1);
}

// A frame that is whole and well formed but asks for nothing this server
// knows: answered with result 0 before and after log-on, and the connection
// goes on.
TEST_F(HostileClient, UnknownRequestCodesAreAnsweredWithNothing) {
    project.database = db.db.get();
    Start();
    RawPeer p(port, "127.0.0.2");
    ASSERT_TRUE(p.Negotiate());
    const uint32_t session = p.LogOn("operator", "op");
    ASSERT_NE(session, 0u);
    ASSERT_EQ(p.Request(1002, session, "Level").result, 1u);
    for (uint32_t code : {0u, 999u, 1042u, 4242u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        const Answer a = p.Request(code, session, "Level");
        EXPECT_TRUE(a.arrived);
        EXPECT_EQ(a.result, 0u);
    }
    EXPECT_EQ(p.Request(1003, session, "Level").result, 1u);
}

// The HTTP transport the same: what is no request of it, or one past
// MaxMsgSize, closes its connection and is told with its host.
TEST_F(HostileClient, HttpRequestsThatAreNoFramesAreToldWithTheirHost) {
    server.Settings.HTTP.Enabled = true;
    server.Settings.HTTP.Port = FreePort();
    Start();
    const std::string past = std::to_string(server.Settings.HTTP.MaxMsgSize + 1);
    const std::string texts[] = {
        "hello\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: " + past + "\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        RawPeer p(server.Settings.HTTP.Port, "127.0.0.5");
        ASSERT_TRUE(p.Connected());
        ASSERT_TRUE(p.Send(Bytes(text.begin(), text.end())));
        EXPECT_TRUE(p.ClosedWithin(10000));
    }
    // A peer that ends its stream inside a request is no such case.
    RawPeer gone(server.Settings.HTTP.Port, "127.0.0.5");
    ASSERT_TRUE(gone.Connected());
    ASSERT_TRUE(gone.Send(Bytes{'P', 'O'}));
    gone.EndSending();
    EXPECT_TRUE(gone.ClosedWithin(10000));
    RawPeer tcp(port, "127.0.0.6");
    ASSERT_TRUE(tcp.Negotiate());
    EXPECT_NE(tcp.LogOn("operator", "op"), 0u) << "the TCP transport goes on";
    server.ReportRefusedConnections(true);
    EXPECT_EQ(PageLines(u"Network Services", u"Connections of '127.0.0.5' closed"), 1);
    EXPECT_EQ(PageLines(u"Network Services", u", 4 sending what is no frame,"), 1);
}
