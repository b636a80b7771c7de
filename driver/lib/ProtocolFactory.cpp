// CreateDriverFactory and its seam. Until a protocol registers itself the
// built-in protocol serves no address and reaches no PLC, so a driver
// without a protocol loads its settings, reports every group it cannot
// address and keeps its stations in communication error.
#include "platform/platform.h"

#include "driver/lib/Cluster.h"
#include "driver/lib/Platform.h"
#include "driver/lib/PlugIn.h"

#include <atomic>

namespace shmi_driver_lib {
namespace {

std::atomic<DriverFactoryFunction> g_factory{nullptr};

class NoAddressCalculator final : public IAddressCalculator {
public:
    IBlockAddress* MakeAddress(const TagGroup&) override { return nullptr; }
    Cluster* MakeCluster(const TagGroup& group) override {
        if (group.Tags.empty()) throw ClusterBuildException("Task has an empty tag set");
        throw ClusterBuildException("Invalid PLC address " + group.Address +
                                    " tag name = " + group.Tags.front().first->Name);
    }
};

class NoPlcIo final : public IPlcIo {
public:
    bool Connect() override { return false; }
    void Disconnect() override {}
    void MakeReadTransactions(TransactionRequestList&, const TaskKey&, const ClusterSet&) override {}
    void MakeWriteTransactions(TransactionRequestList&, const TaskKey&, const ClusterSet&) override {}
};

class NoProtocolConfigurator final : public IShmiLibConfigurator {
public:
    IPlcIo* CreatePlcIo(const SettingsMap&) override { return new NoPlcIo; }
    IClusterBuilder* CreateClusterBuilder(const SettingsMap&) override {
        return CreateIdentityBlockClusterBuilder(new NoAddressCalculator);
    }
    IAddressCalculator* CreateAddressCalculator() override { return new NoAddressCalculator; }
    ISystem* GetSystem() override { return CreateWindowsSystem(); }
};

}  // namespace

void SetDriverFactory(DriverFactoryFunction factory) { g_factory = factory; }

IShmiLibConfigurator* CreateDriverFactory() {
    if (DriverFactoryFunction f = g_factory) return f();
    return new NoProtocolConfigurator;
}

}  // namespace shmi_driver_lib
