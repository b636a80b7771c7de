// CKivXCEApp: the application object. Its start-up takes the single-instance
// lock, loads the settings, creates the main frame, reads the command line,
// the boot file or the SafeCommand file, opens the project and runs it; its
// exit stops and frees what start-up made. The profile readers take the XML
// settings file beside the program first, then the application's registry
// profile, then the caller's default.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <memory>
#include <mutex>

class CMarkup;
class CMainFrame;
class CWdeDoc;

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

class CKivXCEApp {
public:
    CKivXCEApp();
    ~CKivXCEApp();
    CKivXCEApp(const CKivXCEApp&) = delete;
    CKivXCEApp& operator=(const CKivXCEApp&) = delete;

    // The registry profile lives under HKEY_CURRENT_USER\Software\<key>\<app name>\<section>.
    void SetRegistryKey(const CString& key);
    void SetAppName(const CString& name) { m_appName = name; }
    const CString& GetRegistryKey() const { return m_registryKey; }

    // Settings/<section>/<key> of the settings file. An integer is parsed with
    // "%u": text that does not begin with a number gives the default (the
    // registry is not consulted then); a leading minus wraps.
    UINT GetProfileInt(const char16_t* section, const char16_t* key, int defaultValue);
    // An empty element gives an empty text, not the default.
    CString GetProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue = nullptr);

    // The registry profile alone (the framework's plain reader).
    UINT GetRegistryProfileInt(const char16_t* section, const char16_t* key, int defaultValue) const;
    CString GetRegistryProfileString(const char16_t* section, const char16_t* key,
                                     const char16_t* defaultValue = nullptr) const;

    // The settings file path: empty means the program's module path, lower case,
    // with ".exe" replaced by ".ini" (or ".ini" appended when it has no ".exe").
    // Setting it drops the parsed file, which is read again on the next query.
    void SetSettingsFilePath(const std::u16string& windowsPath);
    std::u16string GetSettingsFilePath() const;

    // ---- Start-up and exit.
    // The command line without the program name: words separated by blanks,
    // quoted as the platform's splitter reads them.
    void SetCommandLine(const CString& commandLine) { m_commandLine = commandLine; }
    BOOL InitInstance();
    int ExitInstance();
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
    // The single-instance lock's name (tests give each process its own).
    void SetInstanceMutexName(const CString& name) { m_mutexName = name; }
    // Applies a SafeCommand file's order to the opened document's start options.
    static void ApplySafeCommand(CWdeDoc& document, const SafeCommand& command);

    // Without a display the project's variable changes are written to the log.
    void SetTraceValueChanges(bool on) { m_traceValues = on; }
    CWdeDoc* GetDocument() const { return m_pDocument; }
    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    bool IsStartupComplete() const { return m_startupComplete; }
    // The program's full path, as a Windows path; tests may set it.
    CString GetProgramPath() const;
    void SetProgramPath(const CString& path) { m_programPath = path; }

private:
    BOOL WriteSafeCommand(UINT kind, const CString& project, const CString& resource, const CString& parameters);

    CString m_commandLine;
    CString m_commandFile;
    bool m_safeSwitch = false;
    CString m_mutexName = u"Shmi_00d355443";
    HANDLE m_hInstanceMutex = nullptr;
    CWdeDoc* m_pDocument = nullptr;
    CMainFrame* m_pMainFrame = nullptr;
    bool m_startupComplete = false;
    bool m_traceValues = false;
    bool m_projectStopped = false;
    CString m_programPath;

    // The parsed file positioned inside the section, or null when the file, its
    // root or the section is missing.
    CMarkup* FindKey(const char16_t* section, const char16_t* key);
    void ParseSettingsFile();

    CString m_registryKey;
    CString m_appName = u"SolvaneHMICE";
    std::u16string m_settingsPath;
    bool m_parsed = false;
    std::unique_ptr<CMarkup> m_doc; // null when the file is missing or malformed
    // The parsed file keeps a position, so file queries are serialised.
    mutable std::mutex m_fileLock;
};

// The one application object.
CKivXCEApp& GetKivXCEApp();
