// Opening a project: the project file, then the section files beside it in
// their fixed order, each handed to the manager that owns its content, then
// the folders, the stored paths and the path of the document.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/ProjectStrings.h"

#include "runtime/app/AppStrings.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/reports/Spooling.h"
#include "runtime/shell/TabViewBar.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/app/UserGroup.h"
#include "runtime/app/UserManager.h"

#include <atomic>
#include <string_view>
#include <variant>
#include <cstdlib>
#include <string>

namespace {

struct SectionInfo {
    const char16_t* extension;
    const char16_t* root;
    const char16_t* olderRoot;  // the name with a blank that older files carry
    UINT progressText;  // 0: shares the step of the section before
    bool optional = true;  // projects without the feature have no file
};

// Only the real-time database is part of every project; a project without
// structure members, network settings, loggers, alarms, events, scalings,
// schedulers or logic simply has no file for them.
const SectionInfo kSections[SECTION_COUNT] = {
    {u".hmirealtimedb", u"RealTimeDB", nullptr, 196, false},
    {u".hmirtmembers", u"MembersListDB", nullptr, 0},
    {u".hmiopcclient", u"OPCClientEditor", nullptr, 197},
    {u".hminetsvr", u"NetworkServices", u"Network Services", 339},
    {u".hminetclt", u"ClientSettings", u"Client Settings", 340},
    {u".hmidlrec", u"DLAndRecipe", nullptr, 435},
    {u".hmialr", u"Alarms", nullptr, 496},
    {u".hmievt", u"Events", nullptr, 687},
    {u".hmiscl", u"ListScaling", nullptr, 688},
    {u".hmisch", u"SchedulerObject", nullptr, 690},
    {u".hmiils", u"LogicAndScripts", nullptr, 863},
    {u".scrnav", u"ScreenNavigation", nullptr, 1303},
};

const char16_t kProjectExtension[] = u".hmiprj";

std::atomic<CWdeDoc::SectionReader> g_readers[SECTION_COUNT];

// "CLSID" at the current level: all zero when missing or not a GUID.
void ReadCLSIDElement(markup::CMarkupArchive& ar, GUID& clsid) {
    clsid = GUID{};
    if (!ar.FindElem(u"CLSID")) return;
    GUID read{};
    if (SUCCEEDED(CLSIDFromString(ar.GetData().GetString(), &read))) clsid = read;
}

bool ReadBool(markup::CMarkupArchive& ar, const char16_t* name, bool& value) {
    if (!ar.FindElem(name)) return false;
    ar.ReadBoolElem(value);
    return true;
}

// "%d": text that does not begin with a number leaves the value.
void ReadSigned(const CString& text, LONG& value) {
    const std::string t = text.ToUtf8();
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end != t.c_str()) value = static_cast<LONG>(v);
}

void ReadLevel(const markup::CMarkupArchive& ar, const char16_t* name, SHORT& value) {
    ar.ReadShortAttrib(name, value);
    if (value > 1023) value = 1023;
    if (value < 0) value = 0;
}

// The project settings' attributes, element by element. The member's type
// says how the text is read: flags as the archive's booleans, numbers as its
// unsigned numbers (LONG and BYTE cut to their size), SHORT members are
// access levels (kept within 0..1023), texts as they stand (empty when
// missing). Any other attribute missing keeps its member as it is.
using DocMember = std::variant<bool CWdeDoc::*, LONG CWdeDoc::*, UINT CWdeDoc::*, SHORT CWdeDoc::*, BYTE CWdeDoc::*,
                               CString CWdeDoc::*>;
