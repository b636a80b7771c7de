// CAreaMapping: one named paging section holding one byte area of the
// variable database, so that other processes on the panel can open the area
// by its name.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CAreaMapping {
public:
    CAreaMapping() = default;
    ~CAreaMapping() { Close(); }
    CAreaMapping(const CAreaMapping&) = delete;
    CAreaMapping& operator=(const CAreaMapping&) = delete;

    // Closes whatever the record held, then creates (or opens, when another
    // process made it first) the section and maps all of it. False on failure,
    // with the record closed again.
    BOOL Create(const CString& name, UINT size);
    void Close();

    HANDLE GetHandle() const { return m_hSection; }
    UINT GetSize() const { return m_nSize; }
    BYTE* GetView() const { return m_pView; }
    const CString& GetName() const { return m_strName; }
    // True when Create found the section already made by another instance:
    // its bytes belong to that instance and must not be zeroed.
    bool OpenedExisting() const { return m_bExisted; }

private:
    HANDLE m_hSection = INVALID_HANDLE_VALUE;
    UINT m_nSize = 0;
    BYTE* m_pView = nullptr;
    CString m_strName;
    bool m_bExisted = false;
};
