// The application's start-up and exit: the single-instance lock, settings,
// main frame and output window, the command line, the boot file and the
// SafeCommand file, the file-open dialog when no project is named, the
// display font, the document templates of screens and reports, opening and
// running the project, and the stop on exit.
// Component registration and the instance manager are in AppComponents.cpp,
// the message filter and the exit requests in AppMessages.cpp.
#include "platform/platform.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/app/StopWatchdog.h"

#include "platform/gdi/FontResource.h"
#include "platform/ui/ui.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/AppStrings.h"
#include "runtime/app/MainFrameHost.h"
#include "runtime/app/UserManager.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/MainFrame.h"
#include "platform/ui/OXInstanceManager.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/msgconnect/PlatformData.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticScript.h"
#include "runtime/app/ProjectWebFolder.h"
#include "runtime/screens/SynopticView.h"

#include <cstdio>
#include <exception>

namespace {
CAppFrameHost g_frameHost;
}  // namespace

namespace {

bool FileExists(const CString& path) {
    if (path.IsEmpty()) return false;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A project named by its host path is taken in its Windows form.
CString AsWindowsPath(const CString& path) {
    if (!path.IsEmpty() && path[0] == u'/') return CString(plat::ToWindowsPath(path.ToUtf8()));
    return path;
}

// The boot file's project: root "boot", element "filename".
CString ReadBootFileAt(const CString& path) {
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) return CString();
    CString name;
    if (ar.FindElem(u"boot")) {
        ar.IntoElem();
        if (ar.FindElem(u"filename")) name = ar.GetData();
    }
    ar.Close();
    return name;
}

// The boot file lies on a volume of the data root and names a project of
// it: a name without a root is taken from the root, never from the current
// folder, and one that leads out of the root (a host path elsewhere, a link
// out) is refused.
CString BootProjectInDataRoot(const CString& name) {
    if (name.IsEmpty()) return name;
    CString path = AsWindowsPath(name);
    const bool rooted =
        !path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/' || (path.GetLength() >= 2 && path[1] == u':'));
    if (!rooted) path = u"\\" + path;
    std::string host;
    if (path[0] == u'/' || !plat::MapPath(path.Str(), &host) || !plat::IsBelowDataRoot(host)) {
        CString text;
        text.Format(u"The boot file's project '%s' lies outside the data folder: it is not opened", name.GetString());
        GetGlobalData().LogSystemText(text, LOG_COLOUR_MESSAGE);
        return CString();
    }
    return path;
}

// Restores a flag when start-up returns, however it returns.
class CFlagGuard {
public:
    CFlagGuard(std::atomic<bool>& flag, bool value) : m_flag(flag), m_saved(flag.load()) { m_flag = value; }
    ~CFlagGuard() { m_flag = m_saved; }
    CFlagGuard(const CFlagGuard&) = delete;
    CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
    std::atomic<bool>& m_flag;
    bool m_saved;
};

}  // namespace

