// CImdbConnection and CImdbHandle: the interface through which the rest of
// the runtime opens the database, runs statements, reads result rows column
// by column and imports and exports tables. Every call that touches shared
// state holds the engine mutex, which also serialises the processes that
// share the database; the getters and cursor moves do not take it.
#pragma once

#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/imdb/core/DateTime.h"
#include "runtime/imdb/core/OpCodes.h"

#include <cstddef>
#include <cstdint>

class CImdbInterpreter;
class IImdbCompiler;
struct ImdbRowSet;
struct ImdbTable;
struct ImdbTuple;

inline constexpr int kImdbFormatUnits = 64;
inline constexpr int kImdbLockedTables = 64;
inline constexpr int kImdbStatementTables = 32;
inline constexpr int kImdbPreparedArguments = 256;
// How long a reader waits behind the kept mark of a writer waiting its turn
// (m_keepsWriterTurn) before it reads all the same.
inline constexpr int kImdbReaderPatienceMs = 1000;

// Public column types of GetColumnType.
enum ImdbPublicType : int32_t {
    kPublicNone = 0,
    kPublicBoolean = 1,
    kPublicDateTime = 2,
    kPublicInteger = 3,
    kPublicDouble = 4,
    kPublicText = 5,
    kPublicBinary = 6,
    kPublicGuid = 7,
};

class CImdbConnection {
public:
    CImdbConnection();
    ~CImdbConnection();
    CImdbConnection(const CImdbConnection&) = delete;
    CImdbConnection& operator=(const CImdbConnection&) = delete;

    // Opens the database of the process over fileName (null: memory that no
    // file backs) with m_sharedSize bytes of shared memory.
    int32_t Open(const char16_t* fileName);
    void Close();

    int32_t ExecSql(const char16_t* statement);
    int32_t ExecXql(const char16_t* statement);

    int32_t FetchNextRow();
    // Columns from 1. Without a result set GetColumnCount is -1 (error 32).
    int32_t GetColumnCount();
    int32_t GetColumnType(int32_t column);
    int32_t GetColumnBool(int32_t column);
    int32_t GetColumnInt(int32_t column);
    int64_t GetColumnInt64(int32_t column);
    double GetColumnDouble(int32_t column);
    // Never null; lengths in UTF-16 units.
    const char16_t* GetColumnString(int32_t column, int32_t* length = nullptr);
    const void* GetColumnData(int32_t column, int32_t* length = nullptr);
    void GetColumnDateTime(int32_t column, ImdbDateTimeParts* parts);
    int32_t IsColumnNull(int32_t column);
    // The name of a result column, or null.
    const char16_t* GetColumnName(int32_t column);

    int32_t DeleteCurrentRow();
    int32_t CloseCursor();
    void Rollback();

    // Table files (UTF-16 text, a byte-order mark, one line per row).
    // Delimiter 0 is TAB; line end 0 or 10 is CR LF on export, CR on import.
    // Both return the row count, 0 on failure.
    int32_t Import(const char16_t* table, const char16_t* file, char16_t delimiter = 0, char16_t lineEnd = 0);
    int32_t Export(const char16_t* table, const char16_t* file, int32_t reserved = 0, int32_t header = 0,
                   char16_t delimiter = 0, char16_t lineEnd = 0);
    int32_t ExportX(const char16_t* table, const char16_t* file);

    void GetLocalMemoryUse(uint64_t* peak, uint64_t* held, uint64_t* inUse);
    void GetSharedMemoryUse(uint64_t* peak, uint64_t* held, uint64_t* inUse);

    // Runs a program built by hand or by the compiler on the connection's
    // interpreter under the engine mutex, with the same locking and result
    // handling as ExecSql. tables is null or a null-terminated list.
    int32_t ExecProgram(ImdbWord* program, ImdbTable* const* tables, bool writes);

