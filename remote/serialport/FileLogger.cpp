// The driver log. Lines are serialised under one lock, so they never
// interleave and one thread at a time rotates the files.
#include "platform/platform.h"

#include "remote/serialport/FileLogger.h"

#include <cstdio>
#include <iostream>

FileLogger& FileLogger::Instance() {
    static FileLogger logger;
    return logger;
}

FileLogger::~FileLogger() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& line : m_pending) WriteLine(line);
    m_pending.clear();
    if (m_stream != INVALID_HANDLE_VALUE) CloseHandle(m_stream);
}

std::u16string LogLevelName(int level) {
    switch (level) {
    case LOG_DISPLAY: return u"DISPLAY";
    case LOG_ERROR: return u"ERROR";
    case LOG_INFO: return u"INFO";
    case LOG_DEBUG: return u"DEBUG";
    default: return u"UNKNOWN";
    }
}

std::u16string FormatLogTimeStamp() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u,%u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, unsigned(GetTickCount()));
    return plat::FromUtf8(buf);
}

std::u16string FormatHexDump(const BYTE* bytes, size_t count) {
    std::string s = "(" + std::to_string(count) + ") -> ";
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x ", bytes[i]);
        s += two;
    }
    return plat::FromUtf8(s);
}

std::u16string FormatDataBytes(const BYTE* bytes, size_t count) {
    if (FileLogger::Instance().dataDumps) return FormatHexDump(bytes, count);
    return plat::FromUtf8("(" + std::to_string(count) + ") -> bytes not logged");
}

int CompareFileTimes(const FILETIME& a, const FILETIME& b) {
    if (a.dwHighDateTime != b.dwHighDateTime) return a.dwHighDateTime > b.dwHighDateTime ? 1 : -1;
    if (a.dwLowDateTime != b.dwLowDateTime) return a.dwLowDateTime > b.dwLowDateTime ? 1 : -1;
    return 0;
}

void FileLogger::Write(const std::u16string& text, int atLevel) {
    if (atLevel > level) return;
    const std::u16string line = FormatLogTimeStamp() + u";" + LogLevelName(atLevel) + u";" + text + u"\n";
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (immediate) {
        WriteLine(line);
        return;
    }
    // Held lines are a batch, not a store: at the bound they are written
    // rather than grow without end.
    m_pending.push_back(line);
    m_pendingBytes += line.size() * sizeof(char16_t);
    if (m_pending.size() >= kMaxPendingLines || m_pendingBytes >= kMaxPendingBytes) {
        for (const auto& held : m_pending) WriteLine(held);
        m_pending.clear();
        m_pendingBytes = 0;
    }
}

bool FileLogger::ParseFileIndex(const std::u16string& text, long* index) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
    long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = v * 10 + (text[i] - u'0');
    *index = negative ? -v : v;
    return true;
}

bool FileLogger::MatchesFileName(const std::u16string& name) const {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t ext = name.rfind(extension);
    if (ext == std::u16string::npos || ext + extension.size() != name.size() || ext < prefix.size()) return false;
    long index;
    return ParseFileIndex(name.substr(prefix.size()), &index) && index < long(fileCount);
}

int FileLogger::FindNewestFileIndex(const std::u16string& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FILETIME newest{0, 0};
    int found = 0;
    do {
        const std::u16string name(data.cFileName);
        long index;
        if (MatchesFileName(name) && CompareFileTimes(data.ftLastWriteTime, newest) > 0 &&
            ParseFileIndex(name.substr(prefix.size()), &index)) {
            newest = data.ftLastWriteTime;
            found = int(index);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

std::u16string FileLogger::CurrentFilePath() {
    if (!filePath.empty()) return filePath;
    std::u16string folder = directory;
    if (folder.empty()) {
        char16_t module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        folder = module;
        const size_t slash = folder.rfind(u'\\');
        folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
    }
    if (m_currentIndex == -1) m_currentIndex = FindNewestFileIndex(folder);
    return folder + u"\\" + prefix + plat::FromUtf8(std::to_string(m_currentIndex)) + extension;
}

void FileLogger::StartFile(const std::u16string& path) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    filePath = path;
    if (m_stream != INVALID_HANDLE_VALUE) CloseHandle(m_stream);
    m_stream = INVALID_HANDLE_VALUE;
    m_streamPath.clear();
}

void FileLogger::OpenStream(const std::u16string& path, bool truncate) {
    if (m_stream != INVALID_HANDLE_VALUE) CloseHandle(m_stream);
    m_stream = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_stream != INVALID_HANDLE_VALUE) SetFilePointer(m_stream, 0, nullptr, FILE_END);
    m_streamPath = path;
}

void FileLogger::WriteLine(const std::u16string& line) {
    if (consoleEcho) std::cout << plat::ToUtf8(line);
    if (!fileOutput) return;
    std::u16string path = CurrentFilePath();
    // A new file path or folder given since the last line starts that file.
    if (m_stream == INVALID_HANDLE_VALUE || path != m_streamPath) OpenStream(path, false);
    if (m_stream == INVALID_HANDLE_VALUE) return;
    if (maxSize && GetFileSize(m_stream, nullptr) != INVALID_FILE_SIZE && GetFileSize(m_stream, nullptr) > maxSize &&
        filePath.empty()) {
        m_currentIndex = int((unsigned(m_currentIndex) + 1) % (fileCount ? fileCount : 1));
        OpenStream(CurrentFilePath(), true);
        if (m_stream == INVALID_HANDLE_VALUE) return;
    } else if (maxSize && filePath.size() && GetFileSize(m_stream, nullptr) > maxSize) {
        OpenStream(path, true);  // one file: it starts again
    }
    const std::string bytes = plat::ToUtf8(line);
    DWORD written = 0;
    WriteFile(m_stream, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}