struct SettingRow {
    const char16_t* element;
    const char16_t* key;
    DocMember member;
};
const SettingRow kSettings[] = {
    {u"Platforms", u"TargetWin32", &CWdeDoc::TargetWin32},
    {u"Platforms", u"TargetWinCE", &CWdeDoc::TargetWinCE},
    {u"Platforms", u"TargetWinCE7", &CWdeDoc::TargetWinCE7},
    {u"Platforms", u"DefScreenSizeX", &CWdeDoc::DefScreenSizeX},
    {u"Platforms", u"DefScreenSizeY", &CWdeDoc::DefScreenSizeY},
    {u"Platforms", u"DefScreenColor", &CWdeDoc::DefScreenColor},
    {u"Platforms", u"DefScreenNumColor", &CWdeDoc::DefScreenNumColor},
    {u"ProjectPaths", u"Alarms", &CWdeDoc::AlarmsSetting},
    {u"ProjectPaths", u"Data", &CWdeDoc::DataSetting},
    {u"ProjectPaths", u"Images", &CWdeDoc::ImagesSetting},
    {u"ProjectPaths", u"Resources", &CWdeDoc::ResourcesSetting},
    {u"ProjectPaths", u"Logs", &CWdeDoc::LogsSetting},
    {u"ProjectPaths", u"DataLoggers", &CWdeDoc::DataLoggersSetting},
    {u"ProjectPaths", u"NetworkUserPath", &CWdeDoc::NetworkUserPathSetting},
    {u"ProjectPaths", u"HelpFilePath", &CWdeDoc::HelpFilePath},
    {u"UserAndGroupsSettings", u"EnableAutoLoggoff", &CWdeDoc::EnableAutoLoggoff},
    {u"UserAndGroupsSettings", u"EnableRuntimeUsers", &CWdeDoc::EnableRuntimeUsers},
    {u"UserAndGroupsSettings", u"RuntimeUserFileName", &CWdeDoc::RuntimeUserFileName},
    {u"UserAndGroupsSettings", u"AllowRuntimeLevel", &CWdeDoc::AllowRuntimeLevel},
    {u"UserAndGroupsSettings", u"AllowResizingLevel", &CWdeDoc::AllowResizingLevel},
    {u"UserAndGroupsSettings", u"IncludeChildProjectUsers", &CWdeDoc::IncludeChildProjectUsers},
    {u"UserAndGroupsSettings", u"MaximumChildProjectLevels", &CWdeDoc::MaximumChildProjectLevels},
    {u"UserAndGroupsSettings", u"EnablePasswordProtectedProject", &CWdeDoc::EnablePasswordProtectedProject},
    {u"UserAndGroupsSettings", u"EnablePasswordMng", &CWdeDoc::EnablePasswordMng},
    {u"UserAndGroupsSettings", u"SecsAutoLoggoffTimeout", &CWdeDoc::SecsAutoLoggoffTimeout},
    {u"UserAndGroupsSettings", u"MinimumUserLength", &CWdeDoc::MinimumUserLength},
    {u"UserAndGroupsSettings", u"MinimumPasswordLength", &CWdeDoc::MinimumPasswordLength},
    {u"UserAndGroupsSettings", u"SecsWebClientAutoLoggoff", &CWdeDoc::SecsWebClientAutoLoggoff},
    {u"UserAndGroupsSettings", u"EnableCRF21Settings", &CWdeDoc::EnableCRF21Settings},
    {u"UserAndGroupsSettings", u"ExecCmdOnLogin", &CWdeDoc::ExecCmdOnLogin},
    {u"ProjectExecution", u"StartupSynoptic", &CWdeDoc::StartupSynoptic},
    {u"ProjectExecution", u"StartupScript", &CWdeDoc::StartupScript},
    {u"ProjectExecution", u"ShutdownScript", &CWdeDoc::ShutdownScript},
    {u"ProjectExecution", u"StartFullScreen", &CWdeDoc::StartFullScreen},
    {u"ProjectExecution", u"ShowStatusBar", &CWdeDoc::ShowStatusBar},
    {u"ProjectExecution", u"ShowTraceBar", &CWdeDoc::ShowTraceBar},
    {u"ProjectExecution", u"HideTaskBar", &CWdeDoc::HideTaskBar},
    {u"ProjectExecution", u"DiskCacheSize", &CWdeDoc::DiskCacheSize},
    {u"ProjectExecution", u"MemoryCacheSize", &CWdeDoc::MemoryCacheSize},
    {u"ProjectExecution", u"StatObjBack", &CWdeDoc::StatObjBack},
    {u"ProjectExecution", u"AlphaNumericScreen", &CWdeDoc::AlphaNumericScreen},
    {u"ProjectExecution", u"NumericScreen", &CWdeDoc::NumericScreen},
    {u"ProjectExecution", u"GetPasswordScreen", &CWdeDoc::GetPasswordScreen},
    {u"ProjectExecution", u"PasswordExpiredScreen", &CWdeDoc::PasswordExpiredScreen},
    {u"ProjectExecution", u"TraceCommentScreen", &CWdeDoc::TraceCommentScreen},
    {u"ProjectExecution", u"AckCommentScreen", &CWdeDoc::AckCommentScreen},
    {u"ProjectExecution", u"ExtCaption", &CWdeDoc::ExtCaption},
    {u"ProjectExecution", u"ExtBorder", &CWdeDoc::ExtBorder},
    {u"ProjectExecution", u"ExtResizeable", &CWdeDoc::ExtResizeable},
    {u"ProjectExecution", u"SmallKeypad", &CWdeDoc::SmallKeypad},
    {u"ProjectExecution", u"ExtSysMenu", &CWdeDoc::ExtSysMenu},
    {u"ProjectExecution", u"ScanAndLoadNotDestroyableScreens", &CWdeDoc::ScanAndLoadNotDestroyableScreens},
    {u"ProjectExecution", u"EnableRenamingMng", &CWdeDoc::EnableRenamingMng},
    {u"HisLogSett", u"RecycleDBConnection", &CWdeDoc::RecycleDBConnection},
    {u"HisLogSett", u"MaxError", &CWdeDoc::MaxError},
    {u"HisLogSett", u"MaxNumberTrans", &CWdeDoc::MaxNumberTrans},
    {u"HisLogSett", u"MaxCacheBeforeFlush", &CWdeDoc::MaxCacheBeforeFlush},
    {u"HisLogSett", u"Dsn", &CWdeDoc::Dsn},
    {u"HisLogSett", u"User", &CWdeDoc::User},
    {u"HisLogSett", u"DefVarCharPrecision", &CWdeDoc::DefVarCharPrecision},
    {u"HisLogSett", u"TimeCol", &CWdeDoc::TimeCol},
    {u"HisLogSett", u"MSecCol", &CWdeDoc::MSecCol},
    {u"HisLogSett", u"LocTimeCol", &CWdeDoc::LocTimeCol},
    {u"HisLogSett", u"UserCol", &CWdeDoc::UserCol},
    {u"HisLogSett", u"EventTypeCol", &CWdeDoc::EventTypeCol},
    {u"HisLogSett", u"EventTypeNumCol", &CWdeDoc::EventTypeNumCol},
    {u"HisLogSett", u"DescriptionCol", &CWdeDoc::DescriptionCol},
    {u"HisLogSett", u"SubEventTypeCol", &CWdeDoc::SubEventTypeCol},
    {u"HisLogSett", u"CommentCol", &CWdeDoc::CommentCol},
    {u"HisLogSett", u"DurationCol", &CWdeDoc::DurationCol},
    {u"HisLogSett", u"UniqueIDCol", &CWdeDoc::UniqueIDCol},
    {u"HisLogSett", u"TransactionIDCol", &CWdeDoc::TransactionIDCol},
    {u"HisLogSett", u"AlarmTable", &CWdeDoc::AlarmTable},
    {u"HisLogSett", u"DriverTable", &CWdeDoc::DriverTable},
    {u"HisLogSett", u"SysTable", &CWdeDoc::SysTable},
    {u"HisLogSett", u"AlarmsDurationDays", &CWdeDoc::AlarmsDurationDays},
    {u"HisLogSett", u"AlarmsDurationHours", &CWdeDoc::AlarmsDurationHours},
    {u"HisLogSett", u"AlarmsDurationMinutes", &CWdeDoc::AlarmsDurationMinutes},
    {u"HisLogSett", u"DriversDurationDays", &CWdeDoc::DriversDurationDays},
    {u"HisLogSett", u"DriversDurationHours", &CWdeDoc::DriversDurationHours},
    {u"HisLogSett", u"DriversDurationMinutes", &CWdeDoc::DriversDurationMinutes},
    {u"HisLogSett", u"SystemsDurationDays", &CWdeDoc::SystemsDurationDays},
    {u"HisLogSett", u"SystemsDurationHours", &CWdeDoc::SystemsDurationHours},
    {u"HisLogSett", u"SystemsDurationMinutes", &CWdeDoc::SystemsDurationMinutes},
    {u"HisLogSett", u"ClearAllarmsHistoricLog", &CWdeDoc::ClearAlarmsHistoricLog},
    {u"HisLogSett", u"ClearDriversHistoricLog", &CWdeDoc::ClearDriversHistoricLog},
    {u"HisLogSett", u"ClearSystemHistoricLog", &CWdeDoc::ClearSystemHistoricLog},
    {u"HisLogSett", u"UseRoDuvariDI", &CWdeDoc::UseRoDuvariDI},
    {u"HisLogSett", u"IMDBSharedTable", &CWdeDoc::HisLogIMDBSharedTable},
    {u"HisLogSett", u"IMDBSaveColumnName", &CWdeDoc::HisLogIMDBSaveColumnName},
    {u"HisLogSett", u"IMDBExportXMLTable", &CWdeDoc::HisLogIMDBExportXMLTable},
    {u"HisLogSett", u"IMDBExportCSVTable", &CWdeDoc::HisLogIMDBExportCSVTable},
    {u"HisLogSett", u"IMDBCryptFile", &CWdeDoc::HisLogIMDBCryptFile},
    {u"HisLogSett", u"SecWriteBehindDelay", &CWdeDoc::HisLogSecWriteBehindDelay},
    {u"HisLogSett", u"MaxRecordsNumber", &CWdeDoc::HisLogMaxRecordsNumber},
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void ReadSettings(const markup::CMarkupArchive& ar, CWdeDoc& doc, std::u16string_view element) {
    for (const SettingRow& row : kSettings) {
        if (std::u16string_view(row.element) != element) continue;
        std::visit(Overloaded{[&](bool CWdeDoc::*m) { ar.ReadBoolAttrib(row.key, doc.*m); },
                              [&](LONG CWdeDoc::*m) { ar.ReadLongAttrib(row.key, doc.*m); },
                              [&](UINT CWdeDoc::*m) { ar.ReadIntAttrib(row.key, doc.*m); },
                              [&](SHORT CWdeDoc::*m) { ReadLevel(ar, row.key, doc.*m); },
                              [&](BYTE CWdeDoc::*m) { ar.ReadByteAttrib(row.key, doc.*m); },
                              [&](CString CWdeDoc::*m) { doc.*m = ar.GetAttrib(row.key); }},
                   row.member);
    }
}

// "n0", "n1" ... (older files "0", "1" ...) until one is missing.
void ReadCommandList(markup::CMarkupArchive& ar, const char16_t* name, CStringList& list) {
    list.RemoveAll();
    if (!ar.FindElem(name)) return;
    const bool older = ar.GetAttribName(0) == u"0";
    for (int i = 0;; ++i) {
        CString attribute;
        attribute.Format(older ? u"%d" : u"n%d", i);
        const CString value = ar.GetAttrib(attribute.GetString());
        if (value.IsEmpty()) break;
        list.AddTail(value);
    }
}

}  // namespace

