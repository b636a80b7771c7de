// The recipe command pool and the request that runs one recipe command.
#include "platform/platform.h"

#include "runtime/logging/RecipeCommandPool.h"

#include "platform/adoce/AdoCe.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"

#include <mutex>

namespace {

// In-memory recipes run one command at a time, whatever the pool's size.
std::recursive_mutex& InMemoryRecipeLock() {
    // Built on the first call, which the language makes safe between threads. Being recursive, it
    // lets a thread that already holds it enter again without blocking itself.
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

CRecipeCommandPool::CRecipeCommandPool() : ThreadPool(-1, 100) {}

CRecipeCommandPool::~CRecipeCommandPool() = default;

// COM is initialized per thread, so it is done here for each pool thread and not once for the
// pool.
void CRecipeCommandPool::OnThreadStart(DWORD threadId) {
    plat::SetThreadName("shmi-recipe");
    ThreadPool::OnThreadStart(threadId);
    // No box on a pool thread; the log says why commands fail.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        GetGlobalData().LogSystemMessage(IDS_DL_OLE_INIT_FAILED, 2);
}

void CRecipeCommandPool::OnThreadExit(DWORD threadId) {
    ThreadPool::OnThreadExit(threadId);
    CoUninitialize();
}

// The request counts as outstanding from its construction, thus also while it waits in a queue.
// The pool is remembered so that the destructor lowers the same counter; it must outlive the
// request. Without a writer nothing is counted.
CRecipeCommandRequest::CRecipeCommandRequest(const CRecipeEntry& entry, CDataLoggerThread* writer)
    : ThreadRequest(true), Entry(entry), Writer(writer), m_counted(writer ? writer->GetRecipePool() : nullptr) {
    if (m_counted) ++m_counted->m_outstanding;
}

// Lowering the count here and not after Run also covers a request that is destroyed without having
// run.
CRecipeCommandRequest::~CRecipeCommandRequest() {
    if (m_counted) --m_counted->m_outstanding;
}

void CRecipeCommandRequest::Execute(DWORD) { Run(Entry, Writer); }

// Takes the locks, verifies the table, opens the database if the recipe needs one, then dispatches
// on the code. The outcome is left in the recipe's status bits; an entry without a definition
// touches nothing.
void CRecipeCommandRequest::Run(const CRecipeEntry& entry, CDataLoggerThread* writer) {
    CReport* r = entry.Definition;
    if (!r) return;
    // The writer's stop bounds the command's waits for another process's
    // lock, as it bounds the writer's own.
    plat::LockWaitCheck check = nullptr;
    // The lambda captures nothing, so it converts to a plain function pointer; the writer reaches
    // it as the context argument.
    if (writer) check = [](void* w, unsigned) { return static_cast<CDataLoggerThread*>(w)->LockWaitAllowed(); };
    const plat::ScopedLockWait bound(check, writer);
    std::unique_lock<std::recursive_mutex> memoryLock(InMemoryRecipeLock(), std::defer_lock);
    // Taken before the definition lock; code that took the two in the opposite order could
    // deadlock with this. Recipes on a database file skip it, so they exclude only commands of the
    // same definition.
    if (r->UseRoDuvariDI) memoryLock.lock();
    std::lock_guard definitionLock(r->DefinitionLock);
    if (writer)
        writer->VerifyTableOnce(r);
    else
        r->VerifyTable();
    // Clears the previous command's outcome before RUNNING goes up.
    r->SetStatusBits(RECIPE_STATUS_FAILED, 0);
    r->SetStatusBits(RECIPE_STATUS_RUNNING, 1);
    if (!r->UseRoDuvariDI && !r->EnsureDatabaseOpen()) {
        const CString text = FormatResourceString(IDS_DL_CANNOT_OPEN_DSN, r->ConnectionString);
        if (writer)
            writer->ReportWriteError(r, text, nullptr);
        else
            GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, r->Name, text);
        r->SetStatusBits(RECIPE_STATUS_FAILED, 1);
        r->SetStatusBits(RECIPE_STATUS_RUNNING, 0);
        return;
    }
    // Starts as success, so a code that does nothing ends without the FAILED bit.
    BOOL ok = TRUE;
    try {
        switch (entry.Code) {
        case RECIPE_CMD_EXECUTE: ok = r->ExecuteQuery(entry.Text1); break;
        case RECIPE_CMD_MOVEFIRST: ok = r->MoveFirst(); break;
        case RECIPE_CMD_MOVELAST: ok = r->MoveLast(); break;
        case RECIPE_CMD_MOVEPREV: ok = r->MovePrev(); break;
        case RECIPE_CMD_MOVENEXT: ok = r->MoveNext(); break;
        case RECIPE_CMD_ACTIVATE: ok = r->ActivateRecipe(entry.User); break;
        case RECIPE_CMD_INSERT: ok = r->SaveRecipe(entry.User); break;
        case RECIPE_CMD_DELETE: ok = r->DeleteRecipe(entry.User); break;
        case RECIPE_CMD_REQUERY: ok = r->Requery(); break;
        case RECIPE_CMD_SELECT_INDEX: {
            const CString value = r->GetIndexValueText();
            // An empty index value selects nothing and still counts as success.
            if (!value.IsEmpty()) ok = r->SelectRecipe(value);
            break;
        }
        case RECIPE_CMD_READ: ok = r->ReadRecipe(); break;
        case RECIPE_CMD_EXPORT: ok = r->ExportRecipeTable(entry.Text2, entry.Text3); break;
        default: break;  // unknown codes do nothing
        }
    } catch (CSQLException* e) {
        // The text is taken first because the exception object is gone after Delete.
        const CString error = SqlErrorText(e);
        CSQLException::Delete(e);
        if (writer) writer->ReportWriteError(r, error, nullptr);
        const CString text = FormatResourceString(IDS_DL_DBMS_ERROR, r->Name, error);
        GetGlobalData().LogDBMSText(text, 1);
        if (r->Project) r->Project->AddSysLogMessage(text, LOGGER_LOG_ALL);
        ok = FALSE;
    }
    // FAILED is settled before RUNNING drops, so whoever waits for the end of RUNNING finds this
    // command's result.
    r->SetStatusBits(RECIPE_STATUS_FAILED, ok ? 0 : 1);
    r->SetStatusBits(RECIPE_STATUS_RUNNING, 0);
}
