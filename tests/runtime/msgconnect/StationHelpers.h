// Stations for the transport tests: a messenger with a socket transport and
// a queue "MSQ", and a dispatcher thread that plays the owner's loop.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCHttpTransport.h"
#include "runtime/msgconnect/MCSocketTransport.h"
#include "tests/common/FreePorts.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

namespace mctest {

using namespace MsgConnect;

// A loopback port that refuses connections for as long as this lives: it
// is bound (so nobody else gets it) but never listens.
struct RefusingPort {
    MCStdSocket socket;
    uint16_t port = 0;
    RefusingPort() {
        socket.Create(skStream, true);
        socket.SetLocalAddress("127.0.0.1");
        socket.SetLocalPort(0);
        socket.Bind();
        port = socket.LocalPort();
    }
};

// A port for an outside program (a proxy) that must be told it before it
// listens.
inline uint16_t FreePort() { return testutil::FreeTcpPort(); }

template <class Transport>
struct BasicStation {
    MCMessenger messenger;
    Transport transport;
    MCQueue queue;
    std::function<void(MCMessage*, bool&)> handler;
    std::atomic<int> handled{0};
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner;

    // Port 0: the listener takes a port of the system's and the transport
    // reads it back, so parallel tests never race for one.
    explicit BasicStation(uint16_t port = 0, uint32_t mode = 0) {
        transport.m_port = port;
        transport.SetBindAddress("127.0.0.1");
        transport.SetTransportMode(mode);
        transport.m_reconnectInterval = 20;
        transport.m_maxConnectAttempts = 2;
        transport.m_connectTimeout = 2000;
        queue.SetName("MSQ");
        queue.m_onUnhandled = [](void* self, MCQueue*, MCMessage* m, bool& done) {
            auto* s = static_cast<BasicStation*>(self);
            ++s->handled;
            if (s->handler) s->handler(m, done);
        };
        queue.m_unhandledUserData = this;
        queue.SetMessenger(&messenger);
        messenger.SetHousekeepingInterval(20);
    }
    void Start() {
        transport.SetMessenger(&messenger);
        transport.SetActive(true);
    }
    // The owner's loop on its own thread: wait, then dispatch.
    void Serve() {
        owner = std::thread([this] {
            while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
                messenger.WaitForMessages(2, stop, nullptr);
                messenger.DispatchMessages();
            }
        });
    }
    ~BasicStation() {
        SetEvent(stop);
        if (owner.joinable()) owner.join();
        transport.SetActive(false);
        queue.SetMessenger(nullptr);
        transport.SetMessenger(nullptr);
        CloseHandle(stop);
    }
    std::string Address(const char* queueName = "MSQ") const {
        return std::string(transport.AddressName()) + ":127.0.0.1:" + std::to_string(transport.m_port) + "|" +
               queueName;
    }
};

using Station = BasicStation<MCSocketTransport>;
using HttpStation = BasicStation<MCHttpTransport>;

inline void SetText(MCMessage& m, const std::string& text) {
    m.Data = AllocBuffer(int64_t(text.size()));
    memcpy(m.Data, text.data(), text.size());
    m.DataSize = uint32_t(text.size());
}

inline std::string TextOf(const MCMessage& m) {
    return m.Data ? std::string(static_cast<const char*>(m.Data), m.DataSize) : std::string();
}

}  // namespace mctest
