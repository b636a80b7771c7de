// The port instance: initialisation from the registry, open and close,
// reads and writes over the handles' receive rings, the dispatch thread and
// event masks.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"
#include "remote/serialport/LineBridge.h"
#include "remote/serialport/NetLink.h"
#include "remote/serialport/PortDevice.h"
#include "remote/serialport/RuntimeLocation.h"
#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/TelnetBridge.h"
#include "remote/serialport/ExeVersion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kRingSize = 2048;
// How long an open waits for a Telnet peer to answer its negotiation.
constexpr DWORD kPeerAnswerWaitMs = 2000;

std::u16string Number(DWORD v) { return plat::FromUtf8(std::to_string(v)); }

void ConfigLine(const char16_t* channel, const char16_t* item, const std::u16string& value) {
    if (FileLogger::Instance().Wants(LOG_INFO))
        FileLogger::Instance().Log(std::u16string(channel) + item + value, LOG_INFO);
}

bool ReadDword(HKEY key, const char16_t* name, DWORD& value) {
    DWORD v;
    if (plat::RegGetDword(key, nullptr, name, &v) != ERROR_SUCCESS) return false;
    value = v;
    return true;
}

// A string value read within a byte limit; "RealCOM" and its like are
// refused rather than cut when longer.
bool ReadString(HKEY key, const char16_t* name, size_t maxBytes, std::u16string& value, bool* tooLong = nullptr) {
    std::u16string v;
    if (plat::RegGetString(key, nullptr, name, &v) != ERROR_SUCCESS) return false;
    if ((v.size() + 1) * 2 > maxBytes) {
        if (tooLong) *tooLong = true;
        return false;
    }
    value = v;
    return true;
}

std::u16string FlowText(DWORD f) {
    static const char16_t* names[] = {u"HARDWARE", u"XON/XOFF", u"NONE"};
    return f < 3 ? names[f] : u"UNKNOWN";
}

std::u16string LogFolder() {
    std::u16string folder;
    try {
        folder = FindRuntimeFolder(2);
    } catch (...) {}
    if (folder.empty()) folder = u"\\Temp";
    auto& fs = TrelviUtils::IO::DriverFileSystem();
    if (!fs.DirectoryExists(folder)) fs.CreateDirectories(folder);
    return folder;
}

DWORD WINAPI DispatchMain(LPVOID device) {
    plat::SetThreadName("durvel-dispatch");
    static_cast<PortDevice*>(device)->DispatchLoop();
    return 0;
}

struct CallCount {
    explicit CallCount(OpenHandle* h) : m_handle(h) { ++m_handle->calls; }
    ~CallCount() { --m_handle->calls; }
    OpenHandle* m_handle;
};

void WakeHandle(PortDevice& d, OpenHandle* h, bool abortTransfers) {
    h->waitMask = 0;
    h->waitAbort = true;
    SetEvent(h->waitEvent);
    if (abortTransfers) {
        d.flow |= FLOW_ABORT_READS | FLOW_ABORT_WRITES;
        SetEvent(h->readEvent);
        SetEvent(d.transmitDone);
    }
}

void FreeHandle(OpenHandle* h) {
    CloseHandle(h->readEvent);
    CloseHandle(h->waitEvent);
    delete h;
}

void RecomputeMask(PortDevice& d) {
    DWORD mask = 0;
    std::lock_guard<std::recursive_mutex> guard(d.listLock);
    for (OpenHandle* h : d.handles) mask |= h->waitMask;
    d.combinedMask = mask;
}

// Copies as much as the ring takes, wrapping at its end; what does not fit
// is lost and marked as an overrun.
size_t PutInRing(OpenHandle& h, const BYTE* data, size_t n) {
    std::lock_guard<std::mutex> guard(h.ringLock);
    const size_t take = std::min(n, h.Free());
    for (size_t i = 0; i < take; ++i) {
        h.ring[h.writePos] = data[i];
        h.writePos = (h.writePos + 1) % h.ring.size();
    }
    h.used += take;
    if (take < n) h.overrun = true;
    return take;
}

size_t TakeFromRing(OpenHandle& h, BYTE* out, size_t n) {
    std::lock_guard<std::mutex> guard(h.ringLock);
    const size_t take = std::min(n, h.used.load());
    for (size_t i = 0; i < take; ++i) {
        out[i] = h.ring[h.readPos];
        h.readPos = (h.readPos + 1) % h.ring.size();
    }
    h.used -= take;
    if (!h.used) h.readPos = h.writePos = 0;
    return take;
}

}  // namespace

// ---- Machinery.

void PortDevice::EvaluateEvents(DWORD events) {
    if (!(events & combinedMask)) return;
    std::lock_guard<std::recursive_mutex> guard(listLock);
    for (OpenHandle* h : handles) {
        std::lock_guard<std::mutex> wait(h->waitLock);
        if (events & h->waitMask) {
            h->eventsSeen |= events;
            SetEvent(h->waitEvent);
        }
    }
}

