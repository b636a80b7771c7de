// The messaging framework's cost over the bare carrier: round trips and
// messages per second through the socket transport over loopback against a
// bare TCP echo of the same bytes, and through the memory-mapped transport
// against a bare ping-pong over a named block and two named events.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "runtime/msgconnect/MCMMFTransport.h"
#include "runtime/msgconnect/MCSocketTransport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace MsgConnect;

namespace {

// All carriers move this payload, and the burst benchmarks keep 64 such messages in flight.
constexpr uint32_t kDataSize = 256;
constexpr int kBurst = 64;

// What a request with kDataSize data bytes weighs on the wire: the station
// frame (head, route and addresses) or the block's transfer (name length,
// name), the envelope header and the data.
constexpr uint32_t kSocketBytes = 24 + 40 + kEnvelopeHeaderSize + kDataSize;
// Has to stay within the 4096 bytes of the bare block below; the fixed parts plus the data come to
// 284 bytes before the envelope header.
constexpr uint32_t kBlockBytes = 4 + 24 + kEnvelopeHeaderSize + kDataSize;

// Installed as the queue's handler for unhandled messages. Setting handled marks the message as
// answered, with Result as the reply's value.
void Echo(void*, MCQueue*, MCMessage* m, bool& handled) {
    m->Result = m->Param1 + 1;
    handled = true;
}

// A messenger with its queue "MSQ" answering every message, and an owner
// thread that dispatches.
template <class Transport>
struct Station {
    MCMessenger messenger;
    Transport transport;
    MCQueue queue;
    // A manual-reset event: once set it stays set, so both the loop's own check and the wait
    // inside WaitForMessages see it.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner;
    Station() {
        queue.SetName("MSQ");
        queue.m_onUnhandled = Echo;
        queue.SetMessenger(&messenger);
    }
    // The transport gets its messenger before it is activated. A client passes false and has no
    // owner thread, because the benchmark thread does its sending and dispatching itself.
    void Start(bool serve) {
        transport.SetMessenger(&messenger);
        transport.SetActive(true);
        if (serve)
            owner = std::thread([this] {
                // The zero timeout only polls the stop event; the blocking happens in
                // WaitForMessages, which is given the same event so that the destructor can wake
                // it.
                while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
                    messenger.WaitForMessages(2, stop, nullptr);
                    messenger.DispatchMessages();
                }
            });
    }
    ~Station() {
        // The order matters. The owner thread is stopped and joined first because it uses the
        // messenger, then the transport is switched off, and then queue and transport are
        // detached. The stop event is closed last, after its one waiter has gone.
        SetEvent(stop);
        if (owner.joinable()) owner.join();
        transport.SetActive(false);
        queue.SetMessenger(nullptr);
        transport.SetMessenger(nullptr);
        CloseHandle(stop);
    }
};

// Gives the message a buffer of its own. The caller keeps the duty to free m.Data on each path,
// including the one that breaks out after an error.
void Fill(MCMessage& m) {
    m.Data = AllocBuffer(kDataSize);
    memset(m.Data, 'x', kDataSize);
    m.DataSize = kDataSize;
}

template <class Transport>
void RoundTrips(benchmark::State& state, Station<Transport>& client, const std::string& address) {
    for (auto _ : state) {
        MCMessage m;
        Fill(m);
        uint32_t result = 0;
        // Blocks until the reply is in or 10 s have passed, so one iteration is one full round
        // trip with a single message in flight. A return value other than 1 ends the benchmark.
        if (client.messenger.SendMessageTimeout(address.c_str(), &m, 10000, 1, 0, &result) != 1) {
            state.SkipWithError("no reply");
            free(m.Data);
            break;
        }
        free(m.Data);
    }
    state.SetItemsProcessed(state.iterations());
}

