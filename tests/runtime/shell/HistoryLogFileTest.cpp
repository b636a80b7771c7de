// Tests of the output pages' log files: UTF-16 content with its byte-order
// mark, appending to an existing file, rotation by size, and the off states.
#include "platform/platform.h"

#include "runtime/shell/HistoryLogFile.h"

#include "platform/win32/PathMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Checks the log files byte by byte in a real folder on disk. The fixture gives each test an empty
// root with a Log folder and points the platform's data root at it, so \Log\System.log lands
// there. A test sets any limits first, then the path, then writes lines, and compares the raw
// bytes with strings built from the mark, Utf16() and the separator.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs apart; a folder left behind under
        // the same name is removed below.
        m_root = "/tmp/shmi-logfile-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root + "/Log");
        plat::SetDataRoot(m_root);
    }
    void TearDown() override {
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    std::string Read(const std::string& name) const {
        // A file that cannot be opened reads as an empty string, so a missing file and an empty
        // one look alike here; Exists() tells them apart.
        std::ifstream in(m_root + "/Log/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_root + "/Log/" + name); }
    static std::string Utf16(const std::u16string& s) {
        std::string out;
        for (char16_t c : s) {
            // Low byte first, as the FF FE mark announces: U+20AC becomes AC 20.
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    }
    std::string m_root;
};

const std::string kBom = "\xFF\xFE";
// The length is given because the text holds zero bytes; without it the string would end after the
// 0D.
const std::string kCrLf = std::string("\x0D\x00\x0A\x00", 4);

TEST_F(LogFileTest, LinesAreUtf16WithMarkAndSeparators) {
    CHistoryLogFile file;
    file.SetPath(u"\\Log\\System.log", true);
    file.WriteLine(u"first \u00E9\u20AC");
    file.WriteLine(u"second");
    file.Disable();
    EXPECT_EQ(kBom + Utf16(u"first \u00E9\u20AC") + kCrLf + Utf16(u"second"), Read("System.log"));
}

TEST_F(LogFileTest, SecondStartAppendsAfterCrLf) {
    {
        CHistoryLogFile file;
        file.SetPath(u"\\Log\\System.log", true);
        file.WriteLine(u"old");
    }
    // A new object on the same file adds no second mark and puts the separator before its first
    // line.
    CHistoryLogFile file;
    file.SetPath(u"\\Log\\System.log", true);
    file.WriteLine(u"new");
    file.Disable();
    EXPECT_EQ(kBom + Utf16(u"old") + kCrLf + Utf16(u"new"), Read("System.log"));
}

TEST_F(LogFileTest, RotationKeepsNumberedOlderFiles) {
    CHistoryLogFile file;
    file.SetLimits(1024, 3);
    file.SetPath(u"\\Log\\System.log", true);
    // Lines of 110 units: the fourth ends at 894 bytes, the fifth passes 1024.
    auto fill = [&](char16_t c) {
        // 2 bytes of mark, 220 a line and 4 for each separator make 1118 after the fifth line, so
        // each call rotates once and the next one starts after a bare mark.
        for (int i = 0; i < 5; ++i) file.WriteLine(std::u16string(110, c));
    };
    fill(u'a');
    EXPECT_TRUE(Exists("System.log1"));
    EXPECT_EQ(kBom, Read("System.log"));  // begun anew with the mark
    fill(u'b');
    fill(u'c');
    fill(u'd');  // the 'a' file is pushed out past System.log3
    file.WriteLine(u"tail");
    file.Disable();
    EXPECT_FALSE(Exists("System.log4"));
    EXPECT_EQ(kBom + Utf16(u"tail"), Read("System.log"));
    const struct {
        const char* name;
        char16_t c;
    } older[] = {{"System.log1", u'd'}, {"System.log2", u'c'}, {"System.log3", u'b'}};
    for (const auto& o : older) {
        const std::string content = Read(o.name);
        ASSERT_GE(content.size(), 1024u) << o.name;
        EXPECT_EQ(kBom, content.substr(0, 2));
        EXPECT_EQ(static_cast<char>(o.c), content[2]) << o.name;
    }
}

TEST_F(LogFileTest, SingleFileIsEmptiedWhenFull) {
    CHistoryLogFile file;
    file.SetLimits(1024, 1);
    file.SetPath(u"\\Log\\System.log", true);
    for (int i = 0; i < 5; ++i) file.WriteLine(std::u16string(110, u'x'));
    EXPECT_EQ(kBom, Read("System.log"));
    file.WriteLine(u"next");
    file.Disable();
    EXPECT_EQ(kBom + Utf16(u"next"), Read("System.log"));
    EXPECT_FALSE(Exists("System.log1"));
}

TEST_F(LogFileTest, OffStatesWriteNothing) {
    CHistoryLogFile none;
    // A count of 0 files turns logging off even for an enabled path. The Log folder exists, so a
    // missing folder is not what stops the write.
    none.SetLimits(1024, 0);
    none.SetPath(u"\\Log\\None.log", true);
    none.WriteLine(u"x");
    EXPECT_FALSE(Exists("None.log"));

    CHistoryLogFile off;
    off.SetPath(u"\\Log\\Off.log", false);
    off.WriteLine(u"x");
    EXPECT_FALSE(Exists("Off.log"));
}

TEST_F(LogFileTest, AMissingFolderIsLookedForAgainOnlyLater) {
    const std::string later = m_root + "/Later/System.log";
    auto content = [&] {
        std::ifstream in(later, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    CHistoryLogFile file;
    file.SetPath(u"\\Later\\System.log", true);
    // Dropped, not kept for later: the file read further down starts with "kept".
    file.WriteLine(u"lost");
    std::filesystem::create_directories(m_root + "/Later");
    file.WriteLine(u"not looked for yet");
    EXPECT_FALSE(std::filesystem::exists(later));

    // A new path looks at once; so does a line after the retry time.
    file.SetPath(u"\\Later\\System.log", true);
    file.WriteLine(u"kept");
    EXPECT_EQ(kBom + Utf16(u"kept"), content());
    std::filesystem::remove_all(m_root + "/Later");
    file.SetPath(u"\\Later\\System.log", true);  // the one try fails
    std::filesystem::create_directories(m_root + "/Later");
    // With no wait the next line looks for the folder again. The setter is static, so the interval
    // is raised again afterwards for the objects of other tests.
    CHistoryLogFile::SetMissingFolderRetryMs(0);
    file.WriteLine(u"after");
    CHistoryLogFile::SetMissingFolderRetryMs(30000);
    file.Disable();
    EXPECT_EQ(kBom + Utf16(u"after"), content());
}

}  // namespace
