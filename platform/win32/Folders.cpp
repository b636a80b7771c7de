// File names, folders, the find functions and temporary names on the host
// file system; the handle side is in File.cpp.
#include "platform/platform.h"

#include "platform/win32/FileInternal.h"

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
#include <map>
#include <mutex>

namespace plat {

using namespace files;

namespace {

// Holds the result of one search. FindFirstFileW reads the whole folder into it before the handle
// exists, so files created or deleted later do not disturb a search in progress.
class FindObject : public KernelObject {
public:
    const char* KindName() const override { return "Find"; }
    std::vector<WIN32_FIND_DATAW> entries;
    // Index of the entry FindNextFileW hands out next; equal to entries.size() once the search is
    // used up.
    size_t next = 0;
    // Guards next when threads share one find handle; entries no longer changes once the handle is
    // registered.
    std::mutex lock;
};

std::string Join(const std::string& dir, const std::string& name) {
    // Avoids a double slash: "/" and "a" give "/a", while "/x" and "a" give "/x/a". An empty dir
    // returns the name alone.
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// "*" and "?" matching ignoring case, with the platform's rule that "*.*"
// matches every name, including names without a dot.
bool WildMatch(std::u16string_view pat, std::u16string_view name) {
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == u'*') {
            // The star first stands for nothing; its place and the current name position are kept
            // so that a later mismatch can come back here.
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == u'?' || ToUpper(pat[p]) == ToUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes behind
            // it. With "*.txt" on "a.b.txt" the first dot matches but "t" meets "b", so the star
            // grows until it covers "a.b". Going back to the latest star is enough, which avoids
            // recursion.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    if (p == pat.size()) return true;
    // A trailing ".*" or "." also matches a name without an extension.
    std::u16string_view rest = pat.substr(p);
    // For "readme.*" on "readme" the name ends with ".*" still left of the pattern, and that
    // counts as a match.
    return rest == std::u16string_view(u".*") || rest == std::u16string_view(u".");
}

// Moves a file or folder by rename, falling back to copy and unlink across file systems. The
// checks on source and target come first, so a refused move changes nothing on disk. Returns false
// with the last error set.
bool RenameHost(const std::string& from, const std::string& to, DWORD flags) {
    struct stat st;
    // lstat, so that a symbolic link is moved itself and not judged by its target.
    if (lstat(from.c_str(), &st) != 0) {
        SetErrorFor(errno, from);
        return false;
    }
    if (DeleteBlocked(st)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    struct stat dst;
    bool exists = lstat(to.c_str(), &dst) == 0;
    // A target with the same device and inode is the source under another name, so the replacement
    // checks do not apply to it.
    if (exists && !(dst.st_dev == st.st_dev && dst.st_ino == st.st_ino)) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        // Even with MOVEFILE_REPLACE_EXISTING a folder or a read-only file is not replaced; plain
        // rename would overwrite a read-only file, since POSIX looks at the folder's permissions.
        if (S_ISDIR(dst.st_mode) || IsReadOnlyMode(dst.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (DeleteBlocked(dst)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    // RENAME_NOREPLACE makes the existence check part of the rename itself. A target that appears
    // after the lstat above yields EEXIST instead of being overwritten.
    int rc = (flags & MOVEFILE_REPLACE_EXISTING)
                 ? rename(from.c_str(), to.c_str())
                 : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        // Saved at once, because later calls may change errno.
        int err = errno;
        if (err == EEXIST) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (err != EXDEV) {
            SetErrorFor(err, to);
            return false;
        }
        // EXDEV means the two names lie on different file systems. Only non-folders are copied
        // across, and only when the caller allows it.
        if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return false;
        }
        // The third argument asks the copy to fail on an existing target, the opposite of the
        // replace flag.
        if (!CopyHostFile(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return false;
        // The copy's data is flushed before the source is unlinked; in the other order a crash
        // could lose both.
        if (flags & MOVEFILE_WRITE_THROUGH) {
            int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                fsync(fd);
                close(fd);
            }
        }
        if (unlink(from.c_str()) != 0) {
            SetErrorFor(errno, from);
            return false;
        }
    }
    // fsync on a file does not cover its name, so the folders are synced too: first the one that
    // gained the entry, then the one that lost it.
    if (flags & MOVEFILE_WRITE_THROUGH) {
        FsyncDir(ParentOf(to));
        FsyncDir(ParentOf(from));
    }
    return true;
}

// The host name of a file and its status (the link itself unless follow);
// false with the last error set when the name is bad or the file is not there.
bool StatHost(LPCWSTR name, std::string& host, struct stat& st, bool follow) {
    if (!ToHost(name, &host)) return false;
    // The two calls differ for links: a dangling link fails with stat but is found by lstat, so it
    // can still be deleted or renamed.
    if ((follow ? stat(host.c_str(), &st) : lstat(host.c_str(), &st)) != 0) {
        SetErrorFor(errno, host);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace plat

using plat::LookupHandleAs;

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st;
    // Follows links, so the attributes are those of the target, and a dangling link gives
    // INVALID_FILE_ATTRIBUTES.
    if (!plat::StatHost(lpFileName, host, st, true)) return INVALID_FILE_ATTRIBUTES;
    return plat::AttributesOf(host, st);
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS level, LPVOID lpFileInformation) {
    if (level != GetFileExInfoStandard || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    struct stat st;
    if (!plat::StatHost(lpFileName, host, st, true)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    data->dwFileAttributes = plat::AttributesOf(host, st);
    // st_ctim is the time of the last status change, so this value moves when the mode changes,
    // for instance through SetFileAttributesW.
    data->ftCreationTime = plat::FromTimespec(st.st_ctim);
    data->ftLastAccessTime = plat::FromTimespec(st.st_atim);
    data->ftLastWriteTime = plat::FromTimespec(st.st_mtim);
    // Folders report size 0, whatever the host stores for them. A file of 5 GiB, 0x140000000
    // bytes, splits into high 1 and low 0x40000000.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    plat::SplitSize(size, &data->nFileSizeHigh, &data->nFileSizeLow);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    std::string host;
    struct stat st;
    if (!plat::StatHost(lpFileName, host, st, true)) return FALSE;
    // Only the read-only bit has a POSIX counterpart; hidden follows the name
    // and archive/system/normal have no stored form.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits, 0664 becoming 0444. Clearing it gives back
    // the owner's bit alone, so 0444 becomes 0644, and a file that is already writable keeps its
    // mode.
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (plat::IsReadOnlyMode(mode))
        mode |= S_IWUSR;
    if (chmod(host.c_str(), mode) != 0) {
        plat::SetErrorFor(errno, host);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st;
    // Does not follow links: deleting a link removes the link and leaves its target.
    if (!plat::StatHost(lpFileName, host, st, false)) return FALSE;
    // unlink would remove a read-only file if its folder is writable, so the refusal has to be
    // made here. Callers clear the attribute first.
    if (S_ISDIR(st.st_mode) || plat::IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (plat::DeleteBlocked(st)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(host.c_str()) != 0) {
        plat::SetErrorFor(errno, host);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    std::string from, to;
    if (!plat::ToHost(lpExistingFileName, &from) || !plat::ToHost(lpNewFileName, &to)) return FALSE;
    {
        // The source must be readable under the share modes of open handles.
        struct stat st;
        // Looks up the open handles by device and inode, so a handle opened under another name of
        // the same file counts too. When stat fails the check is skipped and the outcome rests
        // with CopyHostFile.
        if (stat(from.c_str(), &st) == 0) {
            // Held for the scan alone; the block ends before the copy, so a long copy does not
            // hold up other users of the share table.
            std::lock_guard<std::mutex> guard(plat::ShareTable().lock);
            auto range = plat::ShareTable().opens.equal_range(plat::FileId{st.st_dev, st.st_ino});
            for (auto it = range.first; it != range.second; ++it)
                if (plat::Conflicts(*it->second, GENERIC_READ, FILE_SHARE_READ)) {
                    SetLastError(ERROR_SHARING_VIOLATION);
                    return FALSE;
                }
        }
    }
    return plat::CopyHostFile(from, to, bFailIfExists) ? TRUE : FALSE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    // Without the replace flag an existing target fails with ERROR_ALREADY_EXISTS. Files may cross
    // file systems by copying, folders may not.
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    std::string from, to;
    if (!plat::ToHost(lpExistingFileName, &from)) return FALSE;
    if (!lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);  // delete-on-reboot has no meaning here
        return FALSE;
    }
    if (!plat::ToHost(lpNewFileName, &to)) return FALSE;
    return plat::RenameHost(from, to, dwFlags) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (!plat::ToHost(lpPathName, &host)) return FALSE;
    // mkdir creates one level only, so ENOENT means a parent is missing and is reported as a path
    // error. The process umask narrows the mode.
    if (mkdir(host.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            plat::SetErrorFor(errno, host);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    std::string host;
    struct stat st;
    // Looks at the link itself, so a link to a folder is refused with ERROR_DIRECTORY.
    if (!plat::StatHost(lpPathName, host, st, false)) return FALSE;
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (rmdir(host.c_str()) != 0) {
        // POSIX lets rmdir report a folder with contents by either code.
        if (errno == ENOTEMPTY || errno == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            plat::SetErrorFor(errno, host);
        return FALSE;
    }
    return TRUE;
}

// Splits the name into folder and pattern, collects and sorts all matches, returns the first and
// registers the rest under a handle. A failed search registers nothing, so there is no handle to
// close.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string fileSpec(lpFileName);
    size_t sep = fileSpec.find_last_of(u"\\/");
    // The folder keeps its separator: "C:\Logs\*.txt" gives "C:\Logs\" and "*.txt". A name ending
    // in a separator has an empty pattern and finds nothing.
    std::u16string folder = sep == std::u16string::npos ? u"." : fileSpec.substr(0, sep + 1);
    std::u16string pattern = sep == std::u16string::npos ? fileSpec : fileSpec.substr(sep + 1);
    if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
    std::string dir;
    if (!plat::MapPath(folder, &dir)) return INVALID_HANDLE_VALUE;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        // A missing folder is a path error, unlike an existing folder without matches, which ends
        // in ERROR_FILE_NOT_FOUND below.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<plat::FindObject>();
    // As on the platform, "." and ".." are never listed.
    if (!pattern.empty()) {
        while (dirent* e = readdir(d)) {
            std::string_view raw(e->d_name);
            if (raw == "." || raw == "..") continue;
            std::u16string name = plat::FromUtf8(raw);
            // cFileName has MAX_PATH units including the terminator, so the longest name that fits
            // is MAX_PATH - 1.
            if (name.size() >= MAX_PATH) continue;  // cannot be reported whole
            if (!plat::WildMatch(pattern, name)) continue;
            std::string full = plat::Join(dir, std::string(raw));
            struct stat st;
            if (stat(full.c_str(), &st) != 0) continue;  // vanished or dangling link
            WIN32_FIND_DATAW fd{};
            fd.dwFileAttributes = plat::AttributesOf(full, st);
            fd.ftCreationTime = plat::FromTimespec(st.st_ctim);
            fd.ftLastAccessTime = plat::FromTimespec(st.st_atim);
            fd.ftLastWriteTime = plat::FromTimespec(st.st_mtim);
            plat::SplitSize(S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size), &fd.nFileSizeHigh,
                            &fd.nFileSizeLow);
            std::copy(name.begin(), name.end(), fd.cFileName);
            fd.cFileName[name.size()] = 0;
            find->entries.push_back(fd);
        }
    }
    closedir(d);
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A stable order whatever the file system returns.
    std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
        // The host may hold both "A.txt" and "a.txt", which compare equal without case; the exact
        // comparison then decides, putting "A.txt" first.
        int c = plat::CompareNoCase(a.cFileName, b.cFileName);
        return c != 0 ? c < 0 : std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
    });
    *lpFindFileData = find->entries[0];
    // Entry 0 has just been returned. No lock is needed yet, as no other thread can know the
    // handle.
    find->next = 1;
    return plat::RegisterHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    // The shared pointer keeps the search alive for this call even if another thread closes the
    // handle meanwhile.
    auto find = LookupHandleAs<plat::FindObject>(hFindFile);
    if (!find) return FALSE;
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(find->lock);
    // next is not moved at the end, so further calls keep returning ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    // The kind is checked first, so that a handle to a file or an event is refused and stays open.
    if (!LookupHandleAs<plat::FindObject>(hFindFile)) return FALSE;
    return CloseHandle(hFindFile);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    // The platform's temporary folder "\Temp\", inside the data root.
    static const char16_t kTemp[] = u"\\Temp\\";
    std::string host;
    // Creates the folder on first use; later calls meet EEXIST, which is ignored.
    if (plat::MapPath(kTemp, &host)) mkdir(host.c_str(), 0777);
    DWORD len = static_cast<DWORD>(plat::StrLen(kTemp));
    // "\Temp\" has 6 characters and needs 7 units. A length of 6 returns 7 and leaves the buffer
    // untouched; a length of 7 copies the terminator too and returns 6.
    if (!lpBuffer || nBufferLength <= len) return len + 1;
    std::copy(kTemp, kTemp + len + 1, lpBuffer);
    return len;
}

// With a nonzero uUnique it only composes the name and creates no file. With 0 it searches for a
// free number and leaves an empty file behind that reserves the name.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string dir;
    if (!plat::MapPath(lpPathName, &dir)) return 0;
    if (!plat::IsDir(dir)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string base(lpPathName);
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    // At most three characters of the prefix are used: "backup" with number 0x1A2B gives
    // "bac1A2B.tmp".
    std::u16string prefix = lpPrefixString ? std::u16string(lpPrefixString).substr(0, 3) : std::u16string();
    auto nameFor = [&](UINT n) {
        // The mask limits the number to four hex digits, so they fit with the terminator.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
        return base + prefix + plat::FromUtf8(hex) + u".tmp";
    };
    auto emit = [&](const std::u16string& name) -> bool {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        std::copy(name.begin(), name.end(), lpTempFileName);
        lpTempFileName[name.size()] = 0;
        return true;
    };
    if (uUnique != 0) return emit(nameFor(uUnique)) ? (uUnique & 0xFFFF) : 0;
    // Process id and counter spread the starting points, so that processes and successive calls
    // rarely try the same names. Uniqueness itself comes from O_EXCL below.
    UINT start = static_cast<UINT>(getpid() * 7919u + plat::g_tempCounter++ * 31u) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT n = (start + i) & 0xFFFF;
        // 0 is the failure result, so it cannot serve as a number; 65535 candidates remain.
        if (n == 0) continue;
        std::u16string name = nameFor(n);
        std::string host;
        if (!plat::MapPath(name, &host)) return 0;
        // O_EXCL makes test and creation one step: of two callers trying the same name, one gets
        // the file and the other EEXIST and moves on.
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            if (!emit(name)) {
                // The caller never learns this name, so the file just created would be left over.
                unlink(host.c_str());
                return 0;
            }
            return n;
        }
        if (errno != EEXIST) {
            plat::SetErrorFor(errno, host);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes) {
    std::string host;
    // Null stands for the root folder "\".
    if (!plat::MapPath(lpDirectoryName ? std::u16string_view(lpDirectoryName) : std::u16string_view(u"\\"), &host))
        return FALSE;
    struct statvfs vfs;
    if (statvfs(host.c_str(), &vfs) != 0) {
        plat::SetErrorFor(errno, host);
        return FALSE;
    }
    // f_bavail leaves out the blocks reserved for the superuser, which f_bfree below includes.
    // Counts are in units of f_frsize and widened before multiplying: 1000 blocks of 4096 give
    // 4096000 bytes. Each output pointer may be null.
    if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
    if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
    if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
    return TRUE;
}
