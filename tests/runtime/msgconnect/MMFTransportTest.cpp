// The memory-mapped transport: two messengers in this process, a raw peer
// that plays the other side of the block by hand (its layout, chunking and
// a hostile sender), a messenger in a child process, and that child dying.
#include "platform/platform.h"

#include "runtime/msgconnect/MCMMFTransport.h"
#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. MMFChild copies it to give its child the
// same environment plus one variable.
extern char** environ;

using namespace MsgConnect;
using namespace mctest;

namespace {

// The transport's objects are found by name across processes, so names must not meet. The process
// id parts test runs at the same time and the counter parts stations of one run, as in
// "shmitestsrv1234x1". Letters and digits alone keep the name valid as a mapping name.
std::string UniqueName(const char* tag) {
    static std::atomic<int> n{0};
    return std::string("shmitest") + tag + std::to_string(getpid()) + "x" + std::to_string(++n);
}

std::u16string Wide(const std::string& s) { return plat::FromUtf8(s); }

// A messenger with an MMF transport and a queue "MSQ" whose handler echoes.
struct MMFStation {
    MCMessenger messenger;
    MCMMFTransport transport;
    MCQueue queue;
    std::function<void(MCMessage*, bool&)> handler;
    // A manual-reset event: once set it stays set, so both the loop condition and the wait inside
    // WaitForMessages see it.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner;

    // Wires queue and transport to the messenger but leaves the transport inactive, so that a test
    // can change its limits first and check what SetActive does.
    explicit MMFStation(const std::string& name) {
        transport.SetMappingName(name.c_str());
        transport.m_transferTimeout = 2000;
        queue.SetName("MSQ");
        // The callback has no captures; the station reaches it through m_unhandledUserData as
        // self. Without a handler, done stays as it came.
        queue.m_onUnhandled = [](void* self, MCQueue*, MCMessage* m, bool& done) {
            auto* s = static_cast<MMFStation*>(self);
            if (s->handler) s->handler(m, done);
        };
        queue.m_unhandledUserData = this;
        queue.SetMessenger(&messenger);
        messenger.SetHousekeepingInterval(20);
        transport.SetMessenger(&messenger);
    }
    void Serve() {
        // Waiting and dispatching happen on this one thread, so the handler runs here. A station
        // that has to answer needs it, because the tests block their own thread in
        // SendMessageTimeout.
        owner = std::thread([this] {
            while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
                messenger.WaitForMessages(2, stop, nullptr);
                messenger.DispatchMessages();
            }
        });
    }
    ~MMFStation() {
        // The order matters. The thread uses the messenger and the stop event, so it is ended
        // first; then the transport is stopped, queue and transport are detached, and the event is
        // closed last. A station that never called Serve has no thread to join.
        SetEvent(stop);
        if (owner.joinable()) owner.join();
        transport.SetActive(false);
        queue.SetMessenger(nullptr);
        transport.SetMessenger(nullptr);
        CloseHandle(stop);
    }
    std::string Address() const { return std::string("MMF:") + transport.MappingName() + "|MSQ"; }
};

// Answers with Param1 + 1 and the text behind "echo ". The new text is built before the old data
// is freed, since it is read from there.
void Echo(MCMessage* m, bool& handled) {
    m->Result = m->Param1 + 1;
    const std::string text = "echo " + TextOf(*m);
    free(m->Data);
    SetText(*m, text);
    handled = true;
}

