// The communication driver interface: the entry points that a driver module
// exports and the runtime's driver host binds by name, and the five host
// callbacks that the host hands the driver together with its cookie. Both
// sides include this one header. The original interface passed every
// argument in one 32-bit word; here a word that carries a pointer or a
// callback is pointer-sized, the rest keep 32 bits.
#pragma once

#include "platform/platform.h"

// Exports of a driver module carry default visibility and C names; the
// module is otherwise built with hidden symbols.
#define SHMI_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

// Variable type codes as the host answers them through the variable-
// information callback. They are the numbers of the variable database's
// eVariableType (the driver host checks that they stay so).
enum DriverVariableType : LONG {
    DRIVER_VAR_BIT = 0,
    DRIVER_VAR_SIGNBYTE = 1,
    DRIVER_VAR_BYTE = 2,
    DRIVER_VAR_SIGNWORD = 3,
    DRIVER_VAR_WORD = 4,
    DRIVER_VAR_SIGNDWORD = 5,
    DRIVER_VAR_DWORD = 6,
    DRIVER_VAR_FLOAT = 7,
    DRIVER_VAR_DOUBLE = 8,
    DRIVER_VAR_STRING = 9,
    DRIVER_VAR_ARRAY = 10,
    DRIVER_VAR_STRUCT = 11,
};

// Modes of the variable-information callback's type argument on entry: the
// new name, or the former name, of a renamed variable.
inline constexpr LONG DRIVER_VARINFO_NEW_NAME = -1;
inline constexpr LONG DRIVER_VARINFO_FORMER_NAME = -2;

// The address the variable-information callback answers for a variable
// that has no place in the host's byte areas (the original's 0xFFFFFFFF).
inline constexpr UINT_PTR DRIVER_NO_ADDRESS = ~UINT_PTR(0);

// Capacity in characters of the name buffer that the driver hands the
// variable-information callback.
inline constexpr DWORD DRIVER_VARINFO_NAME_CAPACITY = 250;

// Capacity in characters of the buffer the host hands GetDriverVersion.
inline constexpr INT DRIVER_VERSION_CAPACITY = 260;

// The host's 16-bit quality words (the database's, checked by the driver host).
inline constexpr WORD DRIVER_QUALITY_BAD = 0;
inline constexpr WORD DRIVER_QUALITY_INITIAL = 64;
inline constexpr WORD DRIVER_QUALITY_GOOD = 192;

extern "C" {

// Host callbacks. Each takes the cookie first (the number the host passed
// to SetNewCallbacks) and answers 0 when it refused or failed.

// Logs a "Com. Driver" message to the output window, and to the historical
// log and the printer when the flags are nonzero.
typedef INT (*DriverLogMessageCallback)(DWORD cookie, LPCWSTR text, INT toHistoricalLog, INT toPrinter);
// Copies the raw value of a variable into an initialised VARIANT; arrays and
// structures arrive as one-dimensional arrays of unsigned bytes.
typedef INT (*DriverGetValueCallback)(DWORD cookie, LPCWSTR name, VARIANT* value);
// Writes a value as coming from the device. A null value applies only the
// quality and the time stamp (local time); null quality or time leave them
// to the host.
typedef INT (*DriverSetValueCallback)(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality,
                                      const DATE* timeStamp);
// Sets or clears the host's in-use mark of a variable for this driver.
typedef INT (*DriverSetInUseCallback)(DWORD cookie, LPCWSTR name, INT inUse);
// Answers the type, size in bytes and byte-area address of a variable, or of
// member n of a structure variable asked as "<name>#<n>" with type 11 and
// the buffer capacity as size (the member's name is then written into the
// buffer). On entry size holds the buffer's capacity in characters; type -1
// and -2 ask for renamed-variable names.
typedef INT (*DriverVariableInfoCallback)(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address);

// Entry points, with the name each is exported under.

typedef INT (*DriverAddDriverDiagVarProc)(LPCWSTR text);
typedef INT (*DriverChangeUpdateRateProc)(INT first, INT second);
// Both texts are 8-bit: the host hands them in its ANSI code page.
typedef INT (*DriverCrossRefListProc)(LPCSTR settingsFolder, LPCSTR outputFile);
typedef INT (*DriverDeviceReadProc)(INT unused);
// The host passes the path of its dynamic-variable file, or null; the other
// words are not read by the driver.
typedef INT (*DriverDynamicVariableProc)(LPCWSTR filePath, INT flag1, INT flag2, DWORD* value);
// The automation object of the driver (IDispatch*), or null.
typedef void* (*DriverGetDispInterfaceProc)(INT addRef);
typedef INT (*DriverGetDriverVersionProc)(LPWSTR buffer, INT capacity);
typedef INT (*DriverGetDynamicShortDescProc)(LPCWSTR dynamicSettings, LPWSTR buffer, INT capacity);
// Nonzero on success. The driver reads only the settings folder (the
// project folder with its trailing backslash) and the callback.
typedef INT (*DriverInitProc)(LPBYTE inputArea, LPBYTE outputArea, DWORD inputSize, DWORD outputSize, INT_PTR reserved1,
                              INT_PTR reserved2, LPCWSTR settingsFolder, INT_PTR reserved3,
                              DriverVariableInfoCallback variableInfo);
typedef INT (*DriverIsStartedProc)();
typedef INT (*DriverLongOperationProc)(INT longOperation);
typedef INT (*DriverProbeDynamicVarProc)(LPCWSTR dynamicAddress, BYTE* variableType);
// 0: every station communicates; 1: a station is in communication error or
// the driver is not initialised.
typedef INT (*DriverRWProc)();
typedef INT (*DriverRemoveDynSettingsProc)(LPCWSTR text);
typedef INT (*DriverSetDriverProc)(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5);
typedef INT (*DriverSetLogMessageCallbackProc)(DriverLogMessageCallback callback);
typedef INT (*DriverSetNewCallbacksProc)(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                                         DriverSetInUseCallback setInUse);
typedef INT (*DriverSetVariableDriverProc)(INT_PTR w1, INT_PTR w2, INT_PTR w3, INT_PTR w4, INT_PTR w5, INT_PTR w6);
typedef INT (*DriverShutDownProc)();
typedef INT (*DriverStartupProc)();
// Nonzero: bit writes may be sent as "%s.%d=%d". Optional; Kaldra lacks it.
typedef INT (*DriverSupportDirectBitWriteProc)();
typedef INT (*DriverUpdateVarNamesProc)();
// The name is 8-bit text in the ANSI code page.
typedef INT (*DriverVariableChangedProc)(LPCSTR name);
typedef INT (*DriverVariableInUseProc)(LPCWSTR name, INT inUse);
// Asked at unload: 0 (S_OK) lets the host free the module.
typedef HRESULT (*DriverDllCanUnloadNowProc)();

}  // extern "C"

