// The engine's programming interface: the process-wide engine state, Open
// and Close, the statement flow with its table locks, the cursor and the
// typed column getters, and the memory figures.
#include "platform/platform.h"

#include "runtime/imdb/core/Connection.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/SharedHeap.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Table.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Runs statements against one database per process, with every connection sharing the state below.
// A statement enters under the engine mutex, is compiled into the connection's program area, takes
// its table locks and runs in an interpreter built in the local pool. If it yields a result set,
// the locks stay until that result closes; otherwise they go at once. Fetching moves a cursor over
// the result's tuples, and the column getters read at that cursor. The generation number tells a
// connection whether its pool memory still belongs to the database that is open now.
struct EngineState {
    std::atomic<int> open{0};
    std::atomic<HANDLE> mutex{nullptr};  // read by every call without a lock
    std::atomic<int> mutexCreated{0};
    char16_t decimalSeparator = u'.';
    std::atomic<uint32_t> generation{0};  // counts Opens: work areas of an earlier one are gone
};

EngineState& Engine() {
    static EngineState state;
    return state;
}

std::atomic<uint32_t> g_connectionSerial{0};

// The writer marks that turn-by-turn writers keep between their turns, under
// the engine mutex. An entry's table holds that writer's mark, so it cannot
// be dropped: whatever clears or takes over the mark drops the entry.
struct WaitingMark {
    ImdbTable* table;
    // The entry counts only while the table's own writer field still equals this value.
    uint32_t writer;
};
std::vector<WaitingMark>& WaitingMarks() {
    static std::vector<WaitingMark> marks;
    return marks;
}
// Depth of the ImdbPassWaitingWriters objects alive on this thread. A count rather than a flag, so
// that the end of an inner one does not switch off an outer one.
thread_local int t_passWaitingWriters = 0;

bool IsWaitingMark(const ImdbTable* t) {
    for (const WaitingMark& m : WaitingMarks())
        if (m.table == t && m.writer == t->writer) return true;
    return false;
}

// Drops the table's entry whichever writer made it, so it also serves when another connection
// takes the mark over.
void ForgetWaitingMark(const ImdbTable* t) {
    auto& marks = WaitingMarks();
    if (marks.empty()) return;
    std::erase_if(marks, [t](const WaitingMark& m) { return m.table == t; });
}

// Cuts the text at kImdbFormatUnits - 1 units, which leaves room for the terminating zero.
void CopyFormat(char16_t* dest, const char16_t* text) {
    size_t i = 0;
    for (; text[i] && i < kImdbFormatUnits - 1; ++i) dest[i] = text[i];
    dest[i] = 0;
}

// Counts entries up to the first null, or up to max when no null comes earlier; a null list counts
// as empty.
size_t ListLength(ImdbTable* const* tables, size_t max) {
    size_t n = 0;
    while (tables && n < max && tables[n]) ++n;
    return n;
}

int32_t PublicTypeOf(int32_t t) {
    switch (t) {
    case kTypeBoolean:
    case kTypeBool:
    case kTypeYesNo: return kPublicBoolean;
    case kTypeDate:
    case kTypeDateTime:
    case kTypeTime: return kPublicDateTime;
    case kTypeCounter:
    case kTypeInt:
    case kTypeInteger:
    case kTypeLong:
    case kTypeShort:
    case kTypeSmallInt:
    // Also covers kTypeNumber, which has the same value, -50; a second case label for it would not
    // compile.
    case kCellInteger: return kPublicInteger;
    case kTypeCurrency:
    case kTypeDouble:
    case kTypeFloat:
    case kTypeSingle:
    case kTypeReal:
    case kCellDouble: return kPublicDouble;
    case kTypeChar:
    case kTypeCharacter:
    case kTypeVarChar:
    case kTypeText:
    case kCellText: return kPublicText;
    case kTypeBlob:
    case kTypeLongBinary: return kPublicBinary;
    case kTypeGuid: return kPublicGuid;
    default: return kPublicNone;
    }
}

char16_t g_empty[1] = {0};

}  // namespace

char16_t Imdb::DecimalSeparator() { return Engine().decimalSeparator; }
bool Imdb::DatabaseOpen() { return Engine().open.load() != 0; }

// False means that no mutex exists because no database is open, and nothing was locked. The thread
// that owns a Win32 mutex may take it again, so calls can nest, but each successful one needs its
// own UnlockEngine.
bool Imdb::LockEngine() {
    HANDLE m = Engine().mutex;
    if (!m) return false;
    WaitForSingleObject(m, INFINITE);
    return true;
}

