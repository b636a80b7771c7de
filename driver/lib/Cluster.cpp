// Cluster printing, the identity cluster builder and the grouping of a
// task's active clusters into address blocks.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/StopRequest.h"

#include <algorithm>
#include <vector>

namespace shmi_driver_lib {

void Cluster::Print(std::ostream& out, const std::string& prefix) const {
    out << prefix;
    for (const auto& [tag, converter] : tags) out << tag->Name << " ";
}

BlockCluster::BlockCluster(IBlockAddress* address, uint32_t size, std::map<TagEntry*, Converter>&& tagMap,
                           std::map<TagEntry*, std::pair<uint32_t, uint32_t>>&& offsetMap)
    : address(address), size(size), offsets(std::move(offsetMap)) {
    tags = std::move(tagMap);
}

BlockCluster::~BlockCluster() {
    offsets.clear();
    delete address;
}

void BlockCluster::Print(std::ostream& out, const std::string& prefix) const {
    out << prefix;
    if (address)
        address->Print(out, "{");
    else
        out << "{";
    out << ", " << size << "} ";
    for (const auto& [tag, converter] : tags) {
        auto it = offsets.find(tag);
        out << "(" << (it != offsets.end() ? it->second.first : 0) << ") " << tag->Name << " ";
    }
}

namespace {

class IdentityBlockClusterBuilder final : public IClusterBuilder {
public:
    explicit IdentityBlockClusterBuilder(IAddressCalculator* calculator) : m_calculator(calculator) {}
    ~IdentityBlockClusterBuilder() override { delete m_calculator; }

    void Build(const TaskKey&, TaskData& data) override {
        std::vector<Cluster*> made;
        for (const TagGroup& group : data.Groups) {
            if (StopRequested()) {
                for (Cluster* c : made) delete c;
                throw StartStoppedException();
            }
            try {
                made.push_back(m_calculator->MakeCluster(group));
            } catch (const ClusterBuildException& e) {
                HostLog::Instance().Write(e.Message());
            }
        }
        for (Cluster* c : made)
            if (c) data.Clusters.push_back(c);
    }

    void MakeCluster(const TagGroup& group, Cluster** out) override {
        if (out) *out = m_calculator->MakeCluster(group);
    }

    IBlockAddress* MakeAddress(const TagGroup& group) override { return m_calculator->MakeAddress(group); }

private:
    IAddressCalculator* m_calculator;
};

// A block being grown from clusters of one task.
struct ClusterGroup {
    uint32_t maxSize = 0;
    int32_t maxGap = 0;
    bool mayAggregate = true;
    std::vector<BlockCluster*> members;
    std::vector<int32_t> memberOffsets;

    int64_t Span() const {
        const BlockCluster* first = members.front();
        const BlockCluster* last = members.back();
        return int64_t(last->size) + last->address->Distance(*first->address);
    }
    int64_t Gap(const BlockCluster& x) const {
        const BlockCluster* last = members.back();
        return int64_t(x.address->Distance(*last->address)) - int64_t(last->size);
    }
    unsigned TagCount() const {
        unsigned n = 0;
        for (const BlockCluster* m : members) n += unsigned(m->tags.size());
        return n;
    }
    bool MayJoin(const BlockCluster& x) const {
        if (members.empty()) return true;
        if (!mayAggregate || !x.address->IsSameBlock(*members.back()->address)) return false;
        int64_t gap = Gap(x);
        int64_t end = Span() + gap + int64_t(x.size);
        return end >= 0 && uint64_t(end) <= maxSize && gap < maxGap;
    }
    void Append(BlockCluster* x) {
        memberOffsets.push_back(members.empty() ? 0 : int32_t(Span() + Gap(*x)));
        members.push_back(x);
    }
    BlockCluster* MakeCluster() const {
        std::map<TagEntry*, Converter> tags;
        std::map<TagEntry*, std::pair<uint32_t, uint32_t>> offsets;
        for (size_t i = 0; i < members.size(); ++i) {
            for (const auto& [tag, offset] : members[i]->offsets)
                offsets[tag] = {uint32_t(memberOffsets[i]) + offset.first, 0};
            for (const auto& [tag, converter] : members[i]->tags) tags.emplace(tag, converter);
        }
        return new BlockCluster(members.front()->address->Clone(), uint32_t(Span()), std::move(tags),
                                std::move(offsets));
    }
};

}  // namespace

IClusterBuilder* CreateIdentityBlockClusterBuilder(IAddressCalculator* calculator) {
    return new IdentityBlockClusterBuilder(calculator);
}

void MakeBlockClusters(const ClusterRule* rule, const TaskKey& task, uint32_t maxSize, int32_t maxGap,
                       const ClusterSet& clusters, std::list<Cluster*>& out) {
    out.clear();
    std::vector<BlockCluster*> work;
    for (Cluster* c : clusters) {
        // Only block clusters with an address can be placed; anything else
        // would have no position to sort by.
        auto* block = dynamic_cast<BlockCluster*>(c);
        if (block && block->address) work.push_back(block);
    }
    if (work.empty()) return;
    std::sort(work.begin(), work.end(),
              [](const BlockCluster* a, const BlockCluster* b) { return a->address->IsLess(*b->address); });

    auto newGroup = [&] {
        ClusterGroup g;
        g.maxSize = maxSize;
        if (task.Direction == INPUT) {
            g.maxGap = maxGap;
        } else if (task.Trigger == ON_VALUE_CHANGED) {
            g.mayAggregate = false;
            g.maxGap = -1;
        } else {
            g.maxGap = 0;
        }
        return g;
    };

    std::vector<ClusterGroup> groups;
    groups.push_back(newGroup());
    size_t i = 0;
    while (i < work.size()) {
        BlockCluster* x = work[i];
        ClusterGroup& g = groups.back();
        if (rule && !rule->Allows(*x->address, g.TagCount(), task.Direction)) {
            if (g.members.empty()) {  // a rule that refuses an empty group: place x alone
                g.Append(x);
                ++i;
            }
            groups.push_back(newGroup());
            continue;
        }
        if (g.MayJoin(*x)) {
            g.Append(x);
            ++i;
            continue;
        }
        groups.push_back(newGroup());
    }
    for (const ClusterGroup& g : groups)
        if (!g.members.empty()) out.push_back(g.MakeCluster());
}

}  // namespace shmi_driver_lib
