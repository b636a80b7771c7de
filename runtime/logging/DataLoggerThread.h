// CDataLoggerThread: the one writer thread of a running project's data
// loggers. Other threads queue rows and recipe commands; the writer groups
// the rows per data logger, inserts them in batches inside transactions,
// purges old rows, hands recipe commands to its command pool and saves
// in-memory tables after their write-behind delay. Rows that cannot reach
// the database are kept in an overflow file beside it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/com/Variant.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/logging/FailureRuns.h"
#include "runtime/logging/HistoryFiles.h"

#include <deque>
#include <list>
#include <atomic>
#include "runtime/logging/LoggingSql.h"
#include <condition_variable>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CReport;
class CReportColumn;
class CDBVariableObj;
class CRecipeCommandPool;
class ILoggingProject;

// One column value of a queued row.
struct CDataLoggerValue {
    CDataLoggerValue();
    CDataLoggerValue(const CDataLoggerValue& other);
    CDataLoggerValue& operator=(const CDataLoggerValue& other);
    ~CDataLoggerValue();

    CReportColumn* Column = nullptr;
    CDBVariableObj* Variable = nullptr;
    VARIANT Value;
    WORD Quality = 0;
    COleDateTime TimeStamp;
    ULONGLONG UpdateCount = 0;
};

// One queued row, or a reset request (no reason).
struct CDataLoggerEntry {
    // Captures the column values on the calling thread when a reason is given.
    CDataLoggerEntry(CReport* definition, const SYSTEMTIME& time, const CString* reason, const CString& user);
    CDataLoggerEntry(const CDataLoggerEntry&) = delete;
    CDataLoggerEntry& operator=(const CDataLoggerEntry&) = delete;
    // A queued row leaves its writer's bound with it, whichever way it goes.
    ~CDataLoggerEntry() {
        if (Bound) Bound->Left(1, Bytes);
    }
    bool IsReset() const { return !HasReason; }
    // What the row holds in memory.
    size_t QueuedBytes() const;

    CReport* Definition = nullptr;
    SYSTEMTIME Time{};
    CString User;
    CString Reason;
    bool HasReason = false;
    std::vector<CDataLoggerValue> Values;
    // The bound the row is counted in while queued, and its bytes there.
    history::QueueBound* Bound = nullptr;
    size_t Bytes = 0;
};

// One queued recipe command.
struct CRecipeEntry {
    CReport* Definition = nullptr;
    BYTE Code = 0;
    CString User, Text1, Text2, Text3;
    DWORD Extra = 0;
};

using DataLoggerEntryList = std::deque<std::unique_ptr<CDataLoggerEntry>>;

class CDataLoggerThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CDataLoggerThread)
public:
    CDataLoggerThread();
    ~CDataLoggerThread() override;

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    // Refused while rows or recipe commands wait, for at most StopTimeoutMs
    // after the first request: then the rows neither the database nor an
    // overflow file took are reported and the thread ends.
    BOOL PostQuit() override;

    // ---- Queues (any thread).
    bool QueueEntry(CReport* definition, const SYSTEMTIME& time, const CString* reason, const CString& user);
    bool QueueTableSave(CReport* definition);
    void QueueRecipeEntry(const CRecipeEntry& entry);

    // ---- Work (the writer's own thread; tests drive it directly).
    // One idle cycle; TRUE while work remains.
    BOOL RunCycle();
    void WriteBatch(DataLoggerEntryList& batch);
    // A batch's failure that repeats with the same text is counted, not said
    // again, until a batch is written; a recipe command's (no batch) is the
    // operator's and said each time.
    // forGood: the table refuses the batch's first row itself for good.
    void ReportWriteError(CReport* definition, const CString& error, DataLoggerEntryList* batch, bool forGood = false);
    // Runs the table check once per table (shared with the recipe commands).
    void VerifyTableOnce(CReport* definition);
    // The tables of the data loggers started with the writer are checked
    // (made when missing) in its first cycle, before any row, so that a
    // report read at once finds the table a logger that has written nothing
    // yet will write. Queued before the thread runs.
    void QueueTableCheck(CReport* definition);
    // Waits at most that long for a queued check of the definition's table;
    // true when none is outstanding.
    bool WaitTableChecked(CReport* definition, DWORD timeoutMs);
    void VerifyTableAgain(CReport* definition);
    // Appends the rows to the definition's overflow file and empties the list.
    void FlushToFile(CReport* definition, DataLoggerEntryList& entries);
    CString GetOverflowFilePath(CReport* definition) const;
    // Writes the rows an earlier run or failure left in the overflow file
    // into the open table, oldest first; false with the error when the
    // table refused them (what reached it has left the file).
    bool ReplayOverflowFile(CReport* definition, CString& error);
    // Everything queued or pending.
    size_t PendingRows();
    size_t PendingRows(CReport* definition);
    bool HasQueuedWork();
    UINT GetErrorCount(CReport* definition);
    // Makes the recipe pool now (normally InitInstance does).
    void StartRecipePool();
    void StopRecipePool();
    CRecipeCommandPool* GetRecipePool() const { return RecipePool; }
    // Whether a statement of this writer's work (its own or its recipe
    // commands') may still wait for another process's lock: a stop bounds it.
    bool LockWaitAllowed() const;

    // The tick clock of the retry wait (tests move it).
    using TickClock = DWORD (*)();
    static void SetTickClock(TickClock clock);
    static DWORD Ticks();

    ILoggingProject* Document = nullptr;
    bool HasRecipes = false;
    bool UseTransactions = true;
    // The pauses between rows; the tests and the benchmark set them to 0.
    DWORD RowSleepMs = 10;
    DWORD StopTimeoutMs = 10000;
    // The bound of each overflow file (tests use a small one).
    ULONGLONG MaxOverflowFileBytes = history::kOverflowFileMaxBytes;
    // The bound of the rows held in memory (tests use a small one). Before
    // the queues: the rows leave it as they go.
    history::QueueBound QueueLimit;
    // The bound of the recipe commands waiting (under their lock; tests use
    // a small one): newer ones are dropped and counted.
    plat::QueueBound RecipeLimit;