void Imdb::UnlockEngine() {
    if (HANDLE m = Engine().mutex) ReleaseMutex(m);
}

CImdbConnection::CImdbConnection() {
    CopyFormat(m_dateFormat, u"MM/DD/YYYY");
    CopyFormat(m_dateTimeFormat, u"MM/DD/YYYY hh:mm");
    CopyFormat(m_timeFormat, u"hh:mm");
    // Writer marks live in shared table records, so they must tell apart
    // the connections of every process that shares the database.
    m_id = (uint32_t(GetCurrentProcessId()) << 10) ^ (++g_connectionSerial & 0x3FF);
    // Zero in a table's writer field means that nobody writes, so no connection may have it as its
    // id. Otherwise the id is the process number above ten bits of serial: process 5, connection 3
    // gives 5120 ^ 3 = 5123.
    if (m_id == 0) m_id = 1;
}

CImdbConnection::~CImdbConnection() {
    bool locked = Imdb::LockEngine();
    // Result, locks and interpreter point into pool and table memory of the generation they were
    // made in. After a Close or a later Open that memory is gone, so the pointers are then dropped
    // without being followed.
    if (Imdb::DatabaseOpen() && m_generation == Engine().generation) {
        CloseResultSet();
        ReleaseLocks();
        EndWriterTurns();
        if (m_interpreter) {
            // The interpreter was built by placement in a pool block, so it is destroyed by hand
            // and its block goes back to the pool; delete would be wrong here.
            m_interpreter->~CImdbInterpreter();
            Imdb::LocalFree(Imdb::ProcessLocalPool(), m_interpreter);
        }
    }
    // The compiler is not part of the pool, so it is deleted whether or not the database is still
    // the same one.
    delete m_compiler;
    m_compiler = nullptr;
    m_interpreter = nullptr;
    if (locked) Imdb::UnlockEngine();
}

int32_t CImdbConnection::Open(const char16_t* fileName) {
    EngineState& e = Engine();
    char16_t name[96];
    Imdb::EngineMutexName(name, 96);
    HANDLE mutex = e.mutex.load();
    // The name makes this the same mutex in other processes that use it: CreateMutexW opens an
    // existing one instead of making a second.
    if (!mutex) mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex) {
        m_lastError = Imdb::kErrCreateMutex;
        return 0;
    }
    e.mutex = mutex;
    e.mutexCreated = 1;
    WaitForSingleObject(mutex, INFINITE);
    int32_t error = 0;
    // The checks run in this order so that a second Open never reaches the shared memory that is
    // already in use. A failed OpenSharedMemory that gives no code of its own is reported as 13.
    if (e.open)
        error = Imdb::kErrDatabaseAlreadyOpen;
    else if (m_sharedSize < 1048576)
        error = Imdb::kErrSharedReserveTooSmall;
    else if (!Imdb::OpenSharedMemory(Imdb::ProcessSharedMemory(), fileName, m_sharedSize, error))
        error = error ? error : 13;
    if (error) {
        m_lastError = error;
        // When the database was already open, the mutex belongs to that earlier Open and is only
        // released, not closed.
        if (!e.open) {
            // No mutex is left behind by a failed Open.
            e.mutexCreated = 0;
            e.mutex = nullptr;
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        } else {
            ReleaseMutex(mutex);
        }
        return 0;
    }
    Imdb::LocalPoolInit(Imdb::ProcessLocalPool());
    // From here on, interpreters built before this Open no longer match, and RunProgram replaces
    // them.
    ++e.generation;
    e.open = 1;
    Imdb::CreateSystemCatalog(this);
    Imdb::CreateViewCatalog(this);
    // The separator of the text-to-double conversion; the C library here
    // reads "." whatever the locale, so this is '.' unless it reads ",".
    double point = std::strtod("3.333", nullptr), comma = std::strtod("3,333", nullptr);
    // Where "." is the separator, "3.333" reads as 3.333 and the first test fails, giving '.'.
    // Where "," is, "3.333" stops at 3 and "3,333" reads as 3.333, so both tests hold.
    e.decimalSeparator = (point < 3.222 && comma > 3.222) ? u',' : u'.';
    ReleaseMutex(mutex);
    return 1;
}

