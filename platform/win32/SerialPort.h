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
    explicit SerialPort(int fd) : fd_(fd) {}
    bool ApplyDcb(const DCB& dcb);
    bool ModemLine(int bits, bool on);
    DWORD ModemStatus();
    bool WaitOnMask(DWORD* events);

    int fd_;
    std::mutex lock_;  // guards dcb_, timeouts_, waitMask_
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    DWORD waitMask_ = 0;
    std::atomic<unsigned> maskGeneration_{0};
    std::atomic<unsigned> abortReads_{0};
    std::atomic<unsigned> abortWrites_{0};
    std::atomic<bool> wroteSinceEmpty_{false};
};

}  // namespace plat
