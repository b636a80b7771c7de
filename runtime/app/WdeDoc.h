// CWdeDoc: the project document. One object per opened project file; it owns
// the project's managers, reads the project file and its section files, and
// runs and stops the project through the managers' thread interface.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/com/Guid.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/ThreadInterface.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/rtdb/ChildProjectInfo.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CDBVariableDoc;
class CStartupProject;
class CValueTrace;
class CEventLog;
class CHisLogThread;
class CProjectHisLog;
class CUserManager;
class CProjectNetwork;
class CAlarmManager;
class COPCEditorDoc;
class CProjectAlarmLink;
class CMainThreadCommands;
class CResourceSynoptic;
class CResourceEmbReport;
class CSpooling;
class CBmpObject;
class IEventSpooler;
struct EmbeddedReportsRequest;
struct StatisticsReportRequest;
struct ProjectScreenState;
struct SynopticPrintOptions;
class CCommandInterpreter;
class CILCode;
class CProjectIL;
class CProjectLogic;
class CUser;
class CDBVariableObj;
struct ProjectStringTables;
class CResourceAccelerator;
class CResourceMenu;
struct ProjectMenuState;
class CSchedulerObject;
class CScreenNavigationEditor;
class CWdeDocCmdTarget;
struct RemoteLogsRequest;
struct RemoteLogExportRequest;
namespace markup {
class CMarkupArchive;
}

enum : UINT {
    EVENT_TYPE_SYSTEM = 30006,
    EVENT_TYPE_TRACE = 30008,
};

// Manager-enable byte 1.
enum : BYTE {
    START_SCHEDULERS = 0x01,
    START_EVENTS = 0x02,
    START_SCALINGS = 0x04,
    START_ALARMS = 0x08,
    START_DATALOGGERS = 0x10,
    START_CHILD_PROJECTS = 0x20,
    START_DRIVERS = 0x40,
    START_STARTUP_SCRIPT = 0x80,
};
// Manager-enable byte 2.
enum : BYTE {
    START_NORMAL_PROJECT = 0x01,
    START_COMMANDS_AND_SCREENS = 0x02,
    START_HISLOG_AND_SPOOLER = 0x04,
    START_NETWORK_SERVER = 0x08,
    START_NETWORK_CLIENT = 0x10,
    START_OPC_CLIENT = 0x20,
};
// Run-state byte.
enum : BYTE {
    RUNSTATE_MANAGERS_PENDING = 0x02,  // cleared when the managers run
    RUNSTATE_RUNNING = 0x04,  // running and not stopping
    RUNSTATE_MANAGERS_RUNNING = 0x08,
    RUNSTATE_SCREENS_OPEN = 0x20,
    RUNSTATE_STARTED = 0x40,  // the start has completed
};

// The section files after the project file, in reading order.
enum ProjectSection : int {
    SECTION_REALTIMEDB,
    SECTION_MEMBERSLISTDB,
    SECTION_OPCCLIENT,
    SECTION_NETWORKSERVICES,
    SECTION_CLIENTSETTINGS,
    SECTION_DLANDRECIPE,
    SECTION_ALARMS,
    SECTION_EVENTS,
    SECTION_LISTSCALING,
    SECTION_SCHEDULER,
    SECTION_LOGICANDSCRIPTS,
    SECTION_SCREENNAVIGATION,
    SECTION_COUNT
};

// What a parent keeps of one configured child project: the record the
// variable database knows, and the name it is shown by.
struct CChildProjectEntry : CChildProjectInfo {
    CString Name;
};

class CWdeDoc : public CThreadInterface, public ICommandOwner {
public:
    CWdeDoc();
    ~CWdeDoc() override;
    CWdeDoc(const CWdeDoc&) = delete;
    CWdeDoc& operator=(const CWdeDoc&) = delete;

    // ---- Event log entry (the event log's own files fill it in).
    // Records the text as a "System" event (type 30006) for the given targets.
    virtual void AddSysLogMessage(const CString& text, UINT targets);

