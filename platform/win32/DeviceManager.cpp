// The device manager's table of stream drivers. Every module of the process
// links its own copy of this layer, yet a port registered by one must open
// from all of them (the runtime, a plug-in loaded by another program), so the
// table is one record per process whose address the first copy that needs it
// leaves in the environment ("SHMI_DEVICE_TABLE", with the process id, so a
// child process that inherits the text makes its own). The record holds only
// plain data and the drivers' entry points.
#include "platform/platform.h"

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "platform/win32/SerialPort.h"
#include "platform/win32/SerialPublisher.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace plat {
namespace {

constexpr uint32_t kTableMagic = 0x53444D31;  // layout version 1
constexpr size_t kMaxDevices = 32;

using StreamCalls = StreamEntryPoints;

struct DeviceSlot {
    bool used;
    char16_t name[12];
    DWORD_PTR context;
    StreamCalls calls;
};

struct DeviceTable {
    uint32_t magic;
    pthread_mutex_t lock;
    DeviceSlot slots[kMaxDevices];
};

std::mutex g_anchorLock;
DeviceTable* g_table = nullptr;

DeviceTable& Table() {
    std::lock_guard<std::mutex> guard(g_anchorLock);
    if (g_table) return *g_table;
    const std::string pid = std::to_string(getpid());
    auto fromEnvironment = []() -> DeviceTable* {
        const char* text = std::getenv("SHMI_DEVICE_TABLE");
        unsigned long long address = 0;
        long owner = 0;
        if (!text || std::sscanf(text, "%ld:%llx", &owner, &address) != 2 || owner != long(getpid())) return nullptr;
        auto* t = reinterpret_cast<DeviceTable*>(static_cast<uintptr_t>(address));
        return t && t->magic == kTableMagic ? t : nullptr;
    };
    DeviceTable* found = fromEnvironment();
    if (!found) {
        auto* t = static_cast<DeviceTable*>(std::calloc(1, sizeof(DeviceTable)));
        t->magic = kTableMagic;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&t->lock, &attr);
        pthread_mutexattr_destroy(&attr);
        char value[64];
        std::snprintf(value, sizeof value, "%s:%llx", pid.c_str(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t)));
        setenv("SHMI_DEVICE_TABLE", value, 1);
        found = fromEnvironment();
        if (found != t) std::free(t);
    }
    g_table = found;  // lives as long as the process
    return *g_table;
}

struct TableLock {
    TableLock() { pthread_mutex_lock(&Table().lock); }
    ~TableLock() { pthread_mutex_unlock(&Table().lock); }
};

std::u16string Upper(std::u16string_view s) {
    std::u16string u(s);
    for (auto& c : u)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return u;
}

DeviceSlot* FindSlot(std::u16string_view name) {
    const std::u16string key = Upper(name);
    for (auto& s : Table().slots)
        if (s.used && key == s.name) return &s;
    return nullptr;
}

// A driver in this program shares the caller's last error; one in a module
// of its own is asked for it.
void ForwardLastError(const StreamCalls& calls) {
    const DWORD error = calls.lastError ? calls.lastError() : GetLastError();
    SetLastError(error ? error : ERROR_GEN_FAILURE);
}

// One open of a stream driver: closed when its last handle goes.
class StreamDeviceFile final : public DeviceObject {
public:
    StreamDeviceFile(const StreamCalls& calls, DWORD_PTR open) : m_calls(calls), m_open(open) {}
    ~StreamDeviceFile() override { m_calls.close(m_open); }
    DWORD Read(void* buffer, DWORD count) override {
        const DWORD n = m_calls.read(m_open, buffer, count);
        if (n == DWORD(-1)) ForwardLastError(m_calls);
        return n;
    }
    DWORD Write(const void* buffer, DWORD count) override {
        const DWORD n = m_calls.write(m_open, buffer, count);
        if (n == DWORD(-1)) ForwardLastError(m_calls);
        return n;
    }
    BOOL IoControl(DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength, PDWORD returned) override {
        const BOOL ok = m_calls.ioControl(m_open, code, in, inLength, out, outLength, returned);
        if (!ok) ForwardLastError(m_calls);
        return ok;
    }

private:
    StreamCalls m_calls;
    DWORD_PTR m_open;
};

// What ActivateDeviceEx hands back: the registration and its module.
class ActiveDevice final : public KernelObject {
public:
    const char* KindName() const override { return "ActiveDevice"; }
    std::u16string name;
    std::u16string activeKey;
    HMODULE module = nullptr;
    std::unique_ptr<SerialPublisher> publisher;
};

