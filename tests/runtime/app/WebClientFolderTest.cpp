// The web-client folder refreshed from the project folder, driven by the web
// server's virtual root in the registry.
#include "platform/platform.h"

#include "platform/win32/Registry.h"
#include "runtime/app/ProjectWebFolder.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds a project folder and a web folder below a scoped data root, writes the web server's
// virtual root into the registry, and judges PublishWebClientFolder by the files it leaves behind.
// The helpers take names with forward slashes relative to the data root, while the registry value
// and the publish call use rooted paths with backslashes. Registry value and folders must both be
// in place before the call, since nothing but the resulting files is checked.
class WebClientFolderTest : public ::testing::Test {
protected:
    testutil::ScopedDataRoot root{"webfolder"};
    fs::path Host(const std::string& name) const { return fs::path(root.Path()) / name; }
    void Write(const std::string& name, const std::string& text) const {
        fs::create_directories(Host(name).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next read or publish.
        std::ofstream(Host(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        // A missing file reads as an empty string, which differs from every text MakeFolders
        // writes.
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void SetVirtualRoot(const char16_t* folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\HTTPD\\VROOTS\\/webserver", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string text(folder);
        // The size is in bytes and counts the terminating zero: the 24 characters of
        // \MMCMemory\SHMIWebServer give 25 * 2 = 50.
        RegSetValueExW(key, u"Default", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
    }
    std::set<std::string> WebFiles() const {
        std::set<std::string> names;
        // The iterator throws when the folder does not exist, so MakeFolders has to run first.
        for (const auto& e : fs::directory_iterator(Host("MMCMemory/SHMIWebServer"))) names.insert(e.path().filename());
        return names;
    }
    // A project with two pages and an archive; the web folder holds a stale
    // page, an old archive and a file that is no page.
    void MakeFolders() {
        Write("Plant/index.html", "new index");
        Write("Plant/trend.html", "trend");
        Write("Plant/notes.txt", "not a page");
        Write("Plant/solvanewebclient.jar", "new jar");
        Write("MMCMemory/SHMIWebServer/index.html", "old index");
        Write("MMCMemory/SHMIWebServer/removed.html", "gone from the project");
        Write("MMCMemory/SHMIWebServer/logo.png", "kept");
        Write("MMCMemory/SHMIWebServer/solvanewebclient.jar", "old jar");
        // The web copy is written last and would be as new as the project's archive or newer.
        // Setting it an hour back makes the project's archive the newer one, whatever the clock
        // resolution.
        fs::last_write_time(Host("MMCMemory/SHMIWebServer/solvanewebclient.jar"),
                            fs::last_write_time(Host("Plant/solvanewebclient.jar")) - std::chrono::hours(1));
    }
};

TEST_F(WebClientFolderTest, PublishesOnlyWhenTheVirtualRootNamesTheFolder) {
    struct Case {
        const char16_t* root;
        bool publishes;
    } cases[] = {
        {u"\\MMCMemory\\SHMIWebServer", true},
        {u"\\mmcmemory\\shmiwebserver", true},
        {u"\\MMCMemory\\SHMIWebServer\\", false},
        {u"\\Windows\\www", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root ? plat::ToUtf8(c.root) : std::string("no key"));
        // Folders and key from the previous case must go first: a published trend.html or a
        // leftover key would decide the next case, and the null case needs the key to be absent.
        fs::remove_all(Host("MMCMemory"));
        fs::remove_all(Host("Plant"));
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Comm\\HTTPD\\VROOTS\\/webserver");
        MakeFolders();
        if (c.root) SetVirtualRoot(c.root);
        PublishWebClientFolder(u"\\Plant");
        if (c.publishes) {
            // Publishing mirrors the pages: removed.html goes and trend.html arrives, while
            // logo.png stays and notes.txt is not copied.
            EXPECT_EQ(WebFiles(),
                      (std::set<std::string>{"index.html", "trend.html", "logo.png", "solvanewebclient.jar"}));
            EXPECT_EQ(Read("MMCMemory/SHMIWebServer/index.html"), "new index");
            EXPECT_EQ(Read("MMCMemory/SHMIWebServer/solvanewebclient.jar"), "new jar");
        } else {
            EXPECT_EQ(WebFiles(),
                      (std::set<std::string>{"index.html", "removed.html", "logo.png", "solvanewebclient.jar"}));
            EXPECT_EQ(Read("MMCMemory/SHMIWebServer/index.html"), "old index");
        }
    }
}

TEST_F(WebClientFolderTest, MissingWebFolderIsNotCreated) {
    Write("Plant/index.html", "page");
    SetVirtualRoot(u"\\MMCMemory\\SHMIWebServer");
    PublishWebClientFolder(u"\\Plant");
    // The registry names the folder, but just the project side exists on disk, so publishing must
    // leave it absent.
    EXPECT_FALSE(fs::exists(Host("MMCMemory/SHMIWebServer")));
}

TEST_F(WebClientFolderTest, ArchiveIsReplacedOnlyByANewerOne) {
    SetVirtualRoot(u"\\MMCMemory\\SHMIWebServer");
    MakeFolders();
    // The web folder's archive is the newer one now.
    fs::last_write_time(Host("MMCMemory/SHMIWebServer/solvanewebclient.jar"),
                        fs::last_write_time(Host("Plant/solvanewebclient.jar")) + std::chrono::hours(1));
    PublishWebClientFolder(u"\\Plant");
    EXPECT_EQ(Read("MMCMemory/SHMIWebServer/solvanewebclient.jar"), "old jar");

    // No archive in the web folder: copied; none in the project: nothing changes.
    fs::remove(Host("MMCMemory/SHMIWebServer/solvanewebclient.jar"));
    PublishWebClientFolder(u"\\Plant");
    EXPECT_EQ(Read("MMCMemory/SHMIWebServer/solvanewebclient.jar"), "new jar");
    fs::remove(Host("Plant/solvanewebclient.jar"));
    // Without a project archive the web copy stays, unlike removed.html, which is deleted when the
    // project lacks it.
    PublishWebClientFolder(u"\\Plant");
    EXPECT_EQ(Read("MMCMemory/SHMIWebServer/solvanewebclient.jar"), "new jar");
    EXPECT_EQ(Read("MMCMemory/SHMIWebServer/trend.html"), "trend");
}

}  // namespace
