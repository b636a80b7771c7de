// Fixed-size object pools over unnamed paging-file mappings.
#include "platform/platform.h"

#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PackedHeap.h"
#include "platform/ui/WinUser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#ifndef MB_ICONSTOP
#define MB_ICONSTOP 0x00000010u
#endif

namespace {

// Every object must hold the free-list link and keep the next one aligned.
size_t Stride(UINT size, UINT alignment = 0) {
    const size_t a = alignment > alignof(std::max_align_t) ? alignment : alignof(std::max_align_t);
    size_t s = size < sizeof(void*) ? sizeof(void*) : size;
    return (s + a - 1) / a * a;
}

// Where a block's first object lies: behind the header, on the alignment
// asked for (the mapping starts on a page).
size_t FirstOffset(UINT alignment) {
    const size_t header = sizeof(CFixedHeap::BlockHeader);
    if (alignment <= alignof(std::max_align_t)) return header;
    return (header + alignment - 1) / alignment * alignment;
}

void* NextOf(void* object) {
    void* next;
    std::memcpy(&next, object, sizeof next);
    return next;
}

void SetNext(void* object, void* next) { std::memcpy(object, &next, sizeof next); }

}  // namespace

CFixedHeap::CFixedHeap() { InitializeCriticalSection(&m_lock); }

CFixedHeap::~CFixedHeap() {
    DeleteCriticalSection(&m_lock);
    for (BlockHeader* b = m_pBlocks; b;) {
        BlockHeader* next = b->next;
        HANDLE mapping = b->mapping;
        UnmapViewOfFile(b);
        CloseHandle(mapping);
        b = next;
    }
}

CFixedHeap::BlockHeader* CFixedHeap::AddBlock(BlockHeader*& list, UINT n, UINT size, UINT alignment) {
    if (n == 0 || size == 0 || (alignment & (alignment - 1)) != 0) AfxThrowInvalidArgException();
    unsigned long long bytes = static_cast<unsigned long long>(n) * Stride(size, alignment) + FirstOffset(alignment);
    HANDLE mapping = nullptr;
    void* view = nullptr;
    if (bytes <= 0xFFFFFFFFull) {
        mapping =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), nullptr);
        if (mapping) view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!view) {
        DWORD err = GetLastError();
        if (mapping) CloseHandle(mapping);
        CString text;
        text.Format(u"Could not allocate a heap of size %d (Error %lu)", static_cast<int>(bytes),
                    static_cast<unsigned long>(err));
        MessageBoxW(nullptr, text.GetString(), nullptr, MB_OK);
        return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(view);
    block->next = list;
    block->mapping = mapping;
    block->reserved = nullptr;
    list = block;
    return block;
}

void* CFixedHeap::Alloc() {
    EnterCriticalSection(&m_lock);
    return AllocLocked();
}

void* CFixedHeap::Alloc(UINT objectSize, UINT objectsPerBlock, UINT alignment) {
    EnterCriticalSection(&m_lock);
    m_nObjectSize = objectSize;
    m_nObjectsPerBlock = objectsPerBlock;
    m_nAlignment = alignment;
    return AllocLocked();
}

void* CFixedHeap::AllocLocked() {
    if (!m_pFreeList) {
        BlockHeader* block = nullptr;
        try {
            block = AddBlock(m_pBlocks, m_nObjectsPerBlock, m_nObjectSize, m_nAlignment);
        } catch (...) {
            LeaveCriticalSection(&m_lock);
            throw;
        }
        if (!block) {
            LeaveCriticalSection(&m_lock);
            AfxThrowMemoryException();
        }
        // Threaded so that the block's objects go out in address order.
        size_t stride = Stride(m_nObjectSize, m_nAlignment);
        auto* first = reinterpret_cast<BYTE*>(block) + FirstOffset(m_nAlignment);
        for (UINT i = 0; i < m_nObjectsPerBlock; ++i) {
            BYTE* obj = first + i * stride;
            SetNext(obj, i + 1 < m_nObjectsPerBlock ? obj + stride : m_pFreeList);
        }
        m_pFreeList = first;
    }
    void* object = m_pFreeList;
    m_pFreeList = NextOf(object);
    LeaveCriticalSection(&m_lock);
    return object;
}

void CFixedHeap::Free(void* object) {
    if (!object) return;
    EnterCriticalSection(&m_lock);
    SetNext(object, m_pFreeList);
    m_pFreeList = object;
    LeaveCriticalSection(&m_lock);
}

