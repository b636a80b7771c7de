// The grid control's separated text files: saved files read back with
// Python's csv module, loads of good files, and the files refused whole
// (not text, a line over the limit) and grids refused for saving (cells
// that would not read back the same).
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/shell/gridctrl/GridCtrlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using gridtest::Boxes;
using gridtest::Grid;
using gridtest::U8;

namespace {

namespace fs = std::filesystem;

// The files of one test, under a data root of its own: the grid sees them
// as "\\name", Python and the test as the native path.
struct Folder {
    Folder() : root("gridctrl") {}
    CString File(const std::string& name) const { return CString(plat::FromUtf8("\\" + name)); }
    std::string Native(const std::string& name) const { return root.Path() + "/" + name; }
    testutil::ScopedDataRoot root;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16LE with the byte-order mark.
std::string Utf16(const std::u16string& text, bool bom = true) {
    std::string b = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : text) {
        // Low byte first, so U+00E9 becomes E9 00. Units are written as they come, which lets a
        // test put a lone surrogate into a file.
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>(c >> 8);
    }
    return b;
}

std::string Python(const std::string& script) {
    std::string out;
    // The script stands between single quotes for the shell, so it must not contain one itself.
    // Error output is joined to the result, so a failed assert in Python shows up in the
    // comparison.
    FILE* p = ::popen(("python3 -c '" + script + "' 2>&1").c_str(), "r");
    if (!p) return "cannot run python3";
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Makes a grid of three rows and three columns, with a heading row and a column of row numbers as
// its fixed part. Cell (2, 1) stays empty and one cell holds quotation marks, the two contents a
// text format could easily lose.
void Fill(Grid& g) {
    g.grid.InsertColumn(u"      ");
    g.grid.InsertColumn(u"Name");
    g.grid.InsertColumn(u"Value");
    g.grid.SetFixedRowCount(1);
    g.grid.SetFixedColumnCount(1);
    g.grid.InsertRow(u"1");
    g.grid.InsertRow(u"2");
    g.grid.SetItemText(1, 1, u"Pump \u00e9");
    g.grid.SetItemText(1, 2, u"12.5");
    g.grid.SetItemText(2, 2, u"\"quoted\"");
}

}  // namespace

TEST(GridFile, SavedFilesReadBackWithPythonsCsvModule) {
    Folder dir;
    Grid g;
    Fill(g);
    ASSERT_TRUE(g.grid.Save(dir.File("plain.txt"), u';'));
    // Every row, headings and row numbers too; no quoting; LF only.
    const std::string rows =
        Python("import csv\n"
               "raw = open(\"" +
               dir.Native("plain.txt") +
               "\", \"rb\").read()\n"
               "assert raw[:2] == b\"\\xff\\xfe\", raw[:2]\n"
               "assert b\"\\r\\x00\" not in raw\n"
               "text = raw[2:].decode(\"utf-16-le\")\n"
               "assert text.endswith(\"\\n\")\n"
               "for row in csv.reader(text.splitlines(), delimiter=\";\", quoting=csv.QUOTE_NONE): print(row)\n");
    // QUOTE_NONE makes Python treat quotation marks as plain text, so they come back as part of
    // the cell. The empty cell shows as '', and \xc3\xa9 is the accented letter in UTF-8.
    EXPECT_EQ("['      ', 'Name', 'Value']\n['1', 'Pump \xc3\xa9', '12.5']\n['2', '', '\"quoted\"']\n", rows);

    // And the grid reads its own file back the same, with no fixed part.
    Grid back;
    ASSERT_TRUE(back.grid.Load(dir.File("plain.txt"), u';'));
    EXPECT_EQ(g.Dump(), back.Dump());
    // The file does not say which rows or columns were fixed, so the headings come back as an
    // ordinary first row.
    EXPECT_EQ(0, back.grid.GetFixedRowCount());
    EXPECT_EQ(0, back.grid.GetFixedColumnCount());
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), back.grid.GetItemFormat(1, 1));
}

