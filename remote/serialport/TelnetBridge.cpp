// The Telnet COM-port control layer and the two Telnet bridges.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"
#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/TelnetBridge.h"

using namespace telnet;

namespace {

// Option state bits.
constexpr BYTE kKnown = 0x01, kEnabledHere = 0x02, kWillSent = 0x04, kEnabledThere = 0x08, kDoSent = 0x10;

void Debug(const std::u16string& item) {
    if (FileLogger::Instance().Wants(LOG_DEBUG)) FileLogger::Instance().Log(u"Telnet Command" + item, LOG_DEBUG);
}

std::u16string Number(DWORD v) { return plat::FromUtf8(std::to_string(v)); }

std::vector<BYTE> Baud(DWORD b) { return {BYTE(b >> 24), BYTE(b >> 16), BYTE(b >> 8), BYTE(b)}; }

BYTE FlowValue(const Handflow& h) {
    if (h.control == 0x1A && h.flow == 0x80) return 3;
    if (h.control == 0x01 && h.flow == 0x43) return 2;
    return 1;
}

// Stop bits in the protocol's coding: 1 one, 2 two, 3 one and a half.
BYTE StopCode(BYTE s) { return s == TWOSTOPBITS ? 2 : s == ONE5STOPBITS ? 3 : 1; }

}  // namespace

TelnetBridge::TelnetBridge(bool server, std::function<bool(const BYTE*, int)> send,
                           std::function<SerialEndpoint*()> endpoint)
    : m_server(server), m_send(std::move(send)), m_endpoint(std::move(endpoint)) {
    ResetTables();
}

TelnetBridge::~TelnetBridge() { StopKeepAlive(); }

void TelnetBridge::ResetTables() {
    for (auto& o : m_options) o = 0;
    m_options[OPT_BINARY] = kKnown;
    m_options[OPT_COMPORT] = kKnown;
    m_pendingAnswers.clear();
    m_lineMask = m_modemMask = m_lastModem = 0;
}

// RFC 2217 servers accept the option with DO to the client's WILL and need
// not offer it themselves, so a client counts either side.
bool TelnetBridge::ComPortEnabled() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BYTE o = m_options[OPT_COMPORT];
    return (o & kEnabledThere) || (!m_server && (o & kEnabledHere));
}

void TelnetBridge::StartNegotiation() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_state = 0;
    m_sub.clear();
    ResetTables();
    // The server accepted a peer that is there; a client's peer has to
    // show it first.
    m_awaitingAnswer = !m_server;
    m_connectedTick = GetTickCount();
    m_waitSaid = false;
    const BYTE steps[4][2] = {{WILL, OPT_BINARY}, {DO, OPT_BINARY}, {WILL, OPT_COMPORT}, {DO, OPT_COMPORT}};
    for (const auto& s : steps) {
        const BYTE bytes[3] = {IAC, s[0], s[1]};
        if (!m_send(bytes, 3)) return;
        m_options[s[1]] |= s[0] == WILL ? kWillSent : kDoSent;
    }
}

void TelnetBridge::ConnectionGone() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ResetTables();
        m_state = 0;
        m_sub.clear();
        m_awaitingAnswer = false;
        m_answered.notify_all();
        if (!m_held.empty()) {
            FileLogger::Instance().Log(u"Network Control;The connection went before the peer answered: " +
                                           Number(DWORD(m_held.size())) + u" bytes of the serial side were not sent",
                                       LOG_ERROR);
            m_held.clear();
        }
    }
    StopKeepAlive();
}

bool TelnetBridge::AwaitingAnswer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_awaitingAnswer;
}

bool TelnetBridge::WaitAnswer(DWORD waitMs) {
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_answered.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return !m_awaitingAnswer; });
}

void TelnetBridge::PeerAnswered() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_awaitingAnswer) return;
    m_awaitingAnswer = false;
    m_answered.notify_all();
    if (m_held.empty()) return;
    std::vector<BYTE> held;
    held.swap(m_held);
    if (!m_send(held.data(), int(held.size())))
        FileLogger::Instance().Log(u"Network Control;" + Number(DWORD(held.size())) +
                                       u" bytes of the serial side kept for the peer's answer could not be sent",
                                   LOG_ERROR);
}

