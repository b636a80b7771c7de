// Creating, opening (at the view's own length), resizing and copying a
// named shared memory on the paging file.
#include "platform/platform.h"

#include "runtime/connector/MemoryMappedFile.h"

#include "platform/win32/Handle.h"

#include <cstring>
#include <stdexcept>

MemoryMappedFile::MemoryMappedFile(const std::u16string& name, DWORD size) : m_name(name) { Map(size); }

MemoryMappedFile::MemoryMappedFile(const std::u16string& name) : m_name(name) {
    Map(0);
    // The view's own length: the region query of the system may join it
    // with a neighbouring mapping.
    const SIZE_T region = plat::ViewRegionSize(m_view);
    if (!region || region > 0xFFFFFFFFu) {
        Release();
        throw std::logic_error("MapViewOfFile failed");
    }
    m_size = DWORD(region);
}

MemoryMappedFile::~MemoryMappedFile() { Release(); }

void MemoryMappedFile::Map(DWORD size) {
    m_size = size;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, m_name.c_str());
    if (!m_mapping) throw std::logic_error("CreateFileMapping failed");
    m_view = MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!m_view) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
        throw std::logic_error("MapViewOfFile failed");
    }
}

void MemoryMappedFile::Release() {
    if (m_view) UnmapViewOfFile(m_view);
    if (m_mapping) CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
}

void MemoryMappedFile::Resize(DWORD size) {
    Release();
    Map(size);
}

void MemoryMappedFile::ReadAll(std::vector<uint8_t>& bytes) const {
    bytes.resize(m_size);
    if (m_size) std::memcpy(bytes.data(), m_view, m_size);
}
