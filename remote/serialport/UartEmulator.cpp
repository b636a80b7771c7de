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
    m_transmitterEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_captureDrained = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_windowEmptied = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

UartEmulator::~UartEmulator() {
    for (HANDLE h : {m_transmitterEvent, m_captureDrained, m_windowEmptied, m_monitorEvent})
        if (h) CloseHandle(h);
}

bool UartEmulator::Init(const std::u16string& configKey, PortDevice* port) {
    DWORD index = 0;
    if (plat::RegGetDword(HKEY_LOCAL_MACHINE, configKey.c_str(), u"DeviceArrayIndex", &index) != ERROR_SUCCESS)
        return false;
    m_properties.wPacketLength = 0xFFFF;
    m_properties.wPacketVersion = 0xFFFF;
    m_properties.dwServiceMask = 1;
    m_properties.dwMaxTxQueue = 16;
    m_properties.dwMaxRxQueue = 16;
    m_properties.dwMaxBaud = 0x20000;
    m_properties.dwProvSubType = 1;
    m_properties.dwProvCapabilities = 0x1FF;
    m_properties.dwSettableParams = 0x7F;
    m_properties.dwSettableBaud = 0x1007FFFB;
    m_properties.wSettableData = 15;
    m_properties.wSettableStopParity = 0x1F05;
    m_port = port;
    ResetRegisters();
    return true;
}

void UartEmulator::Event(DWORD events) {
    if (m_port && events) m_port->EvaluateEvents(events);
}

void UartEmulator::ReportLine() {
    DWORD events = 0;
    if (m_lineStatus & 0x02) m_errors |= CE_OVERRUN;
    if (m_lineStatus & 0x04) m_errors |= CE_RXPARITY;
    if (m_lineStatus & 0x08) m_errors |= CE_FRAME;
    if (m_lineStatus & 0x0E) events |= EV_ERR;
    if (m_lineStatus & 0x10) events |= EV_BREAK;
    m_lineStatus &= BYTE(~0x1E);
    Event(events);
}

void UartEmulator::ReportModem() {
    const BYTE changes = BYTE(m_modemStatus.fetch_and(0xF0) & 0x0F);
    DWORD events = 0;
    if (changes & kCtsChanged) events |= EV_CTS;
    if (changes & kDsrChanged) events |= EV_DSR;
    if (changes & kRiEnded) events |= EV_RING;
    if (changes & kDcdChanged) events |= EV_RLSD;
    Event(events);
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    const BYTE m = m_modemStatus;
    if (m_dsrHold && (m & kDsr)) {
        m_dsrHold = false;
        m_restart = true;
    }
    if (m_ctsHold && (m & kCts)) {
        m_ctsHold = false;
        m_restart = true;
    }
    if (m_restart && m_port) SetEvent(m_port->serialEvent);
}

void UartEmulator::ResetRegisters() {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    ReportLine();
    m_interruptId = 1;
    m_pending = kIdle;
    m_lineStatus = 0x20;
    m_transmitterReady = true;
}

bool UartEmulator::Open() {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    m_modemStatus = 0xAA;  // DCD and DSR on, with their change bits
    m_lineStatus = 0;
    m_interruptId = 0;
    m_pending = 0;
    m_errors = 0;
    m_ctsHold = m_dsrHold = m_restart = false;
    ResetEvent(m_windowEmptied);
    {
        std::lock_guard<std::mutex> capture(m_captureLock);
        m_captured = 0;
    }
    openCount = 1;
    // The applied settings again: a baud rate notifies the bridge.
    if (m_applied.BaudRate) Notify(NOTIFY_BAUD);
    ResetRegisters();
    ReportModem();
    return true;
}

void UartEmulator::Close() {
    openCount = 0;
    Notify(0);
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    m_interruptId = 0;
}

