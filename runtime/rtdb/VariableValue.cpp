// Reading and writing the value of a variable: where its bytes live (a shared
// byte area, its structure's or array's bytes, or its own VARIANT), the
// conversion between a caller's VARIANT and the variable's type, the access
// masks of the user side, and the change bracket around every write.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/LocalClock.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/BufferHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/VariantCompare.h"
#include "runtime/rtdb/DataChangerEye.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"
#include "runtime/rtdb/SafeArrayAccessor.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr UINT kIconError = 0x10;

// Scope lock on a recursive critical section.
class CSectionLock {
public:
    explicit CSectionLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CSectionLock() { Unlock(); }
    void Unlock() {
        if (m_locked) LeaveCriticalSection(&m_cs);
        m_locked = false;
    }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
    bool m_locked = true;
};

// Place of a value in bytes: a shared area, or the bytes of the root's value.
struct ByteStorage {
    BYTE* base = nullptr;
    ULONG limit = 0;  // bytes available from base
};

// The shared area of the variable; false (after error 133 for a bad type)
// when there is none.
bool AreaOf(const CDBVariableObj& v, ByteStorage& s) {
    if (v.AreaType > enum_VAR_TYPE_OUTPUT) {
        ReportRecordInternalError(u"Dbvarobj", __LINE__);
        return false;
    }
    // A variable of a database uses that database's areas: a child project's
    // variables must never land in the bytes of whichever project allocated
    // its areas last.
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (v.Database && db.GetArea) {
        BYTE* base = nullptr;
        UINT size = 0;
        if (!db.GetArea(v.Database, v.AreaType, base, size)) return false;
        s.base = base, s.limit = size;
        return s.base != nullptr;
    }
    CGlobalData& g = GetGlobalData();
    switch (v.AreaType) {
    case enum_VAR_AREA_INPUT: s.base = g.m_pInputArea, s.limit = g.m_nInputAreaSize; break;
    case enum_VAR_AREA_FLAG: s.base = g.m_pFlagArea, s.limit = g.m_nFlagAreaSize; break;
    case enum_VAR_TYPE_OUTPUT: s.base = g.m_pOutputArea, s.limit = g.m_nOutputAreaSize; break;
    default: ReportRecordInternalError(u"Dbvarobj", __LINE__); return false;
    }
    return s.base != nullptr;
}

// The bytes the variable's value lives in: its shared area, or its
// parent's array (held open by `accessor` while the caller uses them).
bool StorageOf(const CDBVariableObj& v, ByteStorage& s, std::unique_ptr<CSafeArrayAccessor>& accessor) {
    if (v.Shared) return AreaOf(v, s);
    CDBVariableObj* parent = v.StructParent ? v.StructParent : v.ArrayParent;
    if (!parent->OwnValue || !(parent->OwnValue->vt & VT_ARRAY)) return false;
    accessor = std::make_unique<CSafeArrayAccessor>(parent->OwnValue);
    s.base = accessor->Data();
    s.limit = accessor->Size();
    return true;
}

bool IsElementOrMember(const CDBVariableObj& v) {
    return (v.StructParent && v.Type != enum_VAR_TYPE_STRING) || (v.ArrayParent && v.Type != enum_VAR_TYPE_STRING);
}

uint64_t LoadLE(const BYTE* p, int width) {
    uint64_t x = 0;
    for (int i = width - 1; i >= 0; --i) x = (x << 8) | p[i];
    return x;
}

void StoreLE(BYTE* p, int width, uint64_t x) {
    for (int i = 0; i < width; ++i, x >>= 8) p[i] = static_cast<BYTE>(x);
}

// The bytes of `width` at `offset` lie inside the storage.
bool Fits(const ByteStorage& s, ULONG offset, ULONG width) { return offset <= s.limit && width <= s.limit - offset; }

// Builds a VARIANT of the variable's type from its bytes; false when the bytes
// lie outside the storage.
bool ReadBytes(CDBVariableObj& v, const ByteStorage& s, VARIANT* out) {
    const ULONG at = v.Address;
    BYTE type = v.Type;
    switch (type) {
    case enum_VAR_TYPE_BIT:
        if (!Fits(s, at, v.Bit / 8u + 1)) return false;
        out->vt = VT_BOOL;
        out->boolVal = IsBitSetInBuffer(s.base + at, v.Bit) ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE:
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD:
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT:
    case enum_VAR_TYPE_DOUBLE: {
        const int width = GetElementSize(type);
        // An address beyond the area is a read that fails, not one that
        // leaves the variable undefined: the next read may well succeed once
        // the area is there.
        if (!Fits(s, at, width)) return false;
        uint64_t x = LoadLE(s.base + at, width);
        out->vt = VarTypeOfType(type);
        switch (type) {
        case enum_VAR_TYPE_SIGNBYTE: out->cVal = static_cast<CHAR>(x); break;
        case enum_VAR_TYPE_BYTE: out->bVal = static_cast<BYTE>(x); break;
        case enum_VAR_TYPE_SIGNWORD: out->iVal = static_cast<SHORT>(x); break;
        case enum_VAR_TYPE_WORD: out->uiVal = static_cast<USHORT>(x); break;
        case enum_VAR_TYPE_SIGNDWORD: out->lVal = static_cast<LONG>(x); break;
        case enum_VAR_TYPE_DWORD: out->ulVal = static_cast<ULONG>(x); break;
        case enum_VAR_TYPE_FLOAT: {
            uint32_t bits = static_cast<uint32_t>(x);
            std::memcpy(&out->fltVal, &bits, 4);
            break;
        }
        default: std::memcpy(&out->dblVal, &x, 8); break;
        }
        return true;
    }
    case enum_VAR_TYPE_STRING: {
        if (at >= s.limit) return false;
        std::u16string text;
        for (ULONG i = at; i < s.limit && s.base[i]; ++i) text += static_cast<char16_t>(s.base[i]);
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return true;
    }
    case enum_VAR_TYPE_ARRAY:
    case enum_VAR_TYPE_STRUCT: {
        const ULONG size = type == enum_VAR_TYPE_ARRAY ? static_cast<ULONG>(std::max<SHORT>(v.ValueSize, 0)) : v.Bit;
        if (!Fits(s, at, size)) return false;
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
        if (!array) AfxThrowMemoryException();
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        if (size) std::memcpy(data, s.base + at, size);
        SafeArrayUnaccessData(array);
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = array;
        if (type == enum_VAR_TYPE_ARRAY) {
            VARTYPE element = VarTypeOfType(v.ElementType);
            if (v.ElementType >= enum_VAR_TYPE_SIGNBYTE && v.ElementType <= enum_VAR_TYPE_DOUBLE && element != VT_UI1)
                ChangeSafeArrayType(*out, element);
        }
        return true;
    }
    default: return false;
    }
}

