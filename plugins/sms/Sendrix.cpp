// The entry points through which the alarm dispatcher drives the plug-in,
// by plain name. Texts arrive as UTF-16 strings; the plug-in works on its own
// copies.
#include "platform/platform.h"

#include "plugins/sms/Sendrix.h"
#include "plugins/sms/ModuleApp.h"

namespace {

CString Text(LPCWSTR s) { return s ? CString(s) : CString(); }

CModuleApp& App() {
    CModuleApp& app = TheModuleApp();
    app.InitInstance();
    return app;
}

}  // namespace

extern "C" {

int TestFunc() { return 37; }

int ShowSettings() { return 0; }

DWORD GetMediaId() { return App().m_mediaId; }

INT_PTR GetModuleVersion(INT_PTR argument) { return argument; }

int ModuleLoadSettings(LPCWSTR settingsPath) { return App().LoadSettings(Text(settingsPath)); }

int SendKivMessage(LPCWSTR text, LPCWSTR countryCode, LPCWSTR prefix, LPCWSTR number, LPCWSTR) {
    return App().SendKivMessage(Text(text), Text(countryCode), Text(prefix), Text(number));
}

int SendPDUMessage(const void* block, int count, LPCWSTR countryCode, LPCWSTR prefix, LPCWSTR number, LPCWSTR) {
    return App().SendPDUMessage(static_cast<const BYTE*>(block), count, Text(countryCode), Text(prefix), Text(number));
}

int LastSendUnconfirmed() { return App().LastSendUnconfirmed() ? 1 : 0; }

int CancelSends(int cancel) {
    App().CancelSends(cancel != 0);
    return 1;
}

}  // extern "C"
