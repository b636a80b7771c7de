// The rotating UTF-16 log file of an output-window page.
#include "platform/platform.h"

#include "runtime/shell/HistoryLogFile.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

const unsigned char kBom[2] = {0xFF, 0xFE};
const unsigned char kCrLf[4] = {0x0D, 0x00, 0x0A, 0x00};

// Atomic because the static setter writes it without holding any object's lock, while WriteLine
// reads it under its own.
std::atomic<DWORD> g_missingFolderRetryMs{30000};

std::u16string NumberedPath(const std::u16string& path, UINT n) { return plat::Format(u"%s%u", path.c_str(), n); }

}  // namespace

void CHistoryLogFile::SetMissingFolderRetryMs(DWORD ms) { g_missingFolderRetryMs = ms; }

CHistoryLogFile::~CHistoryLogFile() {
    std::lock_guard guard(m_lock);
    CloseLocked();
}

// Only stores the limits: an open file is neither closed nor rotated here, and the next WriteLine
// applies them.
void CHistoryLogFile::SetLimits(DWORD maxBytes, UINT maxFiles) {
    std::lock_guard guard(m_lock);
    m_maxBytes = maxBytes;
    m_maxFiles = maxFiles;
}

void CHistoryLogFile::SetPath(const std::u16string& path, bool on) {
    std::lock_guard guard(m_lock);
    CloseLocked();
    // The mark belongs to the old path; clearing it lets the new path be tried without the wait.
    m_folderMissing = false;
    m_path = path;
    m_enabled = on;
    if (on && m_maxFiles != 0) OpenLocked();
}

void CHistoryLogFile::Disable() {
    std::lock_guard guard(m_lock);
    m_enabled = false;
    CloseLocked();
}

bool CHistoryLogFile::IsEnabled() const {
    std::lock_guard guard(m_lock);
    return m_enabled;
}

std::u16string CHistoryLogFile::GetPath() const {
    std::lock_guard guard(m_lock);
    return m_path;
}

// The Locked methods expect the caller to hold m_lock. It is not recursive, so they must not call
// the public methods.
void CHistoryLogFile::OpenLocked() {
    if (m_path.empty()) return;
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read before any other call can replace the error code. Only a missing folder starts the
        // wait; after a sharing violation, for example, the next line tries again at once.
        m_folderMissing = GetLastError() == ERROR_PATH_NOT_FOUND;
        m_openFailedAt = GetTickCount();
        return;
    }
    m_file = h;
    m_folderMissing = false;
    // The mark is written over the first two bytes whatever the file held, so
    // a file another program truncated still reads as UTF-16.
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(m_file, kBom, sizeof kBom, &written, nullptr);
    // The position returned is the file's length, so text already there counts towards the limit
    // and new lines go after it.
    m_size = SetFilePointer(m_file, 0, nullptr, FILE_END);
    if (m_size == INVALID_SET_FILE_POINTER) m_size = GetFileSize(m_file, nullptr);
}

void CHistoryLogFile::CloseLocked() {
    if (m_file != nullptr) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
    m_size = 0;
}

bool CHistoryLogFile::WriteLocked(const void* data, DWORD bytes) {
    DWORD written = 0;
    const BOOL ok = WriteFile(m_file, data, bytes, &written, nullptr);
    m_size += written;
    return ok && written == bytes;
}

void CHistoryLogFile::WriteLine(const std::u16string& line) {
    std::lock_guard guard(m_lock);
    if (!m_enabled || m_maxFiles == 0) return;
    // The unsigned difference stays right when the tick counter wraps: a failure at 0xFFFFFF00
    // seen at 0x100 is 512 ms old.
    const bool waitForFolder = m_folderMissing && GetTickCount() - m_openFailedAt < g_missingFolderRetryMs.load();
    if (m_file == nullptr && !waitForFolder) OpenLocked();
    if (m_file == nullptr) return;
    // The separator and the line go in one write. Little-endian whatever the
    // host's order: the file format is fixed.
    const size_t lead = m_size > sizeof kBom ? sizeof kCrLf : 0;
    // A file of 2 bytes holds only the mark: "ab" adds 4 bytes and makes it 6, then "c" adds 4 + 2
    // and makes it 12.
    std::vector<unsigned char> bytes(lead + line.size() * 2);
    std::copy(kCrLf, kCrLf + lead, bytes.begin());
    for (size_t i = 0; i < line.size(); ++i) {
        bytes[lead + 2 * i] = static_cast<unsigned char>(line[i] & 0xFF);
        bytes[lead + 2 * i + 1] = static_cast<unsigned char>(line[i] >> 8);
    }
    // An empty first line gives no bytes and therefore no write. A failed or short write ends here
    // without rotation.
    if (!bytes.empty() && !WriteLocked(bytes.data(), static_cast<DWORD>(bytes.size()))) return;
    if (m_size >= m_maxBytes) RotateLocked();
}

void CHistoryLogFile::RotateLocked() {
    if (m_maxFiles > 1) {
        CloseLocked();
        DeleteFileW(NumberedPath(m_path, m_maxFiles).c_str());
        // Runs from the oldest down so that each target name is free: with 3 files, number 3 is
        // deleted, 2 becomes 3, then 1 becomes 2.
        for (UINT k = m_maxFiles; k >= 2; --k)
            MoveFileW(NumberedPath(m_path, k - 1).c_str(), NumberedPath(m_path, k).c_str());
        MoveFileW(m_path.c_str(), NumberedPath(m_path, 1).c_str());
        OpenLocked();
    } else {
        // SetEndOfFile cuts the file at the current position, so the position has to be at the
        // start first.
        SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(m_file);
        m_size = 0;
        WriteLocked(kBom, sizeof kBom);
    }
}
