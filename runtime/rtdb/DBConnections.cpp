// The database files of the trace database and the real-time DBMS link, and
// the start of the real-time DBMS writer.
#include "platform/platform.h"

#include "runtime/rtdb/DBConnections.h"

#include "platform/ui/WinUser.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RealTimeODBCThread.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <atomic>

#include <atomic>

namespace rtdb {
namespace {

// Turns the trace and real-time settings of a variable database into file paths and passwords,
// creates missing files, checks that they open, and starts the writers that use them. Both path
// functions share FilePath, so asking for a path can already create the file. The real-time writer
// is built here, while the trace writer is made and fed through two installed function pointers.
// Those pointers and the password lookup are process-wide atomics, and null means not installed.
// AddTraceEntry and StopTraceManager then work on the writer kept in TraceManager.
std::atomic<UserPasswordLookup> g_passwordLookup{nullptr};

CString ProjectName(CDBVariableDoc& database) {
    const auto& services = GetProjectServices();
    CWdeDoc* project = database.GetProjectDoc();
    return (services.GetProjectName && project) ? services.GetProjectName(project) : CString();
}

// With an empty Dsn, a project named Plant and no configured extension, the trace suffix gives
// Plant_TraceDB.sdf. A Dsn that is set replaces both project name and suffix. No separator is
// added between data path and name.
CString FilePath(CDBVariableDoc& database, const CDBLinkSettings& settings, const char16_t* suffix, CString* password) {
    CString name = settings.Dsn;
    if (name.IsEmpty()) name = ProjectName(database) + suffix;
    CString ext = GetGlobalData().m_strADOCEDataSourceExt;
    if (ext.IsEmpty()) ext = u".sdf";
    const CString path = database.GetDataPath() + name + ext;
    CString secret;
    // The pointer is loaded once, so a change by another thread cannot come between the test and
    // the call. Text left behind by a failed lookup is cleared.
    if (UserPasswordLookup lookup = g_passwordLookup.load(); lookup && !settings.User.IsEmpty())
        if (!lookup(database.GetProjectDoc(), settings.User, secret)) secret.Empty();
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) CreateSQLCEDatabase(path, secret);
    if (password) *password = secret;
    return path;
}

// Only a probe: the connection object is local and ends with the call, so callers open the file
// again for real use.
BOOL TryOpen(const CString& path, const CString& password) {
    CSQLDatabase db;
    return db.OpenSQLCE(path, password);
}

}  // namespace

void SetUserPasswordLookup(UserPasswordLookup lookup) { g_passwordLookup = lookup; }

CString GetTraceDBConnectionString(CDBVariableDoc& database, BOOL inMemory, CString* password) {
    // The password argument is left untouched here, so the caller's string keeps its old content.
    if (inMemory) return CString();
    return FilePath(database, database.TraceSettings, u"_TraceDB", password);
}

CString GetRealTimeDBConnectionString(CDBVariableDoc& database, CString* password) {
    return FilePath(database, database.RealTimeDBMSSettings, u"_RealTimeDB", password);
}

BOOL OpenTraceDB(CDBVariableDoc& database, BOOL inMemory) {
    if (inMemory) return TRUE;
    CString password;
    CString path = GetTraceDBConnectionString(database, FALSE, &password);
    if (TryOpen(path, password)) return TRUE;
    // A second chance after the first open failed. If compacting fails too, the path is resolved
    // again, which creates the file anew should it be gone by now. Without the provider flag the
    // next open is a plain retry.
    if (GetGlobalData().m_bSQLServerProvider && !CompactSQLCEDatabase(path, password))
        path = GetTraceDBConnectionString(database, FALSE, &password);
    if (TryOpen(path, password)) return TRUE;
    CString text;
    text.Format(u"Failed to create the Trace DB DSN '%s' : Trace DB Manager not installed", path.GetString());
    GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
    return FALSE;
}

BOOL OpenRealTimeDB(CDBVariableDoc& database) {
    CString password;
    const CString path = GetRealTimeDBConnectionString(database, &password);
    if (TryOpen(path, password)) return TRUE;
    CString text;
    text.Format(u"Failed to create the Real Time DBMS DSN '%s' : Real Time DBMS Manager not installed",
                path.GetString());
    GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
    return FALSE;
}

