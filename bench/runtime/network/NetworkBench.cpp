// Change notices and change-to-client latency of 1,000 variables that a
// network client follows over loopback TCP, against a bare TCP echo of the
// same bytes between two loopback sockets.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "runtime/msgconnect/MCSocket.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include "tests/common/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int kVariables = 1000;
// A change notice: the frame around "V123" is about this size on the wire.
constexpr int kNoticeBytes = 160;

uint16_t FreePort() {
    MsgConnect::MCStdSocket s;
    s.Create(MsgConnect::skStream, true);
    // Every address, as the server listens: a port held on another loopback
    // address is free on 127.0.0.1 alone.
    s.SetLocalAddress("0.0.0.0");
    s.SetLocalPort(0);
    s.Bind();
    return s.LocalPort();
}

bool Wait(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(1);
    }
    return true;
}

class CBenchProject : public INetworkProject {
public:
    CDBVariableDoc* database = nullptr;
    CNetworkClient* client = nullptr;
    std::atomic<long> notices{0};
    CString GetProjectFileName() override { return u"bench.hmiprj"; }
    bool CheckUserLogon(const CString& user, const CString&, bool, CNetUser& found) override {
        found.Name = user;
        found.Level = 1023;
        return true;
    }
    bool FindUser(const CString& name, CNetUser& found) override {
        found.Name = name;
        found.Level = 1023;  // as logged on: sessions follow their user
        return true;
    }
    bool PasswordManagement() override { return false; }
    bool IsChildProject() override { return false; }
    CDBVariableDoc* GetVariableDatabase() override { return database; }
    bool OnServerVariableChanged(int32_t session, const CString& name) override {
        ++notices;
        return client && client->OnServerVariableChanged(session, name);
    }
    bool IsSessionServer(int32_t session, const CString& host) override {
        return client && client->IsSessionServer(session, host);
    }
};

CString VariableList() {
    CString list;
    for (int i = 0; i < kVariables; ++i) {
        CString v;
        v.Format(u"<Variable><Name Type=\"7\" AreaType=\"1\">V%d</Name></Variable>"
                 u"<Variable><Name Type=\"7\" AreaType=\"1\">C%d</Name></Variable>",
                 i, i);
        list += v;
    }
    return list;
}

// Two stations in one process: a server with V0..V999, and a client whose
// C0..C999 follow them.
struct Stations {
    CString list = VariableList();
    testutil::CTestDatabase db{list.GetString()};
    CBenchProject serverProject, clientProject;
    CNetworkServer server{nullptr, &serverProject};
    CNetworkServer own{nullptr, &clientProject};
    CNetworkClient client{nullptr, &own};
    CString serverName;
    bool ready = false;

    Stations() {
        serverProject.database = clientProject.database = db.db.get();
        clientProject.client = &client;
        server.Settings.TCP.Port = FreePort();
        server.Settings.TCP.Inactivity = 1000;
        own.Settings.TCP.Port = FreePort();
        own.Settings.TCP.Inactivity = 1000;
        server.StartThreads(nullptr, nullptr);
        server.ResumeThreads();
        client.DefaultRules.DefaultClientUser = u"op";
        client.StartThreads(nullptr, nullptr);
        serverName.Format(u"127.0.0.1:%u", unsigned(server.Settings.TCP.Port));
        for (int i = 0; i < kVariables; ++i) {
            CString c;
            c.Format(u"C%d", i);
            CString v;
            v.Format(u"V%d", i);
            client.ConnectVariable(db[c], serverName, v, FALSE, FALSE);
            client.NotifyInUse(db[c], true);
        }
        // Every connection subscribed: the first change of each is noticed.
        ready = Wait(
            [&] {
                for (int i = 0; i < kVariables; i += 97) {
                    CNetConnection rec;
                    CString c;
                    c.Format(u"C%d", i);
                    if (!client.GetConnection(db[c], rec) || !rec.Subscribed) return false;
                }
                CNetConnection last;
                CString c;
                c.Format(u"C%d", kVariables - 1);
                return client.GetConnection(db[c], last) && last.Subscribed;
            },
            600000);
    }
    ~Stations() {
        client.RequestStop();
        while (!client.WaitStopped()) Sleep(10);
        server.RequestStop();
        while (!server.WaitStopped()) Sleep(10);
    }
};

std::unique_ptr<Stations> g_stations;
Stations& TheStations() {
    if (!g_stations) g_stations = std::make_unique<Stations>();
    return *g_stations;
}

double g_value = 0;

