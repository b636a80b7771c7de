// An envelope that two roads may finish (its connection's failure, a
// shutdown or a cancel, a time-out, the answer) is finished once: the order
// of the roads is forced, never left to the scheduler, so that a double
// finish shows as a wrong outcome or as ASan's use after free.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

using namespace MsgConnect;
using namespace mctest;
using testutil::WaitUntil;

namespace {

// Fails every envelope it is given by two roads, in this order: its
// connection fails it while the transport still lists it, then the
// transport's shutdown fails whatever it lists.
struct TwoRoadTransport : MCBaseTransport {
    MCList listed;
    TwoRoadTransport() : MCBaseTransport("TWOROAD") {}
    bool SendEnvelope(char* address, MCMessageEnvelope* e) override {
        if (!AcceptsAddress(address, true)) return false;
        e->Transport = this;
        e->State = esSent;
        e->Transmitted = 1;
        {
            MCLock guard(m_transportLock);
            listed.Add(e);
        }
        e->State = esFailed;
        e->ErrorCode = MCError_ConnectionLost;
        CompleteEnvelope(e);
        FailAllPending();
        return true;
    }
    MCMessageEnvelope* TakeEnvelope(const MCMessageId& id) override {
        MCLock guard(m_transportLock);
        for (int i = 0; i < listed.Count(); ++i)
            if (static_cast<MCMessageEnvelope*>(listed.Get(i))->Message.MsgID == id)
                return static_cast<MCMessageEnvelope*>(listed.Extract(i));
        return nullptr;
    }
    bool Cancel(MCList*, MCMessageEnvelope* e) override {
        MCLock guard(m_transportLock);
        return listed.Remove(e) != 0;
    }
    void FailAllPending() override {
        MCLock guard(m_transportLock);
        while (listed.Count())
            FailMessageById(static_cast<MCMessageEnvelope*>(listed.Get(0))->Message.MsgID, MCError_Shutdown, false);
    }
    void Reply(MCMessageEnvelope* e) override { delete e; }
    void Housekeeping() override {}
    int PendingCount() override { return listed.Count(); }
};

// A socket transport that lets the test act at the moment an envelope is
// taken back.
struct HookedSocketTransport : MCSocketTransport {
    std::function<void()> onCancel;
    bool Cancel(MCList* list, MCMessageEnvelope* e) override {
        if (onCancel) std::exchange(onCancel, nullptr)();
        return MCSocketTransport::Cancel(list, e);
    }
};

struct Outcome {
    std::atomic<int> replies{0}, timeouts{0}, errors{0}, code{0};
    static void Reply(uintptr_t u, MCMessage*) { ++reinterpret_cast<Outcome*>(u)->replies; }
    static void Timeout(uintptr_t u, MCMessage*) { ++reinterpret_cast<Outcome*>(u)->timeouts; }
    static void Error(uintptr_t u, MCMessage*, int code) {
        reinterpret_cast<Outcome*>(u)->code = code;
        ++reinterpret_cast<Outcome*>(u)->errors;
    }
};

}  // namespace

// The connection's failure, then the shutdown: a waiting sender learns of
// one failure, a callback sender gets one error, and the messenger's end
// finds nothing of either left to read.
TEST(DoubleFinish, AConnectionFailureThenTheShutdown) {
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting sender" : "callback sender");
        TwoRoadTransport transport;
        Outcome out;
        {
            MCMessenger messenger;
            transport.SetMessenger(&messenger);
            transport.SetActive(true);
            MCMessage m;
            if (waiting) {
                uint32_t result = 0;
                try {
                    messenger.SendMessageTimeout("TWOROAD:peer|MSQ", &m, 5000, 1, 0, &result);
                    ADD_FAILURE() << "a failed send reported success";
                } catch (EMCError& e) {
                    EXPECT_NE(e.ErrorCode, 0);
                }
            } else {
                messenger.SendMessageCallback("TWOROAD:peer|MSQ", &m, 0, Outcome::Reply, Outcome::Timeout,
                                              Outcome::Error, uintptr_t(&out));
                messenger.DispatchMessages();
                EXPECT_EQ(out.errors, 1);
            }
            EXPECT_EQ(messenger.CompletedCount(), 0);
        }
        EXPECT_EQ(out.errors, waiting ? 0 : 1);
        EXPECT_EQ(out.replies + out.timeouts, 0);
    }
}

