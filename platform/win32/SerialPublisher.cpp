// The pseudo-terminal of a published port and its two pump threads.
#include "platform/platform.h"

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "platform/win32/SerialPublisher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

// Shared by the owner and both pump threads, which hold a plain pointer to it, so it has to
// outlive them. The applied settings are used by the inbound thread alone and need no lock.
struct SerialPublisher::State {
    std::u16string name;
    std::string link;
    int master = -1;
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards port
    std::shared_ptr<DeviceObject> port;
    HANDLE inbound = nullptr;
    HANDLE outbound = nullptr;
    termios applied{};
    bool haveApplied = false;
};

namespace {

// A speed not listed gives 0, and ApplyTermios then keeps the port's present rate.
DWORD BaudOfSpeed(speed_t s) {
    static const struct {
        speed_t code;
        DWORD baud;
    } table[] = {{B300, 300},       {B600, 600},       {B1200, 1200},    {B2400, 2400},   {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},  {B57600, 57600}, {B115200, 115200},
                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& e : table)
        if (e.code == s) return e.baud;
    return 0;
}

// Only what can be passed on to the port is compared for input flags; a change in, say, newline
// translation does not cause a new request.
bool SameLine(const termios& a, const termios& b) {
    return cfgetospeed(&a) == cfgetospeed(&b) && a.c_cflag == b.c_cflag &&
           (a.c_iflag & (IXON | IXOFF)) == (b.c_iflag & (IXON | IXOFF));
}

// The program's termios as a settings request on the port.
void ApplyTermios(SerialPublisher::State& s, DeviceObject& port) {
    termios now{};
    if (tcgetattr(s.master, &now) != 0) return;  // the master reads the slave's settings
    // The inbound loop comes here on every pass, so without this test the port would be set again
    // many times a second.
    if (s.haveApplied && SameLine(now, s.applied)) return;
    s.applied = now;
    s.haveApplied = true;
    DCB dcb{};
    DWORD returned = 0;
    // Starting from the port's own DCB keeps the fields that are not derived from termios here,
    // such as the XON and XOFF characters.
    if (!port.IoControl(IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &returned)) return;
    if (const DWORD baud = BaudOfSpeed(cfgetospeed(&now))) dcb.BaudRate = baud;
    switch (now.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    // PARODD matters only with PARENB. A program that sets 7 bits, PARENB alone and no CSTOPB
    // gives ByteSize 7, EVENPARITY and ONESTOPBIT.
    dcb.Parity = !(now.c_cflag & PARENB) ? NOPARITY : (now.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.StopBits = (now.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    const bool hardware = now.c_cflag & CRTSCTS;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = (now.c_iflag & IXON) != 0;
    dcb.fInX = (now.c_iflag & IXOFF) != 0;
    port.IoControl(IOCTL_SERIAL_SET_DCB, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, nullptr, 0, &returned);
}

// Hands out a counted reference, so the caller can use the device without holding the lock and it
// stays alive even if the inbound thread drops it meanwhile.
std::shared_ptr<DeviceObject> CurrentPort(SerialPublisher::State& s) {
    std::lock_guard<std::mutex> guard(s.lock);
    return s.port;
}

// Program to port; opens the port while the slave is held and closes it
// when the program lets go.
DWORD WINAPI Inbound(LPVOID parameter) {
    auto& s = *static_cast<SerialPublisher::State*>(parameter);
    SetThreadName("ptypub-in");
    BYTE buffer[4096];
    while (!s.stop) {
        pollfd p{s.master, POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) break;
        // A hang-up on the master means that no program has the slave open.
        if (p.revents & POLLHUP) {
            std::shared_ptr<DeviceObject> gone;
            {
                std::lock_guard<std::mutex> guard(s.lock);
                // Swapping takes the reference out under the lock but releases it after the lock
                // is gone, so closing the device does not hold up the outbound thread. Clearing
                // haveApplied makes the next session send its settings even if they are the same.
                gone.swap(s.port);
                s.haveApplied = false;
            }
            gone.reset();
            // While the hang-up lasts, poll returns at once; the pause keeps the loop from
            // spinning.
            Sleep(50);
            continue;
        }
        auto port = CurrentPort(s);
        if (!port) {
            port = OpenStreamDevice(s.name, GENERIC_READ | GENERIC_WRITE, 0);
            // The program's bytes are not read until the port opens, so they wait in the
            // pseudo-terminal between attempts.
            if (!port) {
                Sleep(100);
                continue;
            }
            // This selects the first-byte rule: a read returns as soon as something arrives, or
            // empty after 50 ms, so the outbound thread regularly gets to check stop.
            COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 50, 0, 0};
            DWORD returned = 0;
            port->IoControl(IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&t), sizeof t, nullptr, 0, &returned);
            std::lock_guard<std::mutex> guard(s.lock);
            // Published only after the time-outs are set, so the outbound thread does not start
            // reading under the device's earlier limits.
            s.port = port;
        }
        // Settings go first, so the bytes read in this pass are sent with the line as the program
        // has now set it.
        ApplyTermios(s, *port);
        if (p.revents & POLLIN) {
            const ssize_t n = read(s.master, buffer, sizeof buffer);
            for (ssize_t done = 0; n > 0 && done < n && !s.stop;) {
                const DWORD w = port->Write(buffer + done, DWORD(n - done));
                if (w == DWORD(-1) || w == 0) break;
                done += w;
            }
        }
    }
    return 0;
}

// Port to program.
DWORD WINAPI Outbound(LPVOID parameter) {
    auto& s = *static_cast<SerialPublisher::State*>(parameter);
    SetThreadName("ptypub-out");
    BYTE buffer[4096];
    while (!s.stop) {
        auto port = CurrentPort(s);
        if (!port) {
            Sleep(20);
            continue;
        }
        const DWORD n = port->Read(buffer, sizeof buffer);
        // A failing port would return at once every time; the pause limits how often it is tried.
        if (n == DWORD(-1)) {
            Sleep(20);
            continue;
        }
        for (DWORD done = 0; done < n && !s.stop;) {
            const ssize_t w = write(s.master, buffer + done, n - done);
            if (w > 0) {
                done += DWORD(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) break;  // the program let go
            // The master does not block, so a full buffer is waited out in 50 ms slices, with stop
            // checked between them.
            pollfd p{s.master, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<SerialPublisher> SerialPublisher::Start(const std::u16string& deviceName, const std::string& link) {
    auto state = std::make_unique<State>();
    state->name = deviceName;
    state->link = link;
    state->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (state->master < 0 || grantpt(state->master) != 0 || unlockpt(state->master) != 0) {
        if (state->master >= 0) close(state->master);
        return nullptr;
    }
    const char* slave = ptsname(state->master);
    // Raw from the start, so a program that opens the slave sees bytes as
    // they are; the settings stay with the pair while the master is open.
    int fd = slave ? open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    // Closing the slave again leaves the master hung up until a program opens it, which is the
    // sign the inbound thread goes by.
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        tcsetattr(fd, TCSANOW, &tio);
        close(fd);
    }
    struct stat st;
    // Only a symbolic link, such as one left by an earlier run, is replaced. Anything else at that
    // path stays, and symlink then fails, so the result is null.
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    if (!slave || symlink(slave, link.c_str()) != 0) {
        close(state->master);
        return nullptr;
    }
    // The threads get the address of the heap object, which does not change when its ownership
    // moves into the publisher below.
    state->inbound = CreateThread(nullptr, 0, Inbound, state.get(), 0, nullptr);
    state->outbound = CreateThread(nullptr, 0, Outbound, state.get(), 0, nullptr);
    return std::unique_ptr<SerialPublisher>(new SerialPublisher(std::move(state)));
}

SerialPublisher::SerialPublisher(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SerialPublisher::~SerialPublisher() {
    m_state->stop = true;
    // The threads use the master and the state, so they are waited for, up to 5 seconds each,
    // before either is released. A thread that was never created has a null handle and is skipped.
    for (HANDLE h : {m_state->inbound, m_state->outbound})
        if (h) {
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    m_state->port.reset();
    // The link goes before the master is closed, so the name does not lead to a dead terminal.
    unlink(m_state->link.c_str());
    close(m_state->master);
}

}  // namespace plat
