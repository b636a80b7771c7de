// Two messengers over the socket transport in one process: requests and
// replies with and without transformers, queues and handlers, callbacks,
// time-outs, refused connections and the transformer negotiation.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace MsgConnect;
using namespace mctest;

namespace {

// Answers Param1 * 2 and echoes the text upper-cased.
void Echo(MCMessage* m, bool& handled) {
    // Tests check the answer as twice Param1 (21 gives 42), so a reply that belongs to another
    // request shows up as a wrong number.
    m->Result = m->Param1 * 2;
    std::string text = TextOf(*m);
    for (char& c : text) c = char(toupper(c));
    // TextOf has already made the copy in text, so the old block can go. Clearing pointer and size
    // first matters for empty text, where SetText is skipped and the reply must carry no data.
    free(m->Data);
    m->Data = nullptr;
    m->DataSize = 0;
    if (!text.empty()) SetText(*m, text);
    handled = true;
}

// Holds one object of each transformer. The transports are given plain pointers to them, so the
// tests declare this before their Pair and the stations are destroyed first.
struct Transformers {
    MCZLibCompression zlib;
    MCAESEncryption aes;
    MCCRC32Sealing crc;
    MCMD5Sealing md5;
    MCAdlerSealing adler;
    Transformers() {
        zlib.m_compressionLevel = -1;
        // The array is a list of characters without a terminator, so sizeof gives exactly the 16
        // bytes of an AES-128 key. Every instance gets the same key, which is what lets two
        // separate instances, one per station, understand each other.
        const uint8_t key[16] = {'A', '1', 'B', '2', 'C', '3', 'D', '4', '-', 'E', '5', 'F', '6', '-', '4', 'a'};
        aes.SetKey(key, sizeof key);
    }
};

// A listening station (mode 1) and a connecting one (mode 2) in one process. Nothing is active
// after construction, so a test can still set transformers, limits and callbacks before it calls
// Start.
struct Pair {
    std::unique_ptr<Station> server, client;
    Pair() {
        server = std::make_unique<Station>(0, 1);
        client = std::make_unique<Station>(0, 2);
        server->handler = Echo;
    }
    // The server comes up and serves before the client starts, so a test's first request finds a
    // listener.
    void Start() {
        server->Start();
        server->Serve();
        client->Start();
    }
};

}  // namespace

// A job's wake-up pair: look-agains sent before the job reads one come as
// one byte; one sent after the read comes again; a close request always comes.
TEST(SocketJobWake, LookAgainsMergeUntilReadCloseAlwaysComes) {
    // Deriving from the job type gives the test access to the wake-up handle; Run stays empty
    // because no thread is started and the test reads the wake bytes itself.
    struct Job : MCSocketJob {
        void Run() override {}
        // A time-out of 0 makes this a poll: it tells whether a byte is readable now and does not
        // consume it. Only ReadWakeByte takes it away.
        bool Waiting() {
            plat::SocketWait w = {m_wake.Handle(), true, false, false, false, false, false};
            return plat::WaitSockets(&w, 1, 0) > 0 && w.readable;
        }
        // Used where a byte must arrive: it allows for a delay between Wake and the moment the
        // socket becomes readable.
        bool WaitingWithin(DWORD ms) {
            plat::SocketWait w = {m_wake.Handle(), true, false, false, false, false, false};
            return plat::WaitSockets(&w, 1, ms) > 0 && w.readable;
        }
    } job;
    job.Initialize();
    EXPECT_FALSE(job.Waiting());
    // Five calls before any read must leave one byte: the first read returns 1 and the poll after
    // it finds nothing.
    for (int i = 0; i < 5; ++i) job.Wake(1);
    ASSERT_TRUE(job.WaitingWithin(2000));
    EXPECT_EQ(job.ReadWakeByte(), 1);
    EXPECT_FALSE(job.Waiting()) << "the merged look-agains left a second byte";
    job.Wake(1);
    ASSERT_TRUE(job.WaitingWithin(2000)) << "a look-again after the read was lost";
    // The look-again sent just before is still unread here. The close request must queue behind it
    // and not be merged into it, so the two reads give 1 and then 0.
    job.Wake(0);
    EXPECT_EQ(job.ReadWakeByte(), 1);
    ASSERT_TRUE(job.WaitingWithin(2000)) << "the close request was merged away";
    EXPECT_EQ(job.ReadWakeByte(), 0);
}

TEST(SocketTransport, RequestsAndRepliesThroughEveryTransformerSet) {
    Transformers x;
    // A null pointer means that this kind of transformer is not used.
    struct Case {
        const char* name;
        MCBaseCompression* comp;
        MCCBaseEncryption* enc;
        MCBaseSealing* seal;
    } cases[] = {
        {"plain", nullptr, nullptr, nullptr},
        {"zlib+aes+crc", &x.zlib, &x.aes, &x.crc},
        {"md5", nullptr, nullptr, &x.md5},
        {"adler+zlib", &x.zlib, nullptr, &x.adler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        // Both ends get the very same transformer objects, so the two transports also share them
        // while a frame is packed on one side and unpacked on the other.
        for (Station* s : {p.server.get(), p.client.get()}) {
            s->transport.SetCompression(c.comp);
            s->transport.SetEncryption(c.enc);
            s->transport.SetSealing(c.seal);
        }
        p.Start();
        // Three sizes go over one connection: 400, 800 and 1200 characters, answered with 2, 4 and
        // 6. Changing size and number each time means an answer left over from an earlier round
        // cannot pass.
        for (int i = 1; i <= 3; ++i) {
            MCMessage m;
            m.MsgCode = 1005;
            m.Param1 = uint32_t(i);
            m.ReplyData = 1;
            SetText(m, std::string(i * 400, 'v'));
            uint32_t result = 0;
            ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 5000, 1, 0, &result), 1);
            EXPECT_EQ(result, uint32_t(2 * i));
            EXPECT_EQ(m.Result, uint32_t(2 * i));
            EXPECT_EQ(TextOf(m), std::string(i * 400, 'V'));
            // With ReplyData set, Data now refers to the reply's block, and the caller has to free
            // it.
            free(m.Data);
        }
        EXPECT_EQ(p.client->transport.CountClientConnections(), 1) << "one connection serves every request";
    }
}

