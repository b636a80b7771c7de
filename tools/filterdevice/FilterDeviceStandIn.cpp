// The stand-in filter device and its stream entry points.
#include "platform/platform.h"

#include "tools/filterdevice/FilterDeviceStandIn.h"
#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "remote/filterapi/FilterDriverAccess.h"

#include <cstring>

namespace kfdstandin {
namespace {

// Requests reach this device through IoControl alone; plain reads, writes and seeks fail. Install
// hands the free functions to the device manager, and IoControl passes each request to the one
// FilterDevice, whose Serve picks the action by code. Serve and the methods that prepare or
// inspect adapters, tables and packets work on the same members under m_lock, so they may be
// called from different threads. Adapters are addressed by the handle from AddAdapter, which a
// request carries in its first four bytes.
DWORD_PTR Open(DWORD_PTR, DWORD, DWORD) { return 1; }
BOOL Close(DWORD_PTR) { return TRUE; }
DWORD Read(DWORD_PTR, LPVOID, DWORD) { return DWORD(-1); }
DWORD Write(DWORD_PTR, LPCVOID, DWORD) { return DWORD(-1); }
DWORD Seek(DWORD_PTR, LONG, WORD) { return DWORD(-1); }
BOOL Deinit(DWORD_PTR) { return TRUE; }
BOOL IoControl(DWORD_PTR, DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    return FilterDevice::Instance().Serve(code, in, inLength, out, outLength, returned);
}

// Copies instead of casting because p may point anywhere in a request buffer, with no promise of
// DWORD alignment. The caller must have checked that four bytes are there.
DWORD Word(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// Sets the error and gives FALSE in one expression, so that a case of Serve can leave with a
// single return.
BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

FilterDevice& FilterDevice::Instance() {
    static FilterDevice device;
    return device;
}

// A second call while registered changes nothing and returns true. After a failure m_registration
// stays null, so a later call tries again.
bool FilterDevice::Install() {
    if (m_registration) return true;
    plat::StreamEntryPoints e{};
    e.deinit = Deinit;
    e.open = Open;
    e.close = Close;
    e.read = Read;
    e.write = Write;
    e.seek = Seek;
    e.ioControl = IoControl;
    m_registration = plat::RegisterStreamDevice(u"KFD0:", e, 1);
    return m_registration != nullptr;
}

void FilterDevice::Uninstall() {
    if (m_registration) DeactivateDevice(m_registration);
    m_registration = nullptr;
}

// The registration and m_nextHandle stay as they are. Because handles go on counting, one kept
// from before the reset finds no adapter instead of meeting a new one.
void FilterDevice::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_adapters.clear();
    m_inbound.clear();
    m_toAdapter.clear();
    m_toStack.clear();
    m_failNext.clear();
    m_tableWrites = 0;
}

// Handles count up from 0x100, so the first two adapters get 256 and 257. Names are not compared
// here: with two equal names, an open request finds the one with the lower handle.
DWORD FilterDevice::AddAdapter(const std::u16string& name, const std::array<BYTE, 6>& mac) {
    std::lock_guard<std::mutex> guard(m_lock);
    const DWORD h = m_nextHandle++;
    m_adapters[h].name = name;
    m_adapters[h].mac = mac;
    return h;
}

// The caller must hold m_lock, which is not recursive, so Find does not take it itself. The
// pointer is good only while the lock is held, since Reset destroys the adapters.
FilterDevice::Adapter* FilterDevice::Find(DWORD handle) {
    auto it = m_adapters.find(handle);
    return it == m_adapters.end() ? nullptr : &it->second;
}

// Returns a copy, which later requests do not change. An unknown handle gives an empty table, the
// same as an adapter without entries.
std::vector<Entry> FilterDevice::Table(DWORD adapter) {
    std::lock_guard<std::mutex> guard(m_lock);
    Adapter* a = Find(adapter);
    return a ? a->table : std::vector<Entry>();
}

DWORD FilterDevice::TableHeaderWord(DWORD adapter) {
    std::lock_guard<std::mutex> guard(m_lock);
    Adapter* a = Find(adapter);
    return a ? a->headerWord : 0;
}

// Replaces the table directly, so TableWrites does not count it. An unknown handle is ignored.
void FilterDevice::SetTable(DWORD adapter, const std::vector<Entry>& entries, DWORD headerWord) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (Adapter* a = Find(adapter)) {
        a->table = entries;
        a->headerWord = headerWord;
    }
}

DWORD FilterDevice::PacketFilter(DWORD adapter) {
    std::lock_guard<std::mutex> guard(m_lock);
    Adapter* a = Find(adapter);
    return a ? a->packetFilter : 0;
}

bool FilterDevice::IsAdapterOpen(DWORD adapter) {
    std::lock_guard<std::mutex> guard(m_lock);
    Adapter* a = Find(adapter);
    return a && a->open;
}

void FilterDevice::QueuePacket(const Packet& packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inbound.push_back(packet);
}

std::vector<Packet> FilterDevice::SentToAdapter() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_toAdapter;
}