// The description of a changer for comments and traces. Every device write
// of a worker thread makes one, so each thread keeps the last one it made and
// formats again only when the changer's answers differ; a changer that hands
// its answers over (`answers`) is not asked. Each text made has a version of
// its own (`version`, never 0, never reused by any thread), by which a
// variable's comment knows the text it holds.
const CString& ChangerDescription(CPropertyBaseUpdater* changer, uint64_t* version = nullptr,
                                  const ChangerAnswers* answers = nullptr) {
    static std::atomic<uint64_t> versions{0};
    struct Last {
        bool valid = false;
        bool none = false;
        CString name, typeText, text;
        int number = 0;
        uint64_t version = 0;
        // The changer's answers land here, so their text buffers are reused.
        CString askedName, askedTypeText;
    };
    thread_local Last last;
    if (!changer) {
        if (!last.valid || !last.none) {
            last.text = LoadStringResource(IDS_RTDB_OBJECT_TYPE_UNKNOWN);
            last.valid = last.none = true;
            last.version = versions.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        if (version) *version = last.version;
        return last.text;
    }
    const CString* name = &last.askedName;
    const CString* typeText = &last.askedTypeText;
    int number;
    if (answers) {
        name = &answers->name;
        typeText = &answers->typeText;
        number = answers->number;
    } else {
        last.askedName.Empty();
        last.askedTypeText.Empty();
        number = changer->GetObjectInfo(last.askedName, last.askedTypeText, TRUE);
    }
    if (!last.valid || last.none || number != last.number || *name != last.name || *typeText != last.typeText) {
        last.text = FormatResourceString(IDS_RTDB_OBJECT_TYPE, *name, *typeText, static_cast<UINT>(number));
        last.name = *name;
        last.typeText = *typeText;
        last.number = number;
        last.valid = true;
        last.none = false;
        last.version = versions.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    if (version) *version = last.version;
    return last.text;
}

// The UI thread that the calling thread acts for.
bool ActsForMainUIThread(CWdeDoc* project) {
    DWORD thread = GetCurrentThreadId();
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    if (project && ps.GetRedirectedThread) thread = ps.GetRedirectedThread(project, thread);
    DWORD ui = GetGlobalData().m_dwUIThreadId;
    return ui != 0 && thread == ui;
}

BOOL ChangeType(VARIANT* value, VARTYPE vt) {
    if (value->vt == vt) return TRUE;
    return SUCCEEDED(VariantChangeType(value, value, 0, vt));
}

// Number of an array-text piece: a leading integer, as the C runtime's
// wide atol reads it (0 when there is none).
long PieceToLong(const std::u16string& piece) { return std::strtol(plat::ToAscii(piece).c_str(), nullptr, 10); }

float PieceToFloat(const std::u16string& piece) { return std::strtof(plat::ToAscii(piece).c_str(), nullptr); }

// One element of a one-dimensional array, stored in the type it is given.
template <class T>
void PutElement(SAFEARRAY* array, LONG index, T value) {
    SafeArrayPutElement(array, &index, &value);
}

// The array-text rule: an optional "(n) " head is dropped, elements are
// separated by ", ".
bool ParseArrayText(const std::u16string& source, VARTYPE element, VARIANT* out) {
    std::u16string text = source;
    if (text.find(u") ") != std::u16string::npos) text.erase(0, text.find(u')') + 1);
    std::u16string joined;
    size_t count = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u',' && i + 1 < text.size() && text[i + 1] == u' ') {
            joined += u'|';
            ++count;
            ++i;
        } else {
            joined += text[i];
        }
    }
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(count));
    if (!array) return false;
    size_t start = 0;
    for (LONG k = 0; k < static_cast<LONG>(count); ++k) {
        size_t end = joined.find(u'|', start);
        std::u16string piece = joined.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        start = end == std::u16string::npos ? joined.size() : end + 1;
        long n = PieceToLong(piece);
        switch (element) {
        case VT_I1: PutElement(array, k, static_cast<CHAR>(n)); break;
        case VT_UI1: PutElement(array, k, static_cast<BYTE>(n)); break;
        case VT_I2: PutElement(array, k, static_cast<SHORT>(n)); break;
        case VT_UI2: PutElement(array, k, static_cast<USHORT>(n)); break;
        case VT_I4: PutElement(array, k, static_cast<LONG>(n)); break;
        case VT_UI4: PutElement(array, k, static_cast<ULONG>(n)); break;
        case VT_R4: PutElement(array, k, static_cast<FLOAT>(PieceToFloat(piece))); break;
        case VT_R8: PutElement(array, k, static_cast<DOUBLE>(PieceToFloat(piece))); break;
        default: break;
        }
    }
    VariantClear(out);
    out->vt = VARTYPE(VT_ARRAY | element);
    out->parray = array;
    return true;
}

// The array-copy rule: element by element in the value's own element type;
// an element that does not fit whole within `size` bytes is skipped.
void CopyArrayElements(const VARIANT& value, BYTE* dest, ULONG size, bool ownValue) {
    SAFEARRAY* array = value.parray;
    if (!array || SafeArrayGetDim(array) < 1) return;
    VARTYPE vt = VARTYPE(value.vt & ~VT_ARRAY);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        const ULONG k = static_cast<ULONG>(i - lower);
        BYTE buffer[16] = {};
        switch (vt) {
        case VT_I1:
        case VT_UI1:
            if (k < size && SUCCEEDED(SafeArrayGetElement(array, &i, buffer))) dest[k] = buffer[0];
            break;
        case VT_I2:
        case VT_UI2:
            if (2 * k + 2 <= size && SUCCEEDED(SafeArrayGetElement(array, &i, buffer)))
                std::memcpy(dest + 2 * k, buffer, 2);
            break;
        case VT_INT:
        case VT_UINT:
            if (!ownValue) break;
            [[fallthrough]];
        case VT_I4:
        case VT_UI4:
        case VT_R4:
            if (4 * k + 4 <= size && SUCCEEDED(SafeArrayGetElement(array, &i, buffer)))
                std::memcpy(dest + 4 * k, buffer, 4);
            break;
        case VT_CY:
        case VT_DATE:
            if (!ownValue) break;
            [[fallthrough]];
        case VT_R8:
            if (8 * k + 8 <= size && SUCCEEDED(SafeArrayGetElement(array, &i, buffer)))
                std::memcpy(dest + 8 * k, buffer, 8);
            break;
        case VT_BOOL: {
            bool fits = ownValue ? k < 4 * size : k / 8 < size;
            if (!fits || FAILED(SafeArrayGetElement(array, &i, buffer))) break;
            VARIANT_BOOL b;
            std::memcpy(&b, buffer, sizeof b);
            if (b)
                dest[k / 8] |= BYTE(1u << (k % 8));
            else
                dest[k / 8] &= BYTE(~(1u << (k % 8)));
            break;
        }
        default: break;
        }
    }
}