void CWdeDoc::SetSectionReader(ProjectSection section, SectionReader reader) { g_readers[section] = reader; }

const char16_t* CWdeDoc::GetSectionExtension(ProjectSection section) { return kSections[section].extension; }
const char16_t* CWdeDoc::GetSectionRoot(ProjectSection section) { return kSections[section].root; }

CString CWdeDoc::GetSectionPath(const CString& projectPath, ProjectSection section) {
    CString path = projectPath;
    path.MakeLower();
    path.Replace(kProjectExtension, kSections[section].extension);
    return path;
}

BOOL CWdeDoc::CheckSectionCLSID(const GUID& clsid) const {
    // The runtime accepts every section; the check guards the editor side.
    if (IsRuntimeMode()) return TRUE;
    if (clsid == GUID{}) return TRUE;
    return clsid == ProjectCLSID;
}

BOOL CWdeDoc::OnOpenDocument(const CString& projectPath) {
    DeleteContents();
    m_bModified = true;
    InstallProjectServices();
    CGlobalData& g = GetGlobalData();
    // A broken file must leave an empty document, never a half-read one.
    try {
        ShowStatus(195);
        if (!LoadProjectSettings(projectPath)) {
            DeleteContents();
            return FALSE;
        }
        if (m_pDatabase) m_pDatabase->SetProjectLocation(projectPath, CString());
        for (int s = 0; s < SECTION_COUNT; ++s) {
            const auto section = static_cast<ProjectSection>(s);
            if (kSections[s].progressText) ShowStatus(kSections[s].progressText);
            if (!LoadSection(section, projectPath)) return FALSE;
        }
    } catch (CException* e) {
        e->Delete();
        DeleteContents();
        g.LogSystemMessage(IDS_APP_OPEN_EXCEPTION, LOG_COLOUR_MESSAGE, projectPath);
        return FALSE;
    } catch (const std::exception&) {
        DeleteContents();
        g.LogSystemMessage(IDS_APP_OPEN_EXCEPTION, LOG_COLOUR_MESSAGE, projectPath);
        return FALSE;
    }
    m_bModified = false;
    const BOOL result = SetupProjectFolders(projectPath);
    SetDefaultStoredPaths();
    LoadStoredPaths();
    SetPathName(projectPath);
    // The database names its value files after the project and keeps them in DATA.
    if (m_pDatabase) {
        m_pDatabase->SetProjectLocation(projectPath, m_strDataPath);
        m_pDatabase->EnableRenamingMng = EnableRenamingMng;
        m_pDatabase->ProjectVersion = Build < 0 ? m_pDatabase->ProjectVersion : UINT(Build);
    }
    // The last active language (or the first there is) becomes the project's table.
    SetActiveLanguage(nullptr, FALSE, nullptr);
    if (!m_pParent) InstallProjectStringServices(this);
    return result;
}

