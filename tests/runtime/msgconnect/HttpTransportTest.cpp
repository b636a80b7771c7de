// The HTTP transport: its header and chunk reading, two stations talking
// through it, a raw HTTP server that answers a client the way other servers
// may (lower case, chunked, refusals), and Python's HTTP client as an
// outside peer of a server station.
#include "platform/platform.h"

#include "runtime/msgconnect/MCHttpTransport.h"

#include "tests/runtime/msgconnect/FrameBytes.h"
#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace MsgConnect;
using namespace mctest;

namespace {

// One row of the header table. The fields after ok are compared only when ok is true, so the zeros
// in the refused rows are placeholders and not expected values.
struct Header {
    const char* text;
    bool ok;
    bool request;
    int status;
    int64_t length;
    bool chunked;
    uint32_t requestTime;
};

// A listening raw HTTP peer: accepts one connection, reads messages, writes
// what the test gives it.
struct RawHttpServer {
    MCStdSocket listening;
    // Owned here: Accept fills it and the destructor deletes it. Accept overwrites the pointer, so
    // a test that takes several connections deletes the old peer first.
    MCSocket* peer = nullptr;
    // Bytes received but not yet used. ReadMessage cuts one message off the front and leaves the
    // rest, so the start of a following message survives between calls.
    std::string held;
    RawHttpServer() {
        listening.Create(skStream, true);
        listening.SetLocalAddress("127.0.0.1");
        // Port 0 lets the system choose a free port at Bind. Port() therefore has a usable number
        // only after the constructor has bound the socket.
        listening.SetLocalPort(0);
        listening.Bind();
        listening.Listen(5);
    }
    ~RawHttpServer() { delete peer; }
    uint16_t Port() const { return listening.LocalPort(); }
    // Waits on the listening socket first, so that a client that never comes gives false after ms
    // instead of blocking the test in Accept.
    bool Accept(DWORD ms = 5000) {
        plat::SocketWait w = {listening.Handle(), true, false, false, false, false, false};
        if (plat::WaitSockets(&w, 1, ms) <= 0) return false;
        peer = listening.Accept();
        return peer != nullptr;
    }
    // 1 more bytes, 0 nothing within the time, -1 the peer closed.
    int More(DWORD ms) {
        plat::SocketWait w = {peer->Handle(), true, false, false, false, false, false};
        if (plat::WaitSockets(&w, 1, ms) <= 0) return 0;
        char buf[4096];
        int got = 0;
        // An error and a read of 0 bytes are treated alike, since in both cases no further bytes
        // will come and ReadMessage has to give up.
        if (peer->Receive(buf, sizeof buf, got) != 0 || got == 0) return -1;
        held.append(buf, size_t(got));
        return 1;
    }
    // One message: its header text and its body (by Content-Length).
    bool ReadMessage(std::string& header, Bytes& body, DWORD ms = 5000) {
        const DWORD start = GetTickCount();
        for (;;) {
            // The held bytes are searched before more are received, because an earlier read may
            // already have brought the whole message; waiting first would then only run into the
            // time limit.
            const size_t end = held.find("\r\n\r\n");
            if (end != std::string::npos) {
                header = held.substr(0, end + 4);
                // The search is case-sensitive and needs exactly one blank, so it holds the client
                // to this spelling. A message without the line fails at once, as its end could not
                // be known.
                const size_t at = header.find("Content-Length: ");
                if (at == std::string::npos) return false;
                // 16 is the length of "Content-Length: ", so the digits start right after it and
                // atoi stops at the line end.
                const size_t length = size_t(atoi(header.c_str() + at + 16));
                // With the blank line found at 100 and a length of 152, the message is complete at
                // 100 + 4 + 152 = 256 held bytes, and its body is bytes 104 to 255.
                if (held.size() >= end + 4 + length) {
                    body.assign(held.begin() + long(end + 4), held.begin() + long(end + 4 + length));
                    held.erase(0, end + 4 + length);
                    return true;
                }
            }
            // Waiting in slices of 100 ms lets the time limit be looked at between them. A slice
            // without data (0) goes round again; only a closed connection (-1) ends the loop
            // early.
            if (GetTickCount() - start > ms || More(100) < 0) return false;
        }
    }
    void Write(const std::string& text) {
        int sent = 0;
        // Send may take only part of the text, so the loop moves on by what was really sent. An
        // error ends it quietly: the client may hang up on an answer it refuses.
        for (size_t at = 0; at < text.size(); at += size_t(sent))
            if (peer->Send(text.data() + at, int(text.size() - at), sent) != 0) return;
    }
};

// The reply to a request body: its envelope with state 4 and the result.
Bytes ReplyTo(const Bytes& requestFrame, uint32_t result, const std::string& route) {
    // A frame is 24 fixed bytes, a route header whose length stands at offset 20, then the
    // envelope of 128 bytes. With a route header of 30 bytes the envelope starts at 54.
    const uint32_t headerLength = At(requestFrame, 20);
    // The envelope is copied from the request rather than built, so the fields not overwritten
    // below, among them the message's identity, return unchanged and the client can match the
    // reply. Data behind the 128 bytes is left out.
    Bytes envelope(requestFrame.begin() + 24 + headerLength, requestFrame.begin() + 24 + headerLength + 128);
    PutU32(&envelope[88], esReplied);
    PutU32(&envelope[108], result);
    PutU32(&envelope[124], 0);
    return Frame(route, envelope);
}

// Encodes a body with chunked transfer coding. Five bytes become a chunk of 2 and one of 3, each
// followed by a line end, then the zero chunk that ends the body. The body needs at least two
// bytes: with one, the first chunk would have size 0 and end it too early.
std::string Chunked(const Bytes& body) {
    // Two chunks, the first with a size in lower-case hex.
    const size_t half = body.size() / 2;
    char first[32], second[32];
    snprintf(first, sizeof first, "%zx\r\n", half);
    // Upper-case hex here against lower-case above, so that a size with a letter in it reaches the
    // client's parser in both forms.
    snprintf(second, sizeof second, "%zX\r\n", body.size() - half);
    return std::string(first) + std::string(body.begin(), body.begin() + long(half)) + "\r\n" + second +
           std::string(body.begin() + long(half), body.end()) + "\r\n0\r\n\r\n";
}

// The caller owns the station. It is returned before Start, so a test can still set limits,
// compression or sealing on its transport.
HttpStation* NewClient() {
    auto* c = new HttpStation(0, 2);
    c->transport.m_requestTime = 100;
    c->transport.m_maxConnectAttempts = 2;
    return c;
}

}  // namespace