// A caller whose connection is idle writes its request frame itself and
// leaves the rest of a frame larger than the socket takes at once to the
// connection's thread; callers on several threads at once meet that thread's
// own sends. Every answer is its own request's and whole; after a send that
// timed out, the caller's next send gets its own answer, not the late one.
TEST(SocketTransport, CallersOnManyThreadsGetTheirOwnAnswers) {
    Pair p;
    // Code 7 is the slow request: 300 ms in the handler outlasts the 50 ms time-out used at the
    // end of the test.
    p.server->handler = [](MCMessage* m, bool& handled) {
        if (m->MsgCode == 7) Sleep(300);
        Echo(m, handled);
    };
    p.Start();
    const std::string address = p.server->Address();
    // One complete round trip, called from several threads at once; message and result are locals,
    // so the calls share only the client's messenger. It returns true only if the send succeeded,
    // the number is twice param, and the whole text came back in upper case at its full length.
    auto exchange = [&](uint32_t param, size_t size, char fill) {
        MCMessage m;
        m.MsgCode = 1005;
        m.Param1 = param;
        m.ReplyData = 1;
        SetText(m, std::string(size, fill));
        uint32_t result = 0;
        const bool ok = p.client->messenger.SendMessageTimeout(address.c_str(), &m, 10000, 1, 0, &result) == 1 &&
                        result == 2 * param && TextOf(m) == std::string(size, char(toupper(fill)));
        free(m.Data);
        return ok;
    };
    // The first request opens the connection; the larger ones fill the
    // socket's buffers (4 MB at most here) more than once.
    for (size_t size : {size_t(10), size_t(64) << 10, size_t(9) << 20, size_t(20) << 20})
        EXPECT_TRUE(exchange(uint32_t(size % 1000), size, 'q')) << size;

    // The count of wrong answers is kept in an atomic and checked after the joins, so the worker
    // threads make no assertions of their own.
    constexpr int kThreads = 6, kEach = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The fourth round of each thread sends 1 MB plus the thread number, so large
                // frames from six callers compete for the socket. The others stay small: thread 5
                // in round 39 sends 1 + (185 + 429) % 900 = 615 bytes.
                const size_t size = i == 3 ? (size_t(1) << 20) + size_t(t) : size_t(1 + (t * 37 + i * 11) % 900);
                // As i stays below 40, t * 1000 + i is different for every request; thread 2 in
                // round 5 sends 2005 and accepts only 4010. The fill letter changes too, so
                // swapped texts would be noticed.
                if (!exchange(uint32_t(t * 1000 + i), size, char('a' + (t + i) % 26))) ++wrong;
            }
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(p.client->transport.CountClientConnections(), 1) << "one connection serves every caller";

    MCMessage slow;
    slow.MsgCode = 7;
    slow.Param1 = 1;
    // A return of 0 means the time-out passed; the handler is still asleep and its answer comes
    // later.
    EXPECT_EQ(p.client->messenger.SendMessageTimeout(address.c_str(), &slow, 50, 1, 0, nullptr), 0);
    // The two requests differ in Param1 on purpose: the late answer to the slow one would be 2,
    // the right one here is 8.
    MCMessage next;
    next.Param1 = 4;
    uint32_t result = 0;
    EXPECT_EQ(p.client->messenger.SendMessageTimeout(address.c_str(), &next, 5000, 1, 0, &result), 1);
    EXPECT_EQ(result, 8u);
}

TEST(SocketTransport, ReplyDataRulesAndUnknownQueues) {
    Pair p;
    p.Start();
    // ReplyData 0 refuses the reply's data. Echo does send back an upper-case text, yet both the
    // pointer and the content of the caller's block must stay as they were.
    MCMessage keep;
    keep.ReplyData = 0;
    SetText(keep, "mine");
    void* before = keep.Data;
    ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &keep, 5000, 1, 0, nullptr), 1);
    EXPECT_EQ(keep.Data, before) << "a reply without data leaves the caller's block";
    EXPECT_EQ(TextOf(keep), "mine");
    free(keep.Data);

    // Replaces Echo on the running server with a handler that answers without any data.
    p.server->handler = [](MCMessage* m, bool& handled) {
        free(m->Data);
        m->Data = nullptr;
        m->DataSize = 0;
        handled = true;
    };
    // The counterpart with ReplyData 1: an empty reply replaces the caller's text by nothing, so
    // Data ends as null and there is no block left to free here.
    MCMessage empty;
    empty.ReplyData = 1;
    SetText(empty, "gone");
    ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &empty, 5000, 1, 0, nullptr), 1);
    EXPECT_EQ(empty.Data, nullptr);
    EXPECT_EQ(empty.DataSize, 0u);

    MCMessage lower;
    EXPECT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address("msq").c_str(), &lower, 5000, 1, 0, nullptr), 1)
        << "queue names compare without case";
    // The failure arrives as an exception, not as a return value of 0, which callers would take
    // for a time-out.
    MCMessage lost;
    try {
        p.client->messenger.SendMessageTimeout(p.server->Address("NOPE").c_str(), &lost, 5000, 1, 0, nullptr);
        FAIL() << "an unknown queue is an error reply";
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 5);
    }
}

