// The driver log: time-stamped lines with a level name, filtered by a
// verbosity level, written to one file or rotated over numbered files.
#pragma once

#include "platform/platform.h"

#include <list>
#include <mutex>
#include <string>

enum LogLevel { LOG_DISPLAY = 0, LOG_ERROR = 1, LOG_INFO = 2, LOG_DEBUG = 3 };

class FileLogger {
public:
    static FileLogger& Instance();
    ~FileLogger();

    bool IsEnabled() const { return consoleEcho || debuggerEcho || fileOutput; }
    // Lines above the level are dropped.
    void Write(const std::u16string& text, int level);
    void Log(const std::u16string& text, int level) { Write(text, level); }
    // Whether a line of that level would be built at all.
    bool Wants(int atLevel) const { return IsEnabled() && level >= atLevel; }

    // Lines from now on go to this file, opened anew: a file deleted or
    // replaced since the last line is not written on unseen.
    void StartFile(const std::u16string& path);
    std::u16string CurrentFilePath();
    int FindNewestFileIndex(const std::u16string& folder);
    bool MatchesFileName(const std::u16string& name) const;
    static bool ParseFileIndex(const std::u16string& text, long* index);

    bool consoleEcho = false;
    bool debuggerEcho = false;
    bool fileOutput = true;
    bool immediate = true;
    std::u16string filePath;
    std::u16string directory;
    std::u16string prefix = u"log";
    std::u16string extension = u".txt";
    unsigned fileCount = 1;
    unsigned maxSize = 0;
    int level = LOG_INFO;
    // Data bytes in data lines; off unless set ("LogDataDumps").
    bool dataDumps = false;

private:
    FileLogger() = default;
    void WriteLine(const std::u16string& line);
    void OpenStream(const std::u16string& path, bool truncate);

    std::recursive_mutex m_lock;
    HANDLE m_stream = INVALID_HANDLE_VALUE;
    std::u16string m_streamPath;
    int m_currentIndex = -1;
    // Lines held while not immediate, written at the bound or at the end.
    static constexpr size_t kMaxPendingLines = 1000, kMaxPendingBytes = size_t(1) << 20;
    std::list<std::u16string> m_pending;
    size_t m_pendingBytes = 0;
};

std::u16string LogLevelName(int level);
std::u16string FormatLogTimeStamp();
// "(n) -> " and two lower-case hex digits and a blank per byte.
std::u16string FormatHexDump(const BYTE* bytes, size_t count);
// A data line's bytes as the log is set: the dump, or the count alone.
std::u16string FormatDataBytes(const BYTE* bytes, size_t count);
int CompareFileTimes(const FILETIME& a, const FILETIME& b);
