// CKivXCEApp: the application object, the framework's application on the UI
// thread. Its start-up takes the single-instance lock, loads the settings,
// creates the main frame, registers the components, reads the command line,
// the boot file or the SafeCommand file, checks the number of instances,
// opens the project and runs it; its message filter guards system commands,
// hands keys to the project and records the operator's last interaction; its
// exit stops and frees what start-up made. Its profile readers are those of
// the settings profile.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/MessageQueue.h"
#include "platform/mfc/String.h"
#include "platform/ui/WinApp.h"
#include "runtime/foundation/SettingsProfile.h"

#include <functional>
#include <memory>
#include <mutex>

class CMainFrame;
class CWdeDoc;
class COXInstanceManager;
class CMultiDocTemplate;

// Thread messages of the UI thread: an exit request (the console's stop
// events) and a later instance's request to come to the front.
enum : UINT {
    WM_APP_EXIT_REQUEST = WM_APP + 3100,
    WM_APP_ACTIVATE_INSTANCE = WM_APP + 3101,
};
// The screen view's F1 command.
constexpr UINT ID_SCREEN_F1_HELP = 26892;

// What a SafeCommand file orders the second process to do.
enum : UINT {
    SAFE_COMMAND_SCREEN = 0,
    SAFE_COMMAND_SCRIPT = 1,
};

struct SafeCommand {
    CString project, resource, parameters;
    UINT kind = 0;
    DWORD processId = 0;
};

// Remembers the creating thread's own thread object before the application
// object makes itself that thread's object: a worker thread that happens to
// ask for the settings first keeps its identity.
struct CCreatingThreadObject {
    CWinThread* m_pPreviousThreadObject = AfxGetThread();
};

// SHMI_INSTANCE_MUTEX when it is set and not empty, else "Shmi_00d355443".
CString DefaultInstanceMutexName();

class CKivXCEApp : private CCreatingThreadObject, public CWinApp {
public:
    CKivXCEApp();
    ~CKivXCEApp() override;
    CKivXCEApp(const CKivXCEApp&) = delete;
    CKivXCEApp& operator=(const CKivXCEApp&) = delete;

    // The profile readers are the settings profile's (runtime/foundation/SettingsProfile.h).
    void SetRegistryKey(const CString& key);
    void SetAppName(const CString& name) { GetSettingsProfile().SetAppName(name); }
    const CString& GetRegistryKey() const { return GetSettingsProfile().GetRegistryKey(); }
    UINT GetProfileInt(const char16_t* section, const char16_t* key, int defaultValue) {
        return GetSettingsProfile().GetProfileInt(section, key, defaultValue);
    }
    CString GetProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue = nullptr) {
        return GetSettingsProfile().GetProfileString(section, key, defaultValue);
    }
    UINT GetRegistryProfileInt(const char16_t* section, const char16_t* key, int defaultValue) const {
        return GetSettingsProfile().GetRegistryProfileInt(section, key, defaultValue);
    }
    CString GetRegistryProfileString(const char16_t* section, const char16_t* key,
                                     const char16_t* defaultValue = nullptr) const {
        return GetSettingsProfile().GetRegistryProfileString(section, key, defaultValue);
    }
    void SetSettingsFilePath(const std::u16string& windowsPath) {
        GetSettingsProfile().SetSettingsFilePath(windowsPath);
    }
    std::u16string GetSettingsFilePath() const { return GetSettingsProfile().GetSettingsFilePath(); }

    // ---- Start-up and exit.
    // The command line without the program name: words separated by blanks,
    // quoted as the platform's splitter reads them.
    void SetCommandLine(const CString& commandLine) { m_commandLine = commandLine; }
    BOOL InitInstance() override;
    int ExitInstance() override;
    // The message filter first; what it leaves goes to the framework.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Every framework message box: the desktop's redraw is switched on first
    // (a screen change may have left it off), then the box is shown.
    int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt) override;
    // A window of the UI thread (or of a thread without a thread object)
    // failed on a message: a line on the System page, and the program goes
    // on.
    LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;
    // TRUE when the message is consumed.
    BOOL FilterRuntimeMessage(MSG* pMsg);
    // Takes the console's stop events (Ctrl+C, close, shutdown) from now on:
    // each becomes an exit request to the UI thread, which closes the main
    // window as the operator's close would. Call on the UI thread. A stop
    // event taken before (CatchStopSignals) is posted now.
    void InstallExitRequestHandler();
    // Takes the stop signals from the very start of the program, whatever
    // the parent left them at (ignored by nohup or a script's "&"): an
    // event that comes before the UI thread takes them waits for it. A
    // second event, a moment after the first, ends the program at once
    // without waiting for the stop to finish.
    static void CatchStopSignals();
    // Whether the active user may close the main window without being asked
    // for a password.
    bool CloseAllowedUnasked();

    // ---- Components.
    // Loads the library, calls its DllRegisterServer and then registers the
    // program's type library; false when any of it fails. A component this
    // program carries itself is found by its file name first.
    bool RegisterComponent(const CString& path);
    // Copies the database components from the program's folder into
    // "\Windows\" (never overwriting) and registers them; once per process.
    void InstallDatabaseComponents();
    bool AreComponentsInstalled() const { return m_componentsInstalled; }
    // The folder of the program, with its closing backslash.
    CString GetProgramFolder() const;
    // The name the instance manager counts under (tests give each their own).
    void SetInstanceManagerName(const CString& name) { m_instanceName = name; }
    COXInstanceManager* GetInstanceManager() const { return m_pInstanceManager; }

    // Seams of the message filter for services other parts provide: the
    // project's key handling (accelerators) and the password prompt of a
    // level. Without them no key is handled and no password is given.
    using KeyEventHandler = std::function<bool(UINT key, bool ctrl, bool shift, bool alt, bool down)>;
    using PasswordPrompt = std::function<bool(LONG level)>;
    void SetKeyEventHandler(KeyEventHandler handler) { m_keyHandler = std::move(handler); }
    void SetPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    // Asks for a log-on of at least the level; false without a prompt.
    bool AskPassword(LONG level) { return m_passwordPrompt && m_passwordPrompt(level); }
    // The same for a system command (the main window's close): false while
    // such a prompt is open already.
    bool AskSystemPassword(LONG level);
    // The log-on and password-expired dialogs tell the filter they are open.
    void SetLogonDialogOpen(bool open) { m_logonDialogOpen = open; }
    // The main frame's close: stops the running project once.
    void CloseProject();
    // The start-up steps on their own (tests and the safe-start path use them).
    // The first argument that is no switch, and the switches "r" and "safe".
    void ParseCommandSwitches();
    const CString& GetCommandLineFile() const { return m_commandFile; }
    bool IsSafeSwitch() const { return m_safeSwitch; }
    // The project named by the first boot file found; empty when none.
    CString ReadBootFile();
    // The boot file name: the program's file name, lower case, ".exe" -> ".boot".
    CString GetBootFileName() const;
    // The command line's file when it exists, else the boot file's when that
    // exists; empty when neither.
    CString FindProjectFile();
    // Reads and deletes the file; false when it is not a valid command.
    static BOOL ReadSafeCommandFile(const CString& path, SafeCommand& command);
    // Writes a SafeCommand file and starts this program on it in safe mode.
    BOOL StartSafeScreen(const CString& project, const CString& screen, const CString& parameters);
    BOOL StartSafeScript(const CString& project, const CString& script, const CString& parameters);
    // The command line of the safe process, for the file just written.
    CString GetSafeCommandLine(const CString& commandFile) const;
    // The single-instance lock's name: SHMI_INSTANCE_MUTEX when that is set
    // (two checkouts testing at once), else "Shmi_00d355443"; tests give
    // each process its own.
    void SetInstanceMutexName(const CString& name) { m_mutexName = name; }
    // Applies a SafeCommand file's order to the opened document's start options.
    static void ApplySafeCommand(CWdeDoc& document, const SafeCommand& command);

    // Without a display the project's variable changes are written to the log.
    void SetTraceValueChanges(bool on) { m_traceValues = on; }
    CWdeDoc* GetDocument() const { return m_pDocument; }
    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    // The document templates of screens and embedded reports, in the main
    // window (CChildFrame) and in windows of their own (CChildNotMDIFrame);
    // null before start-up made them and after exit. The application owns
    // them; they are not in the framework's template list.
    CMultiDocTemplate* GetScreenTemplate() const { return m_pScreenTemplate; }
    CMultiDocTemplate* GetScreenTemplateNotMDI() const { return m_pScreenTemplateNotMDI; }
    CMultiDocTemplate* GetReportTemplate() const { return m_pReportTemplate; }
    CMultiDocTemplate* GetReportTemplateNotMDI() const { return m_pReportTemplateNotMDI; }
    bool IsStartupComplete() const { return m_startupComplete; }
    // The program's full path, as a Windows path; tests may set it.
    CString GetProgramPath() const;
    void SetProgramPath(const CString& path) { m_programPath = path; }

