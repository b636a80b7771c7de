// The running (not ended) process of a program name whose parent is the
// given one, read from /proc: how a test finds the helper program that the
// code under test started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testproc {

// 0 when there is none.
// The state letter of a process ('T' stopped, 'Z' ended, not reaped); 0
// when it cannot be read.
inline char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

inline pid_t ChildNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The name is in parentheses and may hold spaces and parentheses itself.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (line.substr(open + 1, close - open - 1) == name && ppid == parent && state != 'Z')
            return pid_t(std::stol(id));
    }
    return 0;
}

}  // namespace testproc
