/*
 * Runs one piece of database work on a detached thread and hands its outcome to exactly one side.
 * Start creates the job and its thread, Run opens a connection, calls the work and records the
 * result, and the owner polls with Take or gives up with Abandon. m_lock guards the flags they
 * share; m_abandoned means that nobody will take an outcome any more, whether it was taken or
 * given up. A failure therefore has one owner at a time: the job, the caller of Take, or the
 * report function.
 */
#include "platform/platform.h"

#include "runtime/drawing/datawnd/RecipeWndJob.h"

#include "platform/win32/Thread.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/imdb/core/Connection.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct WaitCheck {
    plat::LockWaitCheck check = nullptr;
    void* context = nullptr;
};
// Guards g_check, which is set on one thread and read on the job threads.
std::mutex g_checkLock;
WaitCheck g_check;

}  // namespace

void CRecipeWndJob::SetWaitCheck(plat::LockWaitCheck check, void* context) {
    std::lock_guard guard(g_checkLock);
    g_check = {check, context};
}

std::shared_ptr<CRecipeWndJob> CRecipeWndJob::Start(Work work, Report report, const CString& file,
                                                    const CString& password) {
    std::shared_ptr<CRecipeWndJob> job(new CRecipeWndJob(std::move(work), report, file, password));
    try {
        // The thread keeps the job while it runs: an abandoned job ends on
        // its own.
        std::thread([job] { job->Run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return job;
}

// Copies the check under the lock and calls it without, so a check may itself call SetWaitCheck.
// False ends the wait.
bool CRecipeWndJob::GoesOn(void* self, unsigned waitedMs) {
    auto* job = static_cast<CRecipeWndJob*>(self);
    {
        std::lock_guard guard(job->m_lock);
        if (job->m_abandoned) return false;
    }
    WaitCheck check;
    {
        std::lock_guard guard(g_checkLock);
        check = g_check;
    }
    return !check.check || check.check(check.context, waitedMs);
}

void CRecipeWndJob::Run() {
    plat::SetThreadName("shmi-recipewnd");
    CSQLException* failure = nullptr;
    bool failed = false;
    {
        // Must cover opening, work and closing, since a lock wait in any of them asks GoesOn.
        const plat::ScopedLockWait wait(&GoesOn, this);
        const bool com = !m_file.IsEmpty() && SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            // A connection of its own: the window's stays with its reads.
            std::unique_ptr<CImdbHandle> handle;
            CSQLDatabase db;
            if (m_file.IsEmpty()) {
                handle = std::make_unique<CImdbHandle>();
                handle->Get()->m_dateOrder = 2;
                db.ImdbHandle = handle.get();
            }
            // A file that does not open is said by the connection layer.
            if (!m_file.IsEmpty() && !db.OpenSQLCE(m_file, m_password)) {
                failed = true;
            } else {
                try {
                    m_work(db);
                } catch (CSQLException* e) {
                    failure = e;
                    failed = true;
                }
            }
            db.Close();
            db.ImdbHandle = nullptr;
        }
        if (com) CoUninitialize();
        // Frees what the work captured on this thread, before m_done tells the owner that the job
        // has ended.
        m_work = nullptr;
    }
    bool orphan = false;
    {
        std::lock_guard guard(m_lock);
        orphan = m_abandoned;
        if (!orphan) {
            m_failure = failure;
            m_failed = failed;
        }
        m_done = true;
    }
    // Said once: by the window that takes the outcome, or here when it went.
    if (orphan && failure) m_report(failure);
    {
        std::lock_guard guard(m_lock);
        // Set after the report, so an Abandon that sees it knows that this thread reports nothing
        // more.
        m_exited = true;
    }
    m_ended.notify_all();
}

bool CRecipeWndJob::Take(CSQLException*& failure, bool& failed) {
    std::lock_guard guard(m_lock);
    if (!m_done || m_abandoned) return false;
    failed = m_failed;
    failure = m_failure;
    // Ownership passes to the caller; a second Take or a later Abandon finds m_abandoned set and
    // leaves the failure alone.
    m_failure = nullptr;
    m_abandoned = true;  // taken: nothing is said twice
    return true;
}

void CRecipeWndJob::Abandon(DWORD waitMs) {
    std::unique_lock guard(m_lock);
    if (m_abandoned) return;
    m_abandoned = true;
    // Ended, but its outcome not taken yet: said here.
    if (m_done) {
        CSQLException* failure = std::exchange(m_failure, nullptr);
        // The report runs without the lock, so Run can still set m_exited meanwhile.
        guard.unlock();
        if (failure) m_report(failure);
        return;
    }
    // Waiting gives up the lock, which Run needs to see m_abandoned. After waitMs the owner goes
    // on even if the thread still runs.
    m_ended.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return m_exited; });
}