BOOL CWdeDoc::LoadProjectSettings(const CString& projectPath) {
    markup::CMarkupArchive ar(0);
    if (!ar.Open(projectPath.GetString(), true)) return FALSE;
    if (!ar.FindElem(u"ProjectSettings")) {
        ar.Close();
        return FALSE;
    }
    ar.IntoElem();
    SerializeXML(ar);
    ar.OutOfElem();
    if (!ar.Close()) return FALSE;
    if (m_pUsers) {
        m_pUsers->Settings.passwordManagement = EnablePasswordMng;
        m_pUsers->Settings.crf21 = EnableCRF21Settings;
        m_pUsers->Settings.autoLogoff = EnableAutoLoggoff;
        m_pUsers->Settings.autoLogoffSecs = SecsAutoLoggoffTimeout;
        m_pUsers->Settings.maxLoginFailed = GetGlobalData().m_nMaxLoginFailed;
        m_pUsers->MainThreadId = GetGlobalData().m_dwUIThreadId;
        RuntimeUserRules& rules = m_pUsers->RuntimeRules;
        // The document takes its path name only after the settings are read.
        rules.projectPath = projectPath;
        rules.configuredFile = RuntimeUserFileName;
        rules.enabled = EnableRuntimeUsers || (m_pParent && m_pParent->EnableRuntimeUsers);
        rules.allowRuntimeLevel = AllowRuntimeLevel;
        rules.minUserLength = MinimumUserLength;
        rules.minPasswordLength = MinimumPasswordLength;
        rules.unicode = UnicodeProject;
        m_pUsers->RebuildDesignUserMap();
    }
    // The editor asks for a developer password here; the runtime never does.
    if (!m_pParent && SetHeapValues && IsRuntimeMode()) {
        CGlobalData& g = GetGlobalData();
        UINT* targets[26] = {
            &g.m_nDrawRecthHeap,     &g.m_nDrawAlarmWndhHeap,   &g.m_nDrawBannerhHeap,      &g.m_nDrawHisLogWndhHeap,
            &g.m_nDrawDLWndhHeap,    &g.m_nDrawTraceDBWndhHeap, &g.m_nDrawButtonhHeap,      &g.m_nDrawPolyhHeap,
            &g.m_nDrawOcxObjhHeap,   &g.m_nDrawGrouphHeap,      &g.m_nDrawWholeSynObjhHeap, &g.m_nDrawTrendObjhHeap,
            &g.m_nDrawGaugeObjhHeap, &g.m_nDrawEditBoxObjhHeap, &g.m_nDrawTabObjhHeap,      &g.m_nDrawHourSelectorhHeap,
            &g.m_nDrawListBoxhHeap,  &g.m_nDrawGridBoxhHeap,    &g.m_nDrawDynamicHeap,      &g.m_nVariableObjHeap,
            &g.m_nAlarmObjHeap,      &g.m_nOPCItemObjectsHeap,  &g.m_nOPCGroupObjectsHeap,  &g.m_nOPCObjectsHeap,
            &g.m_nDrawScriptHeap,    &g.m_nAlarmScriptHeap};
        for (int i = 0; i < 26; ++i) *targets[i] = HeapSizes[i];
        // The pools' need is not compared with the device's memory (message
        // 2000).
    }
    return TRUE;
}