CString CKivXCEApp::GetProgramPath() const {
    if (!m_programPath.IsEmpty()) return m_programPath;
    char16_t module[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    return CString(std::u16string(module, n));
}

void CKivXCEApp::ParseCommandSwitches() {
    m_commandFile.Empty();
    m_safeSwitch = false;
    // The splitter answers the program's own path for an empty line.
    if (m_commandLine.IsEmpty()) return;
    int count = 0;
    LPWSTR* args = SplitCommandLine(m_commandLine.GetString(), &count);
    if (!args) return;
    for (int i = 0; i < count; ++i) {
        CString word(args[i]);
        if (!word.IsEmpty() && (word[0] == u'-' || word[0] == u'/') && word.GetLength() > 1 && word.Find(u'\\') < 0 &&
            word.Find(u'/', 1) < 0) {
            CString name = word.Mid(1);
            name.MakeLower();
            if (name == u"safe") {
                m_safeSwitch = true;
                GetAppRunFlags().RuntimeMode = true;
            } else if (name == u"r") {
                GetAppRunFlags().RuntimeMode = true;
            }
            continue;  // other switches are ignored
        }
        if (m_commandFile.IsEmpty()) m_commandFile = AsWindowsPath(word);
    }
    FreeSplitCommandLine(args);
}

CString CKivXCEApp::GetBootFileName() const {
    CString path = GetProgramPath();
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = i;
    CString name = path.Mid(cut + 1);
    name.MakeLower();
    if (name.Find(u".exe") >= 0)
        name.Replace(u".exe", u".boot");
    else
        name += u".boot";
    return name;
}

CString CKivXCEApp::ReadBootFile() {
    const CString bootName = GetBootFileName();
    // Mounted storage volumes (folders of the root marked temporary) first.
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(u"\\*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const DWORD volume = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
            if ((found.dwFileAttributes & volume) != volume) continue;
            const CString name = ReadBootFileAt(CString(u"\\") + found.cFileName + u"\\" + bootName);
            if (!name.IsEmpty()) {
                FindClose(find);
                return name;
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // The platform has no separate personal folder: "\My Documents" is it.
    return ReadBootFileAt(u"\\My Documents\\" + bootName);
}

namespace {

// Says why a project file that was named is not opened: a folder in its
// place, or where it was looked for (a relative name is taken from the
// data folder's root, not from the current folder).
void ReportProjectNotFound(const CString& path, const char16_t* namedBy) {
    CString text;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        text.Format(u"The project file '%s' named by %s is a folder, not a project file", path.GetString(), namedBy);
    } else {
        std::string host;
        const CString rooted =
            !path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/' || (path.GetLength() >= 2 && path[1] == u':'))
                ? path
                : u"\\" + path;
        plat::MapPath(rooted.Str(), &host);
        text.Format(u"The project file '%s' named by %s is not found (looked for '%s')", path.GetString(), namedBy,
                    plat::FromUtf8(host).c_str());
    }
    GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
}

}  // namespace

CString CKivXCEApp::FindProjectFile() {
    if (FileExists(m_commandFile)) return m_commandFile;
    if (!m_commandFile.IsEmpty()) ReportProjectNotFound(m_commandFile, u"the command line");
    const CString boot = BootProjectInDataRoot(ReadBootFile());
    if (FileExists(boot)) return boot;
    if (!boot.IsEmpty()) ReportProjectNotFound(boot, u"the boot file");
    return CString();
}

BOOL CKivXCEApp::ReadSafeCommandFile(const CString& path, SafeCommand& command) {
    // The file is deleted after reading, so a command line must not be able
    // to name one outside the data folder.
    std::string host;
    if (!plat::MapPath(path.Str(), &host) || !plat::IsBelowDataRoot(host)) {
        GetGlobalData().LogSystemMessage(IDS_APP_SAFE_COMMAND_OUTSIDE, LOG_COLOUR_MESSAGE, path);
        return FALSE;
    }
    BOOL valid = FALSE;
    {
        markup::CMarkupArchive ar(0);
        if (ar.Open(path.GetString(), true)) {
            if (ar.FindElem(u"SafeCommand")) {
                ar.IntoElem();
                UINT kind = 0;
                if (ar.ReadIntElem(u"type", kind) && kind <= SAFE_COMMAND_SCRIPT) {
                    command.kind = kind;
                    command.project = AsWindowsPath(ar.GetAttrib(u"project"));
                    command.resource = ar.GetAttrib(u"resource");
                    ar.ReadDWordAttrib(u"PID", command.processId);
                    command.parameters = ar.GetAttrib(u"par");
                    valid = TRUE;
                }
                ar.OutOfElem();
            }
            ar.Close();
        }
    }
    // The file is a one-time order: gone whether it was valid or not.
    ClearReadOnlyAttribute(path);
    DeleteFileW(path.GetString());
    return valid;
}

BOOL CKivXCEApp::WriteSafeCommand(UINT kind, const CString& project, const CString& resource,
                                  const CString& parameters) {
    char16_t folder[MAX_PATH + 1] = {};
    char16_t file[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"TFR", 0, file)) return FALSE;
    const CString path(file);
    {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite | markup::CMarkupArchive::ArchiveUnicode);
        if (!ar.Open(path.GetString(), true)) return FALSE;
        CString kindText;
        kindText.Format(u"%u", kind);
        ar.AddElem(u"SafeCommand");
        ar.IntoElem();
        ar.AddElem(u"type", kindText.GetString());
        ar.SetAttrib(u"project", project.GetString());
        ar.SetAttrib(u"resource", resource.GetString());
        ar.SetAttrib(u"PID", static_cast<unsigned>(GetCurrentProcessId()));
        ar.SetAttrib(u"par", parameters.GetString());
        ar.OutOfElem();
        if (!ar.Close()) return FALSE;
    }
    DWORD error = 0;
    if (ExecuteProgram(GetSafeCommandLine(path), error)) return TRUE;
    DeleteFileW(path.GetString());
    return FALSE;
}

