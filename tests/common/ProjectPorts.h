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

// Each network services file of the project with its text; visit answers
// true to stop.
template <class Visit>
void VisitNetworkServices(const std::filesystem::path& project, Visit visit) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(project, error)) {
        if (e.path().extension() != ".hminetsvr") continue;
        std::stringstream text;
        text << std::ifstream(e.path(), std::ios::binary).rdbuf();
        if (visit(e.path(), text.str())) return;
    }
}

// Rewrites Port="<from>" in the project's network services files; the new
// port, or 0 when none named it.
inline uint16_t MoveNetworkPort(const std::filesystem::path& project, const std::string& from = "12233") {
    const std::string old = "Port=\"" + from + "\"";
    uint16_t port = 0;
    VisitNetworkServices(project, [&](const std::filesystem::path& file, std::string s) {
        const size_t at = s.find(old);
        if (at == std::string::npos) return false;
        if (!port) port = KeptTcpPort();
        s.replace(at, old.size(), "Port=\"" + std::to_string(port) + "\"");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << s;
        return false;
    });
    return port;
}

// The port a copied project's network services listen on (0 when none
// names one).
inline uint16_t NetworkPortOf(const std::filesystem::path& project) {
    uint16_t port = 0;
    VisitNetworkServices(project, [&](const std::filesystem::path&, const std::string& s) {
        const size_t at = s.find("Port=\"");
        if (at != std::string::npos) port = static_cast<uint16_t>(std::stoul(s.substr(at + 6)));
        return port != 0;
    });
    return port;
}

// A copied client project asks the server at `to` where its files named
// `from`.
inline void RedirectServerPort(const std::filesystem::path& project, const std::string& to,
                               const std::string& from = "12233") {
    for (const auto& e : std::filesystem::recursive_directory_iterator(project)) {
        if (!e.is_regular_file() || e.path().filename().string().find(".hmi") == std::string::npos) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::string s = text.str();
        bool changed = false;
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
            changed = true;
        }
        if (changed) std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << s;
    }
}

}  // namespace testutil
