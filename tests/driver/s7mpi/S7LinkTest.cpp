// The PLC link against the stand-in MPI service over loopback: connect,
// reads and writes of every area, the PLC's refusals, strings, and the
// malformed and truncated answers of the stand-in's test mode.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/s7mpi/MyS7Address.h"
#include "driver/s7mpi/S7PlcIo.h"
#include "driver/s7mpi/S7Telegram.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/TestFolder.h"
#include "tools/mpiservice/MpiStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace s7mpi;
using namespace shmi_driver_lib;
using mpistandin::Area;
using mpistandin::Fault;
using Bytes = std::vector<uint8_t>;

namespace {

// One task of a single tag, its cluster and the link's transactions.
struct OneTag {
    // The group, and so the cluster, are given the address of this member, so a OneTag must not be
    // copied or moved once it is built.
    TagEntry tag;
    std::unique_ptr<Cluster> cluster;
    TransactionRequestList requests;

    OneTag(S7PlcIo& link, const std::string& address, int32_t type, uint32_t size, TaskDirection direction) {
        // The address doubles as the tag's name, which is why the expected log lines show the same
        // text in both places.
        tag.Name = address;
        tag.Type = type;
        tag.Size = size;
        TagGroup group;
        group.Address = "Addr=" + address + "|";
        group.Tags.emplace_back(&tag, nullptr);
        MyS7AddressCalculator calculator;
        cluster.reset(calculator.MakeCluster(group));
        TaskKey key;
        key.Direction = direction;
        if (direction == OUTPUT)
            link.MakeWriteTransactions(requests, key, {cluster.get()});
        else
            link.MakeReadTransactions(requests, key, {cluster.get()});
    }
    ~OneTag() {
        // The request list holds plain pointers, so the transaction objects are deleted here by
        // hand.
        for (TransactionRequest& r : requests) delete r.Info;
    }
    bool Read(Bytes& value) {
        // The cast fits a OneTag built for INPUT. One built for OUTPUT would give null here, and
        // Write has the same condition the other way round.
        auto* r = dynamic_cast<S7ReadTransactionInfo*>(requests.at(0).Info);
        // Sized from the tag after the cluster was built, as an address with a string length can
        // change the tag's size. The zeros make bytes that were not filled in visible.
        value.assign(tag.Size, 0);
        return r->Execute() && r->GetTagValue(tag, value.data());
    }
    bool Write(const Bytes& value) {
        auto* w = dynamic_cast<S7WriteTransactionInfo*>(requests.at(0).Info);
        // Just a pointer is passed, so value must hold at least tag.Size bytes. The value has to
        // be set before Execute sends it.
        w->SetTagValue(tag, value.data());
        return w->Execute();
    }
};

class S7LinkTest : public ::testing::Test {
protected:
    // The order matters: the log callback is in place before a link can report anything, and the
    // service must be running before its port can be put in the environment for the links.
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        testdrv::FakeHost::Instance().Reset();
        DriverLog::Instance().Reset();
        DriverLibrary::Instance().SetLogCallback(&testdrv::FakeHost::LogCallback);
        ASSERT_TRUE(service.Start(0));
        ::setenv("SHMI_MPI_PORT", std::to_string(service.Port()).c_str(), 1);
    }
    void TearDown() override {
        // The links go first, while the service, the log callback and the data folder they may use
        // are still there.
        links.clear();
        service.Stop();
        ::unsetenv("SHMI_MPI_PORT");
        DriverLibrary::Instance().SetLogCallback(nullptr);
        plat::SetDataRoot("");
    }
    // The fixture keeps the link, and a test gets a reference to it. Each link has its own heap
    // block, so the reference stays good when a second call makes the vector grow. Without
    // settings the link talks to station 2, the one the tests fill.
    S7PlcIo& Connected(SettingsMap settings = {}) {
        links.push_back(std::make_unique<S7PlcIo>(settings));
        EXPECT_TRUE(links.back()->Connect());
        return *links.back();
    }
    static bool HasLog(const std::string& text) { return testdrv::FakeHost::Instance().HasLog(text); }

    testdrv::TestFolder folder;
    mpistandin::MpiStandIn service;
    std::vector<std::unique_ptr<S7PlcIo>> links;
};

