// Netrava: access to the network filter driver (device "KFD0:") for the
// remote-access programs: the driver's requests wrapped one by one, and the
// MAC-address redirect entries of an adapter's filter table edited by reading
// the whole table, changing it and writing it back.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>
#include <cstdint>

// The driver's requests.
#define KFD_GET_PACKET_EVENT_NAME 0x2000u
#define KFD_OPEN_ADAPTER 0x2004u
#define KFD_CLOSE_ADAPTER 0x2008u
#define KFD_READ_PACKET 0x200Cu
#define KFD_SEND_TO_ADAPTER 0x2010u
#define KFD_SEND_TO_MSTCP 0x2014u
#define KFD_SET_ADAPTER_OID 0x2018u
#define KFD_QUERY_ADAPTER_OID 0x201Cu
#define KFD_READ_FILTER_TABLE 0x2020u
#define KFD_WRITE_FILTER_TABLE 0x2024u
#define KFD_FILTER_TABLE_COUNT 0x2028u

namespace netrava {

constexpr size_t kPacketRecordSize = 1608;
constexpr size_t kPacketLengthOffset = 1604;
constexpr size_t kFilterEntrySize = 184;
constexpr size_t kFilterHeaderSize = 8;
constexpr size_t kEventNameUnits = 64;
constexpr DWORD kInvalidAdapter = 0xFFFFFFFFu;
constexpr DWORD kOidCurrentPacketFilter = 0x0001010E;
constexpr DWORD kOidPermanentAddress = 0x01010101;
// A table read asks the driver for at most this many entries.
constexpr DWORD kMaxFilterEntries = 4096;

// The write request's record: the adapter, then the table's address in a
// pointer-sized field (the length passed is the table's size).
struct FilterTableWrite {
    DWORD adapter;
    DWORD reserved;
    uint64_t table;
};

// The last error recorded by a failing call (-1 for a closed driver or a bad
// argument, else the platform's); also set as the thread's last error.
LONG LastError();

}  // namespace netrava

extern "C" {
__attribute__((visibility("default"))) BOOL OpenPktDriver();
__attribute__((visibility("default"))) BOOL ClosePktDriver();
__attribute__((visibility("default"))) DWORD OpenAdapter(LPCWSTR adapterName);
__attribute__((visibility("default"))) void CloseAdapter(DWORD adapter);
__attribute__((visibility("default"))) BOOL SetHwFilter(DWORD adapter, DWORD filter);
__attribute__((visibility("default"))) BOOL GetMacAddress(DWORD adapter, BYTE* address);
__attribute__((visibility("default"))) BOOL GetPacketEventName(DWORD adapter, LPWSTR name);
__attribute__((visibility("default"))) BOOL ReadPacket(BYTE* record);
__attribute__((visibility("default"))) BOOL SendPacketToAdapter(BYTE* record);
__attribute__((visibility("default"))) BOOL SendPacketToMstcp(BYTE* record);
__attribute__((visibility("default"))) BOOL AddRedirectMACAddressFilter(DWORD adapter, const BYTE* address);
__attribute__((visibility("default"))) BOOL RemoveRedirectMACAddressFilter(DWORD adapter, const BYTE* address);
}
