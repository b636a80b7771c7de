// Clusters: sets of tags that one protocol request can serve. The identity
// builder makes one block cluster per tag group; MakeBlockClusters merges a
// task's active clusters into larger blocks within a size and a gap limit.
#pragma once

#include "driver/lib/PlugIn.h"

#include <list>
#include <map>
#include <ostream>
#include <string>

namespace shmi_driver_lib {

class Cluster {
public:
    Task* task = nullptr;
    std::map<TagEntry*, Converter> tags;

    virtual ~Cluster() = default;
    // The prefix, then every tag name followed by a blank.
    virtual void Print(std::ostream& out, const std::string& prefix) const;
};

class BlockCluster : public Cluster {
public:
    IBlockAddress* address = nullptr;  // owned
    uint32_t size = 0;  // bits
    // Bit offset from the address and length in bits of every tag.
    std::map<TagEntry*, std::pair<uint32_t, uint32_t>> offsets;

    BlockCluster() = default;
    BlockCluster(IBlockAddress* address, uint32_t size, std::map<TagEntry*, Converter>&& tags,
                 std::map<TagEntry*, std::pair<uint32_t, uint32_t>>&& offsets);
    BlockCluster(const BlockCluster&) = delete;
    BlockCluster& operator=(const BlockCluster&) = delete;
    ~BlockCluster() override;
    void Print(std::ostream& out, const std::string& prefix) const override;
};

// Thrown by value; the catcher writes the message to the host log.
class ClusterBuildException {
public:
    explicit ClusterBuildException(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

// A builder that maps every tag group to one cluster; takes the calculator.
IClusterBuilder* CreateIdentityBlockClusterBuilder(IAddressCalculator* calculator);

// Groups the clusters into new block clusters (owned by the caller), sorted
// by address. maxSize in bits; maxGap in bits (a gap must stay below it).
void MakeBlockClusters(const ClusterRule* rule, const TaskKey& task, uint32_t maxSize, int32_t maxGap,
                       const ClusterSet& clusters, std::list<Cluster*>& out);

}  // namespace shmi_driver_lib