void PortDevice::DoTransmit() {
    if (uart->readOnly) {
        std::lock_guard<std::recursive_mutex> guard(transmitLock);
        writeBuffer = nullptr;
        writeLength = writePos = 0;
        SetEvent(transmitDone);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(transmitLock);
    if (openCount == 0) writeBuffer = nullptr;
    if (writeBuffer && writePos < writeLength) {
        if (settings.fRtsControl == RTS_CONTROL_TOGGLE) uart->SetRts();
        DWORD count = (flow & FLOW_TX_STOPPED) ? 0 : writeLength - writePos;
        uart->TxInterrupt(writeBuffer + writePos, &count);
        writePos += count;
        writeSent += count;
        pendingOutput = writeLength - writePos;
    } else {
        DWORD none = 0;
        uart->TxInterrupt(nullptr, &none);
        writeBuffer = nullptr;
        SetEvent(transmitDone);
    }
}

bool PortDevice::ApplySettings(const DCB& dcb, OpenHandle* handle) {
    // The settings change on the network side's threads as well as the
    // caller's: under the list lock, as GET_DCB reads them.
    std::lock_guard<std::recursive_mutex> guard(listLock);
    if (!uart->SetDCB(dcb)) return false;
    settings = dcb;
    if (dcb.fDtrControl == DTR_CONTROL_DISABLE)
        uart->ClearDtr();
    else if (dcb.fDtrControl == DTR_CONTROL_ENABLE)
        uart->SetDtr();
    if (dcb.fRtsControl == RTS_CONTROL_DISABLE)
        uart->ClearRts();
    else if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        uart->SetRts();
    const bool full = handle && handle->used > handle->ring.size() * 3 / 4;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        if ((flow & FLOW_DTR_DROPPED) || !full) {
            flow &= ~FLOW_DTR_DROPPED;
            uart->SetDtr();
        } else {
            flow |= FLOW_DTR_DROPPED;
            uart->ClearDtr();
        }
    }
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        if (!(flow & FLOW_RTS_DROPPED) || !full) {
            flow &= ~FLOW_RTS_DROPPED;
            uart->SetRts();
        }
    }
    if (dcb.fOutX || dcb.fInX)
        flow |= FLOW_XONXOFF;
    else
        flow &= ~FLOW_XONXOFF;
    return true;
}

bool PortDevice::ApplyToWriters(const DCB& dcb) {
    bool any = false, ok = true;
    std::lock_guard<std::recursive_mutex> guard(listLock);
    for (OpenHandle* h : handles)
        if (h->CanWrite()) {
            any = true;
            ok = ApplySettings(dcb, h) && ok;
        }
    return !any || ok;
}

void PortDevice::ProcessExiting(OpenHandle* h) {
    std::lock_guard<std::recursive_mutex> guard(listLock);
    SetThreadPriority(dispatchThread, THREAD_PRIORITY_NORMAL);
    for (int round = 0; round < 20 && h->calls > 0; ++round) {
        WakeHandle(*this, h, h->access & (GENERIC_READ | GENERIC_WRITE));
        Sleep(100);
    }
}

bool PortDevice::StartDispatch() {
    dispatchThread = CreateThread(nullptr, 0, DispatchMain, this, 0, nullptr);
    return dispatchThread != nullptr;
}

void PortDevice::StopDispatch() {
    if (!dispatchThread) return;
    flow |= FLOW_STOP;
    SetEvent(serialEvent);
    WaitForSingleObject(exitEvent, 3000);
    WaitForSingleObject(dispatchThread, 1000);
    CloseHandle(dispatchThread);
    dispatchThread = nullptr;
}

