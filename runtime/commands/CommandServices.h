// What the actions of screen, language, menu, users, help, system, alarm,
// report, event and remote-assistance commands need of the layers above the
// interpreter: screens, languages, users, menus, the main window, the alarms,
// reports and the data loggers and recipes. One CCommandServices is
// installed at start by the application; every member of the base answers
// with a failure written to the System page ("not available"), so a program
// without the service (tests, tools) gets a clear line instead of silence.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/com/Variant.h"
#include "runtime/commands/CommandInterpreter.h"

#include <deque>
#include <memory>
#include <mutex>

class CWdeDoc;
class CPropertyBaseUpdater;
class ICommandOwner;

// A screen as screen and language commands act on it.
class ICommandScreen {
public:
    virtual ~ICommandScreen() = default;
    // The screen's file path, or its resource name when it has none.
    virtual CString GetScreenName() = 0;
    // The file name without folder and extension.
    virtual CString GetScreenTitle() = 0;
    // The screen's "ID" setting.
    virtual LONG GetScreenID() = 0;
    virtual CWdeDoc* GetScreenDocument() = 0;
    // The screen's own open, close, print or capture.
    virtual BOOL OpenSynoptic(int mode, const PrintSettings* print) = 0;
    // Refresh of every view after a language change.
    virtual void RefreshViews() = 0;
};

// The network server's record of what one client of a served screen sees;
// commands of that screen navigate it instead of opening screens.
struct ServedScreenState {
    virtual ~ServedScreenState() = default;
    // A screen command changed the requested screen (called without the lock).
    virtual void ScreenRequested() {}

    std::mutex lock;
    std::deque<CScreenHistoryEntry> history;  // newest first
    CString currentScreen, currentParameterFile;
    CString previousScreen, previousParameterFile;
    CWdeDoc* previousDocument = nullptr;
    CString requestedScreen, requestedParameterFile, requestedParameterFileCopy;
    CWdeDoc* requestedDocument = nullptr;
    // The user logged on at that client, empty when none.
    CString userName;
};

// A data logger or recipe of the project as report commands use it.
class ICommandRecipe {
public:
    virtual ~ICommandRecipe() = default;
    virtual CString GetName() = 0;
    virtual bool IsRecipe() = 0;
    // Queues a recipe command on the data-logger thread and returns at once.
    virtual void QueueRecipeCommand(int code, const CString& text, const CString& separator, const CString& file) = 0;
    // Refreshes the texts bound to command variables; gives the query.
    virtual CString ReadQueryVariables() = 0;
    virtual BOOL ExportValuesToCSV(BYTE separator, const CString& file, LONG appendDate) = 0;
    virtual BOOL ImportValuesFromCSV(BYTE separator, const CString& file) = 0;
    virtual BOOL GetRecipeTableExportFile(CString& exportFile, const CString& file, LONG appendDate) = 0;
    virtual BOOL ImportRecipeTableFromCSV(const CString& separator, const CString& file) = 0;
    virtual BOOL ExportTableToCSV(BYTE separator, const CString& file, LONG appendDate) = 0;
};

// One text report over logged data.
struct TextReportRequest {
    enum Kind { View, Print, Save, Append } kind = View;
    CString templateFile, destinationFile, dataSource, query;
    PrintSettings print;
    CPropertyBaseUpdater* caller = nullptr;
};

// The alarm-statistics embedded report.
struct StatisticsReportRequest {
    CString reportPath, outputFile;
    LONG period = 0;
    double duration = 0;  // days
    DATE start = 0, end = 0;
    LONG mode = 0;
    PrintSettings print;
};

// Embedded reports run as one job.
struct EmbeddedReportsRequest {
    CStringArray reports;
    CString query, outputFile;
    LONG referencePeriod = 0;
    LONG mode = 0;
    PrintSettings print;
};

// Settings of the user editor's command line.
struct UserEditorSettings {
    CString program;  // the EditUsersExe setting
    bool crf21 = false, cryptProject = false;
    UINT minimumUserLength = 0, minimumPasswordLength = 0;
    CString usersPath;
};

class CCommandServices {
public:
    virtual ~CCommandServices() = default;

    // ---- Paths of the document.
    virtual CString GetProjectPath(CWdeDoc* document);
    virtual CString GetProjectFilePath(CWdeDoc* document);
    virtual CString GetDataLoggerRecipePath(CWdeDoc* document);
    virtual CString GetLogPath(CWdeDoc* document);
    // The folder of the running program (with its final separator).
    virtual CString GetProgramFolder();
    // The project document of an object, or null.
    virtual CWdeDoc* GetCallerDocument(CPropertyBaseUpdater* caller);

