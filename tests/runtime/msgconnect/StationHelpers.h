// Stations for the transport tests: a messenger with a socket transport and
// a queue "MSQ", and a dispatcher thread that plays the owner's loop.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCSocketTransport.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace mctest {

using namespace MsgConnect;

// A free loopback port, asked of the socket layer itself.
inline uint16_t FreePort() {
    MCStdSocket s;
    s.Create(skStream, true);
    s.SetLocalAddress("127.0.0.1");
    s.SetLocalPort(0);
    s.Bind();
    return s.LocalPort();
}

struct Station {
    MCMessenger messenger;
    MCSocketTransport transport;
    MCQueue queue;
    std::function<void(MCMessage*, bool&)> handler;
    std::atomic<int> handled{0};
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner;

    explicit Station(uint16_t port, uint32_t mode = 0) {
        transport.Port = port;
        transport.SetBindAddress("127.0.0.1");
        transport.SetTransportMode(mode);
        transport.ReconnectInterval = 20;
        transport.MaxConnectAttempts = 2;
        transport.ConnectTimeout = 2000;
        queue.SetName("MSQ");
        queue.OnUnhandled = [](void* self, MCQueue*, MCMessage* m, bool& done) {
            auto* s = static_cast<Station*>(self);
            ++s->handled;
            if (s->handler) s->handler(m, done);
        };
        queue.UnhandledUserData = this;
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
    ~Station() {
        SetEvent(stop);
        if (owner.joinable()) owner.join();
        transport.SetActive(false);
        queue.SetMessenger(nullptr);
        transport.SetMessenger(nullptr);
        CloseHandle(stop);
    }
    std::string Address(const char* queueName = "MSQ") const {
        return "SOCKET:127.0.0.1:" + std::to_string(transport.Port) + "|" + queueName;
    }
};

inline void SetText(MCMessage& m, const std::string& text) {
    m.Data = AllocBuffer(int64_t(text.size()));
    memcpy(m.Data, text.data(), text.size());
    m.DataSize = uint32_t(text.size());
}

inline std::string TextOf(const MCMessage& m) {
    return m.Data ? std::string(static_cast<const char*>(m.Data), m.DataSize) : std::string();
}

} // namespace mctest