TEST(SocketTransport, HandlerRangesAndDisabledRecords) {
    Pair p;
    // Static so that the lambda needs no capture: the handler's user pointer is already taken by
    // the record's number.
    static std::atomic<int> lastRecord;
    auto record = [](void* id, MCQueue*, MCMessage* m, bool& handled) {
        lastRecord = int(reinterpret_cast<intptr_t>(id));
        m->Result = 100;
        handled = true;
    };
    // This record is added first and its range covers all four codes below. If Enabled were
    // ignored, the test would see 9 as the record.
    MCHandler* off = p.server->queue.m_handlers.AddHandler(1, 5000, record, reinterpret_cast<void*>(9));
    off->Enabled = 0;
    p.server->queue.m_handlers.AddHandler(1001, 1047, record, reinterpret_cast<void*>(1));
    p.Start();
    // The codes sit on both sides of each bound of 1001 to 1047, which shows that both ends belong
    // to the range. Record 0 means that no record ran.
    struct Case {
        uint32_t code;
        int record;
    } cases[] = {{1000, 0}, {1001, 1}, {1047, 1}, {1048, 0}};
    for (const Case& c : cases) {
        lastRecord = 0;
        MCMessage m;
        m.MsgCode = c.code;
        m.Param1 = 1;
        uint32_t result = 0;
        ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 5000, 1, 0, &result), 1);
        EXPECT_EQ(lastRecord, c.record) << c.code;
        // Result 100 comes from the record, 2 from Echo with Param1 = 1, so the value also tells
        // which of the two answered.
        EXPECT_EQ(result, c.record ? 100u : 2u) << "the default handler answers the rest";
    }
}