// Turns the exception into a number that a test can compare; 0 means the call did not throw.
// Exceptions of other types pass through and fail the test.
int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EMCError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// The receiving side's kernel objects made by hand, so that a test can
// read what a sender writes and write what a sender would.
struct RawPeer {
    std::string name;
    HANDLE mapping, mutex, request, reply, receipt;
    uint8_t* view;
    // blockSize changes only the number written into the block's first word. The mapping keeps its
    // normal size, so a test can show a sender a wrong header on a block that is otherwise whole.
    explicit RawPeer(const std::string& n, uint32_t blockSize = kMMFBlockSize) : name(n) {
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMMFBlockSize,
                                     Wide(n + "_Mapping").c_str());
        view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        PutU32(view, blockSize);
        // Created without an owner, so the first sender can take it at once.
        mutex = CreateMutexW(nullptr, FALSE, Wide(n + "_MMFFreeMutex").c_str());
        // The three events reset themselves: each signal lets one wait through, so a signal for
        // one chunk cannot be taken again for the next.
        request = CreateEventW(nullptr, FALSE, FALSE, Wide(n + "_RequestEvent").c_str());
        reply = CreateEventW(nullptr, FALSE, FALSE, Wide(n + "_ReplyEvent").c_str());
        receipt = CreateEventW(nullptr, FALSE, FALSE, Wide(n + "_ReceiptEvent").c_str());
    }
    ~RawPeer() {
        UnmapViewOfFile(view);
        for (HANDLE h : {mapping, mutex, request, reply, receipt}) CloseHandle(h);
    }
    // Receives one transfer as the real receiver does; the chunk lengths.
    std::vector<uint32_t> Take(std::vector<uint8_t>& content) {
        // Each chunk takes three signals: request says it lies in the block, reply that it was
        // copied, receipt that the sender has seen the reply. A time-out at any step returns the
        // chunks so far, so the caller's comparison fails instead of the test hanging.
        std::vector<uint32_t> chunks;
        if (WaitForSingleObject(request, 5000) != WAIT_OBJECT_0) return chunks;
        // The words of the block are the total size at 12, the chunk's offset at 16 and its length
        // at 20; the chunk's bytes start at 24. The total is read once, from the first chunk.
        const uint32_t total = GetU32(view + 12);
        content.assign(total, 0);
        for (;;) {
            const uint32_t offset = GetU32(view + 16), length = GetU32(view + 20);
            EXPECT_EQ(GetU32(view + 8), offset == 0 ? 1u : 0u) << "first-chunk flag";
            // content holds exactly total bytes, so a chunk reaching past them must stop the copy
            // below.
            if (offset + length > total) return chunks;
            memcpy(content.data() + offset, view + 24, length);
            chunks.push_back(length);
            // Only after the copy: once it sees the reply, the sender may write the next chunk
            // over this one.
            SetEvent(reply);
            if (WaitForSingleObject(receipt, 5000) != WAIT_OBJECT_0) return chunks;
            if (offset + length == total) return chunks;
            if (WaitForSingleObject(request, 5000) != WAIT_OBJECT_0) return chunks;
        }
    }
};

// What a station's transfer of a message with n data bytes weighs.
uint32_t TransferBytes(const std::string& senderName, uint32_t n) {
    // A transfer is a length word of 4 bytes, the sender's name, the envelope header and the data.
    // The name counts, so the same message weighs more from a station with a longer name.
    return 4 + uint32_t(senderName.size()) + kEnvelopeHeaderSize + n;
}

}  // namespace

TEST(MMFTransport, RequestsBetweenTwoMessengersOfOneProcess) {
    MMFStation server(UniqueName("srv")), client(UniqueName("cli"));
    server.handler = Echo;
    server.transport.SetActive(true);
    client.transport.SetActive(true);
    server.Serve();
    // Sizes across the chunk boundary: one chunk, exactly full, one more
    // byte, many chunks.
    const uint32_t full = kMMFChunkSize - TransferBytes(client.transport.MappingName(), 0);
    // The reply is longer than the request by the 5 bytes of "echo ", so the sizes around full put
    // the reply at other places near the boundary than the request.
    for (uint32_t n : {0u, 5u, full, full + 1, 3 * kMMFChunkSize + 17, 200000u}) {
        MCMessage m;
        m.Param1 = n;
        m.ReplyData = 1;
        std::string text(n, '\0');
        for (uint32_t i = 0; i < n; ++i) text[i] = char('a' + i % 23);
        // For 0 the message goes out without any data; the echo must still come back as "echo "
        // alone.
        if (n) SetText(m, text);
        uint32_t result = 0;
        ASSERT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 5000, 1, 0, &result), 1) << n;
        EXPECT_EQ(result, n + 1);
        EXPECT_EQ(TextOf(m), "echo " + text) << n;
        free(m.Data);
    }
    EXPECT_EQ(client.transport.PendingCount(), 0) << "replied requests leave the queue";
}

