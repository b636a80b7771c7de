// The application object: its construction, the registry key it gives the
// settings profile, and the name of its single-instance lock.
#include "platform/platform.h"

#include "runtime/app/KivXCEApp.h"

#include "runtime/foundation/SettingsProfile.h"

#include <cstdlib>

CKivXCEApp::CKivXCEApp() : CWinApp(u"SolvaneHMICE") {
    if (m_pPreviousThreadObject) plat::SetCurrentWinThread(m_pPreviousThreadObject);
}

CKivXCEApp::~CKivXCEApp() {
    if (m_hResourceLibrary) FreeLibrary(m_hResourceLibrary);
}

void CKivXCEApp::SetRegistryKey(const CString& key) {
    GetSettingsProfile().SetRegistryKey(key);
    CWinApp::SetRegistryKey(key.GetString());
}

CString DefaultInstanceMutexName() {
    const char* name = std::getenv("SHMI_INSTANCE_MUTEX");
    return name && *name ? CString(plat::FromUtf8(name)) : CString(u"Shmi_00d355443");
}

CKivXCEApp& GetKivXCEApp() {
    static CKivXCEApp app;
    return app;
}
