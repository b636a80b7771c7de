// CHistoryWriterThread: what the historical-log and the trace writer share.
// Both take entries from any thread into one incoming queue, sort them into
// queues by a key (event type, variable) served in rotation, write them in
// batches, back off after errors, keep what the database refuses in an
// overflow file that is written back later, stop within a time limit and
// answer the remote log list and export. The key, the entry, the tables and
// the messages are the writers' own.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/LoggingSql.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CSQLRecordset;

// The clocks of a writer class (tests fix them): local time and ticks.
template <class Writer>
class CHistoryWriterClock {
public:
    using TimeClock = void (*)(SYSTEMTIME& now);
    using TickClock = DWORD (*)();
    static void SetClock(TimeClock clock) { s_clock = clock; }
    static void SetTickClock(TickClock clock) { s_ticks = clock; }
    static void GetNow(SYSTEMTIME& now) {
        if (TimeClock clock = s_clock.load())
            clock(now);
        else
            GetLocalTime(&now);
    }
    static DWORD Ticks() {
        if (TickClock clock = s_ticks.load()) return clock();
        return GetTickCount();
    }

private:
    static inline std::atomic<TimeClock> s_clock{nullptr};
    static inline std::atomic<TickClock> s_ticks{nullptr};
};

class CHistoryWriterThread : public CSafeWinThreadPointer, public TrelviUtils::IO::ILogExporter {
    DECLARE_DYNAMIC(CHistoryWriterThread)
public:
    ~CHistoryWriterThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Refused while entries wait, for at most StopTimeoutMs after the first
    // request: then what neither the database nor the file took is reported
    // and the thread ends.
    BOOL PostQuit() override;

    // ---- Any thread.
    void QueueLogExport(const TrelviUtils::IO::LogExportRequest& request, HANDLE doneEvent) override;
    void QueueLogList(std::vector<TrelviUtils::IO::LogDescriptor>& logs, HANDLE doneEvent) override;

    // ---- The writer's own thread.
    virtual BOOL Prepare() = 0;
    // One idle step; TRUE while work remains.
    virtual BOOL RunCycle() = 0;
    virtual void ServeRequests() = 0;
    CSQLDatabase& GetConnection() { return m_db; }

    bool UseTransactions = true;
    // The bound of each overflow file (tests use a small one).
    ULONGLONG MaxOverflowFileBytes = history::kOverflowFileMaxBytes;
    // The bound of the entries held in memory (tests use a small one).
    history::QueueBound QueueLimit;
    // The pauses of the writer between records; tests and benchmarks use 0.
    DWORD RowSleepMs = 10;
    DWORD StopTimeoutMs = 10000;

protected:
    CHistoryWriterThread() = default;

    virtual bool InMemory() const = 0;
    virtual const char* ThreadName() const = 0;
    // What the stop waits for: entries neither in a table nor in a file.
    virtual size_t WaitingEntries() = 0;
    virtual void ReportStopLost(size_t lost) = 0;
    // The request's names meant for this writer.
    virtual const std::vector<CString>& ExportNames(const TrelviUtils::IO::LogExportRequest& request) const = 0;
    // The in-memory tables changed since their last save go to their files.
    virtual void SaveModifiedTables() = 0;
    // Opens the file database when it is not open (the in-memory one always is).
    virtual bool EnsureOpen(CString& error) = 0;

    // Paces the writer. A stop ends a pause at once and takes none, since
    // the whole stop waits for the writer.
    void Pause(DWORD ms) {
        if (!ms || m_stopping.load()) return;
        std::unique_lock lock(m_pauseLock);
        m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
    }
    // Rows are paced while the project runs; a stop stores the last ones at
    // once, since the whole stop waits for them.
    DWORD PaceMs() const { return m_stopping.load() ? 0 : RowSleepMs; }
    // The bound of a lock wait of this writer's work (plat::ScopedLockWait).
    static bool LockWaitAllowed(void* self, unsigned) {
        auto* t = static_cast<CHistoryWriterThread*>(self);
        return StopAllowsLockWait(t->m_stopping.load(), t->m_stopTick.load(), t->StopTimeoutMs);
    }
    void KickIdle();
    // Appends an entry to the writer's incoming queue from any thread; the
    // first entry of an empty queue wakes the writer. FALSE when the queues
    // are at their bound: the entry is dropped and counted (the writer says so).
    template <class Entry>
    bool Enqueue(std::deque<Entry>& incoming, Entry&& entry) {
        bool first;
        {
            std::lock_guard guard(m_queueLock);
            if (!QueueLimit.Admit(QueuedBytes(entry))) return false;
            incoming.push_back(std::move(entry));
            first = incoming.size() == 1;
        }
        if (first) KickIdle();
        return true;
    }
    // Entries [first, last) left the writer: stored or in a file, or dropped.
    template <class It>
    void Settled(It first, It last) {
        size_t n = 0, bytes = 0;
        for (; first != last; ++first, ++n) bytes += QueuedBytes(*first);
        m_pendingCount -= n;
        QueueLimit.Left(n, bytes);
    }
    // Says the queue's bound and its drops (the writer's thread, each cycle).
    void ReportQueueBound(bool atStop = false) { QueueLimit.Report(QueueName(), atStop); }
    virtual CString QueueName() const = 0;
    bool Exec(const CString& statement, CString* error, bool* forGood = nullptr);
    // Whether a flush to the overflow file is worth a line in the log: each
    // success, and a failure only when the file's last flush did not fail
    // too (a stop tries again every cycle).
    bool FlushWorthSaying(const CString& path, bool ok);