void PortDevice::DispatchLoop() {
    std::vector<BYTE> buffer;
    for (;;) {
        WaitForSingleObject(serialEvent, INFINITE);
        if (flow & FLOW_STOP) {
            SetEvent(exitEvent);
            return;
        }
        bool received = false;
        for (;;) {
            const int type = uart->GetInterruptType();
            if (type == INTR_NONE) break;
            if (type & INTR_RX) {
                std::vector<OpenHandle*> readers;
                {
                    std::lock_guard<std::recursive_mutex> guard(listLock);
                    for (OpenHandle* h : handles)
                        if (h->CanRead()) {
                            ++h->calls;
                            readers.push_back(h);
                        }
                }
                // Held bytes wait in the window for room in every ring;
                // others go at once, and what does not fit is an overrun.
                DWORD space = kRingSize, leastFree = kRingSize;
                for (OpenHandle* h : readers) {
                    space = std::max<DWORD>(space, DWORD(h->Free()));
                    leastFree = std::min<DWORD>(leastFree, DWORD(h->Free()));
                }
                buffer.resize(space);
                DWORD count = readers.empty() ? space : std::min(space, uart->ReceivableCount(leastFree));
                if (count) uart->RxInterrupt(buffer.data(), &count);
                for (OpenHandle* h : readers) {
                    size_t n = count;
                    std::vector<BYTE> copy(buffer.begin(), buffer.begin() + count);
                    if (flow & FLOW_XONXOFF) {
                        // XON and XOFF from the sender steer our transmitter.
                        auto end = std::remove_if(copy.begin(), copy.end(), [&](BYTE b) {
                            if (settings.fOutX && b == BYTE(settings.XoffChar)) {
                                flow |= FLOW_TX_STOPPED;
                                return true;
                            }
                            if (settings.fOutX && b == BYTE(settings.XonChar)) {
                                flow &= ~FLOW_TX_STOPPED;
                                return true;
                            }
                            return false;
                        });
                        copy.erase(end, copy.end());
                        n = copy.size();
                    }
                    PutInRing(*h, copy.data(), n);
                    const bool full = h->used > h->ring.size() * 3 / 4;
                    if (settings.fDtrControl == DTR_CONTROL_HANDSHAKE && full && !(flow & FLOW_DTR_DROPPED)) {
                        flow |= FLOW_DTR_DROPPED;
                        uart->ClearDtr();
                    }
                    if (settings.fRtsControl == RTS_CONTROL_HANDSHAKE && full && !(flow & FLOW_RTS_DROPPED)) {
                        flow |= FLOW_RTS_DROPPED;
                        uart->ClearRts();
                    }
                    if (settings.fInX && !(flow & FLOW_XOFF_SENT) && h->Free() <= settings.XoffLim) {
                        uart->XmitComChar(BYTE(settings.XoffChar));
                        flow |= FLOW_XOFF_SENT;
                    }
                    if (h->overrun) EvaluateEvents(EV_ERR);
                    --h->calls;
                }
                if (count) received = true;
                uart->DeliverDone();
            }
            if (type & INTR_TX) DoTransmit();
            if (type & INTR_MODEM) uart->ModemInterrupt();
            if (type & INTR_LINE) uart->LineInterrupt();
        }
        if (received) {
            {
                std::lock_guard<std::recursive_mutex> guard(listLock);
                for (OpenHandle* h : handles)
                    if (h->CanRead()) SetEvent(h->readEvent);
            }
            EvaluateEvents(EV_RXCHAR);
        }
    }
}

// ---- Entry points.