// Each value is checked on both sides. After the write the service's memory is read directly, so
// an error in the byte order that a write and a read would cancel out still shows. Then a separate
// read transaction must give the library's value back.
TEST_F(S7LinkTest, ReadsAndWritesEveryArea) {
    service.AddDataBlock(2, 1, 64);
    service.AddDataBlock(2, 2, 256);
    S7PlcIo& link = Connected();
    Bytes counting(150);  // a value longer than the short ones decoded in place
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = uint8_t(i + 1);
    EXPECT_EQ(service.connections, 1);
    struct Case {
        const char* address;
        int32_t type;
        uint32_t size;
        Area area;
        int number;
        uint32_t offset;
        // The library holds numbers with the low byte first and the PLC with the high byte first,
        // so 0x1234 is {0x34, 0x12} here. Timer T2 holds 2500 ms as 0x09C4, which the PLC stores
        // as 0x0250, 250 steps of 10 ms. Counter C3 holds 123, which becomes the BCD word 0x0123.
        // Timers and counters take two bytes each, hence the offsets 4 and 6.
        Bytes value;  // as the library holds it
        Bytes plc;  // as the PLC holds it
    } cases[] = {
        {"DB1.DBW2", 4, 2, Area::DataBlock, 1, 2, {0x34, 0x12}, {0x12, 0x34}},
        {"DB1.DBD4", 7, 4, Area::DataBlock, 1, 4, {0x00, 0x00, 0x80, 0x3F}, {0x3F, 0x80, 0x00, 0x00}},
        {"MW10", 3, 2, Area::Flag, 0, 10, {0xFE, 0xFF}, {0xFF, 0xFE}},
        {"MB7", 2, 1, Area::Flag, 0, 7, {0x5A}, {0x5A}},
        {"EW0", 4, 2, Area::Input, 0, 0, {1, 2}, {2, 1}},
        {"AD4", 6, 4, Area::Output, 0, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"PEW8", 4, 2, Area::Peripheral, 0, 8, {7, 0}, {0, 7}},
        {"T2", 6, 4, Area::Timer, 0, 4, {0xC4, 0x09, 0, 0}, {0x02, 0x50}},
        {"C3", 4, 2, Area::Counter, 0, 6, {123, 0}, {0x01, 0x23}},
        {"DB1.DBB20:4", 9, 4, Area::DataBlock, 1, 20, {'a', 'b', 'c', 'd'}, {'a', 'b', 'c', 'd'}},
        {"DB2.DBB10:150", 9, 150, Area::DataBlock, 2, 10, counting, counting},
    };
    for (const Case& c : cases) {
        OneTag w(link, c.address, c.type, c.size, OUTPUT);
        ASSERT_TRUE(w.Write(c.value)) << c.address;
        EXPECT_EQ(service.Read(2, c.area, c.number, c.offset, uint32_t(c.plc.size())), c.plc) << c.address;
        OneTag r(link, c.address, c.type, c.size, INPUT);
        Bytes back;
        ASSERT_TRUE(r.Read(back)) << c.address;
        EXPECT_EQ(back, c.value) << c.address;
    }
}

// The four bits cross a byte boundary. From 0xFF and 0x00, clearing 3.6 and setting 3.7 gives
// 0xBF, and setting 4.0 and clearing 4.1 gives 0x01. The six lower bits of byte 3 and the six
// upper bits of byte 4 must stay as they were.
TEST_F(S7LinkTest, BitWritesKeepTheNeighbouringBits) {
    S7PlcIo& link = Connected();
    service.Write(2, Area::Flag, 0, 3, {0xFF, 0x00});
    OneTag bits(link, "M3.6", 10, 4, OUTPUT);  // bits 3.6, 3.7, 4.0, 4.1
    ASSERT_TRUE(bits.Write({0, 1, 1, 0}));
    EXPECT_EQ(service.Read(2, Area::Flag, 0, 3, 2), (Bytes{0xBF, 0x01}));
    OneTag read(link, "M3.6", 10, 4, INPUT);
    Bytes back;
    ASSERT_TRUE(read.Read(back));
    EXPECT_EQ(back, (Bytes{0, 1, 1, 0}));
}