    // Takes the waiting list or export request (the list first); TRUE when
    // there is one. done is the event to set once it is answered.
    bool TakeRequest(std::vector<TrelviUtils::IO::LogDescriptor>*& list, bool& exportRequest,
                     std::vector<CString>& names, HANDLE& done);

    // The export of a table for the remote log export: the in-memory
    // table's ".csv" file when there is one, else a query of the table;
    // errorId logs a database error with the table.
    void ExportTable(const CString& table, const CString& csvPath, UINT errorId);

    // Options of the in-memory table files.
    struct TableFileOptions {
        bool Crypt, ExportXML, ExportCSV, SaveColumnName;
        char16_t Delimiter, EndOfLine;
    };
    // The ".dat" file and, as asked, the ".xml" and ".csv" export of a table;
    // pathBase is the path without extension.
    BOOL SaveImdbTable(const CString& table, const CString& pathBase, const TableFileOptions& options, bool quiet);

    // "CREATE TABLE name (column type, ...)".
    static CString CreateTableText(const CString& table, const CString* columns, const CString* types, int count);
    // The upper-case quoted names of a file table's columns; each sees the
    // record set and the position of every one. FALSE when the table cannot
    // be listed or has no columns.
    bool ListColumns(const CString& table, std::vector<CString>& present,
                     const std::function<void(CSQLRecordset& rs, int field, const CString& name)>& each = {});
    // "column type, ..." of the columns not present; added gets their names.
    static CString MissingColumns(const CString* columns, const CString* types, int count,
                                  const std::vector<CString>& present, std::vector<CString>& added);
    // Makes an in-memory table (SHARED when asked) with an index on each
    // named column, logging a failure, and loads its ".dat" file; a file that
    // does not load becomes the ".datbackup". 1: loaded, 0: no database,
    // -1: the file did not load (engineError says why).
    int CreateImdbTable(const CString& create, const CString& table, bool shared, std::vector<CString> indexed,
                        const CString& pathBase, char16_t delimiter, char16_t endOfLine, CString& engineError);

    // The condition of the age purge when one is due (at most once per day,
    // hour or minute, after the finest unit of the keep-time, and at once
    // when the last purge is later than now: the clock went back); last
    // holds the time of the last purge. The age counts from the table's
    // newest row when that is older than now; a clock ahead of every row at
    // the first purge of a run, or stepped forward while running, holds the
    // purge one period (ClockStepHold), so that it keeps the history.
    bool AgePurgeCondition(LONG days, LONG hours, LONG minutes, const COleDateTime* last, COleDateTime& now,
                           const CString& table, const CString& timeColumn, CString& condition);
    static void GetUtcNow(void (*getNow)(SYSTEMTIME&), COleDateTime& now);
    template <class Key>
    bool PurgeDue(std::map<Key, COleDateTime>& lastPurge, const Key& key, LONG days, LONG hours, LONG minutes,
                  void (*getNow)(SYSTEMTIME&), const CString& table, const CString& timeColumn, CString& condition) {
        COleDateTime now;
        GetUtcNow(getNow, now);
        auto it = lastPurge.find(key);
        if (!AgePurgeCondition(days, hours, minutes, it == lastPurge.end() ? nullptr : &it->second, now, table,
                               timeColumn, condition))
            return false;
        lastPurge[key] = now;
        return true;
    }