TEST(MMFTransport, ChunksAndLayoutOfTheBlock) {
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    RawPeer peer(UniqueName("raw"));
    // The sender's name travels inside each transfer, so it is needed both for the expected sizes
    // and for finding the envelope behind it.
    const std::string own = client.transport.MappingName();
    const uint32_t full = kMMFChunkSize - TransferBytes(own, 0);
    // The chunk lengths expected for a given data size. With full + 1 bytes the transfer is one
    // byte longer than a chunk, so a second chunk carries just that byte.
    struct Case {
        uint32_t data;
        std::vector<uint32_t> chunks;
    } cases[] = {
        {full, {kMMFChunkSize}},
        {full + 1, {kMMFChunkSize, 1}},
        {full + kMMFChunkSize + 2, {kMMFChunkSize, kMMFChunkSize, 2}},
    };
    for (const Case& c : cases) {
        MCMessage m;
        m.MsgCode = 77;
        SetText(m, std::string(c.data, 'q'));
        // Sent without waiting for a result, because this same thread has to play the receiver in
        // Take.
        client.messenger.SendMessageCallback(("MMF:" + peer.name + "|MSQ").c_str(), &m, 0, nullptr, nullptr, nullptr,
                                             0);
        free(m.Data);
        std::vector<uint8_t> content;
        EXPECT_EQ(peer.Take(content), c.chunks) << c.data;
        ASSERT_EQ(content.size(), TransferBytes(own, c.data));
        EXPECT_EQ(GetU32(content.data()), own.size());
        EXPECT_EQ(std::string(content.begin() + 4, content.begin() + 4 + long(own.size())), own);
        MCMemStream s;
        // What follows the length word and the name is a plain envelope header with the data
        // behind it. The position is set back to 0 because writing left it at the end, where
        // nothing could be read.
        s.Write(content.data() + 4 + own.size(), content.size() - 4 - own.size());
        s.SetPosition(0);
        MCMessageEnvelope e;
        ASSERT_TRUE(ReadEnvelopeHeader(&e, &s));
        EXPECT_EQ(e.Message.MsgCode, 77u);
        EXPECT_STREQ(e.QueueName, "MSQ");
        EXPECT_EQ(e.Message.DataSize, c.data);
    }
}

TEST(MMFTransport, AddressesAndNames) {
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    MCMessage m;
    // Error 5 stands for an address that cannot be taken apart: no bar, no station name, no queue
    // name. It comes before any search for a peer.
    EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout("MMF:nobar", &m, 1000, 1, 0, nullptr); }), 5);
    EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout("MMF:|MSQ", &m, 1000, 1, 0, nullptr); }), 5);
    EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout("MMF:peer|", &m, 1000, 1, 0, nullptr); }), 5);

    // Nobody has this name: error 8 at once, and no object of the name is
    // left behind.
    const std::string nobody = UniqueName("none");
    const DWORD start = GetTickCount();
    EXPECT_EQ(ErrorOf([&] {
                  client.messenger.SendMessageTimeout(("MMF:" + nobody + "|MSQ").c_str(), &m, 5000, 1, 0, nullptr);
              }),
              8);
    // Well below the 5000 ms of the call, which shows that the error comes from the missing name
    // and not from a time-out.
    EXPECT_LT(GetTickCount() - start, 1500u);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(nobody + "_Mapping").c_str()), nullptr);

    // Names that would leave the namespace never reach a kernel object.
    for (const char* bad : {"../etc", "a/b", "a b", "x\\y"}) {
        // The same name fails with a different code on each side: 8 when it is used as a
        // destination, as if nobody had it, and 101 when a station tries to take it for its own.
        EXPECT_EQ(ErrorOf([&] {
                      client.messenger.SendMessageTimeout((std::string("MMF:") + bad + "|MSQ").c_str(), &m, 5000, 1, 0,
                                                          nullptr);
                  }),
                  8)
            << bad;
        MCMMFTransport t;
        EXPECT_EQ(ErrorOf([&] { t.SetMappingName(bad); }), 101) << bad;
    }
    // Parentheses are allowed, so the rule is wider than letters and digits.
    EXPECT_TRUE(ValidMappingName("SolvaneHMICEMMFClient1(42)"));
}