private:
    std::atomic<bool> m_stopping{false};
    std::atomic<DWORD> m_stopTick{0};
    std::atomic<bool> m_stopLostReported{false};
    // Neither the database nor the file took rows during the stop: what
    // waits is lost, and the stop does not wait out its bound for it.
    std::atomic<bool> m_stopFlushFailed{false};
    // Turns in a row during the stop in which neither table nor file took a
    // logger's rows (writer thread only).
    size_t m_stopRefusedInTurn = 0;
    // Rows the overflow files took during the stop, by file (under m_entryLock).
    std::map<std::u16string, uint64_t> m_stopKept;
    std::set<CReport*> m_flushFailed;  // loggers whose last flush failed (under m_entryLock)
    std::set<CReport*> m_replayFailed;  // writer thread only
    history::OverflowBound m_overflowBound;  // under m_entryLock
    // The files of the rows the tables refuse for good at their bound (the writer's thread).
    history::OverflowBound m_refusedBound{IDS_HF_REFUSED_FULL, IDS_HF_REFUSED_FULL_END};
    // Loggers whose overflow file this run has settled after a rewrite a
    // kill stopped; before its first use, as that may rewrite it again.
    std::set<CReport*> m_settled;
    std::mutex m_settledLock;
    void SettleOverflowFile(CReport* definition, const CString& path);
    std::map<CReport*, ClockStepHold> m_clockHolds;  // writer thread only
    void RunTableChecks();
    void CollectAndSort();
    void WriteOneBatch();
    void SaveDueTable();
    void PurgeByAge(CReport* definition, const SYSTEMTIME& nowUtc, bool always);
    void PurgeByCount(CReport* definition);
    CString BuildInsert(CReport* definition, const CDataLoggerEntry& entry);

    std::map<CReport*, DataLoggerEntryList> m_pending;
    std::list<CReport*> m_ready;  // data loggers with rows, in turn
    DataLoggerEntryList m_incoming, m_work;
    size_t m_inFlight = 0;  // rows of the batch being written
    std::mutex m_entryLock;
    std::mutex m_statsLock;  // the maps below are shared with the recipe pool
    std::map<CReport*, UINT> m_errorCounts;
    std::map<CReport*, CString> m_lastErrors;
    std::map<CReport*, COleDateTime> m_lastAgePurge;
    std::map<CReport*, DWORD> m_lastFailureTick;
    FailureRuns<CReport*> m_failureRuns;  // the writer's batches and age purges
    // Whether a line of a failing logger's run is still to be said (once).
    bool FirstOfRun(CReport* definition, FailureRuns<CReport*>::Line line);
    std::deque<CRecipeEntry> m_recipeEntries, m_incomingRecipes;
    std::mutex m_recipeLock;
    CRecipeCommandPool* RecipePool = nullptr;
    std::list<CReport*> m_tablesToSave, m_incomingSaves;
    std::mutex m_saveLock;
    std::set<std::u16string> m_verified;
    std::mutex m_verifiedLock;
    // Queued checks not yet done, and those of them the first cycle runs
    // (under m_verifiedLock).
    std::set<std::u16string> m_checksDue;
    std::vector<CReport*> m_checkQueue;
    std::condition_variable m_checked;
    bool m_comStarted = false;
};
