// A statement of the recipe window whose in-memory table another connection
// holds: it waits for the table on a thread of its own, with a connection of
// its own, so that the screen goes on answering keys and repainting. The
// window takes the outcome on its own thread; the job touches nothing of the
// window, so a window that goes while the job waits leaves nothing behind.
#pragma once

#include "platform/adoce/AdoCe.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CSQLDatabase;
struct CSQLException;

class CRecipeWndJob {
public:
    // Runs statements on db; a failure is thrown as CSQLException*.
    using Work = std::function<void(CSQLDatabase& db)>;
    // Says a failure nobody took (the window went meanwhile); frees it.
    using Report = void (*)(CSQLException* e);

    // Starts work on its thread; null when no thread starts.
    static std::shared_ptr<CRecipeWndJob> Start(Work work, Report report);

    // On the owner's thread: true once the work has ended, with its failure
    // (the caller's to say and free) or null.
    bool Take(CSQLException*& failure);
    // The owner goes: the wait ends at its next turn, and a failure is said
    // by the job itself. Waits up to waitMs for the thread to end.
    void Abandon(DWORD waitMs);

    // Tests: asked on the job's thread each time its wait would go on
    // (after the job's own checks); null: the wait goes on to its bound.
    static void SetWaitCheck(plat::LockWaitCheck check, void* context);

private:
    CRecipeWndJob(Work work, Report report) : m_work(std::move(work)), m_report(report) {}
    void Run();
    static bool GoesOn(void* job, unsigned waitedMs);

    Work m_work;
    Report m_report;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false, m_abandoned = false, m_exited = false;
    CSQLException* m_failure = nullptr;
};