// kBurst messages in flight at once, the replies counted by callback.
template <class Transport>
void Bursts(benchmark::State& state, Station<Transport>& client, const std::string& address) {
    std::atomic<int> replies{0};
    // The lambda captures nothing, so it can serve as a plain callback. The address of the counter
    // travels as the user value and is cast back here.
    auto onReply = [](uintptr_t u, MCMessage*) { ++*reinterpret_cast<std::atomic<int>*>(u); };
    for (auto _ : state) {
        replies = 0;
        for (int i = 0; i < kBurst; ++i) {
            MCMessage m;
            Fill(m);
            client.messenger.SendMessageCallback(address.c_str(), &m, 10000, onReply, nullptr, nullptr,
                                                 uintptr_t(&replies));
            free(m.Data);
        }
        // Unsigned subtraction keeps this right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // the difference is 32 ms.
        const DWORD start = GetTickCount();
        while (replies < kBurst && GetTickCount() - start < 10000) {
            // The replies' callbacks run in the dispatch.
            WaitForSingleObject(client.messenger.m_completedEvent.Handle(), 100);
            // Called after a time-out of the wait too. The wait is at most 100 ms, so the loop
            // gets back to its 10 s limit even if the event is never set.
            client.messenger.DispatchMessages();
        }
        if (replies < kBurst) {
            state.SkipWithError("replies missing");
            break;
        }
    }
    // An iteration is a whole burst, so the messages are iterations x 64.
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Socket transport.

struct SocketPair {
    Station<MCSocketTransport> server, client;
    std::string address;
    SocketPair() {
        for (auto* s : {&server, &client}) {
            // Port 0 lets the system pick a free port, so parallel runs do not collide.
            s->transport.m_port = 0;
            s->transport.SetBindAddress("127.0.0.1");
        }
        server.transport.SetTransportMode(1);
        client.transport.SetTransportMode(2);
        server.Start(true);
        client.Start(false);
        // Built after the server has started, because m_port then holds the port really in use.
        // The part after the bar names the queue.
        address = "SOCKET:127.0.0.1:" + std::to_string(server.transport.m_port) + "|MSQ";
    }
};

void BM_SocketTransportRoundTrip(benchmark::State& state) {
    SocketPair p;
    RoundTrips(state, p.client, p.address);
}
// Wall time is needed: much of the work and waiting happens on other threads, which the processor
// time of the benchmark thread would miss.
BENCHMARK(BM_SocketTransportRoundTrip)->UseRealTime();

void BM_SocketTransportBurst(benchmark::State& state) {
    SocketPair p;
    Bursts(state, p.client, p.address);
}
BENCHMARK(BM_SocketTransportBurst)->UseRealTime();

// The same bytes each way over one bare TCP connection of the socket layer.
struct BareTcp {
    // One connected pair of sockets with a thread on the far end that returns each block. The
    // constructor sets up both ends on the calling thread, and the destructor ends the thread.
    SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET;
    std::thread echo;
    explicit BareTcp(uint32_t size) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        // The address was zero-initialized, so bind used port 0. getsockname fills in the port
        // that was chosen, and the connect below uses it.
        int len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        client = socket(AF_INET, SOCK_STREAM, 0);
        // Connecting before accepting on one thread does not block for good, because the system
        // completes the handshake for a listening socket and queues the connection for accept.
        connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        SOCKET server = accept(listener, nullptr, nullptr);
        // Captures by value, since these locals are gone when the constructor returns while the
        // thread runs on.
        echo = std::thread([server, size] {
            std::vector<char> buffer(size);
            for (;;) {
                if (!Exchange(server, buffer, true)) break;
            }
            closesocket(server);
        });
    }
    // Reads the whole block, then (echo) sends it back; or sends it, then
    // reads the answer.
    static bool Exchange(SOCKET s, std::vector<char>& buffer, bool readFirst) {
        auto readAll = [&] {
            // TCP keeps no block boundaries, so one block may arrive in several pieces. The loop
            // goes on until the buffer is full; zero (connection closed) or a negative result
            // (error) ends it.
            for (size_t got = 0; got < buffer.size();) {
                const int n = recv(s, buffer.data() + got, int(buffer.size() - got), 0);
                if (n <= 0) return false;
                got += size_t(n);
            }
            return true;
        };
        auto sendAll = [&] {
            for (size_t sent = 0; sent < buffer.size();) {
                const int n = send(s, buffer.data() + sent, int(buffer.size() - sent), 0);
                if (n <= 0) return false;
                sent += size_t(n);
            }
            return true;
        };
        // The && skips the second half when the first one failed, so a broken connection is
        // reported at once.
        return readFirst ? readAll() && sendAll() : sendAll() && readAll();
    }
    ~BareTcp() {
        // The shutdown makes the echo thread's recv return, which ends its loop and lets the join
        // finish. WSACleanup comes last, after all sockets are closed.
        shutdown(client, SD_BOTH);
        closesocket(client);
        echo.join();
        closesocket(listener);
        WSACleanup();
    }
};