TEST(MMFTransport, AWithdrawnMessageIsMarkedOnlyWithASender) {
    MMFStation s(UniqueName("mark"));
    MCMessageEnvelope e, other, unnamed;
    e.Message.MsgID = NewMessageId();
    other.Message.MsgID = NewMessageId();
    s.transport.MarkMessage(&e);
    // The mark made while the transport was inactive must leave no trace. The same envelope is
    // marked again after activation, and only then does the mark hold.
    EXPECT_FALSE(s.transport.IsMarkedMessage(&e)) << "inactive: no sender thread";
    s.transport.SetActive(true);
    s.transport.MarkMessage(&e);
    EXPECT_TRUE(s.transport.IsMarkedMessage(&e));
    // The two ids differ, so marking one message must not touch another.
    EXPECT_FALSE(s.transport.IsMarkedMessage(&other));
    s.transport.MarkMessage(&unnamed);
    EXPECT_FALSE(s.transport.IsMarkedMessage(&unnamed)) << "an envelope without an id is never marked";
}

TEST(MMFTransport, ActivationNeedsAFreeName) {
    MCMessenger messenger;
    MCMMFTransport unnamed;
    unnamed.SetMessenger(&messenger);
    // Without a name there is nothing to create the objects under. The failed call must leave the
    // transport inactive, which the next line checks.
    EXPECT_EQ(ErrorOf([&] { unnamed.SetActive(true); }), 101);
    EXPECT_FALSE(unnamed.Active());

    const std::string name = UniqueName("dup");
    MMFStation first(name);
    first.transport.SetActive(true);
    MCMMFTransport second;
    // Taking a name already in use succeeds while the transport is inactive; the clash shows only
    // when SetActive tries to create the objects.
    second.SetMappingName(name.c_str());
    second.SetMessenger(&messenger);
    const int code = ErrorOf([&] { second.SetActive(true); });
    // Either code is accepted as the sign of a name in use.
    EXPECT_TRUE(code == 103 || code == 102) << code;
    EXPECT_FALSE(second.Active());
    second.SetMessenger(nullptr);
    unnamed.SetMessenger(nullptr);

    // Once the first lets go, the name is free again; renaming moves the
    // objects.
    first.transport.SetActive(false);
    MMFStation again(name);
    EXPECT_NO_THROW(again.transport.SetActive(true));
    const std::string other = UniqueName("ren");
    // Renaming an active transport keeps it active, and the mapping must then be found under the
    // new name.
    again.transport.SetMappingName(other.c_str());
    EXPECT_TRUE(again.transport.Active());
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(other + "_Mapping").c_str());
    EXPECT_NE(h, nullptr);
    if (h) CloseHandle(h);
}

