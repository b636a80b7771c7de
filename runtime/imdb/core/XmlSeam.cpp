// The XML library's entry points as the interpreter finds them: one pointer,
// set once at start-up and read without a lock.
#include "platform/platform.h"

#include "runtime/imdb/core/XmlSeam.h"

#include <atomic>

namespace {

std::atomic<const ImdbXmlLibrary*> g_library{nullptr};

}  // namespace

namespace Imdb {

void RegisterXmlLibrary(const ImdbXmlLibrary* library) { g_library.store(library); }

const ImdbXmlLibrary* XmlLibrary() { return g_library.load(); }

}  // namespace Imdb
