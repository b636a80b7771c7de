// A data root of its own for one test: a fresh folder named after the test
// and the process, made the data root with the registry read from it; the
// data root and the registry go back, and the folder away, at the end.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testutil {

class ScopedDataRoot {
public:
    explicit ScopedDataRoot(const std::string& tag)
        : m_path("/tmp/shmi-" + tag + "-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path);
        plat::SetDataRoot(m_path);
        plat::ReloadRegistry();
    }
    ~ScopedDataRoot() {
        plat::SetDataRoot("");
        plat::ReloadRegistry();
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScopedDataRoot(const ScopedDataRoot&) = delete;
    ScopedDataRoot& operator=(const ScopedDataRoot&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace testutil