void CImdbConnection::Close() {
    EngineState& e = Engine();
    if (!e.open || !e.mutex) return;
    // A copy of the handle is kept because the shared field is cleared before the mutex is
    // released and closed.
    HANDLE mutex = e.mutex;
    WaitForSingleObject(mutex, INFINITE);
    // Result and locks go first: closing the result may give rows back to their tables, and
    // releasing the locks writes into table records, so both need the pool and the shared memory
    // still in place.
    CloseResultSet();
    ReleaseLocks();
    // The tables go with the database, and so do the marks kept on them.
    WaitingMarks().clear();
    Imdb::RemoveLocalCatalogEntries(this);
    // The work areas live in the pool that is given back here.
    if (m_interpreter) m_interpreter->~CImdbInterpreter();
    m_interpreter = nullptr;
    Imdb::LocalPoolClose(Imdb::ProcessLocalPool());
    Imdb::CloseSharedMemory(Imdb::ProcessSharedMemory());
    e.open = 0;
    e.mutexCreated = 0;
    e.mutex = nullptr;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

void CImdbConnection::CloseResultSet() {
    // The rows a GRAB took out of their tables live until their result
    // closes; each is freed once, however many tuples name it.
    if (m_resultSet && m_resultSet->word && !m_pendingTransaction) {
        std::vector<std::pair<ImdbTable*, void*>> taken;
        for (ImdbTuple* t = Imdb::FirstTuple(m_resultSet); t; t = Imdb::NextTuple(t))
            for (int s = 0; s < m_resultSet->slotCount && s < 32; ++s) {
                ImdbTable* table = m_resultSet->slotTables[s];
                void* row = Imdb::TupleRows(t)[s];
                if (!table || !row || !(Imdb::RowHeader(row)->flags & kRowDeleted)) continue;
                // Clearing the flag here makes later tuples that name the same row skip it, so the
                // row enters the list once.
                Imdb::RowHeader(row)->flags &= ~kRowDeleted;
                taken.push_back({table, row});
            }
        // Freeing waits until the walk is over, because a later tuple may still read the header of
        // a row already collected.
        for (auto& [table, row] : taken) Imdb::FreeTakenRow(table, row);
    }
    // The row list is freed after the loop above, which needed its tuples to find the taken rows.
    if (m_resultSet) Imdb::FreeRowList(m_interpreter, m_resultSet);
    if (m_resultBuffer) Imdb::LocalFree(Imdb::ProcessLocalPool(), m_resultBuffer);
    m_resultSet = nullptr;
    m_cursor = nullptr;
    m_resultBuffer = nullptr;
}

// The flag decides which kind of lock is undone, so it must still describe the statement that took
// the locks. Callers release first and set the flag for the next statement afterwards.
void CImdbConnection::ReleaseLocks() {
    if (m_writeStatement)
        ReleaseWriteLocks();
    else
        ReleaseReadLocks();
    m_writeStatement = 0;
}

ImdbPassWaitingWriters::ImdbPassWaitingWriters() { ++t_passWaitingWriters; }
ImdbPassWaitingWriters::~ImdbPassWaitingWriters() { --t_passWaitingWriters; }

int32_t CImdbConnection::LockTablesForRead(ImdbTable* const* tables) {
    // All tables are checked before any reader is counted, so a refusal with error 31 leaves no
    // count to undo. A writer's mark refuses the reader unless it is a waiting mark and either
    // this thread passes those or the reader has waited long enough.
    size_t n = ListLength(tables, kImdbStatementTables);
    for (size_t i = 0; i < n; ++i)
        if (tables[i]->writer != 0 && !((t_passWaitingWriters || m_readerWaitedLong) && IsWaitingMark(tables[i]))) {
            m_lastError = 31;
            return 0;
        }
    for (size_t i = 0; i < n; ++i) ++tables[i]->readers;
    return 1;
}

int32_t CImdbConnection::LockTablesForWrite(ImdbTable* const* tables) {
    size_t n = ListLength(tables, kImdbStatementTables);
    for (size_t i = 0; i < n; ++i) {
        ImdbTable* t = tables[i];
        if (t->writer != 0 && t->writer != m_id) {
            if (!(t_passWaitingWriters && IsWaitingMark(t))) {
                m_lastError = 31;
                return 0;
            }
            // The waiting writer marks the table again at its next turn.
            ForgetWaitingMark(t);
        }
        // The mark is set before the readers are looked at. On error 63 it therefore stays: new
        // readers are turned away while the present ones finish, and the next attempt passes the
        // writer test because the id is its own. Tables marked earlier in the loop stay marked
        // too; the caller clears or keeps them once it gives up.
        t->writer = m_id;
        if (t->readers != 0) {
            m_lastError = 63;
            return 0;
        }
    }
    return 1;
}

// Only marks with this connection's id are cleared, since a refused attempt may have stopped at a
// table that another writer holds.
void CImdbConnection::ClearWriterMarks(ImdbTable* const* tables) {
    size_t n = ListLength(tables, kImdbStatementTables);
    for (size_t i = 0; i < n; ++i)
        if (tables[i]->writer == m_id) {
            tables[i]->writer = 0;
            ForgetWaitingMark(tables[i]);
        }
}

void CImdbConnection::EndRefusedWrite(ImdbTable* const* tables) {
    // Read at once, because LockWithRetries replaces 63 by its own code after this call.
    const bool readersHold = m_lastError == 63;
    auto& marks = WaitingMarks();
    size_t n = ListLength(tables, kImdbStatementTables);
    for (size_t i = 0; i < n; ++i) {
        ImdbTable* t = tables[i];
        if (t->writer != m_id) continue;
        if (IsWaitingMark(t)) continue;
        // Only a table that still has readers keeps its mark and is recorded as waiting. Marks on
        // the statement's other tables are cleared, so that they do not block others between two
        // turns.
        if (readersHold && t->readers != 0) {
            marks.push_back({t, m_id});
            continue;
        }
        t->writer = 0;
    }
}

void CImdbConnection::EndWriterTurns() {
    const bool locked = Imdb::LockEngine();
    auto& marks = WaitingMarks();
    // An entry of this connection is removed in any case, but the table is cleared only if it
    // still holds this connection's mark; another writer may have it by now.
    std::erase_if(marks, [this](const WaitingMark& m) {
        if (m.writer != m_id) return false;
        if (m.table->writer == m_id) m.table->writer = 0;
        return true;
    });
    if (locked) Imdb::UnlockEngine();
}

void CImdbConnection::ReleaseWriteLocks() {
    for (int i = 0; i < kImdbLockedTables && m_lockedTables[i]; ++i) {
        // A table whose mark has since passed to another writer is only dropped from the list, not
        // cleared.
        if (m_lockedTables[i]->writer == m_id) {
            m_lockedTables[i]->writer = 0;
            ForgetWaitingMark(m_lockedTables[i]);
        }
        m_lockedTables[i] = nullptr;
    }
}

void CImdbConnection::ReleaseReadLocks() {
    for (int i = 0; i < kImdbLockedTables && m_lockedTables[i]; ++i) {
        // The test keeps the count from going below zero.
        if (m_lockedTables[i]->readers > 0) --m_lockedTables[i]->readers;
        m_lockedTables[i] = nullptr;
    }
}

// Called with the engine mutex held once; it is given up between attempts
// so that the holder of the lock can finish.
int32_t CImdbConnection::LockWithRetries(ImdbTable* const* tables, bool write) {
    const auto start = std::chrono::steady_clock::now();
    // Resets m_readerWaitedLong on every way out, so that the patience gained by one statement
    // does not carry over to the next.
    struct Patience {
        bool& over;
        ~Patience() { over = false; }
    } patience{m_readerWaitedLong};
    for (int32_t attempt = 0;; ++attempt) {
        // A reader waits behind a writer that waits its turn for a while
        // only: a table whose cursor is never closed holds no reader (the
        // screen's, a report's) for the writer's whole wait.
        m_readerWaitedLong =
            !write && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kImdbReaderPatienceMs);
        int32_t ok = write ? LockTablesForWrite(tables) : LockTablesForRead(tables);
        if (ok) {
            // The kept marks are this statement's write locks now.
            if (write)
                for (size_t i = 0, n = ListLength(tables, kImdbStatementTables); i < n; ++i)
                    ForgetWaitingMark(tables[i]);
            m_lastError = 0;
            return 1;
        }
        // The first attempt is not a retry: a count of 3 allows four attempts with three pauses,
        // and a count of 0 allows one attempt without a pause.
        if (attempt >= m_lockRetryCount) break;
        Imdb::UnlockEngine();
        Sleep(1);
        Imdb::LockEngine();
    }
    if (write) {
        if (m_keepsWriterTurn)
            EndRefusedWrite(tables);
        else
            ClearWriterMarks(tables);
        // After the last attempt, 94 says that readers held a table and 93 that another writer
        // did.
        m_lastError = m_lastError == 63 ? 94 : 93;
    } else {
        m_lastError = 93;
    }
    return 0;
}

