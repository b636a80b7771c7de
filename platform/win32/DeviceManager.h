// The device manager: stream drivers registered under a device name
// ("COM5:"), loaded from their registry key and called through their ten
// entry points, so that CreateFile, ReadFile, WriteFile, DeviceIoControl and
// the Comm functions of every module of the process reach them; and the
// publishing of a registered serial port to other programs of this computer
// through a pseudo-terminal.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Handle.h"

#include <string>

// The entry points of a stream driver, named <Prefix>_Init and so on.
// Contexts are pointer-sized; Read, Write and Seek answer (DWORD)-1 on
// failure.
typedef DWORD_PTR (*PFN_STREAM_INIT)(LPCWSTR activeKey, LPCVOID busContext);
typedef BOOL (*PFN_STREAM_DEINIT)(DWORD_PTR device);
typedef DWORD_PTR (*PFN_STREAM_OPEN)(DWORD_PTR device, DWORD access, DWORD share);
typedef BOOL (*PFN_STREAM_CLOSE)(DWORD_PTR open);
typedef DWORD (*PFN_STREAM_READ)(DWORD_PTR open, LPVOID buffer, DWORD count);
typedef DWORD (*PFN_STREAM_WRITE)(DWORD_PTR open, LPCVOID buffer, DWORD count);
typedef DWORD (*PFN_STREAM_SEEK)(DWORD_PTR open, LONG amount, WORD type);
typedef BOOL (*PFN_STREAM_IOCONTROL)(DWORD_PTR open, DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength,
                                     PDWORD returned);
typedef void (*PFN_STREAM_POWER)(DWORD_PTR device);
// Optional export "StreamDriverLastError": a driver module carries its own
// copy of the platform layer, so its last error is fetched from it after a
// failed call and set on the caller's thread.
typedef DWORD (*PFN_STREAM_LASTERROR)();
#define STREAM_DRIVER_LASTERROR_EXPORT "StreamDriverLastError"

// Loads the driver named by the key's values "Dll", "Prefix" and "Index"
// (HKEY_LOCAL_MACHINE, relative path), writes its active key
// "Drivers\\Active\\NN" with "Key" (the driver key) and "Name" ("COM5:"),
// calls <Prefix>_Init with the active key path and registers the device.
// With a value "PublishLink" (a host path) the port is also published
// through a pseudo-terminal whose slave that link names. Null on failure,
// with the last error set.
HANDLE ActivateDeviceEx(LPCWSTR lpszDevKey, LPCVOID lpRegEnts, DWORD cRegEnts, LPVOID lpvParam);
inline HANDLE ActivateDevice(LPCWSTR lpszDevKey, DWORD dwClientInfo) {
    return ActivateDeviceEx(lpszDevKey, nullptr, 0, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(dwClientInfo)));
}
// Stops publishing, calls <Prefix>_Deinit, removes the active key and the
// registration, and frees the module.
BOOL DeactivateDevice(HANDLE hDevice);

namespace plat {

// A driver's entry points as one record; PowerDown, PowerUp and lastError
// may be null.
struct StreamEntryPoints {
    PFN_STREAM_INIT init;
    PFN_STREAM_DEINIT deinit;
    PFN_STREAM_OPEN open;
    PFN_STREAM_CLOSE close;
    PFN_STREAM_READ read;
    PFN_STREAM_WRITE write;
    PFN_STREAM_SEEK seek;
    PFN_STREAM_IOCONTROL ioControl;
    PFN_STREAM_POWER powerDown;
    PFN_STREAM_POWER powerUp;
    PFN_STREAM_LASTERROR lastError;
};

// Registers a driver that lives in this program under a device name
// ("KFD0:") with its device context (its Init is not called); undone by
// DeactivateDevice, which calls its Deinit. Null when the name is taken.
HANDLE RegisterStreamDevice(std::u16string_view name, const StreamEntryPoints& entryPoints, DWORD_PTR context);

// A device opened through CreateFile. Real ports and stream drivers
// implement it; the Comm functions are I/O control requests on it.
class DeviceObject : public KernelObject {
public:
    const char* KindName() const override { return "Device"; }
    // Byte counts, or (DWORD)-1 with the last error set.
    virtual DWORD Read(void* buffer, DWORD count) = 0;
    virtual DWORD Write(const void* buffer, DWORD count) = 0;
    virtual BOOL IoControl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) = 0;
};

// The device object behind a handle, or null (no last error set).
std::shared_ptr<DeviceObject> DeviceOfHandle(HANDLE h);

// CreateFile of a device name: a registered stream driver, else a driver
// key under HKEY_LOCAL_MACHINE\Drivers\BuiltIn with that prefix and index
// (activated on this first open), else a real serial port for "COMn:".
HANDLE OpenDeviceFile(std::u16string_view name, DWORD access, DWORD share);

// ReadFile and WriteFile on a device: a count of (DWORD)-1 is failure.
inline BOOL DeviceTransfer(DWORD count, LPDWORD done) {
    if (count == DWORD(-1)) return FALSE;
    if (done) *done = count;
    return TRUE;
}

// Whether a device of that name is registered now.
bool IsDeviceRegistered(std::u16string_view name);

}  // namespace plat
