// Service activation over child processes and the registry's list of
// active services.
#include "platform/platform.h"

#include "platform/win32/Service.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

constexpr char16_t kActive[] = u"Drivers\\Active";

// Guards g_processes and the search for a free active entry. The helpers below take no lock
// themselves; ActivateService and DeactivateService hold it around them, and as it is not
// recursive, a helper that locked it again would hang.
std::mutex g_lock;
// The key is the process id, which is also the "Hnd" value and what ActivateService returns. The
// map owns the process handles: whoever erases an entry closes its handle first.
std::map<DWORD, HANDLE> g_processes;  // handle value -> process

// Changes ASCII letters only, so names that differ in the case of other letters stay different.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return s;
}

bool ReadString(HKEY key, const char16_t* name, std::u16string& out) {
    return plat::RegGetString(key, nullptr, name, &out) == ERROR_SUCCESS;
}

// The index name of the active entry whose "Hnd" is the handle ("" when
// none).
std::u16string FindActiveEntry(DWORD handle) {
    HKEY active = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kActive, 0, 0, &active) != ERROR_SUCCESS) return {};
    std::u16string found;
    for (DWORD i = 0;; ++i) {
        char16_t name[260];
        // Set anew each round, because the call replaces the buffer size with the length of the
        // name.
        DWORD n = 260;
        if (RegEnumKeyExW(active, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DWORD hnd = 0;
        if (plat::RegGetDword(active, name, u"Hnd", &hnd) == ERROR_SUCCESS && hnd == handle) {
            found = name;
            break;
        }
    }
    RegCloseKey(active);
    return found;
}

// Ends the entries of services of ours whose program has ended.
void ForgetEnded() {
    // Only the else branch steps forward; erase already yields the next element.
    for (auto it = g_processes.begin(); it != g_processes.end();) {
        // A zero time-out only polls, so running services cost no waiting.
        if (WaitForSingleObject(it->second, 0) == WAIT_OBJECT_0) {
            std::u16string entry = FindActiveEntry(it->first);
            if (!entry.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(kActive) + u"\\" + entry).c_str());
            CloseHandle(it->second);
            it = g_processes.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

HANDLE ActivateService(LPCWSTR devKey, DWORD) {
    if (!devKey || !*devKey) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // Comes before the search for a running instance, so a service whose program ended by itself
    // can be activated again and its number is free.
    ForgetEnded();
    std::u16string keyPath = std::u16string(u"Services\\") + devKey;
    for (const auto& [hnd, process] : g_processes) {
        std::u16string entry = FindActiveEntry(hnd);
        std::u16string key;
        HKEY k = nullptr;
        if (!entry.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kActive) + u"\\" + entry).c_str(), 0, 0,
                                            &k) == ERROR_SUCCESS) {
            bool same = ReadString(k, u"Key", key) && Upper(key) == Upper(keyPath);
            RegCloseKey(k);
            if (same) {
                SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
                return nullptr;
            }
        }
    }
    HKEY service = nullptr;
    // The registration is required even when the environment variable names the program.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, 0, &service) != ERROR_SUCCESS) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::u16string dll;
    bool hasDll = ReadString(service, u"Dll", dll);
    std::u16string prefix;
    ReadString(service, u"Prefix", prefix);
    RegCloseKey(service);

    std::u16string program;
    // The key "gps" reads SHMI_SERVICE_GPS; an empty value counts as not set.
    std::string variable = "SHMI_SERVICE_" + plat::ToUtf8(Upper(devKey));
    if (const char* p = std::getenv(variable.c_str()); p && *p) {
        program = plat::FromUtf8(p);
    } else if (hasDll) {
        program = dll;
        size_t dot = program.rfind(u'.');
        size_t slash = program.find_last_of(u"\\/");
        // Only a dot after the last slash starts an extension: "\bin\gps.dll" becomes "\bin\gps",
        // while "\a.b\gps" stays whole.
        if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) program.resize(dot);
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // CreateProcessW takes its command line as a writable buffer, so a literal will not do.
    char16_t noArguments[1] = {0};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), noArguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    DWORD handle = pi.dwProcessId;
    g_processes[handle] = pi.hProcess;

    // The first free entry of the active list.
    for (int i = 0; i < 100; ++i) {
        char16_t name[8];
        // Two digits with a leading zero: 7 gives "07", 42 gives "42".
        name[0] = char16_t(u'0' + i / 10);
        name[1] = char16_t(u'0' + i % 10);
        name[2] = 0;
        std::u16string path = std::u16string(kActive) + u"\\" + name;
        HKEY probe = nullptr;
        // Creating a key that exists would just open it and overwrite another service's values,
        // hence the probe first.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &probe) == ERROR_SUCCESS) {
            RegCloseKey(probe);
            continue;
        }
        HKEY entry = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &entry, &disposition) !=
            ERROR_SUCCESS)
            break;
        // The size is in bytes and includes the terminator: "Services\gps" has 12 units, so 26
        // bytes.
        RegSetValueExW(entry, u"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(keyPath.c_str()),
                       DWORD(2 * (keyPath.size() + 1)));
        RegSetValueExW(entry, u"Hnd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&handle), sizeof handle);
        if (!prefix.empty()) {
            // The prefix "COM" gives the device name "COM0:"; the index is the same for every
            // service.
            std::u16string device = prefix + u"0:";
            RegSetValueExW(entry, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                           DWORD(2 * (device.size() + 1)));
        }
        RegCloseKey(entry);
        break;
    }
    return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle));
}

BOOL DeactivateService(HANDLE hService) {
    DWORD handle = DWORD(reinterpret_cast<UINT_PTR>(hService));
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_processes.find(handle);
    if (it == g_processes.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0) {
        TerminateProcess(it->second, 0);
        // Termination may finish after the call returns; the limit bounds how long g_lock is held
        // here.
        WaitForSingleObject(it->second, 10000);
    }
    CloseHandle(it->second);
    g_processes.erase(it);
    // Searches by the local copy, since the iterator is invalid after the erase.
    std::u16string entry = FindActiveEntry(handle);
    if (!entry.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(kActive) + u"\\" + entry).c_str());
    return TRUE;
}
