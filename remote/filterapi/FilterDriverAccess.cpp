// The filter-driver access library. One driver handle per process; every
// failure is reported by the result and recorded as the last error. A
// table edit holds the library's lock from the read to the write, so two
// threads of a program never lose each other's entries.
#include "platform/platform.h"

#include "remote/filterapi/FilterDriverAccess.h"
#include "platform/win32/Comm.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace netrava {
namespace {

std::mutex g_lock;  // guards g_driver and every table edit
HANDLE g_driver = INVALID_HANDLE_VALUE;
std::atomic<LONG> g_lastError{0};

BOOL Fail(LONG error) {
    g_lastError = error;
    SetLastError(error == -1 ? ERROR_INVALID_HANDLE : DWORD(error));
    return FALSE;
}

BOOL FailRequest() { return Fail(LONG(GetLastError() ? GetLastError() : ERROR_GEN_FAILURE)); }

HANDLE Driver() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_driver;
}

BOOL Request(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength, DWORD* returned = nullptr) {
    const HANDLE driver = Driver();
    if (driver == INVALID_HANDLE_VALUE) return Fail(-1);
    DWORD got = 0;
    if (!DeviceIoControl(driver, code, const_cast<void*>(in), inLength, out, outLength, &got, nullptr))
        return FailRequest();
    if (returned) *returned = got;
    return TRUE;
}

// An adapter-parameter request: handle, object identifier, data length, data.
BOOL AdapterOid(DWORD code, DWORD adapter, DWORD oid, void* data, DWORD length) {
    std::vector<BYTE> record(length + 15, 0);
    std::memcpy(&record[0], &adapter, 4);
    std::memcpy(&record[4], &oid, 4);
    std::memcpy(&record[8], &length, 4);
    std::memcpy(&record[12], data, length);
    const BOOL ok = Request(code, record.data(), DWORD(record.size()), record.data(), DWORD(record.size()));
    std::memcpy(data, &record[12], length);
    return ok;
}

bool IsRedirectEntry(const BYTE* entry, const BYTE* address) {
    auto word = [&](size_t at) {
        DWORD v;
        std::memcpy(&v, entry + at, 4);
        return v;
    };
    return word(12) == 3 && word(16) == 1 && word(56) == 1 && word(60) == 2 && std::memcmp(entry + 70, address, 6) == 0;
}

DWORD EntryCount(const std::vector<BYTE>& table) {
    DWORD count;
    std::memcpy(&count, table.data(), 4);
    return count;
}

// The adapter's whole filter table; false (nothing read) when the driver
// refuses the count or the table, or answers a table of another size.
bool ReadTable(DWORD adapter, std::vector<BYTE>& table) {
    DWORD count = 0;
    if (!Request(KFD_FILTER_TABLE_COUNT, &adapter, 4, &count, 4)) return false;
    if (count > kMaxFilterEntries) {
        Fail(ERROR_INVALID_DATA);
        return false;
    }
    table.assign(count * kFilterEntrySize + kFilterHeaderSize, 0);
    std::memcpy(table.data(), &count, 4);
    DWORD returned = 0;
    if (!Request(KFD_READ_FILTER_TABLE, &adapter, 4, table.data(), DWORD(table.size()), &returned)) return false;
    if (returned != table.size() || EntryCount(table) != count) {
        Fail(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool WriteTable(DWORD adapter, std::vector<BYTE>& table) {
    FilterTableWrite w{adapter, 0, reinterpret_cast<uintptr_t>(table.data())};
    // The length passed is the table's size, as the driver expects.
    const HANDLE driver = Driver();
    if (driver == INVALID_HANDLE_VALUE) return Fail(-1);
    DWORD returned = 0;
    if (!DeviceIoControl(driver, KFD_WRITE_FILTER_TABLE, &w, DWORD(table.size()), nullptr, 0, &returned, nullptr))
        return FailRequest();
    return true;
}

bool ValidAdapter(DWORD adapter) { return adapter != kInvalidAdapter; }

std::mutex& EditLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

LONG LastError() { return g_lastError; }

}  // namespace netrava

using namespace netrava;

BOOL OpenPktDriver() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_driver != INVALID_HANDLE_VALUE) return TRUE;
    HANDLE h = CreateFileW(u"KFD0:", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailRequest();
    g_driver = h;
    return TRUE;
}

BOOL ClosePktDriver() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_driver == INVALID_HANDLE_VALUE) return Fail(-1);
    const BOOL ok = CloseHandle(g_driver);
    g_driver = INVALID_HANDLE_VALUE;
    return ok ? TRUE : FailRequest();
}

DWORD OpenAdapter(LPCWSTR adapterName) {
    if (!adapterName) {
        Fail(-1);
        return 0;
    }
    const size_t units = std::char_traits<char16_t>::length(adapterName);
    DWORD adapter = kInvalidAdapter;
    if (!Request(KFD_OPEN_ADAPTER, adapterName, DWORD(units * 2), &adapter, 4)) return kInvalidAdapter;
    return adapter;
}