TEST(SocketTransport, CallbacksPostsAndTimeouts) {
    Pair p;
    // Read by the handler for each message, so the test can slow the server down and speed it up
    // again while it runs.
    std::atomic<int> delay{0};
    p.server->handler = [&](MCMessage* m, bool& handled) {
        if (delay) Sleep(DWORD(delay.load()));
        Echo(m, handled);
    };
    p.Start();
    // Collects what the callbacks report. They receive its address as an integer and cast it back,
    // so it must outlive every send that names it.
    struct Outcome {
        std::atomic<int> replies{0}, timeouts{0}, errors{0};
        std::atomic<uint32_t> result{0};
        std::atomic<int> code{0};
    } out;
    auto onReply = [](uintptr_t u, MCMessage* m) {
        auto* o = reinterpret_cast<Outcome*>(u);
        o->result = m->Result;
        ++o->replies;
    };
    auto onTimeout = [](uintptr_t u, MCMessage*) { ++reinterpret_cast<Outcome*>(u)->timeouts; };
    auto onError = [](uintptr_t u, MCMessage*, int code) {
        reinterpret_cast<Outcome*>(u)->code = code;
        ++reinterpret_cast<Outcome*>(u)->errors;
    };
    MCMessenger& client = p.client->messenger;
    // Dispatches before each check, because the client's callbacks are run from DispatchMessages;
    // waiting on the counters alone would see no change.
    auto pump = [&](const std::function<bool()>& done) {
        return testutil::WaitUntil(
            [&] {
                client.DispatchMessages();
                return done();
            },
            5000);
    };

    MCMessage m;
    m.Param1 = 21;
    client.SendMessageCallback(p.server->Address().c_str(), &m, 0, onReply, onTimeout, onError, uintptr_t(&out));
    ASSERT_TRUE(pump([&] { return out.replies == 1; }));
    EXPECT_EQ(out.result, 42u);

    // The server's own count is the only sign that a post arrived, since it has no callbacks. It
    // is taken before the send so that one more can be waited for.
    const int before = p.server->handled;
    MCMessage post;
    client.SendMessageCallback(p.server->Address().c_str(), &post, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(testutil::WaitUntil([&] { return p.server->handled == before + 1; }, 5000)) << "a post is handled";

    // A callback send reports the unknown queue through onError with code 5, where
    // SendMessageTimeout throws the same code.
    MCMessage unknown;
    client.SendMessageCallback(p.server->Address("NOPE").c_str(), &unknown, 0, onReply, onTimeout, onError,
                               uintptr_t(&out));
    ASSERT_TRUE(pump([&] { return out.errors == 1; }));
    EXPECT_EQ(out.code, 5);

    // 400 ms in the handler against time-outs of 50 ms: the time-out comes first and the reply
    // follows later.
    delay = 400;
    MCMessage slow;
    client.SendMessageCallback(p.server->Address().c_str(), &slow, 50, onReply, onTimeout, onError, uintptr_t(&out));
    ASSERT_TRUE(pump([&] { return out.timeouts == 1; }));

    MCMessage waited;
    EXPECT_EQ(client.SendMessageTimeout(p.server->Address().c_str(), &waited, 50, 1, 0, nullptr), 0);
    MCMessage zero;
    EXPECT_EQ(client.SendMessageTimeout(p.server->Address().c_str(), &zero, 0, 1, 0, nullptr), 0)
        << "a time-out of 0 still routes, then times out";
    delay = 0;
    // The late replies of the timed-out messages find nobody waiting (the
    // message of time-out 0 may have been taken back before it went out).
    ASSERT_TRUE(testutil::WaitUntil([&] { return p.server->handled >= before + 3; }, 5000));
    // Once the late replies have been produced, a normal exchange must still work: 5 gives 10, and
    // the reply count stays at the 1 from the first message.
    MCMessage after;
    after.Param1 = 5;
    uint32_t result = 0;
    EXPECT_EQ(client.SendMessageTimeout(p.server->Address().c_str(), &after, 5000, 1, 0, &result), 1);
    EXPECT_EQ(result, 10u);
    EXPECT_EQ(out.replies, 1) << "late replies to timed-out messages are dropped";
}

TEST(SocketTransport, RoutingErrors) {
    // This station is never started; the test attaches and activates the transport by hand to see
    // the error of each state.
    Station s(0, 2);
    MCMessage m;
    s.transport.SetMessenger(&s.messenger);  // attached, still inactive
    try {
        s.messenger.SendMessageTimeout("SOCKET:10.0.0.5:5000|MSQ", &m, 100, 1, 0, nullptr);
        ADD_FAILURE();
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 28);
    }
    // The address checks need an active transport, as an inactive one answers 28 even for a
    // well-formed address.
    s.transport.SetActive(true);
    // Code 5 stands for an address the transport recognises but cannot use: no queue part, no
    // host, a path after the port, an empty queue name. Code 4 is for a prefix no transport takes.
    // The lower-case socket: gives 5 and not 4, so the prefix is matched without case.
    struct Case {
        const char* address;
        int code;
    } cases[] = {
        {"SOCKET:10.0.0.5:5000", 5}, {"SOCKET:|MSQ", 5},           {"SOCKET:10.0.0.5:80/path", 5},
        {"socket:1.2.3.4:5|", 5},    {"UDP:10.0.0.5:5000|MSQ", 4},
    };
    for (const Case& c : cases) {
        try {
            s.messenger.SendMessageTimeout(c.address, &m, 100, 1, 0, nullptr);
            ADD_FAILURE() << c.address;
        } catch (const EMCError& e) {
            EXPECT_EQ(e.ErrorCode, c.code) << c.address;
        }
    }
    // The same bad address gives 5 from the waiting send above, but the posting send throws with
    // code 0, so callers cannot tell the reason from it.
    try {
        s.messenger.SendMessageCallback("SOCKET:|MSQ", &m, 0, nullptr, nullptr, nullptr, 0);
        ADD_FAILURE();
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 0) << "the posting send reports 0";
    }
    // A send that was rejected must not leave its envelope behind in the transport.
    EXPECT_EQ(s.transport.PendingCount(), 0);
}

TEST(SocketTransport, RefusedConnectionFailsTheMessageWithoutHanging) {
    Station client(0, 2);
    client.Start();
    RefusingPort refusing;
    const uint16_t nobody = refusing.port;
    MCMessage m;
    // The send may take 20 s but has to fail within 10 s, which proves that the refusal ended it
    // and not the time-out. The unsigned difference stays right even if the tick count wraps in
    // between.
    const DWORD start = GetTickCount();
    try {
        client.messenger.SendMessageTimeout(("SOCKET:127.0.0.1:" + std::to_string(nobody) + "|MSQ").c_str(), &m, 20000,
                                            1, 0, nullptr);
        FAIL() << "no listener";
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 206);
    }
    EXPECT_LT(GetTickCount() - start, 10000u);

    // Names under .invalid are reserved and never resolve. Either code is accepted, as the failure
    // can be reported for the name or for the connection.
    MCMessage unresolved;
    try {
        client.messenger.SendMessageTimeout("SOCKET:no-such-host.invalid:5000|MSQ", &unresolved, 20000, 1, 0, nullptr);
        FAIL();
    } catch (const EMCError& e) {
        EXPECT_TRUE(e.ErrorCode == 206 || e.ErrorCode == 204) << e.ErrorCode;
    }
}

