// A small communication driver for the variable database's tests: it keeps
// what the host hands it (areas, callbacks, in-use notices) and lets a test
// write and read variables through the host callbacks as a device would.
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
// One line per notice: "name=1" / "name=0"; "<null>=0" for a null name;
// dynamic hand-overs too, in the order they came.
std::vector<std::u16string> g_inUse;

} // namespace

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
                            LPCWSTR settingsFolder, INT_PTR, DriverVariableInfoCallback) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_input = inputArea;
    g_output = outputArea;
    g_inputSize = inputSize;
    g_outputSize = outputSize;
    g_folder = settingsFolder ? settingsFolder : u"";
    ++g_initCount;
    return 1;
}

SHMI_DRIVER_EXPORT INT RW() { return 0; }

SHMI_DRIVER_EXPORT INT Startup() {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_startupCount;
    g_started = true;
    return 1;
}

SHMI_DRIVER_EXPORT INT IsStarted() {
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
    std::lock_guard<std::mutex> guard(g_lock);
    g_inUse.push_back(std::u16string(name ? name : u"<null>") + (inUse ? u"=1" : u"=0"));
    return 1;
}

// Settings "W..." are WORDs, "F..." FLOATs; anything else is unknown.
SHMI_DRIVER_EXPORT INT ProbeDynamicVar(LPCWSTR settings, BYTE* type) {
    if (!settings || !type) return 0;
    if (settings[0] == u'W') *type = DRIVER_VAR_WORD;
    else if (settings[0] == u'F') *type = DRIVER_VAR_FLOAT;
    else return 0;
    return 1;
}

// Records each hand-over as "<dyn file,1>" (a list came) or "<dyn none,0>";
// the next one is refused after RtdbTestDriver_RefuseNext.
SHMI_DRIVER_EXPORT INT DynamicVariable(LPCWSTR filePath, INT connect, INT, DWORD*) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_inUse.push_back(std::u16string(u"<dyn ") + (filePath ? u"file" : u"none") + (connect ? u",1>" : u",0>"));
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
    *state = {g_input, g_output, g_inputSize, g_outputSize, g_initCount, g_startupCount, g_shutdownCount,
              g_longOperation};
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
