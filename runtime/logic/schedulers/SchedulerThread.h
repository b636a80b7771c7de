// CSchedulerThread: the worker that checks a project's running schedulers,
// up to 100 of them every two seconds, while its work signal is raised.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <cstddef>

class CSchedulerManager;

class CSchedulerThread : public CSafeWinThreadPointer {
    DECLARE_DYNAMIC(CSchedulerThread)
public:
    explicit CSchedulerThread(CSchedulerManager* manager);

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    // Refused while a scheduler is being checked; otherwise every scheduler
    // gives up its enable link and its built commands first.
    BOOL PostQuit() override;

    // One round: the next schedulers from the round-robin position.
    void CheckRound();
    // The round-robin position returns to the head (the list changed).
    void ResetPosition();

    CSchedulerManager* Manager;
    // The pause of one idle step; four steps make a round.
    DWORD StepMs = 500;

    static constexpr size_t MaxPerRound = 100;

private:
    size_t m_position = 0;  // under the manager's list lock
    std::atomic<int> m_counter{0};
    bool m_stopping = false;  // under the manager's list lock
};
