// The point arrays' pools: each block carries the index of the pool it came
// from, so that it goes back there whatever the setting is by then.
#include "platform/platform.h"

#include "runtime/drawing/shapes/PointArray.h"

#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"

#include <new>

namespace pointpool {
namespace {

// Each block starts with the index of its pool (-1: the heap), padded so
// that the points after it keep their alignment. A request strictly below a
// pool's object size leaves room for it.
struct Header {
    int pool;
    int unused;
};

constexpr unsigned kSizes[6] = {256, 512, 1024, 2048, 4096, 8192};

// Never destroyed: polylines of static lifetime may give blocks back late.
CFixedHeap& Pool(int index) {
    static CFixedHeap* const pools = new CFixedHeap[6];
    return pools[index];
}

// Objects per mapped section of each pool for the configured count n.
unsigned PerSection(int index, unsigned n) {
    static const unsigned divisors[6] = {1, 1, 2, 3, 8, 10};
    return n / divisors[index];
}

}  // namespace

void* Allocate(size_t bytes) {
    const unsigned n = GetGlobalData().m_nDrawPolyhHeap;
    for (int i = 0; n > 0 && i < 6; ++i) {
        if (bytes >= kSizes[i]) continue;
        const unsigned perSection = PerSection(i, n);
        if (perSection == 0) break;
        void* block = nullptr;
        try {
            block = Pool(i).Alloc(kSizes[i], perSection);
        } catch (...) {
            block = nullptr;  // no block from the pool: the heap serves
        }
        if (!block) break;
        static_cast<Header*>(block)->pool = i;
        return static_cast<Header*>(block) + 1;
    }
    auto* header = static_cast<Header*>(::operator new(bytes + sizeof(Header)));
    header->pool = -1;
    return header + 1;
}

void Free(void* block) {
    if (!block) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->pool >= 0 && header->pool < 6)
        Pool(header->pool).Free(header);
    else
        ::operator delete(header);
}

unsigned PoolSizeOf(const void* block) {
    const Header* header = static_cast<const Header*>(block) - 1;
    return header->pool >= 0 && header->pool < 6 ? kSizes[header->pool] : 0;
}

}  // namespace pointpool