int32_t CImdbConnection::RunProgram(ImdbTable* const* tables) {
    // Inside an open transaction a reading statement takes write locks as well.
    bool write = m_writeStatement || m_transactionOpen;
    if (!LockWithRetries(tables, write)) {
        // No locks are held after a refusal, so the flag must not announce write locks to a later
        // ReleaseLocks.
        m_writeStatement = 0;
        return 0;
    }
    size_t n = ListLength(tables, kImdbStatementTables);
    for (size_t i = 0; i < n && i < kImdbLockedTables - 1; ++i) m_lockedTables[i] = tables[i];
    // Records the kind of lock really taken, which with an open transaction may differ from what
    // the compiler reported.
    m_writeStatement = write ? 1 : 0;
    // An interpreter of an earlier generation lay in a pool that has been given back, so its
    // pointer is forgotten without running the destructor.
    if (m_interpreter && m_generation != Engine().generation) m_interpreter = nullptr;
    if (!m_interpreter) {
        void* block = Imdb::LocalAlloc(Imdb::ProcessLocalPool(), sizeof(CImdbInterpreter));
        if (!block) {
            ReleaseLocks();
            m_lastError = Imdb::kErrOutOfLocalMemory;
            return 0;
        }
        m_interpreter = new (block) CImdbInterpreter(this);
        m_generation = Engine().generation;
    }
    int32_t error = 0;
    ImdbRowSet* result = nullptr;
    int32_t ok = m_interpreter->Execute(m_statement, &error, &result, nullptr);
    if (!ok) {
        // Execute may leave a partial result behind when it fails; it is freed while the tables
        // are still locked.
        Imdb::FreeRowList(m_interpreter, result);
        ReleaseLocks();
        m_lastError = error;
        return 0;
    }
    m_rowCount = m_interpreter->m_rowsAffected;
    m_cursor = nullptr;
    m_resultSet = result;
    // With a result the locks stay, because its tuples point at rows in the tables. CloseCursor,
    // or the next statement that gets past its analysis, releases them.
    if (!result) ReleaseLocks();
    return 1;
}

