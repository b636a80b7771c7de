// Fuzz target: any bytes as the S7 answer to a read telegram of several
// items (words, bits, a timer, an S7 string) and to a write telegram; the
// answer is checked and every tag decoded. The same bytes go to the
// framework's MPI station as the answer to one job's read and write and to
// packed reads and writes of several jobs.
#include "platform/platform.h"

#include "driver/app/MPIJob.h"
#include "driver/app/MPIStation.h"
#include "driver/app/S7Address.h"
#include "driver/lib/Cluster.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"

#include <cstdint>
#include <memory>
#include <vector>

using namespace shmi_driver_lib;
using namespace s7mpi;

namespace {

struct Fixture {
    std::vector<std::unique_ptr<TagEntry>> tags;
    std::vector<std::unique_ptr<Cluster>> clusters;
    std::unique_ptr<S7PlcIo> link;
    TransactionRequestList reads, writes;

    Fixture() {
        link = std::make_unique<S7PlcIo>(SettingsMap{});
        const struct {
            const char* address;
            int32_t type;
            uint32_t size;
        } specs[] = {{"DB1.DBW0", 4, 2},       {"M3.5", 0, 1}, {"T4", 6, 4},
                     {"DB2.DBB0:12,S", 9, 10}, {"MD8", 7, 4},  {"C2", 4, 2}};
        ClusterSet set;
        MyS7AddressCalculator calculator;
        for (const auto& s : specs) {
            auto t = std::make_unique<TagEntry>();
            t->Name = s.address;
            t->Type = s.type;
            t->Size = s.size;
            TagGroup g;
            g.Address = std::string("Addr=") + s.address + "|";
            g.Tags.emplace_back(t.get(), nullptr);
            clusters.emplace_back(calculator.MakeCluster(g));
            set.insert(clusters.back().get());
            tags.push_back(std::move(t));
        }
        TaskKey in, out;
        out.Direction = OUTPUT;
        out.Trigger = PERIODIC;
        link->MakeReadTransactions(reads, in, set);
        link->MakeWriteTransactions(writes, out, set);
    }
    ~Fixture() {
        for (TransactionRequest& r : reads) delete r.Info;
        for (TransactionRequest& w : writes) delete w.Info;
    }
};

// The framework's station with jobs of words, bits, a timer and bytes in
// its request table, as a packed request leaves them.
struct StationFixture {
    CMPIStation station{u"PLC"};
    std::vector<std::unique_ptr<CMPIJob>> jobs;

    StationFixture() {
        for (const char16_t* address : {u"DB1.DBW0:3", u"M3.5", u"T4", u"MB10:7", u"DB2.DBD4"}) {
            auto job = std::make_unique<CMPIJob>();
            job->S7Address.SetAddress(address);
            job->WorkingS7Address = job->S7Address;
            job->workBuffer.assign(256, 0);
            station.requestJobs.push_back(job.get());
            jobs.push_back(std::move(job));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    std::vector<uint8_t> answer(data, data + size);
    uint16_t sequence = size >= 9 ? uint16_t((data[7] << 8) | data[8]) : 0;
    for (TransactionRequest& r : f.reads) {
        auto* read = static_cast<S7ReadTransactionInfo*>(r.Info);
        read->Accept(answer, sequence);
        for (const auto& tag : f.tags) {
            std::vector<uint8_t> value(tag->Size + 1, 0);
            read->GetTagValue(*tag, value.data());
        }
    }
    for (TransactionRequest& w : f.writes) static_cast<S7WriteTransactionInfo*>(w.Info)->Accept(answer, sequence);

    static StationFixture s;
    s.station.pduReference = sequence;
    const int n = int(s.station.requestJobs.size());
    for (const char16_t* address : {u"DB1.DBB0", u"M5.6", u"T3", u"DB1.DBW4"}) {
        const CSiemAddress a(address);
        uint8_t buffer[512] = {};
        for (int count : {1, 3, 8}) {
            s.station.SetReceived(data, int(size));
            s.station.TakeSingleAnswer(a, false, 1, buffer, count);
            s.station.SetReceived(data, int(size));
            s.station.TakeSingleAnswer(a, true, count, buffer, count);
        }
    }
    s.station.SetReceived(data, int(size));
    s.station.TakeReadAnswer(n);
    s.station.SetReceived(data, int(size));
    s.station.TakeWriteAnswer(n);
    return 0;
}
