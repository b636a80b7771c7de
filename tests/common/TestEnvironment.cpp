// A test program run alone, not by ctest, finds what ctest would tell it:
// the build's own paths, compiled in, for what the environment leaves unset.
#include <cstdlib>

namespace {
const bool kDefaults = [] {
#ifdef SHMI_TEST_DATA_DIR
    setenv("SHMI_TEST_DATA", SHMI_TEST_DATA_DIR, 0);
#endif
#ifdef SHMI_TEST_KALDRA_MODULE
    setenv("KALDRA_MODULE", SHMI_TEST_KALDRA_MODULE, 0);
#endif
    return true;
}();
}  // namespace
