// The project document's structure: construction with the project defaults,
// ownership of the managers, emptying, the project folders, the stored paths,
// the project's names and the last-interaction file.
#include "platform/platform.h"

#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/WdeDoc.h"

#include "runtime/app/AppStrings.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/ValueTrace.h"
#include "runtime/app/EventLog.h"
#include "runtime/app/ProjectHisLog.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/logging/ReportAutomation.h"
#include "runtime/logging/TraceDBThread.h"
#include "runtime/app/ProjectLogOnUi.h"
#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/ProjectAlarmLink.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectStrings.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/MainThreadCommands.h"
#include "runtime/drawing/core/BmpObject.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/foundation/DamagedFile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/shell/MainFrame.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "runtime/app/ProjectNavBar.h"
#include "platform/win32/PathMap.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool IsFolder(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates every missing level of a folder path; true when it exists afterwards.
bool CreateFolderTree(const CString& folder) {
    CString path = folder;
    while (!path.IsEmpty() && (path.Right(1) == u"\\" || path.Right(1) == u"/")) path = path.Left(path.GetLength() - 1);
    if (path.IsEmpty()) return false;
    if (IsFolder(path)) return true;
    for (int i = 1; i < path.GetLength(); ++i) {
        if (path[i] != u'\\' && path[i] != u'/') continue;
        const CString level = path.Left(i);
        if (!IsFolder(level)) CreateDirectoryW(level.GetString(), nullptr);
    }
    CreateDirectoryW(path.GetString(), nullptr);
    return IsFolder(path);
}

// A folder the project can write to even when it cannot list or create it.
bool AcceptsTestFile(const CString& folder) {
    CString file = folder;
    if (file.Right(1) != u"\\") file += u"\\";
    file += u"~TEST.DAT~";
    HANDLE h = CreateFileW(file.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    DeleteFileW(file.GetString());
    return true;
}

bool IsAbsoluteSetting(const CString& s) {
    if (s.GetLength() >= 1 && (s[0] == u'\\' || s[0] == u'/')) return true;
    return s.GetLength() >= 2 && s[1] == u':' && ((s[0] >= u'a' && s[0] <= u'z') || (s[0] >= u'A' && s[0] <= u'Z'));
}

CString WithSeparator(CString folder) {
    if (folder.IsEmpty() || folder.Right(1) != u"\\") folder += u"\\";
    return folder;
}

// The project services that the variables ask of their project.
CString ServiceDataPath(CWdeDoc* project) { return project ? project->GetDataPath() : CString(); }
CString ServiceProjectName(CWdeDoc* project) { return project ? project->GetProjectName() : CString(); }
BOOL ServiceUnicode(CWdeDoc* project) { return project && project->UnicodeProject; }
CString ServiceUserName(CWdeDoc* project) {
    return project && project->GetUserManager() ? project->GetUserManager()->GetActiveUserName() : CString();
}
// The variables' access check: the user behind the calling thread and its
// effective mask; FALSE when nobody is logged on for it.
BOOL ServiceActiveUserMask(CWdeDoc* project, DWORD& mask) {
    CUser* user = project && project->GetUserManager() ? project->GetUserManager()->GetActiveUser() : nullptr;
    if (!user) return FALSE;
    mask = user->GetAccessMask();
    return TRUE;
}
DWORD ServiceRedirectedThread(CWdeDoc* project, DWORD thread) {
    return project && project->GetUserManager() ? project->GetUserManager()->RedirectTarget(thread) : thread;
}
BOOL ServicePasswordMng(CWdeDoc* project) {
    return project && project->GetUserManager() && project->GetUserManager()->IsPasswordMngEnabled();
}
void ServiceLogMessage(CWdeDoc* project, const CString& text, UINT type, UINT targets, const CString& description,
                       const CString& comment) {
    if (!project || !project->GetEventLog()) return;
    project->GetEventLog()->AddLogMessage(type, text, targets,
                                          description.IsEmpty() ? nullptr : description.GetString(),
                                          comment.IsEmpty() ? nullptr : comment.GetString());
}
}  // namespace

