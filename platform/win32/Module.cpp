// LoadLibrary and friends on dlopen. A name with a folder maps through the
// path mapping; a bare name is looked for in the program's folder, then in
// the data root, then by the system loader's own search.
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

namespace plat {
namespace {

thread_local std::string t_lastError;

struct LoadedModule {
    void* dl;
    int refs;
    std::string hostPath;
};

// Modules loaded through LoadLibraryW, by the handle we gave out; the handle
// is the dlopen handle itself, so it is unique while the module is loaded.
struct ModuleState {
    std::mutex lock;
    std::map<void*, LoadedModule> modules;  // guarded by lock
};

ModuleState& ModuleTable() {
    static ModuleState* state = new ModuleState;  // usable before main and after exit
    return *state;
}

// A system library of the platform that this process provides itself. Its
// handle is the address of its record, which lives as long as the process.
struct SystemModule {
    std::u16string fileName;  // as the first registration named it, with ".dll"
    std::map<std::string, FARPROC> exports;
};

struct SystemModules {
    std::mutex lock;
    std::map<std::u16string, SystemModule*> byKey;  // lower-case base name, guarded by lock
};

SystemModules& SystemTable() {
    static SystemModules* table = new SystemModules;  // registrations run before main
    return *table;
}

// "Coredll.dll" and "coredll" name one module.
std::u16string SystemKey(std::u16string_view name) {
    std::u16string key(name);
    if (key.size() > 4 && CompareNoCase(std::u16string_view(key).substr(key.size() - 4), u".dll") == 0)
        key.resize(key.size() - 4);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return key;
}

SystemModule* FindSystemModule(std::u16string_view name) {
    if (name.find_first_of(u"\\/:") != std::u16string_view::npos) return nullptr;
    std::lock_guard<std::mutex> guard(SystemTable().lock);
    auto it = SystemTable().byKey.find(SystemKey(name));
    return it == SystemTable().byKey.end() ? nullptr : it->second;
}

SystemModule* SystemModuleOf(HMODULE h) {
    std::lock_guard<std::mutex> guard(SystemTable().lock);
    for (auto& [key, m] : SystemTable().byKey)
        if (static_cast<void*>(m) == static_cast<void*>(h)) return m;
    return nullptr;
}

bool HasFolder(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

// ".dll" becomes ".so"; a name without an extension gets ".so", as the
// platform appends ".dll".
std::u16string SoName(std::u16string_view name) {
    std::u16string n(name);
    size_t sep = n.find_last_of(u"\\/");
    size_t dot = n.rfind(u'.');
    bool hasExt = dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep);
    if (!hasExt) return n + u".so";
    if (CompareNoCase(std::u16string_view(n).substr(dot), u".dll") == 0) return n.substr(0, dot) + u".so";
    return n;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

DWORD CopyOut(const std::u16string& text, LPWSTR buf, DWORD size) {
    if (!buf || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() >= size) {
        // Truncated and terminated, as the platform does.
        std::copy(text.begin(), text.begin() + (size - 1), buf);
        buf[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(text.begin(), text.end(), buf);
    buf[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

}  // namespace

std::string LastModuleErrorText() { return t_lastError; }

std::u16string ModulePathOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::string host = info.dli_fname;
    // The program itself is reported by the name it was started with, which
    // may be relative to a folder the process has left since; a library named
    // relatively is resolved against the present folder.
    if (host[0] != '/') {
        const std::string exe = ExePath();
        const auto base = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
        if (base(host) == base(exe)) {
            host = exe;
        } else if (char* full = realpath(host.c_str(), nullptr)) {
            host = full;
            free(full);
        }
    }
    return ToWindowsPath(host);
}

void RegisterSystemExport(std::u16string_view module, const char* name, FARPROC fn) {
    std::lock_guard<std::mutex> guard(SystemTable().lock);
    SystemModule*& m = SystemTable().byKey[SystemKey(module)];
    if (!m) {
        m = new SystemModule;
        m->fileName = SystemKey(module) + u".dll";
    }
    m->exports[name] = fn;
}

std::string ModuleHostName(std::u16string_view windowsName) {
    std::u16string so = SoName(windowsName);
    if (HasFolder(so)) return MapPath(so);
    std::string name = ToUtf8(so);
    std::string inProgram = ProgramFolder() + "/" + name;
    if (Exists(inProgram)) return inProgram;
    std::string inRoot = MapPath(u"\\" + so);
    if (!inRoot.empty() && Exists(inRoot)) return inRoot;
    return name;  // left to the system loader's search
}

}  // namespace plat

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        plat::t_lastError = "no module name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string_view name(lpLibFileName);
    if (name.size() >= 2 && (name[0] == u'\\' || name[0] == u'/') && (name[1] == u'\\' || name[1] == u'/')) {
        plat::t_lastError = "network paths are not supported";
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    if (plat::SystemModule* sys = plat::FindSystemModule(name)) {
        plat::t_lastError.clear();
        return static_cast<HMODULE>(static_cast<void*>(sys));
    }
    std::string host = plat::ModuleHostName(name);
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* msg = dlerror();
        plat::t_lastError = msg ? msg : ("cannot load " + host);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string real = host;
    link_map* lm = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name) real = lm->l_name;
    {
        std::lock_guard<std::mutex> guard(plat::ModuleTable().lock);
        auto& m = plat::ModuleTable().modules[dl];
        m.dl = dl;
        m.refs += 1;
        m.hostPath = real;
    }
    plat::t_lastError.clear();
    return static_cast<HMODULE>(dl);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    void* dl = hLibModule;
    if (plat::SystemModuleOf(hLibModule)) return TRUE;
    {
        std::lock_guard<std::mutex> guard(plat::ModuleTable().lock);
        auto it = plat::ModuleTable().modules.find(dl);
        if (it == plat::ModuleTable().modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.refs == 0) plat::ModuleTable().modules.erase(it);
    }
    // One dlclose per dlopen keeps the loader's count equal to ours.
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    void* dl = hModule;
    if (!dl) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF) {
        plat::t_lastError = "lookup by ordinal is not supported";
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (plat::SystemModule* sys = plat::SystemModuleOf(hModule)) {
        std::lock_guard<std::mutex> guard(plat::SystemTable().lock);
        auto it = sys->exports.find(lpProcName);
        if (it == sys->exports.end()) {
            plat::t_lastError = std::string("symbol not found: ") + lpProcName;
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return it->second;
    }
    {
        std::lock_guard<std::mutex> guard(plat::ModuleTable().lock);
        if (!plat::ModuleTable().modules.count(dl) && dl != GetModuleHandleW(nullptr)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    dlerror();
    void* sym = dlsym(dl, lpProcName);
    if (!sym) {
        const char* msg = dlerror();
        plat::t_lastError = msg ? msg : std::string("symbol not found: ") + lpProcName;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) {
        static void* self = dlopen(nullptr, RTLD_NOW);
        return static_cast<HMODULE>(self);
    }
    if (plat::SystemModule* sys = plat::FindSystemModule(lpModuleName))
        return static_cast<HMODULE>(static_cast<void*>(sys));
    std::string host = plat::ModuleHostName(lpModuleName);
    size_t slash = host.rfind('/');
    std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
    std::lock_guard<std::mutex> guard(plat::ModuleTable().lock);
    for (auto& [dl, m] : plat::ModuleTable().modules) {
        size_t s = m.hostPath.rfind('/');
        std::string mb = s == std::string::npos ? m.hostPath : m.hostPath.substr(s + 1);
        if (m.hostPath == host || (!plat::HasFolder(lpModuleName) && mb == base)) return static_cast<HMODULE>(dl);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string host;
    if (!hModule || hModule == GetModuleHandleW(nullptr)) {
        host = plat::ExePath();
    } else if (plat::SystemModule* sys = plat::SystemModuleOf(hModule)) {
        return plat::CopyOut(u"\\Windows\\" + sys->fileName, lpFilename, nSize);
    } else {
        std::lock_guard<std::mutex> guard(plat::ModuleTable().lock);
        auto it = plat::ModuleTable().modules.find(static_cast<void*>(hModule));
        if (it == plat::ModuleTable().modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        host = it->second.hostPath;
    }
    return plat::CopyOut(plat::ToWindowsPath(host), lpFilename, nSize);
}
