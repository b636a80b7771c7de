// A free TCP port for a server of a test, which must be told its port
// before it listens.
#pragma once

#include "tests/common/FreePorts.h"

#include <cstdint>

namespace nettest {

inline uint16_t FreePort() { return testutil::FreeTcpPort(); }

}  // namespace nettest
