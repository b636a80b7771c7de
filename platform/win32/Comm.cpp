// The Comm functions as I/O control requests, and the real serial ports of
// this computer behind "COMn:" through termios.
#include "platform/platform.h"

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "platform/win32/SerialPort.h"

#include <cstring>

namespace plat {

// Accepts exactly three ASCII letters, one or more digits and a closing colon, in either case. The
// minimum of five characters guarantees that at least one digit is present: "COM1:" and "com12:"
// pass, while "COM:" and "COM1" fail.
bool IsDeviceFileName(std::u16string_view name) {
    if (name.size() < 5 || name.back() != u':') return false;
    for (size_t i = 0; i < 3; ++i) {
        const char16_t c = name[i];
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
    }
    // The bound i + 1 < size stops before the colon, which was already checked above.
    for (size_t i = 3; i + 1 < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return true;
}

// Expects a name that IsDeviceFileName accepts, because the fallback turns the characters between
// the third letter and the colon into a number without checking them. A non-empty string in the
// registry takes precedence over the computed path.
std::string SerialDevicePath(std::u16string_view portName) {
    std::u16string key(portName);
    // Upper-cases ASCII letters only, so "com1:" and "COM1:" ask for the same registry value. The
    // colon stays part of the value name.
    for (auto& c : key)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    std::u16string path;
    if (RegGetString(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", key.c_str(), &path) == ERROR_SUCCESS && !path.empty())
        return ToUtf8(path);
    unsigned n = 0;
    for (size_t i = 3; i + 1 < key.size(); ++i) n = n * 10 + unsigned(key[i] - u'0');
    // Port names count from one and ttyS devices from zero: "COM1:" gives /dev/ttyS0 and "COM12:"
    // gives /dev/ttyS11. The test for zero keeps "COM0:" from wrapping the unsigned subtraction;
    // it maps to /dev/ttyS0 as well.
    return "/dev/ttyS" + std::to_string(n > 0 ? n - 1 : 0);
}

// Returns null when the handle does not lead to a DeviceObject. The caller's last error is put
// back either way, so a caller that treats null as a failure must set its own code. The shared
// pointer keeps the device alive while the caller uses it.
std::shared_ptr<DeviceObject> DeviceOfHandle(HANDLE h) {
    const DWORD saved = GetLastError();
    auto device = std::dynamic_pointer_cast<DeviceObject>(LookupHandle(h));
    SetLastError(saved);
    return device;
}

}  // namespace plat

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPVOID lpOverlapped) {
    // Requests are synchronous only, so an overlapped structure is refused before the handle is
    // even looked at.
    if (lpOverlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto device = plat::DeviceOfHandle(hDevice);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The device always gets a valid place for its count, even if the caller passed null. The
    // count is copied out on failure too.
    DWORD returned = 0;
    BOOL ok = device->IoControl(dwIoControlCode, static_cast<PBYTE>(lpInBuffer), nInBufferSize,
                                static_cast<PBYTE>(lpOutBuffer), nOutBufferSize, &returned);
    if (lpBytesReturned) *lpBytesReturned = returned;
    // No error code is set here when the device refuses a request; whatever last error IoControl
    // left is what the caller sees.
    return ok;
}

namespace {

// Common path of the Comm functions below: a synchronous request whose byte count is dropped. The
// const_cast is needed only because DeviceIoControl takes its input through a non-const pointer.
BOOL Request(HANDLE h, DWORD code, const void* in = nullptr, DWORD inLength = 0, void* out = nullptr,
             DWORD outLength = 0) {
    DWORD returned = 0;
    return DeviceIoControl(h, code, const_cast<void*>(in), inLength, out, outLength, &returned, nullptr);
}

}  // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    return Request(hFile, IOCTL_SERIAL_GET_DCB, nullptr, 0, lpDCB, sizeof(DCB));
}
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) { return Request(hFile, IOCTL_SERIAL_SET_DCB, lpDCB, sizeof(DCB)); }
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS t) {
    return Request(hFile, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, t, sizeof(COMMTIMEOUTS));
}
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS t) {
    return Request(hFile, IOCTL_SERIAL_SET_TIMEOUTS, t, sizeof(COMMTIMEOUTS));
}
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    // The request carries both sizes as one block of two DWORDs, receive queue first.
    const DWORD sizes[2] = {dwInQueue, dwOutQueue};
    return Request(hFile, IOCTL_SERIAL_SET_QUEUE_SIZE, sizes, sizeof sizes);
}
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) { return Request(hFile, IOCTL_SERIAL_PURGE, &dwFlags, sizeof dwFlags); }

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
    switch (dwFunc) {
    case SETXOFF: return Request(hFile, IOCTL_SERIAL_SET_XOFF);
    case SETXON: return Request(hFile, IOCTL_SERIAL_SET_XON);
    case SETRTS: return Request(hFile, IOCTL_SERIAL_SET_RTS);
    case CLRRTS: return Request(hFile, IOCTL_SERIAL_CLR_RTS);
    case SETDTR: return Request(hFile, IOCTL_SERIAL_SET_DTR);
    case CLRDTR: return Request(hFile, IOCTL_SERIAL_CLR_DTR);
    case SETBREAK: return Request(hFile, IOCTL_SERIAL_SET_BREAK_ON);
    case CLRBREAK: return Request(hFile, IOCTL_SERIAL_SET_BREAK_OFF);
    case SETIR: return Request(hFile, IOCTL_SERIAL_ENABLE_IR);
    case CLRIR: return Request(hFile, IOCTL_SERIAL_DISABLE_IR);
    // An unknown function code fails before the handle is examined, so it reports a bad parameter
    // even on a bad handle.
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

// One status request supplies both results. Either pointer may be null, and neither target is
// written if the request fails.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    SERIAL_DEV_STATUS status{};
    if (!Request(hFile, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status, sizeof status)) return FALSE;
    if (lpErrors) *lpErrors = status.Errors;
    if (lpStat) *lpStat = status.ComStat;
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
    return Request(hFile, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, lpModemStat, sizeof(DWORD));
}
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp) {
    return Request(hFile, IOCTL_SERIAL_GET_PROPERTIES, nullptr, 0, lpCommProp, sizeof(COMMPROP));
}
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    return Request(hFile, IOCTL_SERIAL_SET_WAIT_MASK, &dwEvtMask, sizeof dwEvtMask);
}
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    return Request(hFile, IOCTL_SERIAL_GET_WAIT_MASK, nullptr, 0, lpEvtMask, sizeof(DWORD));
}
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    // This check has to be made here: Request always passes a null overlapped pointer on, so
    // DeviceIoControl would never see the caller's.
    if (lpOverlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Request(hFile, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, lpEvtMask, sizeof(DWORD));
}
// Sends the same request as EscapeCommFunction with SETBREAK; ClearCommBreak likewise matches
// CLRBREAK.
BOOL SetCommBreak(HANDLE hFile) { return Request(hFile, IOCTL_SERIAL_SET_BREAK_ON); }
BOOL ClearCommBreak(HANDLE hFile) { return Request(hFile, IOCTL_SERIAL_SET_BREAK_OFF); }
BOOL TransmitCommChar(HANDLE hFile, char cChar) { return Request(hFile, IOCTL_SERIAL_IMMEDIATE_CHAR, &cChar, 1); }
