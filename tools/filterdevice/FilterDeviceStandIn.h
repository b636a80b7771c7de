// A stand-in for the network filter driver of the remote-access product,
// which does not exist on this computer: an in-process device "KFD0:" that
// answers the driver's requests, keeps each adapter's filter table and
// packet filter, queues packets to be read and records packets sent.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kfdstandin {

using Entry = std::array<BYTE, 184>;
using Packet = std::vector<BYTE>;

class FilterDevice {
public:
    static FilterDevice& Instance();

    // Registers "KFD0:" with the device manager; false when taken.
    bool Install();
    void Uninstall();
    // Forgets adapters, tables, packets and injected failures.
    void Reset();

    // An adapter the driver knows, with its permanent address; its handle.
    DWORD AddAdapter(const std::u16string& name, const std::array<BYTE, 6>& mac);
    std::vector<Entry> Table(DWORD adapter);
    DWORD TableHeaderWord(DWORD adapter);
    void SetTable(DWORD adapter, const std::vector<Entry>& entries, DWORD headerWord = 0);
    DWORD PacketFilter(DWORD adapter);
    bool IsAdapterOpen(DWORD adapter);
    void QueuePacket(const Packet& packet);
    std::vector<Packet> SentToAdapter();
    std::vector<Packet> SentToStack();
    // The next request with this code fails with the error.
    void FailNext(DWORD code, DWORD error);
    // Number of table writes seen.
    int TableWrites();

    BOOL Serve(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned);

private:
    struct Adapter {
        std::u16string name;
        std::array<BYTE, 6> mac{};
        bool open = false;
        DWORD packetFilter = 0;
        DWORD headerWord = 0;
        std::vector<Entry> table;
    };
    Adapter* Find(DWORD handle);

    std::mutex m_lock;
    std::map<DWORD, Adapter> m_adapters;
    DWORD m_nextHandle = 0x100;
    std::deque<Packet> m_inbound;
    std::vector<Packet> m_toAdapter, m_toStack;
    std::map<DWORD, DWORD> m_failNext;
    int m_tableWrites = 0;
    HANDLE m_registration = nullptr;
};

}  // namespace kfdstandin
