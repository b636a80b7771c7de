// SAFEARRAY allocation, element access and the per-type copy/free rules.
#include "platform/platform.h"

#include "platform/com/SafeArray.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The header is followed by a hidden VARTYPE slot (before it, as the
// platform keeps it, so FADF_HAVEVARTYPE arrays can tell their type).
struct Block {
    // Element type given at creation; SafeArrayGetVartype and SafeArrayCopy read it back from
    // here.
    VARTYPE vt;
    // Fills the two-byte vt up to eight, so sa starts at offset 8.
    USHORT pad[3];
    SAFEARRAY sa;
};

// Steps back from the public descriptor to its enclosing Block. It is valid only for descriptors
// from AllocDescriptor; for any other SAFEARRAY it would address unrelated memory.
Block* BlockOf(SAFEARRAY* psa) { return reinterpret_cast<Block*>(reinterpret_cast<char*>(psa) - offsetof(Block, sa)); }

// Size in bytes of one element. 0 marks a type that cannot be an element, and SafeArrayCreate
// refuses it.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// The type-specific flag later tells ReleaseCells and CopyCell how elements own their resources.
// Plain numbers get none and are copied as bytes.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
    }
}

// Product of all dimensions: bounds of 3 and 4 elements give 12, and one empty dimension gives 0.
size_t CellCount(const SAFEARRAY* psa) {
    size_t n = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
    return n;
}

// Frees what `count` elements at `data` own.
void ReleaseCells(SAFEARRAY* psa, void* data, size_t count) {
    if (!data) return;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR* p = static_cast<BSTR*>(data);
        for (size_t i = 0; i < count; ++i) {
            SysFreeString(p[i]);
            // Cleared so that a later release of the same cell does nothing.
            p[i] = nullptr;
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        // One branch serves both kinds, because IDispatch derives from IUnknown and Release sits
        // in the same slot.
        IUnknown** p = static_cast<IUnknown**>(data);
        for (size_t i = 0; i < count; ++i) {
            if (p[i]) p[i]->Release();
            p[i] = nullptr;
        }
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* p = static_cast<VARIANT*>(data);
        for (size_t i = 0; i < count; ++i) VariantClear(&p[i]);
    }
}

// Copies one element by the array's rules into uninitialised memory `to`.
HRESULT CopyCell(SAFEARRAY* psa, const void* from, void* to) {
    if (psa->fFeatures & FADF_BSTR) {
        BSTR src = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (src) {
            // Copies by byte length, not up to a terminator, so embedded nulls and odd byte counts
            // survive. A null BSTR stays null.
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
            if (!copy) return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown* const*>(from);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(to) = p;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* dst = static_cast<VARIANT*>(to);
        // VariantCopy clears its destination first, so raw memory must become VT_EMPTY before the
        // call.
        VariantInit(dst);
        return VariantCopy(dst, static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, psa->cbElements);
    }
    return S_OK;
}

// Offset in cells of an index vector; false when any index is out of range.
bool CellOffset(const SAFEARRAY* psa, const LONG* rgIndices, size_t& offset) {
    // Dimension 1 has stride 1. With 3 by 4 elements and lower bounds 0, indices (2, 1) give 2 + 1
    // * 3 = 5.
    offset = 0;
    size_t stride = 1;
    for (USHORT dim = 0; dim < psa->cDims; ++dim) {
        // Bounds are stored reversed, so dimension 1 is the last entry.
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - dim];
        // Widened to 64 bits because the difference of two LONGs can exceed a LONG.
        const LONGLONG rel = static_cast<LONGLONG>(rgIndices[dim]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<LONGLONG>(b.cElements)) return false;
        offset += static_cast<size_t>(rel) * stride;
        stride *= b.cElements;
    }
    return true;
}

SAFEARRAY* AllocDescriptor(VARTYPE vt, UINT cDims) {
    // Counts the header up to rgsabound and then cDims bounds, since the declared array has room
    // for just one. calloc also leaves the lock count 0 and pvData null.
    const size_t size = offsetof(Block, sa) + offsetof(SAFEARRAY, rgsabound) + sizeof(SAFEARRAYBOUND) * cDims;
    Block* block = static_cast<Block*>(std::calloc(1, size));
    if (!block) return nullptr;
    block->vt = vt;
    SAFEARRAY* psa = &block->sa;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = ElementSize(vt);
    return psa;
}

// The allocation starts at the Block, so free must get that address and not psa.
void FreeDescriptor(SAFEARRAY* psa) { std::free(BlockOf(psa)); }

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    // cDims is stored in a USHORT, hence the upper limit.
    if (cDims == 0 || cDims > 0xFFFF || !rgsabound || ElementSize(vt) == 0) return nullptr;
    SAFEARRAY* psa = AllocDescriptor(vt, cDims);
    if (!psa) return nullptr;
    size_t cells = 1;
    for (UINT i = 0; i < cDims; ++i) {
        psa->rgsabound[cDims - 1 - i] = rgsabound[i];
        cells *= rgsabound[i].cElements;
        // Caps the data at 2^40 bytes: 8-byte elements allow 2^37 cells. No data exists yet, so
        // only the descriptor needs freeing.
        if (cells > (size_t(1) << 40) / psa->cbElements) {
            FreeDescriptor(psa);
            return nullptr;
        }
    }
    // An empty array still gets one cell, so a null pointer here means failure. Zeroed memory is a
    // valid start for every type: 0, a null pointer or a VT_EMPTY variant.
    psa->pvData = std::calloc(cells ? cells : 1, psa->cbElements);
    if (!psa->pvData) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    // The struct holds the count first, the reverse of the parameter order.
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    // Must precede the free, as the cells hold the only pointers to what they own.
    ReleaseCells(psa, psa->pvData, CellCount(psa));
    std::free(psa->pvData);
    // The descriptor stays usable for SafeArrayDestroy: ReleaseCells returns on null data, and
    // free accepts null.
    psa->pvData = nullptr;
    return S_OK;
}