CString CKivXCEApp::GetSafeCommandLine(const CString& commandFile) const {
    // The program path is quoted too, so a folder with blanks cannot split it.
    return u"\"" + GetProgramPath() + u"\" -safe \"" + commandFile + u"\"";
}

BOOL CKivXCEApp::StartSafeScreen(const CString& project, const CString& screen, const CString& parameters) {
    return WriteSafeCommand(SAFE_COMMAND_SCREEN, project, screen, parameters);
}

BOOL CKivXCEApp::StartSafeScript(const CString& project, const CString& script, const CString& parameters) {
    return WriteSafeCommand(SAFE_COMMAND_SCRIPT, project, script, parameters);
}

void CKivXCEApp::ApplySafeCommand(CWdeDoc& doc, const SafeCommand& command) {
    doc.StartOptions1 = BYTE(doc.StartOptions1 & ~(START_SCHEDULERS | START_ALARMS | START_DATALOGGERS |
                                                   START_CHILD_PROJECTS | START_DRIVERS));
    doc.StartOptions1 = BYTE(doc.StartOptions1 | START_EVENTS | START_SCALINGS | START_STARTUP_SCRIPT);
    doc.StartOptions2 =
        BYTE(doc.StartOptions2 & ~(START_COMMANDS_AND_SCREENS | START_HISLOG_AND_SPOOLER | START_NETWORK_SERVER));
    doc.StartOptions2 = BYTE(doc.StartOptions2 | START_NETWORK_CLIENT | START_OPC_CLIENT);
    // The second process must not use the first one's shared variable areas.
    if (CDBVariableDoc* db = doc.GetDatabase()) db->UseSharedMemory = 0;
    doc.StartupScriptParameters = command.parameters;
    if (command.kind == SAFE_COMMAND_SCREEN) {
        doc.EffectiveStartupScreen = command.resource;
    } else {
        doc.StartupScript = command.resource;
        doc.StartOptions2 = BYTE(doc.StartOptions2 & ~START_NORMAL_PROJECT);
        doc.StartupSynoptic.Empty();
        doc.EffectiveStartupScreen.Empty();
    }
}

namespace {

// The program's resources are linked into the program: the resource
// library's name loads this process's own module, so the start finds it
// under the name the system asks for.
HRESULT ResourceLibraryVersion() { return 0x00040000; }

void RegisterResourceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterSystemExport(u"SHMIData.dll", "ResourceLibraryVersion",
                                   reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&ResourceLibraryVersion)));
    });
}

// The display count of the cursor: shown once, or hidden until the count is
// negative however often it was shown before.
void ApplyMouseCursorSetting(UINT visible) {
    if (visible) {
        ShowCursor(TRUE);
        return;
    }
    for (int i = 0; i < 1000 && ShowCursor(FALSE) >= 0; ++i) {}
}

void Repaint(HWND h) {
    if (!h) return;
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
}

}  // namespace

namespace {

// Resource ids of the document templates: 15102 is the screens' icon alone,
// 15005 the embedded reports' document string.
constexpr UINT IDR_SCREEN_TEMPLATE = 15102;
constexpr UINT IDR_REPORT_TEMPLATE = 15005;

const StringResource kTemplateStrings[] = {
    {IDR_REPORT_TEMPLATE, u"\nSolvane HMI\nSolvane HMI\nSolvane HMI Embedded Report Files (*.hmirep)\n.hmirep\n"
                          u"Solvane HMI.EmbeddedReportDocument\nSolvane HMI.EmbeddedReportDocument"},
};

const char16_t kDisplayFont[] = u"DIGFONT.FON";

// Time each top-level window has to take the font change.
constexpr UINT kFontChangeTimeoutMs = 250;

void BroadcastFontChange() {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, kFontChangeTimeoutMs,
                        &answer);
}

}  // namespace

CString CKivXCEApp::AskForProjectFile() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       u"Solvane HMI(*.hmiprj)|*.hmiprj||");
    if (dialog.DoModal() != IDOK) return CString();
    return dialog.GetPathName();
}