// The answer arrives just as another road takes the envelope back: a cancel
// (the network client's stop), the time-out of a callback send, or the end of
// a waiting sender's wait. Exactly one of them finishes it; an answer already
// in is not reported as anything else, and nothing is left listed.
TEST(DoubleFinish, TheAnswerArrivesAsTheEnvelopeIsTakenBack) {
    enum Road { Cancel, CallbackTimeout, WaitEnds };
    for (const Road road : {Cancel, CallbackTimeout, WaitEnds}) {
        SCOPED_TRACE(road == Cancel            ? "cancel of a waiting send"
                     : road == CallbackTimeout ? "time-out of a callback send"
                                               : "end of a waiting send's wait");
        Station server(0, 1);
        BasicStation<HookedSocketTransport> client(0, 2);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        server.handler = [&](MCMessage* m, bool& handled) {
            WaitForSingleObject(release, 10000);
            m->Result = 42;
            handled = true;
        };
        server.Start();
        server.Serve();
        client.Start();
        // The hook lets the answer in and waits until it has finished the
        // envelope; then the road under test goes on.
        std::atomic<bool> answerIn{false};
        MCMessage m;
        if (road == WaitEnds) {
            // The sender's time-out takes the envelope back once the answer
            // is in (the server holds it until then).
            client.transport.onCancel = [&] {
                SetEvent(release);
                answerIn = WaitUntil([&] { return client.messenger.CompletedCount() > 0; }, 5000);
            };
            uint32_t result = 0;
            EXPECT_EQ(client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 300, 1, 0, &result), 0)
                << "the sender had stopped waiting";
            EXPECT_TRUE(answerIn);
            EXPECT_EQ(client.messenger.CompletedCount(), 0) << "the answered envelope is still listed";
        } else if (road == Cancel) {
            std::atomic<int> sent{-1};
            std::thread sender([&] {
                uint32_t result = 0;
                try {
                    client.messenger.SendMessageTimeout(server.Address().c_str(), &m, 10000, 1, 0, &result);
                    sent = 1000;
                } catch (EMCError& e) {
                    sent = e.ErrorCode;
                }
            });
            MCMessageId id;
            ASSERT_TRUE(
                WaitUntil([&] { return server.handled == 1 && client.messenger.WaitingSendId(&m, id); }, 10000));
            client.transport.onCancel = [&] {
                SetEvent(release);
                answerIn = WaitUntil([&] { return sent.load() != -1; }, 5000);
            };
            const bool failed = client.transport.FailMessageById(id, MCError_Cancelled, false);
            SetEvent(release);
            sender.join();
            EXPECT_EQ(sent, failed ? MCError_Cancelled : 1000);
            if (answerIn) EXPECT_FALSE(failed) << "an answered send was cancelled as well";
        } else {
            Outcome out;
            client.messenger.SendMessageCallback(server.Address().c_str(), &m, 1, Outcome::Reply, Outcome::Timeout,
                                                 Outcome::Error, uintptr_t(&out));
            ASSERT_TRUE(WaitUntil([&] { return server.handled == 1; }, 10000));
            client.transport.onCancel = [&] {
                SetEvent(release);
                answerIn = WaitUntil([&] { return client.messenger.CompletedCount() > 0; }, 5000);
            };
            // The owner's loop: housekeeping finds the send timed out.
            EXPECT_TRUE(WaitUntil(
                [&] {
                    client.messenger.DispatchMessages();
                    return out.replies + out.timeouts + out.errors > 0;
                },
                10000));
            client.transport.onCancel = nullptr;
            SetEvent(release);
            EXPECT_EQ(out.replies + out.timeouts, 1);
            EXPECT_EQ(out.errors, 0);
            if (answerIn) EXPECT_EQ(out.replies, 1) << "an answer that came in was reported as a time-out";
        }
        CloseHandle(release);
    }
}