TEST(SocketTransport, NegotiationOfTransformers) {
    // The client uses x and the server y, so each side has its own objects, as two processes
    // would. Equal keys in both make the case where both encrypt work.
    Transformers x, y;
    // A second CRC object for the server: the case of the same seals passes only if the two sides
    // compare the kind of transformer and not the object.
    MCCRC32Sealing otherCrc;
    // The encryption members come last and have defaults, so rows that do not concern encryption
    // can leave them out. The server never gets a compression, which is why a client that requires
    // zlib is refused, while one that merely offers it goes on without.
    struct Case {
        const char* name;
        MCBaseCompression* clientComp;
        MCBaseSealing* clientSeal;
        bool clientRequires;
        MCBaseSealing* serverSeal;
        bool serverRequires;
        bool works;
        MCCBaseEncryption* clientEnc = nullptr;
        MCCBaseEncryption* serverEnc = nullptr;
    } cases[] = {
        {"client zlib, server none", &x.zlib, nullptr, false, nullptr, false, true},
        {"client requires zlib", &x.zlib, nullptr, true, nullptr, false, false},
        {"server requires its seal", nullptr, &x.adler, false, &y.crc, true, false},
        {"same seals", nullptr, &x.crc, true, &otherCrc, true, true},
        // Encryption is never given up, whatever m_requireSameTransformers says.
        {"server encrypts, client in clear", nullptr, nullptr, false, nullptr, false, false, nullptr, &y.aes},
        {"client encrypts, server in clear", nullptr, nullptr, false, nullptr, false, false, &x.aes, nullptr},
        {"both encrypt", nullptr, nullptr, false, nullptr, false, true, &x.aes, &y.aes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.client->transport.SetCompression(c.clientComp);
        p.client->transport.SetSealing(c.clientSeal);
        p.client->transport.SetEncryption(c.clientEnc);
        // The transformers and the requirement must be in place before Start, as they are agreed
        // upon when the client connects.
        p.client->transport.m_requireSameTransformers = c.clientRequires;
        p.server->transport.SetSealing(c.serverSeal);
        p.server->transport.SetEncryption(c.serverEnc);
        p.server->transport.m_requireSameTransformers = c.serverRequires;
        p.Start();
        MCMessage m;
        m.Param1 = 4;
        uint32_t result = 0;
        if (c.works) {
            EXPECT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 5000, 1, 0, &result), 1);
            EXPECT_EQ(result, 8u);
        } else {
            try {
                p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 10000, 1, 0, &result);
                ADD_FAILURE() << "refused negotiation";
            } catch (const EMCError& e) {
                EXPECT_EQ(e.ErrorCode, 206);
            }
            // The refusal has to come before any message is delivered: the server's handler must
            // not have seen the request.
            EXPECT_EQ(p.server->handled, 0);
        }
    }
}

TEST(SocketTransport, FramesStagedInTemporaryFiles) {
    // The folder is created inside a data root of the test's own, so the check for leftovers at
    // the end sees only this test's files.
    testutil::ScopedDataRoot root("mcframes");
    ASSERT_TRUE(CreateDirectoryW(u"\\mctemp", nullptr));
    Pair p;
    // Both directions are staged on both stations, so request and reply each pass through a file
    // when sent and when received.
    for (Station* s : {p.server.get(), p.client.get()}) {
        s->transport.m_tempFileFolder = "\\mctemp";
        s->transport.m_useTempFilesIncoming = s->transport.m_useTempFilesOutgoing = true;
        s->transport.m_incomingTempFileThreshold = s->transport.m_outgoingTempFileThreshold = 100;
        s->transport.m_readBufferSize = s->transport.m_writeBufferSize = 700;  // frames in several chunks
    }
    p.Start();
    // The long text is far above the threshold of 100 bytes and, without compression, needs at
    // least eight chunks of 700 bytes (5000 / 700 is a little over 7).
    for (size_t n : {10u, 5000u}) {
        MCMessage m;
        m.Param1 = 3;
        m.ReplyData = 1;
        SetText(m, std::string(n, 'k'));
        uint32_t result = 0;
        ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 5000, 1, 0, &result), 1);
        EXPECT_EQ(result, 6u);
        EXPECT_EQ(TextOf(m), std::string(n, 'K'));
        free(m.Data);
    }
    // The sending job lets go of its staged frame just after the last byte.
    EXPECT_TRUE(testutil::WaitUntil([&] { return std::filesystem::is_empty(root.Path() + "/mctemp"); }, 5000))
        << "no staged frame is left behind";
}

TEST(SocketTransport, ListeningOnlyStationsLetMessagesTimeOut) {
    Station listener(0, 1);
    listener.Start();
    std::atomic<int> timeouts{0};
    // The message can only end by its 60 ms time-out: the station does not dial, and no error
    // callback is given.
    MCMessage m;
    listener.messenger.SendMessageCallback(
        "SOCKET:127.0.0.1:9|MSQ", &m, 60, [](uintptr_t, MCMessage*) {},
        [](uintptr_t u, MCMessage*) { ++*reinterpret_cast<std::atomic<int>*>(u); }, nullptr, uintptr_t(&timeouts));
    EXPECT_EQ(listener.transport.CountClientConnections(), 0) << "mode 1 never connects";
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            listener.messenger.DispatchMessages();
            return timeouts == 1;
        },
        5000));
}

TEST(SocketTransport, ConnectCallbackRefusesAPeer) {
    Pair p;
    // The transport's callbacks have no captures, so the counters reach them through the user data
    // pointers; they are atomic because the test reads them while the transport may still be
    // calling.
    struct Seen {
        std::atomic<int> connects{0}, disconnects{0};
    } seen;
    p.server->transport.m_onConnect = [](void* u, MCInetTransport*, bool accepted, const char* address, uint16_t,
                                         bool& accept) {
        EXPECT_TRUE(accepted);
        EXPECT_STREQ(address, "127.0.0.1");
        ++static_cast<Seen*>(u)->connects;
        // Refuses the peer after the connection was accepted at socket level; the client sees this
        // as a failed connection, with one of two codes depending on how far it got.
        accept = false;
    };
    p.server->transport.m_connectUserData = &seen;
    p.server->transport.m_onDisconnect = [](void* u, MCInetTransport*, bool, const char*, uint16_t) {
        ++static_cast<Seen*>(u)->disconnects;
    };
    p.server->transport.m_disconnectUserData = &seen;
    p.Start();
    MCMessage m;
    try {
        p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 10000, 1, 0, nullptr);
        FAIL() << "the server refused every connection";
    } catch (const EMCError& e) {
        EXPECT_TRUE(e.ErrorCode == 205 || e.ErrorCode == 206) << e.ErrorCode;
    }
    // At least one and not exactly one, as the client may try again before it gives up.
    EXPECT_GE(seen.connects, 1);
    EXPECT_EQ(seen.disconnects, 0) << "only accepted connections report their end";
    EXPECT_EQ(p.server->handled, 0);
}

