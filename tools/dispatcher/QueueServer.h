// The server side of the alarm dispatcher's shared-memory queue, as the
// stand-in dispatcher runs it: it creates the queue with its mutex and
// events, lets clients write, and takes their messages out in order.
#pragma once

#include "platform/win32/Types.h"
#include "runtime/alarms/XQueueLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dispatcher {

class CQueueServer {
public:
    CQueueServer() = default;
    ~CQueueServer() { Close(); }
    CQueueServer(const CQueueServer&) = delete;
    CQueueServer& operator=(const CQueueServer&) = delete;

    // Creates the queue of blockCount data blocks; false when it cannot.
    bool Create(const std::u16string& name, uint32_t blockCount = xqueue::kDispatcherBlockCount,
                uint32_t blockSize = 1024, uint32_t dataPerBlock = 1000);
    // The next message, waiting up to timeoutMs for one; false when none came.
    bool Read(std::vector<uint8_t>& message, DWORD timeoutMs);
    void Close();
    bool IsOpen() const { return m_view != nullptr; }
    // A header field (offsets of XQueueLayout.h), for tests.
    uint32_t Header(uint32_t offset) const;
    // Writes a header field (the server's own slots).
    void SetHeader(uint32_t offset, uint32_t value) {
        if (m_view) Put(offset, value);
    }

private:
    uint32_t Get(uint32_t offset) const;
    void Put(uint32_t offset, uint32_t value);
    bool TakeMessage(std::vector<uint8_t>& message);

    HANDLE m_mapping = nullptr, m_mutex = nullptr, m_notify = nullptr, m_clientWrite = nullptr;
    uint8_t* m_view = nullptr;
    uint32_t m_blockCount = 0, m_blockSize = 0, m_dataPerBlock = 0;
};

// A queue entry ("%07d %08X: %d %s", UTF-16LE with its zero) as text.
std::u16string EntryText(const std::vector<uint8_t>& message);

}  // namespace dispatcher
