// The client side of the shared-memory message queue.
#include "platform/platform.h"

#include "runtime/alarms/XQueue.h"

#include "runtime/alarms/XQueueLayout.h"

#include <algorithm>
#include <cstring>

using namespace xqueue;

namespace {
// A waiting client gives up on a server that never hands the write token back.
constexpr DWORD kTokenWaitMs = 10000;
// Limits each wait for the write mutex, in Write and in TakeUnread. It applies apart from the
// token wait, so one Write can spend both, plus the polls for free blocks.
constexpr DWORD kMutexWaitMs = 2000;
}  // namespace

// Joins four bytes, lowest first, so neither alignment nor the processor's byte order matters.
// There is no bounds check: offsets must be header fields or lie in a block that Block accepted.
uint32_t CXQueue::Get(uint32_t offset) const {
    const uint8_t* p = m_view + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CXQueue::Put(uint32_t offset, uint32_t value) {
    uint8_t* p = m_view + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The data block of an index, or null when the index lies outside the queue.
uint8_t* CXQueue::Block(uint32_t index) const {
    // kNone fails this test too, whatever the block count, so an end-of-list index gives null
    // without a test of its own.
    if (index >= m_blockCount) return nullptr;
    // The header takes the first block's place: with 1024-byte blocks, index 2 starts at byte
    // 3072.
    return m_view + size_t(index + 1) * m_blockSize;
}

int CXQueue::Open(const char16_t* name) {
    const int mapped = Map(name);
    return mapped == XQ_OK ? Attach() : mapped;
}

int CXQueue::Map(const char16_t* name) {
    // A view without m_open is the state between Map and Attach. It is refused as well, since
    // mapping again would lose the handle and view already held.
    if (m_open || m_view) return XQ_ALREADY_OPEN;
    if (!name || !*name) return XQ_INVALID;
    const std::u16string base = BaseName(name);
    // Kept for Attach, which derives the mutex and event names from this base as it stands; only
    // the mapping name is upper-cased with its backslashes replaced.
    m_baseName = base;
    const std::u16string mapping = MappingName(base);
    m_mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mapping.c_str());
    if (!m_mapping) {
        Close();
        return XQ_ALREADY_OPEN;
    }
    m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // A failed view counts as size 0, so the size check that follows catches both cases.
    m_viewSize = m_view ? plat::ViewRegionSize(m_view) : 0;
    // The header must describe a queue that fits in the mapping.
    if (m_viewSize < HDR_SIZE) {
        Close();
        return XQ_SYNC_OBJECT;
    }
    // The geometry is copied once. Later bounds checks use these members, so a change to the
    // header by another process cannot move the limits.
    m_blockSize = Get(HDR_BLOCK_SIZE);
    m_dataPerBlock = Get(HDR_DATA_PER_BLOCK);
    m_blockCount = Get(HDR_BLOCK_COUNT);
    // Computed in 64 bits so that large header values cannot wrap. The extra block is the header:
    // 64 blocks of 1024 bytes need 65 * 1024 = 66560 bytes.
    const uint64_t needed = (uint64_t(m_blockCount) + 1) * m_blockSize;
    // The test against BLK_DATA + 1 must come before the subtraction, which would wrap for a
    // smaller block. A 1024-byte block leaves 1000 bytes for data.
    if (m_blockSize < HDR_SIZE || m_blockSize < BLK_DATA + 1 || m_dataPerBlock == 0 ||
        m_dataPerBlock > m_blockSize - BLK_DATA || m_blockCount == 0 || needed > m_viewSize) {
        m_blockCount = 0;
        Close();
        return XQ_SYNC_OBJECT;
    }
    return XQ_OK;
}

int CXQueue::Attach() {
    if (m_open) return XQ_ALREADY_OPEN;
    if (!m_view) return XQ_NOT_OPEN;
    const std::u16string base(m_baseName.GetString());
    // The mutex is created if it does not exist yet, and not owned at first; the two events must
    // already exist. Any failure closes the mapping too, so the caller has to start again from
    // Map.
    m_writeMutex = CreateMutexW(nullptr, FALSE, WriteMutexName(base).c_str());
    m_serverNotify = OpenEventW(EVENT_ALL_ACCESS, FALSE, ServerNotifyName(base).c_str());
    m_clientWrite = OpenEventW(EVENT_ALL_ACCESS, FALSE, ClientWriteName(base).c_str());
    if (!m_writeMutex || !m_serverNotify || !m_clientWrite) {
        Close();
        return XQ_SYNC_OBJECT;
    }
    m_open = true;
    m_client = true;
    // Counted only once everything is open. Close takes the count back only when m_open is set, so
    // a failed Attach leaves it unchanged.
    Put(HDR_CLIENTS, Get(HDR_CLIENTS) + 1);
    return XQ_OK;
}

// Accepts a partly opened queue, as Map and Attach call it on failure, and does nothing harmful
// when repeated. The client count must be lowered while the view is still mapped.
int CXQueue::Close() {
    if (m_open && m_view) {
        const uint32_t offset = m_client ? HDR_CLIENTS : HDR_SERVERS;
        const uint32_t count = Get(offset);
        // A count already at 0 stays there instead of wrapping to 0xFFFFFFFF.
        if (count > 0) Put(offset, count - 1);
    }
    if (m_view) {
        FlushViewOfFile(m_view, 0);
        UnmapViewOfFile(m_view);
    }
    if (m_mapping) CloseHandle(m_mapping);
    for (HANDLE* h : {&m_writeMutex, &m_clientWrite, &m_serverNotify})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    m_view = nullptr;
    m_viewSize = 0;
    m_mapping = nullptr;
    m_open = false;
    m_client = false;
    m_blockCount = 0;
    m_blockSize = kDefaultBlockSize;
    m_dataPerBlock = kDefaultDataPerBlock;
    m_baseName.Empty();
    return XQ_OK;
}

uint32_t CXQueue::Header(uint32_t offset) const { return m_view && offset + 4 <= HDR_SIZE ? Get(offset) : 0; }

uint32_t CXQueue::MaxMessageBytes() const {
    // With 64 blocks of 1024 bytes holding 1000 each, the size rule allows 64511 but the blocks
    // hold 64000, so the result is 64000.
    return m_open ? xqueue::MaxMessageBytes(m_blockCount, m_blockSize, m_dataPerBlock) : 0;
}

// Takes the write token first, then waits for free blocks, and only then takes the mutex, so
// blocks can be returned under the mutex during the wait. Once the token is taken, every exit must
// signal m_clientWrite again.
int CXQueue::Write(const void* data, DWORD n) {
    if (!data || n == 0) return XQ_INVALID;
    if (!m_open || !m_view) return XQ_NOT_OPEN;
    // With a single block the product is 0, so every length is refused.
    if (uint64_t(n) >= (uint64_t(m_blockCount) - 1) * m_blockSize) return XQ_INVALID;
    if (Get(HDR_SERVERS) == 0) return XQ_NO_SERVER;
    if (!m_clientWrite) return XQ_NOT_OPEN;
    // More blocks than the queue has would never come free: refused as too
    // long, not timed out at every try.
    if (n > MaxMessageBytes()) return XQ_INVALID;

    const HANDLE waits[2] = {m_clientWrite, AbortEvent};
    // If both events are signalled the lower index wins, so the token is taken. An abort, a
    // timeout and a failed wait all return without the token and so do not signal it.
    const DWORD token = WaitForMultipleObjects(AbortEvent ? 2 : 1, waits, FALSE, kTokenWaitMs);
    if (token != WAIT_OBJECT_0) return XQ_TIMEOUT;
    // Rounds up: 2500 bytes at 1000 per block need 3 blocks.
    const uint32_t needed = std::max<uint32_t>(1, (n + m_dataPerBlock - 1) / m_dataPerBlock);
    int result = XQ_OK;
    bool room = false;
    // Checks once more than it sleeps, so FreeBlockPolls = 0 still makes one attempt. A free count
    // above the block count is damage and not taken as room.
    for (DWORD i = 0; i <= FreeBlockPolls; ++i) {
        const uint32_t free = Get(HDR_FREE_COUNT);
        if (free >= needed && free <= m_blockCount) {
            room = true;
            break;
        }
        if (i == FreeBlockPolls || Aborted()) break;
        Sleep(1);
    }
    if (!room) {
        SetEvent(m_clientWrite);
        return XQ_TIMEOUT;
    }
    if (!m_writeMutex) {
        result = XQ_SYNC_OBJECT;
    } else {
        const DWORD wait = WaitForSingleObject(m_writeMutex, kMutexWaitMs);
        // An abandoned mutex now belongs to this thread, so it is used and released like a normal
        // one.
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
            result = XQ_TIMEOUT;
        } else {
            result = WriteBlocks(static_cast<const uint8_t*>(data), n);
            // The id moves on only after a complete message, because WriteBlocks stamps its
            // current value on each block.
            if (result == XQ_OK) {
                Put(HDR_MESSAGES, Get(HDR_MESSAGES) + 1);
                if (n > Get(HDR_LARGEST)) Put(HDR_LARGEST, n);
                Put(HDR_NEXT_ID, Get(HDR_NEXT_ID) + 1);
            }
            ReleaseMutex(m_writeMutex);
            if (result == XQ_OK) SetEvent(m_serverNotify);
        }
    }
    SetEvent(m_clientWrite);
    return result;
}