TEST(MMFTransport, DeactivationFailsWhatIsQueued) {
    MMFStation client(UniqueName("cli"));
    // Far longer than the test allows for, so the quick end measured below can come only from the
    // deactivation and not from this time-out.
    client.transport.m_transferTimeout = 60000;
    client.transport.SetActive(true);
    // A receiver that never lets senders in keeps the first message in its
    // transfer and the others queued.
    RawPeer peer(UniqueName("busy"));
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A mutex belongs to the thread that took it and must be released by the same one, so taking,
    // holding and releasing all happen in this thread.
    std::thread holder([&] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, Wide(peer.name + "_MMFFreeMutex").c_str());
        WaitForSingleObject(m, 5000);
        SetEvent(taken);
        WaitForSingleObject(release, 10000);
        ReleaseMutex(m);
        CloseHandle(m);
    });
    // Also runs when an ASSERT leaves the test early. It sets release before joining, as the
    // holder would otherwise sit out its wait, and it joins because destroying a joinable
    // std::thread ends the program. Being declared after peer, it finishes before the peer's
    // handles are closed.
    struct Join {
        std::thread& t;
        HANDLE taken, release;
        ~Join() {
            SetEvent(release);
            t.join();
            CloseHandle(taken);
            CloseHandle(release);
        }
    } join{holder, taken, release};
    ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
    // Collects the codes from the error callback, which gets its address as the user value. The
    // lock lets the callback and the waiting test share the list.
    struct Outcome {
        std::mutex lock;
        std::vector<int> codes;
    } out;
    auto onError = [](uintptr_t u, MCMessage*, int code) {
        auto* o = reinterpret_cast<Outcome*>(u);
        std::lock_guard<std::mutex> g(o->lock);
        o->codes.push_back(code);
    };
    for (int i = 0; i < 3; ++i) {
        MCMessage m;
        client.messenger.SendMessageCallback(("MMF:" + peer.name + "|MSQ").c_str(), &m, 0, [](uintptr_t, MCMessage*) {},
                                             nullptr, onError, uintptr_t(&out));
    }
    // Three messages were sent, so two pending means that the first has left the queue and is in
    // its transfer, held up at the mutex.
    ASSERT_TRUE(testutil::WaitUntil([&] { return client.transport.PendingCount() == 2; }, 5000));
    const DWORD start = GetTickCount();
    client.transport.SetActive(false);
    EXPECT_LT(GetTickCount() - start, 2000u) << "the transfer in progress is stopped, not waited for";
    EXPECT_EQ(client.transport.PendingCount(), 0);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            // This station never called Serve, so the test has to dispatch by itself for the error
            // callbacks to arrive.
            client.messenger.DispatchMessages();
            std::lock_guard<std::mutex> g(out.lock);
            return out.codes.size() == 3;
        },
        5000));
    // The order of the callbacks is not part of the rule. Sorted, the codes are one 13 for the
    // message in transfer and two 51 for those still queued.
    std::sort(out.codes.begin(), out.codes.end());
    EXPECT_EQ(out.codes, (std::vector<int>{13, 51, 51}));
}

TEST(MMFTransport, HostileBlocksAreRefused) {
    // A sender's numbers are checked before the receiver uses them; the
    // receiver serves the next honest sender afterwards.
    const std::string name = UniqueName("srv");
    MMFStation server(name);
    server.handler = Echo;
    // Short, so that the receiver gives up soon on the transfers left unfinished here.
    server.transport.m_transferTimeout = 300;
    server.transport.SetActive(true);
    server.Serve();
    {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(name + "_Mapping").c_str());
        ASSERT_NE(mapping, nullptr);
        auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name + "_MMFFreeMutex").c_str());
        HANDLE request = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name + "_RequestEvent").c_str());
        HANDLE reply = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name + "_ReplyEvent").c_str());
        // Takes the mutex as a real sender would, which keeps other senders out while the block is
        // written by hand.
        ASSERT_EQ(WaitForSingleObject(mutex, 2000), WAIT_OBJECT_0);
        // Each row breaks one rule. In the third, a chunk claims offset 4000 when nothing has been
        // received; in the last, 2 bytes cannot even hold the 4-byte length of the sender's name.
        struct Block {
            uint32_t total, offset, length;
            const char* what;
        } blocks[] = {
            {0xFFFFFFF0u, 0, 100, "a transfer larger than any message"},
            {5000, 0, 4073, "a chunk larger than the block"},
            {5000, 4000, 100, "a chunk beyond what was received"},
            {100, 0, 0, "an empty chunk"},
            {2, 0, 2, "a transfer too short for a name"},
        };
        for (const Block& b : blocks) {
            PutU32(view + 12, b.total);
            PutU32(view + 16, b.offset);
            PutU32(view + 20, b.length);
            SetEvent(request);
            // A chunk that was taken would be answered with this event, so its staying unset for
            // 200 ms is the refusal.
            EXPECT_NE(WaitForSingleObject(reply, 200), WAIT_OBJECT_0) << b.what;
        }
        // A name that would leave the namespace.
        MCMemStream s;
        const char bad[] = "../x";
        // Builds the transfer's start by hand: the length word 4 and the four characters of
        // "../x", without the closing zero.
        uint8_t word[4];
        PutU32(word, 4);
        s.Write(word, 4);
        s.Write(bad, 4);
        MCMessageEnvelope e;
        // With a reply expected, the bad name matters: it is the address a reply would have to go
        // to.
        e.ReplyExpected = 1;
        e.State = esQueued;
        e.SetQueueName("MSQ");
        WriteEnvelopeHeader(&e, &s);
        // The whole transfer goes in one chunk, so offset is 0 and length equals the total.
        PutU32(view + 12, s.GetSize());
        PutU32(view + 16, 0);
        PutU32(view + 20, s.GetSize());
        memcpy(view + 24, s.Data(), s.GetSize());
        SetEvent(request);
        // The numbers of this transfer are in order, so its chunk is taken and answered. What is
        // wrong lies in the content, which can be judged only once it has been received.
        EXPECT_EQ(WaitForSingleObject(reply, 2000), WAIT_OBJECT_0);
        HANDLE receipt = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name + "_ReceiptEvent").c_str());
        SetEvent(receipt);
        // Without this, the client below could not get at the block.
        ReleaseMutex(mutex);
        UnmapViewOfFile(view);
        for (HANDLE h : {mapping, mutex, request, reply, receipt}) CloseHandle(h);
    }
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    MCMessage m;
    m.Param1 = 9;
    uint32_t result = 0;
    // The proof that the receiver is still at work: 9 goes in and 10 comes back.
    ASSERT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 5000, 1, 0, &result), 1);
    EXPECT_EQ(result, 10u);
    free(m.Data);
}

