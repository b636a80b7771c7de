// The driver's process-wide stop request: set when the host shuts the
// library down or starts a long operation, polled by the settings loads,
// which leave with StartStoppedException.
#include "platform/platform.h"

#include "driver/lib/StopRequest.h"

#include <atomic>

namespace shmi_driver_lib {
namespace {
std::atomic<bool> g_stopRequested{false};
}

void RequestStop() { g_stopRequested.store(true, std::memory_order_release); }

void ClearStopRequest() { g_stopRequested.store(false, std::memory_order_release); }

bool StopRequested() { return g_stopRequested.load(std::memory_order_acquire); }

void LeaveIfStopRequested() {
    if (StopRequested()) throw StartStoppedException();
}

}  // namespace shmi_driver_lib