int UartEmulator::GetInterruptType() {
    int result = INTR_NONE;
    BYTE p = m_pending.load();
    for (;;) {
        BYTE take = 0;
        if (p & kPendingRx)
            take = kPendingRx, result = INTR_RX;
        else if (p & kPendingTx)
            take = kPendingTx, result = INTR_TX;
        else if (p & kPendingModem)
            take = kPendingModem, result = INTR_MODEM;
        if (!take) break;
        if (m_pending.compare_exchange_weak(p, BYTE(p & ~take))) break;
        result = INTR_NONE;
    }
    // The identification register is shared with the closing thread.
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    if (result == INTR_NONE) {
        m_interruptId = 1;
        m_pending.fetch_or(0);
    }
    if (m_restart) {
        m_restart = false;
        result |= INTR_TX;
    }
    return result;
}

DWORD UartEmulator::DeliverReceived(const BYTE* data, DWORD length, bool hold) {
    if (length > kWindow || !m_port || openCount == 0 || m_bridgeGone) return 0;
    std::memcpy(m_window, data, length);
    m_windowHold = hold;
    m_windowCount = length;
    m_dataReady = true;
    ResetEvent(m_windowEmptied);
    m_pending.fetch_or(kPendingRx);
    SetEvent(m_port->serialEvent);
    // Without hold, bounded: a port that stops distributing does not keep
    // the network thread for ever; what was not taken is reported back.
    for (int round = 0; m_dataReady && (hold || round < 50) && openCount > 0 && !m_bridgeGone; ++round)
        WaitForSingleObject(m_windowEmptied, 100);
    const DWORD left = m_dataReady ? m_windowCount.load() : 0;
    m_dataReady = false;
    m_windowCount = 0;
    return length - left;
}

DWORD UartEmulator::RxInterrupt(BYTE* target, DWORD* count) {
    const DWORD available = m_windowCount;
    const DCB& s = m_applied;
    const bool dsrOff = !(m_modemStatus & kDsr);
    DWORD out = 0, i = 0;
    bool eventChar = false;
    for (; i < available && out < *count; ++i) {
        const BYTE b = m_window[i];
        if (s.fDsrSensitivity && dsrOff) continue;
        if (b == 0 && s.fNull) continue;
        if (s.EvtChar && b == BYTE(s.EvtChar)) eventChar = true;
        target[out++] = b;
    }
    *count = out;
    const DWORD left = available - i;
    if (left) std::memmove(m_window, m_window + i, left);
    m_windowCount = left;
    if (!left) m_dataReady = false;
    if (eventChar) Event(EV_RXFLAG);
    return left;
}

DWORD UartEmulator::ReceivableCount(DWORD leastFree) {
    const DWORD available = m_windowCount;
    return m_windowHold ? std::min(available, leastFree) : available;
}

void UartEmulator::DeliverDone() {
    if (m_windowCount == 0) m_dataReady = false;
    SetEvent(m_windowEmptied);
}

void UartEmulator::ResumeReceive() {
    if (!m_dataReady || m_windowCount == 0 || !m_port) return;
    m_pending.fetch_or(kPendingRx);
    SetEvent(m_port->serialEvent);
}

