// The serial endpoint and its log lines.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"
#include "remote/serialport/LineBridge.h"
#include "remote/serialport/PortDevice.h"
#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/UartEmulator.h"

#include <algorithm>
#include <cstring>

namespace {

void Line(int level, const std::u16string& text) {
    if (FileLogger::Instance().Wants(level)) FileLogger::Instance().Log(text, level);
}

std::u16string Result(bool ok, const char16_t* okText, const char16_t* failText) { return ok ? okText : failText; }

std::u16string Number(DWORD v) { return plat::FromUtf8(std::to_string(v)); }

}  // namespace

std::u16string ParityLetter(DWORD p) {
    static const char16_t* names[] = {u"N", u"O", u"E", u"M", u"S"};
    return p < 5 ? names[p] : u"UNKNOWN";
}

std::u16string StopName(DWORD s) {
    static const char16_t* names[] = {u"1", u"1.5", u"2"};
    return s < 3 ? names[s] : u"UNKNOWN";
}

Handflow HandflowOf(const DCB& d) {
    Handflow h;
    if (d.fDsrSensitivity) h.control |= 0x40;
    if (d.fAbortOnError) h.control |= 0x80000000;
    if (d.fOutxCtsFlow) h.control |= 0x08;
    if (d.fOutxDsrFlow) h.control |= 0x10;
    if (d.fDtrControl == DTR_CONTROL_ENABLE) h.control |= 0x01;
    if (d.fDtrControl == DTR_CONTROL_HANDSHAKE) h.control |= 0x02;
    if (d.fErrorChar) h.flow |= 0x04;
    if (d.fNull) h.flow |= 0x08;
    if (d.fTXContinueOnXoff) h.flow |= 0x80000000;
    if (d.fOutX) h.flow |= 0x01;
    if (d.fInX) h.flow |= 0x02;
    if (d.fRtsControl == RTS_CONTROL_ENABLE) h.flow |= 0x40;
    if (d.fRtsControl == RTS_CONTROL_HANDSHAKE) h.flow |= 0x80;
    if (d.fRtsControl == RTS_CONTROL_TOGGLE) h.flow |= 0xC0;
    h.xonLimit = d.XonLim;
    h.xoffLimit = d.XoffLim;
    return h;
}

void PutHandflowInto(DCB& d, const Handflow& h) {
    d.fDsrSensitivity = (h.control & 0x40) != 0;
    d.fAbortOnError = (h.control & 0x80000000) != 0;
    d.fOutxCtsFlow = (h.control & 0x08) != 0;
    d.fOutxDsrFlow = (h.control & 0x10) != 0;
    d.fDtrControl = (h.control & 0x02)   ? DTR_CONTROL_HANDSHAKE
                    : (h.control & 0x01) ? DTR_CONTROL_ENABLE
                                         : DTR_CONTROL_DISABLE;
    d.fErrorChar = (h.flow & 0x04) != 0;
    d.fNull = (h.flow & 0x08) != 0;
    d.fTXContinueOnXoff = (h.flow & 0x80000000) != 0;
    d.fOutX = (h.flow & 0x01) != 0;
    d.fInX = (h.flow & 0x02) != 0;
    switch (h.flow & 0xC0) {
    case 0x40: d.fRtsControl = RTS_CONTROL_ENABLE; break;
    case 0x80: d.fRtsControl = RTS_CONTROL_HANDSHAKE; break;
    case 0xC0: d.fRtsControl = RTS_CONTROL_TOGGLE; break;
    default: d.fRtsControl = RTS_CONTROL_DISABLE; break;
    }
    d.XonLim = WORD(h.xonLimit);
    d.XoffLim = WORD(h.xoffLimit);
}

