// The plug points through which a protocol serves the driver library: the
// configurator and the objects it hands out (PLC link, cluster builder,
// address calculator, block addresses, cluster rule, transaction requests).
// The library reaches a protocol only through CreateDriverFactory.
#pragma once

#include "driver/lib/SettingsModel.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace shmi_driver_lib {

class ISystem;
class Cluster;

class IBlockAddress {
public:
    virtual IBlockAddress* Clone() const = 0;
    // Bits from the other address to this one.
    virtual int32_t Distance(const IBlockAddress& other) const = 0;
    virtual bool IsLess(const IBlockAddress& other) const = 0;
    virtual bool IsSameBlock(const IBlockAddress& other) const = 0;
    // The settings text ("Addr=...|") of a member of that type that follows
    // a member of previousSize bytes at this address; 0 on success.
    virtual int MakeMemberAddress(std::string& out, int32_t type, uint32_t previousSize) const = 0;
    virtual ~IBlockAddress() = default;
    virtual void Print(std::ostream& out, const std::string& prefix) const { out << prefix; }
};

class ClusterRule {
public:
    // Must allow any address for tagCount 0, or grouping makes no progress.
    virtual bool Allows(const IBlockAddress& address, unsigned tagCount, int direction) const = 0;

protected:
    ~ClusterRule() = default;
};

class ITransactionDriverInfo {
public:
    virtual bool Execute() = 0;
    // After a failed Execute: true when the exchange was refused for a
    // reason that no retry and no new connection can change (the value does
    // not fit the PLC's variable, the PLC refused the item). Only this
    // exchange fails; the link is not to blame.
    virtual bool Refused() const { return false; }
    virtual void ApplyOffset(const std::vector<uint8_t>& offsetBytes) = 0;
    virtual void Describe(std::ostream& out) const = 0;
    virtual ~ITransactionDriverInfo() = default;
};

class IReadTransactionDriverInfo : public ITransactionDriverInfo {
public:
    // The tag's bytes of the last answer (least significant byte first).
    virtual bool GetTagValue(const TagEntry& tag, uint8_t* buffer) = 0;
};

class IWriteTransactionDriverInfo : public ITransactionDriverInfo {
public:
    virtual void SetTagValue(const TagEntry& tag, const uint8_t* bytes) = 0;
};

// One request a protocol made, with the tags it serves and their converters.
struct TransactionRequest {
    ITransactionDriverInfo* Info = nullptr;  // handed to the Transaction
    std::map<TagEntry*, Converter> Tags;
};
using TransactionRequestList = std::vector<TransactionRequest>;
using ClusterSet = std::set<Cluster*>;

class IPlcIo {
public:
    virtual ~IPlcIo() = default;
    virtual bool Connect() = 0;
    // A second call does nothing.
    virtual void Disconnect() = 0;
    virtual void MakeReadTransactions(TransactionRequestList& out, const TaskKey& task, const ClusterSet& clusters) = 0;
    virtual void MakeWriteTransactions(TransactionRequestList& out, const TaskKey& task,
                                       const ClusterSet& clusters) = 0;
};

class IClusterBuilder {
public:
    virtual void Build(const TaskKey& key, TaskData& data) = 0;
    virtual void MakeCluster(const TagGroup& group, Cluster** out) = 0;
    virtual IBlockAddress* MakeAddress(const TagGroup& group) = 0;
    virtual ~IClusterBuilder() = default;
};

class IAddressCalculator {
public:
    virtual IBlockAddress* MakeAddress(const TagGroup& group) = 0;
    // Throws ClusterBuildException for a group it cannot serve.
    virtual Cluster* MakeCluster(const TagGroup& group) = 0;
    virtual ~IAddressCalculator() = default;
};

class SerialBus {
public:
    virtual void* GetConnection() = 0;
    virtual ~SerialBus() = default;
};

class IShmiLibConfigurator {
public:
    virtual ~IShmiLibConfigurator() = default;
    virtual IPlcIo* CreatePlcIo(const SettingsMap& station) = 0;
    virtual IClusterBuilder* CreateClusterBuilder(const SettingsMap& station) = 0;
    virtual IAddressCalculator* CreateAddressCalculator() = 0;
    virtual ISystem* GetSystem() = 0;
};

// A new configurator of the protocol, owned by the caller.
IShmiLibConfigurator* CreateDriverFactory();

// The protocol seam: while a factory is set, CreateDriverFactory calls it
// instead of the built-in protocol. Used by test plug-ins and by a protocol
// module that registers itself; null restores the built-in one.
using DriverFactoryFunction = IShmiLibConfigurator* (*)();
void SetDriverFactory(DriverFactoryFunction factory);

}  // namespace shmi_driver_lib
