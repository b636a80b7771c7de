// Helpers of the printing tests: a data root of its own per test (the
// registry and the print folder live there), and host paths in it.
#pragma once

#include "platform/platform.h"

#include "platform/print/print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace printtest {

class PrintRoot : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path() /
                 ("shmi-print-" + std::to_string(GetCurrentProcessId()) + "-" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        plat::ReloadRegistry();
        plat::SetPrintFolder(u"\\Print");
    }
    void TearDown() override {
        plat::SetPrintDialogHook(nullptr);
        unsetenv("SHMI_PRINT_FOLDER");
        plat::ReloadRegistry();
        plat::SetDataRoot("");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::string Host(const std::string& relative) const { return (m_root / relative).string(); }
    // A printer of the registry writing into the given folder.
    static void AddPrinter(const char16_t* name, const char16_t* driver, const char16_t* output) {
        HKEY key = nullptr;
        const std::u16string path = std::u16string(u"Printers\\") + name;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        auto set = [key](const char16_t* value, const char16_t* text) {
            const std::u16string t(text);
            RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                           static_cast<DWORD>((t.size() + 1) * 2));
        };
        set(u"Driver", driver);
        if (output) set(u"Output", output);
        RegCloseKey(key);
    }

    std::filesystem::path m_root;
};

}  // namespace printtest