    // Fields that callers and the compiler read or write directly.
    int32_t m_lastError = 0;
    // Lines of the last Import left out (a field count not the table's, text
    // after the last line end) or holding a number field that is no number.
    uint32_t m_damagedLines = 0;
    int32_t m_errorPosition = 0;
    int32_t m_dateOrder = 1;  // 1 month-day-year, 2 year-month-day, 3 day-month-year
    int32_t m_xmlOutputForm = 2;
    char16_t m_dateFormat[kImdbFormatUnits] = {};
    char16_t m_dateTimeFormat[kImdbFormatUnits] = {};
    char16_t m_timeFormat[kImdbFormatUnits] = {};
    ImdbWord m_statement[Imdb::kProgramAreaWords] = {};
    size_t m_programWords = 0;  // words of m_statement written since it was last cleared
    void* m_pendingTransaction = nullptr;  // no statement sets it
    ImdbTable* m_lockedTables[kImdbLockedTables] = {};
    int32_t m_writeStatement = 0;
    int32_t m_lockRetryCount = 10000;
    // A writer that waits for a table's readers turn by turn (attempts
    // without the engine's own wait, see EndWriterTurns) keeps its writer
    // mark between the turns, so that new readers wait behind it as they
    // do behind the engine's own wait.
    bool m_keepsWriterTurn = false;
    // Set while a read has waited kImdbReaderPatienceMs for such a mark: it
    // then passes it.
    bool m_readerWaitedLong = false;
    ImdbRowSet* m_resultSet = nullptr;
    IImdbCompiler* m_compiler = nullptr;
    CImdbInterpreter* m_interpreter = nullptr;
    ImdbTuple* m_cursor = nullptr;
    ImdbTable* m_tempTables[kImdbStatementTables] = {};
    int64_t m_rowCount = 0;
    void* m_resultBuffer = nullptr;
    uint32_t m_localSize = 4194304;
    uint32_t m_sharedSize = 4194304;
    int32_t m_likeIgnoresCase = 0;  // the LIKE case word
    int32_t m_xmlEscape = 2;
    int32_t m_transactionOpen = 0;
    void* m_arguments[kImdbPreparedArguments] = {};
    int32_t m_argumentCount = 0;
    uint32_t m_id;  // the writer mark this connection leaves in table records
    uint32_t m_generation = 0;  // the Open in which the work areas were made

    // The table locks of one statement: 1, or 0 with 31 (another writer) or
    // 63 (readers) in m_lastError; a refused write attempt keeps its marks.
    int32_t LockTablesForRead(ImdbTable* const* tables);
    int32_t LockTablesForWrite(ImdbTable* const* tables);
    void ReleaseWriteLocks();
    void ReleaseReadLocks();
    void CloseResultSet();
    // Gives up the marks a turn-by-turn writer (m_keepsWriterTurn) kept on
    // the tables it waits for; its taken write locks stay.
    void EndWriterTurns();

private:
    int32_t ExecStatement(const char16_t* statement, bool xquery);
    void ClearProgramArea();
    // A statement's start: no error and no rows yet, and the engine locked;
    // false, with the lock given back, while no database is open.
    bool EnterEngine();
    void ReleaseLocks();
    int32_t LockWithRetries(ImdbTable* const* tables, bool write);
    void ClearWriterMarks(ImdbTable* const* tables);
    // The end of a refused write attempt: marks of a turn-by-turn writer
    // that readers hold back stay, the others go.
    void EndRefusedWrite(ImdbTable* const* tables);
    int32_t RunProgram(ImdbTable* const* tables);
    bool CurrentColumn(int32_t column, int32_t* index);
};

// The one-pointer owner that the layers above keep as a member; the SQL layer of
// the foundation reaches the connection through its interface.
class CImdbHandle : public IInMemoryDatabase {
public:
    CImdbHandle();
    ~CImdbHandle() override;
    CImdbHandle(const CImdbHandle&) = delete;
    CImdbHandle& operator=(const CImdbHandle&) = delete;
    CImdbConnection* operator->() const { return m_connection; }
    CImdbConnection* Get() const { return m_connection; }

    bool ExecSql(const char16_t* statement) override;
    void Rollback() override;
    LONG GetLastError() override;
    void SetLastError(LONG code) override;
    CString GetErrorText(LONG code) override;
    bool HasResult() override;
    bool HasCursor() override;
    bool FetchNextRow() override;
    int GetColumnCount() override;
    const char16_t* GetColumnName(int column) override;
    int GetColumnType(int column) override;
    bool IsColumnNull(int column) override;
    bool GetColumnBool(int column) override;
    LONG GetColumnInt(int column) override;
    double GetColumnDouble(int column) override;
    CString GetColumnString(int column) override;
    void GetColumnDateTime(int column, SYSTEMTIME& time) override;
    void CloseResult() override;

private:
    CImdbConnection* m_connection;
};

namespace Imdb {

// The decimal separator that Open detected, '.' or ','.
char16_t DecimalSeparator();
bool DatabaseOpen();

// The engine mutex: taken by every engine call that touches shared state.
// Recursive on one thread. False when the database has no mutex yet.
bool LockEngine();
void UnlockEngine();

}  // namespace Imdb

// While a thread is inside one, its statements pass the kept marks of
// writers waiting their turn (m_keepsWriterTurn). Taken by the holders of a
// lock that those writers need for their next turn: their statements never
// keep their cursors past it, so they cannot starve such a writer, and
// waiting behind it would wait for a turn that cannot come.
class ImdbPassWaitingWriters {
public:
    ImdbPassWaitingWriters();
    ~ImdbPassWaitingWriters();
    ImdbPassWaitingWriters(const ImdbPassWaitingWriters&) = delete;
    ImdbPassWaitingWriters& operator=(const ImdbPassWaitingWriters&) = delete;
};