void CKivXCEApp::CreateDocumentTemplates() {
    RegisterStringResources(kTemplateStrings);
    m_pScreenTemplate = new CMultiDocTemplate(IDR_SCREEN_TEMPLATE, RUNTIME_CLASS(CResourceSynoptic),
                                              RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(CSynopticView));
    m_pScreenTemplateNotMDI = new CMultiDocTemplate(IDR_SCREEN_TEMPLATE, RUNTIME_CLASS(CResourceSynoptic),
                                                    RUNTIME_CLASS(CChildNotMDIFrame), RUNTIME_CLASS(CSynopticView));
    m_pReportTemplate = new CMultiDocTemplate(IDR_REPORT_TEMPLATE, RUNTIME_CLASS(CResourceEmbReport),
                                              RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(CEmbReportView));
    m_pReportTemplateNotMDI = new CMultiDocTemplate(IDR_REPORT_TEMPLATE, RUNTIME_CLASS(CResourceEmbReport),
                                                    RUNTIME_CLASS(CChildNotMDIFrame), RUNTIME_CLASS(CEmbReportView));
}

void CKivXCEApp::DestroyDocumentTemplates() {
    for (CMultiDocTemplate** t :
         {&m_pScreenTemplateNotMDI, &m_pScreenTemplate, &m_pReportTemplate, &m_pReportTemplateNotMDI}) {
        delete *t;
        *t = nullptr;
    }
}

void CKivXCEApp::AddDisplayFont() {
    if (AddFontResourceW(kDisplayFont) > 0) {
        m_displayFontAdded = true;
        BroadcastFontChange();
    }
}

void CKivXCEApp::RemoveDisplayFont() {
    // Only what this process added is taken back.
    if (m_displayFontAdded && RemoveFontResourceW(kDisplayFont)) {
        m_displayFontAdded = false;
        BroadcastFontChange();
    }
}

