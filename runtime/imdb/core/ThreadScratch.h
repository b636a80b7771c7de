// Per-thread scratch space, on the heap of the threads that use it. A
// static thread-local array would be part of every thread's start block,
// cleared for each of the dozens of threads the runtime starts, though only
// the few that run statements need it.
#pragma once

#include <array>
#include <memory>

namespace Imdb {

// One object per thread and Tag (a type of the call site's own, so that
// two sites never share a buffer).
template <class T, class Tag>
T& ThreadScratch() {
    thread_local std::unique_ptr<T> scratch;
    if (!scratch) scratch = std::make_unique<T>();
    return *scratch;
}

}  // namespace Imdb
