// CIOPortInterface: the serial ports of the panel for Basic code (interface
// IIOPortInterface): open, modem lines, queues, and sending and receiving
// bytes or text. Every port opened through one object belongs to it and is
// closed with it. Only serial ports ("COMn:") are opened, never a path.
#pragma once

#include "platform/com/CmdTarget.h"

#include <map>
#include <vector>

class CIOPortInterface : public CCmdTarget {
    DECLARE_DYNAMIC(CIOPortInterface)
public:
    CIOPortInterface();
    ~CIOPortInterface() override;

    CString GetDispatchInterfaceName() const override { return u"IIOPortInterface"; }

    // Results of IOPortOpen besides a port ID.
    enum : LONG { OPEN_FAILED = -2, SETTINGS_INVALID = -3, STATE_REFUSED = -4 };
    // Results of IOOutput.
    enum : LONG { OUTPUT_ARRAY_NOT_RELEASED = -5, OUTPUT_BREAK_ON = -6, OUTPUT_NOT_OPEN = -7 };

    LONG IOPortOpen(LPCTSTR settings);
    LONG IOClosePort(LONG portId);
    VARIANT IOInput(LONG portId, BOOL binary);
    LONG IOOutput(LONG portId, const VARIANT& data);
    LONG IOGetLastError(LONG portId);
    BOOL GetIORTSEnable(LONG portId);
    void SetIORTSEnable(LONG portId, BOOL on);
    BOOL GetIODTREnable(LONG portId);
    void SetIODTREnable(LONG portId, BOOL on);
    BOOL GetIOBreak(LONG portId);
    void SetIOBreak(LONG portId, BOOL on);
    SHORT GetIOInBufferCount(LONG portId);
    void SetIOInBufferCount(LONG portId, SHORT value);
    BOOL GetIOCDHolding(LONG portId);
    void SetIOCDHolding(LONG portId, BOOL value);
    BOOL GetIOCTSHolding(LONG portId);
    void SetIOCTSHolding(LONG portId, BOOL value);
    BOOL GetIODSRHolding(LONG portId);
    void SetIODSRHolding(LONG portId, BOOL value);
    SHORT GetIOOutBufferCount(LONG portId);
    void SetIOOutBufferCount(LONG portId, SHORT value);
    SHORT GetIOInputLen(LONG portId);
    void SetIOInputLen(LONG portId, SHORT length);

    // "COMn:" (any case, n a decimal number): the only names opened.
    static bool IsSerialPortName(const CString& device);

    DECLARE_DISPATCH_MAP()

private:
    HANDLE Handle(LONG portId) const;
    bool IsOpen(LONG portId) const;
    void Escape(LONG portId, DWORD function);
    BOOL ModemLine(LONG portId, DWORD mask);
    // Writes every byte; errors go to lastError and end the write.
    void WriteAll(LONG portId, const BYTE* bytes, size_t count);

    std::vector<LONG> m_openPorts;
    std::map<LONG, HANDLE> m_handles;
    std::map<LONG, DWORD> m_lastError;
    std::map<LONG, bool> m_breakOn;
    std::map<LONG, DWORD> m_inputLength;
};
