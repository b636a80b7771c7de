// The Durvel tests' outside world: the registry keys of a port instance,
// plain POSIX sockets as network peers, and Python programs (python3-serial),
// ser2net and socat run as child processes.
#pragma once

#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/common/LoopbackSockets.h"
#include "tests/common/WaitUntil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace durveltest {

using Values = std::map<std::u16string, std::variant<DWORD, std::u16string>>;

inline void WriteKey(const std::u16string& key, const Values& values) {
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    for (const auto& [name, v] : values) {
        if (auto* d = std::get_if<DWORD>(&v)) {
            RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(d), 4);
        } else {
            const auto& s = std::get<std::u16string>(v);
            RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                           DWORD((s.size() + 1) * 2));
        }
    }
    RegCloseKey(k);
}

// The configuration key and an active key naming it; the active key's path.
inline std::u16string Instance(const Values& values) {
    Values all = values;
    all.emplace(u"DeviceArrayIndex", DWORD(0));
    WriteKey(u"Drivers\\BuiltIn\\Durvel", all);
    WriteKey(u"Drivers\\Active\\90", {{u"Key", std::u16string(u"Drivers\\BuiltIn\\Durvel")}});
    return u"Drivers\\Active\\90";
}

using testutil::ConnectTo;
using testutil::FreePort;

inline int ListenOn(WORD port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 5);
    return s;
}

inline int AcceptWithin(int listener, DWORD ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, int(ms)) != 1) return -1;
    return accept(listener, nullptr, nullptr);
}

// Reads until `count` bytes came or the time is up.
inline std::string ReceiveSome(int fd, size_t count, DWORD ms) {
    std::string out;
    const DWORD start = GetTickCount();
    while (out.size() < count && GetTickCount() - start < ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) != 1) continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

inline bool PeerClosed(int fd, DWORD ms) {
    return testutil::WaitUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 1) return false;
            char c;
            return recv(fd, &c, 1, MSG_PEEK) == 0;
        },
        ms);
}

// A child process with its output in a file; ended (SIGTERM) and reaped by
// the destructor.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& output) : m_output(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    int Wait(DWORD ms) {
        int status = 0;
        if (m_pid <= 0) return -1;
        const bool ended = testutil::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, ms);
        if (!ended) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (Wait(3000) == -1 && m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    std::string Output() const {
        std::ifstream in(m_output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    pid_t m_pid = -1;
    std::string m_output;
};

// A Python program of python3-serial, run with the system interpreter.
inline std::vector<std::string> Python(const std::string& file) { return {"/usr/bin/python3", file}; }

inline bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

// A far serial device behind ser2net: socat joins two pseudo-terminals,
// ser2net serves one of them as an RFC 2217 server on `port`, and the test
// is the device on the other. ser2net can be stopped and started again on
// the same port, as a peer that goes away and comes back.
class FarDevice {
public:
    FarDevice(const std::string& folder, WORD port) : m_folder(folder), m_port(port) {
        const std::string served = folder + "/far-served", end = folder + "/far-end";
        m_socat = std::make_unique<Child>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + served, "pty,raw,echo=0,link=" + end},
            folder + "/socat.out");
        if (!testutil::WaitUntil([&] { return access(served.c_str(), F_OK) == 0 && access(end.c_str(), F_OK) == 0; },
                                 5000))
            return;
        m_fd = open(end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_config = folder + "/ser2net.yaml";
        std::ofstream(m_config) << "connection: &far\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << port
                                << "\n  connector: serialdev," << served << ",9600n81,local\n";
    }
    ~FarDevice() {
        m_ser2net.reset();
        if (m_fd >= 0) close(m_fd);
    }
    bool Ready() const { return m_fd >= 0; }
    // Starts ser2net and waits until it takes connections.
    bool StartServer() {
        m_ser2net = std::make_unique<Child>(
            std::vector<std::string>{"ser2net", "-d", "-n", "-c", m_config, "-P", m_folder + "/ser2net.pid"},
            m_folder + "/ser2net.out");
        return testutil::WaitUntil(
            [&] {
                const int fd = ConnectTo(m_port, 100);
                if (fd < 0) return false;
                close(fd);
                return true;
            },
            5000);
    }
    void StopServer() { m_ser2net.reset(); }
    std::string ServerOutput() const { return m_ser2net ? m_ser2net->Output() : std::string(); }
    // What the device received within the time, up to `count` bytes.
    std::string Receive(size_t count, DWORD ms) {
        std::string out;
        testutil::WaitUntil(
            [&] {
                char buf[4096];
                ssize_t n;
                while (out.size() < count && (n = read(m_fd, buf, std::min(sizeof buf, count - out.size()))) > 0)
                    out.append(buf, size_t(n));
                return out.size() >= count;
            },
            ms);
        return out;
    }
    // Writes all of `data`, waiting while the terminal is full; false when
    // `ms` passed first.
    bool Send(const std::string& data, DWORD ms) {
        size_t done = 0;
        return testutil::WaitUntil(
            [&] {
                ssize_t n;
                while (done < data.size() && (n = write(m_fd, data.data() + done, data.size() - done)) > 0)
                    done += size_t(n);
                return done == data.size();
            },
            ms, 1);
    }

private:
    std::string m_folder, m_config;
    WORD m_port;
    int m_fd = -1;
    std::unique_ptr<Child> m_socat, m_ser2net;
};

}  // namespace durveltest