std::u16string HandflowNames(const Handflow& h) {
    static const struct {
        DWORD bit;
        const char16_t* name;
    } control[] = {{0x01, u"DTR_ON "},  {0x02, u"DTR_IN "},   {0x08, u"CTS_OUT "},        {0x10, u"DSR_OUT "},
                   {0x20, u"DCD_OUT "}, {0x40, u"DSR_SENS "}, {0x80000000, u"ERR_ABORT "}},
      flow[] = {{0x01, u"TX_XONXOFF "},    {0x02, u"RX_XONXOFF "},    {0x04, u"RX_ERR_CHAR "},
                {0x08, u"RX_NULL_STRIP "}, {0x10, u"RX_BREAK_CHAR "}, {0x80000000, u"XOFF_CONTINUE "}};
    std::u16string s;
    for (const auto& c : control)
        if (h.control & c.bit) s += c.name;
    s += u";";
    for (const auto& f : flow)
        if (h.flow & f.bit) s += f.name;
    switch (h.flow & 0xC0) {
    case 0x40: s += u"RTS_ON "; break;
    case 0x80: s += u"RTS_OUT "; break;
    case 0xC0: s += u"TX_TOGGLE "; break;
    default: break;
    }
    return s + u";";
}

SerialEndpoint::SerialEndpoint(PortDevice* port) : m_port(port) {
    m_consumed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_port && m_port->uart) {
        m_port->uart->endpointEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_eventThread = CreateThread(nullptr, 0, EventMain, this, 0, nullptr);
        if (m_eventThread) CeSetThreadPriority(m_eventThread, int(m_port->priority));
    }
}

