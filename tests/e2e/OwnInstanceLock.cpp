// The runtimes these tests and walks start keep one instance a lock name.
// Each test process takes a name of its own: the caller's (a build's own, so
// that two checkouts test at once) with this process's number after it, so
// that tests running side by side never shut each other's runtimes out.
// Set before any test runs; the programs started inherit it.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const bool kOwnInstanceLock = [] {
    const char* name = std::getenv("SHMI_INSTANCE_MUTEX");
    const std::string base = name && *name ? name : "Shmi_e2e";
    setenv("SHMI_INSTANCE_MUTEX", (base + "_" + std::to_string(getpid())).c_str(), 1);
    return true;
}();

}  // namespace
