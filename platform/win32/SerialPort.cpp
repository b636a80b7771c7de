// Real serial ports through termios. Pseudo-terminals have no modem lines
// and no break: on them the line requests succeed and change nothing, and
// the modem status reads 0.
#include "platform/platform.h"

#include "platform/win32/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

// The termios code of a speed need not equal the speed itself, so rates are translated through
// this pair and never passed on as plain numbers.
struct SpeedEntry {
    DWORD baud;
    speed_t code;
};
const SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000},
};

// Matches exactly and does not round to a near rate: 9600 gives B9600, but 14400 is not in the
// table, so the result is false, *code stays unset and ApplyDcb refuses the settings.
bool SpeedCode(DWORD baud, speed_t* code) {
    for (const auto& e : kSpeeds)
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    return false;
}

// A speed outside the table reads as 0, a rate that SpeedCode does not take back.
DWORD BaudOf(speed_t code) {
    for (const auto& e : kSpeeds)
        if (e.code == code) return e.baud;
    return 0;
}

// A device without modem-control lines answers these.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now 0x00000010
// give 0x20, that is 32 ms.
DWORD Elapsed(DWORD start) { return GetTickCount() - start; }

// A signal restarts the wait with its full length. Read and Write can bear that because they
// measure their limits with GetTickCount instead of adding up these waits.
int PollFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

}  // namespace

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& devicePath, DWORD access, DWORD share) {
    // O_NONBLOCK keeps the open from waiting for a carrier and makes read and write return at
    // once, which leaves all waiting to PollFor and the time-out rules. O_NOCTTY stops the port
    // from becoming the controlling terminal of the process.
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    termios tio{};
    // This fails for anything that is not a terminal, so a path to an ordinary file is reported as
    // a missing port.
    if (tcgetattr(fd, &tio) != 0) {
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // A share mode of 0 asks for exclusive use. Only EBUSY refuses the open; a device that cannot
    // do TIOCEXCL for another reason is still opened.
    if (share == 0 && ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the carrier line, so a cable without it neither blocks nor hangs up the port;
    // CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at 0 the driver adds no waiting of its own, and a read that finds nothing may
    // return 0. Read therefore takes 0 as "nothing yet", not as the end of the data.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    // The new object owns the descriptor from here on and its destructor closes it; the error
    // paths above have to close it themselves.
    std::shared_ptr<SerialPort> port(new SerialPort(fd));
    DCB& d = port->m_dcb;
    d.DCBlength = sizeof(DCB);
    // The speed is the one the device already had, since raw mode does not change it.
    d.BaudRate = BaudOf(cfgetospeed(&tio));
    d.fBinary = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.XonLim = 512;
    d.XoffLim = 128;
    return port;
}

SerialPort::~SerialPort() {
    if (m_fd >= 0) close(m_fd);
}

// Called with m_lock held by the set-DCB request, so neither this nor the ModemLine it calls may
// take that lock. Speed, size, parity and stop bits are checked before anything is changed.
bool SerialPort::ApplyDcb(const DCB& dcb) {
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) return false;
    speed_t speed;
    if (!SpeedCode(dcb.BaudRate, &speed) || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // The fields are cleared first because the lines below only add bits; CSIZE spans several
    // bits, and an old size mixed with a new one would give a wrong size.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // The check above limits ByteSize to 5 through 8, so the index stays in range: 7 gives index
    // 2, CS7.
    tio.c_cflag |= sizes[dcb.ByteSize - 5];
    // CMSPAR turns odd and even parity into a fixed bit: with PARODD it is mark, without it space.
    switch (dcb.Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // termios knows one and two stop bits; one and a half is two.
    if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
    // CRTSCTS is a single switch for both directions, so asking for either CTS or RTS flow control
    // turns on both.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // IXON makes this side stop sending when the peer asks; IXOFF makes it ask the peer to stop
    // when its own input fills up.
    if (dcb.fOutX) tio.c_iflag |= IXON;
    if (dcb.fInX) tio.c_iflag |= IXOFF;
    if (dcb.fParity) tio.c_iflag |= INPCK;
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // A line under handshake control is left alone here, as setting it by hand would work against
    // the flow control.
    if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE) ModemLine(TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb.fRtsControl == RTS_CONTROL_DISABLE || dcb.fRtsControl == RTS_CONTROL_ENABLE)
        ModemLine(TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    return true;
}

// TIOCMBIS and TIOCMBIC touch only the lines named in bits, so DTR and RTS can be switched
// independently.
bool SerialPort::ModemLine(int bits, bool on) {
    if (ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    if (NoModemLines(errno)) return true;
    SetLastErrorFromErrno(errno);
    return false;
}

DWORD SerialPort::ModemStatus() {
    int bits = 0;
    if (ioctl(m_fd, TIOCMGET, &bits) != 0) return 0;
    DWORD s = 0;
    if (bits & TIOCM_CTS) s |= MS_CTS_ON;
    if (bits & TIOCM_DSR) s |= MS_DSR_ON;
    if (bits & TIOCM_RI) s |= MS_RING_ON;
    if (bits & TIOCM_CD) s |= MS_RLSD_ON;
    return s;
}

DWORD SerialPort::Read(void* buffer, DWORD count) {
    COMMTIMEOUTS t;
    {
        // The limits are copied and the lock is released before any waiting. A request that sets
        // new time-outs is not held up by a long read, and applies from the next one.
        std::lock_guard<std::mutex> guard(m_lock);
        t = m_timeouts;
    }
    // A purge raises the counter, and a read that sees it differ from its own mark stops. With a
    // counter nobody has to reset a flag, and several waiting reads can all notice the same purge.
    const unsigned abortMark = m_abortReads.load();
    BYTE* p = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    // The platform's rules: interval MAXDWORD with multiplier and constant 0
    // answers at once; with multiplier MAXDWORD the constant is the wait for
    // the first byte; otherwise the total limit is multiplier x count +
    // constant (0: none) and the interval limits the gap between bytes.
    const bool immediate =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD;
    // With multiplier 2, count 100 and constant 50 the limit is 250 ms. After 230 ms the next wait
    // is 20 ms; if the interval is 10 ms and the last byte came 4 ms ago, it shrinks to 6 ms.
    DWORD total =
        firstByte ? t.ReadTotalTimeoutConstant : t.ReadTotalTimeoutMultiplier * count + t.ReadTotalTimeoutConstant;
    const DWORD interval = (immediate || firstByte) ? 0 : t.ReadIntervalTimeout;
    const DWORD start = GetTickCount();
    DWORD lastByte = start;
    while (done < count) {
        ssize_t n = read(m_fd, p + done, count - done);
        if (n > 0) {
            done += DWORD(n);
            lastByte = GetTickCount();
            // One successful read is enough in this mode, so the call may return fewer bytes than
            // asked for, without waiting for the rest.
            if (firstByte) break;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Bytes already received are handed over as a success; a lasting error shows up again
            // on the next call.
            if (done) break;
            SetLastErrorFromErrno(errno);
            return DWORD(-1);
        }
        // Checked only when no data is ready, so an immediate read first takes everything that is
        // waiting, up to count.
        if (immediate || m_abortReads.load() != abortMark) break;
        // Waiting in slices of 50 ms lets the loop notice a purge even when no time limit is set.
        int wait = 50;
        if (total) {
            const DWORD spent = Elapsed(start);
            if (spent >= total) break;
            wait = int(std::min<DWORD>(total - spent, 50));
        }
        // The gap is measured only once a byte has come; the wait for the first byte is bounded by
        // the total limit alone.
        if (interval && done) {
            const DWORD gap = Elapsed(lastByte);
            if (gap >= interval) break;
            wait = std::min(wait, int(interval - gap));
        }
        PollFor(m_fd, POLLIN, wait);
    }
    return done;
}

DWORD SerialPort::Write(const void* buffer, DWORD count) {
    COMMTIMEOUTS t;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        t = m_timeouts;
    }
    const unsigned abortMark = m_abortWrites.load();
    const DWORD total = t.WriteTotalTimeoutMultiplier * count + t.WriteTotalTimeoutConstant;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    DWORD done = 0;
    const DWORD start = GetTickCount();
    while (done < count) {
        ssize_t n = write(m_fd, p + done, count - done);
        if (n > 0) {
            done += DWORD(n);
            // Arms EV_TXEMPTY, which WaitOnMask reports once the output queue has drained.
            m_wroteSinceEmpty = true;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return done ? done : DWORD(-1);
        }
        // A time-out or purge is not an error: the count written so far is returned, possibly 0. A
        // total of 0 means no limit.
        if (m_abortWrites.load() != abortMark || (total && Elapsed(start) >= total)) break;
        PollFor(m_fd, POLLOUT, 50);
    }
    return done;
}

bool SerialPort::WaitOnMask(DWORD* events) {
    const unsigned generation = m_maskGeneration.load();
    // The starting state of the lines, so that only changes during this wait count as events.
    DWORD lastModem = ModemStatus();
    for (;;) {
        DWORD mask;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            mask = m_waitMask;
        }
        // Setting a mask ends a running wait with no events. The setter changes mask and
        // generation under one lock, and the mask is read first here, so a new mask is never used
        // with the old generation.
        if (m_maskGeneration.load() != generation) {
            *events = 0;
            return true;
        }
        DWORD seen = 0;
        int waiting = 0;
        if (ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0) seen |= EV_RXCHAR;
        const DWORD modem = ModemStatus();
        const DWORD changed = modem ^ lastModem;
        lastModem = modem;
        if (changed & MS_CTS_ON) seen |= EV_CTS;
        if (changed & MS_DSR_ON) seen |= EV_DSR;
        if (changed & MS_RLSD_ON) seen |= EV_RLSD;
        // Ring counts only when the line goes on, while the other lines report both directions.
        if (changed & modem & MS_RING_ON) seen |= EV_RING;
        int queued = 0;
        if (m_wroteSinceEmpty && ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued == 0) {
            m_wroteSinceEmpty = false;
            seen |= EV_TXEMPTY;
        }
        if (seen & mask) {
            *events = seen & mask;
            return true;
        }
        // Without EV_RXCHAR in the mask POLLIN is not requested, or unread bytes would end each
        // wait at once and the loop would spin. Line changes and an emptied queue are found by
        // looking again every 20 ms.
        PollFor(m_fd, (mask & EV_RXCHAR) ? POLLIN : 0, 20);
    }
}

BOOL SerialPort::IoControl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    if (returned) *returned = 0;
    auto needIn = [&](DWORD n) { return in && inLength >= n; };
    auto needOut = [&](DWORD n) { return out && outLength >= n; };
    // Copies without checking, so each case has to call needOut with the same size first.
    auto give = [&](const void* data, DWORD n) {
        std::memcpy(out, data, n);
        if (returned) *returned = n;
        return TRUE;
    };
    auto bad = [] {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    };
    switch (code) {
    case IOCTL_SERIAL_SET_BREAK_ON: return ioctl(m_fd, TIOCSBRK) == 0 || NoModemLines(errno);
    case IOCTL_SERIAL_SET_BREAK_OFF: return ioctl(m_fd, TIOCCBRK) == 0 || NoModemLines(errno);
    case IOCTL_SERIAL_SET_DTR: return ModemLine(TIOCM_DTR, true);
    case IOCTL_SERIAL_CLR_DTR: return ModemLine(TIOCM_DTR, false);
    case IOCTL_SERIAL_SET_RTS: return ModemLine(TIOCM_RTS, true);
    case IOCTL_SERIAL_CLR_RTS: return ModemLine(TIOCM_RTS, false);
    case IOCTL_SERIAL_SET_XOFF: return tcflow(m_fd, TCOOFF) == 0 || NoModemLines(errno);
    case IOCTL_SERIAL_SET_XON: return tcflow(m_fd, TCOON) == 0 || NoModemLines(errno);
    case IOCTL_SERIAL_GET_WAIT_MASK: {
        if (!needOut(4)) return bad();
        std::lock_guard<std::mutex> guard(m_lock);
        return give(&m_waitMask, 4);
    }
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        if (!needIn(4)) return bad();
        std::lock_guard<std::mutex> guard(m_lock);
        std::memcpy(&m_waitMask, in, 4);
        ++m_maskGeneration;
        return TRUE;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
        if (!needOut(4)) return bad();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // An empty mask could match no event. The guard ends with this block because
            // WaitOnMask takes the same lock, which is not recursive.
            if (!m_waitMask) return bad();
        }
        DWORD events = 0;
        WaitOnMask(&events);
        return give(&events, 4);
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        if (!needOut(sizeof(SERIAL_DEV_STATUS))) return bad();
        SERIAL_DEV_STATUS s{};
        int n = 0;
        if (ioctl(m_fd, FIONREAD, &n) == 0) s.ComStat.cbInQue = DWORD(n);
        n = 0;
        if (ioctl(m_fd, TIOCOUTQ, &n) == 0) s.ComStat.cbOutQue = DWORD(n);
        return give(&s, sizeof s);
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
        if (!needOut(4)) return bad();
        const DWORD s = ModemStatus();
        return give(&s, 4);
    }
    case IOCTL_SERIAL_GET_PROPERTIES: {
        if (!needOut(sizeof(COMMPROP))) return bad();
        COMMPROP p{};
        p.wPacketLength = sizeof(COMMPROP);
        p.wPacketVersion = 2;
        p.dwServiceMask = 1;
        p.dwMaxBaud = 0x10000000;  // user-settable
        p.dwProvSubType = 1;  // RS-232
        p.dwProvCapabilities = 0x1FF;
        p.dwSettableParams = 0x7F;
        p.dwSettableBaud = 0x1007FFFB;
        p.wSettableData = 0x0F;
        p.wSettableStopParity = 0x1F05;
        return give(&p, sizeof p);
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        if (!needIn(sizeof(COMMTIMEOUTS))) return bad();
        std::lock_guard<std::mutex> guard(m_lock);
        std::memcpy(&m_timeouts, in, sizeof m_timeouts);
        return TRUE;
    }
    case IOCTL_SERIAL_GET_TIMEOUTS: {
        if (!needOut(sizeof(COMMTIMEOUTS))) return bad();
        std::lock_guard<std::mutex> guard(m_lock);
        return give(&m_timeouts, sizeof m_timeouts);
    }
    case IOCTL_SERIAL_PURGE: {
        if (!needIn(4)) return bad();
        DWORD flags;
        std::memcpy(&flags, in, 4);
        // Clearing drops bytes queued in the driver, while aborting ends calls that are waiting in
        // Read or Write; the flags can be combined.
        if (flags & PURGE_RXCLEAR) tcflush(m_fd, TCIFLUSH);
        if (flags & PURGE_TXCLEAR) tcflush(m_fd, TCOFLUSH);
        if (flags & PURGE_RXABORT) ++m_abortReads;
        if (flags & PURGE_TXABORT) ++m_abortWrites;
        return TRUE;
    }
    case IOCTL_SERIAL_SET_QUEUE_SIZE: return needIn(8) ? TRUE : bad();
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
        if (!needIn(1)) return bad();
        return write(m_fd, in, 1) == 1;
    case IOCTL_SERIAL_GET_DCB: {
        if (!needOut(sizeof(DCB))) return bad();
        std::lock_guard<std::mutex> guard(m_lock);
        return give(&m_dcb, sizeof m_dcb);
    }
    case IOCTL_SERIAL_SET_DCB: {
        if (!needIn(sizeof(DCB))) return bad();
        DCB d;
        std::memcpy(&d, in, sizeof d);
        std::lock_guard<std::mutex> guard(m_lock);
        // The lock spans both steps, so a reader of the DCB never sees one that differs from the
        // settings in progress. Refused settings leave m_dcb as it was.
        if (!ApplyDcb(d)) return FALSE;
        m_dcb = d;
        m_dcb.DCBlength = sizeof(DCB);
        return TRUE;
    }
    case IOCTL_SERIAL_ENABLE_IR:
    case IOCTL_SERIAL_DISABLE_IR: return TRUE;
    default: return bad();
    }
}

}  // namespace plat