BOOL CWdeDoc::LoadSection(ProjectSection section, const CString& projectPath) {
    const SectionInfo& info = kSections[section];
    const CString path = GetSectionPath(projectPath, section);
    // A feature the project does not use has no file, and that is no fault;
    // a file that is there and cannot be read is one.
    if (info.optional && GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return TRUE;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) {
        if (!ar.FailureTold()) GetGlobalData().LogSystemMessage(343, LOG_COLOUR_MESSAGE, path);
        return TRUE;
    }
    bool found = ar.FindElem(info.root);
    if (!found && info.olderRoot) {
        ar.ResetPos();
        found = ar.FindElem(info.olderRoot);
    }
    if (!found) {
        ar.Close();
        return TRUE;
    }
    ar.IntoElem();
    switch (section) {
    case SECTION_REALTIMEDB:
        if (m_pDatabase) {
            m_pDatabase->SerializeXML(ar);
            m_pDatabase->SerializeStructures(ar);
        }
        break;
    case SECTION_MEMBERSLISTDB:
        if (m_pDatabase) m_pDatabase->SerializeMemberList(ar);
        break;
    default:
        // The other sections belong to the managers that registered their
        // readers (OPC client, network services and client, data loggers,
        // alarms, events, scalings, schedulers); the navigation bar and the
        // IL logic are the document's. A section without a reader has only
        // its envelope checked.
        if (SectionReader reader = g_readers[section].load())
            reader(*this, ar);
        else if (section == SECTION_SCREENNAVIGATION && m_pNavigation)
            m_pNavigation->SerializeXml(ar);
        if (section == SECTION_LOGICANDSCRIPTS && m_pIL) m_pIL->ReadCode(ar);
        break;
    }
    GUID clsid{};
    ReadCLSIDElement(ar, clsid);
    ar.OutOfElem();
    ar.Close();
    if (!CheckSectionCLSID(clsid)) {
        GetGlobalData().LogSystemMessage(IDS_APP_SECTION_REJECTED, LOG_COLOUR_MESSAGE, path);
        return FALSE;
    }
    return TRUE;
}