void UartEmulator::ClearBridge() {
    // A network thread holding bytes for the rings lets them go: the
    // bridge and its link are about to end.
    m_bridgeGone = true;
    SetEvent(m_windowEmptied);
    std::lock_guard<std::mutex> transmit(m_transmitLock);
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
    PulseEvent(m_transmitterEvent);
    {
        // A hold keeps the transmit cause unarmed until the line comes on,
        // so the dispatch thread waits it out instead of spinning.
        std::lock_guard<std::recursive_mutex> guard(m_registerLock);
        const BYTE m = m_modemStatus;
        if (m_applied.fOutxCtsFlow && !(m & kCts)) {
            m_ctsHold = true;
            return;
        }
        if (m_applied.fOutxDsrFlow && !(m & kDsr)) {
            m_dsrHold = true;
            return;
        }
    }
    if (!(m_pending.load() & kPendingTx)) {
        m_pending.fetch_or(kPendingTx);
        if (m_port) SetEvent(m_port->serialEvent);
    }
    std::lock_guard<std::mutex> transmit(m_transmitLock);
    if (!m_transmitterReady.exchange(false)) return;
    const DWORD start = GetTickCount();
    const DWORD baud = m_applied.BaudRate;
    DWORD lineTime = 0;
    if (baud) {
        const DWORD bits = 1 + m_applied.ByteSize + (m_applied.Parity != NOPARITY ? 1 : 0) +
                           (m_applied.StopBits == TWOSTOPBITS ? 2 : 1);
        lineTime = DWORD(uint64_t(offered) * bits * 1000 / baud);
    }
    const int sent = SendToNetwork(source, offered);
    if (sent >= 0 || (bridge && !bridge->HasPeer())) {
        // What did not go is not acknowledged: the write ends short.
        *count = DWORD(std::max(sent, 0));
        if (*count < offered && m_port) {
            m_pending.fetch_and(BYTE(~kPendingTx));
            SetEvent(m_port->transmitDone);
        }
    } else {
        DWORD taken = 0;
        for (int round = 0; round < 10; ++round) {
            {
                std::lock_guard<std::mutex> capture(m_captureLock);
                taken = std::min(offered, kCapture - m_captured);
                std::memcpy(m_capture + m_captured, source, taken);
                m_captured += taken;
            }
            if (taken) break;
            // Full: the bridge empties it on the endpoint thread.
            Notify(NOTIFY_CAPTURED);
            if (WaitForSingleObject(m_captureDrained, 50) != WAIT_OBJECT_0 && openCount == 0) break;
        }
        *count = taken;
        if (!taken && m_port) {
            m_pending.fetch_and(BYTE(~kPendingTx));
            SetEvent(m_port->transmitDone);
        }
        Notify(NOTIFY_CAPTURED);
    }
    if (baudRateEmulation && lineTime) {
        const DWORD spent = GetTickCount() - start;
        if (spent < lineTime) Sleep(lineTime - spent);
    }
    m_transmitterReady = true;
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
    std::lock_guard<std::mutex> transmit(m_transmitLock);
    // The character goes nowhere; the transmitter is ready again at once.
    m_transmitterReady = true;
}

DWORD UartEmulator::GetStatus(COMSTAT* status) {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    const DWORD e = m_errors;
    m_errors = 0;
    std::memset(status, 0, sizeof *status);
    status->fCtsHold = m_ctsHold;
    status->fDsrHold = m_dsrHold;
    return e;
}

DWORD UartEmulator::GetModemStatus() {
    ReportModem();
    const BYTE m = m_modemStatus;
    DWORD s = 0;
    if (m & kCts) s |= MS_CTS_ON;
    if (m & kDsr) s |= MS_DSR_ON;
    if (m & kRi) s |= MS_RING_ON;
    if (m & kDcd) s |= MS_RLSD_ON;
    return s;
}

void UartEmulator::PurgeComm(DWORD) {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    m_pending = kIdle;
}

bool UartEmulator::SetDCB(const DCB& settings) {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    m_requested = settings;
    if (openCount == 0) {
        m_applied = settings;
        return true;
    }
    if (settings.BaudRate != m_applied.BaudRate) Notify(NOTIFY_BAUD);
    const bool lineChanged = settings.ByteSize != m_applied.ByteSize || settings.Parity != m_applied.Parity ||
                             settings.StopBits != m_applied.StopBits;
    const bool valid = settings.ByteSize >= 5 && settings.ByteSize <= 8 && settings.Parity <= SPACEPARITY &&
                       settings.StopBits <= TWOSTOPBITS;
    Notify(lineChanged ? 0x11C : 0x10C);
    if (!valid) return false;
    m_applied = settings;
    return true;
}

void UartEmulator::SetCommTimeouts(const COMMTIMEOUTS& t, bool notify) {
    if (notify) Notify(NOTIFY_TIMEOUTS);
    timeouts = t;
}

