// Helpers of the screen tests: screen files in a data root of their own.
#pragma once

#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace screentest {

// Objects carry their binary form, and screens their compiled files, only
// while the runtime runs.
struct Running {
    Running() { GetGlobalData().m_bRunning = true; }
    ~Running() { GetGlobalData().m_bRunning = false; }
};

inline std::string XmlFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n" + body + "\r\n</KivResource>\r\n";
}

class ScreenFiles {
public:
    explicit ScreenFiles(const std::string& tag) : m_root(tag) {
        std::filesystem::create_directories(m_root.Path() + "/Proj/RESOURCES");
    }
    // "\Proj\RESOURCES\<name>" on the host.
    std::string Host(const std::string& name) const { return m_root.Path() + "/Proj/RESOURCES/" + name; }
    CString Windows(const std::string& name) const { return CString(u"\\Proj\\RESOURCES\\") + CString(name.c_str()); }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Host(name)); }
    // Moves the file's last-write time by the seconds given.
    void Shift(const std::string& name, int seconds) const {
        auto t = std::filesystem::last_write_time(Host(name));
        std::filesystem::last_write_time(Host(name), t + std::chrono::seconds(seconds));
    }
    const std::string& Root() const { return m_root.Path(); }

private:
    testutil::ScopedDataRoot m_root;
};

// A UTF-16 little-endian text file with its byte-order mark.
inline std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

} // namespace screentest