    // ---- Screens.
    // The command's screen: the caller's when it is a drawing object on a
    // screen, else the owner when it is a screen; null when neither.
    virtual std::unique_ptr<ICommandScreen> GetCommandScreen(CPropertyBaseUpdater* caller, ICommandOwner* owner);
    virtual BOOL OpenScreen(CWdeDoc* document, const CString& name, int mode, const CString& parameter,
                            const RECT& rect, UINT monitor, DWORD style, const PrintSettings* print);
    // The screen whose ID follows (next) or precedes the given one; empty when none.
    virtual CString GetNeighbourScreen(CWdeDoc* document, LONG id, bool next);
    virtual BOOL RunSafeScreen(CWdeDoc* document, const CString& screen, const CString& parameter);
    virtual CString GetStartupScreenName(CWdeDoc* document);
    virtual UINT GetBackButtonMaxHistory(CWdeDoc* document);

    // ---- Events and remote assistance.
    virtual BOOL ExecuteEvent(CWdeDoc* document, const CString& name);
    // Broadcast of the connector's window message to all top-level windows.
    virtual void BroadcastRemoteAssistance(WPARAM wParam, LPARAM lParam);

    // ---- Language, menus, users, help (main thread).
    // The language-choice dialog; FALSE on Cancel.
    virtual BOOL ChooseLanguage(CWdeDoc* document, CString& language);
    virtual BOOL SetActiveLanguage(CWdeDoc* document, const CString& language);
    // Pops the menu up and runs the chosen item: 1 done, 0 failed, -1 no such menu.
    virtual int TrackMenu(CWdeDoc* document, const CString& menu, LONG x, LONG y);
    virtual BOOL CheckAccessLevel(CWdeDoc* document, UINT level);
    // The log-on dialog until a user of at least that level is logged on.
    virtual BOOL LogOnForLevel(CWdeDoc* document, UINT level);
    virtual void LogOffActiveUser(CWdeDoc* document);
    virtual BOOL GetUserEditorSettings(CWdeDoc* document, UserEditorSettings& settings);
    virtual BOOL WriteUserDescriptions(CWdeDoc* document);
    // Starts a program without waiting; words are split as the line quotes them.
    virtual BOOL StartProgram(const CString& commandLine);
    // The "Info Box" popup near the cursor.
    virtual BOOL ShowInfoPopup(const CString& text);

    // ---- The main window and the panel (system commands).
    virtual void PostMainWindowMessage(UINT message);
    virtual void SetPowerOffAtExit();
    // Disables the main window and shows the wait caption; Restore undoes it.
    virtual void BeginProcessWait(const CString& caption);
    virtual void EndProcessWait();
    virtual BOOL RunProgramAndWait(const CString& commandLine, const CString& workingPath, DWORD timeout, bool pump);
    virtual void PlaySoundFile(const CString& path, bool wait);
    virtual void Beep();
    // Thread messages to the historical-log thread and the trace-database
    // thread; FALSE when that thread does not run.
    virtual BOOL PostHistoricalLogMessage(CWdeDoc* document, UINT message);
    virtual BOOL PostTraceMessage(CWdeDoc* document, UINT message);

    // ---- Alarms (user null: the active user's rights).
    virtual BOOL AckAllAlarms(CWdeDoc* document, const CString& areaFilter, const CString* user);
    virtual BOOL ResetAllAlarms(CWdeDoc* document, const CString& areaFilter, const CString* user);
    virtual BOOL ResetAlarmStatistics(CWdeDoc* document, const CString& areaFilter, const CString* user);
    // Toggles the sound for the user logged on for the calling thread (or
    // the runtime's user), else for the project.
    virtual BOOL ToggleAlarmSound(CWdeDoc* document);

    // ---- Reports, data loggers and recipes.
    // 0 when made; a negative result with its error text.
    virtual int RunTextReport(const TextReportRequest& request, CString& error);
    virtual BOOL RunStatisticsReport(CWdeDoc* document, const StatisticsReportRequest& request);
    virtual BOOL RunEmbeddedReports(CWdeDoc* document, const EmbeddedReportsRequest& request);
    // The data logger or recipe of that name (owned by the document), or null.
    virtual ICommandRecipe* FindDataLoggerRecipe(CWdeDoc* document, const CString& name);

protected:
    // The base's answer: a System-page line naming the missing service.
    static void NotAvailable(const char16_t* service);
};

// Installs the services (not owned); null restores the base.
void SetCommandServices(CCommandServices* services);
CCommandServices& GetCommandServices();
