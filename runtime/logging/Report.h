// CReport: one data logger or one recipe of the project. It carries the
// settings of the data-logger-and-recipe section, owns its columns and holds
// the run-time state that the table code, the writer and manager threads and
// the recipe commands share.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/logging/ReportColumn.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

class ILoggingProject;
class CDLRCmdTarget;
struct IDispatch;
class CDataLoggerThread;
class CDBVariableDoc;
namespace markup {
class CMarkupArchive;
}

// The command variables, in their fixed order.
enum : int {
    REPORT_VAR_RECORD = 0,
    REPORT_VAR_RESET,
    REPORT_VAR_ENABLETIME,
    REPORT_VAR_EXECUTE,
    REPORT_VAR_MOVEFIRST,
    REPORT_VAR_MOVELAST,
    REPORT_VAR_MOVEPREV,
    REPORT_VAR_MOVENEXT,
    REPORT_VAR_STATUS,
    REPORT_VAR_ACTIVATE,
    REPORT_VAR_INSERT,
    REPORT_VAR_DELETE,
    REPORT_VAR_REQUERY,
    REPORT_VAR_LISTRECIPE,
    REPORT_VAR_FILTER,
    REPORT_VAR_SORT,
    REPORT_VAR_QUERY,
    REPORT_VAR_READ,
    REPORT_VAR_COUNT
};

// Recipe command codes.
enum : BYTE {
    RECIPE_CMD_EXECUTE = 0,
    RECIPE_CMD_MOVEFIRST = 1,
    RECIPE_CMD_MOVELAST = 2,
    RECIPE_CMD_MOVEPREV = 3,
    RECIPE_CMD_MOVENEXT = 4,
    RECIPE_CMD_ACTIVATE = 5,
    RECIPE_CMD_INSERT = 6,
    RECIPE_CMD_DELETE = 7,
    RECIPE_CMD_REQUERY = 8,
    RECIPE_CMD_SELECT_INDEX = 9,
    RECIPE_CMD_READ = 10,
    RECIPE_CMD_EXPORT = 12,
};

// Recipe status mask bits.
enum : BYTE {
    RECIPE_STATUS_RUNNING = 0x01,
    RECIPE_STATUS_FIRST = 0x02,
    RECIPE_STATUS_LAST = 0x04,
    RECIPE_STATUS_FAILED = 0x08,
    RECIPE_STATUS_VALUES_EXPORT = 0x10,
    RECIPE_STATUS_VALUES_IMPORT = 0x20,
    RECIPE_STATUS_TABLE_EXPORT = 0x40,
    RECIPE_STATUS_TABLE_IMPORT = 0x80,
};

// The XML key of each command variable, in the order above.
extern const char16_t* const kReportVariableKeys[REPORT_VAR_COUNT];

