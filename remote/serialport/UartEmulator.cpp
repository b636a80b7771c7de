// The emulated UART.
#include "platform/platform.h"

#include "remote/serialport/LineBridge.h"
#include "remote/serialport/NetLink.h"
#include "remote/serialport/PortDevice.h"
#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/UartEmulator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Pending causes.
constexpr BYTE kPendingRx = 0x02, kPendingTx = 0x04, kPendingModem = 0x10, kIdle = 0x01;
// Modem status: states in the high nibble, changes in the low one.
constexpr BYTE kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
constexpr BYTE kCtsChanged = 0x01, kDsrChanged = 0x02, kRiEnded = 0x04, kDcdChanged = 0x08;
}  // namespace

UartEmulator::UartEmulator() {
    transmitterEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    captureDrained_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    windowEmptied_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

UartEmulator::~UartEmulator() {
    for (HANDLE h : {transmitterEvent_, captureDrained_, windowEmptied_, monitorEvent_})
        if (h) CloseHandle(h);
}

bool UartEmulator::Init(const std::u16string& configKey, PortDevice* port) {
    DWORD index = 0;
    if (plat::RegGetDword(HKEY_LOCAL_MACHINE, configKey.c_str(), u"DeviceArrayIndex", &index) != ERROR_SUCCESS)
        return false;
    properties_.wPacketLength = 0xFFFF;
    properties_.wPacketVersion = 0xFFFF;
    properties_.dwServiceMask = 1;
    properties_.dwMaxTxQueue = 16;
    properties_.dwMaxRxQueue = 16;
    properties_.dwMaxBaud = 0x20000;
    properties_.dwProvSubType = 1;
    properties_.dwProvCapabilities = 0x1FF;
    properties_.dwSettableParams = 0x7F;
    properties_.dwSettableBaud = 0x1007FFFB;
    properties_.wSettableData = 15;
    properties_.wSettableStopParity = 0x1F05;
    port_ = port;
    ResetRegisters();
    return true;
}

void UartEmulator::Event(DWORD events) {
    if (port_ && events) port_->EvaluateEvents(events);
}

void UartEmulator::ReportLine() {
    DWORD events = 0;
    if (lineStatus_ & 0x02) errors_ |= CE_OVERRUN;
    if (lineStatus_ & 0x04) errors_ |= CE_RXPARITY;
    if (lineStatus_ & 0x08) errors_ |= CE_FRAME;
    if (lineStatus_ & 0x0E) events |= EV_ERR;
    if (lineStatus_ & 0x10) events |= EV_BREAK;
    lineStatus_ &= BYTE(~0x1E);
    Event(events);
}

void UartEmulator::ReportModem() {
    const BYTE changes = BYTE(modemStatus_.fetch_and(0xF0) & 0x0F);
    DWORD events = 0;
    if (changes & kCtsChanged) events |= EV_CTS;
    if (changes & kDsrChanged) events |= EV_DSR;
    if (changes & kRiEnded) events |= EV_RING;
    if (changes & kDcdChanged) events |= EV_RLSD;
    Event(events);
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    const BYTE m = modemStatus_;
    if (dsrHold_ && (m & kDsr)) {
        dsrHold_ = false;
        restart_ = true;
    }
    if (ctsHold_ && (m & kCts)) {
        ctsHold_ = false;
        restart_ = true;
    }
    if (restart_ && port_) SetEvent(port_->serialEvent);
}

void UartEmulator::ResetRegisters() {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    ReportLine();
    interruptId_ = 1;
    pending_ = kIdle;
    lineStatus_ = 0x20;
    transmitterReady_ = true;
}

bool UartEmulator::Open() {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    modemStatus_ = 0xAA;  // DCD and DSR on, with their change bits
    lineStatus_ = 0;
    interruptId_ = 0;
    pending_ = 0;
    errors_ = 0;
    ctsHold_ = dsrHold_ = restart_ = false;
    ResetEvent(windowEmptied_);
    {
        std::lock_guard<std::mutex> capture(captureLock_);
        captured_ = 0;
    }
    openCount = 1;
    // The applied settings again: a baud rate notifies the bridge.
    if (applied_.BaudRate) Notify(NOTIFY_BAUD);
    ResetRegisters();
    ReportModem();
    return true;
}

void UartEmulator::Close() {
    openCount = 0;
    Notify(0);
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    interruptId_ = 0;
}

int UartEmulator::GetInterruptType() {
    int result = INTR_NONE;
    BYTE p = pending_.load();
    for (;;) {
        BYTE take = 0;
        if (p & kPendingRx)
            take = kPendingRx, result = INTR_RX;
        else if (p & kPendingTx)
            take = kPendingTx, result = INTR_TX;
        else if (p & kPendingModem)
            take = kPendingModem, result = INTR_MODEM;
        if (!take) break;
        if (pending_.compare_exchange_weak(p, BYTE(p & ~take))) break;
        result = INTR_NONE;
    }
    // The identification register is shared with the closing thread.
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    if (result == INTR_NONE) {
        interruptId_ = 1;
        pending_.fetch_or(0);
    }
    if (restart_) {
        restart_ = false;
        result |= INTR_TX;
    }
    return result;
}

DWORD UartEmulator::DeliverReceived(const BYTE* data, DWORD length, bool hold) {
    if (length > kWindow || !port_ || openCount == 0 || bridgeGone_) return 0;
    std::memcpy(window_, data, length);
    windowHold_ = hold;
    windowCount_ = length;
    dataReady_ = true;
    ResetEvent(windowEmptied_);
    pending_.fetch_or(kPendingRx);
    SetEvent(port_->serialEvent);
    // Without hold, bounded: a port that stops distributing does not keep
    // the network thread for ever; what was not taken is reported back.
    for (int round = 0; dataReady_ && (hold || round < 50) && openCount > 0 && !bridgeGone_; ++round)
        WaitForSingleObject(windowEmptied_, 100);
    const DWORD left = dataReady_ ? windowCount_.load() : 0;
    dataReady_ = false;
    windowCount_ = 0;
    return length - left;
}

DWORD UartEmulator::RxInterrupt(BYTE* target, DWORD* count) {
    const DWORD available = windowCount_;
    const DCB& s = applied_;
    const bool dsrOff = !(modemStatus_ & kDsr);
    DWORD out = 0, i = 0;
    bool eventChar = false;
    for (; i < available && out < *count; ++i) {
        const BYTE b = window_[i];
        if (s.fDsrSensitivity && dsrOff) continue;
        if (b == 0 && s.fNull) continue;
        if (s.EvtChar && b == BYTE(s.EvtChar)) eventChar = true;
        target[out++] = b;
    }
    *count = out;
    const DWORD left = available - i;
    if (left) std::memmove(window_, window_ + i, left);
    windowCount_ = left;
    if (!left) dataReady_ = false;
    if (eventChar) Event(EV_RXFLAG);
    return left;
}

DWORD UartEmulator::ReceivableCount(DWORD leastFree) {
    const DWORD available = windowCount_;
    return windowHold_ ? std::min(available, leastFree) : available;
}

void UartEmulator::DeliverDone() {
    if (windowCount_ == 0) dataReady_ = false;
    SetEvent(windowEmptied_);
}

void UartEmulator::ResumeReceive() {
    if (!dataReady_ || windowCount_ == 0 || !port_) return;
    pending_.fetch_or(kPendingRx);
    SetEvent(port_->serialEvent);
}

void UartEmulator::ClearBridge() {
    // A network thread holding bytes for the rings lets them go: the
    // bridge and its link are about to end.
    bridgeGone_ = true;
    SetEvent(windowEmptied_);
    std::lock_guard<std::mutex> transmit(transmitLock_);
    bridge = nullptr;
}

// Called under the transmit lock. The client modes send at once: the count
// sent, 0 while the link is down (reconnecting) or the send failed; -1 for
// the other modes, whose bytes go through the capture buffer.
int UartEmulator::SendToNetwork(const BYTE* data, DWORD length) {
    const DWORD mode = netMode;
    if (!bridge || !endpointVirtual || !((mode & 0x1) || (mode & 0x4))) return -1;
    NetLink* link = bridge->Link();
    if (!link || !link->IsOpen()) return 0;
    return bridge->SendToPeer(data, int(length)) ? int(length) : 0;
}

void UartEmulator::TxInterrupt(const BYTE* source, DWORD* count) {
    if (*count == 0) return;
    const DWORD offered = *count;
    *count = 0;
    PulseEvent(transmitterEvent_);
    {
        // A hold keeps the transmit cause unarmed until the line comes on,
        // so the dispatch thread waits it out instead of spinning.
        std::lock_guard<std::recursive_mutex> guard(registerLock_);
        const BYTE m = modemStatus_;
        if (applied_.fOutxCtsFlow && !(m & kCts)) {
            ctsHold_ = true;
            return;
        }
        if (applied_.fOutxDsrFlow && !(m & kDsr)) {
            dsrHold_ = true;
            return;
        }
    }
    if (!(pending_.load() & kPendingTx)) {
        pending_.fetch_or(kPendingTx);
        if (port_) SetEvent(port_->serialEvent);
    }
    std::lock_guard<std::mutex> transmit(transmitLock_);
    if (!transmitterReady_.exchange(false)) return;
    const DWORD start = GetTickCount();
    const DWORD baud = applied_.BaudRate;
    DWORD lineTime = 0;
    if (baud) {
        const DWORD bits =
            1 + applied_.ByteSize + (applied_.Parity != NOPARITY ? 1 : 0) + (applied_.StopBits == TWOSTOPBITS ? 2 : 1);
        lineTime = DWORD(uint64_t(offered) * bits * 1000 / baud);
    }
    const int sent = SendToNetwork(source, offered);
    if (sent >= 0 || (bridge && !bridge->HasPeer())) {
        // What did not go is not acknowledged: the write ends short.
        *count = DWORD(std::max(sent, 0));
        if (*count < offered && port_) {
            pending_.fetch_and(BYTE(~kPendingTx));
            SetEvent(port_->transmitDone);
        }
    } else {
        DWORD taken = 0;
        for (int round = 0; round < 10; ++round) {
            {
                std::lock_guard<std::mutex> capture(captureLock_);
                taken = std::min(offered, kCapture - captured_);
                std::memcpy(capture_ + captured_, source, taken);
                captured_ += taken;
            }
            if (taken) break;
            // Full: the bridge empties it on the endpoint thread.
            Notify(NOTIFY_CAPTURED);
            if (WaitForSingleObject(captureDrained_, 50) != WAIT_OBJECT_0 && openCount == 0) break;
        }
        *count = taken;
        if (!taken && port_) {
            pending_.fetch_and(BYTE(~kPendingTx));
            SetEvent(port_->transmitDone);
        }
        Notify(NOTIFY_CAPTURED);
    }
    if (baudRateEmulation && lineTime) {
        const DWORD spent = GetTickCount() - start;
        if (spent < lineTime) Sleep(lineTime - spent);
    }
    transmitterReady_ = true;
}

void UartEmulator::ModemInterrupt() { ReportModem(); }
void UartEmulator::LineInterrupt() { ReportLine(); }

void UartEmulator::ClearDtr() {
    dtrState = false;
    Notify(NOTIFY_DTR);
}
void UartEmulator::SetDtr() {
    dtrState = true;
    Notify(NOTIFY_DTR);
}
void UartEmulator::ClearRts() {
    rtsState = false;
    Notify(NOTIFY_RTS);
}
void UartEmulator::SetRts() {
    rtsState = true;
    Notify(NOTIFY_RTS);
}

void UartEmulator::XmitComChar(BYTE) {
    std::lock_guard<std::mutex> transmit(transmitLock_);
    // The character goes nowhere; the transmitter is ready again at once.
    transmitterReady_ = true;
}

DWORD UartEmulator::GetStatus(COMSTAT* status) {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    const DWORD e = errors_;
    errors_ = 0;
    std::memset(status, 0, sizeof *status);
    status->fCtsHold = ctsHold_;
    status->fDsrHold = dsrHold_;
    return e;
}

DWORD UartEmulator::GetModemStatus() {
    ReportModem();
    const BYTE m = modemStatus_;
    DWORD s = 0;
    if (m & kCts) s |= MS_CTS_ON;
    if (m & kDsr) s |= MS_DSR_ON;
    if (m & kRi) s |= MS_RING_ON;
    if (m & kDcd) s |= MS_RLSD_ON;
    return s;
}

void UartEmulator::PurgeComm(DWORD) {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    pending_ = kIdle;
}

bool UartEmulator::SetDCB(const DCB& settings) {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    requested_ = settings;
    if (openCount == 0) {
        applied_ = settings;
        return true;
    }
    if (settings.BaudRate != applied_.BaudRate) Notify(NOTIFY_BAUD);
    const bool lineChanged = settings.ByteSize != applied_.ByteSize || settings.Parity != applied_.Parity ||
                             settings.StopBits != applied_.StopBits;
    const bool valid = settings.ByteSize >= 5 && settings.ByteSize <= 8 && settings.Parity <= SPACEPARITY &&
                       settings.StopBits <= TWOSTOPBITS;
    Notify(lineChanged ? 0x11C : 0x10C);
    if (!valid) return false;
    applied_ = settings;
    return true;
}

void UartEmulator::SetCommTimeouts(const COMMTIMEOUTS& t, bool notify) {
    if (notify) Notify(NOTIFY_TIMEOUTS);
    timeouts = t;
}

DCB UartEmulator::RequestedSettings() {
    std::lock_guard<std::recursive_mutex> guard(registerLock_);
    return requested_;
}

DWORD UartEmulator::TakeCaptured(BYTE* buffer, DWORD size) {
    std::lock_guard<std::mutex> capture(captureLock_);
    const DWORD n = std::min(size, captured_);
    std::memcpy(buffer, capture_, n);
    std::memmove(capture_, capture_ + n, captured_ - n);
    captured_ -= n;
    if (n) SetEvent(captureDrained_);
    return n;
}

DWORD UartEmulator::CapturedCount() {
    std::lock_guard<std::mutex> capture(captureLock_);
    return captured_;
}

void UartEmulator::ClearCapture() {
    std::lock_guard<std::mutex> capture(captureLock_);
    captured_ = 0;
    SetEvent(captureDrained_);
}

void UartEmulator::ShowPeerSignal(PeerSignal which, bool on) {
    {
        std::lock_guard<std::recursive_mutex> guard(registerLock_);
        BYTE state = 0, change = 0;
        switch (which) {
        case PEER_DTR: state = kDsr, change = kDsrChanged; break;
        case PEER_RTS: state = kCts, change = kCtsChanged; break;
        case PEER_DCD: state = kDcd, change = kDcdChanged; break;
        case PEER_RI: state = kRi, change = kRiEnded; break;
        }
        const BYTE before = modemStatus_;
        const BYTE after = on ? BYTE(before | state) : BYTE(before & ~state);
        if (after != before) modemStatus_ = BYTE(after | change);
        pending_.fetch_or(kPendingModem);
    }
    if (port_) SetEvent(port_->serialEvent);
}

void UartEmulator::Notify(DWORD bits) {
    {
        std::lock_guard<std::mutex> capture(captureLock_);
        monitorBits_ |= bits;
        if (endpointEvent) {
            endpointBits_ |= bits;
            SetEvent(endpointEvent);
        } else {
            endpointBits_ = 0;
        }
        if (monitorEvent_)
            SetEvent(monitorEvent_);
        else
            monitorBits_ = 0;
    }
    if (bits == NOTIFY_OPEN) Sleep(100);
}

DWORD UartEmulator::TakeEndpointBits() {
    std::lock_guard<std::mutex> capture(captureLock_);
    const DWORD bits = endpointBits_;
    endpointBits_ = 0;
    return bits;
}

BOOL UartEmulator::Ioctl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    DWORD result = 1;
    switch (code) {
    case 0x1B0068: result = CapturedCount(); break;
    case 0x1B006C: result = openCount > 0 && port_ && port_->openCount > 1 ? 1 : 0; break;
    case 0x1B0070: ClearCapture(); break;
    case 0x1B0078: result = out ? TakeCaptured(out, outLength) : 0; break;
    case 0x1B007C: ShowPeerSignal(PEER_RTS, in != nullptr); break;
    case 0x1B0080: ShowPeerSignal(PEER_DCD, in != nullptr); break;
    case 0x1B0084: ShowPeerSignal(PEER_DTR, in != nullptr); break;
    case 0x1B0088: ShowPeerSignal(PEER_RI, in != nullptr); break;
    case 0x1B008C:
        if (!in || inLength < sizeof(COMMTIMEOUTS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::memcpy(&port_->timeouts, in, sizeof(COMMTIMEOUTS));
        SetCommTimeouts(port_->timeouts, false);
        break;
    case 0x1B0090: result = 0; break;
    case 0x1B0094:
        result =
            port_ && port_->openCount >= 2 && in ? DeliverReceived(in, std::min<DWORD>(inLength, kWindow), false) : 0;
        break;
    case 0x1B0098: {
        // The event handle of a monitor in this process (handles of other
        // processes do not reach this driver's platform layer).
        std::lock_guard<std::mutex> capture(captureLock_);
        if (monitorEvent_) CloseHandle(monitorEvent_);
        monitorEvent_ = nullptr;
        monitorRegistered = false;
        if (in) {
            HANDLE source = reinterpret_cast<HANDLE>(in);
            result = DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &monitorEvent_, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS);
            monitorRegistered = result != 0;
        }
        break;
    }
    case 0x1B009C: {
        std::lock_guard<std::mutex> capture(captureLock_);
        result = monitorBits_;
        monitorBits_ = 0;
        break;
    }
    case 0x1B00A0: result = ownerProcess; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    if (returned) *returned = result;
    return TRUE;
}