// Runs a program that is already built. The header word is copied even if it is zero; after it the
// first zero word ends the program. At least one word of the area stays zero for the run loop to
// stop at.
int32_t CImdbConnection::ExecProgram(ImdbWord* program, ImdbTable* const* tables, bool writes) {
    if (!EnterEngine()) return 0;
    if (m_resultSet) CloseResultSet();
    ReleaseLocks();
    ClearProgramArea();
    size_t words = 0;
    while (words < Imdb::kProgramAreaWords - 1 && (words == 0 || program[words])) ++words;
    std::memcpy(m_statement, program, words * sizeof(ImdbWord));
    m_programWords = words + 1;
    m_writeStatement = writes ? 1 : 0;
    int32_t ok = RunProgram(tables);
    Imdb::UnlockEngine();
    return ok;
}

// On true the engine mutex is held and the caller must unlock it; on false it is not. The unlock
// on the failing path does nothing when there was no mutex to take.
bool CImdbConnection::EnterEngine() {
    m_lastError = 0;
    m_rowCount = 0;
    if (Imdb::LockEngine() && Imdb::DatabaseOpen()) return true;
    Imdb::UnlockEngine();
    m_lastError = Imdb::kErrDatabaseNotOpen;
    return false;
}

// The run loop stops at the first zero word, so the whole area beyond a
// program must be zero; clearing what the last program wrote keeps that
// without clearing 64 KB per statement.
void CImdbConnection::ClearProgramArea() {
    size_t words = m_programWords < Imdb::kProgramAreaWords ? m_programWords : Imdb::kProgramAreaWords;
    std::memset(m_statement, 0, words * sizeof(ImdbWord));
    m_programWords = 0;
}

int32_t CImdbConnection::ExecSql(const char16_t* statement) { return ExecStatement(statement, false); }

int32_t CImdbConnection::ExecXql(const char16_t* statement) { return ExecStatement(statement, true); }