// The names of the entry points, the one list of them: the host binds by
// these, and the build makes the modules' version scripts from them.
inline constexpr char DRIVER_EXPORT_ADDDRIVERDIAGVAR[] = "AddDriverDiagVar";
inline constexpr char DRIVER_EXPORT_CHANGEUPDATERATE[] = "ChangeUpdateRate";
inline constexpr char DRIVER_EXPORT_CROSSREFLIST[] = "CrossRefList";
inline constexpr char DRIVER_EXPORT_DEVICEREAD[] = "DeviceRead";
inline constexpr char DRIVER_EXPORT_DYNAMICVARIABLE[] = "DynamicVariable";
inline constexpr char DRIVER_EXPORT_GETDISPINTERFACE[] = "GetDispInterface";
inline constexpr char DRIVER_EXPORT_GETDRIVERVERSION[] = "GetDriverVersion";
inline constexpr char DRIVER_EXPORT_GETDYNAMICSHORTDESC[] = "GetDynamicShortDesc";
inline constexpr char DRIVER_EXPORT_INIT[] = "Init";
inline constexpr char DRIVER_EXPORT_ISSTARTED[] = "IsStarted";
inline constexpr char DRIVER_EXPORT_LONGOPERATION[] = "LongOperation";
inline constexpr char DRIVER_EXPORT_PROBEDYNAMICVAR[] = "ProbeDynamicVar";
inline constexpr char DRIVER_EXPORT_RW[] = "RW";
inline constexpr char DRIVER_EXPORT_REMOVEDYNSETTINGS[] = "RemoveDynSettings";
inline constexpr char DRIVER_EXPORT_SETDRIVER[] = "SetDriver";
inline constexpr char DRIVER_EXPORT_SETLOGMESSAGECALLBACK[] = "SetLogMessageCallback";
inline constexpr char DRIVER_EXPORT_SETNEWCALLBACKS[] = "SetNewCallbacks";
inline constexpr char DRIVER_EXPORT_SETVARIABLEDRIVER[] = "SetVariableDriver";
inline constexpr char DRIVER_EXPORT_SHUTDOWN[] = "ShutDown";
inline constexpr char DRIVER_EXPORT_STARTUP[] = "Startup";
inline constexpr char DRIVER_EXPORT_SUPPORTDIRECTBITWRITE[] = "SupportDirectBitWrite";
inline constexpr char DRIVER_EXPORT_UPDATEVARNAMES[] = "UpdateVarNames";
inline constexpr char DRIVER_EXPORT_VARIABLECHANGED[] = "VariableChanged";
inline constexpr char DRIVER_EXPORT_VARIABLEINUSE[] = "VariableInUse";
inline constexpr char DRIVER_EXPORT_DLLCANUNLOADNOW[] = "DllCanUnloadNow";
