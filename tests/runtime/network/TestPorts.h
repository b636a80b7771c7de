// A free TCP port for a server of a test, which must be told its port
// before it listens; a server that stops and starts again on its port
// takes a kept one.
#pragma once

#include "tests/common/FreePorts.h"

#include <cstdint>

namespace nettest {

inline uint16_t FreePort() { return testutil::FreeTcpPort(); }
inline uint16_t KeptPort() { return testutil::KeptTcpPort(); }

}  // namespace nettest