    // ---- Opening.
    // Reads the project file and its sections; false when the project file
    // cannot be read or a section is rejected.
    virtual BOOL OnOpenDocument(const CString& projectPath);
    BOOL LoadProjectSettings(const CString& projectPath);
    // One section: a missing file is logged and skipped (true); a rejected
    // CLSID fails the open.
    BOOL LoadSection(ProjectSection section, const CString& projectPath);
    // The file of a section: the lower-cased project path with every
    // ".hmiprj" replaced by the section's extension.
    static CString GetSectionPath(const CString& projectPath, ProjectSection section);
    static const char16_t* GetSectionExtension(ProjectSection section);
    static const char16_t* GetSectionRoot(ProjectSection section);
    BOOL CheckSectionCLSID(const GUID& clsid) const;
    // The compiled run-time alarms and events beside the project file
    // (CompiledLists.cpp): the lower-cased project path with ".hmialr_c" or
    // ".hmievt_c" for ".hmiprj", empty without a path. A file is read only
    // while none of the files it was made from is newer.
    CString GetCompiledAlarmsPath() const;
    CString GetCompiledEventsPath() const;
    bool SaveCompiledAlarms();
    bool LoadCompiledAlarms();
    bool SaveCompiledEvents();
    bool LoadCompiledEvents();
    // Readers of the sections whose owners live in other subsystems: they
    // register here and
    // get the archive inside the section's root element. A section without a
    // reader has only its envelope checked.
    using SectionReader = void (*)(CWdeDoc& project, markup::CMarkupArchive& ar);
    static void SetSectionReader(ProjectSection section, SectionReader reader);
    void DeleteContents();
    // The ProjectSettings section (reading only: the runtime never writes it).
    void SerializeXML(markup::CMarkupArchive& ar);

    // ---- Folders, paths and names.
    BOOL SetupProjectFolders(const CString& projectPath);
    virtual CString GetLogPath() const;
    CString GetNetworkUserLogPath() const { return m_strNetworkUserLogPath; }
    CString GetDataLoggerRecipePath() const { return m_strDataLoggerPath; }
    CString GetDataPath() const { return m_strDataPath; }
    CString GetAlarmsPath() const { return m_strAlarmsPath; }
    CString GetProjectPath() const { return m_strResourcesPath; }
    CString GetDrawingPath() const { return m_strDrawingPath; }
    CString GetProjectFolder() const { return m_strProjectFolder; }
    void SetDefaultStoredPaths();
    BOOL LoadStoredPaths();
    // The folder stored under the key, empty when none.
    CString GetStoredPath(const CString& key) const;
    CString GetPathName() const { return m_strPathName; }
    void SetPathName(const CString& path);
    // The project file name with its extension; the name is the title up to
    // its last ".".
    CString GetProjectTitle() const;
    CString GetProjectName() const { return m_strProjectName; }

    // ---- Run and stop.
    BOOL RunProject(CStartupProject* dialog = nullptr);
    void PrepareStopProject();
    BOOL StopProject(CStartupProject* dialog = nullptr);
    BOOL RunManagers();
    // Every communication driver of this project and its loaded children
    // answers its read-write cycle without an error (true while the drivers
    // are not started); names the drivers that do not into lost.
    bool AreDriversHealthy(CStringArray* lost = nullptr);
    BOOL NotifyManagers(BOOL flag);
    BOOL IsInStoppingMode() const { return (m_runState.load() & RUNSTATE_RUNNING) == 0; }
    CWdeDoc* GetRootDocument() { return m_pParent ? m_pParent->GetRootDocument() : this; }
    // The status text of a start or stop step: into the dialog when there is
    // one, and onto the "System" page.
    void ShowStatus(UINT stringId);
    void ShowStatusText(const CString& text);
    // The managers in list order, for observers.
    std::vector<CThreadInterface*> GetManagerList() const { return m_managers; }