// Stores a converted value into bytes by the variable's type. Returns 1 on
// success, 0 when refused, -1 when the string does not fit (message 848).
int StoreBytes(CDBVariableObj& v, const ByteStorage& s, VARIANT* value) {
    const ULONG at = v.Address;
    switch (v.Type) {
    case enum_VAR_TYPE_BIT:
        if (!ChangeType(value, VT_BOOL) || !Fits(s, at, v.Bit / 8u + 1)) return 0;
        if (value->boolVal)
            SetBitInBuffer(s.base + at, v.Bit);
        else
            ClearBitInBuffer(s.base + at, v.Bit);
        return 1;
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE:
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD:
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT:
    case enum_VAR_TYPE_DOUBLE: {
        const int width = GetElementSize(v.Type);
        if (!ChangeType(value, VarTypeOfType(v.Type)) || !Fits(s, at, width)) return 0;
        uint64_t x = 0;
        std::memcpy(&x, &value->llVal, width);
        StoreLE(s.base + at, width, x);
        return 1;
    }
    case enum_VAR_TYPE_STRING: {
        if (!ChangeType(value, VT_BSTR)) return 0;
        const UINT length = SysStringLen(value->bstrVal);
        if (static_cast<uint64_t>(at) + length >= s.limit) return -1;
        for (UINT i = 0; i < length; ++i) {
            char16_t c = value->bstrVal[i];
            s.base[at + i] = c <= 0xFF ? static_cast<BYTE>(c) : BYTE('?');
        }
        s.base[at + length] = 0;
        return 1;
    }
    case enum_VAR_TYPE_ARRAY:
    case enum_VAR_TYPE_STRUCT: {
        const ULONG size = static_cast<ULONG>(std::max<SHORT>(v.ValueSize, 0));
        if (!Fits(s, at, size)) return 0;
        if (value->vt & VT_ARRAY) {
            CopyArrayElements(*value, s.base + at, size, false);
        } else {
            if (!ChangeType(value, VT_UI4)) return 0;
            std::memcpy(s.base + at, &value->ulVal, std::min<ULONG>(size, 4));
        }
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

// ---- Access checks ----------------------------------------------------------

namespace {
bool ReadAllowed(CDBVariableObj& v) {
    if (v.AccessLevelRead == ACCESS_READ_EVERYONE) return true;
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = v.GetProjectDoc();
    DWORD mask = 0;
    if (!project || !ps.GetActiveUserMask || !ps.GetActiveUserMask(project, mask)) return true;
    if ((v.AccessLevelRead & mask) != 0) return true;
    GetGlobalData().LogSystemMessage(IDS_RTDB_ACCESS_DENIED_READ, LOG_COLOUR_ALARM, v.GetFullName());
    return false;
}

bool WriteAllowed(CDBVariableObj& v) {
    if (v.AccessLevelWrite == 0) return true;
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = v.GetProjectDoc();
    if (!project || !ps.IsPasswordMngEnabled || !ps.IsPasswordMngEnabled(project)) return true;
    DWORD mask = 0;
    bool refused;
    if (ps.GetActiveUserMask && ps.GetActiveUserMask(project, mask))
        refused = (mask & v.AccessLevelWrite) == 0;
    else
        refused = ActsForMainUIThread(project);
    if (!refused) return true;
    GetGlobalData().LogSystemMessage(IDS_RTDB_ACCESS_DENIED_WRITE, LOG_COLOUR_ALARM, v.GetFullName());
    return false;
}
}  // namespace

// ---- Reading ----------------------------------------------------------------

BOOL CDBVariableObj::GetValue(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp) {
    if (!out) return FALSE;
    if (!raw && !ReadAllowed(*this)) return FALSE;
    return ReadValue(out, raw, quality, timeStamp);
}

BOOL CDBVariableObj::MayRead() { return ReadAllowed(*this); }

BOOL CDBVariableObj::GetValueState(VARIANT* out, COleDateTime* timeStamp) {
    if (!out) return FALSE;
    return ReadValue(out, FALSE, nullptr, timeStamp);
}

BOOL CDBVariableObj::ReadValue(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp) {
    CSectionLock lock(GetRoot()->ValueLock);
    return ReadValueHeld(out, raw, quality, timeStamp);
}

BOOL CDBVariableObj::ReadValueHeld(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp) {
    // The read of every change bracket: a copy of an own value that holds
    // its value in the VARIANT itself, as VariantClear and VariantCopy make
    // it.
    if (!raw && !quality && !timeStamp && !Shared && !StructParent && !ArrayParent && OwnValue &&
        plat::HoldsPlainValue(OwnValue->vt) && plat::HoldsPlainValue(out->vt) && Defined) {
        *out = *OwnValue;
        return TRUE;
    }
    return ReadValueHeldFully(out, raw, quality, timeStamp);
}

BOOL CDBVariableObj::ReadValueHeldFully(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp) {
    VariantClear(out);
    if (!Defined) return FALSE;
    if (quality) *quality = Quality;
    if (timeStamp) *timeStamp = TimeStamp;

    if (Shared) {
        ByteStorage s;
        if (!AreaOf(*this, s) || !ReadBytes(*this, s, out)) return FALSE;
    } else if (IsElementOrMember(*this)) {
        CDBVariableObj* parent = StructParent ? StructParent : ArrayParent;
        if (!parent->OwnValue || !(parent->OwnValue->vt & VT_ARRAY) || !parent->OwnValue->parray) return FALSE;
        auto accessor = std::make_unique<CSafeArrayAccessor>(parent->OwnValue);
        ByteStorage s;
        s.base = accessor->Data();
        s.limit = accessor->Size();
        if (!ReadBytes(*this, s, out)) return FALSE;
    } else {
        if (!OwnValue) return FALSE;
        HRESULT hr = VariantCopy(out, OwnValue);
        if (FAILED(hr)) {
            out->vt = VT_ERROR;
            out->scode = hr;
            AfxThrowOleException(hr);
        }
    }
    if (!raw) return TRUE;
    return ApplyScaling(out, 1);
}

double CDBVariableObj::GetValueAsDouble() {
    VARIANT v;
    VariantInit(&v);
    double result = 0.0;
    if (GetValue(&v, FALSE)) {
        if (v.vt == VT_BOOL && v.boolVal) {
            v.vt = VT_R8;
            v.dblVal = 1.0;
        }
        if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8))) result = v.dblVal;
    }
    VariantClear(&v);
    return result;
}

