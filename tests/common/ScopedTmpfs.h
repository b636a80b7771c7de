// A small file system of its own at a folder, so that a test can fill the
// disk or turn it read-only under the code it runs; Mounted() is false where
// this process may not mount (the test skips then).
#pragma once

#include <sys/mount.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& path, const char* size) : m_path(path) {
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~ScopedTmpfs() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool Mounted() const { return m_mounted; }
    bool SetReadOnly(bool readOnly) {
        return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    // Fills the disk with the file "filler", then gives `room` bytes back.
    void FillLeaving(std::uintmax_t room) const {
        const std::string filler = m_path + "/filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(1024, 'f');
            while (out.write(block.data(), block.size()) && out.flush()) {}
        }
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - room);
    }

private:
    std::string m_path;
    bool m_mounted = false;
};

}  // namespace testutil
