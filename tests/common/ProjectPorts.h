// A copied sample project's network services listen on a port of their own
// in place of the sample's fixed one: a kept port, since a test may start
// the project again on it.
#pragma once

#include "tests/common/FreePorts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

// Rewrites Port="<from>" in the project's network services files; the new
// port, or 0 when none named it.
inline uint16_t MoveNetworkPort(const std::filesystem::path& project, const std::string& from = "12233") {
    const std::string old = "Port=\"" + from + "\"";
    uint16_t port = 0;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(project, error)) {
        if (e.path().extension() != ".hminetsvr") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::string s = text.str();
        const size_t at = s.find(old);
        if (at == std::string::npos) continue;
        if (!port) port = KeptTcpPort();
        s.replace(at, old.size(), "Port=\"" + std::to_string(port) + "\"");
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << s;
    }
    return port;
}

}  // namespace testutil
