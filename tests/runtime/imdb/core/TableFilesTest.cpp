// Tests of table files: a table of every column type exported and imported
// again, the field texts in the file, and damaged or foreign files read
// back with their error codes and without losing rows read before.
#include "platform/platform.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/Dates.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Imdb;

// Takes rows from a table to a UTF-16 file and back, checking both the raw file text and the rows
// that return. SetUp opens a database whose data root is a temporary folder of its own and creates
// the table FILED, whose column order Add, Dump and the field texts all rely on. Add builds rows,
// Export and Import move them, and WriteFile and ReadFile reach the same folder directly to plant
// or inspect files. The tests share m_t, so they clear it before an import whose rows they count.
class ImdbTableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep mapping and folder apart from those of another run
        // going on at the same time.
        std::string tag = std::string("ImdbFiles-") + std::to_string(getpid()) + "-" + info->name();
        SetSharedMappingName(plat::FromUtf8(tag).c_str());
        m_root = std::filesystem::temp_directory_path() / tag;
        std::filesystem::create_directories(m_root);
        // Paths given to Export and Import, such as "\\filed.dat", resolve below this root, which
        // is why HostPath finds the same file.
        plat::SetDataRoot(m_root.string());
        m_db = std::make_unique<CImdbHandle>();
        m_db->Get()->m_sharedSize = 4 << 20;
        ASSERT_EQ(m_db->Get()->Open(nullptr), 1);
        int32_t error = 0;
        m_t = CreateTable(Db(), false, u"FILED", 0, &error);
        // A fatal failure in SetUp skips the test body, so no test runs with a null m_t.
        ASSERT_TRUE(m_t);
        m_t->flags |= kTableSql;
        AddColumn(m_t, u"ID", kTypeInt, 0);
        AddColumn(m_t, u"NAME", kTypeVarChar, 10);
        AddColumn(m_t, u"CODE", kTypeChar, 5);
        AddColumn(m_t, u"V", kTypeDouble, 0);
        AddColumn(m_t, u"FLAG", kTypeBool, 0);
        AddColumn(m_t, u"DAY", kTypeDate, 0);
        AddColumn(m_t, u"BYTES", kTypeBlob, 0);
        // Bit 0 is ID. Importing a row whose ID is already present therefore fails, which the
        // duplicate case relies on.
        SetBit(m_t->uniqueMap, 0);
    }
    // The database closes while its data root is still set; the folder goes last.
    void TearDown() override {
        m_db->Get()->Close();
        m_db.reset();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    CImdbConnection* Db() { return m_db->Get(); }

    // A null name or code becomes a NULL column, and so does an empty bytes vector, so a blob of
    // length zero can't be made here. A failed assertion returns from Add only, not from the
    // calling test.
    void Add(int64_t id, const char16_t* name, const char16_t* code, double v, bool flag, int64_t day,
             std::vector<uint8_t> bytes) {
        // Lengths count UTF-16 units without the terminator. The last member marks NULL.
        auto text = [](const char16_t* s) {
            return s ? ColumnValue{s, int32_t(std::char_traits<char16_t>::length(s)), 0} : ColumnValue{nullptr, 1, 1};
        };
        // Entries stand in column order. Integer, double and date pass the address of a parameter,
        // valid until Add returns, while the boolean travels in the pointer itself.
        ColumnValue values[7] = {{&id, 8, 0},
                                 text(name),
                                 text(code),
                                 {&v, 8, 0},
                                 {reinterpret_cast<const void*>(uintptr_t(flag)), 1, 0},
                                 {&day, 8, 0},
                                 bytes.empty() ? ColumnValue{nullptr, 1, 1}
                                               : ColumnValue{bytes.data(), int32_t(bytes.size()), 0}};
        int32_t error = 0;
        ASSERT_TRUE(BuildRow(Db(), m_t, values, &error)) << error;
    }

    // Every row as text, for comparing a table with itself after a round trip.
    std::vector<std::string> Dump() {
        std::vector<std::string> out;
        for (void* r = FirstRow(m_t); r; r = NextRow(m_t, r)) {
            std::string line;
            for (uint32_t c = 0; c < m_t->columnCount; ++c) {
                // The separator comes before each field, so the last field can be cut out from the
                // last "|".
                line += "|";
                if (IsColumnNull(r, c)) {
                    line += "NULL";
                    continue;
                }
                switch (m_t->kinds[c]) {
                case kKindText:
                    line += plat::ToUtf8(
                        std::u16string(static_cast<const char16_t*>(RowData(m_t, r, c)), RowDataLength(m_t, r, c)));
                    break;
                case kKindBinary: {
                    auto* b = static_cast<const uint8_t*>(RowData(m_t, r, c));
                    // Bytes print in decimal with a comma after each: {0x0A, 0xFF} gives
                    // "10,255,".
                    for (uint32_t i = 0; i < RowDataLength(m_t, r, c); ++i) line += std::to_string(b[i]) + ",";
                    break;
                }
                case kKindBoolean: line += RowBoolean(r, c) ? "1" : "0"; break;
                case kKindDouble: {
                    double d;
                    std::memcpy(&d, RowSlot(m_t, r, c), 8);
                    char digits[40];
                    // Seventeen significant digits tell any two different finite doubles apart, so
                    // equal text means nothing was lost in the file.
                    std::snprintf(digits, sizeof digits, "%.17g", d);
                    line += digits;
                    break;
                }
                // Integers and dates are compared as the raw slot value.
                default: line += std::to_string(*RowSlot(m_t, r, c)); break;
                }
            }
            out.push_back(line);
        }
        return out;
    }

    std::string HostPath(const char* name) { return (m_root / name).string(); }
    // Writes little-endian UTF-16, low byte first, so a tab becomes 09 00. The stream closes on
    // return, so the content is on disk before Import opens it.
    void WriteFile(const char* name, const std::u16string& text, bool bom = true) {
        std::ofstream f(HostPath(name), std::ios::binary);
        if (bom) f.write("\xFF\xFE", 2);
        for (char16_t u : text) {
            char b[2] = {char(u & 0xFF), char(u >> 8)};
            f.write(b, 2);
        }
    }
    // Keeps the byte-order mark as a leading 0xFEFF. A missing file gives an empty string.
    std::u16string ReadFile(const char* name) {
        std::ifstream f(HostPath(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::u16string out;
        // Testing i + 1 leaves out an odd last byte and also copes with an empty file.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        return out;
    }

    std::filesystem::path m_root;
    std::unique_ptr<CImdbHandle> m_db;
    ImdbTable* m_t = nullptr;
};

// The parts not set here stay zero.
int64_t Day(int y, int m, int d) {
    ImdbDateTimeParts p{};
    p.year = y;
    p.month = m;
    p.day = d;
    return EncodeDateTime(p);
}

// The second row covers what the first can't: NULL text and blob, a negative key and a fraction
// that needs 17 digits.
TEST_F(ImdbTableFiles, EveryColumnTypeSurvivesExportAndImport) {
    Add(1, u"alpha", u"ab", 1.25, true, Day(2024, 3, 5), {0x0A, 0xFF});
    Add(-2, nullptr, nullptr, -1.0 / 3.0, false, Day(1999, 12, 31), {});
    auto before = Dump();
    ASSERT_EQ(Db()->Export(u"FILED", u"\\filed.dat", 0, 0, 0, 0), 2) << Db()->m_lastError;
    // The CODE value "ab" is padded to its five units, a NULL is an empty field, dates are
    // month/day/year and blobs are upper-case hex. No header line is expected with 0 as the fourth
    // argument.
    std::u16string text = ReadFile("filed.dat");
    // Reals with the fewest digits that read back exactly.
    EXPECT_EQ(text, std::u16string(1, 0xFEFF) + u"1\talpha\tab   \t1.25\t1\t03/05/2024\t0AFF\r\n"
                                                u"-2\t\t\t-0.33333333333333331\t0\t12/31/1999\t\r\n");
    // Without this the import would collide with the IDs 1 and -2 still in the table.
    ClearTable(m_t, false);
    // The lower-case name also shows that the table is found regardless of case.
    ASSERT_EQ(Db()->Import(u"filed", u"\\filed.dat", 0, 0), 2) << Db()->m_lastError;
    EXPECT_EQ(Dump(), before);
}

TEST_F(ImdbTableFiles, DamagedAndForeignFiles) {
    // The two rows differ in ID, so row1 given a third time is the duplicate.
    const std::u16string row1 = u"1\ta\tb\t1\t1\t01/02/2020\t0a\r\n";
    const std::u16string row2 = u"2\tb\tc\t2\t0\t01/03/2020\t0A\r\n";
    struct Case {
        const char* name;
        std::u16string text;
        bool bom;
        // What Import returns, which isn't always what the table holds: the duplicate case returns
        // 0 while two rows stay.
        int32_t rows, error;
        size_t rowsAfter;  // rows in the table afterwards
    } cases[] = {
        {"two rows", row1 + row2, true, 2, 0, 2},
        {"no byte-order mark", row1, false, 0, 62, 0},
        {"only the byte-order mark", u"", true, 0, 59, 0},
        {"LF line ends", u"1\ta\tb\t1\t1\t01/02/2020\t0a\n", true, 0, 59, 0},
        {"a line with a field missing is skipped", u"9\tx\r\n" + row2, true, 1, 0, 1},
        {"a last line without its line end", row1 + u"2\tb\tc\t2\t0\t01/03/2020\t0A", true, 1, 0, 1},
        {"65 fields", std::u16string(64, u'\t') + u"\r\n", true, 0, 50, 0},
        {"text longer than declared", u"1\tlonger than ten\tb\t1\t1\t01/02/2020\t0a\r\n", true, 0, 818, 0},
        {"a duplicate key keeps the rows before it", row1 + row2 + row1, true, 0, 10, 2},
        {"an odd hex digit is dropped", u"1\ta\tb\t1\t1\t01/02/2020\t0a1\r\n", true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // Most cases reuse ID 1, so rows left from the case before would cause false duplicates.
        ClearTable(m_t, false);
        WriteFile("in.dat", c.text, c.bom);
        // An expected 0 must not be met or spoiled by the code of an earlier case.
        Db()->m_lastError = 0;
        EXPECT_EQ(Db()->Import(u"FILED", u"\\in.dat"), c.rows) << c.name;
        EXPECT_EQ(Db()->m_lastError, c.error) << c.name;
        EXPECT_EQ(Dump().size(), c.rowsAfter) << c.name;
    }
    // Hexadecimal digits of either case give the same bytes.
    ClearTable(m_t, false);
    WriteFile("in.dat", row1);
    ASSERT_EQ(Db()->Import(u"FILED", u"\\in.dat"), 1);
    // BYTES is the last column, so the text from the last "|" on is the blob: 0a reads as 10.
    EXPECT_EQ(Dump().front().substr(Dump().front().rfind('|')), "|10,");
}

// The table stays without rows throughout, so even the successful path returns 0 and only the
// error code tells the cases apart.
TEST_F(ImdbTableFiles, NamesAndEmptyTables) {
    struct Case {
        const char* name;
        int32_t rows, error;
        // Lambdas without captures convert to this pointer type, which lets calls with different
        // arguments share one table.
        int32_t (*call)(CImdbConnection*);
    } cases[] = {
        {"export without a table", 0, 52, [](CImdbConnection* c) { return c->Export(u"", u"\\x.dat"); }},
        {"export without a file", 0, 53, [](CImdbConnection* c) { return c->Export(u"FILED", nullptr); }},
        {"export of an unknown table", 0, 54, [](CImdbConnection* c) { return c->Export(u"NOPE", u"\\x.dat"); }},
        {"export into a missing folder", 0, 55, [](CImdbConnection* c) { return c->Export(u"FILED", u"\\no\\x.dat"); }},
        {"export of an empty table", 0, 56, [](CImdbConnection* c) { return c->Export(u"FILED", u"\\x.dat", 0, 1); }},
        {"import without a table", 0, 48, [](CImdbConnection* c) { return c->Import(nullptr, u"\\x.dat"); }},
        {"import without a file", 0, 49, [](CImdbConnection* c) { return c->Import(u"FILED", u""); }},
        {"import of an unknown table", 0, 51, [](CImdbConnection* c) { return c->Import(u"NOPE", u"\\x.dat"); }},
        {"import of a missing file", 0, 47, [](CImdbConnection* c) { return c->Import(u"FILED", u"\\none.dat"); }},
    };
    for (const Case& c : cases) {
        Db()->m_lastError = 0;
        EXPECT_EQ(c.call(Db()), c.rows) << c.name;
        EXPECT_EQ(Db()->m_lastError, c.error) << c.name;
    }
    // The empty table's file holds the byte-order mark and the header.
    EXPECT_EQ(ReadFile("x.dat"), std::u16string(1, 0xFEFF) + u"ID\tNAME\tCODE\tV\tFLAG\tDAY\tBYTES\r\n");
}

}  // namespace
