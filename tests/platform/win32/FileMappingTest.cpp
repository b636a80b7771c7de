// Tests of file mappings: paging and file sections, views, named sections
// shared between handles and between processes, and their lifetime.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

// Checks sections and their views within one process and between two. For the second process Spawn
// starts this program again with a mode in an environment variable; g_childCheck sees it during
// static initialization, runs RunChild and exits, so a child runs no test. Parent and child pass
// "hello" and "reply" through the section and the outcome through the exit code, and pipes order
// their steps where both must be alive at once. Section names contain the parent's process id, and
// the child gets the whole name inside its mode.
extern char** environ;

namespace {

// Child modes of this test program, started by the tests below:
//   open:<name>  open the section, expect "hello", write "reply"; exit 0,
//                3 when the name is not found, 4 for wrong contents.
//   hold:<name>  create the section with "hello", signal on fd SHMI_PIPE_W,
//                wait for a byte on fd SHMI_PIPE_R, close and exit.
int RunChild(const char* mode) {
    std::string m(mode);
    // Both prefixes are five characters long, so the name starts at index 5. A mode shorter than
    // that would make substr throw.
    std::u16string name = plat::FromUtf8(m.substr(5));
    if (m.rfind("open:", 0) == 0) {
        HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!h) return 3;
        char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!p || std::strcmp(p, "hello") != 0) return 4;
        std::strcpy(p, "reply");
        UnmapViewOfFile(p);
        CloseHandle(h);
        return 0;
    }
    if (m.rfind("hold:", 0) == 0) {
        HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
        if (!h) return 5;
        char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        std::strcpy(p, "hello");
        // With the view gone, h alone keeps the section alive in this process.
        UnmapViewOfFile(p);
        char c = 1;
        // Sent only after the text is written: the parent opens the name as soon as it has this
        // byte.
        if (write(std::atoi(std::getenv("SHMI_PIPE_W")), &c, 1) != 1) return 6;
        // Blocks until the parent holds a handle of its own. Closing h earlier would let the last
        // holder go, and the name with it.
        if (read(std::atoi(std::getenv("SHMI_PIPE_R")), &c, 1) != 1) return 7;
        CloseHandle(h);
        return 0;
    }
    return 9;
}

// Runs before main when the program was started as a child.
const int g_childCheck = [] {
    // _exit skips static destructors and exit handlers, as the program is still in the middle of
    // its static initialization. Globals of other source files may not be constructed yet, so
    // RunChild must not need them.
    if (const char* mode = std::getenv("SHMI_MAPPING_CHILD")) _exit(RunChild(mode));
    return 0;
}();