    // Writes an overflow file back into its table, in order: inside one
    // transaction on a file (all or none), line by line in memory.
    // statementOf gives the INSERT of a line, or nothing for a line that is
    // no entry (it logs it; the line is left out). A line the table refuses
    // for good is set aside (history::RefusedLines) and the lines after it go
    // on. written counts the lines done with. What reached the table or was
    // set aside leaves the file; the file goes when every line did, and
    // replayedId is logged with the count, the table and the file. TRUE when
    // no file is left.
    bool ReplayFile(const CString& path, const CString& table, UINT replayedId, CString& error, size_t& written,
                    const std::function<CString(const CString& line)>& statementOf);

    // Appends the queue to the overflow file; a line leaves the queue only
    // once it is in the file, or once the file is at its bound: then the
    // rest is dropped. Returns the lines written. Only the writer thread
    // touches the queues and the file: the queue lock is not held, so
    // producers never wait for a flush.
    template <class Entry, class Format>
    size_t AppendQueue(const CString& path, std::deque<Entry>& q, Format format, bool onlyExisting = false) {
        std::vector<CString> lines;
        lines.reserve(q.size());
        for (const Entry& e : q) lines.push_back(format(e));
        bool full = false;
        const size_t written = history::AppendLines(path, lines, PaceMs(), MaxOverflowFileBytes, full, onlyExisting);
        if (m_stopping && written) m_stopKept[path.Str()] += written;
        Settled(q.begin(), q.begin() + written);
        q.erase(q.begin(), q.begin() + written);
        if (full) {
            m_overflowBound.Dropped(path, q.size(), MaxOverflowFileBytes);
            Settled(q.begin(), q.end());
            q.clear();
        }
        return written;
    }

    // Counts a write error of a key; TRUE when there were more than maxError
    // (the count starts again, and the caller sends the queue to the file).
    template <class Key>
    bool CountError(std::map<Key, UINT>& counts, const Key& key, UINT maxError) {
        UINT& count = counts[key];
        if (++count <= maxError) return false;
        count = 0;
        return true;
    }

    // The turn of the rotation's first key: its queue is written, or waits
    // out the back-off after an error (during a stop it goes to the file at
    // once); a queue the writes do not shrink above the limit, or ten times
    // above it, goes to the file, as does one that made no progress during a
    // stop. tooMany logs that the limit was passed.
    template <class Key, class Entry, class Write, class Flush, class TooMany>
    void ServeRotation(std::list<Key>& rotation, std::map<Key, std::deque<Entry>>& queues,
                       const std::map<Key, DWORD>& lastErrorTick, size_t limit, DWORD (*ticks)(), Write write,
                       Flush flush, TooMany tooMany) {
        const Key key = rotation.front();
        rotation.pop_front();
        std::deque<Entry>& q = queues[key];
        const size_t before = q.size();
        auto tick = lastErrorTick.find(key);
        const bool backOff = tick != lastErrorTick.end() &&
                             ticks() - tick->second <= GetGlobalData().m_nTimeToWaitAfterODBCError && before <= limit;
        if (m_stopping && (backOff || m_stopWriteFailed || GetTickCount() - m_stopTick > StopTimeoutMs)) {
            // A stop does not wait out the back-off, nor try again a database
            // that failed it already (each try may wait out a lock): the file
            // takes them.
            flush(key, q);
        } else if (backOff) {
            Pause(RowSleepMs ? 100 : 0);
        } else {
            write(q);
            const size_t after = q.size();
            if ((after >= before && after > limit) || after > size_t(10) * limit) {
                tooMany(key);
                flush(key, q);
            } else if (m_stopping && after >= before && after > 0) {
                m_stopWriteFailed = true;
                flush(key, q);
            }
        }
        if (!q.empty()) rotation.push_back(key);
        // The database refused the entries and the file took none of them
        // either (a full or read-only disk, a leftover held): once every
        // queue still waiting met that in turn, trying again until the
        // stop's bound only holds up the rest of the stop. The others still
        // get their turn first: their files may take them.
        if (m_stopping && before > 0) {
            if (q.size() < before)
                m_stopRefusedInTurn = 0;
            else if (++m_stopRefusedInTurn >= rotation.size())
                m_stopFlushFailed = true;
        }
    }