// With no limit set, a post that nobody waits for (a reply, a change notice
// to a station that has gone) gives up after a bounded number of attempts
// instead of keeping a job, a socket and a retry a second for ever; a caller
// that waits bounds the attempts with its own time-out.
TEST(SocketTransport, WithoutALimitOnlyAWaitingCallerKeepsTrying) {
    Station client(0, 2);
    // 0 means no limit on the number of attempts; what ends them is then decided by whether
    // somebody waits.
    client.transport.m_maxConnectAttempts = 0;
    client.Start();
    RefusingPort refusing;
    const std::string nobody = "SOCKET:127.0.0.1:" + std::to_string(refusing.port) + "|MSQ";
    // 0 means that no error was reported yet, which is what the wait below looks for.
    std::atomic<int> code{0};
    MCMessage post;
    client.messenger.SendMessageCallback(
        nobody.c_str(), &post, 0, [](uintptr_t, MCMessage*) {}, nullptr,
        [](uintptr_t u, MCMessage*, int c) { *reinterpret_cast<std::atomic<int>*>(u) = c; }, uintptr_t(&code));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            client.messenger.DispatchMessages();
            return code.load() != 0;
        },
        10000));
    EXPECT_EQ(code.load(), 206);
    // The report of the failure alone is not enough: the job that dialled has to go away too.
    EXPECT_TRUE(testutil::WaitUntil([&] { return client.transport.CountClientConnections() == 0; }, 5000));

    // 10 attempts 20 ms apart are long over when the caller's 1.5 s end.
    MCMessage waited;
    const DWORD start = GetTickCount();
    // A value the send does not return here, so a thrown error cannot be mistaken for the
    // time-out's 0.
    int sent = -1;
    try {
        sent = client.messenger.SendMessageTimeout(nobody.c_str(), &waited, 1500, 1, 0, nullptr);
    } catch (const EMCError& e) {
        ADD_FAILURE() << "the attempts ran out before the caller's time-out: " << e.ErrorCode;
    }
    EXPECT_EQ(sent, 0) << "the caller's time-out";
    // The 100 ms below the time-out of 1500 leave room for the coarse steps of the tick count.
    EXPECT_GE(GetTickCount() - start, 1400u);
}