// Active devices of this copy by name, so that a driver activated on its
// first open stays referenced.
std::mutex g_activeLock;
std::map<std::u16string, HANDLE>& ActiveByName() {
    static auto* m = new std::map<std::u16string, HANDLE>;
    return *m;
}

template <typename T>
bool Bind(HMODULE module, const std::u16string& prefix, const char* entry, T& out) {
    const std::string name = ToUtf8(prefix) + "_" + entry;
    out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name.c_str())));
    return out != nullptr;
}

LONG ReadString(HKEY key, const char16_t* value, std::u16string* out) { return RegGetString(key, nullptr, value, out); }

std::u16string ActivateBuiltInFor(std::u16string_view name);

bool InsertSlot(const std::u16string& name, const StreamCalls& calls, DWORD_PTR context) {
    TableLock lock;
    if (name.size() >= 12 || FindSlot(name)) return false;
    for (auto& s : Table().slots)
        if (!s.used) {
            s.used = true;
            std::memset(s.name, 0, sizeof s.name);
            std::memcpy(s.name, name.c_str(), name.size() * sizeof(char16_t));
            s.context = context;
            s.calls = calls;
            return true;
        }
    return false;
}

HANDLE RegisterActive(const std::u16string& name, const std::u16string& activeKey, HMODULE module,
                      std::unique_ptr<SerialPublisher> publisher) {
    auto device = std::make_shared<ActiveDevice>();
    device->name = name;
    device->activeKey = activeKey;
    device->module = module;
    device->publisher = std::move(publisher);
    HANDLE h = RegisterHandle(device);
    std::lock_guard<std::mutex> guard(g_activeLock);
    ActiveByName()[name] = h;
    return h;
}

}  // namespace

