// Tag values: the byte layout of every host type (least significant byte
// first, strings as 8-bit characters, arrays and structures as raw bytes),
// the VARIANT conversions and the publish rule towards the host.
#include "platform/platform.h"

#include "driver/lib/TagValue.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/Platform.h"

#include <algorithm>
#include <cstring>

namespace shmi_driver_lib {
namespace {

// Holds the value lock when there is one.
class ValueGuard {
public:
    explicit ValueGuard(ICriticalSection* cs) : m_cs(cs) {
        if (m_cs) m_cs->Enter();
    }
    ~ValueGuard() {
        if (m_cs) m_cs->Leave();
    }

private:
    ICriticalSection* m_cs;
};

uint32_t ArrayElementSize(VARTYPE vt) {
    switch (vt & ~VT_ARRAY) {
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_R8: return 8;
    default: return 1;
    }
}

// The number of bytes of the first dimension of a host array.
uint32_t ArrayByteCount(const VARIANT& v) {
    SAFEARRAY* sa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (!sa || SafeArrayGetDim(sa) < 1) return 0;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(sa, 1, &lo);
    SafeArrayGetUBound(sa, 1, &hi);
    if (hi < lo) return 0;
    return uint32_t(int64_t(hi) - lo + 1) * ArrayElementSize(v.vt & ~VT_BYREF);
}

template <typename T>
void StoreLE(ByteVector& out, T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) && i < out.size(); ++i) out[i] = uint8_t(bits >> (8 * i));
}

template <typename T>
T LoadLE(const ByteVector& in) {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T) && i < in.size(); ++i) bits |= uint64_t(in[i]) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

}  // namespace

TagValue::TagValue(TagEntry* tag, ICriticalSection* valueLock)
    : m_tag(tag), m_current(tag->Size, 0), m_pending(tag->Size, 0), m_valueLock(valueLock) {}

void TagValue::Update(ByteVector& bytes) {
    bool differs;
    {
        ValueGuard guard(m_valueLock);
        differs = bytes != m_current;
        m_current.swap(bytes);
    }
    if (differs || m_quality != GOOD) {
        m_quality = GOOD;
        Publish();
    }
}

void TagValue::SetBad() {
    if (m_quality == BAD) return;
    m_quality = BAD;
    DriverLibrary::Instance().SetVariableQualityOnHost(m_tag->Name, DRIVER_QUALITY_BAD);
}

void TagValue::Publish() {
    VARIANT v;
    VariantInit(&v);
    BytesToVariant(&v, *m_tag, m_current);
    DriverLibrary::Instance().SetVariableValueOnHost(m_tag->Name, &v, DRIVER_QUALITY_GOOD);
    VariantClear(&v);
}

void TagValue::ReadFromHost(ByteVector& bytes) const {
    bytes.resize(m_tag->Size, 0);
    VARIANT v;
    VariantInit(&v);
    DriverLibrary::Instance().GetVariableValueFromHost(m_tag->Name, &v);
    VariantToBytes(&v, bytes, m_tag->Type, m_tag->Size);
    VariantClear(&v);
}

void TagValue::Fill(uint8_t b) {
    ValueGuard guard(m_valueLock);
    std::fill(m_current.begin(), m_current.end(), b);
}

bool TagValue::IsZero() const {
    ValueGuard guard(m_valueLock);
    return std::all_of(m_current.begin(), m_current.end(), [](uint8_t b) { return b == 0; });
}

void TagValue::SwapCurrent(ByteVector& bytes) {
    ValueGuard guard(m_valueLock);
    m_current.swap(bytes);
}

