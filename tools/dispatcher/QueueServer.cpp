// The server side of the shared-memory queue.
#include "platform/platform.h"

#include "tools/dispatcher/QueueServer.h"

#include "runtime/alarms/XQueueLayout.h"

#include <cstring>

using namespace xqueue;

namespace dispatcher {

uint32_t CQueueServer::Get(uint32_t offset) const {
    const uint8_t* p = m_view + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CQueueServer::Put(uint32_t offset, uint32_t value) {
    uint8_t* p = m_view + offset;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

uint32_t CQueueServer::Header(uint32_t offset) const { return m_view ? Get(offset) : 0; }

bool CQueueServer::Create(const std::u16string& name, uint32_t blockCount, uint32_t blockSize, uint32_t dataPerBlock) {
    Close();
    const std::u16string base = BaseName(name);
    const DWORD size = (blockCount + 1) * blockSize;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, MappingName(base).c_str());
    // A mapping left by a server that died is taken over and set up anew.
    if (!m_mapping) return false;
    m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    m_mutex = CreateMutexW(nullptr, FALSE, WriteMutexName(base).c_str());
    m_notify = CreateEventW(nullptr, FALSE, FALSE, ServerNotifyName(base).c_str());
    // The write token of the clients: automatic reset, free at first.
    m_clientWrite = CreateEventW(nullptr, FALSE, TRUE, ClientWriteName(base).c_str());
    if (!m_view || !m_mutex || !m_notify || !m_clientWrite) {
        Close();
        return false;
    }
    m_blockCount = blockCount;
    m_blockSize = blockSize;
    m_dataPerBlock = dataPerBlock;
    std::memset(m_view, 0, size);
    Put(HDR_BLOCK_SIZE, blockSize);
    Put(HDR_DATA_PER_BLOCK, dataPerBlock);
    Put(HDR_BLOCK_COUNT, blockCount);
    Put(HDR_FREE_COUNT, blockCount);
    Put(HDR_SERVERS, 1);
    Put(HDR_FREE_HEAD, 0);
    Put(HDR_FREE_TAIL, blockCount - 1);
    Put(HDR_USED_HEAD, kNone);
    Put(HDR_USED_TAIL, kNone);
    for (uint32_t i = 0; i < blockCount; ++i) {
        const uint32_t b = (i + 1) * blockSize;
        Put(b + BLK_INDEX, i);
        Put(b + BLK_PREV, i == 0 ? kNone : i - 1);
        Put(b + BLK_NEXT, i + 1 == blockCount ? kNone : i + 1);
    }
    return true;
}

void CQueueServer::Close() {
    if (m_view) {
        const uint32_t servers = Get(HDR_SERVERS);
        if (servers > 0) Put(HDR_SERVERS, servers - 1);
        UnmapViewOfFile(m_view);
    }
    for (HANDLE* h : {&m_mapping, &m_mutex, &m_notify, &m_clientWrite})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    m_view = nullptr;
}

// Takes the blocks of the first message of the used list back to the free
// list (under the write mutex).
bool CQueueServer::TakeMessage(std::vector<uint8_t>& message) {
    message.clear();
    uint32_t index = Get(HDR_USED_HEAD);
    if (index == kNone) return false;
    for (;;) {
        if (index >= m_blockCount) return false;
        const uint32_t b = (index + 1) * m_blockSize;
        const uint32_t bytes = Get(b + BLK_BYTES);
        const uint32_t count = std::min(bytes & ~kContinued, m_dataPerBlock);
        message.insert(message.end(), m_view + b + BLK_DATA, m_view + b + BLK_DATA + count);
        const uint32_t next = Get(b + BLK_NEXT);
        // Unlink from the used list ...
        Put(HDR_USED_HEAD, next);
        if (next == kNone)
            Put(HDR_USED_TAIL, kNone);
        else
            Put((next + 1) * m_blockSize + BLK_PREV, kNone);
        Put(HDR_USED_COUNT, Get(HDR_USED_COUNT) - 1);
        // ... and append to the free list.
        const uint32_t tail = Get(HDR_FREE_TAIL);
        Put(b + BLK_NEXT, kNone);
        Put(b + BLK_PREV, tail);
        if (tail == kNone)
            Put(HDR_FREE_HEAD, index);
        else
            Put((tail + 1) * m_blockSize + BLK_NEXT, index);
        Put(HDR_FREE_TAIL, index);
        Put(HDR_FREE_COUNT, Get(HDR_FREE_COUNT) + 1);
        if (!(bytes & kContinued)) return true;
        index = next;
        if (index == kNone) return false;
    }
}

bool CQueueServer::Read(std::vector<uint8_t>& message, DWORD timeoutMs) {
    if (!m_view) return false;
    // Polled, never waiting on the notify event: a server that is ended
    // while it waits would leave the shared event unusable for the clients.
    const DWORD start = GetTickCount();
    for (;;) {
        WaitForSingleObject(m_mutex, INFINITE);
        const bool got = TakeMessage(message);
        ReleaseMutex(m_mutex);
        if (got) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(10);
    }
}

std::u16string EntryText(const std::vector<uint8_t>& message) {
    std::u16string text;
    for (size_t i = 0; i + 1 < message.size(); i += 2) {
        const char16_t c = char16_t(message[i] | message[i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    return text;
}

}  // namespace dispatcher
