// A real serial port of this computer ("COMn:" mapped to a tty device) as
// a device object: the serial I/O control requests on termios and the
// modem-control ioctls, reads and writes with the platform's time-out rules.
#pragma once

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"

#include <atomic>
#include <mutex>
#include <string>

namespace plat {

class SerialPort final : public DeviceObject {
public:
    // Null with the last error set when the device cannot be opened.
    static std::shared_ptr<SerialPort> Open(const std::string& devicePath, DWORD access, DWORD share);
    ~SerialPort() override;

    DWORD Read(void* buffer, DWORD count) override;
    DWORD Write(const void* buffer, DWORD count) override;
    BOOL IoControl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) override;

private:
    explicit SerialPort(int fd) : m_fd(fd) {}
    bool ApplyDcb(const DCB& dcb);
    bool ModemLine(int bits, bool on);
    DWORD ModemStatus();
    bool WaitOnMask(DWORD* events);

    int m_fd;
    std::mutex m_lock;  // guards m_dcb, m_timeouts, m_waitMask
    DCB m_dcb{};
    COMMTIMEOUTS m_timeouts{};
    DWORD m_waitMask = 0;
    std::atomic<unsigned> m_maskGeneration{0};
    std::atomic<unsigned> m_abortReads{0};
    std::atomic<unsigned> m_abortWrites{0};
    std::atomic<bool> m_wroteSinceEmpty{false};
};

}  // namespace plat
