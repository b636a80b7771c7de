// Read and write transactions: one protocol exchange with a station's PLC,
// tied to the tag values it serves; the run of one transaction with its
// wait time, offset, communication state and performance records.
#pragma once

#include "driver/lib/PlugIn.h"
#include "driver/lib/TagValue.h"

#include <map>
#include <ostream>
#include <string>

namespace shmi_driver_lib {

class CommunicationState;
struct StationRuntime;

class TransactionFailedException {};

class Transaction {
public:
    Transaction(CommunicationState& communication, ITransactionDriverInfo* info);
    virtual ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Runs the transaction for its station; throws TransactionFailedException
    // when the exchange failed. An exchange the protocol refused (Refused)
    // leaves the communication state as it is and throws nothing.
    void Process();
    virtual bool Execute() = 0;
    virtual ITransactionDriverInfo* GetDriverInfo() = 0;
    // Short form: the tag names; long form: the protocol's own description.
    void Describe(std::ostream& out, const std::string& prefix, bool longForm) const;

    std::map<TagValue*, Converter> tagMap;
    TagValue* offsetTag = nullptr;

protected:
    CommunicationState& m_communication;
    ITransactionDriverInfo* m_info;
};

class ReadTransaction final : public Transaction {
public:
    ReadTransaction(CommunicationState& communication, IReadTransactionDriverInfo* info);
    bool Execute() override;
    ITransactionDriverInfo* GetDriverInfo() override { return m_info; }

private:
    void UpdateTag(TagValue& value, Converter converter);
};

class WriteTransaction final : public Transaction {
public:
    WriteTransaction(CommunicationState& communication, IWriteTransactionDriverInfo* info);
    bool Execute() override;
    ITransactionDriverInfo* GetDriverInfo() override { return m_info; }
};

}  // namespace shmi_driver_lib
