// CWinApp: the framework's application object: the main thread's CWinThread
// with the main window, the program's name, and profile settings kept in the
// registry under HKEY_CURRENT_USER\Software\<registry key>\<app name>.
#pragma once
#include "platform/mfc/String.h"
#include "platform/mfc/WinThread.h"
#include "platform/ui/WinUser.h"

class CWnd;

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    // One application object per process; it becomes the creating thread's
    // thread object and what AfxGetApp returns until it is destroyed.
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // The base's InitInstance succeeds and its ExitInstance returns the quit
    // code; Run and OnIdle are the thread's message loop and idle work.
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG lCount) override;

    // Profile settings go to the registry once a key is set; before that the
    // readers give the default and the writers fail.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);
    CString GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault = nullptr);
    BOOL WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue);
    // A null value deletes the entry; a null entry deletes the section.
    BOOL WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue);

    // Every message box of the framework (AfxMessageBox) is shown here; the
    // base shows it owned by the main window under the application's name.
    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);

    CWnd* m_pMainWnd = nullptr;
    LPCWSTR m_pszAppName = nullptr;  // owned copy
    LPCWSTR m_pszRegistryKey = nullptr;  // owned copy, null until SetRegistryKey
    LPCWSTR m_pszProfileName = nullptr;  // the app name, the key below the registry key
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 1;  // SW_SHOWNORMAL

private:
    std::u16string SectionPath(LPCWSTR section) const;
    CString m_strAppName, m_strRegistryKey;
};

// A message box through the application's DoMessageBox (the window layer's
// box when there is no application object); the id form loads the string.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
// ActiveX control containment needs no preparation in this layer.
inline void AfxEnableControlContainer() {}

// The application object, or null.
CWinApp* AfxGetApp();
// The application's main window, or null.
CWnd* AfxGetMainWnd();

namespace plat {
// The program's start: the application's InitInstance, then Run when it
// succeeded, else ExitInstance; the result is the process exit code. The
// command line (without the program name) goes to m_lpCmdLine first.
int RunApplication(LPCWSTR commandLine = nullptr);
// The program's string resources as the framework reads them (frame titles,
// document strings, message boxes by id); the program registers its table.
// Without a loader, or for an id it lacks, the text is empty.
using StringResourceLoader = CString (*)(UINT id);
void SetStringResourceLoader(StringResourceLoader loader);
CString LoadFrameworkString(UINT id);
}  // namespace plat
