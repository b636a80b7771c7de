// The historical log of a running project: start, hand-over and stop of its
// writer thread.
#include "platform/platform.h"

#include "runtime/app/ProjectHisLog.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/Ado31Connection.h"
#include "platform/adoce/AdoCe.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/TabViewBar.h"

namespace {

constexpr UINT kCannotStartThread = 415;
constexpr UINT kCannotOpenDatabase = 421;

// The outside program that upgrades an older historical-log file; the
// runtime only starts it and waits (a marker file says it has run).
CString UpdateProgramPath() {
    char16_t module[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString folder(std::u16string(module, n).c_str());
    const int slash = std::max(folder.ReverseFind(u'\\'), folder.ReverseFind(u'/'));
    return (slash >= 0 ? folder.Left(slash + 1) : CString()) + u"HisLogUpdate.exe";
}

CString MarkerPath(const CString& projectFile) {
    const int dot = projectFile.ReverseFind(u'.');
    return (dot >= 0 ? projectFile.Left(dot) : projectFile) + u".hisupg";
}

}  // namespace

CProjectHisLog::CProjectHisLog(CWdeDoc* project) : m_project(project) {}

CProjectHisLog::~CProjectHisLog() { Stop(); }

CHisLogSettings CProjectHisLog::MakeSettings() const {
    CWdeDoc& d = *m_project;
    CHisLogSettings s;
    s.UseIMDB = d.UseRoDuvariDI;
    s.MaxError = d.MaxError;
    s.MaxNumberTrans = d.MaxNumberTrans;
    s.MaxCacheBeforeFlush = d.MaxCacheBeforeFlush;
    s.DefVarCharPrecision = d.DefVarCharPrecision;
    s.User = d.User;
    const CString* columns[HISLOG_COLUMNS] = {
        &d.TimeCol,         &d.MSecCol,        &d.LocTimeCol, &d.UserCol,     &d.EventTypeCol, &d.EventTypeNumCol,
        &d.SubEventTypeCol, &d.DescriptionCol, &d.CommentCol, &d.DurationCol, &d.UniqueIDCol,  &d.TransactionIDCol};
    for (int c = 0; c < HISLOG_COLUMNS; ++c) s.Columns[c] = *columns[c];
    s.Tables[HISLOG_ALARMS] = d.AlarmTable;
    s.Tables[HISLOG_DRIVERS] = d.DriverTable;
    s.Tables[HISLOG_SYSTEM] = d.SysTable;
    const LONG days[3] = {d.AlarmsDurationDays, d.DriversDurationDays, d.SystemsDurationDays};
    const LONG hours[3] = {d.AlarmsDurationHours, d.DriversDurationHours, d.SystemsDurationHours};
    const LONG minutes[3] = {d.AlarmsDurationMinutes, d.DriversDurationMinutes, d.SystemsDurationMinutes};
    for (int t = 0; t < HISLOG_TABLES; ++t) {
        s.AgeDays[t] = days[t];
        s.AgeHours[t] = hours[t];
        s.AgeMinutes[t] = minutes[t];
    }
    s.IMDBSharedTable = d.HisLogIMDBSharedTable;
    s.IMDBSaveColumnName = d.HisLogIMDBSaveColumnName;
    s.IMDBExportXMLTable = d.HisLogIMDBExportXMLTable;
    s.IMDBExportCSVTable = d.HisLogIMDBExportCSVTable;
    s.IMDBCryptFile = d.HisLogIMDBCryptFile;
    s.SecWriteBehindDelay = d.HisLogSecWriteBehindDelay;
    s.MaxRecordsNumber = d.HisLogMaxRecordsNumber;
    s.cIMDBDelimiter = d.HisLogIMDBDelimiter;
    s.cIMDBEndOfLine = d.HisLogIMDBEndOfLine;
    s.LogPath = d.GetLogPath();
    s.ProjectFile = d.GetPathName();
    return s;
}

BOOL CProjectHisLog::Start() {
    CWdeDoc& d = *m_project;
    if (m_thread.load()) return TRUE;
    if (!d.IsRunningFlagSet() || !d.HisLogSett) return FALSE;
    CHisLogSettings settings = MakeSettings();
    if (!settings.UseIMDB) {
        settings.ConnectionString = d.GetHisLogConnectionString();
        const CString project = d.GetPathName();
        if (!project.IsEmpty() && GetFileAttributesW(MarkerPath(project).GetString()) == INVALID_FILE_ATTRIBUTES) {
            const CString program = UpdateProgramPath();
            if (GetFileAttributesW(program.GetString()) != INVALID_FILE_ATTRIBUTES) {
                DWORD error = 0;
                ExecuteProgramAndWait(u"\"" + program + u"\" \"/P" + project + u"\"", error, INFINITE, true);
            }
        }
        // The probe: the file must open, once repaired if need be. The
        // calling thread may not have COM yet.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        struct ComScope {
            bool on;
            ~ComScope() {
                if (on) CoUninitialize();
            }
        } comScope{com};
        // A damaged file is set aside and a new one made, so that the log goes on.
        EnsureSoundSQLCEDatabase(settings.ConnectionString, CString());
        // Another process's lock does not hold the start, nor turn the log
        // off: the writer opens the file once it is free.
        // Nor does a FIFO or device in the file's place: the entries go to
        // the overflow file, as for a database that stays locked.
        const CString notAFile = SQLCEDatabaseNotAFile(settings.ConnectionString);
        const bool held = !notAFile.IsEmpty() || IsSQLCEDatabaseHeldElsewhere(settings.ConnectionString);
        if (!notAFile.IsEmpty())
            GetGlobalData().LogDBMSText(u"The database '" + MaskConnectionText(settings.ConnectionString) + u"' " +
                                            notAFile + u", not a regular file: the entries go to the overflow file",
                                        LOG_COLOUR_ALARM);
        else if (held)
            GetGlobalData().LogDBMSText(u"The database '" + MaskConnectionText(settings.ConnectionString) +
                                            u"' is held by another process: the entries are written once it is free",
                                        LOG_COLOUR_ALARM);
        const plat::ScopedLockWait noLockWait([](void*, unsigned) { return false; }, nullptr);
        CSQLDatabase probe;
        BOOL open = held || probe.OpenSQLCE(settings.ConnectionString, CString());
        if (!open) {
            CString provider = GetGlobalData().m_strADOCEProvider;
            provider.MakeLower();
            if (provider.Find(u"sqlserver") >= 0 && !CompactSQLCEDatabase(settings.ConnectionString, CString()))
                settings.ConnectionString = d.GetHisLogConnectionString();
            open = probe.OpenSQLCE(settings.ConnectionString, CString());
        }
        if (!open) {
            // The connection text is logged with its password masked.
            GetGlobalData().LogDBMSMessage(kCannotOpenDatabase, 2, MaskConnectionText(settings.ConnectionString));
            return FALSE;
        }
        probe.Close();
    }
    CHisLogThread* thread = nullptr;
    try {
        thread = static_cast<CHisLogThread*>(RUNTIME_CLASS(CHisLogThread)->CreateObject());
    } catch (...) {
        thread = nullptr;
    }
    if (!thread) {
        GetGlobalData().LogSystemMessage(kCannotStartThread, -1);
        return FALSE;
    }
    thread->m_bAutoDelete = FALSE;
    thread->Document = this;
    thread->Settings = settings;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(kCannotStartThread, -1);
        return FALSE;
    }
    m_thread = thread;
    thread->ResumeThread();
    if (CEventLog* log = d.GetEventLog()) log->SetHistoricalLog(this);
    return TRUE;
}

