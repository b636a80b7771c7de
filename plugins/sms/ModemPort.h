// The serial port of the GSM modem, opened for one message and closed again.
#pragma once

#include "platform/platform.h"
#include "platform/win32/Comm.h"

class CModuleDocument;

class CModemPort {
public:
    explicit CModemPort(const CModuleDocument& settings) : m_settings(settings) {}
    virtual ~CModemPort();
    CModemPort(const CModemPort&) = delete;
    CModemPort& operator=(const CModemPort&) = delete;

    // 1 opened and configured, 0 failed (the port is closed again).
    int Open();
    // -1 when the port was not open, else the close result.
    virtual int Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Count 0: every byte waiting (at most size). Otherwise 0 unless count
    // bytes are waiting. The number of bytes read.
    DWORD Read(BYTE* buffer, DWORD count, DWORD size);
    // 1 when every byte was written, 0 on a pending line error or a write
    // that takes nothing.
    int Write(const BYTE* bytes, DWORD count);
    // Line status: false when an error is pending (break state cleared).
    bool QueryStatus(DWORD* waiting);

    COMSTAT m_status{};
    DCB m_dcb{};
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    COMMTIMEOUTS m_timeouts{};

private:
    void SetLines();
    const CModuleDocument& m_settings;
};
