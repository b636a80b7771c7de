// The serial side of a bridge: the emulated UART of the port instance
// (virtual form) or a real serial port of the panel relayed to the network
// (real form), with the threads that tell the bridge what happens there.
#pragma once

#include "platform/platform.h"
#include "platform/win32/Comm.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PortDevice;
class LineBridge;

struct RealPortSettings {
    DWORD baud = 9600;
    DWORD parity = 0;
    DWORD dataBits = 8;
    DWORD stopBits = 0;
    DWORD flow = 2;  // 0 hardware, 1 XON/XOFF, 2 none
};

struct Handflow {
    DWORD control = 0;
    DWORD flow = 0;
    DWORD xonLimit = 0;
    DWORD xoffLimit = 0;
};

// Parity and stop bits by their names in log lines ("N" ..., "1", "1.5",
// "2"; "UNKNOWN" for other codes).
std::u16string ParityLetter(DWORD parity);
std::u16string StopName(DWORD stopBits);

Handflow HandflowOf(const DCB& dcb);
void PutHandflowInto(DCB& dcb, const Handflow& h);
// The handflow words by their names in log lines.
std::u16string HandflowNames(const Handflow& h);

class SerialEndpoint {
public:
    explicit SerialEndpoint(PortDevice* port);
    virtual ~SerialEndpoint();
    SerialEndpoint(const SerialEndpoint&) = delete;
    SerialEndpoint& operator=(const SerialEndpoint&) = delete;

    void SetReal(bool real, const std::u16string& deviceName);
    bool IsReal() const { return m_real; }
    // Clearing the listener (or replacing it) returns only once no callback
    // of the old one is running on the endpoint's threads, so the old
    // listener may be destroyed right after. From within a callback it
    // cannot wait for itself and returns at once.
    void Listen(LineBridge* listener);
    LineBridge* Listener() const { return m_listener; }

    virtual bool OpenPort();
    virtual void ClosePort();
    virtual bool IsPortOpen();
    virtual int ReadSerial(BYTE* buffer, int count);
    // At most 1024 bytes per call on the virtual form: a longer block is
    // handed over in parts. The count taken.
    virtual int WriteSerial(const BYTE* data, int length);
    virtual bool PutBaudrate(DWORD baud);
    virtual bool PutLineControl(BYTE stopBits, BYTE parity, BYTE dataBits);
    virtual bool PutHandflow(const Handflow& h);
    virtual bool PutBreak(bool on);
    virtual bool PutDtr(bool on);
    virtual bool PutRts(bool on);
    virtual bool PutDcd(bool on);
    virtual DWORD GetModemSignals();
    virtual DWORD GetBaudRate();
    virtual void GetLineControl(BYTE* stopBits, BYTE* parity, BYTE* dataBits);
    virtual Handflow GetHandflow();
    virtual bool SendSettings();

    bool dynamicSettings = true;
    bool controlSignals = false;
    // The network side is a flow-controlled stream (TCP): while the port's
    // receive rings are full, bytes of the peer wait and the network thread
    // reads no more, so the peer is held back. A datagram peer cannot be
    // held: what finds a ring full is an overrun.
    bool holdReceived = true;
    RealPortSettings fixed;

private:
    static DWORD WINAPI EventMain(LPVOID self);
    static DWORD WINAPI RealMain(LPVOID self);
    void EventLoop();
    void RealLoop();
    DCB Settings();
    bool ChangeVirtual(const DCB& dcb);

    // The listener for one callback, counted as in flight until Release.
    LineBridge* Acquire();
    void Release();
    class Dispatch;

    PortDevice* m_port;
    // Set and cleared by the bridge while the endpoint's threads call it.
    std::atomic<LineBridge*> m_listener{nullptr};
    std::mutex m_dispatchLock;
    std::condition_variable m_dispatchDone;
    // The threads inside a callback now.
    std::vector<std::thread::id> m_inFlight;
    bool m_real = false;
    std::u16string m_name;
    HANDLE m_realPort = INVALID_HANDLE_VALUE;
    HANDLE m_realThread = nullptr;
    HANDLE m_consumed = nullptr;
    HANDLE m_eventThread = nullptr;
    std::mutex m_blockLock;
    std::vector<BYTE> m_block;
    size_t m_blockPos = 0;
};
