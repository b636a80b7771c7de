// CSafeArrayAccessor: one locked access to the data of a VARIANT's SAFEARRAY.
#include "platform/platform.h"

#include "runtime/rtdb/SafeArrayAccessor.h"

// Gives access to the bytes of a VARIANT's array: the first Data call locks the array and keeps
// the pointer, later calls return that pointer, and the destructor undoes the one lock. The
// VARIANT must outlive the accessor and keep the same array, because the unlock goes through its
// parray.
CSafeArrayAccessor::~CSafeArrayAccessor() {
    if (m_pData) SafeArrayUnaccessData(m_pValue->parray);
}

BYTE* CSafeArrayAccessor::Data() {
    if (m_pData) return m_pData;
    if (!m_pValue || !(m_pValue->vt & VT_ARRAY) || !m_pValue->parray) AfxThrowOleException(E_INVALIDARG);
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(m_pValue->parray, &data);
    if (hr == E_OUTOFMEMORY) AfxThrowMemoryException();
    if (FAILED(hr)) AfxThrowOleException(hr);
    m_pData = static_cast<BYTE*>(data);
    return m_pData;
}

// Needs no lock, and gives 0 where Data would throw for a missing array.
ULONG CSafeArrayAccessor::Size() const {
    if (!m_pValue || !(m_pValue->vt & VT_ARRAY) || !m_pValue->parray) return 0;
    SAFEARRAY* array = m_pValue->parray;
    ULONG count = 1;
    // The counts of the dimensions multiply: 3 by 4 elements of 8 bytes give 12 and then 96.
    for (UINT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    return count * array->cbElements;
}
