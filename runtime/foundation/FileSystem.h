// The utility library's file system: one interface for files and folders,
// with files and folders that cannot be deleted (in use) renamed aside with
// the prefix "_rm_" and purged later, its implementation over the platform's
// file API, and the directory iterator.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/File.h"

#include <memory>
#include <string>

namespace TrelviUtils {

// The utility library's exception: one message text.
class Exception {
public:
    explicit Exception(std::u16string message) : m_message(std::move(message)) {}
    const std::u16string& Message() const { return m_message; }

private:
    std::u16string m_message;
};

}  // namespace TrelviUtils

namespace TrelviUtils::IO {

using Path = std::u16string;

// A folder operation given no folder: "Invalid directory name", "Invalid
// source directory", "Invalid destination directory".
class FileSystemException : public Exception {
public:
    using Exception::Exception;
};

// Where the file operations write their debug lines ("Deleting file ...");
// the log installs it while its verbosity is above 2, none writes nothing.
using DebugLine = void (*)(const std::u16string& line);
void SetFileSystemDebugLog(DebugLine line);

struct DirectoryEntry {
    Path Name;
    bool IsFile = false;
};

class DirectoryIterator {
public:
    virtual ~DirectoryIterator() = default;
    virtual bool HasNext() = 0;
    // Valid until the next call.
    virtual DirectoryEntry& Next() = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual bool FileExists(const Path& path) = 0;
    virtual bool DirectoryExists(const Path& path) = 0;
    virtual char16_t GetPathSeparator() = 0;
    virtual Path& NormalizePath(Path& out, const Path& path) = 0;
    virtual Path& CombinePath(Path& out, const Path& first, const Path& second) = 0;
    virtual Path& GetDirectoryName(Path& out, const Path& path) = 0;
    virtual Path& GetFileName(Path& out, const Path& path, const Path& extension) = 0;
    virtual Path& ToNativeSeparators(Path& out, const Path& path) = 0;
    virtual bool CreateDirectory(const Path& path) = 0;
    virtual bool CreateDirectories(const Path& path) = 0;
    virtual bool IsPathPrefix(const Path& prefix, const Path& path) = 0;
    virtual void CreateDirectoryIterator(std::unique_ptr<DirectoryIterator>& owner, const Path& folder,
                                         const Path& pattern) = 0;
    virtual bool CopyFile(const Path& source, const Path& destination, bool overwrite) = 0;
    virtual bool CopyFileReplacing(const Path& source, const Path& destination, bool overwrite) = 0;
    virtual bool MoveFile(const Path& source, const Path& destination) = 0;
    virtual bool MoveFileReplacing(const Path& source, const Path& destination);
    virtual bool DeleteFile(const Path& path) = 0;
    virtual bool DeleteFileOrMoveAside(Path& out, const Path& path);
    // The same without the new name.
    bool DeleteFileQuietly(const Path& path);
    // The folder operations below throw FileSystemException for an empty
    // folder name (which would stand for the current folder).
    virtual void CopyDirectory(const Path& destination, const Path& source, bool overwrite, const Path& pattern);
    virtual bool RemoveDirectory(const Path& path) = 0;
    virtual void DeleteDirectoryOrMoveAside(Path& out, const Path& path);
    bool DeleteDirectoryQuietly(const Path& path);
    // A shortcut file at the shortcut path that starts the program (quoted
    // unless it already is) with the arguments; false when it cannot be
    // written. The platform's CreateProcess runs what a shortcut names.
    virtual bool CreateShortcut(const Path& shortcut, const Path& program, const Path& arguments);
    virtual void DeleteDirectoryContents(const Path& folder, const Path& includePattern, const Path& excludePattern);
    virtual void PurgeMovedAside(const Path& folder);

protected:
    // The free "_rm_" name beside the item; the item is moved there.
    Path MoveAside(const Path& path);
    static void Debug(const std::u16string& line);
};

// The folder, move-aside and shortcut operations are the interface's own,
// built on the primitives below.
class WindowsFileSystem : public IFileSystem {
public:
    bool FileExists(const Path& path) override;
    bool DirectoryExists(const Path& path) override;
    char16_t GetPathSeparator() override { return u'\\'; }
    Path& NormalizePath(Path& out, const Path& path) override;
    Path& CombinePath(Path& out, const Path& first, const Path& second) override;
    Path& GetDirectoryName(Path& out, const Path& path) override;
    Path& GetFileName(Path& out, const Path& path, const Path& extension) override;
    Path& ToNativeSeparators(Path& out, const Path& path) override;
    bool CreateDirectory(const Path& path) override;
    bool CreateDirectories(const Path& path) override;
    bool IsPathPrefix(const Path& prefix, const Path& path) override;
    void CreateDirectoryIterator(std::unique_ptr<DirectoryIterator>& owner, const Path& folder,
                                 const Path& pattern) override;
    bool CopyFile(const Path& source, const Path& destination, bool overwrite) override;
    bool CopyFileReplacing(const Path& source, const Path& destination, bool overwrite) override;
    bool MoveFile(const Path& source, const Path& destination) override;
    bool DeleteFile(const Path& path) override;
    bool RemoveDirectory(const Path& path) override;
};

class WindowsDirectoryIterator : public DirectoryIterator {
public:
    WindowsDirectoryIterator(IFileSystem& fileSystem, const Path& folder, const Path& pattern);
    ~WindowsDirectoryIterator() override;
    WindowsDirectoryIterator(const WindowsDirectoryIterator&) = delete;
    WindowsDirectoryIterator& operator=(const WindowsDirectoryIterator&) = delete;
    bool HasNext() override { return m_hasMore; }
    DirectoryEntry& Next() override;

private:
    void SkipDots();
    HANDLE m_search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW m_data{};
    bool m_hasMore = false;
    DirectoryEntry m_current;
};

}  // namespace TrelviUtils::IO
