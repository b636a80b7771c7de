// File mappings on mmap. A named paging section is a POSIX shared memory
// object; every process holding it keeps a shared flock on it, so the process
// closing the last holder can tell it is the last and removes the name, and
// a name left by a crashed process (no holder) is recognised as stale.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct Section {
    ~Section();
    int fd = -1;
    uint64_t size = 0;
    DWORD protect = PAGE_READWRITE;
    std::u16string name;
    std::string shmName;  // set for named paging sections
};

class MappingObject : public KernelObject {
public:
    const char* KindName() const override { return "FileMapping"; }
    std::shared_ptr<Section> section;
    bool writable = true;  // the access the handle was opened with
};

struct View {
    std::shared_ptr<Section> section;
    size_t length;
};

// Guards the name table and, together with the lock file, the steps that
// create, open and remove named sections.
struct MappingState {
    std::mutex sectionLock;
    std::map<std::u16string, std::weak_ptr<Section>> named;  // guarded by sectionLock
    std::mutex viewLock;
    std::map<uintptr_t, View> views;  // by start address; guarded by viewLock
};

// Built on first use, so that code running before main (and after static
// destruction) finds it whole.
MappingState& MappingTable() {
    static MappingState* state = new MappingState;
    return *state;
}

// Serialises named-section steps between processes.
class GlobalLock {
public:
    GlobalLock() {
        std::string path = "/dev/shm/shmi-sections-" + std::to_string(getuid()) + ".lock";
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~GlobalLock() {
        if (m_fd >= 0) close(m_fd);  // releases the lock
    }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;

private:
    int m_fd = -1;
};

std::string ShmNameFor(std::u16string_view name) {
    std::string out = "/shmi-" + std::to_string(getuid()) + "-";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : ToUtf8(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Section::~Section() {
    if (shmName.empty()) {
        if (fd >= 0) close(fd);
        return;
    }
    std::lock_guard<std::mutex> guard(MappingTable().sectionLock);
    GlobalLock global;
    auto it = MappingTable().named.find(name);
    if (it != MappingTable().named.end() && it->second.expired()) MappingTable().named.erase(it);
    close(fd);  // drops this process's holder lock
    int probe = shm_open(shmName.c_str(), O_RDWR, 0);
    if (probe >= 0) {
        if (flock(probe, LOCK_EX | LOCK_NB) == 0) shm_unlink(shmName.c_str());
        close(probe);
    }
}

bool ValidProtect(DWORD protect) {
    DWORD p = protect & 0xFF;
    return p == PAGE_READONLY || p == PAGE_READWRITE || p == PAGE_WRITECOPY;
}

HANDLE NewHandle(std::shared_ptr<Section> section, bool writable, DWORD lastError) {
    auto obj = std::make_shared<MappingObject>();
    obj->section = std::move(section);
    obj->writable = writable;
    HANDLE h = RegisterHandle(std::move(obj));
    SetLastError(lastError);
    return h;
}

// Opens the shared memory object of a name as a holder; -1 when there is
// none or only a stale one (which is then removed). Caller holds both locks.
int OpenHolder(const std::string& shmName) {
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: left over by a process that ended without closing.
        shm_unlink(shmName.c_str());
        close(fd);
        return -1;
    }
    flock(fd, LOCK_SH);
    return fd;
}

}  // namespace

SIZE_T ViewRegionSize(LPCVOID lpBaseAddress) {
    uintptr_t a = reinterpret_cast<uintptr_t>(lpBaseAddress);
    std::lock_guard<std::mutex> guard(MappingTable().viewLock);
    auto it = MappingTable().views.upper_bound(a);
    if (it == MappingTable().views.begin()) return 0;
    --it;
    if (a >= it->first + it->second.length) return 0;
    return it->first + it->second.length - a;
}

}  // namespace plat

