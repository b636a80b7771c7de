// S7 reads against the stand-in MPI service over loopback: tag reads per
// second for 1, 10 and 100 word tags of one station, and the bytes on the
// wire per read against the fewest the protocol allows for the same tags;
// against the raw request and answer of the same bytes over a loopback
// socket, one round trip per telegram (the peer); prints the ratios.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <benchmark/benchmark.h>

#include "bench/common/RawExchange.h"
#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace shmi_driver_lib;
using namespace s7mpi;

namespace {

// Packet bytes of one read job and its answer with the given item data
// sizes: packet header 4, transport header 3, S7 header 10 / 12, function
// and count 2, 12 per item; answer items 4 + data (+ fill).
uint32_t ExchangeBytes(const std::vector<uint32_t>& items) {
    uint32_t request = 4 + 3 + 10 + 2 + 12 * uint32_t(items.size());
    uint32_t answer = 4 + 3 + 12 + 2;
    for (size_t i = 0; i < items.size(); ++i) answer += 4 + items[i] + ((items[i] & 1) && i + 1 < items.size() ? 1 : 0);
    return request + answer;
}

class Station {
public:
    // tags word tags, spread bytes apart from each other in DB1.
    Station(int tags, int spread) {
        m_root = std::filesystem::temp_directory_path() / ("s7bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        m_service.AddDataBlock(2, 1, 4096);
        m_service.Start(0);
        ::setenv("SHMI_MPI_PORT", std::to_string(m_service.Port()).c_str(), 1);
        m_link = std::make_unique<S7PlcIo>(SettingsMap{});
        m_link->Connect();
        MyS7AddressCalculator calculator;
        ClusterSet set;
        for (int i = 0; i < tags; ++i) {
            auto t = std::make_unique<TagEntry>();
            t->Name = std::to_string(i);
            t->Name.insert(t->Name.begin(), 'T');
            t->Type = 4;
            t->Size = 2;
            TagGroup g;
            g.Address = "Addr=DB1.DBW";
            g.Address += std::to_string(i * spread);
            g.Address += '|';
            g.Tags.emplace_back(t.get(), nullptr);
            m_clusters.emplace_back(calculator.MakeCluster(g));
            set.insert(m_clusters.back().get());
            m_tags.push_back(std::move(t));
        }
        m_link->MakeReadTransactions(m_requests, TaskKey{}, set);
        // The fewest bytes: the tags in one item spanning them, or one
        // item per tag in as few jobs as the limits allow.
        uint32_t span = uint32_t((tags - 1) * spread + 2);
        uint32_t one = 0;
        for (uint32_t left = span; left > 0;) {
            uint32_t n = std::min<uint32_t>(left, 212);
            one += ExchangeBytes({n});
            left -= n;
        }
        uint32_t separate = 0;
        for (int left = tags; left > 0;) {
            int n = std::min(left, 19);
            separate += ExchangeBytes(std::vector<uint32_t>(size_t(n), 2));
            left -= n;
        }
        m_minimum = std::min(one, separate);
    }
    ~Station() {
        for (TransactionRequest& r : m_requests) delete r.Info;
        m_link.reset();
        m_service.Stop();
        plat::SetDataRoot("");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    bool ReadAll() {
        bool ok = true;
        uint8_t value[2];
        for (TransactionRequest& r : m_requests) {
            auto* read = static_cast<S7ReadTransactionInfo*>(r.Info);
            ok = read->Execute() && ok;
            for (const auto& [tag, converter] : r.Tags) ok = read->GetTagValue(*tag, value) && ok;
        }
        return ok;
    }
    int Jobs() const { return m_service.jobs; }
    int WireBytes() const { return m_service.wireBytes; }
    uint32_t Minimum() const { return m_minimum; }
    size_t Telegrams() const { return m_requests.size(); }

private:
    std::filesystem::path m_root;
    mpistandin::MpiStandIn m_service;
    std::unique_ptr<S7PlcIo> m_link;
    std::vector<std::unique_ptr<TagEntry>> m_tags;
    std::vector<std::unique_ptr<Cluster>> m_clusters;
    TransactionRequestList m_requests;
    uint32_t m_minimum = 0;
};

void TagReads(benchmark::State& state) {
    int tags = int(state.range(0));
    int spread = int(state.range(1));
    Station station(tags, spread);
    for (auto _ : state)
        if (!station.ReadAll()) state.SkipWithError("read failed");
    int cycles = int(state.iterations());
    state.counters["tags/s"] = benchmark::Counter(double(tags) * cycles, benchmark::Counter::kIsRate);
    state.counters["telegrams"] = double(station.Telegrams());
    state.counters["wire_bytes_per_read"] = double(station.WireBytes()) / std::max(1, cycles);
    state.counters["minimum_bytes_per_read"] = double(station.Minimum());
}

// Bytes and round trips of one read of the station's tags, as the first
// read puts them on the wire.
struct Exchange {
    int telegrams = 0;
    int bytes = 0;
};
Exchange MeasureExchange(int tags, int spread) {
    Station station(tags, spread);
    station.ReadAll();
    const int jobs = station.Jobs(), bytes = station.WireBytes();
    station.ReadAll();
    return {station.Jobs() - jobs, station.WireBytes() - bytes};
}

// The peer: a loopback TCP connection whose other end answers each request
// of the read's size with an answer of its size, as many times per read as
// the link sends telegrams.
void RawRequestAnswer(benchmark::State& state) {
    const Exchange x = MeasureExchange(int(state.range(0)), int(state.range(1)));
    if (x.telegrams <= 0) {
        state.SkipWithError("no telegrams");
        return;
    }
    const size_t perTelegram = size_t(x.bytes / x.telegrams);
    const size_t request = perTelegram / 2, answer = perTelegram - request;
    benchutil::RawExchange exchange(request, answer);
    if (!exchange.Connected()) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state)
        for (int t = 0; t < x.telegrams; ++t)
            if (!exchange.RoundTrip()) {
                state.SkipWithError("exchange failed");
                break;
            }
    state.counters["telegrams"] = double(x.telegrams);
    state.counters["wire_bytes_per_read"] = double(x.bytes);
}

}  // namespace

// Contiguous words (2 bytes apart) and words 12 bytes apart.
BENCHMARK(TagReads)->Args({1, 2})->Args({10, 2})->Args({100, 2})->Args({10, 12})->Args({100, 12})->UseRealTime();
BENCHMARK(RawRequestAnswer)
    ->Args({1, 2})
    ->Args({10, 2})
    ->Args({100, 2})
    ->Args({10, 12})
    ->Args({100, 12})
    ->UseRealTime();

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* args : {"1/2", "10/2", "100/2", "10/12", "100/12"}) {
        const double ours = reporter.times[std::string("TagReads/") + args + "/real_time"];
        const double raw = reporter.times[std::string("RawRequestAnswer/") + args + "/real_time"];
        if (ours > 0 && raw > 0)
            std::printf("ratio: a read of %s (tags/spread) takes %.2f times the raw request/answer of the same bytes "
                        "over a socket (peer)\n",
                        args, ours / raw);
    }
    benchmark::Shutdown();
    return 0;
}
