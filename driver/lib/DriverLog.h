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

    bool DebugWindow() const { return debugWindow_; }
    bool LogFileEnabled() const { return logFileEnabled_; }
    bool PerformancesEnabled() const { return performancesEnabled_; }
    // Event records and listings are composed only when this holds.
    bool WritesAnywhere() const { return debugWindow_ || logFileEnabled_; }
    bool WritesPerformance() const { return performancesEnabled_ && WritesAnywhere(); }

    void SetDebugWindow(bool on) { debugWindow_ = on; }
    void SetLogFileEnabled(bool on) { logFileEnabled_ = on; }
    void SetPerformancesEnabled(bool on) { performancesEnabled_ = on; }
    void SetMaxEntries(uint32_t n) { maxEntries_ = n; }
    void SetDefaultFileName(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock_);
        defaultFileName_ = name;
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
    std::atomic<bool> logFileEnabled_{true};
    std::atomic<bool> debugWindow_{false};
    std::atomic<bool> performancesEnabled_{false};
    std::atomic<uint32_t> maxEntries_{10000};
    std::string defaultFileName_;
    ISystem* clock_ = nullptr;
    std::string fileName_;
    std::ofstream file_;
    uint32_t entryCount_ = 0;
    mutable std::mutex lock_;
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