TEST(MMFTransport, TheReceiversHeaderIsCheckedOnAttach) {
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    // The objects all exist under this name, so the error 8 below comes from the block size in the
    // header and not from a missing peer.
    RawPeer peer(UniqueName("odd"), 8192);
    MCMessage m;
    EXPECT_EQ(ErrorOf([&] {
                  client.messenger.SendMessageTimeout(("MMF:" + peer.name + "|MSQ").c_str(), &m, 3000, 1, 0, nullptr);
              }),
              8);
}

// Two processes.

namespace {

// Child mode: an MMF station named by the parent; a post of code 999 ends
// it, 998 kills it without a reply.
struct MMFChildMode : testing::Environment {
    // Runs before the first test. In the parent the variable is not set and it returns at once; in
    // the child it serves until told to stop and leaves through _exit, so the child never reaches
    // the tests.
    void SetUp() override {
        const char* name = std::getenv("SHMI_MC_MMF_CHILD");
        if (!name) return;
        auto* station = new MMFStation(name);
        static std::atomic<bool> quit{false};
        station->handler = [](MCMessage* m, bool& handled) {
            // Ends the process from inside the handler, so no reply is sent and no destructor
            // runs. The parent checks for the 3 to know that the child died here.
            if (m->MsgCode == 998) _exit(3);
            // Only sets the flag; the loop below ends after the dispatch that is under way has
            // returned.
            if (m->MsgCode == 999) quit = true;
            m->Result = m->Param1 + 1000;
            const std::string text = "pid " + std::to_string(getpid()) + ": " + TextOf(*m);
            free(m->Data);
            SetText(*m, text);
            handled = true;
        };
        station->transport.SetActive(true);
        // The child serves on its main thread, so it does not need the thread that Serve would
        // start.
        while (!quit) {
            station->messenger.WaitForMessages(2, nullptr, nullptr);
            station->messenger.DispatchMessages();
        }
        _exit(0);
    }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object.
[[maybe_unused]] testing::Environment* const g_mmfChild = testing::AddGlobalTestEnvironment(new MMFChildMode);

struct MMFChild {
    pid_t pid = -1;
    int status = -1;
    std::string name;
    explicit MMFChild(const std::string& n) : name(n) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("SHMI_MC_MMF_CHILD=" + name);
        std::vector<char*> envp;
        // The pointers are collected in a second pass, once env is complete. Taken while it still
        // grew, they could be left pointing at strings that had moved.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        // /proc/self/exe is the running test program itself, so the child is a second copy of it
        // that differs by the added variable. A pid of -1 stands for no child.
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
    }
    bool Ready() {
        return testutil::WaitUntil(
            [&] {
                // The child creates the mapping when it activates its transport, so being able to
                // open it shows that the name is in place. The handle is closed at once so that
                // this check does not hold on to the object.
                HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name + "_Mapping").c_str());
                if (h) CloseHandle(h);
                return h != nullptr;
            },
            10000);
    }
    int Exit(DWORD ms = 10000) {
        // Polls without blocking, so a child that hangs costs ms and not the whole run.
        testutil::WaitUntil([&] { return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid; }, ms);
        // The starting value of -1 does not read as a normal exit, so a child still running at the
        // end of the wait gives -1 here.
        if (!WIFEXITED(status)) return -1;
        // The child has been collected and its number may be given to another process, so the
        // destructor must not signal it.
        pid = -1;
        return WEXITSTATUS(status);
    }
    ~MMFChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Address() const { return "MMF:" + name + "|MSQ"; }
};

}  // namespace

