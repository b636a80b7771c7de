// The parts of the file layer that the handle functions (File.cpp) and the
// name, folder and find functions (Folders.cpp) share: the share table of
// open files, the file handle object and the host-path helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace plat::files {

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct OpenEntry {
    DWORD access;
    DWORD share;
};

// Every open file handle of the process with its access and share mode, by
// file identity so that two names of one file conflict too.
struct ShareState {
    std::mutex lock;
    std::multimap<FileId, OpenEntry*> opens;  // guarded by lock
};

// Numbers the temporary names this process makes.
inline std::atomic<unsigned> g_tempCounter{0};

ShareState& ShareTable();
bool Conflicts(const OpenEntry& a, DWORD access, DWORD share);
// True when some handle of this process keeps the file from being deleted or
// renamed (opened without FILE_SHARE_DELETE).
bool DeleteBlocked(const struct stat& st);
bool ToHost(LPCWSTR name, std::string* host);
std::string ParentOf(const std::string& path);
bool IsDir(const std::string& path);
// ENOENT is ERROR_FILE_NOT_FOUND when the folder exists and
// ERROR_PATH_NOT_FOUND when it does not, as the platform tells them apart.
DWORD SetErrorFor(int err, const std::string& path);
bool IsReadOnlyMode(mode_t mode);
FILETIME FromTimespec(const timespec& ts);
DWORD AttributesOf(const std::string& path, const struct stat& st);
void SplitSize(uint64_t size, DWORD* high, DWORD* low);
bool FsyncDir(const std::string& dir);
// Copies contents and permission bits; the destination must not be open in
// a way that forbids writing.
bool CopyHostFile(const std::string& from, const std::string& to, bool failIfExists);

class FileObject : public KernelObject {
public:
    ~FileObject() override {
        if (registered) {
            std::lock_guard<std::mutex> guard(ShareTable().lock);
            auto range = ShareTable().opens.equal_range(id);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == &entry) {
                    ShareTable().opens.erase(it);
                    break;
                }
        }
        if (deleteOnClose) unlink(path.c_str());
        if (fd >= 0) close(fd);
    }
    const char* KindName() const override { return "File"; }

    int fd = -1;
    std::string path;
    FileId id{};
    OpenEntry entry{};
    bool registered = false;
    bool deleteOnClose = false;
    bool writeThrough = false;
};

}  // namespace plat::files