    // Writes up to maxRows entries of the queue, in one transaction on a file
    // when transactions work; purge runs first inside it. insert gives an
    // entry's statement, rowDone follows each row, fail handles an error (the
    // entries not stored are back in the queue; m_refusedForGood tells that
    // the table refuses the entry itself for good). A success ends the key's
    // count of failures on either engine.
    template <class Key, class Entry, class Purge, class Insert, class RowDone, class Fail>
    void WriteBatch(std::deque<Entry>& q, const Key& key, UINT maxRows, std::map<Key, UINT>& errorCounts,
                    std::map<Key, DWORD>& lastErrorTick, Purge purge, Insert insert, RowDone rowDone, Fail fail) {
        const bool transaction = BeginTransaction(UseTransactions);
        purge();
        std::deque<Entry> batch;
        CString error;
        bool failed = false;
        m_refusedForGood = false;
        for (UINT n = 0; n < maxRows && !q.empty(); ++n) {
            batch.push_back(std::move(q.front()));
            q.pop_front();
            Pause(PaceMs());
            if (!Exec(insert(batch.back()), &error, &m_refusedForGood)) {
                failed = true;
                break;
            }
            rowDone();
        }
        auto putBack = [&] {
            while (!batch.empty()) {
                q.push_front(std::move(batch.back()));
                batch.pop_back();
            }
        };
        if (!failed) {
            bool committed = true;
            CString commitError;
            if (transaction) {
                committed = m_db.CommitTrans() != FALSE;
                if (!committed) {
                    commitError = CommitFailedText(m_db);
                    m_db.RollbackTrans();
                    UseTransactions = false;
                }
            }
            m_db.AutoCommit = 1;
            if (committed) {
                Settled(batch.begin(), batch.end());
                UseTransactions = true;
                errorCounts[key] = 0;
                lastErrorTick.erase(key);
            } else {
                putBack();
                fail(commitError);
            }
        } else if (transaction) {
            putBack();
            m_db.RollbackTrans();
            m_db.AutoCommit = 1;
            fail(error);
        } else {
            // The records before the failed one are stored.
            q.push_front(std::move(batch.back()));
            batch.pop_back();
            Settled(batch.begin(), batch.end());
            fail(error);
        }
    }

    // A transaction on a file when wanted and the database starts one.
    bool BeginTransaction(bool wanted);
    // A new table and its indexes: one synced commit instead of one a
    // statement. What body did before a failed statement stays, as it did
    // statement by statement.
    template <class Body>
    bool InOneTransaction(Body body) {
        const bool transaction = BeginTransaction(UseTransactions);
        bool ok = body();
        if (transaction) {
            if (!m_db.CommitTrans()) {
                m_db.RollbackTrans();
                ok = false;
            }
            m_db.AutoCommit = 1;
        }
        return ok;
    }

    std::mutex m_queueLock;  // the incoming queue and the requests
    // Entries taken from the incoming queue and neither stored nor in a file.
    std::atomic<size_t> m_pendingCount{0};
    CSQLDatabase m_db;
    bool m_prepared = false, m_comStarted = false;
    // Remote-access requests.
    std::vector<TrelviUtils::IO::LogDescriptor>* m_listRequest = nullptr;
    std::vector<CString> m_exportNames;
    bool m_exportRequest = false;
    HANDLE m_listDone = nullptr, m_exportDone = nullptr;
    // Users of the reset and deletion messages, in posting order.
    std::map<UINT, std::deque<CString>> m_messageUsers;
    // Stop.
    std::atomic<bool> m_stopping{false};
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    std::atomic<DWORD> m_stopTick{0};
    std::atomic<bool> m_stopLostReported{false};
    // Per table: a clock step forward holds the purge of what it made old.
    std::map<std::u16string, ClockStepHold> m_clockHolds;
    std::set<std::u16string> m_flushFailed;  // overflow files whose last flush failed
    history::OverflowBound m_overflowBound;
    // The files of the entries the tables refuse for good at their bound.
    history::OverflowBound m_refusedBound{IDS_HF_REFUSED_FULL, IDS_HF_REFUSED_FULL_END};
    // A write failed during the stop: the rest goes to the files.
    bool m_stopWriteFailed = false;
    // The last batch's failure is its entry's own, which the table refuses
    // for good: the queue goes to the overflow file at once, whose write back
    // sets the entry aside, instead of trying it again MaxError times. The
    // writer's fail handler takes it (std::exchange).
    bool m_refusedForGood = false;
    // Turns in a row during the stop in which neither table nor file took a queue.
    size_t m_stopRefusedInTurn = 0;
    // Entries the overflow files took during the stop, by file.
    std::map<std::u16string, uint64_t> m_stopKept;
    // Neither the database nor the file took a queue during the stop: what
    // waits is lost, and the writer ends without waiting out its bound.
    std::atomic<bool> m_stopFlushFailed{false};

    // Posts a message after noting its user (under the queue lock).
    BOOL PostWithUser(UINT message, WPARAM wParam, const CString& user);
    // The user of the oldest such message still unserved.
    CString PopUser(UINT message);
};
