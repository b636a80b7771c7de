// File handles on POSIX descriptors: opening, reading and writing, seeking,
// sizes, times and the atomic file write. Share modes are enforced among the
// handles of this process only; other processes are not held back (POSIX has
// no mandatory share locks). Names, folders and the find functions are in
// Folders.cpp.
#include "platform/platform.h"

#include "platform/win32/Comm.h"
#include "platform/win32/DeviceManager.h"
#include "platform/win32/FileInternal.h"
#include "platform/win32/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace plat::files {

// Built on first use, so that files opened before main find it whole.
ShareState& ShareTable() {
    static ShareState* state = new ShareState;
    return *state;
}

bool Conflicts(const OpenEntry& a, DWORD access, DWORD share) {
    bool wantRead = access & (GENERIC_READ | GENERIC_ALL);
    bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    bool hasRead = a.access & (GENERIC_READ | GENERIC_ALL);
    bool hasWrite = a.access & (GENERIC_WRITE | GENERIC_ALL);
    if (wantRead && !(a.share & FILE_SHARE_READ)) return true;
    if (wantWrite && !(a.share & FILE_SHARE_WRITE)) return true;
    if (hasRead && !(share & FILE_SHARE_READ)) return true;
    if (hasWrite && !(share & FILE_SHARE_WRITE)) return true;
    return false;
}

// True when some handle of this process keeps the file from being deleted or
// renamed (opened without FILE_SHARE_DELETE).
bool DeleteBlocked(const struct stat& st) {
    std::lock_guard<std::mutex> guard(ShareTable().lock);
    auto range = ShareTable().opens.equal_range(FileId{st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it)
        if (!(it->second->share & FILE_SHARE_DELETE)) return true;
    return false;
}

bool ToHost(LPCWSTR name, std::string* host) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return MapPath(std::u16string_view(name), host);
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT is ERROR_FILE_NOT_FOUND when the folder exists and
// ERROR_PATH_NOT_FOUND when it does not, as the platform tells them apart.
DWORD SetErrorFor(int err, const std::string& path) {
    if (err == ENOENT || err == ENOTDIR) {
        DWORD code = IsDir(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        SetLastError(code);
        return code;
    }
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
        SetLastError(ERROR_DISK_FULL);
        return ERROR_DISK_FULL;
    }
    return SetLastErrorFromErrno(err);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

FILETIME FromTimespec(const timespec& ts) { return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec); }

DWORD AttributesOf(const std::string& path, const struct stat& st) {
    DWORD attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= FILE_ATTRIBUTE_DIRECTORY;
    else
        attr |= FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) attr |= FILE_ATTRIBUTE_READONLY;
    size_t slash = path.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= FILE_ATTRIBUTE_HIDDEN;
    return attr;
}

void SplitSize(uint64_t size, DWORD* high, DWORD* low) {
    *high = static_cast<DWORD>(size >> 32);
    *low = static_cast<DWORD>(size);
}

