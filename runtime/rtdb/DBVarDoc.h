// CDBVariableDoc: the real-time database of one project: its variables by
// name, the structure prototypes, the byte areas, the communication drivers,
// the run-time lists that tell each service which variables concern it, and
// the settings of the trace database and the real-time DBMS link.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/foundation/ThreadInterface.h"
#include "runtime/rtdb/DBAreas.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/VariableReference.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <functional>
#include <map>
#include <unordered_map>

class CWdeDoc;
class CStructObj;
class IProjectDriver;
class CInUseNotifier;
class CSystemVariableThread;
class CRealTimeODBCThread;
class CSafeWinThreadPointer;
namespace rtdb {
struct TraceEntry;
}
class CParserPool;
class CPoolParser;
class CDBVariableCmdTarget;
class CVariableCmdTarget;
struct IDispatch;
namespace markup {
class CMarkupArchive;
}

// Told of every variable of the database that comes into or goes out of use
// (the network client, whose connections serve only used variables). Called
// under the database's in-use queue lock: it must only note the change.
class IVariableInUseListener {
public:
    virtual void OnVariableInUse(CDBVariableObj* variable, bool inUse) = 0;

protected:
    ~IVariableInUseListener() = default;
};

// Settings of a database connection: the trace database and the real-time
// DBMS link share the first block; the columns differ.
struct CDBLinkSettings {
    BYTE RecycleDBConnection = 1;
    UINT MaxError = 3;
    UINT MaxNumberTrans = 10;
    CString Dsn, User;
    UINT DefVarCharPrecision = 255;
};

struct CTraceDBSettings : CDBLinkSettings {
    CString TimeCol, MSecCol, LocalTimeCol, UserCol, ChangerCol, ValueBeforeCol, ValueAfterCol, ValueCol, QualityCol,
        TimeStampCol, VarNameCol, VarGroupNameCol, VarDescriptionCol;
    UINT MaxCacheBeforeFlush = 0;
    BYTE UseRoDuvariDI = 1, IMDBSharedTable = 1, IMDBSaveColumnName = 1, IMDBExportXMLTable = 0, IMDBExportCSVTable = 0,
         IMDBCryptFile = 0;
    UINT SecWriteBehindDelay = 10;
    UINT MaxRecordsNumber = 0;
    char16_t cIMDBDelimiter = 0, cIMDBEndOfLine = 0;
};

struct CRealTimeDBMSSettings : CDBLinkSettings {
    CString TableName, NameCol, ValueCol, MinValueCol, MaxValueCol, AveValueCol, TotalTimeCol, LastTimeOnCol;
};

class CDBVariableDoc : public CPropertyBaseUpdater, public CObject, public CThreadInterface, public CDBAreas {
    DECLARE_DYNCREATE(CDBVariableDoc)
public:
    CDBVariableDoc();
    explicit CDBVariableDoc(CWdeDoc* ownerProject);
    ~CDBVariableDoc() override;

    // ---- Property-owner operations.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 26; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override { return OwnerProject; }
    // The database's own automation object, made on first use.
    IDispatch* GetIDispatch(BOOL addRef) override;
    // Scripts see the project variables as global names.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    // New automation objects for a script host; the caller owns the
    // creation reference.
    static IDispatch* CreateDBAutomationObject(CDBVariableDoc* database, CPropertyBaseUpdater* owner);
    static IDispatch* CreateVariableAutomationObject(CDBVariableDoc* database, CPropertyBaseUpdater* owner);

    // ---- The section files (slots 28-30).
    virtual void SerializeXML(markup::CMarkupArchive& archive);
    virtual void SerializeMemberList(markup::CMarkupArchive& archive);
    virtual void SerializeStructures(markup::CMarkupArchive& archive);
    // Builds or rebuilds the members of a structure variable.
    BOOL CreateStructMembers(CDBVariableObj* variable);
    CStructObj* FindStructPrototype(const CString& name);

