// The log file of one output-window page: UTF-16 little-endian text with a
// byte-order mark, lines separated by CR LF, rotated by size into numbered
// older files (System.log1 the newest older one, System.log2 the one before...).
#pragma once

#include "platform/win32/Types.h"

#include <mutex>
#include <string>

class CHistoryLogFile {
public:
    CHistoryLogFile() = default;
    ~CHistoryLogFile();
    CHistoryLogFile(const CHistoryLogFile&) = delete;
    CHistoryLogFile& operator=(const CHistoryLogFile&) = delete;

    // maxBytes: the size at which the file is rotated; maxFiles: older files
    // kept (1: the one file is emptied when full; 0: nothing is written).
    void SetLimits(DWORD maxBytes, UINT maxFiles);
    // Points the file to a (Windows) path, closing the old one; on switches
    // logging on and opens the file at once.
    void SetPath(const std::u16string& path, bool on);
    // Turns logging off and closes the file.
    void Disable();
    bool IsEnabled() const;
    std::u16string GetPath() const;

    // Appends one line. A file that could not be opened is tried again on the
    // next line; one whose folder does not exist is tried again only after
    // the folder retry time (30 s) or on a new path, so that a page without
    // its folder does not look for it on every line. Errors are not reported.
    void WriteLine(const std::u16string& line);

    // The time a missing folder is not looked for again (tests).
    static void SetMissingFolderRetryMs(DWORD ms);

private:
    void OpenLocked();
    void CloseLocked();
    void RotateLocked();
    bool WriteLocked(const void* data, DWORD bytes);

    mutable std::mutex m_lock;
    std::u16string m_path;
    HANDLE m_file = nullptr;
    DWORD m_size = 0;  // bytes in the open file, byte-order mark included
    DWORD m_maxBytes = 100 * 1024;
    UINT m_maxFiles = 10;
    bool m_enabled = false;
    bool m_folderMissing = false;  // the last open failed for want of the folder
    DWORD m_openFailedAt = 0;  // tick of that failure
};