bool WriteAll(int fd, const void* data, size_t size, size_t* done) {
    const char* p = static_cast<const char*>(data);
    *done = 0;
    while (*done < size) {
        ssize_t n = write(fd, p + *done, size - *done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        *done += static_cast<size_t>(n);
    }
    return true;
}

bool FsyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Copies contents and permission bits; the destination must not be open in
// a way that forbids writing.
bool CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
    // Opened without blocking and checked on the descriptor: a FIFO would
    // hold the caller for good and a device (a link to /dev/zero) would be
    // copied without end. The platform's file system has neither.
    int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        SetErrorFor(errno, from);
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    struct stat dst;
    // The copy replaces a link in its place rather than write through it.
    if (!failIfExists && lstat(to.c_str(), &dst) == 0 && S_ISLNK(dst.st_mode)) unlink(to.c_str());
    if (stat(to.c_str(), &dst) == 0) {
        if (failIfExists) {
            close(in);
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        if (S_ISDIR(dst.st_mode) || IsReadOnlyMode(dst.st_mode)) {
            close(in);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            close(in);
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        std::lock_guard<std::mutex> guard(ShareTable().lock);
        auto range = ShareTable().opens.equal_range(FileId{dst.st_dev, dst.st_ino});
        for (auto it = range.first; it != range.second; ++it)
            if (Conflicts(*it->second, GENERIC_WRITE, 0)) {
                close(in);
                SetLastError(ERROR_SHARING_VIOLATION);
                return false;
            }
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (failIfExists ? O_EXCL : 0);
    int out = open(to.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        close(in);
        if (err == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (err == ELOOP || err == ENXIO)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetErrorFor(err, to);
        return false;
    }
    struct stat outSt;
    if (fstat(out, &outSt) != 0 || !S_ISREG(outSt.st_mode) || ftruncate(out, 0) != 0) {
        close(in);
        close(out);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    bool ok = true;
    int err = 0;
    // No more than the file held when opened: one that grows meanwhile (a
    // log being written) is copied as it was.
    uint64_t left = static_cast<uint64_t>(st.st_size);
    while (left > 0) {
        ssize_t n = read(in, buf, static_cast<size_t>(std::min<uint64_t>(left, sizeof buf)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            err = errno;
            break;
        }
        if (n == 0) break;
        left -= static_cast<uint64_t>(n);
        size_t done;
        if (!WriteAll(out, buf, static_cast<size_t>(n), &done)) {
            ok = false;
            err = errno;
            break;
        }
    }
    if (ok) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    close(in);
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(to.c_str());
        SetErrorFor(err, to);
    }
    return ok;
}
}  // namespace plat::files

namespace plat {

using namespace files;

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDelta = 116444736000000000ull;

}  // namespace

ULONGLONG FileTimeToTicks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME TicksToFileTime(ULONGLONG ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

FILETIME UnixTimeToFileTime(int64_t seconds, long nanoseconds) {
    int64_t ticks = seconds * 10000000 + nanoseconds / 100 + static_cast<int64_t>(kEpochDelta);
    return TicksToFileTime(ticks < 0 ? 0 : static_cast<ULONGLONG>(ticks));
}

void FileTimeToUnixTime(const FILETIME& ft, int64_t* seconds, long* nanoseconds) {
    int64_t rel = static_cast<int64_t>(FileTimeToTicks(ft)) - static_cast<int64_t>(kEpochDelta);
    int64_t s = rel / 10000000;
    int64_t r = rel % 10000000;
    if (r < 0) {
        r += 10000000;
        --s;
    }
    *seconds = s;
    *nanoseconds = static_cast<long>(r * 100);
}

int FileDescriptorOf(HANDLE hFile) {
    auto f = LookupHandleAs<FileObject>(hFile);
    return f ? f->fd : -1;
}

namespace {
// Temporary files "<name>.tmp<pid>-<n>" of writers that died before their
// rename; a process that still runs may be writing its own.
void RemoveStaleTemporaries(const std::string& host) {
    const std::string dir = ParentOf(host);
    const size_t slash = host.rfind('/');
    const std::string prefix = (slash == std::string::npos ? host : host.substr(slash + 1)) + ".tmp";
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || !end || *end != '-') continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}
}  // namespace

bool WriteFileAtomic(std::u16string_view path, const void* bytes, size_t size, std::u16string_view backupPath) {
    std::string host;
    if (!MapPath(path, &host)) return false;
    std::string backup;
    if (!backupPath.empty() && !MapPath(backupPath, &backup)) return false;
    std::string dir = ParentOf(host);
    RemoveStaleTemporaries(host);
    std::string tmp = host + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter++);
    struct stat old;
    bool hadOld = stat(host.c_str(), &old) == 0;
    if (hadOld && (S_ISDIR(old.st_mode) || IsReadOnlyMode(old.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, hadOld ? (old.st_mode & 0777) : 0666);
    if (fd < 0) {
        SetErrorFor(errno, tmp);
        return false;
    }
    size_t done;
    bool ok = WriteAll(fd, bytes, size, &done) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && hadOld && !backup.empty()) {
        // The backup is a second name of the old file, so the target keeps a
        // complete file at every moment.
        unlink(backup.c_str());
        if (link(host.c_str(), backup.c_str()) != 0 && !CopyHostFile(host, backup, false)) {
            ok = false;
            err = errno;
        }
    }
    if (ok && rename(tmp.c_str(), host.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        SetErrorFor(err, host);
        return false;
    }
    FsyncDir(dir);
    return true;
}

std::FILE* OpenRegularFileForRead(const std::string& hostPath) {
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

namespace {
std::string KindCause(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}
}  // namespace

std::string NotARegularFile(const std::string& hostPath, bool missingIsFine) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) {
        if (errno == ENOENT && missingIsFine) return std::string();
        return std::strerror(errno);
    }
    return S_ISREG(st.st_mode) ? std::string() : KindCause(st.st_mode);
}

bool ReadRegularFile(const std::string& hostPath, size_t maxBytes, std::string* bytes, std::string* cause) {
    bytes->clear();
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (cause) *cause = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (cause) *cause = KindCause(st.st_mode);
        close(fd);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        if (cause) *cause = "is larger than " + std::to_string(maxBytes) + " bytes";
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // A file that grows while read is cut at the bound.
    for (;;) {
        if (done == bytes->size()) {
            if (bytes->size() >= maxBytes) break;
            bytes->resize(std::min(maxBytes, bytes->size() + 4096));
        }
        const ssize_t n = read(fd, &(*bytes)[done], bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (cause) *cause = std::strerror(errno);
            close(fd);
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    close(fd);
    return true;
}

int OpenRegularFileForWrite(const std::string& hostPath, int flags, mode_t mode, std::string* cause) {
    struct stat st;
    if ((flags & O_CREAT) && lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(hostPath.c_str());
    const int fd = open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        if (cause) *cause = errno == ELOOP ? "is a link" : errno == ENXIO ? "is a FIFO" : std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (cause) *cause = KindCause(st.st_mode);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace plat

using plat::FileObject;
using plat::LookupHandleAs;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (lpFileName && plat::IsDeviceFileName(lpFileName))
        return plat::OpenDeviceFile(lpFileName, dwDesiredAccess, dwShareMode);
    std::string host;
    if (!plat::ToHost(lpFileName, &host)) return INVALID_HANDLE_VALUE;
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
        (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool wantWrite = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    bool wantRead = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
    if (dwCreationDisposition == TRUNCATE_EXISTING && !wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    // A file opened for writing is never written through a link in its
    // place: one that would be created anyway replaces the link, any other
    // is refused.
    if (wantWrite && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (dwCreationDisposition != CREATE_NEW && dwCreationDisposition != CREATE_ALWAYS &&
            dwCreationDisposition != OPEN_ALWAYS) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (unlink(host.c_str()) != 0) {
            plat::SetErrorFor(errno, host);
            return INVALID_HANDLE_VALUE;
        }
    }
    bool existed = stat(host.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && dwCreationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && wantWrite && plat::IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    int flags = O_CLOEXEC;
    flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
    }
    if (wantWrite) flags |= O_NOFOLLOW;
    if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    // A file created read-only still gives its creator a writable handle.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    // Opened without blocking and checked on the descriptor: a FIFO or a
    // device in the place of a file (the platform's file system has neither)
    // would otherwise hold the caller for good, and a check before the open
    // could be raced.
    int fd = open(host.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (errno == ELOOP)
            SetLastError(ERROR_ACCESS_DENIED);  // a link put there meanwhile
        else if (errno == ENXIO)
            SetLastError(ERROR_ACCESS_DENIED);  // a FIFO without a reader
        else
            plat::SetErrorFor(errno, host);
        return INVALID_HANDLE_VALUE;
    }
    bool created = !existed;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->path = host;
    file->id = plat::FileId{now.st_dev, now.st_ino};
    file->entry = plat::OpenEntry{dwDesiredAccess, dwShareMode};
    file->deleteOnClose = dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
    {
        std::lock_guard<std::mutex> guard(plat::ShareTable().lock);
        auto range = plat::ShareTable().opens.equal_range(file->id);
        for (auto it = range.first; it != range.second; ++it) {
            if (plat::Conflicts(*it->second, dwDesiredAccess, dwShareMode)) {
                file->deleteOnClose = false;
                if (created) unlink(host.c_str());
                file.reset();  // closes the descriptor
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        plat::ShareTable().opens.emplace(file->id, &file->entry);
        file->registered = true;
    }
    if (existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
        if (ftruncate(fd, 0) != 0) {
            plat::SetErrorFor(errno, host);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (created && (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH)) plat::FsyncDir(plat::ParentOf(host));
    HANDLE h = plat::RegisterHandle(std::move(file));
    bool reportsExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// The file of a read or write, or none with the error set: overlapped
// transfers are not supported, and the handle must carry the access.
static std::shared_ptr<FileObject> FileForTransfer(HANDLE hFile, const void* buffer, DWORD size,
                                                   LPOVERLAPPED overlapped, DWORD access) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return nullptr;
    if (overlapped || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(f->entry.access & (access | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return f;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    if (auto device = plat::DeviceOfHandle(hFile))
        return plat::DeviceTransfer(device->Read(lpBuffer, nNumberOfBytesToRead), lpNumberOfBytesRead);
    auto f = FileForTransfer(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped, GENERIC_READ);
    if (!f) return FALSE;
    char* p = static_cast<char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = read(f->fd, p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
            plat::SetLastErrorFromErrno(errno);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    if (auto device = plat::DeviceOfHandle(hFile))
        return plat::DeviceTransfer(device->Write(lpBuffer, nNumberOfBytesToWrite), lpNumberOfBytesWritten);
    auto f = FileForTransfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, GENERIC_WRITE);
    if (!f) return FALSE;
    size_t done = 0;
    bool ok = plat::WriteAll(f->fd, lpBuffer, nNumberOfBytesToWrite, &done);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
    if (!ok) {
        plat::SetErrorFor(errno, f->path);
        return FALSE;
    }
    return TRUE;
}

namespace {
// The one seek behind both SetFilePointer forms; false with the last error set.
bool Seek(FileObject& f, int64_t distance, DWORD method, int64_t* result) {
    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = lseek(f.fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        base = fstat(f.fd, &st) == 0 ? st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (base < 0) {
        plat::SetLastErrorFromErrno(errno);
        return false;
    }
    if ((distance < 0 && base + distance < 0)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t pos = lseek(f.fd, base + distance, SEEK_SET);
    if (pos < 0) {
        plat::SetLastErrorFromErrno(errno);
        return false;
    }
    *result = pos;
    return true;
}
}  // namespace

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                   static_cast<uint32_t>(lDistanceToMove))
            : static_cast<int64_t>(lDistanceToMove);
    int64_t pos;
    if (!lpDistanceToMoveHigh) {
        // Without the high part the new position must fit in 32 bits.
        int64_t before = lseek(f->fd, 0, SEEK_CUR);
        if (!Seek(*f, distance, dwMoveMethod, &pos)) return INVALID_SET_FILE_POINTER;
        if (pos > 0xFFFFFFFE) {
            lseek(f->fd, before, SEEK_SET);
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    } else {
        if (!Seek(*f, distance, dwMoveMethod, &pos)) return INVALID_SET_FILE_POINTER;
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    }
    // A position whose low part is 0xFFFFFFFF is told from a failure by this.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(pos);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    int64_t pos;
    if (!Seek(*f, liDistanceToMove.QuadPart, dwMoveMethod, &pos)) return FALSE;
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    DWORD high, low;
    plat::SplitSize(static_cast<uint64_t>(st.st_size), &high, &low);
    if (lpFileSizeHigh) *lpFileSizeHigh = high;
    SetLastError(NO_ERROR);
    return low;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    if (!lpFileSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    if (!(f->entry.access & (GENERIC_WRITE | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) {
        plat::SetErrorFor(errno, f->path);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    if (fsync(f->fd) != 0 && errno != EINVAL) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // POSIX keeps no creation time that can be set; the change time stands in.
    if (lpCreationTime) *lpCreationTime = plat::FromTimespec(st.st_ctim);
    if (lpLastAccessTime) *lpLastAccessTime = plat::FromTimespec(st.st_atim);
    if (lpLastWriteTime) *lpLastWriteTime = plat::FromTimespec(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    int64_t s;
    long ns;
    if (lpLastAccessTime) {
        plat::FileTimeToUnixTime(*lpLastAccessTime, &s, &ns);
        ts[0].tv_sec = s;
        ts[0].tv_nsec = ns;
    }
    if (lpLastWriteTime) {
        plat::FileTimeToUnixTime(*lpLastWriteTime, &s, &ns);
        ts[1].tv_sec = s;
        ts[1].tv_nsec = ns;
    }
    if (futimens(f->fd, ts) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION info) {
    auto f = LookupHandleAs<FileObject>(hFile);
    if (!f) return FALSE;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        plat::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *info = {};
    info->dwFileAttributes = plat::AttributesOf(f->path, st);
    info->ftCreationTime = plat::FromTimespec(st.st_ctim);
    info->ftLastAccessTime = plat::FromTimespec(st.st_atim);
    info->ftLastWriteTime = plat::FromTimespec(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    plat::SplitSize(static_cast<uint64_t>(st.st_size), &info->nFileSizeHigh, &info->nFileSizeLow);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    plat::SplitSize(static_cast<uint64_t>(st.st_ino), &info->nFileIndexHigh, &info->nFileIndexLow);
    return TRUE;
}
