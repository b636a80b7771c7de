// The point arrays of polylines: blocks from six size-class pools when the
// DrawPolyhHeap setting gives them a size, from the heap otherwise (and when
// a pool has no block). Each block remembers where it came from.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace pointpool {
// A block of at least bytes; never null (the heap raises when it is out).
void* Allocate(size_t bytes);
void Free(void* block);
// The object size of the pool that gave the block, 0 for the heap.
unsigned PoolSizeOf(const void* block);
}  // namespace pointpool

template <class T>
struct CPointPoolAllocator {
    using value_type = T;
    CPointPoolAllocator() = default;
    template <class U>
    CPointPoolAllocator(const CPointPoolAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(pointpool::Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t) { pointpool::Free(p); }
    template <class U>
    bool operator==(const CPointPoolAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const CPointPoolAllocator<U>&) const {
        return false;
    }
};

// A vector of points on the pools; it converts to and from a plain vector
// for callers that keep copies of their own.
class CPointArray : public std::vector<POINT, CPointPoolAllocator<POINT>> {
    using Base = std::vector<POINT, CPointPoolAllocator<POINT>>;

public:
    using Base::Base;
    using Base::operator=;
    CPointArray() = default;
    CPointArray(const std::vector<POINT>& v) : Base(v.begin(), v.end()) {}
    CPointArray& operator=(const std::vector<POINT>& v) {
        assign(v.begin(), v.end());
        return *this;
    }
    operator std::vector<POINT>() const { return std::vector<POINT>(begin(), end()); }
};