// Posts to a peer that does not answer wait within a bound of their own, in
// envelopes and in bytes; dropped, they take their job's attempts with them.
TEST(SocketTransport, PostsForOnePeerAreBoundedAndDropped) {
    Station client(0, 2);
    client.transport.m_maxConnectAttempts = 0;
    // With a minute between attempts, no retry falls into the test: a job that ends within seconds
    // does so because its posts were dropped.
    client.transport.m_reconnectInterval = 60000;
    client.transport.m_maxQueuedPerPeer = 20;
    client.transport.m_maxQueuedBytesPerPeer = 64 * 1024;
    client.Start();
    RefusingPort refusing;
    const std::string nobody = "SOCKET:127.0.0.1:" + std::to_string(refusing.port) + "|MSQ";
    // Tells whether the post found room. A full queue is reported by an exception from the send
    // itself, and the text block remains the caller's to free in both cases.
    auto post = [&](uint32_t size) {
        MCMessage m;
        SetText(m, std::string(size, 'p'));
        bool taken = true;
        try {
            client.messenger.SendMessageCallback(nobody.c_str(), &m, 0, nullptr, nullptr, nullptr, 0);
        } catch (const EMCError& e) {
            EXPECT_EQ(e.ErrorCode, MCError_QueueFull);
            taken = false;
        }
        free(m.Data);
        return taken;
    };
    // Listening only: the posts wait, undelivered, and nothing fails them.
    client.transport.SetTransportMode(1);
    // Each row hits one bound. Twenty posts of 10 bytes reach the limit of 20 envelopes with
    // hardly any bytes. Of the 10000-byte posts six make 60000, below the limit of 65536, and a
    // seventh would make 70000.
    struct Case {
        const char* what;
        uint32_t size;
        int taken;
    } cases[] = {{"small posts: the envelopes' bound", 10, 20}, {"big posts: the bytes' bound", 10000, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int taken = 0;
        // 50 tries are more than either bound allows, so the count shows where the queue stopped
        // taking.
        for (int i = 0; i < 50; ++i) taken += post(c.size) ? 1 : 0;
        EXPECT_EQ(taken, c.taken);
        // Another peer's posts are not touched.
        EXPECT_EQ(client.messenger.DropPostsTo("SOCKET:127.0.0.1:1|MSQ"), 0);
        // The return value is the number of posts dropped. It must match what was taken, and it
        // leaves the queue empty for the next step.
        EXPECT_EQ(client.messenger.DropPostsTo(nobody.c_str()), c.taken);
        EXPECT_TRUE(post(c.size)) << "room again";
        EXPECT_EQ(client.messenger.DropPostsTo(nobody.c_str()), 1);
    }
    // A job dialling for its posts ends once they are dropped.
    client.transport.SetTransportMode(0);
    // Allowed to connect again, the station starts a single job for the five posts; it is counted
    // as a connection while it is still dialling.
    for (int i = 0; i < 5; ++i) post(10);
    ASSERT_TRUE(testutil::WaitUntil([&] { return client.transport.CountClientConnections() == 1; }, 5000));
    client.messenger.DropPostsTo(nobody.c_str());
    EXPECT_TRUE(testutil::WaitUntil([&] { return client.transport.CountClientConnections() == 0; }, 5000))
        << "a job left dialling for nothing";
}

TEST(SocketTransport, DeactivationFailsWhatIsPending) {
    Station client(0, 2);
    client.transport.m_maxConnectAttempts = 0;
    // Its bounded attempts outlast the test: the deactivation finds it pending.
    client.transport.m_reconnectInterval = 2000;
    client.Start();
    std::atomic<int> code{0};
    MCMessage m;
    RefusingPort refusing;
    const std::string nobody = "SOCKET:127.0.0.1:" + std::to_string(refusing.port) + "|MSQ";
    client.messenger.SendMessageCallback(
        nobody.c_str(), &m, 0, [](uintptr_t, MCMessage*) {}, nullptr,
        [](uintptr_t u, MCMessage*, int c) { *reinterpret_cast<std::atomic<int>*>(u) = c; }, uintptr_t(&code));
    // The job must exist before the stop, otherwise the test would not cover a pending connection.
    // Ten attempts 2 s apart take far longer than what follows.
    ASSERT_TRUE(testutil::WaitUntil([&] { return client.transport.CountClientConnections() == 1; }, 5000));
    client.transport.SetActive(false);
    // One dispatch is enough: by the time SetActive returns, the failure is already waiting to be
    // delivered to the callback.
    client.messenger.DispatchMessages();
    EXPECT_EQ(code, 51) << "what was still pending fails with 51";
    EXPECT_EQ(client.transport.PendingCount(), 0);
}

// A stop wakes the jobs of idle connections on both sides: it never waits
// for their inactivity time-out.
TEST(SocketTransport, StopDoesNotWaitForIdleConnections) {
    // Both orders are tried, because the side that stops second finds its peer already gone.
    for (const bool serverFirst : {true, false}) {
        SCOPED_TRACE(serverFirst ? "server stops first" : "client stops first");
        Pair p;
        // Three times the 20 s allowed below, so a stop that waited for the idle time to run out
        // would fail the check.
        for (Station* s : {p.server.get(), p.client.get()}) s->transport.m_inactivityTimeout = 60000;
        p.Start();
        MCMessage m;
        m.Param1 = 1;
        ASSERT_EQ(p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, 5000, 1, 0, nullptr), 1);
        // The reply can reach the client before the test looks at the server, so it waits until
        // the server's connection is counted.
        ASSERT_TRUE(testutil::WaitUntil([&] { return p.server->transport.CountServerConnections() == 1; }, 5000));
        Station& first = serverFirst ? *p.server : *p.client;
        Station& second = serverFirst ? *p.client : *p.server;
        const DWORD start = GetTickCount();
        first.transport.SetActive(false);
        EXPECT_LT(GetTickCount() - start, 20000u);
        // The second stop is timed on its own, so a slow first one does not count against it.
        const DWORD next = GetTickCount();
        second.transport.SetActive(false);
        EXPECT_LT(GetTickCount() - next, 20000u);
    }
}

namespace {

// The sleeps (voluntary switches) of the transports' pool threads, by
// thread id.
std::map<long, long> WorkerSleeps() {
    std::map<long, long> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Other threads of the process are passed over by name. A thread that ended during the
        // scan has no readable name and is skipped the same way.
        if (name != "shmi-mcworker") continue;
        std::ifstream status(task.path() / "status");
        // The match at position 0 keeps out the nonvoluntary_ctxt_switches line, which contains
        // the same words. The label is 24 characters long, and stol skips the blank space after
        // it.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                out[std::stol(task.path().filename().string())] = std::stol(line.substr(24));
    }
    return out;
}

// A round trip that reports every kind of failure, including a thrown error, as false, so it can
// be called in loops and from other threads. Number and text both depend on param: 3 must bring
// back 6 and READ 3.
bool Exchange(Pair& p, uint32_t param, uint32_t timeout = 10000, uint32_t code = 1005) {
    MCMessage m;
    m.MsgCode = code;
    m.Param1 = param;
    m.ReplyData = 1;
    SetText(m, "read " + std::to_string(param));
    uint32_t result = 0;
    bool ok = false;
    try {
        ok = p.client->messenger.SendMessageTimeout(p.server->Address().c_str(), &m, timeout, 1, 0, &result) == 1 &&
             result == 2 * param && TextOf(m) == "READ " + std::to_string(param);
    } catch (const EMCError&) {
        ok = false;
    }
    // Reached after an exception too, so whichever block the message holds at that point is
    // released.
    free(m.Data);
    return ok;
}

}  // namespace