DWORD_PTR COM_Init(LPCWSTR activeKey, LPCVOID) {
    if (!activeKey) return 0;
    std::u16string configKey;
    if (plat::RegGetString(HKEY_LOCAL_MACHINE, activeKey, u"Key", &configKey) != ERROR_SUCCESS ||
        (configKey.size() + 1) * 2 > 256)
        return 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, configKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD index = 0;
    if (!ReadDword(key, u"DeviceArrayIndex", index)) {
        RegCloseKey(key);
        return 0;
    }
    auto* d = new PortDevice;
    d->timeouts = COMMTIMEOUTS{250, 10, 100, 0, 0};
    d->serialEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d->exitEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d->transmitDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ReadDword(key, u"Priority256", d->priority);
    d->uart = new UartEmulator;
    if (!d->uart->Init(configKey, d)) {
        RegCloseKey(key);
        COM_Deinit(DWORD_PTR(d));
        return 0;
    }
    DWORD ro = 0, shared = 0;
    ReadDword(key, u"PortIsRO", ro);
    ReadDword(key, u"PortIsShared", shared);
    d->uart->readOnly = ro != 0;
    d->uart->shared = shared != 0;

    FileLogger& log = FileLogger::Instance();
    log.fileOutput = true;
    log.immediate = true;
    log.level = LOG_INFO;
    {
        auto& fs = TrelviUtils::IO::DriverFileSystem();
        std::u16string path;
        try {
            fs.CombinePath(path, LogFolder(), u"SECLog.txt");
        } catch (...) {
            path = u"SECLog.txt";
        }
        log.StartFile(path);
    }
    const std::u16string self = plat::ModulePathOfAddress(reinterpret_cast<const void*>(&COM_Init));
    log.Log(u"DURVEL " + repository::FormatVersion(repository::TryGetExeVersion(self)), LOG_INFO);

    DWORD enableLog = 0, verbosity = LOG_INFO, dumps = 0;
    if (ReadDword(key, u"EnableLog", enableLog)) ConfigLine(u"SEC Config", u";EnableLog;", Number(enableLog));
    if (ReadDword(key, u"LogVerbosityLevel", verbosity))
        ConfigLine(u"SEC Config", u";LogVerbosityLevel;", Number(verbosity));
    if (ReadDword(key, u"LogDataDumps", dumps) && dumps)
        ConfigLine(u"SEC Config", u";LogDataDumps;", u"1 (data bytes are written to this log at level 3)");

    DWORD mode = 0;
    ReadDword(key, u"DURVELNet", mode);
    DWORD ignored = 0;
    std::u16string prefix, realCom, listen = u"127.0.0.1";
    ReadDword(key, u"Index", ignored);
    ReadString(key, u"Prefix", 8, prefix);
    bool realComTooLong = false;
    ReadString(key, u"RealCOM", 10 + 2, realCom, &realComTooLong);
    if (realComTooLong) {
        log.Log(u"SEC Config;RealCOM;too long, not used", LOG_ERROR);
        realCom.clear();
    }
    ConfigLine(u"SEC Config", u";RealCOM;", realCom);
    ReadString(key, u"ListenAddress", 64, listen);

    auto link = std::make_unique<NetLink>();
    auto endpoint = std::make_unique<SerialEndpoint>(d);
    const bool real = (mode & 0x100) != 0;
    mode &= ~DWORD(0x100);
    d->mode = mode;
    d->uart->netMode = mode;
    d->uart->endpointVirtual = !real;
    endpoint->SetReal(real, realCom);
    link->bindAddress = inet_addr(plat::ToUtf8(listen).c_str());
    DWORD port = 5000, nagleOff = 0;
    ReadDword(key, u"TCPPort", port);
    d->tcpPort = WORD(port);
    if (ReadDword(key, u"DisableNagle", nagleOff) || true)
        ConfigLine(u"SEC Config", u";DisableNagle;", nagleOff ? u"1" : u"0");
    if (nagleOff) link->nagle = false;
    if (!real) {
        DWORD pace = 0;
        ReadDword(key, u"BaudRateEmulation", pace);
        d->uart->baudRateEmulation = pace != 0;
        ConfigLine(u"SEC Config", u";BaudRateEmulation;", pace ? u"1" : u"0");
    } else {
        RealPortSettings& f = endpoint->fixed;
        ReadDword(key, u"FixedBaudrate", f.baud);
        ConfigLine(u"SEC Config", u";FixedBaudrate;", Number(f.baud));
        ReadDword(key, u"FixedParity", f.parity);
        ConfigLine(u"SEC Config", u";FixedParity;", ParityLetter(f.parity));
        ReadDword(key, u"FixedDatabits", f.dataBits);
        ConfigLine(u"SEC Config", u";FixedDatabits;", Number(f.dataBits));
        ReadDword(key, u"FixedStopbits", f.stopBits);
        ConfigLine(u"SEC Config", u";FixedStopbits;", StopName(f.stopBits));
        ReadDword(key, u"FixedFlow", f.flow);
        ConfigLine(u"SEC Config", u";FixedFlow;", FlowText(f.flow));
    }
    std::u16string host;
    DWORD connectAtOpen = 1, onConnect = 0xB0, onDisconnect = 0, security = 0;
    auto readMasks = [&](LineBridge& b) {
        ReadDword(key, u"LineOnConnect", onConnect);
        ReadDword(key, u"LineOnDisconect", onDisconnect);
        b.lineOnConnect = onConnect;
        b.lineOnDisconnect = onDisconnect;
        b.tcpPort = WORD(port);
    };
    auto readTelnet = [&](TelnetBridge& t, LineBridge& b) {
        DWORD keepAlive = 0, notify = 1;
        ReadDword(key, u"KeepAlive", keepAlive);
        ReadDword(key, u"NotifyHost", notify);
        ReadDword(key, u"ConnectAtOpen", connectAtOpen);
        readMasks(b);
        // The peer may drive no line unless the setting allows it.
        ReadDword(key, u"LineSecurity", security);
        t.keepAlive = keepAlive;
        t.notifyHost = notify != 0;
        t.allowDtr = security & 0x20;
        t.allowRts = security & 0x10;
        t.allowDcd = security & 0x80;
        b.connectAtOpen = connectAtOpen != 0;
    };
    if (real && mode >= 4 && mode != 16) {
        DWORD dynamic = 1, signals = 0;
        if (!ReadDword(key, u"is_DynamicSettings", dynamic)) dynamic = 1;
        if (!ReadDword(key, u"UseCtrlSignals", signals)) signals = 0;
        endpoint->dynamicSettings = dynamic != 0;
        endpoint->controlSignals = signals != 0;
        ConfigLine(u"Serial Config", u";DynamicSettings;", dynamic ? u"1" : u"0");
        ConfigLine(u"Serial Config", u";UseCtrlSignals;", signals ? u"1" : u"0");
    }
    ReadString(key, u"TCPHost", 256, host);
    d->tcpHost = host;
    LineBridge* bridge = nullptr;
    NetLink* rawLink = link.get();
    if (mode == 16) {
        endpoint->holdReceived = false;
        auto* b = new RawClientBridge(link.release(), endpoint.release());
        b->connectAtOpen = false;
        readMasks(*b);
        rawLink->SetPeer(host, WORD(port));
        rawLink->Listen(WORD(port), 0, NET_UDP);
        if (rawLink->HasSocket()) {
            rawLink->SetNagle(rawLink->nagle);
            rawLink->StartReader();
        }
        bridge = b;
    } else if (mode >= 4) {
        if (mode == 4) {
            auto* b = new TelnetClientBridge(link.release(), endpoint.release());
            readTelnet(b->Telnet(), *b);
            rawLink->SetHostPort(host, WORD(port));
            bridge = b;
        } else {
            auto* b = new TelnetServerBridge(link.release(), endpoint.release());
            readTelnet(b->Telnet(), *b);
            bridge = b;
        }
    } else if (mode == 1) {
        auto* b = new RawClientBridge(link.release(), endpoint.release());
        ReadDword(key, u"ConnectAtOpen", connectAtOpen);
        b->connectAtOpen = connectAtOpen != 0;
        readMasks(*b);
        rawLink->SetHostPort(host, WORD(port));
        bridge = b;
    } else {
        auto* b = new RawServerBridge(link.release(), endpoint.release());
        ReadDword(key, u"ConnectAtOpen", connectAtOpen);
        b->connectAtOpen = connectAtOpen != 0;
        readMasks(*b);
        bridge = b;
    }
    d->bridge = bridge;
    d->endpoint = bridge->Endpoint();
    d->connectAtOpen = bridge->connectAtOpen;
    d->uart->bridge = bridge;
    d->endpoint->Listen(bridge);
    if (mode == 1 || mode == 4) {
        static_cast<RawClientBridge*>(bridge)->Start();
    } else if (mode != 16) {
        if (!(d->uart->endpointVirtual && bridge->connectAtOpen)) static_cast<RawServerBridge*>(bridge)->Listen();
    }

    log.fileOutput = enableLog != 0;
    log.immediate = true;  // a driver that may be ended at any time writes at once
    log.level = int(verbosity);
    log.dataDumps = dumps != 0;
    RegCloseKey(key);
    if (!d->StartDispatch()) {
        COM_Deinit(DWORD_PTR(d));
        return 0;
    }
    d->uart->PostInit();
    return DWORD_PTR(d);
}