protected:
    void OnExitRequest(WPARAM, LPARAM);
    void OnActivateInstance(WPARAM, LPARAM);
    DECLARE_THREAD_MESSAGE_MAP()

private:
    void RegisterStartupComponents();
    void RegisterProjectFileType();
    // The file-open dialog for the project; empty when it was not OK'd.
    CString AskForProjectFile();
    void CreateDocumentTemplates();
    void DestroyDocumentTemplates();
    // The display font added at start-up and removed at exit, each time
    // announced to the top-level windows.
    void AddDisplayFont();
    void RemoveDisplayFont();
    bool StartInstanceManager();
    bool CheckSystemCommand(const MSG& msg);
    BOOL WriteSafeCommand(UINT kind, const CString& project, const CString& resource, const CString& parameters);

    CString m_commandLine;
    CString m_commandFile;
    bool m_safeSwitch = false;
    CString m_mutexName = DefaultInstanceMutexName();
    HANDLE m_hInstanceMutex = nullptr;
    CWdeDoc* m_pDocument = nullptr;
    CMainFrame* m_pMainFrame = nullptr;
    bool m_startupComplete = false;
    bool m_traceValues = false;
    bool m_projectStopped = false;
    CString m_programPath;
    HMODULE m_hLocalisationLibrary = nullptr;
    HMODULE m_hResourceLibrary = nullptr;
    bool m_componentsInstalled = false;
    CString m_instanceName = u"SolvaneHMI CE";
    COXInstanceManager* m_pInstanceManager = nullptr;
    CMultiDocTemplate* m_pScreenTemplateNotMDI = nullptr;
    CMultiDocTemplate* m_pScreenTemplate = nullptr;
    CMultiDocTemplate* m_pReportTemplate = nullptr;
    CMultiDocTemplate* m_pReportTemplateNotMDI = nullptr;
    bool m_displayFontAdded = false;
    DWORD m_uiThread = 0;
    KeyEventHandler m_keyHandler;
    PasswordPrompt m_passwordPrompt;
    bool m_logonDialogOpen = false;
};

// The one application object.
CKivXCEApp& GetKivXCEApp();
// Creates the key below HKEY_CLASSES_ROOT (a path of keys separated by "\\")
// when missing and sets its string value of that name, or its default value
// for an empty name; false when either fails.
bool SetClassesRootValue(const CString& key, const CString& value, const CString& valueName);
