// The test PLC plug-in: addresses, clusters, requests and the simulated
// memory behind them.
#include "platform/platform.h"

#include "tests/driver/common/TestPlc.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <stdexcept>

using namespace shmi_driver_lib;

namespace testdrv {

// Plays the PLC for the driver library: one process-wide memory of named byte blocks, and the
// plug-in objects that reach it. The configurator hands out a calculator, which turns an address
// text into a cluster, and an IO object, which merges clusters into blocks and wraps each in a
// read or write request. Requests act on the single TestPlc, where tests set the fault switches
// and look at the counters. The mutex guards memory and writeLog, while switches and counters are
// atomics. The state outlives a test, so Reset belongs before each one.
TestPlc& TestPlc::Instance() {
    static TestPlc plc;
    return plc;
}

// liveRequests is left alone: it follows construction and destruction of requests, and zeroing it
// while some are alive would take it below zero when they go.
void TestPlc::Reset() {
    std::lock_guard<std::mutex> g(lock);
    linkUp = true;
    exchangesFail = false;
    throwOnRead = false;
    connects = reads = writes = failedExchanges = madeReadSets = madeWriteSets = 0;
    memory.clear();
    writeLog.clear();
}

void TestPlc::Write(const std::string& block, uint32_t byte, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<uint8_t>& m = memory[block];
    // A block only grows, and the gap is filled with zeros: 2 bytes written at byte 4 of an empty
    // block make it 6 bytes long, with bytes 0 to 3 zero.
    if (m.size() < byte + bytes.size()) m.resize(byte + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), m.begin() + byte);
}

std::vector<uint8_t> TestPlc::Read(const std::string& block, uint32_t byte, uint32_t n) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<uint8_t> out(n, 0);
    // The lookup adds an empty block for an unknown name, so even a read changes the map and needs
    // the lock. Bytes past the end of the block come back as 0.
    const std::vector<uint8_t>& m = memory[block];
    for (uint32_t i = 0; i < n; ++i)
        if (byte + i < m.size()) out[i] = m[byte + i];
    return out;
}

// Takes the text after the marker up to the next bar or the end: "Addr=DB1:4|" gives the value
// "DB1:4", so block "DB1" and byte 4. The outputs are written only on success.
bool ParseTestAddress(const std::string& text, std::string& block, uint32_t& byte) {
    std::string value;
    size_t at = text.find("Addr=");
    size_t start = at == std::string::npos ? std::string::npos : at + 5;
    if (start == std::string::npos) {
        at = text.find("DeviceTaskSettings.DeviceAddress=");
        // 33 is the length of the marker text, as 5 is for "Addr=". The short marker does not
        // occur inside the long one, so the first search cannot stop there.
        if (at != std::string::npos) start = at + 33;
    }
    if (start == std::string::npos) return false;
    size_t end = text.find('|', start);
    value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = value.find(':');
    // Both sides of the colon need at least one character: ":4" and "DB1:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size()) return false;
    char* stop = nullptr;
    long n = std::strtol(value.c_str() + colon + 1, &stop, 10);
    // The number must run to the end of the value, so "DB1:4x" fails, as does a negative byte.
    if (*stop || n < 0) return false;
    block = value.substr(0, colon);
    byte = uint32_t(n);
    return true;
}

namespace {

class TestAddress final : public IBlockAddress {
public:
    TestAddress(std::string block, uint32_t byte) : block(std::move(block)), byte(byte) {}
    IBlockAddress* Clone() const override { return new TestAddress(block, byte); }
    // Bytes become bits here: DB1:10 measured from DB1:4 gives 48, the reverse -48. The block name
    // is not looked at, so the result means something only when IsSameBlock holds.
    int32_t Distance(const IBlockAddress& other) const override {
        return (int32_t(byte) - int32_t(static_cast<const TestAddress&>(other).byte)) * 8;
    }
    // Sorts by block name first, so addresses of one block stand together. Names compare as text:
    // "DB10" comes before "DB2".
    bool IsLess(const IBlockAddress& other) const override {
        const auto& o = static_cast<const TestAddress&>(other);
        return block != o.block ? block < o.block : byte < o.byte;
    }
    bool IsSameBlock(const IBlockAddress& other) const override {
        return block == static_cast<const TestAddress&>(other).block;
    }
    // The member starts previousSize bytes after this address: from DB1:4 with 2 it is
    // "Addr=DB1:6|", a form ParseTestAddress reads back. A type outside 0 to 11 returns -1 and
    // leaves out untouched.
    int MakeMemberAddress(std::string& out, int32_t type, uint32_t previousSize) const override {
        if (type < 0 || type > 11) return -1;
        out = "Addr=" + block + ":" + std::to_string(byte + previousSize) + "|";
        return 0;
    }
    void Print(std::ostream& out, const std::string& prefix) const override { out << prefix << block << ":" << byte; }