void TelnetBridge::FlushData(std::vector<BYTE>& data) {
    if (data.empty()) return;
    if (SerialEndpoint* e = m_endpoint()) e->WriteSerial(data.data(), int(data.size()));
    data.clear();
}

void TelnetBridge::Parse(const BYTE* bytes, int length) {
    std::vector<BYTE> data;
    for (int i = 0; i < length; ++i) {
        const BYTE b = bytes[i];
        switch (m_state) {
        case 0:
            if (b == IAC) {
                FlushData(data);
                m_state = 1;
            } else {
                data.push_back(b);
            }
            break;
        case 1:
            if (b == IAC) {
                data.push_back(IAC);
                m_state = 0;
            } else if (b == SB) {
                m_state = 3;
            } else if (b >= WILL) {
                m_verb = b;
                m_state = 2;
            } else {
                m_state = 0;
            }
            break;
        case 2:
            Negotiate(m_verb, b);
            m_state = 0;
            break;
        case 3:
            m_sub.clear();
            // A subnegotiation of another option is skipped to its end, not
            // read as data.
            m_state = b == OPT_COMPORT ? 4 : 5;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            // 4/5: inside (ours / another's); 6/7: after an IAC inside.
            if (m_state == 4 || m_state == 5) {
                if (b == IAC)
                    m_state += 2;
                else if (m_state == 4)
                    m_sub.push_back(b);
            } else if (b == IAC) {
                if (m_state == 6) m_sub.push_back(IAC);  // IAC IAC is one 255 of the value
                m_state -= 2;
            } else if (b == SE) {
                if (m_state == 6) Command(m_sub);
                m_sub.clear();
                m_state = 0;
            } else {
                m_sub.clear();  // a broken subnegotiation
                m_state = 0;
            }
            if (m_sub.size() > 100) {
                // Discarded; the rest of it up to IAC SE is skipped.
                m_sub.clear();
                m_state = 5;
            }
            break;
        }
    }
    FlushData(data);
}

void TelnetBridge::Negotiate(BYTE verb, BYTE option) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PeerAnswered();
    BYTE& o = m_options[option];
    auto reply = [&](BYTE answer) {
        const BYTE bytes[3] = {IAC, answer, option};
        m_send(bytes, 3);
    };
    if (!(o & kKnown)) {
        reply(verb == DO || verb == DONT ? WONT : DONT);
        return;
    }
    const bool here = verb == DO || verb == DONT;
    const bool wasEnabled = option == OPT_COMPORT && ComPortEnabled();
    if (here && (o & kWillSent)) {
        if (verb == DO)
            o |= kEnabledHere;
        else
            o &= BYTE(~kEnabledHere);
        o &= BYTE(~kWillSent);
        if (option == OPT_COMPORT && !wasEnabled && ComPortEnabled()) OnComPortEnabled();
        return;
    }
    if (!here && (o & kDoSent)) {
        if (verb == WILL) {
            o = BYTE((o | kEnabledThere) & ~kDoSent);
            if (option == OPT_COMPORT && !wasEnabled) OnComPortEnabled();
        } else {
            // A server that will not offer the option itself may still have
            // taken ours: only a port with the option on neither side starts
            // its tables again.
            o &= BYTE(~(kEnabledThere | kDoSent));
            if (option == OPT_COMPORT && !ComPortEnabled()) ResetTables();
        }
        return;
    }
    if (verb == DO && !(o & kEnabledHere)) {
        o |= kEnabledHere;
        reply(WILL);
    } else if (verb == DONT && (o & kEnabledHere)) {
        o &= BYTE(~kEnabledHere);
        reply(WONT);
    } else if (verb == WILL && !(o & kEnabledThere)) {
        o = BYTE((o | kEnabledThere) & ~kDoSent);
        if (!wasEnabled) OnComPortEnabled();
        reply(DO);
    } else if (verb == WONT && (o & kEnabledThere)) {
        o &= BYTE(~(kEnabledThere | kDoSent));
        reply(DONT);
    }
}

