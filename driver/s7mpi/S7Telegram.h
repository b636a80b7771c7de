// The S7 read and write telegrams of one transaction: request bytes built
// item by item within the telegram limits, the exchange through the
// station's PLC link with retries, the checks of the answer, the start
// address offset, and the tags' values moved in and out.
#pragma once

#include "driver/lib/Cluster.h"
#include "driver/lib/PlugIn.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace s7mpi {

class S7PlcIo;
class MyS7Address;

// Request: 15 header bytes + 228 of item specifications and data.
constexpr size_t kMaxRequest = 243;
constexpr uint32_t kMaxParameters = 228;
constexpr uint32_t kMaxReadAnswerData = 216;

// PLC bytes of a cluster: its bits from the address's bit on, whole bytes.
uint32_t ClusterBytes(const shmi_driver_lib::BlockCluster& cluster);
// The address a block cluster carries.
const MyS7Address& AddressOf(const shmi_driver_lib::BlockCluster& cluster);

class S7ReadTransactionInfo final : public shmi_driver_lib::IReadTransactionDriverInfo {
public:
    S7ReadTransactionInfo(S7PlcIo& link, const shmi_driver_lib::TagEntry* offsetTag);
    ~S7ReadTransactionInfo() override;

    // False when the cluster does not fit this telegram any more.
    bool AddCluster(shmi_driver_lib::BlockCluster* cluster, uint32_t maxTransactionSize);
    // The telegram destroys the cluster with itself.
    void Own(shmi_driver_lib::Cluster* cluster) { owned_.emplace_back(cluster); }
    void Finalize();

    bool Execute() override;
    void ApplyOffset(const std::vector<uint8_t>& offsetBytes) override;
    void Describe(std::ostream& out) const override;
    bool GetTagValue(const shmi_driver_lib::TagEntry& tag, uint8_t* buffer) override;

    // Checks and takes an answer as Execute does after a receive.
    bool Accept(const std::vector<uint8_t>& answer, uint16_t sequence);
    const std::vector<uint8_t>& Request() const { return request_; }
    size_t ItemCount() const { return items_.size(); }
    uint32_t AnswerDataSize() const { return answerDataSize_; }

private:
    struct Item {
        shmi_driver_lib::BlockCluster* cluster;
        uint32_t position;  // bit position of the data item in the answer
    };
    bool ExecuteOnce();
    bool ParseReadResponse();

    S7PlcIo& link_;
    uint32_t parameterLength_ = 0;
    uint32_t answerDataSize_ = 0;
    std::vector<uint8_t> request_;
    std::vector<uint8_t> answer_;
    const shmi_driver_lib::TagEntry* offsetTag_;
    std::vector<std::unique_ptr<shmi_driver_lib::Cluster>> owned_;
    std::vector<Item> items_;
    std::map<const shmi_driver_lib::TagEntry*, size_t> tagIndex_;
};

class S7WriteTransactionInfo final : public shmi_driver_lib::IWriteTransactionDriverInfo {
public:
    S7WriteTransactionInfo(S7PlcIo& link, const shmi_driver_lib::TagEntry* offsetTag);

    // One item: the whole cluster, or (singleBit) the one bit bitIndex of
    // a bit cluster. False when it does not fit this telegram any more.
    bool AddItem(shmi_driver_lib::BlockCluster* cluster, bool singleBit, uint32_t bitIndex,
                 uint32_t maxTransactionSize);
    void Finalize();
    // The tags whose bits the telegram carries.
    std::map<shmi_driver_lib::TagEntry*, shmi_driver_lib::Converter> Tags() const;

    bool Execute() override;
    bool Refused() const override { return refused_; }
    void ApplyOffset(const std::vector<uint8_t>& offsetBytes) override;
    void Describe(std::ostream& out) const override;
    void SetTagValue(const shmi_driver_lib::TagEntry& tag, const uint8_t* bytes) override;

    bool Accept(const std::vector<uint8_t>& answer, uint16_t sequence);
    const std::vector<uint8_t>& Request() const { return request_; }
    size_t ItemCount() const { return items_.size(); }
    bool Skipped() const { return skip_; }

private:
    struct Item {
        shmi_driver_lib::BlockCluster* cluster;
        bool singleBit;
        uint32_t bitIndex;  // the bit of the cluster a single-bit item carries
        uint32_t position;  // bit position of the data item header
    };
    bool ExecuteOnce();
    void EncodeString(const Item& item, const shmi_driver_lib::TagEntry& tag, const uint8_t* bytes, uint32_t bitPos);

    S7PlcIo& link_;
    uint32_t parameterLength_ = 0;
    uint32_t dataLength_ = 0;
    std::vector<uint8_t> request_;
    std::vector<uint8_t> answer_;
    const shmi_driver_lib::TagEntry* offsetTag_;
    bool skip_ = false;
    // skip_ because a value does not fit its PLC string: no retry helps.
    bool misfit_ = false;
    bool refused_ = false;
    std::vector<Item> items_;
    std::map<const shmi_driver_lib::TagEntry*, std::vector<size_t>> tagIndex_;
};

// Checks the header of an answer to a job; logs and answers false on the
// first fault.
bool CheckResponse(const std::vector<uint8_t>& answer, uint8_t function, uint16_t sequence, size_t items);

}  // namespace s7mpi