class SerialEndpoint::Dispatch {
public:
    explicit Dispatch(SerialEndpoint& e) : m_endpoint(e), listener(e.Acquire()) {}
    ~Dispatch() {
        if (listener) m_endpoint.Release();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

private:
    SerialEndpoint& m_endpoint;

public:
    LineBridge* const listener;
};

LineBridge* SerialEndpoint::Acquire() {
    std::lock_guard<std::mutex> guard(m_dispatchLock);
    LineBridge* l = m_listener;
    if (l) m_inFlight.push_back(std::this_thread::get_id());
    return l;
}

void SerialEndpoint::Release() {
    {
        std::lock_guard<std::mutex> guard(m_dispatchLock);
        const auto me = std::find(m_inFlight.begin(), m_inFlight.end(), std::this_thread::get_id());
        if (me != m_inFlight.end()) m_inFlight.erase(me);
    }
    m_dispatchDone.notify_all();
}

void SerialEndpoint::Listen(LineBridge* listener) {
    std::unique_lock<std::mutex> guard(m_dispatchLock);
    const LineBridge* old = m_listener.exchange(listener);
    if (!old || old == listener) return;
    const auto me = std::this_thread::get_id();
    m_dispatchDone.wait(guard, [&] {
        return std::all_of(m_inFlight.begin(), m_inFlight.end(), [&](std::thread::id t) { return t == me; });
    });
}

SerialEndpoint::~SerialEndpoint() {
    Listen(nullptr);
    if (m_eventThread) {
        m_port->uart->Notify(NOTIFY_END);
        WaitForSingleObject(m_eventThread, 3000);
        CloseHandle(m_eventThread);
        HANDLE e = m_port->uart->endpointEvent;
        m_port->uart->endpointEvent = nullptr;
        CloseHandle(e);
    }
    if (m_real) {
        if (m_realPort != INVALID_HANDLE_VALUE) {
            SetCommMask(m_realPort, 0);
            SetEvent(m_consumed);
        }
        if (m_realThread) {
            WaitForSingleObject(m_realThread, 3000);
            CloseHandle(m_realThread);
        }
        if (m_realPort != INVALID_HANDLE_VALUE) CloseHandle(m_realPort);
    }
    CloseHandle(m_consumed);
}

void SerialEndpoint::SetReal(bool real, const std::u16string& deviceName) {
    m_real = real;
    m_name = deviceName.substr(0, 10);
}

DWORD WINAPI SerialEndpoint::EventMain(LPVOID self) {
    plat::SetThreadName("durvel-endpoint");
    static_cast<SerialEndpoint*>(self)->EventLoop();
    return 0;
}

void SerialEndpoint::EventLoop() {
    UartEmulator& u = *m_port->uart;
    HANDLE event = u.endpointEvent;
    for (;;) {
        WaitForSingleObject(event, INFINITE);
        const DWORD bits = u.TakeEndpointBits();
        if (bits & NOTIFY_END) return;
        DCB copy{};
        Handflow h;
        if (bits & (0x01 | 0x04 | 0x08 | 0x10 | 0x100)) {
            copy = u.RequestedSettings();
            h = HandflowOf(copy);
        }
        if (bits & (NOTIFY_DTR | NOTIFY_RTS)) u.GetModemStatus();
        if (m_real) continue;
        const Dispatch d(*this);
        LineBridge* const l = d.listener;
        if (!l) continue;
        if (bits & NOTIFY_CAPTURED) l->OnSerialData(this, int(u.CapturedCount()));
        if (bits & NOTIFY_OPEN) l->OnPortOpenChanged(this, IsPortOpen());
        if (bits & NOTIFY_DTR) l->OnDtrSignal(this, u.dtrState);
        if (bits & NOTIFY_RTS) l->OnRtsSignal(this, u.rtsState);
        if (bits & NOTIFY_BAUD) l->OnBaudRate(this, copy.BaudRate);
        if (bits & NOTIFY_HANDFLOW) l->OnHandflow(this, h.control, h.flow, copy.XonLim, copy.XoffLim);
        if (bits & NOTIFY_LINE_CONTROL) l->OnLineControl(this, copy.StopBits, copy.Parity, copy.ByteSize);
        if (bits & NOTIFY_TIMEOUTS) l->OnTimeouts(this, m_port->timeouts);
    }
}

bool SerialEndpoint::IsPortOpen() {
    if (m_real) return !m_name.empty() && m_realPort != INVALID_HANDLE_VALUE;
    if (!m_port) return false;
    const int n = m_port->openCount;
    // A monitor's handle alone does not count as an application.
    return n >= 1 && !(n == 1 && m_port->uart->monitorRegistered);
}

bool SerialEndpoint::OpenPort() {
    if (!m_real) return true;
    if (!m_port || m_name.empty()) return false;
    if (m_realPort != INVALID_HANDLE_VALUE) return true;
    Line(LOG_INFO, u"Serial Control;OpenPort;" + m_name);
    m_realPort = CreateFileW(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_realPort == INVALID_HANDLE_VALUE) return false;
    COMMTIMEOUTS t{4, 0, 0, 10, 1000};
    SetCommTimeouts(m_realPort, &t);
    DCB d{};
    GetCommState(m_realPort, &d);
    d.BaudRate = fixed.baud;
    d.ByteSize = BYTE(fixed.dataBits);
    d.Parity = BYTE(fixed.parity);
    d.StopBits = BYTE(fixed.stopBits);
    d.fOutxCtsFlow = d.fOutxDsrFlow = d.fOutX = d.fInX = 0;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    if (fixed.flow == 0) {
        d.fOutxCtsFlow = d.fOutxDsrFlow = 1;
        d.fDtrControl = DTR_CONTROL_HANDSHAKE;
        d.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (fixed.flow == 1) {
        d.fOutX = d.fInX = 1;
    }
    SetCommState(m_realPort, &d);
    m_realThread = CreateThread(nullptr, 0, RealMain, this, 0, nullptr);
    if (!m_realThread) {
        CloseHandle(m_realPort);
        m_realPort = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void SerialEndpoint::ClosePort() {
    Line(LOG_INFO, u"Serial Control;ClosePort;" + m_name);
    if (!m_real || m_realPort == INVALID_HANDLE_VALUE) return;
    HANDLE port = m_realPort;
    SetCommMask(port, 0);
    SetEvent(m_consumed);
    if (m_realThread) {
        WaitForSingleObject(m_realThread, 3000);
        CloseHandle(m_realThread);
        m_realThread = nullptr;
    }
    m_realPort = INVALID_HANDLE_VALUE;
    CloseHandle(port);
}

DWORD WINAPI SerialEndpoint::RealMain(LPVOID self) {
    plat::SetThreadName("durvel-realport");
    static_cast<SerialEndpoint*>(self)->RealLoop();
    return 0;
}

void SerialEndpoint::RealLoop() {
    const HANDLE port = m_realPort;
    const DWORD mask = controlSignals ? 0x1FF : (0x1FF & ~DWORD(EV_CTS | EV_DSR | EV_RLSD));
    if (!SetCommMask(port, mask)) return;
    BYTE buffer[1024];
    for (;;) {
        DWORD events = 0;
        if (!WaitCommEvent(port, &events, nullptr)) return;
        if (events == 0) return;  // the mask was cleared: closing
        if (!m_listener) return;
        if (events & (EV_RXCHAR | EV_RXFLAG)) {
            DWORD got = 0;
            if (ReadFile(port, buffer, sizeof buffer, &got, nullptr) && got) {
                Line(LOG_DEBUG, u"Serial Read;;;" + FormatDataBytes(buffer, got));
                {
                    std::lock_guard<std::mutex> guard(m_blockLock);
                    m_block.assign(buffer, buffer + got);
                    m_blockPos = 0;
                }
                {
                    const Dispatch d(*this);
                    if (!d.listener) return;
                    d.listener->OnSerialData(this, int(got));
                }
                WaitForSingleObject(m_consumed, 5000);
            }
        }
        const Dispatch d(*this);
        LineBridge* const l = d.listener;
        if (!l) return;
        DWORD modem = 0;
        GetCommModemStatus(port, &modem);
        if (events & EV_ERR) {
            DWORD errors = 0;
            ClearCommError(port, &errors, nullptr);
            Line(LOG_DEBUG, u"Serial Event;EV_ERR;" + Number(errors));
            l->OnLineErrors(this, errors);
        }
        if (events & EV_RING) {
            Line(LOG_DEBUG, std::u16string(u"Serial Event;EV_RING;") + ((modem & MS_RING_ON) ? u"1" : u"0"));
            l->OnRingSignal(this, modem & MS_RING_ON);
        }
        if (events & EV_BREAK) {
            Line(LOG_DEBUG, u"Serial Event;EV_BREAK");
            l->OnBreakOn(this);
        }
        if (events & EV_CTS) {
            Line(LOG_DEBUG, std::u16string(u"Serial Event;EV_CTS;") + ((modem & MS_CTS_ON) ? u"1" : u"0"));
            l->OnRtsSignal(this, modem & MS_CTS_ON);
        }
        if (events & EV_DSR) {
            Line(LOG_DEBUG, std::u16string(u"Serial Event;EV_DSR;") + ((modem & MS_DSR_ON) ? u"1" : u"0"));
            l->OnDtrSignal(this, modem & MS_DSR_ON);
        }
        if (events & EV_RLSD) {
            Line(LOG_DEBUG, std::u16string(u"Serial Event;EV_RLSD;") + ((modem & MS_RLSD_ON) ? u"1" : u"0"));
            l->OnDcdSignal(this, modem & MS_RLSD_ON);
        }
    }
}

int SerialEndpoint::ReadSerial(BYTE* buffer, int count) {
    if (!m_real) return m_port ? int(m_port->uart->TakeCaptured(buffer, DWORD(count))) : 0;
    std::lock_guard<std::mutex> guard(m_blockLock);
    const int n = int(std::min<size_t>(size_t(count), m_block.size() - m_blockPos));
    std::memcpy(buffer, m_block.data() + m_blockPos, size_t(n));
    m_blockPos += size_t(n);
    if (m_blockPos >= m_block.size()) SetEvent(m_consumed);
    return n;
}

int SerialEndpoint::WriteSerial(const BYTE* data, int length) {
    if (!m_real) {
        if (!m_port) return 0;
        int done = 0;
        while (done < length) {
            const DWORD part = DWORD(std::min<int>(length - done, int(UartEmulator::kWindow)));
            const DWORD taken = m_port->uart->DeliverReceived(data + done, part, holdReceived);
            done += int(taken);
            if (taken < part) break;
        }
        return done;
    }
    int done = 0;
    for (int round = 0; round < 20 && done < length; ++round) {
        DWORD written = 0;
        if (!WriteFile(m_realPort, data + done, DWORD(length - done), &written, nullptr)) break;
        Line(LOG_DEBUG, u"Serial Write;;;" + FormatDataBytes(data + done, written));
        done += int(written);
    }
    return done;
}

DCB SerialEndpoint::Settings() {
    DCB d{};
    if (m_real) {
        if (m_realPort != INVALID_HANDLE_VALUE) GetCommState(m_realPort, &d);
    } else if (m_port) {
        d = m_port->uart->RequestedSettings();
    }
    return d;
}

bool SerialEndpoint::ChangeVirtual(const DCB& d) { return m_port && m_port->ApplyToWriters(d); }

bool SerialEndpoint::PutBaudrate(DWORD baud) {
    DCB d = Settings();
    d.BaudRate = baud;
    const bool ok = m_real ? SetCommState(m_realPort, &d) != FALSE : ChangeVirtual(d);
    if (m_real) Line(LOG_INFO, u"Serial Config;PutBaudrate;" + Number(baud) + Result(ok, u";ok", u";failed"));
    return ok;
}

bool SerialEndpoint::PutLineControl(BYTE stopBits, BYTE parity, BYTE dataBits) {
    DCB d = Settings();
    d.StopBits = stopBits;
    d.Parity = parity;
    d.ByteSize = dataBits;
    const bool ok = m_real ? SetCommState(m_realPort, &d) != FALSE : ChangeVirtual(d);
    if (m_real)
        Line(LOG_INFO, u"Serial Config;SetLineControl;" + Number(dataBits) + ParityLetter(parity) + StopName(stopBits) +
                           Result(ok, u";ok", u";failed"));
    return ok;
}

bool SerialEndpoint::PutHandflow(const Handflow& h) {
    DCB d = Settings();
    PutHandflowInto(d, h);
    const bool ok = m_real ? SetCommState(m_realPort, &d) != FALSE : ChangeVirtual(d);
    if (m_real) Line(LOG_INFO, u"Serial Config;SetHandflow;" + HandflowNames(h) + Result(ok, u";;ok", u";;failed"));
    return ok;
}

bool SerialEndpoint::PutBreak(bool on) {
    if (!m_real) return true;  // the emulated break changes nothing
    const bool ok = (on ? SetCommBreak(m_realPort) : ClearCommBreak(m_realPort)) != FALSE;
    Line(LOG_DEBUG, std::u16string(u"Serial Config;") + (on ? u"SetCommBreak" : u"ClearCommBreak") +
                        Result(ok, u";;ok", u";failed"));
    return ok;
}

bool SerialEndpoint::PutDtr(bool on) {
    if (!m_real) {
        if (m_port) m_port->uart->ShowPeerSignal(PEER_DTR, on);
        return true;
    }
    const bool ok = EscapeCommFunction(m_realPort, on ? SETDTR : CLRDTR) != FALSE;
    Line(LOG_DEBUG,
         std::u16string(u"Serial Config;") + (on ? u"SETDTR" : u"CLRDTR") + Result(ok, u";;ok", u";;failed"));
    return ok;
}

bool SerialEndpoint::PutRts(bool on) {
    if (!m_real) {
        if (m_port) m_port->uart->ShowPeerSignal(PEER_RTS, on);
        return true;
    }
    const bool ok = EscapeCommFunction(m_realPort, on ? SETRTS : CLRRTS) != FALSE;
    Line(LOG_DEBUG,
         std::u16string(u"Serial Config;") + (on ? u"SETRTS" : u"CLRRTS") + Result(ok, u";;ok", u";;failed"));
    return ok;
}

bool SerialEndpoint::PutDcd(bool on) {
    if (!m_real) {
        if (m_port) m_port->uart->ShowPeerSignal(PEER_DCD, on);
        return true;
    }
    Line(LOG_DEBUG, std::u16string(u"Serial Config;PutDCD;") + (on ? u"1" : u"0") + u";Unsupported");
    return true;
}

DWORD SerialEndpoint::GetModemSignals() {
    if (!m_real) return m_port ? m_port->uart->GetModemStatus() : 0;
    DWORD m = 0;
    if (m_realPort != INVALID_HANDLE_VALUE) GetCommModemStatus(m_realPort, &m);
    return m;
}

DWORD SerialEndpoint::GetBaudRate() { return Settings().BaudRate; }

void SerialEndpoint::GetLineControl(BYTE* stopBits, BYTE* parity, BYTE* dataBits) {
    const DCB d = Settings();
    *stopBits = d.StopBits;
    *parity = d.Parity;
    *dataBits = d.ByteSize;
}

Handflow SerialEndpoint::GetHandflow() { return HandflowOf(Settings()); }

bool SerialEndpoint::SendSettings() {
    LineBridge* l = m_listener;
    if (m_real || !l) return true;
    const DCB d = Settings();
    const Handflow h = HandflowOf(d);
    l->OnHandflow(this, h.control, h.flow, d.XonLim, d.XoffLim);
    l->OnBaudRate(this, d.BaudRate);
    l->OnLineControl(this, d.StopBits, d.Parity, d.ByteSize);
    return true;
}
