// The stream entry points of Durvel under the other seven of its eight prefixes the device
// manager may name in an instance's "Prefix"; the COM_ family carries the
// behaviour. The version resource that the driver's first log line reads.
#include "platform/platform.h"

#include "remote/serialport/PortDevice.h"

#define DURVEL_EXPORT extern "C" __attribute__((visibility("default")))

#define DURVEL_FAMILY(P)                                                                                               \
    DURVEL_EXPORT DWORD_PTR P##_Init(LPCWSTR k, LPCVOID b) { return COM_Init(k, b); }                                  \
    DURVEL_EXPORT BOOL P##_Deinit(DWORD_PTR d) { return COM_Deinit(d); }                                               \
    DURVEL_EXPORT DWORD_PTR P##_Open(DWORD_PTR d, DWORD a, DWORD s) { return COM_Open(d, a, s); }                      \
    DURVEL_EXPORT BOOL P##_Close(DWORD_PTR o) { return COM_Close(o); }                                                 \
    DURVEL_EXPORT DWORD P##_Read(DWORD_PTR o, LPVOID b, DWORD n) { return COM_Read(o, b, n); }                         \
    DURVEL_EXPORT DWORD P##_Write(DWORD_PTR o, LPCVOID b, DWORD n) { return COM_Write(o, b, n); }                      \
    DURVEL_EXPORT DWORD P##_Seek(DWORD_PTR o, LONG a, WORD t) { return COM_Seek(o, a, t); }                            \
    DURVEL_EXPORT BOOL P##_IOControl(DWORD_PTR o, DWORD c, PBYTE i, DWORD il, PBYTE out, DWORD ol, PDWORD r) {         \
        return COM_IOControl(o, c, i, il, out, ol, r);                                                                 \
    }                                                                                                                  \
    DURVEL_EXPORT void P##_PowerDown(DWORD_PTR d) { COM_PowerDown(d); }                                                \
    DURVEL_EXPORT void P##_PowerUp(DWORD_PTR d) { COM_PowerUp(d); }

DURVEL_FAMILY(BSP)
DURVEL_FAMILY(BTD)
DURVEL_FAMILY(BTH)
DURVEL_FAMILY(GPD)
DURVEL_FAMILY(GSM)
DURVEL_FAMILY(SEC)
DURVEL_FAMILY(VSP)

// The driver's own platform layer keeps the last error of its calls.
DURVEL_EXPORT DWORD StreamDriverLastError() { return GetLastError(); }

namespace {
// "VS_VERSION_INFO" with its fixed information: file version 4.0.10.0.
struct VersionResource {
    WORD length, valueLength, type;
    char16_t key[16];
    WORD padding;
    DWORD signature, structVersion, fileVersionMs, fileVersionLs, productVersionMs, productVersionLs;
    DWORD flagsMask, flags, os, fileType, fileSubtype, dateMs, dateLs;
};
[[gnu::used]] const VersionResource kVersion = {sizeof(VersionResource),
                                                52,
                                                0,
                                                u"VS_VERSION_INFO",
                                                0,
                                                0xFEEF04BD,
                                                0x00010000,
                                                0x00040000,
                                                0x000A0000,
                                                0x00040000,
                                                0x000A0000,
                                                0x3F,
                                                0,
                                                0x00040004,
                                                2,
                                                0,
                                                0,
                                                0};
}  // namespace
