// The stand-in dispatcher's record file: one UTF-8 line a record, written
// through at once, so that a run can be checked afterwards. It keeps the
// newest records: a file that a record would take past its bound is moved
// to "<file>.1" (the one there before goes) and a new one begins, so a
// long run holds at most twice the bound on disk (the sample's pump alarm
// alone writes about a megabyte an hour).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dispatcher {

class CRecordFile {
public:
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(4) << 20;

    CRecordFile() = default;
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;
    ~CRecordFile() { Close(); }

    // Appends to the file (made when missing); false when it cannot be
    // opened. A bound of 0 takes the default.
    bool Open(const std::string& path, uint64_t maxBytes = kDefaultMaxBytes);
    // False when the record could not be written; a failure to move the
    // full file aside or to begin the next one is said once on standard
    // error, and the next record tries again.
    bool Write(const std::string& record);
    void Close();

private:
    void Rotate();

    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_maxBytes = kDefaultMaxBytes;
    bool m_rotateFailureTold = false;
};

}  // namespace dispatcher
