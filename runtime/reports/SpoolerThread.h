// CSpoolerThread: the spooler's worker. Woken when lines wait, it prints
// them one per idle step until the buffer is empty.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>

class CSpooling;

class CSpoolerThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CSpoolerThread)
public:
    CSpoolerThread() = default;
    explicit CSpoolerThread(CSpooling* spooler) : Spooler(spooler) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    BOOL PostQuit() override;
    // Seen by the write loop between two writes.
    bool IsStopRequested() const { return m_bQuit.load(); }

    CSpooling* Spooler = nullptr;

private:
    std::atomic<bool> m_bQuit{false};
};
