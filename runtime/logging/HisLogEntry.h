// One event on its way to the historical log, and the queue the project's
// event log hands such events to.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstddef>

struct CHisLogEntry {
    DWORD type = 0;
    CString text;
    WORD targets = 0;
    bool hasDescription = false, hasComment = false;
    CString description, comment;
    SYSTEMTIME time{};  // local time
    DWORD duration = 0;
    CString user;
    LONG eventNumber = -1;  // -1 was replaced by the type on entry
    DWORD uniqueId = 0, transactionId = 0;
};

// What an entry holds in memory, for the bound of the writer's queues.
inline size_t QueuedBytes(const CHisLogEntry& e) {
    return sizeof(CHisLogEntry) +
           size_t(e.text.GetLength() + e.description.GetLength() + e.comment.GetLength() + e.user.GetLength()) *
               sizeof(char16_t);
}

// The historical-log thread as the event log hands it events. AddEntry
// pins the thread for the hand-over and answers false when the thread does
// not exist or is ending. The thread serves the output window and spooler
// targets itself, in queue order.
class IHisLogQueue {
public:
    virtual ~IHisLogQueue() = default;
    virtual bool AddEntry(CHisLogEntry&& entry) = 0;
};