CWdeDoc::CWdeDoc() : m_strings(std::make_shared<ProjectStringTables>()) {
    RegisterAppStrings();
    m_nRunning = 0;
    // The managers the document owns; the others join the manager list when
    // their subsystems exist in this program.
    m_pDatabase = new CDBVariableDoc(this);
    m_pEventLog = new CEventLog();
    CreateSpooler();
    m_pUserHost = new CProjectUserHost(this);
    m_pUsers = new CUserManager(m_pEventLog, m_pUserHost);
    m_pLogOnUi = new CProjectLogOnUi(this);
    m_pUsers->SetLogOnUi(m_pLogOnUi);
    m_pUsers->SetStringLookup([this](const CString& id, CString& text) { return GetStringFromID(id, text) != FALSE; });
    // The name is resolved on the thread that records the event.
    m_pEventLog->SetActiveUserName([this] { return m_pUsers ? m_pUsers->GetActiveUserName() : CString(); });
    // After each log-on or log-off record the main frame updates its user
    // pane and the users' system variables on its own thread.
    m_pEventLog->SetUserShownHook([](bool loggedIn, bool) {
        if (HWND frame = static_cast<HWND>(GetGlobalData().m_pMainWnd))
            PostMessageW(frame, WM_MAINFRAME_USERCHANGED, loggedIn ? 1 : 0, 0);
    });
    m_pAlarmLink = new CProjectAlarmLink(this);
    m_pAlarms = new CAlarmManager(m_pAlarmLink);
    m_pMainThreadCommands = new CMainThreadCommands();
    m_pIL = new CProjectIL(this);
    m_pLogic = new CProjectLogic(this);
    SetSectionReader(SECTION_ALARMS, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
        project.GetAlarmManager()->LoadDefinitions(ar);
    });
    m_pOPCClient = new COPCEditorDoc(this, m_pDatabase);
    SetSectionReader(SECTION_OPCCLIENT, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
        project.GetOPCClient()->SerializeXML(ar, FALSE);
    });
    RegisterSchedulerSection();
    RegisterDataLoggerSection();
    CProjectNetwork::Install();
    m_pNetwork = new CProjectNetwork(this);
    m_pNavigation = new CScreenNavigationEditor(this);
}

CWdeDoc::~CWdeDoc() {
    // Scripts may still hold the automation object: it must not reach us.
    ReleaseDispatch();
    CloseChildProjects();
    RemoveProjectStringServices(this);
    // Screens hold local variables of the database: they go first.
    m_screens.reset();
    // The network client's connections end before the variables they follow.
    delete m_pNetwork;
    m_pNetwork = nullptr;
    ReleaseProjectSchedulers(*this);
    // Data loggers hold in-use marks on the variables.
    ReleaseProjectLoggers(*this);
    // The logic threads end before anything their programs use.
    delete m_pIL;
    m_pIL = nullptr;
    delete m_pValueTrace;
    m_pValueTrace = nullptr;
    // Events, scalings and alarms end before the variables they watch.
    delete m_pLogic;
    m_pLogic = nullptr;
    delete m_pAlarms;
    m_pAlarms = nullptr;
    // The OPC items hold in-use marks on their variables.
    delete m_pOPCClient;
    m_pOPCClient = nullptr;
    delete m_pAlarmLink;
    m_pAlarmLink = nullptr;
    delete m_pMainThreadCommands;
    m_pMainThreadCommands = nullptr;
    // Menus and keys in use mark their variables.
    SetActiveAccelerator(nullptr);
    m_menus.reset();
    DeleteContents();
    delete m_pDatabase;
    m_pDatabase = nullptr;
    delete m_pUsers;
    m_pUsers = nullptr;
    delete m_pLogOnUi;
    m_pLogOnUi = nullptr;
    delete m_pUserHost;
    m_pUserHost = nullptr;
    delete m_pNavigation;
    m_pNavigation = nullptr;
    delete m_pHisLog;
    m_pHisLog = nullptr;
    DeleteSpooler();
    delete m_pEventLog;
    m_pEventLog = nullptr;
}

void CWdeDoc::AddSysLogMessage(const CString& text, UINT targets) {
    if (m_pEventLog) m_pEventLog->AddSysLogMessage(text, targets);
}

