// The installed factory of the project's drivers.
#include "platform/platform.h"

#include "runtime/rtdb/ProjectDriver.h"

#include <atomic>

namespace {
std::atomic<IProjectDriverFactory*> g_factory{nullptr};
}  // namespace

void InstallProjectDriverFactory(IProjectDriverFactory* factory) { g_factory.store(factory); }
IProjectDriverFactory* GetProjectDriverFactory() { return g_factory.load(); }
