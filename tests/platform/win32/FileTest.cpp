// Tests of the file and folder services: dispositions, share modes, seeks,
// attributes, moves, finds, temporary names and the crash-safe writer.
#include "platform/platform.h"

#include "platform/win32/RegularFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Runs the Windows-style file functions and judges them from two sides: by return value and
// GetLastError, and by the host's files, which Put and ReadHost access without the functions under
// test. The fixture makes a folder of its own the data root, so \f.dat means f.dat in m_root. The
// data root belongs to the whole process: SetUp sets it, TearDown clears it, and a test that needs
// another one sets it in between. The last error is checked straight after the call or saved,
// because later calls may change it.
std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives a test its own folder as data root. The folder's name joins the process id and the test's
// name, so neither tests of this program nor runs going on at the same time meet in it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = "/tmp/shmi-file-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process ids come round again, and leftovers of an earlier run would upset the tests that
        // list the folder or expect a name to be free.
        std::system(("rm -rf '" + m_root + "'").c_str());
        mkdir(m_root.c_str(), 0777);
        plat::SetDataRoot(m_root);
    }
    void TearDown() override {
        plat::SetDataRoot("");
        // Removing an entry needs write permission on its folder, so that is restored before the
        // rm.
        std::system(("chmod -R u+w '" + m_root + "'; rm -rf '" + m_root + "'").c_str());
    }
    // rel is relative to the data root, and an existing file is overwritten. The stream is a
    // temporary, so the text is flushed and the file closed when the statement ends.
    void Put(const std::string& rel, const std::string& text) { std::ofstream(m_root + "/" + rel) << text; }
    std::string m_root;
};

