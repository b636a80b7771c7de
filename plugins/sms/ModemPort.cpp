// The modem port: named and set from the settings' port text, with fixed
// queue sizes, time-outs and handshake options.
#include "platform/platform.h"

#include "plugins/sms/ModemPort.h"
#include "plugins/sms/ModuleDocument.h"
#include "runtime/foundation/GeneralHelpers.h"

CModemPort::~CModemPort() { Close(); }

void CModemPort::SetLines() {
    EscapeCommFunction(m_handle, m_settings.m_dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(m_handle, m_settings.m_rts ? SETRTS : CLRRTS);
}

int CModemPort::Open() {
    if (IsOpen()) Close();
    m_dcb.DCBlength = sizeof(DCB);
    const CString& text = m_settings.m_portSettings;
    if (text.GetLength() < 5) return 0;
    // "COM1:" or "COM10:".
    const CString device = text.Mid(0, text[4] == u':' ? 5 : 6);
    m_handle = CreateFileW(device.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) return 0;
    SetLines();
    GetCommState(m_handle, &m_dcb);
    SerialPortSettings parsed;
    if (!ParseSerialPortSettings(text, parsed)) {
        Close();
        return 0;
    }
    m_dcb.BaudRate = parsed.baudRate;
    m_dcb.ByteSize = parsed.dataBits;
    m_dcb.Parity = parsed.parity;
    // The text counts stop bits ("9600,n,8,1" is one stop bit); 0 has always
    // meant one as well.
    m_dcb.StopBits = parsed.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    SetupComm(m_handle, 2048, 2048);
    PurgeComm(m_handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    m_timeouts = COMMTIMEOUTS{MAXDWORD, 0, 1000, 0, 1000};
    SetCommTimeouts(m_handle, &m_timeouts);
    // The handshake entries of the application profile; the plug-in has no
    // profile of its own, so each takes its default.
    const DWORD dtr = 0, rts = 0, xonXoff = 0;
    m_dcb.fOutxDsrFlow = dtr & 1;
    m_dcb.fDtrControl = dtr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    m_dcb.fOutxCtsFlow = rts & 1;
    m_dcb.fRtsControl = rts ? RTS_CONTROL_TOGGLE : RTS_CONTROL_DISABLE;
    m_dcb.fOutX = m_dcb.fInX = xonXoff & 1;
    m_dcb.XonChar = 17;
    m_dcb.XoffChar = 19;
    m_dcb.fBinary = 1;
    m_dcb.fParity = 1;
    m_dcb.fAbortOnError = 1;
    m_dcb.XonLim = 100;
    m_dcb.XoffLim = 100;
    if (!SetCommState(m_handle, &m_dcb)) {
        Close();
        return 0;
    }
    SetLines();
    return 1;
}

int CModemPort::Close() {
    if (!IsOpen()) return -1;
    PurgeComm(m_handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    const int result = CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return result;
}

bool CModemPort::QueryStatus(DWORD* waiting) {
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &m_status)) {
        *waiting = 0;
        return false;
    }
    *waiting = m_status.cbInQue;
    if (errors) {
        ClearCommBreak(m_handle);
        return false;
    }
    return true;
}

DWORD CModemPort::Read(BYTE* buffer, DWORD count, DWORD size) {
    DWORD waiting = 0;
    if (!QueryStatus(&waiting) || waiting == 0) return 0;
    DWORD n = waiting;
    if (count) {
        if (waiting < count) return 0;
        n = count;
    }
    if (n > size) n = size;  // the rest stays queued for the next read
    DWORD got = 0;
    if (!ReadFile(m_handle, buffer, n, &got, nullptr)) {
        QueryStatus(&waiting);
        return 0;
    }
    return got;
}

int CModemPort::Write(const BYTE* bytes, DWORD count) {
    while (count) {
        DWORD waiting;
        if (!QueryStatus(&waiting)) return 0;
        DWORD written = 0;
        if (!WriteFile(m_handle, bytes, count, &written, nullptr) || written == 0) return 0;
        bytes += written;
        count -= written;
    }
    return 1;
}
