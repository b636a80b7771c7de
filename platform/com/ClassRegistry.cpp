// The class registry, per-thread COM initialisation and task memory.
#include "platform/platform.h"

#include "platform/com/ClassRegistry.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace {

struct ClassEntry {
    std::u16string progId;
    plat::ComFactory factory;
};

// lock guards classes: lookups take it shared, and registering or unregistering takes it
// exclusively.
struct Registry {
    std::shared_mutex lock;
    std::map<GUID, ClassEntry> classes;
};

Registry& TheRegistry() {
    // Built on the first call, so registering a class works even from a static initialiser that
    // runs early.
    static Registry r;
    return r;
}

struct ThreadCom {
    int count = 0;
    // Has a meaning while count is above 0; the first initialisation after a balanced shutdown
    // sets it anew.
    DWORD model = 0;
};
thread_local ThreadCom t_com;

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        // A refused call is not counted, so it must not be paired with CoUninitialize; the S_FALSE
        // below is counted and must be.
        if (t_com.model != model) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_com.count > 0) --t_com.count;
}

// malloc(0) may return null, which a caller would take for a lack of memory, so at least one byte
// is asked for.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (t_com.count == 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    plat::ComFactory factory;
    {
        Registry& r = TheRegistry();
        std::shared_lock lock(r.lock);
        const auto it = r.classes.find(rclsid);
        if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
        // Copied so that the factory stays callable once the lock is released, even if another
        // thread unregisters the class in the meantime.
        factory = it->second.factory;
    }
    // Outside the lock: a constructor may create further objects.
    return factory(riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    // A scan of the whole map, as it is keyed by class id. When two classes share a ProgID the
    // first in key order wins; lpclsid is left alone when none fits.
    for (const auto& [clsid, entry] : r.classes)
        if (!entry.progId.empty() && plat::CompareNoCase(entry.progId, lpszProgID) == 0) {
            *lpclsid = clsid;
            return S_OK;
        }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    Registry& r = TheRegistry();
    std::shared_lock lock(r.lock);
    const auto it = r.classes.find(clsid);
    if (it == r.classes.end() || it->second.progId.empty()) return REGDB_E_CLASSNOTREG;
    const std::u16string& id = it->second.progId;
    // The caller owns this copy and frees it with CoTaskMemFree. It is filled while the lock is
    // held, because id refers to a string inside the map.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((id.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(id.begin(), id.end(), out);
    out[id.size()] = 0;
    *lplpszProgID = out;
    return S_OK;
}

namespace plat {

void RegisterComClass(REFCLSID clsid, std::u16string_view progId, ComFactory factory) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    // Registering a class id again replaces its ProgID and factory.
    r.classes[clsid] = ClassEntry{std::u16string(progId), std::move(factory)};
}

void UnregisterComClass(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.lock);
    r.classes.erase(clsid);
}

int ComInitCount() { return t_com.count; }

}  // namespace plat