bool TelnetBridge::SendCommand(BYTE code, const std::vector<BYTE>& value, bool request) {
    std::vector<BYTE> bytes = {IAC, SB, OPT_COMPORT, code};
    for (BYTE v : value) {
        bytes.push_back(v);
        if (v == IAC) bytes.push_back(IAC);
    }
    bytes.push_back(IAC);
    bytes.push_back(SE);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (request) ++m_pendingAnswers[BYTE(code + (m_server ? -100 : 100))];
    return m_send(bytes.data(), int(bytes.size()));
}

void TelnetBridge::Answer(BYTE code, const std::vector<BYTE>& value) {
    SendCommand(BYTE(code < 15 ? code + 100 : code - 100), value, false);
}

void TelnetBridge::Command(const std::vector<BYTE>& sub) {
    PeerAnswered();
    if (sub.empty()) return;
    const BYTE code = sub[0];
    const std::vector<BYTE> value(sub.begin() + 1, sub.end());
    SerialEndpoint* e = m_endpoint();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_pendingAnswers.find(code);
        if (it != m_pendingAnswers.end() && it->second > 0) {
            if (--it->second == 0) m_pendingAnswers.erase(it);
            return;  // an answer to a request of ours
        }
    }
    const BYTE base = code >= 100 ? BYTE(code - 100) : code;
    // Requests come from the client, with client codes. What a server sends
    // with its codes besides the answers awaited here (a late answer, an
    // answer to a keep-alive) is not answered: answering it would start an
    // endless exchange with an RFC 2217 server.
    if (m_server ? code >= 100 : base != NOTIFY_MODEMSTATE) return;
    if (!e) return;
    const bool dynamic = e->dynamicSettings;
    BYTE stop, parity, bits;
    switch (base) {
    case SET_BAUDRATE: {
        if (value.size() != 4) return;
        const DWORD baud = DWORD(value[0]) << 24 | DWORD(value[1]) << 16 | DWORD(value[2]) << 8 | value[3];
        if (baud && dynamic) {
            Debug(u";BAUDRATE;" + Number(baud));
            e->PutBaudrate(baud);
        }
        Answer(code, Baud(e->GetBaudRate()));
        return;
    }
    case SET_DATASIZE:
    case SET_PARITY:
    case SET_STOPSIZE: {
        if (value.size() != 1) return;
        e->GetLineControl(&stop, &parity, &bits);
        const BYTE v = value[0];
        if (v && dynamic) {
            if (base == SET_DATASIZE) {
                Debug(u";DATASIZE;" + Number(v));
                bits = v;
            } else if (base == SET_PARITY && v >= 1 && v <= 5) {
                static const char16_t* letters[] = {u"N", u"O", u"E", u"M", u"S"};
                parity = BYTE(v - 1);
                Debug(std::u16string(u";PARITY;") + letters[parity]);
            } else if (base == SET_STOPSIZE && v >= 1 && v <= 3) {
                stop = v == 1 ? ONESTOPBIT : v == 2 ? TWOSTOPBITS : ONE5STOPBITS;
                Debug(std::u16string(u";STOPSIZE;") + (v == 1 ? u"1" : v == 2 ? u"2" : u"1.5"));
            }
            e->PutLineControl(stop, parity, bits);
        }
        e->GetLineControl(&stop, &parity, &bits);
        Answer(code, {base == SET_DATASIZE ? bits : base == SET_PARITY ? BYTE(parity + 1) : StopCode(stop)});
        return;
    }
    case SET_CONTROL: {
        if (value.size() != 1) return;
        const BYTE v = value[0];
        Handflow h = e->GetHandflow();
        switch (v) {
        case 0: break;
        case 1:
        case 2:
        case 3:
            if (dynamic) {
                static const DWORD forms[3][2] = {{0x01, 0x40}, {0x01, 0x43}, {0x1A, 0x80}};
                static const char16_t* names[3] = {u"SC_NO_FLOW_CONTROL_OUT", u"SC_XON_XOFF_OUT", u"SC_HARDWARE_OUT"};
                h.control = forms[v - 1][0];
                h.flow = forms[v - 1][1];
                Debug(std::u16string(u";CONTROL;") + names[v - 1]);
                e->PutHandflow(h);
            }
            break;
        case 5:
        case 6:
            Debug(v == 5 ? u";BREAK_ON" : u";BREAK_OFF");
            e->PutBreak(v == 5);
            Answer(code, {v});
            return;
        case 8:
        case 9:
            Debug(v == 8 ? u";DTR_ON" : u";DTR_OFF");
            if (allowDtr) e->PutDtr(v == 8);
            Answer(code, {v});
            return;
        case 11:
        case 12:
            Debug(v == 11 ? u";RTS_ON" : u";RTS_OFF");
            if (allowRts) e->PutRts(v == 11);
            Answer(code, {v});
            return;
        case 21:
        case 22:
            Debug(v == 21 ? u";DCD_ON" : u";DCD_OFF");
            if (allowDcd) e->PutDcd(v == 21);
            Answer(code, {v});
            return;
        case 23:
        case 24:
            Debug(v == 23 ? u";RI_ON" : u";RI_OFF");
            Answer(code, {v});
            return;
        case 4:
            Debug(u";REQUEST_BREAK;Not supported");
            Answer(code, {6});
            return;
        case 7:
            Debug(u";REQUEST_DTR;Not supported");
            Answer(code, {BYTE((e->GetModemSignals() & MS_DSR_ON) ? 8 : 9)});
            return;
        case 10:
            Debug(u";REQUEST_RTS;Not supported");
            Answer(code, {BYTE((e->GetModemSignals() & MS_CTS_ON) ? 11 : 12)});
            return;
        default: Debug(u";Not supported"); return;
        }
        Answer(code, {FlowValue(e->GetHandflow())});
        return;
    }
    case SET_LINESTATE_MASK:
    case SET_MODEMSTATE_MASK:
        if (value.size() != 1) return;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            (base == SET_LINESTATE_MASK ? m_lineMask : m_modemMask) = value[0];
        }
        Answer(code, value);
        return;
    case PURGE_DATA:
        if (value.size() != 1 || value[0] < 1 || value[0] > 3) return;
        if (purge) purge(value[0]);
        Answer(code, value);
        return;
    case NOTIFY_MODEMSTATE:
        // The far device's lines as this port's lines, where allowed.
        if (value.size() != 1 || (code >= 100) == m_server) return;
        if (allowRts) e->PutRts(value[0] & 0x10);
        if (allowDtr) e->PutDtr(value[0] & 0x20);
        if (allowDcd) e->PutDcd(value[0] & 0x80);
        return;
    default: return;
    }
}

