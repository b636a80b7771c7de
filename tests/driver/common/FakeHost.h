// A stand-in for the runtime's driver host in tests: variables with types,
// sizes, values, qualities and in-use marks, structure members answered
// through "<name>#<n>", and the five callbacks over them.
#pragma once

#include "platform/platform.h"

#include "runtime/drivers/DriverInterface.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testdrv {

struct HostVariable {
    int32_t type = DRIVER_VAR_WORD;
    uint32_t size = 2;
    VARIANT value{};
    WORD quality = DRIVER_QUALITY_INITIAL;
    int inUse = -1;  // -1: never told
    int valueWrites = 0;  // set-value calls with a value
    int qualityWrites = 0;  // set-value calls with quality only
    int goodWithoutValue = 0;  // of those, the ones that said quality 192
    std::vector<std::pair<std::string, HostVariable>> members;
};

class FakeHost {
public:
    static FakeHost& Instance();
    static constexpr DWORD kCookie = 0x5EED1234;

    void Reset();
    void Add(const std::string& name, int32_t type, uint32_t size);
    void AddStructure(const std::string& name, const std::vector<std::tuple<std::string, int32_t, uint32_t>>& members,
                      uint32_t size);
    // The host changes a variable (as an operator would).
    void SetValue(const std::string& name, const VARIANT& value);
    void SetNumber(const std::string& name, double value);

    double Number(const std::string& name);
    std::u16string Text(const std::string& name);
    WORD Quality(const std::string& name);
    int InUse(const std::string& name);
    int ValueWrites(const std::string& name);
    int GoodWithoutValue(const std::string& name);
    std::vector<std::string> Logs();
    bool HasLog(const std::string& part);
    int CountLogs(const std::string& part);
    int WrongCookies();
    // Waits (generously) until the predicate holds; re-checked after every
    // callback.
    bool WaitFor(const std::function<bool()>& predicate, int timeoutMs = 20000);

    static INT LogCallback(DWORD cookie, LPCWSTR text, INT toLog, INT toPrinter);
    static INT GetValueCallback(DWORD cookie, LPCWSTR name, VARIANT* value);
    static INT SetValueCallback(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality,
                                const DATE* timeStamp);
    static INT SetInUseCallback(DWORD cookie, LPCWSTR name, INT inUse);
    static INT VariableInfoCallback(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address);

private:
    HostVariable* Find(const std::string& name);
    void Notify();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, HostVariable> m_vars;
    std::vector<std::string> m_logs;
    int m_wrongCookies = 0;
};

std::string Narrow(const char16_t* text);

}  // namespace testdrv
