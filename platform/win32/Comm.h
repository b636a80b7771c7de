// Serial communications of the device platform: the settings, time-out and
// status records, the serial I/O control codes, and the Comm functions. A
// "COMn:" name opens either a stream driver registered under that name (see
// DeviceManager.h) or a real port of this computer through termios; every
// Comm function is one I/O control request on the handle, so both kinds
// answer the same calls.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/File.h"

#include <string>

// The platform's 28-byte serial settings record.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB crosses the driver interface as 28 bytes");
typedef DCB* LPDCB;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
typedef COMSTAT* LPCOMSTAT;

// The answer of the communication-status request: errors, then the status.
struct SERIAL_DEV_STATUS {
    DWORD Errors;
    COMSTAT ComStat;
};

struct COMMPROP {
    WORD wPacketLength;
    WORD wPacketVersion;
    DWORD dwServiceMask;
    DWORD dwReserved1;
    DWORD dwMaxTxQueue;
    DWORD dwMaxRxQueue;
    DWORD dwMaxBaud;
    DWORD dwProvSubType;
    DWORD dwProvCapabilities;
    DWORD dwSettableParams;
    DWORD dwSettableBaud;
    WORD wSettableData;
    WORD wSettableStopParity;
    DWORD dwCurrentTxQueue;
    DWORD dwCurrentRxQueue;
    DWORD dwProvSpec1;
    DWORD dwProvSpec2;
    WCHAR wcProvChar[1];
};
static_assert(sizeof(COMMPROP) == 64, "COMMPROP is the 64-byte record");
typedef COMMPROP* LPCOMMPROP;

#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_14400 14400
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_56000 56000
#define CBR_57600 57600
#define CBR_115200 115200
#define CBR_128000 128000
#define CBR_256000 256000

// Events of SetCommMask / WaitCommEvent.
#define EV_RXCHAR 0x0001
#define EV_RXFLAG 0x0002
#define EV_TXEMPTY 0x0004
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_BREAK 0x0040
#define EV_ERR 0x0080
#define EV_RING 0x0100

// Errors of ClearCommError.
#define CE_RXOVER 0x0001
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010
#define CE_TXFULL 0x0100

#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

// EscapeCommFunction.
#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9
#define SETIR 10
#define CLRIR 11

// GetCommModemStatus.
#define MS_CTS_ON 0x0010
#define MS_DSR_ON 0x0020
#define MS_RING_ON 0x0040
#define MS_RLSD_ON 0x0080

#define MAXDWORD 0xFFFFFFFFu

// Serial I/O control codes: device type 0x1B, buffered, any access.
#define SHMI_SERIAL_CTL(function) ((0x1Bu << 16) | ((function) << 2))
#define IOCTL_SERIAL_SET_BREAK_ON SHMI_SERIAL_CTL(1)
#define IOCTL_SERIAL_SET_BREAK_OFF SHMI_SERIAL_CTL(2)
#define IOCTL_SERIAL_SET_DTR SHMI_SERIAL_CTL(3)
#define IOCTL_SERIAL_CLR_DTR SHMI_SERIAL_CTL(4)
#define IOCTL_SERIAL_SET_RTS SHMI_SERIAL_CTL(5)
#define IOCTL_SERIAL_CLR_RTS SHMI_SERIAL_CTL(6)
#define IOCTL_SERIAL_SET_XOFF SHMI_SERIAL_CTL(7)
#define IOCTL_SERIAL_SET_XON SHMI_SERIAL_CTL(8)
#define IOCTL_SERIAL_GET_WAIT_MASK SHMI_SERIAL_CTL(9)
#define IOCTL_SERIAL_SET_WAIT_MASK SHMI_SERIAL_CTL(10)
#define IOCTL_SERIAL_WAIT_ON_MASK SHMI_SERIAL_CTL(11)
#define IOCTL_SERIAL_GET_COMMSTATUS SHMI_SERIAL_CTL(12)
#define IOCTL_SERIAL_GET_MODEMSTATUS SHMI_SERIAL_CTL(13)
#define IOCTL_SERIAL_GET_PROPERTIES SHMI_SERIAL_CTL(14)
#define IOCTL_SERIAL_SET_TIMEOUTS SHMI_SERIAL_CTL(15)
#define IOCTL_SERIAL_GET_TIMEOUTS SHMI_SERIAL_CTL(16)
#define IOCTL_SERIAL_PURGE SHMI_SERIAL_CTL(17)
#define IOCTL_SERIAL_SET_QUEUE_SIZE SHMI_SERIAL_CTL(18)
#define IOCTL_SERIAL_IMMEDIATE_CHAR SHMI_SERIAL_CTL(19)
#define IOCTL_SERIAL_GET_DCB SHMI_SERIAL_CTL(20)
#define IOCTL_SERIAL_SET_DCB SHMI_SERIAL_CTL(21)
#define IOCTL_SERIAL_ENABLE_IR SHMI_SERIAL_CTL(22)
#define IOCTL_SERIAL_DISABLE_IR SHMI_SERIAL_CTL(23)

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPVOID lpOverlapped);

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp);
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Blocks until an event of the mask comes; a new mask given meanwhile ends
// the wait with 0 events (TRUE).
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
BOOL SetCommBreak(HANDLE hFile);
BOOL ClearCommBreak(HANDLE hFile);
BOOL TransmitCommChar(HANDLE hFile, char cChar);

namespace plat {

// "PRFn:" (three letters, an index, a colon): the name of a device.
bool IsDeviceFileName(std::u16string_view name);

// The host device of a real serial port "COMn:": the value of that name
// under HKEY_LOCAL_MACHINE\Drivers\SerialPorts (such as "/dev/ttyUSB0"),
// else /dev/ttyS<n-1>.
std::string SerialDevicePath(std::u16string_view portName);

// Base of the kernel objects behind device handles: every Comm function and
// every DeviceIoControl reaches the device through IoControl.
class DeviceObject;

}  // namespace plat