namespace {
// The highest bit number of an own value of the type.
UINT HighestBit(BYTE type) {
    switch (type) {
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return 7;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD: return 15;
    case enum_VAR_TYPE_DOUBLE: return 63;
    default: return 31;
    }
}

double ElementAsDouble(const BYTE* p, BYTE elementType) {
    const int width = GetElementSize(elementType);
    uint64_t x = LoadLE(p, width);
    switch (elementType) {
    case enum_VAR_TYPE_SIGNBYTE: return static_cast<signed char>(x);
    case enum_VAR_TYPE_SIGNWORD: return static_cast<int16_t>(x);
    case enum_VAR_TYPE_SIGNDWORD: return static_cast<int32_t>(x);
    case enum_VAR_TYPE_FLOAT: {
        uint32_t bits = static_cast<uint32_t>(x);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case enum_VAR_TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, &x, 8);
        return d;
    }
    default: return static_cast<double>(x);
    }
}

// Converts a double to an element of the type, little-endian in its width.
void StoreElement(BYTE* p, BYTE elementType, double value) {
    const int width = GetElementSize(elementType);
    uint64_t x = 0;
    switch (elementType) {
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_SIGNDWORD: x = static_cast<uint64_t>(static_cast<int64_t>(value)); break;
    case enum_VAR_TYPE_FLOAT: {
        float f = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        x = bits;
        break;
    }
    case enum_VAR_TYPE_DOUBLE: std::memcpy(&x, &value, 8); break;
    default: x = value <= 0 ? 0 : static_cast<uint64_t>(value); break;
    }
    StoreLE(p, width, x);
}
}  // namespace

double CDBVariableObj::GetBitAsDouble(UINT bit) {
    if (!Defined) return 0.0;
    CDBVariableObj* root = GetRoot();
    CSectionLock lock(root->ValueLock);
    if (!Shared && !IsElementOrMember(*this)) {
        if (!OwnValue) return 0.0;
        switch (Type) {
        case enum_VAR_TYPE_BIT: return (OwnValue->vt == VT_BOOL && OwnValue->boolVal) ? 1.0 : 0.0;
        case enum_VAR_TYPE_STRING: return 0.0;
        case enum_VAR_TYPE_ARRAY:
        case enum_VAR_TYPE_STRUCT: {
            if (!(OwnValue->vt & VT_ARRAY) || bit >= Bit) return 0.0;
            CSafeArrayAccessor accessor(OwnValue);
            BYTE* data = accessor.Data();
            if (Type == enum_VAR_TYPE_STRUCT) return bit < accessor.Size() ? data[bit] : 0.0;
            const int width = GetElementSize(ElementType);
            if (width == 0 || (bit + 1) * width > accessor.Size()) return 0.0;
            return ElementAsDouble(data + bit * width, ElementType);
        }
        default: {
            UINT n = std::min(bit, HighestBit(Type));
            return ((static_cast<uint64_t>(OwnValue->llVal) >> n) & 1u) ? 1.0 : 0.0;
        }
        }
    }
    ByteStorage s;
    std::unique_ptr<CSafeArrayAccessor> accessor;
    if (!StorageOf(*this, s, accessor)) return 0.0;
    const ULONG at = Address;
    switch (Type) {
    case enum_VAR_TYPE_BIT:
        if (bit != 0 || !Fits(s, at, Bit / 8u + 1)) return 0.0;
        return IsBitSetInBuffer(s.base + at, Bit) ? 1.0 : 0.0;
    case enum_VAR_TYPE_STRING: return 0.0;
    case enum_VAR_TYPE_ARRAY: {
        const int width = GetElementSize(ElementType);
        if (bit >= Bit || width == 0 || !Fits(s, at + bit * width, width)) return 0.0;
        return ElementAsDouble(s.base + at + bit * width, ElementType);
    }
    case enum_VAR_TYPE_STRUCT:
        if (bit >= Bit || !Fits(s, at + bit, 1)) return 0.0;
        return s.base[at + bit];
    default: {
        const int width = GetElementSize(Type);
        if (width == 0 || bit >= UINT(width) * 8 || !Fits(s, at, width)) return 0.0;
        return ((LoadLE(s.base + at, width) >> bit) & 1u) ? 1.0 : 0.0;
    }
    }
}

BOOL CDBVariableObj::GetValueOfBit(VARIANT* out, BYTE bit) {
    if (bit == 255) return GetValue(out, FALSE);
    double d = GetBitAsDouble(bit);
    VariantClear(out);
    BYTE elementType;
    if (ArrayParent)
        elementType = Type;
    else if (Type == enum_VAR_TYPE_ARRAY)
        elementType = ElementType;
    else {
        out->vt = VT_BOOL;
        out->boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return TRUE;
    }
    switch (elementType) {
    case enum_VAR_TYPE_SIGNBYTE:
        out->vt = VT_I1;
        out->cVal = static_cast<CHAR>(static_cast<int64_t>(d));
        break;
    case enum_VAR_TYPE_SIGNWORD:
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(static_cast<int64_t>(d));
        break;
    case enum_VAR_TYPE_SIGNDWORD:
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(static_cast<int64_t>(d));
        break;
    case enum_VAR_TYPE_BYTE:
        out->vt = VT_UI1;
        out->bVal = static_cast<BYTE>(d <= 0 ? 0 : static_cast<uint64_t>(d));
        break;
    case enum_VAR_TYPE_WORD:
        out->vt = VT_UI2;
        out->uiVal = static_cast<USHORT>(d <= 0 ? 0 : static_cast<uint64_t>(d));
        break;
    case enum_VAR_TYPE_DWORD:
        out->vt = VT_UI4;
        out->ulVal = static_cast<ULONG>(d <= 0 ? 0 : static_cast<uint64_t>(d));
        break;
    case enum_VAR_TYPE_FLOAT:
        out->vt = VT_R4;
        out->fltVal = static_cast<float>(d);
        break;
    case enum_VAR_TYPE_DOUBLE:
        out->vt = VT_R8;
        out->dblVal = d;
        break;
    default: ReportRecordInternalError(u"Dbvarobj", __LINE__); return FALSE;
    }
    return TRUE;
}

