// The station frame on the wire, against a raw peer that writes and reads
// the bytes laid out by hand: negotiation, a message and its reply, frames
// arriving a byte at a time, short headers, polls, and peers that break
// the rules.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/FrameBytes.h"
#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace MsgConnect;
using namespace mctest;

namespace {

struct RawPeer {
    MCStdSocket socket;
    explicit RawPeer(uint16_t port) {
        socket.Create(skStream, false);
        socket.SetRemoteAddress("127.0.0.1");
        socket.SetRemotePort(port);
        EXPECT_EQ(socket.ConnectBlocking(), 0);
    }
    void Send(const Bytes& b, bool byteByByte = false) {
        for (size_t at = 0; at < b.size();) {
            const int n = byteByByte ? 1 : int(b.size() - at);
            int sent = 0;
            ASSERT_EQ(socket.Send(&b[at], n, sent), 0);
            at += size_t(sent);
            if (byteByByte) Sleep(1);  // pacing, so that the bytes travel apart
        }
    }
    // Up to n bytes within the time; fewer when the peer closed.
    Bytes Read(size_t n, DWORD ms = 5000) {
        Bytes out;
        const DWORD start = GetTickCount();
        while (out.size() < n && GetTickCount() - start < ms) {
            plat::SocketWait w = {socket.Handle(), true, false, false, false, false, false};
            if (plat::WaitSockets(&w, 1, 50) <= 0) continue;
            uint8_t buf[4096];
            int got = 0;
            if (socket.Receive(buf, int(std::min<size_t>(sizeof buf, n - out.size())), got) != 0 || got == 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    bool Closed(DWORD ms = 5000) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            plat::SocketWait w = {socket.Handle(), true, false, false, false, false, false};
            if (plat::WaitSockets(&w, 1, 50) <= 0) continue;
            uint8_t b;
            int got = 0;
            if (socket.Receive(&b, 1, got) != 0 || got == 0) return true;
        }
        return false;
    }
    Bytes ReadFrame() {
        Bytes f = Read(8);
        if (f.size() < 8) return f;
        Bytes rest = Read(At(f, 4) - 8);
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    }
    void Negotiate() {
        Bytes hello = {'E', 'I', 'D', 'P'};
        for (uint32_t v : {24u, 0u, 0u, 0u, 0u}) U32(hello, v);
        Send(hello, true);
        EXPECT_EQ(Read(24), hello) << "the server without transformers answers 0, 0, 0";
    }
};

struct Server {
    Station station{0, 1};
    // Written by the owner thread, read by the test.
    std::mutex lock;
    std::string lastText;
    std::string LastText() {
        std::lock_guard<std::mutex> guard(lock);
        return lastText;
    }
    Server() {
        station.handler = [this](MCMessage* m, bool& handled) {
            {
                std::lock_guard<std::mutex> guard(lock);
                lastText = TextOf(*m);
            }
            m->Result = m->Param1 * 2;
            handled = true;
        };
        station.Start();
        station.Serve();
    }
};

}  // namespace

TEST(Frame, MessageAndReplyOnTheWire) {
    Server server;
    RawPeer peer(server.station.transport.m_port);
    peer.Negotiate();
    peer.Send(Frame("0:7:127.0.0.1:9", EnvelopeBytes(1, 1, 1005, 21, "hi")), true);

    const Bytes reply = peer.ReadFrame();
    ASSERT_GE(reply.size(), 24u + 128u);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 4), "EIDP");
    EXPECT_EQ(At(reply, 4), reply.size());
    EXPECT_EQ(At(reply, 8), 0u);
    EXPECT_EQ(At(reply, 12), 0u);
    EXPECT_EQ(At(reply, 16), 0u);
    const uint32_t headerLength = At(reply, 20);
    const std::string header(reply.begin() + 24, reply.begin() + 24 + headerLength);
    const std::string route = header.substr(0, header.find('\0'));
    const MCRoute r = ParseRoute(route.c_str());
    EXPECT_TRUE(r.HasConnection && r.ConnectionId != 0) << route << ": the server assigned the connection id";
    EXPECT_TRUE(r.HasHost);
    EXPECT_EQ(r.Port, server.station.transport.m_port);
    EXPECT_EQ(headerLength, 14 + route.size() + 8) << "no source or destination, queue intREPLY";

    const Bytes body(reply.begin() + 24 + headerLength, reply.end());
    ASSERT_GE(body.size(), 128u);
    EXPECT_EQ(At(body, 8), 0xCAFE0001u) << "the reply names the request";
    EXPECT_EQ(At(body, 12), 0xCAFE0002u);
    EXPECT_EQ(At(body, 88), 4u);
    EXPECT_EQ(At(body, 108), 42u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&body[20])), "intREPLY");
    EXPECT_EQ(server.LastText(), "hi");
}

