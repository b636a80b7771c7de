// The application object: the main thread's message loop and the profile
// settings in the registry.
#include "platform/platform.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <atomic>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
std::atomic<CWinApp*> g_app{nullptr};
std::atomic<plat::StringResourceLoader> g_strings{nullptr};
}  // namespace

CWinApp::CWinApp(LPCWSTR lpszAppName) {
    m_strAppName = lpszAppName ? CString(lpszAppName) : CString(u"");
    m_pszAppName = m_strAppName.GetString();
    m_pszProfileName = m_pszAppName;
    static char16_t empty[1] = {0};
    m_lpCmdLine = empty;
    m_bAutoDelete = FALSE;  // a static or a stack object, never deleted by the loop
    m_nThreadID = GetCurrentThreadId();
    g_app.store(this);
    plat::SetCurrentWinThread(this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    if (g_app.compare_exchange_strong(self, nullptr) && AfxGetThread() == this) plat::SetCurrentWinThread(nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }
int CWinApp::Run() { return CWinThread::Run(); }
BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
    if (!lpszRegistryKey || !lpszRegistryKey[0]) {
        m_strRegistryKey.Empty();
        m_pszRegistryKey = nullptr;
        return;
    }
    m_strRegistryKey = lpszRegistryKey;
    m_pszRegistryKey = m_strRegistryKey.GetString();
}

std::u16string CWinApp::SectionPath(LPCWSTR section) const {
    std::u16string p = u"Software\\" + m_strRegistryKey.Str() + u"\\" + m_strAppName.Str();
    if (section && section[0]) p += u"\\" + std::u16string(section);
    return p;
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
    if (!m_pszRegistryKey || !lpszSection || !lpszEntry) return static_cast<UINT>(nDefault);
    DWORD v = 0;
    if (plat::RegGetDword(HKEY_CURRENT_USER, SectionPath(lpszSection).c_str(), lpszEntry, &v) == ERROR_SUCCESS)
        return v;
    return static_cast<UINT>(nDefault);
}

CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault) {
    if (m_pszRegistryKey && lpszSection && lpszEntry) {
        std::u16string v;
        if (plat::RegGetString(HKEY_CURRENT_USER, SectionPath(lpszSection).c_str(), lpszEntry, &v) == ERROR_SUCCESS)
            return CString(v);
    }
    return CString(lpszDefault ? lpszDefault : u"");
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
    if (!m_pszRegistryKey || !lpszSection || !lpszSection[0] || !lpszEntry) return FALSE;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(lpszSection).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    const DWORD v = static_cast<DWORD>(nValue);
    const LONG r = RegSetValueExW(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue) {
    if (!m_pszRegistryKey || !lpszSection || !lpszSection[0]) return FALSE;
    if (!lpszEntry) {
        // The whole section goes.
        const std::u16string app = SectionPath(nullptr);
        HKEY parent = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, app.c_str(), 0, KEY_WRITE, &parent) != ERROR_SUCCESS) return FALSE;
        const LONG r = RegDeleteKeyW(parent, lpszSection);
        RegCloseKey(parent);
        return r == ERROR_SUCCESS ? TRUE : FALSE;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(lpszSection).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG r;
    if (!lpszValue) {
        r = RegDeleteValueW(key, lpszEntry);
    } else {
        const std::u16string v(lpszValue);
        r = RegSetValueExW(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                           static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
    }
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? TRUE : FALSE;
}

int CWinApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT) {
    HWND owner = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    // A box raised from a modal dialog belongs to that dialog: the box's end
    // activates its owner, and a main window behind the dialog is disabled,
    // so the dialog would take no keys until it was clicked.
    if (HWND active = ::GetActiveWindow(); active && ::IsWindowEnabled(active)) owner = active;
    return ::MessageBoxW(owner, prompt, m_pszAppName, type);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT help) {
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, help);
    return ::MessageBoxW(nullptr, text, nullptr, type);
}

int AfxMessageBox(UINT id, UINT type, UINT help) {
    const CString text = plat::LoadFrameworkString(id);
    return AfxMessageBox(text.GetString(), type, help == static_cast<UINT>(-1) ? id : help);
}

CWinApp* AfxGetApp() { return g_app.load(); }

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

namespace plat {

void SetStringResourceLoader(StringResourceLoader loader) { g_strings.store(loader); }

CString LoadFrameworkString(UINT id) {
    if (StringResourceLoader loader = g_strings.load()) return loader(id);
    return CString();
}

int RunApplication(LPCWSTR commandLine) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (commandLine) {
        static std::u16string kept;  // lives as long as the process, as the platform's does
        kept = commandLine;
        app->m_lpCmdLine = kept.data();
    }
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

}  // namespace plat