// A caller that sent its own request reads its own answer: of the two
// connections' threads only the server's wakes for each exchange, and the
// answers stay each caller's own while several callers share the
// connection (the one reading takes the others' answers off the socket
// for them).
TEST(SocketTransport, AWaitingCallerReadsItsOwnAnswer) {
    Pair p;
    p.Start();
    // Opens the connection first, so that its threads exist in the first snapshot and the cost of
    // connecting is not counted.
    ASSERT_TRUE(Exchange(p, 1));
    constexpr int kExchanges = 200;
    const std::map<long, long> before = WorkerSleeps();
    for (int i = 0; i < kExchanges; ++i) ASSERT_TRUE(Exchange(p, uint32_t(100 + i))) << i;
    int woken = 0;
    for (const auto& [tid, sleeps] : WorkerSleeps()) {
        // A thread missing from the first snapshot has no starting value and is left out.
        const auto it = before.find(tid);
        // A thread woken for each exchange gains about 200 sleeps, one that is left alone only a
        // few; the line at 100 separates them without depending on an exact number.
        if (it != before.end() && sleeps - it->second > kExchanges / 2) ++woken;
    }
    EXPECT_EQ(woken, 1) << "the server's connection thread alone sleeps and wakes for every exchange";

    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    // Four callers with 50 requests each; t * 1000 + i never repeats, so an answer handed to the
    // wrong caller counts as wrong.
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                if (!Exchange(p, uint32_t(t * 1000 + i))) ++wrong;
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(p.client->transport.CountClientConnections(), 1);
}

// A caller reading its answer gives the socket back when the connection
// ends under it, from either side, and fails at once, not at its time-out
// (the answer is held back until the end). The station connects again for
// the next request.
TEST(SocketTransport, AReadingCallerLetsGoWhenTheConnectionEnds) {
    for (const bool serverSide : {false, true}) {
        SCOPED_TRACE(serverSide ? "the server's side ends" : "the client's side ends");
        Pair p;
        // A manual-reset event stays set once it is signalled, so the handler passes even if it
        // reaches the wait late. The wait of 20 s in the handler ends by itself should the test
        // stop early.
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        p.server->handler = [&](MCMessage* m, bool& handled) {
            if (m->MsgCode == 7) WaitForSingleObject(release, 20000);
            Echo(m, handled);
        };
        p.Start();
        ASSERT_TRUE(Exchange(p, 1));
        const int handled = p.server->handled;
        // Starts as true, so the later check can only pass if the exchange really returned a
        // failure.
        std::atomic<bool> returned{false}, answered{true};
        std::thread caller([&] {
            // The time-out of 60 s lies far beyond the 15 s the test waits, so a return within
            // them comes from the end of the connection.
            answered = Exchange(p, 2, 60000, 7);
            returned = true;
        });
        // The count has to rise while the handler is still held, which shows that the request has
        // arrived and its answer is outstanding when the connection is ended.
        ASSERT_TRUE(testutil::WaitUntil([&] { return p.server->handled > handled; }, 5000));
        if (serverSide)
            p.server->transport.SetActive(false);
        else
            p.client->transport.SetActive(false);
        EXPECT_TRUE(testutil::WaitUntil([&] { return returned.load(); }, 15000)) << "the caller is let go";
        // Only after the caller was seen to return, as an earlier release could let the answer
        // through and hide a caller that hangs.
        SetEvent(release);
        caller.join();
        EXPECT_FALSE(answered);
        if (serverSide)
            p.server->transport.SetActive(true);
        else
            p.client->transport.SetActive(true);
        // Repeated with a short time-out, as the first tries may still meet the old connection or
        // a station that is just coming up.
        EXPECT_TRUE(testutil::WaitUntil([&] { return Exchange(p, 3, 2000); }, 10000)) << "and the next one is answered";
        CloseHandle(release);
    }
}

// A connection whose callers read its answers is busy, not idle: its
// thread, which no answer wakes any more, keeps it while the exchanges go
// on past the inactivity time-out, and closes it once they stop.
TEST(SocketTransport, AConnectionOfReadingCallersIsNotIdle) {
    Pair p;
    // Counts connections on the server's side: had the client closed and dialled again between two
    // exchanges, it would show 2.
    std::atomic<int> accepted{0};
    p.server->transport.m_onConnect = [](void* u, MCInetTransport*, bool, const char*, uint16_t, bool& accept) {
        ++*static_cast<std::atomic<int>*>(u);
        accept = true;
    };
    p.server->transport.m_connectUserData = &accepted;
    // The exchanges below run for 1500 ms, five times this limit, so a thread that measured
    // idleness only by its own wake-ups would close the connection in the middle.
    p.client->transport.m_inactivityTimeout = 300;
    p.Start();
    ASSERT_TRUE(Exchange(p, 1));
    const DWORD start = GetTickCount();
    int n = 0;
    while (GetTickCount() - start < 1500) ASSERT_TRUE(Exchange(p, uint32_t(10 + n++)));
    EXPECT_EQ(accepted, 1) << "one connection for " << n << " exchanges";
    // The other half of the rule: once the exchanges stop, the same 300 ms apply and the
    // connection goes.
    EXPECT_TRUE(testutil::WaitUntil([&] { return p.client->transport.CountClientConnections() == 0; }, 5000))
        << "an idle connection still closes";
}