void CWdeDoc::DeleteContents() {
    if (m_pLogic) m_pLogic->DeleteContents();
    if (m_pAlarms) m_pAlarms->DeleteContents();
    if (m_pIL) m_pIL->DeleteCode();
    if (m_pDatabase) m_pDatabase->DeleteContents();
    if (m_pUsers) {
        std::lock_guard guard(m_pUsers->UserLock());
        // A user logged on (on any thread) must not outlive its group.
        m_pUsers->ForgetActiveUsers(m_pUsers->DesignGroups());
        for (CUserGroup* group : m_pUsers->DesignGroups()) delete group;
        m_pUsers->DesignGroups().clear();
        m_pUsers->RebuildDesignUserMap();
    }
    m_storedPaths.clear();
    {
        std::lock_guard guard(m_strings->lock);
        m_strings->project.clear();
        m_strings->users.clear();
        m_strings->styleSources.clear();
    }
    for (auto& table : RenamedResources) table.RemoveAll();
    for (auto& table : RenamedResourcesReverse) table.RemoveAll();
    CloseChildProjects();
    ChildProjectPaths.RemoveAll();
    ChildProjectSettings.clear();
    StartupCommands.RemoveAll();
    ShuttingCommands.RemoveAll();
    m_bModified = false;
}

static BOOL ServiceLookupString(CWdeDoc* project, const CString& id, CString& text) {
    return project && project->GetStringFromID(id, text);
}

static CDBVariableDoc* ServiceParentDatabase(CWdeDoc* project) {
    CWdeDoc* parent = project ? project->GetParentDocument() : nullptr;
    return parent ? parent->GetDatabase() : nullptr;
}

static CString ServiceChildProjectPrefix(CWdeDoc* child, CWdeDoc* ancestor) {
    CString prefix;
    for (const CWdeDoc* doc = child; doc && doc != ancestor; doc = doc->GetParentDocument()) {
        CWdeDoc* parent = doc->GetParentDocument();
        // A project outside the ancestor's tree has no path from it.
        if (!parent) return CString();
        prefix = parent->LookupChildProjectName(doc) + u"\\" + prefix;
    }
    return prefix;
}

static void ServiceAutomationInfo(CWdeDoc* project, CPtrArray& dispatches, CStringArray& names) {
    if (project) project->GetAutomationInfo(dispatches, names);
}

void CWdeDoc::InstallProjectServices() {
    InstallTraceWriter();
    // Entries other subsystems set stay; the document fills only what it answers.
    rtdb::ProjectServices services = rtdb::GetProjectServices();
    if (!services.GetDataPath) services.GetDataPath = ServiceDataPath;
    if (!services.GetProjectName) services.GetProjectName = ServiceProjectName;
    if (!services.IsUnicodeProject) services.IsUnicodeProject = ServiceUnicode;
    if (!services.GetActiveUserName) services.GetActiveUserName = ServiceUserName;
    if (!services.IsPasswordMngEnabled) services.IsPasswordMngEnabled = ServicePasswordMng;
    if (!services.GetActiveUserMask) services.GetActiveUserMask = ServiceActiveUserMask;
    if (!services.GetRedirectedThread) services.GetRedirectedThread = ServiceRedirectedThread;
    if (!services.AddLogMessage) services.AddLogMessage = ServiceLogMessage;
    if (!services.LookupString) services.LookupString = ServiceLookupString;
    if (!services.GetParentDatabase) services.GetParentDatabase = ServiceParentDatabase;
    if (!services.GetChildProjectPrefix) services.GetChildProjectPrefix = ServiceChildProjectPrefix;
    if (!services.GetAutomationInfo) services.GetAutomationInfo = ServiceAutomationInfo;
    rtdb::SetProjectServices(services);
    rtdb::DatabaseServices database = rtdb::GetDatabaseServices();
    if (!database.GetProjectDatabase)
        database.GetProjectDatabase = [](CWdeDoc* project) { return project ? project->GetDatabase() : nullptr; };
    if (!database.IsRootDatabase)
        database.IsRootDatabase = [](CDBVariableDoc* db) -> BOOL {
            // The tree the program runs is that of its current project (a
            // log-on prompt may make a child current: its root counts).
            // Without one (tools, tests) every project's tree is its own,
            // as is a database of no project.
            CWdeDoc* owner = db ? db->OwnerProject : nullptr;
            CWdeDoc* current = GetGlobalData().m_pDoc;
            if (!owner || !current) return TRUE;
            return owner->GetRootDocument()->GetDatabase() == current->GetRootDocument()->GetDatabase();
        };
    if (!database.CreateScriptConnection)
        database.CreateScriptConnection = [](std::unique_ptr<CSQLDatabase> db) -> IDispatch* {
            // The creation reference goes to the script.
            return (new CDLRConnectionCmdTarget(std::move(db)))->GetIDispatch(FALSE);
        };
    rtdb::SetDatabaseServices(database);
}

