// A peer that speaks the station frame by hand over a socket of its own,
// bound to a loopback address of its choice (another host to the server):
// the hostile and sloppy clients of the server's tests.
#pragma once

#include "platform/platform.h"

#include "platform/net/Winsock.h"
#include "tests/runtime/msgconnect/FrameBytes.h"

#include <cstdlib>
#include <string>

namespace nettest {

using mctest::Bytes;
using MsgConnect::GetU32;
using MsgConnect::PutU32;

// One request's envelope: header fields as the framework writes them.
inline Bytes Envelope(uint32_t code, uint32_t param1, uint32_t param2, const std::string& text, uint32_t reference) {
    Bytes b = mctest::EnvelopeBytes(1, 1, code, param1, text);
    PutU32(&b[8], reference);
    PutU32(&b[116], param2);
    b[95] = 125;  // priority
    return b;
}

struct Answer {
    bool arrived = false;
    uint32_t state = 0, error = 0, result = 0;
    std::string text;
};

// A peer that speaks the station frame by hand from a loopback address of
// its choice.
class RawPeer {
public:
    explicit RawPeer(uint16_t port, const char* from = "127.0.0.1", const char* to = "127.0.0.1") {
        static const bool started = [] {
            WSADATA data;
            return WSAStartup(0x0202, &data) == 0;
        }();
        (void)started;
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(from);
        bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in far{};
        far.sin_family = AF_INET;
        far.sin_addr.s_addr = inet_addr(to);
        far.sin_port = htons(port);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0;
    }
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connected() const { return m_connected; }
    void Close() {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
    // Ends both directions; a send blocked on another thread returns.
    void Shutdown() {
        if (m_socket != INVALID_SOCKET) shutdown(m_socket, SD_BOTH);
    }
    // Ends the sending direction: the server reads the end of the stream.
    void EndSending() {
        if (m_socket != INVALID_SOCKET) shutdown(m_socket, SD_SEND);
    }
    bool Send(const Bytes& b) {
        size_t at = 0;
        while (at < b.size()) {
            const int n = send(m_socket, reinterpret_cast<const char*>(b.data() + at), int(b.size() - at), 0);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    bool Read(uint8_t* into, size_t n, DWORD ms) {
        size_t at = 0;
        const DWORD start = GetTickCount();
        while (at < n) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= ms || plat::WaitSocket(m_socket, false, ms - spent) <= 0) return false;
            const int got = recv(m_socket, reinterpret_cast<char*>(into + at), int(n - at), 0);
            if (got <= 0) return false;
            at += size_t(got);
        }
        return true;
    }
    // Whether something waits to be read, without reading it.
    bool Readable(DWORD ms = 0) { return plat::WaitSocket(m_socket, false, ms) > 0; }
    // Whether the server closes the connection within the time: what it
    // still sends first is read and dropped.
    bool ClosedWithin(DWORD ms) {
        const DWORD start = GetTickCount();
        uint8_t sink[4096];
        for (;;) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= ms || plat::WaitSocket(m_socket, false, ms - spent) <= 0) return false;
            if (recv(m_socket, reinterpret_cast<char*>(sink), int(sizeof sink), 0) <= 0) return true;
        }
    }
    // The transformer negotiation of a peer without transformers; the
    // server's answer, or nothing.
    bool Negotiate(Bytes* answer = nullptr) {
        Bytes hello = {'E', 'I', 'D', 'P'};
        for (uint32_t v : {24u, 0u, 0u, 0u, 0u}) mctest::U32(hello, v);
        Bytes got(24);
        if (!Send(hello) || !Read(got.data(), 24, 5000)) return false;
        if (answer) *answer = got;
        return true;
    }
    // The route every frame carries. By default it claims a host of its own:
    // the server must not care.
    std::string route = "0:0:10.9.9.9:4000";
    Bytes RequestFrame(uint32_t code, uint32_t param2, const std::string& text, uint32_t param1 = 7780) {
        return mctest::Frame(route, Envelope(code, param1, param2, text, ++m_reference));
    }
    Answer Request(uint32_t code, uint32_t param2, const std::string& text, DWORD ms = 5000, uint32_t param1 = 7780) {
        if (!Send(RequestFrame(code, param2, text, param1))) return Answer{};
        return ReadAnswer(ms);
    }
    // The next answer on the connection.
    Answer ReadAnswer(DWORD ms = 5000) {
        Answer a;
        uint8_t prefix[8];
        if (!Read(prefix, 8, ms)) return a;
        const uint32_t length = GetU32(prefix + 4);
        if (length < 24 || length > (1u << 20)) return a;
        Bytes rest(length - 8);
        if (!Read(rest.data(), rest.size(), ms)) return a;
        const size_t at = 16 + GetU32(&rest[12]);  // past the header's six fields and the route part
        if (at + 128 > rest.size()) return a;
        a.arrived = true;
        a.error = GetU32(&rest[at + 84]);
        a.state = GetU32(&rest[at + 88]);
        a.result = GetU32(&rest[at + 108]);
        const uint32_t size = GetU32(&rest[at + 124]);
        if (at + 128 + size <= rest.size()) a.text.assign(reinterpret_cast<const char*>(&rest[at + 128]), size);
        return a;
    }
    // Logs on; the session number, or 0.
    uint32_t LogOn(const std::string& user, const std::string& password) {
        const Answer a = Request(1001, 0, user + "\t" + password);
        return a.result == 1 ? uint32_t(strtoul(a.text.c_str(), nullptr, 10)) : 0;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_connected = false;
    uint32_t m_reference = 0;
};

}  // namespace nettest