using plat::Section;

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    if (!plat::ValidProtect(flProtect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD protect = flProtect & 0xFF;
    uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    std::u16string name = lpName ? std::u16string(lpName) : std::u16string();
    bool writable = protect == PAGE_READWRITE;

    std::lock_guard<std::mutex> guard(plat::MappingTable().sectionLock);
    if (!name.empty()) {
        auto it = plat::MappingTable().named.find(name);
        if (it != plat::MappingTable().named.end()) {
            if (auto existing = it->second.lock()) return plat::NewHandle(existing, writable, ERROR_ALREADY_EXISTS);
        }
    }

    auto section = std::make_shared<Section>();
    section->protect = protect;
    section->name = name;
    if (hFile != INVALID_HANDLE_VALUE) {
        int fileFd = plat::FileDescriptorOf(hFile);
        if (fileFd < 0) return nullptr;
        int mode = fcntl(fileFd, F_GETFL) & O_ACCMODE;
        if (mode == O_WRONLY || (writable && mode != O_RDWR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st;
        if (fstat(fileFd, &st) != 0) {
            plat::SetLastErrorFromErrno(errno);
            return nullptr;
        }
        uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        if (size == 0) size = fileSize;
        if (size == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        if (size > fileSize) {
            // The platform stretches the file to the section's size.
            if (!writable) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (ftruncate(fileFd, static_cast<off_t>(size)) != 0) {
                SetLastError(errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : plat::Win32ErrorFromErrno(errno));
                return nullptr;
            }
        }
        section->fd = fcntl(fileFd, F_DUPFD_CLOEXEC, 0);
        section->size = size;
    } else if (name.empty()) {
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        section->fd = memfd_create("shmi-section", MFD_CLOEXEC);
        if (section->fd < 0 || ftruncate(section->fd, static_cast<off_t>(size)) != 0) {
            plat::SetLastErrorFromErrno(errno);
            return nullptr;
        }
        section->size = size;
    } else {
        std::string shmName = plat::ShmNameFor(name);
        plat::GlobalLock global;
        int fd = plat::OpenHolder(shmName);
        if (fd >= 0) {
            struct stat st;
            fstat(fd, &st);
            section->fd = fd;
            section->size = static_cast<uint64_t>(st.st_size);
            section->shmName = shmName;
            plat::MappingTable().named[name] = section;
            return plat::NewHandle(section, writable, ERROR_ALREADY_EXISTS);
        }
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);  // nothing to open, nothing to create
            return nullptr;
        }
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastError(errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : plat::Win32ErrorFromErrno(errno));
            return nullptr;
        }
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            int err = errno;
            shm_unlink(shmName.c_str());
            close(fd);
            SetLastError(err == ENOSPC ? ERROR_NOT_ENOUGH_MEMORY : plat::Win32ErrorFromErrno(err));
            return nullptr;
        }
        flock(fd, LOCK_SH);
        section->fd = fd;
        section->size = size;
        section->shmName = shmName;
    }
    if (section->fd < 0) {
        plat::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!name.empty()) plat::MappingTable().named[name] = section;
    // The section's destructor takes plat::MappingTable().sectionLock; it cannot run here because
    // the handle keeps it alive.
    return plat::NewHandle(std::move(section), writable, ERROR_SUCCESS);
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string name(lpName);
    bool wantWrite = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    std::lock_guard<std::mutex> guard(plat::MappingTable().sectionLock);
    auto it = plat::MappingTable().named.find(name);
    if (it != plat::MappingTable().named.end()) {
        if (auto existing = it->second.lock()) {
            if (wantWrite && existing->protect != PAGE_READWRITE) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            return plat::NewHandle(existing, wantWrite, ERROR_SUCCESS);
        }
    }
    std::string shmName = plat::ShmNameFor(name);
    plat::GlobalLock global;
    int fd = plat::OpenHolder(shmName);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto section = std::make_shared<Section>();
    struct stat st;
    fstat(fd, &st);
    section->fd = fd;
    section->size = static_cast<uint64_t>(st.st_size);
    section->name = name;
    section->shmName = shmName;
    plat::MappingTable().named[name] = section;
    return plat::NewHandle(std::move(section), wantWrite, ERROR_SUCCESS);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
    auto obj = plat::LookupHandleAs<plat::MappingObject>(hFileMappingObject);
    if (!obj) return nullptr;
    const auto& section = obj->section;
    uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    if (offset % SHMI_ALLOCATION_GRANULARITY != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    bool copy = (dwDesiredAccess & FILE_MAP_COPY) && !(dwDesiredAccess & FILE_MAP_WRITE);
    bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if ((write && (!obj->writable || section->protect != PAGE_READWRITE)) ||
        (!(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (offset >= section->size) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : section->size - offset;
    if (length > section->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
    void* p = mmap(nullptr, static_cast<size_t>(length), prot, copy ? MAP_PRIVATE : MAP_SHARED, section->fd,
                   static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : plat::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(plat::MappingTable().viewLock);
    plat::MappingTable().views[reinterpret_cast<uintptr_t>(p)] = plat::View{section, static_cast<size_t>(length)};
    return p;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    plat::View view;
    {
        std::lock_guard<std::mutex> guard(plat::MappingTable().viewLock);
        auto it = plat::MappingTable().views.find(reinterpret_cast<uintptr_t>(lpBaseAddress));
        if (it == plat::MappingTable().views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        plat::MappingTable().views.erase(it);
    }
    munmap(const_cast<void*>(lpBaseAddress), view.length);
    return TRUE;  // the section goes with `view` when this was its last use
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
    uintptr_t a = reinterpret_cast<uintptr_t>(lpBaseAddress);
    std::lock_guard<std::mutex> guard(plat::MappingTable().viewLock);
    auto it = plat::MappingTable().views.upper_bound(a);
    if (it == plat::MappingTable().views.begin()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;
    uintptr_t end = it->first + it->second.length;
    if (a >= end) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = a & ~(page - 1);
    uintptr_t to = dwNumberOfBytesToFlush ? std::min<uintptr_t>(a + dwNumberOfBytesToFlush, end) : end;
    if (msync(reinterpret_cast<void*>(from), to - from, MS_SYNC) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return CreateFileW(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                       dwFlagsAndAttributes, hTemplateFile);
}