// ---- The ProjectSettings section ---------------------------------------------------------

void CWdeDoc::SerializeXML(markup::CMarkupArchive& ar) {
    // Elements are searched forward, so they are read in the order the editor
    // writes them; a missing one keeps its default.
    if (ar.FindElem(u"Build")) ReadSigned(ar.GetData(), Build);
    // Screens read without a project document take the defaults of this build.
    SetViewerProjectBuild(Build > 0 ? DWORD(Build) : 0);
    if (ar.FindElem(u"ProjectBuild")) ReadSigned(ar.GetData(), ProjectBuild);
    ReadBool(ar, u"CryptProject", CryptProject);
    ReadBool(ar, u"CryptProjectResources", CryptProjectResources);
    ReadBool(ar, u"UnicodeProject", UnicodeProject);
    ReadBool(ar, u"ZippedProject", ZippedProject);
    ReadBool(ar, u"LogStringID", LogStringID);
    ReadBool(ar, u"CryptStrings", CryptStrings);
    if (Build < 1080) CryptStrings = CryptProjectResources;

    for (const char16_t* element : {u"Platforms", u"ProjectPaths", u"UserAndGroupsSettings"})
        if (ar.FindElem(element)) ReadSettings(ar, *this, element);
    ChildProjectPaths.RemoveAll();
    if (ar.FindElem(u"ChildProjectsList")) {
        ar.IntoElem();
        while (ar.FindElem(u"ChildProject")) {
            const CString entry = ar.GetData();
            ChildProjectPaths.AddTail(entry);
            CChildProjectEntry info;
            bool startable = false, autoStart = false;
            ar.ReadBoolAttrib(u"ChildProjectStartable", startable);
            ar.ReadBoolAttrib(u"ChildProjectAutoStart", autoStart);
            if (startable) info.Flags |= CChildProjectInfo::CHILD_STARTABLE;
            if (autoStart) info.Flags |= CChildProjectInfo::START_WITH_FATHER;
            info.ChildProjectNetworkServer = ar.GetAttrib(u"ChildProjectNetworkServer");
            info.Name = ar.GetAttrib(u"ChildProjectName");
            ChildProjectSettings[entry] = info;
        }
        ar.OutOfElem();
    }
    if (ar.FindElem(u"ProjectExecution")) ReadSettings(ar, *this, u"ProjectExecution");
    ReadCommandList(ar, u"StartupCommands", StartupCommands);
    ReadCommandList(ar, u"ShuttingCommands", ShuttingCommands);
    if (ReadBool(ar, u"MouseGestures", MouseGestures)) ar.ReadByteAttrib(u"MouseGestureSpeed", MouseGestureSpeed);
    if (ar.FindElem(u"HeapManager")) {
        static const char16_t* const kPools[26] = {
            u"DrawRecthHeap",     u"DrawAlarmWndhHeap",   u"DrawAlarmBannerhHeap", u"DrawHisLogWndhHeap",
            u"DrawDLWndhHeap",    u"DrawTraceDBWndhHeap", u"DrawButtonhHeap",      u"DrawPolyhHeap",
            u"DrawOcxObjhHeap",   u"DrawGrouphHeap",      u"DrawWholeSynObjhHeap", u"DrawTrendObjhHeap",
            u"DrawGaugeObjhHeap", u"DrawEditBoxObjhHeap", u"DrawTabObjhHeap",      u"DrawHourSelectorhHeap",
            u"DrawListBoxhHeap",  u"DrawGridBoxhHeap",    u"DrawDynamicHeap",      u"VariableHeap",
            u"AlarmHeap",         u"OPCItemObjectsHeap",  u"OPCGroupObjectsHeap",  u"OPCObjectsHeap",
            u"DrawScriptHeap",    u"AlarmScriptHeap"};
        ar.ReadBoolAttrib(u"SetHeapValues", SetHeapValues);
        for (int i = 0; i < 26; ++i) ar.ReadIntAttrib(kPools[i], HeapSizes[i]);
    }
    if (ReadBool(ar, u"HisLogSett", HisLogSett)) {
        ReadSettings(ar, *this, u"HisLogSett");
        const CString delimiter = ar.GetAttrib(u"cIMDBDelimiter"), lineEnd = ar.GetAttrib(u"cIMDBEndOfLine");
        if (!delimiter.IsEmpty()) HisLogIMDBDelimiter = delimiter[0];
        if (!lineEnd.IsEmpty()) HisLogIMDBEndOfLine = lineEnd[0];
    }
    static const char16_t* const kRenamed[5] = {u"RenamedScreens", u"RenamedScripts", u"RenamedAccelerators",
                                                u"RenamedMenus", u"RenamedEmbReports"};
    for (int t = 0; t < 5; ++t) {
        RenamedResources[t].RemoveAll();
        RenamedResourcesReverse[t].RemoveAll();
        if (!ar.FindElem(kRenamed[t])) continue;
        ar.IntoElem();
        while (ar.FindElem(u"item")) {
            // Names are looked up lower-cased; the reverse table gives the
            // old name as the project wrote it.
            const CString key = ar.GetAttrib(u"key"), value = ar.GetAttrib(u"value");
            CString lowerKey = key, lowerValue = value;
            RenamedResources[t].SetAt(lowerKey.MakeLower(), value);
            RenamedResourcesReverse[t].SetAt(lowerValue.MakeLower(), key);
        }
        ar.OutOfElem();
    }
    if (m_pSpooling) m_pSpooling->Serialize(ar);
    ReadCLSIDElement(ar, ProjectCLSID);
    if (m_pUsers) SerializeUserGroupsList(ar, m_pUsers->DesignGroups(), m_pUsers->GetHost(), false);
}
