// A loadable module for the LoadLibrary tests: a counter that shows whether
// the module stayed loaded, and a value that tells the two builds apart.
#include <cstdint>

namespace {
int g_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int ShmiModuleCalls() { return ++g_calls; }
extern "C" __attribute__((visibility("default"))) int ShmiModuleId() { return SHMI_TEST_MODULE_ID; }