void CloseAdapter(DWORD adapter) {
    if (!ValidAdapter(adapter)) {
        Fail(-1);
        return;
    }
    Request(KFD_CLOSE_ADAPTER, &adapter, 4, nullptr, 0);
}

BOOL SetHwFilter(DWORD adapter, DWORD filter) {
    if (!ValidAdapter(adapter)) return Fail(-1);
    return AdapterOid(KFD_SET_ADAPTER_OID, adapter, kOidCurrentPacketFilter, &filter, 4);
}

BOOL GetMacAddress(DWORD adapter, BYTE* address) {
    if (!ValidAdapter(adapter) || !address) return Fail(-1);
    BYTE data[6] = {};
    const BOOL ok = AdapterOid(KFD_QUERY_ADAPTER_OID, adapter, kOidPermanentAddress, data, 6);
    if (!ok) std::memset(data, 0, 6);
    std::memcpy(address, data, 6);
    return ok;
}

BOOL GetPacketEventName(DWORD adapter, LPWSTR name) {
    if (!ValidAdapter(adapter) || !name) return Fail(-1);
    char16_t buffer[kEventNameUnits] = {};
    if (!Request(KFD_GET_PACKET_EVENT_NAME, &adapter, 4, buffer, sizeof buffer)) return FALSE;
    buffer[kEventNameUnits - 1] = 0;  // a name without its terminator is cut to the buffer
    std::memcpy(name, buffer, (std::char_traits<char16_t>::length(buffer) + 1) * 2);
    return TRUE;
}

BOOL ReadPacket(BYTE* record) {
    if (!record) return Fail(-1);
    DWORD returned = 0;
    if (!Request(KFD_READ_PACKET, nullptr, 0, record, kPacketRecordSize, &returned)) return FALSE;
    std::memcpy(record + kPacketLengthOffset, &returned, 4);
    return TRUE;
}

BOOL SendPacketToAdapter(BYTE* record) {
    if (!record) return Fail(-1);
    return Request(KFD_SEND_TO_ADAPTER, record, kPacketRecordSize, nullptr, 0);
}

BOOL SendPacketToMstcp(BYTE* record) {
    if (!record) return Fail(-1);
    return Request(KFD_SEND_TO_MSTCP, record, kPacketRecordSize, nullptr, 0);
}

namespace {

// Reads the adapter's table, lets edit build the table to write (false: no
// write, result 0), and writes it, all under the edit lock.
template <typename Edit>
BOOL EditTable(DWORD adapter, const BYTE* address, Edit edit) {
    if (!ValidAdapter(adapter) || !address) return Fail(-1);
    try {
        std::lock_guard<std::mutex> lock(EditLock());
        std::vector<BYTE> table, written;
        if (!ReadTable(adapter, table) || !edit(table, written)) return FALSE;
        return WriteTable(adapter, written) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace

BOOL AddRedirectMACAddressFilter(DWORD adapter, const BYTE* address) {
    return EditTable(adapter, address, [&](const std::vector<BYTE>& table, std::vector<BYTE>& grown) {
        const DWORD count = EntryCount(table);
        for (DWORD i = 0; i < count; ++i)
            if (IsRedirectEntry(&table[kFilterHeaderSize + i * kFilterEntrySize], address)) return false;
        grown = table;
        grown.resize(table.size() + kFilterEntrySize, 0);
        const DWORD newCount = count + 1;
        std::memcpy(grown.data(), &newCount, 4);
        BYTE* entry = &grown[kFilterHeaderSize + count * kFilterEntrySize];
        const DWORD values[][2] = {{0, adapter}, {8, 3}, {12, 3}, {16, 1}, {56, 1}, {60, 2}};
        for (const auto& v : values) std::memcpy(entry + v[0], &v[1], 4);
        std::memcpy(entry + 70, address, 6);
        return true;
    });
}

BOOL RemoveRedirectMACAddressFilter(DWORD adapter, const BYTE* address) {
    return EditTable(adapter, address, [&](const std::vector<BYTE>& table, std::vector<BYTE>& kept) {
        const DWORD count = EntryCount(table);
        kept.assign(kFilterHeaderSize, 0);
        std::memcpy(&kept[4], &table[4], 4);
        DWORD n = 0;
        for (DWORD i = 0; i < count; ++i) {
            const BYTE* entry = &table[kFilterHeaderSize + i * kFilterEntrySize];
            if (IsRedirectEntry(entry, address)) continue;
            kept.insert(kept.end(), entry, entry + kFilterEntrySize);
            ++n;
        }
        std::memcpy(kept.data(), &n, 4);
        return true;
    });
}