    std::string block;
    uint32_t byte;
};

class TestCalculator final : public IAddressCalculator {
public:
    IBlockAddress* MakeAddress(const TagGroup& group) override {
        std::string block;
        uint32_t byte = 0;
        if (!ParseTestAddress(group.Address, block, byte)) return nullptr;
        return new TestAddress(block, byte);
    }
    Cluster* MakeCluster(const TagGroup& group) override {
        // Must come before the address check, whose error text takes the name of the first tag.
        if (group.Tags.empty()) throw ClusterBuildException("Task has an empty tag set");
        IBlockAddress* address = MakeAddress(group);
        if (!address)
            throw ClusterBuildException("Invalid PLC address " + group.Address +
                                        " tag name = " + group.Tags.front().first->Name);
        std::map<TagEntry*, Converter> tags;
        std::map<TagEntry*, std::pair<uint32_t, uint32_t>> offsets;
        uint32_t bits = 0;
        for (const auto& [tag, converter] : group.Tags) {
            tags[tag] = converter;
            // Each tag starts at bit 0 of the cluster, so the tags of a group overlap and the
            // largest sets the length: sizes 2 and 4 give 32 bits.
            offsets[tag] = {0, tag->Size * 8};
            bits = std::max(bits, tag->Size * 8);
        }
        return new BlockCluster(address, bits, std::move(tags), std::move(offsets));
    }
};

// One request over one merged block: its memory snapshot after a read, or
// the bytes to send before a write.
class TestRequest {
public:
    explicit TestRequest(BlockCluster* block) : m_block(block) { ++TestPlc::Instance().liveRequests; }
    ~TestRequest() {
        delete m_block;
        --TestPlc::Instance().liveRequests;
    }
    // The request deletes its block and counts itself in liveRequests; a copy would delete the
    // block twice and upset the count.
    TestRequest(const TestRequest&) = delete;
    TestRequest& operator=(const TestRequest&) = delete;
    void ApplyOffset(const std::vector<uint8_t>& offset) { m_offset = offset.empty() ? 0 : offset[0]; }
    void Describe(std::ostream& out) const {
        m_block->address->Print(out, "");
        out << "| ";
    }

protected:
    const TestAddress& Address() const { return static_cast<const TestAddress&>(*m_block->address); }
    // Adds the cluster's start, the applied offset and the tag's own bit offset in bytes: start 4,
    // offset 2 and bit 16 give byte 8. A tag missing from the map counts as offset 0. The
    // const_cast serves only the lookup by pointer.
    uint32_t ByteOf(const TagEntry& tag) const {
        auto it = m_block->offsets.find(const_cast<TagEntry*>(&tag));
        return Address().byte + m_offset + (it == m_block->offsets.end() ? 0 : it->second.first / 8);
    }
    BlockCluster* m_block;
    uint32_t m_offset = 0;
};

class TestRead final : public IReadTransactionDriverInfo, private TestRequest {
public:
    using TestRequest::TestRequest;
    bool Execute() override {
        TestPlc& plc = TestPlc::Instance();
        // The exchange clears the switch as it reads it, so setting it once costs exactly one
        // throw. No counter moves in that case.
        if (plc.throwOnRead.exchange(false)) throw std::runtime_error("test protocol fault");
        if (!plc.linkUp || plc.exchangesFail) {
            ++plc.failedExchanges;
            return false;
        }
        ++plc.reads;
        return true;
    }
    // Copies the bytes out of the PLC memory at this call, not at Execute, so a change made
    // between the two is seen. The buffer must have room for tag.Size bytes.
    bool GetTagValue(const TagEntry& tag, uint8_t* buffer) override {
        std::vector<uint8_t> bytes = TestPlc::Instance().Read(Address().block, ByteOf(tag), tag.Size);
        std::copy(bytes.begin(), bytes.end(), buffer);
        return true;
    }
    void ApplyOffset(const std::vector<uint8_t>& o) override { TestRequest::ApplyOffset(o); }
    void Describe(std::ostream& out) const override { TestRequest::Describe(out); }
};

class TestWrite final : public IWriteTransactionDriverInfo, private TestRequest {
public:
    using TestRequest::TestRequest;
    bool Execute() override {
        TestPlc& plc = TestPlc::Instance();
        if (!plc.linkUp || plc.exchangesFail) {
            ++plc.failedExchanges;
            return false;
        }
        for (auto& [byte, bytes] : m_pending) {
            plc.Write(Address().block, byte, bytes);
            std::string hex;
            for (uint8_t b : bytes) {
                char h[4];
                std::snprintf(h, sizeof h, "%02x", b);
                hex += h;
            }
            // Locked only after plc.Write has returned, since that takes the same non-recursive
            // mutex. Bytes 01 and ff at DB1:4 are logged as "DB1:4=01ff".
            std::lock_guard<std::mutex> g(plc.lock);
            plc.writeLog.push_back(Address().block + ":" + std::to_string(byte) + "=" + hex);
        }
        // Counts requests, not tags: three tags in one block add three log lines and one write.
        ++plc.writes;
        return true;
    }
    void SetTagValue(const TagEntry& tag, const uint8_t* bytes) override {
        // The target byte is worked out now, so an offset applied later does not move bytes
        // already pending. A second value for the same byte replaces the first.
        m_pending[ByteOf(tag)] = std::vector<uint8_t>(bytes, bytes + tag.Size);
    }
    void ApplyOffset(const std::vector<uint8_t>& o) override { TestRequest::ApplyOffset(o); }
    void Describe(std::ostream& out) const override { TestRequest::Describe(out); }

private:
    std::map<uint32_t, std::vector<uint8_t>> m_pending;
};

class TestPlcIo final : public IPlcIo {
public:
    bool Connect() override {
        // Counted before the link is looked at, so refused attempts count too.
        ++TestPlc::Instance().connects;
        return TestPlc::Instance().linkUp;
    }
    void Disconnect() override {}
    void MakeReadTransactions(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters) override {
        ++TestPlc::Instance().madeReadSets;
        Make(out, task, clusters, true);
    }
    void MakeWriteTransactions(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters) override {
        ++TestPlc::Instance().madeWriteSets;
        Make(out, task, clusters, false);
    }

private:
    void Make(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters, bool read) {
        std::list<Cluster*> blocks;
        MakeBlockClusters(nullptr, task, 212 * 8, 5 * 8, clusters, blocks);
        for (Cluster* c : blocks) {
            auto* block = static_cast<BlockCluster*>(c);
            TransactionRequest r;
            // Tags are copied out, because the block itself goes to the request, which deletes it.
            r.Tags = block->tags;
            if (read)
                r.Info = new TestRead(block);
            else
                r.Info = new TestWrite(block);
            out.push_back(std::move(r));
        }
    }
};

class TestConfigurator final : public IShmiLibConfigurator {
public:
    IPlcIo* CreatePlcIo(const SettingsMap&) override { return new TestPlcIo; }
    IClusterBuilder* CreateClusterBuilder(const SettingsMap&) override {
        return CreateIdentityBlockClusterBuilder(new TestCalculator);
    }
    IAddressCalculator* CreateAddressCalculator() override { return new TestCalculator; }
    ISystem* GetSystem() override { return CreateWindowsSystem(); }
};

}  // namespace

IShmiLibConfigurator* CreateTestConfigurator() { return new TestConfigurator; }

}  // namespace testdrv