void CProjectHisLog::Stop() {
    CHisLogThread* thread = m_thread.load();
    if (!thread) return;
    // The writer stops within its own bound; events of its last moments are
    // shown directly.
    thread->WaitForExit(thread->StopTimeoutMs + 5000, 20);
    WaitForSingleObject(thread->m_hThread, INFINITE);
    if (CEventLog* log = m_project->GetEventLog()) log->SetHistoricalLog(nullptr);
    m_thread = nullptr;
    delete thread;
}

bool CProjectHisLog::AddEntry(CHisLogEntry&& entry) {
    CLockThreadPointer pin(m_thread.load());
    if (!pin.IsPinned()) return false;
    return static_cast<CHisLogThread*>(pin.Get())->AddEntry(std::move(entry));
}

void CProjectHisLog::ServeEntry(const CHisLogEntry& entry) {
    if (CEventLog* log = m_project->GetEventLog()) log->ServeEntry(entry);
}

void CProjectHisLog::AddSysLogMessage(const CString& text, UINT targets) { m_project->AddSysLogMessage(text, targets); }

bool CProjectHisLog::FindUserPassword(const CString& user, CString& password) {
    // Only the user the settings name is looked up. Its password is not
    // handed out by the user list, so the file is opened without one.
    password.Empty();
    CUserManager* users = m_project->GetUserManager();
    return users && !user.IsEmpty() && users->FindUser(user) != nullptr;
}

// ---- The document's side ------------------------------------------------------------------

void CWdeDoc::GetHisLogTableNames(CStringList& names) {
    const CString* settings[HISLOG_TABLES] = {&AlarmTable, &DriverTable, &SysTable};
    names.RemoveAll();
    for (int t = 0; t < HISLOG_TABLES; ++t)
        names.AddTail(settings[t]->IsEmpty() ? GetHisLogDefaultTableName(t) : *settings[t]);
}

CString CWdeDoc::GetHisLogConnectionString() {
    HisLogDatabase db;
    db.useInMemoryDatabase = UseRoDuvariDI;
    db.dsn = Dsn;
    db.projectName = GetProjectName();
    db.logPath = GetLogPath();
    db.extension =
        GetGlobalData().m_strADOCEDataSourceExt.IsEmpty() ? CString(u".sdf") : GetGlobalData().m_strADOCEDataSourceExt;
    if (!m_pEventLog) return CString();
    const CString path = m_pEventLog->GetHisLogConnectionString(db);
    if (!path.IsEmpty() && GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES)
        CreateSQLCEDatabase(path, CString());
    return path;
}

BOOL CWdeDoc::StartHisLog() {
    if (!m_pHisLog) m_pHisLog = new CProjectHisLog(this);
    return m_pHisLog->Start();
}

void CWdeDoc::StopHisLog() {
    if (m_pHisLog) m_pHisLog->Stop();
}

CHisLogThread* CWdeDoc::GetHisLogThread() const { return m_pHisLog ? m_pHisLog->GetThread() : nullptr; }
