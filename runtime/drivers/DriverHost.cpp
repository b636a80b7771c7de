// The host callbacks of the driver interface: device-side reads and writes of
// variables on behalf of a driver, and its in-use marks.
#include "platform/platform.h"

#include "runtime/drivers/DriverHost.h"

#include "runtime/drivers/Driver.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/drivers/DriverExchange.h"
#include "runtime/drivers/ReaderSlotMutex.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/StructObj.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

// The interface repeats the database's numbers for the driver modules, which
// do not include the database; the two lists stay the same.
static_assert(DRIVER_QUALITY_GOOD == QUALITY_GOOD && DRIVER_QUALITY_BAD == QUALITY_BAD);
static_assert(
    int(DRIVER_VAR_BIT) == int(enum_VAR_TYPE_BIT) && int(DRIVER_VAR_SIGNBYTE) == int(enum_VAR_TYPE_SIGNBYTE) &&
    int(DRIVER_VAR_BYTE) == int(enum_VAR_TYPE_BYTE) && int(DRIVER_VAR_SIGNWORD) == int(enum_VAR_TYPE_SIGNWORD) &&
    int(DRIVER_VAR_WORD) == int(enum_VAR_TYPE_WORD) && int(DRIVER_VAR_SIGNDWORD) == int(enum_VAR_TYPE_SIGNDWORD) &&
    int(DRIVER_VAR_DWORD) == int(enum_VAR_TYPE_DWORD) && int(DRIVER_VAR_FLOAT) == int(enum_VAR_TYPE_FLOAT) &&
    int(DRIVER_VAR_DOUBLE) == int(enum_VAR_TYPE_DOUBLE) && int(DRIVER_VAR_STRING) == int(enum_VAR_TYPE_STRING) &&
    int(DRIVER_VAR_ARRAY) == int(enum_VAR_TYPE_ARRAY) && int(DRIVER_VAR_STRUCT) == int(enum_VAR_TYPE_STRUCT));