namespace {
// The pools by statistics row; kept for the process's life, since pools are
// static objects that end in any order.
struct StatisticPools {
    std::mutex lock;
    std::vector<std::pair<UINT, const CFixedHeapClass*>> pools;
};
StatisticPools& Pools() {
    static StatisticPools* pools = new StatisticPools;
    return *pools;
}
}  // namespace

CFixedHeapClass::CFixedHeapClass(const char16_t* messageName, bool packed, UINT statisticId, size_t firstPackedBlock)
    : m_pPacked(packed ? new CPackedHeap(firstPackedBlock) : nullptr), m_pszName(messageName),
      m_nStatisticId(statisticId) {
    if (!statisticId) return;
    std::lock_guard guard(Pools().lock);
    Pools().pools.emplace_back(statisticId, this);
}

// A packed heap that still holds objects stays for their release, which may
// come from other static destructors after this one.
CFixedHeapClass::~CFixedHeapClass() {
    if (m_nStatisticId) {
        std::lock_guard guard(Pools().lock);
        auto& pools = Pools().pools;
        pools.erase(
            std::remove(pools.begin(), pools.end(), std::make_pair(m_nStatisticId, (const CFixedHeapClass*)this)),
            pools.end());
    }
    if (m_pPacked && m_pPacked->LiveCount() == 0) delete m_pPacked;
}

bool CFixedHeapClass::GetStatisticCounts(UINT statisticId, UINT& live, UINT& peak) {
    live = peak = 0;
    bool found = false;
    std::lock_guard guard(Pools().lock);
    for (const auto& [id, pool] : Pools().pools) {
        if (id != statisticId) continue;
        found = true;
        live += pool->LiveCount();
        peak += pool->PeakCount();
    }
    return found;
}

BOOL CFixedHeapClass::SetLimit(UINT limit) {
    if (m_nLive != 0 && limit != m_nLimit) return FALSE;
    m_nLimit = limit;
    return TRUE;
}

void CFixedHeapClass::CountLive() { RaisePeak(++m_nLive); }

void CFixedHeapClass::RaisePeak(UINT live) {
    UINT peak = m_nPeak;
    while (live > peak && !m_nPeak.compare_exchange_weak(peak, live)) {}
}

namespace {
thread_local ULONG t_refusals = 0;
}  // namespace

ULONG CFixedHeapClass::RefusalsOnThisThread() { return t_refusals; }

void* CFixedHeapClass::Allocate(size_t size, size_t alignment) {
    UINT limit = m_nLimit;
    if (alignment <= alignof(std::max_align_t)) alignment = 0;
    if (alignment && ((m_pPacked && alignment > CPackedHeap::kAlignment) || alignment > 0xFFFFFFFFu ||
                      (alignment & (alignment - 1)) != 0))
        AfxThrowInvalidArgException();
    if (limit == 0) {
        // aligned_alloc wants a multiple of the alignment.
        const size_t bytes = size ? size : 1;
        void* p = m_pPacked   ? m_pPacked->Allocate(size)
                  : alignment ? std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment)
                              : std::malloc(bytes);
        if (!p) {
            ++t_refusals;
            AfxThrowMemoryException();
        }
        CountLive();
        return p;
    }
    if (size > 0xFFFFFFFFu) AfxThrowInvalidArgException();
    // Counted only while below the limit, so that creators racing for the
    // last place cannot both take it.
    UINT live = m_nLive;
    do {
        if (live >= limit) {
            ++t_refusals;
            MessageBoxFormat(IDS_FIXEDHEAP_LIMIT, 0, MB_ICONSTOP, m_pszName, limit);
            AfxThrowMemoryException();
        }
    } while (!m_nLive.compare_exchange_weak(live, live + 1));
    RaisePeak(live + 1);
    try {
        // The block size is the limit, so one block holds every object.
        return m_heap.Alloc(static_cast<UINT>(size), limit, static_cast<UINT>(alignment));
    } catch (...) {
        --m_nLive;
        ++t_refusals;
        throw;
    }
}

void CFixedHeapClass::Release(void* object) {
    if (!object) return;
    if (m_nLimit != 0)
        m_heap.Free(object);
    else if (m_pPacked)
        m_pPacked->Release(object);
    else
        std::free(object);
    --m_nLive;
}