class CReport : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNCREATE(CReport)
public:
    CReport();
    explicit CReport(ILoggingProject* project);
    ~CReport() override;
    // Copies the settings and rebuilds the columns as copies; the project,
    // the run-time state and the connection stay.
    CReport& operator=(const CReport& other);

    // ---- Property owner.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return IsRecipe ? 56 : 55; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override { Delete(keepObject, keepInOwner); }
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    void Delete(BOOL keepObject, BOOL keepInDocument);
    // The settings, inside the element the section gives the definition.
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    // ---- Definition.
    BOOL SetDefaults();
    void DeleteAllColumns();
    BOOL RemoveColumn(CReportColumn* column);
    CReportColumn* FindColumn(const CString& name) const;
    CString GetName() const { return Name; }
    CString GetTableName() const { return TableName.IsEmpty() ? Name : TableName; }
    ILoggingProject* GetProject() const { return Project; }
    CDBVariableDoc* GetDatabaseDoc() const;

    // ---- Table (ReportTable.cpp).
    CString GetConnectionString();
    void ApplyDefaultColumnNames();
    void PrepareColumnNames();
    BOOL CreateTable();
    BOOL AlterTableAddColumns(const std::vector<CReportColumn*>& columns);
    BOOL VerifyTable();
    // The text type of a column of this definition ("varchar(255)" ...).
    CString TextType(bool forSQLCE) const;
    CString QualityTextType() const;
    // The SQL type of a column's value on the engine in use.
    CString ValueColumnType(CReportColumn* column, bool forCreate) const;
    bool InMemory() const { return UseRoDuvariDI; }
    // Opens the SQL Server CE file when it is not open; false when it fails.
    bool EnsureDatabaseOpen();
    // The writer's check of the table found the database closed (held by
    // another process at the start): it checks again once it opens.
    bool VerifyFailedClosed = false;
    // For a reader of the table (a report): waits at most that long for the
    // writer's check that makes a missing table at the start; true when the
    // table has been checked or no check is outstanding.
    bool WaitTableReady(DWORD timeoutMs);

    // ---- Start and command variables (ReportStart.cpp).
    BOOL Start();
    BOOL BindVariables();
    BOOL BindVariable(const CString& name, CDBVariablePlusBit& reference);
    void SetCommandVariablesInUse(BOOL inUse);
    void SetColumnsInUse(BOOL inUse);
    void SetStatusBits(BYTE mask, int value);
    void RefreshQueryTexts();
    void QueueRecipeCommand(int code, const CString* text1, const CString* text2, const CString* text3);
    void QueueDataLoggerEntry(const SYSTEMTIME* time, const CString* reason);
    // The writer thread that takes this definition's entries (set at start).
    void SetWriterThread(CDataLoggerThread* writer) { Writer = writer; }
    static CString ReasonRecordingVariable();
    static CString ReasonTimeOn();
    static CString ReasonVariableChanged();

    // ---- Schedule (ReportSchedule.cpp).
    void OnManagerStep();
    BOOL IsRecordingEnabled(const SYSTEMTIME* time);
    void AlignRecordTime();
    void AddRecordInterval();
    // The clock of the schedule (local time); tests set a fixed one.
    using Clock = void (*)(SYSTEMTIME& now);
    static void SetClock(Clock clock);
    static void GetNow(SYSTEMTIME& now);

    // ---- Recipe commands (RecipeCommands.cpp).
    BOOL ExecuteQuery(const CString& statement);
    BOOL MoveFirst();
    BOOL MoveLast();
    BOOL MovePrev();
    BOOL MoveNext();
    BOOL ActivateRecipe(const CString& user);
    BOOL SaveRecipe(const CString& user);
    BOOL DeleteRecipe(const CString& user);
    BOOL Requery();
    BOOL ReadRecipe();
    BOOL SelectRecipe(const CString& value);
    BOOL BuildRecipeList();
    void UpdateListRecipeVariable();
    void UpdatePositionStatus();
    CString GetColumnValueText(CReportColumn* column);
    CString GetIndexValueText();
    void WriteColumnText(CReportColumn* column, const CString& text);
    // A changed in-memory table: marked dirty and handed to the writer for
    // its delayed save.
    void MarkTableChanged();

    // ---- In-memory table files (ReportIMDB.cpp).
    BOOL CreateAndLoadIMDBTable();
    BOOL LoadIMDBTableFile();
    BOOL SaveIMDBTableFiles();
    BOOL ExportToLogsFolder();
    // The table file in the data-logger folder: table name + extension.
    CString GetIMDBTableFilePath(const char16_t* extension) const;

    // ---- CSV files of tables and recipe values (ReportCsv.cpp).
    BOOL MakeRecipeCsvFileName(CString& fileName, const CString& path, BOOL timeStamp);
    BOOL ExportRecipeTable(const CString& separator, const CString& fileName);
    BOOL ExportTableToCsv(char16_t separator, const CString& path, const BOOL* timeStamp);
    BOOL ImportRecipeTable(const CString& separator, const CString& path);
    BOOL ExportRecipeValues(char16_t separator, const CString& path, BOOL timeStamp);
    BOOL ImportRecipeValues(char16_t separator, const CString& path);
    void BuildRecipeValuesText(CString& text, char16_t separator);
    void ParseRecipeValuesText(CString text, char16_t separator);
    // Asks for a file when a CSV operation's path names none: save or open,
    // the initial folder and the default name; false when cancelled. The
    // default shows the file dialog (on the UI thread only).
    using CsvFileChooser = bool (*)(bool save, const CString& folder, const CString& defaultName, CString& chosen);
    static void SetCsvFileChooser(CsvFileChooser chooser);

    // ---- Script objects (ReportAutomation.cpp).
    IDispatch* GetAutomationObject(BOOL addRef);
    // Orphans the object that scripts may still hold and drops ours.
    void ReleaseAutomationObject();

    // ---- Definition settings.
    ILoggingProject* Project = nullptr;
    std::list<CReportColumn*> Columns;
    // Whether the last open of the definition's database failed (that
    // failure is said by the logger; readers of the file need not say it).
    std::atomic<bool> DBOpenFailed{false};
    CString Name, TableName;
    bool Enabled = true, IsRecipe = false, EnableTimeFromTo = false, RecordOnTime = true, RecordOnVariable = false,
         RecordOnChange = false, EnableDeadBand = false, DeadBandPercent = true, RecycleDBConnection = true,
         RecordOnQualityGood = false, AlwaysInUse = true;
    bool ScheduleSuspended = false, AtLast = true, AtFirst = true, HasCommandVariables = false;
    UINT MaxError = 3, MaxNumberTrans = 10, MaxCacheBeforeFlush = 32767;
    CString DSN, User;
    double DeadBand = 30.0;
    LONG VarCharsMax = 255;
    LONG DurationDays = 180, DurationHours = 0, DurationMinutes = 0;
    BYTE TimeRecHour = 0, TimeRecMin = 0, TimeRecSec = 5;
    WORD TimeRecMsec = 0;
    CString VariableNames[REPORT_VAR_COUNT];
    CString Filter, Sort, Query;
    COleDateTime EnableTimeFrom, EnableTimeTo;
    CString TimeCol, LocalTimeCol, MSecCol, ReasonColName, UserColName;
    bool UseRoDuvariDI = true, IMDBSharedTable = true, IMDBSaveColumnName = true, IMDBExportXMLTable = false,
         IMDBExportCSVTable = false, IMDBCryptFile = false;
    UINT SecWriteBehindDelay = 10, MaxRecordsNumber = 0;
    char16_t cIMDBDelimiter = 0, cIMDBEndOfLine = 0;

    // ---- Run time.
    CDBVariablePlusBit VariableRefs[REPORT_VAR_COUNT];
    // Held by a recipe command for its whole run.
    std::recursive_mutex DefinitionLock;
    CString QuotedTimeCol, QuotedMSecCol, QuotedLocalTimeCol, QuotedUserCol, QuotedReasonCol, QuotedTableName;
    CString ConnectionString;
    CString DBUserName, DBPassword;
    CString ColumnNameList;
    CString RecipeIndexColName;
    CReportColumn* RecipeIndexColumn = nullptr;
    CStringList RecipeNames;
    CSQLDatabase Database;
    SYSTEMTIME NextRecordTime{}, LastManagerStep{};
    CString CurrentRecipe;
    std::mutex ResetListLock;
    std::vector<std::pair<CDBVariableObj*, BYTE>> ResetList;
    std::atomic<DWORD> DirtySinceTick{0};
    // Read by the threads that queue; cleared before the writer is deleted.
    std::atomic<CDataLoggerThread*> Writer{nullptr};
    bool CommandVariablesInUse = false;
    // The script object, made on first request (ReportAutomation.cpp).
    CDLRCmdTarget* Automation = nullptr;

private:
    void Init();
    bool IsNonZero(CDBVariableObj* variable, const CDBVariablePlusBit& reference) const;
    void AddToResetList(const CDBVariablePlusBit& reference);
    BOOL SelectByPosition(int step);
};

// -1 when a is not earlier than b, else by fields (1 when a is earlier).
int CompareSystemTimes(const SYSTEMTIME* a, const SYSTEMTIME* b);

// Cuts a CSV line at every character of separators; empty fields are kept
// and the list always ends with an empty field.
void SplitCsvFields(const CString& line, const CString& separators, std::vector<CString>& fields);