    // The document's own thread-interface steps.
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL flag) override;

    // Extra managers (tests and tools that join a run): put into the manager
    // list just before the document itself.
    void AddExtraManager(CThreadInterface* manager) { m_extraManagers.push_back(manager); }

    // A headless run writes every variable change on the "System" page.
    bool TraceValueChanges = false;

    // ---- Owned managers.
    CDBVariableDoc* GetDatabase() const { return m_pDatabase; }
    CEventLog* GetEventLog() const { return m_pEventLog; }
    // The line-printer spooler; its events come through the event log.
    CSpooling* GetSpooler() const { return m_pSpooling; }
    CUserManager* GetUserManager() const { return m_pUsers; }
    CProjectNetwork* GetNetwork() const { return m_pNetwork; }
    CAlarmManager* GetAlarmManager() const { return m_pAlarms; }
    COPCEditorDoc* GetOPCClient() const { return m_pOPCClient; }
    // Events and scalings, and the start of the evaluator and schedulers.
    CProjectLogic* GetProjectLogic() const { return m_pLogic; }

    // ---- Commands.
    CWdeDoc* GetCommandDocument() override { return this; }
    // The project is no screen and no drawing object: it has no local scope,
    // aliases, text, screen names, alternate document or network client
    // (the command owner's defaults); its variables are the database's.
    // A command handed over by another thread joins the root project's
    // main-thread list (which owns it); the main frame is woken when it is
    // the first. FALSE when the list refuses it.
    BOOL QueueMainThreadCommand(CCommandInterpreter* command);
    // On the main thread: runs the handed-over commands.
    void RunMainThreadCommands();
    // The main frame's tick: the handed-over commands, every fifth tick the
    // run-time users files, then the screen the strobe system variables ask
    // for.
    void RunMainThreadTick();
    // Copies changed run-time users and password files over their shadow
    // copies and reloads them here and in the child projects.
    void SyncRuntimeUsersFiles();
    // After a run has read the users files: their shadow copies, so that the
    // tick reads only what changes later.
    void RememberRuntimeUsersFiles();
    // Runs a command list with the document as owner, each command bound,
    // executed (waiting on this thread for a strobe) and destroyed.
    void RunCommandList(const CStringList& commands);

    // ---- IL logic (ProjectIL.cpp). The add and remove operations answer 1
    // when a thread took or released the program, 0 when there is none.
    CILCode* GetILCode() const;
    CProjectIL* GetProjectIL() const { return m_pIL; }
    LONG AddILLogic(CILCode* program);
    LONG RemoveILLogic(CILCode* program);
    // Off the object logic thread; FALSE while that thread still executes
    // the program after the wait (its links must then stay).
    BOOL TakeOffObjectILLogic(CILCode* program);
    LONG AddProjectILLogic(CILCode* program);
    LONG RemoveProjectILLogic(CILCode* program);
    BOOL StartProjectILLogicThread();
    BOOL StartObjectILLogicThread();
    CString GetILCodeText(int& start, int& length) const;
    BOOL SetILCodeText(const CString& text, int start, int length);

    // ---- Screens (ProjectScreens.cpp): the screen documents of the
    // project's files, opening by name, the start-up screen and the main
    // window's history.
    // The screen of a name (bare, with extension, with the project path in
    // front, old name of the renaming table, "..\" for the parent project),
    // made on first request; null when no file is found.
    CResourceSynoptic* FindScreenResource(const CString& name);
    // The file of a resource name: the name (extension added when missing)
    // in the resources folder, as given, or found below that folder; empty
    // when none exists.
    CString FindResourceFile(const CString& name, const char16_t* extension) const;
    // The loaded screen of that file when one is, else FindScreenResource.
    CResourceSynoptic* GetScreenResource(const CString& name);
    // The embedded report of a name, found as a screen is (".hmirep", the
    // renaming table of reports); null when no file is found.
    CResourceEmbReport* GetEmbeddedReport(const CString& name);
    void AddLoadedScreen(CResourceSynoptic* screen);
    size_t GetLoadedScreenCount();
    void RemoveLoadedScreen(CResourceSynoptic* screen);
    // Opens by name with a screen command's mode; 0 when refused or unknown
    // (message 547). The rectangle, style and print options are a screen
    // command's (default: caption, border and system menu).
    BOOL OpenScreen(const CString& name, int mode, const CString& parameters = CString(), RECT* rect = nullptr,
                    DWORD style = 0xC80000 | 0x80000, const SynopticPrintOptions* print = nullptr);
    BOOL OpenStartupScreen();
    void SelectStartupScreen(const char16_t* name);
    void SetCurrentScreen(const CString& path, const CString& parameters, CWdeDoc* owner);
    CString GetCurrentScreenName();
    // The name the last successful open of a screen was given.
    CString GetLastOpenedScreenName();
    CString GetCurrentScreenParameterFile();
    CWdeDoc* GetCurrentScreenDocument();
    void AddScreenToHistory(const CString& name, const CString& parameters, int monitor = 0);
    CString GetLastHistoryScreenName();
    CWdeDoc* GetLastHistoryDocument();
    // The history, newest first: owner, name, parameter file.
    struct ScreenHistoryEntry {
        CWdeDoc* owner = nullptr;
        int monitor = 0;
        CString name, parameters;
    };
    std::vector<ScreenHistoryEntry> GetScreenHistory();
    void ClearScreenHistory();
    // A new run: the history (of a root project) and the names of the last
    // opened and last recorded screens are emptied.
    void ResetScreenRunState();
    bool PopScreenHistory(ScreenHistoryEntry& entry);
    bool SetHistoryNavigation(bool on);
    // The screen-ID index: next, previous and by ID (file paths).
    CString GetNextScreen(LONG id);
    CString GetPreviousScreen(LONG id);
    CString GetScreenByID(LONG id);
    // The project start and stop: opening enabled, index emptied; the stop
    // closes the screens' documents.
    void StartScreens();
    // Opens every screen of the project's files marked not destroyable, so
    // that it is loaded before it is first asked for.
    void LoadNotDestroyableScreens();
    void StopScreens();
    // The project's file list (screens among them) for the start-up choice
    // and the screen-ID index; the resources folder's files when empty.
    CStringList ProjectFiles;

    // ---- String tables and languages (ProjectStrings.cpp). The user
    // argument may be null: then, once the application runs, the calling
    // thread's active user is taken.
    using StringMap = std::unordered_map<std::u16string, CString>;
    // "<lower-cased project path without .hmiprj>string.<language>".
    CString GetStringTablePath(const CString& language) const;
    // The lower-cased project path with ".actstr" for ".hmiprj".
    CString GetActiveStringPath() const;
    // Read once (and kept from each switch), not at every call.
    CString GetActiveLanguage();
    // True when a table was loaded (or the language is already loaded).
    BOOL SetActiveLanguage(const CString* language, BOOL force, CUser* user = nullptr);
    void EnumLanguages(std::vector<CString>& languages);
    // A file that cannot be opened or read is logged and gives an empty map
    // (true); a rejected CLSID gives false.
    BOOL LoadStringTable(const CString& path, StringMap& map);
    BOOL LoadUserLanguageTable(CUser* user);
    BOOL GetStringFromID(const CString& id, CString& text, CUser* user = nullptr);
    BOOL GetIDFromString(const CString& text, CString& id, CUser* user = nullptr);
    BOOL HasStringID(const CString& id, CUser* user = nullptr);
    CString GetStyleSource();
    // Drops a user's table (the user went offline or is deleted).
    void ClearUserStringTable(CUser* user);
    // Language -> screen style source; emptied with the document.
    void SetStyleSource(const CString& language, const CString& source);

    // ---- Keys (ProjectMenus.cpp). Every key message of the program comes
    // here; the active accelerator resource (held acquired while active)
    // runs the matching key.
    BOOL OnKeyEvent(UINT key, bool ctrl, bool shift, bool alt, bool down);
    void SetActiveAccelerator(CResourceAccelerator* accelerator);
    // The menu resource of a name (prefixes, the renaming table and the
    // folders as for screens), read on first request and kept with the
    // document; null when no file is found.
    CResourceMenu* GetMenuResource(const CString& name);
    // The same for an accelerator resource (".hmiacc").
    CResourceAccelerator* GetAcceleratorResource(const CString& name);
    size_t GetLoadedMenuCount();
    // The menu named like the screen (its extension dropped), else, with the
    // fallback, the one named like the start-up screen, else the parent
    // project's answer; null when none.
    CResourceMenu* GetScreenMenu(const CString& screen, bool startupFallback);
    // The accelerator found the same way becomes the active one; TRUE when
    // one was activated here or in a parent.
    BOOL ActivateScreenAccelerator(const CString& screen);
    CResourceAccelerator* GetActiveAccelerator() const { return m_pActiveAccelerator; }
    // Whether the main frame is in a modal state; none: never.
    std::function<bool()> IsMainFrameModal;

    // ---- Log-on prompt screens (ProjectLogOnUi.cpp): the project's own
    // screens in place of the log-on and password-expired dialogs, run
    // modally with their parameters. TRUE when the operator confirmed (and,
    // for a new password, it is long enough).
    BOOL ShowGetPasswordScreen(CResourceSynoptic* screen, const CString& levelText, CString& userName,
                               CString& password, bool& changeRequest, bool lockUser);
    BOOL ShowPasswordExpiredScreen(CResourceSynoptic* screen, const CString& userName, UINT minimumLength,
                                   CString& newPassword);
    void SetModified() { m_bModified = true; }

    // ---- Object lists (ProjectLists.cpp).
    // A running scheduler of that name, else the definition (exact names).
    CSchedulerObject* FindScheduler(const CString& name);
    // Plan schedulers made and removed at run time (hour selectors, network
    // clients), kept in the run-time scheduler file: the result of saving
    // it, or FALSE when the name is taken (add) or unknown (remove). User
    // null: visible to everyone; else the user's access mask.
    BOOL AddRuntimeScheduler(const CString& name, CUser* user, BOOL holidaysAsSunday);
    BOOL RemoveRuntimeScheduler(const CString& name);
    // The scheduler thread, when idle: TRUE when there was anything to apply.
    BOOL ApplyPendingSchedulerChanges();
    BOOL SaveRuntimeSchedulers();
    // On the alarm owner: this project, or the parent of a child that does
    // not run by itself. User null: the active user; filter null: all areas.
    CWdeDoc* GetAlarmOwner();
    BOOL AckAllAlarms(const CString* user, const CString* areaFilter, bool markAll);
    BOOL ResetAllAlarms(const CString* user, const CString* areaFilter);
    BOOL ResetAllAlarmStatistics(const CString* user, const CString* areaFilter);

    // ---- Automation, script and report services, name lists and the
    // remote-access bridge (ProjectCmdTarget.cpp, ProjectServices.cpp,
    // ProjectNames.cpp).
    // The project's automation object, made on first request; with addRef a
    // reference for the caller. The document keeps one reference of its own.
    IDispatch* GetDispatch(BOOL addRef);
    // The named items the project lends to screen and object scripts: its
    // automation object as "ProjectInterface" (a name without "." makes its
    // members global names), then the script objects of its Intellisense
    // variables ("-" + name + ".").
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& names);
    // The document goes: the object is orphaned and reaches it no more.
    void ReleaseDispatch();
    // The object's last reference went while the document still lives.
    void DispatchDestroyed(CWdeDocCmdTarget* object);
    // Scripts by name (runtime/logic/basic/ScriptExecuterList.h): "name" or
    // "name,parameters"; timeout -1 waits the script's own time-out; a
    // "run at server" script of a child project with a network server runs
    // there. Stop and unload take "name" or "name,instance".
    BOOL RunScript(const CString& nameAndParameters, DWORD timeout, BOOL spawnNewInstanceAllowed,
                   IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr,
                   IDispatch* caller = nullptr, int flag = 0);
    BOOL StopScript(const CString& nameAndInstance);
    BOOL UnloadScript(const CString& nameAndInstance);
    // Every script executer of the project and of its children ends.
    void DeleteScriptExecuters();
    // The twelve column names of the historical-log tables: the settings, or
    // the defaults where a setting is empty or useDefaults is set.
    void GetHisLogColumnNames(CStringList& names, BOOL useDefaults);
    // ---- Report commands (ProjectReports.cpp). The reports of the list,
    // taken from its head, print as one job (modes 22 view, 23 print, 24 and
    // 25 save of a report command); FALSE at the first report that is
    // missing (message 1462) or fails, and then nothing of the job is kept;
    // FALSE (logged) for another mode.
    BOOL ExecuteEmbeddedReportCommand(CStringList& reports, const EmbeddedReportsRequest& values, LONG mode);
    // One report for an alarm command (modes 11 view, 12 print, 13 and 14
    // save); other modes give FALSE (logged).
    BOOL ExecuteReportDataCommand(const CString& report, const StatisticsReportRequest& values, LONG mode);
    // The remote-access connector's log list and export: handed to each log
    // writer that runs, then waited for until every one has answered. FALSE
    // when the wait cannot be set up, or a writer did not answer within the
    // time (the request must then outlive the call: the writer may still
    // fill it).
    BOOL SignalRuntimeThreadsAndWait(RemoteLogsRequest& request, DWORD timeout = INFINITE);
    BOOL SendLogExportAndWait(RemoteLogExportRequest& request, DWORD timeout = INFINITE);
    // Broadcasts the remote-access router's message; mode 0/1 remote access
    // on/off, 2/3 remote chat on/off. Answers the registered message id.
    UINT PostRemoteAccessCommand(int mode);
    void SetSmsSystemVariables(CString phone, CString text, CString timeStamp);
    void SetRemoteAccessServiceConnected(LONG value);
    void SetRemoteAccessSessionCount(LONG value);
    // Appends "|"-separated names of the variables (arrays with their
    // elements) the user may see; user null: the visible ones only, or all
    // readable by everyone when password management is on.
    void GetVariableNameList(CString& text, CUser* user, BOOL includeChildProjects);
    // The same for the plan schedulers.
    void GetSchedulerNameList(CString& text, CUser* user, BOOL includeChildProjects);
    // The effective start-up screen; for a child without one, the root's
    // with one "..\" per level.
    CString GetStartupScreenName();
    bool GetExecCmdOnLogin() { return GetRootDocument()->ExecCmdOnLogin; }
    // The project's bitmap of that file name, made on first request and kept
    // with the document, so that controls showing one picture share it.
    CBmpObject* GetSharedBmpObject(const CString& name);
    // Enters or replaces a string of the project's current table.
    void SetProjectString(const CString& id, const CString& text);
    // Settings of the historical log the automation object shows.
    CString TimeCol, MSecCol, LocTimeCol, UserCol, EventTypeCol, EventTypeNumCol, DescriptionCol, SubEventTypeCol,
        CommentCol, DurationCol, UniqueIDCol, TransactionIDCol, AlarmTable, DriverTable, SysTable;
    LONG AlarmsDurationDays = 180, AlarmsDurationHours = 0, AlarmsDurationMinutes = 0, DriversDurationDays = 180,
         DriversDurationHours = 0, DriversDurationMinutes = 0, SystemsDurationDays = 180, SystemsDurationHours = 0,
         SystemsDurationMinutes = 0;
    // Clean-up texts of the three tables, kept as the project file has them
    // (the attribute names keep the editor's spelling).
    CString ClearAlarmsHistoricLog, ClearDriversHistoricLog, ClearSystemHistoricLog;
    bool UseRoDuvariDI = false;
    // In-memory options of the historical log.
    bool HisLogIMDBSharedTable = true, HisLogIMDBSaveColumnName = true, HisLogIMDBExportXMLTable = false,
         HisLogIMDBExportCSVTable = false, HisLogIMDBCryptFile = false;
    UINT HisLogSecWriteBehindDelay = 10, HisLogMaxRecordsNumber = 0;
    char16_t HisLogIMDBDelimiter = 0, HisLogIMDBEndOfLine = 0;
    // The three historical-log tables (alarms, drivers, system), defaults
    // filled in.
    void GetHisLogTableNames(CStringList& names);
    // The historical-log file (created when missing); empty text with the
    // in-memory database.
    CString GetHisLogConnectionString();
    // The historical-log writer of the run (ProjectHisLog.cpp).
    BOOL StartHisLog();
    void StopHisLog();
    CHisLogThread* GetHisLogThread() const;
    // Posts a trace message (delete one variable's rows, or all) to the trace
    // writer of the project's database; the user is named in the audit line.
    BOOL PostTraceMessage(UINT message, CDBVariableObj* variable, const CString& user);

    // ---- Settings of the ProjectSettings section.
    LONG Build = -1, ProjectBuild = 1;
    bool CryptProject = false, CryptProjectResources = false, UnicodeProject = false, ZippedProject = false,
         LogStringID = false, CryptStrings = false;
    bool TargetWin32 = true, TargetWinCE = false, TargetWinCE7 = false;
    LONG DefScreenSizeX = 800, DefScreenSizeY = 600;
    COLORREF DefScreenColor = 0xFFFFFF;
    BYTE DefScreenNumColor = 0;
    CString AlarmsSetting, DataSetting, ImagesSetting, ResourcesSetting, LogsSetting, DataLoggersSetting,
        NetworkUserPathSetting, HelpFilePath;
    bool EnableAutoLoggoff = true, EnableRuntimeUsers = false;
    CString RuntimeUserFileName;
    SHORT AllowRuntimeLevel = 5, AllowResizingLevel = 1023, MaximumChildProjectLevels = 5;
    bool IncludeChildProjectUsers = false, EnablePasswordProtectedProject = false, EnablePasswordMng = false;
    UINT SecsAutoLoggoffTimeout = 60, MinimumUserLength = 0, MinimumPasswordLength = 0, SecsWebClientAutoLoggoff = 0;
    bool EnableCRF21Settings = false, ExecCmdOnLogin = false;
    CStringList ChildProjectPaths;
    CString StartupSynoptic, StartupScript, ShutdownScript;
    bool StartFullScreen = false, ShowStatusBar = true, ShowTraceBar = false, HideTaskBar = false;
    UINT DiskCacheSize = 104857600, MemoryCacheSize = 20971520;
    bool StatObjBack = false;
    CString AlphaNumericScreen, NumericScreen, GetPasswordScreen, PasswordExpiredScreen, TraceCommentScreen,
        AckCommentScreen;
    bool ExtCaption = true, ExtBorder = true, ExtResizeable = false;
    LONG SmallKeypad = 0;
    bool ExtSysMenu = true, ScanAndLoadNotDestroyableScreens = false, EnableRenamingMng = true;
    CStringList StartupCommands, ShuttingCommands;
    bool MouseGestures = false;
    BYTE MouseGestureSpeed = 50;
    bool SetHeapValues = false;
    UINT HeapSizes[26] = {};
    bool HisLogSett = true, RecycleDBConnection = true;
    UINT MaxError = 3, MaxNumberTrans = 10, MaxCacheBeforeFlush = 32767;
    CString Dsn, User;
    LONG DefVarCharPrecision = 255;
    // Five renamed-resource tables (screens, scripts, accelerators, menus,
    // embedded reports) and their reverse tables (new name lower-cased ->
    // old name).
    CMapStringToString RenamedResources[5], RenamedResourcesReverse[5];
    GUID ProjectCLSID{};
    // Bytes the 26 object pools need.
    UINT GetProjectHeapSize() const;

    // ---- State.
    BYTE StartOptions1 = 0xFF, StartOptions2 = 0xFF;
    BYTE GetRunState() const { return m_runState.load(); }
    bool IsRunningFlagSet() const { return m_bRunningByte.load(); }
    // The root project's main window is closing (its stop preparation ran)
    // or it is stopping: screens no longer keep themselves open.
    bool IsClosingOrStopping();
    // A screen of the project was shown (set by the screen's first update).
    void MarkScreenShown() { m_screenShown = true; }
    bool WasScreenShown() const { return m_screenShown.load(); }
    // Start-up script parameters and the effective start-up screen.
    CString StartupScriptParameters, EffectiveStartupScreen;
    // ---- Last interaction ("LastInteraction.xml" in the log folder).
    // Reads the file: the time (0 when missing) and the unsafe-shutdown flag
    // from "Active".
    DATE ReadLastInteraction();
    // Writes the current local time and the flag; nothing while no path is set.
    BOOL WriteLastInteraction();
    // The run keeps the flag set while the project runs, so a run that never
    // reached its stop is seen by the next start.
    bool UnsafeShutdown = false;
    CString LastInteractionPath;
    // What the start found: the previous run of the project ended without stop.
    bool BootedFromUnsafeShutdown = false;

    // ---- Screen navigation (ProjectNavBar.cpp): the links between screens
    // and the bar a starting screen gets.
    CScreenNavigationEditor* GetScreenNavigation() const { return m_pNavigation; }

    // ---- Child projects (ProjectChildren.cpp): loaded on demand, addressed
    // by name. An entry is the child's project file as configured.
    CWdeDoc* GetParentDocument() const { return m_pParent; }
    // Its ChildProjectName, else the entry's file name without folder and
    // extension.
    CString GetChildProjectName(const CString& entry) const;
    CString LookupChildProjectName(const CWdeDoc* child) const;
    CString FindChildProjectName(const CWdeDoc* child) const;
    BOOL GetChildProjectInfo(CChildProjectInfo& info) const;
    // Loaded children first, then the configured entries in order (exact
    // names); null when neither knows the name. A child that failed to open
    // is returned as well.
    CWdeDoc* GetChildProject(const CString& name);
    CWdeDoc* LoadChildProject(const CString& entry, bool& failed);
    BOOL LoadAllChildProjects();
    void CloseChildProjects();
    // Strips the parent prefix (two dots and a backslash) or a child's name
    // and backslash from the name and returns the project that owns the
    // rest; null for the parent prefix in a top project.
    CWdeDoc* ResolveProjectPrefix(CString& name);
    // Replaces an old resource name (kind: 0 scripts, 1 screens, 2 keyboard
    // commands, 3 menus, 5 embedded reports) by its new name from the
    // renaming tables of the project that owns it; other kinds stay.
    void GetRenamedResourceName(CString& name, int kind);
    // The file names of the project folder (top level) and of the resources
    // and images folders (with subfolders); with children theirs too,
    // behind the child's name and a backslash when asked.
    void GetProjectFiles(CStringList& files, BOOL withChildren, BOOL withChildPrefix);
    // The variables the user may read or write, by name qualified with the
    // child chain from the root; with children theirs too. TRUE.
    BOOL GetUserVariables(std::map<CString, CDBVariableObj*>& variables, CUser* user, BOOL withChildren);
    // FALSE when a loaded child refuses to close.
    BOOL CanCloseFrame();
    // The run and stop of the loaded children with their parent.
    void StartChildDatabases();
    void StartChildProjects();
    // The configured entry's settings (filled by the ProjectSettings section).
    std::map<CString, CChildProjectEntry> ChildProjectSettings;
    std::vector<std::pair<CString, CWdeDoc*>> GetLoadedChildren() const { return m_loadedChildren; }

