// Installs the runtime's services for the whole test program, as the
// program's entry does before anything else.
#include "platform/platform.h"

#include "runtime/app/RuntimeInstall.h"

#include <gtest/gtest.h>

namespace {

class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallRuntimeServices(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace
