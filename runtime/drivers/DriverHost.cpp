// The host callbacks of the driver interface: device-side reads and writes of
// variables on behalf of a driver, and its in-use marks.
#include "platform/platform.h"

#include "runtime/drivers/DriverHost.h"

#include "runtime/drivers/Driver.h"
#include "runtime/rtdb/Dbvarobj.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace drivers {

namespace {

std::atomic<VariableLookup> g_lookup{nullptr};

// Cookies are never reused, so a module that calls with the cookie of a
// driver that is gone finds nothing instead of another driver.
struct CookieTable {
    std::shared_mutex lock;
    std::unordered_map<DWORD, CDriver*> drivers;
    DWORD next = 1;
};

CookieTable& Cookies() {
    static CookieTable table;
    return table;
}

} // namespace

void SetVariableLookup(VariableLookup lookup) { g_lookup = lookup; }
VariableLookup GetVariableLookup() { return g_lookup.load(); }

DWORD RegisterDriverCookie(CDriver* driver) {
    CookieTable& t = Cookies();
    std::unique_lock<std::shared_mutex> write(t.lock);
    DWORD cookie = t.next++;
    t.drivers[cookie] = driver;
    return cookie;
}

void UnregisterDriverCookie(DWORD cookie) {
    CookieTable& t = Cookies();
    std::unique_lock<std::shared_mutex> write(t.lock);
    t.drivers.erase(cookie);
}

CDriver* DriverOfCookie(DWORD cookie) {
    CookieTable& t = Cookies();
    std::shared_lock<std::shared_mutex> read(t.lock);
    auto it = t.drivers.find(cookie);
    return it == t.drivers.end() ? nullptr : it->second;
}

INT HostGetValue(DWORD cookie, LPCWSTR name, VARIANT* value) {
    CDriver* driver = DriverOfCookie(cookie);
    if (!driver || !value) return 0;
    CDBVariableObj* variable = driver->FindVariable(name);
    if (!variable) return 0;
    if (!variable->GetValue(value, TRUE)) return 0;
    // Arrays and structures travel to the module as their bytes.
    if ((value->vt & VT_ARRAY) && value->vt != (VT_ARRAY | VT_UI1) && value->parray) {
        SAFEARRAY* array = value->parray;
        const ULONG size = array->rgsabound[0].cElements * array->cbElements;
        SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, size);
        if (!bytes) return 0;
        void* from = nullptr;
        void* to = nullptr;
        SafeArrayAccessData(array, &from);
        SafeArrayAccessData(bytes, &to);
        if (size) std::memcpy(to, from, size);
        SafeArrayUnaccessData(bytes);
        SafeArrayUnaccessData(array);
        VariantClear(value);
        value->vt = VT_ARRAY | VT_UI1;
        value->parray = bytes;
    }
    return 1;
}

INT HostSetValue(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality, const DATE* timeStamp) {
    CDriver* driver = DriverOfCookie(cookie);
    if (!driver) return 0;
    CDBVariableObj* variable = driver->FindVariable(name);
    if (!variable) return 0;
    VARIANT copy;
    VariantInit(&copy);
    if (value && FAILED(VariantCopy(&copy, value))) return 0;
    COleDateTime stamp;
    if (timeStamp) stamp = COleDateTime(*timeStamp);
    BOOL ok = FALSE;
    try {
        ok = variable->SetValue(&copy, driver, TRUE, quality, timeStamp ? &stamp : nullptr);
    } catch (CException* e) {
        // A module's write must not take the module down with it.
        e->Delete();
        ok = FALSE;
    }
    VariantClear(&copy);
    return ok ? 1 : 0;
}

INT HostSetInUse(DWORD cookie, LPCWSTR name, INT inUse) {
    CDriver* driver = DriverOfCookie(cookie);
    if (!driver) return 0;
    CDBVariableObj* variable = driver->FindVariable(name);
    if (!variable) return 0;
    variable->SetInUse(inUse ? TRUE : FALSE, driver, 1, nullptr, TRUE);
    return 1;
}

} // namespace drivers