// ---- Names ---------------------------------------------------------------------------

void CWdeDoc::SetPathName(const CString& path) {
    m_strPathName = path;
    const CString title = GetProjectTitle();
    const int dot = title.ReverseFind(u'.');
    m_strProjectName = dot >= 0 ? title.Left(dot) : title;
}

CString CWdeDoc::GetProjectTitle() const {
    int cut = -1;
    for (int i = 0; i < m_strPathName.GetLength(); ++i) {
        const char16_t c = m_strPathName[i];
        if (c == u'\\' || c == u'/' || c == u':') cut = i;
    }
    return m_strPathName.Mid(cut + 1);
}

// ---- Folders ---------------------------------------------------------------------------

CString CWdeDoc::GetLogPath() const { return m_strLogPath; }

BOOL CWdeDoc::SetupProjectFolders(const CString& projectPath) {
    int cut = -1;
    for (int i = 0; i < projectPath.GetLength(); ++i)
        if (projectPath[i] == u'\\' || projectPath[i] == u'/') cut = i;
    m_strProjectFolder = projectPath.Left(cut + 1);
    if (!m_strProjectFolder.IsEmpty() && m_strProjectFolder.Right(1) == u"/")
        m_strProjectFolder = m_strProjectFolder.Left(m_strProjectFolder.GetLength() - 1) + u"\\";

    // A project folder that takes no file is said at once: what the run
    // writes there (retentive values, logs, compiled files) is not kept.
    if (!m_pParent) {
        const std::string host = plat::MapPath(m_strProjectFolder.Str());
        struct statvfs vfs {};
        if (!host.empty() &&
            ((::statvfs(host.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) || ::access(host.c_str(), W_OK) != 0) &&
            ::access(host.c_str(), F_OK) == 0) {
            CString line;
            line.Format(u"The project folder '%s' is read-only: retentive values, logs and compiled files of this run "
                        u"are not kept",
                        m_strProjectFolder.GetString());
            GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        }
    }
    CString fileTitle = projectPath.Mid(cut + 1);
    const int dot = fileTitle.ReverseFind(u'.');
    if (dot >= 0) fileTitle = fileTitle.Left(dot);

    struct Row {
        const CString* setting;
        CString defaultSub;
        CString* member;
    };
    const Row rows[] = {
        {&LogsSetting, u"LOGS", &m_strLogPath},
        {&NetworkUserPathSetting, u"NETLOG", &m_strNetworkUserLogPath},
        {&DataSetting, u"DATA", &m_strDataPath},
        {&AlarmsSetting, u"ALARM", &m_strAlarmsPath},
        {&DataLoggersSetting, u"DLOGGERS", &m_strDataLoggerPath},
        {&ImagesSetting, u"IMAGES", &m_strDrawingPath},
        {&ResourcesSetting, u"RESOURCES\\" + fileTitle, &m_strResourcesPath},
    };
    for (const Row& row : rows) {
        const CString& s = *row.setting;
        CString folder;
        bool usable = false;
        if (!s.IsEmpty()) {
            if (IsAbsoluteSetting(s)) {
                const int colon = s.Find(u':');
                folder = colon >= 0 ? s.Mid(colon + 1) : s;
            } else {
                folder = m_strProjectFolder + s;
            }
            usable = IsFolder(folder) || CreateFolderTree(folder) || AcceptsTestFile(folder);
        }
        if (!usable) {
            folder = m_strProjectFolder + row.defaultSub;
            CreateFolderTree(folder);  // a failure shows later in the writers
        }
        // A folder that is a link out of the data root would have the
        // writers put their files wherever it points: the project's own
        // folder takes its place.
        const std::string host = plat::MapPath(folder.Str());
        if (!host.empty() && !plat::IsBelowDataRoot(host)) {
            CString line;
            line.Format(u"The folder '%s' lies outside the data folder: nothing is written there, the project's "
                        u"folder is used",
                        folder.GetString());
            GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
            *row.member = m_strProjectFolder;
            continue;
        }
        *row.member = WithSeparator(folder);
    }
    // Pictures are looked up in the project's images, its own folder and
    // its resources, in the cache's order.
    RCImage::ImageCache& images = RCImage::GetImageCache();
    for (const CString* folder : {&m_strDrawingPath, &m_strProjectFolder, &m_strResourcesPath})
        if (!folder->IsEmpty()) images.AddFolder(folder->Str());

    if (!m_pParent)
        if (CTabViewBar* bar = GetOutputWindow()) bar->SetLogFolder(m_strLogPath);
    return TRUE;
}

// ---- Stored paths ---------------------------------------------------------------------

void CWdeDoc::SetDefaultStoredPaths() {
    const std::pair<const char16_t*, CString> defaults[] = {
        {u"Images", m_strDrawingPath},
        {u"ExtFileSettings", m_strDataPath},
        {u"CommandAlarms", m_strAlarmsPath},
        {u"ThresoldAlarms", m_strAlarmsPath},
        {u"CommandSystem", m_strDataLoggerPath},
        {u"CommandReport", m_strDataLoggerPath},
        {u"VarDoc", m_strDataPath},
        {u"ExtFileSettingsTrend", m_strResourcesPath},
    };
    for (const auto& [key, value] : defaults) m_storedPaths.emplace(key, value);
}

BOOL CWdeDoc::LoadStoredPaths() {
    CString path = m_strProjectFolder + u"stored.paths";
    path.MakeLower();
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) {
        if (IsFilePresent(path)) ReportDamagedFile(path, u"the default paths are used");
        return TRUE;
    }
    if (ar.FindElem(u"StoredPaths")) {
        ar.IntoElem();
        // Searched forward in this order; "VarDoc" is never taken from the file.
        for (const char16_t* key : {u"Images", u"ExtFileSettings", u"CommandAlarms", u"ThresoldAlarms",
                                    u"CommandSystem", u"CommandReport", u"ExtFileSettingsTrend"})
            if (ar.FindElem(key)) m_storedPaths[key] = ar.GetAttrib(u"value");
        ar.OutOfElem();
    } else {
        ReportDamagedFile(path, u"the default paths are used");
    }
    ar.Close();
    return TRUE;
}