// Returns the child's process id, or -1 when it could not be started. The pipe arguments are
// descriptor numbers that stay valid in the child, because posix_spawn without file actions passes
// on open descriptors that are not close-on-exec. The default of -1 suits a mode that uses no
// pipe.
pid_t Spawn(const std::string& mode, int pipeW = -1, int pipeR = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("SHMI_MAPPING_CHILD=" + mode);
    env.push_back("SHMI_PIPE_W=" + std::to_string(pipeW));
    env.push_back("SHMI_PIPE_R=" + std::to_string(pipeR));
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must be complete before this loop; a later
    // push_back could move them.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Returns -1 for a failed wait and for a child ended by a signal. Exit codes run from 0 to 255, so
// they cannot be mistaken for it.
int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process id keeps test runs going on at the same time apart, since a named section is visible
// to other processes.
std::u16string UniqueName(const char* tag) {
    return plat::FromUtf8(std::string("ShmiTest-") + tag + "-" + std::to_string(getpid()));
}

TEST(FileMappingTest, PagingSectionSharedBetweenHandlesByName) {
    std::u16string name = UniqueName("handles");
    HANDLE a = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Size 0 is accepted because the name exists already. Creating and opening both return a
    // handle; only the last error tells which it was.
    HANDLE b = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE c = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(c, nullptr);

    char* pa = static_cast<char*>(MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pa, nullptr);
    // The size asked for, not rounded up to whole pages.
    EXPECT_EQ(plat::ViewRegionSize(pa), 100000u);
    std::strcpy(pa + 70000, "shared");
    // View offsets go in steps of 65536, so byte 70000 of the section is byte 4464 of this view.
    const char* pc = static_cast<const char*>(MapViewOfFile(c, FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(pc, nullptr);
    EXPECT_STREQ(pc + 70000 - 65536, "shared");
    EXPECT_EQ(MapViewOfFile(c, FILE_MAP_WRITE, 0, 0, 0), nullptr);  // read-only handle
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The address may lie inside the view and need not be aligned.
    EXPECT_TRUE(FlushViewOfFile(pa + 10, 0));

    // The section outlives its handles while a view is mapped.
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_STREQ(pc + 70000 - 65536, "shared");
    EXPECT_TRUE(UnmapViewOfFile(pa));
    EXPECT_TRUE(UnmapViewOfFile(pc));
    EXPECT_FALSE(UnmapViewOfFile(pc));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // Gone with the last view and handle.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMappingTest, ViewAndSectionErrors) {
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 200000, nullptr);
    ASSERT_NE(h, nullptr);
    // 4096 is no multiple of 65536; 262144 lies beyond the 200000 bytes; 131072 + 100000 = 231072
    // runs over the end; the last row wants to write to a read-only section.
    struct Case {
        DWORD access, offset;
        SIZE_T size;
        DWORD error;
    } cases[] = {
        {FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {FILE_MAP_READ, 262144, 0, ERROR_ACCESS_DENIED},
        {FILE_MAP_READ, 131072, 100000, ERROR_ACCESS_DENIED},
        {FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapViewOfFile(h, c.access, 0, c.offset, c.size), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.offset;
    }
    // Size 0 maps from the offset to the end of the section, 68928 bytes here.
    void* v = MapViewOfFile(h, FILE_MAP_READ, 0, 131072, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(plat::ViewRegionSize(v), 200000u - 131072u);
    EXPECT_EQ(static_cast<const char*>(v)[0], 0);  // paging memory starts zeroed
    UnmapViewOfFile(v);
    CloseHandle(h);

    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A name does not help while no section bears it: there is no size to take over.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, UniqueName("none").c_str()),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, 0x40, 0, 10, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(uintptr_t{0x77777}), FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileMappingTest, FileSectionStretchesAndWritesTheFile) {
    std::string root = "/tmp/shmi-mapping-" + std::to_string(getpid());
    mkdir(root.c_str(), 0777);
    plat::SetDataRoot(root);
    HANDLE f = CreateFileForMappingW(u"\\db.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);  // empty file, no size
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    // The empty file grows to 8192 bytes with the section itself, before a view is mapped.
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetFileSize(f, nullptr), 8192u);
    char* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    std::memcpy(p + 8000, "tail", 4);
    EXPECT_TRUE(FlushViewOfFile(p, 0));
    UnmapViewOfFile(p);
    CloseHandle(m);
    CloseHandle(f);
    // Read back with the host's own file calls after all handles are closed, so the bytes must
    // have reached the file.
    std::ifstream in(root + "/db.bin", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.size(), 8192u);
    EXPECT_EQ(all.substr(8000, 4), "tail");

    HANDLE ro = CreateFileW(u"\\db.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A section cannot grant more than its file handle: ro may only read, so read-write is refused
    // and read-only works.
    EXPECT_EQ(CreateFileMappingW(ro, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE rm = CreateFileMappingW(ro, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(rm, nullptr);
    const char* rp = static_cast<const char*>(MapViewOfFile(rm, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(rp, nullptr);
    EXPECT_EQ(std::string(rp + 8000, 4), "tail");
    UnmapViewOfFile(rp);
    CloseHandle(rm);
    CloseHandle(ro);
    plat::SetDataRoot("");
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(FileMappingTest, NamedSectionSharedWithAnotherProcess) {
    std::u16string name = UniqueName("proc");
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(h, nullptr);
    char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // Written before the spawn, as the child compares the text as soon as it has its view.
    std::strcpy(p, "hello");
    pid_t pid = Spawn("open:" + plat::ToUtf8(name));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 0);
    // p was mapped before the child started, so its write shows that both processes see the same
    // memory.
    EXPECT_STREQ(p, "reply");
    UnmapViewOfFile(p);
    CloseHandle(h);
    // The last holder anywhere has closed: the name is gone.
    pid = Spawn("open:" + plat::ToUtf8(name));
    EXPECT_EQ(WaitExit(pid), 3);
}

TEST(FileMappingTest, NamedSectionSurvivesItsCreatorWhileOthersHoldIt) {
    std::u16string name = UniqueName("survive");
    // up carries the creator's signal to the parent, down the parent's release to the creator.
    // Element 0 is the read end, 1 the write end.
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t creator = Spawn("hold:" + plat::ToUtf8(name), up[1], down[0]);
    ASSERT_GT(creator, 0);
    close(up[1]);  // a child that dies gives end of file, not a hang
    close(down[0]);
    char c = 0;
    if (read(up[0], &c, 1) != 1) {
        ADD_FAILURE() << "creator ended with " << WaitExit(creator);
        return;
    }
    HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(write(down[1], &c, 1), 1);  // let the creator close and end
    // Wait for the creator's end first: only then does the next child prove that the parent's
    // handle alone keeps section and contents.
    EXPECT_EQ(WaitExit(creator), 0);
    for (int fd : {up[0], down[1]}) close(fd);

    pid_t other = Spawn("open:" + plat::ToUtf8(name));
    EXPECT_EQ(WaitExit(other), 0);
    char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "reply");
    UnmapViewOfFile(p);
    CloseHandle(h);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

}  // namespace