TEST_F(S7LinkTest, EveryStationReadsItsOwnPlc) {
    service.Write(2, Area::Flag, 0, 0, {1, 0});
    // The two stations hold different words at the same address, so an answer from the wrong one
    // cannot pass.
    service.Write(3, Area::Flag, 0, 0, {0, 3});
    S7PlcIo& two = Connected();
    S7PlcIo& three = Connected({{"DeviceStationSettings.RemoteDeviceID", "3"}});
    // The count is shared by all links, so this also needs the links of earlier tests to be gone,
    // which TearDown sees to.
    EXPECT_EQ(BusReferences(), 2);
    OneTag a(two, "MW0", 4, 2, INPUT), b(three, "MW0", 4, 2, INPUT);
    Bytes va, vb;
    ASSERT_TRUE(a.Read(va));
    ASSERT_TRUE(b.Read(vb));
    EXPECT_EQ(va, (Bytes{0, 1}));
    EXPECT_EQ(vb, (Bytes{3, 0}));
    // The service program cannot be started here, but the service runs:
    // nothing failed.
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs("MPI - Start"), 0);
}

TEST_F(S7LinkTest, ThePlcsRefusalsFailTheTransaction) {
    // With 8 bytes the last word starts at 6. DBW8 begins just past the end and is refused, while
    // DBW6 still reads.
    service.AddDataBlock(2, 1, 8);
    S7PlcIo& link = Connected();
    OneTag missing(link, "DB4.DBW0", 4, 2, INPUT);
    Bytes v;
    EXPECT_FALSE(missing.Read(v));
    EXPECT_TRUE(HasLog("[Error] Invalid response during read DB4.DBW0 (DB4.DBW0, 0)"));
    OneTag beyond(link, "DB1.DBW8", 4, 2, INPUT);
    EXPECT_FALSE(beyond.Read(v));
    OneTag refused(link, "DB4.DBW0", 4, 2, OUTPUT);
    EXPECT_FALSE(refused.Write({1, 0}));
    EXPECT_TRUE(HasLog("Write refused by the PLC (code 0xA) : DB4.DBW0"));
    // The link itself stays usable.
    OneTag fine(link, "DB1.DBW6", 4, 2, INPUT);
    EXPECT_TRUE(fine.Read(v));
}