BOOL COM_Deinit(DWORD_PTR device) {
    auto* d = reinterpret_cast<PortDevice*>(device);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (d->bridge) {
        d->bridge->Detach();
        d->uart->ClearBridge();
        d->bridge->Stop();
        delete d->bridge;
        d->bridge = nullptr;
        d->endpoint = nullptr;
        Sleep(100);
    }
    d->StopDispatch();
    std::vector<OpenHandle*> left;
    {
        std::lock_guard<std::recursive_mutex> guard(d->listLock);
        left = d->handles;
    }
    for (OpenHandle* h : left) COM_Close(DWORD_PTR(h));
    for (HANDLE h : {d->serialEvent, d->exitEvent, d->transmitDone})
        if (h) CloseHandle(h);
    delete d->uart;
    delete d;
    return TRUE;
}

DWORD_PTR COM_Open(DWORD_PTR device, DWORD access, DWORD share) {
    auto* d = reinterpret_cast<PortDevice*>(device);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const bool accessOpen = access & (GENERIC_READ | GENERIC_WRITE);
    std::unique_lock<std::recursive_mutex> guard(d->listLock);
    if (!d->uart->shared && accessOpen && d->owner) {
        SetLastError(12 /* ERROR_INVALID_ACCESS */);
        return 0;
    }
    NetLink* link = d->bridge ? d->bridge->Link() : nullptr;
    if (accessOpen && d->IsClientMode() && d->uart->endpointVirtual && d->connectAtOpen && link && !link->IsOpen()) {
        if (!link->Connect(d->tcpHost, d->tcpPort, NET_TCP)) {
            SetLastError(1201);  // ERROR_CONNECTION_UNAVAIL
            return 0;
        }
        // The first write after the open goes out, not refused for an answer
        // still under way; a peer that does not answer leaves the port open,
        // its writes refused until it does.
        d->bridge->WaitPeerReady(kPeerAnswerWaitMs);
    }
    auto* h = new OpenHandle;
    h->port = d;
    h->access = access;
    h->share = share;
    h->waitEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h->readEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    h->ring.assign(kRingSize, 0);
    if (accessOpen) d->owner = h;
    d->handles.insert(d->handles.begin(), h);
    if (d->openCount > 0) {
        ++d->openCount;
        guard.unlock();
        d->uart->Notify(NOTIFY_OPEN);
        return DWORD_PTR(h);
    }
    DCB& s = d->settings;
    s = DCB{};
    s.DCBlength = sizeof(DCB);
    s.fBinary = 1;
    s.fDtrControl = DTR_CONTROL_ENABLE;
    s.fRtsControl = RTS_CONTROL_ENABLE;
    s.BaudRate = 9600;
    s.ByteSize = 8;
    s.Parity = NOPARITY;
    s.StopBits = ONESTOPBIT;
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    s.XonLim = 512;
    s.XoffLim = 128;
    s.ErrorChar = s.EofChar = s.EvtChar = 0x0D;
    d->flow &= FLOW_STOP;
    d->pendingOutput = 0;
    d->uart->SetDCB(s);
    d->uart->SetCommTimeouts(d->timeouts, false);
    d->uart->ownerProcess = GetCurrentProcessId();
    if (!accessOpen) d->uart->monitorProcess = GetCurrentProcessId();
    if (!d->uart->Open()) {
        SetLastError(ERROR_OPEN_FAILED);
        if (d->owner == h) d->owner = nullptr;
        d->handles.erase(d->handles.begin());
        FreeHandle(h);
        return 0;
    }
    d->uart->PurgeComm(PURGE_RXCLEAR);
    CeSetThreadPriority(d->dispatchThread, int(d->priority));
    ++d->openCount;
    guard.unlock();
    d->uart->Notify(NOTIFY_OPEN);
    return DWORD_PTR(h);
}

