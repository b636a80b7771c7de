// The stand-in dispatcher's record file keeps the newest records within its
// bound: the full file is moved aside once and begun again, across a
// reopen (the next dispatcher of the data root), and no record is cut.
#include "platform/platform.h"

#include "tools/dispatcher/RecordFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DispatcherRecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("shmi_recordfile_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(DispatcherRecordFileTest, TheFullFileIsMovedAsideAndBegunAgainAcrossAReopen) {
    const fs::path file = m_dir / "DispatcherRecords.txt";
    const fs::path aside = m_dir / "DispatcherRecords.txt.1";
    // Ten bytes a record with its line end: four fit a bound of 45.
    {
        dispatcher::CRecordFile records;
        ASSERT_TRUE(records.Open(file.string(), 45));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(records.Write("record-00" + std::to_string(i)));
        EXPECT_FALSE(fs::exists(aside));
        ASSERT_TRUE(records.Write("record-004"));
        EXPECT_EQ(Lines(aside), (std::vector<std::string>{"record-000", "record-001", "record-002", "record-003"}));
        EXPECT_EQ(Lines(file), (std::vector<std::string>{"record-004"}));
    }
    // A later dispatcher counts what the file holds.
    {
        dispatcher::CRecordFile records;
        ASSERT_TRUE(records.Open(file.string(), 45));
        for (int i = 5; i < 9; ++i) ASSERT_TRUE(records.Write("record-00" + std::to_string(i)));
        EXPECT_EQ(Lines(file), (std::vector<std::string>{"record-008"}));
        EXPECT_EQ(Lines(aside), (std::vector<std::string>{"record-004", "record-005", "record-006", "record-007"}));
    }
    // A record longer than the bound is kept whole, alone in its file.
    dispatcher::CRecordFile records;
    ASSERT_TRUE(records.Open(file.string(), 45));
    const std::string longRecord(100, 'x');
    ASSERT_TRUE(records.Write(longRecord));
    ASSERT_TRUE(records.Write("record-010"));
    EXPECT_EQ(Lines(aside), (std::vector<std::string>{longRecord}));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"record-010"}));
    EXPECT_LE(fs::file_size(file) + fs::file_size(aside), 2 * 45u + longRecord.size());
}

TEST_F(DispatcherRecordFileTest, AFolderThatCannotTakeTheFileIsRefusedAtTheOpen) {
    dispatcher::CRecordFile records;
    EXPECT_FALSE(records.Open((m_dir / "missing" / "DispatcherRecords.txt").string(), 45));
    EXPECT_FALSE(records.Write("record-000"));
}

}  // namespace
