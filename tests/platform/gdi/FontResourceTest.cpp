// Font files added at run time: a TrueType copy and a bitmap .FON drawn by
// their family names, removal and its fall-back, fonts in use outliving
// their file, counts of double additions, flags, the search of bare names,
// broken files, faces kept past their font objects and their file, and
// drawing while files come and go on other threads.
#include "platform/platform.h"

#include "platform/gdi/FontInternal.h"
#include "platform/win32/PathMap.h"
#include "tests/platform/gdi/GdiTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using gditest::Canvas;
namespace fs = std::filesystem;

namespace {

std::string DataDir() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return d ? d : "tests/data";
}
std::string SansPath() { return DataDir() + "/fonts/DejaVuSans.ttf"; }
std::string FonPath() { return DataDir() + "/gdi/shmidig.fon"; }
const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A TrueType collection of `count` fonts that all share the tables of one
// TrueType file: the collection header, then the file with its table
// offsets moved behind the header.
std::string Collection(const std::string& ttf, uint32_t count) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    uint32_t head = 12 + 4 * count;
    std::string out = "ttcf" + be32(0x00010000) + be32(count);
    for (uint32_t i = 0; i < count; ++i) out += be32(head);
    std::string body = ttf;
    size_t tables = (static_cast<uint8_t>(body[4]) << 8) | static_cast<uint8_t>(body[5]);
    for (size_t i = 0; i < tables; ++i) {
        size_t at = 12 + i * 16 + 8;
        uint32_t off = (uint32_t{static_cast<uint8_t>(body[at])} << 24) |
                       (uint32_t{static_cast<uint8_t>(body[at + 1])} << 16) |
                       (uint32_t{static_cast<uint8_t>(body[at + 2])} << 8) | static_cast<uint8_t>(body[at + 3]);
        body.replace(at, 4, be32(off + head));
    }
    return out + body;
}

HFONT Face(const char16_t* face, int height, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                       face);
}

const uint32_t kInk = 0x00000000;

// The picture of a text drawn with a font, black on white at (1, 1).
std::string Draw(HFONT font, const char16_t* text, int w = 120, int h = 30) {
    Canvas c(w, h);
    c.Fill(0xFFFFFFFF);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    TextOutW(c.dc, 1, 1, text, static_cast<int>(std::u16string_view(text).size()));
    SelectObject(c.dc, old);
    return c.Picture(kInk);
}
std::string DrawFace(const char16_t* face, int height, const char16_t* text) {
    HFONT f = Face(face, height);
    std::string p = Draw(f, text);
    DeleteObject(f);
    return p;
}