    // ---- Helpers of the loader and the editor side.
    BOOL CheckAreaAddress(CDBVariableObj* variable);
    UINT GetVariableSize(CDBVariableObj* variable);
    void AssignFreeAddress(CDBVariableObj* variable, UINT startAddress);
    CString GetNewVariableName();
    WORD GetStructSize(CDBVariableObj* variable);
    CDBVariableObj* FindVariable(const CString& name) const;
    // A variable by name (a dynamic tag by its generated name), a structure
    // member as "Structure:Member".
    CDBVariableObj* LookupVariable(const CString& name) const;
    static CString GetDBName(const CDBVariableObj* variable);

    // ---- In-use changes on their way to the drivers.
    // Queues one change; a change back to the pending state cancels it.
    void QueueInUseChange(CDBVariableObj* variable, BOOL inUse);
    // One listener at a time; removing answers only after a call under way
    // has returned. Removing another's listener does nothing.
    void SetInUseListener(IVariableInUseListener* listener);
    void RemoveInUseListener(IVariableInUseListener* listener);
    // The next pending variable, taken out of the map; null when none.
    CDBVariableObj* TakePendingInUse();
    void DiscardPendingInUse();
    void StartInUseNotifier();
    void StopInUseNotifier();
    // After the setting EnableInUseVarMng changed.
    void ApplyInUseVarMng();
    // Waits until the changes queued so far were delivered; false on
    // time-out or without a running notifier.
    bool FlushInUseChanges(DWORD timeoutMs);
    // Connects or ends the dynamic source of a variable going into or out
    // of use.
    void ConnectDynamicForInUse(CDBVariableObj* variable, BOOL inUse);
    // The project has finished its start: the notifier may deliver.
    bool IsProjectStarted() const { return ProjectStarted.load(); }
    std::atomic<bool> ProjectStarted{false};
    // The project's renaming management, and the name under which the parent
    // project knows this one (empty for a top-level project).
    bool EnableRenamingMng = false;
    CString ChildProjectName;