void BM_BareTcpEcho(benchmark::State& state) {
    BareTcp tcp(kSocketBytes);
    // Must have the same size as the echo thread's buffer. With a larger one there, both sides
    // would wait for bytes that never come.
    std::vector<char> buffer(kSocketBytes, 'x');
    for (auto _ : state)
        if (!BareTcp::Exchange(tcp.client, buffer, false)) {
            state.SkipWithError("echo failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpEcho)->UseRealTime();

// Memory-mapped transport.

struct MMFPair {
    Station<MCMMFTransport> server, client;
    std::string address;
    MMFPair() {
        // The process id keeps the mapping names of parallel runs apart, and the different
        // prefixes keep server and client apart. The address uses the server's name.
        const std::string tag = std::to_string(getpid());
        server.transport.SetMappingName(("shmibenchsrv" + tag).c_str());
        client.transport.SetMappingName(("shmibenchcli" + tag).c_str());
        server.Start(true);
        client.Start(false);
        address = "MMF:shmibenchsrv" + tag + "|MSQ";
    }
};

void BM_MMFTransportRoundTrip(benchmark::State& state) {
    MMFPair p;
    RoundTrips(state, p.client, p.address);
}
BENCHMARK(BM_MMFTransportRoundTrip)->UseRealTime();

void BM_MMFTransportBurst(benchmark::State& state) {
    MMFPair p;
    Bursts(state, p.client, p.address);
}
BENCHMARK(BM_MMFTransportBurst)->UseRealTime();

// The same bytes each way through one named 4096-byte block, a request and
// a reply event, as the bare carrier of the transport.
struct BarePingPong {
    HANDLE mapping, request, reply;
    uint8_t* view;
    // Atomic because the destructor sets it while the peer thread reads it.
    std::atomic<bool> stop{false};
    std::thread peer;
    explicit BarePingPong(uint32_t size) {
        const std::u16string tag = plat::FromUtf8(std::to_string(getpid()));
        // INVALID_HANDLE_VALUE asks for memory that is not backed by a file on disk.
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                     (u"shmibenchbare" + tag).c_str());
        view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // Both events reset themselves when a wait succeeds, so one signal releases one wait and
        // nobody has to clear it between rounds.
        request = CreateEventW(nullptr, FALSE, FALSE, (u"shmibenchbarereq" + tag).c_str());
        reply = CreateEventW(nullptr, FALSE, FALSE, (u"shmibenchbarerep" + tag).c_str());
        // Started last, when the view and both events it uses exist.
        peer = std::thread([this, size] {
            std::vector<uint8_t> copy(size);
            while (!stop) {
                // The 50 ms limit lets the thread look at stop when no request comes, so the
                // destructor waits about that long at most.
                if (WaitForSingleObject(request, 50) != WAIT_OBJECT_0) continue;
                // Copies the block out and back in, as a receiver that reads a request and writes
                // an answer would. The reply is signalled after the copy, so the client never
                // reads a half-written block.
                memcpy(copy.data(), view, size);
                memcpy(view, copy.data(), size);
                SetEvent(reply);
            }
        });
    }
    ~BarePingPong() {
        stop = true;
        // The join must come before the unmapping and closing, since the thread still uses the
        // view and both events until then.
        peer.join();
        UnmapViewOfFile(view);
        for (HANDLE h : {mapping, request, reply}) CloseHandle(h);
    }
};

void BM_BareSharedMemoryPingPong(benchmark::State& state) {
    BarePingPong bare(kBlockBytes);
    std::vector<uint8_t> data(kBlockBytes, 'x');
    for (auto _ : state) {
        // The data is written before the request is signalled, as the peer reads the block as soon
        // as it wakes.
        memcpy(bare.view, data.data(), data.size());
        SetEvent(bare.request);
        if (WaitForSingleObject(bare.reply, 5000) != WAIT_OBJECT_0) {
            state.SkipWithError("no answer");
            break;
        }
        memcpy(data.data(), bare.view, data.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSharedMemoryPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // By plain name: real-time runs carry a "/real_time" suffix.
    std::map<std::string, double> t;
    // Cuts the name at the first slash: "BM_BareTcpEcho/real_time" becomes "BM_BareTcpEcho". A
    // name without a slash stays whole, because find then returns npos.
    for (const auto& [name, time] : reporter.times) t[name.substr(0, name.find('/'))] = time;
    // A benchmark that did not run reads as 0, so this test also keeps the divisions below from
    // dividing by zero.
    if (t["BM_BareTcpEcho"] > 0) {
        std::printf("ratio: socket transport round trip %.1f x a bare TCP echo of %u bytes\n",
                    t["BM_SocketTransportRoundTrip"] / t["BM_BareTcpEcho"], kSocketBytes);
        // The burst time covers 64 messages and is divided by that first: a burst of 640 us counts
        // as 10 us per message, set against one whole echo round trip.
        std::printf("ratio: socket transport %.1f x a bare TCP echo per message with %d in flight\n",
                    t["BM_SocketTransportBurst"] / kBurst / t["BM_BareTcpEcho"], kBurst);
    }
    if (t["BM_BareSharedMemoryPingPong"] > 0) {
        std::printf("ratio: memory-mapped transport round trip %.1f x a bare shared-memory ping-pong of %u bytes\n",
                    t["BM_MMFTransportRoundTrip"] / t["BM_BareSharedMemoryPingPong"], kBlockBytes);
        std::printf("ratio: memory-mapped transport %.1f x a bare ping-pong per message with %d in flight\n",
                    t["BM_MMFTransportBurst"] / kBurst / t["BM_BareSharedMemoryPingPong"], kBurst);
    }
    benchmark::Shutdown();
    return 0;
}
