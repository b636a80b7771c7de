// The utility library's file system over the platform's file API.
#include "platform/platform.h"

#include "runtime/foundation/FileSystem.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/Shortcut.h"

#include <atomic>
#include <set>
#include <vector>

namespace TrelviUtils::IO {
namespace {

// Implements file and directory operations that fall back to renaming what cannot be deleted. Such
// an item stays in its folder under a name with this prefix until PurgeMovedAside is run on that
// folder. The IFileSystem methods hold this policy and build on primitives such as DeleteFile and
// MoveFile, which WindowsFileSystem maps to the platform's file API. WindowsDirectoryIterator
// feeds the recursive copies and deletions.
const Path kAsidePrefix = u"_rm_";

// Folds ASCII letters only; other letters compare exactly in IsPathPrefix.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool StartsWith(const Path& s, const Path& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::atomic<DebugLine> g_debugLine{nullptr};

}  // namespace

void SetFileSystemDebugLog(DebugLine line) { g_debugLine = line; }

void IFileSystem::Debug(const std::u16string& line) {
    // The pointer is loaded once, so a log function reset by another thread cannot turn null
    // between the test and the call.
    if (DebugLine write = g_debugLine.load()) write(line);
}

bool IFileSystem::DeleteFileQuietly(const Path& path) {
    // The name a file was moved to is of no interest here.
    Path scratch;
    return DeleteFileOrMoveAside(scratch, path);
}

bool IFileSystem::DeleteDirectoryQuietly(const Path& path) {
    Path scratch;
    DeleteDirectoryOrMoveAside(scratch, path);
    return true;
}

bool IFileSystem::CreateShortcut(const Path& shortcut, const Path& program, const Path& arguments) {
    if (shortcut.empty() || program.empty()) return false;
    // Quotes keep a program path with blanks in one piece; a path that already starts with a quote
    // is taken as it is. The arguments follow outside the quotes.
    Path target = program.front() == u'"' ? program : u"\"" + program + u"\"";
    if (!arguments.empty()) target += u" " + arguments;
    Debug(u"Creating shortcut " + shortcut);
    return SHCreateShortcut(shortcut.c_str(), target.c_str()) != FALSE;
}

// ---- Operations of the interface itself.

bool IFileSystem::MoveFileReplacing(const Path& source, const Path& destination) {
    // MoveFileW refuses an existing destination, so its name has to be freed first.
    if (FileExists(destination)) {
        Path aside;
        DeleteFileOrMoveAside(aside, destination);
    }
    return MoveFile(source, destination);
}

// Renames within the same folder, so the item never changes volume. "x.dll" becomes "_rm_x.dll"
// or, if that name is taken, "_rm_1_x.dll", then "_rm_2_x.dll".
Path IFileSystem::MoveAside(const Path& path) {
    Path folder, name;
    GetDirectoryName(folder, path);
    GetFileName(name, path, Path());
    const Path base = folder + GetPathSeparator() + kAsidePrefix;
    Path candidate = base + name;
    for (unsigned n = 1; FileExists(candidate) || DirectoryExists(candidate); ++n)
        candidate = base + plat::FromUtf8(std::to_string(n)) + u"_" + name;
    MoveFile(path, candidate);
    return candidate;
}

// Sets out only when the file was renamed; after a real deletion it keeps its old value.
bool IFileSystem::DeleteFileOrMoveAside(Path& out, const Path& path) {
    if (DeleteFile(path)) return true;
    Path name;
    GetFileName(name, path, Path());
    // A file already set aside keeps its name, so prefixes do not pile up with each attempt.
    if (StartsWith(name, kAsidePrefix)) return true;
    out = MoveAside(path);
    return true;
}

void IFileSystem::CopyDirectory(const Path& destination, const Path& source, bool overwrite, const Path& pattern) {
    if (source.empty()) throw FileSystemException(u"Invalid source directory");
    if (destination.empty()) throw FileSystemException(u"Invalid destination directory");
    // The result is not checked because the destination may exist already.
    CreateDirectory(destination);
    std::unique_ptr<DirectoryIterator> it;
    // The pattern goes down with the recursion and filters directories too: with "*.dll" only
    // subdirectories whose own names match are entered.
    CreateDirectoryIterator(it, source, pattern);
    while (it->HasNext()) {
        const DirectoryEntry entry = it->Next();
        Path from, to;
        CombinePath(from, source, entry.Name);
        CombinePath(to, destination, entry.Name);
        if (entry.IsFile)
            CopyFileReplacing(from, to, overwrite);
        else
            CopyDirectory(to, from, overwrite, pattern);
    }
}

void IFileSystem::DeleteDirectoryOrMoveAside(Path& out, const Path& path) {
    if (path.empty()) throw FileSystemException(u"Invalid directory name");
    // out names the directory's own path unless it is moved aside below.
    out = path;
    // RemoveDirectoryW takes only empty directories. If a file inside could merely be renamed, the
    // directory is not empty and is set aside as a whole.
    DeleteDirectoryContents(path, u"*", Path());
    if (RemoveDirectory(path)) return;
    Path name;
    GetFileName(name, path, Path());
    if (!StartsWith(name, kAsidePrefix)) out = MoveAside(path);
}

// Both patterns apply to the folder's direct entries; a subdirectory that is not excluded is
// emptied without regard to them.
void IFileSystem::DeleteDirectoryContents(const Path& folder, const Path& includePattern, const Path& excludePattern) {
    if (folder.empty()) throw FileSystemException(u"Invalid directory name");
    Debug(u"Deleting directory " + folder);
    // The listing is finished before anything is deleted, since files renamed on the way could
    // otherwise turn up in the running search.
    std::vector<DirectoryEntry> listed;
    std::unique_ptr<DirectoryIterator> it;
    CreateDirectoryIterator(it, folder, includePattern);
    while (it->HasNext()) listed.push_back(it->Next());
    std::set<Path> excluded;
    CreateDirectoryIterator(it, folder, excludePattern);
    while (it->HasNext()) excluded.insert(it->Next().Name);
    for (const auto& entry : listed) {
        if (excluded.count(entry.Name)) continue;
        Path path, out;
        CombinePath(path, folder, entry.Name);
        if (entry.IsFile)
            DeleteFileOrMoveAside(out, path);
        else
            DeleteDirectoryOrMoveAside(out, path);
    }
}

// Looks only at the folder's direct entries, so it must be called for the folder in which the
// items were set aside.
void IFileSystem::PurgeMovedAside(const Path& folder) {
    if (folder.empty()) throw FileSystemException(u"Invalid directory name");
    Debug(u"Cleaning up directory " + folder);
    std::vector<DirectoryEntry> listed;
    std::unique_ptr<DirectoryIterator> it;
    CreateDirectoryIterator(it, folder, u"*");
    while (it->HasNext()) listed.push_back(it->Next());
    for (const auto& entry : listed) {
        // Anything without the prefix is left alone. A prefixed file that still cannot be deleted
        // simply stays for a later call.
        if (!StartsWith(entry.Name, kAsidePrefix)) continue;
        Path path, out;
        CombinePath(path, folder, entry.Name);
        if (entry.IsFile)
            DeleteFile(path);
        else
            DeleteDirectoryOrMoveAside(out, path);
    }
}

// ---- The platform implementation.

bool WindowsFileSystem::FileExists(const Path& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out on its own.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsFileSystem::DirectoryExists(const Path& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Reduces runs of separators to one and drops those at the end. The result is appended, so out
// should come in empty.
Path& WindowsFileSystem::NormalizePath(Path& out, const Path& path) {
    const char16_t sep = GetPathSeparator();
    Path result;
    for (char16_t c : path)
        if (c != sep || result.empty() || result.back() != sep) result += c;
    while (!result.empty() && result.back() == sep) result.pop_back();
    out += result;
    return out;
}

// Joins with exactly one separator, whichever side brings its own. out is written before second is
// read, so the two must not be the same object.
Path& WindowsFileSystem::CombinePath(Path& out, const Path& first, const Path& second) {
    const char16_t sep = GetPathSeparator();
    out = first;
    if (!out.empty() && out.back() != sep) out += sep;
    size_t skip = 0;
    while (skip < second.size() && second[skip] == sep) ++skip;
    out.append(second, skip, Path::npos);
    return out;
}

// Leaves out untouched when the path has no separator.
Path& WindowsFileSystem::GetDirectoryName(Path& out, const Path& path) {
    const size_t last = path.rfind(GetPathSeparator());
    if (last != Path::npos) out = path.substr(0, last);
    return out;
}

Path& WindowsFileSystem::GetFileName(Path& out, const Path& path, const Path& extension) {
    const size_t last = path.rfind(GetPathSeparator());
    out = last == Path::npos ? path : path.substr(last + 1);
    // The extension is compared with case and includes its dot: "a.txt" with ".txt" gives "a",
    // while "a.TXT" stays whole.
    if (!extension.empty() && out.size() >= extension.size() &&
        out.compare(out.size() - extension.size(), extension.size(), extension) == 0)
        out.resize(out.size() - extension.size());
    return out;
}

Path& WindowsFileSystem::ToNativeSeparators(Path& out, const Path& path) {
    out = path;
    for (auto& c : out)
        if (c == u'/') c = GetPathSeparator();
    return out;
}

bool WindowsFileSystem::CreateDirectory(const Path& path) { return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

// Creates the missing levels from the top down: for a, b and c nested in that order it tries a,
// then b in it, then c. The result tells whether the last level tried was created, so it is false
// when the whole path was there already.
bool WindowsFileSystem::CreateDirectories(const Path& path) {
    bool result = false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != GetPathSeparator()) continue;
        const Path prefix = path.substr(0, i);
        if (DirectoryExists(prefix)) continue;
        result = CreateDirectory(prefix);
        if (!result) break;
    }
    return result;
}

bool WindowsFileSystem::IsPathPrefix(const Path& prefix, const Path& path) {
    Path p, q;
    // Normalizing first makes doubled or trailing separators irrelevant; an empty prefix matches
    // every path.
    NormalizePath(p, prefix);
    NormalizePath(q, path);
    if (p.empty()) return true;
    if (q.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (Lower(p[i]) != Lower(q[i])) return false;
    return true;
}

void WindowsFileSystem::CreateDirectoryIterator(std::unique_ptr<DirectoryIterator>& owner, const Path& folder,
                                                const Path& pattern) {
    owner = std::make_unique<WindowsDirectoryIterator>(*this, folder, pattern);
}

bool WindowsFileSystem::CopyFile(const Path& source, const Path& destination, bool overwrite) {
    // CopyFileW's last argument means "fail if it exists", the reverse of overwrite.
    return ::CopyFileW(source.c_str(), destination.c_str(), overwrite ? FALSE : TRUE) != FALSE;
}

bool WindowsFileSystem::CopyFileReplacing(const Path& source, const Path& destination, bool overwrite) {
    const bool exists = FileExists(destination);
    if (!overwrite && exists) return false;
    // The old file is deleted or renamed rather than written over, so its content survives under
    // the aside name if it cannot be deleted.
    if (exists) {
        Path aside;
        DeleteFileOrMoveAside(aside, destination);
    }
    return ::CopyFileW(source.c_str(), destination.c_str(), FALSE) != FALSE;
}

bool WindowsFileSystem::MoveFile(const Path& source, const Path& destination) {
    return ::MoveFileW(source.c_str(), destination.c_str()) != FALSE;
}

bool WindowsFileSystem::DeleteFile(const Path& path) {
    Debug(u"Deleting file " + path);
    const DWORD a = GetFileAttributesW(path.c_str());
    // DeleteFileW refuses read-only files; the other attributes are kept.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    return ::DeleteFileW(path.c_str()) != FALSE;
}

bool WindowsFileSystem::RemoveDirectory(const Path& path) { return ::RemoveDirectoryW(path.c_str()) != FALSE; }

// Reads one entry ahead: m_data holds the entry that Next will hand out. A folder that cannot be
// searched behaves like an empty one.
WindowsDirectoryIterator::WindowsDirectoryIterator(IFileSystem& fileSystem, const Path& folder, const Path& pattern) {
    Path searchPath;
    fileSystem.CombinePath(searchPath, folder, pattern);
    m_search = FindFirstFileW(searchPath.c_str(), &m_data);
    m_hasMore = m_search != INVALID_HANDLE_VALUE;
    SkipDots();
}

WindowsDirectoryIterator::~WindowsDirectoryIterator() {
    if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
}

// Without this the recursive copy and deletion would enter the folder itself and its parent.
void WindowsDirectoryIterator::SkipDots() {
    while (m_hasMore) {
        const Path name(m_data.cFileName);
        if (name != u"." && name != u"..") return;
        m_hasMore = FindNextFileW(m_search, &m_data) != FALSE;
    }
}

// Call only while entries remain. The reference is to m_current, which the following call
// overwrites, so callers copy what they keep.
DirectoryEntry& WindowsDirectoryIterator::Next() {
    // The entry must be taken out before FindNextFileW reuses m_data.
    m_current.Name = m_data.cFileName;
    m_current.IsFile = !(m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    m_hasMore = FindNextFileW(m_search, &m_data) != FALSE;
    SkipDots();
    return m_current;
}

}  // namespace TrelviUtils::IO