    // ---- Life cycle, driven by the project through the thread interface.
    // Before the managers start: resets the run-time state of the variables
    // when the next start rebuilds them.
    void StartRuntime();
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL longOperation) override;
    // Whether the project runs its communication services; off in safe mode.
    bool CommunicationService = true;
    void StartSystemVariableManager();
    void StopSystemVariableThread();
    void StopRealTimeDBMSManager();
    void StopTraceManager();
    // Hands one trace record to the trace writer; FALSE when none takes it.
    BOOL AddTraceEntry(const rtdb::TraceEntry& entry);
    void ReallocateStructVariables(const CStringList& prototypes);

    // ---- References and dynamic variables.
    // A reference as scripts, screens and commands write it (members,
    // elements, bits, project prefixes, dynamic prefixes).
    CDBVariableObj* FindReference(const CString& text, BOOL allowExpression = FALSE, BOOL allowDynamicNames = TRUE,
                                  BOOL allowChildRedirect = TRUE);
    // The variable and the bit or element number (255: the whole value) a
    // reference names; no variable when none has that name.
    rtdb::VariableReference GetVariableReference(const CString& text, BOOL allowExpression = TRUE);
    // Rewrites a reference to the current names of its variable.
    void GetRenamedVariableName(CString& text);
    // The variable of a dynamic reference ("[DRV]", "[ARV]", "[OPC]", "[NET]"),
    // created and connected on first use; a plain text names a variable.
    // type 255 takes the type from the source.
    CDBVariableObj* GetDynamicVariable(const CString& reference, BYTE type = 255, BOOL allowExpression = TRUE,
                                       const char16_t* serverOverride = nullptr);
    // created (when given) tells whether this call made the tag or found
    // the one another thread registered for the same reference first.
    CDBVariableObj* CreateDynamicVariable(const CString& reference, const char16_t* kind, BYTE type, BOOL skipInit,
                                          WORD count, bool* created = nullptr);
    // Deletes every dynamic tag (at stop and when the database is emptied).
    void DestroyDynamicTags();
    void MakeUniqueDynamicName(CString& name);
    BOOL ConnectDynamicVariable(CDBVariableObj* variable, BOOL connect);
    void SetDynamicSettings(CDBVariableObj* variable, const CString& text);
    BOOL InitArrayElement(CDBVariableObj* element, CDBVariableObj* array, int index);
    CString GetReferenceDisplayName(const CString& reference);
    BOOL PurgeDynamicTags();
    // 0: not this kind; 1: parsed; -1: malformed (logged when asked).
    int ParseOPCReference(const CString& reference, CString& node, CString& server, CString& item, BOOL logErrors);
    static int ParseDriverReference(const CString& reference, CString& driver, CString& settings);
    static int ParseNetworkReference(const CString& reference, CString& server, CString& variable);
    static int ParseArrayReference(const CString& reference, CString& array, int& index);
    CMapStringToPtr ConnectedDynamicTags;  // reference -> variable, under DynamicTagsLock
    // Variables whose dynamic settings were refused because the database is
    // not part of the running project tree (told once each), under
    // DynamicTagsLock.
    CMapStringToPtr RefusedDynamicTags;
    // Whether this database belongs to the project tree the program runs:
    // only there do dynamic settings connect.
    bool IsRootDatabase();

    // ---- Scripts and values.
    // The variables a script or expression text uses, parsed once per run on
    // the parser pool; false without a script engine or for a text that
    // failed before.
    bool GetScriptUsedVariables(const CString& text, CVariablePtrList& list);
    void EnsureParserPool();
    void ReleaseScriptVariablesCache();
    // The parser the pool's workers use; set by whoever provides the script
    // engine (the application registers the Basic engine's).
    static void SetScriptParserFactory(std::function<CPoolParser*(void* ownerContext)> factory);
    // Whether a text is a valid value for the variable (length for a
    // STRING, the range EUMin..EUMax for a number).
    BOOL CheckValueRange(CDBVariableObj* variable, LPCTSTR text);
    // The XML of a set of variables: "VariableList" with one "Variable" each.
    void GetVariablesXML(CString& text, const CMapStringToPtr& variables);
    // Script names of the Intellisense structures and arrays: "-" + name +
    // "." to the address of the variable's script interface.
    void RegisterScriptVariables();
    // The second script objects of the Intellisense structures and arrays
    // (ScriptObjects: key to the address of ScriptDispatch2, ScriptDispatch:
    // key to the address of ScriptObject2); once while ScriptObjects is empty.
    void RegisterScriptObjects();
    CMapStringToPtr ScriptNames, ScriptObjects, ScriptDispatch;
    CParserPool* ParserPool = nullptr;
    CMapStringToPtr ScriptVariablesCache;  // text -> owned CVariablePtrList*
    CStringList FailedScriptTexts;
    CRITICAL_SECTION ScriptCacheLock;

    // ---- Contents.
    void ResetSettings();
    // Deletes every variable, prototype, driver and dynamic variable and
    // releases the areas.
    void DeleteContents();
    void ClearDriverDynamicVariables();

    // ---- Where the project lives. The project document answers when it
    // offers the service; these are the values used otherwise.
    void SetProjectLocation(const CString& projectPath, const CString& dataPath);
    CString GetProjectPath() const;
    CString GetDataPath() const;
    // The project's version number; "UseRoDuvariDI" is off below 950.
    UINT ProjectVersion = 1000;
    // Databases of the loaded child projects (not owned).
    CTypedPtrList<CPtrList, CDBVariableDoc*> ChildDatabases;
    // The folder the driver libraries are loaded from (the program's
    // "DRIVERS" folder by default).
    CString DriversFolder;

    // ---- Fields.
    // variable -> in use. A standard map: it grows with the load, where a
    // fixed table made every lookup walk long chains in a large project.
    std::unordered_map<CDBVariableObj*, bool> PendingInUse;
    CRITICAL_SECTION PendingInUseLock;
    IVariableInUseListener* InUseListener = nullptr;  // under PendingInUseLock
    HANDLE InUseEvent;  // set for every queued change: the notifier's wake-up
    CVariablePtrList ValueFileVariables, NetworkVariables, TraceVariables, RTDBVariables, RTDBVariables2,
        DataLoggerVariables, AlarmVariables, EventVariables, StatisticsVariables, AreaVariables, AllVariables;
    // AreaVariables by area and address, for the overlap search of the start:
    // address -> (registration order, variable, its size), and per area the
    // largest size registered, which bounds how far below an address an
    // overlapping variable can start. Cleared with AreaVariables.
    struct AreaEntry {
        size_t order;
        CDBVariableObj* variable;
        uint64_t size;
    };
    struct AreaIndex {
        std::multimap<uint64_t, AreaEntry> byAddress;
        uint64_t largest = 0;
    };
    std::map<int, AreaIndex> AreaVariableIndex;
    // Links the variable both ways with every registered one it overlaps, in
    // their order, and registers it; the start's walk of the variables.
    void RegisterAreaVariable(CDBVariableObj* variable);
    CMapStringToPtr DriverDynamicVariables;  // driver name -> owned CVariablePtrList*
    CMapStringToPtr RunningDrivers;  // driver name -> IProjectDriver*
    std::atomic<LONG> DatabaseRunning{0};
    std::atomic<BYTE> RunStarted{0};
    CSystemVariableThread* SystemVariableThread = nullptr;
    // The real-time DBMS writer while the database runs with mapped variables.
    CRealTimeODBCThread* RealTimeDBMSManager = nullptr;
    // The trace writer (made by the layer that owns it, DBConnections.h).
    std::atomic<CSafeWinThreadPointer*> TraceManager{nullptr};
    // Read by any thread that makes dynamic variables; set and cleared by
    // the thread that starts and stops the project.
    std::atomic<CInUseNotifier*> InUseNotifier{nullptr};
    CString ServerName;
    CTypedPtrList<CPtrList, IProjectDriver*> Drivers;
    BYTE EnableInUseVarMng = 1;
    BYTE EnableTimeStampNotifying = 0;
    BYTE UseSharedDynTag = 0;
    BYTE RebuildOnStart = 1;
    BYTE DriverDynamicsDone = 1;
    UINT RetWriteDelay = 5;
    char16_t SinglePathSeparator = u'\\';
    CString DoublePathSeparator;
    char16_t OPXPathSeparator = u'~';
    CMapStringToPtr Variables;  // name -> owned CDBVariableObj*
    CMapStringToPtr Structures;  // name -> owned CStructObj*
    CStringList ChangedStructures;
    CMapStringToString RenamedVariables, RenamedVariablesReverse, RenamedVariablesAux;
    CMapStringToPtr DynamicTagsByReference;  // reference text -> owned CDBVariableObj*
    CMapStringToPtr DynamicTagsByName;
    CRITICAL_SECTION DynamicTagsLock;
    CWdeDoc* OwnerProject = nullptr;
    UINT PurgeDynTagTimer = 20000;
    CTraceDBSettings TraceSettings;
    CVariableCmdTarget* VariablesAutomation = nullptr;
    IDispatch* VariablesDispatch = nullptr;
    CDBVariableCmdTarget* Automation = nullptr;
    IDispatch* AutomationDispatch = nullptr;
    CRealTimeDBMSSettings RealTimeDBMSSettings;

