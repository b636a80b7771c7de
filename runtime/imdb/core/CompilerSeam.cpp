// The registered compiler factory.
#include "platform/platform.h"

#include "runtime/imdb/core/CompilerSeam.h"

#include <atomic>

namespace {
// Keeps one factory pointer for the process, null until one is registered, readable and
// replaceable without a lock.
std::atomic<ImdbCompilerFactory> g_factory{nullptr};
}

void Imdb::RegisterCompiler(ImdbCompilerFactory factory) { g_factory.store(factory); }

ImdbCompilerFactory Imdb::RegisteredCompiler() { return g_factory.load(); }
