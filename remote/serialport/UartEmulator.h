// The emulated UART below the port machinery: the registers of a
// 16550-style device kept in memory, received bytes taken from the network
// side instead of a wire, transmitted bytes handed to the network side or
// a capture buffer, and every change of settings and lines reported to the
// serial endpoint's event thread through notification bits. The peer's DTR
// is seen as DSR, its RTS as CTS and its DCD as DCD.
#pragma once

#include "platform/platform.h"
#include "platform/win32/Comm.h"

#include <atomic>
#include <mutex>

struct PortDevice;
class LineBridge;

// Notification bits.
enum : DWORD {
    NOTIFY_BAUD = 0x01,
    NOTIFY_DTR = 0x02,
    NOTIFY_SETTINGS = 0x04,
    NOTIFY_HANDFLOW = 0x08,
    NOTIFY_LINE_CONTROL = 0x10,
    NOTIFY_OPEN = 0x20,
    NOTIFY_RTS = 0x40,
    NOTIFY_CAPTURED = 0x80,
    NOTIFY_SETTINGS_GIVEN = 0x100,
    NOTIFY_TIMEOUTS = 0x200,
    NOTIFY_END = 1024,
};

// Interrupt types, combined as bits.
enum : int { INTR_NONE = 0, INTR_LINE = 1, INTR_RX = 2, INTR_TX = 4, INTR_MODEM = 8 };

enum PeerSignal { PEER_DTR, PEER_RTS, PEER_DCD, PEER_RI };

class UartEmulator {
public:
    static constexpr DWORD kWindow = 1024;
    static constexpr DWORD kCapture = 1024;

    UartEmulator();
    ~UartEmulator();
    bool Init(const std::u16string& configKey, PortDevice* port);
    void PostInit() { ResetRegisters(); }
    bool Open();
    void Close();

    int GetInterruptType();
    DWORD RxInterrupt(BYTE* target, DWORD* count);
    void TxInterrupt(const BYTE* source, DWORD* count);
    void ModemInterrupt();
    void LineInterrupt();
    void ClearDtr();
    void SetDtr();
    void ClearRts();
    void SetRts();
    void XmitComChar(BYTE c);
    DWORD GetStatus(COMSTAT* status);
    DWORD GetModemStatus();
    void GetCommProperties(COMMPROP* p) const { *p = m_properties; }
    void PurgeComm(DWORD flags);
    bool SetDCB(const DCB& settings);
    void SetCommTimeouts(const COMMTIMEOUTS& t, bool notify);
    BOOL Ioctl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned);

    // For the virtual endpoint and the monitor requests.
    // Bytes of the peer to the applications, at most kWindow at a time; the
    // count taken. With hold, the network thread waits until the readers'
    // rings have taken all of them (or the port closes, or the bridge goes);
    // without, it waits a bounded time and the dispatch thread puts in the
    // rings what fits, the rest being an overrun.
    DWORD DeliverReceived(const BYTE* data, DWORD length, bool hold);
    // How many of the window's bytes the dispatch thread may take now, for
    // readers whose rings have `leastFree` bytes free.
    DWORD ReceivableCount(DWORD leastFree);
    // The dispatch thread has distributed the window's bytes.
    void DeliverDone();
    // A reader took bytes out of its ring: bytes held in the window go on.
    void ResumeReceive();
    DWORD TakeCaptured(BYTE* buffer, DWORD size);
    DWORD CapturedCount();
    void ClearCapture();
    void ShowPeerSignal(PeerSignal which, bool on);
    void Notify(DWORD bits);
    // The pending notification bits of the endpoint, taken and cleared.
    DWORD TakeEndpointBits();
    DCB RequestedSettings();
    // Forgets the bridge once a transmission in flight to it is over, so the
    // bridge may then be stopped and freed.
    void ClearBridge();

    // State read by the port and the endpoint.
    std::atomic<bool> readOnly{false};
    std::atomic<bool> shared{false};
    std::atomic<bool> baudRateEmulation{false};
    std::atomic<DWORD> netMode{0};
    std::atomic<bool> dtrState{false};
    std::atomic<bool> rtsState{false};
    std::atomic<int> openCount{0};
    // Set before dispatch starts; read only under the transmit lock, and
    // cleared through ClearBridge.
    LineBridge* bridge = nullptr;
    HANDLE endpointEvent = nullptr;
    bool endpointVirtual = true;
    std::atomic<bool> monitorRegistered{false};
    COMMTIMEOUTS timeouts{};
    std::atomic<DWORD> ownerProcess{0};
    std::atomic<DWORD> monitorProcess{0};

private:
    void ResetRegisters();
    void ReportLine();
    void ReportModem();
    int SendToNetwork(const BYTE* data, DWORD length);
    void Event(DWORD events);

    PortDevice* m_port = nullptr;
    std::recursive_mutex m_registerLock;
    std::mutex m_transmitLock;
    std::mutex m_captureLock;
    BYTE m_lineStatus = 0x20;
    BYTE m_interruptId = 1;
    std::atomic<BYTE> m_modemStatus{0};
    std::atomic<BYTE> m_pending{0};
    BYTE m_window[kWindow] = {};
    std::atomic<DWORD> m_windowCount{0};
    std::atomic<bool> m_windowHold{false};
    std::atomic<bool> m_bridgeGone{false};
    HANDLE m_windowEmptied = nullptr;
    HANDLE m_transmitterEvent = nullptr;
    HANDLE m_captureDrained = nullptr;
    std::atomic<bool> m_dataReady{false};
    std::atomic<bool> m_transmitterReady{true};
    DWORD m_errors = 0;
    bool m_ctsHold = false, m_dsrHold = false, m_restart = false;
    DCB m_requested{};
    DCB m_applied{};
    BYTE m_capture[kCapture] = {};
    DWORD m_captured = 0;
    DWORD m_monitorBits = 0;
    DWORD m_endpointBits = 0;
    HANDLE m_monitorEvent = nullptr;
    COMMPROP m_properties{};
    bool m_infrared = false;
};