// Moves blocks from the head of the free list to the tail of the used list until all bytes are
// placed. The caller must hold the write mutex.
int CXQueue::WriteBlocks(const uint8_t* data, DWORD n) {
    const uint32_t messageId = Get(HDR_NEXT_ID);
    uint8_t* previous = nullptr;
    DWORD placed = 0;
    while (placed < n) {
        const uint32_t head = Get(HDR_FREE_HEAD);
        const uint32_t free = Get(HDR_FREE_COUNT);
        uint8_t* block = Block(head);
        if (free == 0 || free > m_blockCount || !block) return XQ_NO_FREE_BLOCK;
        auto field = [&](uint8_t* b, uint32_t offset) { return Get(uint32_t(b - m_view) + offset); };
        auto set = [&](uint8_t* b, uint32_t offset, uint32_t value) { Put(uint32_t(b - m_view) + offset, value); };
        // A block must carry its own index. This and the check of the next block come before the
        // first change of a pass, so a rejected block is not half unlinked.
        if (field(block, BLK_INDEX) != head) return XQ_NO_FREE_BLOCK;
        const uint32_t next = field(block, BLK_NEXT);
        if (next == kNone) {
            Put(HDR_FREE_HEAD, kNone);
            Put(HDR_FREE_TAIL, kNone);
        } else {
            uint8_t* nextBlock = Block(next);
            if (!nextBlock) return XQ_NO_FREE_BLOCK;
            Put(HDR_FREE_HEAD, next);
            set(nextBlock, BLK_PREV, kNone);
        }
        Put(HDR_FREE_COUNT, free - 1);
        set(block, BLK_THREAD, GetCurrentThreadId());

        const uint32_t tail = Get(HDR_USED_TAIL);
        uint8_t* tailBlock = tail == kNone ? nullptr : Block(tail);
        if (tailBlock) {
            set(tailBlock, BLK_NEXT, head);
            set(block, BLK_PREV, tail);
            set(block, BLK_NEXT, kNone);
            Put(HDR_USED_TAIL, head);
        } else {
            Put(HDR_USED_HEAD, head);
            Put(HDR_USED_TAIL, head);
            set(block, BLK_PREV, kNone);
            set(block, BLK_NEXT, kNone);
        }
        const uint32_t used = Get(HDR_USED_COUNT);
        if (used < m_blockCount) Put(HDR_USED_COUNT, used + 1);

        // 2500 bytes at 1000 per block become 1000, 1000 and 500; the first two byte counts also
        // carry kContinued, giving 0x800003E8.
        const DWORD count = std::min<DWORD>(n - placed, m_dataPerBlock);
        std::memcpy(block + BLK_DATA, data + placed, count);
        placed += count;
        set(block, BLK_BYTES, count | (placed < n ? kContinued : 0));
        set(block, BLK_MESSAGE, messageId);
        if (previous) set(previous, BLK_NEXT, head);
        previous = block;
    }
    return XQ_OK;
}