int32_t CImdbConnection::ExecStatement(const char16_t* statement, bool xquery) {
    if (!EnterEngine()) return 0;
    struct Unlock {
        ~Unlock() { Imdb::UnlockEngine(); }
    } unlock;
    // Created on the first statement and kept. If no factory was registered, the field stays null
    // and the next statement asks again.
    if (!m_compiler) {
        ImdbCompilerFactory factory = Imdb::RegisteredCompiler();
        m_compiler = factory ? factory(this) : nullptr;
        if (!m_compiler) {
            m_lastError = 17;
            return 0;
        }
    }
    ClearProgramArea();
    // A null statement is compiled as an empty text.
    size_t length = statement ? std::char_traits<char16_t>::length(statement) : 0;
    auto* copy = static_cast<char16_t*>(Imdb::LocalAlloc(Imdb::ProcessLocalPool(), (length + 1) * sizeof(char16_t)));
    if (!copy) {
        m_lastError = Imdb::kErrOutOfLocalMemory;
        return 0;
    }
    if (length) std::memcpy(copy, statement, length * sizeof(char16_t));
    copy[length] = 0;
    // XQuery: a second buffer of the same size for the compiled path
    // patterns and document texts.
    char16_t* patterns = nullptr;
    if (xquery) {
        patterns = static_cast<char16_t*>(Imdb::LocalAlloc(Imdb::ProcessLocalPool(), (length + 1) * sizeof(char16_t)));
        if (!patterns) {
            Imdb::LocalFree(Imdb::ProcessLocalPool(), copy);
            m_lastError = Imdb::kErrOutOfLocalMemory;
            return 0;
        }
        std::memset(patterns, 0, (length + 1) * sizeof(char16_t));
        // Forgets the temporary tables of an earlier XQuery statement before the compiler makes
        // new ones.
        std::memset(m_tempTables, 0, sizeof m_tempTables);
    }
    ImdbCompileOutcome outcome{};
    int32_t compiled = xquery ? m_compiler->CompileXql(copy, patterns, m_statement, Imdb::kProgramAreaWords, outcome)
                              : m_compiler->CompileSql(copy, m_statement, Imdb::kProgramAreaWords, outcome);
    // The next ClearProgramArea relies on this figure. For XQuery, or when the compiler reports no
    // size, the whole area counts as written, so that no old word is left after a shorter program.
    m_programWords = outcome.programWords && !xquery ? outcome.programWords : Imdb::kProgramAreaWords;
    int32_t result = 0;
    // A statement that fails in analysis leaves the previous result set and its locks alone. One
    // that was analysed but could not be built closes them, as a statement that runs does.
    if (!compiled && !outcome.analysed) {
        m_lastError = outcome.errorCode ? outcome.errorCode : 17;
        m_errorPosition = outcome.errorPosition;
    } else if (compiled && outcome.empty) {
        // The work was done during compilation, so no table is locked, no program runs, and an
        // earlier result set stays open.
        result = 1;
    } else {
        if (m_resultSet) CloseResultSet();
        ReleaseLocks();
        if (!compiled) {
            m_lastError = outcome.errorCode ? outcome.errorCode : 17;
            m_errorPosition = outcome.errorPosition;
        } else {
            // Set only after ReleaseLocks, which needed the old value for the locks of the
            // previous statement.
            m_writeStatement = outcome.writeFlag ? 1 : 0;
            // The extra zeroed entry ends the list even when all kImdbStatementTables places are
            // filled.
            ImdbTable* tables[kImdbStatementTables + 1] = {};
            for (int i = 0; i < kImdbStatementTables && outcome.tables[i]; ++i)
                tables[i] = static_cast<ImdbTable*>(outcome.tables[i]);
            result = RunProgram(tables);
        }
    }
    // The statement's own tables (temporary XML tables, LET lists) go now,
    // whether it ran or failed: its result holds copies of the values.
    if (xquery) m_compiler->StatementEnded(result == 0);
    Imdb::LocalFree(Imdb::ProcessLocalPool(), patterns);
    Imdb::LocalFree(Imdb::ProcessLocalPool(), copy);
    return result;
}

// A null cursor stands before the first row. It is null again after the last one, so with two rows
// the calls return 1, 1, 0, and a fourth call starts over at the first row.
int32_t CImdbConnection::FetchNextRow() {
    if (!m_resultSet) return 0;
    m_cursor = m_cursor ? Imdb::NextTuple(m_cursor) : Imdb::FirstTuple(m_resultSet);
    return m_cursor ? 1 : 0;
}

int32_t CImdbConnection::GetColumnCount() {
    if (!m_resultSet) {
        m_lastError = 32;
        return -1;
    }
    return m_resultSet->columnCount;
}

// Turns the caller's column number, counted from 1, into an array index counted from 0. Fails with
// 32 when there is no current row and with 33 when the number is out of range; the index is then
// left unset.
bool CImdbConnection::CurrentColumn(int32_t column, int32_t* index) {
    if (!m_resultSet || !m_cursor) {
        m_lastError = 32;
        return false;
    }
    if (column < 1 || column > m_resultSet->columnCount || column > kImdbResultColumns) {
        m_lastError = 33;
        return false;
    }
    *index = column - 1;
    return true;
}

// Needs a result set but no current row, so types can be asked for before the first fetch.
int32_t CImdbConnection::GetColumnType(int32_t column) {
    if (!m_resultSet) {
        m_lastError = 32;
        return 0;
    }
    if (column < 1 || column > m_resultSet->columnCount || column > kImdbResultColumns) {
        m_lastError = 33;
        return 0;
    }
    return PublicTypeOf(m_resultSet->typeToken[column - 1]);
}

