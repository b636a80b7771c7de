// The process's working folder set to a folder of the test's own for its
// length, then given back. A driver without a log name of its own writes
// "log.txt" (or the next free "log_N.txt") in the working folder, which is
// otherwise the build's, shared by every run.
#pragma once

#include <filesystem>
#include <system_error>

namespace testutil {

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder) {
        std::error_code ec;
        m_saved = std::filesystem::current_path(ec);
        std::filesystem::create_directories(folder, ec);
        std::filesystem::current_path(folder, ec);
        m_changed = !ec;
    }
    ~ScopedWorkingFolder() {
        std::error_code ec;
        if (m_changed) std::filesystem::current_path(m_saved, ec);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    bool Changed() const { return m_changed; }

private:
    std::filesystem::path m_saved;
    bool m_changed = false;
};

}  // namespace testutil
