// The database connections of a variable database: the files of the trace
// database and of the real-time DBMS link in the project's DATA folder
// (created when missing), their checks, and the start of the real-time DBMS
// writer with its settings.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CDBVariableDoc;
class CRealTimeODBCThread;
class CSafeWinThreadPointer;
class CWdeDoc;

namespace rtdb {

// The password of the enabled project user with the given name; FALSE when
// there is no such user. Set by the project document; without it every
// file is opened and created without password.
using UserPasswordLookup = BOOL (*)(CWdeDoc* project, const CString& userName, CString& password);
void SetUserPasswordLookup(UserPasswordLookup lookup);

// The file path (created when missing) and the password of one of the two
// databases. An empty Dsn names the file after the project.
CString GetTraceDBConnectionString(CDBVariableDoc& database, BOOL inMemory, CString* password = nullptr);
CString GetRealTimeDBConnectionString(CDBVariableDoc& database, CString* password = nullptr);

// TRUE when the file can be opened; the failure is logged on the DBMS page.
BOOL OpenTraceDB(CDBVariableDoc& database, BOOL inMemory);
BOOL OpenRealTimeDB(CDBVariableDoc& database);

// Creates, fills and resumes the real-time DBMS writer of a started database;
// null when the database is not running, the components are missing, the file
// cannot be opened or the thread cannot be made. The caller keeps the object
// and stops it with the database.
CRealTimeODBCThread* StartRealTimeDBMSManager(CDBVariableDoc& database);

// The trace writer lives above the variable database: the layer that owns
// it installs how one is made for a started database and how a record is
// handed to it. Without them the database traces nothing.
struct TraceEntry;
using TraceWriterFactory = CSafeWinThreadPointer* (*)(CDBVariableDoc& database);
using TraceEntrySink = BOOL (*)(CSafeWinThreadPointer* writer, const TraceEntry& entry);
void SetTraceWriter(TraceWriterFactory factory, TraceEntrySink sink);
// What the system variables read of a trace writer while they pin it.
class ITraceWriterStatus {
public:
    virtual ~ITraceWriterStatus() = default;
    // The last attempt to open the writer's database file failed.
    virtual bool TraceOpenFailed() const = 0;
    // Entries taken but not yet sorted into the variables' queues.
    virtual ULONG PendingTraceEntries() = 0;
};

// The started database's trace writer, or null.
CSafeWinThreadPointer* StartTraceManager(CDBVariableDoc& database);
BOOL PassTraceEntry(CSafeWinThreadPointer* writer, const TraceEntry& entry);

}  // namespace rtdb