CRealTimeODBCThread* StartRealTimeDBMSManager(CDBVariableDoc& database) {
    if (!database.DatabaseRunning.load()) return nullptr;
    CGlobalData& gd = GetGlobalData();
    if (!gd.m_bDBComponentsPresent) return nullptr;
    if (!OpenRealTimeDB(database)) return nullptr;
    CString password;
    const CString path = GetRealTimeDBConnectionString(database, &password);
    auto* link = new CRealTimeODBCThread;
    // The object must outlive its thread: StopRealTimeDBMSManager waits on the thread handle and
    // then deletes the object itself.
    link->m_bAutoDelete = FALSE;
    // Created suspended, so the fields below can be filled without a lock before the thread reads
    // them. On failure no thread uses the object and it is deleted here.
    if (!link->CreateThread(CREATE_SUSPENDED)) {
        delete link;
        MessageBoxFormat(IDS_RTDB_INTERNAL_ERROR, 0, MB_OK | MB_ICONERROR, u"Dbvardoc", __LINE__);
        gd.LogSystemText(u"Cannot start Real Time DBMS thread");
        return nullptr;
    }
    link->Document = &database;
    // Compacting comes before the writer's own connection is opened; its result is ignored because
    // the open follows either way.
    if (gd.m_bSQLServerProvider) CompactSQLCEDatabase(path, password);
    if (!link->Database.IsOpen) link->Database.OpenSQLCE(path, password);
    const CRealTimeDBMSSettings& s = database.RealTimeDBMSSettings;
    link->MaxNumberTrans = s.MaxNumberTrans;
    link->DataSource = path;
    link->UserName = s.User;
    link->Password = password;
    link->TableName = s.TableName;
    link->NameCol = s.NameCol;
    link->ValueCol = s.ValueCol;
    link->MinValueCol = s.MinValueCol;
    link->MaxValueCol = s.MaxValueCol;
    link->AveValueCol = s.AveValueCol;
    link->TotalTimeCol = s.TotalTimeCol;
    link->LastTimeOnCol = s.LastTimeOnCol;
    link->TextLength = s.DefVarCharPrecision;
    // The writer gets lists of its own. RegisterRuntimeLists sorts by RTDBMode: modes 0 and 2 end
    // up in ReadVariables, any other mode, such as 1, in WriteVariables.
    for (POSITION pos = database.RTDBVariables.GetHeadPosition(); pos;)
        link->ReadVariables.AddTail(database.RTDBVariables.GetNext(pos));
    for (POSITION pos = database.RTDBVariables2.GetHeadPosition(); pos;)
        link->WriteVariables.AddTail(database.RTDBVariables2.GetNext(pos));
    link->ResumeThread();
    return link;
}

namespace {
std::atomic<TraceWriterFactory> g_traceFactory{nullptr};
std::atomic<TraceEntrySink> g_traceSink{nullptr};
}  // namespace

// The two pointers are stored one after the other, not as a pair, so install them before a
// database starts.
void SetTraceWriter(TraceWriterFactory factory, TraceEntrySink sink) {
    g_traceFactory = factory;
    g_traceSink = sink;
}

CSafeWinThreadPointer* StartTraceManager(CDBVariableDoc& database) {
    TraceWriterFactory factory = g_traceFactory.load();
    return factory ? factory(database) : nullptr;
}

BOOL PassTraceEntry(CSafeWinThreadPointer* writer, const TraceEntry& entry) {
    TraceEntrySink sink = g_traceSink.load();
    return sink ? sink(writer, entry) : FALSE;
}

}  // namespace rtdb

BOOL CDBVariableDoc::AddTraceEntry(const rtdb::TraceEntry& entry) {
    {
        // The pin lasts only for this block, so it is released before the call climbs to the
        // parent.
        CLockThreadPointer pin(TraceManager.load());
        if (pin.IsPinned()) return rtdb::PassTraceEntry(pin.Get(), entry);
    }
    // A child project without a writer of its own traces through its
    // parent's. The children's databases live until the parent closes, after
    // its writer has stopped, so the entries' variables outlast the queue.
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CDBVariableDoc* parentDatabase =
        OwnerProject && ps.GetParentDatabase ? ps.GetParentDatabase(OwnerProject) : nullptr;
    // The call recurses upwards until a database with a pinned writer takes the entry. FALSE comes
    // back when the chain ends without one; the comparison with this stops a database that is its
    // own parent from recursing forever.
    return parentDatabase && parentDatabase != this ? parentDatabase->AddTraceEntry(entry) : FALSE;
}

void CDBVariableDoc::StopTraceManager() {
    CSafeWinThreadPointer* writer = TraceManager.load();
    if (!writer) return;
    writer->WaitForExit(INFINITE, 250);
    WaitForSingleObject(writer->m_hThread, INFINITE);
    // Cleared before the delete, so an AddTraceEntry that loads the pointer from here on no longer
    // finds this writer.
    TraceManager = nullptr;
    delete writer;
}