TEST(Frame, ASourceHostIsTheSocketsPeerNotTheFramesClaim) {
    Station station{0, 1};
    std::mutex lock;
    std::string source;
    station.handler = [&](MCMessage* m, bool& handled) {
        char text[256];
        station.messenger.GetMessageSource(m, text, sizeof text);
        std::lock_guard<std::mutex> guard(lock);
        source = text;
        handled = true;
    };
    station.Start();
    station.Serve();
    RawPeer peer(station.transport.m_port);
    peer.Negotiate();
    peer.Send(Frame("0:7:10.9.9.9:9", EnvelopeBytes(1, 1, 1005, 21, "hi")));
    ASSERT_GE(peer.ReadFrame().size(), 24u) << "the message was answered";
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(source.find("127.0.0.1"), std::string::npos) << source;
    EXPECT_EQ(source.find("10.9.9.9"), std::string::npos) << source;
}

TEST(Frame, ShortHeadersPollsAndBrokenHeaders) {
    Server server;
    RawPeer peer(server.station.transport.m_port);
    peer.Negotiate();

    // A header length beyond the frame: discarded, the link stays.
    Bytes broken = Frame("0:1:127.0.0.1:9", EnvelopeBytes(1, 0, 1, 1, ""));
    PutU32(&broken[20], 5000);
    peer.Send(broken);
    // A string whose length runs past the header bytes: discarded too.
    Bytes overrun = Frame("0:1:127.0.0.1:9", EnvelopeBytes(1, 0, 1, 1, ""));
    PutU32(&overrun[24 + 15 + 2 + 8], 0x7FFFFFFF);
    peer.Send(overrun);
    // A message whose data is shorter than announced is not delivered.
    Bytes shortData = EnvelopeBytes(1, 0, 1, 1, "abc");
    shortData.pop_back();
    peer.Send(Frame("0:1:127.0.0.1:9", shortData));

    peer.Send(Frame("0:1:127.0.0.1:9", EnvelopeBytes(1, 0, 1005, 1, "short"), true));
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.station.handled == 1; }, 5000))
        << "a route-only header still delivers the message";
    EXPECT_EQ(server.LastText(), "short");

    peer.Send(Frame("0:1:127.0.0.1:9", EnvelopeBytes(6, 0, 0, 0, "")));
    const Bytes answer = peer.ReadFrame();
    ASSERT_GE(answer.size(), 24u + 128u);
    const Bytes body(answer.begin() + 24 + At(answer, 20), answer.end());
    EXPECT_EQ(At(body, 88), 7u) << "a poll with nothing waiting gets an empty answer";
    EXPECT_EQ(server.station.handled, 1);
}

TEST(Frame, PeersThatBreakTheRulesAreDisconnected) {
    Server server;
    server.station.transport.m_maxMessageSize = 1000;
    struct Case {
        const char* name;
        Bytes bytes;
        bool negotiate;
    } cases[] = {
        {"not EIDP", {'H', 'T', 'T', 'P', '/', '1', '.', '1'}, false},
        {"hello of another length", {'E', 'I', 'D', 'P', 30, 0, 0, 0}, false},
        {"frame above the maximum", {'E', 'I', 'D', 'P', 0x88, 0x13, 0, 0}, true},
        {"frame shorter than its header", {'E', 'I', 'D', 'P', 8, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(server.station.transport.m_port);
        if (c.negotiate) peer.Negotiate();
        peer.Send(c.bytes);
        EXPECT_TRUE(peer.Closed());
    }
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.station.transport.CountServerConnections() == 0; }, 5000));
}

TEST(Frame, TruncatedAndCorruptedFramesAreHandledSafely) {
    MCSocketTransport transport;
    MCZLibCompression zlib;
    MCCRC32Sealing crc;
    transport.SetCompression(&zlib);
    transport.SetSealing(&crc);
    transport.m_allowForwarding = true;
    auto process = [&](const Bytes& frame) {
        auto* entry = transport.CreateConnectionEntry();
        MCInetTransportJob* job = transport.CreateJob();
        job->Attach(&transport, new MCStdSocket, entry);
        auto* request = new MCMessageEnvelope;
        request->ReferenceId = {0xCAFE0001, 0xCAFE0002};
        request->State = esSent;
        request->SavedState = esQueued;
        request->Transmitted = 1;
        request->ReplyExpected = 1;
        request->Message.ReplyData = 1;
        job->m_pending.Add(request);
        auto* in = new MCMemStream;
        in->Write(frame.data(), int64_t(frame.size()));
        entry->m_input = in;
        entry->m_expected = int64_t(frame.size());
        job->ProcessFrame();
        delete job;
        delete entry;
    };
    for (uint32_t state : {1u, 4u, 6u}) {
        const Bytes frame = Frame("0:1:127.0.0.1:9", EnvelopeBytes(state, 1, 1005, 1, "data"));
        for (size_t n = 0; n < frame.size(); n += 3) process(Bytes(frame.begin(), frame.begin() + long(n)));
        for (size_t at = 4; at < frame.size(); ++at) {
            Bytes bad = frame;
            bad[at] ^= 0xFF;
            process(bad);
        }
    }
}