protected:
    void SetRunStateBits(BYTE set, BYTE clear);
    void ClearRunTimeState();
    CStartupProject* m_pDialog = nullptr;  // the start-up dialog of the current run or stop

private:
    // The language the active-string file at path names, else the first
    // language; a damaged file is said once per read.
    CString ReadActiveLanguage(const CString& path);
    template <class Resource>
    Resource* GetMenuOrKeys(const CString& name, const char16_t* extension, int renamedTable);
    void InstallProjectServices();
    // A screen or report document of the project's files by name.
    using ScreenDocumentMaker = CResourceSynoptic* (*)(CWdeDoc* project, const CString& title, const CString& path);
    CResourceSynoptic* FindScreenDocument(const CString& name, const char16_t* extension, int renamedTable,
                                          ScreenDocumentMaker make);
    void MarkRunning();
    void MarkStopped();
    CWdeDoc* GetILHandlingDocument();
    void StartProjectIL();
    void StopProjectIL();

    CWdeDoc* m_pParent = nullptr;
    // Loaded children by entry, in load order, and the names they are known by.
    std::vector<std::pair<CString, CWdeDoc*>> m_loadedChildren;
    std::map<const CWdeDoc*, CString> m_childNames;
    CScreenNavigationEditor* m_pNavigation = nullptr;
    CProjectNetwork* m_pNetwork = nullptr;
    CDBVariableDoc* m_pDatabase = nullptr;
    CValueTrace* m_pValueTrace = nullptr;
    CProjectHisLog* m_pHisLog = nullptr;
    CEventLog* m_pEventLog = nullptr;
    // ProjectReports.cpp: made with the event log, deleted before it.
    void CreateSpooler();
    void DeleteSpooler();
    CSpooling* m_pSpooling = nullptr;
    IEventSpooler* m_pSpoolerLink = nullptr;
    CUserManager* m_pUsers = nullptr;
    class CProjectUserHost* m_pUserHost = nullptr;
    class CProjectLogOnUi* m_pLogOnUi = nullptr;
    CProjectAlarmLink* m_pAlarmLink = nullptr;
    CAlarmManager* m_pAlarms = nullptr;
    COPCEditorDoc* m_pOPCClient = nullptr;
    CProjectLogic* m_pLogic = nullptr;
    bool m_bShutdownScriptRun = false;
    CMainThreadCommands* m_pMainThreadCommands = nullptr;
    CWdeDocCmdTarget* m_pDispatchObject = nullptr;
    IDispatch* m_pDispatch = nullptr;
    UINT m_mainThreadTicks = 0;
    std::mutex m_sharedBitmapsLock;
    std::map<CString, std::unique_ptr<CBmpObject>> m_sharedBitmaps;
    CProjectIL* m_pIL = nullptr;
    std::vector<CThreadInterface*> m_managers;
    std::vector<CThreadInterface*> m_extraManagers;
    std::atomic<BYTE> m_runState{0};
    std::atomic<bool> m_screenShown{false};
    std::shared_ptr<ProjectScreenState> m_screens;
    CUser* StringUser(CUser* given);
    void RefreshAfterLanguageSwitch();
    std::shared_ptr<ProjectStringTables> m_strings;
    CResourceAccelerator* m_pActiveAccelerator = nullptr;
    std::shared_ptr<ProjectMenuState> m_menus;
    std::atomic<bool> m_bRunningByte{false};
    bool m_bModified = false;

    CString m_strPathName, m_strProjectName = u"Untitled";
    CString m_strLogPath, m_strNetworkUserLogPath, m_strDataLoggerPath, m_strDataPath, m_strAlarmsPath,
        m_strProjectFolder, m_strResourcesPath, m_strDrawingPath;
    std::map<std::u16string, CString> m_storedPaths;
};