TEST(GridFile, LoadsCrLfEmptyFieldsAndALastLineWithoutLf) {
    Folder dir;
    Boxes boxes;
    // Dump puts "|" between cells and "/" between rows. In "1,,z," the middle field is empty but
    // the closing separator adds no fourth column. A longer later row widens the earlier ones, so
    // "a" becomes "a||".
    struct Case {
        const char* name;
        std::u16string text;
        const char* rows;
    } cases[] = {
        {"crlf", u"a,b\r\n1,x\r\n", "a|b/1|x"},
        {"empty fields and a closing separator", u"a,b,c\n1,,z,\n", "a|b|c/1||z"},
        {"a last line without LF is kept", u"a,b\n1,x\n2,y", "a|b/1|x/2|y"},
        {"a longer row widens the grid", u"a\n1,x,y\n", "a||/1|x|y"},
        {"nothing after the mark", u"", ""},
    };
    for (const Case& c : cases) {
        WriteBytes(dir.Native("in.txt"), Utf16(c.text));
        Grid g;
        EXPECT_TRUE(g.grid.Load(dir.File("in.txt"))) << c.name;
        EXPECT_EQ(c.rows, g.Dump()) << c.name;
    }
    // None of the five loads may show a message, not even the one for a file with nothing after
    // its mark.
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(GridFile, RefusesFilesThatAreNotTextOrHaveLongLinesAndKeepsTheGrid) {
    Folder dir;
    // One character over the limit of 4095, so as a heading line it fails by one. After "1," in
    // the second line it makes 4098.
    const std::u16string longLine(4096, u'x');
    // Each case breaks one rule only. The eight-bit text is 8 bytes long, so it is refused for its
    // missing mark and not for an odd length.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no byte-order mark", Utf16(u"a,b\n", false), "Unable to load grid data: the file is not UTF-16 text"},
        {"eight-bit text", std::string("a,b\n1,2\n"), "Unable to load grid data: the file is not UTF-16 text"},
        {"an odd length", Utf16(u"a\n") + "x", "Unable to load grid data: the file is not UTF-16 text"},
        {"binary after the mark", Utf16(u"a") + std::string("\0\0\x01\0", 4),
         "Unable to load grid data: the file is not UTF-16 text"},
        {"a lone surrogate", Utf16(u"a\xD800,b\n"), "Unable to load grid data: the file is not UTF-16 text"},
        {"a line over 4095 characters", Utf16(u"a,b\n1," + longLine + u"\n2,y\n"),
         "Unable to load grid data: line longer than 4095 characters: line 2"},
        {"a heading line over the limit", Utf16(longLine + u"\n"),
         "Unable to load grid data: line longer than 4095 characters: line 1"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so exactly one message must come from this load.
        Boxes boxes;
        WriteBytes(dir.Native("bad.txt"), c.bytes);
        Grid g;
        Fill(g);
        const std::string before = g.Dump();
        EXPECT_FALSE(g.grid.Load(dir.File("bad.txt"))) << c.name;
        // The long line in row 2 follows a good first line, so a grid changed while reading would
        // show here. The load has to judge the whole file before it touches the grid.
        EXPECT_EQ(before, g.Dump()) << c.name << ": the grid stays";
        EXPECT_EQ(1, g.grid.GetFixedRowCount()) << c.name;
        ASSERT_EQ(1u, boxes.texts.size()) << c.name;
        EXPECT_EQ(c.message, boxes.texts[0]) << c.name;
        EXPECT_EQ(c.message, U8(g.grid.GetFileError())) << c.name;
    }
    // Exactly at the limit loads.
    WriteBytes(dir.Native("edge.txt"), Utf16(u"a\n" + std::u16string(4095, u'y') + u"\n"));
    Grid g;
    EXPECT_TRUE(g.grid.Load(dir.File("edge.txt")));
    EXPECT_EQ(4095, g.grid.GetItemText(1, 0).GetLength());

    // Unreported: no box, the text still there for the caller.
    Boxes quiet;
    // FALSE turns off the message box only; the load still fails and still leaves its text in
    // GetFileError.
    EXPECT_FALSE(g.grid.Load(dir.File("missing.txt"), u',', FALSE));
    EXPECT_TRUE(quiet.texts.empty());
    EXPECT_FALSE(g.grid.GetFileError().IsEmpty());
}

TEST(GridFile, RefusesToSaveCellsThatWouldNotReadBackTheSame) {
    Folder dir;
    // A saved cell is not quoted, so a separator or break inside it would split it on reading. In
    // the last case the cell alone is at the limit, and "1," before it and ",12.5" after it bring
    // the line to 4102.
    struct Case {
        const char* name;
        std::u16string text;
        const char* message;
    } cases[] = {
        {"the separator", u"a,b", "Unable to save grid list: a cell holds the separator or a line break: row 1"},
        {"a line break", u"a\nb", "Unable to save grid list: a cell holds the separator or a line break: row 1"},
        {"a carriage return", u"a\rb", "Unable to save grid list: a cell holds the separator or a line break: row 1"},
        {"a line over the limit", std::u16string(4095, u'w'),
         "Unable to save grid list: line longer than 4095 characters: row 1"},
    };
    for (const Case& c : cases) {
        Boxes boxes;
        Grid g;
        Fill(g);
        g.grid.SetItemText(1, 1, CString(c.text));
        // Removes what an earlier run or case may have left, so a file found afterwards can only
        // come from this save.
        std::remove(dir.Native("out.txt").c_str());
        EXPECT_FALSE(g.grid.Save(dir.File("out.txt"))) << c.name;
        EXPECT_FALSE(fs::exists(dir.Native("out.txt"))) << c.name << ": nothing written";
        ASSERT_EQ(1u, boxes.texts.size()) << c.name;
        EXPECT_EQ(c.message, boxes.texts[0]) << c.name;
    }
    // Another separator makes the comma harmless.
    Boxes boxes;
    Grid g;
    Fill(g);
    g.grid.SetItemText(1, 1, u"a,b");
    EXPECT_TRUE(g.grid.Save(dir.File("tab.txt"), u'\t'));
    // A folder that does not exist: the file error's own message.
    EXPECT_FALSE(g.grid.Save(dir.File("no\\such\\folder.txt")));
    // The save with a tab showed nothing, so the one message belongs to the missing folder.
    EXPECT_EQ(1u, boxes.texts.size());
}