CString CDBVariableObj::GetValueText() {
    VARIANT v;
    VariantInit(&v);
    CString text;
    if (GetValue(&v, FALSE)) FormatVariantValue(v, text, OpenStr, CloseStr, DefaultFormat);
    VariantClear(&v);
    return text;
}

// ---- Conversion ---------------------------------------------------------------

BOOL CDBVariableObj::ConvertToVariableType(VARIANT* value) {
    if (value->vt == VT_BOOL && value->boolVal) value->boolVal = 1;
    switch (Type) {
    case enum_VAR_TYPE_BIT: {
        if (value->vt == VT_BSTR) {
            CString open = OpenStr.IsEmpty() ? LoadStringResource(IDS_OFF_TEXT) : OpenStr;
            CString close = CloseStr.IsEmpty() ? LoadStringResource(IDS_ON_TEXT) : CloseStr;
            CString text(value->bstrVal ? value->bstrVal : u"");
            int state = -1;
            if (text.CompareNoCase(open) == 0)
                state = 0;
            else if (text.CompareNoCase(close) == 0)
                state = 1;
            if (state >= 0) {
                VariantClear(value);
                value->vt = VT_BOOL;
                value->boolVal = state ? VARIANT_TRUE : VARIANT_FALSE;
                return TRUE;
            }
        }
        return ChangeType(value, VT_BOOL);
    }
    case enum_VAR_TYPE_SIGNBYTE:
        if (value->vt == VT_UI1 && value->bVal > 127) return FALSE;
        return ChangeType(value, VT_I1);
    case enum_VAR_TYPE_BYTE:
        if (value->vt == VT_I1 && value->cVal < 0) return FALSE;
        return ChangeType(value, VT_UI1);
    case enum_VAR_TYPE_SIGNWORD:
        if (value->vt == VT_UI2 && value->uiVal > 32767) return FALSE;
        return ChangeType(value, VT_I2);
    case enum_VAR_TYPE_WORD:
        if (value->vt == VT_I2 && value->iVal < 0) return FALSE;
        return ChangeType(value, VT_UI2);
    case enum_VAR_TYPE_SIGNDWORD:
        if (value->vt == VT_UI4 && value->ulVal > 0x7FFFFFFFu) return FALSE;
        return ChangeType(value, VT_I4);
    case enum_VAR_TYPE_DWORD:
        if (value->vt == VT_I4 && value->lVal < 0) return FALSE;
        return ChangeType(value, VT_UI4);
    case enum_VAR_TYPE_FLOAT: return ChangeType(value, VT_R4);
    case enum_VAR_TYPE_DOUBLE: return ChangeType(value, VT_R8);
    case enum_VAR_TYPE_STRING: {
        if (value->vt == VT_BSTR) return TRUE;
        CString text;
        FormatVariantValue(*value, text, OpenStr, CloseStr, DefaultFormat);
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text.GetString());
        return TRUE;
    }
    case enum_VAR_TYPE_ARRAY: {
        if (value->vt & VT_ARRAY) return TRUE;
        if (ElementType < enum_VAR_TYPE_SIGNBYTE || ElementType > enum_VAR_TYPE_DOUBLE) {
            ReportRecordInternalError(u"Dbvarobj", __LINE__);
            return FALSE;
        }
        if (!ChangeType(value, VT_BSTR)) return FALSE;
        std::u16string text(value->bstrVal ? value->bstrVal : u"");
        return ParseArrayText(text, VarTypeOfType(ElementType), value);
    }
    case enum_VAR_TYPE_STRUCT: {
        if (value->vt & VT_ARRAY) return TRUE;
        if (!ChangeType(value, VT_BSTR)) return FALSE;
        std::u16string text(value->bstrVal ? value->bstrVal : u"");
        return ParseArrayText(text, VT_UI1, value);
    }
    default: return FALSE;
    }
}

// ---- Writing ------------------------------------------------------------------