void TelnetBridge::NotifyModemState() {
    SerialEndpoint* e = m_endpoint();
    if (!e) return;
    BYTE mask;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        mask = m_modemMask;
    }
    if (!mask) return;
    const DWORD m = e->GetModemSignals();
    const BYTE state = BYTE(m & 0xF0) & mask;
    if (state == m_lastModem) return;
    m_lastModem = state;
    SendCommand(Code(NOTIFY_MODEMSTATE), {state}, false);
}

// As server, only notifications go out unasked: RFC 2217 clients take a
// server's command codes as answers to their own requests.
void TelnetBridge::OnSignal(BYTE onValue, BYTE offValue, bool on) {
    if (!ComPortEnabled() || !notifyHost) return;
    NotifyModemState();
    if (m_server) return;
    SendCommand(Code(SET_CONTROL), {on ? onValue : offValue}, true);
}

void TelnetBridge::OnBreak(bool on) {
    if (!ComPortEnabled() || m_server) return;
    SendCommand(Code(SET_CONTROL), {BYTE(on ? 5 : 6)}, true);
}

void TelnetBridge::OnLineControl(BYTE stopBits, BYTE parity, BYTE dataBits) {
    if (!ComPortEnabled() || !notifyHost || m_server) return;
    SendCommand(Code(SET_STOPSIZE), {StopCode(stopBits)}, true);
    SendCommand(Code(SET_PARITY), {BYTE(parity + 1)}, true);
    if (dataBits >= 5 && dataBits <= 8) SendCommand(Code(SET_DATASIZE), {dataBits}, true);
}

void TelnetBridge::OnHandflow(DWORD control, DWORD flow) {
    if (!ComPortEnabled() || !notifyHost || m_server) return;
    Handflow h;
    h.control = control;
    h.flow = flow;
    SendCommand(Code(SET_CONTROL), {FlowValue(h)}, true);
}