protected:
    CString GetAreaProjectTitle() const override;
    CString GetAreaProjectPath() const override { return GetProjectPath(); }
    CString GetAreaDataPath() const override { return GetDataPath(); }
    void ReportAreaMessage(UINT id) override;
    void SaveChildRetentiveAreas() override;

private:
    void CommonInit();
    void CreateScope();
    void CreateAutomation();
    void ReleaseAutomation();
    void DestroyScope();
    // The file name used in load messages.
    CString ArchiveFileName(markup::CMarkupArchive& archive) const;
    void WriteSettingsXML(markup::CMarkupArchive& archive);
    void RegisterRuntimeLists(CDBVariableObj* variable);
    void HandOverDynamicVariables();
    IProjectDriver* FindRunningDriver(const CString& name) const;
    void ReadSettingsXML(markup::CMarkupArchive& archive);

    class CScope;
    CScope* m_scope = nullptr;
    // Tags whose source refused them after they were registered: another
    // thread may hold them, so they live until the dynamic tags go.
    CVariablePtrList m_discardedDynamic;
    void DiscardDynamic(const CString& reference, CDBVariableObj* tag);
    CDBVariableObj* RegisteredDynamic(const CString& reference);
    CDBVariableObj* FinishDynamic(const CString& reference, CDBVariableObj* tag);
    CString m_projectPath;
    CString m_dataPath;
};
