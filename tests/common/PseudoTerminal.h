// A pseudo-terminal pair in place of a serial device: the slave, in raw
// mode, is what a "COMn:" name opens (mapped under
// HKEY_LOCAL_MACHINE\Drivers\SerialPorts); the test reads and writes the
// master, which does not block.
#pragma once

#include "platform/platform.h"

#include "platform/win32/Registry.h"
#include "platform/win32/Unicode.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace testutil {

// Maps a port name ("COM7:") to a device path of this computer; an empty
// path takes the mapping away.
inline void MapSerialPort(const char16_t* port, const std::string& device) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    if (device.empty()) {
        RegDeleteValueW(key, port);
    } else {
        const std::u16string value = plat::FromUtf8(device);
        RegSetValueExW(key, port, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * 2));
    }
    RegCloseKey(key);
}

class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        m_slaveName = name;
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal() {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Master() const { return m_master; }
    int Slave() const { return m_slave; }
    const std::string& SlaveName() const { return m_slaveName; }
    void MapPort(const char16_t* port) const { MapSerialPort(port, m_slaveName); }

    // Everything the master has read, once the text has come or the time is
    // up.
    const std::string& ReadUntil(const std::string& text, DWORD timeoutMs = 10000) {
        WaitUntil(
            [&] {
                char buffer[256];
                const ssize_t n = read(m_master, buffer, sizeof buffer);
                if (n > 0) m_read.append(buffer, size_t(n));
                return m_read.find(text) != std::string::npos;
            },
            timeoutMs);
        return m_read;
    }
    void ClearRead() { m_read.clear(); }

private:
    int m_master = -1, m_slave = -1;
    std::string m_slaveName, m_read;
};

}  // namespace testutil