std::vector<Packet> FilterDevice::SentToStack() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_toStack;
}

// One error is kept for each code, whatever the adapter: a second call before the request comes
// replaces the first.
void FilterDevice::FailNext(DWORD code, DWORD error) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failNext[code] = error;
}

int FilterDevice::TableWrites() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tableWrites;
}

BOOL FilterDevice::Serve(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (returned) *returned = 0;
    // Comes before any check of the arguments, so the injected error wins even over a malformed
    // request. The entry is erased first, and the next request with this code is served normally.
    if (auto it = m_failNext.find(code); it != m_failNext.end()) {
        const DWORD error = it->second;
        m_failNext.erase(it);
        return Refuse(error);
    }
    // Null stands for a missing or short input as well as for an unknown handle; the cases do not
    // tell these apart.
    auto adapterIn = [&]() -> Adapter* { return in && inLength >= 4 ? Find(Word(in)) : nullptr; };
    switch (code) {
    case KFD_GET_PACKET_EVENT_NAME: {
        if (!adapterIn() || !out || outLength < 128) return Refuse(ERROR_INVALID_PARAMETER);
        // The handle is written in decimal: 0x100 gives "KFDPacketEvent256". Even a ten-digit
        // handle makes 24 characters or 48 bytes, so the name fits the 128 bytes and the zero fill
        // ends it.
        const std::u16string name = u"KFDPacketEvent" + plat::FromUtf8(std::to_string(Word(in)));
        std::memset(out, 0, 128);
        std::memcpy(out, name.c_str(), name.size() * 2);
        *returned = 128;
        return TRUE;
    }
    case KFD_OPEN_ADAPTER: {
        if (!in || !out || outLength < 4) return Refuse(ERROR_INVALID_PARAMETER);
        // The length of the name comes from inLength, not from a terminator. A terminating zero
        // counted in inLength becomes part of the name and keeps it from matching.
        const std::u16string name(reinterpret_cast<const char16_t*>(in), inLength / 2);
        for (auto& [h, a] : m_adapters)
            if (a.name == name) {
                a.open = true;
                std::memcpy(out, &h, 4);
                *returned = 4;
                return TRUE;
            }
        return Refuse(ERROR_FILE_NOT_FOUND);
    }
    case KFD_CLOSE_ADAPTER: {
        Adapter* a = adapterIn();
        if (!a) return Refuse(ERROR_INVALID_HANDLE);
        a->open = false;
        return TRUE;
    }
    case KFD_READ_PACKET: {
        if (!out || outLength < netrava::kPacketRecordSize) return Refuse(ERROR_INVALID_PARAMETER);
        if (m_inbound.empty()) return Refuse(ERROR_NO_MORE_ITEMS);
        Packet p = m_inbound.front();
        m_inbound.pop_front();
        // The queue has already given the packet up, so whatever lies beyond kPacketLengthOffset
        // is lost. For a shorter packet the rest of out is left untouched.
        const size_t n = std::min(p.size(), netrava::kPacketLengthOffset);
        std::memcpy(out, p.data(), n);
        *returned = DWORD(n);
        return TRUE;
    }
    case KFD_SEND_TO_ADAPTER:
    case KFD_SEND_TO_MSTCP: {
        // The record size is a minimum: a longer input is recorded whole, with all of its inLength
        // bytes.
        if (!in || inLength < netrava::kPacketRecordSize) return Refuse(ERROR_INVALID_PARAMETER);
        (code == KFD_SEND_TO_ADAPTER ? m_toAdapter : m_toStack).emplace_back(in, in + inLength);
        return TRUE;
    }
    case KFD_SET_ADAPTER_OID:
    case KFD_QUERY_ADAPTER_OID: {
        // The request starts with three words, the handle, the OID and the data length, and the
        // data follows at offset 12. With a length of 4, both buffers need 16 bytes.
        Adapter* a = in && inLength >= 12 ? Find(Word(in)) : nullptr;
        if (!a) return Refuse(ERROR_INVALID_HANDLE);
        const DWORD oid = Word(in + 4), length = Word(in + 8);
        if (inLength < length + 12 || !out || outLength < length + 12) return Refuse(ERROR_INVALID_PARAMETER);
        // The answer repeats the request's header, and a query then overwrites the data behind it.
        // Callers may pass one buffer for both, in which case there is nothing to copy.
        if (out != in) std::memcpy(out, in, length + 12);
        if (code == KFD_SET_ADAPTER_OID && oid == netrava::kOidCurrentPacketFilter && length == 4) {
            a->packetFilter = Word(in + 12);
        } else if (code == KFD_QUERY_ADAPTER_OID && oid == netrava::kOidPermanentAddress && length >= 6) {
            std::memcpy(out + 12, a->mac.data(), 6);
        } else if (code == KFD_QUERY_ADAPTER_OID && oid == netrava::kOidCurrentPacketFilter && length == 4) {
            std::memcpy(out + 12, &a->packetFilter, 4);
        } else {
            return Refuse(ERROR_NOT_SUPPORTED);
        }
        *returned = length + 12;
        return TRUE;
    }
    case KFD_FILTER_TABLE_COUNT: {
        Adapter* a = adapterIn();
        if (!a || !out || outLength < 4) return Refuse(ERROR_INVALID_PARAMETER);
        const DWORD n = DWORD(a->table.size());
        std::memcpy(out, &n, 4);
        *returned = 4;
        return TRUE;
    }
    case KFD_READ_FILTER_TABLE: {
        Adapter* a = adapterIn();
        // The reply is a count, the header word and 184 bytes for each entry: two entries take 2 *
        // 184 + 8 = 376 bytes.
        const size_t size = a ? a->table.size() * 184 + 8 : 0;
        if (!a || !out || outLength < size) return Refuse(ERROR_INSUFFICIENT_BUFFER);
        const DWORD n = DWORD(a->table.size());
        std::memcpy(out, &n, 4);
        std::memcpy(out + 4, &a->headerWord, 4);
        for (size_t i = 0; i < a->table.size(); ++i) std::memcpy(out + 8 + i * 184, a->table[i].data(), 184);
        *returned = DWORD(size);
        return TRUE;
    }
    case KFD_WRITE_FILTER_TABLE: {
        netrava::FilterTableWrite w{};
        if (!in) return Refuse(ERROR_INVALID_PARAMETER);
        std::memcpy(&w, in, sizeof w);
        Adapter* a = Find(w.adapter);
        // The input holds the table's address, not the table itself, so the entries are read
        // through this pointer in the caller's memory.
        const BYTE* table = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(w.table));
        if (!a || !table || inLength < 8) return Refuse(ERROR_INVALID_PARAMETER);
        const DWORD n = Word(table);
        // inLength is measured against the table: three entries need 3 * 184 + 8 = 560. The stored
        // table is touched only after this check, so a refused write leaves the old one in place.
        if (inLength < n * 184 + 8) return Refuse(ERROR_INVALID_PARAMETER);
        a->headerWord = Word(table + 4);
        a->table.assign(n, Entry{});
        for (DWORD i = 0; i < n; ++i) std::memcpy(a->table[i].data(), table + 8 + i * 184, 184);
        ++m_tableWrites;
        return TRUE;
    }
    default: return Refuse(ERROR_INVALID_PARAMETER);
    }
}

}  // namespace kfdstandin