// Null counts as success here, while SafeArrayDestroyData rejects it. A locked array is left
// whole, descriptor included.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    const HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr)) return hr;
    FreeDescriptor(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // The upper bound is inclusive: lower bound 1 with 5 elements gives 5, and an empty dimension
    // gives one less than its lower bound.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(b.lLbound + static_cast<LONGLONG>(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    if (!(psa->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
    *pvt = BlockOf(psa)->vt;
    return S_OK;
}

// Locks are counted atomically: readers on several threads may lock one array.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    // fetch_add returns the count before the increment, so 65535 locks may be held and the next
    // attempt is undone.
    if (locks.fetch_add(1) == 0xFFFF) {
        locks.fetch_sub(1);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG cur = locks.load();
    // A failed exchange reloads cur, so the zero test runs again on the fresh count and an
    // unmatched unlock never takes it below 0.
    do {
        if (cur == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(cur, cur - 1));
    return S_OK;
}

// The lock stays held until SafeArrayUnaccessData. Meanwhile destroying or resizing the array is
// refused, which keeps the returned pointer valid.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Returns the address inside the array and takes no lock. A later SafeArrayRedim may move the data
// and leave the pointer dangling.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    size_t off;
    if (!CellOffset(psa, rgIndices, off)) return DISP_E_BADINDEX;
    *ppvData = static_cast<char*>(psa->pvData) + off * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    size_t off;
    if (!CellOffset(psa, rgIndices, off)) return DISP_E_BADINDEX;
    SafeArrayLock(psa);
    // pv is treated as uninitialised: whatever it held is overwritten, not released. The caller
    // owns the copy.
    const HRESULT hr = CopyCell(psa, static_cast<char*>(psa->pvData) + off * psa->cbElements, pv);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    // Only interface elements may be put as null.
    if (!pv && !(psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH | FADF_BSTR))) return E_INVALIDARG;
    size_t off;
    if (!CellOffset(psa, rgIndices, off)) return DISP_E_BADINDEX;
    void* cell = static_cast<char*>(psa->pvData) + off * psa->cbElements;
    // For BSTR and interfaces pv is the value itself, not a pointer to it.
    alignas(16) unsigned char fresh[sizeof(VARIANT)];
    HRESULT hr;
    // CopyCell expects the address of a slot, so for these types the parameter itself serves as
    // that slot.
    if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))
        hr = CopyCell(psa, &pv, fresh);
    else
        hr = CopyCell(psa, pv, fresh);
    // The copy is made before the old element is released, so a failure leaves the cell untouched,
    // and storing an element over itself does not free the source too early.
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    ReleaseCells(psa, cell, 1);
    // Moves ownership from fresh to the cell, so fresh must not be released afterwards.
    std::memcpy(cell, fresh, psa->cbElements);
    SafeArrayUnlock(psa);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & FADF_FIXEDSIZE) return E_INVALIDARG;
    // This dimension varies slowest, so resizing it adds or drops cells only at the end and all
    // others keep their offsets. Going from 3 by 4 to 3 by 6 turns 12 cells into 18.
    SAFEARRAYBOUND& last = psa->rgsabound[0];
    const size_t oldCells = CellCount(psa);
    size_t sliceCells = 1;
    for (USHORT i = 1; i < psa->cDims; ++i) sliceCells *= psa->rgsabound[i].cElements;
    const size_t newCells = sliceCells * psaboundNew->cElements;
    if (newCells < oldCells)
        ReleaseCells(psa, static_cast<char*>(psa->pvData) + newCells * psa->cbElements, oldCells - newCells);
    // At least one cell is requested, because realloc with size 0 may free the block and return
    // null.
    void* data = std::realloc(psa->pvData, (newCells ? newCells : 1) * psa->cbElements);
    if (!data) return E_OUTOFMEMORY;
    // realloc leaves the added part undefined, and a later release would take garbage there for
    // pointers.
    if (newCells > oldCells)
        std::memset(static_cast<char*>(data) + oldCells * psa->cbElements, 0, (newCells - oldCells) * psa->cbElements);
    psa->pvData = data;
    // Replaces the lower bound as well as the count.
    last = *psaboundNew;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // A null source is a successful copy that yields null.
    if (!psa) return S_OK;
    SAFEARRAY* out = AllocDescriptor(BlockOf(psa)->vt, psa->cDims);
    if (!out) return E_OUTOFMEMORY;
    // The dropped flags describe the source's own storage. The copy lives on the heap and can be
    // resized.
    out->fFeatures = psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE);
    out->cbElements = psa->cbElements;
    std::memcpy(out->rgsabound, psa->rgsabound, sizeof(SAFEARRAYBOUND) * psa->cDims);
    const size_t cells = CellCount(psa);
    out->pvData = std::calloc(cells ? cells : 1, psa->cbElements);
    if (!out->pvData) {
        FreeDescriptor(out);
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < cells; ++i) {
        const HRESULT hr = CopyCell(psa, static_cast<char*>(psa->pvData) + i * psa->cbElements,
                                    static_cast<char*>(out->pvData) + i * out->cbElements);
        if (FAILED(hr)) {
            // Cells not reached yet are still zero, so the partial copy can be destroyed like a
            // full one.
            SafeArrayDestroy(out);
            return hr;
        }
    }
    *ppsaOut = out;
    return S_OK;
}