namespace {
// The comment prompt of a traced write on the main UI thread; false refuses
// the write.
bool AskTraceComment(CDBVariableObj& v, VARIANT* incoming, CPropertyBaseUpdater* changer) {
    VARIANT current;
    VariantInit(&current);
    v.GetValue(&current, FALSE);
    CString description = ChangerDescription(changer);
    VARIANT next;
    VariantInit(&next);
    VariantCopy(&next, incoming);
    VariantChangeType(&current, &current, 0, VT_R8);
    VariantChangeType(&next, &next, 0, VT_R8);
    bool equal = IsVariantEqual(current, next);
    double currentValue = current.vt == VT_R8 ? current.dblVal : 0.0;
    double nextValue = next.vt == VT_R8 ? next.dblVal : 0.0;
    VariantClear(&current);
    VariantClear(&next);
    if (equal) return true;
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = v.GetProjectDoc();
    if (!ps.TraceCommentEntry) return true;  // no way to ask: the write goes on without comment
    CString comment;
    int result;
    for (;;) {
        comment.Empty();
        result = ps.TraceCommentEntry(project, v.GetFullName(), currentValue, nextValue, description, comment);
        comment.Trim();
        // An empty comment is not an answer: ask again.
        if (result != 1 || !comment.IsEmpty()) break;
    }
    if (result == 1) {
        v.LastChangeComment = comment;
        return true;
    }
    // -1: the project has no comment screen; without a dialog layer here the
    // write goes on with an empty comment.
    if (result == -1) {
        v.LastChangeComment.Empty();
        return true;
    }
    return false;
}

// A number already of the VARIANT type of the variable's type, which the
// conversion would leave as it is.
bool HoldsItsType(const CDBVariableObj& v, const VARIANT& value) {
    return v.Type >= enum_VAR_TYPE_SIGNBYTE && v.Type <= enum_VAR_TYPE_DOUBLE && value.vt == VarTypeOfType(v.Type);
}

// Under the value lock, before a store of `value`: a change that nobody
// hears of. With nobody to tell (no listener, no member, element or
// parent to walk to), no statistics, no trace, and a value everyone may
// read, all the closing of the change bracket would do is take the quality
// told as the one before, which is then done without it. Only for plain
// own values before and after: the bracket's copies of others may fail, and
// with them the write.
bool GoesUnheard(const CDBVariableObj& v, const VARIANT& value) {
    return !v.Shared && !v.StructParent && !v.ArrayParent && !v.Elements && !v.EnableTrace && !v.StatisticData &&
           v.AccessLevelRead == ACCESS_READ_EVERYONE && v.OwnValue && plat::HoldsPlainValue(v.OwnValue->vt) &&
           plat::HoldsPlainValue(value.vt) && (v.Type != enum_VAR_TYPE_STRUCT || !v.StructCopy) &&
           !v.HasRequesters.load(std::memory_order_acquire);
}

bool TraceCommentAsked(const CDBVariableObj& v) {
    auto asks = [](const CDBVariableObj* x) { return x && x->EnableTrace && x->TraceComment; };
    return !v.WritingInitialValue && (asks(&v) || asks(v.StructParent) || asks(v.ArrayParent));
}

// What a write of bits does before its change bracket opens: stamps the time
// of a variable no auxiliary user stamps, and gives the value it asks for.
VARIANT StampBitWrite(CDBVariableObj& v, double requested) {
    CDBVariableObj* root = v.GetRoot();
    if (root->InUseAux == 0) {
        CSectionLock lock(root->ValueLock);
        v.TimeStamp = rtdb::LocalNow();
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = requested;
    return value;
}
}  // namespace

BOOL CDBVariableObj::SetValue(VARIANT* value, CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality,
                              const COleDateTime* timeStamp, LPCTSTR changeText, void*, LPCTSTR comment) {
    return StoreValue(value, changer, raw, quality, timeStamp, changeText, comment, nullptr);
}

BOOL CDBVariableObj::SetValueFromDevice(VARIANT* value, CPropertyBaseUpdater* changer, const ChangerAnswers& answers,
                                        const WORD* quality, const COleDateTime* timeStamp) {
    return StoreValue(value, changer, TRUE, quality, timeStamp, nullptr, nullptr, nullptr, &answers);
}

BOOL CDBVariableObj::CompareAndSetValue(const VARIANT& expectedValue, const COleDateTime& expectedTimeStamp,
                                        VARIANT* value, CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality,
                                        const COleDateTime* timeStamp, LPCTSTR changeText, LPCTSTR comment,
                                        bool* changedMeanwhile) {
    ExpectedState expected{expectedValue, expectedTimeStamp};
    const BOOL stored = StoreValue(value, changer, raw, quality, timeStamp, changeText, comment, &expected);
    if (changedMeanwhile) *changedMeanwhile = expected.changed;
    return stored;
}

bool CDBVariableObj::ChangedFrom(ExpectedState& expected) {
    VARIANT now;
    VariantInit(&now);
    COleDateTime stamp;
    GetValueState(&now, &stamp);
    expected.changed = !IsVariantEqual(now, expected.value) || stamp != expected.timeStamp;
    VariantClear(&now);
    return expected.changed;
}

BOOL CDBVariableObj::StoreValue(VARIANT* value, CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality,
                                const COleDateTime* timeStamp, LPCTSTR changeText, LPCTSTR comment,
                                ExpectedState* expected, const ChangerAnswers* answers) {
    // The fields of every write are one block at the front of the record,
    // up to the words of the value lock: asked for at once, their cache
    // lines arrive together rather than one after the other as the write
    // reaches them.
    const char* hot = reinterpret_cast<const char*>(this);
    const char* hotEnd = reinterpret_cast<const char*>(&ValueLock) + 1;
    for (; hot < hotEnd; hot += 64) __builtin_prefetch(hot, 1);
    if (!value || !Defined) return FALSE;
    // A mark of the write in progress, read by its own notification: no
    // fence needed (the value lock orders what other threads see).
    NotifyIndex.store(-1, std::memory_order_relaxed);
    CDBVariableObj* root = GetRoot();

    // Marked once the value is stored: whoever sees the mark reads the
    // device's value, not the one the variable started with.
    bool firstDeviceWrite = false;
    if (value->vt != VT_EMPTY) {
        firstDeviceWrite = raw && !DeviceFed.load(std::memory_order_relaxed) && rtdb::IsDriverChanger(changer);
        // Only the first device write clears the pending mark, so only it
        // compares with the restored value.
        if (timeStamp && Retentive && RetentivePending.load() && rtdb::IsDriverChanger(changer) &&
            RetentivePending.exchange(false)) {
            VARIANT current;
            VariantInit(&current);
            if (!Shared && !IsElementOrMember(*this) && OwnValue) {
                CSectionLock lock(root->ValueLock);
                VariantCopy(&current, OwnValue);
            } else {
                GetValue(&current, FALSE);
            }
            if (IsVariantEqual(*value, current)) timeStamp = nullptr;
            VariantClear(&current);
        }
        if (!raw && !WritingInitialValue && !WriteAllowed(*this)) return FALSE;
        if (raw && (EngineeringData || Factor) && !ApplyScaling(value, 0)) return FALSE;
    } else {
        if (expected) {
            CSectionLock lock(root->ValueLock);
            if (ChangedFrom(*expected)) return FALSE;
        }
        // The quality change is told before the value lock is taken: the
        // listeners run under the in-use lock and may read this variable, so
        // holding the value lock around them could deadlock with a reader.
        if (quality) SetQuality(*quality, changer, changeText, nullptr);
        CSectionLock lock(root->ValueLock);
        if (expected && ChangedFrom(*expected)) return FALSE;
        if (timeStamp)
            TimeStamp = *timeStamp;
        else if (root->InUseAux == 0)
            TimeStamp = rtdb::LocalNow();
        return TRUE;
    }

    // A change that is already there refuses the store before anything of
    // it is written; the check with the store below is the one that counts.
    if (expected) {
        CSectionLock lock(root->ValueLock);
        if (ChangedFrom(*expected)) return FALSE;
    }

    // Comment of the change. It is stored in the hold of the value lock that
    // stores the value; a write that fails before that stores it on its own.
    enum class CommentKind { Kept, Given, Emptied, Changer } commentKind = CommentKind::Kept;
    if (comment) {
        commentKind = CommentKind::Given;
    } else if (ActsForMainUIThread(GetProjectDoc()) && (!changer || !changer->SuppressTraceComment())) {
        if (TraceCommentAsked(*this)) {
            if (!AskTraceComment(*this, value, changer)) return FALSE;
        } else {
            commentKind = CommentKind::Emptied;
        }
    } else {
        commentKind = CommentKind::Changer;
    }
    // The changer's text is the thread's own copy, so it is asked for right
    // before it is stored: nothing in between may make another one.
    uint64_t changerVersion = 0;
    auto storeComment = [&](const CString* changerText) {
        switch (commentKind) {
        case CommentKind::Given: LastChangeComment = comment; break;
        case CommentKind::Emptied: LastChangeComment.Empty(); break;
        // The same changer writes the same text again and again: the
        // stored one is left alone then, known by its version.
        case CommentKind::Changer:
            if (m_commentVersion != changerVersion) LastChangeComment.SetStamped(*changerText, changerVersion);
            break;
        case CommentKind::Kept: break;
        }
    };
    auto failBeforeStore = [&] {
        if (commentKind == CommentKind::Kept) return FALSE;
        const CString* changerText =
            commentKind == CommentKind::Changer ? &ChangerDescription(changer, &changerVersion, answers) : nullptr;
        CSectionLock lock(root->ValueLock);
        storeComment(changerText);
        return FALSE;
    };

    const bool inBytes = Shared || IsElementOrMember(*this);
    ByteStorage area;
    if (Shared && !AreaOf(*this, area)) return failBeforeStore();
    if (!inBytes && !OwnValue) return failBeforeStore();
    if (!Defined) return failBeforeStore();
    if (!HoldsItsType(*this, *value) && !ConvertToVariableType(value)) return failBeforeStore();

    // The change bracket reads the value before in the hold that stores the
    // new one (and the value after, at the end of it). Its reads are made on
    // the user side: their access check, with its message, stays outside
    // the lock.
    const bool oldReadable = MayRead();
    const CString* changerText =
        commentKind == CommentKind::Changer ? &ChangerDescription(changer, &changerVersion, answers) : nullptr;
    CSectionLock lock(root->ValueLock);
    if (expected && ChangedFrom(*expected)) return FALSE;
    storeComment(changerText);
    // Leaving releases the lock before the bracket closes: the listeners are
    // told outside it.
    struct BracketAfterLock {
        CSectionLock& lock;
        std::optional<CDataChangerEye> eye;
        ~BracketAfterLock() { lock.Unlock(); }
    } bracket{lock, std::nullopt};
    if (!GoesUnheard(*this, *value))
        bracket.eye.emplace(CDataChangerEye::WithinValueLock{}, this, value, changer, changeText, 0, oldReadable);
    BOOL stored = FALSE;

    if (inBytes) {
        std::unique_ptr<CSafeArrayAccessor> accessor;
        ByteStorage s = area;
        try {
            if (!Shared) {
                CDBVariableObj* parent = StructParent ? StructParent : ArrayParent;
                if (!parent->OwnValue || !(parent->OwnValue->vt & VT_ARRAY)) {
                    lock.Unlock();
                    return FALSE;
                }
                accessor = std::make_unique<CSafeArrayAccessor>(parent->OwnValue);
                s.base = accessor->Data();
                s.limit = std::min<ULONG>(
                    accessor->Size(), StructParent ? ULONG(parent->Bit) : ULONG(std::max<SHORT>(parent->ValueSize, 0)));
            }
            int result = StoreBytes(*this, s, value);
            if (result < 0) {
                accessor.reset();
                lock.Unlock();
                MessageBoxFormat(IDS_RTDB_STRING_TOO_LONG, 0, kIconError);
                return FALSE;
            }
            stored = result > 0;
        } catch (CException* e) {
            // A value that could not be stored is a failed write: nothing of
            // it may be reported as done.
            e->Delete();
            stored = FALSE;
        }
        accessor.reset();
        if (!stored) return FALSE;
    } else {
        try {
            if (OwnValue->vt & VT_ARRAY) {
                if (value->vt & VT_ARRAY) {
                    CSafeArrayAccessor target(OwnValue);
                    BYTE* data = target.Data();
                    const ULONG size = std::min<ULONG>(target.Size(), ULONG(std::max<SHORT>(ValueSize, 0)));
                    if (value->vt == OwnValue->vt) {
                        CSafeArrayAccessor source(value);
                        std::memcpy(data, source.Data(), std::min<ULONG>(source.Size(), size));
                    } else {
                        CopyArrayElements(*value, data, size, true);
                    }
                }
            } else {
                HRESULT hr = VariantCopy(OwnValue, value);
                if (FAILED(hr)) {
                    OwnValue->vt = VT_ERROR;
                    OwnValue->scode = hr;
                    AfxThrowOleException(hr);
                }
            }
        } catch (CException* e) {
            e->Delete();
            return FALSE;
        }
    }

    if (quality) SetQuality(*quality, changer, changeText, this);
    if (timeStamp)
        TimeStamp = *timeStamp;
    else if (root->InUseAux == 0)
        TimeStamp = rtdb::LocalNow();
    if (firstDeviceWrite) DeviceFed.store(true, std::memory_order_release);
    if (bracket.eye)
        bracket.eye->TakeNewValueWithinLock();
    else
        PrevQuality = Quality;
    return TRUE;
}

BOOL CDBVariableObj::SetValueDouble(double value, CPropertyBaseUpdater* changer, const WORD* quality) {
    NotifyIndex = -1;
    NotifyFlag = 0;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    BOOL result = SetValue(&v, changer, FALSE, quality);
    VariantClear(&v);
    return result;
}

BOOL CDBVariableObj::SetValueOfBit(double value, BYTE bit, CPropertyBaseUpdater* changer, BYTE bitWriteFlag) {
    if (bit == 255) return SetValueDouble(value, changer);
    return SetBitValue(value, bit, changer, bitWriteFlag);
}

BOOL CDBVariableObj::SetBitValue(double value, BYTE bit, CPropertyBaseUpdater* changer, BYTE bitWriteFlag) {
    if (ElementType != enum_VAR_TYPE_ARRAY) {
        NotifyIndex = bit;
        NotifyFlag = value != 0 ? 1 : 0;
    }
    if (!Defined) return FALSE;
    const VARIANT requested = StampBitWrite(*this, value);
    CDataChangerEye bracket(this, &requested, changer, nullptr, bitWriteFlag);
    CSectionLock lock(GetRoot()->ValueLock);
    const bool on = value != 0;
    UINT n = bit;

    if (!Shared && !IsElementOrMember(*this)) {
        if (!OwnValue) return FALSE;
        switch (Type) {
        case enum_VAR_TYPE_BIT:
            VariantClear(OwnValue);
            OwnValue->vt = VT_BOOL;
            OwnValue->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
            return TRUE;
        case enum_VAR_TYPE_STRING: return FALSE;
        case enum_VAR_TYPE_ARRAY:
        case enum_VAR_TYPE_STRUCT: {
            if (!(OwnValue->vt & VT_ARRAY) || n >= Bit) return FALSE;
            CSafeArrayAccessor accessor(OwnValue);
            BYTE* data = accessor.Data();
            if (Type == enum_VAR_TYPE_STRUCT) {
                if (n >= accessor.Size()) return FALSE;
                StoreElement(data + n, enum_VAR_TYPE_BYTE, value);
                return TRUE;
            }
            const int width = GetElementSize(ElementType);
            if (width == 0 || (n + 1) * width > accessor.Size()) return FALSE;
            StoreElement(data + n * width, ElementType, value);
            return TRUE;
        }
        default: {
            n = std::min(n, HighestBit(Type));
            uint64_t x = static_cast<uint64_t>(OwnValue->llVal);
            x = on ? (x | (uint64_t(1) << n)) : (x & ~(uint64_t(1) << n));
            OwnValue->llVal = static_cast<LONGLONG>(x);
            return TRUE;
        }
        }
    }

    ByteStorage s;
    std::unique_ptr<CSafeArrayAccessor> accessor;
    if (!StorageOf(*this, s, accessor)) return FALSE;
    const ULONG at = Address;
    switch (Type) {
    case enum_VAR_TYPE_BIT:
        if (n != 0 || !Fits(s, at, Bit / 8u + 1)) return FALSE;
        if (on)
            SetBitInBuffer(s.base + at, Bit);
        else
            ClearBitInBuffer(s.base + at, Bit);
        return TRUE;
    case enum_VAR_TYPE_STRING: return FALSE;
    case enum_VAR_TYPE_ARRAY: {
        const int width = GetElementSize(ElementType);
        if (n >= Bit || width == 0 || !Fits(s, at + n * width, width)) return FALSE;
        StoreElement(s.base + at + n * width, ElementType, value);
        return TRUE;
    }
    case enum_VAR_TYPE_STRUCT:
        if (n >= Bit || !Fits(s, at + n, 1)) return FALSE;
        StoreElement(s.base + at + n, enum_VAR_TYPE_BYTE, value);
        return TRUE;
    default: {
        const int width = GetElementSize(Type);
        if (width == 0 || n >= UINT(width) * 8 || !Fits(s, at, width)) return FALSE;
        uint64_t x = LoadLE(s.base + at, width);
        x = on ? (x | (uint64_t(1) << n)) : (x & ~(uint64_t(1) << n));
        StoreLE(s.base + at, width, x);
        return TRUE;
    }
    }
}

BOOL CDBVariableObj::SetValueOfBits(uint64_t mask, uint64_t bits, CPropertyBaseUpdater* changer) {
    // Only a number holds its bits in one word; the others take one bit at a time.
    const bool number = Type != enum_VAR_TYPE_BIT && Type != enum_VAR_TYPE_STRING && Type != enum_VAR_TYPE_ARRAY &&
                        Type != enum_VAR_TYPE_STRUCT;
    if (!number) {
        BOOL all = TRUE;
        for (BYTE n = 0; n < 64; ++n)
            if (mask & (uint64_t(1) << n)) all = SetBitValue((bits >> n) & 1u ? 1.0 : 0.0, n, changer, 0) && all;
        return all;
    }
    // One store, and a device told of each bit it changed (see NotifyBits).
    NotifyIndex = -1;
    NotifyFlag = 0;
    if (!Defined) return FALSE;
    const VARIANT requested = StampBitWrite(*this, double(bits & mask));
    CDataChangerEye bracket(this, &requested, changer, nullptr, 0);
    CSectionLock lock(GetRoot()->ValueLock);
    if (!Shared && !IsElementOrMember(*this)) {
        if (!OwnValue) return FALSE;
        const uint64_t high = HighestBit(Type);
        const uint64_t within = high >= 63 ? ~uint64_t(0) : (uint64_t(2) << high) - 1;
        const uint64_t x = static_cast<uint64_t>(OwnValue->llVal);
        const uint64_t y = (x & ~(mask & within)) | (bits & mask & within);
        OwnValue->llVal = static_cast<LONGLONG>(y);
        NoteChangedBits(x, y);
        return TRUE;
    }
    ByteStorage s;
    std::unique_ptr<CSafeArrayAccessor> accessor;
    if (!StorageOf(*this, s, accessor)) return FALSE;
    const int width = GetElementSize(Type);
    if (width == 0 || !Fits(s, Address, width)) return FALSE;
    const uint64_t within = width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (width * 8)) - 1;
    const uint64_t x = LoadLE(s.base + Address, width);
    const uint64_t y = (x & ~(mask & within)) | (bits & mask & within);
    StoreLE(s.base + Address, width, y);
    NoteChangedBits(x, y);
    return TRUE;
}

void CDBVariableObj::NoteChangedBits(uint64_t before, uint64_t after) {
    if (before == after) return;
    NotifyBits.store(before ^ after, std::memory_order_relaxed);
    NotifyBitValues.store(after, std::memory_order_relaxed);
    NotifyIndex.store(kNotifySeveralBits, std::memory_order_relaxed);
}

void CDBVariableObj::ToggleBit(BYTE bit, CPropertyBaseUpdater* changer) {
    double current = bit == 255 ? GetValueAsDouble() : GetBitAsDouble(bit);
    SetValueOfBit(current == 0.0 ? 1.0 : 0.0, bit, changer, 0);
}