TEST(HttpTransport, HeaderLinesAndChunkSizes) {
    // The accepted rows fix the rules: case does not matter, a missing length is 0, a missing or
    // blank request time is 1000, a request line leaves the status at 200, and an encoding other
    // than chunked is accepted but not flagged. The refused rows have a line without a blank after
    // a colon, a length with a letter, a length of eleven digits and a status that is no number.
    const Header cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", true, false, 200, 12, false, 1000},
        {"http/1.1 200 ok\r\ncontent-length: 5\r\n", true, false, 200, 5, false, 1000},
        {"HTTP/1.0 404 Not Found\r\n", true, false, 404, 0, false, 1000},
        {"POST http://h:1/ HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n", true, true, 200, 3, false, 1000},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Request-Time: 5000\r\n", true, false, 200, 0, true, 5000},
        {"HTTP/1.1 200 OK\r\nX-Request-Time: \r\n", true, false, 200, 0, false, 1000},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n", true, false, 200, 0, false, 1000},
        {"HTTP/1.1 200 OK\r\nNoBlankHere\r\n", false, false, 0, 0, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n", false, false, 0, 0, false, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n", false, false, 0, 0, false, 0},
        {"HTTP/1.1 2x0 OK\r\n", false, false, 0, 0, false, 0},
    };
    for (const Header& c : cases) {
        SCOPED_TRACE(c.text);
        MCHttpHeader h;
        ASSERT_EQ(ParseHttpHeader(c.text, strlen(c.text), h), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(h.Request, c.request);
        EXPECT_EQ(h.Status, c.status);
        EXPECT_EQ(h.ContentLength, c.length);
        EXPECT_EQ(h.Chunked, c.chunked);
        EXPECT_EQ(h.RequestTime, c.requestTime);
    }
    // Another method's request line, and only as the first line.
    for (const char* text : {"GET / HTTP/1.1\r\nHost: h\r\n", "head /x http/1.0\r\n"}) {
        MCHttpHeader h;
        ASSERT_TRUE(ParseHttpHeader(text, strlen(text), h));
        EXPECT_TRUE(h.OtherRequest && !h.Request) << text;
    }
    // Here a later line ends in "HTTP/1.1" as well. A parser that looked at line ends alone would
    // take it for a second request line and set OtherRequest.
    for (const char* text : {"POST / HTTP/1.1\r\nVia: proxy HTTP/1.1\r\n", "HTTP/1.1 200 OK\r\nX-Note: HTTP/1.1\r\n"}) {
        MCHttpHeader h;
        ASSERT_TRUE(ParseHttpHeader(text, strlen(text), h));
        EXPECT_FALSE(h.OtherRequest) << text;
    }
    const std::string longValue = "X-Other: " + std::string(127, 'a') + "\r\n";
    MCHttpHeader h;
    EXPECT_FALSE(ParseHttpHeader(longValue.c_str(), longValue.size(), h)) << "a value above 126 characters";

    // Sizes are hexadecimal: "1A" is 1 * 16 + 10 = 26. Reading stops at a semicolon or a blank, so
    // "12 junk" gives 0x12 = 18. At least one digit is needed, and seventeen digits are refused
    // because they make 65 bits or more, which a uint64_t cannot hold.
    struct Chunk {
        const char* text;
        bool ok;
        uint64_t size;
    } chunks[] = {{"1A", true, 26},
                  {"1a", true, 26},
                  {"0", true, 0},
                  {"5;name=x", true, 5},
                  {"", false, 0},
                  {"zz", false, 0},
                  {"12 junk", true, 0x12},
                  {"11111111111111111111111111111111", false, 0},
                  {"11111111111111111", false, 0}};
    for (const Chunk& c : chunks) {
        SCOPED_TRACE(c.text);
        uint64_t size = 0;
        ASSERT_EQ(ParseChunkSize(c.text, strlen(c.text), size), c.ok);
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(HttpTransport, RequestsRepliesAndMessagesFromTheServer) {
    HttpStation server(0, 1);
    std::unique_ptr<HttpStation> client(NewClient());
    MCZLibCompression zlib[2];
    MCCRC32Sealing crc[2];
    // Each station gets its own compression and sealing object of the same kind, since what one
    // end packs and seals the other has to undo.
    server.transport.SetCompression(&zlib[0]);
    server.transport.SetSealing(&crc[0]);
    client->transport.SetCompression(&zlib[1]);
    client->transport.SetSealing(&crc[1]);
    std::string source;
    server.handler = [&](MCMessage* m, bool& handled) {
        char text[256];
        // The source is the address under which the server knows the sender. It is kept because
        // the push at the end of the test is sent back to it.
        server.messenger.GetMessageSource(m, text, sizeof text);
        source = text;
        m->Result = m->Param1 * 2;
        // The echo is built before the data is freed, because TextOf reads from that data.
        const std::string echo = "echo " + TextOf(*m);
        free(m->Data);
        SetText(*m, echo);
        handled = true;
    };
    // Atomic, because the test polls it while the client's handler runs on another thread.
    std::atomic<int> fromServer{0};
    client->handler = [&](MCMessage* m, bool& handled) {
        fromServer = int(m->Param1);
        handled = true;
    };
    server.Start();
    server.Serve();
    client->Start();
    client->Serve();
    // The rounds carry 5000, 10000 and 15000 bytes of 'b', 'c' and 'd', and expect the results 2,
    // 4 and 6. Different sizes and letters keep a stale reply from passing as the current one.
    for (uint32_t i = 1; i <= 3; ++i) {
        MCMessage m;
        m.Param1 = i;
        // Asks for the reply's data as well as its result; m.Data then holds the echo, which the
        // test frees after each round.
        m.ReplyData = 1;
        SetText(m, std::string(5000 * i, char('a' + i)));
        uint32_t result = 0;
        ASSERT_EQ(client->messenger.SendMessageTimeout(server.Address().c_str(), &m, 10000, 1, 0, &result), 1);
        EXPECT_EQ(result, 2 * i);
        EXPECT_EQ(TextOf(m), "echo " + std::string(5000 * i, char('a' + i)));
        free(m.Data);
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. The other rfind
    // checks in these tests work the same way.
    ASSERT_EQ(source.rfind("HTTP:", 0), 0u) << source;
    EXPECT_EQ(client->transport.CountClientConnections(), 1) << "one connection carries them all";

    // The server reaches the client only on the connection the client made.
    MCMessage push;
    push.Param1 = 77;
    // The source has no queue name, so one is appended. No callbacks are given; the proof of
    // delivery is the client's handler setting fromServer.
    server.messenger.SendMessageCallback((source + "|MSQ").c_str(), &push, 5000, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(testutil::WaitUntil([&] { return fromServer == 77; }, 5000));
}

TEST(HttpTransport, AClientAgainstARawServer) {
    RawHttpServer raw;
    std::unique_ptr<HttpStation> client(NewClient());
    client->Start();
    const std::string address = "HTTP:127.0.0.1:" + std::to_string(raw.Port()) + "/station/a|MSQ";
    uint32_t result = 0;
    int answered = -1;
    // SendMessageTimeout blocks until the reply is in, and this test itself has to play the
    // server, so the call needs its own thread.
    std::thread sender([&] {
        MCMessage m;
        m.Param1 = 20;
        try {
            answered = client->messenger.SendMessageTimeout(address.c_str(), &m, 10000, 1, 0, &result);
        } catch (const EMCError& e) {
            // The negated error code keeps an exception apart from a normal return of 0 or 1, and
            // shows the code when the check below fails.
            answered = -int(e.ErrorCode);
        }
    });
    ASSERT_TRUE(raw.Accept());
    std::string header;
    Bytes body;
    ASSERT_TRUE(raw.ReadMessage(header, body)) << "the first request is a poll";
    EXPECT_EQ(header.rfind("POST http://127.0.0.1:" + std::to_string(raw.Port()) + "/ HTTP/1.1\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(header.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos);
    ASSERT_GE(body.size(), 24u + 128u);
    // The word at offset 4 is the length of the whole frame, so it must equal the HTTP body's
    // length.
    EXPECT_EQ(At(body, 4), body.size());
    // The envelope starts after the 24 fixed bytes and the route header; its state is at offset
    // 88, the same place ReplyTo writes to.
    EXPECT_EQ(At(body, 24 + At(body, 20) + 88), uint32_t(esPoll));

    // An empty answer in lower case and chunked, naming the connection; the
    // client's later requests name the far end as its frames do.
    const std::string serverRoute = "7:1:127.0.0.1:" + std::to_string(raw.Port());
    raw.Write("http/1.1 200 ok\r\ntransfer-encoding: chunked\r\nx-request-time: 5000\r\n\r\n" +
              Chunked(Frame(serverRoute, EnvelopeBytes(esEmptyPoll, 0, 0, 0, ""))));
    ASSERT_TRUE(raw.ReadMessage(header, body)) << "then the message";
    EXPECT_EQ(header.rfind("POST http://127.0.0.1:" + std::to_string(raw.Port()) + "/station/a HTTP/1.1\r\n", 0), 0u)
        << "the path of the address is the request's: " << header;
    // The route is a zero-terminated string right behind the 24 fixed bytes, so strlen finds its
    // end.
    const std::string route(body.begin() + 24,
                            body.begin() + 24 + long(strlen(reinterpret_cast<const char*>(&body[24]))));
    // The client could learn the 7 only from the empty answer's route, so a route starting with it
    // shows that the client took over the name the server gave.
    EXPECT_EQ(route.rfind("7:", 0), 0u) << route;
    const Bytes reply = ReplyTo(body, 40, serverRoute);
    raw.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" +
              std::string(reply.begin(), reply.end()));
    // The join must come before the checks: the sender thread writes answered and result, and
    // nothing else orders those writes against the reads here.
    sender.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(result, 40u);
}

TEST(HttpTransport, RefusalsAndBrokenAnswersFailTheRequest) {
    // In order: a refusing status, a chunk whose five bytes are not followed by a line end, a
    // chunk size that is not hex, a header line without a value, and a length above the limit set
    // below.
    const char* answers[] = {
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdeXX",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnothex\r\n",
        "HTTP/1.1 200 OK\r\nBroken\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        RawHttpServer raw;
        std::unique_ptr<HttpStation> client(NewClient());
        // The last answer announces 99999999 bytes, far above this limit, so it can be refused
        // from its header alone.
        client->transport.m_maxMessageSize = 1000000;
        client->Start();
        const std::string address = "HTTP:127.0.0.1:" + std::to_string(raw.Port()) + "|MSQ";
        int code = 0, answered = -1;
        std::atomic<bool> done{false};
        const DWORD start = GetTickCount();
        std::thread sender([&] {
            MCMessage m;
            try {
                answered = client->messenger.SendMessageTimeout(address.c_str(), &m, 3000, 1, 0, nullptr);
            } catch (const EMCError& e) {
                code = e.ErrorCode;
            }
            done = true;
        });
        // Every connection the client makes gets the same answer.
        while (!done) {
            // The short wait returns to the loop condition, so the loop ends soon after the sender
            // is done even when the client makes no further connection.
            if (!raw.Accept(100)) continue;
            std::string header;
            Bytes body;
            if (raw.ReadMessage(header, body, 2000)) raw.Write(answer);
            // The old connection and its leftover bytes go together; kept bytes would be read as
            // the start of the next connection's request.
            delete raw.peer;
            raw.peer = nullptr;
            raw.held.clear();
        }
        sender.join();
        EXPECT_TRUE(answered == 0 || code == 205 || code == 206) << "timed out or failed, " << code;
        // The call's own time-out is 3000 ms, so 15000 leaves room for a slow machine and still
        // catches a call that does not return.
        EXPECT_LT(GetTickCount() - start, 15000u) << "never a hang";
    }
}

// A request of another method (a browser, a probe) carries no frame and
// gets none: the server ends the connection at once, not at its time
// limits, and goes on serving. Over TCP from a raw peer and from curl.
TEST(HttpTransport, AnotherMethodEndsTheConnectionAtOnce) {
    HttpStation server(0, 1);
    // Both limits are far above the 10 seconds the loop below waits, so a close seen there cannot
    // come from either of them.
    server.transport.m_inactivityTimeout = 120000;
    server.transport.m_frameTimeLimit = 120000;
    server.handler = [&](MCMessage* m, bool& handled) {
        m->Result = m->Param1 + 1;
        handled = true;
    };
    server.Start();
    server.Serve();
    const uint16_t port = uint16_t(server.transport.m_port);
    const char* requests[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "get /index.html http/1.0\r\n\r\n",
        "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "PUT /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "OPTIONS * HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        MCStdSocket peer;
        peer.Create(skStream, false);
        peer.SetRemoteAddress("127.0.0.1");
        peer.SetRemotePort(port);
        ASSERT_EQ(peer.ConnectBlocking(), 0);
        int sent = 0;
        ASSERT_EQ(peer.Send(request, int(strlen(request)), sent), 0);
        // A partly sent request could leave the server waiting for its end, and the test would
        // then measure something else.
        ASSERT_EQ(sent, int(strlen(request)));
        // Closed (a read of 0) well before any time limit; nothing answered.
        std::string answer;
        bool closed = false;
        const DWORD start = GetTickCount();
        while (!closed && GetTickCount() - start < 10000) {
            plat::SocketWait w = {peer.Handle(), true, false, false, false, false, false};
            if (plat::WaitSockets(&w, 1, 100) <= 0) continue;
            char buffer[512];
            int got = 0;
            // An error counts as closed too: a TCP peer that closes with unread bytes, such as the
            // body of the PUT, may reset the connection instead of ending it in order.
            if (peer.Receive(buffer, sizeof buffer, got) != 0 || got == 0)
                closed = true;
            else
                answer.append(buffer, size_t(got));
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer, "");
    }
    if (access("/usr/bin/curl", X_OK) == 0) {
        // curl: "Empty reply from server" (52), not its own time-out (28).
        const std::string command =
            "/usr/bin/curl -s -o /dev/null -m 30 http://127.0.0.1:" + std::to_string(port) + "/";
        // system returns a wait status and not the exit code, hence the two macros. The 30 seconds
        // given to curl are below the server's 120, so a server that held on would show as 28.
        const int status = system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 52) << status;
    }
    // The station still answers its own requests.
    std::unique_ptr<HttpStation> client(NewClient());
    client->Start();
    MCMessage m;
    m.Param1 = 41;
    uint32_t result = 0;
    ASSERT_EQ(client->messenger.SendMessageTimeout(server.Address().c_str(), &m, 10000, 1, 0, &result), 1);
    EXPECT_EQ(result, 42u);
}

TEST(HttpTransport, PythonHttpClientTalksToAServerStation) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    testutil::ScopedDataRoot root("mchttp");
    HttpStation server(0, 1);
    server.handler = [&](MCMessage* m, bool& handled) {
        m->Result = m->Param1 + 1;
        handled = true;
    };
    server.Start();
    server.Serve();
    const std::string in = root.Path() + "/request.bin", out = root.Path() + "/reply.txt";
    {
        // The file holds one complete frame as another station would send it, with a Param1 of 41.
        // The stream is a temporary, so the file is closed at the end of its statement, before
        // Python opens it.
        const Bytes frame = Frame("0:1:127.0.0.1:9", EnvelopeBytes(esQueued, 1, 1005, 41, "from python"));
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), long(frame.size()));
    }
    // The script sends the frame and writes one line with status, type, request time, length and
    // body in hex, parted by blanks. The reads from f below rely on that order.
    const std::string script =
        "import http.client,sys\n"
        "c=http.client.HTTPConnection('127.0.0.1'," +
        std::to_string(server.transport.m_port) +
        ",timeout=10)\n"
        "c.request('POST','/',open(sys.argv[1],'rb').read(),{'Content-Type':'application/octet-stream'})\n"
        "r=c.getresponse()\n"
        "b=r.read()\n"
        "open(sys.argv[2],'w').write('%d %s %s %d %s' % (r.status, r.getheader('Content-Type'),"
        " r.getheader('X-Request-Time'), len(b), b.hex()))\n";
    const std::string scriptFile = root.Path() + "/client.py";
    std::ofstream(scriptFile) << script;
    // An exception in the script, a time-out included, makes Python exit with a code other than 0
    // and fails the test here.
    ASSERT_EQ(system(("/usr/bin/python3 " + scriptFile + " " + in + " " + out).c_str()), 0);
    std::ifstream f(out);
    int status = 0;
    std::string type, requestTime, hex;
    size_t length = 0;
    f >> status >> type >> requestTime >> length >> hex;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(type, "application/octet-stream");
    EXPECT_EQ(requestTime, "1000");
    // Two hex digits stand for each byte. Checking this first keeps the loop below, which steps by
    // pairs, from decoding a cut text.
    ASSERT_EQ(hex.size(), 2 * length);
    Bytes body;
    for (size_t i = 0; i < hex.size(); i += 2) body.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    ASSERT_GE(body.size(), 24u + 128u);
    EXPECT_EQ(std::string(body.begin(), body.begin() + 4), "EIDP");
    // Skips the 24 fixed bytes and the route header, so that the offsets below count from the
    // envelope's start.
    const Bytes envelope(body.begin() + 24 + At(body, 20), body.end());
    EXPECT_EQ(At(envelope, 88), uint32_t(esReplied));
    EXPECT_EQ(At(envelope, 108), 42u);
    EXPECT_EQ(At(envelope, 8), 0xCAFE0001u) << "the reply names the request";
}
