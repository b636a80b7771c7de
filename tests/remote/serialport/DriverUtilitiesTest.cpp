// The driver's log, its registry helpers, the runtime location and the
// version reader.
#include "platform/platform.h"

#include "remote/serialport/ExeVersion.h"
#include "remote/serialport/FileLogger.h"
#include "remote/serialport/RegistryAccess.h"
#include "remote/serialport/RuntimeLocation.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/remote/serialport/DurvelPeers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DriverUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileLogger& log = FileLogger::Instance();
        log.fileOutput = true;
        log.immediate = true;
        log.level = LOG_INFO;
        log.filePath.clear();
        log.directory = u"\\logs";
        log.fileCount = 3;
        log.maxSize = 0;
        log.dataDumps = false;
        std::filesystem::create_directories(m_root.Path() + "/logs");
    }
    testutil::ScopedDataRoot m_root{"durvel-util"};
};

TEST_F(DriverUtilitiesTest, LevelsFilterAndLinesCarryTheirLevelName) {
    FileLogger& log = FileLogger::Instance();
    log.filePath = u"\\logs\\one.txt";
    log.Write(u"Serial Config;x", LOG_DEBUG);
    log.Write(u"shown", LOG_DISPLAY);
    log.Write(u"SEC Config;;EnableLog;0", LOG_INFO);
    const std::string text = Read(m_root.Path() + "/logs/one.txt");
    EXPECT_EQ(text.find("Serial Config;x"), std::string::npos);
    EXPECT_NE(text.find(";DISPLAY;shown\n"), std::string::npos);
    EXPECT_NE(text.find(";INFO;SEC Config;;EnableLog;0\n"), std::string::npos);
    EXPECT_EQ(LogLevelName(7), u"UNKNOWN");
}

// Lines held back (not immediate) do not pile up for the whole run: at the
// bound the held ones reach the file, in order.
TEST_F(DriverUtilitiesTest, HeldLinesAreWrittenAtTheirBound) {
    FileLogger& log = FileLogger::Instance();
    log.filePath = u"\\logs\\held.txt";
    log.immediate = false;
    for (int n = 0; n < 1000; ++n) log.Write(u"held " + plat::FromUtf8(std::to_string(n)), LOG_INFO);
    log.immediate = true;
    const std::string text = Read(m_root.Path() + "/logs/held.txt");
    const size_t first = text.find(";INFO;held 0\n"), last = text.find(";INFO;held 999\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
}

TEST_F(DriverUtilitiesTest, RotationStartsAtTheNewestFileAndWraps) {
    FileLogger& log = FileLogger::Instance();
    for (int i = 0; i < 3; ++i) std::ofstream(m_root.Path() + "/logs/log" + std::to_string(i) + ".txt") << "old";
    // log1.txt is the newest.
    std::filesystem::last_write_time(m_root.Path() + "/logs/log1.txt",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    std::ofstream(m_root.Path() + "/logs/log7.txt") << "not ours";
    EXPECT_EQ(log.FindNewestFileIndex(u"\\logs"), 1);
    log.maxSize = 100;
    log.Write(std::u16string(120, u'a'), LOG_INFO);
    EXPECT_NE(Read(m_root.Path() + "/logs/log1.txt").find("aaaa"), std::string::npos);
    log.Write(u"next", LOG_INFO);
    EXPECT_NE(Read(m_root.Path() + "/logs/log2.txt").find("next"), std::string::npos);
    EXPECT_EQ(Read(m_root.Path() + "/logs/log2.txt").find("old"), std::string::npos);  // truncated
}

TEST_F(DriverUtilitiesTest, FileNamesAndDumps) {
    FileLogger& log = FileLogger::Instance();
    const struct {
        const char16_t* name;
        bool matches;
    } names[] = {{u"log0.txt", true}, {u"log01.txt", true}, {u"log7.txt", false},
                 {u"log.txt", false}, {u"logx.txt", false}, {u"log2.txt.bak", false}};
    for (const auto& n : names) EXPECT_EQ(log.MatchesFileName(n.name), n.matches) << plat::ToUtf8(n.name);
    const BYTE bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(FormatHexDump(bytes, 2), u"(2) -> 0a ff ");
    EXPECT_EQ(FormatDataBytes(bytes, 2), u"(2) -> bytes not logged");
    log.dataDumps = true;
    EXPECT_EQ(FormatDataBytes(bytes, 2), u"(2) -> 0a ff ");
}

TEST_F(DriverUtilitiesTest, RegistryHelpersGrowTheirBufferAndCheckTypes) {
    durveltest::WriteKey(u"Tests\\Reg", {{u"Long", std::u16string(49, u'x')}, {u"Number", DWORD(5)}});
    namespace reg = TrelviUtils::Registry;
    HKEY key;
    reg::OpenSubKey(key, HKEY_LOCAL_MACHINE, u"Tests\\Reg");
    std::u16string text;
    reg::ReadString(key, u"Long", text);
    EXPECT_EQ(text, std::u16string(49, u'x'));
    try {
        reg::ReadString(key, u"Number", text);
        FAIL();
    } catch (const reg::RegistryException& e) {
        EXPECT_EQ(e.Message(), u"Unexpected value type");
    }
    RegCloseKey(key);
    EXPECT_TRUE(reg::ValueExists(HKEY_LOCAL_MACHINE, u"Tests\\Reg", u"Number"));
    EXPECT_FALSE(reg::ValueExists(HKEY_LOCAL_MACHINE, u"Tests\\None", u"Number"));
    try {
        reg::OpenSubKey(key, HKEY_LOCAL_MACHINE, u"Tests\\None");
        FAIL();
    } catch (const reg::RegistryException& e) {
        EXPECT_EQ(e.Message(), u"Cannot open subkey 'Tests\\None'");
    }
}

TEST_F(DriverUtilitiesTest, RuntimeFolderFromDefaultOrBootProgram) {
    EXPECT_EQ(FindRuntimeFolder(2), u"");
    std::filesystem::create_directories(m_root.Path() + "/MMCMemory/Pellion connect Runtime");
    std::ofstream(m_root.Path() + "/MMCMemory/Pellion connect Runtime/PellionconnectRuntimeCE.exe") << "x";
    EXPECT_EQ(FindRuntimeFolder(2), u"\\MMCMemory\\Pellion connect Runtime");
    std::filesystem::create_directories(m_root.Path() + "/Storage/Kel");
    std::ofstream(m_root.Path() + "/Storage/Kel/KelmoraRuntimeCE.exe") << "x";
    durveltest::WriteKey(u"init", {{u"Launch98", std::u16string(u"\\Storage\\Kel\\KelmoraRuntimeCE.exe")}});
    EXPECT_EQ(FindRuntimeFolder(2), u"\\Storage\\Kel");
    EXPECT_THROW(CreateRuntimeEdition(3, 0), TrelviUtils::Exception);
}

TEST_F(DriverUtilitiesTest, VersionOfTheDriverModule) {
    const std::u16string module = plat::FromUtf8(std::string(SHMI_BIN_DIR) + "/Durvel.so");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(SHMI_BIN_DIR), 0);
    const auto v = repository::TryGetExeVersion(u".\\Durvel.so");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(repository::FormatVersion(v), u"4.0.10");
    repository::ExeVersion four{1, 2, 3, 4, 0};
    EXPECT_EQ(repository::FormatVersion(four), u"1.2.3.4");
    std::ofstream(m_root.Path() + "/plain.exe") << "no resource here";
    EXPECT_EQ(repository::FormatVersion(repository::TryGetExeVersion(u"\\plain.exe")), u"0.0.0");
    (void)module;
}

}  // namespace
