// The runtimes these tests start keep one instance a lock name; without a
// name of this run's own they would shut out (or be shut out by) a runtime of
// another build or test run on the same machine. Set before any test runs;
// the programs started inherit it, and a name the caller set stands.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const bool kOwnInstanceLock = [] {
    const char* name = std::getenv("SHMI_INSTANCE_MUTEX");
    if (!name || !*name) setenv("SHMI_INSTANCE_MUTEX", ("Shmi_e2e_" + std::to_string(getpid())).c_str(), 1);
    return true;
}();

}  // namespace