bool SetClassesRootValue(const CString& key, const CString& value, const CString& valueName) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.GetString(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::u16string& text = value.Str();
    const LONG r = RegSetValueExW(h, valueName.IsEmpty() ? nullptr : valueName.GetString(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

// The ".hmiprj" file type from the fields of string 129 (separated by line
// feeds): 4 the extension, 5 the type id, 6 the type name. Failures are
// ignored.
void CKivXCEApp::RegisterProjectFileType() {
    std::vector<CString> fields;
    const CString text = LoadStringResource(129);
    int from = 0;
    for (int i = 0; i <= text.GetLength(); ++i) {
        if (i == text.GetLength() || text[i] == u'\n') {
            fields.push_back(text.Mid(from, i - from));
            from = i + 1;
        }
    }
    fields.resize(7);
    const CString& extension = fields[4];
    const CString& typeId = fields[5];
    if (!typeId.IsEmpty()) {
        const CString typeName = fields[6].IsEmpty() ? typeId : fields[6];
        if (SetClassesRootValue(typeId, typeName, CString())) {
            CString icon;
            icon.Format(u",%d", -128);
            SetClassesRootValue(typeId + u"\\DefaultIcon", GetProgramFolder() + u"iconx.exe" + icon, CString());
            // The program path is quoted too, so a folder with blanks cannot
            // make the shell run another program.
            SetClassesRootValue(typeId + u"\\shell\\open\\command", u"\"" + GetProgramPath() + u"\" \"%1\"", CString());
        }
    }
    if (!extension.IsEmpty()) {
        SetClassesRootValue(extension, typeId, CString());
        SetClassesRootValue(extension + u"\\ShellNew", CString(), u"NullFile");
    }
}

// AppMessages.cpp: posts a stop event that came before the UI thread took
// them.
void PostPendingExitRequest();

BOOL CKivXCEApp::InitInstance() {
    CGlobalData& g = GetGlobalData();
    m_uiThread = GetCurrentThreadId();
    RegisterAppStrings();
    RegisterShellStrings();
    plat::SetStringResourceLoader(&LoadStringResource);
    ParseCommandSwitches();

    // A second process ends quietly, unless it is the safe process that a
    // running instance started for one screen or script.
    m_hInstanceMutex = CreateMutexW(nullptr, FALSE, m_mutexName.GetString());
    if (m_hInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS && !m_safeSwitch) {
        // No box, but the console says why the program did not start.
        std::fprintf(stderr, "Another instance is running (instance lock \"%s\"): this one ends\n",
                     m_mutexName.ToUtf8().c_str());
        std::fflush(stderr);
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
        return FALSE;
    }

    // Strings, dialogs and menus come from the localisation library when
    // there is one.
    m_hLocalisationLibrary = LoadLibraryW(u"SolvaneHMILOC.DLL");
    RegisterResourceLibrary();
    m_hResourceLibrary = LoadLibraryW(u"SHMIData.dll");
    if (!m_hResourceLibrary) {
        AfxMessageBox(u"SHMIData.dll not found!");
        return FALSE;
    }
    srand(GetTickCount());
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        MessageBoxFormat(100, 0, MB_ICONSTOP);
        return FALSE;
    }
    SetRegistryKey(u"Trelvi Automation 4.0");
    g.LoadSettings();
    GetGlobalDrawing().LoadSystemColors();
    if (HMODULE core = LoadLibraryW(u"Coredll.dll"))
        SetAlphaBlendRoutine(
            reinterpret_cast<AlphaBlendRoutine>(reinterpret_cast<void (*)()>(GetProcAddress(core, "AlphaBlend"))));
    ApplyMouseCursorSetting(GetProfileInt(u"MouseCursor", u"Visible", 1));

    if (!g.m_pOutputWnd.load()) CreateHeadlessOutputWindow();
    m_pMainFrame = new CMainFrame();
    m_pMainFrame->SetHost(&g_frameHost);
    if (!m_pMainFrame->Create(u"SolvaneHMI CE")) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
    }
    HWND frame = m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr;
    if (frame) {
        m_pMainFrame->SetCloseHandler([this] {
            CloseProject();
            // The frame destroys its window next, and the window object with it.
            m_pMainWnd = nullptr;
        });
        m_pMainFrame->SetMainThreadWorkHandler([] {
            if (CWdeDoc* doc = GetGlobalData().m_pDoc) doc->GetRootDocument()->RunMainThreadTick();
        });
        m_pMainWnd = m_pMainFrame;
        ShowWindow(frame, m_nCmdShow);
        UpdateWindow(frame);
        SetActiveWindow(frame);
        SetForegroundWindow(frame);
    }
    HCURSOR savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));

    RegisterStartupComponents();

    if (m_pMainFrame) {
        m_pMainFrame->StartupPainting = false;
        Repaint(frame);
    }

    g.m_bSafeMode = m_safeSwitch;
    GetAppRunFlags().RuntimeMode = true;

    CString project;
    SafeCommand command;
    if (!m_safeSwitch) {
        project = FindProjectFile();
        if (project.IsEmpty()) {
            RegisterProjectFileType();
            project = AskForProjectFile();
        }
        if (project.IsEmpty()) {
            // Cancelled (headless nobody can answer): the log says where the
            // start looked.
            g.LogSystemMessage(IDS_APP_NO_PROJECT, LOG_COLOUR_MESSAGE, GetBootFileName());
            SetCursor(savedCursor);
            return FALSE;
        }
        if (m_pMainFrame) {
            m_pMainFrame->SetProjectPath(project);
            Repaint(frame);
        }
    }

    if (!StartInstanceManager()) {
        SetCursor(savedCursor);
        return FALSE;
    }
    if (!m_pInstanceManager || m_pInstanceManager->GetNumberOfInstances() <= 1) AddDisplayFont();
    MsgConnect::InitializePlatformData();
    AfxEnableControlContainer();

    if (m_safeSwitch) {
        if (!ReadSafeCommandFile(m_commandFile, command)) {
            g.LogSystemMessage(IDS_APP_SAFE_COMMAND_INVALID, LOG_COLOUR_MESSAGE, m_commandFile);
            SetCursor(savedCursor);
            return FALSE;
        }
        project = command.project;
        if (m_pMainFrame) {
            m_pMainFrame->SetProjectPath(project);
            Repaint(frame);
        }
    }
    CreateDocumentTemplates();

    auto* doc = new CWdeDoc();
    if (!doc->OnOpenDocument(project)) {
        MessageBoxFormat(828, 0, MB_ICONSTOP, project);
        delete doc;
        SetCursor(savedCursor);
        return FALSE;
    }
    m_pDocument = doc;
    g.m_pDoc = doc;
    // The protected system commands, menus and keys ask the project's own
    // log-on prompt.
    SetPasswordPrompt([doc](LONG level) {
        CUserManager* users = doc->GetUserManager();
        return users && users->GetPasswordFromLevel(SHORT(level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level));
    });
    doc->TraceValueChanges = m_traceValues;
    CFlagGuard startupRun(GetAppRunFlags().InStartupRun, true);
    if (m_safeSwitch && m_pMainFrame) m_pMainFrame->SafeModeParentProcess = command.processId;
    GetAppRunFlags().RuntimeActive = true;
    g.m_bRunning = true;
    if (m_safeSwitch) ApplySafeCommand(*doc, command);

    try {
        doc->RunProject(nullptr);
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {}
    // The users' system variables hold the nobody-logged-on values until
    // somebody logs on.
    if (CUserManager* users = doc->GetUserManager()) g_frameHost.WriteUserVariables(users->GetActiveUser());
    if (m_pMainFrame) m_pMainFrame->OnProjectStarted(m_nCmdShow);
    PublishWebClientFolder(std::u16string(doc->GetProjectPath().GetString()));
    SetCursor(savedCursor);
    m_startupComplete = true;
    g.m_bStartupComplete = true;
    // A stop signal of the first moments waited for the loop that follows.
    PostPendingExitRequest();
    return TRUE;
}