void BytesToVariant(VARIANT* out, const TagEntry& tag, const ByteVector& bytes) {
    VariantClear(out);
    switch (tag.Type) {
    case DRIVER_VAR_BIT:
        out->vt = VT_BOOL;
        out->boolVal = (!bytes.empty() && bytes[0]) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case DRIVER_VAR_SIGNBYTE:
        out->vt = VT_I1;
        out->cVal = CHAR(LoadLE<int8_t>(bytes));
        break;
    case DRIVER_VAR_BYTE:
        out->vt = VT_UI1;
        out->bVal = LoadLE<uint8_t>(bytes);
        break;
    case DRIVER_VAR_SIGNWORD:
        out->vt = VT_I2;
        out->iVal = LoadLE<int16_t>(bytes);
        break;
    case DRIVER_VAR_WORD:
        out->vt = VT_UI2;
        out->uiVal = LoadLE<uint16_t>(bytes);
        break;
    case DRIVER_VAR_SIGNDWORD:
        out->vt = VT_I4;
        out->lVal = LoadLE<int32_t>(bytes);
        break;
    case DRIVER_VAR_DWORD:
        out->vt = VT_UI4;
        out->ulVal = LoadLE<uint32_t>(bytes);
        break;
    case DRIVER_VAR_FLOAT:
        out->vt = VT_R4;
        out->fltVal = LoadLE<float>(bytes);
        break;
    case DRIVER_VAR_DOUBLE:
        out->vt = VT_R8;
        out->dblVal = LoadLE<double>(bytes);
        break;
    case DRIVER_VAR_STRING: {
        std::u16string text;
        for (size_t i = 0; i < tag.Size && i < bytes.size() && bytes[i]; ++i) text.push_back(char16_t(bytes[i]));
        out->vt = VT_BSTR;
        out->bstrVal = plat::AllocBstr(text);
        break;
    }
    case DRIVER_VAR_ARRAY:
    case DRIVER_VAR_STRUCT: {
        uint32_t n = std::min<uint32_t>(tag.Size, uint32_t(bytes.size()));
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, tag.Size);
        if (!sa) break;
        void* data = nullptr;
        if (SafeArrayAccessData(sa, &data) == S_OK) {
            if (n) std::memcpy(data, bytes.data(), n);
            SafeArrayUnaccessData(sa);
        }
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = sa;
        break;
    }
    default: break;
    }
}

void VariantToBytes(VARIANT* value, ByteVector& out, int32_t type, uint32_t size) {
    if (out.size() < size) out.resize(size, 0);
    static const VARTYPE kTypes[] = {VT_BOOL, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BSTR};
    if (type >= DRIVER_VAR_BIT && type <= DRIVER_VAR_STRING) {
        // A value the conversion refuses (a text for a number, an array for a
        // string) counts as empty: zero for numbers, an empty string.
        if (VariantChangeType(value, value, 0, kTypes[type]) != S_OK) {
            VariantClear(value);
            VariantInit(value);
        }
    }
    switch (type) {
    case DRIVER_VAR_BIT: StoreLE<uint8_t>(out, (value->vt == VT_BOOL && value->boolVal) ? 1 : 0); break;
    case DRIVER_VAR_SIGNBYTE: StoreLE<int8_t>(out, value->vt == VT_I1 ? int8_t(value->cVal) : 0); break;
    case DRIVER_VAR_BYTE: StoreLE<uint8_t>(out, value->vt == VT_UI1 ? value->bVal : 0); break;
    case DRIVER_VAR_SIGNWORD: StoreLE<int16_t>(out, value->vt == VT_I2 ? value->iVal : 0); break;
    case DRIVER_VAR_WORD: StoreLE<uint16_t>(out, value->vt == VT_UI2 ? value->uiVal : 0); break;
    case DRIVER_VAR_SIGNDWORD: StoreLE<int32_t>(out, value->vt == VT_I4 ? value->lVal : 0); break;
    case DRIVER_VAR_DWORD: StoreLE<uint32_t>(out, value->vt == VT_UI4 ? value->ulVal : 0); break;
    case DRIVER_VAR_FLOAT: StoreLE<float>(out, value->vt == VT_R4 ? value->fltVal : 0.0f); break;
    case DRIVER_VAR_DOUBLE: StoreLE<double>(out, value->vt == VT_R8 ? value->dblVal : 0.0); break;
    case DRIVER_VAR_STRING: {
        std::fill(out.begin(), out.begin() + size, 0);
        std::u16string_view text = value->vt == VT_BSTR ? plat::BstrView(value->bstrVal) : std::u16string_view();
        for (size_t i = 0; i < size && i < text.size(); ++i) out[i] = uint8_t(text[i]);
        break;
    }
    case DRIVER_VAR_ARRAY:
    case DRIVER_VAR_STRUCT: {
        if (!(value->vt & VT_ARRAY)) break;
        SAFEARRAY* sa = (value->vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
        if (!sa) break;
        uint32_t n = std::min(ArrayByteCount(*value), size);
        void* data = nullptr;
        if (n && SafeArrayAccessData(sa, &data) == S_OK) {
            std::memcpy(out.data(), data, n);
            SafeArrayUnaccessData(sa);
        }
        break;
    }
    default: break;
    }
}

}  // namespace shmi_driver_lib
