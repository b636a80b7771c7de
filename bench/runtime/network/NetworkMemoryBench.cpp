// What a server holds while eight connections that never log on send
// frames of the largest size to a queue that does not exist and read none
// of the answers, and what it still holds after they have gone: resident
// memory over the server's rest, at the peak and once the connections have
// closed (with the time it took to come back).
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "tests/common/FreePorts.h"
#include "tests/runtime/network/RawPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class CBenchProject : public INetworkProject {
public:
    CString GetProjectFileName() override { return u"bench.hmiprj"; }
    bool CheckUserLogon(const CString&, const CString&, bool, CNetUser&) override { return false; }
    bool FindUser(const CString&, CNetUser&) override { return false; }
    bool PasswordManagement() override { return false; }
    bool IsChildProject() override { return false; }
    CDBVariableDoc* GetVariableDatabase() override { return nullptr; }
};

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

constexpr int kConnections = 8;
constexpr DWORD kAttackMs = 15000;

void BigFramesNeverRead(benchmark::State& state) {
    for (auto _ : state) {
        CBenchProject project;
        CNetworkServer server{nullptr, &project};
        const uint16_t port = testutil::FreeTcpPort();
        server.Settings.TCP.Port = port;
        server.Settings.NetworkBeepOnAttack = false;
        server.StartThreads(nullptr, nullptr);
        server.ResumeThreads();
        Sleep(1000);
        malloc_trim(0);
        const double rest = ResidentMB();

        const uint32_t largest = server.Settings.TCP.MaxMsgSize;
        std::atomic<bool> attacking{true};
        std::atomic<long> frames{0};
        std::vector<std::unique_ptr<nettest::RawPeer>> peers;
        std::vector<std::thread> senders;
        for (int i = 0; i < kConnections; ++i) {
            char from[32];
            snprintf(from, sizeof from, "127.0.9.%d", i + 1);
            peers.push_back(std::make_unique<nettest::RawPeer>(port, from));
            nettest::RawPeer* p = peers.back().get();
            senders.emplace_back([p, largest, &attacking, &frames] {
                if (!p->Negotiate()) return;
                auto frameOf = [p](const std::string& data) {
                    mctest::Bytes envelope = nettest::Envelope(1002, 7780, 0, data, 1);
                    memcpy(&envelope[20], "NOQ", 3);
                    return mctest::Frame(p->route, envelope);
                };
                const mctest::Bytes frame = frameOf(std::string(largest - frameOf("").size(), 'x'));
                while (attacking && p->Send(frame)) ++frames;
            });
        }
        double peak = rest;
        const DWORD began = GetTickCount();
        while (GetTickCount() - began < kAttackMs) {
            peak = std::max(peak, ResidentMB());
            Sleep(10);
        }
        attacking = false;
        for (auto& p : peers) p->Shutdown();
        for (auto& t : senders) t.join();
        for (auto& p : peers) p->Close();
        peers.clear();

        const DWORD closed = GetTickCount();
        double after = ResidentMB();
        while (GetTickCount() - closed < 60000 && after > rest + 5) {
            Sleep(100);
            after = ResidentMB();
        }
        state.counters["rest_MB"] = rest;
        state.counters["peak_over_rest_MB"] = peak - rest;
        state.counters["after_over_rest_MB"] = after - rest;
        state.counters["back_after_s"] = double(GetTickCount() - closed) / 1000.0;
        state.counters["frames_sent"] = double(frames.load());
        server.RequestStop();
        while (!server.WaitStopped()) Sleep(10);
    }
}

}  // namespace

BENCHMARK(BigFramesNeverRead)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
