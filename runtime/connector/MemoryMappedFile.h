// A named shared memory on the paging file, mapped for reading and writing.
#pragma once

#include "platform/platform.h"

#include "platform/win32/FileMapping.h"

#include <cstdint>
#include <string>
#include <vector>

class MemoryMappedFile {
public:
    // Maps a new or existing memory of that many bytes.
    MemoryMappedFile(const std::u16string& name, DWORD size);
    // Maps an existing memory whole; the size becomes the mapped region's.
    explicit MemoryMappedFile(const std::u16string& name);
    ~MemoryMappedFile();
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;

    // Maps the memory again with the new size.
    void Resize(DWORD size);
    // Replaces the bytes with the size-field many bytes at the view.
    void ReadAll(std::vector<uint8_t>& bytes) const;
    void* View() const { return m_view; }
    DWORD Size() const { return m_size; }

private:
    void Map(DWORD size);
    void Release();

    std::u16string m_name;
    DWORD m_size = 0;
    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
};