uint32_t CXQueue::OldestUnread() const {
    if (!m_open || !m_view) return kNone;
    const uint32_t head = Get(HDR_USED_HEAD);
    // An empty used list has kNone as its head, which Block turns into null.
    const uint8_t* block = Block(head);
    if (!block) return kNone;
    return Get(uint32_t(block - m_view) + BLK_MESSAGE);
}

int CXQueue::TakeUnread(std::vector<std::vector<uint8_t>>& messages) {
    messages.clear();
    if (!m_open || !m_view) return XQ_NOT_OPEN;
    if (!m_writeMutex) return XQ_SYNC_OBJECT;
    // Only the mutex is needed here, not the write token, so this works while a writer holds the
    // token and polls for free blocks.
    const DWORD wait = WaitForSingleObject(m_writeMutex, kMutexWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return XQ_TIMEOUT;
    auto field = [&](uint8_t* b, uint32_t offset) { return Get(uint32_t(b - m_view) + offset); };
    auto set = [&](uint8_t* b, uint32_t offset, uint32_t value) { Put(uint32_t(b - m_view) + offset, value); };
    std::vector<uint8_t> message;
    uint32_t index = Get(HDR_USED_HEAD);
    // At most every block once: a damaged list ends the walk.
    for (uint32_t steps = 0; index != kNone && steps < m_blockCount; ++steps) {
        uint8_t* block = Block(index);
        if (!block || field(block, BLK_INDEX) != index) break;
        const uint32_t bytes = field(block, BLK_BYTES);
        // Removes the flag and caps the count at the data size, so a damaged count cannot make the
        // copy run past the block.
        const uint32_t count = std::min(bytes & ~kContinued, m_dataPerBlock);
        message.insert(message.end(), block + BLK_DATA, block + BLK_DATA + count);
        // Read before the block joins the free list, which overwrites its BLK_NEXT.
        const uint32_t next = field(block, BLK_NEXT);
        uint8_t* nextBlock = next == kNone ? nullptr : Block(next);
        if (next != kNone && !nextBlock) break;
        // Out of the used list ...
        Put(HDR_USED_HEAD, next);
        if (nextBlock)
            set(nextBlock, BLK_PREV, kNone);
        else
            Put(HDR_USED_TAIL, kNone);
        if (const uint32_t used = Get(HDR_USED_COUNT); used > 0) Put(HDR_USED_COUNT, used - 1);
        // ... onto the end of the free list.
        const uint32_t tail = Get(HDR_FREE_TAIL);
        uint8_t* tailBlock = tail == kNone ? nullptr : Block(tail);
        set(block, BLK_NEXT, kNone);
        set(block, BLK_PREV, tailBlock ? tail : kNone);
        // Freed blocks go to the tail while WriteBlocks takes from the head, so the longest-free
        // block is reused first. On an empty list the block becomes both ends.
        if (tailBlock)
            set(tailBlock, BLK_NEXT, index);
        else
            Put(HDR_FREE_HEAD, index);
        Put(HDR_FREE_TAIL, index);
        if (const uint32_t free = Get(HDR_FREE_COUNT); free < m_blockCount) Put(HDR_FREE_COUNT, free + 1);
        // A block without kContinued ends its message; until then the bytes gather across blocks.
        if (!(bytes & kContinued)) {
            messages.push_back(std::move(message));
            message.clear();
        }
        index = next;
    }
    ReleaseMutex(m_writeMutex);
    return XQ_OK;
}
