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
    void Own(shmi_driver_lib::Cluster* cluster) { m_owned.emplace_back(cluster); }
    void Finalize();

    bool Execute() override;
    bool Refused() const override { return m_refused; }
    void ApplyOffset(const std::vector<uint8_t>& offsetBytes) override;
    void Describe(std::ostream& out) const override;
    bool GetTagValue(const shmi_driver_lib::TagEntry& tag, uint8_t* buffer) override;

    // Checks and takes an answer as Execute does after a receive.
    bool Accept(const std::vector<uint8_t>& answer, uint16_t sequence);
    const std::vector<uint8_t>& Request() const { return m_request; }
    size_t ItemCount() const { return m_items.size(); }
    uint32_t AnswerDataSize() const { return m_answerDataSize; }

private:
    struct Item {
        shmi_driver_lib::BlockCluster* cluster;
        uint32_t position;  // bit position of the data item in the answer
        bool refused = false;  // the PLC's return code for it was not success
    };
    bool ExecuteOnce();
    bool ParseReadResponse();
    void ReportInvalid(const Item& item);

    S7PlcIo& m_link;
    uint32_t m_parameterLength = 0;
    uint32_t m_answerDataSize = 0;
    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_answer;
    std::vector<uint8_t> m_received;
    bool m_refused = false;
    const shmi_driver_lib::TagEntry* m_offsetTag;
    std::vector<std::unique_ptr<shmi_driver_lib::Cluster>> m_owned;
    std::vector<Item> m_items;
    // Per tag its item and its bit offset in the item's cluster, taken when
    // the cluster is added (a cluster's offsets do not change after).
    struct TagSlot {
        size_t item;
        uint32_t offsetBits;
        bool known;  // the cluster holds an offset for the tag
    };
    using TagIndex = std::map<const shmi_driver_lib::TagEntry*, TagSlot>;
    TagIndex m_tagIndex;
    // The slot after the one last asked: the driver asks for the tags in the
    // index's own order, so the next one is found without a search.
    TagIndex::const_iterator m_nextSlot = m_tagIndex.end();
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
    bool Refused() const override { return m_refused; }
    void ApplyOffset(const std::vector<uint8_t>& offsetBytes) override;
    void Describe(std::ostream& out) const override;
    void SetTagValue(const shmi_driver_lib::TagEntry& tag, const uint8_t* bytes) override;

    bool Accept(const std::vector<uint8_t>& answer, uint16_t sequence);
    const std::vector<uint8_t>& Request() const { return m_request; }
    size_t ItemCount() const { return m_items.size(); }
    bool Skipped() const { return m_skip; }

private:
    struct Item {
        shmi_driver_lib::BlockCluster* cluster;
        bool singleBit;
        uint32_t bitIndex;  // the bit of the cluster a single-bit item carries
        uint32_t position;  // bit position of the data item header
    };
    bool ExecuteOnce();
    void EncodeString(const Item& item, const shmi_driver_lib::TagEntry& tag, const uint8_t* bytes, uint32_t bitPos);

    S7PlcIo& m_link;
    uint32_t m_parameterLength = 0;
    uint32_t m_dataLength = 0;
    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_answer;
    const shmi_driver_lib::TagEntry* m_offsetTag;
    bool m_skip = false;
    // m_skip because a value does not fit its PLC string: no retry helps.
    bool m_misfit = false;
    bool m_refused = false;
    std::vector<Item> m_items;
    std::map<const shmi_driver_lib::TagEntry*, std::vector<size_t>> m_tagIndex;
};

// Checks the header of an answer to a job; logs and answers false on the
// first fault.
bool CheckResponse(const std::vector<uint8_t>& answer, uint8_t function, uint16_t sequence, size_t items);

}  // namespace s7mpi
