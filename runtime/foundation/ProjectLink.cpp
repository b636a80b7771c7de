// The application's run state and the installed project link.
#include "platform/platform.h"

#include "runtime/foundation/ProjectLink.h"

namespace {
std::atomic<IProjectLink*> g_link{nullptr};
}  // namespace

AppRunFlags& GetAppRunFlags() {
    static AppRunFlags flags;
    return flags;
}

void InstallProjectLink(IProjectLink* link) { g_link.store(link); }
IProjectLink* GetProjectLink() { return g_link.load(); }