TEST(MMFTransport, RequestsToAMessengerInAnotherProcess) {
    MMFChild child(UniqueName("child"));
    ASSERT_TRUE(child.Ready());
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    for (uint32_t n : {1u, 9000u}) {
        MCMessage m;
        m.Param1 = n;
        m.ReplyData = 1;
        SetText(m, std::string(n, 'z'));
        uint32_t result = 0;
        ASSERT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &m, 5000, 1, 0, &result), 1);
        EXPECT_EQ(result, 1000 + n);
        const std::string text = TextOf(m);
        // The child puts its own process id in front of the text; finding this process's id would
        // mean that the request was handled here.
        EXPECT_EQ(text.find("pid " + std::to_string(getpid())), std::string::npos) << "answered by the child";
        EXPECT_EQ(text.size() > n, true);
        free(m.Data);
    }
    // Posted: the child ends as soon as it has handled it, and would cut
    // a reply's transfer short.
    MCMessage quit;
    quit.MsgCode = 999;
    client.messenger.SendMessageCallback(child.Address().c_str(), &quit, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(child.Exit(), 0);
}

TEST(MMFTransport, ADeadPeerIsNotReachable) {
    MMFChild child(UniqueName("child"));
    ASSERT_TRUE(child.Ready());
    MMFStation client(UniqueName("cli"));
    client.transport.SetActive(true);
    // The child dies while it handles the request: no reply comes, and the
    // request ends with its own time-out.
    MCMessage fatal;
    fatal.MsgCode = 998;
    DWORD start = GetTickCount();
    // The transfer itself succeeds, so the result is 0 for a time-out and not an exception: the
    // sender cannot tell a dead receiver from a slow one once the message is delivered.
    EXPECT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &fatal, 1500, 1, 0, nullptr), 0);
    EXPECT_LT(GetTickCount() - start, 5000u);
    // Exit also collects the child, so the process is certainly gone before the next message is
    // sent.
    EXPECT_EQ(child.Exit(), 3);
    // Its block died with it: the next message fails at once.
    MCMessage m;
    start = GetTickCount();
    EXPECT_EQ(ErrorOf([&] { client.messenger.SendMessageTimeout(child.Address().c_str(), &m, 5000, 1, 0, nullptr); }),
              8);
    EXPECT_LT(GetTickCount() - start, 2000u);
    // The name is free for a new messenger.
    MMFStation successor(child.name);
    EXPECT_NO_THROW(successor.transport.SetActive(true));
}

TEST(MMFTransport, AReceiverThatStopsAnsweringEndsTheTransfer) {
    // The block exists but nobody takes the chunk: the transfer ends with
    // 13 after its time-out, long before the caller's own.
    MMFStation client(UniqueName("cli"));
    // Much shorter than the 10000 ms of the call, so the time measured below tells which of the
    // two limits ended the request.
    client.transport.m_transferTimeout = 300;
    client.transport.SetActive(true);
    // Creates the objects but never calls Take, so the request event is set and no reply follows.
    RawPeer silent(UniqueName("mute"));
    MCMessage m;
    const DWORD start = GetTickCount();
    EXPECT_EQ(ErrorOf([&] {
                  client.messenger.SendMessageTimeout(("MMF:" + silent.name + "|MSQ").c_str(), &m, 10000, 1, 0,
                                                      nullptr);
              }),
              13);
    EXPECT_LT(GetTickCount() - start, 3000u);
    // The free mutex was given back: the next sender gets in.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, Wide(silent.name + "_MMFFreeMutex").c_str());
    // The transfer holds this mutex while it waits for the reply. If it kept it after giving up,
    // this wait would time out, and so would the next sender to this peer.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