void TelnetBridge::OnBaudRate(DWORD baud) {
    if (!ComPortEnabled() || !notifyHost || m_server) return;
    SendCommand(Code(SET_BAUDRATE), Baud(baud), true);
}

void TelnetBridge::OnComPortEnabled() {
    SerialEndpoint* e = m_endpoint();
    if (e) {
        e->SendSettings();
        const DWORD m = e->GetModemSignals();
        OnSignal(11, 12, m & MS_CTS_ON);
        OnSignal(8, 9, m & MS_DSR_ON);
        OnSignal(21, 22, m & MS_RLSD_ON);
        OnSignal(23, 24, m & MS_RING_ON);
    }
    RestartKeepAlive();
}

bool TelnetBridge::SendSerialData(const BYTE* data, int length, bool keep) {
    std::vector<BYTE> doubled;
    for (int i = 0; i < length; ++i) {
        doubled.push_back(data[i]);
        if (data[i] == IAC) doubled.push_back(IAC);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_awaitingAnswer) {
        if (!m_waitSaid && GetTickCount() - m_connectedTick >= 5000) {
            m_waitSaid = true;
            FileLogger::Instance().Log(
                u"Network Control;The peer has not answered the Telnet negotiation: serial data waits for its answer",
                LOG_ERROR);
        }
        if (!keep || m_held.size() + doubled.size() > kHeldBytes) return false;
        m_held.insert(m_held.end(), doubled.begin(), doubled.end());
        return true;
    }
    return m_send(doubled.data(), int(doubled.size()));
}

void TelnetBridge::StopKeepAlive() {
    HANDLE thread, stop;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        thread = m_keepAliveThread;
        stop = m_keepAliveStop;
        m_keepAliveThread = m_keepAliveStop = nullptr;
    }
    if (stop) SetEvent(stop);
    if (thread) {
        if (plat::ThreadIdOfHandle(thread) != GetCurrentThreadId()) WaitForSingleObject(thread, 1000);
        CloseHandle(thread);
    }
    if (stop) CloseHandle(stop);
}

void TelnetBridge::RestartKeepAlive() {
    StopKeepAlive();
    if (keepAlive < 1) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_keepAliveStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_keepAliveThread = CreateThread(nullptr, 0, KeepAliveMain, this, 0, nullptr);
}

DWORD WINAPI TelnetBridge::KeepAliveMain(LPVOID self) {
    auto* t = static_cast<TelnetBridge*>(self);
    plat::SetThreadName("durvel-keepalive");
    HANDLE stop = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(t->m_lock);
        DuplicateHandle(GetCurrentProcess(), t->m_keepAliveStop, GetCurrentProcess(), &stop, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    while (WaitForSingleObject(stop, t->keepAlive) == WAIT_TIMEOUT)
        if (t->ComPortEnabled() && !t->m_server) t->SendCommand(t->Code(SET_BAUDRATE), {0, 0, 0, 0}, true);
    CloseHandle(stop);
    return 0;
}

// ---- The client (mode 4).

TelnetClientBridge::~TelnetClientBridge() {
    Detach();
    Stop();
}

void TelnetClientBridge::Stop() {
    RawClientBridge::Stop();
    m_telnet.StopKeepAlive();
}

bool TelnetClientBridge::WriteRaw(const BYTE* data, int length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_link && m_link->Write(data, length, false) == length;
}

int TelnetClientBridge::OnNetConnected(NetLink* link) {
    if (connectAtOpen && m_endpoint->IsReal() && !m_endpoint->IsPortOpen() && !m_endpoint->OpenPort()) return 0;
    StopReconnect();
    ApplyLineMask(lineOnConnect);
    m_telnet.StartNegotiation();
    link->SetNagle(link->nagle);
    link->StartReader();
    return 1;
}

void TelnetClientBridge::OnNetDisconnected(NetLink* link) {
    RawClientBridge::OnNetDisconnected(link);
    m_telnet.ConnectionGone();
}

// ---- The server (mode 8).

TelnetServerBridge::~TelnetServerBridge() {
    Detach();
    Stop();
    m_telnet.StopKeepAlive();
}

void TelnetServerBridge::OnLastClientGone() {
    m_telnet.StopKeepAlive();
    if (connectAtOpen) m_telnet.ConnectionGone();
}