BOOL COM_Close(DWORD_PTR open) {
    auto* h = reinterpret_cast<OpenHandle*>(open);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PortDevice& d = *h->port;
    {
        std::unique_lock<std::recursive_mutex> guard(d.listLock);
        if (d.openCount == 0) {
            guard.unlock();
            d.uart->Notify(NOTIFY_OPEN);
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        --d.openCount;
        SetThreadPriority(d.dispatchThread, THREAD_PRIORITY_NORMAL);
        for (int round = 0; round < 20 && h->calls > 0; ++round) {
            WakeHandle(d, h, h->access & (GENERIC_READ | GENERIC_WRITE));
            Sleep(100);
        }
        if (d.openCount == 0) {
            d.uart->ownerProcess = 0;
            d.uart->Close();
        }
        if (d.owner == h) {
            NetLink* link = d.bridge ? d.bridge->Link() : nullptr;
            if (d.IsClientMode() && d.uart->endpointVirtual && d.connectAtOpen && link && link->IsOpen())
                link->CloseLink(true);
            d.owner = nullptr;
        }
        d.handles.erase(std::remove(d.handles.begin(), d.handles.end(), h), d.handles.end());
        FreeHandle(h);
    }
    RecomputeMask(d);
    d.uart->Notify(NOTIFY_OPEN);
    return TRUE;
}

DWORD COM_Read(DWORD_PTR open, LPVOID buffer, DWORD length) {
    auto* h = reinterpret_cast<OpenHandle*>(open);
    if (!h || h->port->openCount == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    if (!h->CanRead()) {
        SetLastError(12 /* ERROR_INVALID_ACCESS */);
        return DWORD(-1);
    }
    PortDevice& d = *h->port;
    CallCount counted(h);
    std::lock_guard<std::mutex> guard(d.receiveLock);
    d.flow &= ~FLOW_ABORT_READS;
    const COMMTIMEOUTS t = d.timeouts;
    DWORD total, extra;
    if (t.ReadTotalTimeoutMultiplier == MAXDWORD) {
        total = t.ReadTotalTimeoutConstant;
        extra = 0;
    } else {
        total = t.ReadTotalTimeoutConstant + t.ReadTotalTimeoutMultiplier * length;
        extra = 8 * t.ReadTotalTimeoutMultiplier;
    }
    DWORD interval = t.ReadIntervalTimeout;
    if (interval != 0 && interval < MAXDWORD - extra) interval += extra;
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD done = 0, waited = 0;
    while (done < length) {
        const size_t got = TakeFromRing(*h, out + done, length - done);
        if (got) {
            done += DWORD(got);
            d.uart->ResumeReceive();
        } else {
            if (interval == MAXDWORD && (total == 0 || done)) break;
            if (total && waited >= total) break;
            DWORD wait = total ? total - waited : INFINITE;
            if (done && interval && interval != MAXDWORD) wait = std::min(wait, interval);
            const DWORD start = GetTickCount();
            const DWORD r = WaitForSingleObject(h->readEvent, wait);
            waited += GetTickCount() - start;
            if (r == WAIT_TIMEOUT) break;
            if (d.flow & FLOW_ABORT_READS) break;
            if (d.openCount == 0) {
                SetLastError(ERROR_INVALID_HANDLE);
                break;
            }
        }
        // Input flow control: the sender may go on once there is room.
        if (d.settings.fInX && (d.flow & FLOW_XOFF_SENT) && h->Free() > d.settings.XoffLim) {
            d.flow &= ~FLOW_XOFF_SENT;
            if (!d.settings.fTXContinueOnXoff) d.flow &= ~FLOW_TX_STOPPED;
            d.uart->XmitComChar(BYTE(d.settings.XonChar));
        }
        if (h->used < h->ring.size() / 2) {
            if ((d.flow & FLOW_RTS_DROPPED) && d.settings.fRtsControl == RTS_CONTROL_HANDSHAKE) {
                d.flow &= ~FLOW_RTS_DROPPED;
                d.uart->SetRts();
            }
            if ((d.flow & FLOW_DTR_DROPPED) && d.settings.fDtrControl == DTR_CONTROL_HANDSHAKE) {
                d.flow &= ~FLOW_DTR_DROPPED;
                d.uart->SetDtr();
            }
        }
    }
    return done;
}

DWORD COM_Write(DWORD_PTR open, LPCVOID buffer, DWORD length) {
    auto* h = reinterpret_cast<OpenHandle*>(open);
    if (!h || h->port->openCount == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    if (!h->CanWrite()) {
        SetLastError(12 /* ERROR_INVALID_ACCESS */);
        return DWORD(-1);
    }
    PortDevice& d = *h->port;
    CallCount counted(h);
    std::lock_guard<std::mutex> port(d.portLock);
    {
        std::lock_guard<std::recursive_mutex> transmit(d.transmitLock);
        d.flow &= ~FLOW_ABORT_WRITES;
        ResetEvent(d.transmitDone);
        d.writeBuffer = static_cast<const BYTE*>(buffer);
        d.writeLength = length;
        d.writePos = 0;
        d.writeSent = 0;
        d.pendingOutput = length;
    }
    d.DoTransmit();
    const DWORD limit = d.timeouts.WriteTotalTimeoutConstant + length * d.timeouts.WriteTotalTimeoutMultiplier;
    WaitForSingleObject(d.transmitDone, limit ? limit : INFINITE);
    if (!(d.flow & FLOW_ABORT_WRITES) && d.openCount == 0) SetLastError(ERROR_INVALID_HANDLE);
    DWORD sent;
    {
        std::lock_guard<std::recursive_mutex> transmit(d.transmitLock);
        sent = d.writeSent;
        d.writeBuffer = nullptr;
        d.writeLength = d.writePos = 0;
        d.pendingOutput = 0;
    }
    d.EvaluateEvents(EV_TXEMPTY);
    if (d.settings.fRtsControl == RTS_CONTROL_TOGGLE) d.uart->ClearRts();
    return sent;
}

DWORD COM_Seek(DWORD_PTR, LONG, WORD) { return DWORD(-1); }

void COM_PowerDown(DWORD_PTR) {}
void COM_PowerUp(DWORD_PTR) {}

// ---- I/O control.

namespace {

BOOL Invalid() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WaitOnMask(OpenHandle* h, DWORD* out) {
    PortDevice& d = *h->port;
    if (d.openCount == 0) {
        *out = 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (h->waitMask == 0) {
        *out = 0;
        return Invalid();
    }
    h->waitAbort = false;
    while (d.openCount > 0) {
        DWORD met;
        {
            std::lock_guard<std::mutex> wait(h->waitLock);
            ResetEvent(h->waitEvent);
            met = h->eventsSeen.exchange(0) & h->waitMask;
        }
        if (met) {
            *out = met;
            return TRUE;
        }
        WaitForSingleObject(h->waitEvent, INFINITE);
        if (h->waitAbort) {
            *out = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // namespace

BOOL COM_IOControl(DWORD_PTR open, DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    auto* h = reinterpret_cast<OpenHandle*>(open);
    if (!h || h->port->openCount == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PortDevice& d = *h->port;
    UartEmulator& u = *d.uart;
    if (code == 0x010303FF) {
        DWORD size = 0, flags = 0;
        if (in && inLength >= 16) {
            std::memcpy(&size, in, 4);
            std::memcpy(&flags, in + 4, 4);
            if (size == 16 && flags == 4) d.ProcessExiting(h);
        }
        return TRUE;
    }
    const bool anyHandle = code == IOCTL_SERIAL_GET_WAIT_MASK || code == IOCTL_SERIAL_SET_WAIT_MASK ||
                           code == IOCTL_SERIAL_WAIT_ON_MASK || code == IOCTL_SERIAL_GET_MODEMSTATUS ||
                           code == IOCTL_SERIAL_GET_PROPERTIES || code == IOCTL_SERIAL_GET_TIMEOUTS ||
                           code == IOCTL_SERIAL_GET_DCB || (code >= 0x1B0068 && code <= 0x1B00A0) || code == 0x321000 ||
                           code == 0x321008 || code == 0x32100C;
    if (!anyHandle && !(h->access & (GENERIC_READ | GENERIC_WRITE))) {
        SetLastError(12 /* ERROR_INVALID_ACCESS */);
        return FALSE;
    }
    CallCount counted(h);
    auto give = [&](const void* data, DWORD n) {
        if (!out || outLength < n) return Invalid();
        std::memcpy(out, data, n);
        if (returned) *returned = n;
        return BOOL(TRUE);
    };
    const DCB& s = d.settings;
    switch (code) {
    case IOCTL_SERIAL_SET_BREAK_ON: return TRUE;
    case IOCTL_SERIAL_SET_BREAK_OFF: return TRUE;
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
        if (s.fDtrControl == DTR_CONTROL_HANDSHAKE) return Invalid();
        code == IOCTL_SERIAL_SET_DTR ? u.SetDtr() : u.ClearDtr();
        return TRUE;
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
        if (s.fRtsControl == RTS_CONTROL_HANDSHAKE) return Invalid();
        code == IOCTL_SERIAL_SET_RTS ? u.SetRts() : u.ClearRts();
        return TRUE;
    case IOCTL_SERIAL_SET_XOFF:
        if (!u.readOnly && (d.flow & FLOW_XONXOFF)) d.flow |= FLOW_TX_STOPPED | FLOW_XOFF_SENT;
        return TRUE;
    case IOCTL_SERIAL_SET_XON:
        if (!u.readOnly && (d.flow & FLOW_XONXOFF)) d.flow &= ~(FLOW_TX_STOPPED | FLOW_XOFF_SENT);
        return TRUE;
    case IOCTL_SERIAL_GET_WAIT_MASK: {
        const DWORD m = h->waitMask;
        return give(&m, 4);
    }
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        if (!in || inLength < 4) return Invalid();
        {
            std::lock_guard<std::mutex> wait(h->waitLock);
            DWORD m;
            std::memcpy(&m, in, 4);
            h->waitMask = m;
            h->waitAbort = true;
            SetEvent(h->waitEvent);
        }
        RecomputeMask(d);
        return TRUE;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
        if (!out || outLength < 4) return Invalid();
        DWORD events = 0;
        const BOOL ok = WaitOnMask(h, &events);
        std::memcpy(out, &events, 4);
        if (returned) *returned = 4;
        return ok;
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        if (!out || outLength < sizeof(SERIAL_DEV_STATUS)) return Invalid();
        SERIAL_DEV_STATUS st{};
        st.Errors = u.GetStatus(&st.ComStat);
        if (h->overrun.exchange(false)) st.Errors |= CE_RXOVER;
        st.ComStat.fXoffHold = (d.flow & FLOW_TX_STOPPED) != 0;
        st.ComStat.fXoffSent = (d.flow & FLOW_XOFF_SENT) != 0;
        st.ComStat.cbInQue = DWORD(h->used);
        st.ComStat.cbOutQue = d.pendingOutput;
        return give(&st, sizeof st);
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
        const DWORD m = u.GetModemStatus();
        return give(&m, 4);
    }
    case IOCTL_SERIAL_GET_PROPERTIES: {
        COMMPROP p{};
        u.GetCommProperties(&p);
        return give(&p, sizeof p);
    }
    case IOCTL_SERIAL_SET_TIMEOUTS:
        if (!in || inLength < sizeof(COMMTIMEOUTS)) return Invalid();
        std::memcpy(&d.timeouts, in, sizeof(COMMTIMEOUTS));
        u.SetCommTimeouts(d.timeouts, true);
        return TRUE;
    case IOCTL_SERIAL_GET_TIMEOUTS: return give(&d.timeouts, sizeof(COMMTIMEOUTS));
    case IOCTL_SERIAL_PURGE: {
        if (!in || inLength < 4) return Invalid();
        if (u.readOnly) return TRUE;
        DWORD flags;
        std::memcpy(&flags, in, 4);
        u.PurgeComm(flags);
        if (flags & PURGE_RXCLEAR) {
            {
                std::lock_guard<std::mutex> ring(h->ringLock);
                h->readPos = h->writePos = 0;
                h->used = 0;
            }
            if (d.flow & FLOW_XOFF_SENT) {
                d.flow &= ~FLOW_XOFF_SENT;
                u.XmitComChar(BYTE(s.XonChar));
            }
            if ((d.flow & FLOW_RTS_DROPPED) && s.fRtsControl == RTS_CONTROL_HANDSHAKE) u.SetRts();
            if ((d.flow & FLOW_DTR_DROPPED) && s.fDtrControl == DTR_CONTROL_HANDSHAKE) u.SetDtr();
            d.flow &= ~(FLOW_RTS_DROPPED | FLOW_DTR_DROPPED);
        }
        if (flags & PURGE_RXABORT) {
            d.flow |= FLOW_ABORT_READS;
            SetEvent(h->readEvent);
        }
        if (flags & PURGE_TXABORT) {
            d.flow |= FLOW_ABORT_WRITES;
            SetEvent(d.transmitDone);
        }
        return TRUE;
    }
    case IOCTL_SERIAL_SET_QUEUE_SIZE: return in && inLength >= 8 ? TRUE : Invalid();
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
        if (!in || inLength < 1) return Invalid();
        u.XmitComChar(in[0]);
        return TRUE;
    case IOCTL_SERIAL_GET_DCB: {
        std::lock_guard<std::recursive_mutex> guard(d.listLock);
        return give(&d.settings, sizeof(DCB));
    }
    case IOCTL_SERIAL_SET_DCB: {
        if (!in || inLength < sizeof(DCB)) return Invalid();
        DCB dcb;
        std::memcpy(&dcb, in, sizeof dcb);
        return d.ApplySettings(dcb, h) ? TRUE : Invalid();
    }
    case IOCTL_SERIAL_ENABLE_IR:
    case IOCTL_SERIAL_DISABLE_IR: return TRUE;
    case 0x321000:
    case 0x321008:
    case 0x32100C: return Invalid();
    default:
        if (code >= 0x1B0068 && code <= 0x1B00A0) return u.Ioctl(code, in, inLength, out, outLength, returned);
        return Invalid();
    }
}
