// A statement of the recipe window whose table another connection holds (a
// cursor on an in-memory table, another process's lock on a SQL Server CE
// file): it waits for the table on a thread of its own, with a connection of
// its own, so that the screen goes on answering keys and repainting. The
// window takes the outcome on its own thread; the job touches nothing of the
// window, so a window that goes while the job waits leaves nothing behind.
#pragma once

#include "platform/adoce/AdoCe.h"
#include "platform/mfc/String.h"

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

    // Starts work on its thread, on the in-memory database, or on the SQL
    // Server CE file of a connection text when one is given; null when no
    // thread starts.
    static std::shared_ptr<CRecipeWndJob> Start(Work work, Report report, const CString& file = CString(),
                                                const CString& password = CString());

    // On the owner's thread: true once the work has ended; failed tells
    // whether it failed, failure is then the caller's to say and free, or
    // null when the connection layer said it already (the file did not
    // open).
    bool Take(CSQLException*& failure, bool& failed);
    // The owner goes: the wait ends at its next turn, and a failure is said
    // by the job itself. Waits up to waitMs for the thread to end.
    void Abandon(DWORD waitMs);

    // Tests: asked on the job's thread each time its wait would go on
    // (after the job's own checks); null: the wait goes on to its bound.
    static void SetWaitCheck(plat::LockWaitCheck check, void* context);

private:
    CRecipeWndJob(Work work, Report report, const CString& file, const CString& password)
        : m_work(std::move(work)), m_report(report), m_file(file), m_password(password) {}
    void Run();
    static bool GoesOn(void* job, unsigned waitedMs);

    Work m_work;
    Report m_report;
    CString m_file, m_password;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false, m_abandoned = false, m_exited = false, m_failed = false;
    CSQLException* m_failure = nullptr;
};
