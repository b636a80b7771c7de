// A small communication driver for the variable database's tests: it keeps
// what the host hands it (areas, callbacks, in-use notices, change notices)
// and lets a test call every host callback as a device would, and step into
// its entry points through a hook (to answer, or to throw).
#include "runtime/drivers/DriverInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
DWORD g_cookie = 0;
DriverGetValueCallback g_getValue = nullptr;
DriverSetValueCallback g_setValue = nullptr;
DriverSetInUseCallback g_setInUse = nullptr;
LPBYTE g_input = nullptr;
LPBYTE g_output = nullptr;
DWORD g_inputSize = 0, g_outputSize = 0;
std::u16string g_folder;
int g_initCount = 0, g_startupCount = 0, g_shutdownCount = 0, g_longOperation = -1;
bool g_started = false;
bool g_refuseNext = false;
DriverVariableInfoCallback g_variableInfo = nullptr;
DriverLogMessageCallback g_log = nullptr;
// Entry point name, its text argument (or null); nonzero when *answer is
// to be the entry point's answer. It may throw.
typedef INT (*RtdbTestDriverHook)(const char* entry, LPCWSTR text, INT* answer);
RtdbTestDriverHook g_hook = nullptr;
// The texts VariableChanged received, in order.
std::vector<std::string> g_changed;

bool Hooked(const char* entry, LPCWSTR text, INT* answer) {
    RtdbTestDriverHook hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_hook;
    }
    return hook && hook(entry, text, answer);
}
// One line per notice: "name=1" / "name=0"; "<null>=0" for a null name;
// dynamic hand-overs too, in the order they came.
std::vector<std::u16string> g_inUse;

}  // namespace

SHMI_DRIVER_EXPORT INT SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                       DriverSetInUseCallback setInUse) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_cookie = cookie;
    g_getValue = getValue;
    g_setValue = setValue;
    g_setInUse = setInUse;
    return 1;
}

SHMI_DRIVER_EXPORT INT Init(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR, INT_PTR,
                            LPCWSTR settingsFolder, INT_PTR, DriverVariableInfoCallback variableInfo) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_variableInfo = variableInfo;
    g_input = inputArea;
    g_output = outputArea;
    g_inputSize = inputSize;
    g_outputSize = outputSize;
    g_folder = settingsFolder ? settingsFolder : u"";
    ++g_initCount;
    return 1;
}

SHMI_DRIVER_EXPORT INT RW() {
    INT answer = 0;
    Hooked("RW", nullptr, &answer);
    return answer;
}

int g_versionCount = 0;

SHMI_DRIVER_EXPORT INT GetDriverVersion(LPWSTR buffer, INT capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_versionCount;
    const std::u16string name = u"RtdbTestDriver";
    if (!buffer || capacity <= INT(name.size())) return 0;
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    return 1 << 16;
}

SHMI_DRIVER_EXPORT int RtdbTestDriver_VersionCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_versionCount;
}

SHMI_DRIVER_EXPORT INT SetLogMessageCallback(DriverLogMessageCallback callback) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log = callback;
    return 1;
}

SHMI_DRIVER_EXPORT INT VariableChanged(LPCSTR name) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_changed.emplace_back(name ? name : "<null>");
    return 1;
}

SHMI_DRIVER_EXPORT INT Startup() {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_startupCount;
    g_started = true;
    return 1;
}

SHMI_DRIVER_EXPORT INT IsStarted() {
    INT answer = 0;
    if (Hooked("IsStarted", nullptr, &answer)) return answer;
    std::lock_guard<std::mutex> guard(g_lock);
    return g_started ? 1 : 0;
}

SHMI_DRIVER_EXPORT INT ShutDown() {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_shutdownCount;
    g_started = false;
    return 1;
}

SHMI_DRIVER_EXPORT INT LongOperation(INT flag) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_longOperation = flag;
    return 1;
}

SHMI_DRIVER_EXPORT INT VariableInUse(LPCWSTR name, INT inUse) {
    INT answer = 0;
    if (Hooked("VariableInUse", name, &answer)) return answer;
    std::lock_guard<std::mutex> guard(g_lock);
    g_inUse.push_back(std::u16string(name ? name : u"<null>") + (inUse ? u"=1" : u"=0"));
    return 1;
}

// Settings "W..." are WORDs, "F..." FLOATs; anything else is unknown.
SHMI_DRIVER_EXPORT INT ProbeDynamicVar(LPCWSTR settings, BYTE* type) {
    if (!settings || !type) return 0;
    if (settings[0] == u'W')
        *type = DRIVER_VAR_WORD;
    else if (settings[0] == u'F')
        *type = DRIVER_VAR_FLOAT;
    else
        return 0;
    return 1;
}