DCB UartEmulator::RequestedSettings() {
    std::lock_guard<std::recursive_mutex> guard(m_registerLock);
    return m_requested;
}

DWORD UartEmulator::TakeCaptured(BYTE* buffer, DWORD size) {
    std::lock_guard<std::mutex> capture(m_captureLock);
    const DWORD n = std::min(size, m_captured);
    std::memcpy(buffer, m_capture, n);
    std::memmove(m_capture, m_capture + n, m_captured - n);
    m_captured -= n;
    if (n) SetEvent(m_captureDrained);
    return n;
}

DWORD UartEmulator::CapturedCount() {
    std::lock_guard<std::mutex> capture(m_captureLock);
    return m_captured;
}

void UartEmulator::ClearCapture() {
    std::lock_guard<std::mutex> capture(m_captureLock);
    m_captured = 0;
    SetEvent(m_captureDrained);
}

void UartEmulator::ShowPeerSignal(PeerSignal which, bool on) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_registerLock);
        BYTE state = 0, change = 0;
        switch (which) {
        case PEER_DTR: state = kDsr, change = kDsrChanged; break;
        case PEER_RTS: state = kCts, change = kCtsChanged; break;
        case PEER_DCD: state = kDcd, change = kDcdChanged; break;
        case PEER_RI: state = kRi, change = kRiEnded; break;
        }
        const BYTE before = m_modemStatus;
        const BYTE after = on ? BYTE(before | state) : BYTE(before & ~state);
        if (after != before) m_modemStatus = BYTE(after | change);
        m_pending.fetch_or(kPendingModem);
    }
    if (m_port) SetEvent(m_port->serialEvent);
}

void UartEmulator::Notify(DWORD bits) {
    {
        std::lock_guard<std::mutex> capture(m_captureLock);
        m_monitorBits |= bits;
        if (endpointEvent) {
            m_endpointBits |= bits;
            SetEvent(endpointEvent);
        } else {
            m_endpointBits = 0;
        }
        if (m_monitorEvent)
            SetEvent(m_monitorEvent);
        else
            m_monitorBits = 0;
    }
    if (bits == NOTIFY_OPEN) Sleep(100);
}

DWORD UartEmulator::TakeEndpointBits() {
    std::lock_guard<std::mutex> capture(m_captureLock);
    const DWORD bits = m_endpointBits;
    m_endpointBits = 0;
    return bits;
}

BOOL UartEmulator::Ioctl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    DWORD result = 1;
    switch (code) {
    case 0x1B0068: result = CapturedCount(); break;
    case 0x1B006C: result = openCount > 0 && m_port && m_port->openCount > 1 ? 1 : 0; break;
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
        std::memcpy(&m_port->timeouts, in, sizeof(COMMTIMEOUTS));
        SetCommTimeouts(m_port->timeouts, false);
        break;
    case 0x1B0090: result = 0; break;
    case 0x1B0094:
        result =
            m_port && m_port->openCount >= 2 && in ? DeliverReceived(in, std::min<DWORD>(inLength, kWindow), false) : 0;
        break;
    case 0x1B0098: {
        // The event handle of a monitor in this process (handles of other
        // processes do not reach this driver's platform layer).
        std::lock_guard<std::mutex> capture(m_captureLock);
        if (m_monitorEvent) CloseHandle(m_monitorEvent);
        m_monitorEvent = nullptr;
        monitorRegistered = false;
        if (in) {
            HANDLE source = reinterpret_cast<HANDLE>(in);
            result = DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &m_monitorEvent, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS);
            monitorRegistered = result != 0;
        }
        break;
    }
    case 0x1B009C: {
        std::lock_guard<std::mutex> capture(m_captureLock);
        result = m_monitorBits;
        m_monitorBits = 0;
        break;
    }
    case 0x1B00A0: result = ownerProcess; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    if (returned) *returned = result;
    return TRUE;
}
