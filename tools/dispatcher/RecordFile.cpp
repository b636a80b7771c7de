// The stand-in dispatcher's record file, bounded by moving the full one aside.
#include "tools/dispatcher/RecordFile.h"

#include <cerrno>
#include <cstring>

namespace dispatcher {

bool CRecordFile::Open(const std::string& path, uint64_t maxBytes) {
    Close();
    m_path = path;
    m_maxBytes = maxBytes ? maxBytes : kDefaultMaxBytes;
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file) return false;
    // "a" writes at the end; the size is where that end is now.
    std::fseek(m_file, 0, SEEK_END);
    const long at = std::ftell(m_file);
    m_size = at > 0 ? uint64_t(at) : 0;
    return true;
}

void CRecordFile::Rotate() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    const std::string aside = m_path + ".1";
    const bool moved = std::rename(m_path.c_str(), aside.c_str()) == 0;
    const int error = errno;
    m_file = std::fopen(m_path.c_str(), "a");
    if (moved && m_file) {
        m_size = 0;
        m_rotateFailureTold = false;
        return;
    }
    if (!m_rotateFailureTold) {
        std::fprintf(stderr, "Dispatcher: the full record file %s cannot be %s (%s); records go on into it\n",
                     m_path.c_str(), moved ? "begun again" : "moved aside", std::strerror(moved ? errno : error));
        m_rotateFailureTold = true;
    }
    if (m_file) {
        std::fseek(m_file, 0, SEEK_END);
        const long at = std::ftell(m_file);
        m_size = at > 0 ? uint64_t(at) : 0;
    }
}

bool CRecordFile::Write(const std::string& record) {
    const uint64_t length = record.size() + 1;
    if (!m_file) {
        // The file a failed turn left closed is tried again.
        Open(m_path, m_maxBytes);
        if (!m_file) return false;
    }
    if (m_size > 0 && m_size + length > m_maxBytes) Rotate();
    if (!m_file) return false;
    const bool written = std::fprintf(m_file, "%s\n", record.c_str()) >= 0 && std::fflush(m_file) == 0;
    if (written) m_size += length;
    return written;
}

void CRecordFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

}  // namespace dispatcher