void ChangePosts(benchmark::State& state) {
    Stations& s = TheStations();
    if (!s.ready) {
        state.SkipWithError("connections not ready");
        return;
    }
    std::vector<CDBVariableObj*> served, copies;
    for (int i = 0; i < kVariables; ++i) {
        CString v, c;
        v.Format(u"V%d", i);
        c.Format(u"C%d", i);
        served.push_back(s.db[v]);
        copies.push_back(s.db[c]);
    }
    long posted = 0;
    for (auto _ : state) {
        g_value += 1;
        const double want = g_value;
        for (CDBVariableObj* v : served) v->SetValueDouble(want, nullptr);
        // A variable is announced once until the client reads it, so changes
        // that come before that read make no notice of their own: the burst
        // is done when every copy holds the new value, not at a notice count.
        size_t next = 0;
        if (!Wait(
                [&] {
                    while (next < copies.size() && copies[next]->GetValueAsDouble() == want) ++next;
                    return next == copies.size();
                },
                60000)) {
            state.SkipWithError("values did not arrive");
            return;
        }
        posted += kVariables;
    }
    state.SetItemsProcessed(posted);
    state.counters["notices"] = benchmark::Counter(double(s.clientProject.notices.load()));
}

void ChangeToClient(benchmark::State& state) {
    Stations& s = TheStations();
    if (!s.ready) {
        state.SkipWithError("connections not ready");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        CString v, c;
        v.Format(u"V%d", i);
        c.Format(u"C%d", i);
        g_value += 1;
        const double want = g_value;
        s.db[v]->SetValueDouble(want, nullptr);
        CDBVariableObj* copy = s.db[c];
        if (!Wait([&] { return copy->GetValueAsDouble() == want; }, 20000)) {
            state.SkipWithError("value did not arrive");
            return;
        }
        i = (i + 37) % kVariables;
    }
}
// Latency first: the posts leave one read per notice queued at the client,
// which it serves one per cycle.
BENCHMARK(ChangeToClient)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The baseline: the same bytes sent and echoed back between two loopback
// sockets, one round trip per change.
void TcpEcho(benchmark::State& state) {
    MsgConnect::MCStdSocket listener;
    listener.Create(MsgConnect::skStream, true);
    listener.SetLocalAddress("127.0.0.1");
    listener.SetLocalPort(0);
    listener.Bind();
    listener.Listen(1);
    MsgConnect::MCStdSocket client;
    client.Create(MsgConnect::skStream, true);
    client.SetRemoteAddress("127.0.0.1");
    client.SetRemotePort(listener.LocalPort());
    client.ConnectBlocking();
    std::unique_ptr<MsgConnect::MCSocket> peer(listener.Accept());
    if (!peer) {
        state.SkipWithError("no connection");
        return;
    }
    char out[kNoticeBytes] = {}, in[kNoticeBytes];
    auto transfer = [](MsgConnect::MCSocket& from, MsgConnect::MCSocket& to, char* data, char* buffer) {
        int sent = 0;
        from.SendRaw(data, kNoticeBytes, sent);
        int got = 0;
        while (got < kNoticeBytes) {
            int n = 0;
            if (to.ReceiveRaw(buffer + got, kNoticeBytes - got, n) != 0 || n <= 0) return false;
            got += n;
        }
        return true;
    };
    long echoed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kVariables; ++i) {
            if (!transfer(client, *peer, out, in) || !transfer(*peer, client, in, out)) {
                state.SkipWithError("echo failed");
                return;
            }
        }
        echoed += kVariables;
    }
    state.SetItemsProcessed(echoed);
}
BENCHMARK(TcpEcho)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The bursts last: the latency's ratio is printed even when they are cut short.
BENCHMARK(ChangePosts)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double posts = reporter.times["ChangePosts/iterations:2/real_time"];
    const double echo = reporter.times["TcpEcho/iterations:5/real_time"];
    const double latency = reporter.times["ChangeToClient/iterations:50/real_time"];
    if (posts > 0 && echo > 0)
        std::printf("change posts: %.0f per second; bare TCP echo of the same bytes: %.0f per second; ratio %.1f\n",
                    kVariables / (posts / 1e3), kVariables / (echo / 1e3), posts / echo);
    if (latency > 0 && echo > 0)
        std::printf("change-to-client latency: %.2f ms; echo round trip: %.4f ms; ratio %.1f\n", latency,
                    echo / kVariables, latency / (echo / kVariables));
    // The stations stop before the process-wide objects they use go.
    g_stations.reset();
    benchmark::Shutdown();
    return 0;
}
