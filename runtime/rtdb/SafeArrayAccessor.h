// CSafeArrayAccessor: locks the data of the SAFEARRAY held in a VARIANT for
// one access and unlocks it when it goes.
#pragma once

#include "platform/com/Variant.h"

class CSafeArrayAccessor {
public:
    explicit CSafeArrayAccessor(VARIANT* value) : m_pValue(value) {}
    virtual ~CSafeArrayAccessor();
    CSafeArrayAccessor(const CSafeArrayAccessor&) = delete;
    CSafeArrayAccessor& operator=(const CSafeArrayAccessor&) = delete;

    // The locked data; throws the memory exception for E_OUTOFMEMORY and the
    // OLE exception for other failures.
    BYTE* Data();
    // Bytes of the array data (element size times element count).
    ULONG Size() const;

private:
    VARIANT* m_pValue;
    BYTE* m_pData = nullptr;
};
