// The driver log (a text file of records for commissioning, optionally
// mirrored to the host log) and the host log (the operator's messages,
// through the host's log callback). Both are process-wide.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace shmi_driver_lib {

class ISystem;
class IShmiLibConfigurator;
struct DriverSettings;

class DriverLog {
public:
    static DriverLog& Instance();

    // One record each. Records from several threads are serialised, so each
    // reaches the file whole and the entry count stays exact.
    void Write(const std::string& text);
    void WriteStream(const std::ostringstream& stream) { Write(stream.str()); }
    void Open(const std::string& name);
    void Close();
    // The clock's milliseconds in decimal; "0" before a clock is set.
    std::string FormatTimeStamp();
    // The first name of "name", "name_1", "name_2" ... (before the
    // extension) that does not exist yet.
    static std::string MakeUniqueFileName(const std::string& name);

    bool DebugWindow() const { return m_debugWindow; }
    bool LogFileEnabled() const { return m_logFileEnabled; }
    bool PerformancesEnabled() const { return m_performancesEnabled; }
    // Event records and listings are composed only when this holds.
    bool WritesAnywhere() const { return m_debugWindow || m_logFileEnabled; }
    bool WritesPerformance() const { return m_performancesEnabled && WritesAnywhere(); }

    void SetDebugWindow(bool on) { m_debugWindow = on; }
    void SetLogFileEnabled(bool on) { m_logFileEnabled = on; }
    void SetPerformancesEnabled(bool on) { m_performancesEnabled = on; }
    void SetMaxEntries(uint32_t n) { m_maxEntries = n; }
    void SetDefaultFileName(const std::string& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_defaultFileName = name;
    }
    // Takes the clock; the previous one is deleted.
    void SetClock(ISystem* clock);
    std::string FileName() const;
    bool IsOpen() const;
    uint32_t EntryCount() const;
    // Back to the construction state (tests).
    void Reset();

    ~DriverLog();

private:
    DriverLog() = default;
    void CloseLocked();

    // Set on the loading thread; read by every thread before it composes a
    // record.
    std::atomic<bool> m_logFileEnabled{true};
    std::atomic<bool> m_debugWindow{false};
    std::atomic<bool> m_performancesEnabled{false};
    std::atomic<uint32_t> m_maxEntries{10000};
    std::string m_defaultFileName;
    ISystem* m_clock = nullptr;
    std::string m_fileName;
    std::ofstream m_file;
    uint32_t m_entryCount = 0;
    mutable std::mutex m_lock;
};

// The text with every control character but tab, line feed and carriage
// return written as "\xNN": bytes that came from the wire must not make the
// log file binary or cut a host message at a NUL.
std::string PrintableText(const std::string& text);

class HostLog {
public:
    static HostLog& Instance();
    // Sends the text through the host's log callback; dropped without one.
    void Write(const std::string& text);
};

// Applies the Debug keys of the first station, the default file name and a
// clock from the configurator, and opens the file.
void ConfigureDriverLog(DriverSettings& settings, const std::string& defaultFileName,
                        IShmiLibConfigurator& configurator);
// "Logs\log.txt" two folders above the settings file's folder, or "log.txt".
std::string MakeLogFilePath(const std::string& settingsPath);

}  // namespace shmi_driver_lib
