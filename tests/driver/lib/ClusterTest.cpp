// Cluster building: one cluster per tag group, and the merging of a task's
// active clusters into address blocks within the size and gap limits.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "runtime/drivers/DriverInterface.h"
#include "tests/driver/common/TestPlc.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace shmi_driver_lib;

namespace {

class ClusterTest : public ::testing::Test {
protected:
    // One byte-sized cluster per address text.
    ClusterSet Make(const std::vector<std::string>& addresses, uint32_t size = 1) {
        ClusterSet set;
        for (const std::string& a : addresses) {
            auto tag = std::make_unique<TagEntry>();
            tag->Name = "T" + std::to_string(tags.size());
            tag->Size = size;
            TagGroup g;
            g.Address = "Addr=" + a + "|";
            g.Tags.emplace_back(tag.get(), nullptr);
            clusters.emplace_back(calculator->MakeCluster(g));
            set.insert(clusters.back().get());
            tags.push_back(std::move(tag));
        }
        return set;
    }
    // Each block as "<first address>/<bits>:<offsets of its tags in order>".
    std::vector<std::string> Blocks(const TaskKey& key, const ClusterSet& set, uint32_t maxSize = 212 * 8,
                                    int32_t maxGap = 5 * 8, const ClusterRule* rule = nullptr) {
        std::list<Cluster*> out;
        MakeBlockClusters(rule, key, maxSize, maxGap, set, out);
        std::vector<std::string> text;
        for (Cluster* c : out) {
            auto* b = static_cast<BlockCluster*>(c);
            std::ostringstream s;
            b->address->Print(s, "");
            s << "/" << b->size << ":";
            std::vector<uint32_t> offs;
            for (auto& [tag, off] : b->offsets) offs.push_back(off.first);
            std::sort(offs.begin(), offs.end());
            for (uint32_t o : offs) s << o << ",";
            text.push_back(s.str());
            delete c;
        }
        return text;
    }
    static TaskKey Key(TaskDirection d, TaskTrigger t) {
        TaskKey k;
        k.Direction = d;
        k.Trigger = t;
        return k;
    }

    std::unique_ptr<IShmiLibConfigurator> configurator{testdrv::CreateTestConfigurator()};
    std::unique_ptr<IAddressCalculator> calculator{configurator->CreateAddressCalculator()};
    std::vector<std::unique_ptr<TagEntry>> tags;
    std::vector<std::unique_ptr<Cluster>> clusters;
};

TEST_F(ClusterTest, MergesNeighboursWithinLimits) {
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        TaskKey key;
        uint32_t maxSize;
        std::vector<std::string> blocks;
    };
    const TaskKey in = Key(INPUT, PERIODIC);
    const Case cases[] = {
        {"gap of 64 bits is not below 40", {"DB1:0", "DB1:1", "DB1:10"}, in, 1696, {"DB1:0/16:0,8,", "DB1:10/8:0,"}},
        {"output periodic: touching stays apart",
         {"DB1:0", "DB1:1", "DB1:10"},
         Key(OUTPUT, PERIODIC),
         1696,
         {"DB1:0/8:0,", "DB1:1/8:0,", "DB1:10/8:0,"}},
        {"output on change never merges",
         {"DB1:0", "DB1:0"},
         Key(OUTPUT, ON_VALUE_CHANGED),
         1696,
         {"DB1:0/8:0,", "DB1:0/8:0,"}},
        {"same address merges without growing", {"DB1:4", "DB1:4"}, in, 1696, {"DB1:4/8:0,0,"}},
        {"another block starts anew", {"DB1:0", "DB2:1"}, in, 1696, {"DB1:0/8:0,", "DB2:1/8:0,"}},
        {"exact fit joins", {"DB1:0", "DB1:1"}, in, 16, {"DB1:0/16:0,8,"}},
        {"one bit over starts anew", {"DB1:0", "DB1:1"}, in, 15, {"DB1:0/8:0,", "DB1:1/8:0,"}},
        {"sorted by address first", {"DB1:3", "DB1:0", "DB1:2", "DB1:1"}, in, 1696, {"DB1:0/32:0,8,16,24,"}},
        {"nothing in use", {}, in, 1696, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Blocks(c.key, Make(c.addresses), c.maxSize), c.blocks);
    }
}

TEST_F(ClusterTest, RuleThatRefusesJoiningMakesSingleBlocks) {
    struct RefuseAll : ClusterRule {
        bool Allows(const IBlockAddress&, unsigned count, int) const override { return count == 0; }
    } rule;
    EXPECT_EQ(Blocks(Key(INPUT, PERIODIC), Make({"DB1:0", "DB1:1"}), 1696, 40, &rule),
              (std::vector<std::string>{"DB1:0/8:0,", "DB1:1/8:0,"}));
    // A rule that refuses even an empty block cannot stall the grouping.
    struct RefuseEverything : ClusterRule {
        bool Allows(const IBlockAddress&, unsigned, int) const override { return false; }
    } never;
    EXPECT_EQ(Blocks(Key(INPUT, PERIODIC), Make({"DB1:0", "DB1:1"}), 1696, 40, &never).size(), 2u);
}

TEST_F(ClusterTest, BuilderReportsRefusedGroupsAndKeepsTheRest) {
    std::unique_ptr<IClusterBuilder> builder(configurator->CreateClusterBuilder({}));
    TagEntry a{"A", DRIVER_VAR_WORD, 2}, b{"B", DRIVER_VAR_WORD, 2};
    TaskData data;
    for (auto [tag, address] : {std::pair{&a, "Addr=DB1:0|"}, {&b, "bad"}, {&a, "Addr=DB1:8|"}}) {
        TagGroup g;
        g.Address = address;
        g.Tags.emplace_back(tag, nullptr);
        data.Groups.push_back(g);
    }
    data.Groups.push_back(TagGroup{});  // no tags
    builder->Build(TaskKey{}, data);
    ASSERT_EQ(data.Clusters.size(), 2u);
    std::ostringstream out;
    data.Clusters[1]->Print(out, "\n[Cluster] ");
    EXPECT_EQ(out.str(), "\n[Cluster] {DB1:8, 16} (0) A ");
}

}  // namespace
