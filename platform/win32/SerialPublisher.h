// Publishes a serial port of the device manager to the other programs of
// this computer: a pseudo-terminal whose slave a stable link names. While a
// program holds the slave open, the port is open for it; bytes go both ways,
// and the line settings it makes with termios reach the port as settings
// requests. Pseudo-terminals report the baud rate, stop bits and flow control;
// they force 8 data bits without parity and have no modem lines, so those
// cannot be passed on.
#pragma once

#include "platform/win32/Types.h"

#include <memory>
#include <string>

namespace plat {

class DeviceObject;
// Opens a registered stream driver without a handle (for the publisher).
std::shared_ptr<DeviceObject> OpenStreamDevice(std::u16string_view name, DWORD access, DWORD share);

class SerialPublisher {
public:
    // Null when the pseudo-terminal or the link cannot be made.
    static std::unique_ptr<SerialPublisher> Start(const std::u16string& deviceName, const std::string& link);
    ~SerialPublisher();
    SerialPublisher(const SerialPublisher&) = delete;
    SerialPublisher& operator=(const SerialPublisher&) = delete;

    struct State;

private:
    explicit SerialPublisher(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace plat