TEST_F(FileTest, CreationDispositions) {
    // CREATE_ALWAYS and OPEN_ALWAYS succeed either way and tell by the last error whether the file
    // was there. Contents survive only a plain open or a refusal: OPEN_ALWAYS keeps "old",
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty the file.
    struct Case {
        DWORD disposition;
        bool exists;
        bool succeeds;
        DWORD error;
        const char* contentAfter;  // null: file absent
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        unlink((m_root + "/f.dat").c_str());
        if (c.exists) Put("f.dat", "old");
        // A value that no row expects: a successful open has to set the last error to
        // ERROR_SUCCESS, not just leave it alone.
        SetLastError(12345);
        HANDLE h = CreateFileW(u"\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Saved before the trace and the checks can change it.
        DWORD err = GetLastError();
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds);
        EXPECT_EQ(err, c.error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        struct stat st;
        bool present = stat((m_root + "/f.dat").c_str(), &st) == 0;
        EXPECT_EQ(present, c.contentAfter != nullptr);
        if (c.contentAfter) {
            EXPECT_EQ(ReadHost(m_root + "/f.dat"), c.contentAfter);
        }
    }
}

TEST_F(FileTest, OpenErrors) {
    mkdir((m_root + "/dir").c_str(), 0777);
    Put("ro.txt", "x");
    chmod((m_root + "/ro.txt").c_str(), 0444);
    // Neither a FIFO nor a device is a file: opening one must not wait for a
    // peer that never comes.
    ASSERT_EQ(mkfifo((m_root + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/zero", (m_root + "/zero").c_str()), 0);
    // A missing folder gives ERROR_PATH_NOT_FOUND, not the error for a missing file. The FIFO is
    // tried both ways because a plain POSIX open for reading waits for a writer, and one for
    // writing waits for a reader.
    struct Case {
        const char16_t* path;
        DWORD access;
        DWORD error;
    } cases[] = {
        {u"\\nodir\\f.txt", GENERIC_READ, ERROR_PATH_NOT_FOUND},
        {u"\\dir", GENERIC_READ, ERROR_ACCESS_DENIED},
        {u"\\ro.txt", GENERIC_WRITE, ERROR_ACCESS_DENIED},
        {u"\\\\host\\share\\f", GENERIC_READ, ERROR_BAD_PATHNAME},
        {u"\\fifo", GENERIC_READ, ERROR_ACCESS_DENIED},
        {u"\\fifo", GENERIC_WRITE, ERROR_ACCESS_DENIED},
        {u"\\zero", GENERIC_READ, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFileW(c.path, c.access, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.path);
    }
    HANDLE h = CreateFileW(u"\\ro.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    char buf[4];
    // The value of a closed handle must be recognized as invalid. The host hands out descriptor
    // numbers again, so a stale one could lead to another file.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A file opened to be written is never written through a link in its
// place: an open that may create replaces the link with a new file, any
// other is refused; the link's target keeps its content. Reads follow links.
TEST_F(FileTest, WritesReplaceALinkInsteadOfWritingThroughIt) {
    struct Case {
        DWORD disposition;
        bool opens;
    } cases[] = {
        {CREATE_ALWAYS, true},  {OPEN_ALWAYS, true},        {CREATE_NEW, true},
        {OPEN_EXISTING, false}, {TRUNCATE_EXISTING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        Put("target.txt", "theirs");
        // The round before may have left a regular file or a link here, and symlink fails on an
        // existing name.
        unlink((m_root + "/log.txt").c_str());
        ASSERT_EQ(symlink((m_root + "/target.txt").c_str(), (m_root + "/log.txt").c_str()), 0);
        HANDLE h = CreateFileW(u"\\log.txt", GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD n;
            // An open that kept the target's text would now append to it and give "theirsours";
            // "ours" alone shows that the new file began empty.
            SetFilePointer(h, 0, nullptr, FILE_END);
            EXPECT_TRUE(WriteFile(h, "ours", 4, &n, nullptr));
            CloseHandle(h);
            struct stat st;
            // lstat looks at log.txt itself. stat would follow a link that had been left in place
            // and report a regular file as well.
            ASSERT_EQ(lstat((m_root + "/log.txt").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(ReadHost(m_root + "/log.txt"), "ours");
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(ReadHost(m_root + "/target.txt"), "theirs");
    }
    unlink((m_root + "/log.txt").c_str());
    ASSERT_EQ(symlink((m_root + "/target.txt").c_str(), (m_root + "/log.txt").c_str()), 0);
    HANDLE h = CreateFileW(u"\\log.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "a project file may be a link";
    CloseHandle(h);
}

// The host-path helpers of the layers that read and write with POSIX or
// stdio: anything but a regular file is refused with its cause, reads are
// bounded, and a write replaces a link in its place.
TEST_F(FileTest, RegularFileHelpersRefuseWhatIsNotAFile) {
    mkdir((m_root + "/dir").c_str(), 0777);
    ASSERT_EQ(mkfifo((m_root + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/zero", (m_root + "/zero").c_str()), 0);
    Put("big", std::string(2000, 'x'));
    Put("small", "settings");
    // The limit passed below is 1000 bytes: big has 2000 and is refused as a whole, small has 8.
    struct Case {
        const char* name;
        const char* cause;  // null: read
    } cases[] = {
        {"dir", "is a folder"}, {"fifo", "is a FIFO"}, {"zero", "is a device"}, {"big", "is larger than 1000 bytes"},
        {"small", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes, cause;
        const bool read = plat::ReadRegularFile(m_root + "/" + c.name, 1000, &bytes, &cause);
        EXPECT_EQ(read, c.cause == nullptr);
        if (c.cause) {
            EXPECT_EQ(cause, c.cause);
            // Of the refused names only big is a regular file, so NotARegularFile returns no cause
            // for it. Size is checked by the bounded read alone, and a caller that needs a limit
            // must use that.
            EXPECT_EQ(plat::NotARegularFile(m_root + "/" + c.name).empty(), std::string(c.name) == "big");
        } else {
            EXPECT_EQ(bytes, "settings");
        }
    }
    // A missing path passes by default and is reported when the second argument is false.
    EXPECT_EQ(plat::NotARegularFile(m_root + "/none"), "");
    EXPECT_NE(plat::NotARegularFile(m_root + "/none", false), "");

    std::string cause;
    EXPECT_EQ(plat::OpenRegularFileForWrite(m_root + "/fifo", O_APPEND, 0666, &cause), -1);
    EXPECT_EQ(cause, "is a FIFO");
    Put("target.txt", "theirs");
    ASSERT_EQ(symlink((m_root + "/target.txt").c_str(), (m_root + "/out").c_str()), 0);
    EXPECT_EQ(plat::OpenRegularFileForWrite(m_root + "/out", O_APPEND, 0666, &cause), -1) << "no create: refused";
    // O_CREAT makes the difference: the same link was refused a line above without it, and now a
    // new file takes its place.
    const int fd = plat::OpenRegularFileForWrite(m_root + "/out", O_CREAT | O_APPEND, 0666, &cause);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "ours", 4), 4);
    close(fd);
    EXPECT_EQ(ReadHost(m_root + "/out"), "ours");
    EXPECT_EQ(ReadHost(m_root + "/target.txt"), "theirs");
}

TEST_F(FileTest, ShareModesAmongHandles) {
    // The second open succeeds only if each share mode allows the other handle's access. In the
    // fifth row the first handle reads and shares everything, but the second shares only writing,
    // so it is refused. Access 0 conflicts with no share mode, yet its own share mode still binds:
    // share 0 shuts out the second handle, as the row {0, 0, ...} shows.
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {0, 0, GENERIC_READ | GENERIC_WRITE, 0, false},
        {0, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ | GENERIC_WRITE, 0, true},
    };
    Put("s.txt", "data");
    for (const Case& c : cases) {
        HANDLE a = CreateFileW(u"\\s.txt", c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        // Another spelling of the same file: names match without regard to case, and the share
        // check must hold for both.
        HANDLE b = CreateFileW(u"\\S.TXT", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD err = GetLastError();
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second)
            << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        else
            EXPECT_EQ(err, ERROR_SHARING_VIOLATION);
        CloseHandle(a);
    }
    // A refused CREATE_ALWAYS must not have truncated the file.
    HANDLE a = CreateFileW(u"\\s.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(CreateFileW(u"\\s.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadHost(m_root + "/s.txt"), "data");
    // Open without delete sharing: no delete, no rename.
    EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(u"\\s.txt", u"\\t.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(a);
    // Succeeds once the handle is closed, so the refusals above came from the open handle and not
    // from the file.
    EXPECT_TRUE(DeleteFileW(u"\\s.txt"));
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileW(u"\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_WRITE_THROUGH, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 99;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // 10 - 4 = 6, so four bytes are left. The read asks for 16 and succeeds with those 4; callers
    // must go by n.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buf, "6789");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file is not an error
    EXPECT_EQ(n, 0u);

    // The file has 10 bytes, so 11 back from its end lies before its start.
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // Past 4 GiB needs the high part; the low part 0xFFFFFFFF is a success
    // told apart by the last error.
    LONG high = -1;
    // With a high part the offset has 64 bits: high -1 and low 0xFFFFFFFF together are -1, not a
    // position near 4 GiB.
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    high = 1;
    // 1 in the high half and 0x10 in the low half make 4294967312. Seeking past the end of the
    // file is allowed, and high returns the upper half of the new position.
    EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFFFF), &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    // The position is 4294967295 now, and one more no longer fits 32 bits. Without a high part to
    // return it the seek is refused, not cut to 0.
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    LARGE_INTEGER to, pos;
    to.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 3);
    // Cuts the file at the current position, so the seek to 3 has to come first; "012" is what
    // remains at the end.
    ASSERT_TRUE(SetEndOfFile(h));
    // Starts at a value other than 0 to show that the high half is written even when it is 0.
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
    EXPECT_EQ(sizeHigh, 0u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 3);
    EXPECT_TRUE(FlushFileBuffers(h));

    FILETIME write;
    write.dwLowDateTime = 0;
    write.dwHighDateTime = 0x01D00000;
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &write));
    FILETIME got;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
    // The time has to come back exact to the tick of 100 ns, so a host time stamp rounded to
    // seconds or microseconds may not do.
    EXPECT_EQ(plat::FileTimeToTicks(got), plat::FileTimeToTicks(write));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.nFileSizeLow, 3u);
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    CloseHandle(h);
    EXPECT_EQ(ReadHost(m_root + "/io.bin"), "012");
}

TEST(FileTimeTest, UnixEpochAndBack) {
    FILETIME ft = plat::UnixTimeToFileTime(0, 0);
    // FILETIME counts ticks of 100 ns from the start of 1601. The Unix epoch is 134774 days later,
    // at 864000000000 ticks a day.
    EXPECT_EQ(plat::FileTimeToTicks(ft), 116444736000000000ull);
    int64_t s;
    long ns;
    // 500 ns are 5 whole ticks, so nothing is rounded. Before the epoch the seconds go down and
    // the nanoseconds stay positive: -5 s and +500 ns, not -4 s and a negative rest.
    plat::FileTimeToUnixTime(plat::UnixTimeToFileTime(-5, 500), &s, &ns);
    EXPECT_EQ(s, -5);
    EXPECT_EQ(ns, 500);
}

TEST_F(FileTest, Attributes) {
    Put("plain.txt", "x");
    Put(".hidden", "x");
    mkdir((m_root + "/folder").c_str(), 0777);
    EXPECT_EQ(GetFileAttributesW(u"\\plain.txt"), FILE_ATTRIBUTE_ARCHIVE);
    // Hidden is derived from the leading dot of the host name, not from a stored flag.
    EXPECT_EQ(GetFileAttributesW(u"\\.hidden"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(u"\\FOLDER"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The folder is missing here, not just the last name, and the error differs accordingly.
    EXPECT_EQ(GetFileAttributesW(u"\\nodir\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(SetFileAttributesW(u"\\plain.txt", FILE_ATTRIBUTE_READONLY));
    // Only READONLY was set, yet ARCHIVE is still reported for the file.
    EXPECT_EQ(GetFileAttributesW(u"\\plain.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // POSIX unlink looks at the folder's permission, not the file's, so refusing a read-only file
    // takes a check of its own.
    EXPECT_FALSE(DeleteFileW(u"\\plain.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // NORMAL takes the read-only state away again; without this the delete below would be refused.
    ASSERT_TRUE(SetFileAttributesW(u"\\plain.txt", FILE_ATTRIBUTE_NORMAL));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(u"\\plain.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.nFileSizeLow, 1u);
    EXPECT_TRUE(DeleteFileW(u"\\plain.txt"));
    EXPECT_FALSE(DeleteFileW(u"\\plain.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, CopyMoveAndFolders) {
    Put("a.txt", "A");
    Put("b.txt", "B");
    // TRUE asks the copy to fail if the target exists; FALSE below overwrites it.
    EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(CopyFileW(u"\\a.txt", u"\\b.txt", FALSE));
    EXPECT_EQ(ReadHost(m_root + "/b.txt"), "A");
    EXPECT_FALSE(CopyFileW(u"\\none.txt", u"\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The copy has left "A" in b.txt. A different text is needed to see whether the later move
    // replaces it.
    Put("b.txt", "B");
    // An existing target gives ERROR_ALREADY_EXISTS for a move but ERROR_FILE_EXISTS for a copy,
    // so a caller that handles both has to know both codes.
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\b.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(u"\\a.txt", u"\\b.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadHost(m_root + "/b.txt"), "A");
    EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(CreateDirectoryW(u"\\Sub", nullptr));
    // Case does not count, so this is the folder just made. The lines below reach \Sub under other
    // spellings too.
    EXPECT_FALSE(CreateDirectoryW(u"\\sub", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(u"\\x\\y", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(MoveFileW(u"\\b.txt", u"\\sub\\b.txt"));
    // Three refusals, each with its own error: a folder that still holds a file, a file given to
    // RemoveDirectoryW and a folder given to DeleteFileW.
    EXPECT_FALSE(RemoveDirectoryW(u"\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW(u"\\sub\\b.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(u"\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(u"\\SUB\\B.TXT"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\sub"));
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesWhenAllowed) {
    // A folder of another file system inside the data root, by a link.
    std::string other = "/dev/shm/shmi-file-move-" + std::to_string(getpid());
    mkdir(other.c_str(), 0777);
    struct stat a, b;
    ASSERT_EQ(stat(m_root.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // A rename works only within one file system, so the copying can be tested only if the devices
    // differ. The folder is removed here because the skip leaves the test before the cleanup at
    // its end.
    if (a.st_dev == b.st_dev) {
        rmdir(other.c_str());
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
    }
    ASSERT_EQ(symlink(other.c_str(), (m_root + "/shm").c_str()), 0);
    Put("log.txt", "entries");
    // Flags of 0 do not include MOVEFILE_COPY_ALLOWED, so the move may not turn into a copy and
    // fails.
    EXPECT_FALSE(MoveFileExW(u"\\log.txt", u"\\shm\\log.txt", 0));
    EXPECT_EQ(GetLastError(), 17u);  // ERROR_NOT_SAME_DEVICE
    // MoveFileW allows the copy by itself, and the source must be gone afterwards.
    EXPECT_TRUE(MoveFileW(u"\\log.txt", u"\\shm\\log.txt"));
    EXPECT_EQ(ReadHost(other + "/log.txt"), "entries");
    EXPECT_EQ(GetFileAttributesW(u"\\log.txt"), INVALID_FILE_ATTRIBUTES);
    Put("log.txt", "again");
    // Permission to copy is not permission to replace; that takes its own flag, as two lines
    // below.
    EXPECT_FALSE(MoveFileW(u"\\log.txt", u"\\shm\\log.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(u"\\log.txt", u"\\shm\\log.txt", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHost(other + "/log.txt"), "again");
    // The folder lies outside m_root, where TearDown would remove only the link to it.
    std::system(("rm -rf '" + other + "'").c_str());
}

TEST_F(FileTest, FindWithWildcards) {
    for (const char* name : {"Alarm.log", "alarm2.LOG", "trend.csv", "README", "a.b.c"}) Put(name, "x");
    mkdir((m_root + "/Logs").c_str(), 0777);
    // "*.*" also matches names without a dot, README and Logs. A ? needs exactly one character, so
    // ALARM?.log finds alarm2.LOG but not Alarm.log. "*.c" has to match up to the end of the name:
    // a.b.c fits, trend.csv does not. Sets are compared because the order of the finds is not part
    // of the test.
    struct Case {
        const char16_t* pattern;
        std::set<std::u16string> names;
    } cases[] = {
        {u"\\*", {u"Alarm.log", u"alarm2.LOG", u"trend.csv", u"README", u"a.b.c", u"Logs"}},
        {u"\\*.*", {u"Alarm.log", u"alarm2.LOG", u"trend.csv", u"README", u"a.b.c", u"Logs"}},
        {u"\\*.log", {u"Alarm.log", u"alarm2.LOG"}},
        {u"/ALARM?.log", {u"alarm2.LOG"}},
        {u"\\alarm*", {u"Alarm.log", u"alarm2.LOG"}},
        {u"\\*.c", {u"a.b.c"}},
        {u"\\readme", {u"README"}},
        {u"\\a*c", {u"a.b.c"}},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(c.pattern, &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << plat::ToUtf8(c.pattern);
        std::set<std::u16string> got;
        // FindFirstFileW has already delivered the first match, so fd is used before the next one
        // is asked for.
        do {
            got.insert(fd.cFileName);
            if (std::u16string_view(fd.cFileName) == std::u16string_view(u"Logs")) {
                EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            }
        } while (FindNextFileW(h, &fd));
        // FALSE alone could also mean a failure; this code shows that the matches had run out.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        EXPECT_EQ(got, c.names) << plat::ToUtf8(c.pattern);
    }
    WIN32_FIND_DATAW fd;
    // No match fails the first call already, so there is no handle to close.
    EXPECT_EQ(FindFirstFileW(u"\\*.xyz", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(u"\\Logs\\", &fd), INVALID_HANDLE_VALUE);  // empty pattern matches nothing
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(u"\\nodir\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(FileTest, TemporaryNames) {
    WCHAR temp[MAX_PATH];
    DWORD len = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(len, 0u);
    EXPECT_EQ(std::u16string(temp), u"\\Temp\\");
    // SetUp leaves an empty data root, so \Temp must have been created on the way here.
    EXPECT_EQ(GetFileAttributesW(temp), FILE_ATTRIBUTE_DIRECTORY);
    // A buffer that is too short gets the size needed, terminator included: 6 + 1 = 7 for \Temp\.
    EXPECT_EQ(GetTempPathW(2, temp), len + 1);

    WCHAR a[MAX_PATH], b[MAX_PATH];
    // Only three characters of the prefix are used, TFRX becoming TFR. The folder may end in a
    // backslash or not. Number 0 asks for a new name and creates the file, so the second call with
    // the same prefix has to find another one.
    UINT na = GetTempFileNameW(u"\\Temp", u"TFRX", 0, a);
    UINT nb = GetTempFileNameW(u"\\Temp\\", u"TFR", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    EXPECT_NE(std::u16string(a), std::u16string(b));
    EXPECT_EQ(std::u16string(a).substr(0, 9), u"\\Temp\\TFR");
    EXPECT_EQ(std::u16string(a).substr(std::u16string(a).size() - 4), u".tmp");
    EXPECT_EQ(GetFileAttributesW(a), FILE_ATTRIBUTE_ARCHIVE);  // created
    // A number other than 0 is put into the name as hex digits and returned as it is, without a
    // search for a free name.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"mc", 0x1A2B, a), 0x1A2Bu);
    EXPECT_EQ(std::u16string(a), u"\\Temp\\mc1A2B.tmp");
    EXPECT_EQ(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES);  // not created
    EXPECT_EQ(GetTempFileNameW(u"\\NoSuchDir", u"mc", 0, a), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(FileTest, DiskFreeSpace) {
    ULARGE_INTEGER avail, total, freeBytes;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &avail, &total, &freeBytes));
    EXPECT_GT(total.QuadPart, 0u);
    // avail is what the calling user may use; a file system can hold back free blocks for root, so
    // it may be the smaller one.
    EXPECT_LE(avail.QuadPart, freeBytes.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\missing\\dir", &avail, nullptr, nullptr));
}

TEST_F(FileTest, AtomicWriteKeepsBackupAndReplaces) {
    Put("retain.dat", "old");
    // The last argument names the backup, which receives the content that this write replaces.
    ASSERT_TRUE(plat::WriteFileAtomic(u"\\retain.dat", "new", 3, u"\\retain.bak"));
    EXPECT_EQ(ReadHost(m_root + "/retain.dat"), "new");
    EXPECT_EQ(ReadHost(m_root + "/retain.bak"), "old");
    ASSERT_TRUE(plat::WriteFileAtomic(u"\\fresh.dat", std::vector<BYTE>{'a', 'b'}));
    EXPECT_EQ(ReadHost(m_root + "/fresh.dat"), "ab");
}

TEST_F(FileTest, AtomicWriteRemovesTemporariesOfDeadWriters) {
    // A writer killed before its rename leaves its temporary; one of a
    // running process (this one) may still be in use and stays.
    Put("retain.dat", "old");
    // A temporary's name is the target's name, .tmp, the writer's process id, a hyphen and a
    // number. Linux process ids stay far below this one, so its writer counts as dead.
    Put("retain.dat.tmp999999999-0", "half");
    const std::string mine = "retain.dat.tmp" + std::to_string(getpid()) + "-77";
    Put(mine, "busy");
    // The id is just as dead, but the target is another file: a write clears up only after its own
    // target.
    Put("other.dat.tmp999999999-0", "someone else's");
    ASSERT_TRUE(plat::WriteFileAtomic(u"\\retain.dat", "new", 3));
    EXPECT_EQ(ReadHost(m_root + "/retain.dat"), "new");
    EXPECT_EQ(GetFileAttributesW(u"\\retain.dat.tmp999999999-0"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadHost(m_root + "/" + mine), "busy");
    EXPECT_EQ(ReadHost(m_root + "/other.dat.tmp999999999-0"), "someone else's");
}

TEST_F(FileTest, FailedAtomicWriteLeavesOldFileIntact) {
    Put("retain.dat", "old contents");
    // The file size limit makes the write of the temporary file fail half way,
    // as a full disk would.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down; a process without privileges could not raise the hard one
    // again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::vector<BYTE> big(100000, 'n');
    bool ok = plat::WriteFileAtomic(u"\\retain.dat", big, u"\\retain.bak");
    // Read before setrlimit and signal can change it. Both settings hold for the whole process, so
    // they are put back before the checks, whose output may go to a file under the same limit.
    DWORD err = GetLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, ERROR_DISK_FULL);
    EXPECT_EQ(ReadHost(m_root + "/retain.dat"), "old contents");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u"\\*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The only entry in the folder, so the failed write has left no retain.bak behind either.
    EXPECT_EQ(std::u16string(fd.cFileName), u"retain.dat");
    EXPECT_FALSE(FindNextFileW(h, &fd));  // no temporary left behind
    FindClose(h);
}

TEST_F(FileTest, ModuleFileNameOfTheProgram) {
    WCHAR buf[MAX_PATH];
    char exe[4096];
    // readlink writes no terminator, so one byte stays free for the one set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string folder = plat::ProgramFolder();
    // The module's name is given relative to the data root, so the root has to be the program's
    // folder. TearDown clears it again.
    plat::SetDataRoot(folder);
    DWORD len = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    ASSERT_GT(len, 0u);
    EXPECT_EQ(std::u16string(buf, len), plat::ToWindowsPath(exe));
    EXPECT_EQ(buf[0], u'\\');
    // MapPath has to undo ToWindowsPath, or the program could not find its own file by the name it
    // was told.
    EXPECT_EQ(plat::MapPath(std::u16string(buf, len)), exe);
    WCHAR tiny[3];
    // A short buffer returns its own size, not the size needed as GetTempPathW does, and holds a
    // cut but terminated name.
    EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 3), 3u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tiny[2], 0);
}

}  // namespace

namespace {

// A copy takes regular files only, no more than they held when opened, and
// never writes through a link in the copy's place.
TEST_F(FileTest, CopyTakesRegularFilesOnly) {
    ASSERT_EQ(mkfifo((m_root + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/zero", (m_root + "/zero").c_str()), 0);
    // Opening the FIFO could wait for a writer, and /dev/zero has no end. Both must be refused
    // before the copy appears under its name.
    for (const char16_t* source : {u"\\fifo", u"\\zero"}) {
        EXPECT_FALSE(CopyFileW(source, u"\\copy", FALSE));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(GetFileAttributesW(u"\\copy"), INVALID_FILE_ATTRIBUTES);
    }
    Put("a.txt", "sound");
    const std::string outside = m_root + ".outside";
    // Put works relative to m_root, so the .. leads to its parent folder, where outside lies. The
    // link thus points out of the data root, and the text there must stay as it is.
    Put("../" + std::filesystem::path(outside).filename().string(), "theirs");
    ASSERT_EQ(symlink(outside.c_str(), (m_root + "/linked").c_str()), 0);
    EXPECT_TRUE(CopyFileW(u"\\a.txt", u"\\linked", FALSE));
    EXPECT_EQ(ReadHost(outside), "theirs");
    EXPECT_EQ(ReadHost(m_root + "/linked"), "sound");
    // Lies beside m_root, so TearDown does not remove it.
    std::filesystem::remove(outside);
    // A FIFO in the copy's place does not hold the copy either.
    ASSERT_EQ(mkfifo((m_root + "/fifo2").c_str(), 0666), 0);
    EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\fifo2", FALSE));
}

}  // namespace
