// Path parts, project-relative paths, folder writability, file comparison and
// the wildcard match.
#include "platform/platform.h"

#include "runtime/foundation/PathHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string U8(const CString& s) { return plat::ToUtf8(s.Str()); }

}  // namespace

TEST(PathHelpers, FolderAndSplitTable) {
    const struct {
        const char16_t* path;
        const char* folder;
        const char* split;
        const char* name;
        const char* ext;
    } cases[] = {
        {u"\\Storage Card\\P1\\Alarm.wav", "\\Storage Card\\P1\\", "\\Storage Card\\P1\\", "Alarm", "wav"},
        {u"dir/sub/file.tar.gz", "dir/sub/", "dir/sub/", "file.tar", "gz"},
        {u"a\\b/c.txt", "a\\", "a\\", "b/c", "txt"},
        {u"plain", "plain", "", "plain", ""},
        {u"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(GetPathFolder(c.path)), c.folder) << U8(c.path);
        CString ext(u"junk"), name(u"junk");
        EXPECT_EQ(U8(SplitFilePath(c.path, ext, name)), c.split) << U8(c.path);
        EXPECT_EQ(U8(name), c.name) << U8(c.path);
        EXPECT_EQ(U8(ext), c.ext) << U8(c.path);
    }
}

TEST(PathHelpers, ResolveProjectPathTable) {
    const CString base(u"\\Storage Card\\P1\\P1.hmiprj");
    const struct {
        const char16_t* base;
        const char16_t* path;
        const char* resolved;
    } cases[] = {
        {base.GetString(), u"C:\\Data\\Log.txt", "\\Storage Card\\Data\\Log.txt"},
        {base.GetString(), u"Log.txt", "\\Storage Card\\P1\\Log.txt"},
        {base.GetString(), u"\\Temp\\x", "\\Temp\\x"},
        {base.GetString(), u"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {base.GetString(), u"", "\\Storage Card\\P1\\"},
        {u"", u"Log.txt", "Log.txt"},
    };
    for (const auto& c : cases) {
        CString path(c.path);
        ResolveProjectPath(c.base, path);
        EXPECT_EQ(U8(path), c.resolved) << U8(c.path);
    }
}

TEST(PathHelpers, WildcardTable) {
    const struct {
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    } cases[] = {
        {u"ALARM_12", u"al*_??", true}, {u"ALARM_1", u"al*_??", false}, {u"b", u"[a-z]", false}, {u"b", u"[A-Z]", true},
        {u"b", u"[XB]", true},          {u"b", u"[A-", false},          {u"b", u"[A-]", false},  {u"", u"*", true},
        {u"abc", u"a*", true},          {u"abc", u"*c*", true},         {u"abc", u"ab", false},  {u"ab", u"abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern) != FALSE, c.match) << U8(c.text) << " ~ " << U8(c.pattern);
}

TEST(PathHelpers, ProjectResourceNameTable) {
    const struct {
        const char16_t* name;
        bool withFolders, plain;
    } cases[] = {
        {u"Main", true, true},
        {u"Pumps\\Motor", true, false},
        {u"Pumps/Motor", true, false},
        {u"..\\Main", false, false},
        {u"a\\..\\..\\b", false, false},
        {u".\\Main", false, false},
        {u"\\Storage\\Main", false, false},
        {u"C:\\Main", false, false},
        {u"Main\\", false, false},
        {u"a\\\\b", false, false},
        {u"", false, false},
        {u"Ma*n", false, false},
        {u"Main Screen 2", true, true},
        {u".. ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProjectResourceName(c.name, true), c.withFolders) << U8(c.name);
        EXPECT_EQ(IsProjectResourceName(c.name, false), c.plain) << U8(c.name);
    }
}

TEST(PathHelpers, FolderWritableAndFilesDiffer) {
    namespace fs = std::filesystem;
    const fs::path dir = "shmi_pathhelpers_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const CString folder(plat::FromUtf8(dir.string()));
    EXPECT_TRUE(IsFolderWritable(folder));
    EXPECT_FALSE(fs::exists(dir / "~TEST.DAT~"));
    EXPECT_FALSE(IsFolderWritable(CString(plat::FromUtf8((dir / "missing").string()))));

    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
        return CString(plat::FromUtf8((dir / name).string()));
    };
    const std::string big(9000, 'x');
    std::string bigOther = big;
    bigOther[8999] = 'y';  // differs only in the third block
    const CString a = write("a", big), b = write("b", big), c = write("c", bigOther);
    const CString e1 = write("e1", ""), e2 = write("e2", ""), s = write("s", "short");
    EXPECT_FALSE(FilesDiffer(a, b));
    EXPECT_TRUE(FilesDiffer(a, c));
    EXPECT_FALSE(FilesDiffer(e1, e2));
    EXPECT_TRUE(FilesDiffer(a, s));
    EXPECT_TRUE(FilesDiffer(a, CString(u"no-such-file")));
    fs::remove_all(dir);
}

// A name already taken gets the first free "_n" before its extension; a dot
// of a folder or a name's leading dot is no extension.
TEST(PathHelpers, FreeFileNameTable) {
    namespace fs = std::filesystem;
    const fs::path dir = "shmi_freename_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir / "d.x");
    for (const char* name : {"Shift.pdf", "Shift_2.pdf", "day", "d.x/plain", ".rtf"})
        std::ofstream((dir / name).string()) << "x";
    const struct {
        const char* path;
        const char* free;
    } cases[] = {
        {"New.pdf", "New.pdf"},       {"Shift.pdf", "Shift_3.pdf"}, {"day", "day_2"},
        {"d.x/plain", "d.x/plain_2"}, {".rtf", ".rtf_2"},           {"Shift_2.pdf", "Shift_2_2.pdf"},
    };
    for (const auto& c : cases) {
        const std::string base = dir.string() + "/";
        EXPECT_EQ(U8(FreeFileName(CString(plat::FromUtf8(base + c.path)))), base + c.free) << c.path;
    }
    fs::remove_all(dir);
}
