// Bits in byte buffers and SAFEARRAY element type conversions.
#include "platform/platform.h"

#include "runtime/foundation/BufferHelpers.h"

#include "platform/com/SafeArray.h"

#include <cstring>
#include <string>

// Works on single bits in byte buffers and retypes SAFEARRAYs in place inside a VARIANT. The bit
// functions split the index into a byte and a mask, so bit 10 is mask 0x04 of byte 1, and the
// buffer must reach that byte. Both conversions copy the elements out with ArrayBytes and let
// Replace build a new array from the copy.
void SetBitInBuffer(BYTE* buffer, WORD bit) { buffer[bit / 8] |= BYTE(1u << (bit % 8)); }

void ClearBitInBuffer(BYTE* buffer, WORD bit) { buffer[bit / 8] &= BYTE(~(1u << (bit % 8))); }

BOOL IsBitSetInBuffer(const BYTE* buffer, WORD bit) { return (buffer[bit / 8] & (1u << (bit % 8))) ? TRUE : FALSE; }

namespace {

// Doubles as the filter for supported types: 0 means the type cannot be converted.
UINT PlainElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4: return 4;
    case VT_R8: return 8;
    default: return 0;
    }
}

// The array's bytes when it is a one-dimensional array of plain values.
bool ArrayBytes(const VARIANT& value, std::string& bytes, UINT& elemSize, ULONG& count) {
    // With VT_BYREF the union holds a pointer to the array pointer, so parray could not be used
    // directly.
    if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || !value.parray || SafeArrayGetDim(value.parray) != 1 ||
        !PlainElementSize(VARTYPE(value.vt & VT_TYPEMASK)))
        return false;
    // These defaults give a count of 0 if the bounds cannot be read.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(value.parray, 1, &lo);
    SafeArrayGetUBound(value.parray, 1, &hi);
    elemSize = SafeArrayGetElemsize(value.parray);
    count = hi >= lo ? ULONG(hi - lo + 1) : 0;
    bytes.assign(size_t(count) * elemSize, '\0');
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &data))) return false;
    if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
    SafeArrayUnaccessData(value.parray);
    return true;
}

void Replace(VARIANT& value, VARTYPE newType, ULONG count, const std::string& bytes, UINT oldSize, UINT newSize) {
    SAFEARRAY* psa = SafeArrayCreateVector(newType, 0, count);
    if (!psa) return;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(psa, &data))) {
        auto* out = static_cast<char*>(data);
        // An oldSize of 0 asks for one block copy that ignores the old element borders.
        if (oldSize == newSize || oldSize == 0) {
            std::memcpy(out, bytes.data(), std::min(bytes.size(), size_t(count) * newSize));
        } else {
            // Widening writes only the low oldSize bytes and extends no sign.
            const UINT n = std::min(oldSize, newSize);
            for (ULONG i = 0; i < count; ++i)
                std::memcpy(out + size_t(i) * newSize, bytes.data() + size_t(i) * oldSize, n);
        }
        SafeArrayUnaccessData(psa);
    }
    // This frees the old array, which is why bytes had to be a copy.
    VariantClear(&value);
    value.vt = VARTYPE(VT_ARRAY | newType);
    value.parray = psa;
}

}  // namespace

void ChangeSafeArrayType(VARIANT& value, VARTYPE newType) {
    const UINT newSize = PlainElementSize(newType);
    std::string bytes;
    UINT oldSize = 0;
    ULONG count = 0;
    if (!newSize || !ArrayBytes(value, bytes, oldSize, count)) return;
    // Bytes that fill no whole element are dropped: three I2 values, 6 bytes, become one I4.
    Replace(value, newType, ULONG(bytes.size() / newSize), bytes, 0, newSize);
}

void ChangeSafeArrayElementType(VARIANT& value, VARTYPE newType) {
    const UINT newSize = PlainElementSize(newType);
    std::string bytes;
    UINT oldSize = 0;
    ULONG count = 0;
    if (!newSize || !ArrayBytes(value, bytes, oldSize, count)) return;
    Replace(value, newType, count, bytes, oldSize == newSize ? 0 : oldSize, newSize);
}