// Records each hand-over as "<dyn file,1>" (a list came) or "<dyn none,0>";
// the next one is refused after RtdbTestDriver_RefuseNext.
SHMI_DRIVER_EXPORT INT DynamicVariable(LPCWSTR filePath, INT connect, INT, DWORD*) {
    INT answer = 0;
    const bool hooked = Hooked("DynamicVariable", filePath, &answer);
    std::lock_guard<std::mutex> guard(g_lock);
    g_inUse.push_back(std::u16string(u"<dyn ") + (filePath ? u"file" : u"none") + (connect ? u",1>" : u",0>"));
    if (hooked) return answer;
    return g_refuseNext ? (g_refuseNext = false, 0) : 1;
}

SHMI_DRIVER_EXPORT void RtdbTestDriver_RefuseNext() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_refuseNext = true;
}

// ---- Test side.

struct RtdbTestDriverState {
    LPBYTE input;
    LPBYTE output;
    DWORD inputSize, outputSize;
    int initCount, startupCount, shutdownCount, longOperation;
};

SHMI_DRIVER_EXPORT void RtdbTestDriver_State(RtdbTestDriverState* state) {
    std::lock_guard<std::mutex> guard(g_lock);
    *state = {g_input,     g_output,       g_inputSize,     g_outputSize,
              g_initCount, g_startupCount, g_shutdownCount, g_longOperation};
}

// The in-use notices so far, joined by "|", copied into the buffer.
SHMI_DRIVER_EXPORT void RtdbTestDriver_InUseLog(char16_t* buffer, int capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::u16string all;
    for (const auto& line : g_inUse) all += (all.empty() ? u"" : u"|") + line;
    all = all.substr(0, size_t(capacity - 1));
    all.copy(buffer, all.size());
    buffer[all.size()] = 0;
}

// A device write of a 32-bit integer with good quality.
SHMI_DRIVER_EXPORT INT RtdbTestDriver_Write(LPCWSTR name, LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    WORD quality = DRIVER_QUALITY_GOOD;
    return g_setValue ? g_setValue(g_cookie, name, &v, &quality, nullptr) : 0;
}

// A device read; the value as a double for the numeric types it handles.
SHMI_DRIVER_EXPORT INT RtdbTestDriver_Read(LPCWSTR name, double* value) {
    VARIANT v{};
    if (!g_getValue || !g_getValue(g_cookie, name, &v)) return 0;
    switch (v.vt) {
    case VT_I4: *value = v.lVal; break;
    case VT_UI2: *value = v.uiVal; break;
    case VT_I2: *value = v.iVal; break;
    case VT_UI1: *value = v.bVal; break;
    case VT_R4: *value = v.fltVal; break;
    case VT_R8: *value = v.dblVal; break;
    case VT_BOOL: *value = v.boolVal ? 1 : 0; break;
    default: return 0;
    }
    return 1;
}

// The hook writes the list; it gets the output path widened.
SHMI_DRIVER_EXPORT INT CrossRefList(LPCSTR, LPCSTR outputFile) {
    std::u16string path;
    for (const char* c = outputFile; c && *c; ++c) path += char16_t(static_cast<unsigned char>(*c));
    INT answer = 0;
    Hooked("CrossRefList", path.c_str(), &answer);
    return answer;
}

SHMI_DRIVER_EXPORT void RtdbTestDriver_SetHook(RtdbTestDriverHook hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hook = hook;
}

// The change texts so far, joined by "|".
SHMI_DRIVER_EXPORT void RtdbTestDriver_ChangedLog(char* buffer, int capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::string all;
    for (const auto& line : g_changed) all += (all.empty() ? "" : "|") + line;
    all = all.substr(0, size_t(capacity - 1));
    all.copy(buffer, all.size());
    buffer[all.size()] = 0;
}

SHMI_DRIVER_EXPORT INT RtdbTestDriver_Log(LPCWSTR text, INT toHistoricalLog, INT toPrinter) {
    return g_log ? g_log(g_cookie, text, toHistoricalLog, toPrinter) : -1;
}

SHMI_DRIVER_EXPORT INT RtdbTestDriver_SetInUse(LPCWSTR name, INT inUse) {
    return g_setInUse ? g_setInUse(g_cookie, name, inUse) : -1;
}

// Only a quality, no value.
SHMI_DRIVER_EXPORT INT RtdbTestDriver_SetQuality(LPCWSTR name, WORD quality) {
    return g_setValue ? g_setValue(g_cookie, name, nullptr, &quality, nullptr) : -1;
}

SHMI_DRIVER_EXPORT INT RtdbTestDriver_Info(LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address) {
    return g_variableInfo ? g_variableInfo(g_cookie, name, type, size, address) : -1;
}