void CKivXCEApp::CloseProject() {
    if (!m_pDocument || m_projectStopped) return;
    m_projectStopped = true;
    if (GetAppRunFlags().RuntimeActive) m_pDocument->PrepareStopProject();
    m_pDocument->StopProject(nullptr);
}

int CKivXCEApp::ExitInstance() {
    CGlobalData& g = GetGlobalData();
    // A loop that ended without the frame's close (a quit posted early)
    // still stops the project before it is freed.
    CloseProject();
    // The script engines that the stopped screens of this thread left idle
    // for reuse still hold the project's objects: they go before it, as a
    // screen thread's go with that thread.
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->FreeThreadObjects();
    if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->FreeThreadObjects();
    if (CTabViewBar* bar = GetOutputWindow()) bar->FlushPages(g.m_nMaxProcessingLogLine);
    // The screen objects' shared drawing caches come with the shapes.
    if (m_pDocument) {
        // The frame may still show one of the project's menus.
        if (m_pMainFrame) m_pMainFrame->RemoveProjectMenu(false);
        g.m_pDoc = nullptr;
        delete m_pDocument;
        m_pDocument = nullptr;
    }
    if (!m_pInstanceManager || m_pInstanceManager->GetNumberOfInstances() <= 1) RemoveDisplayFont();
    delete m_pInstanceManager;
    m_pInstanceManager = nullptr;
    const int code = CWinApp::ExitInstance();
    DestroyDocumentTemplates();
    if (m_pMainFrame) {
        m_pMainWnd = nullptr;
        m_pMainFrame->Destroy();
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
    }
    if (m_hLocalisationLibrary) {
        FreeLibrary(m_hLocalisationLibrary);
        m_hLocalisationLibrary = nullptr;
    }
    if (m_hInstanceMutex) {
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
    }
    // The stop is over; what follows is the program's own exit.
    CStopWatchdog::Process().StopFinished();
    // A restart asked for (a remote client's, through the main window's
    // close) starts the program again with its project now that this run has
    // let go of the instance lock: started earlier, the new process would
    // find the lock and end. A power-off asked for as well wins.
    if (!g.m_bPowerOffRequest.load() && g.m_bRestartRequest.exchange(false)) {
        const CString line = g.GetRestartCommandLine();
        DWORD error = 0;
        IExitActions* actions = GetExitActions();
        const bool started = actions ? actions->Restart(line) : ExecuteProgram(line, error);
        if (!started) {
            // The output window is gone: the console and the exit code tell
            // that the plant stays stopped instead of restarting.
            std::fprintf(stderr, "The restart failed: cannot start %s (error %lu)\n", line.ToUtf8().c_str(),
                         static_cast<unsigned long>(error));
            CloseIMDB();
            CoUninitialize();
            return code ? code : 1;
        }
    }
    CloseIMDB();
    CoUninitialize();
    return code;
}