// The 12 bytes of the address are the maximum length, the current length and 10 characters, so the
// tag itself has 10.
TEST_F(S7LinkTest, StringsCheckThePlcsMaximum) {
    service.AddDataBlock(2, 1, 64);
    // The maximum has to be on the PLC before the write, since the link compares it with the
    // address and refuses to write when they differ.
    service.Write(2, Area::DataBlock, 1, 0, {10, 0});
    S7PlcIo& link = Connected();
    OneTag w(link, "DB1.DBB0:12,S", 9, 10, OUTPUT);
    ASSERT_EQ(w.tag.Size, 10u);
    // The text ends at the first zero. The length becomes 3, and the x behind the zero reaches
    // neither the PLC nor the value read back.
    ASSERT_TRUE(w.Write({'A', 'B', 'C', 0, 'x', 0, 0, 0, 0, 0}));
    EXPECT_EQ(service.Read(2, Area::DataBlock, 1, 0, 12), (Bytes{10, 3, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0}));
    OneTag r(link, "DB1.DBB0:12,S", 9, 10, INPUT);
    Bytes back;
    ASSERT_TRUE(r.Read(back));
    EXPECT_EQ(back, (Bytes{'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0}));

    // Another maximum on the PLC: reported once, nothing written.
    service.Write(2, Area::DataBlock, 1, 0, {20, 3});
    EXPECT_FALSE(w.Write({'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The second try fails like the first, but the log count below stays at one.
    EXPECT_FALSE(w.Write({'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs("Max string size on PLC differs from the size of DB1.DBB0:12,S"),
              1);
    // The first character is still the A of the earlier write, so the refused Z did not reach the
    // PLC.
    EXPECT_EQ(service.Read(2, Area::DataBlock, 1, 2, 1), (Bytes{'A'}));
    // A current length above the maximum is not taken.
    service.Write(2, Area::DataBlock, 1, 0, {10, 11});
    EXPECT_FALSE(r.Read(back));
    EXPECT_TRUE(HasLog("Found current string size greather than max size during read DB1.DBB0:12,S"));
}

// For each fault a read and a write must fail, and the same transactions must work once the fault
// is gone. The tags are built once per link and used across its reconnects.
TEST_F(S7LinkTest, MalformedAndTruncatedAnswers) {
    service.AddDataBlock(2, 1, 16);
    const Fault faults[] = {Fault::BadVersion,  Fault::ZeroLength,    Fault::HugeLength,     Fault::Truncated,
                            Fault::ShortAnswer, Fault::WrongSequence, Fault::WrongItemCount, Fault::ItemOverrun,
                            Fault::Nak,         Fault::NoAnswer};
    for (Fault fault : faults) {
        service.SetFault(Fault::None);
        // No retries and a short timeout keep the test quick, as the case without an answer has to
        // wait the time out for the read and again for the write.
        auto link = std::make_unique<S7PlcIo>(SettingsMap{{"Name.GenericRxTimeout", "300"}, {"Name.MaxRetries", "0"}});
        ASSERT_TRUE(link->Connect()) << int(fault);
        OneTag r(*link, "DB1.DBW0", 4, 2, INPUT);
        OneTag w(*link, "DB1.DBW2", 4, 2, OUTPUT);
        service.SetFault(fault);
        Bytes v;
        EXPECT_FALSE(r.Read(v)) << int(fault);
        // The write gets a new connection, so it meets the fault by itself and not what the failed
        // read left behind.
        link->Disconnect();
        // This connect succeeds with the fault already set, so the faults touch the reads and
        // writes and not the connect sequence.
        ASSERT_TRUE(link->Connect()) << int(fault);
        EXPECT_FALSE(w.Write({1, 2})) << int(fault);
        // Without the fault the same link works again after a reconnect.
        service.SetFault(Fault::None);
        link->Disconnect();
        ASSERT_TRUE(link->Connect()) << int(fault);
        EXPECT_TRUE(r.Read(v)) << int(fault);
    }
}

TEST_F(S7LinkTest, RetriesAndSequenceNumbers) {
    service.AddDataBlock(2, 1, 16);
    S7PlcIo& link = Connected({{"Name.MaxRetries", "1"}, {"Name.GenericRxTimeout", "1000"}});
    OneTag r(link, "DB1.DBW0", 4, 2, INPUT);
    Bytes v;
    ASSERT_TRUE(r.Read(v));
    EXPECT_EQ(service.lastSequence, 0);  // the first telegram after a connect
    ASSERT_TRUE(r.Read(v));
    EXPECT_EQ(service.lastSequence, 1);
    // A wrong sequence number: the telegram goes twice, then fails.
    service.SetFault(Fault::WrongSequence);
    // The service has already counted earlier telegrams, so the test looks at the difference: one
    // first send and one retry make 2.
    int before = service.jobs;
    EXPECT_FALSE(r.Read(v));
    EXPECT_EQ(service.jobs - before, 2);
    service.SetFault(Fault::None);
    link.Disconnect();
    ASSERT_TRUE(link.Connect());
    ASSERT_TRUE(r.Read(v));
    // The numbering starts again at 0 with a new connection and does not go on from the failed
    // telegrams.
    EXPECT_EQ(service.lastSequence, 0);
}

TEST_F(S7LinkTest, TheStandInChangesValuesOnItsOwn) {
    service.AddDataBlock(2, 1, 16);
    S7PlcIo& link = Connected();
    OneTag counter(link, "DB1.DBW0", 4, 2, INPUT), flag(link, "M0.0", 0, 1, INPUT);
    Bytes c0, f0, c, f;
    // The first values are read before the simulation is switched on, so they are the resting
    // state to compare with.
    ASSERT_TRUE(counter.Read(c0));
    ASSERT_TRUE(flag.Read(f0));
    service.SetSimulation(true);
    bool changed = false;
    for (int i = 0; i < 1000 && !changed; ++i) {
        ASSERT_TRUE(counter.Read(c));
        ASSERT_TRUE(flag.Read(f));
        // Both values must differ from their first reading in the same pass. The flag may flip
        // back to its old state, so a pass that finds just one of them changed does not count.
        // With 1000 passes and 10 ms between them, the test waits at least about 10 seconds before
        // it gives up.
        changed = c != c0 && f != f0;
        if (!changed) Sleep(10);
    }
    EXPECT_TRUE(changed);
}

// The simulated tank fills and drains between its marks, as a pump between
// two level switches keeps it, and a level put past a mark comes back.
TEST(MpiStandInTankTest, TheLevelFillsAndDrainsBetweenItsMarks) {
    // The service is not started here: Simulate is called directly, so each step happens when the
    // test asks for it, without a port or waiting.
    mpistandin::MpiStandIn plc;
    plc.AddDataBlock(2, 1, 16);
    auto level = [&] {
        const Bytes w = plc.Read(2, Area::DataBlock, 1, 0, 2);
        // The level is a word with the high byte first. A read that does not return two bytes
        // gives -1, which no expected level equals.
        return w.size() == 2 ? w[0] << 8 | w[1] : -1;
    };
    auto put = [&](int mm) { plc.Write(2, Area::DataBlock, 1, 0, {uint8_t(mm >> 8), uint8_t(mm)}); };
    struct Case {
        int from;
        std::vector<int> next;
    };
    // The order of the cases matters, as the tank keeps its direction between them. The third case
    // leaves it draining, so the last one starts at 101, goes down to 100 and turns there. Had it
    // been filling, the first step would give 102. The second case likewise relies on the first
    // one having left it filling.
    const Case cases[] = {
        {0, {1, 2, 3}},  // an empty tank fills
        {mpistandin::kTankHighMark - 2, {899, 900, 899, 898}},  // turns at the high mark
        {1200, {1199, 1198}},  // overfilled from outside: drains
        {mpistandin::kTankLowMark + 1, {100, 101, 102}},  // turns at the low mark
    };
    for (const Case& c : cases) {
        put(c.from);
        for (int expected : c.next) {
            plc.Simulate();
            EXPECT_EQ(level(), expected) << "from " << c.from;
        }
    }
    // A whole cycle never leaves the marks.
    put(mpistandin::kTankLowMark);
    // Both start values lie outside the range a level can take between the marks, so the first
    // sample replaces them.
    int lowest = 65535, highest = 0;
    // One step moves the level by 1, so 800 up from 100 to 900 and 800 down make a cycle of 1600
    // steps. The ten extra steps would show a level that runs on past the low mark.
    for (int s = 0; s < 2 * (mpistandin::kTankHighMark - mpistandin::kTankLowMark) + 10; ++s) {
        plc.Simulate();
        lowest = std::min(lowest, level());
        highest = std::max(highest, level());
    }
    EXPECT_EQ(lowest, mpistandin::kTankLowMark);
    EXPECT_EQ(highest, mpistandin::kTankHighMark);
}

TEST_F(S7LinkTest, NoServiceListening) {
    const char* failed = "MPI - Start failed. Check MPI service is installed.";
    // The port is noted before the stop, because the environment still names it and the service
    // has to come back on the same one.
    uint16_t port = service.Port();
    service.Stop();
    // A service that comes up a moment after the runtime: the first tries
    // fail within the grace time and tell nothing.
    {
        // This link lives in its own block, so it is gone before the second half tests a lasting
        // failure with a new one.
        S7PlcIo link(SettingsMap{{"Name.GenericRxTimeout", "2000"}});
        EXPECT_FALSE(link.Connect());
        link.Disconnect();
        EXPECT_FALSE(link.Connect());
        link.Disconnect();
        ASSERT_TRUE(service.Start(port));
        EXPECT_TRUE(link.Connect());
        // Two failed tries within the default grace time leave no line in the log.
        EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs(failed), 0);
    }
    port = service.Port();
    service.Stop();
    // Without the grace time a failure that lasts is told once, not per try.
    MpiBus::SetStartGrace(std::chrono::milliseconds(0));
    S7PlcIo link(SettingsMap{{"Name.GenericRxTimeout", "2000"}});
    EXPECT_FALSE(link.Connect());
    EXPECT_FALSE(link.IsConnected());
    link.Disconnect();
    // Even with no grace time, a single failed try stays silent. The two tries that follow bring
    // the count to one and not to two or three.
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs(failed), 0) << "one try is no lasting failure";
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(link.Connect());
        link.Disconnect();
    }
    EXPECT_EQ(testdrv::FakeHost::Instance().CountLogs(failed), 1);
    // The grace time is set on the class and not on a link, so it is put back here; otherwise
    // later tests in the same process would run without it.
    MpiBus::SetStartGrace(std::chrono::milliseconds(10000));
    // The service returns on the same port.
    ASSERT_TRUE(service.Start(port));
    // The link that has failed three times connects as soon as the service is back, so its earlier
    // failures do not block it.
    EXPECT_TRUE(link.Connect());
}

}  // namespace
