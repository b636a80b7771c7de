// CAreaMapping: a byte area in a named paging section.
#include "platform/platform.h"

#include "runtime/rtdb/AreaMapping.h"

// Creates or opens a named section backed by the paging file, maps it whole and keeps handle, view
// and size together. Each failure ends in the closed state, which Close can meet again without
// effect.
BOOL CAreaMapping::Create(const CString& name, UINT size) {
    Close();
    SetLastError(ERROR_SUCCESS);
    m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (m_hSection == nullptr || m_hSection == INVALID_HANDLE_VALUE) {
        // CreateFileMappingW reports failure with null, but Close tests for INVALID_HANDLE_VALUE,
        // so the field must return to that value.
        m_hSection = INVALID_HANDLE_VALUE;
        return FALSE;
    }
    // Read before any other system call can replace the error code.
    m_bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    m_nSize = size;
    m_strName = name;
    m_pView = static_cast<BYTE*>(MapViewOfFile(m_hSection, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (m_pView == nullptr) {
        Close();
        return FALSE;
    }
    // An existing section smaller than asked for cannot hold the area.
    if (plat::ViewRegionSize(m_pView) < size) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CAreaMapping::Close() {
    if (m_hSection != INVALID_HANDLE_VALUE) {
        if (m_pView) UnmapViewOfFile(m_pView);
        CloseHandle(m_hSection);
    }
    m_hSection = INVALID_HANDLE_VALUE;
    m_pView = nullptr;
    m_nSize = 0;
    m_strName.Empty();
    m_bExisted = false;
}
