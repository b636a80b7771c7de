// CXQueue: the client side of a message queue between processes, built from
// a named shared memory, one named mutex and two named events. The runtime
// only writes: the dispatcher records go into "AlrmDsptchMessages", whose
// server is the outside alarm dispatcher (one queue per data root,
// xqueue::InstanceQueueName). Every index and size read from
// the shared memory is checked before it is used, so a damaged or hostile
// header gives an error, never a write outside the mapping.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <vector>

class CXQueue {
public:
    CXQueue() = default;
    ~CXQueue() { Close(); }
    CXQueue(const CXQueue&) = delete;
    CXQueue& operator=(const CXQueue&) = delete;

    // Opens an existing queue as a client (error codes of XQueueLayout.h):
    // Map, then Attach.
    int Open(const char16_t* name);
    // Maps the queue and checks its header, which Header then reads; the
    // server's synchronisation objects are not touched yet, so a server
    // stopped while it held one of them cannot hold this call.
    int Map(const char16_t* name);
    // Opens the server's synchronisation objects and counts this client in.
    int Attach();
    // Writes one message of n bytes.
    int Write(const void* data, DWORD n);
    int Close();
    bool IsOpen() const { return m_open; }
    // The largest message Write takes (0 when closed).
    uint32_t MaxMessageBytes() const;
    // A header field of the mapped queue (XQueueLayout.h), 0 when closed.
    uint32_t Header(uint32_t offset) const;
    // The id of the oldest message the server has not taken yet, xqueue::kNone
    // when there is none (read without the write mutex: a hint to watch the
    // server by).
    uint32_t OldestUnread() const;
    // Takes every complete message the server has not taken back out of the
    // queue (its blocks return to the free list, under the write mutex):
    // what a server that is gone or reads nothing would lose. An error code.
    int TakeUnread(std::vector<std::vector<uint8_t>>& messages);
    // Waits for the free blocks at most this many times 1 ms (tests shorten it).
    DWORD FreeBlockPolls = 2000;
    // When set, a write waiting for the write token or for free blocks gives
    // up (error 7) as soon as this event is signalled: the stop of the
    // writer's thread does not wait for a server that reads nothing.
    HANDLE AbortEvent = nullptr;

private:
    bool Aborted() const { return AbortEvent && WaitForSingleObject(AbortEvent, 0) == WAIT_OBJECT_0; }
    uint32_t Get(uint32_t offset) const;
    void Put(uint32_t offset, uint32_t value);
    uint8_t* Block(uint32_t index) const;
    int WriteBlocks(const uint8_t* data, DWORD n);

    HANDLE m_mapping = nullptr;
    uint8_t* m_view = nullptr;
    size_t m_viewSize = 0;
    bool m_open = false;
    HANDLE m_writeMutex = nullptr, m_clientWrite = nullptr, m_serverNotify = nullptr;
    bool m_client = false;
    CString m_baseName;
    uint32_t m_blockCount = 0;
    uint32_t m_blockSize = 1024, m_dataPerBlock = 1000;
};