// A private folder of the test (unique per process), the catch-all face set
// to the monospaced DejaVu file so a missing added face shows as a different
// picture, and the bundled sans face registered under a name of its own as
// the reference drawing.
class FontResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("shmi-fontres-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        plat::SetDataRoot(dir.string());
        if (!fs::exists(kMono)) GTEST_SKIP() << "fonts-dejavu-core must be installed";
        ASSERT_TRUE(plat::RegisterFontFile(u"", kMono));
        ASSERT_TRUE(plat::RegisterFontFile(u"reference", SansPath())) << SansPath();
    }
    void TearDown() override {
        plat::ClearFontFiles();
        plat::SetDataRoot("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A copy of a file in the private folder (the root), as a Windows path.
    std::u16string Copy(const std::string& from, const std::string& name) {
        fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
        return u"\\" + plat::FromUtf8(name);
    }
    fs::path dir;
};

TEST_F(FontResourceTest, TrueTypeFileIsMatchedByFamilyUntilRemoved) {
    std::u16string file = Copy(SansPath(), "PrivateSans.ttf");
    const char16_t* text = u"Added 0123 Wg";
    std::string reference = DrawFace(u"reference", -16, text);
    std::string fallback = DrawFace(u"DejaVu Sans", -16, text);
    ASSERT_NE(reference, fallback);

    ASSERT_EQ(AddFontResourceW(file.c_str()), 1);
    EXPECT_EQ(plat::AddedFontFaces(file), std::vector<std::u16string>{u"DejaVu Sans"});
    EXPECT_EQ(DrawFace(u"dejavu sans", -16, text), reference);  // names match ignoring case

    // A font in use when its file goes keeps drawing with the file's face,
    // even once the file is gone from disk.
    HFONT held = Face(u"DejaVu Sans", -16);
    Canvas keep(4, 4);
    SelectObject(keep.dc, held);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
    fs::remove(dir / "PrivateSans.ttf");
    EXPECT_TRUE(plat::AddedFontFaces(file).empty());
    EXPECT_EQ(Draw(held, text), reference);
    SelectObject(keep.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(held);
    EXPECT_EQ(DrawFace(u"DejaVu Sans", -16, text), fallback);
}

TEST_F(FontResourceTest, FileAddedTwiceIsRemovedTwice) {
    std::u16string file = Copy(SansPath(), "Twice.ttf");
    std::string reference = DrawFace(u"reference", 20, u"Twice");
    EXPECT_EQ(AddFontResourceW(file.c_str()), 1);
    EXPECT_EQ(AddFontResourceW(file.c_str()), 1);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
    EXPECT_EQ(DrawFace(u"DejaVu Sans", 20, u"Twice"), reference);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
    EXPECT_NE(DrawFace(u"DejaVu Sans", 20, u"Twice"), reference);
    SetLastError(0);
    EXPECT_FALSE(RemoveFontResourceW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FontResourceTest, CollectionCountsEveryFace) {
    WriteBytes(dir / "pair.ttc", Collection(ReadBytes(SansPath()), 2));
    ASSERT_EQ(AddFontResourceW(u"\\pair.ttc"), 2);
    EXPECT_EQ(plat::AddedFontFaces(u"\\PAIR.TTC"), (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans"}));
    EXPECT_EQ(DrawFace(u"DejaVu Sans", -14, u"pair"), DrawFace(u"reference", -14, u"pair"));
    EXPECT_TRUE(RemoveFontResourceW(u"\\pair.ttc"));
}

TEST_F(FontResourceTest, FlagsAndArguments) {
    std::u16string file = Copy(SansPath(), "Private.ttf");
    EXPECT_EQ(AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr), 1);
    // Removal must name the flags of the addition.
    EXPECT_FALSE(RemoveFontResourceW(file.c_str()));
    EXPECT_TRUE(RemoveFontResourceExW(file.c_str(), FR_PRIVATE, nullptr));

    int dummy = 0;
    struct Case {
        const char16_t* name;
        DWORD fl;
        PVOID reserved;
    } cases[] = {
        {nullptr, 0, nullptr},
        {u"", 0, nullptr},
        {file.c_str(), 0x1, nullptr},
        {file.c_str(), FR_PRIVATE, &dummy},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(AddFontResourceExW(c.name, c.fl, c.reserved), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(RemoveFontResourceExW(c.name, c.fl, c.reserved));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(FontResourceTest, BitmapFonFileDrawsItsOwnPixels) {
    std::u16string file = Copy(FonPath(), "SHMIDIG.FON");
    ASSERT_EQ(AddFontResourceW(file.c_str()), 2);  // one face per size
    EXPECT_EQ(plat::AddedFontFaces(file), (std::vector<std::u16string>{u"Shmi Digits", u"Shmi Digits"}));

    // The 8-pixel face at its own cell height; 'A' is not in the font and
    // draws the default character (a box).
    HFONT small = Face(u"Shmi Digits", 8);
    Canvas c(20, 9);
    c.Fill(0xFFFFFFFF);
    SelectObject(c.dc, small);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutW(c.dc, 0, 0, u"10:A", 4);
    EXPECT_EQ(c.Picture(kInk), "..#...###......#####\n"
                               ".##..#...#.##..#...#\n"
                               "..#..#..##.##..#...#\n"
                               "..#..#.#.#.....#...#\n"
                               "..#..##..#.##..#...#\n"
                               "..#..#...#.##..#...#\n"
                               ".###..###......#####\n"
                               "....................\n"
                               "....................\n");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 8);
    EXPECT_EQ(tm.tmAscent, 7);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmPitchAndFamily & 0x06, 0);  // not an outline font
    SIZE sz{};
    GetTextExtentPoint32W(c.dc, u"1 1", 3, &sz);
    EXPECT_EQ(sz.cx, 13);  // the space is 3 wide
    EXPECT_EQ(sz.cy, 8);

    // An em height of 14 picks the 18-pixel face (em 16, two rows of
    // leading), whose glyphs are the small ones doubled.
    HFONT large = Face(u"Shmi Digits", -14);
    Canvas big(40, 18);
    big.Fill(0xFFFFFFFF);
    SelectObject(big.dc, large);
    SetBkMode(big.dc, TRANSPARENT);
    TextOutW(big.dc, 0, 0, u"10:A", 4);
    ASSERT_TRUE(GetTextMetricsW(big.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 18);
    EXPECT_EQ(tm.tmInternalLeading, 2);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 40; ++x) {
            bool want = y >= 2 && c.Rgb(x / 2, (y - 2) / 2) == kInk;
            ASSERT_EQ(big.Rgb(x, y) == kInk, want) << "at " << x << "," << y;
        }

    // Bold is made one column wider, as for outline faces.
    HFONT bold = Face(u"Shmi Digits", 8, FW_BOLD);
    SelectObject(c.dc, bold);
    GetTextExtentPoint32W(c.dc, u"11", 2, &sz);
    EXPECT_EQ(sz.cx, 12);

    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(big.dc, GetStockObject(SYSTEM_FONT));
    for (HFONT f : {small, large, bold}) DeleteObject(f);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
}

TEST_F(FontResourceTest, BareNamesAreSearchedInOrder) {
    // The root's "\Windows" folder holds the bitmap file, the current folder
    // a TrueType file of the same name: the current folder wins, and names
    // match ignoring case.
    fs::create_directories(dir / "root" / "Windows");
    fs::copy_file(FonPath(), dir / "root" / "Windows" / "DIGTEST.FON");
    plat::SetDataRoot((dir / "root").string());
    fs::path cwd = fs::current_path();
    fs::create_directories(dir / "cwd");
    fs::current_path(dir / "cwd");
    struct Back {
        fs::path p;
        ~Back() { fs::current_path(p); }
    } back{cwd};

    EXPECT_EQ(AddFontResourceW(u"digtest.fon"), 2);
    EXPECT_TRUE(RemoveFontResourceW(u"digtest.fon"));
    fs::copy_file(SansPath(), dir / "cwd" / "DigTest.fon");
    EXPECT_EQ(AddFontResourceW(u"DIGTEST.FON"), 1);
    EXPECT_TRUE(RemoveFontResourceW(u"DIGTEST.FON"));

    // The program's folder comes before "\Windows".
    std::string inProgram = plat::ProgramFolder() + "/shmi-fontres-" + std::to_string(getpid()) + ".fon";
    fs::copy_file(SansPath(), inProgram);
    std::u16string bare = plat::FromUtf8(fs::path(inProgram).filename().string());
    fs::copy_file(FonPath(), dir / "root" / "Windows" / fs::path(inProgram).filename());
    EXPECT_EQ(AddFontResourceW(bare.c_str()), 1);
    EXPECT_TRUE(RemoveFontResourceW(bare.c_str()));
    fs::remove(inProgram);

    // A path with folders maps below the root.
    EXPECT_EQ(AddFontResourceW(u"\\windows\\DigTest.Fon"), 2);
    EXPECT_TRUE(RemoveFontResourceW(u"\\Windows\\DIGTEST.FON"));
    // Not found anywhere.
    SetLastError(0);
    EXPECT_EQ(AddFontResourceW(u"NOFONT.FON"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FontResourceTest, BrokenFilesAreRefused) {
    std::string ttf = ReadBytes(SansPath());
    std::string fon = ReadBytes(FonPath());
    ASSERT_GT(ttf.size(), 10000u);
    ASSERT_GT(fon.size(), 1000u);
    std::string badResource = fon;
    badResource[0x8A] = '\x7F';  // the first face's offset points past the end
    badResource[0x8B] = '\x7F';
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "This is not a font at all.\n"},
        {"ttf-cut-in-half", ttf.substr(0, ttf.size() / 2)},
        {"ttf-header-only", ttf.substr(0, 300)},
        {"ttf-last-byte-gone", ttf.substr(0, ttf.size() - 1)},
        {"ttc-cut", Collection(ttf, 2).substr(0, ttf.size() - 1000)},
        {"ttc-no-fonts", Collection(ttf, 0)},
        {"fon-cut-in-half", fon.substr(0, fon.size() / 2)},
        {"fon-headers-only", fon.substr(0, 0xC0)},
        {"fon-bad-resource", badResource},
        {"mz-only", std::string("MZ") + std::string(62, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / (std::string(c.name) + ".ttf"), c.bytes);
        std::u16string name = u"\\" + plat::FromUtf8(c.name) + u".ttf";
        SetLastError(0);
        EXPECT_EQ(AddFontResourceW(name.c_str()), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_FALSE(RemoveFontResourceW(name.c_str()));
    }
    // A missing file, and a folder in place of a file.
    fs::create_directories(dir / "folder.ttf");
    for (const char16_t* name : {u"\\missing.ttf", u"\\folder.ttf", u"C:\\missing.ttf"}) {
        SetLastError(0);
        EXPECT_EQ(AddFontResourceW(name), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

// Reports make and delete the same font for every field: the face outlives
// its font object, the faces used last stay, the oldest go.
TEST_F(FontResourceTest, FacesAreKeptPastTheirFontObjects) {
    const std::string first = DrawFace(u"reference", -15, u"kept");
    unsigned long opened = plat::gdi::FacesOpened();
    EXPECT_EQ(DrawFace(u"reference", -15, u"kept"), first);
    EXPECT_EQ(plat::gdi::FacesOpened(), opened);

    const std::string recent = DrawFace(u"reference", -17, u"kept");
    for (int h = 20; h < 120; ++h) {
        DrawFace(u"reference", -h, u"k");
        DrawFace(u"reference", -17, u"k");
    }
    opened = plat::gdi::FacesOpened();
    EXPECT_EQ(DrawFace(u"reference", -17, u"kept"), recent);
    EXPECT_EQ(plat::gdi::FacesOpened(), opened);
    EXPECT_EQ(DrawFace(u"reference", -15, u"kept"), first);
    EXPECT_EQ(plat::gdi::FacesOpened(), opened + 1);
    // The faces that fell out are gone from the map of realised faces too:
    // it holds about the kept ones, not every size ever drawn.
    EXPECT_LT(plat::gdi::RealizedFaceEntries(), 64u);
}

// A file removed and added again under its name with other bytes draws the
// new bytes, not a face kept from the old ones.
TEST_F(FontResourceTest, RemovedFileLeavesNoKeptFace) {
    const char* boldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!fs::exists(boldFile)) GTEST_SKIP() << "fonts-dejavu-core must be installed";
    ASSERT_TRUE(plat::RegisterFontFile(u"bold reference", boldFile));
    const char16_t* text = u"Swap 08";
    const std::string plain = DrawFace(u"reference", -16, text);
    const std::string bold = DrawFace(u"bold reference", -16, text);
    ASSERT_NE(plain, bold);

    std::u16string file = Copy(SansPath(), "Swap.ttf");
    ASSERT_EQ(AddFontResourceW(file.c_str()), 1);
    EXPECT_EQ(DrawFace(u"DejaVu Sans", -16, text), plain);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
    Copy(boldFile, "Swap.ttf");
    ASSERT_EQ(AddFontResourceW(file.c_str()), 1);
    const unsigned long opened = plat::gdi::FacesOpened();
    EXPECT_EQ(DrawFace(u"DejaVu Sans", -16, text), bold);  // the only face of its family
    EXPECT_EQ(plat::gdi::FacesOpened(), opened + 1);
    EXPECT_TRUE(RemoveFontResourceW(file.c_str()));
    EXPECT_NE(DrawFace(u"DejaVu Sans", -16, text), bold);
}

TEST_F(FontResourceTest, TextIsDrawnWhileFilesComeAndGo) {
    std::u16string file = Copy(SansPath(), "Busy.ttf");
    std::string reference = DrawFace(u"reference", -12, u"busy");
    std::string fallback = DrawFace(u"DejaVu Sans", -12, u"busy");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> painters;
    for (int t = 0; t < 3; ++t)
        painters.emplace_back([&] {
            while (!stop) {
                std::string p = DrawFace(u"DejaVu Sans", -12, u"busy");
                if (p != reference && p != fallback) ++bad;
            }
        });
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        if (AddFontResourceW(file.c_str()) != 1) ++failed;
        if (!RemoveFontResourceW(file.c_str())) ++failed;
    }
    EXPECT_EQ(failed, 0);
    stop = true;
    for (auto& t : painters) t.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
