// The driver log file with its pass-wise overwriting, the unique default
// name, the configuration from the settings model, and the host log.
#include "platform/platform.h"

#include "driver/lib/DriverLog.h"
#include "driver/lib/DriverLibrary.h"
#include "driver/lib/Platform.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsModel.h"

namespace shmi_driver_lib {
namespace {

// Backs the two process-wide logs: a record given to the driver log has its control characters
// escaped, is mirrored to the host log when the debug window is on, and is then written to the
// file. Once the entry limit is passed, writing goes back to the start of the file. One mutex
// guards the stream, the names, the count and the clock, while the atomic switches are read
// without it. The switches and the default name must be set before the file is opened, the order
// ConfigureDriverLog keeps.
std::string HostPath(const std::string& name) { return plat::MapPath(plat::FromLatin1(name)); }

bool CanOpenForReading(const std::string& name) {
    std::string host = HostPath(name);
    if (host.empty()) return false;
    std::ifstream probe(host, std::ios::in | std::ios::binary);
    return probe.is_open();
}

}  // namespace

DriverLog& DriverLog::Instance() {
    static DriverLog log;
    return log;
}

DriverLog::~DriverLog() {
    CloseLocked();
    delete m_clock;
}

void DriverLog::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
    m_logFileEnabled = true;
    m_debugWindow = false;
    m_performancesEnabled = false;
    m_maxEntries = 10000;
    m_defaultFileName.clear();
    m_fileName.clear();
    m_entryCount = 0;
}

// Takes ownership: the clock is deleted on replacement or in the destructor, and Reset leaves it
// in place. Setting the same pointer again must not delete it, hence the comparison.
void DriverLog::SetClock(ISystem* clock) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clock != clock) delete m_clock;
    m_clock = clock;
}

// Takes m_lock, which is not recursive, so callers build the stamp into their text before Write
// locks.
std::string DriverLog::FormatTimeStamp() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::to_string(int64_t(m_clock ? m_clock->GetTime() : 0));
}

std::string PrintableText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: with a signed char, bytes from 0x80 up would compare below 0x20
    // and give negative indexes into kHex. As it is they pass unchanged, while 0x1B becomes
    // "\x1B".
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

void DriverLog::Write(const std::string& raw) {
    const std::string text = PrintableText(raw);
    // Mirrored before m_lock is taken, so the host's callback never runs under the log's mutex.
    // The second PrintableText pass in HostLog changes nothing, as escaped text holds only
    // printable characters.
    if (m_debugWindow) HostLog::Instance().Write(text);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_logFileEnabled || !m_file.is_open()) return;
    ++m_entryCount;
    // With a limit of 10000, record 10001 goes to offset 0 and counts as 1. What it does not cover
    // of the older records stays readable behind it.
    if (m_entryCount > m_maxEntries) {
        // The file is not truncated: newer records overwrite it from the start.
        m_file.seekp(0);
        m_entryCount = 1;
    }
    m_file << text;
    m_file.flush();
}

// The caller holds m_lock, except in the destructor. Clearing the stream state keeps an earlier
// failed open or write from carrying over to the next file.
void DriverLog::CloseLocked() {
    if (m_file.is_open()) m_file.close();
    m_file.clear();
}

void DriverLog::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
}

std::string DriverLog::FileName() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fileName;
}

bool DriverLog::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_file.is_open();
}

uint32_t DriverLog::EntryCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entryCount;
}

std::string DriverLog::MakeUniqueFileName(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    size_t slash = stem.rfind('\\');
    std::string folder = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    std::string candidate = name;
    // A name counts as taken when it can be opened for reading. If "C:\Logs\log.txt" and
    // "C:\Logs\log_1.txt" are there, the result is "C:\Logs\log_2.txt".
    for (unsigned n = 1; CanOpenForReading(candidate); ++n)
        candidate = folder + base + "_" + std::to_string(n) + extension;
    return candidate;
}

void DriverLog::Open(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
    m_fileName = name;
    // The name is remembered even when the file is switched off, so FileName answers although
    // nothing is open.
    if (!m_logFileEnabled) return;
    m_entryCount = 0;
    // Only a default name is made unique; a name given by the caller is used as it stands, and an
    // existing file of that name is truncated.
    if (m_fileName.empty()) {
        std::string def = m_defaultFileName;
        if (def.empty()) {
            std::string folder = plat::ProgramFolder();
            size_t cut = folder.find_last_of("\\/");
            def = (cut != std::string::npos && cut + 1 == folder.size() ? folder.substr(0, cut) : folder) + "\\log.txt";
        }
        m_fileName = MakeUniqueFileName(def);
    }
    std::string host = HostPath(m_fileName);
    if (host.empty()) return;
    // Opened without append mode, in which every write would go to the end and the seek to 0 in
    // Write would have no effect.
    m_file.open(host, std::ios::out | std::ios::trunc);
}

HostLog& HostLog::Instance() {
    static HostLog log;
    return log;
}

void HostLog::Write(const std::string& text) { DriverLibrary::Instance().LogToHost(PrintableText(text)); }

void ConfigureDriverLog(DriverSettings& settings, const std::string& defaultFileName,
                        IShmiLibConfigurator& configurator) {
    DriverLog& log = DriverLog::Instance();
    log.SetDefaultFileName(defaultFileName);
    log.SetClock(configurator.GetSystem());
    if (settings.Stations.empty()) {
        log.Open(std::string());
        return;
    }
    // The log is shared by the whole process, so the Debug keys of the other stations have no
    // effect.
    const SettingsMap& s = settings.Stations.begin()->second->Settings;
    log.SetDebugWindow(GetBoolSetting(s, "Debug.DebugWindow", false));
    log.SetLogFileEnabled(GetBoolSetting(s, "Debug.EnableLogFile", true));
    log.SetPerformancesEnabled(GetBoolSetting(s, "Debug.EnablePerformances", false));
    log.Open(GetTextSetting(s, "Debug.LogFileName", std::string()));
    log.SetMaxEntries(GetIntSetting(s, "Debug.MaxLogEntries", 10000));
}

// "C:\Proj\A\B\set.ini" gives "C:\Proj\Logs\log.txt"; "C:\A\set.ini" has too few folders and gives
// plain "log.txt". The tests for position 0 keep the "- 1" from wrapping round, which would make
// rfind search the whole text again.
std::string MakeLogFilePath(const std::string& settingsPath) {
    size_t last = settingsPath.rfind('\\');
    if (last == std::string::npos || last == 0) return "log.txt";
    size_t second = settingsPath.rfind('\\', last - 1);
    if (second == std::string::npos || second == 0) return "log.txt";
    size_t third = settingsPath.rfind('\\', second - 1);
    if (third == std::string::npos) return "log.txt";
    return settingsPath.substr(0, third + 1) + "Logs\\log.txt";
}

}  // namespace shmi_driver_lib