namespace drivers {

namespace {

std::atomic<VariableLookup> g_lookup{nullptr};

// Cookies are never reused, so a module that calls with the cookie of a
// driver that is gone finds nothing instead of another driver.
struct CookieTable {
    CReaderSlotMutex lock;
    std::unordered_map<DWORD, CDriver*> drivers;
    DWORD next = 1;
};

// Counted up by every change of the table, so a thread's last answer stays
// good while the count is the one it was read with. Outside the table: the
// check of a station's every write passes no guard of the table's first use.
std::atomic<uint64_t> g_cookieChanges{0};

CookieTable& Cookies() {
    static CookieTable table;
    return table;
}

}  // namespace

void SetVariableLookup(VariableLookup lookup) { g_lookup = lookup; }
VariableLookup GetVariableLookup() { return g_lookup.load(); }

DWORD RegisterDriverCookie(CDriver* driver) {
    CookieTable& t = Cookies();
    std::unique_lock<CReaderSlotMutex> write(t.lock);
    DWORD cookie = t.next++;
    t.drivers[cookie] = driver;
    g_cookieChanges.fetch_add(1, std::memory_order_release);
    return cookie;
}

void UnregisterDriverCookie(DWORD cookie) {
    CookieTable& t = Cookies();
    std::unique_lock<CReaderSlotMutex> write(t.lock);
    t.drivers.erase(cookie);
    g_cookieChanges.fetch_add(1, std::memory_order_release);
}

CDriver* DriverOfCookie(DWORD cookie) {
    // A station thread calls with its driver's cookie on every write: its
    // last answer is kept until the table changes.
    struct Last {
        DWORD cookie = 0;
        uint64_t changes = 0;
        CDriver* driver = nullptr;
    };
    thread_local Last last;
    if (cookie && cookie == last.cookie && g_cookieChanges.load(std::memory_order_acquire) == last.changes)
        return last.driver;
    CookieTable& t = Cookies();
    std::shared_lock<CReaderSlotMutex> read(t.lock);
    auto it = t.drivers.find(cookie);
    CDriver* driver = it == t.drivers.end() ? nullptr : it->second;
    last = Last{cookie, g_cookieChanges.load(std::memory_order_relaxed), driver};
    return driver;
}

static INT GetValueUnguarded(DWORD cookie, LPCWSTR name, VARIANT* value) {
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

static INT SetValueUnguarded(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality,
                             const DATE* timeStamp) {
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
        ok = variable->SetValueFromDevice(&copy, driver, driver->Answers(), quality, timeStamp ? &stamp : nullptr);
    } catch (CException* e) {
        // A module's write must not take the module down with it.
        e->Delete();
        ok = FALSE;
    }
    VariantClear(&copy);
    return ok ? 1 : 0;
}

static INT SetInUseUnguarded(DWORD cookie, LPCWSTR name, INT inUse) {
    CDriver* driver = DriverOfCookie(cookie);
    if (!driver) return 0;
    CDBVariableObj* variable = driver->FindVariable(name);
    if (!variable) return 0;
    variable->SetInUse(inUse ? TRUE : FALSE, driver, 1, nullptr, TRUE);
    return 1;
}

namespace {

// No exception of ours may unwind into a driver's thread: a callback that
// fails inside answers 0.
template <class F>
INT CallbackGuard(F&& body) {
    try {
        return body();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {}
    return 0;
}

// Init runs before a driver may know its cookie is in use, and a driver may
// pass none: the variable information is then answered for the driver whose
// Init runs on this thread.
thread_local CDriver* t_initialising = nullptr;

}  // namespace

void SetInitialisingDriver(CDriver* driver) { t_initialising = driver; }

INT HostGetValue(DWORD cookie, LPCWSTR name, VARIANT* value) {
    return CallbackGuard([&] { return GetValueUnguarded(cookie, name, value); });
}

INT HostSetValue(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality, const DATE* timeStamp) {
    return CallbackGuard([&] { return SetValueUnguarded(cookie, name, value, quality, timeStamp); });
}

INT HostSetInUse(DWORD cookie, LPCWSTR name, INT inUse) {
    return CallbackGuard([&] { return SetInUseUnguarded(cookie, name, inUse); });
}

INT HostVariableInfo(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address) {
    return CallbackGuard([&]() -> INT {
        if (!name || !type || !size || !address) return 0;
        CDriver* driver = DriverOfCookie(cookie);
        if (!driver) driver = t_initialising;
        if (!driver || !driver->m_pDatabase) return 0;
        CDBVariableDoc* db = driver->m_pDatabase;
        if (*type == DRIVER_VARINFO_NEW_NAME || *type == DRIVER_VARINFO_FORMER_NAME) {
            const DWORD capacity = *size;
            *size = 0;
            CString found;
            const CMapStringToString& map =
                *type == DRIVER_VARINFO_NEW_NAME ? db->RenamedVariables : db->RenamedVariablesReverse;
            // Not renamed (or renaming off): success with nothing written.
            if (!db->EnableRenamingMng || !map.Lookup(name, found)) return 1;
            if (capacity == 0) return 0;
            const DWORD length = DWORD(found.GetLength());
            // The copy always ends in a terminator inside the buffer; a cut
            // name reports its full length.
            const DWORD copied = length < capacity ? length : capacity - 1;
            std::char_traits<char16_t>::copy(name, found.GetString(), copied);
            name[copied] = 0;
            if (length >= capacity) *size = length;
            return 1;
        }
        const DWORD capacity = *size;
        const rtdb::DatabaseServices& services = rtdb::GetDatabaseServices();
        auto addressIn = [&](BYTE areaType, DWORD offset, bool shared) {
            BYTE* base = nullptr;
            UINT areaSize = 0;
            if (shared && services.GetArea && services.GetArea(db, areaType, base, areaSize) && base &&
                offset < areaSize)
                return UINT_PTR(base + offset);
            return DRIVER_NO_ADDRESS;
        };
        const std::u16string whole(name);
        const size_t hash = whole.find(u'#');
        if (hash != std::u16string::npos) {
            // "<structure>#<n>": member n (from 1) in the prototype's order.
            const std::u16string digits = whole.substr(hash + 1);
            if (digits.empty() || digits.size() > 5 || digits.find_first_not_of(u"0123456789") != std::u16string::npos)
                return 0;
            int number = 0;
            for (char16_t c : digits) number = number * 10 + (c - u'0');
            CDBVariableObj* structure = driver->FindVariable(whole.substr(0, hash).c_str());
            if (number < 1 || !structure || structure->Type != enum_VAR_TYPE_STRUCT || !structure->Defined) return 0;
            CStructObj* prototype = db->FindStructPrototype(structure->StructType);
            if (!prototype) return 0;
            POSITION at = prototype->MemberOrder.FindIndex(number - 1);
            if (!at) return 0;
            const CString memberName = prototype->MemberOrder.GetAt(at);
            CDBVariableObj* member = prototype->FindMember(memberName);
            if (!member) return 0;
            *size = db->GetVariableSize(member);
            *type = member->Type;
            *address = addressIn(structure->AreaType, member->Address, member->Shared);
            if (capacity) {
                const DWORD copied = std::min<DWORD>(DWORD(memberName.GetLength()), capacity - 1);
                std::char_traits<char16_t>::copy(name, memberName.GetString(), copied);
                name[copied] = 0;
            }
            return 1;
        }
        CDBVariableObj* variable = driver->FindVariable(name);
        if (!variable || !variable->Defined) return 0;
        *type = variable->Type;
        *size = db->GetVariableSize(variable);
        // A pointer into the database's byte area: the driver reads and
        // writes the value there itself.
        *address = addressIn(variable->AreaType, variable->Address, variable->Shared);
        return 1;
    });
}

INT HostLogMessage(DWORD cookie, LPCWSTR text, INT toHistoricalLog, INT toPrinter) {
    return CallbackGuard([&]() -> INT {
        CDriver* driver = DriverOfCookie(cookie);
        // A driver without a project of its own logs to the open project.
        CWdeDoc* project = driver ? driver->GetProjectDoc() : nullptr;
        if (!project) project = GetGlobalData().m_pDoc;
        IProjectLink* link = project ? GetProjectLink() : nullptr;
        return LogDriverMessage(link ? link->GetEventLog(project) : nullptr, GetAppRunFlags().RuntimeActive.load(),
                                text, toHistoricalLog, toPrinter);
    });
}

}  // namespace drivers