// Returns null for a missing result or a bad number and, unlike the type and value getters, leaves
// the error code as it was.
const char16_t* CImdbConnection::GetColumnName(int32_t column) {
    if (!m_resultSet || column < 1 || column > m_resultSet->columnCount || column > kImdbResultColumns) return nullptr;
    return m_resultSet->columnNames[column - 1];
}

int32_t CImdbConnection::GetColumnBool(int32_t column) {
    int32_t i;
    return CurrentColumn(column, &i) ? Imdb::ResultBool(m_resultSet, m_cursor, i) : 0;
}

// Keeps the low 32 bits of the value: 4294967297 comes back as 1.
int32_t CImdbConnection::GetColumnInt(int32_t column) { return int32_t(GetColumnInt64(column)); }

int64_t CImdbConnection::GetColumnInt64(int32_t column) {
    int32_t i;
    return CurrentColumn(column, &i) ? Imdb::ResultInt64(m_resultSet, m_cursor, i) : 0;
}

double CImdbConnection::GetColumnDouble(int32_t column) {
    int32_t i;
    return CurrentColumn(column, &i) ? Imdb::ResultDouble(m_resultSet, m_cursor, i) : 0;
}

const void* CImdbConnection::GetColumnData(int32_t column, int32_t* length) {
    if (length) *length = 0;
    int32_t i;
    const void* data = CurrentColumn(column, &i) ? Imdb::ResultData(m_resultSet, m_cursor, i, length) : nullptr;
    // Asked after the read, since it is the read that can come upon a damaged row.
    if (Imdb::TakeRowDamage()) return m_lastError = Imdb::kErrReadDatabaseFile, nullptr;
    return data;
}

const char16_t* CImdbConnection::GetColumnString(int32_t column, int32_t* length) {
    if (length) *length = 0;
    int32_t i;
    const char16_t* text = CurrentColumn(column, &i) ? Imdb::ResultText(m_resultSet, m_cursor, i, length) : nullptr;
    // A damaged shared row value reads as the empty text, with the error.
    if (Imdb::TakeRowDamage()) m_lastError = Imdb::kErrReadDatabaseFile;
    // The caller gets a valid pointer even for a missing row or value; the error code and the
    // length tell the cases apart.
    return text ? text : g_empty;
}

// Leaves the parts untouched when there is no current row or no date value, so the caller should
// fill them beforehand.
void CImdbConnection::GetColumnDateTime(int32_t column, ImdbDateTimeParts* parts) {
    int32_t i;
    int64_t ticks;
    if (parts && CurrentColumn(column, &i) && Imdb::ResultDateTime(m_resultSet, m_cursor, i, &ticks))
        Imdb::DecodeDateTime(ticks, *parts);
}

int32_t CImdbConnection::IsColumnNull(int32_t column) {
    int32_t i;
    return CurrentColumn(column, &i) ? Imdb::ResultIsNull(m_resultSet, m_cursor, i) : 0;
}

int32_t CImdbConnection::DeleteCurrentRow() {
    if (!Imdb::LockEngine()) {
        m_lastError = Imdb::kErrDatabaseNotOpen;
        return 0;
    }
    struct Unlock {
        ~Unlock() { Imdb::UnlockEngine(); }
    } unlock;
    // Needs a result that holds write locks; deleting under read locks would change a table that
    // others may be reading.
    if (!m_resultSet || !m_writeStatement) {
        m_lastError = 806;
        return 0;
    }
    if (!m_cursor) {
        m_lastError = 32;
        return 0;
    }
    // A computed result is refused with 57 before any row is touched.
    if (m_resultSet->computed) {
        m_lastError = 57;
        return 0;
    }
    // Only the row of the first table slot is deleted, even when the tuple joins several tables.
    ImdbTable* table = m_resultSet->slotTables[0];
    void* row = Imdb::TupleRows(m_cursor)[0];
    if (table && row) Imdb::DeleteRow(this, table, row);
    ImdbTuple* current = m_cursor;
    // The cursor steps back before the tuple is freed, so that the next fetch moves on to the row
    // after the deleted one. If the first tuple goes, the cursor becomes null and the fetch takes
    // the new first tuple.
    m_cursor = reinterpret_cast<ImdbTuple*>(current->link.previous);
    Imdb::ListRemove(m_resultSet->tuples, &current->link);
    Imdb::FreeTuple(m_resultSet, current);
    return 1;
}

// Succeeds without a result set or an open database too, so it can be called more than once.
int32_t CImdbConnection::CloseCursor() {
    bool locked = Imdb::LockEngine();
    if (m_resultSet) {
        CloseResultSet();
        ReleaseLocks();
    }
    m_writeStatement = 0;
    if (locked) Imdb::UnlockEngine();
    return 1;
}