HANDLE RegisterStreamDevice(std::u16string_view name, const StreamEntryPoints& entryPoints, DWORD_PTR context) {
    const std::u16string upper = Upper(name);
    if (!IsDeviceFileName(upper) || !entryPoints.open || !entryPoints.close || !entryPoints.read ||
        !entryPoints.write || !entryPoints.ioControl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!InsertSlot(upper, entryPoints, context)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    return RegisterActive(upper, std::u16string(), nullptr, nullptr);
}

std::shared_ptr<DeviceObject> OpenStreamDevice(std::u16string_view name, DWORD access, DWORD share) {
    StreamCalls calls{};
    DWORD_PTR context = 0;
    {
        TableLock lock;
        DeviceSlot* slot = FindSlot(name);
        if (!slot) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        calls = slot->calls;
        context = slot->context;
    }
    const DWORD_PTR open = calls.open(context, access, share);
    if (!open) {
        ForwardLastError(calls);
        return nullptr;
    }
    return std::make_shared<StreamDeviceFile>(calls, open);
}

bool IsDeviceRegistered(std::u16string_view name) {
    TableLock lock;
    return FindSlot(name) != nullptr;
}

HANDLE OpenDeviceFile(std::u16string_view name, DWORD access, DWORD share) {
    if (!IsDeviceRegistered(name)) ActivateBuiltInFor(name);
    if (IsDeviceRegistered(name)) {
        auto device = OpenStreamDevice(name, access, share);
        return device ? RegisterHandle(device) : INVALID_HANDLE_VALUE;
    }
    const std::u16string upper = Upper(name);
    if (upper.compare(0, 3, u"COM") != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto port = SerialPort::Open(SerialDevicePath(upper), access, share);
    return port ? RegisterHandle(port) : INVALID_HANDLE_VALUE;
}

namespace {

std::u16string ActivateBuiltInFor(std::u16string_view name) {
    const std::u16string upper = Upper(name);
    HKEY builtIn;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn", 0, KEY_READ, &builtIn) != ERROR_SUCCESS) return {};
    std::u16string found;
    for (DWORD i = 0;; ++i) {
        char16_t sub[256];
        DWORD length = 256;
        if (RegEnumKeyExW(builtIn, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::u16string prefix;
        DWORD index = 0;
        if (RegGetString(builtIn, sub, u"Prefix", &prefix) != ERROR_SUCCESS ||
            RegGetDword(builtIn, sub, u"Index", &index) != ERROR_SUCCESS)
            continue;
        if (Upper(prefix) + FromUtf8(std::to_string(index)) + u":" == upper) {
            found = std::u16string(u"Drivers\\BuiltIn\\") + sub;
            break;
        }
    }
    RegCloseKey(builtIn);
    if (!found.empty()) ActivateDeviceEx(found.c_str(), nullptr, 0, nullptr);
    return found;
}

}  // namespace
}  // namespace plat

HANDLE ActivateDeviceEx(LPCWSTR lpszDevKey, LPCVOID, DWORD, LPVOID lpvParam) {
    using namespace plat;
    if (!lpszDevKey || !*lpszDevKey) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, lpszDevKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::u16string dll, prefix, link;
    DWORD index = 0;
    const bool complete = ReadString(key, u"Dll", &dll) == ERROR_SUCCESS &&
                          ReadString(key, u"Prefix", &prefix) == ERROR_SUCCESS && prefix.size() == 3 &&
                          RegGetDword(key, nullptr, u"Index", &index) == ERROR_SUCCESS && index <= 9;
    ReadString(key, u"PublishLink", &link);
    RegCloseKey(key);
    if (!complete) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    prefix = Upper(prefix);
    const std::u16string name = prefix + FromUtf8(std::to_string(index)) + u":";
    if (IsDeviceRegistered(name)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module) return nullptr;
    StreamCalls calls{};
    bool bound = Bind(module, prefix, "Init", calls.init) && Bind(module, prefix, "Deinit", calls.deinit) &&
                 Bind(module, prefix, "Open", calls.open) && Bind(module, prefix, "Close", calls.close) &&
                 Bind(module, prefix, "Read", calls.read) && Bind(module, prefix, "Write", calls.write) &&
                 Bind(module, prefix, "Seek", calls.seek) && Bind(module, prefix, "IOControl", calls.ioControl);
    Bind(module, prefix, "PowerDown", calls.powerDown);
    Bind(module, prefix, "PowerUp", calls.powerUp);
    calls.lastError = reinterpret_cast<PFN_STREAM_LASTERROR>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, STREAM_DRIVER_LASTERROR_EXPORT)));
    if (!bound) {
        FreeLibrary(module);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // The active key, as the driver's Init expects to find it.
    std::u16string activeKey;
    for (unsigned n = 1; n < 100; ++n) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Drivers\\Active\\%02u", n);
        HKEY probe;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, FromUtf8(buf).c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS) {
            RegCloseKey(probe);
            continue;
        }
        activeKey = FromUtf8(buf);
        break;
    }
    HKEY active;
    if (activeKey.empty() || RegCreateKeyExW(HKEY_LOCAL_MACHINE, activeKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &active, nullptr) != ERROR_SUCCESS) {
        FreeLibrary(module);
        SetLastError(ERROR_CANTWRITE);
        return nullptr;
    }
    auto setString = [&](const char16_t* value, const std::u16string& text) {
        RegSetValueExW(active, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(char16_t)));
    };
    setString(u"Key", lpszDevKey);
    setString(u"Name", name);
    RegCloseKey(active);

    const DWORD_PTR context = calls.init(activeKey.c_str(), lpvParam);
    if (!context) {
        const DWORD error = calls.lastError ? calls.lastError() : ERROR_GEN_FAILURE;
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, activeKey.c_str());
        SetLastError(error ? error : ERROR_GEN_FAILURE);
        return nullptr;
    }
    if (!InsertSlot(name, calls, context)) {
        calls.deinit(context);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, activeKey.c_str());
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    return RegisterActive(name, activeKey, module, link.empty() ? nullptr : SerialPublisher::Start(name, ToUtf8(link)));
}

BOOL DeactivateDevice(HANDLE hDevice) {
    using namespace plat;
    auto device = LookupHandleAs<ActiveDevice>(hDevice);
    if (!device) return FALSE;
    device->publisher.reset();
    StreamCalls calls{};
    DWORD_PTR context = 0;
    {
        TableLock lock;
        DeviceSlot* slot = FindSlot(device->name);
        if (slot) {
            calls = slot->calls;
            context = slot->context;
            slot->used = false;
        }
    }
    if (calls.deinit) calls.deinit(context);
    if (!device->activeKey.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, device->activeKey.c_str());
    {
        std::lock_guard<std::mutex> guard(g_activeLock);
        ActiveByName().erase(device->name);
    }
    // Handles of the driver may outlive this call in other modules; driver
    // modules are linked to stay mapped, so this drops a reference only.
    if (device->module) FreeLibrary(device->module);
    CloseHandle(hDevice);
    return TRUE;
}
