// Refreshes the folder the panel's web server publishes (found through the
// server's virtual root) with the project's pages and the web-client archive.
#include "platform/platform.h"

#include "runtime/app/ProjectWebFolder.h"
#include "runtime/foundation/FileSystem.h"
#include "runtime/foundation/LogExport.h"

#include "platform/win32/File.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Time.h"

#include <memory>
#include <vector>

using TrelviUtils::IO::GetFileSystem;
using TrelviUtils::IO::Path;

namespace {

// Brings the web server's published folder up to date with the project, but only if the virtual
// root in the registry names the expected folder and that folder exists. PublishWebClientFolder
// runs the steps in order: the check, deleting the old pages, copying the project's pages, then
// updating the archive. The check has to come first, because the later steps do not repeat it and
// the clearing deletes files.
std::u16string ReadVirtualRoot() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\HTTPD\\VROOTS\\/webserver", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::u16string result;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, u"Default", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size >= sizeof(char16_t)) {
        // The size is in bytes: 22 bytes give 11 characters plus one. The extra zero ends the text
        // even if the registry value was stored without a terminator.
        std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
        if (RegQueryValueExW(key, u"Default", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            result = buffer.data();
    }
    RegCloseKey(key);
    return result;
}

// Folds only A to Z; other letters must match exactly.
bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The names are collected before the caller acts on them, so deleting or copying does not disturb
// a running directory search.
std::vector<Path> FilesOf(const Path& folder, const Path& pattern) {
    std::vector<Path> names;
    std::unique_ptr<TrelviUtils::IO::DirectoryIterator> it;
    GetFileSystem()->CreateDirectoryIterator(it, folder, pattern);
    while (it && it->HasNext()) {
        const auto& entry = it->Next();
        if (entry.IsFile) names.push_back(entry.Name);
    }
    return names;
}

Path Join(const Path& folder, const Path& name) {
    Path out;
    return GetFileSystem()->CombinePath(out, folder, name);
}

bool LastWrite(const Path& path, FILETIME& time) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    time = data.ftLastWriteTime;
    return true;
}

}  // namespace

bool PrepareWebClientFolder(WebClientContext& context) {
    context.Proceed =
        EqualIgnoringCase(ReadVirtualRoot(), kWebClientFolder) && GetFileSystem()->DirectoryExists(kWebClientFolder);
    return context.Proceed;
}

void ClearWebClientPages() {
    for (const Path& name : FilesOf(kWebClientFolder, u"*.html"))
        GetFileSystem()->DeleteFile(Join(kWebClientFolder, name));
}

void CopyProjectPages(const WebClientContext& context) {
    // Without a project folder nothing is copied, though the publishing run has already removed
    // the old pages.
    if (context.ProjectFolder.empty()) return;
    for (const Path& name : FilesOf(context.ProjectFolder, u"*.html"))
        GetFileSystem()->CopyFile(Join(context.ProjectFolder, name), Join(kWebClientFolder, name), true);
}

void UpdateWebClientArchive(const WebClientContext& context) {
    if (context.ProjectFolder.empty()) return;
    const Path source = Join(context.ProjectFolder, u"solvanewebclient.jar");
    const Path target = Join(kWebClientFolder, u"solvanewebclient.jar");
    auto* fs = GetFileSystem();
    if (!fs->FileExists(source)) return;
    if (fs->FileExists(target)) {
        FILETIME sourceTime{}, targetTime{};
        // The archive is replaced only when both times can be read and the target is strictly
        // older. Equal times, or a newer target, leave it alone and save the copy.
        if (LastWrite(source, sourceTime) && LastWrite(target, targetTime) &&
            CompareFileTime(&targetTime, &sourceTime) < 0)
            fs->CopyFile(source, target, true);
    } else {
        // No archive is there yet, so the copy is made without permission to overwrite.
        fs->CopyFile(source, target, false);
    }
}

void PublishWebClientFolder(const std::u16string& projectFolder) {
    WebClientContext context;
    context.ProjectFolder = projectFolder;
    if (!PrepareWebClientFolder(context)) return;
    ClearWebClientPages();
    CopyProjectPages(context);
    UpdateWebClientArchive(context);
}