void CImdbConnection::Rollback() {
    // No statement opens a transaction, so there is nothing to undo; the
    // result set and the locks go as on CloseCursor.
    CloseCursor();
}

void CImdbConnection::GetLocalMemoryUse(uint64_t* peak, uint64_t* held, uint64_t* inUse) {
    bool locked = Imdb::LockEngine();
    Imdb::LocalPool& pool = Imdb::ProcessLocalPool();
    if (peak) *peak = pool.state.totalPeak;
    if (held) *held = pool.state.pageLayerBytes;
    if (inUse) *inUse = Imdb::LocalBytesInUse(pool);
    if (locked) Imdb::UnlockEngine();
}

void CImdbConnection::GetSharedMemoryUse(uint64_t* peak, uint64_t* held, uint64_t* inUse) {
    bool locked = Imdb::LockEngine();
    Imdb::SharedMemory& shm = Imdb::ProcessSharedMemory();
    uint64_t p = 0, h = 0, u = 0;
    // Without a mapped view there are no counters to read, and the three figures come out as zero.
    if (shm.view) {
        p = Imdb::SharedWord(shm, Imdb::kShTotalPeak);
        h = Imdb::SharedWord(shm, Imdb::kShHeapEnd);
        u = Imdb::SharedBytesInUse(shm);
    }
    if (peak) *peak = p;
    if (held) *held = h;
    if (inUse) *inUse = u;
    if (locked) Imdb::UnlockEngine();
}

CImdbHandle::CImdbHandle() : m_connection(new (std::nothrow) CImdbConnection()) {}

CImdbHandle::~CImdbHandle() { delete m_connection; }

// GetColumnType hands the engine's number on unchanged, so the two sets of constants must agree; a
// mismatch stops the build here.
static_assert(int(SQL_COLUMN_BOOLEAN) == int(kPublicBoolean) && int(SQL_COLUMN_DATETIME) == int(kPublicDateTime) &&
              int(SQL_COLUMN_INTEGER) == int(kPublicInteger) && int(SQL_COLUMN_DOUBLE) == int(kPublicDouble) &&
              int(SQL_COLUMN_TEXT) == int(kPublicText) && int(SQL_COLUMN_NONE) == int(kPublicNone));

bool CImdbHandle::ExecSql(const char16_t* statement) { return m_connection->ExecSql(statement) != 0; }
void CImdbHandle::Rollback() { m_connection->Rollback(); }
LONG CImdbHandle::GetLastError() { return m_connection->m_lastError; }
void CImdbHandle::SetLastError(LONG code) { m_connection->m_lastError = code; }
CString CImdbHandle::GetErrorText(LONG code) { return CString(Imdb::GetErrorText(code)); }
bool CImdbHandle::HasResult() { return m_connection->m_resultSet != nullptr; }
bool CImdbHandle::HasCursor() { return m_connection->m_cursor != nullptr; }
bool CImdbHandle::FetchNextRow() { return m_connection->FetchNextRow() != 0; }
// Releases the statement's table locks together with the result, which lets waiting writers go on.
void CImdbHandle::CloseResult() { m_connection->CloseCursor(); }
int CImdbHandle::GetColumnCount() { return m_connection->GetColumnCount(); }
const char16_t* CImdbHandle::GetColumnName(int column) { return m_connection->GetColumnName(column); }
int CImdbHandle::GetColumnType(int column) { return m_connection->GetColumnType(column); }
bool CImdbHandle::IsColumnNull(int column) { return m_connection->IsColumnNull(column) != 0; }
bool CImdbHandle::GetColumnBool(int column) { return m_connection->GetColumnBool(column) != 0; }
LONG CImdbHandle::GetColumnInt(int column) { return LONG(m_connection->GetColumnInt(column)); }
double CImdbHandle::GetColumnDouble(int column) { return m_connection->GetColumnDouble(column); }
CString CImdbHandle::GetColumnString(int column) { return CString(m_connection->GetColumnString(column)); }

void CImdbHandle::GetColumnDateTime(int column, SYSTEMTIME& time) {
    // Starts at zero, so a null or unreadable value gives a SYSTEMTIME with all fields zero.
    // Milliseconds and day of the week stay zero for real dates too.
    ImdbDateTimeParts parts{};
    m_connection->GetColumnDateTime(column, &parts);
    time = SYSTEMTIME{};
    time.wYear = WORD(parts.year);
    time.wMonth = WORD(parts.month);
    time.wDay = WORD(parts.day);
    time.wHour = WORD(parts.hour);
    time.wMinute = WORD(parts.minute);
    time.wSecond = WORD(parts.second);
}