CString CWdeDoc::GetStoredPath(const CString& key) const {
    auto it = m_storedPaths.find(key.Str());
    return it == m_storedPaths.end() ? CString() : it->second;
}

// ---- Pools -----------------------------------------------------------------------------

UINT CWdeDoc::GetProjectHeapSize() const {
    static const UINT kBytes[26] = {624, 7872, 8088, 7944, 9192, 7992, 952, 2448, 608, 616, 696, 3440, 1568,
                                    888, 672,  2368, 6712, 2520, 1016, 640, 704,  112, 432, 112, 156,  152};
    UINT total = 0;
    for (int i = 0; i < 26; ++i) {
        const UINT n = HeapSizes[i];
        total += n * kBytes[i];
        if (i == 7) total += (n * 8192u) / 10u + (n * 2048u) / 3u;  // the polygons' point arrays
    }
    return total;
}

// ---- Last interaction ------------------------------------------------------------------

DATE CWdeDoc::ReadLastInteraction() {
    DATE when = 0;
    if (LastInteractionPath.IsEmpty()) return when;
    markup::CMarkupArchive ar(0);
    const CString action = u"the time of the last interaction is not known";
    if (!ar.Open(LastInteractionPath.GetString(), false)) {
        if (IsFilePresent(LastInteractionPath)) ReportDamagedFile(LastInteractionPath, action);
        return when;
    }
    bool read = false;
    if (ar.FindElem(u"LastInteraction")) {
        ar.IntoElem();
        if (ar.FindElem(u"DateTime")) {
            DATE at = 0;
            if (markup::CMarkupArchive::ParseIsoDateTime(ar.GetData().GetString(), at)) {
                when = at;
                read = true;
            }
            ar.ReadBoolAttrib(u"Active", UnsafeShutdown);
        }
    }
    ar.Close();
    if (!read) ReportDamagedFile(LastInteractionPath, action);
    return when;
}

BOOL CWdeDoc::WriteLastInteraction() {
    if (LastInteractionPath.IsEmpty()) return FALSE;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    if (!ar.Open(LastInteractionPath.GetString(), false)) return FALSE;
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString text;
    text.Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    ar.AddElem(u"LastInteraction");
    ar.IntoElem();
    ar.AddElem(u"DateTime", text.GetString());
    ar.SetAttrib(u"Active", UnsafeShutdown ? u"1" : u"0");
    ar.OutOfElem();
    return ar.Close() ? TRUE : FALSE;
}
